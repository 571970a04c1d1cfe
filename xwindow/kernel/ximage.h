// The toolkit's pictures. An xImage is a cheap handle on shared content: a bitmap (xGraphic) or
// an SVG holder (the SVG layer's), plus optional nine-patch information; copies share all three,
// and the content dies with its last copy. An image is null when it has neither bitmap nor SVG.
// UI thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "xwindow/kernel/xgeometry.h"
#include "xwindow/kernel/xgraphic.h"
#include "xwindow/kernel/xnine_patch.h"

class xSvgImage;

class xImage {
 public:
  xImage() = default;
  // Lets go of all three; the content goes with its last copy.
  ~xImage();
  // Copies take all three parts even when the bitmaps are the same, so a copy never draws unlike its source.
  xImage(const xImage&) = default;
  xImage& operator=(const xImage&) = default;
  xImage(xImage&&) noexcept = default;
  xImage& operator=(xImage&&) noexcept = default;
  // Shares the other image's bitmap, SVG and nine-patch information.
  void assign(const xImage& other) { *this = other; }

  bool isNull() const { return !bitmap_ && !svg_; }
  // The bitmap's size, else the SVG's size in pixels, else 0.
  int width() const;
  int height() const;
  // The same less the nine-patch border (2 pixels) when there is nine-patch information.
  int contentWidth() const;
  int contentHeight() const;

  // Drops the bitmap and SVG, then loads the file `name`: through the SVG loader when the name
  // contains ".svg" and one is installed (its result stands when it succeeds), else as a bitmap,
  // which for a name containing ".9." also gets its nine-patch information. False leaves no
  // bitmap.
  bool load(const std::string& name, float scale);
  // Drops all content, then decodes the picture in `bytes`; false leaves the image null.
  bool loadFromMemory(const void* bytes, std::size_t size);
  // Drops all content for a new transparent bitmap; false (and null) when a side is below 1.
  bool createBitmap(int width, int height);
  // One member where Windows needs two (a device context's area, then its DIB): a Cairo surface is both.
  // Drops all content for a new bitmap holding the width x height pixels of `surface` from
  // (x, y) on, copied as they are: an ARGB32 surface keeps its alpha, one without alpha (RGB24)
  // gives opaque pixels, and what lies outside the surface stays transparent. So does what Cairo
  // cannot reach: pixels beyond its coordinates (-2^23 to 2^23 - 1), and every pixel of a surface
  // whose extents pass them or span more than 2^23 - 1 (a recording made so, or with extents that
  // are not numbers). Any Cairo surface serves: a bitmap's, a window surface's back buffer
  // (xWin32WinDC::backBuffer), an unbounded one; a part of a surface must lie within the surface it
  // is part of, and a recording must be one Cairo can replay into a smaller surface (Cairo 1.16
  // recurses without end on one whose drawings lie some 46,000 pixels apart both ways, whoever reads
  // it; the toolkit makes no recordings). False, and null, for no surface, a surface in error, or a
  // side below 1.
  bool loadFromSurface(cairo_surface_t* surface, int x, int y, int width, int height);
  // `target` gets a new bitmap of `size` holding this bitmap scaled into all of it with the best
  // filter Cairo has. False when this image has no bitmap or the size is not positive.
  bool copyResized(xImage& target, const xPoint& size) const;
  // Reads the nine-patch runs of the bitmap; ".c.9." in `name` makes it a filled nine-patch.
  // An image without runs gets no nine-patch information.
  void detectNinePatch(const std::string& name);

  // Every frame of the picture file (or bytes) as its own image, appended to `frames`; true when
  // the picture gave at least one.
  static bool loadFrames(const std::string& path, std::vector<xImage>& frames);
  static bool loadFrames(const void* bytes, std::size_t size, std::vector<xImage>& frames);

  const std::shared_ptr<xGraphic>& bitmap() const { return bitmap_; }
  const std::shared_ptr<xSvgImage>& svg() const { return svg_; }
  const std::shared_ptr<xNinePatch>& ninePatch() const { return ninePatch_; }
  // Each replaces only its own part.
  void setBitmap(std::shared_ptr<xGraphic> bitmap) { bitmap_ = std::move(bitmap); }
  void setSvg(std::shared_ptr<xSvgImage> svg) { svg_ = std::move(svg); }
  void setNinePatch(std::shared_ptr<xNinePatch> ninePatch) { ninePatch_ = std::move(ninePatch); }
  // Drops the bitmap and the SVG; the nine-patch information stays.
  void dropContent();
  // Drops all three.
  void reset();

 private:
  std::shared_ptr<xSvgImage> svg_;
  std::shared_ptr<xGraphic> bitmap_;
  std::shared_ptr<xNinePatch> ninePatch_;
};
