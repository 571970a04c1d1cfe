/*
 * Provides three view styles: one changes the window's cursor as the mouse enters and leaves a
 * view, and two take over background painting. Each is a single static object that works on the
 * view passed to its handler, so views can share it. RegisterAppStyles enters the getters in the
 * style registry by class name.
 */
#include "loader_xwin/app_styles.h"

#include "xwindow/kernel/xpainter.h"
#include "xwindow/widget/src/widget_pictures.h"
#include "xwindow/window/class_registries.h"
#include "xwindow/window/xNativeWindow.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xViewEvent.h"
#include "xwindow/window/xWindowObject.h"

xStyle* CBtnHoverHandStyle::GetInstance() {
  static CBtnHoverHandStyle style;
  return &style;
}

bool CBtnHoverHandStyle::onMouseEnter(xView* view, xMouseEvent& /*event*/) {
  if (xWindowObject* window = view->getHostWindow()) window->setCursorKind(xCursorHand);
  return false;
}

bool CBtnHoverHandStyle::onMouseLeave(xView* view, xMouseEvent& /*event*/) {
  // Sets the arrow, not the cursor shown before the mouse entered.
  if (xWindowObject* window = view->getHostWindow()) window->setArrowCursor();
  return false;
}

xStyle* CCleanBGStyle::GetInstance() {
  static CCleanBGStyle style;
  return &style;
}

bool CCleanBGStyle::onEvent(xView* view, xViewEvent& event) {
  // The view's own paintBackground asks the hook below.
  if (event.type == xEventPaintBackground) return false;
  return xStyle::onEvent(view, event);
}

bool CCleanBGStyle::onPaintBackground(xView* view, xPainter& painter) {
  // With no background drawable nothing is painted, yet the hook still returns true.
  if (!view->m_drawableBg.isNone()) view->drawBackground(painter, view->getLocalRect());
  return true;
}

xStyle* CRoundBGStyle::GetInstance() {
  static CRoundBGStyle style;
  return &style;
}

bool CRoundBGStyle::onPaintBackground(xView* view, xPainter& painter) {
  painter.fillRoundRect(view->getLocalRect(), scaledRounded(kRadius, view->getScale(1)), xColor{kColor});
  return true;
}

// Passes pointers to the getters, so each style is built on its first GetInstance call.
void RegisterAppStyles() {
  registerStyleClass("CBtnHoverHandStyle", &CBtnHoverHandStyle::GetInstance);
  registerStyleClass("CCleanBGStyle", &CCleanBGStyle::GetInstance);
  registerStyleClass("CRoundBGStyle", &CRoundBGStyle::GetInstance);
}
