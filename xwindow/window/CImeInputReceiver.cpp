/*
 * Keeps a receiver and its window pointing at each other, at most one receiver to a window.
 * Binding releases this receiver's old window and the new window's old receiver before setting
 * both pointers.
 */
#include "xwindow/window/CImeInputReceiver.h"

#include "xwindow/window/xView.h"
#include "xwindow/window/xWindowObject.h"

CImeInputReceiver::~CImeInputReceiver() { unbind(); }

void CImeInputReceiver::unbind() {
  // Cleared only while it still names this receiver, so another one's binding survives.
  if (m_pWindow != nullptr && m_pWindow->m_pImeReceiver == this) m_pWindow->m_pImeReceiver = nullptr;
  m_pWindow = nullptr;
}

void CImeInputReceiver::BindHostWindow(xView* view) {
  unbind();
  if (view == nullptr) return;
  xWindowObject* window = view->getRootView()->m_pWindow;
  if (window == nullptr) return;
  if (window->m_pImeReceiver != nullptr) window->m_pImeReceiver->unbind();
  window->m_pImeReceiver = this;
  m_pWindow = window;
}

std::uintptr_t CImeInputReceiver::imeQueryBoundWindow() const {
  return m_pWindow != nullptr ? m_pWindow->getHandle() : 0;
}

bool CImeInputReceiver::imeAssociateContext(bool on) { return m_pWindow != nullptr && m_pWindow->enableIme(on); }
