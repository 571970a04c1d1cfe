// The edit hint and scroll widgets: an elided hint made again for a new hint, the border only
// with a round, the wheel step, a scroll control whose edit view is gone, a box deleted whole and a
// scroll view without its edit view.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app_widgets_fixture.h"
#include "loader_xwin/edit_scroll.h"
#include "xwindow/imeedit/src/xEditTextView.h"
#include "xwindow/platform/headless/headless_window.h"
#include "xwindow/window/xWindowObject.h"

namespace app_widgets_test {
namespace {

// The one %d is the wheel step that multiEdit fills in. The field and the scroll control, 180 and
// 20 px wide, together take up the box's 200 px.
constexpr const char* kMultiEdit =
    "<MultiEditScrollView id=\"box\" layout_width=\"200\" layout_height=\"60\" mouse_wheel_roll_offset=\"%d\">"
    "<EditTextView id=\"editMultiScroll\" layout_width=\"180\" layout_height=\"60\" multiline=\"true\" "
    "textSize=\"20\"/>"
    "<EditScrollCtrl id=\"scrollCtrl\" layout_width=\"20\" layout_height=\"60\" arrow_move_offset=\"10\"/>"
    "</MultiEditScrollView>";

// Cuts the template at its %d and puts the number between the two halves, so multiEdit(20) yields
// mouse_wheel_roll_offset="20". The template must keep that %d: without it find returns npos, at +
// 2 wraps round to 1, and nearly the whole text would be appended a second time.
std::string multiEdit(int wheelStep) {
  const std::string format = kMultiEdit;
  const std::size_t at = format.find("%d");
  std::string xml = format.substr(0, at);
  xml += std::to_string(wheelStep);
  xml.append(format, at + 2);
  return xml;
}

// Enough lines of text to scroll a 60 px field of 20 px lines, shown from the top.
void fill(xEditTextView* edit) {
  // Eight lines of 20 px make 160 px of text, 100 px more than the field shows, which leaves room
  // for the wheel and line steps of the tests.
  edit->setText("one\ntwo\nthree\nfour\nfive\nsix\nseven\neight");
  edit->setCursor(0);
}

TEST_F(AppWidgetsTest, ALongHintEndsInDotsAndIsElidedAgainForANewHint) {
  xView* view = showInWindow(
      "<EditTextView id=\"e\" layout_width=\"100\" layout_height=\"30\" textSize=\"14\">"
      "<CEditHintTextHandle text=\"A hint far too long for the field\"/></EditTextView>");
  ASSERT_NE(view, nullptr);
  auto* hint = dynamic_cast<CEditHintTextHandle*>(view->m_pHandler);
  ASSERT_NE(hint, nullptr);
  // The hint is read only after a repaint has been asked for and the loop has run.
  view->invalidate();
  run();
  // Guards the substr below: with fewer than three characters the unsigned size() - 3 would wrap
  // and substr would throw.
  ASSERT_GE(hint->hint().size(), 3u);
  EXPECT_EQ(hint->hint().substr(hint->hint().size() - 3), "...");
  // Counts 10 px a character, so at most 10 characters, dots included, fit the 100 px field; the
  // full hint has 33.
  EXPECT_LE(static_cast<int>(hint->hint().size()) * 10, 100);
  // Five characters take 50 px and need no dots. A result still cut from the first hint would fail
  // here.
  hint->setTranslatedText("Short");
  view->invalidate();
  run();
  EXPECT_EQ(hint->hint(), "Short");
}

TEST_F(AppWidgetsTest, ABorderIsDrawnOnlyWithARound) {
  xView* group = showInWindow(
      "<FrameLayout id=\"g\" layout_width=\"match_parent\" layout_height=\"match_parent\">"
      "<EditTextView id=\"round\" layout_width=\"100\" layout_height=\"30\" layout_marginLeft=\"10\" "
      "layout_marginTop=\"10\"><CEditHintTextHandle text=\"hint\"/></EditTextView>"
      "<EditTextView id=\"square\" layout_width=\"100\" layout_height=\"30\" layout_marginLeft=\"10\" "
      "layout_marginTop=\"60\"><CEditHintTextHandle text=\"hint\" borderRound=\"0\"/></EditTextView>"
      "</FrameLayout>");
  ASSERT_NE(group, nullptr);
  auto* round = dynamic_cast<CEditHintTextHandle*>(group->findViewById("round")->m_pHandler);
  auto* square = dynamic_cast<CEditHintTextHandle*>(group->findViewById("square")->m_pHandler);
  ASSERT_NE(round, nullptr);
  ASSERT_NE(square, nullptr);
  // The first field's markup sets no borderRound, so 4 is the default.
  EXPECT_EQ(round->borderRound(), 4);
  EXPECT_EQ(square->borderRound(), 0);
  xPlatform::HeadlessWindow* fake = fakeOf(group);
  ASSERT_NE(fake, nullptr);
  loop_.backend().pushPaint(group->getHostWindow()->getHandle());
  run();
  ASSERT_FALSE(fake->presents().empty());
  // The middle of each left edge: grey with a border, the window's white without.
  const xPlatform::HeadlessImage& frame = fake->presents().back().frame;
  // Both fields start at x 10 and are 30 px high: the middles are at 10 + 15 = 25 and 60 + 15 =
  // 75.
  EXPECT_EQ(frame.pixel(10, 25), 0xFFBBBBBBu);
  EXPECT_EQ(frame.pixel(10, 75), 0xFFFFFFFFu);
}

TEST_F(AppWidgetsTest, TheWheelScrollsByItsStepAndAZeroStepScrollsNothing) {
  xView* group = showInWindow("<FrameLayout id=\"g\" layout_width=\"match_parent\" layout_height=\"match_parent\">" +
                              multiEdit(20) + multiEdit(0) + "</FrameLayout>");
  ASSERT_NE(group, nullptr);
  // Both boxes come from the same template and carry the same ids, so they are reached by
  // position, not by findViewById.
  auto* stepped = dynamic_cast<xMultiEditScrollView*>(group->m_pChild);
  auto* still = dynamic_cast<xMultiEditScrollView*>(group->m_pLastChild);
  ASSERT_NE(stepped, nullptr);
  ASSERT_NE(still, nullptr);
  // With a single child the first and last pointers would be equal, and the loops would test one
  // box twice.
  ASSERT_NE(stepped, still);
  for (xMultiEditScrollView* box : {stepped, still}) {
    ASSERT_NE(box->editView(), nullptr);
    fill(box->editView());
  }
  run();
  for (xMultiEditScrollView* box : {stepped, still}) {
    ASSERT_EQ(box->editView()->getTextOffsetRect().top, 0);
    // A delta of -120 is one wheel notch down: the stepped box goes from 0 to 20, the other stays
    // at 0 and returns false.
    xMouseWheelEvent down(0, -120, centreOf(box));
    const bool scrolls = box == stepped;
    EXPECT_EQ(box->onMouseWheel(down), scrolls);
    EXPECT_EQ(box->editView()->getTextOffsetRect().top, scrolls ? 20 : 0);
  }
  xMouseWheelEvent up(0, 120, centreOf(stepped));
  EXPECT_TRUE(stepped->onMouseWheel(up));
  EXPECT_EQ(stepped->editView()->getTextOffsetRect().top, 0);
}

TEST_F(AppWidgetsTest, AScrollControlWhoseEditViewIsGoneIgnoresEveryRequest) {
  auto* box = dynamic_cast<xMultiEditScrollView*>(showInWindow(multiEdit(20)));
  ASSERT_NE(box, nullptr);
  auto* scroll = dynamic_cast<xEditScrollCtrl*>(box->findViewById("scrollCtrl"));
  ASSERT_NE(scroll, nullptr);
  ASSERT_EQ(scroll->editView(), box->editView());
  fill(box->editView());
  run();
  // Forward comes first because the text starts at its top. These two successes also show that the
  // refusals further down come from the missing edit view, not from text that cannot scroll.
  EXPECT_TRUE(scroll->lineForward());
  EXPECT_TRUE(scroll->lineBack());
  EXPECT_FALSE(scroll->scrollByDelta(0));
  // The control outlives the edit view, and its pointer is checked only once the loop has run
  // after the close.
  box->editView()->close();
  run();
  EXPECT_EQ(scroll->editView(), nullptr);
  EXPECT_FALSE(scroll->lineForward());
  EXPECT_FALSE(scroll->lineBack());
  EXPECT_FALSE(scroll->pageForward());
  EXPECT_FALSE(scroll->pageBack());
  // A delta other than zero, since zero is refused even with a live edit view.
  EXPECT_FALSE(scroll->scrollByDelta(30));
  EXPECT_FALSE(scroll->stepForward(true));
}

// An owner may delete the box without closing it first: its edit view goes before the scroll
// control, which must not reach back into it.
TEST_F(AppWidgetsTest, ABoxDeletedWholeWithoutAClose) {
  // The box is loaded without a window and owned by the test, so reset() deletes it directly with
  // no loop run in between.
  std::unique_ptr<xView> box(loadElement(multiEdit(20)));
  ASSERT_NE(box, nullptr);
  auto* scroll = dynamic_cast<xEditScrollCtrl*>(box->findViewById("scrollCtrl"));
  ASSERT_NE(scroll, nullptr);
  // Without this link the deletion below would prove nothing.
  ASSERT_NE(scroll->editView(), nullptr);
  // No check follows: the test passes if the destructors finish. The scroll pointer dangles from
  // here on.
  box.reset();
}

TEST_F(AppWidgetsTest, AScrollViewWithoutItsEditViewDoesNothing) {
  // The step is 20, so the wheel's refusal below cannot be put down to a zero step.
  auto* box = dynamic_cast<xMultiEditScrollView*>(
      showInWindow("<MultiEditScrollView id=\"box\" layout_width=\"200\" layout_height=\"60\" "
                   "mouse_wheel_roll_offset=\"20\"/>"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->editView(), nullptr);
  xMouseEvent enter(xEventMouseEnter, 0, 0, centreOf(box));
  EXPECT_FALSE(box->onMouseEnter(enter));
  EXPECT_EQ(box->currentBorderColor().value, 0xFFBBBBBBu);
  xMouseWheelEvent wheel(0, -120, centreOf(box));
  EXPECT_FALSE(box->onMouseWheel(wheel));
  xPlatform::HeadlessWindow* fake = fakeOf(box);
  ASSERT_NE(fake, nullptr);
  loop_.backend().pushPaint(box->getHostWindow()->getHandle());
  run();
  // Halfway down the box's left edge, where a border in the grey checked above would show.
  ASSERT_FALSE(fake->presents().empty());
  // Nothing painted over the window's white.
  EXPECT_EQ(fake->presents().back().frame.pixel(0, 30), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace app_widgets_test
