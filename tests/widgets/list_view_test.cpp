// The list view: rows for the visible page, the hint and the scroll control, the focused row
// through removals, keys while the focus is elsewhere, rows reused across reloads, and the
// items' own clicks, focus drops and recycling.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "list_fixture.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/widget/src/xScrollBar.h"
#include "xwindow/window/class_registries.h"
#include "xwindow/window/xViewWatch.h"
#include "xwindow/window/xWindowObject.h"

namespace widgets_test {
namespace {

constexpr int kUp = 0x26;
constexpr int kDown = 0x28;

TEST_F(ListTest, NoDataShowsTheHintAndHidesTheScrollControl) {
  adapter_.count = 0;
  ASSERT_NE(show(dropDown()), nullptr);
  EXPECT_EQ(list_->rowCount(), 0);
  EXPECT_TRUE(list_->hintView()->isVisible());
  EXPECT_FALSE(list_->scrollCtrl()->isVisible());
  EXPECT_EQ(list_->focusedRow(), -1);
}

TEST_F(ListTest, TheDropDownShowsAtMostOnePageOfRows) {
  struct Case {
    int count;
    std::vector<int> shown;
    bool control;
  };
  const Case cases[] = {{3, {0, 1, 2}, false}, {5, {0, 1, 2, 3, 4}, false}, {12, {0, 1, 2, 3, 4}, true}};
  for (const Case& c : cases) {
    adapter_.count = c.count;
    ASSERT_NE(show(dropDown()), nullptr);
    EXPECT_EQ(shownData(), c.shown) << c.count << " items";
    EXPECT_EQ(list_->focusedRow(), 0);
    EXPECT_EQ(list_->scrollCtrl()->isVisible(), c.control) << c.count << " items";
    EXPECT_FALSE(list_->hintView()->isVisible());
    for (int row = 0; row < list_->rowCount(); ++row) {
      xRect expected;
      expected.setXYWH(0, 32 * row, 200, 32);
      EXPECT_EQ(list_->rowAt(row)->getLayoutRect(), expected) << "row " << row;
    }
  }
}

TEST_F(ListTest, RemovingTheFocusedRowMovesOrDropsTheFocus) {
  struct Case {
    int focusType;
    int focusedAfter;
  };
  for (const Case& c : {Case{2, 1}, Case{0, -1}}) {
    ASSERT_NE(show(dropDown("scroll_type=\"2\" focus_type=\"" + std::to_string(c.focusType) + "\"")), nullptr);
    list_->setFocusedRow(2);
    ASSERT_EQ(list_->focusedRow(), 2);
    EXPECT_TRUE(list_->removeRow(2));
    EXPECT_EQ(list_->rowCount(), 4);
    EXPECT_EQ(list_->focusedRow(), c.focusedAfter) << "focus_type " << c.focusType;
    EXPECT_FALSE(list_->removeRow(4));
  }
}

TEST_F(ListTest, RemovingTheLastRowClearsTheScrollControl) {
  adapter_.count = 1;
  ASSERT_NE(show(dropDown()), nullptr);
  EXPECT_TRUE(list_->removeData(0));
  EXPECT_EQ(list_->rowCount(), 0);
  EXPECT_EQ(list_->focusedRow(), -1);
}

TEST_F(ListTest, UpAndDownAreNotConsumedWhileTheWindowFocusIsElsewhere) {
  ASSERT_NE(show(dropDown()), nullptr);
  ASSERT_EQ(list_->focusedRow(), 0);
  manager_.setFocus_helper(root_.get());
  run();
  EXPECT_FALSE(key(list_, xEventKeyDown, kDown));
  EXPECT_FALSE(key(list_, xEventKeyDown, kUp));
  EXPECT_EQ(focusedData(), 0);
  focusRow();
  EXPECT_TRUE(key(list_, xEventKeyDown, kDown));
  EXPECT_EQ(focusedData(), 1);
  EXPECT_FALSE(key(list_, xEventKeyDown, 0x41));
}

TEST_F(ListTest, ReloadsReuseRowsOfTheSameTypeTag) {
  ASSERT_NE(show(dropDown()), nullptr);
  EXPECT_EQ(adapter_.made, 5);
  std::vector<xListViewItem*> before;
  for (int row = 0; row < list_->rowCount(); ++row) before.push_back(list_->rowAt(row));
  list_->reload(0, 0);
  adapter_.refresh();
  run();
  EXPECT_EQ(adapter_.made, 5);
  for (int row = 0; row < list_->rowCount(); ++row) EXPECT_EQ(list_->rowAt(row), before[static_cast<std::size_t>(row)]);

  // From data 3 on the rows need another kind: the rows from the first mismatch are made anew.
  adapter_.tagSwitch = 3;
  list_->reload(0, 0);
  run();
  EXPECT_EQ(adapter_.made, 7);
  EXPECT_EQ(list_->rowAt(2), before[2]);
  EXPECT_EQ(list_->rowAt(3)->typeTag(), 2);
  EXPECT_EQ(shownData(), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(ListTest, RefreshKeepsTheFocusedRowAndThePosition) {
  ASSERT_NE(show(dropDown()), nullptr);
  list_->setFocusedRow(3);
  EXPECT_EQ(adapter_.rememberedFocusRow(), 3);
  adapter_.count = 2;
  adapter_.refresh();
  EXPECT_EQ(shownData(), (std::vector<int>{0, 1}));
  EXPECT_EQ(list_->focusedRow(), 1);  // clamped to the last row
}

// The optional answers every adapter gets unless it gives its own.
class PlainAdapter : public xListViewAdapter {
 public:
  void onLoadData(xListView*) override {}
  xListViewItem* getItemView(xListView*, int, xListViewItem*) override { return nullptr; }
  void fillItemView(xListView*, xListViewItem*) override {}
};

TEST(ListAdapter, DefaultAnswers) {
  struct Case {
    const char* operation;
    std::function<bool(IListViewAdapter&)> ask;
    bool answer;
  };
  int value = 0;
  const Case cases[] = {
      {"isBoundTo", [](IListViewAdapter& a) { return a.isBoundTo(nullptr); }, false},
      {"getSection", [](IListViewAdapter& a) { return a.getSection(nullptr, 0, nullptr); }, false},
      {"canKeepItems", [&](IListViewAdapter& a) { return a.canKeepItems(&value); }, true},
      {"spareQuery", [](IListViewAdapter& a) { return a.spareQuery(); }, false},
      {"getItemHeight", [&](IListViewAdapter& a) { return a.getItemHeight(nullptr, 0, value); }, false},
      {"scrollByOffset", [&](IListViewAdapter& a) { return a.scrollByOffset(nullptr, value, value, value); }, false},
      {"getMaxScrollPos", [&](IListViewAdapter& a) { return a.getMaxScrollPos(value); }, false},
      {"mapFocusIndex", [](IListViewAdapter& a) { return a.mapFocusIndex(7, 5) == 7 && a.mapFocusIndex(3, 4) == 3; }, true},
      {"onFocusPastEnd", [](IListViewAdapter& a) { return a.onFocusPastEnd(); }, false},
      {"onFocusPastStart", [](IListViewAdapter& a) { return a.onFocusPastStart(); }, false},
  };
  for (const Case& c : cases) {
    PlainAdapter adapter;
    EXPECT_EQ(c.ask(*adapter.getAdapterInterface()), c.answer) << c.operation;
  }
}

// ---- Items ----

TEST_F(ListTest, AReleaseWithoutAPressIsNoClick) {
  ASSERT_NE(show(dropDown()), nullptr);
  xListViewItem* item = list_->rowAt(2);
  adapter_.actions.clear();
  EXPECT_FALSE(mouse(item, xEventMouseUp));
  EXPECT_TRUE(adapter_.actions.empty());
  EXPECT_FALSE(mouse(item, xEventMouseDown));  // not hovered: no press either
  EXPECT_TRUE(mouse(item, xEventMouseEnter));
  EXPECT_EQ(list_->hoveredRow(), 2);
  EXPECT_TRUE(mouse(item, xEventMouseDown));
  EXPECT_TRUE(mouse(item, xEventMouseUp));
  EXPECT_EQ(focusedData(), 2);  // focus_type 2: a click focuses
  EXPECT_EQ(adapter_.actions.back(), (std::pair<int, int>{2, IListViewItemAction::kClick}));
  EXPECT_TRUE(mouse(item, xEventMouseLeave));
  EXPECT_EQ(list_->hoveredRow(), -1);
}

TEST_F(ListTest, EnterOnTheFocusedItemClicks) {
  ASSERT_NE(show(dropDown()), nullptr);
  adapter_.actions.clear();
  EXPECT_FALSE(key(list_->rowAt(1), xEventKeyDown, 13));
  EXPECT_TRUE(key(list_->rowAt(0), xEventKeyDown, 13));
  EXPECT_EQ(adapter_.actions, (std::vector<std::pair<int, int>>{{0, IListViewItemAction::kClick}}));
}

TEST_F(ListTest, DroppingTheFocusedItemsDataUnfocusesTheList) {
  ASSERT_NE(show(dropDown()), nullptr);
  list_->setFocusedRow(1);
  xListViewItem* item = list_->rowAt(1);
  EXPECT_EQ(item->dropData(), 1);
  EXPECT_FALSE(item->isFocusedItem());
  EXPECT_EQ(item->dataIndex(), -1);
  EXPECT_EQ(list_->focusedRow(), -1);
}

TEST_F(ListTest, WithoutAHookADroppedRowIsClosedAndDeletedLater) {
  ASSERT_NE(show(dropDown()), nullptr);
  xListViewItem* item = list_->rowAt(4);
  ASSERT_TRUE(list_->removeRow(4));
  EXPECT_TRUE(item->m_bClosed);
  std::vector<int> pending = manager_.pendingWindowEvents();
  EXPECT_NE(std::find(pending.begin(), pending.end(), 9), pending.end());
  run();
  EXPECT_TRUE(manager_.pendingWindowEvents().empty());
}

std::vector<xListViewItem*> g_recycled;
void keepRecycled(xListViewItem* item) { g_recycled.push_back(item); }

TEST_F(ListTest, TheRecycleHookReceivesDroppedRows) {
  g_recycled.clear();
  setListItemRecycleHook(keepRecycled);
  ASSERT_NE(show(dropDown()), nullptr);
  xListViewItem* item = list_->rowAt(4);
  ASSERT_TRUE(list_->removeRow(4));
  ASSERT_EQ(g_recycled, (std::vector<xListViewItem*>{item}));
  EXPECT_FALSE(item->m_bClosed);
  EXPECT_EQ(item->listView(), nullptr);
  EXPECT_EQ(item->itemAction(), nullptr);
  for (xListViewItem* kept : g_recycled) xViewRecycler::instance().release(kept);
  EXPECT_FALSE(xViewRecycler::instance().release(nullptr));
  EXPECT_TRUE(item->m_bClosed);
  setListItemRecycleHook(nullptr);
  dropRoot();
  g_recycled.clear();
}

// Deletes the list it is given as soon as a child it listens to appears.
struct ListDeleter : xKernel::xSlotHandler {
  int onAppear(xSignal*, int appeared, void*, int, void*) {
    if (appeared != 0 && list != nullptr) delete std::exchange(list, nullptr);
    return 0;
  }
  xListView* list = nullptr;
};

ListDeleter& listDeleter() {
  static ListDeleter deleter;
  return deleter;
}

// A list on screen announces each child element it loads: a listener told that one appears may
// delete the list, which then reads nothing more of what it loaded (hint, title, scroll control).
TEST_F(ListTest, AListDeletedByAListenerOfAChildItLoadsReadsNothingMore) {
  registerViewClass("ListDeletingView", []() -> xView* {
    auto* view = new xFrameLayout();
    view->m_signalAppearChanged.connect(&listDeleter(), &ListDeleter::onAppear);
    return view;
  });
  ASSERT_NE(show("<ListView layout_width=\"200\" layout_height=\"160\" item_height=\"32\"/>"), nullptr);
  ASSERT_TRUE(list_->isAppeared());
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(
      "<ListView><ListDeletingView layout_width=\"20\" layout_height=\"20\"/>"
      "<TextView id=\"hintNone\" text=\"None\"/></ListView>"));
  listDeleter().list = list_;
  list_->loadFromXml(document.document_element());
  EXPECT_EQ(listDeleter().list, nullptr);
  list_ = nullptr;
  EXPECT_EQ(root_->m_nChildCount, 0);
  run();
}

// A list whose window moves onto a monitor of another scale reloads its rows during the scale's
// walk of the tree: the adapter hands out new rows, or fewer of them, and the list closes the rows
// it drops, the hovered and the focused one among them. The walk has passed them (a view is told
// after its subtree): nothing freed is used, every view of the window, the list's later sibling
// included, takes the new scale, and the dropped rows are deleted with the next window event.
TEST_F(ListTest, RowsDroppedByAReloadOnAScaleChangeAreClosedSafely) {
  const std::string plain =
      "<ListView layout_width=\"200\" layout_height=\"160\" item_height=\"32\" page_item_count=\"5\" "
      "focus_type=\"2\"/>";
  struct Case {
    const char* name;
    std::string xml;
    int tagSwitch;  // rows of data from here on are handed out anew
    int count;
    int rowsKept;
  };
  const Case cases[] = {
      {"new rows", plain, 0, 12, 0},
      {"fewer rows", plain, 1 << 30, 2, 2},
      {"new rows, drop-down", dropDown(), 0, 12, 0},
      {"fewer rows, drop-down", dropDown(), 1 << 30, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    adapter_.tagSwitch = 1 << 30;
    adapter_.count = 12;
    ASSERT_NE(show(c.xml), nullptr);
    auto* sibling = new xFrameLayout();
    sibling->m_width = sibling->m_height = 10;
    root_->addChildView(sibling);
    focusRow();
    loop_.backend().pushMouseMove(root_->getHostWindow()->getHandle(), {20, 40});
    run();
    ASSERT_EQ(list_->hoveredRow(), 1);
    std::vector<xView*> before;
    for (int row = 0; row < list_->rowCount(); ++row) before.push_back(list_->rowAt(row));
    ASSERT_EQ(before.size(), 5u);
    const xViewWatch watch(before);
    adapter_.tagSwitch = c.tagSwitch;
    adapter_.count = c.count;
    loop_.log().clear();
    root_->getHostWindow()->setWindowRect({2000, 100, 2330, 460});
    ASSERT_FLOAT_EQ(root_->getHostWindow()->m_scale, 1.5f);
    EXPECT_FLOAT_EQ(sibling->getScale(0), 1.5f);
    run();
    EXPECT_EQ(static_cast<int>(shownData().size()), std::min(c.count, 5));
    for (int row = 0; row < list_->rowCount(); ++row) {
      EXPECT_FLOAT_EQ(list_->rowAt(row)->getScale(0), 1.5f) << row;
      EXPECT_TRUE(list_->rowAt(row)->isAppeared()) << row;
    }
    int alive = 0;
    for (std::size_t row = 0; row < watch.size(); ++row) alive += watch.alive(row) ? 1 : 0;
    EXPECT_EQ(alive, c.rowsKept);
    EXPECT_FALSE(loop_.log().contains("", xLogError)) << "toolkit errors";
  }
}

}  // namespace
}  // namespace widgets_test
