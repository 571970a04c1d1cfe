// View figures, each beside baselines measured in the same run:
// - a generated layout of about 2,000 nested frame and linear views loaded from the resource table
//   and laid out in a 1920 x 1080 window, beside parsing the same XML with pugixml alone;
// - laying the loaded tree out again (alternately in two sizes, so every rectangle changes),
//   beside a bare walk that sets the same rectangles without computing them.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "xwindow/window/class_registries.h"
#include "xwindow/window/xLinearLayout.h"
#include "xwindow/window/xWindowManager.h"

namespace {

constexpr const char* kLayoutName = "bench_views.xml";

// Rows of sections, each a horizontal stack of cells, each cell a frame around a vertical stack of
// leaves: 1 + 20 x (1 + 10 x (1 + 1 + 8)) = 2,021 views.
std::string generatedLayout() {
  std::string xml = R"(<LinearLayout id="root" orientation="vertical" padding="4">)";
  for (int row = 0; row < 20; ++row) {
    xml += R"(<LinearLayout orientation="horizontal" layout_width="match_parent" layout_height="0" layout_weight="1" gravity="center_vertical">)";
    for (int cell = 0; cell < 10; ++cell) {
      xml += R"(<FrameLayout layout_width="0" layout_weight=")" + std::to_string(1 + cell % 3) +
             R"(" layout_height="match_parent" layout_margin="2" padding="3">)";
      xml += R"(<LinearLayout orientation="vertical" layout_width="wrap_content" layout_height="wrap_content" layout_gravity="center">)";
      for (int leaf = 0; leaf < 8; ++leaf) {
        xml += R"(<View layout_width=")" + std::to_string(8 + leaf) + R"(" layout_height="4" layout_marginTop="1" layout_gravity="center_horizontal"/>)";
      }
      xml += "</LinearLayout></FrameLayout>";
    }
    xml += "</LinearLayout>";
  }
  xml += "</LinearLayout>";
  return xml;
}

class BenchWindowManager : public xWindowManager {
 public:
  bool resolveResourceName(std::string& name, std::string& type) override {
    const std::optional<platform::resources::ResourceName> resource = platform::resources::resourceNameFor(name);
    if (!resource) return false;
    name = resource->name;
    type = resource->type;
    return true;
  }
};

// The generated layout as the program's resource table, and a current window manager.
struct Ground {
  Ground() : xml(generatedLayout()) {
    name = platform::resources::resourceNameFor(kLayoutName)->name;
    entry = {name.c_str(), "XML", reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()};
    table = {&entry, 1};
    platform::resources::useTable(table);
    registerCoreViewClasses();
    setCurrentWindowManager(&manager);
  }
  std::string xml;
  std::string name;
  platform::resources::Entry entry{};
  platform::resources::Table table{};
  BenchWindowManager manager;
};

Ground& ground() {
  static Ground instance;
  return instance;
}

std::unique_ptr<xLinearLayout> loadTree() {
  auto root = std::make_unique<xLinearLayout>();
  root->getLayoutInParent();
  root->loadLayout(kLayoutName);
  return root;
}

int countViews(xView* view) {
  int count = 0;
  walkSubtree(view, [&count](xView*) {
    ++count;
    return true;
  });
  return count;
}

void Views_LoadAndLayOut_2000(benchmark::State& state) {
  Ground& g = ground();
  int views = 0;
  for (auto _ : state) {
    std::unique_ptr<xLinearLayout> root = loadTree();
    g.manager.layoutViewInBoundRect(root.get(), xRect{0, 0, 1920, 1080});
    views = countViews(root.get());
    benchmark::DoNotOptimize(root->m_pLastChild->getLayoutRect());
  }
  state.counters["views"] = views;
}

void Views_LoadAndLayOut_2000_baseline_pugixml_parse(benchmark::State& state) {
  const std::string& xml = ground().xml;
  for (auto _ : state) {
    pugi::xml_document document;
    benchmark::DoNotOptimize(document.load_buffer(xml.data(), xml.size()));
  }
}

void Views_LayOutAgain_2000(benchmark::State& state) {
  Ground& g = ground();
  std::unique_ptr<xLinearLayout> root = loadTree();
  bool wide = false;
  for (auto _ : state) {
    wide = !wide;
    g.manager.layoutViewInBoundRect(root.get(), wide ? xRect{0, 0, 1920, 1080} : xRect{0, 0, 1600, 900});
  }
}

void Views_LayOutAgain_2000_baseline_bare_walk(benchmark::State& state) {
  ground();
  std::unique_ptr<xLinearLayout> root = loadTree();
  // The rectangles a layout gives at both sizes, in walk order.
  std::vector<xRect> rects[2];
  for (int size = 0; size < 2; ++size) {
    ground().manager.layoutViewInBoundRect(root.get(), size == 0 ? xRect{0, 0, 1920, 1080} : xRect{0, 0, 1600, 900});
    walkSubtree(root.get(), [&](xView* view) {
      rects[size].push_back(view->getLayoutRect());
      return true;
    });
  }
  int size = 0;
  for (auto _ : state) {
    size = 1 - size;
    std::size_t index = 0;
    const std::vector<xRect>& target = rects[size];
    walkSubtree(root.get(), [&](xView* view) {
      view->m_rectLayout = target[index++];
      return true;
    });
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(Views_LoadAndLayOut_2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Views_LoadAndLayOut_2000_baseline_pugixml_parse)->Unit(benchmark::kMicrosecond);
BENCHMARK(Views_LayOutAgain_2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Views_LayOutAgain_2000_baseline_bare_walk)->Unit(benchmark::kMicrosecond);
