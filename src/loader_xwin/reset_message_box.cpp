/*
 * Sets up a confirmation box in two steps: the constructor only stores the owner's handle, then
 * Load reads the layout and makes the native window. The buttons are found and connected while the
 * layout's children load, before that window exists. A confirmation is reported through a signal;
 * the box performs no reset itself.
 */
#include "loader_xwin/reset_message_box.h"

#include "loader_xwin/loader_api_seam.h"
#include "xwindow/widget/src/xButton.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xWindowObject.h"

namespace {

constexpr const char* kTag = "LOADERUI";

}  // namespace

CResetMessageBox::CResetMessageBox(std::uintptr_t masterHandle) : m_masterHandle(masterHandle) {}

void CResetMessageBox::loadChildren(pugi::xml_node element) {
  xFrameLayout::loadChildren(element);
  m_pBtnCancel = dynamic_cast<xButton*>(findViewById("btnCancel"));
  m_pBtnReset = dynamic_cast<xButton*>(findViewById("btnReset"));
  m_pBtnClose = dynamic_cast<xButton*>(findViewById("btnClose"));
  if (m_pBtnCancel != nullptr) m_pBtnCancel->m_signalClicked.connect(this, &CResetMessageBox::onCloseClicked);
  if (m_pBtnClose != nullptr) m_pBtnClose->m_signalClicked.connect(this, &CResetMessageBox::onCloseClicked);
  if (m_pBtnReset != nullptr) m_pBtnReset->m_signalClicked.connect(this, &CResetMessageBox::onResetClicked);
}

// After false the object still exists without being usable, and the caller has to close it, as
// SettingsWindow::ShowResetBox does.
bool CResetMessageBox::Load() {
  if (!loadLayout(kLayout)) {
    loaderTrace('E', kTag, "CResetMessageBox: layout %s did not load", kLayout);
    return false;
  }
  if (m_pWindow != nullptr) return true;
  // The view's own host manager is preferred; the current one serves only when it has none.
  xWindowManager* manager = m_pHostWinMgr != nullptr ? m_pHostWinMgr : currentWindowManager();
  if (manager == nullptr) return false;
  // A root's window needs its root parameters, which only a root element's own attributes make.
  getLayoutInParent();
  if (manager->createWindow(this, kWindowLayer, kWindowFlags, m_masterHandle, nullptr) == nullptr) {
    loaderTrace('E', kTag, "CResetMessageBox: the native window was not made");
    return false;
  }
  return true;
}

int CResetMessageBox::onCloseClicked(xSignal*, int, void*, int, void*) {
  close();
  return 0;
}

int CResetMessageBox::onResetClicked(xSignal*, int, void*, int, void*) {
  // Emitted before close(), so listeners hear the confirmation while the box is still open.
  m_signalResetConfirmed.emit();
  close();
  return 0;
}
