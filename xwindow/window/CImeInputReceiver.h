// Where a window's characters and input-method messages go: the edit view with the focus binds a
// receiver to its root's window, and the window hands them on. UI thread only.
#pragma once

#include <cstdint>
#include <string>

class xView;
class xWindowObject;

// What a window hands on.
struct xImeInput {
  enum Kind { Char, StartComposition, Composition, Result, EndComposition };
  Kind kind = Char;
  char16_t unit = 0;    // Char
  std::u16string text;  // Composition, Result
  int caret = -1;       // Composition
};

class CImeInputReceiver {
 public:
  CImeInputReceiver() = default;
  // Unbinds.
  virtual ~CImeInputReceiver();
  CImeInputReceiver(const CImeInputReceiver&) = delete;
  CImeInputReceiver& operator=(const CImeInputReceiver&) = delete;

  virtual void receive(const xImeInput& input) = 0;

  // Unbinds from the previous window and binds to the window of `view`'s root; null only unbinds.
  void BindHostWindow(xView* view);
  // The bound window's handle; 0 when none.
  std::uintptr_t imeQueryBoundWindow() const;
  // Switches the input method of the bound window on or off.
  bool imeAssociateContext(bool on);

  xWindowObject* boundWindow() const { return m_pWindow; }
  // The window forgets the receiver (unbound or destroyed).
  void unbind();

 private:
  xWindowObject* m_pWindow = nullptr;
};
