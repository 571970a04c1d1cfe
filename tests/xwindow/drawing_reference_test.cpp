// Real Cairo output of the window surface against the reference pictures in reference/: shapes,
// gradients, nine-patch pictures and scaled bitmaps. (Run with ZRB_UPDATE_REFERENCES=1 to remake
// them after a change that is meant to show.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/image_compare.h"
#include "surface_fixture.h"
#include "xwindow/kernel/ximage.h"

namespace {

using surface_test::PaintedSurface;
using surface_test::Snapshot;

constexpr xColor kInk{0xFF202020u};
constexpr xColor kAccent{0xFF10C29Bu};
constexpr xColor kBorder{0xFFBBBBBBu};
constexpr xColor kWarm{0xFFE0602Cu};

::testing::AssertionResult matches(PaintedSurface& surface, const std::string& name) {
  // The snapshot is kept in a local so that its pixels outlive the comparison.
  const Snapshot shot = surface.snapshot();
  return testing_support::matchesReference(shot.pixels.data(), shot.width, shot.height, shot.width * 4,
                                           "xwindow", name);
}

// Gives the ten corners of a five-pointed star, the outer and inner radius taking turns every 36
// degrees. Angles start at -90 degrees, which is straight up because y grows downwards: star(30,
// 110, 24, 10) begins at (30, 86) and goes on to about (35.9, 101.9).
std::vector<xPointF> star(double cx, double cy, double outer, double inner) {
  std::vector<xPointF> points;
  for (int i = 0; i < 10; ++i) {
    const double radius = i % 2 == 0 ? outer : inner;
    const double angle = -M_PI / 2 + i * M_PI / 5;
    points.push_back({cx + radius * std::cos(angle), cy + radius * std::sin(angle)});
  }
  return points;
}

TEST(DrawingReference, Shapes) {
  PaintedSurface surface(200, 140);
  xScreen& s = surface.screen();
  s.fillRect({0, 0, 200, 140}, xColor{0xFFFFFFFFu});
  s.drawRect({6, 6, 46, 36}, kInk);
  s.fillRect({10, 10, 43, 33}, xColor{0x8010C29Bu});
  s.fillRoundRect({54, 6, 104, 36}, 8, kAccent);
  s.drawRoundRect({110, 6, 160, 36}, 8, kInk);
  s.drawRoundRectXY({166, 6, 196, 36}, 10, 4, kWarm);
  s.drawLine({6, 44}, {60, 44}, kInk);
  s.drawLine({6, 48}, {60, 70}, kInk);
  // The width stays set for what follows, here the warm line and the circle. It has to go back to
  // 1 before the ellipse, star and path outlines.
  s.setLineWidth(3);
  s.drawLine({6, 76}, {60, 76}, kWarm);
  s.drawCircle(90, 58, 14, kInk);
  s.setLineWidth(1);
  s.fillCircle(130, 58, 14, kAccent);
  s.fillEllipse(172, 58, 22, 10, kWarm);
  s.drawEllipse(172, 58, 22, 14, kInk);
  s.setFillMode(xFillAlternate);
  s.fillPolygon(star(30, 110, 24, 10), kAccent);
  s.drawPolygon(star(30, 110, 24, 10), kInk);
  s.setFillMode(xFillWinding);
  // The crossing edges make two triangles that meet at (90, 110) and run in opposite directions.
  // Winding counts of +1 and -1 are both non-zero, so both halves are filled.
  s.fillPolygon({{70, 90}, {110, 130}, {110, 90}, {70, 130}}, kWarm);
  s.drawPath({{120, 110, 0}, {130, 122, 1}, {150, 92, 1}}, kInk);  // an open check mark
  s.fillPath({{160, 130, 0}, {160, 90, 2}, {196, 90, 2}, {196, 130, 2}, {0, 0, 3}}, kBorder);
  s.drawPath({{160, 130, 0}, {160, 90, 2}, {196, 90, 2}, {196, 130, 2}, {0, 0, 3}}, kInk);
  EXPECT_TRUE(matches(surface, "shapes"));
}

TEST(DrawingReference, Gradients) {
  PaintedSurface surface(200, 100);
  xScreen& s = surface.screen();
  const std::vector<xGradientStop> twoStops = {{0, xColor{0xFFFF0000u}}, {1, xColor{0xFF0000FFu}}};
  for (int mode = 0; mode < 4; ++mode) {
    // The gradient is set while kInk is passed as well, so the picture also shows which of the two
    // the fill uses.
    s.setGradient(twoStops, mode);
    s.fillRect({mode * 50, 0, mode * 50 + 46, 30}, kInk);
  }
  s.setGradient({{0.2f, xColor{0xFFFFFFFFu}}, {0.5f, kAccent}, {0.8f, xColor{0x00000000u}}}, xGradientLeftToRight);
  s.fillRectCopy({0, 36, 200, 60}, kInk);
  s.clearGradient();
  s.fillGradientRect({0, 66, 96, 100}, kWarm, kAccent, 1);
  s.fillGradientRect({104, 66, 200, 100}, kWarm, xColor{0x20FFFFFFu}, 0);
  EXPECT_TRUE(matches(surface, "gradients"));
}

// A 24 x 24 nine-patch with a 4-pixel frame: rows and columns 8 to 16 stretch.
xImage frameNinePatch(const char* name) {
  xImage image;
  // EXPECT rather than ASSERT, because ASSERT_TRUE returns without a value and cannot be used in a
  // function that returns an image.
  EXPECT_TRUE(image.createBitmap(24, 24));
  cairo_surface_t* bitmap = image.bitmap()->surface();
  cairo_t* cr = cairo_create(bitmap);
  cairo_set_source_rgb(cr, 0, 0, 0);
  // Black marks in the outermost row and column name the stretching band, pixels 8 to 15 across
  // and down. They must be in the bitmap before detectNinePatch looks at it.
  cairo_rectangle(cr, 8, 0, 8, 1);
  cairo_rectangle(cr, 0, 8, 1, 8);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.2, 0.3, 0.8);
  cairo_rectangle(cr, 1, 1, 22, 22);
  cairo_fill(cr);
  cairo_set_source_rgba(cr, 0.95, 0.95, 0.6, 0.7);
  cairo_rectangle(cr, 5, 5, 14, 14);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.9, 0.2, 0.2);
  cairo_rectangle(cr, 2, 2, 2, 2);
  cairo_rectangle(cr, 20, 20, 2, 2);
  cairo_fill(cr);
  cairo_destroy(cr);
  image.detectNinePatch(name);
  return image;
}

TEST(DrawingReference, NinePatchAndScaledBitmaps) {
  PaintedSurface surface(200, 120);
  xScreen& s = surface.screen();
  s.fillRect({0, 0, 200, 120}, xColor{0xFFFFFFFFu});
  const xImage patch = frameNinePatch("frame.9.png");
  ASSERT_TRUE(patch.ninePatch());
  s.drawImage({4, 4, 104, 44}, patch);
  s.drawImage({110, 4, 126, 60}, patch);
  s.drawImage({132, 4, 140, 12}, patch);  // smaller than the fixed parts
  // The pixels and the drawn size, 100 x 40, are the same as for the first patch, so a difference
  // between the two can come only from the name.
  const xImage filled = frameNinePatch("frame.c.9.png");
  s.drawImage({4, 50, 104, 90}, filled);

  xImage picture;
  ASSERT_TRUE(picture.createBitmap(8, 8));
  cairo_t* cr = cairo_create(picture.bitmap()->surface());
  for (int i = 0; i < 4; ++i) {
    // Bit 0 of i picks the column and the red channel, bit 1 the row and the green one: i = 2 is
    // the lower left quarter in (0, 1, 0.5).
    cairo_set_source_rgb(cr, i & 1, (i >> 1) & 1, 0.5);
    cairo_rectangle(cr, (i & 1) * 4, (i >> 1) * 4, 4, 4);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  s.drawImage({150, 4, 158, 12}, picture);
  s.drawImage({150, 20, 162, 32}, picture);  // x 1.5
  s.drawImage({166, 4, 198, 36}, picture);   // x 4
  xImage resized;
  ASSERT_TRUE(picture.copyResized(resized, {30, 20}));
  // Drawn at its own 30 x 20 size, so the only scaling in view is the one copyResized did, 3.75
  // across and 2.5 down.
  s.drawImage({110, 70, 140, 90}, resized);
  s.fillRoundRectImage({150, 70, 198, 116}, 10, picture);
  EXPECT_TRUE(matches(surface, "nine_patch"));
}

}  // namespace
