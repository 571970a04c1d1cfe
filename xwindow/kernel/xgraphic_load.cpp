// Pictures decoded from files and bytes into bitmaps.
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/files.h"
#include "xwindow/kernel/decoders/image_decoder.h"
#include "xwindow/kernel/xcairo.h"
#include "xwindow/kernel/xgraphic.h"
#include "xwindow/kernel/xlog.h"

namespace {

cairo_user_data_key_t g_pixelsKey;

void freePixels(void* pixels) { delete static_cast<std::vector<std::uint32_t>*>(pixels); }

// A surface over the frame's pixels, which it takes over (no copy): the decoder's rows are Cairo
// ARGB32 rows already.
xCairoSurfacePtr surfaceFromFrame(decoders::DecodedFrame& frame) {
  auto pixels = std::make_unique<std::vector<std::uint32_t>>(std::move(frame.pixels));
  xCairoSurfacePtr surface(cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(pixels->data()), CAIRO_FORMAT_ARGB32, frame.width, frame.height,
      frame.width * 4));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(surface.get(), &g_pixelsKey, pixels.get(), freePixels) !=
          CAIRO_STATUS_SUCCESS) {
    return nullptr;
  }
  pixels.release();
  return surface;
}

}  // namespace

bool decodeGraphicFrames(const void* bytes, std::size_t size, std::vector<std::shared_ptr<xGraphic>>& frames,
                         const char* what) {
  decoders::DecodedImage image;
  std::string reason;
  // The decoder logs its reason itself.
  if (!decoders::decodeImage(static_cast<const std::uint8_t*>(bytes), size, image, reason)) return false;
  std::vector<std::shared_ptr<xGraphic>> decoded;
  for (decoders::DecodedFrame& frame : image.frames) {
    xCairoSurfacePtr surface = surfaceFromFrame(frame);
    if (!surface) {
      xLog(xLogError, "%s failed to make a bitmap of %d x %d", what, frame.width, frame.height);
      return false;
    }
    auto graphic = std::make_shared<xGraphic>();
    graphic->setBitmap(surface.release());
    decoded.push_back(std::move(graphic));
  }
  frames.insert(frames.end(), decoded.begin(), decoded.end());
  return !decoded.empty();
}

bool readPictureFile(const std::string& path, std::vector<unsigned char>& bytes, const char* what) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(open_file(path, "rb"), std::fclose);
  if (!file) {
    xLog(xLogWarning, "%s cannot open the picture file %s", what, path.c_str());
    return false;
  }
  // Read in pieces up to one byte past the limit: an over-long file is told without reading it
  // all, and a small one costs no more than its size.
  constexpr std::size_t kPiece = 256 * 1024;
  bytes.clear();
  while (bytes.size() <= decoders::kMaxFileBytes) {
    const std::size_t had = bytes.size();
    bytes.resize(had + kPiece);
    const std::size_t read = std::fread(bytes.data() + had, 1, kPiece, file.get());
    bytes.resize(had + read);
    if (read < kPiece) break;
  }
  if (std::ferror(file.get())) {
    xLog(xLogWarning, "%s cannot read the picture file %s", what, path.c_str());
    bytes.clear();
    return false;
  }
  if (bytes.size() > decoders::kMaxFileBytes) {
    xLog(xLogWarning, "%s refuses the picture file %s: over the limit of %zu bytes", what, path.c_str(),
         decoders::kMaxFileBytes);
    bytes.clear();
    return false;
  }
  return true;
}

bool xGraphic::loadFromMemory(const void* bytes, std::size_t size) {
  if (bytes == nullptr || size == 0) return false;
  setBitmap(nullptr);
  std::vector<std::shared_ptr<xGraphic>> frames;
  if (!decodeGraphicFrames(bytes, size, frames, "xGraphic::loadFromMemory")) return false;
  // The first frame's bitmap is taken over; the others go with their xGraphic.
  setBitmap(cairo_surface_reference(frames.front()->surface()));
  return true;
}

bool xGraphic::loadFromFile(const std::string& path) {
  setBitmap(nullptr);
  std::vector<unsigned char> bytes;
  if (!readPictureFile(path, bytes, "xGraphic::loadFromFile") || bytes.empty()) return false;
  std::vector<std::shared_ptr<xGraphic>> frames;
  if (!decodeGraphicFrames(bytes.data(), bytes.size(), frames, "xGraphic::loadFromFile")) return false;
  setBitmap(cairo_surface_reference(frames.front()->surface()));
  return true;
}
