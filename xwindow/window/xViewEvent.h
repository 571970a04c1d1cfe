// The events views receive: a type number and, by type, a payload.
#pragma once

#include "xwindow/kernel/xgeometry.h"

class xPainter;
class xView;

enum xViewEventType : int {
  xEventKeyDown = 3,  // xViewEvent_key
  xEventKeyUp = 4,
  xEventKeyLongPress = 5,
  xEventMouseMove = 6,  // xMouseEvent
  xEventMouseEnter = 7,
  xEventMouseLeave = 8,
  xEventMouseWheel = 9,  // xMouseWheelEvent
  xEventMouseDown = 10,  // xMouseEvent
  xEventMouseUp = 11,
  xEventMouseDoubleClick = 12,
  xEventCustom = 13,  // xViewEvent_custom; nothing in the toolkit sends it
  xEventFocusIn = 14,  // no payload
  xEventFocusOut = 15,
  xEventFocusMove = 16,  // xViewEvent_FocusMove
  xEventActivate = 17,  // xViewEvent_bool
  xEventPaintBackground = 18,  // xViewEvent_paint
  xEventPaintContent = 19,
  xEventDisplayChanged = 20,  // no payload
};

// An event without payload; the payload types derive from it. Receivers look the payload up by
// type and ignore an event whose object lacks the payload its type promises.
struct xViewEvent {
  explicit xViewEvent(int eventType) : type(eventType) {}
  virtual ~xViewEvent() = default;

  int type;
  bool handled = false;
};

struct xViewEvent_key : xViewEvent {
  xViewEvent_key(int eventType, int key, bool isDown) : xViewEvent(eventType), keyCode(key), down(isDown) {}
  int keyCode;
  bool down;
};

struct xMouseEvent : xViewEvent {
  xMouseEvent(int eventType, int buttonOrKeys, int eventValue, const xPoint& windowPoint)
      : xViewEvent(eventType), buttons(buttonOrKeys), value(eventValue), point(windowPoint) {}
  int buttons;  // the button or the key state
  int value;
  xPoint point;  // window pixels
};

struct xMouseWheelEvent : xViewEvent {
  xMouseWheelEvent(int keys, int wheelDelta, const xPoint& windowPoint)
      : xViewEvent(xEventMouseWheel), keyState(keys), delta(wheelDelta), point(windowPoint) {}
  int keyState;
  int delta;
  xPoint point;  // window pixels
};

struct xViewEvent_custom : xViewEvent {
  explicit xViewEvent_custom(int customValue) : xViewEvent(xEventCustom), value(customValue) {}
  int value;
};

struct xViewEvent_FocusMove : xViewEvent {
  xViewEvent_FocusMove(xView* newFocusView, xView* oldFocusView)
      : xViewEvent(xEventFocusMove), newFocus(newFocusView), oldFocus(oldFocusView) {}
  xView* newFocus;
  xView* oldFocus;
};

struct xViewEvent_bool : xViewEvent {
  xViewEvent_bool(int eventType, bool eventValue) : xViewEvent(eventType), value(eventValue) {}
  bool value;
};

struct xViewEvent_paint : xViewEvent {
  xViewEvent_paint(int eventType, xPainter& eventPainter) : xViewEvent(eventType), painter(eventPainter) {}
  xPainter& painter;
};
