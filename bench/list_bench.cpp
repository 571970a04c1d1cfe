// A 10,000-item list paged and wheeled from the top to the bottom and back, with fixed item
// heights and with heights the adapter gives, beside the same adapter filling the same number of
// rows without a list, in the same run. The list has no window: this is the list's own
// bookkeeping (positions, row reuse, adapter calls, the rows it drops deleted as the window loop
// would), not painting.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "xwindow/widget/src/widget_classes.h"
#include "xwindow/widget/src/xListView.h"
#include "xwindow/widget/src/xListViewItem.h"
#include "xwindow/window/class_registries.h"
#include "xwindow/window/xWindowManager.h"

namespace {

constexpr int kCount = 10000;
constexpr int kPageItems = 10;
constexpr int kWheelStep = 3;

// Rows of one kind, always reused; heights 20 to 27 when asked.
class BenchAdapter : public xListViewAdapter {
 public:
  void onLoadData(xListView* list) override { list->setDataCount(kCount); }
  bool getItemHeight(xListView*, int index, int& height) override {
    height = 20 + index % 8;
    return true;
  }
  // The item at `position` from the running sums of heights plus the space of 1.
  bool scrollByOffset(xListView*, int& position, int& index, int& offset) override {
    if (tops.empty()) {
      int top = 0;
      for (int i = 0; i < kCount; ++i) {
        tops.push_back(top);
        top += 20 + i % 8 + 1;
      }
    }
    auto after = std::upper_bound(tops.begin(), tops.end(), position);
    index = static_cast<int>(after - tops.begin()) - 1;
    offset = tops[static_cast<std::size_t>(index)] - position;
    return true;
  }
  xListViewItem* getItemView(xListView*, int, xListViewItem* current) override {
    if (current != nullptr) return current;
    rows.push_back(new xListViewItem(1));
    return rows.back();
  }
  void fillItemView(xListView*, xListViewItem* item) override { filled += item->dataIndex(); }

  std::vector<xListViewItem*> rows;  // owned by the list once shown
  std::vector<int> tops;
  long long filled = 0;
};

struct Ground {
  Ground() {
    registerCoreViewClasses();
    registerWidgetClasses();
    setCurrentWindowManager(&manager);
  }
  xWindowManager manager;
};

void setUp() { static Ground ground; }

// Dropped rows are closed; without a window loop they wait for this.
void deleteClosedRows(std::unique_ptr<xFrameLayout>& root) {
  root.reset();
  currentWindowManager()->deleteClosedViews();
}

int contentOfVariableHeights() {
  int sum = 0;
  for (int index = 0; index < kCount; ++index) sum += 20 + index % 8 + 1;
  return sum;
}

std::unique_ptr<xFrameLayout> makeList(bool fixed, BenchAdapter& adapter, xListView*& list) {
  setUp();
  auto root = std::make_unique<xFrameLayout>();
  root->getLayoutInParent();
  root->m_width = 300;
  root->m_height = 400;
  std::string xml = "<ListView layout_width=\"300\" layout_height=\"300\" item_space=\"1\" slidable=\"true\" "
                    "scroll_type=\"3\" focus_type=\"0\" mouse_wheel_roll_offset=\"" +
                    std::to_string(kWheelStep) + "\" page_item_count=\"" + std::to_string(kPageItems) + "\" ";
  xml += fixed ? "item_height=\"24\"/>" : "page_height=\"250\" content_height=\"" +
                                               std::to_string(contentOfVariableHeights()) + "\"/>";
  pugi::xml_document document;
  document.load_string(xml.c_str());
  list = static_cast<xListView*>(createView("ListView"));
  list->loadFromXml(document.document_element());
  root->addChildView(list);
  xRect bounds;
  bounds.setXYWH(0, 0, 300, 400);
  currentWindowManager()->layoutViewInBoundRect(root.get(), bounds);
  list->setAdapter(&adapter, true);
  return root;
}

// Top to bottom and back by pages, then by wheel notches; the rows shown at each stop.
void pageAndWheel(benchmark::State& state, bool fixed) {
  BenchAdapter adapter;
  xListView* list = nullptr;
  auto root = makeList(fixed, adapter, list);
  long long stops = 0;
  // The rows a stop drops are closed; the window loop deletes them right after the event that
  // closed them (window event 9). Without a loop they would pile up and slow every later close.
  auto stopped = [&stops] {
    ++stops;
    currentWindowManager()->deleteClosedViews();
  };
  // Bounded: a list that stopped moving must not hang the run.
  const int limit = 4 * kCount;
  for (auto _ : state) {
    for (int n = 0; n < limit && list->pageStepForward(false); ++n) stopped();
    for (int n = 0; n < limit && list->pageStepBack(false); ++n) stopped();
    for (int n = 0; n < limit && list->scrollByPixels(list->wheelDelta(-120)); ++n) stopped();
    for (int n = 0; n < limit && list->scrollByPixels(list->wheelDelta(120)); ++n) stopped();
  }
  state.counters["stops"] = static_cast<double>(stops) / static_cast<double>(state.iterations());
  state.counters["rows"] = list->rowCount();
  benchmark::DoNotOptimize(adapter.filled);
  deleteClosedRows(root);
}

void List_PageAndWheel_Fixed(benchmark::State& state) { pageAndWheel(state, true); }
void List_PageAndWheel_AdapterHeights(benchmark::State& state) { pageAndWheel(state, false); }

// The same stops as the fixed-height run, each filling its rows straight from the adapter.
void List_PageAndWheel_baseline_adapter_fill(benchmark::State& state) {
  BenchAdapter adapter;
  xListView* list = nullptr;
  auto root = makeList(true, adapter, list);
  const int rows = list->rowCount();
  std::vector<xListViewItem*> shown(adapter.rows.begin(), adapter.rows.begin() + rows);
  const int pages = (kCount + kPageItems - 1) / kPageItems;
  const int notches = (kCount - kPageItems + kWheelStep - 1) / kWheelStep;
  auto fillFrom = [&](int top) {
    for (int row = 0; row < rows && top + row < kCount; ++row) {
      xListViewItem* item = adapter.getItemView(list, top + row, shown[static_cast<std::size_t>(row)]);
      item->setDataIndex(top + row);
      adapter.fillItemView(list, item);
    }
  };
  for (auto _ : state) {
    for (int page = 1; page < pages; ++page) fillFrom(page * kPageItems);
    for (int page = pages - 2; page >= 0; --page) fillFrom(page * kPageItems);
    for (int notch = 1; notch <= notches; ++notch) fillFrom(notch * kWheelStep);
    for (int notch = notches - 1; notch >= 0; --notch) fillFrom(notch * kWheelStep);
  }
  benchmark::DoNotOptimize(adapter.filled);
  deleteClosedRows(root);
}

}  // namespace

BENCHMARK(List_PageAndWheel_Fixed)->Unit(benchmark::kMillisecond);
BENCHMARK(List_PageAndWheel_AdapterHeights)->Unit(benchmark::kMillisecond);
BENCHMARK(List_PageAndWheel_baseline_adapter_fill)->Unit(benchmark::kMillisecond);
