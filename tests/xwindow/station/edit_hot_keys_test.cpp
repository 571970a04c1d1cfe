// The edit view's clipboard keys through a started station: Ctrl+C, V, A and X pressed on the
// window reach the focused field as hot keys, on the in-memory clipboard.
#include <string>

#include "station_fixture.h"
#include "support/fixed_width_text.h"
#include "xwindow/imeedit/src/edit_hot_keys.h"
#include "xwindow/imeedit/src/xEditTextView.h"

namespace station_test {
namespace {

using xPlatform::kModControl;
using xPlatform::kModShift;

class EditHotKeysTest : public StationTest {
 protected:
  // A shown window holding its KeyView and a field with `text`; the field takes the focus.
  xEditTextView* showFocusedEdit(const std::string& text) {
    window_ = makeWindow("w", {0, 0, 300, 200});
    auto* edit = new xEditTextView;
    window_.root->addChildView(edit);
    show(window_);
    edit->setText(text);
    edit->m_focusable = 1;
    edit->moveFocus(1);
    loop.runUntilIdle();
    return edit;
  }
  // Ctrl+<key> pressed on the window, with the character the keyboard would give for it.
  void ctrl(char key) {
    backend().pushKeyDown(window_.handle, key, kModControl, std::u16string(1, static_cast<char16_t>(key - 'A' + 1)));
    loop.runUntilIdle();
  }
  void setClipboard(const std::u16string& text) { ::setClipboardText(text); }
  std::u16string clipboard() { return getClipboardText(); }

  testing_support::FixedWidthTextRenderer text_;
  Window window_;
};

TEST_F(EditHotKeysTest, CtrlKeysOnTheWindowCopySelectAllAndCutAndTypeNothing) {
  xEditTextView* edit = showFocusedEdit("abcdef");
  ASSERT_TRUE(edit->hotKeysRegistered());
  setClipboard(u"old");

  edit->setSelection(1, 3);
  ctrl('C');
  EXPECT_EQ(clipboard(), u"bcd");
  EXPECT_EQ(edit->getWideEditText(), u"abcdef");  // no 'c', no control character
  EXPECT_EQ(station().hotKeys, (Lines{"1 0x430002"}));
  EXPECT_TRUE(takeJournal().empty());

  ctrl('A');
  EXPECT_EQ(edit->getSelectionStart(), 0);
  EXPECT_EQ(edit->getSelectionLength(), 6);

  ctrl('X');
  EXPECT_EQ(clipboard(), u"abcdef");
  EXPECT_EQ(edit->getWideEditText(), u"");
  EXPECT_EQ(station().hotKeys, (Lines{"1 0x430002", "3 0x410002", "4 0x580002"}));

  // Only exactly Ctrl: with Shift as well it is an ordinary key, and a plain 'c' is typed.
  backend().pushKeyDown(window_.handle, 'C', kModControl | kModShift, u"\x03");
  backend().pushKeyDown(window_.handle, 'C', 0, u"c");
  loop.runUntilIdle();
  EXPECT_EQ(edit->getWideEditText(), u"c");
  EXPECT_EQ(clipboard(), u"abcdef");
  EXPECT_EQ(station().hotKeys.size(), 3u);
}

TEST_F(EditHotKeysTest, CtrlVPastesWithinTheLimits) {
  struct Case {
    int maxLength;
    std::u16string pasted;
    std::u16string expected;
  } cases[] = {
      {5, u"defg", u"abcde"},
      {3, u"d", u"abc"},                          // full: nothing
      {4, u"\U0001F600", u"abc"},                 // a pair never loses its second half
      {-1, u"\U0001F600v", u"abc\U0001F600v"},  // no limit
  };
  xEditTextView* edit = showFocusedEdit("");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.maxLength);
    edit->setText("abc");
    edit->setCursor(3);
    edit->setMaxLength(c.maxLength);
    setClipboard(c.pasted);
    ctrl('V');
    EXPECT_EQ(edit->getWideEditText(), c.expected);
    EXPECT_EQ(clipboard(), c.pasted);
  }
}

TEST_F(EditHotKeysTest, AfterFocusOutCtrlCIsAnOrdinaryKeyAgain) {
  xEditTextView* edit = showFocusedEdit("abc");
  window_.view->moveFocus(1);
  loop.runUntilIdle();
  ASSERT_FALSE(edit->hotKeysRegistered());
  edit->setSelection(0, 3);
  setClipboard(u"keep");

  ctrl('C');
  EXPECT_EQ(clipboard(), u"keep");
  EXPECT_TRUE(station().hotKeys.empty());
  EXPECT_EQ(takeJournal(), (Lines{"w down 67"}));
  // The combinations are free for others.
  EXPECT_TRUE(station().registerHotKey(9, kModControl, 'C'));
  EXPECT_TRUE(station().unregisterHotKey(9));

  // Focused again: ours again.
  edit->moveFocus(1);
  loop.runUntilIdle();
  edit->setSelection(1, 2);
  ctrl('C');
  EXPECT_EQ(clipboard(), u"bc");
  EXPECT_TRUE(takeJournal().empty());
}

TEST_F(EditHotKeysTest, HotKeysAreIgnoredWhileComposing) {
  xEditTextView* edit = showFocusedEdit("ab");
  backend().pushImeComposition(window_.handle, u"ni", -1);
  loop.runUntilIdle();
  ASSERT_TRUE(edit->isComposing());
  setClipboard(u"zz");

  ctrl('A');
  ctrl('V');
  ctrl('X');
  EXPECT_EQ(edit->getWideEditText(), u"abni");
  EXPECT_EQ(edit->getSelectionLength(), 0);
  EXPECT_EQ(clipboard(), u"zz");
  EXPECT_EQ(station().hotKeys.size(), 3u);  // the station still took them

  backend().pushImeResult(window_.handle, u"ni");
  backend().pushImeEndComposition(window_.handle);
  ctrl('A');
  EXPECT_EQ(edit->getSelectionLength(), 4);
}

TEST_F(EditHotKeysTest, ACombinationHeldByAnotherIdStaysItsOwn) {
  ASSERT_TRUE(station().registerHotKey(7, kModControl, 'V'));
  xEditTextView* edit = showFocusedEdit("ab");
  setClipboard(u"zz");
  ctrl('V');
  EXPECT_EQ(edit->getWideEditText(), u"ab");
  EXPECT_EQ(station().hotKeys, (Lines{"7 0x560002"}));

  // Focus-out takes only the field's ids away.
  window_.view->moveFocus(1);
  loop.runUntilIdle();
  ctrl('V');
  EXPECT_EQ(station().hotKeys, (Lines{"7 0x560002", "7 0x560002"}));
}

TEST_F(EditHotKeysTest, AFocusedFieldClosedWithItsWindowLeavesTheCombinationsFree) {
  Window other = showWindow("other", {400, 0, 200, 100});
  showFocusedEdit("abc");
  window_.root->close();
  loop.runUntilIdle();

  for (const char key : {'C', 'V', 'A', 'X'}) {
    EXPECT_TRUE(station().registerHotKey(9, kModControl, key)) << key;
    EXPECT_TRUE(station().unregisterHotKey(9));
  }
  show(other);
  backend().pushKeyDown(other.handle, 'C', kModControl, u"\x03");
  loop.runUntilIdle();
  EXPECT_TRUE(station().hotKeys.empty());
  EXPECT_EQ(takeJournal(), (Lines{"other down 67"}));
}

}  // namespace
}  // namespace station_test
