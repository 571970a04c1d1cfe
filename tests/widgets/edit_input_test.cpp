// The edit view with its inputer on a headless window: compositions shown in the text and their
// underline, commits, cancels, limits, focus changes while composing, and which characters from
// keys and commits are typed.
#include <algorithm>
#include <string>
#include <vector>

#include "edit_fixture.h"
#include "support/image_compare.h"
#include "xwindow/imeedit/src/edit_hot_keys.h"
#include "xwindow/platform/headless/headless_window.h"
#include "xwindow/platform/native_window.h"
#include "xwindow/platform/virtual_keys.h"

namespace widgets_test {
namespace {

class EditInputTest : public EditTest {
 protected:
  // With the default caret of -1 the cursor ends up behind the composition: "nih" after "ab" gives
  // 5. Other values count from the composition's start.
  void compose(const std::u16string& text, int caret = -1) {
    loop_.backend().pushImeComposition(handle(), text, caret);
    run();
  }
  // The result is queued before the end of the composition. An end that comes without a result
  // drops the composed text, as the cancel test shows.
  void commit(const std::u16string& text) {
    loop_.backend().pushImeResult(handle(), text);
    loop_.backend().pushImeEndComposition(handle());
    run();
  }
  // Looks through everything recorded since the last clearCalls(), so a test interested in one
  // step has to clear the calls before it.
  bool called(const std::string& call) {
    const std::vector<std::string>& calls = window()->calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  // The texts the field drew, in order.
  std::vector<std::string> drawnRuns(xEditTextView* edit) {
    paintView(edit);
    std::vector<std::string> runs;
    for (const testing_support::RecordedText& draw : text_.draws()) runs.push_back(draw.text);
    return runs;
  }
};

TEST_F(EditInputTest, FocusSwitchesTheInputMethodAndPlacesItsCandidates) {
  xEditTextView* edit = makeFocused(R"(text="ab" enable_ime="true")");
  EXPECT_TRUE(window()->imeEnabled());
  // The caret's left-bottom corner in window pixels: after "ab", one line high.
  EXPECT_EQ(window()->imeSpot().x, 20);
  EXPECT_EQ(window()->imeSpot().y, edit->getImeCaretRect().bottom);
  edit->moveFocus(0);
  root_->getHostWindow()->m_pFocusView = nullptr;
  focus(edit, false);
  EXPECT_FALSE(window()->imeEnabled());
  EXPECT_EQ(edit->inputer(), nullptr);
}

TEST_F(EditInputTest, TheSpareQueriesAnswerFalseAndTouchNothing) {
  // This inputer belongs to no view, so the queries must also answer without one.
  CImeInputer unbound;
  EXPECT_FALSE(unbound.spareQuery1());
  EXPECT_FALSE(unbound.spareQuery2());
  xEditTextView* edit = makeFocused(R"(text="ab" enable_ime="true")");
  // The plain state comes first because the composition started in the second round is not taken
  // back.
  for (bool composing : {false, true}) {
    if (composing) compose(u"ni");
    CImeInputer* inputer = edit->inputer();
    ASSERT_NE(inputer, nullptr);
    EXPECT_FALSE(inputer->spareQuery1()) << composing;
    EXPECT_FALSE(inputer->spareQuery2()) << composing;
    EXPECT_EQ(edit->isComposing(), composing);
    EXPECT_EQ(edit->getWideEditText(), composing ? u"abni" : u"ab");
    EXPECT_TRUE(window()->imeEnabled());
  }
}

TEST_F(EditInputTest, CompositionIsShownThenCommittedOnce) {
  xEditTextView* edit = makeFocused(R"(text="ab")");
  // Making the field may already have counted an edit, so the counter starts again here.
  edited_.count = 0;
  compose(u"n");
  compose(u"ni");
  compose(u"nih");
  EXPECT_EQ(edit->getWideEditText(), u"abnih");
  EXPECT_TRUE(edit->isComposing());
  // With false the composition is left out: 2 units are typed text, though the text as shown has
  // 5.
  EXPECT_EQ(edit->getTextLength(false), 2);
  // Three compositions give three pre-input signals and no text-edited signal, since nothing has
  // been committed yet.
  EXPECT_EQ(preInput_.count, 3);
  EXPECT_EQ(edited_.count, 0);
  EXPECT_EQ(edit->getCursor(), 5);

  // The committed character takes the place of the whole composition, so the cursor goes from 5 to
  // 3 and the edit is signalled once.
  commit(u"\u4f60");
  EXPECT_EQ(edit->getWideEditText(), u"ab\u4f60");
  EXPECT_FALSE(edit->isComposing());
  EXPECT_EQ(edited_.count, 1);
  EXPECT_EQ(edit->getCursor(), 3);
}

TEST_F(EditInputTest, UnderlineModes) {
  struct Case {
    int mode;
    bool range;  // drawn as a pre-input run
    // The end is exclusive. "nih" behind "ab" takes units 2 to 5, which mode 3 marks as a whole;
    // modes 2 and 7 mark the last unit, 4 to 5.
    int start, end;
  } cases[] = {{3, true, 2, 5}, {2, true, 4, 5}, {1, false, 0, 0}, {7, true, 4, 5}, {0, false, 0, 0}};
  for (const Case& c : cases) {
    xEditTextView* edit = makeFocused(R"(text="ab" pre_line_length="2" pre_line_distance="1")");
    edit->setPreInputEffectType(c.mode);
    compose(u"nih");
    EXPECT_EQ(edit->preInputRangeShown(), c.range) << c.mode;
    if (c.range) {
      int start = -1;
      int end = -1;
      ASSERT_TRUE(edit->document().getPreInputRange(start, end));
      EXPECT_EQ(start, c.start) << c.mode;
      EXPECT_EQ(end, c.end) << c.mode;
    }
  }
  // Mode 3 draws the composition as a run of its own between the rest of the line.
  xEditTextView* edit = makeFocused(R"(text="ab")");
  // With the cursor between "a" and "b" the composition splits the line, which makes the three
  // separate runs visible.
  edit->setCursor(1);
  compose(u"xy");
  EXPECT_EQ(drawnRuns(edit), (std::vector<std::string>{"a", "xy", "b"}));
  // Mode 1 with one unit in a single-line field: the line goes under that character alone.
  edit->setPreInputEffectType(1);
  // This replaces "xy" and leaves a composition of one unit, the case in which mode 1 marks a
  // character instead of a range.
  compose(u"x");
  EXPECT_TRUE(edit->preInputCharShown());
  EXPECT_FALSE(edit->preInputRangeShown());
}

TEST_F(EditInputTest, CancelCaretInsideAndSelection) {
  xEditTextView* edit = makeFocused(R"(text="ab")");
  edited_.count = 0;
  compose(u"ni");
  compose(u"", -1);  // the input method dropped it
  EXPECT_EQ(edit->getWideEditText(), u"ab");
  EXPECT_FALSE(edit->isComposing());
  EXPECT_EQ(edited_.count, 0);

  // The caret counts from the start of the composition: 2 + 1 = 3. For the next one it is 2 + 4 =
  // 6.
  compose(u"nih", 1);
  EXPECT_EQ(edit->getCursor(), 3);
  EXPECT_EQ(edit->compositionStart(), 2);
  compose(u"nihao", 4);  // replaces the old composition from its start
  EXPECT_EQ(edit->getWideEditText(), u"abnihao");
  EXPECT_EQ(edit->getCursor(), 6);
  // An end without a result takes the composed text away again.
  loop_.backend().pushImeEndComposition(handle());
  run();
  EXPECT_EQ(edit->getWideEditText(), u"ab");

  xEditTextView* selected = makeFocused(R"(text="abcd")");
  // The arguments are start and length, so "bc" is selected and the composition replaces it.
  selected->setSelection(1, 2);
  edited_.count = 0;
  compose(u"x");
  EXPECT_EQ(selected->getWideEditText(), u"axd");
  EXPECT_EQ(edited_.count, 1);  // the selection went
  EXPECT_EQ(selected->getSelectionLength(), 0);
}

TEST_F(EditInputTest, CompositionIsCutByTheLimitsAndTo256Units) {
  xEditTextView* edit = makeFocused(R"(text="ab" maxLength="4")");
  // Two of the four units are taken, so two of the three composed ones fit. The commit replaces
  // them and is cut in the same way.
  compose(u"xyz");
  EXPECT_EQ(edit->getWideEditText(), u"abxy");
  commit(u"xyz");
  EXPECT_EQ(edit->getWideEditText(), u"abxy");

  xEditTextView* longer = makeFocused("");
  xImeInput input;
  input.kind = xImeInput::Composition;
  input.text = std::u16string(300, u'x');
  // Given straight to the inputer, so the cut seen here does not depend on the window or its
  // backend.
  longer->inputer()->receive(input);
  EXPECT_EQ(longer->getWideEditText().size(), xPlatform::kImeMaxUnits);
  input.kind = xImeInput::Result;
  input.text = std::u16string(300, u'y');
  longer->inputer()->receive(input);
  // Only the new letters are left: the result replaced the composition and was cut to the same
  // length.
  EXPECT_EQ(longer->getWideEditText(), std::u16string(xPlatform::kImeMaxUnits, u'y'));
}

TEST_F(EditInputTest, FocusOutWhileComposingKeepsTheTextAndResetsTheContext) {
  xEditTextView* edit = makeFocused(R"(text="ab")");
  compose(u"ni");
  // Cleared so that the calls found below come from losing the focus, not from setting up or
  // composing.
  window()->clearCalls();
  edited_.count = 0;
  focus(edit, false);
  // Unlike an end sent by the input method, losing the focus turns the composition into typed
  // text, which counts as one edit.
  EXPECT_EQ(edit->getWideEditText(), u"abni");
  EXPECT_FALSE(edit->isComposing());
  EXPECT_EQ(edited_.count, 1);
  EXPECT_TRUE(called("resetIme"));
  EXPECT_TRUE(called("enableIme off"));

  // A limit lowered while composing: ending it drops the unit before the cursor, silently.
  xEditTextView* limited = makeFocused(R"(text="ab")");
  compose(u"ni");
  // The text has 4 units by now, one more than the new limit allows.
  limited->setMaxLength(3);
  edited_.count = 0;
  EXPECT_FALSE(limited->onEndComposition());
  EXPECT_EQ(limited->getWideEditText(), u"abn");
  EXPECT_EQ(edited_.count, 0);
}

TEST_F(EditInputTest, TypedAndCommittedCharacters) {
  xEditTextView* edit = makeFocused("");
  // A plain letter is typed from the key's own text, with no input method involved.
  loop_.backend().pushKeyDown(handle(), 'A', 0, u"a");
  run();
  EXPECT_EQ(edit->getWideEditText(), u"a");
  loop_.backend().pushKeyDown(handle(), 0xDE, 0, u"\u00e9");  // a key typing 'é': not typed
  run();
  EXPECT_EQ(edit->getWideEditText(), u"a");
  loop_.backend().pushImeResult(handle(), u"\u00e9");  // a dead key's commit is
  run();
  EXPECT_EQ(edit->getWideEditText(), u"a\u00e9");
  // The key carries the text "\b" too. One unit is deleted and no control character is typed in
  // its place.
  loop_.backend().pushKeyDown(handle(), xPlatform::VK_BACK, 0, u"\b");  // handled as a key only
  run();
  EXPECT_EQ(edit->getWideEditText(), u"a");
}

TEST_F(EditInputTest, ClipboardKeysWaitWhileComposing) {
  xEditTextView* edit = makeFocused(R"(text="ab")");
  compose(u"ni");
  loop_.backend().pushHotKey(kEditHotKeySelectAll, 0);
  setClipboardText(u"zz");
  loop_.backend().pushHotKey(kEditHotKeyPaste, 0);
  run();
  EXPECT_EQ(edit->getSelectionLength(), 0);
  EXPECT_EQ(edit->getWideEditText(), u"abni");
  // Committing ends the composition, after which the same select-all key works and covers all 4
  // units.
  commit(u"ni");
  loop_.backend().pushHotKey(kEditHotKeySelectAll, 0);
  run();
  EXPECT_EQ(edit->getSelectionLength(), 4);
}

}  // namespace
}  // namespace widgets_test

namespace widgets_test {
namespace {

// Drawn by Cairo and Pango with the pinned fonts.
class EditReferenceImage : public EditInputTest {
 protected:
  // Set in the constructor, so it is in force before a test makes its field.
  EditReferenceImage() { setTextRenderer(nullptr); }
};

TEST_F(EditReferenceImage, SelectionCaretAndDashedUnderline) {
  xEditTextView* edit =
      makeFocused(R"(text="abcdef" preinput_effect_type="1" pre_line_length="3" pre_line_distance="2")", 160, 30);
  compose(u"x");  // one unit at the end: the dashes go under it alone
  // Selects "bcd" after composing, since a composition would replace a selection made before it.
  edit->setSelection(1, 3);
  const surface_test::Snapshot snapshot = paintView(edit, 160, 30);
  // Four bytes a pixel with no padding between rows give the row length passed here.
  EXPECT_TRUE(testing_support::matchesReference(snapshot.pixels.data(), snapshot.width, snapshot.height,
                                                snapshot.width * 4, "widgets", "edit_selection_caret_underline"));
}

}  // namespace
}  // namespace widgets_test

namespace widgets_test {
namespace {

TEST_F(EditInputTest, CaretBlinksWhileFocusedAndAPressTakesTheFocus) {
  // Made without focus, because the press below has to be what brings it.
  xEditTextView* edit = make(R"(text="abc")");
  root_->show(xShowActivate);
  run();
  edit->m_focusable = 1;
  EXPECT_FALSE(edit->isCaretVisible());
  // At 10 px a unit, x = 12 is nearest to the boundary after the first one, so the cursor goes to
  // 1.
  mouse(edit, xEventMouseDown, 12, 10);
  mouse(edit, xEventMouseUp, 12, 10);
  run();
  EXPECT_EQ(root_->getHostWindow()->m_pFocusView, edit);
  EXPECT_NE(edit->inputer(), nullptr);
  EXPECT_EQ(edit->getCursor(), 1);
  EXPECT_TRUE(edit->isCaretVisible());
  // The caret changes state every 500 ms. The last of these steps leaves it hidden, so the key
  // press that follows really has to bring it back.
  advance(500);
  EXPECT_FALSE(edit->isCaretVisible());
  advance(500);
  EXPECT_TRUE(edit->isCaretVisible());
  advance(500);
  EXPECT_FALSE(edit->isCaretVisible());
  key(edit, xEventKeyDown, xPlatform::VK_RIGHT);  // a move shows it again
  EXPECT_TRUE(edit->isCaretVisible());

  focus(edit, false);
  // Two blink steps would bring a blinking caret back to visible, so a hidden one shows that the
  // blinking stopped.
  advance(1000);
  EXPECT_FALSE(edit->isCaretVisible());
}

}  // namespace
}  // namespace widgets_test
