/*
 * Chains the watches of a thread through outer_, the innermost at the head; forget walks outwards
 * along that chain and nulls matching entries in place, so the indexes a walk uses stay valid.
 */
#include "xwindow/window/xViewWatch.h"

#include <algorithm>
#include <utility>

namespace {

thread_local xViewWatch* g_innermost = nullptr;

}  // namespace

xViewWatch::xViewWatch(xView* view) : xViewWatch(std::vector<xView*>{view}) {}

xViewWatch::xViewWatch(std::vector<xView*> views) : views_(std::move(views)), outer_(g_innermost) {
  g_innermost = this;
}

xViewWatch::~xViewWatch() { g_innermost = outer_; }

void xViewWatch::forget(const xView* view) {
  for (xViewWatch* watch = g_innermost; watch != nullptr; watch = watch->outer_) {
    std::replace_if(
        watch->views_.begin(), watch->views_.end(), [view](const xView* held) { return held == view; }, nullptr);
  }
}
