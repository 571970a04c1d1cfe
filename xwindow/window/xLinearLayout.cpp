/*
 * Measures and places children one after another along one axis. layoutChildren walks them twice:
 * the first pass adds up fixed sizes and weights, the second hands out the remaining space and
 * sets each rectangle. Both passes must skip the same children and sort them by the same tests, or
 * the space handed out no longer matches the totals. Axes lets one piece of code serve both
 * orientations.
 */
#include "xwindow/window/xLinearLayout.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "xwindow/kernel/xlog.h"
#include "xwindow/window/xml_attr_readers.h"

namespace {

// One pass works along the stack (the main axis: x for a horizontal layout) and across it.
struct Axes {
  bool horizontal;

  int mainSize(const xView* view) const { return horizontal ? view->m_width : view->m_height; }
  int mainLength(const xRect& rect) const { return horizontal ? rect.width() : rect.height(); }
  int crossLength(const xRect& rect) const { return horizontal ? rect.height() : rect.width(); }
  int mainEnd(const xRect& rect) const { return horizontal ? rect.right : rect.bottom; }
  int outerMain(xView* view) const { return horizontal ? view->getOuterWidth() : view->getOuterHeight(); }
  int crossLayout(xView* view, int available) const {
    return horizontal ? view->calcLayoutHeight(available) : view->calcLayoutWidth(available);
  }
  int mainGravity(int gravity) const { return gravity & (horizontal ? xGravityHorizontalMask : xGravityVerticalMask); }
  int crossGravity(int gravity) const { return gravity & (horizontal ? xGravityVerticalMask : xGravityHorizontalMask); }
  // A rectangle at `mainStart` along the axis and at the start of `stack` across it.
  xRect rectAt(const xRect& stack, int mainStart, int main, int cross) const {
    xRect rect;
    if (horizontal) {
      rect.setXYWH(mainStart, stack.top, main, cross);
    } else {
      rect.setXYWH(stack.left, mainStart, cross, main);
    }
    return rect;
  }
};

// Totals are kept in 64 bits and limited here, so a huge sum becomes the largest int instead of
// wrapping to a negative length.
int clampToInt(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX)); }

}  // namespace

void xLinearLayout::loadAttributes(pugi::xml_node element) {
  xView::loadAttributes(element);
  parseGravityAttr(element, "gravity", m_gravity);
  parseOrientationAttr(element, "orientation", m_orientation);
}

int xLinearLayout::wrapContentWidth() {
  return m_orientation == xVertical ? largestChildOuterSize(true) : sumOfChildrenOuterSizes(true);
}

int xLinearLayout::wrapContentHeight() {
  return m_orientation == xVertical ? sumOfChildrenOuterSizes(false) : largestChildOuterSize(false);
}

void xLinearLayout::layoutChildren(const xRect& contentRect) {
  // Any value other than xVertical counts as horizontal, as in the two wrapContent methods.
  const Axes axes{m_orientation != xVertical};

  // What the children of fixed size take, and who shares the rest.
  std::int64_t weightSum = 0;
  std::int64_t fixedTotal = 0;
  int matchParentChildren = 0;
  for (xView* child = m_pChild; child != nullptr; child = child->m_pNextSibling) {
    if (child->m_visibility == xGone) continue;
    LinearLayoutParams* params = toLinearLayoutParams(child->m_pLayoutInParent.get());
    if (params == nullptr) {
      xLog(xLogWarning, "%s:%s isn't had LinearLayoutParams", m_strId.c_str(), child->m_strId.c_str());
      continue;
    }
    // Weight is tested before size, so a match_parent child with a weight counts as weighted only.
    // Its own size stays out of fixedTotal, since its length comes from its share.
    if (params->m_weight > 0) {
      weightSum += params->m_weight;
      if (!axes.horizontal && child->m_height != 0) {
        xLog(xLogWarning, "%s@ use height=0 for better performence", child->m_strId.c_str());
      }
    } else if (axes.mainSize(child) == xMatchParent) {
      if (++matchParentChildren > 1) {
        const std::string& id = axes.horizontal ? child->m_strId : m_strId;
        xLog(xLogWarning, "%s@ too many match_parent in layout", id.c_str());
      }
    } else {
      fixedTotal += axes.outerMain(child);
    }
  }
  if (matchParentChildren > 0 && weightSum > 0) {
    xLog(xLogWarning, "%s@ both match_parent and weight in child layout", m_strId.c_str());
  }

  const int available = axes.mainLength(contentRect);
  // Without a child to take it, free space stays 0 and the stack is only as long as its fixed
  // children. It is also 0 when those children need more than there is, and weighted children then
  // get no length.
  const int expandSpace =
      (matchParentChildren > 0 || weightSum > 0) && available >= fixedTotal ? clampToInt(available - fixedTotal) : 0;
  xRect stack = axes.rectAt(contentRect, axes.horizontal ? contentRect.left : contentRect.top,
                            clampToInt(expandSpace + fixedTotal), axes.crossLength(contentRect));
  // Gravity along the axis shows only when the stack is shorter than the content: fixed children
  // of 60 in a content of 0..100 with right gravity give a stack of 40..100.
  applyGravity(contentRect, axes.mainGravity(m_gravity), stack);

  std::int64_t spaceLeft = expandSpace;
  std::int64_t weightLeft = weightSum;
  int position = axes.horizontal ? stack.left : stack.top;
  for (xView* child = m_pChild; child != nullptr; child = child->m_pNextSibling) {
    if (child->m_visibility == xGone) continue;
    LinearLayoutParams* params = toLinearLayoutParams(child->m_pLayoutInParent.get());
    if (params == nullptr) continue;
    const int cross = axes.crossLayout(child, axes.crossLength(stack));
    int main = 0;
    // Dividing what is left by the weight left loses no pixel: 100 over weights 1, 1, 1 gives 33,
    // then 67 / 2 = 33, then 34. The test of weightLeft keeps the divisor above 0.
    if (params->m_weight > 0 && weightLeft > 0) {
      // The last weighted child's share is all that is left, so remainders end up there.
      const std::int64_t share = spaceLeft * params->m_weight / weightLeft;
      spaceLeft -= share;
      weightLeft -= params->m_weight;
      main = clampToInt(share);
    } else if (params->m_weight <= 0 && axes.mainSize(child) == xMatchParent) {
      // The free space is not divided here: with 100 free, two match_parent children get 100 each
      // and the second runs past the end of the stack.
      main = expandSpace;
    } else {
      main = axes.outerMain(child);
    }
    xRect rect = axes.rectAt(stack, position, main, cross);
    applyGravity(stack, axes.crossGravity(m_gravity), rect);
    // The child's gravity comes second, so it overrides the layout's across the stack. A child
    // with no bit for that axis keeps the place the layout's gravity gave it.
    applyGravity(stack, axes.crossGravity(params->m_gravity), rect);
    child->setLayoutRect(rect);
    // The rectangle includes the child's margins, so the next child starts after them. Gravity
    // moved it only across the stack, which leaves this end untouched.
    position = axes.mainEnd(rect);
  }
}

std::unique_ptr<LayoutParamsInParent> xLinearLayout::createLayoutParams() {
  return std::make_unique<LinearLayoutParams>();
}

bool xLinearLayout::checkLayout(LayoutParamsInParent* params) {
  if (toLinearLayoutParams(params) != nullptr) return true;
  xLog(xLogError, "LinearLayoutParams::checkLayout fail.");
  return false;
}

xView* createLinearLayout() { return new xLinearLayout(); }
