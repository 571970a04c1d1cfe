// Redraw: which views must repaint which regions, kept per window until window event 7 paints
// them in one native paint.
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xpainter.h"
#include "xwindow/kernel/xwin32_win_dc.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xWindowObject.h"

namespace {

// Works out which views must repaint when part of a window changes, and paints them. coverAbove
// first walks the views in front of the changed one, taking opaque ones out of the region and
// recording those with m_bOverlap. collectRedraw then walks from front to back until the region is
// used up. The entries are merged into the window's redraw list, and the first since the last
// paint posts window event 7. redrawDirtyWindows turns each list into one redraw of the window,
// and paintView draws a single view.
xColor g_outlineColor{0x26000000};

xView* previousOnScreen(xView* view) {
  xView* sibling = view->m_pPrevSibling;
  while (sibling != nullptr && !sibling->isAppeared()) sibling = sibling->m_pPrevSibling;
  return sibling;
}

// Tests the view passed in as well, unlike previousOnScreen, which starts at the sibling before
// it. Callers therefore pass the first candidate.
xView* nextOnScreen(xView* view) {
  while (view != nullptr && !view->isAppeared()) view = view->m_pNextSibling;
  return view;
}

// Needs a view that has a root view; the callers check isAppeared first. The window itself may be
// null.
xWindowObject* windowOf(xView* view) { return view->getRootView()->m_pWindow; }

}  // namespace

xColor xWindowManager::outlineColor() { return g_outlineColor; }

void xWindowManager::setOutlineColor(xColor color) { g_outlineColor = color; }

// Later siblings lie in front of earlier ones and children in front of their parent, so following
// the last visible child down ends at the front-most view. A view without visible children is its
// own result.
xView* xWindowManager::getTopMostVisibleChild(xView* view) {
  if (view == nullptr || !view->isAppeared()) {
    xLog(xLogError, "getTopMostVisibleChild(%s) fail.", view != nullptr ? view->m_strId.c_str() : "");
    return nullptr;
  }
  for (;;) {
    xView* last = view->m_pLastChild;
    while (last != nullptr && !last->isAppeared()) last = last->m_pPrevSibling;
    if (last == nullptr) return view;
    view = last;
  }
}

// Gives the next view towards the front: the first visible child, else the next visible sibling of
// the view or of its nearest ancestor that has one. With skipChildren the view's own subtree is
// passed over.
xView* xWindowManager::findViewAbove(xView* view, bool skipChildren) {
  if (view == nullptr) return nullptr;
  if (!skipChildren) {
    if (xView* child = nextOnScreen(view->m_pChild)) return child;
  }
  for (xView* current = view; current != nullptr; current = current->m_pParent) {
    if (xView* sibling = nextOnScreen(current->m_pNextSibling)) return sibling;
  }
  return nullptr;
}

// Hands out the region from front to back. If an opaque child covers the left half of the region,
// it gets that half and its parent gets an entry for the right half only. The walk ends early once
// nothing is left.
void xWindowManager::collectRedraw(xView* start, xRegion& region, std::vector<xRedrawEntry>& entries) {
  xView* view = start;
  while (view != nullptr && !region.isEmpty()) {
    const xRect visible = view->getVisibleRect();
    xRegion part = region.intersected(visible);
    if (!part.isEmpty()) {
      entries.push_back({true, view, std::move(part)});
      // Views behind an overlapping view show through it, so its area stays in the region for them
      // too.
      if (!view->m_bOverlap) region.subtract(visible);
    }
    if (view->m_pParent == nullptr) break;
    if (xView* previous = previousOnScreen(view)) {
      // The previous sibling's whole subtree lies between this view and the parent, so it is
      // visited from its front-most view before the parent is.
      view = getTopMostVisibleChild(previous);
    } else {
      view = view->m_pParent;
    }
  }
}

// Returns false once opaque views cover the whole region. The callers then drop the entries
// gathered so far, since nothing behind needs drawing.
bool xWindowManager::coverAbove(xView* first, xRegion& region, std::vector<xRedrawEntry>& entries) {
  xView* view = first;
  while (view != nullptr) {
    if (!view->isAppeared()) {
      view = findViewAbove(view, true);
      continue;
    }
    const xRect visible = view->getVisibleRect();
    if (view->m_bOverlap) {
      xRegion part = region.intersected(visible);
      if (!part.isEmpty()) entries.push_back({true, view, std::move(part)});
      // An overlapping view may have opaque children, so the walk goes down into it; below, an
      // opaque view already hides its area and its children are passed over.
      view = findViewAbove(view, false);
    } else {
      region.subtract(visible);
      if (region.isEmpty()) return false;
      view = findViewAbove(view, true);
    }
  }
  return true;
}

void xWindowManager::mergeInto(xWindowObject* window, std::vector<xRedrawEntry>& entries) {
  addRedrawCount(static_cast<int>(entries.size()));
  window->mergeRedrawList(entries);
}

void xWindowManager::addRedrawCount(int count) {
  if (count == 0) return;
  // Only the step from zero posts the event: adding 3 entries and then 2 posts once and leaves the
  // count at 5. redrawDirtyWindows sets it back to zero.
  const bool first = m_nRedrawWindows == 0;
  m_nRedrawWindows += count;
  if (first) PostWindowEvent(7);
}

// Redraws the area with the view's whole subtree: only views in front of that subtree can cover
// it, and collecting starts at its front-most view.
void xWindowManager::exposeRegion(xView* view, const xRegion& area) {
  if (view == nullptr || !view->isAppeared() || area.isEmpty()) return;
  xWindowObject* window = windowOf(view);
  if (window == nullptr) return;
  xRegion region = area;
  std::vector<xRedrawEntry> entries;
  xView* above = findViewAbove(view, true);
  if (above == nullptr || coverAbove(above, region, entries)) {
    collectRedraw(getTopMostVisibleChild(view), region, entries);
    mergeInto(window, entries);
  }
}

void xWindowManager::exposeView(xView* view, const xRect& rect, bool quiet) {
  if (view == nullptr || !view->isAppeared()) {
    xLog(xLogError, "exposeView(%p) fail.", static_cast<void*>(view));
    return;
  }
  if (rect.isEmpty()) return;
  // The count grows only if entries were added, so a fully covered view does not mark the layout
  // as changed.
  const int before = m_nRedrawWindows;
  exposeRegion(view, xRegion(rect));
  if (!quiet && m_nRedrawWindows != before) m_bLayoutChanged = true;
}

void xWindowManager::exposeWholeView(xView* view, bool quiet) {
  if (view == nullptr) return;
  exposeView(view, view->getVisibleRect(), quiet);
}

// Redraws the view itself rather than its subtree: children are treated as covering views, so
// opaque ones take their area out of the region and only overlapping ones are redrawn along with
// it.
void xWindowManager::redrawView(xView* view, const xRect& rect) {
  if (view == nullptr || !view->isAppeared() || rect.isEmpty()) return;
  xWindowObject* window = windowOf(view);
  if (window == nullptr) return;
  xRegion region(rect);
  std::vector<xRedrawEntry> entries;
  xView* above = nextOnScreen(view->m_pChild);
  if (above == nullptr || coverAbove(above, region, entries)) {
    collectRedraw(view, region, entries);
    mergeInto(window, entries);
  }
}

void xWindowManager::redrawVisibleView(xView* view) {
  if (view != nullptr) redrawView(view, view->getVisibleRect());
}

// Redraws what lies behind a view that is going away. It must be called while the view is still on
// screen, since its visible rectangle is needed. The view gets no entry itself: collecting starts
// at the sibling before it, or at the parent.
void xWindowManager::unexposeView(xView* view) {
  if (view == nullptr || !view->isAppeared()) {
    xLog(xLogError, "unexposeView(%p) fail.", static_cast<void*>(view));
    return;
  }
  xWindowObject* window = windowOf(view);
  if (window == nullptr || view->m_pParent == nullptr) return;
  const int before = m_nRedrawWindows;
  xRegion region(view->getVisibleRect());
  std::vector<xRedrawEntry> entries;
  xView* above = findViewAbove(view, true);
  if (above == nullptr || coverAbove(above, region, entries)) {
    xView* previous = previousOnScreen(view);
    collectRedraw(previous != nullptr ? getTopMostVisibleChild(previous) : view->m_pParent, region, entries);
    mergeInto(window, entries);
  }
  if (m_nRedrawWindows != before) m_bLayoutChanged = true;
}

void xWindowManager::redrawDirtyWindows() {
  // Reset before painting, so a redraw requested meanwhile counts as the first again and posts a
  // new event.
  m_nRedrawWindows = 0;
  // The loop runs over a copy, so a change to m_windowList meanwhile does not upset it.
  const std::vector<xWindowObject*> windows = m_windowList;
  for (xWindowObject* window : windows) {
    if ((window->m_state & xWindowVisible) == 0 || window->m_pRootView == nullptr) continue;
    paintWindowTree(window, window->m_pRootView, window->surface());
    window->reset();
  }
}

void xWindowManager::paintWindowTree(xWindowObject* window, xView* root, xWin32WinDC* surface) {
  if (surface == nullptr) return;
  window->m_paintList.clear();
  window->m_rgnWindow.clear();
  if (window->m_redrawMap.empty()) return;
  // Walking the tree puts the entries of the map, which are keyed by view, into tree order. Views
  // no longer on screen are left out.
  walkSubtree(root, [window](xView* view) {
    if (!view->isAppeared()) return false;
    const auto found = window->m_redrawMap.find(view);
    if (found != window->m_redrawMap.end()) {
      window->m_paintList.push_back(found->second);
      window->m_rgnWindow.unite(found->second->region);
    }
    return true;
  });
  if (!window->m_paintList.empty()) window->redraw(window->m_rgnWindow.boundingRect());
}

// Draws the background within the layout rectangle, then the content within the content rectangle,
// both clipped to the surface. It returns true only if content was drawn: a region that touches
// just the margin around the content gets its background and still returns false.
bool paintView(xView* view, xScreen* surface, const xRegion& region) {
  if (view == nullptr || !view->isAppeared()) {
    xLog(xLogError, "paintView(%s) fail.", view != nullptr ? view->m_strId.c_str() : "");
    return false;
  }
  if (region.isEmpty() || surface == nullptr) return false;
  const xRect surfaceRect{0, 0, surface->width(), surface->height()};
  const xRect layout = view->getLayoutRect();
  xRegion background = region.intersected(layout);
  background.intersect(surfaceRect);
  if (background.isEmpty()) return false;
  xWindowManager* manager = view->m_pHostWinMgr;
  {
    // This painter lives only inside the block, so it is gone before the content painter is set up
    // on the same surface.
    xPainter painter(surface, layout, background);
    xViewEvent_paint event(xEventPaintBackground, painter);
    if (manager != nullptr) {
      manager->dispatchViewEvent(view, event);
    } else {
      view->onEvent(event);
    }
  }
  xRegion content = region.intersected(view->getContentRect());
  content.intersect(surfaceRect);
  if (content.isEmpty()) return false;
  xPainter painter(surface, layout, content);
  xViewEvent_paint event(xEventPaintContent, painter);
  if (manager != nullptr) {
    manager->dispatchViewEvent(view, event);
  } else {
    view->onEvent(event);
  }
  return true;
}
