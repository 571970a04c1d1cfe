/*
 * Sets up the shared desktop pieces around a UiLoop: resource lookup, monitors, environment and
 * simple views. A scale change passes through two places in order, first the headless backend and
 * then the window manager's table, with the loop run until idle after each.
 */
#include "support/ui_test_desktop.h"

#include <cstdlib>
#include <utility>

#include "platform/resources.h"
#include "xwindow/kernel/xsvg_draw.h"
#include "xwindow/kernel/xsvg_parsers.h"
#include "xwindow/platform/monitors.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/class_registries.h"

namespace testing_support {

bool resolveByLauncherRule(std::string& name, std::string& type) {
  const std::optional<platform::resources::ResourceName> resource = platform::resources::resourceNameFor(name);
  // When the rule gives no resource, both arguments keep what the caller passed in.
  if (!resource) return false;
  name = resource->name;
  type = resource->type;
  return true;
}

void registerSvgLayerOnce() {
  // A function-local static is initialised once per process, even when several threads arrive
  // together.
  static const bool registered = [] {
    registerSvgParsers();
    registerSvgRenderers();
    return true;
  }();
  (void)registered;
}

void addTestMonitor(xWindowManager& manager, const std::string& name, float scale, int left) {
  xWindowManager::Monitor entry;
  entry.scale = scale;
  entry.monitorRect.setXYWH(left, 0, 1920, 1080);
  entry.workArea.setXYWH(left, 0, 1920, 1040);
  manager.addMonitor(name, entry);
}

void setFakeMonitorScale(UiLoop& loop, xWindowManager& manager, float scale) {
  // Adding 0.5 rounds to the nearest whole DPI: scale 1.1 is 105.6 and becomes 106.
  const int dpi = static_cast<int>(96 * scale + 0.5f);
  xPlatform::Monitor monitor;
  monitor.name = "FAKE-1";
  monitor.rect = xRect{0, 0, 1920, 1080};
  monitor.workArea = xRect{0, 0, 1920, 1040};
  monitor.dpiX = dpi;
  monitor.dpiY = dpi;
  monitor.primary = true;
  // Shown windows hear of the change as the desktop's display change first.
  loop.backend().setMonitors({monitor});
  loop.runUntilIdle();
  manager.refreshMonitors();
  manager.setWorkArea(monitor.workArea);
  loop.runUntilIdle();
}

ScopedEnvVariable::ScopedEnvVariable(std::string name) : name_(std::move(name)) {
  // An unset variable leaves saved_ empty, unlike one set to an empty string, so the destructor
  // knows whether to unset or to write back.
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
}

ScopedEnvVariable::~ScopedEnvVariable() {
  if (saved_) {
    setenv(name_.c_str(), saved_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

xFrameLayout* showAnchorWindow() {
  auto* anchor = new xFrameLayout();
  anchor->m_strId = "anchor";
  anchor->m_width = 10;
  anchor->m_height = 10;
  toRootLayoutParams(anchor->getLayoutInParent())->m_rectLogic = xRect{0, 0, 10, 10};
  anchor->show(0);
  return anchor;
}

xView* loadElementView(const std::string& xml) {
  pugi::xml_document document;
  if (!document.load_string(xml.c_str())) return nullptr;
  // The root element serves twice: its name picks the view class, and its content is then loaded
  // into the view.
  const pugi::xml_node element = document.document_element();
  xView* view = createView(element.name());
  if (view != nullptr) view->loadFromXml(element);
  return view;
}

}  // namespace testing_support
