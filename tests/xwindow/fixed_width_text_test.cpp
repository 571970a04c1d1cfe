/*
 * Checks a text renderer with made-up widths, which lets tests expect exact pixel sizes. A UTF-16
 * unit is 10 px wide unless a width was set for it, and the font size is the line height. While
 * such a renderer lives, textRenderer() and font measuring lead to it; when it goes, another
 * renderer is back in place. Drawing calls end up in a list and leave the bitmap untouched.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <string>

#include "support/fixed_width_text.h"
#include "support/xgeometry_print.h"
#include "xwindow/kernel/text_renderer.h"

namespace {

using testing_support::FixedWidthTextRenderer;

xFont sized(int size) {
  xFont f;
  f.size = size;
  return f;
}

struct FixedCase {
  std::string name;
  std::string text;
  int fontSize;
  xPoint expected;
};
void PrintTo(const FixedCase& c, std::ostream* out) { *out << c.name; }

class FixedWidthMeasure : public testing::TestWithParam<FixedCase> {};

TEST_P(FixedWidthMeasure, CountsUnitsAndLines) {
  FixedWidthTextRenderer renderer;
  renderer.setCharacterWidth(u'.', 4);
  EXPECT_EQ(renderer.measure(GetParam().text, sized(GetParam().fontSize)), GetParam().expected);
}

// The width is that of the widest line and the height counts the lines: three lines at size 20
// with "cdef" as the longest give 4 * 10 = 40 by 3 * 20 = 60, and "a..." is 10 + 3 * 4 = 22 wide.
// Size 0 gives no width either.
INSTANTIATE_TEST_SUITE_P(
    Table, FixedWidthMeasure,
    testing::Values(FixedCase{"Empty", "", 20, {0, 0}}, FixedCase{"Letters", "abc", 20, {30, 20}},
                    FixedCase{"SetWidth", "a...", 20, {22, 20}}, FixedCase{"FontSizeIsTheLineHeight", "a", 12, {10, 12}},
                    FixedCase{"WidestLine", "ab\ncdef\ng", 20, {40, 60}},
                    FixedCase{"TrailingLineFeedStartsALine", "ab\n", 20, {20, 40}},
                    FixedCase{"ChineseIsOneUnit", "中文", 20, {20, 20}},
                    FixedCase{"SurrogatePairIsTwoUnits", "\U0001F600", 20, {20, 20}},
                    FixedCase{"SizeZero", "abc", 0, {0, 0}}),
    [](const testing::TestParamInfo<FixedCase>& info) { return info.param.name; });

TEST(FixedWidthTextRenderer, IsTheToolkitsRendererWhileItLives) {
  const xFont font = sized(20);
  {
    FixedWidthTextRenderer renderer;
    EXPECT_EQ(&textRenderer(), &renderer);
    EXPECT_EQ(font.measureText("abc"), (xPoint{30, 20}));
  }
  EXPECT_EQ(dynamic_cast<FixedWidthTextRenderer*>(&textRenderer()), nullptr);
  EXPECT_NE(font.measureText("abc"), (xPoint{30, 20}));
}

TEST(FixedWidthTextRenderer, RecordsDrawsAndPaintsNothing) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 50, 30);
  cairo_t* cr = cairo_create(surface);
  FixedWidthTextRenderer renderer;
  xFont font = sized(14);
  font.bold = true;
  font.family = "Some Family";

  renderer.draw(cr, {1, 2, 40, 25}, "hello", 2, font, xColor{0xFF102030});
  // Goes through the global accessor, so the second record shows that drawing by that path reaches
  // this renderer too.
  textRenderer().draw(cr, {0, 0, 10, 10}, "x", 4, font, xColor{0x80FFFFFF});

  ASSERT_EQ(renderer.draws().size(), 2u);
  const testing_support::RecordedText& first = renderer.draws()[0];
  EXPECT_EQ(first.rect, (xRect{1, 2, 40, 25}));
  EXPECT_EQ(first.text, "hello");
  EXPECT_EQ(first.flags, 2);
  EXPECT_EQ(first.font.size, 14);
  EXPECT_TRUE(first.font.bold);
  EXPECT_EQ(first.font.family, "Some Family");
  EXPECT_EQ(first.colour, xColor{0xFF102030});
  EXPECT_EQ(renderer.draws()[1].text, "x");

  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int bytes = cairo_image_surface_get_stride(surface) * 30;
  int painted = 0;
  // Cairo clears a new image surface to zero, so a single non-zero byte would mean that something
  // was painted.
  for (int i = 0; i < bytes; ++i) painted += data[i] != 0;
  EXPECT_EQ(painted, 0);

  renderer.clearDraws();
  EXPECT_TRUE(renderer.draws().empty());
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

}  // namespace
