/*
 * Sizes and places the children of a frame, each without regard to its siblings. Layout walks the
 * sibling list, measures a child against the content rectangle, shifts it by its gravity and hands
 * the result to setLayoutRect, which takes the child's margins off.
 */
#include "xwindow/window/xFrameLayout.h"

#include "xwindow/kernel/xlog.h"
#include "xwindow/window/gravity.h"

int xFrameLayout::wrapContentWidth() { return largestChildOuterSize(true); }

int xFrameLayout::wrapContentHeight() { return largestChildOuterSize(false); }

void xFrameLayout::layoutChildren(const xRect& contentRect) {
  for (xView* child = m_pChild; child != nullptr; child = child->m_pNextSibling) {
    if (child->m_visibility == xGone) continue;
    FrameLayoutParams* params = toFrameLayoutParams(child->m_pLayoutInParent.get());
    if (params == nullptr) {
      xLog(xLogWarning, "%s:%s isn't had FrameLayoutParams", m_strId.c_str(), child->m_strId.c_str());
      continue;
    }
    xRect outer;
    outer.setXYWH(contentRect.left, contentRect.top, child->calcLayoutWidth(contentRect.width()),
                  child->calcLayoutHeight(contentRect.height()));
    // A child 40 wide, centred in a content of 0..101, has a slack of 61 and starts at 30 + 1 =
    // 31.
    applyGravity(contentRect, params->m_gravity, outer);
    child->setLayoutRect(outer);
  }
}

std::unique_ptr<LayoutParamsInParent> xFrameLayout::createLayoutParams() {
  return std::make_unique<FrameLayoutParams>();
}

bool xFrameLayout::checkLayout(LayoutParamsInParent* params) {
  if (toFrameLayoutParams(params) != nullptr) return true;
  xLog(xLogError, "FrameLayoutParams::checkLayout fail.");
  return false;
}

xView* createFrameLayout() { return new xFrameLayout(); }
