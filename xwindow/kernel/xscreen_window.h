// What a window surface (xWin32WinDC) needs of its native window: a handle, the layered flag, and
// a way to show the back buffer. The native windows implement it; the surface never learns more
// about them.
#pragma once

#include <cstdint>

#include "xwindow/kernel/xgeometry.h"

// The back buffer as the window gets it: width x height premultiplied 0xAARRGGBB words (Cairo
// ARGB32), rows top first, `stride` bytes apart. Valid only during the presentPixels call.
struct xScreenPixels {
  const std::uint32_t* data = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};

class xScreenWindow {
 public:
  virtual ~xScreenWindow() = default;

  // The platform's handle of the window; 0 while there is none (the surface then makes no buffer
  // and presents nothing).
  virtual std::uintptr_t nativeHandle() const = 0;
  // A layered window shows the buffer's alpha per pixel and is updated only in the dirty area;
  // any other window shows the buffer opaque.
  virtual bool isLayered() const = 0;
  // Puts the buffer on the screen. `dirty` is the part this paint drew (surface pixels, inside
  // the buffer): for a layered window the bounding rectangle of the paint's dirty region, for any
  // other the whole buffer. True when the window was updated.
  virtual bool presentPixels(const xScreenPixels& pixels, const xRect& dirty) = 0;
};
