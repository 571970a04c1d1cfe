// Adapters' top clamping and the list style's arithmetic: page and content heights, the maximum
// scroll position, pixel scrolls, positions of indices and sections, and what unknown names and
// missing heights give.
#include <cstdint>
#include <string>
#include <vector>

#include "list_fixture.h"
#include "support/xlog_capture.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xpainter.h"
#include "xwindow/window/class_registries.h"
#include "xwindow/window/xViewInterface.h"

namespace widgets_test {
namespace {

using ListStyleTest = ListTest;

// Fills an item's background red; one object serves every view.
class TestItemStyle : public xStyle {
 public:
  // Each call is counted before the fill, so a test can tell how many times the item style was
  // asked to paint, not just that red appeared.
  bool onPaintBackground(xView* view, xPainter& painter) override {
    ++painted;
    painter.fillRect(view->getLocalRect(), xColor(0xFFC03030));
    return true;
  }
  // Runs on across views and shows because the object is shared; zero it right before the painting
  // to be counted.
  int painted = 0;
};

// The function-local static is built on first use and lives to the end of the program, so the test
// can read the counter of the very object the rows paint with.
TestItemStyle& testItemStyle() {
  static TestItemStyle style;
  return style;
}
// Hands out the shared object, not a new one as a factory usually does; whoever receives it must
// not delete it.
xStyle* createTestItemStyle() { return &testItemStyle(); }

TEST_F(ListStyleTest, ClampTopKeepsAPageInsideTheData) {
  struct Case {
    const char* scrollType;
    int count;
    int index;
    int top;
  };
  // With 10 items to a page, a top moves only if fewer than 10 items follow from it. Of 25 items,
  // 18 + 10 passes the end: scroll_type 2 goes back to 25 - 10 = 15, which fills the page, while
  // scroll_type 3 goes to 20, the start of the last page. Tops 5 and 15 still have a full page and
  // stay, without rounding to a page start. Eight items fit on one page, so the top is 0.
  const Case cases[] = {
      {"3", 25, 18, 20}, {"2", 25, 18, 15}, {"3", 25, 5, 5}, {"2", 25, 5, 5},
      {"3", 8, 0, 0},    {"3", 8, 5, 0},    {"2", 8, 7, 0},  {"3", 25, 15, 15},
  };
  for (const Case& c : cases) {
    ASSERT_NE(show(std::string("<ListView item_height=\"10\" page_item_count=\"10\" scroll_type=\"") + c.scrollType +
                   "\"/>"),
              nullptr);
    EXPECT_EQ(adapter_.clampTop(c.count, c.index), c.top)
        << "scroll_type " << c.scrollType << " count " << c.count << " index " << c.index;
    // Unbinds the shared adapter from this case's list before the next case shows its own.
    list_->setAdapter(nullptr, false);
  }
}

TEST_F(ListStyleTest, ScrollToIndexClampsTheRememberedTop) {
  adapter_.count = 25;
  ASSERT_NE(show("<ListView item_height=\"10\" page_item_count=\"10\" scroll_type=\"2\"/>"), nullptr);
  adapter_.refresh();
  // The return value is the clamped top, 25 - 10 = 15, and the adapter remembers that value, not
  // the 18 asked for.
  EXPECT_EQ(adapter_.scrollToIndex(18), 15);
  EXPECT_EQ(adapter_.rememberedTop(), 15);
  EXPECT_EQ(adapter_.scrollToIndex(-4), 0);
}

TEST_F(ListStyleTest, PageContentAndMaximumOfTwelveItems) {
  struct Case {
    const char* scrollType;
    int maximum;
  };
  // Twelve items of 32 px make 384 px and five make a page of 160. scroll_type 2 ends where the
  // last page is full, 384 - 160 = 224; scroll_type 3 ends at the start of the third page, 2 * 160
  // = 320.
  for (const Case& c : {Case{"2", 224}, Case{"3", 320}}) {
    ASSERT_NE(show(dropDown(std::string("scroll_type=\"") + c.scrollType + "\"")), nullptr);
    xListViewStyle* style = list_->style();
    EXPECT_EQ(style->getPageHeight(), 160);
    EXPECT_EQ(style->m_nContentHeight, 384);
    EXPECT_EQ(style->getMaxScrollPos(), c.maximum) << "scroll_type " << c.scrollType;
  }
}

TEST_F(ListStyleTest, ScrollByLandsOnTheFirstItemThatShows) {
  struct Case {
    int itemHeight;
    int itemSpace;
    int target;
    int index;
    int offset;
  };
  // The offset is the item's start minus the scroll position, so it is negative for an item partly
  // scrolled out: item 1 starts at 32, and 32 - 40 = -8. In the third case items start every 15 px
  // and item 1 ends at 25, so position 25 falls in the space after it; item 2, at 30, is the first
  // to show, 5 px down.
  const Case cases[] = {{32, 0, 40, 1, -8}, {32, 0, 63, 1, -31}, {10, 5, 25, 2, 5}, {32, 0, 64, 2, 0}};
  for (const Case& c : cases) {
    ASSERT_NE(show("<ListView layout_width=\"200\" layout_height=\"160\" page_item_count=\"5\" scroll_type=\"2\" "
                   "item_height=\"" +
                   std::to_string(c.itemHeight) + "\" item_space=\"" + std::to_string(c.itemSpace) + "\"/>"),
              nullptr);
    xListViewStyle* style = list_->style();
    int index = -1;
    // The last argument, false, turns the clamping off, so the whole distance is taken in one
    // step.
    ASSERT_TRUE(style->scrollBy(c.target, index, false));
    EXPECT_EQ(index, c.index) << "target " << c.target;
    EXPECT_EQ(style->m_nFirstItemOffset, c.offset) << "target " << c.target;
    EXPECT_EQ(style->m_nScrollPos, c.target);
    EXPECT_FALSE(style->scrollBy(0, index, false));  // no movement
  }
}

TEST_F(ListStyleTest, ClampedScrollStaysInsideTheEnds) {
  ASSERT_NE(show(dropDown()), nullptr);
  xListViewStyle* style = list_->style();
  int index = -1;
  EXPECT_FALSE(style->scrollBy(-50, index, true));  // already at the top
  EXPECT_TRUE(style->scrollBy(500, index, true));  // at most a page
  EXPECT_EQ(style->m_nScrollPos, 160);
  // The second step has only 224 - 160 = 64 px left, so the end of the content cuts it short
  // before the page limit does.
  EXPECT_TRUE(style->scrollBy(500, index, true));
  EXPECT_EQ(style->m_nScrollPos, 224);
  adapter_.count = 3;  // everything on one page: nothing to scroll
  list_->reload(0, 0);
  // Three items take 96 px of a 160 px page, so even a small step is refused.
  EXPECT_FALSE(style->scrollBy(40, index, true));
}

TEST_F(ListStyleTest, DefaultPageSettingsScrollWithoutDividingByZero) {
  // scroll_type 3 (page mode) with neither page_item_count nor page_height: the page is 0.
  ASSERT_NE(show("<ListView layout_width=\"200\" layout_height=\"160\" item_height=\"32\" slidable=\"true\" "
                 "mouse_wheel_roll_offset=\"3\"/>"),
            nullptr);
  xListViewStyle* style = list_->style();
  ASSERT_TRUE(style->pageMode());
  EXPECT_EQ(style->getPageHeight(), 0);
  // No item_space is given, yet each item counts 33 px: 32 and a 1 px default space. With a page
  // of 0 the maximum is the full 396 px of content.
  EXPECT_EQ(style->getMaxScrollPos(), 12 * 33);
  int index = -1;
  // Refused although the maximum is 396: a clamped step is at most a page, and the page is 0.
  EXPECT_FALSE(style->scrollBy(40, index, true));
  EXPECT_EQ(list_->wheelDelta(-120), 0);
  xMouseWheelEvent wheel(0, -120, {10, 10});
  // With a wheel delta of 0 there is nothing to scroll, so the event is left unconsumed.
  EXPECT_FALSE(manager_.dispatchViewEvent(list_, wheel));
  EXPECT_EQ(style->m_nScrollPos, 0);
}

TEST_F(ListStyleTest, PositionsWithSectionsCountTheirHeaders) {
  adapter_.count = 10;
  // Each section gives its first and last item, title height, gap and title. B has no title
  // height, so its header is the gap of 6 alone, without the 3 px of section_title_space.
  adapter_.sections = {{0, 3, 20, 4, "A"}, {4, 9, 0, 6, "B"}};
  ASSERT_NE(show("<ListView layout_width=\"200\" layout_height=\"160\" item_height=\"30\" item_space=\"2\" "
                 "page_item_count=\"5\" scroll_type=\"2\" items_style=\"1\" section_count=\"2\" "
                 "section_title_space=\"3\"/>"),
            nullptr);
  xListViewStyle* style = list_->style();
  // Fatal on purpose: the next lines dereference both sections.
  ASSERT_EQ(style->sections().size(), 2u);
  const xListViewSection& first = *style->sections()[0];
  const xListViewSection& second = *style->sections()[1];
  EXPECT_EQ(first.headerHeight(), 20 + 3 + 4);
  EXPECT_EQ(style->posOfIndex(0), first.m_nStart + 20 + 3 + 4);
  // Positions include the header: 27 px, then two items of 30 + 2 px, which gives 91.
  EXPECT_EQ(style->posOfIndex(2), 27 + 2 * 32);
  EXPECT_EQ(second.m_nStart, 27 + 4 * 32);
  EXPECT_EQ(style->posOfIndex(4), second.m_nStart + 6);  // no title: the gap alone
  // Both headers and all ten items, each with its space: 27 + 128 + 6 + 192 = 353.
  EXPECT_EQ(style->m_nContentHeight, 27 + 4 * 32 + 6 + 6 * 32);
  int offset = 99;
  EXPECT_EQ(style->indexAtPos(10, offset), 0);  // in the first header
  // Inside a header the offset is measured from the section's start, 0 - 10, and not from the
  // first item at 27.
  EXPECT_EQ(offset, -10);
  // Item 1 starts at 27 + 32 = 59, so position 67 is 8 px into it.
  EXPECT_EQ(style->indexAtPos(27 + 40, offset), 1);
  EXPECT_EQ(offset, -8);
  EXPECT_EQ(style->findSectionByIndex(7), &second);
  // A section owns its start position; the pixel before it still belongs to the section above.
  EXPECT_EQ(style->findSectionByPos(second.m_nStart), &second);
  EXPECT_EQ(style->findSectionByPos(second.m_nStart - 1), &first);
}

TEST_F(ListStyleTest, ASectionTitleBackgroundIsAColourOrAPicture) {
  adapter_.sections = {{0, 3, 20, 0, "A"}, {4, 11, 20, 0, "B"}};
  struct Case {
    const char* background;
    std::uint32_t pixel;
  };
  // track.png is one grey; the default is the section style's own colour.
  const Case cases[] = {{"track.png", 0xFFC8C8C8u}, {"#FF102030", 0xFF102030u}, {nullptr, 0xFFDDDEE0u}};
  for (const Case& c : cases) {
    // A null background leaves the attribute out altogether, which is what brings in the default
    // colour.
    std::string attribute = c.background != nullptr ? std::string("section_title_bg=\"") + c.background + "\" " : "";
    ASSERT_NE(show("<ListView layout_width=\"200\" layout_height=\"160\" item_height=\"32\" item_space=\"0\" "
                   "page_item_count=\"5\" scroll_type=\"2\" slidable=\"true\" items_style=\"1\" "
                   "section_count=\"2\" " +
                   attribute + "/>"),
              nullptr);
    const surface_test::Snapshot snapshot = paintView(list_->slideView());
    EXPECT_EQ(snapshot.at(5, 10), c.pixel) << (c.background != nullptr ? c.background : "default");
    // Row 19 is the last of the 20 px title and x 195 is near the right edge, so together with the
    // first sample this shows that the background fills the strip.
    EXPECT_EQ(snapshot.at(195, 19), c.pixel) << (c.background != nullptr ? c.background : "default");
  }
}

TEST_F(ListStyleTest, TheLineUnderASectionsLastItem) {
  // Items 20 px high with a 1 px line under each: section A (items 0 to 2, a 20 px title) has its
  // last line at y 20 + 3 * 20 + 2 * 1 = 82; the next section, when there is one, starts a pixel
  // below it, and its title strip (reaching up over that pixel) starts after its gap.
  struct Case {
    const char* name;
    std::vector<TestSection> sections;
    int pageItems;      // 8: the next section's header is in view; 4: it is not
    const char* extra;  // further attributes
    bool line;
  };
  // A following title in view replaces the line, unless section_title_line_type is 1. Without such
  // a title, space_line_ignore_end decides, both for a title below the page and for the last
  // section. A next section with no header does not count as an end, so its line stays even with
  // that attribute.
  const Case cases[] = {
      {"next title in view", {{0, 2, 20, 0, "A"}, {3, 11, 20, 4, "B"}}, 8, "", false},
      {"next title below the page", {{0, 2, 20, 0, "A"}, {3, 11, 20, 4, "B"}}, 4, "", true},
      {"no line at the end, next title below the page", {{0, 2, 20, 0, "A"}, {3, 11, 20, 4, "B"}}, 4,
       R"(space_line_ignore_end="true")", false},
      {"no line at the end, next title in view", {{0, 2, 20, 0, "A"}, {3, 11, 20, 4, "B"}}, 8,
       R"(space_line_ignore_end="true")", false},
      {"title lines", {{0, 2, 20, 0, "A"}, {3, 11, 20, 4, "B"}}, 8,
       R"(space_line_ignore_end="true" section_title_line_type="1")", true},
      {"next section without a header", {{0, 2, 20, 0, "A"}, {3, 11, 0, 0, "B"}}, 8,
       R"(space_line_ignore_end="true")", true},
      {"last section", {{0, 2, 20, 0, "A"}}, 8, "", true},
      {"last section, no line at the end", {{0, 2, 20, 0, "A"}}, 8, R"(space_line_ignore_end="true")", false},
  };
  constexpr std::uint32_t kLine = 0xFF0000FFu;
  for (const Case& c : cases) {
    adapter_.sections = c.sections;
    // The data ends with the last section, so no item lies outside the sections: 12 items with two
    // sections, 3 with one.
    adapter_.count = c.sections.back().last + 1;
    ASSERT_NE(show("<ListView layout_width=\"200\" layout_height=\"200\" item_height=\"20\" item_space=\"1\" "
                   "page_item_count=\"" +
                       std::to_string(c.pageItems) +
                       "\" scroll_type=\"2\" slidable=\"true\" items_style=\"1\" section_count=\"" +
                       std::to_string(c.sections.size()) +
                       "\" space_line_style=\"1\" space_line_color=\"#0000FF\" "
                       "section_title_bg=\"#FFFFFF\" " +
                       c.extra + "/>"),
              nullptr)
        << c.name;
    const surface_test::Snapshot snapshot = paintView(list_->slideView());
    // The line under item 1 is at 20 + 2 * 20 + 1 = 61 and must be there in each case; otherwise a
    // missing line at 82 could just mean that no lines are drawn.
    EXPECT_EQ(snapshot.at(5, 61), kLine) << c.name << ": the line under the item before";
    EXPECT_EQ(snapshot.at(5, 82) == kLine, c.line) << c.name;
  }
}

TEST_F(ListStyleTest, VariableHeightsComeFromTheAdapter) {
  adapter_.count = 4;
  adapter_.heights = {10, 20, 30, 40};
  ASSERT_NE(show("<ListView layout_width=\"200\" layout_height=\"160\" page_height=\"60\" item_space=\"1\" "
                 "scroll_type=\"2\"/>"),
            nullptr);
  xListViewStyle* style = list_->style();
  // Each item takes its own height and 1 px of space: 10 + 1, then 20 + 1, so item 2 starts at 32
  // and item 3 at 63, beyond the page.
  EXPECT_EQ(style->posOfIndex(2), 11 + 21);
  int offset = 0;
  EXPECT_EQ(style->indexAtPos(15, offset), 1);
  EXPECT_EQ(offset, -4);
  EXPECT_EQ(shownData(), (std::vector<int>{0, 1, 2}));  // 10 + 1 + 20 + 1 reach into the page's 60

  // The list keeps the heights it asked for: it asks again from where the adapter says they
  // changed, and for all of them at a reload.
  adapter_.heights[1] = 50;
  // Changing the adapter's vector is not enough, as the list answers from the heights it kept; the
  // argument is the first index to ask for again.
  list_->itemHeightsChanged(1);
  EXPECT_EQ(style->posOfIndex(3), 11 + 51 + 31);
  EXPECT_EQ(style->indexAtPos(70, offset), 2);
  // Item 2 now starts at 11 + 51 = 62, so position 70 is 8 px into it.
  EXPECT_EQ(offset, 62 - 70);
  EXPECT_EQ(style->indexAtPos(-5, offset), 0);  // above the list: the first item
  EXPECT_EQ(offset, 5);
  adapter_.heights = {5, 20, 30, 40};
  list_->reload(0, 0);
  // Lets the reload take effect on the rows before their rectangles are read.
  run();
  EXPECT_EQ(style->posOfIndex(2), 6 + 21);
  // Style positions count from the start of the content, while a row's rectangle also includes the
  // top of the list's content area.
  EXPECT_EQ(list_->rowAt(2)->getLayoutRect().top, list_->getContentRect().top + 6 + 21);

  testing_support::ToolkitLogCapture log;
  adapter_.answersHeights = false;
  // Drops the kept heights from item 0 on, so the style has to ask the adapter, which now refuses;
  // lookups both ways then give -1.
  list_->itemHeightsChanged(0);
  EXPECT_EQ(style->indexAtPos(15, offset), -1);
  EXPECT_TRUE(log.contains("GetDataIndexByPos(15) can't find item GetItemHeight:0", xLogError));
  EXPECT_EQ(style->posOfIndex(2), -1);
}

TEST_F(ListStyleTest, UnknownPainterAndItemStyleNamesPaintNoBackgroundAndAreLogged) {
  testing_support::ToolkitLogCapture log;
  ASSERT_NE(show(dropDown("scroll_type=\"2\" focusItemBG=\"NoSuchPainter\" item_style=\"NoSuchStyle\"")), nullptr);
  EXPECT_EQ(list_->style()->m_pFocusPainter, nullptr);
  // The focus painter's name is looked up while the list loads: the warning is there before any
  // row is focused or painted by the test.
  EXPECT_EQ(log.count("Unknow item painter:NoSuchPainter", xLogWarning), 1);
  focusRow();
  paintView(list_->slideView());
  EXPECT_TRUE(TestRowPainter::calls().empty());
  surface_test::Snapshot row = paintView(list_->rowAt(0));
  EXPECT_EQ(row.paintedCount(), 0) << "no item background";
  // Counted after both paintings above, so a failed lookup must not be repeated, or logged again,
  // with each paint.
  EXPECT_EQ(log.count("Unknow item style:NoSuchStyle", xLogWarning), 1) << "looked up once";

  ASSERT_NE(show(dropDown("scroll_type=\"2\" focusItemBG=\"TestRowPainter\"")), nullptr);
  ASSERT_NE(list_->style()->m_pFocusPainter, nullptr);
  focusRow();
  // The record is static and may hold calls from showing and focusing; clearing it makes the count
  // below cover one painting.
  TestRowPainter::calls().clear();
  paintView(list_->slideView());
  ASSERT_EQ(TestRowPainter::calls().size(), 1u);
  EXPECT_EQ(TestRowPainter::calls()[0].row, 0);
  EXPECT_EQ(TestRowPainter::calls()[0].state, 1);
  EXPECT_EQ(TestRowPainter::calls()[0].rect, (xRect{0, 0, 200, 32}));

  // The class is registered with a leading x, but the item_style attribute names it without one.
  // It has to be registered before the list that uses it is shown and painted.
  registerStyleClass("xTestItemStyle", createTestItemStyle);
  ASSERT_NE(show(dropDown("scroll_type=\"2\" item_style=\"TestItemStyle\"")), nullptr);
  testItemStyle().painted = 0;
  surface_test::Snapshot styled = paintView(list_->rowAt(1));
  EXPECT_EQ(testItemStyle().painted, 1);
  // The fill covers the row's whole local rectangle: 200 * 32 = 6400 pixels.
  EXPECT_EQ(styled.paintedCount(), 200 * 32);
}

}  // namespace
}  // namespace widgets_test
