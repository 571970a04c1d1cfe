/*
 * Feeds a list under test with scripted data and records what the list does with it. A test fills
 * the adapter's counts, heights and sections, then calls show(), which builds a root, loads the
 * list from XML and attaches the adapter. Key presses and wheel events then run against that list,
 * and the small helpers read back rows, focus and position. The fixture owns the adapter and
 * show() does not reset it, so its records accumulate over several shows in one test.
 */
#include "list_fixture.h"

#include "xwindow/kernel/xpainter.h"
#include "xwindow/window/xNativeWindow.h"

namespace widgets_test {

bool TestAdapter::getSection(xListView*, int index, xListViewSection* section) {
  if (index < 0 || index >= static_cast<int>(sections.size())) return false;
  const TestSection& wanted = sections[static_cast<std::size_t>(index)];
  section->m_nFirst = wanted.first;
  section->m_nLast = wanted.last;
  section->m_nTitleHeight = wanted.titleHeight;
  section->m_nGap = wanted.gap;
  section->setTranslatedText(wanted.title);
  return true;
}

bool TestAdapter::getItemHeight(xListView*, int index, int& height) {
  if (!answersHeights || index < 0 || index >= static_cast<int>(heights.size())) return false;
  height = heights[static_cast<std::size_t>(index)];
  return true;
}

// Walks the items from the top, adding height plus item space, until one ends below `position`.
// The offset is zero or negative: with heights 20 and 30 and a space of 1, position 25 gives index
// 1 and offset 21 - 25 = -4. A position at or past the end returns false and leaves the outputs
// untouched.
bool TestAdapter::scrollByOffset(xListView* list, int& position, int& index, int& offset) {
  int top = 0;
  for (int data = 0; answersHeights && data < count && data < static_cast<int>(heights.size()); ++data) {
    const int next = top + heights[static_cast<std::size_t>(data)] + list->style()->m_nItemSpace;
    if (position < next) {
      index = data;
      offset = top - position;
      return true;
    }
    top = next;
  }
  return false;
}

xListViewItem* TestAdapter::getItemView(xListView*, int index, xListViewItem* current) {
  int tag = index >= tagSwitch ? 2 : 1;
  // A row is reused only for the same tag, so `made` counts new rows and not requests.
  if (current != nullptr && current->typeTag() == tag) return current;
  auto* item = new xListViewItem(tag);
  item->m_focusable = 1;
  item->setItemAction(this);
  ++made;
  return item;
}

void TestAdapter::onItemAction(xListView* list, xListViewItem* item, int type) {
  actions.emplace_back(item->dataIndex(), type);
  xListViewAdapter::onItemAction(list, item, type);
}

std::vector<TestRowPainter::Call>& TestRowPainter::calls() {
  // One list shared by all painters, since the factory creates them out of a test's reach; the
  // fixture's constructor empties it.
  static std::vector<Call> list;
  return list;
}

void TestRowPainter::paintItemBackground(xPainter& painter, xListViewStyle&, xListViewItem*, const xRect& rect,
                                         int row, int state) {
  calls().push_back({row, state, rect});
  painter.fillRect(rect, state == 1 ? xColor(0xFF3050C0) : xColor(0xFF30A050));
}

namespace {
std::shared_ptr<xItemBGPainter> createTestRowPainter() { return std::make_shared<TestRowPainter>(); }
}  // namespace

ListTest::ListTest() {
  registerItemBGPainterClass("xTestRowPainter", createTestRowPainter);
  TestRowPainter::calls().clear();
}

ListTest::~ListTest() {
  dropRoot();
  setListItemRecycleHook(nullptr);
  // Checked last, so that queries made during the teardown count too.
  EXPECT_EQ(adapter_.spareAsked, 0);
}

void ListTest::dropRoot() {
  root_.reset();
  list_ = nullptr;
  loop_.runUntilIdle();  // deletes the closed rows
}

xListView* ListTest::show(const std::string& xml, const char* monitor) {
  dropRoot();
  root_ = makeRoot(monitor, 220, 240);
  list_ = load<xListView>(xml);
  if (list_ == nullptr) return nullptr;
  root_->addChildView(list_);
  root_->show(xShowActivate);
  loop_.runUntilIdle();
  // Attached only once the shown window has settled; the second run lets the reload finish before
  // a test looks at rows.
  list_->setAdapter(&adapter_, true);
  loop_.runUntilIdle();
  return list_;
}

// Five rows of 32 fill the height of 160; with 12 items (384) and the default `extra`, scrolling
// ends at 224.
std::string ListTest::dropDown(const std::string& extra) {
  // The first of two equal attributes is the one read: `extra` goes first.
  return "<ListView " + extra +
         " layout_width=\"200\" layout_height=\"160\" item_height=\"32\" item_space=\"0\" "
         "page_item_count=\"5\" focus_type=\"2\" slidable=\"true\" mouse_wheel_roll_offset=\"3\""
         "><ScrollBar id=\"scrollCtrl\" layout_width=\"10\"/>"
         "<TextView id=\"hintNone\" text=\"None\"/></ListView>";
}

std::vector<int> ListTest::shownData() {
  std::vector<int> data;
  for (int row = 0; row < list_->rowCount(); ++row) data.push_back(list_->rowAt(row)->dataIndex());
  return data;
}

int ListTest::focusedData() {
  xListViewItem* item = list_->focusedItem();
  // -1 also when the focused data has scrolled out of the rows.
  return item != nullptr ? item->dataIndex() : -1;
}

void ListTest::focusRow() {
  ASSERT_NE(list_->focusedItem(), nullptr);
  manager_.setFocus_helper(list_->focusedItem());
  run();
}

}  // namespace widgets_test
