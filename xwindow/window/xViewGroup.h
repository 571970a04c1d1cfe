// A view with children, as layouts are: it makes its children's parameters, checks them, and
// creates child views from layout elements.
#pragma once

#include <memory>

#include "xwindow/window/xView.h"

class xViewGroup : public xView {
 public:
  // A registered view class becomes the last child, gets its parameters, loads itself and, in a
  // group on screen, appears; leftovers are reported ("Unknow attributes:{%s} of %s"). Any other
  // name is tried as xView's (a handler, else the unknown-element signal).
  void loadChildElement(pugi::xml_node element) override;

  // Queues a relayout of the children (or of the outermost wrap_content ancestor); false without
  // a root window.
  bool relayoutContent() override;

  // The parameters a child gets in this group; none here (the layouts make their kind).
  virtual std::unique_ptr<LayoutParamsInParent> createLayoutParams() { return nullptr; }
  // Whether `params` suit this group; the base accepts none (logged).
  virtual bool checkLayout(LayoutParamsInParent* params);
  // A descendant loaded from `element` that still carries attributes; the group may read more.
  virtual void onDescendantLoaded(xView* /*view*/, pugi::xml_node /*element*/) {}

  // insert_child at `index`, then the child's parameters, its appearing when this group is on
  // screen (as addChildView) and a content relayout.
  bool insertChildView(int index, xView* child);
  // Detaches `child` without deleting it: its parameters in this group are deleted, it is
  // unlinked and the content is laid out again.
  bool removeChildView(xView* child);

 protected:
  // Of the children that are not gone: the sum of their outer widths (heights), or the largest.
  int sumOfChildrenOuterSizes(bool widths) { return childrenOuterSizes(widths, true); }
  int largestChildOuterSize(bool widths) { return childrenOuterSizes(widths, false); }

 private:
  int childrenOuterSizes(bool widths, bool sum);
};
