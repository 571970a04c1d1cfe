// Gravity: where a rectangle sits inside a container, one choice per axis.
#pragma once

#include "xwindow/kernel/xgeometry.h"

// The bits of a gravity word; the horizontal and the vertical part are independent.
enum xGravity : int {
  xGravityLeft = 0x01,
  xGravityCenterHorizontal = 0x02,
  xGravityRight = 0x04,
  xGravityTop = 0x10,
  xGravityCenterVertical = 0x20,
  xGravityBottom = 0x40,
  // The word "center" stands for: exactly both centre bits.
  xGravityCenter = 0x22,
  xGravityHorizontalMask = 0x07,
  xGravityVerticalMask = 0x70,
};

// Moves `rect` inside `container` by `gravity`, never resizing it. Per axis exactly one of the
// three bits acts; no bit, or two, leaves that axis alone. Centring puts an odd pixel of slack on
// the left (top) side, so the rectangle sits one pixel right of (below) the exact middle; a
// rectangle wider than its container gets a negative offset.
void applyGravity(const xRect& container, int gravity, xRect& rect);
