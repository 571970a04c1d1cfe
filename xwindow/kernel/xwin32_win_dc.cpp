// The window surface's buffer, paint cycle, clip and dirty regions, present and capture.
#include "xwindow/kernel/xwin32_win_dc.h"

#include <cstring>
#include <memory>

#include "xwindow/kernel/ximage.h"
#include "xwindow/kernel/xlog.h"

// A Cairo image surface serves as the window's back buffer, and drawing goes through a context
// that lives between startGraphics and stopGraphics. Within a paint, setClipRegion limits that
// context and gathers the dirty area, and present passes the buffer's pixels to the window.
// Because endPaint empties the dirty area that present reads for a layered window, present has to
// run first.
xWin32WinDC::xWin32WinDC(xScreenWindow* window) : window_(window) {}

xWin32WinDC::~xWin32WinDC() = default;

bool xWin32WinDC::createBackBuffer(int width, int height) {
  // A live context refuses too, even without a buffer, since startGraphics can draw on another
  // target.
  if (buffer_ || cr_) return false;
  if (window_ == nullptr || window_->nativeHandle() == 0 || width <= 0 || height <= 0) return false;
  xCairoSurfacePtr buffer(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  // Cairo reports failure through an error surface, not a null pointer, so the status is tested.
  // The members are set only after this, so a failure leaves them as they were.
  if (cairo_surface_status(buffer.get()) != CAIRO_STATUS_SUCCESS) {
    xLog(xLogError, "xWin32WinDC::createBackBuffer failed, width:%d, height:%d, reason:%s", width,
         height, cairo_status_to_string(cairo_surface_status(buffer.get())));
    return false;
  }
  buffer_ = std::move(buffer);
  bufferWidth_ = width;
  bufferHeight_ = height;
  return true;
}

bool xWin32WinDC::resize(int width, int height) {
  // A minimised window reports a size of 0: its picture is kept for the restore.
  if (width <= 0 || height <= 0) return false;
  if (buffer_ && width == bufferWidth_ && height == bufferHeight_) return false;
  // Must come first, since createBackBuffer refuses while a buffer or context exists. If the
  // creation then fails, no buffer is left, so a later call with the same size tries again.
  destroyBackBuffer();
  return createBackBuffer(width, height);
}

void xWin32WinDC::destroyBackBuffer() {
  stopGraphics();
  buffer_.reset();
  bufferWidth_ = 0;
  bufferHeight_ = 0;
}

void xWin32WinDC::startGraphics(cairo_surface_t* target, bool clipped) {
  cr_.reset(cairo_create(target));
  // The design's drawing is aliased except for the shapes that ask for smoothing.
  cairo_set_antialias(cr_.get(), CAIRO_ANTIALIAS_NONE);
  // The new context is still unclipped: until setClipRegion runs, drawing reaches the whole target
  // although clip_ is empty.
  hasClipRegion_ = clipped;
  clip_.clear();
}

void xWin32WinDC::stopGraphics() {
  cr_.reset();
  hasClipRegion_ = false;
  clip_.clear();
}

void xWin32WinDC::beginPaint() {
  stopGraphics();
  // Without a buffer the context stays null. Area marked dirty before this point is kept.
  if (buffer_) startGraphics(buffer_.get(), true);
}

void xWin32WinDC::endPaint() {
  stopGraphics();
  dirty_.clear();
}

void xWin32WinDC::setClipRegion(const xRegion& region, bool markDirty) {
  const xRect surfaceRect{0, 0, width(), height()};
  xRegion cut;
  for (const xRect& rect : region.rects()) {
    // On a 100 by 50 surface, a rectangle from (90, 40) to (120, 60) is cut to end at (100, 50).
    const xRect inside = rect.intersected(surfaceRect);
    if (!inside.isEmpty()) cut.unite(inside);
  }
  if (hasClipRegion_ && cr_) {
    clip_ = cut;
    cairo_t* cr = cr_.get();
    // cairo_clip only intersects with the clip in force, so without this reset a second region
    // could never reach outside the first.
    cairo_reset_clip(cr);
    cairo_new_path(cr);
    for (const xRect& rect : clip_.rects()) {
      cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
    }
    // An empty path clips everything away, as an empty region should.
    cairo_clip(cr);
  }
  if (markDirty) dirty_.unite(cut);
}

bool xWin32WinDC::present() {
  if (!buffer_ || window_ == nullptr || window_->nativeHandle() == 0) return false;
  // Finishes pending drawing before the pixels are read directly from memory.
  cairo_surface_flush(buffer_.get());
  xScreenPixels pixels;
  pixels.data = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(buffer_.get()));
  pixels.width = bufferWidth_;
  pixels.height = bufferHeight_;
  pixels.stride = cairo_image_surface_get_stride(buffer_.get());
  // Two dirty squares, (0, 0) to (10, 10) and (50, 50) to (60, 60), become one rectangle from (0,
  // 0) to (60, 60).
  const xRect dirty =
      window_->isLayered() ? dirty_.boundingRect() : xRect{0, 0, bufferWidth_, bufferHeight_};
  return window_->presentPixels(pixels, dirty);
}

bool xWin32WinDC::captureWindow(xImage& image) {
  if (!buffer_ || window_ == nullptr || window_->nativeHandle() == 0) return false;
  auto copy = std::make_shared<xGraphic>();
  if (!copy->create(bufferWidth_, bufferHeight_)) return false;
  cairo_surface_flush(buffer_.get());
  const unsigned char* from = cairo_image_surface_get_data(buffer_.get());
  const std::ptrdiff_t fromStride = cairo_image_surface_get_stride(buffer_.get());
  unsigned char* to = cairo_image_surface_get_data(copy->surface());
  const std::ptrdiff_t toStride = cairo_image_surface_get_stride(copy->surface());
  // A window that is not layered shows its buffer without alpha: what it shows is opaque.
  const std::uint32_t alpha = window_->isLayered() ? 0 : 0xFF000000u;
  // Strides count bytes and may differ between the surfaces, so rows are found through byte
  // pointers. With the opaque mask, 0x00123456 becomes 0xFF123456.
  for (int y = 0; y < bufferHeight_; ++y) {
    const auto* fromRow = reinterpret_cast<const std::uint32_t*>(from + y * fromStride);
    auto* toRow = reinterpret_cast<std::uint32_t*>(to + y * toStride);
    for (int x = 0; x < bufferWidth_; ++x) toRow[x] = fromRow[x] | alpha;
  }
  // Cairo must be told of pixels written behind its back. The caller's image is replaced only
  // after the copy is complete.
  cairo_surface_mark_dirty(copy->surface());
  image.reset();
  image.setBitmap(std::move(copy));
  return true;
}

void xWin32WinDC::setGradient(const std::vector<xGradientStop>& stops, int mode) {
  gradientStops_ = stops;
  gradientMode_ = mode;
}

void xWin32WinDC::clearGradient() { gradientStops_.clear(); }
