// The animation box: frames from a list or a GIF, stepping on the fake clock while on screen.
#include <memory>
#include <string>

#include "widgets_fixture.h"
#include "xwindow/widget/src/xAnimationBox.h"

namespace widgets_test {
namespace {

class AnimationTest : public WidgetsTest {
 protected:
  xAnimationBox* addBox(const std::string& attributes) {
    // Each call replaces the root, so a test must be done with one box before it adds the next.
    root_ = makeRoot(kMonitor100);
    auto* box = load<xAnimationBox>("<AnimationBox layout_width=\"wrap_content\" layout_height=\"wrap_content\" " +
                                    attributes + "/>");
    if (box == nullptr) return nullptr;
    root_->addChildView(box);
    return box;
  }
  // Emits the signal directly, so a test can start and stop the animation without putting the root
  // on screen.
  static void appear(xView* view, bool appeared) { view->m_signalAppearChanged.emit(appeared ? 1 : 0); }

  std::unique_ptr<xFrameLayout> root_;
};

TEST_F(AnimationTest, ThreeFramesAt50MsComeBackToTheFirst) {
  xAnimationBox* box = addBox(R"(pics="frame1.png,frame2.png,frame3.png" interval="50")");
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->frames().size(), 3u);
  EXPECT_FALSE(box->isRunning());
  appear(box, true);
  EXPECT_TRUE(box->isRunning());
  // One step per 50 ms: frames 1 and 2, then at 150 ms back to 0, and at 200 ms frame 1 again.
  const int expected[] = {1, 2, 0, 1};
  for (const int index : expected) {
    advance(50);
    EXPECT_EQ(box->currentFrame(), index);
  }
  appear(box, false);
  EXPECT_FALSE(box->isRunning());
  // Disappearing also rewinds: frame 1 was current just before.
  EXPECT_EQ(box->currentFrame(), 0);
}

TEST_F(AnimationTest, WrapContentIsTheLargestFrame) {
  xAnimationBox* box = addBox(R"(pics="frame1.png,frame2.png,frame3.png,")");
  EXPECT_EQ(box->frames().size(), 3u);  // nothing after the last comma
  EXPECT_EQ(box->wrapContentWidth(), 14);
  EXPECT_EQ(box->wrapContentHeight(), 16);
}

TEST_F(AnimationTest, IntervalZeroNeverStarts) {
  xAnimationBox* box = addBox(R"(pics="frame1.png,frame2.png" interval="0")");
  appear(box, true);
  EXPECT_FALSE(box->isRunning());
  // An explicit start is refused as well, not just the one that comes with appearing.
  box->start(true);
  EXPECT_FALSE(box->isRunning());
  advance(1000, 100);
  EXPECT_EQ(box->currentFrame(), 0);
}

TEST_F(AnimationTest, AGifNameAnywhereLoadsThatOneGif) {
  xAnimationBox* gif = addBox(R"(pics="spinner.gif")");
  EXPECT_GT(gif->frames().size(), 1u);
  // The whole text is taken as the GIF's name, commas and all: no list entry is loaded.
  xAnimationBox* mixed = addBox(R"(pics="frame1.png,spinner.gif")");
  EXPECT_TRUE(mixed->frames().empty());
}

TEST_F(AnimationTest, WithoutFramesExpiriesChangeNothing) {
  xAnimationBox* box = addBox(R"(pics="missing.png" interval="50")");
  EXPECT_TRUE(box->frames().empty());
  showOnScreen(root_.get());
  const int before = presented(root_.get());
  // At an interval of 50 ms this is time for four expiries; with no frames, none of them may move
  // the index or cause a redraw.
  advance(200);
  EXPECT_EQ(box->currentFrame(), 0);
  EXPECT_EQ(presented(root_.get()), before);  // nothing drawn again
  EXPECT_EQ(paintView(box).paintedCount(), 0);
}

TEST_F(AnimationTest, SetPicturesStopsAndStartsOver) {
  xAnimationBox* box = addBox(R"(pics="frame1.png,frame2.png,frame3.png" interval="50")");
  box->start(false);
  advance(50);
  EXPECT_EQ(box->currentFrame(), 1);
  // Bitmaps made in memory with sizes unlike those of the picture files, so the width below shows
  // which set is in use.
  std::vector<xImage> frames(2);
  frames[0].createBitmap(5, 5);
  frames[1].createBitmap(7, 3);
  box->setPictures(frames);
  // The animation was running at frame 1. New pictures stop it and rewind it, and it stays stopped
  // until start() is called again.
  EXPECT_FALSE(box->isRunning());
  EXPECT_EQ(box->currentFrame(), 0);
  EXPECT_EQ(box->wrapContentWidth(), 7);
  box->start(true);
  // Two frames at 50 ms make this one full round, 0 to 1 and back to 0. After stop() a further 50
  // ms must not bring up frame 1.
  advance(100);
  EXPECT_EQ(box->currentFrame(), 0);
  box->stop();
  advance(50);
  EXPECT_EQ(box->currentFrame(), 0);
}

}  // namespace
}  // namespace widgets_test
