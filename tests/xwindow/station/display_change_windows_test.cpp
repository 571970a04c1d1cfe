// Display changes reaching shown windows on the fake monitors: windows follow moved, resized,
// rescaled and removed monitors and are pushed back into the work area; minimised windows and
// followers of a master stay as they are.
#include <gtest/gtest.h>

#include <vector>

#include "station_fixture.h"
#include "support/xgeometry_print.h"
#include "xwindow/window/xWindowObject.h"

namespace station_test {
namespace {

using xPlatform::Monitor;

const Monitor kMain{"MAIN", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, 96, true};
const Monitor kSide{"SIDE", {1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}, 96, 96, false};

Monitor side(const xRect& rect, const xRect& workArea, int dpi = 96) { return {"SIDE", rect, workArea, dpi, dpi, false}; }

class DisplayChange : public StationTest, public xKernel::xSlotHandler {
 protected:
  DisplayChange() {
    useMonitors({kMain, kSide});
    station().m_signalDisplayChanged.connect(this, &DisplayChange::onDisplayChanged);
  }
  int onDisplayChanged(xSignal*, int, void*, int, void*) {
    ++displayChanges;
    return 0;
  }
  // The desktop changes its monitors; every window hears it through the loop.
  void change(const std::vector<Monitor>& monitors) {
    backend().setMonitors(monitors);
    loop.runUntilIdle();
  }

  int displayChanges = 0;
};

// A view that records the scale changes reaching it.
struct ScaleView : xView {
  std::vector<float>* changes;
  explicit ScaleView(std::vector<float>* list) : changes(list) {}
  bool onScaleChanged(float newScale, float oldScale) override {
    changes->push_back(newScale);
    changes->push_back(oldScale);
    return xView::onScaleChanged(newScale, oldScale);
  }
};

TEST_F(DisplayChange, WindowsFollowAMovedMonitorAndOthersStay) {
  const Window onMain = showWindow("main", {100, 100, 500, 400});
  const Window onSide = showWindow("side", {2000, 100, 2400, 400});
  ASSERT_EQ(rectOf(onSide), (xRect{2000, 100, 2400, 400}));

  change({kMain, side({1920, 200, 3840, 1280}, {1920, 200, 3840, 1280})});
  EXPECT_EQ(rectOf(onSide), (xRect{2000, 300, 2400, 600}));
  EXPECT_EQ(rectOf(onMain), (xRect{100, 100, 500, 400}));
  EXPECT_EQ(station().monitors().at("SIDE").monitorRect, (xRect{1920, 200, 3840, 1280}));
  // Each window hears the change; only the first finds a table to compare.
  EXPECT_EQ(displayChanges, 2);
}

TEST_F(DisplayChange, AResizedMonitorTransformsTheTopLeftAndKeepsTheSize) {
  const Window window = showWindow("w", {2880, 540, 3180, 740});
  change({kMain, side({1920, 0, 4480, 1440}, {1920, 0, 4480, 1440})});
  // sx = sy = 4/3; ox = 1920 - 4/3 * 1920 = -640: 2880 -> 3200, 540 -> 720.
  EXPECT_EQ(rectOf(window), (xRect{3200, 720, 3500, 920}));
}

TEST_F(DisplayChange, AMovedWindowIsPushedBackIntoItsMonitorsWorkArea) {
  const Window window = showWindow("w", {3500, 950, 3800, 1050});
  // Smaller, with a panel at the bottom: 3500 * 2/3 + 640 = 2973 (right 3273 > 3200);
  // 950 * 1024 / 1080 = 900 (bottom 1000 > 984).
  change({kMain, side({1920, 0, 3200, 1024}, {1920, 0, 3200, 984})});
  EXPECT_EQ(rectOf(window), (xRect{2900, 884, 3200, 984}));
}

TEST_F(DisplayChange, ARemovedMonitorsWindowsGoToThePrimaryMonitor) {
  const Window window = showWindow("w", {3700, 100, 4000, 300});
  change({kMain});
  // The same size: moved by the offset to MAIN (-1920), then pushed back inside 1920 wide.
  EXPECT_EQ(rectOf(window), (xRect{1620, 100, 1920, 300}));
  EXPECT_EQ(paramsOf(window)->m_strMonitorName, "MAIN");
}

TEST_F(DisplayChange, ARescaledMonitorRescalesItsWindowsKeepingTheirTopLeft) {
  std::vector<float> changes;
  Window window = makeWindow("w");
  window.root->m_width = 400;
  window.root->m_height = 300;
  paramsOf(window)->m_gravity = 0;
  auto* child = new ScaleView(&changes);
  window.root->addChildView(child);
  show(window);
  window.root->m_pWindow->setWindowRect({2000, 100, 2400, 400});
  ASSERT_EQ(paramsOf(window)->m_strMonitorName, "SIDE");
  changes.clear();

  change({kMain, side(kSide.rect, kSide.workArea, 144)});
  EXPECT_FLOAT_EQ(window.root->m_pWindow->m_scale, 1.5f);
  EXPECT_EQ(rectOf(window), (xRect{2000, 100, 2600, 550}));
  EXPECT_EQ(changes, (std::vector<float>{1.5f, 1.0f}));
}

TEST_F(DisplayChange, MinimisedWindowsAndFollowersOfAMasterAreNotMovedByIt) {
  Window master = showWindow("master", {2000, 100, 2400, 400});
  Window follower = makeWindow("follower", {2500, 100, 2700, 300});
  ASSERT_NE(station().createWindow(follower.root, 20, 0, master.handle, nullptr), nullptr);
  show(follower, 0);
  master.root->m_pWindow->m_followerBits = xMovesFollowers;
  follower.root->m_pWindow->m_followerBits = xFollowsMaster;
  Window minimised = showWindow("minimised", {3000, 100, 3200, 300});
  backend().pushMinimize(minimised.handle);
  loop.runUntilIdle();

  change({kMain, side({1920, 50, 3840, 1130}, {1920, 50, 3840, 1130})});
  EXPECT_EQ(rectOf(master), (xRect{2000, 150, 2400, 450}));
  EXPECT_EQ(rectOf(follower), (xRect{2500, 150, 2700, 350}));  // once, with its master
  EXPECT_EQ(rectOf(minimised), (xRect{3000, 100, 3200, 300}));
}

TEST_F(DisplayChange, AChangeThatLeavesNoMonitorMovesNothingAndKeepsTheTable) {
  const Window window = showWindow("w", {2000, 100, 2400, 400});
  change({});
  EXPECT_EQ(rectOf(window), (xRect{2000, 100, 2400, 400}));
  EXPECT_EQ(station().monitors().size(), 2u);
  EXPECT_FLOAT_EQ(window.root->m_pWindow->m_scale, 1.0f);

  // The monitors come back elsewhere: compared with the ones the windows were on.
  change({kMain, side({1920, 100, 3840, 1180}, {1920, 100, 3840, 1180})});
  EXPECT_EQ(rectOf(window), (xRect{2000, 200, 2400, 500}));
}

}  // namespace
}  // namespace station_test
