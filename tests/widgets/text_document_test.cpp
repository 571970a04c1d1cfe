// The edit view's text document: display lines (wrapping, the composition kept on one line),
// the caret's place, clamped cursor positions, vertical moves and hits between characters (on a
// long line where measuring every prefix puts them; on the caret's line by the walk from it).
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "edit_fixture.h"
#include "foundation/strings.h"
#include "support/prefix_hit_test.h"
#include "support/xgeometry_print.h"
#include "xwindow/widget/src/text_fit.h"
#include "xwindow/platform/virtual_keys.h"
#include "xwindow/window/class_registries.h"

namespace widgets_test {
namespace {

std::vector<std::u16string> lines(CTextDocument& document) {
  std::vector<std::u16string> out;
  for (int i = 0; i < document.lineCount(); ++i) {
    const xLineRecord& record = document.line(i);
    out.push_back(document.text().substr(static_cast<std::size_t>(record.start), static_cast<std::size_t>(record.length)));
  }
  return out;
}

TEST_F(EditTest, CaretPlaceOnTheLines) {
  struct Case {
    const char* attributes;
    const char* text;
    int cursor;
    int lines;
    xPoint caret;
  } cases[] = {
      {R"(multiline="true")", "ab\n", 3, 2, {0, 20}},  // the empty last line has its own record
      {R"(multiline="true")", "ab", 2, 1, {20, 0}},
      {R"(multiline="true")", "ab\ncd", 4, 2, {10, 20}},
      {"", "", 0, 0, {0, 0}},
      {R"(draw_center="true")", "", 0, 0, {100, 0}},
  };
  for (const Case& c : cases) {
    xEditTextView* edit = make(c.attributes);
    ASSERT_NE(edit, nullptr);
    edit->setText(c.text);
    edit->setCursor(c.cursor);
    CTextDocument& document = edit->document();
    EXPECT_EQ(document.lineCount(), c.lines) << c.text;
    EXPECT_EQ(document.cursor().caret.x, c.caret.x) << c.text;
    EXPECT_EQ(document.cursor().caret.y, c.caret.y) << c.text;
    EXPECT_EQ(document.getCaretRect().width(), 1);
    EXPECT_EQ(document.getCaretRect().height(), 20);
  }
}

TEST_F(EditTest, ACompositionCharacterWithoutLaidOutLinesIsMarkedAtTheCaret) {
  const struct {
    int width;
    const char* what;
  } cases[] = {
      {1, "content under 2 px: the layout stops before its first line"},
      {5, "content narrower than one character: the layout places no line"},
  };
  for (const auto& c : cases) {
    xEditTextView* edit = make(R"(multiline="true")", c.width, 100);
    ASSERT_NE(edit, nullptr);
    edit->setText("abc");
    CTextDocument& document = edit->document();
    ASSERT_EQ(document.lineCount(), 0) << c.what;
    EXPECT_EQ(document.GetImeCharRect(), document.getCaretRect()) << c.what;
    EXPECT_EQ(document.getCaretRect(), (xRect{0, 0, 1, 20})) << c.what;  // left, top, right, bottom
  }
}

TEST_F(EditTest, CursorBeyondTheTextIsLoggedAndClamped) {
  xEditTextView* edit = make("");
  edit->setText("abcde");
  edit->document().UpdateCursorData(10, true);
  EXPECT_EQ(edit->document().cursor().position, 5);
  EXPECT_EQ(loop_.log().count("[CTextDocument::UpdateCursorData] newCursorPos[10] more than cacheSize[5]", xLogInfo), 1);
}

TEST_F(EditTest, WrappedLinesAndTheCompositionKeptOnOneLine) {
  // 60 px wide: five units fit a line (59 px usable).
  xEditTextView* edit = make(R"(multiline="true")", 60, 100);
  edit->setText("abcdefgh\n\nij");
  EXPECT_EQ(lines(edit->document()), (std::vector<std::u16string>{u"abcde", u"fgh\n", u"\n", u"ij"}));

  for (const bool autoReturn : {true, false}) {
    edit->setPreInputAutoReturn(autoReturn);
    edit->setText("abc");
    edit->onInputChange(u"", u"xyz", -1);
    EXPECT_EQ(edit->getWideEditText(), u"abcxyz");
    const std::vector<std::u16string> expected =
        autoReturn ? std::vector<std::u16string>{u"abc", u"xyz"} : std::vector<std::u16string>{u"abcxy", u"z"};
    EXPECT_EQ(lines(edit->document()), expected) << autoReturn;
  }
}

TEST_F(EditTest, UpAndDownMoveByLinesAndStopAtTheEnds) {
  xEditTextView* edit = make(R"(multiline="true")", 200, 100);
  edit->setText("abcd\nab\nabcdef");
  edit->setCursor(3);
  typeKey(edit, xPlatform::VK_DOWN);
  EXPECT_EQ(edit->getCursor(), 7);  // end of the shorter line "ab"
  typeKey(edit, xPlatform::VK_DOWN);
  EXPECT_EQ(edit->getCursor(), 10);  // x 20 on "abcdef"
  typeKey(edit, xPlatform::VK_DOWN);
  EXPECT_EQ(edit->getCursor(), 14);  // the last line: to the end
  typeKey(edit, xPlatform::VK_UP);
  EXPECT_EQ(edit->getCursor(), 7);
  edit->setCursor(2);
  typeKey(edit, xPlatform::VK_UP);
  EXPECT_EQ(edit->getCursor(), 0);  // the first line: to 0

  xEditTextView* single = make("");
  single->setText("abc");
  single->setCursor(1);
  EXPECT_FALSE(key(single, xEventKeyDown, xPlatform::VK_UP));
  EXPECT_EQ(single->getCursor(), 1);
}

TEST_F(EditTest, HitBetweenTwoCharactersGoesToTheLaterBoundary) {
  xEditTextView* edit = make(R"(multiline="true")", 200, 100);
  edit->setText("abcd\nefgh");
  CTextDocument& document = edit->document();
  // Line 1 starts at 5; 15 px is exactly halfway between "e" and "ef".
  EXPECT_EQ(document.hitTestLine(5, 4, 15, 0, 0), 7);
  EXPECT_EQ(document.hitTestLine(5, 4, 14, 0, 0), 6);
  EXPECT_EQ(document.hitTestLine(5, 4, 500, 0, 0), 9);
  // The line feed of a line that is not the last is never a candidate.
  EXPECT_EQ(document.hitTestLine(0, 5, 500, 0, 0), 4);
}

TEST_F(EditTest, AHitOnA5000UnitLineLandsWhereMeasuringEveryPrefixPutsIt) {
  // Units of five widths, so that the halving and the prefixes meet at uneven boundaries.
  text_.setCharacterWidth(u'i', 3);
  text_.setCharacterWidth(u'm', 16);
  text_.setCharacterWidth(u'\u4F60', 21);
  std::u16string line;
  while (line.size() < 5000) line += u"mini \u4F60 ab.";
  line.resize(5000);
  xEditTextView* edit = make("");
  edit->setText(wideToUtf8(line));
  CTextDocument& document = edit->document();
  ASSERT_EQ(document.lineCount(), 1);

  std::vector<int> widths(line.size() + 1);
  for (std::size_t k = 0; k <= line.size(); ++k) widths[k] = measureWide(line.substr(0, k), edit->getFont()).x;
  const int count = static_cast<int>(line.size());
  std::vector<int> boundaries;
  for (int k = 0; k < count; k += 251) boundaries.push_back(k);
  for (int k = count - 3; k < count; ++k) boundaries.push_back(k);
  for (const int offset : {0, 7}) {
    std::vector<int> xs = {-5, offset, widths.back() + offset, widths.back() + offset + 40};
    for (const int k : boundaries) {
      const int at = widths[static_cast<std::size_t>(k)] + offset;
      const int next = widths[static_cast<std::size_t>(k) + 1] + offset;
      xs.insert(xs.end(), {at - 1, at, at + 1, (at + next) / 2, (at + next + 1) / 2});
    }
    const auto prefixWidth = [&](int k) { return widths[static_cast<std::size_t>(k)]; };
    for (const int x : xs) {
      const int expected = testing_support::prefixByPrefixHit(count, x, offset, prefixWidth);
      EXPECT_EQ(document.hitTestLine(0, count, x, 0, offset), expected) << "x " << x << ", offset " << offset;
    }
  }
}

TEST_F(EditTest, OnTheCaretsLineAClickWalksFromTheCaretByHalfWidths) {
  xEditTextView* edit = make(R"(multiline="true")", 200, 100);
  edit->setText("abcd\nefgh");
  // Line 0 is 0 to 19 px high, line 1 (from position 5) 20 to 39; 15 px is halfway between "e"
  // and "ef", which a hit test puts after "ef" and the walk puts on the side it comes from.
  const struct {
    int cursor;
    xPoint point;
    int position;
    const char* what;
  } cases[] = {
      {0, {15, 25}, 7, "another line: the later boundary"},
      {5, {15, 25}, 6, "the caret's line, walking right: stops before the half"},
      {9, {15, 25}, 7, "the caret's line, walking left: stops after the half"},
      {6, {34, 25}, 8, "the caret's line: the nearer boundary"},
      {2, {500, 5}, 4, "the caret's line: never past its line feed"},
      {7, {-3, 25}, 5, "left of the content: the line's start"},
  };
  for (const auto& c : cases) {
    edit->setCursor(c.cursor);
    EXPECT_EQ(edit->document().hitTestPoint(c.point), c.position) << c.what;
  }
}

TEST_F(EditTest, PasswordShowsStarsAndLineFeeds) {
  xEditTextView* edit = make(R"(multiline="true" password="true")", 200, 100);
  edit->setText("ab\ncd");
  EXPECT_EQ(edit->getDisplayText(), "**\n**");
  EXPECT_EQ(edit->getWideEditText(), u"ab\ncd");
}

}  // namespace
}  // namespace widgets_test

namespace widgets_test {
namespace {

TEST_F(EditTest, RegisteredAsEditTextViewWithItsAttributes) {
  std::unique_ptr<xView> made(createView("EditTextView"));
  ASSERT_NE(dynamic_cast<xEditTextView*>(made.get()), nullptr);
  EXPECT_EQ(made->m_strId.rfind("@EditTextView:", 0), 0u) << made->m_strId;

  xEditTextView* edit = make(R"(text="hello" maxLength="8" maxByte="12" overlength_style="scroll"
      preinput_effect_type="2" enable_ime="false" SelectBgColor="#FF00FF00")");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->getWideEditText(), u"hello");  // the text went through the field's own setText
  EXPECT_EQ(edit->getCursor(), 5);
  EXPECT_EQ(edit->getMaxLength(), 8);
  EXPECT_EQ(edit->getMaxByte(), 12);
  EXPECT_EQ(edit->getOverLengthEffect(), nullptr);
  EXPECT_EQ(edit->getPreInputEffectType(), 2);
  EXPECT_EQ(edit->selectBgColor().value, 0xFF00FF00u);
  EXPECT_FALSE(loop_.log().contains("Unknow attribute"));
}

}  // namespace
}  // namespace widgets_test
