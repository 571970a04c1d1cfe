// A group that stacks its children horizontally or vertically. Space left over by the children of
// fixed size goes to the weighted children (LinearLayoutParams weight, remainders to the last) or
// to a match_parent child; the stack is placed in the content rectangle by the layout's gravity,
// each child across the stack by the layout's gravity and then its own. Element name
// "LinearLayout", attributes "gravity" and "orientation".
#pragma once

#include "xwindow/window/gravity.h"
#include "xwindow/window/xViewGroup.h"

enum xOrientation : int {
  xVertical = 0,
  xHorizontal = 1,
};

class xLinearLayout : public xViewGroup {
 public:
  void loadAttributes(pugi::xml_node element) override;
  // Along the orientation the sum of the children's outer sizes, across it the largest (children
  // that are not gone).
  int wrapContentWidth() override;
  int wrapContentHeight() override;
  void layoutChildren(const xRect& contentRect) override;
  std::unique_ptr<LayoutParamsInParent> createLayoutParams() override;
  bool checkLayout(LayoutParamsInParent* params) override;

  int m_gravity = xGravityLeft | xGravityTop;
  int m_orientation = xHorizontal;
};

// The registered creator of "xLinearLayout".
xView* createLinearLayout();
