// The exact UTF-8/UTF-16 conversions, formatting, trimming and splitting.
#include "foundation/strings.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// One row of the conversion table. The name becomes the suffix of a generated test name, so it
// must be unique and hold only letters and digits.
struct Utf8ToWideCase {
  const char* name;
  std::string input;
  std::u16string expected;
};

// GoogleTest finds this by argument-dependent lookup and labels a failure with the row's name
// instead of a dump of its bytes.
void PrintTo(const Utf8ToWideCase& c, std::ostream* os) { *os << c.name; }

class Utf8ToWideTest : public ::testing::TestWithParam<Utf8ToWideCase> {};

TEST_P(Utf8ToWideTest, Converts) {
  const auto& c = GetParam();
  EXPECT_EQ(utf8ToWide(c.input), c.expected);
  char16_t buffer[16] = {};
  // A length of 0 makes the buffer call measure up to the terminator. The Empty row still gives 0
  // units, because data() of an empty std::string points at a terminator.
  const int units = utf8ToWideBuffer(c.input.data(), static_cast<int>(c.input.size()), buffer, 16);
  EXPECT_EQ(std::u16string(buffer, units), c.expected);
}

// Malformed input yields one U+FFFD per bad byte: the cut-off "\xE2\x82" gives two, the encoded
// surrogate three. Literals such as "a\x80" "b" are split because a hex escape would otherwise
// take in the following b.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8ToWideTest,
    ::testing::Values(
        Utf8ToWideCase{"Empty", "", u""},
        Utf8ToWideCase{"Ascii", "ab", u"ab"},
        Utf8ToWideCase{"BomThenText", "\xEF\xBB\xBF" "ab", u"ab"},
        Utf8ToWideCase{"BomAlone", "\xEF\xBB\xBF", u""},
        Utf8ToWideCase{"TwoBomBytesAreNotAMark", "\xEF\xBB", u"\uFFFD\uFFFD"},
        Utf8ToWideCase{"TwoByte", "\xC3\xA9", u"\u00E9"},
        Utf8ToWideCase{"ThreeByte", "\xE2\x82\xAC", u"\u20AC"},
        Utf8ToWideCase{"FourByteBecomesSurrogatePair", "\xF0\x9F\x98\x80", u"\U0001F600"},
        Utf8ToWideCase{"StrayContinuation", "a\x80" "b", u"a\uFFFD" "b"},
        Utf8ToWideCase{"CutOffAtEnd", "a\xE2\x82", u"a\uFFFD\uFFFD"},
        Utf8ToWideCase{"Overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
        Utf8ToWideCase{"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WideToUtf8, ConvertsAndReplacesLoneSurrogates) {
  EXPECT_EQ(wideToUtf8(u"\u00E9"), "\xC3\xA9");
  EXPECT_EQ(wideToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(wideToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(wideToUtf8(std::u16string{char16_t(0xDC00), u'a'}), "\xEF\xBF\xBD" "a");
  EXPECT_EQ(wideToUtf8(u""), "");
}

TEST(ConversionBuffers, TakeLengthFromTerminatorAndRefuseSmallBuffers) {
  char16_t wide[4] = {};
  EXPECT_EQ(utf8ToWideBuffer("abc", 0, wide, 4), 3);
  EXPECT_EQ(std::u16string(wide, 3), u"abc");
  // Five units do not fit in four, so the result is 0, not a partial count. Empty text also gives
  // 0, so the count alone cannot tell the two apart.
  EXPECT_EQ(utf8ToWideBuffer("abcde", 0, wide, 4), 0);
  EXPECT_EQ(utf8ToWideBuffer("", 0, wide, 4), 0);

  char narrow[3] = {};
  EXPECT_EQ(wideToUtf8Buffer(u"\u00E9", 0, narrow, 3), 2);
  EXPECT_EQ(std::string(narrow, 2), "\xC3\xA9");
  // Two euro signs need six bytes. The first would fit in three, yet the call still returns 0.
  EXPECT_EQ(wideToUtf8Buffer(u"\u20AC\u20AC", 0, narrow, 3), 0);
  // Only the bytes of the text are written: no terminator.
  char exact[2] = {'x', 'x'};
  EXPECT_EQ(wideToUtf8Buffer(u"ab", 2, exact, 2), 2);
}

TEST(Utf8RoundTrip, RandomCodePointsSurvive) {
  std::mt19937 random(20261212);
  std::uniform_int_distribution<int> plane(0, 3);
  for (int round = 0; round < 2000; ++round) {
    std::u32string points;
    std::string utf8;
    const int length = round % 17;
    for (int i = 0; i < length; ++i) {
      // Each limit is the last code point of a UTF-8 length. Choosing a limit first keeps short
      // encodings frequent; one draw over the whole range would nearly always need four bytes.
      const char32_t limits[] = {0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
      char32_t cp = std::uniform_int_distribution<char32_t>(0, limits[plane(random)])(random);
      if (cp >= 0xD800 && cp <= 0xDFFF) cp -= 0x800;  // surrogates are not characters
      points.push_back(cp);
    }
    std::u16string wide;
    for (char32_t cp : points) {
      if (cp >= 0x10000) {
        // The pair is computed here so that the expected text does not depend on the converters.
        // U+1F600 less 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
        wide.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
        wide.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        wide.push_back(char16_t(cp));
      }
    }
    const std::string encoded = wideToUtf8(wide);
    // A leading U+FEFF would be taken for a byte-order mark on the way back.
    if (!wide.empty() && wide[0] == 0xFEFF) continue;
    ASSERT_EQ(utf8ToWide(encoded), wide) << "round " << round;
  }
}

TEST(FormatToString, FormatsAndGivesEmptyForNothing) {
  EXPECT_EQ(formatToString("%s-%d-%.3d", "log", 7, 5), "log-7-005");
  EXPECT_EQ(formatToString("%s", ""), "");
  const std::string longText(5000, 'x');
  EXPECT_EQ(formatToString("%s!", longText.c_str()), longText + "!");
}

TEST(Trim, RemovesOnlyTheFourWhiteSpaceCharacters) {
  EXPECT_EQ(trimString(" \t hi \r\n"), "hi");
  EXPECT_EQ(trimLeft(" \t hi \r\n"), "hi \r\n");
  EXPECT_EQ(trimRight(" \t hi \r\n"), " \t hi");
  EXPECT_EQ(trimString(" \r\n\t "), "");
  // Vertical tab and form feed stay, although isspace would count them as white space.
  EXPECT_EQ(trimString("\vhi\f"), "\vhi\f");
  EXPECT_EQ(trimString("a b"), "a b");
}

TEST(SplitString, KDelimitersGiveKPlusOnePieces) {
  struct Case {
    std::string text, delimiters;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"a,,b", ",", {"a", "", "b"}},
      {"", ",", {""}},
      {",a,", ",", {"", "a", ""}},
      {"a;b,c", ",;", {"a", "b", "c"}},
      {"abc", ",", {"abc"}},
  };
  for (const auto& c : cases) {
    // The old element must be gone afterwards: splitString replaces the contents of out rather
    // than appending.
    std::vector<std::string> out = {"stale"};
    splitString(out, c.text, c.delimiters);
    EXPECT_EQ(out, c.pieces) << "text '" << c.text << "'";
  }
}

}  // namespace

TEST(PrintableText, ReplacesControlCharactersOnly) {
  EXPECT_EQ(printableText("270.32"), "270.32");
  EXPECT_EQ(printableText("a\nb\rc\x1b[2Jd\x7f"), "a?b?c?[2Jd?");
  // The explicit length keeps the embedded NUL, where the plain constructor would stop after x.
  EXPECT_EQ(printableText(std::string("x\0y", 3)), "x?y");
  EXPECT_EQ(printableText("gr\xc3\xbc\xc3\x9f"), "gr\xc3\xbc\xc3\x9f") << "UTF-8 stays";
}
