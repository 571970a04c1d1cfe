// Fixture icons (icons/: arcs, gradients, transforms with groups and use) loaded through the
// window manager at each display scale, drawn as vectors and rasterised, against the same
// reference pictures. (ZRB_UPDATE_REFERENCES=1 remakes them after a change that is meant to show.)
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "support/image_compare.h"
#include "xwindow/kernel/xpainter.h"
#include "xwindow/kernel/xsvg_draw.h"
#include "xwindow/kernel/xsvg_image.h"
#include "xwindow/surface_fixture.h"
#include "xwindow/svg/svg_fixture.h"

namespace {

// Each parameter pairs an icon name with a display scale. Both tests build the same picture name
// from it, so drawing as vectors and rasterising first have to match one and the same reference.
class SvgReference : public ::testing::TestWithParam<std::tuple<std::string, float>> {
 protected:
  xImage load() {
    xImage image;
    // A gtest ASSERT needs a function returning void, so a failed load is only recorded here and
    // the test goes on with the image as it stands.
    EXPECT_TRUE(windowManager_.loadImage(icon() + ".svg", image, scale()));
    return image;
  }
  const std::string& icon() const { return std::get<0>(GetParam()); }
  float scale() const { return std::get<1>(GetParam()); }
  // The scale becomes a whole percentage: "arcs" at 1.25 gives "svg_arcs_125".
  std::string referenceName() const {
    return "svg_" + icon() + "_" + std::to_string(static_cast<int>(scale() * 100));
  }

  // Declared before the reference below, which is bound from it: members are initialised in this
  // order.
  svg_test::ScopedIconResources resources_;
  xWindowManager& windowManager_ = resources_.windowManager();
};

TEST_P(SvgReference, AsVectors) {
  xImage image = load();
  const int width = image.width();
  const int height = image.height();
  // The icons are 32 units wide, so 1.25 must give 40 pixels and 1.5 must give 48. A wrong size
  // ends the test before anything is painted.
  ASSERT_EQ(width, static_cast<int>(32 * scale()));
  surface_test::PaintedSurface surface(width, height);
  xPainter painter(&surface.screen(), {0, 0, width, height}, xRegion({0, 0, width, height}));
  painter.drawImage({0, 0, width, height}, image);
  const surface_test::Snapshot shot = surface.snapshot();
  EXPECT_TRUE(testing_support::matchesReference(shot.pixels.data(), width, height, width * 4, "xwindow",
                                                referenceName()));
}

TEST_P(SvgReference, Rasterised) {
  xImage image = load();
  // Works on the image in place. The bitmap is checked before it is dereferenced below.
  ASSERT_TRUE(rasterizeSvgImage(image));
  ASSERT_TRUE(image.bitmap());
  EXPECT_TRUE(testing_support::matchesReference(image.bitmap()->surface(), "xwindow", referenceName()));
}

INSTANTIATE_TEST_SUITE_P(Icons, SvgReference,
                         ::testing::Combine(::testing::Values("arcs", "gradients", "transforms"),
                                            ::testing::Values(1.0f, 1.25f, 1.5f, 2.0f)),
                         [](const auto& info) {
                           // gtest allows only letters, digits and underscores in these names, so
                           // the scale is written as 125 and not as 1.25.
                           return std::get<0>(info.param) + "_" +
                                  std::to_string(static_cast<int>(std::get<1>(info.param) * 100));
                         });

}  // namespace
