// The list's scrolling: focus steps with Up and Down (and their wrapping), the mouse wheel, page
// and line steps, a sectioned list's headers, and the scroll bar that follows the position.
#include <string>
#include <vector>

#include "list_fixture.h"
#include "xwindow/widget/src/xScrollBar.h"

namespace widgets_test {
namespace {

constexpr int kUp = 0x26;
constexpr int kDown = 0x28;

class ListScrollTest : public ListTest {
 protected:
  // The drop-down with 12 items, the window focus on its focused row.
  void showDropDown(const std::string& extra = "scroll_type=\"2\"") {
    ASSERT_NE(show(dropDown(extra)), nullptr);
    focusRow();
  }
  bool down() {
    bool handled = key(list_, xEventKeyDown, kDown);
    run();
    return handled;
  }
  bool up() {
    bool handled = key(list_, xEventKeyDown, kUp);
    run();
    return handled;
  }
  bool wheel(int delta) {
    xMouseWheelEvent event(0, delta, {10, 10});
    bool handled = manager_.dispatchViewEvent(list_, event);
    run();
    return handled;
  }
  static std::vector<int> range(int first, int last) {
    std::vector<int> values;
    for (int value = first; value <= last; ++value) values.push_back(value);
    return values;
  }
};

TEST_F(ListScrollTest, DownPastThePageScrollsByOneItem) {
  showDropDown();
  list_->setFocusedData(4);
  focusRow();
  EXPECT_TRUE(down());
  EXPECT_EQ(scrollPos(), 32);
  EXPECT_EQ(shownData(), range(1, 5));
  EXPECT_EQ(focusedData(), 5);
  EXPECT_EQ(list_->rowOfData(5)->getLayoutRect().bottom, 160);
}

TEST_F(ListScrollTest, DownInsideThePageMovesTheFocusOnly) {
  showDropDown();
  EXPECT_TRUE(down());
  EXPECT_EQ(scrollPos(), 0);
  EXPECT_EQ(focusedData(), 1);
  EXPECT_TRUE(list_->rowAt(1)->isFocusWithin());
}

TEST_F(ListScrollTest, DownOnTheLastWrapsToTheTop) {
  showDropDown();
  EXPECT_TRUE(up());  // wraps to the end first
  EXPECT_EQ(scrollPos(), 224);
  EXPECT_EQ(shownData(), range(7, 11));
  EXPECT_EQ(focusedData(), 11);
  focusRow();
  EXPECT_TRUE(down());
  EXPECT_EQ(scrollPos(), 0);
  EXPECT_EQ(list_->focusedRow(), 0);
  EXPECT_EQ(focusedData(), 0);
}

TEST_F(ListScrollTest, UpWithoutWrapStaysAtTheFirst) {
  showDropDown();
  EXPECT_FALSE(list_->focusStepBack(false, false));
  EXPECT_FALSE(list_->stepBack(false));
  EXPECT_EQ(focusedData(), 0);
  EXPECT_EQ(scrollPos(), 0);
}

TEST_F(ListScrollTest, AWheelNotchMovesByTheStepUntilTheEnd) {
  showDropDown();
  EXPECT_EQ(list_->wheelDelta(-120), -96);
  EXPECT_TRUE(wheel(-120));
  EXPECT_EQ(scrollPos(), 96);
  EXPECT_EQ(shownData(), range(3, 7));
  EXPECT_TRUE(wheel(-120));
  EXPECT_EQ(scrollPos(), 192);
  EXPECT_TRUE(wheel(-120));
  EXPECT_EQ(scrollPos(), 224);  // the maximum, not 288
  EXPECT_EQ(list_->wheelDelta(-120), 0);
  EXPECT_FALSE(wheel(-120));
  EXPECT_EQ(scrollPos(), 224);
  EXPECT_TRUE(wheel(120));
  EXPECT_EQ(scrollPos(), 128);
}

TEST_F(ListScrollTest, TheFocusFollowsItsDataAcrossAWheelSlide) {
  showDropDown();
  list_->setFocusedData(3);
  focusRow();
  EXPECT_TRUE(wheel(-120));
  EXPECT_EQ(focusedData(), 3);
  EXPECT_EQ(list_->focusedRow(), 0);
  EXPECT_TRUE(wheel(-120));
  EXPECT_EQ(list_->focusedItem(), nullptr);  // data 3 scrolled away, still remembered
  EXPECT_EQ(list_->slideView()->rememberedIndex(), 3);
  EXPECT_TRUE(up());  // brings data 3 back and steps from it
  EXPECT_EQ(focusedData(), 2);
  EXPECT_EQ(list_->slideView()->rememberedIndex(), -1);
}

TEST_F(ListScrollTest, PageStepsStopAtTheLastPageWithoutWrap) {
  showDropDown("scroll_type=\"3\"");
  EXPECT_EQ(list_->style()->getMaxScrollPos(), 320);
  EXPECT_TRUE(list_->pageStepForward(false));
  EXPECT_EQ(scrollPos(), 160);
  EXPECT_TRUE(list_->pageStepForward(false));
  EXPECT_EQ(scrollPos(), 320);
  EXPECT_EQ(shownData(), range(10, 11));
  EXPECT_FALSE(list_->pageStepForward(false));
  EXPECT_EQ(scrollPos(), 320);
  EXPECT_TRUE(list_->pageStepForward(true));
  EXPECT_EQ(scrollPos(), 0);
  EXPECT_TRUE(list_->pageStepBack(true));  // from the first page to the last
  EXPECT_EQ(scrollPos(), 320);
  EXPECT_TRUE(list_->pageStepBack(false));
  EXPECT_EQ(scrollPos(), 160);
}

TEST_F(ListScrollTest, LineAndPageRequestsSnapToItemTops) {
  showDropDown();
  int index = 0;
  ASSERT_TRUE(list_->style()->scrollBy(40, index, true));
  EXPECT_TRUE(list_->lineBack());
  run();
  EXPECT_EQ(scrollPos(), 0);  // fixed heights report no offset: the item before item 1
  EXPECT_FALSE(list_->lineBack());
  EXPECT_TRUE(list_->lineForward());
  EXPECT_EQ(scrollPos(), 32);
  EXPECT_TRUE(list_->pageForward());
  EXPECT_EQ(scrollPos(), 192);
  EXPECT_TRUE(list_->pageBack());
  EXPECT_EQ(scrollPos(), 32);
  EXPECT_TRUE(list_->scrollByDelta(70));
  EXPECT_EQ(scrollPos(), 96);
  EXPECT_FALSE(list_->scrollByDelta(10));  // still inside item 3
  EXPECT_TRUE(list_->pageForward());
  EXPECT_EQ(scrollPos(), 224);  // clamped to the maximum
  EXPECT_FALSE(list_->pageForward());  // nothing moves any more: refused, not reported as a move
  EXPECT_FALSE(list_->scrollByPixels(-32));
  EXPECT_EQ(scrollPos(), 224);
}

TEST_F(ListScrollTest, TheScrollBarsBlockFollowsThePosition) {
  showDropDown();
  auto* bar = dynamic_cast<xScrollBar*>(list_->scrollCtrl());
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->getLayoutRect(), (xRect{190, 0, 200, 160}));
  EXPECT_EQ(bar->blockOffset(), 0);
  int length = bar->blockLength();
  EXPECT_EQ(length, 160 * 160 / 384);
  EXPECT_TRUE(wheel(-120));
  EXPECT_NEAR(bar->blockOffset(), 96 * 160 / 384, 1);
  EXPECT_TRUE(up());  // data 0 comes back, then Up wraps to the end
  EXPECT_EQ(scrollPos(), 224);
  EXPECT_EQ(bar->blockOffset() + bar->blockLength(), 160);
  // The bar's own requests reach the list.
  EXPECT_FALSE(bar->m_pNotify->pageForward());
  EXPECT_TRUE(bar->m_pNotify->pageBack());
  EXPECT_EQ(scrollPos(), 64);
  EXPECT_NEAR(bar->blockOffset(), scrollPos() * 160 / 384, 1);
  for (int notch = 0; notch < 10 && wheel(-120); ++notch) {
  }
  EXPECT_EQ(scrollPos(), 224);
  EXPECT_EQ(bar->blockOffset() + bar->blockLength(), 160);
}

TEST_F(ListScrollTest, ASectionHeaderCostsAWheelStep) {
  adapter_.count = 12;
  adapter_.sections = {{0, 1, 20, 0, "First"}, {2, 11, 20, 0, "Second"}};
  ASSERT_NE(show("<ListView layout_width=\"200\" layout_height=\"160\" item_height=\"32\" item_space=\"0\" "
                 "page_item_count=\"5\" scroll_type=\"2\" slidable=\"true\" mouse_wheel_roll_offset=\"3\" "
                 "items_style=\"1\" section_count=\"2\"/>"),
            nullptr);
  xListViewStyle* style = list_->style();
  ASSERT_EQ(style->sections().size(), 2u);
  EXPECT_EQ(style->sections()[1]->m_nStart, 84);
  // Down from the top: header of the first (1), item 1 (2), header of the second (3).
  EXPECT_EQ(list_->wheelDelta(-120), -84);
  EXPECT_TRUE(wheel(-120));
  EXPECT_EQ(scrollPos(), 84);
  EXPECT_EQ(list_->firstRow()->dataIndex(), 2);
  // The second header still shows: it costs a step, then items 2 -> 3 -> 4.
  EXPECT_TRUE(wheel(-120));
  EXPECT_EQ(scrollPos(), style->posOfIndex(4));
  // Back up: 4 -> 3 -> 2 -> the header, whose section start shows it again.
  EXPECT_TRUE(wheel(120));
  EXPECT_EQ(scrollPos(), 84);
}

}  // namespace
}  // namespace widgets_test
