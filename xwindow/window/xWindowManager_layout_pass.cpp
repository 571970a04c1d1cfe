// Layout passes: the view being laid out and the region its changes cover.
#include "xwindow/kernel/xlog.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xWindowObject.h"

// Brackets a layout run so that the areas it touches are collected in m_rgnLayout and exposed
// together at the end. Between beginLayoutPass and endLayoutPass, onViewRectChanged adds the old
// and new rectangles of changed views. There is one m_pLayoutingView and one region, so passes
// must not nest: a second begin clears what the first has gathered, and the leftover state is
// logged.
void xWindowManager::beginLayoutPass(xView* view, const char* what) {
  if (m_pLayoutingView != nullptr || !m_rgnLayout.isEmpty()) {
    xLog(xLogWarning, "%s View:%p Region Empty:%d", what, static_cast<void*>(view), m_rgnLayout.isEmpty() ? 1 : 0);
  }
  m_pLayoutingView = view;
  m_rgnLayout.clear();
}

void xWindowManager::endLayoutPass() {
  // Only views on screen add to the region: what their changes cover is redrawn.
  if (m_pLayoutingView != nullptr && !m_rgnLayout.isEmpty()) exposeRegion(m_pLayoutingView, m_rgnLayout);
  m_rgnLayout.clear();
  m_pLayoutingView = nullptr;
}

void xWindowManager::onViewRectChanged(xView* view, const xRect& oldRect, const xRect& newRect) {
  if (view == nullptr || !view->isAppeared()) return;
  if (!isSelfOrAncestor(m_pLayoutingView, view)) {
    xLog(xLogError, "onViewRectChanged m_pLayoutingView:%p pView:%p", static_cast<void*>(m_pLayoutingView),
         static_cast<void*>(view));
  }
  // Both rectangles count: the old one uncovers what lay behind the view, the new one is where it
  // must now be drawn.
  m_rgnLayout.unite(oldRect);
  m_rgnLayout.unite(newRect);
  // The value 2 reports that the focus view changed its rectangle; onViewStateChanged uses 1 and 0
  // for gaining and losing the focus.
  if (m_pActiveWindow != nullptr && m_pActiveWindow->m_pFocusView == view) m_signalFocusState.emit(2, nullptr, 0, view);
}

bool xWindowManager::layoutViewInBoundRect(xView* view, const xRect& rect) {
  if (view == nullptr || view->m_bClosed) {
    xLog(xLogError, view == nullptr ? "layoutViewInBoundRect(%p rect:%d %d %d %d) fail."
                                    : "layoutViewInBoundRect(%p rect:%d %d %d %d) fail, View has been closed.",
         static_cast<void*>(view), rect.left, rect.top, rect.right, rect.bottom);
    return false;
  }
  beginLayoutPass(view, "layoutViewInBoundRect");
  view->setLayoutRect(rect);
  endLayoutPass();
  return true;
}

void xWindowManager::RelayoutViewGroupContent(xView* view) {
  if (view == nullptr) return;
  beginLayoutPass(view, "RelayoutViewGroupContent");
  const xRect content = view->getContentRect();
  if (view->m_bRedrawWholeContent) {
    // Cleared before the children are laid out, so a request made during that step survives for
    // the next pass. Adding the content rectangle redraws it even if no child moves.
    view->m_bRedrawWholeContent = false;
    m_rgnLayout.unite(content);
  }
  view->layoutChildren(content);
  endLayoutPass();
}

void xWindowManager::clearRelayoutMarks(xView* view) {
  if (view == nullptr) return;
  walkSubtree(view, [view](xView* descendant) {
    // The starting view keeps its own mark; only the marks below it are cleared.
    if (descendant != view) descendant->m_bBoundChainMark = false;
    return true;
  });
}
