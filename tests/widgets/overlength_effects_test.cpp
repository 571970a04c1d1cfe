// Over-length effects: the ellipsis cuts, the registry, and the marquee's frames on the fake clock.
#include <memory>
#include <string>

#include "widgets_fixture.h"
#include "xwindow/kernel/xthreadtimer.h"
#include "xwindow/widget/src/overlength_effects.h"
#include "xwindow/widget/src/xTextView.h"

namespace widgets_test {
namespace {

// Checks how text too long for its rectangle is cut or scrolled. The two tables call the cut
// functions directly, while later tests load a TextView from XML, lay it out and read the display
// text or the marquee's offset back. The expected values rest on fixed text widths: 10 px a
// letter, 12 px for the ellipsis and 20 px a line. The marquee tests build their view first and
// then move the fake clock with advance(), since offsets depend on the time passed since the
// start.
struct CutCase {
  const char* name;
  std::string text;
  int width;
  std::string expected;
};

TEST_F(WidgetsTest, SingleLineCutTable) {
  const xFont font;
  // Each line is cut by itself. At width 40, "ab..." takes 20 + 12 = 32 px and a third letter
  // would make 42. The ellipsis is kept even where it is wider than the rect. In the last case 32
  // - 12 leaves 20 px, yet only "a" stays, because the emoji is dropped whole instead of being
  // split.
  const CutCase cases[] = {
      {"two letters and the ellipsis", "abcdef", 40, "ab..."},
      {"rect narrower than the ellipsis", "abcdef", 10, "..."},
      {"rect as wide as the ellipsis", "abcdef", 12, "..."},
      {"fits", "abc", 40, "abc"},
      {"empty", "", 5, ""},
      {"second line cut, no trailing line feed", "ab\ncdefgh", 40, "ab\ncd..."},
      {"trailing line feed removed", "ab\n", 40, "ab"},
      {"one unit too wide", "abcdefgh\nx", 15, "...\nx"},
      {"a pair at the cut moves back", "a\U0001F600bcd", 32, "a..."},
  };
  for (const CutCase& c : cases) EXPECT_EQ(makeEllipsisText(c.text, c.width, font), c.expected) << c.name;
}

struct MultiCutCase {
  const char* name;
  std::string text;
  int width;
  int height;
  // Caps the height in px below the rect's own; -1 leaves the rect's height in force.
  int limited;
  std::string expected;
};

TEST_F(WidgetsTest, MultiLineCutTable) {
  xFont font;
  font.size = 20;
  // A height of 40 holds two lines of 20 px. When lines are dropped, the last kept one gets the
  // ellipsis even if it fits by itself, and loses letters if needed: at width 60, "abcd..." is 52
  // px and a fifth letter would make 62. If not even one line fits, the text comes back unchanged.
  const MultiCutCase cases[] = {
      {"two of three lines fit", "l1\nl2\nl3", 100, 40, -1, "l1\nl2..."},
      {"the last kept line is cut to show more follows", "l1\nabcdefghij\nl3", 60, 40, -1, "l1\nabcd..."},
      {"the limit below the rect", "l1\nl2\nl3", 100, 60, 20, "l1..."},
      {"all fit", "l1\nl2", 100, 40, -1, "l1\nl2"},
      {"the first line alone too high", "l1\nl2", 100, 10, -1, "l1\nl2"},
  };
  for (const MultiCutCase& c : cases) {
    xRect rect;
    rect.setXYWH(0, 0, c.width, c.height);
    EXPECT_EQ(makeMultiLineEllipsisText(c.text, rect, c.limited, font), c.expected) << c.name;
  }
}

// The ids 7 and 8 tell which creator made an effect. Each call allocates a new object that the
// caller must delete.
COverLengthEffectBase* makeBaseEffect() { return new COverLengthEffectBase(7); }
COverLengthEffectBase* makeOtherBaseEffect() { return new COverLengthEffectBase(8); }

TEST_F(WidgetsTest, RegisteringANumberTwiceLogsOnceAndKeepsTheSecondCreator) {
  OverLengthEffectRegistry& registry = OverLengthEffectRegistry::instance();
  registry.registerById(0x7e, makeBaseEffect);
  registry.registerById(0x7e, makeOtherBaseEffect);
  EXPECT_EQ(loop_.log().count("repeat register same type over length style:7e", 1), 1);
  std::unique_ptr<COverLengthEffectBase> made(registry.createById(0x7e));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->id(), 8);

  registry.registerByName(0x7e, "wave");
  // Names follow the same rule as numbers: the later registration wins, so "wave" leads to 0x7f
  // afterwards.
  registry.registerByName(0x7f, "wave");
  EXPECT_EQ(loop_.log().count("repeat register same type over length name:wave", 1), 1);
  EXPECT_EQ(registry.idOfName("wave"), 0x7f);
  EXPECT_EQ(registry.idOfName("nothing"), -1);
  EXPECT_EQ(registry.createById(0x7d), nullptr);
  // Registering a null creator leaves the number unknown, so createById still answers null.
  registry.registerById(0x7d, nullptr);
  registry.registerByName(0x7d, "");
  EXPECT_EQ(registry.createById(0x7d), nullptr);
  EXPECT_EQ(registry.idOfName(""), -1);
}

TEST_F(WidgetsTest, EllipsisEffectMarksACut) {
  auto root = makeRoot(kMonitor100);
  auto* view = load<xTextView>(R"(<TextView layout_width="40" layout_height="20" text="abcdef"/>)");
  ASSERT_NE(view, nullptr);
  root->addChildView(view);
  layOut(root.get());
  EXPECT_EQ(view->getDisplayText(), "ab...");
  EXPECT_TRUE(view->getOverLengthEffect()->isCut());
  // No second layOut call is needed: setText recomputes the display text, and 30 px fit in 40.
  view->setText("abc");
  EXPECT_EQ(view->getDisplayText(), "abc");
}

// Five letters fill the 50 px width and two lines fill the height, so "klmno" is dropped. The
// second line then shrinks to "fgh...", 42 px, as a fourth letter would make 52.
TEST_F(WidgetsTest, MultilineViewKeepsTheLinesThatFitAndCutTheLast) {
  auto root = makeRoot(kMonitor100);
  auto* view = load<xTextView>(R"(<TextView layout_width="50" layout_height="40" multiline="true"
      text="abcdefghijklmno"/>)");
  root->addChildView(view);
  layOut(root.get());
  EXPECT_EQ(view->getDisplayText(), "abcde\nfgh...");
}

// A marquee over a text 100 px wider than its 100 px rect, at scale 1.
class Marquee : public WidgetsTest {
 protected:
  // Direction 1 runs forward, 2 backward and 3 back and forth. The root is kept in root_ so that
  // the tree outlives this call.
  xTextView* makeMarquee(int direction, const char* monitor = kMonitor100) {
    root_ = makeRoot(monitor);
    auto* view = load<xTextView>(R"(<TextView layout_width="100" layout_height="20" overlength_style="scroll"
        text="abcdefghijklmnopqrst" scroll_direction=")" + std::to_string(direction) + R"("/>)");
    root_->addChildView(view);
    layOut(root_.get());
    return view;
  }
  static CHorizontalScrollEffect* marqueeOf(xTextView* view) {
    return dynamic_cast<CHorizontalScrollEffect*>(view->getOverLengthEffect());
  }
  // The offset at each time (ms after the start), in order.
  void expectFrames(xTextView* view, const std::vector<std::pair<int, int>>& frames) {
    // Times count from the start, not from the previous frame, so they must not decrease. elapsed_
    // carries over between calls, but a direct advance() does not update it; mixing the two would
    // shift the later frames.
    for (const auto& [at, offset] : frames) {
      advance(at - elapsed_);
      elapsed_ = at;
      EXPECT_EQ(marqueeOf(view)->offset(), offset) << "at " << at << " ms";
    }
  }

  std::unique_ptr<xFrameLayout> root_;
  int elapsed_ = 0;  // ms since the marquee started
};

TEST_F(Marquee, ForwardHoldsSteps300MsAndPausesAtBothEnds) {
  xTextView* view = makeMarquee(1);
  ASSERT_NE(marqueeOf(view), nullptr);
  EXPECT_EQ(view->getEffectiveGravity(), 0x11);
  // The first step comes at 2000 ms and one of 2 px follows every 300 ms, so 16700 ms is step 50
  // and gives 100. After 2000 ms at the end the offset jumps to 0, and the opening pause runs
  // again.
  expectFrames(view, {{0, 0},
                      {1990, 0},
                      {2000, 2},
                      {2290, 2},
                      {2300, 4},
                      {2600, 6},
                      {16400, 98},
                      {16700, 100},
                      {18690, 100},
                      {18700, 0},
                      {20690, 0},
                      {20700, 2},
                      {21000, 4}});
}

TEST_F(Marquee, StepsScaleWithTheView) {
  // At 1.5 the 100 logical px rect is 150 px and the text 200: 50 px to go in steps of 3.
  xTextView* view = makeMarquee(1, kMonitor150);
  // Step 17 lands on 51, just past the 50 px to go, because the last step is not shortened.
  expectFrames(view, {{2000, 3}, {2300, 6}, {2000 + 16 * 300, 51}});
}

TEST_F(Marquee, BackwardStartsWithTheEndInView) {
  xTextView* view = makeMarquee(2);
  EXPECT_EQ(marqueeOf(view)->offset(), 100);
  EXPECT_EQ(view->getEffectiveGravity() & 0x07, 0x04);
  expectFrames(view, {{2000, 98}, {2300, 96}, {16700, 0}, {18690, 0}, {18700, 100}, {20700, 98}});
}

TEST_F(Marquee, BackAndForthTurnsAtEachEnd) {
  xTextView* view = makeMarquee(3);
  // Two pauses pass at a turn: the end is reached at 16700 ms, but the first step back comes 4000
  // ms later. From 98, another 49 steps lead to 0.
  expectFrames(view, {{2000, 2}, {16700, 100}, {18700, 100}, {20700, 98}});
  EXPECT_FALSE(marqueeOf(view)->isForward());
  EXPECT_EQ(view->getEffectiveGravity() & 0x07, 0x04);
  expectFrames(view, {{20700, 98}, {20700 + 49 * 300, 0}, {20700 + 49 * 300 + 2000, 0},
                      {20700 + 49 * 300 + 4000, 2}});
  EXPECT_TRUE(marqueeOf(view)->isForward());
}

TEST_F(Marquee, DisabledDoesNotStart) {
  xTextView* view = makeMarquee(1);
  advance(2300);
  EXPECT_EQ(marqueeOf(view)->offset(), 4);
  // Disabling puts the offset back to 0 at once, and refreshEffect starts no timer until scrolling
  // is enabled again. The full 2000 ms pause then precedes the first step.
  view->enableScrollEffect(false);
  EXPECT_EQ(marqueeOf(view)->offset(), 0);
  view->refreshEffect(true);
  EXPECT_EQ(xKernel::runningTimerCount(), 0u);
  advance(5000, 100);
  EXPECT_EQ(marqueeOf(view)->offset(), 0);
  view->enableScrollEffect(true);
  view->refreshEffect(true);
  advance(2000);
  EXPECT_EQ(marqueeOf(view)->offset(), 2);
}

TEST_F(Marquee, StopsOnDisappearingAndRestartsOnAppearing) {
  xTextView* view = makeMarquee(1);
  advance(2600);
  EXPECT_EQ(marqueeOf(view)->offset(), 6);
  // The first argument is 0 for disappearing and 1 for appearing. Hiding drops the progress of 6
  // px, so the marquee begins anew with its pause.
  view->m_signalAppearChanged.emit(0, nullptr, 0, nullptr);
  EXPECT_EQ(marqueeOf(view)->offset(), 0);
  EXPECT_EQ(xKernel::runningTimerCount(), 0u);
  advance(3000, 100);
  EXPECT_EQ(marqueeOf(view)->offset(), 0);
  view->m_signalAppearChanged.emit(1, nullptr, 0, nullptr);
  advance(2000);
  EXPECT_EQ(marqueeOf(view)->offset(), 2);
}

TEST_F(Marquee, TheTextIsDrawnShiftedLeftByTheOffset) {
  xTextView* view = makeMarquee(1);
  advance(2300);
  paintView(view);
  ASSERT_EQ(text_.draws().size(), 1u);
  EXPECT_EQ(text_.draws()[0].text, "abcdefghijklmnopqrst");
  // At 2300 ms two steps have been made, so the whole uncut text starts 4 px left of the view's
  // edge.
  EXPECT_EQ(text_.draws()[0].rect.left, -4);
}

TEST_F(Marquee, AFittingTextDoesNotMove) {
  xTextView* view = makeMarquee(1);
  // The new text is 50 px wide in a 100 px rect, so setText itself stops the timer that the long
  // text had started.
  view->setText("short");
  EXPECT_EQ(xKernel::runningTimerCount(), 0u);
  advance(3000, 100);
  EXPECT_EQ(marqueeOf(view)->offset(), 0);
  EXPECT_EQ(view->getEffectiveGravity(), 0x11);
  EXPECT_EQ(marqueeOf(view)->getGravityHint(), 0);
  EXPECT_EQ(marqueeOf(view)->getAlignHint(), 0);
}

}  // namespace
}  // namespace widgets_test
