// Image decoders: the bytes of a PNG, JPEG, GIF or BMP file turned into pixels that Cairo paints
// as they are.
//
// The format is chosen by the bytes' signature, never by a file name. Every frame is
// CAIRO_FORMAT_ARGB32 data: one native-endian uint32 0xAARRGGBB per pixel with premultiplied
// alpha, rows top first, stride width * 4 bytes (hand pixels.data() to
// cairo_image_surface_create_for_data, or copy it row by row).
//
// A GIF gives one frame per image in the file, each the size of the whole picture and already
// composed over the frames before it (transparency and disposal applied, "background" disposal
// clearing to transparent), each with its own delay; every other format gives one frame.
//
// The bytes are untrusted. Sizes are checked against the limits below from the header, before
// any pixel memory is allocated. Truncated, corrupt and unknown bytes fail; a decode that fails
// never gives pixels. A failure is logged through the toolkit's log hook as an error
// ("decodeImage: " and the reason) and its reason handed back for the caller's own message. No
// exception leaves decodeImage. Safe to call from several threads at once on different images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace decoders {

// The largest picture: width and height each at most this many pixels.
inline constexpr int kMaxImageSide = 8192;
// The largest file handed to decodeImage.
inline constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;
// All frames of one picture together, at 4 bytes a pixel (an animation stops being decoded, and
// fails, when its next frame would pass this).
inline constexpr std::size_t kMaxFramesBytes = std::size_t{256} << 20;

enum class ImageFormat { Unknown, Png, Jpeg, Gif, Bmp };

struct DecodedFrame {
  int width = 0;   // pixels, 1 to kMaxImageSide
  int height = 0;
  // How long the frame shows in an animation, in milliseconds, as the file says (a GIF's
  // hundredths of a second x 10; 0 when the file gives none, and for every other format).
  int delayMs = 0;
  std::vector<std::uint32_t> pixels;  // width * height premultiplied 0xAARRGGBB, row by row
};

struct DecodedImage {
  ImageFormat format = ImageFormat::Unknown;
  std::vector<DecodedFrame> frames;  // at least one after a successful decode, all the same size
};

// Decodes `size` bytes at `bytes` into `image`. True with at least one frame. False with `image`
// emptied (no frames, format Unknown) and `reason` saying why in one English line that starts
// with the format when it was recognised, e.g. "PNG: picture of 100000 x 100000 pixels is over
// the limit of 8192 x 8192".
bool decodeImage(const std::uint8_t* bytes, std::size_t size, DecodedImage& image,
                 std::string& reason);

// "PNG", "JPEG", "GIF", "BMP", or "unknown".
const char* imageFormatName(ImageFormat format);

}  // namespace decoders
