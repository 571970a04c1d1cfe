// Where a root view's native window goes.
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/gravity.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xWindowManager.h"

namespace {

// One axis of an unplaced window: its start and length from the logical start and the size value.
void sizeAxis(int sizeValue, int logicalStart, int outerSize, int areaLength, float scale, int& start, int& length) {
  if (sizeValue == xWrapContent) {
    start = toPixels(logicalStart, scale);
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
  sizeAxis(m_pOwner->m_width, m_rectLogic.left,
           m_pOwner->m_width == xWrapContent ? m_pOwner->getOuterWidth() : 0, area.width(), scale, left, width);
  sizeAxis(m_pOwner->m_height, m_rectLogic.top,
           m_pOwner->m_height == xWrapContent ? m_pOwner->getOuterHeight() : 0, area.height(), scale, top, height);
  rect.setXYWH(left, top, width, height);
  applyGravity(area, m_gravity, rect);
  return true;
}
