/*
 * Turns an event into a call of at most one hook, chosen by the type number. The payload is found
 * with dynamic_cast, because the number alone does not prove which class the object has; a
 * mismatch answers false, as an unhandled event does. The hook's answer goes back unchanged, and
 * event.handled is neither read nor set here.
 */
#include "xwindow/window/xViewInterface.h"

bool xViewInterface::onEvent(xView* view, xViewEvent& event) {
  switch (event.type) {
    case xEventKeyDown:
    case xEventKeyUp:
    case xEventKeyLongPress: {
      auto* key = dynamic_cast<xViewEvent_key*>(&event);
      if (key == nullptr) return false;
      // The type picks the hook, not the payload's `down`: type 4 with `down` true still reaches
      // onKeyUp.
      if (event.type == xEventKeyDown) return onKeyDown(view, key->keyCode);
      if (event.type == xEventKeyUp) return onKeyUp(view, key->keyCode);
      return onKeyLongPress(view, key->keyCode);
    }
    case xEventMouseWheel: {
      // xMouseWheelEvent does not derive from xMouseEvent, so the cast used for the other mouse
      // events would yield null for it.
      auto* wheel = dynamic_cast<xMouseWheelEvent*>(&event);
      return wheel != nullptr && onMouseWheel(view, *wheel);
    }
    case xEventMouseMove:
    case xEventMouseEnter:
    case xEventMouseLeave:
    case xEventMouseDown:
    case xEventMouseUp: {
      auto* mouse = dynamic_cast<xMouseEvent*>(&event);
      if (mouse == nullptr) return false;
      if (event.type == xEventMouseMove) return onMouseMove(view, *mouse);
      if (event.type == xEventMouseEnter) return onMouseEnter(view, *mouse);
      if (event.type == xEventMouseLeave) return onMouseLeave(view, *mouse);
      if (event.type == xEventMouseDown) return onMouseDown(view, *mouse);
      return onMouseUp(view, *mouse);
    }
    // Both focus types come without payload, so nothing is cast.
    case xEventFocusIn:
      return onFocusChanged(view, true);
    case xEventFocusOut:
      return onFocusChanged(view, false);
    case xEventFocusMove: {
      auto* move = dynamic_cast<xViewEvent_FocusMove*>(&event);
      return move != nullptr && onFocusMove(view, move->newFocus, move->oldFocus);
    }
    case xEventActivate: {
      auto* activation = dynamic_cast<xViewEvent_bool*>(&event);
      return activation != nullptr && onActivate(view, activation->value);
    }
    case xEventPaintBackground:
    case xEventPaintContent: {
      auto* paint = dynamic_cast<xViewEvent_paint*>(&event);
      if (paint == nullptr) return false;
      return event.type == xEventPaintBackground ? onPaintBackground(view, paint->painter)
                                                 : onPaintContent(view, paint->painter);
    }
    default:
      return false;
  }
}
