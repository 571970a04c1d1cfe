/*
 * Draws short texts onto small in-memory cairo surfaces and checks the resulting pixels. Most
 * tests compare two canvases: one uses the feature under test, such as wrapping, tabs or a line
 * limit, and the other reaches the same picture by simpler means, such as explicit line breaks or
 * a shifted rect. No stored pictures are needed, but the numbers in the cases depend on the font
 * and size. Other tests look at the bounding box of the ink or at single pixel values. Each canvas
 * starts out transparent, and several draws on one canvas add up.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "support/xgeometry_print.h"
#include "xwindow/kernel/text_renderer.h"

// Drawing with the pinned DejaVu Sans at 20 px: a line is 23.28 px high (text_measure_test.cpp
// derives the figures), "ab" is 24.95 px wide.
namespace {

constexpr std::uint32_t kBlack = 0xFF000000;

// The family is named outright because the widths and line heights used in the cases hold for this
// font only.
xFont dejaVu(int size = 20, bool bold = false) {
  xFont f;
  f.size = size;
  f.bold = bold;
  f.family = "DejaVu Sans";
  return f;
}

// Takes four edges, not a width and a height: rect(80, 0, 240, 40) is 160 wide.
xRect rect(int l, int t, int r, int b) { return {l, t, r, b}; }

// A transparent ARGB32 surface to draw text on and look at.
class Canvas {
 public:
  // The surface member is declared before the context, so it already exists when the context is
  // created on it.
  explicit Canvas(int width = 240, int height = 100)
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)), cr_(cairo_create(surface_)) {}
  ~Canvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  // The canvas owns both cairo handles; a copy would release them a second time.
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  cairo_t* cr() { return cr_; }

  // Returns the canvas so that draws can be chained or followed directly by a look at the ink.
  Canvas& draw(const xRect& where, const std::string& text, int flags = 0, const xFont& font = dejaVu(),
               std::uint32_t colour = kBlack) {
    textRenderer().draw(cr_, where, text, flags, font, xColor{colour});
    // The pixel memory is read directly, and cairo requires pending drawing to be flushed before
    // that.
    cairo_surface_flush(surface_);
    return *this;
  }

  int width() const { return cairo_image_surface_get_width(surface_); }
  int height() const { return cairo_image_surface_get_height(surface_); }
  // Premultiplied 0xAARRGGBB.
  std::uint32_t pixel(int x, int y) const {
    // The stride counts bytes, so the row is found on the byte pointer and cast to 32-bit pixels
    // only afterwards.
    const unsigned char* row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
    return reinterpret_cast<const std::uint32_t*>(row)[x];
  }

  // The bounding box of every pixel that is not fully transparent; empty when there is none.
  xRect ink() const {
    // Starts inside out, with left and top at the far edges and right and bottom at 0, so the
    // first inked pixel sets all four sides. Right and bottom are exclusive, hence the + 1: a
    // single pixel at (3, 4) gives {3, 4, 4, 5}.
    xRect box{width(), height(), 0, 0};
    for (int y = 0; y < height(); ++y)
      for (int x = 0; x < width(); ++x)
        if (pixel(x, y) >> 24) {
          box.left = std::min(box.left, x);
          box.top = std::min(box.top, y);
          box.right = std::max(box.right, x + 1);
          box.bottom = std::max(box.bottom, y + 1);
        }
    // With no ink the box is still inside out; it is replaced by the default rect so that tests
    // can compare against xRect{}.
    return box.isEmpty() ? xRect{} : box;
  }

  // True when this canvas, moved by (dx, dy), has the same pixels as `other` everywhere.
  bool samePixelsAs(const Canvas& other, int dx = 0, int dy = 0) const {
    for (int y = 0; y < height(); ++y)
      for (int x = 0; x < width(); ++x) {
        const int ox = x + dx, oy = y + dy;
        // A position that falls outside the other canvas counts as transparent. With dx 50 and
        // both 240 wide, x 200 maps to 250, so the pixel here must be 0.
        const bool inside = ox >= 0 && oy >= 0 && ox < other.width() && oy < other.height();
        if (pixel(x, y) != (inside ? other.pixel(ox, oy) : 0u)) return false;
      }
    return true;
  }

 private:
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

struct AlignCase {
  std::string name;
  int flags;
  // Where the line's logical box starts in a 200 px rect: 0, (200 - 24.95) / 2 or 200 - 24.95;
  // a fractional start may move the ink by one pixel more.
  int shift;
};
void PrintTo(const AlignCase& c, std::ostream* out) { *out << c.name; }

class DrawTextAlignment : public testing::TestWithParam<AlignCase> {};

// The ink is measured against an unaligned draw of the same text, so the gap between the start of
// the line and its first inked pixel cancels out.
TEST_P(DrawTextAlignment, PlacesTheLineWithinTheRectWidth) {
  Canvas left;
  const xRect leftInk = left.draw(rect(0, 0, 200, 40), "ab").ink();
  Canvas aligned;
  const xRect ink = aligned.draw(rect(0, 0, 200, 40), "ab", GetParam().flags).ink();
  EXPECT_EQ(ink.top, leftInk.top);
  EXPECT_GE(ink.left, leftInk.left + GetParam().shift);
  EXPECT_LE(ink.left, leftInk.left + GetParam().shift + 1);
  EXPECT_LE(ink.right, 200);
}

// The shifts are 87.525 and 175.05 cut to whole pixels. Flag 2 centres and 4 aligns right; 6 sets
// both.
INSTANTIATE_TEST_SUITE_P(Flags, DrawTextAlignment,
                         testing::Values(AlignCase{"None", 0, 0}, AlignCase{"Centre", 2, 87}, AlignCase{"Right", 4, 175},
                                         AlignCase{"CentreWinsOverRight", 6, 87}, AlignCase{"OtherBitsIgnored", 1 | 8, 0}),
                         [](const testing::TestParamInfo<AlignCase>& info) { return info.param.name; });

// "a" is narrower than 80 px, so the first tab after it leads to 80 and the second to 160, where
// the lone "b" is placed for comparison.
TEST(DrawText, TabStopsAreEightyPixelsApart) {
  Canvas tabbed;
  tabbed.draw(rect(0, 0, 240, 40), "\tb");
  Canvas placed;
  placed.draw(rect(80, 0, 240, 40), "b");
  EXPECT_TRUE(tabbed.samePixelsAs(placed));

  Canvas twoTabs;
  twoTabs.draw(rect(0, 0, 240, 40), "a\t\tb");
  Canvas placedTwice;
  placedTwice.draw(rect(0, 0, 240, 40), "a").draw(rect(160, 0, 240, 40), "b");
  EXPECT_TRUE(twoTabs.samePixelsAs(placedTwice));
}

struct LineLimitCase {
  std::string name;
  int rectHeight;
  std::string drawnLines;  // what "a\nb\nc" shows
};
void PrintTo(const LineLimitCase& c, std::ostream* out) { *out << c.name; }

class DrawTextLineLimit : public testing::TestWithParam<LineLimitCase> {};

// The expected picture is drawn with a height of 0, which sets no limit, so it does not depend on
// the rule being tested. Heights in the cases sit on either side of multiples of 23.28: 46 is
// short of two lines, 47 holds them.
TEST_P(DrawTextLineLimit, DrawsOnlyTheLinesThatFitWhole) {
  Canvas limited;
  limited.draw(rect(10, 0, 200, GetParam().rectHeight), "a\nb\nc");
  Canvas expected;
  expected.draw(rect(10, 0, 200, 0), GetParam().drawnLines);
  EXPECT_TRUE(limited.samePixelsAs(expected));
}

INSTANTIATE_TEST_SUITE_P(Heights, DrawTextLineLimit,
                         testing::Values(LineLimitCase{"LessThanOneLine", 23, ""}, LineLimitCase{"OneLine", 24, "a"},
                                         LineLimitCase{"JustShortOfTwoLines", 46, "a"},  // two need 46.56
                                         LineLimitCase{"TwoLines", 47, "a\nb"},
                                         LineLimitCase{"JustShortOfThreeLines", 69, "a\nb"},  // 69.84
                                         LineLimitCase{"ThreeLines", 70, "a\nb\nc"},
                                         LineLimitCase{"NoHeightIsNoLimit", 0, "a\nb\nc"}),
                         [](const testing::TestParamInfo<LineLimitCase>& info) { return info.param.name; });

// Both canvases would also match if nothing were drawn at all, so the last check makes sure there
// is ink.
TEST(DrawText, AHugeRectIsNoBound) {
  Canvas huge;
  huge.draw(rect(0, 0, INT32_MAX, INT32_MAX), "aaa bbb\nccc");
  Canvas unbounded;
  unbounded.draw(rect(0, 0, 0, 0), "aaa bbb\nccc");
  EXPECT_TRUE(huge.samePixelsAs(unbounded));
  EXPECT_NE(huge.ink(), xRect{});
}

// The space at the break leaves no ink, so the wrapped text must equal the one with a line break
// in its place.
TEST(DrawText, WrapsBetweenWordsAtTheRectWidth) {
  Canvas wrapped;
  wrapped.draw(rect(0, 0, 50, 0), "aaa bbb");  // "aaa " is 43.1 px, "aaa bbb" 81.2
  Canvas broken;
  broken.draw(rect(0, 0, 50, 0), "aaa\nbbb");
  EXPECT_TRUE(wrapped.samePixelsAs(broken));
}

// Two letters take 24.52 px of the 30, three would take 36.78, so the word is split after the
// second.
TEST(DrawText, BreaksAWordThatDoesNotFitAlone) {
  Canvas wrapped;
  const xRect ink = wrapped.draw(rect(0, 0, 30, 0), "aaaa").ink();  // 2 x 12.26 fit, 3 do not
  Canvas broken;
  broken.draw(rect(0, 0, 30, 0), "aa\naa");
  EXPECT_TRUE(wrapped.samePixelsAs(broken));
  EXPECT_LE(ink.right, 30);
}

// A single letter cannot be split, so it runs past the right edge at 5 and must stay visible
// there.
TEST(DrawText, IsNotClippedToTheRect) {
  Canvas canvas;
  const xRect ink = canvas.draw(rect(0, 0, 5, 30), "W").ink();  // 19.8 px wide, cannot wrap
  EXPECT_GT(ink.right, 10);
}

// The offsets are whole pixels, so the antialiasing is the same in each picture. At a height of 30
// only "ab" fits; the second line would need 46.56.
TEST(DrawText, IsPlacedAtTheRectInTheCallersUserSpace) {
  Canvas atOrigin;
  atOrigin.draw(rect(0, 0, 100, 30), "ab\ncd");
  Canvas moved;
  moved.draw(rect(50, 30, 150, 60), "ab\ncd");
  EXPECT_TRUE(atOrigin.samePixelsAs(moved, 50, 30));

  Canvas translated;
  // Moving the user space must have the same effect as moving the rect by the same amount.
  cairo_translate(translated.cr(), 50, 30);
  translated.draw(rect(0, 0, 100, 30), "ab\ncd");
  EXPECT_TRUE(translated.samePixelsAs(moved));
}

TEST(DrawText, PaintsInTheColourGiven) {
  Canvas opaque;
  opaque.draw(rect(0, 0, 100, 40), "H", 0, dejaVu(20, true), 0xFF336699);
  Canvas translucent;
  translucent.draw(rect(0, 0, 100, 40), "H", 0, dejaVu(20, true), 0x80FF0000);

  // The opaque check needs at least one pixel that the letter covers completely; edge pixels are
  // blended and never equal the full colour.
  bool sawOpaque = false;
  std::uint32_t maxAlpha = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x) {
      // Premultiplied: a fully covered pixel is the colour itself.
      sawOpaque = sawOpaque || opaque.pixel(x, y) == 0xFF336699;
      const std::uint32_t p = translucent.pixel(x, y);
      maxAlpha = std::max(maxAlpha, p >> 24);
      EXPECT_EQ(p & 0xFFFF, 0u);                     // no green, no blue
      EXPECT_EQ((p >> 16) & 0xFF, p >> 24);          // red at full strength, premultiplied
    }
  EXPECT_TRUE(sawOpaque);
  // Coverage can only lower the alpha, so the highest value found is that of the colour itself.
  EXPECT_EQ(maxAlpha, 0x80u);
}

// The source is compared by pointer, so setting an equal colour again would not pass.
// cairo_get_source hands out a borrowed pointer, which is why nothing is released. A current point
// left behind would join the caller's next path.
TEST(DrawText, LeavesTheCairoStateAsItWas) {
  Canvas canvas;
  cairo_set_source_rgb(canvas.cr(), 0, 1, 0);
  cairo_pattern_t* source = cairo_get_source(canvas.cr());
  canvas.draw(rect(0, 0, 100, 40), "ab", 0, dejaVu(), 0xFFFF0000);
  EXPECT_EQ(cairo_get_source(canvas.cr()), source);
  EXPECT_FALSE(cairo_has_current_point(canvas.cr()));
  EXPECT_EQ(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS);
}

// Empty text and a font size of 0 must leave the canvas blank. The draw on a null context touches
// no canvas; there the test is that the call returns.
TEST(DrawText, NothingToDraw) {
  Canvas canvas;
  canvas.draw(rect(0, 0, 100, 40), "");
  canvas.draw(rect(0, 0, 100, 40), "ab", 0, dejaVu(0));
  textRenderer().draw(nullptr, rect(0, 0, 100, 40), "ab", 0, dejaVu(), xColor{kBlack});
  EXPECT_EQ(canvas.ink(), xRect{});
}

}  // namespace
