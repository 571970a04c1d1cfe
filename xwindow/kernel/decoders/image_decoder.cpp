/*
 * Picks a decoder by the leading bytes of the data, runs it and turns whatever goes wrong into one
 * line of text. Control passes from decodeImage, which resets the outputs and logs a failure, to
 * decodeBytes, which checks the input size, catches exceptions and empties a half-filled image,
 * and on to the reader of the format found. No state is kept between calls.
 */
#include "xwindow/kernel/decoders/image_decoder.h"

#include <cstring>
#include <exception>
#include <new>

#include "xwindow/kernel/decoders/decoder_parts.h"
#include "xwindow/kernel/xlog.h"

namespace decoders {
namespace {

bool startsWith(const std::uint8_t* bytes, std::size_t size, const char* signature,
                std::size_t length) {
  // The length is compared first, so a file shorter than the signature is not read past its end.
  return size >= length && std::memcmp(bytes, signature, length) == 0;
}

ImageFormat formatOf(const std::uint8_t* bytes, std::size_t size) {
  if (startsWith(bytes, size, "\x89PNG\r\n\x1a\n", 8)) return ImageFormat::Png;
  if (startsWith(bytes, size, "\xff\xd8\xff", 3)) return ImageFormat::Jpeg;
  if (startsWith(bytes, size, "GIF87a", 6) || startsWith(bytes, size, "GIF89a", 6)) {
    return ImageFormat::Gif;
  }
  if (startsWith(bytes, size, "BM", 2)) return ImageFormat::Bmp;
  return ImageFormat::Unknown;
}

bool decodeFormat(ImageFormat format, const std::uint8_t* bytes, std::size_t size,
                  DecodedImage& image, std::string& reason) {
  switch (format) {
    case ImageFormat::Png: return detail::decodePng(bytes, size, image, reason);
    case ImageFormat::Jpeg: return detail::decodeJpeg(bytes, size, image, reason);
    case ImageFormat::Gif: return detail::decodeGif(bytes, size, image, reason);
    case ImageFormat::Bmp: return detail::decodeBmp(bytes, size, image, reason);
    case ImageFormat::Unknown: break;
  }
  reason = "not a PNG, JPEG, GIF or BMP picture";
  return false;
}

bool decodeBytes(const std::uint8_t* bytes, std::size_t size, DecodedImage& image,
                 std::string& reason) {
  if (bytes == nullptr || size == 0) {
    reason = "no bytes to decode";
    return false;
  }
  if (size > kMaxFileBytes) {
    reason = "file of " + std::to_string(size) + " bytes is over the limit of " +
             std::to_string(kMaxFileBytes);
    return false;
  }
  const ImageFormat format = formatOf(bytes, size);
  bool decoded = false;
  // The reader's own reason is kept apart, so that the format's name can be put before it at the
  // end.
  std::string why;
  try {
    decoded = decodeFormat(format, bytes, size, image, why);
  } catch (const std::bad_alloc&) {
    why = "out of memory";
  } catch (const std::exception& error) {
    why = error.what();
  } catch (...) {
    why = "unexpected failure";
  }
  // A reader that reports success without a frame counts as failed, which keeps the promise of at
  // least one frame.
  if (decoded && image.frames.empty()) {
    decoded = false;
    why = "no picture in the file";
  }
  if (decoded) {
    image.format = format;
    return true;
  }
  // Drops frames finished before the failure, such as the first two of a GIF that breaks in its
  // third.
  image = DecodedImage{};
  // A recognised format gives, for example, "BMP: colour table is truncated"; an unknown one has
  // no name to put in front.
  reason = format == ImageFormat::Unknown ? why : std::string(imageFormatName(format)) + ": " + why;
  return false;
}

}  // namespace

bool decodeImage(const std::uint8_t* bytes, std::size_t size, DecodedImage& image,
                 std::string& reason) {
  // Emptied first, because the early refusals in decodeBytes return without touching the image.
  image = DecodedImage{};
  reason.clear();
  if (decodeBytes(bytes, size, image, reason)) return true;
  xLog(xLogError, "decodeImage: %s", reason.c_str());
  return false;
}

const char* imageFormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::Gif: return "GIF";
    case ImageFormat::Bmp: return "BMP";
    case ImageFormat::Unknown: break;
  }
  return "unknown";
}

}  // namespace decoders
