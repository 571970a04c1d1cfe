// What the window surface's shapes cover, pixel by pixel, on a Cairo ARGB32 buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/xgeometry_print.h"
#include "surface_fixture.h"

namespace {

using surface_test::PaintedSurface;
using surface_test::Snapshot;

// Draws shapes through a surface's screen on a small in-memory buffer, takes a snapshot and checks
// it by painted bounds, painted count or single pixels. The table of extents feeds one
// parameterised test; the other tests set up a scene by hand. Line width, fill mode and gradient
// stay on a screen until changed, so each test builds its own surface, and the loops over modes
// build one per round. Snapshot pixels are premultiplied ARGB, and a value of 0 means untouched.
// Exact comparison is used where a pixel is fully covered by one colour, and near() where blending
// or interpolation rounds.
constexpr xColor kBlack{0xFF000000u};
constexpr xColor kRed{0xFFFF0000u};
constexpr xColor kGreen{0xFF00FF00u};
constexpr xColor kBlue{0xFF0000FFu};
constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;

// Eight padded digits keep a zero alpha visible, as in 0x00FF0000. The text needs 2 + 8 characters
// and a terminator, 11 bytes, so 16 are enough.
std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Every channel within `tolerance`.
::testing::AssertionResult near(std::uint32_t actual, std::uint32_t expected, int tolerance) {
  // Channels are compared byte by byte because a difference of the whole numbers would mislead:
  // 0x00000100 and 0x000000FF differ by 1 as integers but by 255 in the lowest channel.
  for (int shift = 0; shift < 32; shift += 8) {
    const int a = static_cast<int>((actual >> shift) & 0xFF);
    const int e = static_cast<int>((expected >> shift) & 0xFF);
    // The tolerance is inclusive: with a tolerance of 1, 0x7F against 0x80 passes. The first
    // channel out of range ends the check, and the message shows both whole pixels.
    if (std::abs(a - e) > tolerance) {
      return ::testing::AssertionFailure() << hex(actual) << " is not within " << tolerance << " of " << hex(expected);
    }
  }
  return ::testing::AssertionSuccess();
}

// ---- Extents: where each shape lands on the pixel grid ----

struct ExtentCase {
  const char* name;
  // A plain function pointer, so a lambda in the table must not capture anything. It draws with
  // the line width and fill mode of a new surface.
  void (*draw)(xScreen& screen);
  // Right and bottom are exclusive: {5, 5, 15, 12} means columns 5 to 14 and rows 5 to 11, 10 x 7
  // = 70 pixels.
  xRect bounds;      // of every painted pixel
  int paintedCount;  // -1: not checked
};

// Counts are worked out by hand where the shape is made of straight rows and columns. The drawRect
// outline is 11 wide and 8 high: two rows of 11, then two sides of 6 without the corners, 34 in
// all. The polyline has 11 pixels across and 7 down that share the corner, so 17. Rows with
// corners, curves or a slope carry -1 and are checked by their bounds alone.
const ExtentCase kExtents[] = {
    // The outline runs through the edge pixels' centres: (w + 1) x (h + 1), hollow.
    {"drawRect", [](xScreen& s) { s.drawRect({5, 5, 15, 12}, kBlack); }, {5, 5, 16, 13}, 2 * 11 + 2 * 6},
    {"fillRect", [](xScreen& s) { s.fillRect({5, 5, 15, 12}, kBlack); }, {5, 5, 15, 12}, 70},
    {"fillRectCopy", [](xScreen& s) { s.fillRectCopy({5, 5, 15, 12}, kBlack); }, {5, 5, 15, 12}, 70},
    {"fillGradientRect", [](xScreen& s) { s.fillGradientRect({5, 5, 15, 12}, kRed, kBlue, 1); }, {5, 5, 15, 12}, 70},
    // Rounded rectangles stay inside w x h.
    {"drawRoundRect", [](xScreen& s) { s.drawRoundRect({5, 5, 25, 20}, 4, kBlack); }, {5, 5, 25, 20}, -1},
    {"fillRoundRect", [](xScreen& s) { s.fillRoundRect({5, 5, 25, 20}, 4, kBlack); }, {5, 5, 25, 20}, -1},
    {"drawRoundRectXY", [](xScreen& s) { s.drawRoundRectXY({5, 5, 25, 20}, 6, 3, kBlack); }, {5, 5, 25, 20}, -1},
    {"fillRoundRectXY", [](xScreen& s) { s.fillRoundRectXY({5, 5, 25, 20}, 6, 3, kBlack); }, {5, 5, 25, 20}, -1},
    // A one-pixel line covers both end points.
    {"horizontal line", [](xScreen& s) { s.drawLine({5, 10}, {20, 10}, kBlack); }, {5, 10, 21, 11}, 16},
    {"vertical line", [](xScreen& s) { s.drawLine({7, 3}, {7, 9}, kBlack); }, {7, 3, 8, 10}, 7},
    {"diagonal line", [](xScreen& s) { s.drawLine({5, 5}, {15, 15}, kBlack); }, {5, 5, 16, 16}, -1},
    {"polyline", [](xScreen& s) { s.drawPolyline({{2, 2}, {12, 2}, {12, 8}}, kBlack); }, {2, 2, 13, 9}, 17},
    // A circle of radius r around (cx, cy) spans [cx - r, cx + r).
    {"fillCircle", [](xScreen& s) { s.fillCircle(20, 20, 5, kBlack); }, {15, 15, 25, 25}, -1},
    {"drawCircle", [](xScreen& s) { s.drawCircle(20, 20, 5, kBlack); }, {15, 15, 25, 25}, -1},
    {"fillEllipse", [](xScreen& s) { s.fillEllipse(20, 20, 8, 3, kBlack); }, {12, 17, 28, 23}, -1},
    {"drawEllipse", [](xScreen& s) { s.drawEllipse(20, 20, 8, 3, kBlack); }, {12, 17, 28, 23}, -1},
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// ExtentCase. Without it a failure would print the row as raw bytes.
void PrintTo(const ExtentCase& c, std::ostream* out) { *out << c.name; }

// The fixture holds no state: a row is the whole input and the test body makes its own surface, so
// the rows can run in any order.
class ShapeExtents : public ::testing::TestWithParam<ExtentCase> {};

// The surface is larger than the widest row needs (28 columns, 25 rows), so a shape that spills
// over its right or bottom edge shows up as wrong bounds instead of being cut off by the buffer.
TEST_P(ShapeExtents, CoverTheDesignsPixels) {
  PaintedSurface surface(40, 40);
  GetParam().draw(surface.screen());
  const Snapshot shot = surface.snapshot();
  EXPECT_EQ(shot.paintedBounds(), GetParam().bounds);
  if (GetParam().paintedCount >= 0) {
    EXPECT_EQ(shot.paintedCount(), GetParam().paintedCount);
  }
}

// Test names may hold only letters, digits and underscores, so "horizontal line" becomes
// "horizontal_line". Names must also differ from each other after this replacement, which matters
// when a row is added.
INSTANTIATE_TEST_SUITE_P(Surface, ShapeExtents, ::testing::ValuesIn(kExtents),
                         [](const ::testing::TestParamInfo<ExtentCase>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             // The cast is needed because isalnum is undefined for a negative char
                             // other than EOF.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// Three shapes share one surface but not their pixels: the outline lies in the top left, the line
// from row 20 down, and the circle in columns 24 to 35 and rows 4 to 15. That lets one snapshot
// answer for both kinds of edge.
TEST(SurfaceShapes, AliasedShapesAreSolidAndSmoothedShapesAreNot) {
  PaintedSurface surface(40, 40);
  surface.screen().drawRect({2, 2, 10, 10}, kBlack);
  surface.screen().drawLine({2, 20}, {30, 28}, kBlack);
  surface.screen().fillCircle(30, 10, 6, kBlack);
  const Snapshot shot = surface.snapshot();
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      // These two areas hold the outline and the line and leave the circle out, whose partly
      // covered rim would fail the check for solid pixels.
      if ((y < 12 && x < 20) || y >= 20) {
        // Outline and line: every pixel fully painted or untouched.
        const std::uint32_t pixel = shot.at(x, y);
        EXPECT_TRUE(pixel == 0 || pixel == kOpaqueBlack) << x << ", " << y << ": " << hex(pixel);
      }
    }
  }
  // The circle's rim is partly covered; its centre fully.
  EXPECT_EQ(shot.at(30, 10), kOpaqueBlack);
  // The scan follows the row and the column through the circle's centre, from 30 - 6 to 30 + 6 and
  // from 10 - 6 to 10 + 6. One pixel with an alpha between 1 and 254 is enough to show smoothing.
  bool partial = false;
  for (int x = 24; x < 36; ++x) partial |= (shot.at(x, 10) >> 24) > 0 && (shot.at(x, 10) >> 24) < 255;
  for (int y = 4; y < 16; ++y) partial |= (shot.at(30, y) >> 24) > 0 && (shot.at(30, y) >> 24) < 255;
  EXPECT_TRUE(partial);
}

TEST(SurfaceShapes, WiderLinesAndOutlines) {
  PaintedSurface surface(40, 40);
  surface.screen().setLineWidth(3);
  surface.screen().drawRect({10, 10, 20, 20}, kBlack);
  const Snapshot shot = surface.snapshot();
  // A 3-pixel pen centred on the edge pixels: one pixel more on each side.
  EXPECT_EQ(shot.paintedBounds(), (xRect{9, 9, 22, 22}));
  // The left edge is centred on column 10 and covers columns 9, 10 and 11. So column 11 is the
  // last solid one and column 12 is already the hollow inside.
  EXPECT_EQ(shot.at(11, 15), kOpaqueBlack);
  EXPECT_EQ(shot.at(12, 15), 0u);
}

// ---- Zero and negative sizes ----

TEST(SurfaceShapes, ZeroRadiiAndEmptyShapesDrawNothingAndLeaveTheSurfaceUsable) {
  PaintedSurface surface(40, 40);
  xScreen& screen = surface.screen();
  // The refused calls cover a zero radius, a negative radius, an ellipse with one zero half-axis,
  // a zero width, a right edge left of the left edge, and empty point lists. The count is taken
  // once after the ten calls, so if one of them paints, the call at fault has to be found by hand.
  screen.fillCircle(20, 20, 0, kBlack);
  screen.drawCircle(20, 20, -3, kBlack);
  screen.fillEllipse(20, 20, 5, 0, kBlack);
  screen.drawEllipse(20, 20, 0, 5, kBlack);
  screen.fillRect({10, 10, 10, 20}, kBlack);
  // Both sides are reversed here: right - left and bottom - top are 5 - 10 = -5. The call must not
  // swap them and fill the square between.
  screen.fillRectCopy({10, 10, 5, 5}, kBlack);
  screen.fillRoundRect({10, 10, 5, 20}, 3, kBlack);
  screen.drawRect({10, 10, 5, 20}, kBlack);
  screen.drawPolygon({}, kBlack);
  screen.fillPath({}, kBlack);
  EXPECT_EQ(surface.snapshot().paintedCount(), 0);
  // The drawing context is not broken by what was refused.
  screen.fillRect({0, 0, 2, 2}, kBlack);
  // A Cairo context that has met an error, such as a scale by zero, ignores later drawing. Four
  // pixels from a 2 x 2 fill show that none of the calls above left it in that state.
  EXPECT_EQ(surface.snapshot().paintedCount(), 4);
}

TEST(SurfaceShapes, ARadiusOfZeroIsASquareCorner) {
  PaintedSurface rounded(30, 30);
  rounded.screen().fillRoundRect({5, 5, 25, 25}, 6, kBlack);
  PaintedSurface square(30, 30);
  square.screen().fillRoundRect({5, 5, 25, 25}, 0, kBlack);
  square.screen().fillRoundRectXY({5, 5, 25, 25}, 0, 6, kBlack);
  // Pixel (6, 6) is one step in from the corner along the diagonal. A radius of 6 cuts it off,
  // while a square corner covers it.
  EXPECT_EQ(rounded.snapshot().at(6, 6), 0u);
  EXPECT_NE(square.snapshot().at(6, 6), 0u);
  EXPECT_NE(square.snapshot().at(5, 5), 0u);  // the corner pixel, partly inside
}

// ---- Blending ----

TEST(SurfaceShapes, CopyReplacesAndFillBlends) {
  // The colour is given straight, not premultiplied: full red at alpha 0x80, which is 128 / 255 or
  // about one half.
  const xColor halfRed{0x80FF0000u};
  PaintedSurface surface(20, 10);
  xScreen& screen = surface.screen();
  // A blue ground goes down first, then four strips of five columns each get one combination: half
  // red filled, half red copied, transparent filled, transparent copied. Each strip is read at its
  // middle column, away from its neighbours.
  screen.fillRect({0, 0, 20, 10}, kBlue);
  screen.fillRect({0, 0, 5, 10}, halfRed);
  screen.fillRectCopy({5, 0, 10, 10}, halfRed);
  screen.fillRect({10, 0, 15, 10}, xColor{0});
  screen.fillRectCopy({15, 0, 20, 10}, xColor{0});
  const Snapshot shot = surface.snapshot();
  // Red is 255 * 128 / 255 = 0x80, blue keeps the remaining 127 = 0x7F, and alpha stays full
  // because the ground was opaque.
  EXPECT_TRUE(near(shot.at(2, 5), 0xFF80007F, 1));  // red half over blue
  EXPECT_TRUE(near(shot.at(7, 5), 0x80800000, 1));  // premultiplied half red, blue gone
  EXPECT_EQ(shot.at(12, 5), 0xFF0000FFu);           // a transparent fill changes nothing
  EXPECT_EQ(shot.at(17, 5), 0u);                    // a transparent copy clears
}

TEST(SurfaceShapes, AnOpaqueOutlineReplacesAndATranslucentOneBlends) {
  PaintedSurface surface(30, 10);
  xScreen& screen = surface.screen();
  screen.fillRectCopy({0, 0, 30, 10}, xColor{0x40000000u});
  // The ground is a quarter black. Any trace of it under the opaque outline would darken the red
  // or change the alpha, so the pixel on the left edge is compared exactly.
  screen.drawRect({1, 1, 8, 8}, kRed);
  // Over a black ground only the alpha gains: 0x80 plus half of 0x40 is 0xA0, while the
  // premultiplied red stays at 0x80.
  screen.drawRect({11, 1, 18, 8}, xColor{0x80FF0000u});
  const Snapshot shot = surface.snapshot();
  EXPECT_EQ(shot.at(1, 4), 0xFFFF0000u);
  EXPECT_TRUE(near(shot.at(11, 4), 0xA0800000u, 1));  // 0.5 + 0.25 * 0.5 alpha
}

// ---- Fill rules ----

std::vector<xPointF> pentagram(double cx, double cy, double radius) {
  std::vector<xPointF> points;
  for (int i = 0; i < 5; ++i) {
    // Rows grow downwards, so -pi/2 is the topmost tip. Each step of 144 degrees skips one tip,
    // which makes the edges cross and encloses the centre twice. With centre (30, 30) and radius
    // 25 the first point is (30, 5).
    const double angle = -M_PI / 2 + i * 4 * M_PI / 5;  // every second tip
    points.push_back({cx + radius * std::cos(angle), cy + radius * std::sin(angle)});
  }
  return points;
}

TEST(SurfaceShapes, EvenOddLeavesTheStarsCentreOpenWindingFillsIt) {
  for (int mode : {xFillAlternate, xFillWinding}) {
    PaintedSurface surface(60, 60);
    surface.screen().setFillMode(mode);
    surface.screen().fillPolygon(pentagram(30, 30, 25), kBlack);
    const Snapshot shot = surface.snapshot();
    // The outline goes round the centre twice. Even-odd counts 2 as outside, winding counts
    // anything but 0 as inside.
    EXPECT_EQ(shot.at(30, 30), mode == xFillWinding ? kOpaqueBlack : 0u) << "mode " << mode;
    // Five pixels below the top tip the outline goes round once, which is inside under both rules.
    // This shows that the alternate mode did fill the star.
    EXPECT_EQ(shot.at(30, 10), kOpaqueBlack) << "a tip, mode " << mode;
  }
}

TEST(SurfaceShapes, PathsFillWithTheFillModeAndEllipsesIgnoreIt) {
  // The third number is the kind of point: 0 moves, 1 draws a line, 3 closes the sub-path, and a
  // closing entry's coordinates are left at 0. Both squares run in the same direction, so the
  // inner one is enclosed twice; if one were reversed, the two turns would cancel and winding
  // would leave the centre open too.
  const std::vector<xPathPoint> nestedSquares = {
      {5, 5, 0},   {35, 5, 1},  {35, 35, 1}, {5, 35, 1}, {0, 0, 3},
      {15, 15, 0}, {25, 15, 1}, {25, 25, 1}, {15, 25, 1}, {0, 0, 3},
  };
  for (int mode : {xFillAlternate, xFillWinding}) {
    PaintedSurface surface(40, 40);
    surface.screen().setFillMode(mode);
    surface.screen().fillPath(nestedSquares, kBlack);
    // The circle covers rows 1 to 4, above the outer square that starts at row 5, so the pixel
    // read at (20, 2) can come from the circle alone.
    surface.screen().fillCircle(20, 3, 2, kBlack);
    const Snapshot shot = surface.snapshot();
    EXPECT_EQ(shot.at(20, 20), mode == xFillWinding ? kOpaqueBlack : 0u) << "mode " << mode;
    EXPECT_EQ(shot.at(10, 20), kOpaqueBlack);
    EXPECT_NE(shot.at(20, 2), 0u);
  }
}

// ---- Paths ----

TEST(SurfacePaths, AMoveTwoLinesAndACloseStrokeAClosedTriangle) {
  PaintedSurface surface(40, 40);
  // The path gives two sides; the third comes from the closing entry. At row 17 that side has gone
  // 12 of its 25 rows, so its column is 20 - 15 * 12 / 25, about 13, where the test looks.
  surface.screen().drawPath({{5, 30, 0}, {35, 30, 1}, {20, 5, 1}, {0, 0, 3}}, kBlack);
  const Snapshot shot = surface.snapshot();
  EXPECT_NE(shot.at(20, 30), 0u);  // the base
  EXPECT_NE(shot.at(13, 17), 0u);  // the closing side, from (20, 5) back to (5, 30)
  EXPECT_EQ(shot.at(20, 20), 0u);  // inside
}

TEST(SurfacePaths, AnOpenPathStaysOpen) {
  // A check mark: no side from its end back to its start.
  PaintedSurface surface(40, 40);
  surface.screen().drawPath({{5, 20, 0}, {12, 28, 1}, {32, 6, 1}}, kBlack);
  const Snapshot shot = surface.snapshot();
  EXPECT_NE(shot.at(8, 23), 0u);
  EXPECT_NE(shot.at(22, 17), 0u);
  // This is the midpoint between the end (32, 6) and the start (5, 20), which neither of the two
  // strokes comes near.
  EXPECT_EQ(shot.at(18, 13), 0u);  // where a closing side would pass
}

TEST(SurfacePaths, AMoveStartsASubPathWithoutJoiningTheLast) {
  PaintedSurface surface(40, 40);
  // The second entry of kind 0 lifts the pen. The result is two separate rows, at 5 and at 30,
  // with nothing between them.
  surface.screen().drawPath({{5, 5, 0}, {30, 5, 1}, {5, 30, 0}, {30, 30, 1}}, kBlack);
  const Snapshot shot = surface.snapshot();
  EXPECT_NE(shot.at(15, 5), 0u);
  EXPECT_NE(shot.at(15, 30), 0u);
  EXPECT_EQ(shot.at(17, 17), 0u);  // the middle of a joint from (30, 5) to (5, 30)
  EXPECT_EQ(shot.at(5, 17), 0u);   // or of a closing side
}

TEST(SurfacePaths, CurvesNeedThreePointsShortRunsAreIgnored) {
  PaintedSurface shortRun(40, 40);
  // A curve takes two control points and an end point. Two entries of kind 2 are one short, so
  // just the line on row 5 remains, which gives the bounds a top of 5 and a bottom of 6.
  shortRun.screen().drawPath({{5, 5, 0}, {30, 5, 1}, {35, 20, 2}, {30, 35, 2}}, kBlack);
  const Snapshot lineOnly = shortRun.snapshot();
  EXPECT_EQ(lineOnly.paintedBounds().top, 5);
  EXPECT_EQ(lineOnly.paintedBounds().bottom, 6);

  PaintedSurface curve(40, 40);
  // With the third point the curve runs from (30, 5) to (5, 35), pulled right by its two control
  // points. The stroke therefore reaches row 35, and the area inside the bow stays empty because
  // drawPath does not fill.
  curve.screen().drawPath({{5, 5, 0}, {30, 5, 1}, {38, 20, 2}, {30, 35, 2}, {5, 35, 2}}, kBlack);
  const Snapshot curved = curve.snapshot();
  EXPECT_GE(curved.paintedBounds().bottom, 35);
  EXPECT_EQ(curved.at(20, 20), 0u);
}

TEST(SurfacePaths, APathWithoutAMoveStartsAtTheOrigin) {
  PaintedSurface surface(20, 20);
  // Cairo treats a line without a current point as a move, which would draw nothing here. The
  // painted pixel at (5, 0) shows that the path was given (0, 0) as its start.
  surface.screen().drawPath({{10, 0, 1}}, kBlack);
  const Snapshot shot = surface.snapshot();
  EXPECT_NE(shot.at(5, 0), 0u);
}

// ---- Gradients ----

struct GradientCase {
  int mode;
  // Expected colours at the corners: top-left, top-right, bottom-left, bottom-right.
  std::uint32_t corners[4];
};

TEST(SurfaceGradients, ModesRunFromTheirCorners) {
  // The middle colour is halfway between the ends: red and blue each at 0x80, alpha still full.
  const std::uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu, mid = 0xFF800080u;
  const GradientCase cases[] = {
      {xGradientLeftToRight, {red, blue, red, blue}},
      {xGradientTopToBottom, {red, red, blue, blue}},
      {xGradientTopLeftToBottomRight, {red, mid, mid, blue}},
      {xGradientTopRightToBottomLeft, {mid, red, blue, mid}},
  };
  for (const GradientCase& c : cases) {
    // Not square: the diagonals keep their equal colour along the other diagonal anyway.
    PaintedSurface surface(81, 41);
    surface.screen().setGradient({{0, kRed}, {1, kBlue}}, c.mode);
    // The black passed here must not appear: while a gradient is set, it replaces the colour of a
    // rectangle fill.
    surface.screen().fillRect({0, 0, 81, 41}, kBlack);
    const Snapshot shot = surface.snapshot();
    const std::uint32_t corners[4] = {shot.at(0, 0), shot.at(80, 0), shot.at(0, 40), shot.at(80, 40)};
    // The tolerance is needed because a pixel is sampled at its centre, not at the very edge. On
    // 41 rows half a pixel is 0.5 / 41 of the run, about 3 of 255 steps.
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(near(corners[i], c.corners[i], 8)) << "mode " << c.mode << ", corner " << i;
    }
    // Odd sides give the surface a true centre pixel: 40.5 / 81 and 20.5 / 41 are both one half,
    // so each of the modes must show the middle colour there.
    EXPECT_TRUE(near(shot.at(40, 20), mid, 8)) << "mode " << c.mode;
  }
}

TEST(SurfaceGradients, EveryStopAtItsOffsetAndTheEndsRepeated) {
  PaintedSurface surface(100, 4);
  // The stops begin at 0.25 and end at 0.75, so the columns before 25 and from 75 on lie outside
  // them and must repeat the end colours exactly. Column 50 is centred at 0.505, slightly past
  // pure green, and gets a tolerance.
  surface.screen().setGradient({{0.25f, kRed}, {0.5f, kGreen}, {0.75f, kBlue}}, xGradientLeftToRight);
  surface.screen().fillRectCopy({0, 0, 100, 4}, kBlack);
  const Snapshot shot = surface.snapshot();
  EXPECT_EQ(shot.at(0, 1), 0xFFFF0000u);
  EXPECT_EQ(shot.at(20, 1), 0xFFFF0000u);
  EXPECT_TRUE(near(shot.at(50, 1), 0xFF00FF00u, 8));
  EXPECT_EQ(shot.at(80, 1), 0xFF0000FFu);
  EXPECT_EQ(shot.at(99, 1), 0xFF0000FFu);

  // Cleared: solid fills again.
  surface.screen().clearGradient();
  surface.screen().fillRect({0, 0, 100, 4}, kBlack);
  EXPECT_EQ(surface.snapshot().at(50, 1), kOpaqueBlack);
}

TEST(SurfaceGradients, ShapesOtherThanRectangleFillsStaySolid) {
  PaintedSurface surface(40, 40);
  surface.screen().setGradient({{0, kRed}, {1, kBlue}}, xGradientLeftToRight);
  // The circle keeps the green it was given even though a gradient is set.
  surface.screen().fillCircle(20, 20, 10, kGreen);
  EXPECT_EQ(surface.snapshot().at(20, 20), 0xFF00FF00u);
}

TEST(SurfaceGradients, FillGradientRectRunsAcrossForOneAndDownOtherwise) {
  PaintedSurface surface(40, 40);
  // The last argument picks the direction: 1 runs across, 0 runs down. The two rectangles are
  // stacked, so the second must start again with red at row 20 instead of continuing the first.
  surface.screen().fillGradientRect({0, 0, 40, 20}, kRed, kBlue, 1);
  surface.screen().fillGradientRect({0, 20, 40, 40}, kRed, kBlue, 0);
  const Snapshot shot = surface.snapshot();
  EXPECT_TRUE(near(shot.at(0, 10), 0xFFFF0000u, 8));
  EXPECT_TRUE(near(shot.at(39, 10), 0xFF0000FFu, 8));
  EXPECT_TRUE(near(shot.at(20, 20), 0xFFFF0000u, 8));
  EXPECT_TRUE(near(shot.at(20, 39), 0xFF0000FFu, 8));
  // Two rows of the same column must match exactly, since a gradient that runs across does not
  // change downwards.
  EXPECT_EQ(shot.at(0, 10), shot.at(0, 0));
}

}  // namespace
