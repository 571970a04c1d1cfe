// Pieces of the UI tests' desktop that several fixtures share: a window manager and a work station
// that find files by the launcher's resource-name rule, the SVG layer registered once, the fake
// desktop's one monitor at a scale, a scoped environment variable (the locale's), an anchor window
// and views made from XML.
#pragma once

#include <optional>
#include <string>

#include "support/ui_loop.h"
#include "xwindow/window/xFrameLayout.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xWorkStation.h"

namespace testing_support {

// The launcher's rule from a file name to a resource name and type
// (platform::resources::resourceNameFor), as a window manager's resolveResourceName answers.
bool resolveByLauncherRule(std::string& name, std::string& type);

// File names mapped to resources by the launcher's rule.
class ResourceWindowManager : public xWindowManager {
 public:
  bool resolveResourceName(std::string& name, std::string& type) override { return resolveByLauncherRule(name, type); }
};

// The same rule on a work station whose loop runs on the test's thread, named `threadName`.
class ResourceStation : public xWorkStation {
 public:
  explicit ResourceStation(const std::string& threadName) : xWorkStation(threadName) {}
  bool resolveResourceName(std::string& name, std::string& type) override { return resolveByLauncherRule(name, type); }
};

// The SVG layer's parsers and renderers (registerSvgParsers, registerSvgRenderers), the first time
// only: the registries are process-wide and a second registration logs every name again.
void registerSvgLayerOnce();

// Adds the monitor `name` at `scale` to `manager`'s table: 1920 x 1080 from (left, 0), its work
// area 40 px shorter.
void addTestMonitor(xWindowManager& manager, const std::string& name, float scale, int left = 0);

// Gives the fake desktop one monitor "FAKE-1" (0, 0, 1920, 1080), work area (0, 0, 1920, 1040),
// at `scale` (96 DPI x scale), and makes `manager`'s table follow; the loop runs until idle.
void setFakeMonitorScale(UiLoop& loop, xWindowManager& manager, float scale);

// Remembers an environment variable and restores it (or unsets it) when destroyed.
class ScopedEnvVariable {
 public:
  explicit ScopedEnvVariable(std::string name);
  ~ScopedEnvVariable();
  ScopedEnvVariable(const ScopedEnvVariable&) = delete;
  ScopedEnvVariable& operator=(const ScopedEnvVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// A shown 10 x 10 root window at (0, 0), not activated, so the last window a test closes does not
// end the loop; it belongs to the window manager.
xFrameLayout* showAnchorWindow();

// A view made by its registered element name from one XML element; null when it does not load.
xView* loadElementView(const std::string& xml);

}  // namespace testing_support
