// The bitmap itself: making, taking and reading one.
#include "xwindow/kernel/xgraphic.h"

#include <cstdint>
#include <cstring>

#include "xwindow/kernel/decoders/image_decoder.h"
#include "xwindow/kernel/xlog.h"

xGraphic::~xGraphic() { setBitmap(nullptr); }

bool xGraphic::create(int width, int height) {
  if (width < 1 || height < 1 || width > decoders::kMaxImageSide || height > decoders::kMaxImageSide) {
    return false;
  }
  // On failure Cairo returns a surface in an error state, not null, so it still has to be
  // destroyed. The old bitmap survives because setBitmap runs only after the check.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    xLog(xLogError, "xGraphic::create failed, width:%d, height:%d, reason:%s", width, height,
         cairo_status_to_string(cairo_surface_status(surface)));
    cairo_surface_destroy(surface);
    return false;
  }
  setBitmap(surface);
  return true;
}

// Takes over the caller's reference without adding one; a caller that shares the surface must
// reference it first, as loadFromMemory does.
void xGraphic::setBitmap(cairo_surface_t* surface) {
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
  surface_ = surface;
}

int xGraphic::width() const { return surface_ != nullptr ? cairo_image_surface_get_width(surface_) : 0; }

int xGraphic::height() const { return surface_ != nullptr ? cairo_image_surface_get_height(surface_) : 0; }

xColor xGraphic::pixel(int x, int y) const {
  if (surface_ == nullptr || x < 0 || y < 0 || x >= width() || y >= height()) return {};
  // Drawing still pending in Cairo must reach memory before the bytes are read directly.
  cairo_surface_flush(surface_);
  const std::ptrdiff_t stride = cairo_image_surface_get_stride(surface_);
  const unsigned char* row = cairo_image_surface_get_data(surface_) + y * stride;
  std::uint32_t premultiplied;
  std::memcpy(&premultiplied, row + static_cast<std::ptrdiff_t>(x) * 4, sizeof premultiplied);
  const std::uint32_t alpha = premultiplied >> 24;
  // Also keeps the division below from dividing by zero.
  if (alpha == 0) return {};
  if (alpha == 255) return {premultiplied};
  std::uint32_t value = alpha << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const std::uint32_t channel = (premultiplied >> shift) & 0xFF;
    // Undoes the premultiplication, rounding to nearest: alpha 128 and channel 64 give (16320 +
    // 64) / 128 = 128. A channel equal to alpha gives 255.
    value |= ((channel * 255 + alpha / 2) / alpha) << shift;
  }
  return {value};
}
