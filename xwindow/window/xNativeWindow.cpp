/*
 * Holds the window state that needs no platform window: the views under the mouse, the flags and
 * the title.
 */
#include "xwindow/window/xNativeWindow.h"

void xNativeWindow::close() {
  m_pHoverView = m_pPressedView = m_pDragView = nullptr;
  m_flags = 0x1081;
  m_strTitle.clear();
  // Runs after the pressed view is cleared, since the capture is held on that view's behalf.
  updateCapture();
}

void xNativeWindow::forgetView(xView* view) {
  if (view == nullptr) return;
  if (m_pHoverView == view) m_pHoverView = nullptr;
  if (m_pDragView == view) m_pDragView = nullptr;
  if (m_pPressedView == view) {
    m_pPressedView = nullptr;
    updateCapture();
  }
}

bool xNativeWindow::setTitle(const std::string& title) {
  m_strTitle = title;
  return true;
}

bool xNativeWindow::getParentWindowRect(xRect& /*rect*/) const { return false; }
