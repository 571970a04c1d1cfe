// The feedback result box on the headless desktop and the fake clock: without an exported file it
// has no buttons and closes itself at 3 s; with one it stays, and "View" shows the file in the
// file manager.
#include <gtest/gtest.h>

#include <string>

#include "feedback_ui_fixture.h"
#include "loader_xwin/feedback_msg_box.h"
#include "platform/desktop.h"
#include "support/signal_counter.h"
#include "xwindow/widget/src/xButton.h"
#include "xwindow/widget/src/xTextView.h"
#include "xwindow/window/xWindowObject.h"

namespace feedback_ui_test {
namespace {

// Sets the language to English, so the expected texts below can be written out literally, and
// keeps one counter for the closed signal of the box under test.
class ResultBoxTest : public FeedbackUiTest {
 protected:
  ResultBoxTest() { useLanguage(false); }

  // Connects the counter before the box is shown, so even a close during showing would be counted.
  // run() then lets the box appear before the caller looks at it. The returned pointer is for use
  // while the box is open: no test here touches it after the expected close.
  CFeedbackMessageBox* showBox(const FeedbackResult& result) {
    auto* box = new CFeedbackMessageBox(result.owner);
    box->m_signalClosed.connect(&closed_, &testing_support::SignalCounter::onSignal);
    box->ShowResult(result, xShowToTop | xShowActivate);
    run();
    return box;
  }

  testing_support::SignalCounter closed_;
};

TEST_F(ResultBoxTest, WithoutAPathNoButtonsAndClosedAtThreeSeconds) {
  CFeedbackMessageBox* box = showBox({"`?Thank for you feedback!", "pop_icon_success.svg", 0, ""});
  ASSERT_NE(box->getHostWindow(), nullptr);
  EXPECT_TRUE(box->isAppeared());
  EXPECT_EQ(box->textView()->getText(), "Thank for you feedback!");
  ASSERT_NE(box->buttonRow(), nullptr);
  EXPECT_EQ(box->buttonRow()->m_visibility, xGone);
  EXPECT_FALSE(box->viewButton()->isAppeared());
  EXPECT_TRUE(box->closeTimerActive());
  // 2990 ms stays just short of the 3 s limit and the next 20 ms reach 3010, so a timer that fires
  // early fails here as surely as one that never fires.
  advance(2990);
  EXPECT_EQ(closed_.count, 0);
  EXPECT_FALSE(box->m_bClosed);
  advance(20);
  EXPECT_EQ(closed_.count, 1);
  EXPECT_TRUE(runsOf("dbus-send").empty());
}

TEST_F(ResultBoxTest, WithAPathItStaysAndViewShowsTheFile) {
  const std::string archive = home_.path("export/[Quorvane Zub]_2026-12-13.zip");
  CFeedbackMessageBox* box =
      showBox({"`?Thank for you feedback! you can view your exported file", "pop_icon_success.svg", 0, archive});
  EXPECT_TRUE(box->buttonRow()->isAppeared());
  EXPECT_TRUE(box->viewButton()->isAppeared());
  EXPECT_TRUE(box->cancelButton()->isAppeared());
  EXPECT_FALSE(box->closeTimerActive());
  // Ten seconds is more than three times the closing delay, so a timer started in spite of the
  // path would show in the counter.
  advance(10000, 100);
  EXPECT_EQ(closed_.count, 0);

  // The window handle and the button's centre are read while the box is open, because the click
  // closes it.
  const std::uintptr_t handle = box->getHostWindow()->getHandle();
  const xPoint point = centreOf(box->viewButton());
  loop_.backend().pushMouseMove(handle, point);
  loop_.backend().pushMouseDown(handle, point);
  loop_.backend().pushMouseUp(handle, point);
  run();
  EXPECT_EQ(closed_.count, 1);
  const auto shown = runsOf("dbus-send");
  ASSERT_EQ(shown.size(), 1u);
  // The archive's name holds brackets and a space, and the argument must equal the file URI as a
  // whole word, so passing the plain path would not match.
  EXPECT_TRUE(hasWord(shown[0], "array:string:" + platform::desktop::fileUri(archive)));
}

// The parameter is the id of the view to click.
class ResultBoxButtonTest : public ResultBoxTest, public testing::WithParamInterface<const char*> {};

TEST_P(ResultBoxButtonTest, ClosesAndShowsNothing) {
  // A path is given so that the box keeps its buttons and there is a file it could show; only then
  // does the absence of dbus-send and xdg-open mean something.
  CFeedbackMessageBox* box =
      showBox({"`?Log upload succeeded, export failed", "pop_icon_error.svg", 0, home_.path("a.zip")});
  xView* target = box->findViewById(GetParam());
  ASSERT_NE(target, nullptr);
  const std::uintptr_t handle = box->getHostWindow()->getHandle();
  const xPoint point = centreOf(target);
  loop_.backend().pushMouseMove(handle, point);
  loop_.backend().pushMouseDown(handle, point);
  loop_.backend().pushMouseUp(handle, point);
  run();
  EXPECT_EQ(closed_.count, 1);
  EXPECT_TRUE(runsOf("dbus-send").empty());
  EXPECT_TRUE(runsOf("xdg-open").empty());
}

INSTANTIATE_TEST_SUITE_P(CancelAndClose, ResultBoxButtonTest, testing::Values("btnCancel", "ButtonClose"));

TEST_F(ResultBoxTest, TheOwnersWindowIsItsParent) {
  xView* host = showInWindow("<View id=\"owner\" layout_width=\"10\" layout_height=\"10\"/>");
  ASSERT_NE(host, nullptr);
  // The owner is the handle of a real window on the headless desktop, passed the way a feedback
  // window passes its own.
  const std::uintptr_t owner = host->getHostWindow()->getHandle();
  CFeedbackMessageBox* box = showBox({"`?Feedback failed, please try to resubmit!", "pop_icon_error.svg", owner, ""});
  xPlatform::HeadlessWindow* fake = fakeOf(box);
  ASSERT_NE(fake, nullptr);
  EXPECT_EQ(fake->params().parent, owner);
  // Masking with kWindowFlags demands every flag of the set but lets the window carry others.
  EXPECT_EQ(box->getHostWindow()->flags() & CFeedbackMessageBox::kWindowFlags, CFeedbackMessageBox::kWindowFlags);
}

}  // namespace
}  // namespace feedback_ui_test
