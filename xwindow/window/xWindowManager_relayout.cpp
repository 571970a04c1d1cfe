// The relayout queue: views whose bound or content must be laid out again, at window event 2.
#include <algorithm>

#include "xwindow/kernel/xlog.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xWindowManager.h"

// Queues views for relayout and works the queue off in one run. A request sets a flag on the view,
// and RelayoutViews queues the view or the topmost of the marked ancestors directly above it. The
// list and the xInRelayoutList bit must change together, since the bit is what stops a second
// entry. The first entry posts window event 2; onRelayoutView empties the list and emits
// m_signalLayoutChanged if the layout changed.
bool xWindowManager::RelayoutViews(xView* view, bool bound) {
  if (view->getRootView()->m_pWindow == nullptr) return false;
  // Once a panel is marked, a later request from its child climbs to the panel and adds no entry
  // of its own.
  if (bound) view->m_bBoundChainMark = true;
  while (view->m_pParent != nullptr && view->m_pParent->m_bBoundChainMark) view = view->m_pParent;
  if ((view->m_asyncListType & xInRelayoutList) != 0) return true;
  if (std::find(m_listRelayoutViews.begin(), m_listRelayoutViews.end(), view) != m_listRelayoutViews.end()) {
    xLog(xLogError, "View:%s already in RelayoutViews", view->m_strId.c_str());
  } else {
    m_listRelayoutViews.push_back(view);
  }
  view->m_asyncListType |= xInRelayoutList;
  if (m_listRelayoutViews.size() == 1) PostWindowEvent(2);
  return true;
}

bool xWindowManager::asyncRelayoutViewBound(xView* view) {
  if (view == nullptr || view->m_bClosed) {
    xLog(xLogError, view == nullptr ? "asyncRelayoutViewBound(%p) fail."
                                    : "asyncRelayoutViewBound(%p) fail, View has been closed.",
         static_cast<void*>(view));
    return false;
  }
  view->m_bBoundRelayout = true;
  return RelayoutViews(view, true);
}

bool xWindowManager::asyncRelayoutViewContent(xView* view) {
  // Without children there is no content to lay out, so this is a quiet false and not a logged
  // failure.
  if (view != nullptr && view->m_pChild == nullptr) return false;
  if (view == nullptr || view->m_bClosed) {
    xLog(xLogError, view == nullptr ? "asyncRelayoutViewContent(%p) fail."
                                    : "asyncRelayoutViewContent(%p) fail, View has been closed.",
         static_cast<void*>(view));
    return false;
  }
  view->m_bContentRelayout = true;
  return RelayoutViews(view, false);
}

void xWindowManager::onRelayoutView() {
  if (m_bRelayoutRunning) {
    xLog(xLogError, "onRelayoutView is loop.");
    return;
  }
  m_bRelayoutRunning = true;
  const int redrawsBefore = m_nRedrawWindows;
  while (!m_listRelayoutViews.empty()) {
    xView* view = m_listRelayoutViews.front();
    m_listRelayoutViews.erase(m_listRelayoutViews.begin());
    // Bit and flags are cleared before the layout runs, so a view can be queued again during it;
    // the loop then picks it up in the same run.
    view->m_asyncListType &= ~xInRelayoutList;
    if (view->getRootView()->m_pWindow == nullptr) continue;
    const bool bound = view->m_bBoundRelayout;
    const bool content = view->m_bContentRelayout;
    view->m_bBoundRelayout = view->m_bContentRelayout = false;
    if (bound) {
      if (view->m_pParent != nullptr) {
        // A view's bounds are set by its parent's layout, so the parent's content is laid out
        // again. A root has no parent and takes its own path.
        RelayoutViewGroupContent(view->m_pParent);
      } else {
        RelayoutRootView(view, false);
      }
    } else if (content) {
      RelayoutViewGroupContent(view);
    }
  }
  m_bRelayoutRunning = false;
  if (m_nRedrawWindows != redrawsBefore) m_bLayoutChanged = true;
  if (m_bLayoutChanged) {
    // Cleared before the signal, so a flag found set afterwards must come from a listener. Views a
    // listener queued stay in the list.
    m_bLayoutChanged = false;
    m_signalLayoutChanged.emit();
    if (m_bLayoutChanged || !m_listRelayoutViews.empty()) {
      xLog(xLogError, "DO NOT invoke layout in signalLayoutChanged");
    }
  }
}

void xWindowManager::removeFromRelayoutList(xView* view) {
  std::erase(m_listRelayoutViews, view);
  view->m_asyncListType &= ~xInRelayoutList;
}
