/*
 * Ties a group's children to the tree links, the window manager and the layout. A new child is
 * linked, given its parameters, announced, and then the content is laid out. Removal tells the
 * screen first, while the child is still linked, then drops the parameters and the links.
 */
#include "xwindow/window/xViewGroup.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "xwindow/kernel/xlog.h"
#include "xwindow/window/class_registries.h"
#include "xwindow/window/xViewWatch.h"
#include "xwindow/window/xWindowManager.h"

void xViewGroup::loadChildElement(pugi::xml_node element) {
  xView* child = createView(element.name());
  if (child == nullptr) {
    xView::loadChildElement(element);
    return;
  }
  // A refused child, for instance in a closed group, has no owner yet, so it is deleted here;
  // insertChildView leaves a refused child to its caller.
  if (!push_child(child)) {
    delete child;
    return;
  }
  child->getLayoutInParent();
  child->loadFromXml(element);
  if (!announceChild(child)) return;
  relayoutContent();
  if (element.first_attribute()) {
    xLog(xLogWarning, "Unknow attributes:{%s} of %s", listAttributes(element).c_str(), element.name());
  }
}

bool xViewGroup::checkLayout(LayoutParamsInParent* /*params*/) {
  xLog(xLogError, "LayoutParamsInParent is called.");
  return false;
}

bool xViewGroup::insertChildView(int index, xView* child) {
  if (!insert_child(index, child)) return false;
  child->getLayoutInParent();
  if (announceChild(child)) relayoutContent();
  return true;
}

bool xViewGroup::removeChildView(xView* child) {
  if (child == nullptr || child->m_pParent != this) return popup_child(child);
  // Listeners told that the child disappears may delete it, or this group (and it with it).
  const xViewWatch watch(std::vector<xView*>{this, child});
  if (child->isAppeared() && m_pHostWinMgr != nullptr) {
    m_pHostWinMgr->releaseFocusOnViewDisappear(child);
    m_pHostWinMgr->unexposeView(child);
    m_pHostWinMgr->recursiveViewAppear(child, false);
  } else {
    child->dropFocusFromSubtree();
  }
  if (!watch.alive(0)) return true;
  // A listener may have moved the child to another parent, whose links and parameters must stay
  // untouched.
  if (watch.alive(1) && child->m_pParent == this) {
    child->m_pLayoutInParent.reset();
    popup_child(child);
  }
  relayoutContent();
  return true;
}

int xViewGroup::childrenOuterSizes(bool widths, bool sum) {
  // Added up in 64 bits, then clamped: two widths of 2000000000 return 2147483647. The largest
  // starts from 0, so it is never negative.
  std::int64_t total = 0;
  for (xView* child = m_pChild; child != nullptr; child = child->m_pNextSibling) {
    if (child->m_visibility == xGone) continue;
    const int outer = widths ? child->getOuterWidth() : child->getOuterHeight();
    total = sum ? total + outer : std::max<std::int64_t>(total, outer);
  }
  return static_cast<int>(std::clamp<std::int64_t>(total, INT_MIN, INT_MAX));
}
