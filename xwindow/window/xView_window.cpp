// A view on screen: shown, hidden, closed, repainted, focused and laid out again through the
// window manager.
#include <cmath>
#include <optional>
#include <vector>

#include "xwindow/kernel/xlog.h"
#include "xwindow/platform/monitors.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xViewGroup.h"
#include "xwindow/window/xViewWatch.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xWindowObject.h"

namespace {

constexpr int kMaxWalk = 1000000;

// Null while the tree has no native window.
xWindowObject* rootWindowOf(xView* view) { return view->getRootView()->m_pWindow; }

}  // namespace

bool xView::show(int flags) {
  xWindowManager* manager = ownerWinMgr();
  if (manager == nullptr) return false;
  // Read before the manager runs, which may change the visibility.
  const bool wasGone = m_visibility == xGone;
  const xViewWatch watch(this);  // a listener told that it appears may delete it
  const bool shown = manager->show_helper(this, flags);
  // Leaving xGone makes the parent lay its content out again; a view that was merely hidden causes
  // no relayout. The watch is asked before m_pParent is read, as that would touch a deleted view.
  if (shown && watch.alive() && wasGone && m_pParent != nullptr) m_pParent->relayoutContent();
  return shown;
}

bool xView::hide(bool gone) {
  xWindowManager* manager = ownerWinMgr();
  if (manager == nullptr) return false;
  const bool wasGone = m_visibility == xGone;
  const xViewWatch watch(this);  // a listener told that it disappears may delete it
  const bool hidden = manager->hideView(this, gone);
  // The mirror of show: only the step into xGone matters, so hiding a view that is gone already
  // costs no relayout.
  if (hidden && watch.alive() && gone && !wasGone && m_pParent != nullptr) m_pParent->relayoutContent();
  return hidden;
}

void xView::close() {
  // `true` queues the view for deletion instead of deleting it inside this call.
  if (xWindowManager* manager = ownerWinMgr()) manager->closeView(this, true);
}

void xView::invalidate(bool withViewsAbove) {
  if (!isAppeared() || m_pHostWinMgr == nullptr) return;
  if (withViewsAbove) {
    m_pHostWinMgr->exposeWholeView(this, false);
  } else {
    m_pHostWinMgr->redrawVisibleView(this);
  }
}

void xView::redrawRect(const xRect& rect, bool withViewsAbove) {
  if (!isAppeared() || m_pHostWinMgr == nullptr) return;
  // The caller's rectangle is in the coordinates of the layout rectangles, not relative to this
  // view.
  const xRect clipped = rect.intersected(getVisibleRect());
  if (withViewsAbove) {
    m_pHostWinMgr->exposeView(this, clipped, false);
  } else {
    m_pHostWinMgr->redrawView(this, clipped);
  }
}

// ---- Focus ----

bool xView::isFocused() { return m_pHostWinMgr != nullptr && m_pHostWinMgr->activeFocusView() == this; }

// Stricter than isFocused: the active focus view and the manager's own current focus view must
// agree, which they may not while a focus change is pending.
bool xView::hasFocus() { return isFocused() && m_pHostWinMgr->currentFocusView() == this; }

bool xView::isFocusWithin() {
  return m_pHostWinMgr != nullptr && isSelfOrAncestor(this, m_pHostWinMgr->activeFocusView());
}

bool xView::hasFocusWithin() {
  return isFocusWithin() && m_pHostWinMgr->activeFocusView() == m_pHostWinMgr->currentFocusView();
}

// Directions 1, 3 and 5 go forward, 2 and 4 backward, and other values are refused. Without a
// candidate the default focus view is tried, and whichever was found must be on screen, enabled
// and focusable.
bool xView::moveFocus(int direction) {
  bool forward;
  switch (direction) {
    case 1:
    case 3:
    case 5: forward = true; break;
    case 2:
    case 4: forward = false; break;
    default: return false;
  }
  if (m_pHostWinMgr == nullptr) return false;
  xView* target = m_pHostWinMgr->findFocusable(this, forward);
  if (target == nullptr) target = getDefaultFocusView();
  if (target == nullptr || !target->isAppeared() || target->isDisabled() || target->m_focusable == 0) return false;
  return m_pHostWinMgr->setFocus_helper(target);
}

// Moves the window's focus from this subtree to the nearest ancestor able to hold it, or to none.
// True means that the focus was inside, even if no ancestor took it. Only the window's field is
// changed here; no view is told.
bool xView::dropFocusFromSubtree() {
  xWindowObject* window = rootWindowOf(this);
  if (window == nullptr || !isSelfOrAncestor(this, window->m_pFocusView)) return false;
  xView* next = nullptr;
  int steps = 0;
  for (xView* ancestor = m_pParent; ancestor != nullptr; ancestor = ancestor->m_pParent) {
    if (++steps > kMaxWalk) {
      xLog(xLogError, "Dead loop break at %s %d", __FILE__, __LINE__);
      break;
    }
    const bool canTakeIt = ancestor->isAppeared() && !ancestor->isDisabled() && ancestor->m_focusable != 0;
    // An ancestor being destroyed is passed over, so the window is not left pointing at it.
    if (canTakeIt && !ancestor->m_bDestroying) {
      next = ancestor;
      break;
    }
  }
  window->m_pFocusView = next;
  return true;
}

// ---- Relayout ----

void xView::requestRelayout() {
  if (m_bClosed || rootWindowOf(this) == nullptr || m_pHostWinMgr == nullptr) return;
  // When no bound relayout was queued by this call, a repaint of the view is requested instead.
  if (!relayoutWrapContentParent()) m_pHostWinMgr->redrawVisibleView(this);
}

bool xViewGroup::relayoutContent() {
  if (rootWindowOf(this) == nullptr) return false;
  if (relayoutWrapContentParent()) return true;
  return m_pHostWinMgr != nullptr && m_pHostWinMgr->asyncRelayoutViewContent(this);
}

// Finds the outermost view whose size depends on this one and queues its bound relayout. With a
// wrapping label in a wrapping row in a 300 x 200 panel, the climb ends at the panel, the label is
// marked and the row is queued. False means that nothing was queued by this call or that queueing
// failed.
bool xView::relayoutWrapContentParent() {
  if (rootWindowOf(this) == nullptr) {
    xLog(xLogError, "%s relayoutWrapContentParent without root window created", m_strId.c_str());
    return false;
  }
  if (m_pHostWinMgr == nullptr) {
    xLog(xLogError, "m_pHostWinMgr is NULL in relayoutWrapContentParent.");
    return false;
  }
  xView* candidate = nullptr;
  xView* marked = nullptr;
  for (xView* view = this; view != nullptr; view = view->m_pParent) {
    // A mark shows that a request from below has come this way before, so the climb ends and no
    // second relayout is queued.
    if (view->m_bBoundChainMark) {
      marked = view;
      break;
    }
    if (view->m_width == xWrapContent || view->m_height == xWrapContent) candidate = view;
    // A view fixed in both directions keeps its size whatever its content does, so nothing above
    // it is affected.
    if ((view->m_width > 0 && view->m_height > 0) || view->m_pParent == nullptr) break;
  }
  xView* stop = marked != nullptr ? marked : candidate;
  if (stop == nullptr) return false;
  // The marks let later requests stop early and keep setLayoutRect from taking its
  // unchanged-rectangle shortcut on the way down. `stop` itself is not marked here.
  for (xView* view = this; view != stop; view = view->m_pParent) view->m_bBoundChainMark = true;
  if (marked != nullptr) return false;
  return m_pHostWinMgr->asyncRelayoutViewBound(candidate);
}

// Finds the monitor a root view belongs to, stores its name in the layout parameters, and passes a
// changed scale down the tree.
void xView::UpdateWindowScreen(const xRect& rect, bool useStoredScale, bool relayout) {
  if (m_pParent != nullptr) {
    xLog(xLogWarning, "%s UpdateWindowScreen is called.Parent:%s", m_strId.c_str(), m_pParent->m_strId.c_str());
    return;
  }
  RootLayoutParams* params = toRootLayoutParams(m_pLayoutInParent.get());
  if (params == nullptr) {
    xLog(xLogWarning, "%s UpdateWindowScreen RootLayoutParams is NULL", m_strId.c_str());
    return;
  }
  if (m_pHostWinMgr == nullptr) return;
  // Has to be read before m_strMonitorName is overwritten below, or the old scale would be that of
  // the new monitor.
  const float oldScale = useStoredScale && m_pWindow != nullptr ? m_pWindow->m_scale
                                                                : m_pHostWinMgr->getMonitorScale(params->m_strMonitorName);
  // The monitor holding most of the rectangle, else the master window's; the primary one when
  // nothing else places it.
  xRect placement = rect;
  if (placement.isEmpty() && !params->m_rectLogic.isEmpty()) placement = params->m_rectLogic;
  std::string name;
  bool found = !placement.isEmpty() && m_pHostWinMgr->getMonitorNameOfRect(placement, name);
  if (!found && placement.isEmpty() && !params->m_strMasterId.empty()) {
    found = m_pHostWinMgr->getMonitorNameOfWindow(params->m_strMasterId, name);
  }
  if (!found && placement.isEmpty() && m_pWindow != nullptr && m_pWindow->getParentWindowRect(placement)) {
    found = m_pHostWinMgr->getMonitorNameOfRect(placement, name);
  }
  // A rectangle that is given but lies on no monitor comes straight here: the master and parent
  // windows are asked only when there is no rectangle.
  if (!found) found = m_pHostWinMgr->getPrimaryMonitorName(name);
  if (!found) return;
  params->m_strMonitorName = name;
  const float newScale = m_pHostWinMgr->getMonitorScale(name);
  if (newScale > 0 && std::abs(newScale - oldScale) > xScaleEpsilon) {
    // Set before the dispatch, because getScale answers from the window and handlers would
    // otherwise still see the old scale.
    if (m_pWindow != nullptr) m_pWindow->m_scale = newScale;
    m_pHostWinMgr->dispatchScaleChange(this, newScale, oldScale, true);
    if (relayout && m_pWindow != nullptr) {
      const bool holdPos = params->m_bHoldPos;
      // The window keeps its position during this one relayout; the caller's setting is put back
      // afterwards.
      params->m_bHoldPos = true;
      m_pHostWinMgr->RelayoutRootView(this, false);
      params->m_bHoldPos = holdPos;
    }
  }
}
