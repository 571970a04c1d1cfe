// The platform-neutral monitor rules: the DPI scale, the monitor of a rectangle, the primary
// monitor; and the application-data folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "foundation/qv_string.h"
#include "support/scoped_home.h"
#include "xwindow/platform/app_data_folder.h"
#include "xwindow/platform/monitors.h"

namespace {

using xPlatform::Monitor;

TEST(SnapDpiScale, SnapsTheMeanDpiDownToTheFourScales) {
  struct Case {
    int dpiX, dpiY;
    float scale;
  };
  const Case cases[] = {
      {120, 120, 1.25f}, {143, 143, 1.25f}, {144, 144, 1.5f}, {191, 191, 1.5f}, {192, 192, 2.0f},
      {288, 288, 2.0f},  {96, 96, 1.0f},    {72, 72, 1.0f},   {0, 0, 1.0f},     {-96, -96, 1.0f},
      {119, 119, 1.0f},  // just under a step rounds down
      {96, 144, 1.25f},  // the mean of both: 120
      {96, 191, 1.25f},  // mean 143.5: 1.49
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xPlatform::snapDpiScale(c.dpiX, c.dpiY), c.scale) << c.dpiX << " x " << c.dpiY;
  }
}

Monitor monitor(const std::string& name, const xRect& rect, bool primary = false) {
  return {name, rect, rect, 96, 96, primary};
}

std::string nameOf(const std::optional<Monitor>& found) { return found ? found->name : "none"; }

TEST(MonitorOfRect, TakesTheLargestIntersection) {
  // Two monitors side by side, the right one shorter.
  const std::vector<Monitor> monitors = {monitor("left", {0, 0, 1920, 1080}),
                                         monitor("right", {1920, 0, 3200, 1024})};
  struct Case {
    xRect rect;
    const char* expected;
  };
  const Case cases[] = {
      {{100, 100, 600, 400}, "left"},
      {{1800, 100, 2300, 400}, "right"},    // 120 px wide on the left, 380 on the right
      {{1700, 100, 2100, 400}, "left"},     // 220 against 180
      {{1820, 0, 2020, 100}, "left"},       // equal parts: the first monitor
      {{3100, 1000, 3300, 1100}, "right"},  // partly off every monitor
      {{2000, 1050, 2100, 1070}, "none"},   // right of the left one, below the right one
      {{4000, 0, 4100, 100}, "none"},
      {{-300, -300, -1, -1}, "none"},
      {{500, 500, 500, 600}, "none"},       // empty
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nameOf(xPlatform::monitorOfRect(monitors, c.rect)), c.expected)
        << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
  }
  EXPECT_EQ(nameOf(xPlatform::monitorOfRect({}, {0, 0, 10, 10})), "none");
}

TEST(MonitorOfRect, FarOffRectanglesDoNotOverflow) {
  const std::vector<Monitor> monitors = {monitor("small", {0, 0, 100, 100}),
                                         monitor("wide", {-2000000000, 0, 2000000000, 100})};
  EXPECT_EQ(nameOf(xPlatform::monitorOfRect(monitors, {-2100000000, 0, 2100000000, 100})), "wide");
}

TEST(PrimaryMonitor, FlaggedFirstThenTheOneHoldingTheOrigin) {
  const Monitor origin = monitor("origin", {0, 0, 1920, 1080});
  const Monitor beside = monitor("beside", {-1280, 0, 0, 1024});
  const Monitor flagged = monitor("flagged", {1920, 0, 3200, 1024}, true);
  const Monitor alsoFlagged = monitor("also-flagged", {3200, 0, 4480, 1024}, true);

  EXPECT_EQ(nameOf(xPlatform::primaryMonitor({beside, origin, flagged, alsoFlagged})), "flagged");
  EXPECT_EQ(nameOf(xPlatform::primaryMonitor({beside, origin})), "origin");
  EXPECT_EQ(nameOf(xPlatform::primaryMonitor({beside})), "none");  // (0, 0) lies just right of it
  EXPECT_EQ(nameOf(xPlatform::primaryMonitor({})), "none");
}

TEST(AppDataFolder, IsTheRoamingFolderInUtf16) {
  testing_support::ScopedHome home;
  ::setenv("XDG_CONFIG_HOME", home.path("配置 folder").c_str(), 1);
  EXPECT_EQ(xPlatform::getAppDataFolder(), qv::to_utf16(home.root()) + u"/配置 folder");

  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(xPlatform::getAppDataFolder(), qv::to_utf16(home.root()) + u"/.config");
}

}  // namespace
