/*
 * Shows a result as text and icon in a native window, with a button area when there is an export
 * path to open. Loading the layout also makes the window and connects the buttons. ShowResult may
 * be called again on the same box: without a path it hides the button area and starts the
 * auto-close timer, with a path it stops the timer and waits for a click.
 */
#include "loader_xwin/feedback_msg_box.h"

#include "loader_xwin/desktop_helpers.h"
#include "loader_xwin/loader_api_seam.h"
#include "xwindow/widget/src/xButton.h"
#include "xwindow/widget/src/xImageView.h"
#include "xwindow/widget/src/xTextView.h"
#include "xwindow/window/xWindowManager.h"

namespace {

constexpr const char* kTag = "LOADERUI";

}  // namespace

CFeedbackMessageBox::CFeedbackMessageBox(std::uintptr_t owner) : m_owner(owner) { loadLayout(kLayout); }

CFeedbackMessageBox::~CFeedbackMessageBox() { m_closeTimer.stop(); }

void CFeedbackMessageBox::loadFromXml(pugi::xml_node element) {
  xFrameLayout::loadFromXml(element);
  // A window that already exists is kept, so loading again does not make a second one.
  if (m_pWindow == nullptr) createNativeWindow();
  m_pTxtMsg = dynamic_cast<xTextView*>(findViewById("txtMsg"));
  m_pImgIcon = dynamic_cast<xImageView*>(findViewById("imgIcon"));
  m_pBtnCancel = dynamic_cast<xButton*>(findViewById("btnCancel"));
  m_pBtnView = dynamic_cast<xButton*>(findViewById("btnView"));
  m_pBtnLayout = findViewById("btnLayout");
  m_pBtnClose = dynamic_cast<xButton*>(findViewById("ButtonClose"));
  if (m_pBtnCancel != nullptr) m_pBtnCancel->m_signalClicked.connect(this, &CFeedbackMessageBox::onCloseClicked);
  if (m_pBtnClose != nullptr) m_pBtnClose->m_signalClicked.connect(this, &CFeedbackMessageBox::onCloseClicked);
  if (m_pBtnView != nullptr) m_pBtnView->m_signalClicked.connect(this, &CFeedbackMessageBox::onViewClicked);
}

void CFeedbackMessageBox::createNativeWindow() {
  xWindowManager* manager = currentWindowManager();
  if (manager == nullptr) return;
  // A failure is only traced; loading goes on and the box simply has no native window.
  if (manager->createWindow(this, kWindowLayer, kWindowFlags, m_owner, nullptr) == nullptr) {
    loaderTrace('E', kTag, "CFeedbackMessageBox: the native window was not made");
  }
}

void CFeedbackMessageBox::ShowResult(const FeedbackResult& result, int showFlags) {
  SetText(result.text);
  SetIcon(result.icon);
  // Must come before the test below, which reads the stored path to choose between closing by
  // itself and waiting.
  SetExportPath(result.exportPath);
  if (m_exportPath.empty()) {
    if (m_pBtnLayout != nullptr) m_pBtnLayout->hide(true);
    m_closeTimer.startSingleShot(kAutoCloseMs, this, &CFeedbackMessageBox::onCloseTimeout);
  } else {
    // A box shown again for a newer outcome.
    if (m_pBtnLayout != nullptr && !m_pBtnLayout->isVisible()) m_pBtnLayout->show();
    // A timer left from an earlier result without a path would otherwise close the box before the
    // user could open the new one.
    m_closeTimer.stop();
  }
  show(showFlags);
}

void CFeedbackMessageBox::SetText(const std::string& text) {
  if (m_pTxtMsg != nullptr) m_pTxtMsg->setText(text);
}

void CFeedbackMessageBox::SetIcon(const std::string& icon) {
  if (m_pImgIcon != nullptr) m_pImgIcon->setSrc(icon);
}

int CFeedbackMessageBox::onCloseClicked(xSignal*, int, void*, int, void*) {
  m_closeTimer.stop();
  close();
  return 0;
}

int CFeedbackMessageBox::onViewClicked(xSignal*, int, void*, int, void*) {
  // With an empty path the button just closes the box.
  if (!m_exportPath.empty()) ShowInExplorer(m_exportPath);
  m_closeTimer.stop();
  close();
  return 0;
}

// The timer is single-shot and has just fired, so unlike the click handlers this has nothing to
// stop.
void CFeedbackMessageBox::onCloseTimeout(xKernel::xThreadTimer*, int) { close(); }
