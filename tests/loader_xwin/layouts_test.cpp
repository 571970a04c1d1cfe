// Every layout the program has (each XML file of its res/ table, found by walking the table) loads
// with the program's own class registration and nothing else, and names nothing the toolkit does
// not know: no element without a class, no attribute nobody read, no unknown style, painter or
// effect, no include or picture that is missing. The root element's tag names the view that
// loads the file, as the program's own classes derive from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "loader_xwin/launcher_main.h"
#include "loader_xwin/program_classes.h"
#include "platform/resources.h"
#include "support/ui_loop.h"
#include "support/ui_test_desktop.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xsignal.h"
#include "xwindow/kernel/xsvg_draw.h"
#include "xwindow/kernel/xsvg_hooks.h"
#include "xwindow/kernel/xsvg_image.h"
#include "xwindow/window/class_registries.h"
#include "xwindow/window/xView.h"

namespace {

constexpr const char* kLayoutPrefix = "IDR_XML_";

// The resource names of the program's layouts, in table order.
std::vector<std::string> programLayouts() {
  std::vector<std::string> names;
  const platform::resources::Table& table = resourceTable_res();
  for (std::size_t i = 0; i < table.count; ++i) {
    if (std::strcmp(table.entries[i].type, "XML") == 0) names.emplace_back(table.entries[i].name);
  }
  return names;
}

// A file name the program's resource rule turns into `resource` ("IDR_XML_SETTINGS_SETTINGS"
// from "SETTINGS_SETTINGS.xml", as from "Settings/settings.xml").
std::string fileNameOf(const std::string& resource) {
  return resource.substr(std::strlen(kLayoutPrefix)) + ".xml";
}

// Elements the toolkit found no class for, as "<element> in <view id>".
class UnknownElements : public xKernel::xSlotHandler {
 public:
  explicit UnknownElements(xWindowManager& manager) {
    manager.m_signalUnknownElement.connect(this, &UnknownElements::onUnknown);
  }
  int onUnknown(xSignal* /*signal*/, int /*value*/, void* view, int /*value2*/, void* element) {
    seen.push_back(std::string(static_cast<pugi::xml_node*>(element)->name()) + " in " +
                   static_cast<xView*>(view)->m_strId);
    return 0;
  }
  std::vector<std::string> seen;
};

class ProgramLayouts : public ::testing::TestWithParam<std::string> {
 protected:
  ProgramLayouts() {
    platform::resources::useTable(resourceTable_res());
    RegisterProgramClasses();
    setCurrentWindowManager(&manager_);
    // Pictures and icons are looked up as the station has them looked up.
    setSvgWindowManager(&manager_);
    setSvgRasterizer(&rasterizeSvgImage);
    setSvgDrawMode(xSvgRasterizeAtDraw);
    testing_support::setFakeMonitorScale(loop_, manager_, 1.0f);
  }
  ~ProgramLayouts() override {
    setSvgWindowManager(nullptr);
    setCurrentWindowManager(nullptr);
  }

  testing_support::UiLoop loop_;
  testing_support::ResourceWindowManager manager_;
};

TEST(ProgramLayoutTable, HoldsTheWindowsLayouts) {
  const std::vector<std::string> layouts = programLayouts();
  for (const char* expected : {"IDR_XML_MAIN_WINDOW", "IDR_XML_SETTINGS_FEEDBACK_WIDGET", "IDR_XML_SETTINGS_SETTINGS"}) {
    EXPECT_NE(std::find(layouts.begin(), layouts.end(), expected), layouts.end()) << expected;
  }
}

TEST_P(ProgramLayouts, LoadWithEveryNameKnown) {
  const std::string file = fileNameOf(GetParam());
  UnknownElements unknown(manager_);
  loop_.log().clear();

  pugi::xml_document document;
  ASSERT_TRUE(manager_.LoadLayoutDirect(file, document)) << file;
  const std::string rootTag = document.document_element().name();
  xView* root = createView(rootTag);
  ASSERT_NE(root, nullptr) << file << ": the root element " << rootTag << " names no view class";
  const bool loaded = root->loadLayout(file);
  loop_.runUntilIdle();
  // Gone as the program's views go: closed, then deleted with the other closed views.
  root->close();
  loop_.runUntilIdle();
  manager_.deleteClosedViews();
  ASSERT_TRUE(loaded) << file;

  EXPECT_TRUE(unknown.seen.empty()) << file << ": elements without a class: "
                                    << ::testing::PrintToString(unknown.seen);
  for (const testing_support::ToolkitLogLine& line : loop_.log().lines()) {
    EXPECT_GT(line.level, xLogWarning) << file << ": " << line.text;
  }
}

std::string testNameOf(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.substr(std::strlen(kLayoutPrefix));
  for (char& c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Res, ProgramLayouts, ::testing::ValuesIn(programLayouts()), testNameOf);

}  // namespace
