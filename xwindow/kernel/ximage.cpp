#include "xwindow/kernel/ximage.h"

#include <algorithm>
#include <cmath>

#include "xwindow/kernel/xcairo.h"
#include "xwindow/kernel/xsvg_hooks.h"

namespace {

xPoint svgPixelSize(const std::shared_ptr<xSvgImage>& svg) {
  const xSvgPixelSize size = svgSizeHook();
  return svg && size != nullptr ? size(*svg) : xPoint{};
}

// The pixels a surface holds: what a context on it can reach (an image surface's size, a part's
// rectangle, a bounded recording's extents). Its type would not tell: a part of an image surface
// reports the image's type. An unbounded surface (a recording made without extents) has infinite
// edges: it has none to cut an area to.
struct SurfaceExtents {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

SurfaceExtents surfaceExtents(cairo_surface_t* surface) {
  xCairoPtr cr(cairo_create(surface));
  SurfaceExtents extents;
  cairo_clip_extents(cr.get(), &extents.left, &extents.top, &extents.right, &extents.bottom);
  return {std::floor(extents.left), std::floor(extents.top), std::ceil(extents.right), std::ceil(extents.bottom)};
}

// Cairo's coordinates are 24.8 fixed point: whole pixels from -2^23 to 2^23 - 1.
constexpr double kCairoLowest = -8388608.0;
constexpr double kCairoHighest = 8388607.0;

// Whether Cairo can read a surface with these edges along one axis: unbounded (both edges infinite),
// or both edges and the span between them within its coordinates. Not a number is never within.
bool withinCairosReach(double low, double high) {
  if (std::isinf(low) && std::isinf(high) && low < high) return true;
  return low >= kCairoLowest && high <= kCairoHighest && high - low <= kCairoHighest;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The first run of opaque pixels along row 0 (`alongRow`) or column 0: [start, end), or -1s.
void findOpaqueRun(const xGraphic& bitmap, bool alongRow, int& start, int& end) {
  start = -1;
  end = -1;
  const int length = alongRow ? bitmap.width() : bitmap.height();
  for (int i = 0; i < length; ++i) {
    const bool opaque = (alongRow ? bitmap.pixel(i, 0) : bitmap.pixel(0, i)).alpha() == 255;
    if (opaque && start < 0) start = i;
    if (!opaque && start >= 0) {
      end = i;
      return;
    }
  }
  if (start >= 0) end = length;
}

}  // namespace

xImage::~xImage() = default;

int xImage::width() const { return bitmap_ ? bitmap_->width() : svgPixelSize(svg_).x; }

int xImage::height() const { return bitmap_ ? bitmap_->height() : svgPixelSize(svg_).y; }

int xImage::contentWidth() const {
  const int value = width();
  return ninePatch_ && value > 1 ? value - 2 : value;
}

int xImage::contentHeight() const {
  const int value = height();
  return ninePatch_ && value > 1 ? value - 2 : value;
}

void xImage::dropContent() {
  bitmap_.reset();
  svg_.reset();
}

void xImage::reset() {
  dropContent();
  ninePatch_.reset();
}

bool xImage::load(const std::string& name, float scale) {
  // The nine-patch information belongs to the picture it was read from.
  reset();
  const xSvgLoader loader = svgLoader();
  if (contains(name, ".svg") && loader != nullptr && loader(name, *this, scale)) return true;
  auto bitmap = std::make_shared<xGraphic>();
  if (!bitmap->loadFromFile(name)) {
    bitmap_.reset();
    return false;
  }
  bitmap_ = std::move(bitmap);
  if (contains(name, ".9.")) detectNinePatch(name);
  return true;
}

bool xImage::loadFromMemory(const void* bytes, std::size_t size) {
  reset();
  auto bitmap = std::make_shared<xGraphic>();
  if (!bitmap->loadFromMemory(bytes, size)) return false;
  bitmap_ = std::move(bitmap);
  return true;
}

bool xImage::createBitmap(int width, int height) {
  reset();
  auto bitmap = std::make_shared<xGraphic>();
  if (!bitmap->create(width, height)) return false;
  bitmap_ = std::move(bitmap);
  return true;
}

bool xImage::loadFromSurface(cairo_surface_t* surface, int x, int y, int width, int height) {
  reset();
  if (surface == nullptr || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return false;
  auto bitmap = std::make_shared<xGraphic>();
  if (!bitmap->create(width, height)) return false;
  // The area is cut to the surface's edges and to Cairo's coordinates, in doubles (exact for every
  // int), so Cairo never sees a coordinate it would wrap.
  const SurfaceExtents extents = surfaceExtents(surface);
  const double left = std::max({static_cast<double>(x), extents.left, kCairoLowest});
  const double top = std::max({static_cast<double>(y), extents.top, kCairoLowest});
  const double right = std::min({static_cast<double>(x) + width, extents.right, kCairoHighest});
  const double bottom = std::min({static_cast<double>(y) + height, extents.bottom, kCairoHighest});
  // What Cairo cannot reach is transparent: beyond its coordinates, and all of a surface whose extents pass them.
  const bool reachable =
      withinCairosReach(extents.left, extents.right) && withinCairosReach(extents.top, extents.bottom);
  if (reachable && left < right && top < bottom) {
    xCairoPtr cr(cairo_create(bitmap->surface()));
    // A plain copy, as a block transfer would: no blending, no filtering.
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr.get(), surface, -static_cast<double>(x), -static_cast<double>(y));
    cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr.get(), left - x, top - y, right - left, bottom - top);
    cairo_fill(cr.get());
    cr.reset();
    cairo_surface_flush(bitmap->surface());
  }
  bitmap_ = std::move(bitmap);
  return true;
}

bool xImage::copyResized(xImage& target, const xPoint& size) const {
  if (!bitmap_ || bitmap_->width() < 1 || bitmap_->height() < 1) return false;
  auto resized = std::make_shared<xGraphic>();
  if (!resized->create(size.x, size.y)) return false;
  xCairoPtr cr(cairo_create(resized->surface()));
  cairo_scale(cr.get(), static_cast<double>(size.x) / bitmap_->width(),
              static_cast<double>(size.y) / bitmap_->height());
  cairo_set_source_surface(cr.get(), bitmap_->surface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_BEST);
  cairo_pattern_set_extend(cairo_get_source(cr.get()), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr.get());
  cr.reset();
  cairo_surface_flush(resized->surface());
  target.setBitmap(std::move(resized));
  return true;
}

void xImage::detectNinePatch(const std::string& name) {
  ninePatch_.reset();
  if (!bitmap_ || bitmap_->surface() == nullptr) return;
  auto patch = std::make_shared<xNinePatch>();
  findOpaqueRun(*bitmap_, true, patch->horizontalStart, patch->horizontalEnd);
  findOpaqueRun(*bitmap_, false, patch->verticalStart, patch->verticalEnd);
  if (!patch->hasRun()) return;
  if (contains(name, ".c.9.")) {
    patch->fill = true;
    patch->fillColor = patch->horizontalStart >= 0 ? bitmap_->pixel(patch->horizontalStart, 1)
                                                   : bitmap_->pixel(1, patch->verticalStart);
  }
  ninePatch_ = std::move(patch);
}

bool xImage::loadFrames(const void* bytes, std::size_t size, std::vector<xImage>& frames) {
  if (bytes == nullptr || size == 0) return false;
  std::vector<std::shared_ptr<xGraphic>> bitmaps;
  if (!decodeGraphicFrames(bytes, size, bitmaps, "xImage::loadFrames")) return false;
  for (std::shared_ptr<xGraphic>& bitmap : bitmaps) {
    xImage frame;
    frame.setBitmap(std::move(bitmap));
    frames.push_back(std::move(frame));
  }
  return true;
}

bool xImage::loadFrames(const std::string& path, std::vector<xImage>& frames) {
  std::vector<unsigned char> bytes;
  if (!readPictureFile(path, bytes, "xImage::loadFrames")) return false;
  return loadFrames(bytes.data(), bytes.size(), frames);
}
