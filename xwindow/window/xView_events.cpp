// A view's own events, painting and scale changes.
#include <cmath>

#include "xwindow/kernel/xpainter.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xViewInterface.h"
#include "xwindow/window/xWindowManager.h"

namespace {

// The view's own hooks behind the handlers' interface, so that one switch maps event types to
// hooks for both.
class OwnHooks final : public xViewInterface {
 public:
  bool onKeyDown(xView* view, int keyCode) override { return view->onKeyDown(keyCode); }
  bool onKeyUp(xView* view, int keyCode) override { return view->onKeyUp(keyCode); }
  bool onKeyLongPress(xView* view, int keyCode) override { return view->onKeyLongPress(keyCode); }
  bool onMouseMove(xView* view, xMouseEvent& event) override { return view->onMouseMove(event); }
  bool onMouseEnter(xView* view, xMouseEvent& event) override { return view->onMouseEnter(event); }
  bool onMouseLeave(xView* view, xMouseEvent& event) override { return view->onMouseLeave(event); }
  bool onMouseWheel(xView* view, xMouseWheelEvent& event) override { return view->onMouseWheel(event); }
  bool onMouseDown(xView* view, xMouseEvent& event) override { return view->onMouseDown(event); }
  bool onMouseUp(xView* view, xMouseEvent& event) override { return view->onMouseUp(event); }
  bool onActivate(xView* view, bool active) override { return view->onActivate(active); }
  bool onFocusChanged(xView* view, bool focused) override { return view->onFocusChanged(focused); }
  bool onFocusMove(xView* view, xView* newFocus, xView* oldFocus) override {
    return view->onFocusMove(newFocus, oldFocus);
  }
  bool onPaintBackground(xView* view, xPainter& painter) override { return view->paintBackground(painter); }
  bool onPaintContent(xView* view, xPainter& painter) override { return view->paintContent(painter); }
};

}  // namespace

// Answers three event types here and leaves the rest to OwnHooks, whose inherited onEvent picks
// the hook and comes back to this view's own method.
bool xView::onEvent(xViewEvent& event) {
  switch (event.type) {
    case xEventMouseDoubleClick: {
      // The cast checks that the object fits its type tag; an event tagged as a double click but
      // of another class counts as not handled.
      auto* mouse = dynamic_cast<xMouseEvent*>(&event);
      return mouse != nullptr && onMouseDoubleClick(*mouse);
    }
    case xEventCustom: {
      auto* custom = dynamic_cast<xViewEvent_custom*>(&event);
      return custom != nullptr && onCustomEvent(custom->value);
    }
    case xEventDisplayChanged:
      return onDisplayChanged();
    default: {
      OwnHooks hooks;
      return hooks.onEvent(this, event);
    }
  }
}

// Answers true on both paths: a style that answers false only means that drawBackground paints
// instead.
bool xView::paintBackground(xPainter& painter) {
  if (m_pStyle == nullptr || !m_pStyle->onPaintBackground(this, painter)) drawBackground(painter, getLocalRect());
  return true;
}

bool xView::paintContent(xPainter& painter) { return m_pStyle != nullptr && m_pStyle->onPaintContent(this, painter); }

// Three cases: an overlapping view draws its drawable over what lies below, a view without overlap
// copies it, and one without overlap or drawable is filled with the manager's default colour, or
// opaque black without a manager.
void xView::drawBackground(xPainter& painter, const xRect& localRect) {
  if (m_bOverlap) {
    painter.drawDrawable(localRect, m_drawableBg);
  } else if (!m_drawableBg.isNone()) {
    painter.drawDrawableCopy(localRect, m_drawableBg);
  } else {
    const xColor fallback = m_pHostWinMgr != nullptr ? m_pHostWinMgr->m_colorDefaultBackground : xColor{0xFF000000};
    painter.fillRectCopy(localRect, fallback);
  }
}

bool xView::onScaleChanged(float newScale, float oldScale) {
  if (newScale <= 0 || std::fabs(newScale - oldScale) <= xScaleEpsilon) return false;
  // An old scale of 0 stands for "no scale before", as refreshScale passes it: a picture already
  // loaded is then kept and only a missing one is fetched. With a real old scale, say 1 to 1.5,
  // the picture is loaded again.
  if (!m_strBgImageName.empty() && (oldScale > 0 || m_drawableBg.image().isNull()) && m_pHostWinMgr != nullptr) {
    xImage image;
    // Loading goes into a local image, so a failed load leaves the old background in place.
    if (m_pHostWinMgr->loadImage(m_strBgImageName, image, newScale)) m_drawableBg.setImage(image);
  }
  return true;
}

void xView::refreshScale() {
  // 0 as default makes an unknown scale recognisable; nothing is dispatched then. The children are
  // not told.
  const float scale = getScale(0);
  if (scale != 0 && m_pHostWinMgr != nullptr) m_pHostWinMgr->dispatchScaleChange(this, scale, 0, false);
}
