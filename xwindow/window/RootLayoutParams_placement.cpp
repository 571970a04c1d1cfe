// Where a root view's native window goes.
#include "xwindow/kernel/xlog.h"
#include "xwindow/platform/native_window.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/gravity.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xWindowObject.h"

namespace {

// One axis of an unplaced window: its start and length from the logical start and the size value.
void sizeAxis(int sizeValue, int logicalStart, int outerSize, int areaLength, float scale, int& start, int& length) {
  if (sizeValue == xWrapContent) {
    start = toPixels(logicalStart, scale);
    // The outer size is taken as pixels already and is not scaled again, unlike the fixed size
    // below: 300 at scale 1.5 becomes 450.
    length = outerSize;
  } else if (sizeValue == xMatchParent) {
    start = 0;
    length = areaLength;
  } else {
    start = 0;
    length = toPixels(sizeValue, scale);
  }
}

}  // namespace

bool RootLayoutParams::computeWindowRect(xWindowManager* manager, xRect& rect) {
  if (m_pOwner == nullptr || m_pOwner->m_pParent != nullptr) return false;
  const float scale = m_pOwner->getScale(1);
  // An explicit logical rectangle wins over everything below, so neither the work area nor the
  // gravity is consulted.
  if (!m_rectLogic.isEmpty()) {
    rect = scaleRect(m_rectLogic, scale);
    return true;
  }
  xRect area;
  if (manager != nullptr) {
    area = m_strMasterId.empty() ? manager->getDesktopWorkArea() : manager->getWindowWorkArea(m_strMasterId);
  }
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  // The outer size is asked for only with wrap_content, the one case that uses it. The logical
  // rectangle is empty here, but its left and top may still be set and give the start: 100 at
  // scale 1.5 starts at 150.
  sizeAxis(m_pOwner->m_width, m_rectLogic.left,
           m_pOwner->m_width == xWrapContent ? m_pOwner->getOuterWidth() : 0, area.width(), scale, left, width);
  sizeAxis(m_pOwner->m_height, m_rectLogic.top,
           m_pOwner->m_height == xWrapContent ? m_pOwner->getOuterHeight() : 0, area.height(), scale, top, height);
  rect.setXYWH(left, top, width, height);
  // A window made under a parent window is placed relative to that window; sizes stay the area's.
  xRect container = area;
  xWindowObject* window = m_pOwner->m_pWindow;
  xRect parentRect;
  if (window != nullptr && window->getParentWindowRect(parentRect)) {
    // A child window's rectangle is in its parent's client pixels.
    container = (window->flags() & xPlatform::kWindowChild) != 0 ? parentRect.offsetBy(-parentRect.left, -parentRect.top)
                                                                 : parentRect;
  }
  // The gravity works on the container, while match_parent lengths were already taken from the
  // area. For a child window whose parent spans 200,100 to 1000,700, the container is 0,0 to
  // 800,600.
  applyGravity(container, m_gravity, rect);
  return true;
}

void RootLayoutParams::RelayoutRootView(bool firstPlacement) {
  if (m_pOwner == nullptr || m_pOwner->m_pParent != nullptr) {
    xLog(xLogError, "RelayoutRootView but HostView:%p Parent:%p", static_cast<void*>(m_pOwner),
         m_pOwner != nullptr ? static_cast<void*>(m_pOwner->m_pParent) : nullptr);
    return;
  }
  xWindowObject* window = m_pOwner->m_pWindow;
  if (window == nullptr || window->m_pManager == nullptr) return;
  xRect rect = window->m_rectWindow;
  // When no rectangle can be computed, the window is set to the one it already has.
  if (!window->m_pManager->computeWindowRect(m_pOwner, rect)) rect = window->m_rectWindow;
  // Only the position is held, the new size still applies: a window at 50,60 with a computed 300
  // by 200 at 0,0 ends as 300 by 200 at 50,60. An empty current rectangle has no position worth
  // keeping.
  if (m_bHoldPos && !firstPlacement && !window->m_rectWindow.isEmpty()) {
    rect = rect.offsetBy(window->m_rectWindow.left - rect.left, window->m_rectWindow.top - rect.top);
  }
  window->setWindowRect(rect);
}

// Takes pixels and works only on a root view that has a window. Besides moving the window, it
// records the rectangle in logical units, so that a later relayout computes its placement from it
// rather than from gravity and sizes.
void xView::setGeometry(const xRect& rect) {
  if (m_pParent != nullptr || m_pWindow == nullptr) {
    xLog(xLogWarning, "%s setGeometry is called.Parent:%p Window:%p", m_strId.c_str(), static_cast<void*>(m_pParent),
         static_cast<void*>(m_pWindow));
    return;
  }
  const float scale = m_pWindow->m_scale;
  // Guards the division below. Without a usable scale the logical rectangle stays as it was, yet
  // the window is still moved.
  if (scale <= 0) {
    xLog(xLogError, "setGeometry get dpi failed");
  } else if (RootLayoutParams* params = toRootLayoutParams(getLayoutInParent())) {
    // The inverse of the scaling in computeWindowRect: an edge at 500 with scale 1.25 is stored as
    // 400, which scales back to 500. Both ways round to whole units, so other values can come back
    // a pixel off.
    params->m_rectLogic = scaleRect(rect, 1.0f / scale);
  }
  m_pWindow->setWindowRect(rect);
}
