// The lists' test ground: an adapter over a number of data items with fixed or adapter-given
// heights, sections, rows reused by type tag and a count of the rows it made; a row painter that
// records and fills what it paints; and a shown window holding a list loaded from XML.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "widgets_fixture.h"
#include "xwindow/widget/src/xListView.h"
#include "xwindow/widget/src/xListViewItem.h"
#include "xwindow/widget/src/xListViewStyle.h"

namespace widgets_test {

struct TestSection {
  int first;
  int last;
  int titleHeight;
  int gap;
  std::string title;
};

class TestAdapter : public xListViewAdapter {
 public:
  explicit TestAdapter(int count = 0) : count(count) {}

  void onLoadData(xListView* list) override { list->setDataCount(count); }
  bool getSection(xListView*, int index, xListViewSection* section) override;
  bool getItemHeight(xListView*, int index, int& height) override;
  // The item at `position` of the variable heights (item_space from the list's style).
  bool scrollByOffset(xListView* list, int& position, int& index, int& offset) override;
  xListViewItem* getItemView(xListView*, int index, xListViewItem* current) override;
  void fillItemView(xListView*, xListViewItem* item) override { filled.push_back(item->dataIndex()); }
  void onItemAction(xListView* list, xListViewItem* item, int type) override;
  bool spareQuery() override {
    ++spareAsked;
    return xListViewAdapter::spareQuery();
  }

  int count;
  // Variable heights asked by the list (item_height 0); none answers when `answersHeights` is off.
  std::vector<int> heights;
  bool answersHeights = true;
  std::vector<TestSection> sections;
  // Rows of data indices from `tagSwitch` on get type tag 2, the others 1.
  int tagSwitch = 1 << 30;
  int made = 0;
  std::vector<int> filled;
  std::vector<std::pair<int, int>> actions;  // (data index, type)
  int spareAsked = 0;  // the list never asks: every list test checks it at its end
};

// Fills the focused row blue and the hovered row green; remembers what it was asked.
class TestRowPainter : public xItemBGPainter {
 public:
  struct Call {
    int row;
    int state;
    xRect rect;
  };
  void paintItemBackground(xPainter& painter, xListViewStyle&, xListViewItem*, const xRect& rect, int row,
                           int state) override;
  std::string getClassName() const override { return "TestRowPainter"; }
  static std::vector<Call>& calls();
};

class ListTest : public WidgetsTest {
 protected:
  ListTest();
  ~ListTest() override;
  // A root of 220 x 240 on `monitor` holding the list of `xml`, shown and active; the adapter is
  // set and the list reloaded.
  xListView* show(const std::string& xml, const char* monitor = kMonitor100);
  void dropRoot();
  void run() { ASSERT_TRUE(loop_.runUntilIdle()); }
  std::vector<int> shownData();
  int scrollPos() { return list_->style()->m_nScrollPos; }
  int focusedData();
  // Gives the window focus to the focused row.
  void focusRow();

  // The drop-down's list: 32 per item, no space, 5 per page, focus mode, slidable, wheel step 3,
  // a scroll bar and a "None" hint.
  static std::string dropDown(const std::string& extra = "scroll_type=\"2\"");

  TestAdapter adapter_{12};
  std::unique_ptr<xFrameLayout> root_;
  xListView* list_ = nullptr;
};

}  // namespace widgets_test
