// BMP: our own reader of uncompressed Windows bitmaps: 1, 4 and 8 bits through a colour table,
// 16, 24 and 32 bits direct, 16 and 32 bits with bit masks (BI_BITFIELDS), rows stored bottom-up
// (positive height) or top-down (negative height). Every offset and length comes from the file and
// is checked against its size before it is read.
#include <bit>
#include <vector>

#include "xwindow/kernel/decoders/decoder_parts.h"

namespace decoders::detail {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCompressionNone = 0;      // BI_RGB
constexpr std::uint32_t kCompressionBitMasks = 3;  // BI_BITFIELDS

// Put together byte by byte, lowest first, so neither the machine's byte order nor the alignment
// of the address matters. The caller must have checked that the bytes exist.
std::uint32_t readU16(const std::uint8_t* at) {
  return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8;
}

std::uint32_t readU32(const std::uint8_t* at) { return readU16(at) | readU16(at + 2) << 16; }

// One colour channel of a direct pixel: where its bits are and how many values they hold.
struct Channel {
  std::uint32_t mask = 0;  // 0: the channel is absent
  int shift = 0;
  std::uint32_t largest = 0;  // mask >> shift

  // 0 to 255; `absent` for a channel without bits.
  std::uint32_t from(std::uint32_t pixel, std::uint32_t absent) const {
    // An absent channel has largest 0, so it must return before the division.
    if (mask == 0) return absent;
    // 64 bits wide, because a channel of up to 32 bits times 255 would overflow 32. Adding half
    // the divisor rounds to nearest: 16 of 31 gives (4080 + 15) / 31 = 132.
    const std::uint64_t value = (pixel & mask) >> shift;
    return std::uint32_t((value * 255 + largest / 2) / largest);
  }
};

bool makeChannel(std::uint32_t mask, Channel& channel) {
  channel = Channel{};
  if (mask == 0) return true;
  channel.mask = mask;
  channel.shift = std::countr_zero(mask);
  channel.largest = mask >> channel.shift;
  // A run of ones plus one shares no bit with itself: 0x03E0 shifts down to 31, and 31 & 32 is 0.
  // Mask 5 gives 5 & 6 = 4 and is refused. A full 32-bit mask wraps to 0 and passes.
  return (channel.largest & (channel.largest + 1)) == 0;  // one run of set bits
}

// Filled by readLayout and only read while the rows are converted. The height is positive here;
// the sign it had in the file lives on in topDown.
struct BmpLayout {
  int width = 0;
  int height = 0;
  bool topDown = false;
  int bitsPerPixel = 0;
  std::size_t pixelsOffset = 0;
  std::size_t stride = 0;
  // Direct pixels of 16 and 32 bits.
  Channel red, green, blue, alpha;
  // Pixels of 1, 4 and 8 bits: opaque colours.
  std::vector<std::uint32_t> palette;
};

bool readMasks(const std::uint8_t* bytes, std::size_t size, std::size_t infoSize,
               std::uint32_t compression, int bitsPerPixel, BmpLayout& layout,
               std::string& reason) {
  // In the order red, green, blue, alpha. An alpha mask left at 0 makes every pixel opaque.
  std::uint32_t masks[4] = {0, 0, 0, 0};
  if (compression == kCompressionBitMasks) {
    // After a 40-byte header the three masks follow it; larger headers hold them (and, from 56
    // bytes on, the alpha mask) in the same place.
    const std::size_t at = kFileHeaderSize + 40;
    // The masks end at byte 66. Larger headers need no check here, since readLayout has already
    // found the whole header present and the smallest of them, 52 bytes, ends at that same byte.
    if (infoSize == 40 && size < at + 12) {
      reason = "bit masks are truncated";
      return false;
    }
    for (int i = 0; i < 3; ++i) masks[i] = readU32(bytes + at + 4 * i);
    if (infoSize >= 56) masks[3] = readU32(bytes + at + 12);
  } else if (bitsPerPixel == 16) {
    // Five bits for each colour; the top bit is ignored.
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;  // the fourth byte is unused
  }
  if (!makeChannel(masks[0], layout.red) || !makeChannel(masks[1], layout.green) ||
      !makeChannel(masks[2], layout.blue) || !makeChannel(masks[3], layout.alpha)) {
    reason = "bit masks are not contiguous";
    return false;
  }
  return true;
}

bool readPalette(const std::uint8_t* bytes, std::size_t size, std::size_t infoSize,
                 std::uint32_t colourCount, BmpLayout& layout, std::string& reason) {
  const std::uint32_t room = 1u << layout.bitsPerPixel;
  // A count of 0 stands for a full table, and a count above what the depth can address is cut to
  // it: at 4 bits per pixel both give 16 entries.
  const std::uint32_t count = colourCount == 0 || colourCount > room ? room : colourCount;
  const std::size_t at = kFileHeaderSize + infoSize;
  // The first test keeps the subtraction from wrapping below zero, and dividing the remaining
  // bytes avoids a product.
  if (size < at || (size - at) / 4 < count) {
    reason = "colour table is truncated";
    return false;
  }
  layout.palette.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Entries are stored blue, green, red and a spare byte, so read lowest byte first they are
    // already 0xRRGGBB; the spare byte is replaced by full alpha.
    layout.palette[i] = 0xFF000000u | (readU32(bytes + at + 4 * i) & 0xFFFFFF);
  }
  return true;
}

bool readLayout(const std::uint8_t* bytes, std::size_t size, BmpLayout& layout,
                std::string& reason) {
  // These 54 bytes cover every header field read below, the last of them ending 36 bytes into the
  // info header.
  if (size < kFileHeaderSize + 40) {
    reason = "header is truncated";
    return false;
  }
  const std::uint8_t* info = bytes + kFileHeaderSize;
  const std::uint32_t infoSize = readU32(info);
  if (infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124) {
    reason = "header of " + std::to_string(infoSize) + " bytes is not supported";
    return false;
  }
  if (size < kFileHeaderSize + infoSize) {
    reason = "header is truncated";
    return false;
  }
  // Widened before the sign is removed: a height of -2147483648 has no positive 32-bit
  // counterpart. It becomes 2147483648 here and is left for checkPictureSize to refuse, as is a
  // negative width.
  const std::int64_t width = std::int32_t(readU32(info + 4));
  const std::int64_t storedHeight = std::int32_t(readU32(info + 8));
  const std::int64_t height = storedHeight < 0 ? -storedHeight : storedHeight;
  const std::uint32_t planes = readU16(info + 12);
  const int bitsPerPixel = int(readU16(info + 14));
  const std::uint32_t compression = readU32(info + 16);
  const std::uint32_t colourCount = readU32(info + 32);

  if (!checkPictureSize(width, height, reason)) return false;
  if (planes != 1) {
    reason = "bitmap has " + std::to_string(planes) + " planes";
    return false;
  }
  if (compression != kCompressionNone && compression != kCompressionBitMasks) {
    reason = "compression " + std::to_string(compression) + " is not supported";
    return false;
  }
  const bool directBits = bitsPerPixel == 16 || bitsPerPixel == 32;
  const bool supported = compression == kCompressionBitMasks
                             ? directBits
                             : directBits || bitsPerPixel == 1 || bitsPerPixel == 4 ||
                                   bitsPerPixel == 8 || bitsPerPixel == 24;
  if (!supported) {
    reason = std::to_string(bitsPerPixel) + " bits per pixel with compression " +
             std::to_string(compression) + " is not supported";
    return false;
  }
  layout.width = int(width);
  layout.height = int(height);
  layout.topDown = storedHeight < 0;
  // Must be set before readPalette, which sizes the colour table from it.
  layout.bitsPerPixel = bitsPerPixel;
  if (directBits && !readMasks(bytes, size, infoSize, compression, bitsPerPixel, layout, reason)) {
    return false;
  }
  if (bitsPerPixel <= 8 && !readPalette(bytes, size, infoSize, colourCount, layout, reason)) {
    return false;
  }

  layout.pixelsOffset = readU32(bytes + 10);
  // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // units, so 16 bytes of which 15 are used.
  layout.stride = (std::size_t(bitsPerPixel) * std::size_t(layout.width) + 31) / 32 * 4;
  // Counts how many whole rows fit behind the offset, so no product can overflow. The stride is at
  // least 4 because the width is at least 1. The last row must have its padding too.
  if (layout.pixelsOffset > size ||
      (size - layout.pixelsOffset) / layout.stride < std::size_t(layout.height)) {
    reason = "pixel data is truncated";
    return false;
  }
  return true;
}

// The result still has straight alpha; decodeBmp premultiplies the finished frame.
std::uint32_t directPixel(const BmpLayout& layout, std::uint32_t value) {
  return layout.alpha.from(value, 255) << 24 | layout.red.from(value, 0) << 16 |
         layout.green.from(value, 0) << 8 | layout.blue.from(value, 0);
}

// Makes no bounds checks of its own: readLayout has shown that each stored row is there in full.
void readRow(const BmpLayout& layout, const std::uint8_t* source, std::uint32_t* out) {
  const int bits = layout.bitsPerPixel;
  for (int x = 0; x < layout.width; ++x) {
    switch (bits) {
      case 1:
      case 4:
      case 8: {
        const std::size_t bit = std::size_t(x) * bits;
        // The leftmost pixel sits in the highest bits of a byte. At 1 bit, pixel 10 is in byte 1
        // and shifted down by 5; at 4 bits, pixel 1 is the low half of byte 0.
        const std::uint32_t index = (source[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        // A table shorter than the depth allows can be overrun by an index; such pixels become
        // opaque black.
        out[x] = index < layout.palette.size() ? layout.palette[index] : 0xFF000000u;
        break;
      }
      case 16:
        out[x] = directPixel(layout, readU16(source + 2 * x));
        break;
      case 24: {
        const std::uint8_t* at = source + 3 * x;
        out[x] = 0xFF000000u | std::uint32_t(at[2]) << 16 | std::uint32_t(at[1]) << 8 | at[0];
        break;
      }
      default:
        out[x] = directPixel(layout, readU32(source + 4 * x));
        break;
    }
  }
}

}  // namespace

bool decodeBmp(const std::uint8_t* bytes, std::size_t size, DecodedImage& image,
               std::string& reason) {
  BmpLayout layout;
  if (!readLayout(bytes, size, layout, reason)) return false;
  DecodedFrame frame = makeFrame(layout.width, layout.height);
  for (int y = 0; y < layout.height; ++y) {
    // Output rows run top first, so in a bottom-up file of height 3 row 0 comes from stored row 2.
    const int stored = layout.topDown ? y : layout.height - 1 - y;
    readRow(layout, bytes + layout.pixelsOffset + std::size_t(stored) * layout.stride,
            frame.pixels.data() + std::size_t(y) * layout.width);
  }
  // Without an alpha mask every pixel is opaque, and premultiplying would change nothing.
  if (layout.alpha.mask != 0) premultiply(frame);
  image.frames.push_back(std::move(frame));
  return true;
}

}  // namespace decoders::detail
