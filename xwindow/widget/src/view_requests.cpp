#include "xwindow/widget/src/view_requests.h"

#include "xwindow/window/xView.h"

namespace {

xViewRequestObserver& observer() {
  static xViewRequestObserver current = nullptr;
  return current;
}

}  // namespace

void redrawView(xView* view) {
  if (view == nullptr) return;
  if (observer() != nullptr) observer()(view, false);
  view->invalidate();
}

void relayoutView(xView* view) {
  if (view == nullptr) return;
  if (observer() != nullptr) observer()(view, true);
  view->requestRelayout();
}

void setViewRequestObserver(xViewRequestObserver hook) { observer() = hook; }
