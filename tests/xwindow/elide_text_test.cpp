#include <gtest/gtest.h>

#include <glib.h>

#include <string>

#include "support/fixed_width_text.h"
#include "xwindow/kernel/text_renderer.h"

namespace {

// Widths are exact with the fixed-width renderer: 10 px per UTF-16 unit, '.' 4 px (so "..." is
// 12 px) and 'i' 3 px.
class ElideFixedWidth : public testing::Test {
 protected:
  ElideFixedWidth() {
    renderer_.setCharacterWidth(u'.', 4);
    renderer_.setCharacterWidth(u'i', 3);
  }
  testing_support::FixedWidthTextRenderer renderer_;
};

struct ElideCase {
  std::string name;
  std::string text;
  int maxWidth;
  std::string expected;
};
void PrintTo(const ElideCase& c, std::ostream* out) { *out << c.name; }

class ElideText : public ElideFixedWidth, public testing::WithParamInterface<ElideCase> {};

TEST_P(ElideText, KeepsTheLongestPrefixThatFitsWithTheEllipsis) {
  EXPECT_EQ(elideText(GetParam().text, xFont{}, GetParam().maxWidth), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ElideText,
    testing::Values(
        ElideCase{"Empty", "", 0, ""},
        ElideCase{"FitsExactly", "abcdef", 60, "abcdef"},
        ElideCase{"OnePixelShort", "abcdef", 59, "abcd..."},  // room 47: four letters
        ElideCase{"RoomForOneCharacter", "abcdef", 22, "a..."},
        ElideCase{"RoomForNoCharacter", "abcdef", 21, "..."},
        ElideCase{"EllipsisAloneFillsTheWidth", "abcdef", 12, "..."},
        ElideCase{"EllipsisDoesNotFit", "abcdef", 5, "..."},
        ElideCase{"ZeroWidth", "abcdef", 0, "..."},
        ElideCase{"NegativeWidth", "abcdef", -5, "..."},
        ElideCase{"TextOfDotsOnly", "......", 20, "....."},  // 24 px; two dots fit in the 8 px left
        ElideCase{"TrailingBlanksCount", "ab   ", 45, "ab ..."},
        ElideCase{"TwoLinesMeasureTheWidestLine", "ab\ncdef", 40, "ab\ncdef"},
        ElideCase{"TwoLinesShortened", "ab\ncdef", 39, "ab\ncd..."},
        // Bisection must not stop at half the text: nine narrow letters fit in 28 px.
        ElideCase{"NarrowCharacters", "iiiiiiiiiiWW", 40, "iiiiiiiii..."},
        ElideCase{"Chinese", "中文字符串", 45, "中文字..."},
        // A surrogate pair is two units (20 px) and one character: never split.
        ElideCase{"SurrogatePairs", "\U0001F600\U0001F600\U0001F600", 50, "\U0001F600..."},
        ElideCase{"SurrogatePairNotHalved", "\U0001F600\U0001F600", 31, "..."},
        ElideCase{"BytesThatAreNotUtf8", "ab\xFF" "cdef", 52, "ab\xEF\xBF\xBD" "c..."}),
    [](const testing::TestParamInfo<ElideCase>& info) { return info.param.name; });

// Real Pango widths, every maximum from 0 to the full width: the result is the text, or a prefix
// ending on a character boundary that fits together with "...", and one more character would not.
TEST(ElideTextWithPango, CutsOnlyBetweenCharactersAndFits) {
  xFont font;
  font.family = "微软雅黑";
  const std::string text = "正在连接 Zorbelle 设备，请稍候";
  const int fullWidth = font.measureText(text).x;
  const int ellipsisWidth = font.measureText("...").x;
  ASSERT_GT(fullWidth, 100);

  for (int maxWidth = 0; maxWidth <= fullWidth; ++maxWidth) {
    SCOPED_TRACE(maxWidth);
    const std::string result = elideText(text, font, maxWidth);
    if (maxWidth == fullWidth) {
      EXPECT_EQ(result, text);
      continue;
    }
    ASSERT_GE(result.size(), 3u);
    ASSERT_EQ(result.substr(result.size() - 3), "...");
    const std::string kept = result.substr(0, result.size() - 3);
    ASSERT_EQ(text.compare(0, kept.size(), kept), 0);
    ASSERT_TRUE(g_utf8_validate(kept.data(), static_cast<gssize>(kept.size()), nullptr));
    const char* next = g_utf8_next_char(text.data() + kept.size());
    const std::string longer = text.substr(0, static_cast<std::size_t>(next - text.data()));
    if (!kept.empty()) {
      EXPECT_LE(font.measureText(kept).x + ellipsisWidth, maxWidth);
    }
    if (maxWidth > ellipsisWidth) {
      EXPECT_GT(font.measureText(longer).x + ellipsisWidth, maxWidth);
    }
  }
}

}  // namespace
