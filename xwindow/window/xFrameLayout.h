// A group that places each child by the child's own gravity (FrameLayoutParams) inside its content
// rectangle, all children on top of each other. Element name "FrameLayout".
#pragma once

#include "xwindow/window/xViewGroup.h"

class xFrameLayout : public xViewGroup {
 public:
  // The largest outer size of the children that are not gone.
  int wrapContentWidth() override;
  int wrapContentHeight() override;
  // Each child that is not gone gets its calcLayoutWidth/Height in `contentRect`, from its
  // top-left, placed by its gravity; a child without FrameLayoutParams is skipped with a warning.
  void layoutChildren(const xRect& contentRect) override;
  std::unique_ptr<LayoutParamsInParent> createLayoutParams() override;
  bool checkLayout(LayoutParamsInParent* params) override;
};

// The registered creator of "xFrameLayout".
xView* createFrameLayout();
