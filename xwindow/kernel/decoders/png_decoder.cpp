// PNG through libpng. libpng reports errors by longjmp: the functions that call into it after a
// setjmp (the "jump zones" below) hold no object with a destructor and read nothing after the
// jump that they wrote before it; every owned resource lives in decodePng.
#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "xwindow/kernel/decoders/decoder_parts.h"

namespace decoders::detail {
namespace {

struct PngInput {
  const std::uint8_t* bytes;
  std::size_t size;
  std::size_t offset;
  char error[160];
};

void onPngError(png_structp png, png_const_charp message) {
  auto* input = static_cast<PngInput*>(png_get_error_ptr(png));
  std::snprintf(input->error, sizeof input->error, "%s", message);
  png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

void readPngBytes(png_structp png, png_bytep out, std::size_t length) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  if (length > input->size - input->offset) png_error(png, "file is truncated");
  std::memcpy(out, input->bytes + input->offset, length);
  input->offset += length;
}

// Jump zone: reads the chunks up to the pixel data.
bool readPngHeader(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  return true;
}

// Jump zone: every colour type and depth to 8-bit native 0xAARRGGBB (straight alpha), then all
// rows, then the chunks after them (so a file cut anywhere fails).
bool readPngPixels(png_structp png, png_infop info, png_bytepp rows, png_uint_32 width) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_expand(png);  // palette and low-depth grey to 8 bits, tRNS to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  if constexpr (std::endian::native == std::endian::little) {
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  } else {
    png_set_swap_alpha(png);
    png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != std::size_t(width) * 4) png_error(png, "unexpected row size");
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  return true;
}

class PngReader {
 public:
  explicit PngReader(PngInput* input) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, input, onPngError, onPngWarning);
    if (png_) info_ = png_create_info_struct(png_);
    if (info_) png_set_read_fn(png_, input, readPngBytes);
  }
  ~PngReader() { png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  bool ready() const { return info_ != nullptr; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

}  // namespace

bool decodePng(const std::uint8_t* bytes, std::size_t size, DecodedImage& image,
               std::string& reason) {
  PngInput input{bytes, size, 0, {}};
  PngReader reader(&input);
  if (!reader.ready()) {
    reason = "out of memory";
    return false;
  }
  if (!readPngHeader(reader.png(), reader.info())) {
    reason = input.error;
    return false;
  }
  const png_uint_32 width = png_get_image_width(reader.png(), reader.info());
  const png_uint_32 height = png_get_image_height(reader.png(), reader.info());
  if (!checkPictureSize(width, height, reason)) return false;

  DecodedFrame frame = makeFrame(int(width), int(height));
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y) {
    rows[y] = reinterpret_cast<png_bytep>(frame.pixels.data() + std::size_t(y) * width);
  }
  if (!readPngPixels(reader.png(), reader.info(), rows.data(), width)) {
    reason = input.error;
    return false;
  }
  premultiply(frame);
  image.frames.push_back(std::move(frame));
  return true;
}

}  // namespace decoders::detail
