// Size checks, frame allocation and premultiplication shared by the format readers.
#include <string>

#include "xwindow/kernel/decoders/decoder_parts.h"

namespace decoders::detail {

// Takes 64-bit sides so the unsigned 32-bit sizes the decoders read from headers arrive without
// turning negative. The decoders narrow them to int only after this returns true.
bool checkPictureSize(std::int64_t width, std::int64_t height, std::string& reason) {
  if (width < 1 || height < 1) {
    reason = "picture of " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels is empty";
    return false;
  }
  if (width > kMaxImageSide || height > kMaxImageSide) {
    reason = "picture of " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels is over the limit of " + std::to_string(kMaxImageSide) + " x " +
             std::to_string(kMaxImageSide);
    return false;
  }
  return true;
}

bool checkFrameBudget(std::size_t framesSoFar, int width, int height, std::string& reason) {
  const std::size_t frameBytes = std::size_t(width) * std::size_t(height) * 4;
  // Divides instead of multiplying by the frame count, so no product can overflow; the first test
  // keeps the subtraction from wrapping. Both sides must be at least 1, as frameBytes is the
  // divisor. With a limit of 100 bytes and frames of 30, (100 - 30) / 30 is 2: a third frame
  // passes, a fourth fails.
  if (frameBytes > kMaxFramesBytes || framesSoFar > (kMaxFramesBytes - frameBytes) / frameBytes) {
    reason = "frame " + std::to_string(framesSoFar + 1) + " would take the animation over " +
             std::to_string(kMaxFramesBytes >> 20) + " MiB";
    return false;
  }
  return true;
}

DecodedFrame makeFrame(int width, int height) {
  DecodedFrame frame;
  frame.width = width;
  frame.height = height;
  frame.pixels.assign(std::size_t(width) * std::size_t(height), 0u);
  return frame;
}

namespace {

// c * a / 255 rounded to nearest, exactly, without a division.
std::uint32_t scaleByAlpha(std::uint32_t channel, std::uint32_t alpha) {
  // Channel 200 at alpha 128 gives 25600 + 128 = 25728; adding 25728 >> 8 = 100 and shifting gives
  // 100, as 25600 / 255 is about 100.4.
  const std::uint32_t product = channel * alpha + 0x80;
  return (product + (product >> 8)) >> 8;
}

}  // namespace

void premultiply(DecodedFrame& frame) {
  for (std::uint32_t& pixel : frame.pixels) {
    const std::uint32_t alpha = pixel >> 24;
    if (alpha == 0xFF) continue;
    if (alpha == 0) {
      // Colour left under full transparency would break the premultiplied rule that no channel
      // exceeds alpha.
      pixel = 0;
      continue;
    }
    pixel = alpha << 24 | scaleByAlpha(pixel >> 16 & 0xFF, alpha) << 16 |
            scaleByAlpha(pixel >> 8 & 0xFF, alpha) << 8 | scaleByAlpha(pixel & 0xFF, alpha);
  }
}

}  // namespace decoders::detail
