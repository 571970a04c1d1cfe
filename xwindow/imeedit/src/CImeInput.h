// Text input of an edit view: the view is the target (typed characters, composition and result
// texts, its caret), and while it has the focus it owns one inputer, which takes the window's
// characters and input-method events through a CImeInputReceiver and drives the window's input
// method through the platform seam; and the clipboard's text, which its copy, cut and paste keys
// use. UTF-16 throughout. UI thread only.
#pragma once

#include <memory>
#include <string>

#include "xwindow/kernel/xgeometry.h"
#include "xwindow/window/CImeInputReceiver.h"

class CImeInputer;
class xView;

class CImeTarget {
 public:
  CImeTarget();
  // Deletes an attached inputer.
  virtual ~CImeTarget();
  CImeTarget(const CImeTarget&) = delete;
  CImeTarget& operator=(const CImeTarget&) = delete;

  // A typed printable character.
  virtual void onImeChar(char16_t unit) = 0;
  virtual void onPreInputChar(char16_t unit) = 0;
  // The shown composition becomes typed text; false by default.
  virtual bool onEndComposition() { return false; }
  // The committed text, the text still being composed and the caret in it (-1: at its end).
  virtual bool onInputChange(const std::u16string& result, const std::u16string& composition, int caret) = 0;
  virtual bool isComposing() = 0;
  // The caret, window pixels.
  virtual xRect getImeCaretRect() = 0;
  // Passed to the inputer by default.
  virtual void setImeEnabled(bool enabled);

  // Makes and attaches an inputer for `view`'s window and switches its input method on or off;
  // nothing without a view or when one is attached.
  void attachInputer(xView* view, bool imeEnabled);
  // Detaches and deletes the inputer.
  void detachInputer();
  // The inputer's end composition; false without one.
  bool endComposition();
  bool filterKey(int key);
  CImeInputer* inputer() const { return m_pInputer.get(); }

 private:
  std::unique_ptr<CImeInputer> m_pInputer;
};

class CImeInputer : public CImeInputReceiver {
 public:
  CImeInputer() = default;
  ~CImeInputer() override;

  // Remembers the target and binds to the window of `view`'s root.
  void attach(CImeTarget* target, xView* view);
  // Switches the window's input method off, forgets target and window.
  void detach();
  // Keys are never taken.
  bool filterKey(int key);
  // The target's end composition, then the window's input method drops what it composes (the
  // text that drop hands back is not wanted). True.
  bool endComposition();
  // Spare queries: nothing calls them; false.
  bool spareQuery1() { return false; }
  bool spareQuery2() { return false; }
  // Switches the window's input method on or off; on places its candidates at the caret.
  void setEnabled(bool enabled);

  // The window's characters and input-method events.
  void receive(const xImeInput& input) override;

 private:
  void placeImeWindows();

  CImeTarget* m_pTarget = nullptr;
};

// The clipboard's text (through the platform seam); "" when it holds none or cannot be read.
std::u16string getClipboardText();
// Puts `text` on the clipboard, an empty text too; false when that failed.
bool setClipboardText(const std::u16string& text);
