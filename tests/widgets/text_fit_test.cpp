// Fitting a line to a width and wrapping a text into display lines, in UTF-16 units.
#include <string>

#include "support/fixed_width_text.h"
#include "widgets_fixture.h"
#include "xwindow/widget/src/text_fit.h"

namespace widgets_test {
namespace {

// One row of the fitting table. Lengths count UTF-16 units and widths are pixels; the units used
// here measure 10 px each, so 80 px hold eight of them.
struct FitCase {
  const char* name;
  std::u16string text;
  int maxWidth;
  int maxLength;  // -1: the text's length
  bool wordWrap;
  int reserve;
  int expected;
};

// With word wrap, "abcde fghij" in 80 px is cut back from 8 to 6, just after the blank, while a
// text without a break character stays cut at 8. Three units fit 30 px, but that cut would split
// the surrogate pair after "ab", so the answer there is 2.
TEST_F(WidgetsTest, FitTextLengthTable) {
  const xFont font;
  const FitCase cases[] = {
      {"break after the blank", u"abcde fghij", 80, -1, true, 0, 6},
      {"no break character", u"abcdefghij", 80, -1, true, 0, 8},
      {"without word wrap", u"abcde fghij", 80, -1, false, 0, 8},
      {"fits whole", u"abc", 80, -1, true, 0, 3},
      {"fits but longer than n", u"abcdef", 80, 4, false, 0, 4},
      {"n of 0", u"abc", 80, 0, false, 0, 0},
      {"n of 1, the unit fits", u"abc", 15, 1, false, 0, 1},
      {"n of 1, the unit is too wide", u"abc", 5, 1, false, 0, 0},
      // The reserve counts while halving; the last try is measured without it.
      {"reserve", u"abcdef", 40, -1, false, 12, 3},
      {"reserve halves the fit", u"abcdefgh", 50, -1, false, 25, 3},
      {"nothing fits", u"abc", 5, -1, true, 0, 0},
      {"a pair at the cut moves back", u"ab\U0001F600cd", 30, -1, false, 0, 2},
      {"a pair that fits whole stays", u"ab\U0001F600cd", 40, -1, false, 0, 4},
  };
  for (const FitCase& c : cases) {
    // A negative maxLength turns into the text's size in units, so a pair counts as two; 0 is kept
    // as a real limit.
    const int maxLength = c.maxLength < 0 ? static_cast<int>(c.text.size()) : c.maxLength;
    EXPECT_EQ(fitTextLength(c.text, font, c.maxWidth, maxLength, c.wordWrap, c.reserve), c.expected) << c.name;
  }
}

// The expected text is the display lines joined by line feeds; a maxHeight of -1 sets no cap.
struct WrapCase {
  const char* name;
  std::u16string text;
  int maxWidth;
  bool wordWrap;
  int maxHeight;
  bool skipEmpty;
  std::u16string expected;
};

// Lines are 20 px high at this font size. In the height cap row the two lines of the first source
// line reach 40 px, past the cap of 30, and both stay; each later source line then gives only its
// first five units. A width below 1 returns the text as it is, empty line included, although
// skipEmpty is set.
TEST_F(WidgetsTest, WrapTextLinesTable) {
  xFont font;
  font.size = 20;
  const WrapCase cases[] = {
      {"word wrap", u"abcde fghij", 80, true, -1, true, u"abcde \nfghij"},
      {"hard cut", u"abcdefghij", 50, true, -1, true, u"abcde\nfghij"},
      {"empty line dropped", u"abcdefghij\n\nklmno", 50, true, -1, true, u"abcde\nfghij\nklmno"},
      {"empty line kept", u"abcdefghij\n\nklmno", 50, true, -1, false, u"abcde\nfghij\n\nklmno"},
      {"empty part after the last line feed", u"abc\n", 50, true, -1, false, u"abc"},
      {"height cap keeps the first line of each later source line",
       u"aaaaaaaaaa\nbbbbbbbbbb\ncccccccccc", 50, true, 30, true, u"aaaaa\naaaaa\nbbbbb\nccccc"},
      {"width below 1", u"abc\n\ndef", 0, true, -1, true, u"abc\n\ndef"},
      {"nothing fits drops the line", u"ab\ncd", 5, true, -1, true, u""},
      {"pair kept whole", u"abcd\U0001F600ef", 50, false, -1, true, u"abcd\n\U0001F600ef"},
  };
  for (const WrapCase& c : cases) {
    EXPECT_EQ(wrapTextLines(c.text, font, c.maxWidth, c.wordWrap, c.maxHeight, c.skipEmpty), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace widgets_test
