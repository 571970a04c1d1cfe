// The waiting view on the fake clock: 36 frames from the loading icons, a step every 50 ms only
// while the view is on screen, and the frames built again for a new scale.
#include <gtest/gtest.h>

#include "app_widgets_fixture.h"
#include "loader_xwin/upload_waiting_widget.h"
#include "xwindow/widget/src/xAnimationBox.h"
#include "xwindow/widget/src/xTextView.h"

namespace app_widgets_test {
namespace {

// Shows the waiting view from this layout and checks its animation, its scaling and its text. Each
// test opens its own window, then moves the fixture's clock with advance() or lets pending work
// finish with run(). Frame checks are relative to a frame read just before, so the starting frame
// doesn't matter.
constexpr const char* kWaiting =
    "<CFeedbackUploadWaittingWidget id=\"wait\" layout_width=\"match_parent\" layout_height=\"match_parent\"/>";

TEST_F(AppWidgetsTest, TheAnimationStepsEvery50msOnlyWhileTheViewIsShown) {
  auto* waiting = dynamic_cast<CFeedbackUploadWaittingWidget*>(showInWindow(kWaiting));
  ASSERT_NE(waiting, nullptr);
  xAnimationBox* animation = waiting->animation();
  ASSERT_NE(animation, nullptr);
  ASSERT_NE(waiting->panel(), nullptr);
  ASSERT_NE(waiting->textView(), nullptr);
  EXPECT_EQ(animation->frames().size(), 36u);
  EXPECT_EQ(animation->interval(), 50);
  EXPECT_TRUE(animation->isRunning());
  const int start = animation->currentFrame();
  // 40 ms is short of one interval; the next 10 ms complete it, and 100 ms more add two steps,
  // which makes start + 3.
  advance(40);
  EXPECT_EQ(animation->currentFrame(), start);
  advance(10);
  EXPECT_EQ(animation->currentFrame(), start + 1);
  advance(100);
  EXPECT_EQ(animation->currentFrame(), start + 3);

  waiting->hide();
  // Hiding and showing take effect on the animation once the loop has run, so the state is read
  // only after this.
  run();
  EXPECT_FALSE(animation->isRunning());
  const int hidden = animation->currentFrame();
  // Ten intervals' worth of time, during which a timer left running would have moved the frame.
  advance(500);
  EXPECT_EQ(animation->currentFrame(), hidden);

  waiting->show();
  run();
  EXPECT_TRUE(animation->isRunning());
  const int shown = animation->currentFrame();
  advance(50);
  EXPECT_EQ(animation->currentFrame(), shown + 1);
}

TEST_F(AppWidgetsTest, TheFramesAreBuiltAgainForANewScale) {
  auto* waiting = dynamic_cast<CFeedbackUploadWaittingWidget*>(showInWindow(kWaiting));
  ASSERT_NE(waiting, nullptr);
  xAnimationBox* animation = waiting->animation();
  ASSERT_EQ(animation->frames().size(), 36u);
  // Only the difference counts, because the view may have built its frames more than once before
  // this point.
  const int builds = waiting->frameBuilds();
  const int width = animation->frames()[0].width();
  ASSERT_GT(width, 0);
  setScale(2.0f);
  run();
  EXPECT_EQ(waiting->frameBuilds(), builds + 1);
  ASSERT_EQ(animation->frames().size(), 36u);
  // Doubling the scale doubles the width, with one pixel allowed for rounding.
  EXPECT_NEAR(animation->frames()[0].width(), 2 * width, 1);
  // Still turning.
  EXPECT_TRUE(animation->isRunning());
  const int frame = animation->currentFrame();
  advance(50);
  EXPECT_EQ(animation->currentFrame(), frame + 1);
}

TEST_F(AppWidgetsTest, TheWaitingTextIsShownTranslated) {
  useLanguage(true);
  auto* waiting = dynamic_cast<CFeedbackUploadWaittingWidget*>(showInWindow(kWaiting));
  ASSERT_NE(waiting, nullptr);
  // The mark makes "Lang" a key, so the text view must hold the Chinese text and not the key.
  waiting->setText("`?Lang");
  EXPECT_EQ(waiting->textView()->getText(), "语言");
}

}  // namespace
}  // namespace app_widgets_test
