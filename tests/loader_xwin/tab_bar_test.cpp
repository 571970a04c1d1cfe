// The tab bar with the fixed-width text (10 px a unit, lines as high as the font): measuring,
// clicks that select and those that do not, and a change of language.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app_widgets_fixture.h"
#include "loader_xwin/tab_bar.h"
#include "loader_xwin/translation.h"

namespace app_widgets_test {
namespace {

// The tests put a tab bar into a window through the shared fixture, drive it and read back its
// rectangles and selections. A test calls showBar, sets items and then calls run, because the tab
// rectangles are read and clicked only after that layout pass. Mouse events go to the bar through
// the manager, and its selection signal ends in a Selections handler that keeps the pairs in
// order. showBar has to come first: the helpers use bar_ without a null check.
class Selections : public xKernel::xSlotHandler {
 public:
  int slot(xSignal*, int current, void*, int previous, void*) {
    seen.emplace_back(current, previous);
    return 0;
  }
  std::vector<std::pair<int, int>> seen;
};

class TabBarTest : public AppWidgetsTest {
 protected:
  xTabBar* showBar() {
    bar_ = dynamic_cast<xTabBar*>(
        showInWindow("<TabBar id=\"tabs\" layout_width=\"wrap_content\" layout_height=\"40\" textBold=\"false\"/>"));
    // Connected only after the cast has succeeded, so that a failed layout reaches the test's own
    // ASSERT_NE as null.
    if (bar_ != nullptr) bar_->m_signalSelected.connect(&selections_, &Selections::slot);
    return bar_;
  }
  // A point inside tab `index`, window pixels.
  xPoint pointOf(int index) {
    // Item rectangles count from the bar's corner, so the bar's own left and top are added. A tab
    // at {20, 12, 100, 28} gives the point (60, 20) from that corner.
    const xRect& rect = bar_->items()[static_cast<std::size_t>(index)].rect;
    return {bar_->getLayoutRect().left + (rect.left + rect.right) / 2,
            bar_->getLayoutRect().top + (rect.top + rect.bottom) / 2};
  }
  void mouse(int type, const xPoint& point) {
    xMouseEvent event(type, 1, 0, point);
    manager_.dispatchViewEvent(bar_, event);
  }

  xTabBar* bar_ = nullptr;
  Selections selections_;
};

TEST_F(TabBarTest, WithoutItemsTheBarIsZeroWide) {
  ASSERT_NE(showBar(), nullptr);
  EXPECT_EQ(bar_->wrapContentWidth(), 0);
  EXPECT_EQ(bar_->hitTest({bar_->getLayoutRect().left + 5, bar_->getLayoutRect().top + 5}), -1);
}

TEST_F(TabBarTest, TabsAreMeasuredBoldTwentyApartAndCentredVertically) {
  useLanguage(false);
  ASSERT_NE(showBar(), nullptr);
  bar_->setItems({"`?Lang", "Two", "Three"});
  run();
  ASSERT_EQ(bar_->items().size(), 3u);
  // The layout asks for textBold="false", yet the bar keeps its bold font.
  EXPECT_TRUE(bar_->font().bold);
  EXPECT_EQ(bar_->items()[0].text, "Language");
  // "Language" has 8 letters, so it runs from 20 to 100. A gap of 20 puts "Two" at 120 to 150 and
  // "Three" at 170 to 220. The 16 px line in a 40 px bar starts at (40 - 16) / 2 = 12.
  const xRect expected[] = {{20, 12, 100, 28}, {120, 12, 150, 28}, {170, 12, 220, 28}};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(bar_->items()[static_cast<std::size_t>(i)].rect, expected[i]) << i;
  // The width ends with the last tab: no gap is added after it.
  EXPECT_EQ(bar_->wrapContentWidth(), 220);
  EXPECT_EQ(bar_->getLayoutRect().width(), 220);
}

TEST_F(TabBarTest, APressAndAReleaseOnOneTabSelectItAlsoWhenItIsCurrent) {
  ASSERT_NE(showBar(), nullptr);
  bar_->setItems({"One", "Two", "Three"});
  run();
  // Pressed on one tab, released on another: nothing.
  mouse(xEventMouseDown, pointOf(0));
  mouse(xEventMouseUp, pointOf(2));
  EXPECT_TRUE(selections_.seen.empty());
  EXPECT_EQ(bar_->currentIndex(), 0);
  EXPECT_EQ(bar_->pressedIndex(), -1);
  // Moving onto another tab while pressed drops the press too.
  mouse(xEventMouseDown, pointOf(1));
  mouse(xEventMouseMove, pointOf(2));
  mouse(xEventMouseUp, pointOf(1));
  EXPECT_TRUE(selections_.seen.empty());

  mouse(xEventMouseDown, pointOf(2));
  mouse(xEventMouseUp, pointOf(2));
  mouse(xEventMouseDown, pointOf(2));
  mouse(xEventMouseUp, pointOf(2));
  // The second click finds tab 2 already current, so its pair has 2 on both sides.
  const std::vector<std::pair<int, int>> expected = {{2, 0}, {2, 2}};
  EXPECT_EQ(selections_.seen, expected);
  EXPECT_EQ(bar_->currentIndex(), 2);

  bar_->setCurrentIndex(0);
  // Setting the index from code sends no signal, so the count stays at two.
  EXPECT_EQ(selections_.seen.size(), 2u);
}

TEST_F(TabBarTest, AChangeOfLanguageTranslatesAndMeasuresAgain) {
  useLanguage(false);
  ASSERT_NE(showBar(), nullptr);
  bar_->setItems({"`?Lang", "Two"});
  run();
  EXPECT_EQ(bar_->items()[1].rect.left, 120);
  setenv("LC_ALL", "zh_CN.UTF-8", 1);
  ReloadLanguage();
  run();
  EXPECT_EQ(bar_->items()[0].text, "语言");
  // Two characters take 20 px, so the tab ends at 40, the next starts at 60 and, 30 px wide, ends
  // the bar at 90.
  EXPECT_EQ(bar_->items()[0].rect, (xRect{20, 12, 40, 28}));
  EXPECT_EQ(bar_->items()[1].rect.left, 60);
  EXPECT_EQ(bar_->wrapContentWidth(), 90);
  EXPECT_EQ(bar_->getLayoutRect().width(), 90);
}

TEST_F(TabBarTest, TheFontFollowsTheScale) {
  setScale(2.0f);
  ASSERT_NE(showBar(), nullptr);
  bar_->setItems({"One"});
  run();
  EXPECT_EQ(bar_->font().size, 32);
  // 40 px in from the left, 3 units of 10 px, centred in the 80 px high bar.
  EXPECT_EQ(bar_->items()[0].rect, (xRect{40, 24, 70, 56}));
}

}  // namespace
}  // namespace app_widgets_test
