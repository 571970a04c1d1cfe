// The list's scrolling: focus steps with Up and Down (and their wrapping), the mouse wheel, page
// and line steps, a sectioned list's headers, rows of different heights, rows partly above the
// page at every scale, and the scroll bar that follows the position.
#include <functional>
#include <string>
#include <vector>

#include "list_fixture.h"
#include "support/ui_test_desktop.h"
#include "support/xgeometry_print.h"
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
  // Every row where the style puts its data: its position less the scroll position from the top
  // of the slide view, `width` wide, as high as its item.
  void expectRowsOnTheirPixels(int width) {
    xListViewStyle* style = list_->style();
    const xRect slide = list_->slideView()->getLayoutRect();
    for (int row = 0; row < list_->rowCount(); ++row) {
      const int data = list_->rowAt(row)->dataIndex();
      int height = 0;
      ASSERT_TRUE(style->itemHeight(data, height));
      xRect expected;
      expected.setXYWH(slide.left, slide.top + style->posOfIndex(data) - scrollPos(), width, height);
      EXPECT_EQ(list_->rowAt(row)->getLayoutRect(), expected) << "data " << data << " at " << scrollPos();
    }
  }
  // The focused row lies inside the page.
  void expectFocusedRowWhole() {
    ASSERT_NE(list_->focusedItem(), nullptr);
    const xRect slide = list_->slideView()->getLayoutRect();
    const xRect row = list_->focusedItem()->getLayoutRect();
    EXPECT_GE(row.top, slide.top) << "data " << focusedData() << " at " << scrollPos();
    EXPECT_LE(row.bottom, slide.top + list_->style()->getPageHeight()) << "data " << focusedData() << " at "
                                                                       << scrollPos();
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

// The page starting exactly where a section's header ends: each way of scrolling that stops
// there shows the rows where their data lie (the header not counted twice, the space above a
// section kept) and the focused row whole.
TEST_F(ListScrollTest, StopsAtTheEndOfAHeaderKeepEveryRowOnItsPixel) {
  adapter_.count = 12;
  adapter_.sections = {{0, 1, 20, 0, "First"}, {2, 11, 20, 0, "Second"}};
  const std::string xml =
      "<ListView layout_width=\"200\" layout_height=\"165\" item_height=\"32\" item_space=\"1\" "
      "page_item_count=\"5\" scroll_type=\"2\" focus_type=\"2\" slidable=\"true\" mouse_wheel_roll_offset=\"1\" "
      "items_style=\"1\" section_count=\"2\"/>";
  struct Case {
    const char* way;
    std::function<void()> start;
    std::function<bool()> step;
    bool movesFocus;
  };
  const Case cases[] = {
      {"Down", [] {}, [&] { return down(); }, true},
      {"line forward", [] {}, [&] { return list_->lineForward(); }, false},
      {"page back from the end", [&] { for (int n = 0; n < 40 && list_->pageForward(); ++n) {} },
       [&] { return list_->pageBack(); }, false},
      {"wheel down", [] {}, [&] { return wheel(-120); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    ASSERT_NE(show(xml), nullptr);
    focusRow();
    const int headerEnd = list_->style()->posOfIndex(2);
    ASSERT_EQ(headerEnd, 20 + 2 * 33 + 20);
    c.start();
    run();
    bool stoppedThere = false;
    for (int steps = 0; steps < 40 && c.step(); ++steps) {
      run();
      stoppedThere = stoppedThere || scrollPos() == headerEnd;
      expectRowsOnTheirPixels(200);
      if (c.movesFocus) expectFocusedRowWhole();
    }
    EXPECT_TRUE(stoppedThere);
  }
}

// Down through rows of different heights: each row that takes the focus comes whole into the
// page, however tall it is beside the one before.
TEST_F(ListScrollTest, DownThroughRowsOfDifferentHeightsShowsEachFocusedRowWhole) {
  adapter_.heights = {20, 30, 60, 25, 70, 40, 90, 30, 50, 45, 100, 20};
  adapter_.count = static_cast<int>(adapter_.heights.size());
  int content = 0;
  for (int height : adapter_.heights) content += height + 1;
  ASSERT_NE(show("<ListView layout_width=\"200\" layout_height=\"150\" page_height=\"150\" content_height=\"" +
                 std::to_string(content) +
                 "\" item_space=\"1\" scroll_type=\"2\" focus_type=\"2\" slidable=\"true\"/>"),
            nullptr);
  focusRow();
  for (int data = 1; data < adapter_.count; ++data) {
    ASSERT_TRUE(down());
    ASSERT_EQ(focusedData(), data);
    expectFocusedRowWhole();
    expectRowsOnTheirPixels(200);
  }
}

// A row partly above the page, at an even and an odd offset, at every scale the monitors have:
// the rows keep the style's pixels (32 high, from the scroll position on), not what their
// logical margins round to.
TEST_F(ListScrollTest, RowsPartlyAboveThePageLandOnTheirPixelAtEveryScale) {
  testing_support::addTestMonitor(manager_, "SCALE125", 1.25f, 4000);
  testing_support::addTestMonitor(manager_, "SCALE200", 2.0f, 6000);
  struct Case {
    const char* monitor;
    int width;  // the list's 200 logical units
    int position;
  };
  const Case cases[] = {{kMonitor100, 200, 40}, {kMonitor100, 200, 45}, {"SCALE125", 250, 40},
                        {"SCALE125", 250, 45},  {kMonitor150, 300, 40}, {kMonitor150, 300, 45},
                        {"SCALE200", 400, 40},  {"SCALE200", 400, 45}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.monitor) + " at " + std::to_string(c.position));
    ASSERT_NE(show(dropDown(), c.monitor), nullptr);
    ASSERT_TRUE(list_->scrollByPixels(-c.position));
    run();
    ASSERT_EQ(scrollPos(), c.position);
    ASSERT_EQ(list_->firstRow()->dataIndex(), 1);
    EXPECT_EQ(list_->firstRow()->getLayoutRect().top, 32 - c.position);
    expectRowsOnTheirPixels(c.width);
  }
}

}  // namespace
}  // namespace widgets_test
