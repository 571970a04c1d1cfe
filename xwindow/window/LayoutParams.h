// Layout parameters. Every view carries its own LayoutParams (sizes, margins, paddings) and, for
// its parent, a LayoutParamsInParent of the parent's kind: FrameLayoutParams or LinearLayoutParams
// inside the two layouts, RootLayoutParams for a root view, which place its native window.
//
// Sizes, margins and paddings are logical units; a view turns them into pixels with its scale,
// int(value x scale + 0.5) (toPixels).
#pragma once

#include <pugixml.hpp>

#include <string>

#include "xwindow/kernel/xgeometry.h"

class xView;
class xWindowManager;

// Size values besides a fixed size (1 or more).
enum xLayoutSize : int {
  xMatchParent = -1,  // also written fill_parent
  xWrapContent = -2,
  xCustomSize = -3,  // the view computes it (customWidth / customHeight)
};

// int(logical x scale + 0.5), truncated towards zero as a C cast does; a result beyond the int
// range saturates (a NaN gives 0).
int toPixels(double logical, float scale);
// Each edge through toPixels; the rectangle as it is for scale 1.
xRect scaleRect(const xRect& rect, float scale);

// The parameters of the view itself; a base of xView.
class LayoutParams {
 public:
  // "layout_margin" (all four margins, unless it is -1), then "layout_marginLeft", "..Right",
  // "..Top", "..Bottom"; "layout_height", "layout_width"; "padding" (all four, unless -1), then
  // "paddingLeft", "..Right", "..Top", "..Bottom". Each attribute read is taken off the element.
  void loadAttributes(pugi::xml_node element);

  int m_width = xMatchParent;
  int m_height = xMatchParent;
  int m_marginLeft = 0;
  int m_marginTop = 0;
  int m_marginRight = 0;
  int m_marginBottom = 0;
  int m_paddingLeft = 0;
  int m_paddingRight = 0;
  int m_paddingTop = 0;
  int m_paddingBottom = 0;
};

enum xLayoutParamsKind : int {
  xRootLayoutParamsKind = 1,
  xLinearLayoutParamsKind = 2,
  xFrameLayoutParamsKind = 3,
};

// The parameters a view carries for its parent; made on demand by xView::getLayoutInParent.
class LayoutParamsInParent {
 public:
  virtual ~LayoutParamsInParent() = default;
  LayoutParamsInParent(const LayoutParamsInParent&) = delete;
  LayoutParamsInParent& operator=(const LayoutParamsInParent&) = delete;

  // Reads this kind's attributes, taking each off the element; the base reads none.
  virtual void loadAttributes(pugi::xml_node element);

  int kind() const { return m_kind; }

  xView* m_pOwner = nullptr;

 protected:
  // Only the three kinds below exist: the kind says which class the object is.
  explicit LayoutParamsInParent(int kind) : m_kind(kind) {}

 private:
  const int m_kind;
};

// Inside an xFrameLayout: "layout_gravity".
class FrameLayoutParams : public LayoutParamsInParent {
 public:
  FrameLayoutParams() : LayoutParamsInParent(xFrameLayoutParamsKind) {}
  void loadAttributes(pugi::xml_node element) override;

  int m_gravity = 0;
};

// Inside an xLinearLayout: "layout_gravity", "layout_weight".
class LinearLayoutParams : public LayoutParamsInParent {
 public:
  LinearLayoutParams() : LayoutParamsInParent(xLinearLayoutParamsKind) {}
  void loadAttributes(pugi::xml_node element) override;

  int m_gravity = 0;
  int m_weight = 0;
};

// Of a root view: where its native window goes. Attributes "layout_gravity", "activable",
// "logic_ltwh" (left,top,width,height), "dragableid", "masterid", "holdPos".
class RootLayoutParams : public LayoutParamsInParent {
 public:
  RootLayoutParams() : LayoutParamsInParent(xRootLayoutParamsKind) {}
  void loadAttributes(pugi::xml_node element) override;

  // The window's rectangle in screen pixels, for an owner without a parent (false otherwise, and
  // `rect` untouched). A logical rectangle that is not empty is scaled by the owner's scale
  // (getScale(1)). Else the window is sized per axis (wrap_content: the logical left scaled plus
  // the owner's outer size, from that left; match_parent: the area's size; a fixed size scaled,
  // from 0) and placed by the gravity in the area: the work area of the window whose root id is
  // masterid, else the desktop work area (`manager` may be null: then an empty area).
  bool computeWindowRect(xWindowManager* manager, xRect& rect);
  // Places the owner's native window: the rectangle its window manager computes, keeping the
  // window's top-left with holdPos unless `firstPlacement` (the window has just been attached).
  // Nothing without a window; logged as an error without an owner or for one with a parent.
  void RelayoutRootView(bool firstPlacement);

  int m_gravity = 0;
  xRect m_rectLogic;          // logical units; empty unless "logic_ltwh" gives one
  std::string m_strDragableId;  // the view that drags the window
  std::string m_strMasterId;    // the root view whose window this one is placed by
  std::string m_strMonitorName;  // the monitor the window is on, filled at run time
  bool m_bActivable = true;
  bool m_bHoldPos = false;  // a window laid out again keeps its position
};

// The parameters as that kind; null for null or another kind.
FrameLayoutParams* toFrameLayoutParams(LayoutParamsInParent* params);
LinearLayoutParams* toLinearLayoutParams(LayoutParamsInParent* params);
RootLayoutParams* toRootLayoutParams(LayoutParamsInParent* params);
