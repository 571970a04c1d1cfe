// The application's styles, named by a layout's "style" attribute. Each is one shared object made
// on first use (views never delete their style). UI thread only.
#pragma once

#include <cstdint>

#include "xwindow/window/xViewInterface.h"

// The hand cursor while the mouse is over the view, the arrow again when it leaves. The view
// still gets the events.
class CBtnHoverHandStyle : public xStyle {
 public:
  static xStyle* GetInstance();
  bool onMouseEnter(xView* view, xMouseEvent& event) override;
  bool onMouseLeave(xView* view, xMouseEvent& event) override;
};

// No default background colour: the parent shows through, under the view's own background picture
// or colour when it has one. The background paint event still reaches the view, so a view that
// paints its background itself (the tips' dark rounded box) still does.
class CCleanBGStyle : public xStyle {
 public:
  static xStyle* GetInstance();
  bool onEvent(xView* view, xViewEvent& event) override;
  bool onPaintBackground(xView* view, xPainter& painter) override;
};

// A dark translucent (alpha 226, #444444) background with corners of radius 4, scaled.
class CRoundBGStyle : public xStyle {
 public:
  static constexpr std::uint32_t kColor = 0xE2444444;
  static constexpr int kRadius = 4;
  static xStyle* GetInstance();
  bool onPaintBackground(xView* view, xPainter& painter) override;
};

// Registers the three under their class names.
void RegisterAppStyles();
