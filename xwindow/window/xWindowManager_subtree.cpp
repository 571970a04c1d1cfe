// State passed down a view's subtree: a new scale, the disabled state.
#include "xwindow/kernel/xlog.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xViewHandler.h"
#include "xwindow/window/xViewInterface.h"
#include "xwindow/window/xWindowManager.h"

// Passes a new scale or the disabled state down a view tree. A scale change reaches the children
// first; at each view the handlers, then the style, then the view itself are asked, and the first
// handler or style to return true ends it for that view. The disabled state is set on the parent
// before its children.
void xWindowManager::dispatchScaleChange(xView* view, float newScale, float oldScale, bool recursive) {
  if (view == nullptr) return;
  // Only a root emits the signal, and it does so before any view below has been told.
  if (view->m_pParent == nullptr) m_signalScaleChanged.emit(0, nullptr, 0, view);
  if (recursive) {
    for (xView* child = view->m_pChild; child != nullptr; child = child->m_pNextSibling) {
      dispatchScaleChange(child, newScale, oldScale, true);
    }
  }
  for (xViewHandler* handler = view->m_pHandler; handler != nullptr; handler = handler->next()) {
    if (handler->onScaleChanged(view, newScale, oldScale)) return;
  }
  if (view->m_pStyle != nullptr && view->m_pStyle->onScaleChanged(view, newScale, oldScale)) return;
  view->onScaleChanged(newScale, oldScale);
}

bool xWindowManager::recursiveViewDisable(xView* view, bool disable) {
  if (view == nullptr) {
    xLog(xLogError, "recursiveViewDisable false, pView is NULL.");
    return false;
  }
  view->m_bDisabled = disable;
  if (!disable && view->m_bDisable) {
    xLog(xLogWarning, "recursiveViewDisable:%s disable:%d m_bDisable:%d", view->m_strId.c_str(), disable ? 1 : 0,
         view->m_bDisable ? 1 : 0);
  }
  for (xView* child = view->m_pChild; child != nullptr; child = child->m_pNextSibling) {
    // A child with its own m_bDisable is skipped with its subtree, so enabling a panel does not
    // enable it. A child already in the wanted state is not entered either.
    if (child->m_bDisabled != disable && !child->m_bDisable) recursiveViewDisable(child, disable);
  }
  return true;
}
