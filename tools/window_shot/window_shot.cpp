/*
 * Finds an X11 window by its title and copies its pixels into a cairo surface that can be saved as
 * a PNG. The search walks the window tree from the root; grab then reads the window through a
 * pixmap of its own where Composite 0.2 is available, else straight from the window, and converts
 * the pixels by the colour masks of its visual. A window can vanish between two requests, so the
 * functions that query windows hold an ErrorTrap and report a failed request as a 0, null or false
 * result.
 */
#include "window_shot/window_shot.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

namespace window_shot {

namespace {

// A window's _NET_WM_NAME (UTF-8), else its WM_NAME; "" without either.
std::string titleOf(Display* display, Window window) {
  const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The length counts 32-bit units, so up to 4096 bytes of the title are read.
  if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr && type == utf8 && format == 8) {
    title.assign(reinterpret_cast<const char*>(data), count);
  }
  // Xlib can return a buffer for an empty property or one of another type too, so it is freed
  // outside the check.
  if (data != nullptr) XFree(data);
  if (!title.empty()) return title;
  char* name = nullptr;
  if (XFetchName(display, window, &name) != 0 && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

// IsViewable needs the window and its ancestors mapped. A window that is gone counts as not
// viewable.
bool viewable(Display* display, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// Depth first from `parent`; windows that vanish meanwhile only fail their own requests.
Window search(Display* display, Window parent, const std::string& title, int depth) {
  // The root's children are looked at with depth 0, so the search ends nine levels below the root.
  // It has to go deeper than the first level because window managers usually put a client's window
  // inside a frame.
  if (depth > 8) return 0;
  Window root = 0;
  Window up = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return 0;
  std::vector<Window> list(children, children + count);
  if (children != nullptr) XFree(children);
  // Topmost first: the one the user sees wins.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    // The title must match whole. A match that is not viewable does not end the search: its
    // children and the windows below it are still tried.
    if (titleOf(display, *it) == title && viewable(display, *it)) return *it;
    if (const Window found = search(display, *it, title, depth + 1)) return found;
  }
  return 0;
}

// Requests on windows that may have gone fail with BadWindow or BadMatch; Xlib's default handler
// would end the program.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Xlib keeps one error handler for the whole process, not one per display, so nested traps must
// end in reverse order, as scopes do.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : display_(display), previous_(XSetErrorHandler(&ignoreErrors)) {}
  ~ErrorTrap() {
    // Errors arrive later than the requests that caused them. Without this round trip, one still
    // under way would reach the previous handler.
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

 private:
  Display* display_;
  XErrorHandler previous_;
};

// Bits to shift a masked pixel right so the channel lands in the low 8 bits.
int shiftOf(unsigned long mask) {
  // Mask 0xff0000 has 16 zeros and 8 ones, giving 16; 0xf800 gives 11 + 5 - 8 = 8; 0x1f gives 0 +
  // 5 - 8 = -3, a shift to the left.
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  int width = 0;
  while ((mask & 1) != 0) {
    mask >>= 1;
    ++width;
  }
  return shift + width - 8;
}

// A narrow channel is moved up with zeros below it: 0x1f with shift -3 becomes 0xf8. A channel
// wider than 8 bits loses its lowest bits.
std::uint32_t channel(unsigned long pixel, unsigned long mask, int shift) {
  const unsigned long value = pixel & mask;
  return static_cast<std::uint32_t>((shift >= 0 ? value >> shift : value << -shift) & 0xff);
}

// Gives 0xRRGGBB with the top byte zero. The shifts are passed in so that grab works them out once
// per image, not per pixel.
std::uint32_t rgbOf(unsigned long pixel, const Visual* visual, int redShift, int greenShift, int blueShift) {
  return channel(pixel, visual->red_mask, redShift) << 16 | channel(pixel, visual->green_mask, greenShift) << 8 |
         channel(pixel, visual->blue_mask, blueShift);
}

// Viewable, with a true-colour visual whose pixels can be taken apart.
bool readable(Display* display, Window window, XWindowAttributes& attributes) {
  // Also fills `attributes`, which the callers go on using for the size and the visual.
  if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) return false;
  const Visual* visual = attributes.visual;
  return visual != nullptr && visual->red_mask != 0 && visual->green_mask != 0 && visual->blue_mask != 0;
}

bool hasComposite(Display* display) {
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 2;
  // Naming a window's pixmap came with version 0.2.
  return XCompositeQueryExtension(display, &eventBase, &errorBase) != 0 &&
         XCompositeQueryVersion(display, &major, &minor) != 0 && (major > 0 || minor >= 2);
}

// The bytes of one area of a drawable; empty when it cannot be read.
std::vector<char> areaBytes(Display* display, Drawable drawable, int x, int y, int width, int height) {
  XImage* image = XGetImage(display, drawable, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  std::vector<char> bytes(image->data, image->data + static_cast<std::ptrdiff_t>(image->bytes_per_line) * height);
  XDestroyImage(image);
  return bytes;
}

// The window redirected into a pixmap of its own for as long as this lives, so that its pixels
// can be read also where another window covers it or the screen ends; without a compositing
// manager the server still shows it as before. Redirecting copies what the screen showed there
// and asks the window's client to paint the parts that were covered (Expose, which this
// connection sees too): the pixmap is read once they have been painted, or after a second.
class Redirected {
 public:
  Redirected(Display* display, Window window, const XWindowAttributes& attributes)
      : display_(display), window_(window) {
    // Selected before the redirect, or the Expose events it causes would be missed.
    XSelectInput(display_, window_, ExposureMask);
    // Automatic can be requested beside a compositing manager's own manual redirect; a second
    // manual one would be refused.
    XCompositeRedirectWindow(display_, window_, CompositeRedirectAutomatic);
    XSync(display_, False);
    // A refusal by the server comes as an error, not as 0; reading the pixmap then fails and
    // image() returns null.
    pixmap_ = XCompositeNameWindowPixmap(display_, window_);
    XSync(display_, False);
    // The pixmap holds the border too.
    offset_ = attributes.border_width;
    waitForExposedParts();
  }
  ~Redirected() {
    if (pixmap_ != 0) XFreePixmap(display_, pixmap_);
    XCompositeUnredirectWindow(display_, window_, CompositeRedirectAutomatic);
    XSelectInput(display_, window_, NoEventMask);
    // With the selection dropped and the server caught up, no further Expose can come, so the loop
    // empties the queue. Events left there would be taken by a later Redirected of the same window
    // for its own.
    XSync(display_, False);
    XEvent event;
    while (XCheckTypedWindowEvent(display_, window_, Expose, &event)) {
    }
  }
  Redirected(const Redirected&) = delete;
  Redirected& operator=(const Redirected&) = delete;

  // The result is a copy that outlives this object; the caller destroys it. With a border of 2,
  // the window's pixel (0, 0) is at (2, 2) in the pixmap.
  XImage* image(int width, int height) const {
    if (pixmap_ == 0) return nullptr;
    return XGetImage(display_, pixmap_, offset_, offset_, static_cast<unsigned>(width), static_cast<unsigned>(height),
                     AllPlanes, ZPixmap);
  }

 private:
  void waitForExposedParts() {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool exposed = false;
    XEvent event;
    // Joins the exposed areas into one box: 20 x 10 at (10, 5) and 10 x 8 at (40, 0) give left 10,
    // top 0, right 50, bottom 15. The first area must set left and top, since their initial 0
    // would win each min.
    while (XCheckTypedWindowEvent(display_, window_, Expose, &event)) {
      const XExposeEvent& area = event.xexpose;
      left = exposed ? std::min(left, area.x) : area.x;
      top = exposed ? std::min(top, area.y) : area.y;
      right = std::max(right, area.x + area.width);
      bottom = std::max(bottom, area.y + area.height);
      exposed = true;
    }
    if (!exposed || pixmap_ == 0) return;
    const auto read = [&] {
      return areaBytes(display_, pixmap_, offset_ + left, offset_ + top, right - left, bottom - top);
    };
    // Painted: changed from the copy, then the same at the next look.
    const std::vector<char> copied = read();
    std::vector<char> last = copied;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::vector<char> now = read();
      // With A copied and looks of A, B, B, this returns at the third. A repaint that leaves the
      // bytes unchanged waits out the whole second.
      if (now != copied && now == last) return;
      last = std::move(now);
    }
  }

  Display* display_;
  Window window_;
  Pixmap pixmap_ = 0;
  int offset_ = 0;
};

}  // namespace

void DisplayCloser::operator()(Display* display) const { XCloseDisplay(display); }

// A null name makes Xlib use the DISPLAY variable. The handle is empty when the display does not
// open.
DisplayHandle openDisplay(const std::string& name) {
  return DisplayHandle(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
}

WindowId findViewableWindow(Display* display, const std::string& title) {
  ErrorTrap trap(display);
  return search(display, DefaultRootWindow(display), title, 0);
}

// The deadline is checked after the search, so a bound of 0 still looks once.
WindowId waitForViewableWindow(Display* display, const std::string& title, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (const Window window = findViewableWindow(display, title)) return window;
    if (std::chrono::steady_clock::now() >= end) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool placementOf(Display* display, WindowId window, Placement& placement) {
  ErrorTrap trap(display);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
  Window child = 0;
  // The attributes' own x and y are relative to the parent, which may be a window manager's frame,
  // so the position is translated to the root.
  if (XTranslateCoordinates(display, window, attributes.root, 0, 0, &placement.x, &placement.y, &child) == 0) {
    return false;
  }
  placement.width = attributes.width;
  placement.height = attributes.height;
  return true;
}

Surface grab(Display* display, WindowId window) {
  ErrorTrap trap(display);
  XWindowAttributes attributes{};
  if (!readable(display, window, attributes)) return nullptr;
  const Visual* visual = attributes.visual;
  XImage* image = nullptr;
  if (hasComposite(display)) {
    // Lives only in this block, so the redirect is undone before the pixels are converted, while
    // the trap still catches errors from undoing it.
    const Redirected redirected(display, window, attributes);
    image = redirected.image(attributes.width, attributes.height);
  } else {
    // Parts covered by other windows have undefined contents here, and a window reaching off the
    // screen makes the request fail.
    image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                      static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  }
  if (image == nullptr) return nullptr;
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, attributes.width, attributes.height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    XDestroyImage(image);
    return nullptr;
  }
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  const int redShift = shiftOf(visual->red_mask);
  const int greenShift = shiftOf(visual->green_mask);
  const int blueShift = shiftOf(visual->blue_mask);
  for (int y = 0; y < attributes.height; ++y) {
    // The stride is in bytes and may exceed four per pixel, so the row is found before the cast.
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      // Full alpha keeps the colours valid in cairo's premultiplied format: a 5-6-5 pixel 0xf800
      // becomes 0xfff80000.
      row[x] = 0xff000000u | rgbOf(pixel, visual, redShift, greenShift, blueShift);
    }
  }
  XDestroyImage(image);
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

// Returns 0xRRGGBB. A null surface or a point outside gives 0, the same as black. The surface must
// hold 32-bit pixels, as grab's does.
unsigned pixelAt(cairo_surface_t* surface, int x, int y) {
  if (surface == nullptr || x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface) ||
      y >= cairo_image_surface_get_height(surface)) {
    return 0;
  }
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) *
                                                                      cairo_image_surface_get_stride(surface));
  return row[x] & 0xffffffu;
}

// Reads without redirecting, so a covered pixel is undefined. `rgb` is left alone on failure,
// which tells failure from black.
bool samplePixel(Display* display, WindowId window, int x, int y, unsigned& rgb) {
  ErrorTrap trap(display);
  XWindowAttributes attributes{};
  if (!readable(display, window, attributes) || x < 0 || y < 0 || x >= attributes.width || y >= attributes.height) {
    return false;
  }
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  const Visual* visual = attributes.visual;
  rgb = rgbOf(XGetPixel(image, 0, 0), visual, shiftOf(visual->red_mask), shiftOf(visual->green_mask),
              shiftOf(visual->blue_mask));
  XDestroyImage(image);
  return true;
}

// Written beside the target and then renamed over it, so a failed write leaves an earlier picture
// in place and no half-written file appears under `path`.
bool savePng(cairo_surface_t* surface, const std::string& path) {
  const std::string partial = path + ".part";
  if (cairo_surface_write_to_png(surface, partial.c_str()) != CAIRO_STATUS_SUCCESS) {
    std::remove(partial.c_str());
    return false;
  }
  if (std::rename(partial.c_str(), path.c_str()) != 0) {
    std::remove(partial.c_str());
    return false;
  }
  return true;
}

}  // namespace window_shot
