// The feedback result box: a small top-most window over its owner that tells the outcome of a
// problem report. Without an exported file it has no buttons and closes itself after 3 s; with
// one it stays until a button is pressed, and "View" shows the file in the file manager. Layout
// "Settings/feedback_msg_box.xml". UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "xwindow/kernel/xsignal.h"
#include "xwindow/kernel/xthreadtimer.h"
#include "xwindow/window/xFrameLayout.h"

class xButton;
class xImageView;
class xTextView;

// The outcome the feedback window hands to the main window.
struct FeedbackResult {
  std::string text;          // a translation key, marked
  std::string icon;          // the icon's file name
  std::uintptr_t owner = 0;  // the window the box stays above; 0: none
  std::string exportPath;    // the exported archive; "" when nothing was exported
};

class CFeedbackMessageBox : public xKernel::xSlotHandler, public xFrameLayout, public xKernel::xTimerHandler {
 public:
  static constexpr const char* kLayout = "Settings/feedback_msg_box.xml";
  // Top-most (0x1000), pop-up (0x80), toolkit frame (0x20).
  static constexpr unsigned kWindowFlags = 0x10A0;
  static constexpr int kWindowLayer = 20;
  static constexpr int kAutoCloseMs = 3000;

  // Loads the layout and makes the native window, owned by `owner` (0: none).
  explicit CFeedbackMessageBox(std::uintptr_t owner);
  ~CFeedbackMessageBox() override;

  // Sets text, icon and path; without a path hides the buttons and starts the 3 s close; then
  // shows the box with `showFlags`.
  void ShowResult(const FeedbackResult& result, int showFlags);
  void SetText(const std::string& text);
  void SetIcon(const std::string& icon);
  void SetExportPath(const std::string& path) { m_exportPath = path; }

  const std::string& exportPath() const { return m_exportPath; }
  std::uintptr_t owner() const { return m_owner; }
  bool closeTimerActive() const { return m_closeTimer.isActive(); }
  xTextView* textView() const { return m_pTxtMsg; }
  xImageView* iconView() const { return m_pImgIcon; }
  xButton* cancelButton() const { return m_pBtnCancel; }
  xButton* viewButton() const { return m_pBtnView; }
  xButton* closeButton() const { return m_pBtnClose; }
  xView* buttonRow() const { return m_pBtnLayout; }

  // ---- xView ----
  // The toolkit's loading, then the native window and the buttons' connections.
  void loadFromXml(pugi::xml_node element) override;

 private:
  void createNativeWindow();
  int onCloseClicked(xSignal* signal, int, void*, int, void*);
  int onViewClicked(xSignal* signal, int, void*, int, void*);
  void onCloseTimeout(xKernel::xThreadTimer* timer, int value);

  std::uintptr_t m_owner;
  std::string m_exportPath;
  xKernel::xThreadTimer m_closeTimer;
  xTextView* m_pTxtMsg = nullptr;
  xImageView* m_pImgIcon = nullptr;
  xButton* m_pBtnCancel = nullptr;
  xButton* m_pBtnView = nullptr;
  xView* m_pBtnLayout = nullptr;
  xButton* m_pBtnClose = nullptr;
};
