// A view's scale, measurement and rectangles.
#include "xwindow/kernel/xlog.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xViewHandler.h"
#include "xwindow/window/xViewInterface.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xWindowObject.h"

namespace {

// The scale of the monitor named by `root`'s RootLayoutParams; 0 when there is none or it is
// unknown.
float monitorScaleOf(xView* root) {
  const RootLayoutParams* params = toRootLayoutParams(root->m_pLayoutInParent.get());
  if (params == nullptr || params->m_strMonitorName.empty() || root->m_pHostWinMgr == nullptr) return 0;
  return root->m_pHostWinMgr->getMonitorScale(params->m_strMonitorName);
}

}  // namespace

// The native window's scale wins; without a window the monitor named in the root's layout
// parameters decides, and `defaultScale` is the answer when that monitor is unknown too.
float xView::getScale(float defaultScale) {
  xView* root = getRootView();
  if (root->m_pWindow != nullptr) return root->m_pWindow->m_scale;
  const float scale = monitorScaleOf(root);
  return scale != 0 ? scale : defaultScale;
}

// The result is four separate widths carried in an xRect, not an area: its right and bottom are
// the paddings on those sides.
xRect xView::scaledPaddings(float scale) const {
  return {toPixels(m_paddingLeft, scale), toPixels(m_paddingTop, scale), toPixels(m_paddingRight, scale),
          toPixels(m_paddingBottom, scale)};
}

// Same size with the origin at the view's corner: a layout rectangle from (30, 40) to (130, 90)
// becomes (0, 0) to (100, 50).
xRect xView::getLocalRect() const { return m_rectLayout.offsetBy(-m_rectLayout.left, -m_rectLayout.top); }

xRect xView::getContentRect() {
  const xRect paddings = scaledPaddings(getScale(0));
  return deflateRect(m_rectLayout, paddings.left, paddings.top, paddings.right, paddings.bottom);
}

xRect xView::getLocalContentRect() { return getContentRect().offsetBy(-m_rectLayout.left, -m_rectLayout.top); }

xRect xView::getVisibleRect() {
  // An empty cache means "not computed", so a view that is wholly clipped away is worked out again
  // at each call.
  if (!m_rectVisible.isEmpty()) return m_rectVisible;
  xView* root = getRootView();
  const float rootScale = root->m_pWindow != nullptr ? root->m_pWindow->m_scale : monitorScaleOf(root);
  const float paddingScale = rootScale != 0 ? rootScale : 1.0f;
  xRect visible = m_rectLayout;
  // Clips by the content rectangle of every ancestor. A view from 0 to 100 in a parent from 0 to
  // 80 with 10 pixels of padding is visible from 10 to 70.
  for (xView* ancestor = m_pParent; ancestor != nullptr; ancestor = ancestor->m_pParent) {
    const xRect paddings = ancestor->scaledPaddings(paddingScale);
    visible.intersect(
        deflateRect(ancestor->m_rectLayout, paddings.left, paddings.top, paddings.right, paddings.bottom));
  }
  m_rectVisible = visible;
  return visible;
}

bool xView::hitTest(const xPoint& point) {
  xRect area = m_respAreaType == 1 ? getContentRect() : m_rectLayout;
  area.intersect(getVisibleRect());
  return area.contains(point);
}

// The width without margins. A fixed or custom width is taken as it is, while a measured content
// width gets the paddings added; xMatchParent is measured like wrapped content, as no available
// width is known here.
int xView::measureWidth() {
  const float scale = getScale(1);
  if (m_width > 0) return toPixels(m_width, scale);
  if (m_width == xCustomSize) return customWidth();
  return wrapContentWidth() + toPixels(m_paddingRight, scale) + toPixels(m_paddingLeft, scale);
}

int xView::measureHeight() {
  const float scale = getScale(1);
  if (m_height > 0) return toPixels(m_height, scale);
  if (m_height == xCustomSize) return customHeight();
  return wrapContentHeight() + toPixels(m_paddingBottom, scale) + toPixels(m_paddingTop, scale);
}

int xView::getOuterWidth() {
  const float scale = getScale(1);
  return measureWidth() + toPixels(m_marginRight, scale) + toPixels(m_marginLeft, scale);
}

int xView::getOuterHeight() {
  const float scale = getScale(1);
  return measureHeight() + toPixels(m_marginBottom, scale) + toPixels(m_marginTop, scale);
}

// The width to reserve in the parent. Margins are included for fixed and wrapped widths; a custom
// width is returned as the hook gave it.
int xView::calcLayoutWidth(int available) {
  if (m_width == xCustomSize) return customWidth();
  if (m_width == xWrapContent) return getOuterWidth();
  if (m_width == xMatchParent) return available;
  if (m_width < 1) xLog(xLogWarning, "%s layout_width:%d <= 0", m_strId.c_str(), m_width);
  // Width and margins are summed before the one conversion: 100 with margins of 5 and 5 at scale
  // 1.5 converts 110, giving 165. A width below 1 is logged but still goes through this sum.
  return toPixels(static_cast<double>(m_marginRight) + m_marginLeft + m_width, getScale(1));
}

int xView::calcLayoutHeight(int available) {
  if (m_height == xCustomSize) return customHeight();
  if (m_height == xWrapContent) return getOuterHeight();
  if (m_height == xMatchParent) return available;
  if (m_height < 1) xLog(xLogWarning, "%s layout_height:%d <= 0", m_strId.c_str(), m_height);
  return toPixels(static_cast<double>(m_marginBottom) + m_marginTop + m_height, getScale(1));
}

int xView::wrapContentWidth() {
  xLog(xLogWarning, "%s call xView::wrapContentWidth()", m_strId.c_str());
  return 0;
}

int xView::wrapContentHeight() {
  xLog(xLogWarning, "%s call xView::wrapContentHeight()", m_strId.c_str());
  return 0;
}

// The handlers are asked in chain order and the first that answers true decides. One that answers
// false may still have written `size`, which the next one then receives; the style comes last and
// its answer is not looked at.
int xView::customSize(bool (xViewInterface::*hook)(xView*, int&)) {
  int size = 0;
  for (xViewHandler* handler = m_pHandler; handler != nullptr; handler = handler->next()) {
    if ((handler->*hook)(this, size)) return size;
  }
  if (m_pStyle != nullptr) (m_pStyle->*hook)(this, size);
  return size;
}

int xView::customWidth() { return customSize(&xViewInterface::customWidth); }

int xView::customHeight() { return customSize(&xViewInterface::customHeight); }

bool xView::onRectChanged(const xRect& oldRect) {
  return m_pStyle != nullptr && m_pStyle->onRectChanged(this, oldRect);
}

// The whole subtree is cleared because each descendant's visible rectangle was clipped by this
// view's rectangle.
void xView::forgetVisibleRects() {
  walkSubtree(this, [](xView* view) {
    view->m_rectVisible.clear();
    return true;
  });
}

// Takes the rectangle with margins, stores it without them, and lays the children out in what the
// paddings leave. Without a manager nothing changes.
void xView::setLayoutRect(const xRect& outerRect) {
  if (m_pHostWinMgr == nullptr) return;
  const float scale = getScale(1);
  const xRect newRect = deflateRect(outerRect, toPixels(m_marginLeft, scale), toPixels(m_marginTop, scale),
                                    toPixels(m_marginRight, scale), toPixels(m_marginBottom, scale));
  const bool onBoundChain = m_bBoundChainMark;
  const bool contentRequested = m_bContentRelayout;
  const bool boundRequested = m_bBoundRelayout;
  // The marks are cleared up front since this layout answers them; the copies above keep what the
  // decisions below need.
  m_bContentRelayout = m_bBoundRelayout = m_bBoundChainMark = false;
  xWindowObject* window = getRootView()->m_pWindow;
  // Shortcut for an unchanged rectangle: the children are not laid out. An ancestor may have
  // changed its clipping all the same, so the cached visible rectangles are dropped and the window
  // clips the subtree anew. A view on the bound chain may not take it, because something below it
  // asked for layout.
  if (!onBoundChain && newRect == m_rectLayout) {
    forgetVisibleRects();
    if (window != nullptr) {
      walkSubtree(this, [window](xView* view) {
        window->clipView(view);
        return true;
      });
    }
    return;
  }

  const xRect oldRect = m_rectLayout;
  m_rectLayout = newRect;
  m_pHostWinMgr->onViewRectChanged(this, oldRect, newRect);
  m_rectVisible.clear();
  if (window != nullptr) window->clipView(this);
  if ((m_asyncListType & xInRelayoutList) != 0) {
    // A root placed where its window goes anyway keeps its pending bound relayout.
    xRect placed;
    if (m_pParent == nullptr && boundRequested && window != nullptr &&
        m_pHostWinMgr->computeWindowRect(this, placed) && placed == outerRect) {
      // The request stays on the list, so its marks, cleared above, have to come back with it.
      m_bContentRelayout = contentRequested;
      m_bBoundRelayout = boundRequested;
      m_bBoundChainMark = onBoundChain;
    } else {
      m_pHostWinMgr->removeFromRelayoutList(this);
    }
  }

  onRectChanged(oldRect);
  // The hook may react to the new rectangle but not replace it: the children are laid out from
  // `newRect` whatever it stored.
  if (m_rectLayout != newRect) xLog(xLogError, "DO not reset m_rectLayout in onRectChanged Id:%s", m_strId.c_str());
  const xRect paddings = scaledPaddings(getScale(0));
  layoutChildren(deflateRect(newRect, paddings.left, paddings.top, paddings.right, paddings.bottom));
}
