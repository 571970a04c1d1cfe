// The message box: a small white window over the main window with a title row ("Tips", close
// button), an error icon with a text, and one green action button. Its two buttons answer the
// firmware question while it is open. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "xwindow/kernel/xsignal.h"
#include "xwindow/window/xFrameLayout.h"

class xButton;
class xTextView;

class CMsgBoxWindow : public xFrameLayout, public xKernel::xSlotHandler {
 public:
  static constexpr const char* kLayout = "msg_box.xml";
  // Dragged by its body (0x10), toolkit frame (0x20), a pop-up (0x40 ignored without a parent).
  static constexpr unsigned kWindowFlags = 0x1060;
  static constexpr int kWindowLayer = 20;

  // What the buttons need of the loader message processor.
  struct Answer {
    std::function<int()> processorState;  // empty: no processor
    std::function<void(bool accept)> requestRomUpdate;
  };

  // Loads "msg_box.xml" and makes its window owned by the window `masterHandle`. Without a window
  // afterwards (not made, or a handler that making it ran closed the box) the box is of no use:
  // its maker closes it (a close of a closed box does nothing) and keeps nothing of it.
  CMsgBoxWindow(std::uintptr_t masterHandle, Answer answer);

  // Nothing when the view is missing.
  void SetText(const std::string& text);
  void SetButtonText(const std::string& text);

  xTextView* textView() const { return m_pText; }
  xButton* closeButton() const { return m_pBtnClose; }
  xButton* actionButton() const { return m_pBtnAction; }

  // ---- xView ----
  // The toolkit's loading, then the native window and, once it is attached, the buttons'
  // connections.
  void loadFromXml(pugi::xml_node element) override;

 private:
  // False when the window could not be made or attached.
  bool createNativeWindow();
  // In state 1 the close button declines the firmware update and the action button accepts it;
  // both close the box.
  int slotOnBtnCloseClick(xSignal* signal, int, void*, int, void*);
  int slotOnBtnUpdateNowClick(xSignal* signal, int, void*, int, void*);
  bool questionOpen() const;

  xTextView* m_pText = nullptr;
  xButton* m_pBtnClose = nullptr;
  xButton* m_pBtnAction = nullptr;
  std::uintptr_t m_masterHandle;
  Answer m_answer;
};
