// The window manager's monitor table, filled from the backend's monitors, and its queries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ui_loop.h"
#include "support/xgeometry_print.h"
#include "xwindow/window/xWindowManager.h"

namespace {

using xPlatform::Monitor;

// The loop is declared before the manager, so its backend is in place first and outlasts it. Tests
// change the backend's monitors and then refresh the manager to see the new ones.
class MonitorTable : public ::testing::Test {
 protected:
  testing_support::UiLoop loop;
  xWindowManager manager;

  // The name getMonitorNameOfRect answers, "none" when it answers false.
  std::string monitorOf(const xRect& rect) {
    // The marker shows whether a false answer left the caller's string alone. If a failed query
    // wrote to it, the result is "touched: ..." instead of "none" and the comparison fails.
    std::string name = "untouched";
    return manager.getMonitorNameOfRect(rect, name) ? name : (name == "untouched" ? "none" : "touched: " + name);
  }
  std::string primary() {
    std::string name;
    return manager.getPrimaryMonitorName(name) ? name : "none";
  }
};

TEST_F(MonitorTable, RefreshTakesEveryBackendMonitorAtItsSnappedScale) {
  loop.backend().setMonitors({{"A", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, 96, false},
                              {"B", {1920, 0, 3840, 1080}, {1920, 40, 3840, 1080}, 144, 144, true},
                              {"C", {-1280, 0, 0, 1024}, {-1280, 0, 0, 1024}, 120, 143, false}});
  // Has a scale of 2, so an entry that survived the refresh would show twice: as a fourth monitor
  // and as 2 instead of 0.
  manager.addMonitor("GONE", {2.0f, {0, 0, 10, 10}, {0, 0, 10, 10}, false});
  manager.refreshMonitors();

  ASSERT_EQ(manager.monitors().size(), 3u);
  EXPECT_FLOAT_EQ(manager.getMonitorScale("A"), 1.0f);
  EXPECT_FLOAT_EQ(manager.getMonitorScale("B"), 1.5f);
  // C reports two different dpi values, 120 and 143. The expected 1.25 is 120 / 96, while 143 / 96
  // would be about 1.49.
  EXPECT_FLOAT_EQ(manager.getMonitorScale("C"), 1.25f);
  EXPECT_FLOAT_EQ(manager.getMonitorScale("GONE"), 0.0f);  // the old table is emptied first
  EXPECT_EQ(manager.getMonitorWorkArea("B"), (xRect{1920, 40, 3840, 1080}));
  EXPECT_EQ(manager.monitors().at("C").monitorRect, (xRect{-1280, 0, 0, 1024}));
  EXPECT_TRUE(manager.monitors().at("B").primary);
  EXPECT_FALSE(manager.monitors().at("A").primary);

  // The backend names no monitor: the table is empty, and every query says so.
  loop.backend().setMonitors({});
  manager.refreshMonitors();
  EXPECT_TRUE(manager.monitors().empty());
  EXPECT_EQ(monitorOf({0, 0, 100, 100}), "none");
  EXPECT_EQ(primary(), "none");
}

TEST_F(MonitorTable, MonitorOfARectIsTheLargestIntersectionAndNoneWhenDisjoint) {
  loop.backend().setMonitors({{"LEFT", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, 96, true},
                              {"RIGHT", {1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}, 96, 96, false}});
  manager.refreshMonitors();
  struct Case {
    xRect rect;
    const char* expected;
  };
  // The monitors meet at x = 1920, and RIGHT ends at y = 1024 while LEFT goes on to 1080. A
  // rectangle can therefore lie within the outer bounds of both and still touch neither; no
  // nearest monitor is offered in its place.
  const Case cases[] = {
      {{100, 100, 600, 400}, "LEFT"},
      {{1800, 100, 2300, 400}, "RIGHT"},   // 120 px on the left, 380 on the right
      {{1700, 100, 2100, 400}, "LEFT"},    // 220 against 180
      {{3100, 1000, 3300, 1100}, "RIGHT"},  // partly off every monitor
      {{2000, 1050, 2100, 1070}, "none"},  // below the shorter monitor
      {{-500, -500, -1, -1}, "none"},
      {{10, 10, 10, 20}, "none"},  // empty
  };
  for (const Case& c : cases) {
    EXPECT_EQ(monitorOf(c.rect), c.expected) << c.rect.left << "," << c.rect.top;
  }
}

TEST_F(MonitorTable, PrimaryIsTheFlaggedMonitorElseTheOneHoldingTheOrigin) {
  struct Case {
    const char* what;
    std::vector<Monitor> monitors;
    const char* expected;
  };
  // In the second case AWAY spans x from -100 to 0. The right edge is exclusive, so the point (0,
  // 0) belongs to ORIGIN alone, although AWAY is listed first.
  const Case cases[] = {
      {"flagged, away from the origin",
       {{"ORIGIN", {0, 0, 100, 100}, {0, 0, 100, 100}, 96, 96, false},
        {"FLAGGED", {100, 0, 200, 100}, {100, 0, 200, 100}, 96, 96, true}},
       "FLAGGED"},
      {"none flagged",
       {{"AWAY", {-100, 0, 0, 100}, {-100, 0, 0, 100}, 96, 96, false},
        {"ORIGIN", {0, 0, 100, 100}, {0, 0, 100, 100}, 96, 96, false}},
       "ORIGIN"},
      {"none flagged, none at the origin", {{"AWAY", {100, 100, 200, 200}, {100, 100, 200, 200}, 96, 96, false}}, "none"},
  };
  for (const Case& c : cases) {
    loop.backend().setMonitors(c.monitors);
    // Replaces the whole table, so no monitor of an earlier case can answer for a later one.
    manager.refreshMonitors();
    EXPECT_EQ(primary(), c.expected) << c.what;
  }
}

TEST_F(MonitorTable, DesktopWorkAreaIsReadFromTheBackendWhenFirstNeededAndOnRefresh) {
  loop.backend().setMonitors({{"A", {0, 0, 1600, 900}, {0, 30, 1600, 900}, 96, 96, true}});
  // No refresh came before this query. The top of 30 shows that the work area is returned and not
  // the monitor's full rectangle, which starts at 0.
  EXPECT_EQ(manager.getDesktopWorkArea(), (xRect{0, 30, 1600, 900}));

  // Kept until refreshed.
  loop.backend().setMonitors({{"A", {0, 0, 1280, 1024}, {0, 0, 1280, 984}, 96, 96, true}});
  EXPECT_EQ(manager.getDesktopWorkArea(), (xRect{0, 30, 1600, 900}));
  manager.refreshWorkArea();
  EXPECT_EQ(manager.getDesktopWorkArea(), (xRect{0, 0, 1280, 984}));

  // One set by hand is kept as well.
  manager.setWorkArea({5, 5, 50, 50});
  // Differs from the backend's current 1280 x 984 area, so a fresh read would be noticed.
  EXPECT_EQ(manager.getDesktopWorkArea(), (xRect{5, 5, 50, 50}));
}

// No UiLoop is created here, so there is no backend to ask. The two refreshes then differ: the
// monitor table loses even the entry added by hand, while the work area keeps its last value.
TEST(MonitorTableWithoutBackend, RefreshLeavesTheTableEmptyAndTheWorkAreaAsSet) {
  xWindowManager manager;
  manager.addMonitor("A", {1.0f, {0, 0, 10, 10}, {0, 0, 10, 10}, true});
  manager.refreshMonitors();
  EXPECT_TRUE(manager.monitors().empty());
  // Nothing has supplied an area yet, and the query answers with an empty one instead of deriving
  // it from the monitors.
  EXPECT_TRUE(manager.getDesktopWorkArea().isEmpty());
  manager.setWorkArea({1, 2, 3, 4});
  manager.refreshWorkArea();
  EXPECT_EQ(manager.getDesktopWorkArea(), (xRect{1, 2, 3, 4}));
}

}  // namespace
