/*
 * Builds a small owned window from its layout and turns its two buttons into a yes or no answer to
 * the firmware question. Construction loads the layout, the load override makes the native window,
 * and only then are the text and the buttons looked up and connected. Both click handlers ask for
 * the processor's state at the moment of the click, pass on an answer only while the question is
 * open, and close the box in either case.
 */
#include "loader_xwin/msg_box.h"

#include <memory>
#include <utility>

#include "loader_xwin/loader_api_seam.h"
#include "xwindow/widget/src/xButton.h"
#include "xwindow/widget/src/xTextView.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xWindowObject.h"

namespace {

constexpr const char* kTag = "LOADERUI";

}  // namespace

CMsgBoxWindow::CMsgBoxWindow(std::uintptr_t masterHandle, Answer answer)
    : m_masterHandle(masterHandle), m_answer(std::move(answer)) {
  // Loading runs loadFromXml inside the constructor, so the owner's handle and the answer
  // functions must be set by then; createNativeWindow reads the handle.
  loadLayout(kLayout);
}

void CMsgBoxWindow::loadFromXml(pugi::xml_node element) {
  xFrameLayout::loadFromXml(element);
  // Without its window the box is not set up: its maker closes it.
  if (!createNativeWindow()) return;
  m_pText = dynamic_cast<xTextView*>(findViewById("MsgboxContentText"));
  m_pBtnClose = dynamic_cast<xButton*>(findViewById("MsgboxBtnClose"));
  m_pBtnAction = dynamic_cast<xButton*>(findViewById("MsgboxContentButton"));
  if (m_pBtnClose != nullptr) m_pBtnClose->m_signalClicked.connect(this, &CMsgBoxWindow::slotOnBtnCloseClick);
  if (m_pBtnAction != nullptr) m_pBtnAction->m_signalClicked.connect(this, &CMsgBoxWindow::slotOnBtnUpdateNowClick);
}

bool CMsgBoxWindow::createNativeWindow() {
  xWindowManager* manager = currentWindowManager();
  if (manager == nullptr) return false;
  // A box that already has its window counts as a success, so loadFromXml goes on to connect the
  // buttons.
  if (m_pWindow != nullptr) return true;
  // The unique_ptr owns the window until release() below, so the early return after a failed
  // creation deletes it.
  auto window = std::make_unique<xWindowObject>(manager, this);
  window->setFlags(kWindowFlags);
  if (!window->createNativeWindow(m_masterHandle)) {
    loaderTrace('E', kTag, "CMsgBoxWindow: the native window was not made");
    return false;
  }
  // The manager takes the window, also when attaching it fails (a handler run there may close
  // the box).
  return manager->attachWindow(this, window.release(), kWindowLayer, nullptr);
}

void CMsgBoxWindow::SetText(const std::string& text) {
  if (m_pText != nullptr) m_pText->setText(text);
}

void CMsgBoxWindow::SetButtonText(const std::string& text) {
  if (m_pBtnAction != nullptr) m_pBtnAction->setText(text);
}

// State 1 is the open question. The test before the call matters: calling an empty std::function
// throws std::bad_function_call.
bool CMsgBoxWindow::questionOpen() const { return m_answer.processorState && m_answer.processorState() == 1; }

int CMsgBoxWindow::slotOnBtnCloseClick(xSignal*, int, void*, int, void*) {
  loaderTrace('I', kTag, "CMsgBoxWindow slotOnBtnCloseClick");
  if (questionOpen()) {
    loaderTrace('I', kTag, "CMsgBoxWindow slotOnBtnCloseClick MSG_BOX_ACTION_UPDATE");
    if (m_answer.requestRomUpdate) m_answer.requestRomUpdate(false);
  }
  close();
  return 0;
}

int CMsgBoxWindow::slotOnBtnUpdateNowClick(xSignal*, int, void*, int, void*) {
  loaderTrace('I', kTag, "CMsgBoxWindow slotOnBtnUpdateNowClick");
  if (questionOpen()) {
    loaderTrace('I', kTag, "CMsgBoxWindow slotOnBtnUpdateNowClick MSG_BOX_ACTION_UPDATE");
    if (m_answer.requestRomUpdate) m_answer.requestRomUpdate(true);
  }
  close();
  return 0;
}
