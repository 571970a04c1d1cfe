// The edit view: limits in units and bytes (also over a selection), keys, the clipboard keys on
// the in-memory clipboard, the mouse, and the password reveal on the fake clock.
#include <functional>
#include <string>
#include <vector>

#include "edit_fixture.h"
#include "xwindow/imeedit/src/edit_hot_keys.h"
#include "xwindow/platform/virtual_keys.h"
#include "xwindow/widget/src/xScrollCtrlViewBase.h"

namespace widgets_test {
namespace {

using xPlatform::VK_BACK;
using xPlatform::VK_DELETE;
using xPlatform::VK_DOWN;
using xPlatform::VK_END;
using xPlatform::VK_HOME;
using xPlatform::VK_LEFT;
using xPlatform::VK_RETURN;
using xPlatform::VK_RIGHT;
using xPlatform::VK_TAB;
using xPlatform::VK_UP;

// Text can be typed straight into the field or, for the hot keys, sent through the backend, where
// the window decides whether the key arrives.
class EditViewTest : public EditTest {
 protected:
  void type(xEditTextView* edit, const std::u16string& units) {
    // Units go in one at a time, so a surrogate pair would arrive as two halves. The texts typed
    // through here are plain letters.
    for (const char16_t unit : units) edit->onImeChar(unit);
  }
  void hotKey(int id) {
    loop_.backend().pushHotKey(id, 0);
    run();
  }
  void setClipboard(const std::u16string& text) { ::setClipboardText(text); }
  std::u16string clipboard() { return getClipboardText(); }
};

TEST_F(EditViewTest, PasteIsCutByTheLimits) {
  struct Case {
    // Bytes are counted at 3 for each of the two Chinese characters. With a limit of 6, "ab" and
    // one of them make 5, while the second would make 8.
    const char* attributes;
    std::u16string typed;
    std::u16string pasted;
    std::u16string expected;
    int signals;  // text-edited by the paste
  } cases[] = {
      {R"(maxLength="5")", u"abc", u"defg", u"abcde", 1},
      {R"(maxLength="5")", u"abcde", u"f", u"abcde", 0},  // full: nothing, no signal
      {R"(maxByte="6")", u"ab", u"\u4f60\u597d", u"ab\u4f60", 1},
      {R"(maxLength="3")", u"ab", u"\U0001F600", u"ab", 0},  // a pair never loses its second half
      {R"(maxLength="4")", u"ab", u"\U0001F600x", u"ab\U0001F600", 1},
      {R"(maxByte="7")", u"ab", u"\U0001F600", u"ab", 0},  // a pair is 6 bytes
      {R"(maxByte="8")", u"ab", u"\U0001F600", u"ab\U0001F600", 1},
  };
  for (const Case& c : cases) {
    xEditTextView* edit = makeFocused(c.attributes);
    ASSERT_NE(edit, nullptr);
    type(edit, c.typed);
    // Typing has signalled as well, so the counter is cleared to leave just the paste.
    edited_.count = 0;
    setClipboard(c.pasted);
    hotKey(kEditHotKeyPaste);
    EXPECT_EQ(edit->getWideEditText(), c.expected) << c.attributes;
    EXPECT_EQ(edited_.count, c.signals) << c.attributes;
    // The cursor counts UTF-16 units, so behind "ab" and a surrogate pair it stands at 4.
    EXPECT_EQ(edit->getCursor(), static_cast<int>(c.expected.size()));
  }
}

TEST_F(EditViewTest, EditsOverASelectionAreCheckedBeforeTheSelectionGoes) {
  xEditTextView* edit = makeFocused(R"(maxLength="5")");
  type(edit, u"abcde");
  edit->setSelection(1, 2);  // "bc"
  edited_.count = 0;
  setClipboard(u"wxyz");
  // The limit is checked as if the selection were already gone: 5 - 2 leaves 3 units, so "wx" fits
  // and "yz" is cut.
  hotKey(kEditHotKeyPaste);
  EXPECT_EQ(edit->getWideEditText(), u"awxde");  // room for two in place of the selection
  // Removing the selection and inserting the text count as a single edit.
  EXPECT_EQ(edited_.count, 1);
  EXPECT_EQ(edit->getSelectionLength(), 0);

  xEditTextView* full = makeFocused(R"(maxLength="3")");
  type(full, u"abc");
  // Without "b" one unit would be free, too few for a pair. The paste is refused as a whole, and
  // the selection must survive that.
  full->setSelection(1, 1);
  edited_.count = 0;
  setClipboard(u"\U0001F600");  // two units where one is free
  hotKey(kEditHotKeyPaste);
  EXPECT_EQ(full->getWideEditText(), u"abc");
  EXPECT_EQ(full->getSelectionStart(), 1);
  EXPECT_EQ(full->getSelectionLength(), 1);
  EXPECT_EQ(edited_.count, 0);
  // A typed unit refused the same way keeps the selection too; an empty text changes nothing.
  EXPECT_FALSE(full->insertText(u"\U0001F600"));
  EXPECT_FALSE(full->insertText(u""));
  EXPECT_EQ(full->getSelectionLength(), 1);
  // One unit does fit in place of "b", so the same selection that survived the refusals is now
  // replaced.
  EXPECT_TRUE(full->insertText(u"x"));
  EXPECT_EQ(full->getWideEditText(), u"axc");
  EXPECT_EQ(edited_.count, 1);
}

TEST_F(EditViewTest, DisabledFieldTakesNothing) {
  xEditTextView* edit = make(R"(enabled="false" text="abc")");
  edit->setSelection(0, 2);
  EXPECT_FALSE(edit->insertText(u"x"));
  // The first text is what is committed and the second what is still being composed; this one
  // tries a commit.
  EXPECT_FALSE(edit->onInputChange(u"x", u"", -1));
  EXPECT_EQ(edit->getWideEditText(), u"abc");
  EXPECT_EQ(edit->getSelectionLength(), 2);
  // The press is left unhandled, so a disabled field does not keep the mouse event for itself.
  EXPECT_FALSE(mouse(edit, xEventMouseDown, 5, 5));
}

// Every way an edit arrives, through the window as a user makes it, against a field that had the
// focus and was then disabled, and against one disabled from its layout that got the focus: the
// text, the cursor, the selection and the clipboard stay, and no signal fires.
TEST_F(EditViewTest, DisabledFieldTakesNoEditFromAnyKey) {
  using Input = std::function<void(xEditTextView*)>;
  struct Case {
    const char* name;
    int selectionLength;  // from unit 1
    Input input;
  };
  // The returned function runs after this call has ended, so it holds its own copies of the key
  // code and the text.
  const auto keyDown = [this](int keyCode, std::u16string text) -> Input {
    return [this, keyCode, text](xEditTextView*) {
      loop_.backend().pushKeyDown(handle(), keyCode, 0, text);
      run();
    };
  };
  const auto hot = [this](int id) -> Input { return [this, id](xEditTextView*) { hotKey(id); }; };
  const Case cases[] = {
      {"Backspace", 0, keyDown(VK_BACK, u"\b")},
      {"Backspace over a selection", 2, keyDown(VK_BACK, u"\b")},
      {"Delete", 0, keyDown(VK_DELETE, u"")},
      {"Delete over a selection", 2, keyDown(VK_DELETE, u"")},
      {"a typed character", 0, keyDown('A', u"a")},
      {"a typed character over a selection", 2, keyDown('A', u"a")},
      {"Tab", 0, keyDown(VK_TAB, u"\t")},
      {"Return", 0, keyDown(VK_RETURN, u"\r")},
      {"Ctrl+V", 0, hot(kEditHotKeyPaste)},
      {"Ctrl+V over a selection", 2, hot(kEditHotKeyPaste)},
      {"Ctrl+X", 2, hot(kEditHotKeyCut)},
      {"an input method's composition", 0,
       [this](xEditTextView*) {
         loop_.backend().pushImeComposition(handle(), u"ni", -1);
         run();
       }},
      {"an input method's commit", 0,
       [this](xEditTextView*) {
         loop_.backend().pushImeResult(handle(), u"\u4f60");
         loop_.backend().pushImeEndComposition(handle());
         run();
       }},
      // What an inputer or a key would call, reached directly.
      {"the field's own deletion", 0, [](xEditTextView* edit) { edit->deleteChar(true, true); }},
      {"the field's own deletion of a selection", 2,
       [](xEditTextView* edit) { edit->deleteChar(true, false); }},
      {"the field's own paste and cut", 2,
       [](xEditTextView* edit) {
         edit->onHotKey(kEditHotKeyPaste);
         edit->onHotKey(kEditHotKeyCut);
       }},
      {"the inputer's character, composition and commit", 0,
       [](xEditTextView* edit) {
         edit->onImeChar(u'x');
         edit->onPreInputChar(u'n');
         edit->onInputChange(u"\u4f60", u"hao", 1);
         edit->onEndComposition();
       }},
  };
  // The two rounds differ in when the field is disabled: before it gets the focus, or after, with
  // its hot keys already registered.
  for (const bool fromLayout : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (fromLayout ? ", disabled from its layout" : ", disabled while focused"));
      // Multiline, because in a single-line field Return inserts nothing anyway and its case would
      // prove nothing.
      xEditTextView* edit =
          makeFocused(std::string(R"(multiline="true" text="abcdef")") + (fromLayout ? R"( enabled="false")" : ""), 200, 100);
      ASSERT_NE(edit, nullptr);
      ASSERT_TRUE(edit->hasFocus()) << "keys go to the focused view";
      edit->setCursor(3);
      if (!fromLayout) {
        // Makes sure that the hot keys are still wired to the field when it is disabled, so it is
        // the field that has to refuse a paste or cut.
        ASSERT_TRUE(edit->hotKeysRegistered());
        edit->setEnabled(false);
      }
      // With length 2 this selects "bc"; with 0 nothing is selected and the cursor set above must
      // stay at 3.
      edit->setSelection(1, c.selectionLength);
      setClipboard(u"zz");
      // Both counters are cleared after the set-up and right before the input, so a signal from
      // either can only come from the input.
      edited_.count = 0;
      preInput_.count = 0;
      c.input(edit);
      EXPECT_EQ(edit->getWideEditText(), u"abcdef");
      EXPECT_EQ(edit->getSelectionLength(), c.selectionLength);
      // The cursor is compared just for the cases without a selection, where its place is known
      // from setCursor(3).
      if (c.selectionLength == 0) {
        EXPECT_EQ(edit->getCursor(), 3);
      }
      EXPECT_EQ(clipboard(), u"zz");
      EXPECT_EQ(edited_.count, 0);
      EXPECT_EQ(preInput_.count, 0);
      EXPECT_FALSE(edit->isComposing());
    }
  }
}

TEST_F(EditViewTest, EditingKeys) {
  struct Case {
    const char* attributes;
    // A selection of 2 and 3 covers "cde". Backspace removes it and leaves the cursor at 2; Left
    // goes to its start, 2, and Right to its end, 5, without a further step.
    int selectionStart, selectionLength, cursor;
    int key;
    // What the key event returns. Backspace at the start and Delete at the end answer false, while
    // Return in a single-line field answers true though it inserts nothing.
    bool handled;
    std::u16string text;
    int cursorAfter;
    int signals;
  } cases[] = {
      {"", 0, 0, 0, VK_BACK, false, u"abcdef", 0, 0},
      {"", 0, 0, 6, VK_DELETE, false, u"abcdef", 6, 0},
      {"", 0, 0, 3, VK_BACK, true, u"abdef", 2, 1},
      {"", 0, 0, 3, VK_DELETE, true, u"abcef", 3, 1},
      {"", 2, 3, 4, VK_BACK, true, u"abf", 2, 1},
      {"", 2, 3, 4, VK_LEFT, true, u"abcdef", 2, 0},
      {"", 2, 3, 4, VK_RIGHT, true, u"abcdef", 5, 0},
      {"", 0, 0, 3, VK_LEFT, true, u"abcdef", 2, 0},
      {"", 0, 0, 3, VK_HOME, true, u"abcdef", 0, 0},
      {"", 0, 0, 3, VK_END, true, u"abcdef", 6, 0},
      {"", 0, 0, 3, VK_RETURN, true, u"abcdef", 3, 0},
      {R"(multiline="true")", 0, 0, 3, VK_RETURN, true, u"abc\ndef", 4, 1},
      {"", 0, 0, 3, VK_TAB, true, u"abc\tdef", 4, 1},
      {"", 0, 0, 3, 'Q', false, u"abcdef", 3, 0},
      // Up and Down answer whether the cursor moved; a single-line field leaves them alone.
      {R"(multiline="true")", 0, 0, 3, VK_UP, true, u"abcdef", 0, 0},
      {R"(multiline="true")", 0, 0, 0, VK_UP, false, u"abcdef", 0, 0},
      {R"(multiline="true")", 0, 0, 3, VK_DOWN, true, u"abcdef", 6, 0},
      {R"(multiline="true")", 0, 0, 6, VK_DOWN, false, u"abcdef", 6, 0},
      {R"(multiline="true")", 2, 3, 6, VK_DOWN, false, u"abcdef", 6, 0},
      {"", 0, 0, 3, VK_DOWN, false, u"abcdef", 3, 0},
  };
  for (const Case& c : cases) {
    // In this one-line text Up goes to the start and Down to the end, which is why they give 0 and
    // 6.
    xEditTextView* edit = make(std::string(c.attributes) + R"( text="abcdef")", 200, 100);
    edit->setCursor(c.cursor);
    edit->setSelection(c.selectionStart, c.selectionLength);
    edited_.count = 0;
    EXPECT_EQ(key(edit, xEventKeyDown, c.key), c.handled) << c.key;
    EXPECT_EQ(edit->getWideEditText(), c.text) << c.key;
    EXPECT_EQ(edit->getCursor(), c.cursorAfter) << c.key;
    EXPECT_EQ(edited_.count, c.signals) << c.key;
    // These keys drop the selection even when they answer false, as Down does with the cursor
    // already at the end.
    if (c.key == VK_LEFT || c.key == VK_RIGHT || c.key == VK_UP || c.key == VK_DOWN) {
      EXPECT_EQ(edit->getSelectionLength(), 0) << c.key;
    }
  }
}

TEST_F(EditViewTest, ClipboardKeys) {
  xEditTextView* edit = makeFocused(R"(text="abcdef")");
  setClipboard(u"old");
  // Copying with nothing selected still writes, so "old" is replaced by an empty text.
  hotKey(kEditHotKeyCopy);
  EXPECT_EQ(clipboard(), u"");  // nothing selected: an empty text

  // Start 1 and length 3 select "bcd"; copying it leaves the text as it was.
  edit->setSelection(1, 3);
  hotKey(kEditHotKeyCopy);
  EXPECT_EQ(clipboard(), u"bcd");
  EXPECT_EQ(edit->getWideEditText(), u"abcdef");

  edited_.count = 0;
  edit->setSelection(0, 2);
  hotKey(kEditHotKeyCut);
  EXPECT_EQ(clipboard(), u"ab");
  EXPECT_EQ(edit->getWideEditText(), u"cdef");
  EXPECT_EQ(edited_.count, 1);

  hotKey(kEditHotKeyCut);  // nothing selected: the clipboard gets "" and the text stays
  EXPECT_EQ(clipboard(), u"");
  EXPECT_EQ(edit->getWideEditText(), u"cdef");

  // Starts away from the end, so the cursor found at 4 afterwards was moved there by select-all.
  edit->setCursor(1);
  hotKey(kEditHotKeySelectAll);
  EXPECT_EQ(edit->getSelectionStart(), 0);
  EXPECT_EQ(edit->getSelectionLength(), 4);
  EXPECT_EQ(edit->getCursor(), 4);

  // Gone after focus-out.
  focus(edit, false);
  EXPECT_FALSE(edit->hotKeysRegistered());
  // Gives the copy key something to take, so an unchanged clipboard means that the key did not
  // arrive, not that there was nothing to copy.
  edit->setSelection(0, 4);
  setClipboard(u"keep");
  hotKey(kEditHotKeyCopy);
  hotKey(kEditHotKeyPaste);
  EXPECT_EQ(clipboard(), u"keep");
  EXPECT_EQ(edit->getWideEditText(), u"cdef");
}

TEST_F(EditViewTest, PasswordNeverReachesTheClipboard) {
  xEditTextView* edit = makeFocused(R"(password="true" text="secret")");
  setClipboard(u"before");
  // The whole password is selected, so both keys have something to take. They write nothing at
  // all, not even the empty text that copying without a selection gives.
  edit->setSelection(0, 6);
  hotKey(kEditHotKeyCopy);
  hotKey(kEditHotKeyCut);
  EXPECT_EQ(clipboard(), u"before");
  EXPECT_EQ(edit->getWideEditText(), u"secret");
}

TEST_F(EditViewTest, ClickByHalfWidthsDragAndDoubleClick) {
  xEditTextView* edit = make(R"(text="abcdef")");
  struct {
    // Units are 10 px wide and a click goes to the nearer boundary: 14 gives 1 and 16 gives 2. The
    // exact middle, 55, goes to the left one, and beyond the text the cursor stops at 6.
    int x;
    int cursor;
  } clicks[] = {{14, 1}, {16, 2}, {0, 0}, {55, 5}, {56, 6}, {199, 6}};
  for (const auto& click : clicks) {
    mouse(edit, xEventMouseDown, click.x, 10);
    mouse(edit, xEventMouseUp, click.x, 10);
    EXPECT_EQ(edit->getCursor(), click.cursor) << click.x;
  }

  mouse(edit, xEventMouseDown, 12, 10);
  // The press at 12 set the anchor at 1 and x = 42 is unit 4, so three units are selected.
  mouse(edit, xEventMouseMove, 42, 10);
  EXPECT_EQ(edit->getSelectionStart(), 1);
  EXPECT_EQ(edit->getSelectionLength(), 3);
  // The anchor stays at 1 while the cursor goes to 0, so the selection now runs from 0 to 1.
  mouse(edit, xEventMouseMove, 2, 10);  // back past the anchor
  EXPECT_EQ(edit->getSelectionStart(), 0);
  EXPECT_EQ(edit->getSelectionLength(), 1);
  mouse(edit, xEventMouseUp, 2, 10);

  // A double click selects the whole text wherever it lands and puts the cursor at its end.
  mouse(edit, xEventMouseDoubleClick, 30, 10);
  EXPECT_EQ(edit->getSelectionStart(), 0);
  EXPECT_EQ(edit->getSelectionLength(), 6);
  EXPECT_EQ(edit->getCursor(), 6);
}

TEST_F(EditViewTest, PressThenDragSelectsFromThePress) {
  struct Drag {
    int x, y;
  };
  struct Case {
    const char* name;
    const char* attributes;
    int width;
    Drag press;
    std::vector<Drag> drags;
    // Expected after the last drag; the steps in between are not checked.
    int cursor, selectionStart, selectionLength, viewportLeft;
  } cases[] = {
      {"a press alone", R"(text="abcdef")", 200, {14, 10}, {}, 1, 0, 0, 0},
      {"forward", R"(text="abcdef")", 200, {12, 10}, {{42, 10}}, 4, 1, 3, 0},
      {"back past the press", R"(text="abcdef")", 200, {12, 10}, {{42, 10}, {2, 10}}, 0, 0, 1, 0},
      {"back to the press", R"(text="abcdef")", 200, {12, 10}, {{42, 10}, {12, 10}}, 1, 1, 0, 0},
      {"below the field", R"(text="abcdef")", 200, {12, 10}, {{42, 150}}, 4, 1, 3, 0},
      // 100 px of text in 50: beyond the right edge the field scrolls by the drag.
      {"beyond the right edge", R"(text="abcdefghij")", 50, {5, 10}, {{70, 10}}, 7, 0, 7, 21},
      {"further beyond", R"(text="abcdefghij")", 50, {5, 10}, {{70, 10}, {200, 10}}, 10, 0, 10, 51},
      {"to the other line", R"(multiline="true" text="abc&#10;def")", 200, {22, 30}, {{8, 10}}, 1, 1, 5, 0},
      {"down a line", R"(multiline="true" text="abc&#10;def")", 200, {8, 10}, {{22, 30}}, 6, 1, 5, 0},
  };
  // Lines are 20 px high. A press at {22, 30} is in the second line, two units behind "abc" and
  // its break, so at 6; the drag to {8, 10} gives 1, and units 1 to 6 are selected.
  for (const Case& c : cases) {
    xEditTextView* edit = make(c.attributes, c.width, 100);
    edit->setCursor(0);
    // An old selection for the press to remove. It lies where a leftover would show up in the
    // expected values.
    edit->setSelection(2, 2);
    edit->beginPress({c.press.x, c.press.y});
    EXPECT_TRUE(edit->isPressed()) << c.name;
    EXPECT_EQ(edit->getSelectionLength(), 0) << c.name << ": the old selection goes";
    // Every drag selects from the same press, so a case with two drags ends as its last one says.
    for (const Drag& drag : c.drags) edit->dragSelect({drag.x, drag.y});
    EXPECT_EQ(edit->getCursor(), c.cursor) << c.name;
    EXPECT_EQ(edit->getSelectionStart(), c.selectionStart) << c.name;
    EXPECT_EQ(edit->getSelectionLength(), c.selectionLength) << c.name;
    EXPECT_EQ(edit->getViewport().left, c.viewportLeft) << c.name;
  }

  // A press ends a composition, which stays as typed text.
  xEditTextView* edit = makeFocused(R"(text="ab")");
  // Nothing committed and "ni" composed, given to the field directly without the backend.
  edit->onInputChange(u"", u"ni", -1);
  ASSERT_TRUE(edit->isComposing());
  // The composition ends before the cursor moves: "ni" stays behind "ab", and x = 2 puts the
  // cursor at 0.
  edit->beginPress({2, 10});
  EXPECT_FALSE(edit->isComposing());
  EXPECT_EQ(edit->getWideEditText(), u"abni");
  EXPECT_EQ(edit->getCursor(), 0);
}

// What a slot gets from the view's clicked signal.
struct ClickRecorder : xKernel::xSlotHandler {
  // Holds the arguments in the order in which the slot gets them, leaving out the signal.
  struct Click {
    int value1;
    void* pointer1;
    int value2;
    void* pointer2;
  };
  std::vector<Click> clicks;
  int onSignal(xSignal*, int value1, void* pointer1, int value2, void* pointer2) {
    clicks.push_back({value1, pointer1, value2, pointer2});
    return 0;
  }
};

TEST_F(EditViewTest, AClickEmitsTheViewsClickedSignalAsEveryViewDoes) {
  xEditTextView* edit = make(R"(text="abcdef")");
  ClickRecorder recorder;
  edit->m_signalClicked.connect(&recorder, &ClickRecorder::onSignal);
  // A press and a release in the same place make one click.
  mouse(edit, xEventMouseDown, 14, 10);
  mouse(edit, xEventMouseUp, 14, 10);
  ASSERT_EQ(recorder.clicks.size(), 1u);
  EXPECT_EQ(recorder.clicks[0].value1, 0);
  EXPECT_EQ(recorder.clicks[0].pointer1, nullptr);
  EXPECT_EQ(recorder.clicks[0].value2, 0);
  // The view that was clicked comes in the second pointer; the other three arguments stay empty.
  EXPECT_EQ(recorder.clicks[0].pointer2, static_cast<void*>(edit));
  mouse(edit, xEventMouseDown, 14, 10);
  // Leaving between press and release cancels the click, so the count stays at 1.
  mouse(edit, xEventMouseLeave, 80, 10);
  mouse(edit, xEventMouseUp, 80, 10);
  EXPECT_EQ(recorder.clicks.size(), 1u) << "a press that left the field clicks nothing";
}

TEST_F(EditViewTest, DragBeyondTheRightEdgeScrolls) {
  xEditTextView* edit = make(R"(text="abcdefghij")", 50);  // 100 px of text in 50
  // With the cursor at the start the field shows the beginning of the text, which gives the scroll
  // distances below a known origin.
  edit->setCursor(0);
  EXPECT_EQ(edit->getViewport().left, 0);
  mouse(edit, xEventMouseDown, 5, 10);
  mouse(edit, xEventMouseMove, 70, 10);
  // 20 px by the drag, one more for the caret standing at the viewport's right edge.
  EXPECT_EQ(edit->getViewport().left, 21);
  EXPECT_EQ(edit->getCursor(), 7);
  EXPECT_EQ(edit->getSelectionLength(), 7);
  // The text is 100 px wide and the field 50, so the furthest scroll is 50 plus the one pixel for
  // the caret.
  mouse(edit, xEventMouseMove, 200, 10);  // never past the end of the text
  EXPECT_EQ(edit->getViewport().left, 51);
  EXPECT_EQ(edit->getCursor(), 10);
}

TEST_F(EditViewTest, PasswordRevealsTheLastTypedCharacterForOneSecond) {
  xEditTextView* edit = make(R"(password="true" sudden_password="true")");
  edit->onImeChar(u'a');
  // Typing "b" hides "a" at once, so one character at most is readable.
  edit->onImeChar(u'b');
  EXPECT_EQ(edit->getDisplayText(), "*b");
  advance(990);
  EXPECT_EQ(edit->getDisplayText(), "*b");
  // Together with the step before this makes 1010 ms, just past the second; at 990 the character
  // was still shown.
  advance(20);
  EXPECT_EQ(edit->getDisplayText(), "**");

  // A newly typed character starts a reveal of its own, which gives the arrow key something to
  // end.
  edit->onImeChar(u'c');
  EXPECT_EQ(edit->getDisplayText(), "**c");
  key(edit, xEventKeyDown, VK_LEFT);  // a cursor move ends it at once
  EXPECT_EQ(edit->getDisplayText(), "***");

  // Without sudden_password even the character typed last is masked straight away.
  xEditTextView* plain = make(R"(password="true")");
  plain->onImeChar(u'a');
  EXPECT_EQ(plain->getDisplayText(), "*");
}

}  // namespace
}  // namespace widgets_test

namespace widgets_test {
namespace {

// Keeps the last numbers it was given. They start at -1, a value the test does not expect, so a
// missing call shows up.
struct RecordingScrollCtrl : xScrollCtrlViewBase {
  void setGeometry(const xRect&) override {}
  void SetScrollInfo(int pageRange, int range, int position) override {
    page = pageRange;
    total = range;
    at = position;
  }
  // Writes the same field as SetScrollInfo, so the test sees the position whichever of the two
  // calls reports it.
  void setScrollPos(int position) override { at = position; }
  int page = -1;
  int total = -1;
  int at = -1;
};

TEST_F(EditTest, ScrollControlFollowsTheLines) {
  xEditTextView* edit = make(R"(multiline="true" text="ab")", 200, 60);  // three lines fit
  auto* owned = new RecordingScrollCtrl;
  root_->addChildView(owned);
  RecordingScrollCtrl& control = *owned;
  edit->setScrollCtrl(&control);
  // One line fits into the field, so there is nothing to scroll and the control is hidden when it
  // is attached.
  EXPECT_FALSE(control.isVisible());

  // Six lines of 20 px make 120 px against the 60 px shown, so the position can go from 0 to 60.
  edit->setText("1\n2\n3\n4\n5\n6");
  EXPECT_TRUE(control.isVisible());
  EXPECT_EQ(control.page, 60);
  EXPECT_EQ(control.total, 120);
  EXPECT_EQ(control.at, 60);  // the caret at the end keeps the last lines in view

  // The scroll calls answer whether the view moved: not at the bottom, and not for a distance of
  // 0.
  EXPECT_FALSE(edit->scrollDown(10));  // at the bottom already
  EXPECT_FALSE(edit->scrollUp(0));
  // 60 - 25 = 35, and the control is told the new position.
  EXPECT_TRUE(edit->scrollUp(25));
  EXPECT_EQ(control.at, 35);
  // More than the 35 px left, so it stops at 0 but still counts as a move.
  EXPECT_TRUE(edit->scrollUp(100));
  EXPECT_EQ(edit->getViewport().top, 0);
  EXPECT_FALSE(edit->scrollUp(1));
  // Stops at 120 - 60 = 60, however large the distance.
  EXPECT_TRUE(edit->scrollDown(1000));
  EXPECT_EQ(edit->getViewport().top, 60);
  EXPECT_EQ(control.at, 60);

  edit->setScrollCtrl(nullptr);
  // A single line would have changed the total if the control were still attached.
  edit->setText("x");
  EXPECT_EQ(control.total, 120);  // forgotten
}

}  // namespace
}  // namespace widgets_test
