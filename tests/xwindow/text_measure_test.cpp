#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cstdlib>
#include <set>
#include <string>

#include "support/pinned_fonts.h"
#include "support/xgeometry_print.h"
#include "xwindow/kernel/text_renderer.h"

// The expected sizes come from the pinned fonts' own tables, not from the code under test.
// DejaVu Sans, 2048 units per em: ascender 1901 + descender 483 = one line of 2384 units
// (23.28 px at 20 px, 13.97 px at 12 px); advances 'a' 1255, 'b' 1300, ' ' 651, '.' 651; bold
// 'a' 1382, 'b' 1466. WenQuanYi Micro Hei: ascender 1918 + descender 483 = 2401 units (23.45 px
// at 20 px); ideographs 2048 (one em), 'a' 1087, 'b' 1200.
namespace {

xFont font(int size, bool bold = false, const std::string& family = "DejaVu Sans") {
  xFont f;
  f.size = size;
  f.bold = bold;
  f.family = family;
  return f;
}

TEST(PinnedTestFonts, OnlyThePinnedFamiliesAreVisible) {
  ASSERT_NE(std::getenv("FONTCONFIG_FILE"), nullptr);
  EXPECT_EQ(std::getenv("FONTCONFIG_FILE"), testing_support::testFontconfigFile());

  PangoFontMap* map = pango_cairo_font_map_new();
  PangoFontFamily** families = nullptr;
  int count = 0;
  pango_font_map_list_families(map, &families, &count);
  std::set<std::string> names;
  for (int i = 0; i < count; ++i) names.insert(pango_font_family_get_name(families[i]));
  g_free(families);
  g_object_unref(map);
  // Pango lists its generic aliases beside the fonts' own families.
  for (const char* generic : {"Sans", "Serif", "Monospace", "System-ui"}) names.erase(generic);
  EXPECT_EQ(names, (std::set<std::string>{"DejaVu Sans", "WenQuanYi Micro Hei", "WenQuanYi Micro Hei Mono"}));
}

struct MeasureCase {
  std::string name;
  std::string text;
  xFont font;
  xPoint expected;
};
void PrintTo(const MeasureCase& c, std::ostream* out) { *out << c.name; }

class MeasureText : public testing::TestWithParam<MeasureCase> {};

TEST_P(MeasureText, GivesTheLogicalBoxRoundedUp) {
  EXPECT_EQ(GetParam().font.measureText(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MeasureText,
    testing::Values(
        MeasureCase{"Empty", "", font(20), {0, 0}},
        // 12.26 x 23.28: both round up, never to the nearest pixel.
        MeasureCase{"OneLetterRoundsUp", "a", font(20), {13, 24}},
        MeasureCase{"TwoLetters", "ab", font(20), {25, 24}},  // 24.95
        MeasureCase{"TrailingBlanksCount", "ab  ", font(20), {38, 24}},  // (2555 + 2 x 651) units = 37.67
        MeasureCase{"LeadingBlanksCount", "  ab", font(20), {38, 24}},
        MeasureCase{"TwoLines", "ab\na", font(20), {25, 47}},  // 2 x 23.28 = 46.56
        MeasureCase{"Small", "ab", font(12), {15, 14}},  // 14.97 x 13.97
        MeasureCase{"Bold", "ab", font(20, true), {28, 24}},  // 2848 units = 27.81
        MeasureCase{"Ellipsis", "...", font(20), {20, 24}},  // 19.07
        MeasureCase{"TabAdvancesToEightyPixels", "\tb", font(20), {93, 24}},  // 80 + 12.70
        MeasureCase{"TabAfterTextToTheSameStop", "a\tb", font(20), {93, 24}},
        MeasureCase{"SecondTabStop", "a\t\tb", font(20), {173, 24}},  // 160 + 12.70
        MeasureCase{"Chinese", "中文", font(20, false, "微软雅黑"), {40, 24}},  // 2 em x 23.45
        // The Windows family stands for WenQuanYi Micro Hei here (no Noto Sans CJK SC among the
        // pinned fonts): 2287 units = 22.33, where DejaVu Sans would give 25.
        MeasureCase{"WindowsFamilyUsesItsStandIn", "ab", font(20, false, "微软雅黑"), {23, 24}},
        MeasureCase{"UnknownFamilyFallsBack", "ab", font(20, false, "No Such Family"), {25, 24}},
        MeasureCase{"SizeZero", "ab", font(0), {0, 0}},
        MeasureCase{"NegativeSize", "ab", font(-5), {0, 0}}),
    [](const testing::TestParamInfo<MeasureCase>& info) { return info.param.name; });

TEST(MeasureText, BytesThatAreNotUtf8MeasureAsReplacementCharacters) {
  const xFont f = font(20);
  const xPoint replaced = f.measureText("a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(f.measureText("a\xFF" "b\xC3"), replaced);
  EXPECT_EQ(f.measureText(std::string("a\0b", 3) + "\xEF\xBF\xBD"), replaced);
}

TEST(DefaultFontFamily, NewFontsTakeItAndOlderFontsKeepTheirs) {
  const std::string saved = defaultFontFamily();
  const xFont before;
  setDefaultFontFamily("WenQuanYi Micro Hei");
  const xFont after;
  setDefaultFontFamily(saved);

  EXPECT_EQ(before.family, saved);
  EXPECT_EQ(after.family, "WenQuanYi Micro Hei");
  EXPECT_EQ(after.size, 20);
  EXPECT_FALSE(after.bold);
  EXPECT_EQ(after.measureText("ab"), (xPoint{23, 24}));
}

}  // namespace
