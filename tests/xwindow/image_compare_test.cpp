// The reference-image helper itself: a comparator that passed everything would hide every drawing
// fault, so its tolerance is checked at both sides of the line.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "support/image_compare.h"

namespace {

using testing_support::kChannelTolerance;
using testing_support::matchesReference;

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

constexpr int kWidth = 40;
constexpr int kHeight = 30;  // 1200 pixels: one may differ, two may not

// Opaque colour bands, a half-transparent square and a transparent corner.
SurfacePtr pattern() {
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight));
  auto* pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface.get()));
  const int wordsPerRow = cairo_image_surface_get_stride(surface.get()) / 4;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint32_t pixel = 0xFF000000u | (x * 6u) << 16 | (y * 8u) << 8 | 0x40u;
      if (x >= 10 && x < 20 && y >= 10 && y < 20) pixel = 0x80402010u;
      if (x < 5 && y < 5) pixel = 0;
      pixels[y * wordsPerRow + x] = pixel;
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

// Adds `delta` to the blue channel of the first `count` opaque pixels of row 25.
void disturb(cairo_surface_t* surface, int count, int delta) {
  cairo_surface_flush(surface);
  auto* pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface));
  const int wordsPerRow = cairo_image_surface_get_stride(surface) / 4;
  for (int x = 0; x < count; ++x) pixels[25 * wordsPerRow + x] += static_cast<std::uint32_t>(delta);
  cairo_surface_mark_dirty(surface);
}

class ImageCompare : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reference is (re)made only by this first, correct picture; the wrong pictures below
    // must never be written over it.
    ASSERT_TRUE(matchesReference(pattern().get(), "xwindow", "compare_self_check"));
    unsetenv("ZRB_UPDATE_REFERENCES");
  }
  void TearDown() override {
    std::error_code error;
    for (const char* suffix : {"_out.png", "_err.png"}) {
      std::filesystem::remove(
          std::filesystem::path(testing_support::referenceMismatchFolder("xwindow")) /
              (std::string("compare_self_check") + suffix),
          error);
    }
    std::filesystem::remove(
        std::filesystem::path(testing_support::referenceMismatchFolder("xwindow")) /
            "no_such_reference_out.png",
        error);
  }
  static bool mismatchWritten(const char* suffix) {
    return std::filesystem::exists(
        std::filesystem::path(testing_support::referenceMismatchFolder("xwindow")) /
        (std::string("compare_self_check") + suffix));
  }
};

// The steps run in turn in one test: they share the reference's mismatch pictures, which tests
// running side by side would write and remove under each other.
TEST_F(ImageCompare, ToleranceSizeAndMissingReference) {
  {
    SCOPED_TRACE("within the tolerance");
    SurfacePtr oneOff = pattern();
    disturb(oneOff.get(), 1, 100);  // one pixel in 1200 far off
    EXPECT_TRUE(matchesReference(oneOff.get(), "xwindow", "compare_self_check"));

    SurfacePtr allSlightlyOff = pattern();
    disturb(allSlightlyOff.get(), kWidth, kChannelTolerance);
    EXPECT_TRUE(matchesReference(allSlightlyOff.get(), "xwindow", "compare_self_check"));
    EXPECT_FALSE(mismatchWritten("_out.png"));
  }
  {
    SCOPED_TRACE("beyond the tolerance");
    SurfacePtr twoOff = pattern();
    disturb(twoOff.get(), 2, kChannelTolerance + 1);
    EXPECT_FALSE(matchesReference(twoOff.get(), "xwindow", "compare_self_check"));
    EXPECT_TRUE(mismatchWritten("_out.png"));
    EXPECT_TRUE(mismatchWritten("_err.png"));
  }
  {
    SCOPED_TRACE("another size and a missing reference");
    SurfacePtr larger(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth + 1, kHeight));
    EXPECT_FALSE(matchesReference(larger.get(), "xwindow", "compare_self_check"));
    EXPECT_FALSE(matchesReference(pattern().get(), "xwindow", "no_such_reference"));
  }
}

}  // namespace
