#include "xwindow/widget/src/view_requests.h"

namespace {

xViewRequestObserver& observer() {
  static xViewRequestObserver current = nullptr;
  return current;
}

}  // namespace

void redrawView(xView* view) {
  if (view != nullptr && observer() != nullptr) observer()(view, false);
}

void relayoutView(xView* view) {
  if (view != nullptr && observer() != nullptr) observer()(view, true);
}

void setViewRequestObserver(xViewRequestObserver hook) { observer() = hook; }
