/*
 * Compares ARGB32 pictures within a small tolerance and leaves PNGs behind when they differ. Both
 * matchesReference overloads and matchesPicture lead to compareSurfaces, which counts the pixels
 * channelsMatch rejects and, past the allowance, writes the actual picture and a differenceImage.
 * Bare buffers are wrapped by surfaceOf without a copy, so they must outlive the surface made from
 * them. withinTolerance applies the same rule directly to packed words and touches no files.
 */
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

// Reads the environment at each call. Only the exact text "1" counts; "true" or "01" leaves the
// references alone.
bool updatingReferences() {
  const char* value = std::getenv("ZRB_UPDATE_REFERENCES");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// `stride` counts bytes and may exceed width * 4, so rows are found through it and not through the
// width. The row offset is widened before the multiplication to keep large pictures from
// overflowing int, and memcpy avoids reading a byte buffer through a wider pointer type.
std::uint32_t pixelAt(const unsigned char* data, int stride, int x, int y) {
  std::uint32_t pixel;
  std::memcpy(&pixel, data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, sizeof pixel);
  return pixel;
}

// The channels become int before the subtraction so that the difference can be negative. With a
// tolerance of 8, 0xFF182030 matches 0xFF102030 (red differs by 8), while 0xFF192030 does not (red
// differs by 9).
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
        // Alpha starts at 0x3F, a quarter of 0xFF, and the loop fades only the three colour
        // channels below it: 0xC8 becomes 0x32. No colour can then exceed the alpha, which
        // premultiplied pixels require.
        std::uint32_t faded = 0x3F000000u;
        for (int shift = 0; shift < 24; shift += 8) faded |= (((ref >> shift) & 0xFF) / 4) << shift;
        pixel = faded;
      }
      std::memcpy(outData + static_cast<std::ptrdiff_t>(y) * outStride + x * 4, &pixel, sizeof pixel);
    }
  }
  // The pixels were written directly into the buffer, so Cairo must be told before the surface is
  // used as a picture.
  cairo_surface_mark_dirty(out.get());
  return out;
}

std::filesystem::path referencePathOf(const std::string& component, const std::string& name) {
  return std::filesystem::path(ZRB_TEST_SOURCE_DIR) / component / "reference" / (name + ".png");
}

// A buffer seen as a surface; Cairo only reads it.
SurfacePtr surfaceOf(const std::uint32_t* pixels, int width, int height, int stride) {
  // The surface borrows the pixels and frees nothing of them when destroyed. Unusable dimensions
  // or stride give a surface in an error state, not a null pointer, so a caller that needs to know
  // must ask for its status.
  return SurfacePtr(cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(pixels)), CAIRO_FORMAT_ARGB32, width, height,
      stride));
}

std::string mismatchPath(const std::string& component, const std::string& file) {
  const std::filesystem::path folder = referenceMismatchFolder(component);
  std::error_code error;
  // The error-code overload does not throw, so a folder that cannot be made does not end the test
  // before its comparison is reported.
  std::filesystem::create_directories(folder, error);
  return (folder / file).string();
}

// `surface` against `expected` within the tolerance; a mismatch writes <name>_out.png and
// <name>_err.png.
::testing::AssertionResult compareSurfaces(cairo_surface_t* surface, cairo_surface_t* expected,
                                           const std::string& component, const std::string& name) {
  // Pending drawing must reach the memory before the pixels are read directly below.
  cairo_surface_flush(surface);
  cairo_surface_flush(expected);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const std::string outPath = mismatchPath(component, name + "_out.png");
  const std::string errPath = mismatchPath(component, name + "_err.png");
  const int refWidth = cairo_image_surface_get_width(expected);
  const int refHeight = cairo_image_surface_get_height(expected);
  // Pixels of pictures with different sizes cannot be paired, so this case writes only the actual
  // picture and no difference image.
  if (refWidth != width || refHeight != height) {
    cairo_surface_write_to_png(surface, outPath.c_str());
    return ::testing::AssertionFailure() << name << ": size " << width << " x " << height
                                         << ", reference " << refWidth << " x " << refHeight
                                         << " (actual picture: " << outPath << ")";
  }
  // A reference without alpha loads as RGB24, whose top byte is undefined.
  const std::uint32_t referenceAlpha =
      cairo_image_surface_get_format(expected) == CAIRO_FORMAT_RGB24 ? 0xFF000000u : 0;

  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* refData = cairo_image_surface_get_data(expected);
  const int refStride = cairo_image_surface_get_stride(expected);
  std::vector<bool> differs(static_cast<std::size_t>(width) * height, false);
  long long differing = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // For an RGB24 reference the mask forces the alpha to opaque, so the actual picture must be
      // opaque there as well to match. For ARGB32 the mask is 0 and the alpha is compared as
      // stored.
      std::uint32_t ref = pixelAt(refData, refStride, x, y) | referenceAlpha;
      if (!channelsMatch(pixelAt(data, stride, x, y), ref)) {
        differs[static_cast<std::size_t>(y) * width + x] = true;
        ++differing;
      }
    }
  }
  // Multiplying before dividing keeps the fraction, and the wide type keeps the product from
  // overflowing. At 1 per mille, 100 x 50 pixels allow 5 to differ, while a picture of fewer than
  // 1000 pixels allows none.
  const long long allowed = static_cast<long long>(width) * height * kMaxDifferingPerMille / 1000;
  if (differing <= allowed) return ::testing::AssertionSuccess();

  cairo_surface_write_to_png(surface, outPath.c_str());
  SurfacePtr difference = differenceImage(expected, width, height, differs);
  cairo_surface_write_to_png(difference.get(), errPath.c_str());
  return ::testing::AssertionFailure() << name << ": " << differing << " of " << width * height
                                       << " pixels differ by more than " << kChannelTolerance
                                       << " (at most " << allowed << " may); see " << outPath
                                       << " and " << errPath;
}

}  // namespace

// `right` and `bottom` are exclusive. In a picture 4 wide, left 1, top 0, right 3, bottom 2 copies
// words 1, 2, 5 and 6. An empty rectangle inside the picture also gives an empty result, so
// emptiness alone does not prove that the rectangle lay outside.
std::vector<std::uint32_t> croppedPicture(const std::vector<std::uint32_t>& picture, int pictureWidth,
                                          const xRect& rect) {
  // The order matters: the earlier tests establish that `bottom` is not negative before it is cast
  // to an unsigned type, where a negative value would become huge.
  const bool inside = pictureWidth > 0 && rect.left >= 0 && rect.top >= 0 && rect.left <= rect.right &&
                      rect.top <= rect.bottom && rect.right <= pictureWidth &&
                      static_cast<std::size_t>(rect.bottom) * pictureWidth <= picture.size();
  if (!inside) return {};
  std::vector<std::uint32_t> part;
  part.reserve(static_cast<std::size_t>(rect.width()) * rect.height());
  for (int y = rect.top; y < rect.bottom; ++y) {
    const auto row = picture.begin() + static_cast<std::ptrdiff_t>(y) * pictureWidth;
    part.insert(part.end(), row + rect.left, row + rect.right);
  }
  return part;
}

// Source over adds to each picture channel what its alpha lets through from beneath: 0x80800000
// over 0xFF0000FF gives about 0xFF80007F. Both inputs must hold width x height words.
std::vector<std::uint32_t> blendedOver(const std::uint32_t* picture, const std::uint32_t* beneath, int width,
                                       int height) {
  std::vector<std::uint32_t> out(beneath, beneath + static_cast<std::size_t>(width) * height);
  // Sets the alpha to full and keeps the colours, so the result stays opaque whatever is blended
  // onto it.
  for (std::uint32_t& pixel : out) pixel |= 0xFF000000u;
  // Here Cairo does write through the wrapped pointer, which is allowed because `out` is not
  // const. Painting lands directly in the vector that is returned, once flushed.
  SurfacePtr target = surfaceOf(out.data(), width, height, width * 4);
  SurfacePtr source = surfaceOf(picture, width, height, width * 4);
  cairo_t* cr = cairo_create(target.get());
  cairo_set_source_surface(cr, source.get(), 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(target.get());
  return out;
}

::testing::AssertionResult matchesPicture(const std::uint32_t* actual, const std::uint32_t* expected, int width,
                                          int height, const std::string& component, const std::string& name) {
  SurfacePtr actualSurface = surfaceOf(actual, width, height, width * 4);
  SurfacePtr expectedSurface = surfaceOf(expected, width, height, width * 4);
  return compareSurfaces(actualSurface.get(), expectedSurface.get(), component, name);
}

std::vector<std::uint32_t> referencePicture(const std::string& component, const std::string& name, int& width,
                                            int& height) {
  SurfacePtr reference(cairo_image_surface_create_from_png(referencePathOf(component, name).c_str()));
  // Cleared before the checks, so a failed read leaves the caller with 0 x 0 and not with stale
  // sizes.
  width = 0;
  height = 0;
  // An RGB24 picture is refused because the result promises meaningful alpha in each word, and
  // that format leaves the top byte undefined.
  if (cairo_surface_status(reference.get()) != CAIRO_STATUS_SUCCESS ||
      cairo_image_surface_get_format(reference.get()) != CAIRO_FORMAT_ARGB32) {
    return {};
  }
  cairo_surface_flush(reference.get());
  width = cairo_image_surface_get_width(reference.get());
  height = cairo_image_surface_get_height(reference.get());
  const unsigned char* data = cairo_image_surface_get_data(reference.get());
  const int stride = cairo_image_surface_get_stride(reference.get());
  std::vector<std::uint32_t> picture;
  picture.reserve(static_cast<std::size_t>(width) * height);
  // Copying pixel by pixel drops any padding at the row ends, giving the packed layout.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.push_back(pixelAt(data, stride, x, y));
  }
  return picture;
}

// Uses the same channel test and rounding as compareSurfaces, so a picture accepted here also
// passes matchesPicture. Sizes are not checked: both buffers must hold width x height words.
bool withinTolerance(const std::uint32_t* actual, const std::uint32_t* expected, int width, int height) {
  long long differing = 0;
  const long long count = static_cast<long long>(width) * height;
  for (long long i = 0; i < count; ++i) {
    if (!channelsMatch(actual[i], expected[i])) ++differing;
  }
  return differing <= count * kMaxDifferingPerMille / 1000;
}

std::string writeMismatchPicture(const std::uint32_t* picture, int width, int height, const std::string& component,
                                 const std::string& name) {
  // Adds no _out or _err suffix, which keeps this file apart from those a failed comparison under
  // the same name writes.
  const std::string path = mismatchPath(component, name + ".png");
  SurfacePtr surface = surfaceOf(picture, width, height, width * 4);
  cairo_surface_write_to_png(surface.get(), path.c_str());
  return path;
}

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
  const std::filesystem::path referencePath = referencePathOf(component, name);

  // Returns before any comparison, so an updating run accepts whatever was drawn. With Never the
  // code goes on to compare against the file on disk even when the variable is set.
  if (update == ReferenceUpdate::Allowed && updatingReferences()) {
    std::error_code error;
    std::filesystem::create_directories(referencePath.parent_path(), error);
    if (cairo_surface_write_to_png(surface, referencePath.c_str()) != CAIRO_STATUS_SUCCESS) {
      return ::testing::AssertionFailure() << "cannot write reference " << referencePath;
    }
    std::fprintf(stderr, "reference image written: %s\n", referencePath.c_str());
    return ::testing::AssertionSuccess();
  }

  SurfacePtr reference(cairo_image_surface_create_from_png(referencePath.c_str()));
  // Cairo reports a missing or damaged PNG through the surface's status, not through a null
  // pointer.
  if (cairo_surface_status(reference.get()) != CAIRO_STATUS_SUCCESS) {
    const std::string outPath = mismatchPath(component, name + "_out.png");
    cairo_surface_write_to_png(surface, outPath.c_str());
    return ::testing::AssertionFailure()
           << "no readable reference " << referencePath << " (actual picture: " << outPath
           << "; run with ZRB_UPDATE_REFERENCES=1 to make it)";
  }
  return compareSurfaces(surface, reference.get(), component, name);
}

::testing::AssertionResult matchesReference(const std::uint32_t* pixels, int width, int height,
                                            int stride, const std::string& component,
                                            const std::string& name, ReferenceUpdate update) {
  SurfacePtr surface = surfaceOf(pixels, width, height, stride);
  // Catches a stride or size Cairo refuses before the surface overload looks at it, so the message
  // can name the buffer's measurements.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return ::testing::AssertionFailure() << name << ": unusable buffer of " << width << " x "
                                         << height << ", stride " << stride;
  }
  return matchesReference(surface.get(), component, name, update);
}

}  // namespace testing_support
