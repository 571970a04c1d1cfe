// Fuzz entry for the image decoders: any bytes, handed over as an exact-size heap copy so that
// AddressSanitizer sees a one-byte over-read. A successful decode must keep every promise of
// image_decoder.h.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "xwindow/kernel/decoders/image_decoder.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void checkImage(const decoders::DecodedImage& image) {
  require(image.format != decoders::ImageFormat::Unknown);
  require(!image.frames.empty());
  const decoders::DecodedFrame& first = image.frames.front();
  std::size_t totalBytes = 0;
  for (const decoders::DecodedFrame& frame : image.frames) {
    require(frame.width >= 1 && frame.width <= decoders::kMaxImageSide);
    require(frame.height >= 1 && frame.height <= decoders::kMaxImageSide);
    require(frame.width == first.width && frame.height == first.height);
    require(frame.pixels.size() == std::size_t(frame.width) * std::size_t(frame.height));
    require(frame.delayMs >= 0);
    totalBytes += frame.pixels.size() * 4;
    for (std::uint32_t pixel : frame.pixels) {
      const std::uint32_t alpha = pixel >> 24;
      // Premultiplied: no colour channel above the alpha.
      require((pixel >> 16 & 0xFF) <= alpha && (pixel >> 8 & 0xFF) <= alpha &&
              (pixel & 0xFF) <= alpha);
    }
  }
  require(totalBytes <= decoders::kMaxFramesBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  decoders::DecodedImage image;
  std::string reason;
  if (decoders::decodeImage(copy.get(), size, image, reason)) {
    checkImage(image);
  } else {
    require(image.frames.empty() && !reason.empty());
  }
  return 0;
}
