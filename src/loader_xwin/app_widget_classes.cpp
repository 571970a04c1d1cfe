/*
 * Ties class-name strings to factory functions in the toolkit's view, handler and item-background
 * registries; which registry a name goes into decides the kind of object its factory returns.
 */
#include "loader_xwin/app_widget_classes.h"

#include "loader_xwin/combo_box_drop.h"
#include "loader_xwin/edit_scroll.h"
#include "loader_xwin/tab_bar.h"
#include "loader_xwin/tips.h"
#include "loader_xwin/upload_waiting_widget.h"
#include "xwindow/widget/src/xListViewStyle.h"
#include "xwindow/window/class_registries.h"

void RegisterAppWidgetClasses() {
  registerViewClass("CComboBoxDrop", createComboBoxDrop);
  registerHandlerClass("CEditHintTextHandle", createEditHintTextHandle);
  registerViewClass("xEditScrollCtrl", createEditScrollCtrl);
  registerViewClass("CFeedbackUploadWaittingWidget", createFeedbackUploadWaittingWidget);
  // The key is the painter's own constant, which its getClassName also returns, so both stay the
  // same.
  registerItemBGPainterClass(CComboBoxItemGPainter::kName, createComboBoxItemGPainter);
  registerViewClass("xMultiEditScrollView", createMultiEditScrollView);
  registerHandlerClass("CMouseHoverRectHandle", createMouseHoverRectHandle);
  registerHandlerClass("CToolTipHandle", createToolTipHandle);
  registerViewClass("xTabBar", createTabBar);
}
