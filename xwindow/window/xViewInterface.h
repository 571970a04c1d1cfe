// What handlers and styles see of a view's events. Every hook takes the view first and answers
// true when it handled the call; the defaults handle nothing.
#pragma once

#include "xwindow/kernel/xgeometry.h"
#include "xwindow/window/xViewEvent.h"

class xView;

class xViewInterface {
 public:
  virtual ~xViewInterface() = default;

  // Every event offered to the object: calls the hook of the event's type below (double click,
  // custom and display change go to none).
  virtual bool onEvent(xView* view, xViewEvent& event);

  virtual bool onKeyDown(xView* /*view*/, int /*keyCode*/) { return false; }
  virtual bool onKeyUp(xView* /*view*/, int /*keyCode*/) { return false; }
  virtual bool onKeyLongPress(xView* /*view*/, int /*keyCode*/) { return false; }
  virtual bool onMouseMove(xView* /*view*/, xMouseEvent& /*event*/) { return false; }
  virtual bool onMouseEnter(xView* /*view*/, xMouseEvent& /*event*/) { return false; }
  virtual bool onMouseLeave(xView* /*view*/, xMouseEvent& /*event*/) { return false; }
  virtual bool onMouseWheel(xView* /*view*/, xMouseWheelEvent& /*event*/) { return false; }
  virtual bool onMouseDown(xView* /*view*/, xMouseEvent& /*event*/) { return false; }
  virtual bool onMouseUp(xView* /*view*/, xMouseEvent& /*event*/) { return false; }
  virtual bool onActivate(xView* /*view*/, bool /*active*/) { return false; }
  virtual bool onFocusChanged(xView* /*view*/, bool /*focused*/) { return false; }
  virtual bool onFocusMove(xView* /*view*/, xView* /*newFocus*/, xView* /*oldFocus*/) { return false; }
  virtual bool onPaintBackground(xView* /*view*/, xPainter& /*painter*/) { return false; }
  virtual bool onPaintContent(xView* /*view*/, xPainter& /*painter*/) { return false; }
  // Spare hooks for derived handlers and styles: the toolkit never calls them.
  virtual bool onSpareHook1(xView* /*view*/) { return false; }
  virtual bool onSpareHook2(xView* /*view*/) { return false; }

  // A style's: called by the view's onRectChanged.
  virtual bool onRectChanged(xView* /*view*/, const xRect& /*oldRect*/) { return false; }
  // Called when a scale is dispatched to the view (xWindowManager::dispatchScaleChange).
  virtual bool onScaleChanged(xView* /*view*/, float /*newScale*/, float /*oldScale*/) { return false; }
  // The size of a view whose layout size is custom, in pixels.
  virtual bool customWidth(xView* /*view*/, int& /*width*/) { return false; }
  virtual bool customHeight(xView* /*view*/, int& /*height*/) { return false; }
};

// The look of a view, named by its "style" attribute and made by the style registry
// (class_registries.h). One style object may serve many views: a view never deletes its style.
class xStyle : public xViewInterface {};
