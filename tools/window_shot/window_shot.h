// Screenshots of one top-level window through the X server: the window is found by its title
// among the viewable windows of the display, and its own pixels are read back, also where another
// window covers it or it reaches beyond the screen (the Composite extension: the window is
// redirected into a pixmap while it is read; without the extension, what the screen shows there).
// Serves the walk test, scripts/demo and the benchmarks; `window-shot` is its command line.
#pragma once

#include <cairo.h>

#include <chrono>
#include <memory>
#include <string>

// Xlib's display, declared as Xlib declares it, so that this header brings none of Xlib's macros
// (None, Bool, Status...) into the code that uses it.
struct _XDisplay;
using Display = struct _XDisplay;

namespace window_shot {

// An X window id (Xlib's Window).
using WindowId = unsigned long;

inline constexpr const char* kLauncherTitle = "Brellium";

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

struct DisplayCloser {
  void operator()(Display* display) const;
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// Opens `name` (empty: DISPLAY); null when it cannot be opened.
DisplayHandle openDisplay(const std::string& name = "");

// A viewable window whose title (_NET_WM_NAME, else WM_NAME) is `title`, searched through the whole
// tree (a window manager's frame holds the client); 0 when there is none.
WindowId findViewableWindow(Display* display, const std::string& title);
// Polls every 10 ms for up to `bound`; 0 when none appeared.
WindowId waitForViewableWindow(Display* display, const std::string& title, std::chrono::milliseconds bound);

// The window's place on the screen (root coordinates) and size; false when it has gone.
struct Placement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
bool placementOf(Display* display, WindowId window, Placement& placement);

// The window's own pixels as an opaque ARGB32 surface of its size; null when it is not viewable
// (or has gone) or the visual is not a true-colour one. Parts another window covered are read once
// the window's client has painted them again (at most a second later).
Surface grab(Display* display, WindowId window);

// 0xRRGGBB of one pixel of a grabbed surface; 0 outside it.
unsigned pixelAt(cairo_surface_t* surface, int x, int y);
// 0xRRGGBB of one pixel of the window as the screen shows it, read alone (cheap enough to poll);
// false when the window is not viewable or the point is outside it.
bool samplePixel(Display* display, WindowId window, int x, int y, unsigned& rgb);

// Writes the surface as a PNG; false (with nothing left behind) when it cannot.
bool savePng(cairo_surface_t* surface, const std::string& path);

}  // namespace window_shot
