// What a layered (per-pixel alpha) window of the X11 backend shows. Under a compositing manager
// the window has a 32-bit visual and the manager blends its premultiplied pixels over what lies
// beneath. Without one nothing would blend them: the window then shows its pixels blended over a
// copy of the screen beneath it, read from the root window when it is shown or moved, so it looks
// the same, opaque, and every pixel of it takes the pointer (it is never cut to a shape).
//
// The copy is taken while the window does not cover that part of the screen; the screen beneath a
// shown window is not read again until it moves, so what changes under it meanwhile is not seen
// through its translucent edges. A move the window manager makes is not read either (the window
// already covers its new place): where the new place lies outside the old copy, translucent pixels
// show over black until the window is shown or moved by the program again. A layered child window
// has no copy: its translucent pixels show over black.
#pragma once

#include "xwindow/platform/x11/x11_xlib.h"

#include <cstdint>
#include <vector>

#include "xwindow/kernel/xgeometry.h"
#include "xwindow/kernel/xscreen_window.h"

namespace xPlatform {

class X11Image;

class X11LayeredPixels {
 public:
  // Keeps `area` of the toolkit's pixels (premultiplied ARGB32). A new size keeps all of them.
  void store(const xScreenPixels& pixels, const xRect& area);

  // Reads the screen beneath `rect` (screen pixels) from the root window. `covered`: the part of
  // the screen the window covers now (empty while it is hidden), which keeps the copy read
  // before; parts off the screen read as black.
  void readBackdrop(Display* display, const xRect& rect, const xRect& covered);

  // Writes `area` (window pixels) of the kept pixels into `image`: as they are when `blended` (a
  // compositing manager blends them), else blended over the copy of the screen beneath the window
  // at `windowRect`, opaque (black where no copy was read).
  void compose(X11Image& image, const xRect& area, bool blended, const xRect& windowRect) const;

 private:
  // The screen pixel beneath screen point (x, y): opaque ARGB32, black where none was read.
  std::uint32_t beneath(int x, int y) const;

  std::vector<std::uint32_t> pixels_;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> backdrop_;
  xRect backdropRect_;
};

}  // namespace xPlatform
