// The scroll bar: the block from page, range and position, refused values, placing beside a
// target's content (a list's, by its style's margins), dragging the block and paging while the
// mouse is held beside it.
#include <memory>
#include <string>
#include <vector>

#include "list_fixture.h"
#include "support/xgeometry_print.h"
#include "widgets_fixture.h"
#include "xwindow/widget/src/xListViewStyle.h"
#include "xwindow/widget/src/xScrollBar.h"

namespace widgets_test {
namespace {

// A target that moves by whole pages of `page` within `range` and feeds the bar back.
class PagedTarget : public IScrollNotify {
 public:
  // Keeps a reference to the bar, which must outlive the target's use. The page must not exceed
  // the range, or moveTo would clamp between bounds in the wrong order.
  PagedTarget(xScrollBar& bar, int page, int range) : bar_(bar), page_(page), range_(range) {}

  // Single steps and lines are refused and not recorded, so calls holds only paging and dragging.
  bool stepBack(bool /*wrap*/) override { return false; }
  bool stepForward(bool /*wrap*/) override { return false; }
  bool lineBack() override { return false; }
  bool lineForward() override { return false; }
  bool pageBack() override { return moveTo(position - page_, "back"); }
  bool pageForward() override { return moveTo(position + page_, "forward"); }
  bool scrollByDelta(int delta) override {
    // Stored before clamping: this is the distance the bar asked for, which can be more than the
    // target moves.
    deltas.push_back(delta);
    return moveTo(position + delta, "delta");
  }

  // A test may set this directly, but must then pass the same position to the bar, as only moveTo
  // does so by itself.
  int position = 0;
  std::vector<std::string> calls;
  std::vector<int> deltas;

 private:
  // Records the request even when nothing moves, so calls counts attempts. The position stays
  // within 0 and range - page: with page 10 and range 100, going forward from 85 stops at 90.
  // False means it was already there, and the bar is not told.
  bool moveTo(int target, const char* what) {
    calls.push_back(what);
    target = std::clamp(target, 0, range_ - page_);
    if (target == position) return false;
    position = target;
    // The block follows the target only through this call. Without it the block would stay put
    // during a drag.
    bar_.SetScrollInfo(page_, range_, position);
    return true;
  }

  xScrollBar& bar_;
  int page_;
  int range_;
};

class ScrollBarTest : public WidgetsTest {
 protected:
  // Gives a bar 10 px wide on a 200 px track, or null if the XML yields no ScrollBar. Each call
  // replaces root_, and with it the earlier tree.
  xScrollBar* addBar(const std::string& attributes) {
    root_ = makeRoot(kMonitor100, 100, 200);
    auto* bar = load<xScrollBar>("<ScrollBar layout_width=\"10\" layout_height=\"200\" " + attributes + "/>");
    if (bar == nullptr) return nullptr;
    root_->addChildView(bar);
    layOut(root_.get());
    return bar;
  }
  std::unique_ptr<xFrameLayout> root_;
};

TEST_F(ScrollBarTest, BlockFromPageRangeAndPosition) {
  xScrollBar* bar = addBar("");
  ASSERT_NE(bar, nullptr);
  // The length is 10 / 100 of the 200 px track, 20 px. That leaves 180 px of travel for the 90
  // positions, so position 45 puts the block at 90.
  bar->SetScrollInfo(10, 100, 45);
  EXPECT_EQ(bar->blockLength(), 20);
  EXPECT_EQ(bar->blockOffset(), 90);
  EXPECT_TRUE(bar->blockRect().isEmpty());  // no block picture
  // Position 90 is the last one, range minus page, and the block then ends exactly at the track's
  // end.
  bar->setPosition(90);
  EXPECT_EQ(bar->blockOffset(), 180);
  bar->SetScrollInfo(100, 100, 0);  // nothing to scroll
  EXPECT_EQ(bar->blockLength(), 0);
}

TEST_F(ScrollBarTest, NegativeValuesAreRefusedAndLogged) {
  xScrollBar* bar = addBar("");
  bar->SetScrollInfo(10, 100, 45);
  showOnScreen(root_.get());
  // Taken after the window is shown and before the refused calls, so an equal count at the end
  // proves that they caused no new frame.
  const int before = presented(root_.get());
  bar->SetScrollInfo(-1, 100, 0);
  bar->SetScrollInfo(10, -100, 0);
  bar->SetScrollInfo(10, 100, -5);
  EXPECT_EQ(loop_.log().count("SetScrollInfo(PageRange:-1 Range:100 Pos:0) fail", 1), 1);
  EXPECT_EQ(loop_.log().count("SetScrollInfo(PageRange:10 Range:-100 Pos:0) fail", 1), 1);
  EXPECT_EQ(loop_.log().count("SetScrollInfo(PageRange:10 Range:100 Pos:-5) fail", 1), 1);
  EXPECT_EQ(bar->blockOffset(), 90);
  EXPECT_EQ(presented(root_.get()), before);
}

TEST_F(ScrollBarTest, TheMinimumBlockIsThePicturesHeight) {
  xScrollBar* bar = addBar(R"(block="block.png")");
  EXPECT_EQ(bar->getMinBlockLength(), 20);
  // A page of 1 in 100 would give a 2 px block, so the picture's 20 px apply. The travel is then
  // 200 - 20 = 180, and position 99, the last of 99, lies at its end.
  bar->SetScrollInfo(1, 100, 99);
  EXPECT_EQ(bar->blockLength(), 20);
  EXPECT_EQ(bar->blockOffset(), 180);
  const xRect block = bar->blockRect();
  EXPECT_EQ(block.left, 1);  // 8 px centred in 10
  EXPECT_EQ(block.width(), 8);
  EXPECT_EQ(block.top, 180);
}

TEST_F(ScrollBarTest, PlacedBesideTheContentAtItsScale) {
  root_ = makeRoot(kMonitor150, 100, 200);
  auto* bar = load<xScrollBar>(R"(<ScrollBar layout_width="10" layout_height="match_parent"/>)");
  root_->addChildView(bar);
  bar->SetScrollInfo(10, 100, 45);
  xRect content;
  content.set(0, 0, 300, 200);
  // The margins are top, bottom and right in device pixels. The right edge is 300 - 3 = 297, and
  // the 10 px width scales to 15, so the left edge is 282.
  bar->placeBeside(content, {5, 6, 3});
  xRect expected;
  expected.set(282, 5, 297, 194);
  EXPECT_EQ(bar->getLayoutRect(), expected);
  EXPECT_EQ(bar->blockLength(), 18);  // recomputed for the 189 px track
  // The length is 18.9 rounded down to 18. Half of the remaining 171 px is 85.5, again rounded
  // down.
  EXPECT_EQ(bar->blockOffset(), 85);
}

TEST_F(ScrollBarTest, PlacedBesideTheContentByAListStylesMargins) {
  struct Case {
    const char* name;
    const char* monitor;
    xRect content;
    int top, bottom, right;  // scm_top, scm_bottom, scm_right: device pixels, never scaled
    xRect expected;
  };
  const Case cases[] = {
      {"no margins", kMonitor100, {10, 20, 110, 220}, 0, 0, 0, {100, 20, 110, 220}},
      {"margins", kMonitor100, {10, 20, 110, 220}, 4, 6, 2, {98, 24, 108, 214}},
      {"no margins at 1.5", kMonitor150, {0, 0, 300, 200}, 0, 0, 0, {285, 0, 300, 200}},
      {"margins at 1.5", kMonitor150, {0, 0, 300, 200}, 5, 6, 3, {282, 5, 297, 194}},
  };
  for (const Case& c : cases) {
    root_ = makeRoot(c.monitor, 100, 200);
    auto* bar = load<xScrollBar>(R"(<ScrollBar layout_width="10" layout_height="match_parent"/>)");
    ASSERT_NE(bar, nullptr) << c.name;
    root_->addChildView(bar);
    xListViewStyle style(nullptr, 0);
    style.setScrollCtrlMargins(c.top, c.bottom, c.right);
    // This overload takes the margins from the style and must agree with the one taking them
    // directly: the last case repeats the numbers of the test above.
    bar->placeBeside(c.content, style);
    EXPECT_EQ(bar->getLayoutRect(), c.expected) << c.name;
  }
}

TEST_F(ListTest, TheListPlacesItsScrollBarByItsStylesMargins) {
  ASSERT_NE(show(dropDown()), nullptr);
  xScrollCtrlViewBase* bar = list_->scrollCtrl();
  ASSERT_NE(bar, nullptr);
  const xRect content = list_->getContentRect();
  EXPECT_EQ(bar->getLayoutRect(), (xRect{content.right - 10, content.top, content.right, content.bottom}));
  list_->style()->setScrollCtrlMargins(4, 6, 2);
  // The new margins are applied by laying the content out again. The bar then moves 2 px from the
  // right edge, so its left edge is 10 + 2 px inside the content.
  list_->relayoutContent();
  run();
  EXPECT_EQ(bar->getLayoutRect(), (xRect{content.right - 12, content.top + 4, content.right - 2, content.bottom - 6}));
}

TEST_F(ScrollBarTest, DraggingTheBlockScrollsByTheContentDelta) {
  xScrollBar* bar = addBar(R"(block="block.png" block_hover="block_hover.png" block_press="block_press.png")");
  PagedTarget target(*bar, 10, 100);
  // Needed before any press, since a bar without a target ignores the mouse.
  bar->m_pNotify = &target;
  bar->SetScrollInfo(10, 100, 0);
  mouse(bar, xEventMouseEnter, 4, 10);
  EXPECT_TRUE(bar->isOverBlock());
  EXPECT_TRUE(mouse(bar, xEventMouseDown, 4, 10));
  EXPECT_TRUE(target.calls.empty());  // on the block: no paging
  mouse(bar, xEventMouseMove, 4, 28);
  // 18 px of 180 px of travel is 9 of the 90 that scroll.
  EXPECT_EQ(target.deltas, std::vector<int>{9});
  EXPECT_EQ(bar->blockOffset(), 18);
  mouse(bar, xEventMouseMove, 4, 28);  // the block moved with the mouse: no delta left
  EXPECT_EQ(target.deltas.size(), 1u);
  // Another 18 px from the last point gives 9 again, so each delta counts from the previous move
  // and not from the press.
  mouse(bar, xEventMouseMove, 4, 46);
  EXPECT_EQ(target.deltas, (std::vector<int>{9, 9}));
  EXPECT_TRUE(mouse(bar, xEventMouseUp, 4, 46));
  EXPECT_FALSE(bar->isPressed());
}

TEST_F(ScrollBarTest, HoldingBelowTheBlockPagesEvery100MsUntilItReachesThePoint) {
  xScrollBar* bar = addBar(R"(block="block.png")");
  PagedTarget target(*bar, 10, 100);
  bar->m_pNotify = &target;
  // The block is 20 px long and moves 2 px per position, so each page shifts it by 20 px. It
  // reaches y 150 at position 70, after one page at the press and six timed ones.
  bar->SetScrollInfo(10, 100, 0);
  EXPECT_TRUE(mouse(bar, xEventMouseDown, 4, 150));
  EXPECT_EQ(target.position, 10);  // the first page at once
  const int expected[] = {20, 30, 40, 50, 60, 70};
  for (const int position : expected) {
    // Stopping 10 ms short shows that no page comes early.
    advance(90);
    EXPECT_EQ(target.position, position - 10);
    advance(10);
    EXPECT_EQ(target.position, position);
  }
  // The block (140 to 160) holds the point now.
  EXPECT_TRUE(bar->isOverBlock());
  // The button is still down, but paging has ended because the block lies under the mouse.
  advance(500);
  EXPECT_EQ(target.position, 70);
  EXPECT_EQ(target.calls.size(), 7u);
}

TEST_F(ScrollBarTest, HoldingAboveTheBlockPagesBackAndReleaseStops) {
  xScrollBar* bar = addBar(R"(block="block.png")");
  PagedTarget target(*bar, 10, 100);
  bar->m_pNotify = &target;
  target.position = 90;
  bar->SetScrollInfo(10, 100, 90);
  mouse(bar, xEventMouseDown, 4, 5);
  EXPECT_EQ(target.position, 80);
  advance(100);
  EXPECT_EQ(target.position, 70);
  // At position 70 the block starts at 140, still far below y 5, so it is the release that ends
  // the paging here.
  mouse(bar, xEventMouseUp, 4, 5);
  advance(500);
  EXPECT_EQ(target.position, 70);
}

TEST_F(ScrollBarTest, WithoutATargetPressesAreIgnored) {
  xScrollBar* bar = addBar(R"(block="block.png")");
  bar->SetScrollInfo(10, 100, 0);
  // The press is reported as not handled and leaves no pressed state behind.
  EXPECT_FALSE(mouse(bar, xEventMouseDown, 4, 150));
  EXPECT_FALSE(bar->isPressed());
}

}  // namespace
}  // namespace widgets_test
