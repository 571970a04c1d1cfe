// The exported qv:: string library, including the per-unit coder's documented lossy cases.
#include "foundation/qv_string.h"

#include <gtest/gtest.h>

#include "foundation/files.h"
#include "support/scoped_home.h"

namespace {

using testing_support::ScopedHome;

TEST(QvToUtf16, DecodesUnitByUnitWithTheKnownLosses) {
  struct Case {
    const char* name;
    std::string input;
    std::u16string expected;
  };
  // The lead byte's payload bits are kept even when the rest is missing: 0xC3 alone gives 3 << 6 =
  // 0xC0, and 0xE2 0x82 gives 2 << 12 | 2 << 6 = 0x2080. In 0xC3 0x41 the second byte adds its low
  // six bits, 1, which makes 0xC1. Literals are split before "a" and "b" because a hex escape
  // would otherwise take those letters as digits.
  const Case cases[] = {
      {"ascii", "ab", u"ab"},
      {"two bytes", "\xC3\xA9", u"\u00E9"},
      {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
      {"four-byte sequence gives four question marks", "\xF0\x9F\x98\x80", u"????"},
      {"stray continuation byte", "a\x80" "b", u"a?b"},
      {"continuation bits are not checked", "\xC3\x41", u"\u00C1"},
      {"cut-off two-byte sequence ends the text", "a\xC3", u"a\u00C0"},
      {"cut-off three-byte sequence ends the text", "\xE2\x82", u"\u2080"},
      {"byte-order mark is kept", "\xEF\xBB\xBF" "a", u"\uFEFF" "a"},
      {"empty", "", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::to_utf16(c.input), c.expected) << c.name;
}

TEST(QvToUtf8, EncodesEachUnitOnItsOwn) {
  struct Case {
    const char* name;
    std::u16string input;
    std::string expected;
  };
  // U+1F600 is stored as the units D83D DE00, and each becomes three bytes of its own, six in all,
  // where standard UTF-8 would use four. Feeding them back through to_utf16 is therefore not the
  // same as reading ordinary UTF-8 text.
  const Case cases[] = {
      {"ascii", u"A", "A"},
      {"two bytes", u"\u00E9", "\xC3\xA9"},
      {"euro sign", u"\u20AC", "\xE2\x82\xAC"},
      {"top of two-byte range", u"\u07FF", "\xDF\xBF"},
      {"surrogate pair gives six bytes", u"\U0001F600", "\xED\xA0\xBD\xED\xB8\x80"},
      {"highest unit", u"\uFFFF", "\xEF\xBF\xBF"},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::to_utf8(c.input), std::string(c.expected)) << c.name;
}

TEST(QvCompare, CaseSwitchAndNullPointers) {
  const qv::string abc("abc");
  EXPECT_EQ(qv::string_compare(qv::string("Abc"), abc, false), 0);
  // 'A' is 0x41 and 'a' is 0x61, so the capital sorts first once case counts.
  EXPECT_EQ(qv::string_compare(qv::string("Abc"), abc, true), -1);
  EXPECT_EQ(qv::string_compare(abc, qv::string("Abc"), true), 1);
  EXPECT_EQ(qv::string_compare(abc, abc, true), 0);
  EXPECT_EQ(qv::string_compare(abc, qv::string("ab"), true), 1);
  EXPECT_EQ(qv::string_compare(qv::string("ab"), abc, true), -1);
  // Without case only the sign is checked here, not the exact value.
  EXPECT_LT(qv::string_compare(qv::string("ab"), abc, false), 0);
  // Bytes compare unsigned: a byte above 0x7F is larger than any ASCII byte.
  EXPECT_EQ(qv::string_compare(qv::string("\xE9"), qv::string("z"), true), 1);

  // Against a null pointer the result is the length of the other text, 3 for "abc", negated when
  // the null comes first; it is not limited to -1, 0 and 1.
  EXPECT_EQ(qv::string_compare(abc, static_cast<const char*>(nullptr), true), 3);
  EXPECT_EQ(qv::string_compare(static_cast<const char*>(nullptr), abc, true), -3);
  EXPECT_EQ(qv::string_compare("ABC", abc, false), 0);
  EXPECT_EQ(qv::string_compare(abc, "abd", true), -1);

  // Three units but five bytes in UTF-8, so the 3 expected below counts units.
  const qv::wstring wide(u"\u00E9t\u00E9");
  EXPECT_EQ(qv::wstring_compare(wide, static_cast<const char16_t*>(nullptr), true), 3);
  EXPECT_EQ(qv::wstring_compare(static_cast<const char16_t*>(nullptr), wide, true), -3);
  EXPECT_EQ(qv::wstring_compare(qv::wstring(u"ABC"), u"abc", false), 0);
  EXPECT_EQ(qv::wstring_compare(qv::wstring(u"\uFFFF"), u"a", true), 1);

  EXPECT_EQ(qv::qv_strcmp("Hello", "hello", false), 0);
  EXPECT_EQ(qv::qv_strcmp("Hello", "hello", true), -1);
  EXPECT_EQ(qv::qv_wcscmp(u"x", u"x", true), 0);
  // Only the first three characters count, so the differing X and y are not reached; with a count
  // of 4 below they are.
  EXPECT_EQ(qv::qv_strncmp("abcX", "ABCy", 3, false), 0);
  EXPECT_NE(qv::qv_strncmp("abcX", "ABCy", 3, true), 0);
  EXPECT_NE(qv::qv_strncmp("abcX", "abcy", 4, false), 0);
  EXPECT_EQ(qv::qv_wsncmp(u"abX", u"ABY", 2, false), 0);
}

TEST(QvReplace, NeverSearchesInsertedText) {
  struct Case {
    std::string text, from, to, expected;
  };
  // Replacing "aa" by "a" in "aaaa" gives "aa": two matches, one letter each, and the result is
  // not searched again, which would leave "a". An empty search text changes nothing.
  const Case cases[] = {
      {"aaa", "a", "aa", "aaaaaa"},
      {"a.b.c", ".", "", "abc"},
      {"abab", "ab", "x", "xx"},
      {"aaaa", "aa", "a", "aa"},
      {"text", "", "x", "text"},
      {"text", "zz", "x", "text"},
  };
  for (const auto& c : cases) {
    qv::string text(c.text);
    qv::string_replace(text, c.from, c.to);
    EXPECT_EQ(text, c.expected) << c.text << " " << c.from << "->" << c.to;
  }
}

TEST(QvNumbers, HexPrefixDecimalOtherwise) {
  struct Case {
    std::string text;
    long expected;
  };
  // A leading zero does not mean octal, so "017" is 17. The hex prefix counts only at the very
  // start: " 0x10" is read as decimal and stops at the x, giving 0, although leading spaces are
  // accepted before a decimal number.
  const Case cases[] = {
      {"0x1F", 31}, {"0X1f", 31}, {"017", 17}, {"12ab", 12}, {"  -42", -42},
      {"+7", 7},    {"abc", 0},   {"", 0},     {"0x", 0},    {" 0x10", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qv::string_to_long(c.text), c.expected) << "'" << c.text << "'";
    EXPECT_EQ(qv::string_to_int(c.text), c.expected) << "'" << c.text << "'";
  }
  // Values outside the int range stop at its ends instead of wrapping. The minimum is written as a
  // subtraction because 2147483648 does not fit an int literal.
  EXPECT_EQ(qv::string_to_int("99999999999"), 2147483647);
  EXPECT_EQ(qv::string_to_int("-99999999999"), -2147483647 - 1);
  EXPECT_DOUBLE_EQ(qv::string_to_double("2.5x"), 2.5);
  EXPECT_DOUBLE_EQ(qv::string_to_double("x"), 0.0);
}

TEST(QvCaseAndTrim, InPlace) {
  qv::string text("MiXeD \xC3\x89 123");
  qv::to_lower(text);
  EXPECT_EQ(text, "mixed \xC3\x89 123");  // only ASCII letters change
  qv::to_upper(text);
  EXPECT_EQ(text, "MIXED \xC3\x89 123");

  struct Case {
    std::string text, set, left, right, both;
  };
  // The set is a list of single characters in no particular order, not a prefix: "=-" strips "-="
  // from the front of "-=a=-". Text made only of such characters becomes empty.
  const Case cases[] = {
      {"xxhixx", "x", "hixx", "xxhi", "hi"},
      {"xxxx", "x", "", "", ""},
      {"", "x", "", "", ""},
      {"-=a=-", "=-", "a=-", "-=a", "a"},
      {"hi", "", "hi", "hi", "hi"},
  };
  for (const auto& c : cases) {
    qv::string left(c.text), right(c.text), both(c.text);
    qv::trim_left(left, c.set);
    qv::trim_right(right, c.set);
    qv::trim_both(both, c.set);
    EXPECT_EQ(left, c.left) << c.text;
    EXPECT_EQ(right, c.right) << c.text;
    EXPECT_EQ(both, c.both) << c.text;
  }
}

TEST(QvFormat, NarrowAndWide) {
  EXPECT_EQ(qv::format_string("%d-%s", 5, "x"), "5-x");
  EXPECT_EQ(qv::format_string("%s", ""), "");
  // The format is UTF-16 but the %s argument is a narrow string, whose three UTF-8 bytes arrive as
  // the single unit 20AC.
  EXPECT_EQ(qv::format_wstring(u"%d \u00E9 %s", 7, "\xE2\x82\xAC"), u"7 \u00E9 \u20AC");
  EXPECT_EQ(qv::format_wstring(u""), u"");
}

TEST(QvFiles, DumpWriteAndUtf16Marks) {
  ScopedHome home;
  const std::string path = home.path("dump.bin");
  // The length is given because the text holds a zero byte, where the constructor from a plain
  // literal would stop after "a".
  const std::string bytes("a\0b\xFF", 4);
  ASSERT_TRUE(qv::write_file(path, bytes));
  EXPECT_EQ(qv::dump_file(path), bytes);
  EXPECT_EQ(qv::dump_file(home.path("missing")), "");
  EXPECT_EQ(qv::dump_file(home.root()), "");  // a folder is not a file

  struct Case {
    const char* name;
    std::string content;
    std::u16string expected;
  };
  // The lengths count the mark: 5 bytes are the mark, one whole unit and half of another, which is
  // dropped. Without a mark the result is empty, not a guess at the byte order.
  const Case cases[] = {
      {"little-endian mark", std::string("\xFF\xFE" "A\0B\0", 6), u"AB"},
      {"big-endian mark", std::string("\xFE\xFF\0A", 4), u"A"},
      {"odd trailing byte ignored", std::string("\xFF\xFE" "A\0B", 5), u"A"},
      {"no mark", std::string("A\0B\0", 4), u""},
      {"mark only", std::string("\xFF\xFE", 2), u""},
      {"three bytes", std::string("\xFF\xFE" "A", 3), u""},
  };
  for (const auto& c : cases) {
    // The same path is reused with contents of different lengths, so each write must replace the
    // whole file; a tail left from a longer case would add units to the next one.
    ASSERT_TRUE(qv::write_file(path, c.content));
    EXPECT_EQ(qv::dump_utf16_file(path), c.expected) << c.name;
  }
}

TEST(QvFiles, WriteReportsShortWritesAndOpenFailures) {
  ScopedHome home;
  // /dev/full accepts the open and fails every write with "no space".
  EXPECT_FALSE(qv::write_file("/dev/full", "data"));
  // Missing parent folders are not created, so the open fails.
  EXPECT_FALSE(qv::write_file(home.path("no/such/folder/file"), "data"));
  EXPECT_TRUE(qv::write_file(home.path("empty"), ""));
  // The file itself is looked for because dump_file gives "" for a missing file as well as for an
  // empty one.
  EXPECT_TRUE(pathFileExist(home.path("empty")));
}

}  // namespace
