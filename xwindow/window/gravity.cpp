#include "xwindow/window/gravity.h"

namespace {

// The new start of a run of `length` on an axis of `containerStart`..`containerEnd`; `start`
// when the choice is none of the three.
int placeOnAxis(int choice, int start, int length, int containerStart, int containerEnd, int first,
                int middle, int last) {
  const int slack = (containerEnd - containerStart) - length;
  if (choice == first) return containerStart;
  if (choice == middle) return containerStart + slack / 2 + slack % 2;
  if (choice == last) return containerEnd - length;
  return start;
}

}  // namespace

void applyGravity(const xRect& container, int gravity, xRect& rect) {
  const int left = placeOnAxis(gravity & xGravityHorizontalMask, rect.left, rect.width(), container.left,
                               container.right, xGravityLeft, xGravityCenterHorizontal, xGravityRight);
  const int top = placeOnAxis(gravity & xGravityVerticalMask, rect.top, rect.height(), container.top,
                              container.bottom, xGravityTop, xGravityCenterVertical, xGravityBottom);
  rect.offset(left - rect.left, top - rect.top);
}
