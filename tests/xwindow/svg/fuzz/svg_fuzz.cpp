// Fuzz entry for the SVG layer: any bytes, handed over as an exact-size heap copy so that
// AddressSanitizer sees a one-byte over-read, are loaded as an icon at scale 1.5, drawn as vectors
// on a small surface and rasterised. Whatever loads must keep the layer's promises: a document
// size within the coordinate bound, a bitmap of the image's pixel size when rasterising succeeds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "xwindow/kernel/xgraphic_screen.h"
#include "xwindow/kernel/ximage.h"
#include "xwindow/kernel/xpainter.h"
#include "xwindow/kernel/xsvg_document.h"
#include "xwindow/kernel/xsvg_draw.h"
#include "xwindow/kernel/xsvg_image.h"
#include "xwindow/kernel/xsvg_numbers.h"
#include "xwindow/kernel/xsvg_parsers.h"

namespace {

// Rasterising is tried only up to this size: a picture of up to 8192 x 8192 pixels is allowed,
// but allocating one for every input would make the replay crawl.
constexpr int kLargestRasterised = 256;

void require(bool condition) {
  if (!condition) std::abort();
}

void drawAsVectors(xImage& image) {
  xGraphic target;
  xGraphicScreen screen(target, 64, 64);
  xPainter painter(&screen, {0, 0, 64, 64}, xRegion({0, 0, 64, 64}));
  screen.beginPaint();
  painter.drawImage({0, 0, 64, 64}, image);
  screen.endPaint();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool registered = [] {
    registerSvgParsers();
    registerSvgRenderers();
    return true;
  }();
  require(registered);
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  xImage image;
  if (!loadSvgImageFromMemory(copy.get(), size, image, 1.5f)) {
    require(image.isNull());
    return 0;
  }
  require(image.svg() && !image.bitmap());
  const int width = image.width();
  const int height = image.height();
  // A negative size written in the file stays negative (the design's rule); either way it is bounded.
  require(std::abs(width) <= kSvgCoordinateLimit && std::abs(height) <= kSvgCoordinateLimit);
  drawAsVectors(image);
  require(image.svg() != nullptr);
  if (width <= kLargestRasterised && height <= kLargestRasterised && rasterizeSvgImage(image)) {
    require(!image.svg() && image.bitmap());
    require(image.width() == width && image.height() == height);
  }
  return 0;
}
