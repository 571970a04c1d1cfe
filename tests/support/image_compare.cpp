#include "support/image_compare.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace testing_support {
namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

bool updatingReferences() {
  const char* value = std::getenv("ZRB_UPDATE_REFERENCES");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

std::uint32_t pixelAt(const unsigned char* data, int stride, int x, int y) {
  std::uint32_t pixel;
  std::memcpy(&pixel, data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, sizeof pixel);
  return pixel;
}

bool channelsMatch(std::uint32_t a, std::uint32_t b) {
  for (int shift = 0; shift < 32; shift += 8) {
    int difference = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(difference) > kChannelTolerance) return false;
  }
  return true;
}

// Red where `differs`, elsewhere the reference at a quarter of its strength.
SurfacePtr differenceImage(cairo_surface_t* reference, int width, int height,
                           const std::vector<bool>& differs) {
  SurfacePtr out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  const unsigned char* refData = cairo_image_surface_get_data(reference);
  int refStride = cairo_image_surface_get_stride(reference);
  unsigned char* outData = cairo_image_surface_get_data(out.get());
  int outStride = cairo_image_surface_get_stride(out.get());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint32_t pixel = 0xFFFF0000u;
      if (!differs[static_cast<std::size_t>(y) * width + x]) {
        std::uint32_t ref = pixelAt(refData, refStride, x, y);
        std::uint32_t faded = 0x3F000000u;
        for (int shift = 0; shift < 24; shift += 8) faded |= (((ref >> shift) & 0xFF) / 4) << shift;
        pixel = faded;
      }
      std::memcpy(outData + static_cast<std::ptrdiff_t>(y) * outStride + x * 4, &pixel, sizeof pixel);
    }
  }
  cairo_surface_mark_dirty(out.get());
  return out;
}

}  // namespace

std::string referenceMismatchFolder(const std::string& component) {
  return (std::filesystem::path(ZRB_TEST_OUTPUT_DIR) / component).string();
}

::testing::AssertionResult matchesReference(cairo_surface_t* surface, const std::string& component,
                                            const std::string& name, ReferenceUpdate update) {
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
    return ::testing::AssertionFailure() << name << ": not an ARGB32 image surface";
  }
  cairo_surface_flush(surface);
  const std::filesystem::path referencePath =
      std::filesystem::path(ZRB_TEST_SOURCE_DIR) / component / "reference" / (name + ".png");

  if (update == ReferenceUpdate::Allowed && updatingReferences()) {
    std::error_code error;
    std::filesystem::create_directories(referencePath.parent_path(), error);
    if (cairo_surface_write_to_png(surface, referencePath.c_str()) != CAIRO_STATUS_SUCCESS) {
      return ::testing::AssertionFailure() << "cannot write reference " << referencePath;
    }
    std::fprintf(stderr, "reference image written: %s\n", referencePath.c_str());
    return ::testing::AssertionSuccess();
  }

  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const std::filesystem::path folder = referenceMismatchFolder(component);
  std::error_code folderError;
  std::filesystem::create_directories(folder, folderError);
  const std::string outPath = (folder / (name + "_out.png")).string();
  const std::string errPath = (folder / (name + "_err.png")).string();

  SurfacePtr reference(cairo_image_surface_create_from_png(referencePath.c_str()));
  if (cairo_surface_status(reference.get()) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_write_to_png(surface, outPath.c_str());
    return ::testing::AssertionFailure()
           << "no readable reference " << referencePath << " (actual picture: " << outPath
           << "; run with ZRB_UPDATE_REFERENCES=1 to make it)";
  }
  const int refWidth = cairo_image_surface_get_width(reference.get());
  const int refHeight = cairo_image_surface_get_height(reference.get());
  if (refWidth != width || refHeight != height) {
    cairo_surface_write_to_png(surface, outPath.c_str());
    return ::testing::AssertionFailure() << name << ": size " << width << " x " << height
                                         << ", reference " << refWidth << " x " << refHeight
                                         << " (actual picture: " << outPath << ")";
  }
  // A reference without alpha loads as RGB24, whose top byte is undefined.
  const std::uint32_t referenceAlpha =
      cairo_image_surface_get_format(reference.get()) == CAIRO_FORMAT_RGB24 ? 0xFF000000u : 0;

  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* refData = cairo_image_surface_get_data(reference.get());
  const int refStride = cairo_image_surface_get_stride(reference.get());
  std::vector<bool> differs(static_cast<std::size_t>(width) * height, false);
  long long differing = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint32_t ref = pixelAt(refData, refStride, x, y) | referenceAlpha;
      if (!channelsMatch(pixelAt(data, stride, x, y), ref)) {
        differs[static_cast<std::size_t>(y) * width + x] = true;
        ++differing;
      }
    }
  }
  const long long allowed = static_cast<long long>(width) * height * kMaxDifferingPerMille / 1000;
  if (differing <= allowed) return ::testing::AssertionSuccess();

  cairo_surface_write_to_png(surface, outPath.c_str());
  SurfacePtr difference = differenceImage(reference.get(), width, height, differs);
  cairo_surface_write_to_png(difference.get(), errPath.c_str());
  return ::testing::AssertionFailure() << name << ": " << differing << " of " << width * height
                                       << " pixels differ by more than " << kChannelTolerance
                                       << " (at most " << allowed << " may); see " << outPath
                                       << " and " << errPath;
}

::testing::AssertionResult matchesReference(const std::uint32_t* pixels, int width, int height,
                                            int stride, const std::string& component,
                                            const std::string& name, ReferenceUpdate update) {
  // Cairo only reads the buffer here.
  SurfacePtr surface(cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(pixels)), CAIRO_FORMAT_ARGB32,
      width, height, stride));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return ::testing::AssertionFailure() << name << ": unusable buffer of " << width << " x "
                                         << height << ", stride " << stride;
  }
  return matchesReference(surface.get(), component, name, update);
}

}  // namespace testing_support
