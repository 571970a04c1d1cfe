/*
 * Passes redraw and relayout requests on to the view, ignoring null.
 */
#include "xwindow/widget/src/view_requests.h"

#include "xwindow/window/xView.h"

void redrawView(xView* view) {
  if (view != nullptr) view->invalidate();
}

void relayoutView(xView* view) {
  if (view != nullptr) view->requestRelayout();
}
