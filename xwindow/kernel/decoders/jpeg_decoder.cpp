// JPEG through libjpeg-turbo, straight into native 0xAARRGGBB (JCS_EXT_BGRA on a little-endian
// machine). libjpeg reports errors by calling error_exit, which must not return: ours longjmps.
// The functions that call into libjpeg after a setjmp (the "jump zones" below) hold no object with
// a destructor and read nothing after the jump that they wrote before it; every owned resource
// lives in decodeJpeg.
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>
#include <jerror.h>

#include <bit>
#include <csetjmp>
#include <cstring>

#include "xwindow/kernel/decoders/decoder_parts.h"

namespace decoders::detail {
namespace {

constexpr J_COLOR_SPACE kNativeArgb =
    std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;

// A progressive file may repeat scans without end; each one is a pass over the whole picture.
// The same bound as the library's own TurboJPEG interface uses.
constexpr int kMaxScans = 500;

struct JpegErrors {
  jpeg_error_mgr manager;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

JpegErrors* errorsOf(j_common_ptr cinfo) { return static_cast<JpegErrors*>(cinfo->client_data); }

[[noreturn]] void onJpegError(j_common_ptr cinfo) {
  JpegErrors* errors = errorsOf(cinfo);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

// libjpeg only warns about bad or missing entropy data and goes on with grey blocks; a picture
// with holes is a failed decode here. Warnings about metadata are let through.
void onJpegMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_ARITH_BAD_CODE:
      onJpegError(cinfo);
    default:
      break;
  }
}

[[noreturn]] void failJpeg(j_common_ptr cinfo, const char* message) {
  JpegErrors* errors = errorsOf(cinfo);
  std::snprintf(errors->message, sizeof errors->message, "%s", message);
  std::longjmp(errors->jump, 1);
}

void onJpegProgress(j_common_ptr cinfo) {
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
    failJpeg(cinfo, "too many scans");
  }
}

// Jump zone: sets up the decompressor on the bytes and reads the header.
bool readJpegHeader(j_decompress_ptr cinfo, JpegErrors* errors, const std::uint8_t* bytes,
                    std::size_t size) {
  if (setjmp(errors->jump)) return false;
  jpeg_create_decompress(cinfo);
  cinfo->client_data = errors;
  cinfo->progress = &errors->progress;
  jpeg_mem_src(cinfo, bytes, static_cast<unsigned long>(size));
  jpeg_read_header(cinfo, TRUE);
  return true;
}

// Jump zone: decodes every row into `pixels`, a frame of the header's size, and reads on to the
// end marker.
bool readJpegPixels(j_decompress_ptr cinfo, JpegErrors* errors, std::uint8_t* pixels) {
  if (setjmp(errors->jump)) return false;
  cinfo->out_color_space = kNativeArgb;
  jpeg_start_decompress(cinfo);
  const auto common = reinterpret_cast<j_common_ptr>(cinfo);
  if (cinfo->output_components != 4) failJpeg(common, "unexpected output format");
  if (cinfo->output_width != cinfo->image_width || cinfo->output_height != cinfo->image_height) {
    failJpeg(common, "output size differs from the header");
  }
  const std::size_t stride = std::size_t(cinfo->output_width) * 4;
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = pixels + std::size_t(cinfo->output_scanline) * stride;
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) failJpeg(common, "Premature end of input file");
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

class JpegDecompressor {
 public:
  JpegDecompressor() {
    std::memset(&cinfo_, 0, sizeof cinfo_);
    std::memset(&errors_, 0, sizeof errors_);
    cinfo_.err = jpeg_std_error(&errors_.manager);
    errors_.manager.error_exit = onJpegError;
    errors_.manager.emit_message = onJpegMessage;
    errors_.progress.progress_monitor = onJpegProgress;
    cinfo_.client_data = &errors_;
  }
  // Safe also when creation failed half way: libjpeg frees only what it made.
  ~JpegDecompressor() { jpeg_destroy_decompress(&cinfo_); }
  JpegDecompressor(const JpegDecompressor&) = delete;
  JpegDecompressor& operator=(const JpegDecompressor&) = delete;

  j_decompress_ptr cinfo() { return &cinfo_; }
  JpegErrors* errors() { return &errors_; }

 private:
  jpeg_decompress_struct cinfo_;
  JpegErrors errors_;
};

}  // namespace

bool decodeJpeg(const std::uint8_t* bytes, std::size_t size, DecodedImage& image,
                std::string& reason) {
  JpegDecompressor decompressor;
  j_decompress_ptr cinfo = decompressor.cinfo();
  if (!readJpegHeader(cinfo, decompressor.errors(), bytes, size)) {
    reason = decompressor.errors()->message;
    return false;
  }
  if (!checkPictureSize(cinfo->image_width, cinfo->image_height, reason)) return false;

  DecodedFrame frame = makeFrame(int(cinfo->image_width), int(cinfo->image_height));
  if (!readJpegPixels(cinfo, decompressor.errors(),
                      reinterpret_cast<std::uint8_t*>(frame.pixels.data()))) {
    reason = decompressor.errors()->message;
    return false;
  }
  image.frames.push_back(std::move(frame));
  return true;
}

}  // namespace decoders::detail
