// Where windows go: by gravity in the work area of their monitor, of their master's monitor or in
// their parent window; holdPos; setGeometry; the monitor and work area of a shown window.
#include <gtest/gtest.h>

#include "station_fixture.h"
#include "support/xgeometry_print.h"
#include "xwindow/window/gravity.h"
#include "xwindow/window/xWindowObject.h"

namespace station_test {
namespace {

using xPlatform::Monitor;

// Two monitors side by side: the primary one at 1.5, the other at 1.
const Monitor kHigh{"HIGH", {0, 0, 2560, 1440}, {0, 0, 2560, 1400}, 144, 144, true};
const Monitor kSide{"SIDE", {2560, 0, 4480, 1080}, {2560, 40, 4480, 1080}, 96, 96, false};

class Placement : public StationTest {
 protected:
  Placement() { useMonitors({kHigh, kSide}); }

  // A root of a fixed logical size, placed by gravity (no logical rectangle).
  Window sizedWindow(const std::string& id, int width, int height, int gravity = xGravityCenter) {
    Window window = makeWindow(id);
    window.root->m_width = width;
    window.root->m_height = height;
    paramsOf(window)->m_gravity = gravity;
    return window;
  }
};

TEST_F(Placement, AFixedSizeRootIsScaledAndCentredInTheWorkAreaOfItsMonitor) {
  Window window = sizedWindow("main", 560, 360);
  show(window);
  // 560 x 360 at 1.5 is 840 x 540, centred in 2560 x 1400.
  EXPECT_EQ(rectOf(window), (xRect{860, 430, 1700, 970}));
  EXPECT_FLOAT_EQ(window.root->m_pWindow->m_scale, 1.5f);
  EXPECT_EQ(paramsOf(window)->m_strMonitorName, "HIGH");
}

TEST_F(Placement, AWindowWithAMasterIsPlacedInTheWorkAreaOfTheMastersMonitor) {
  Window master = showWindow("master", {2600, 100, 3000, 400});  // on SIDE, at scale 1
  ASSERT_EQ(paramsOf(master)->m_strMonitorName, "SIDE");
  std::string name;
  ASSERT_TRUE(station().getMonitorNameOfWindow("master", name));
  EXPECT_EQ(name, "SIDE");
  EXPECT_EQ(station().getWindowWorkArea("master"), kSide.workArea);

  Window box = sizedWindow("box", 200, 100, xGravityRight | xGravityBottom);
  paramsOf(box)->m_strMasterId = "master";
  show(box);
  EXPECT_EQ(paramsOf(box)->m_strMonitorName, "SIDE");
  EXPECT_EQ(rectOf(box), (xRect{4280, 980, 4480, 1080}));

  // A master that is not shown: the desktop work area (the primary monitor's).
  Window lost = sizedWindow("lost", 200, 100, xGravityLeft | xGravityTop);
  paramsOf(lost)->m_strMasterId = "nobody";
  EXPECT_FALSE(station().getMonitorNameOfWindow("nobody", name));
  EXPECT_EQ(station().getWindowWorkArea("nobody"), kHigh.workArea);
  show(lost);
  EXPECT_EQ(rectOf(lost), (xRect{0, 0, 300, 150}));
}

TEST_F(Placement, AWindowMadeUnderAParentWindowIsPlacedInThatWindow) {
  Window parent = showWindow("parent", {2600, 100, 3400, 700});  // on SIDE: 800 x 600
  ASSERT_EQ(rectOf(parent), (xRect{2600, 100, 3400, 700}));

  Window owned = sizedWindow("owned", 200, 100);
  ASSERT_NE(station().createWindow(owned.root, 20, 0, parent.handle, nullptr), nullptr);
  show(owned);
  EXPECT_EQ(rectOf(owned), (xRect{2900, 350, 3100, 450}));

  // A child window's rectangle is in its parent's client pixels.
  Window child = sizedWindow("child", 200, 100, xGravityRight | xGravityBottom);
  ASSERT_NE(station().createWindow(child.root, 20, xPlatform::kWindowChild, parent.handle, nullptr), nullptr);
  show(child);
  EXPECT_EQ(rectOf(child), (xRect{600, 500, 800, 600}));

  // match_parent still takes the area's size (the desktop work area without a master).
  Window wide = makeWindow("wide");
  wide.root->m_width = xMatchParent;
  wide.root->m_height = 50;
  ASSERT_NE(station().createWindow(wide.root, 20, 0, parent.handle, nullptr), nullptr);
  show(wide);
  EXPECT_EQ(rectOf(wide).width(), kHigh.workArea.width());
}

TEST_F(Placement, HoldPosKeepsTheTopLeftOfAWindowLaidOutAgain) {
  struct Case {
    bool holdPos;
    xRect expected;
  };
  const Case cases[] = {{true, xRect{100, 80, 940, 620}}, {false, xRect{860, 430, 1700, 970}}};
  for (const Case& c : cases) {
    Window window = sizedWindow(c.holdPos ? "held" : "free", 560, 360);
    paramsOf(window)->m_bHoldPos = c.holdPos;
    show(window);
    ASSERT_EQ(rectOf(window), (xRect{860, 430, 1700, 970}));  // the first placement ignores it
    window.root->m_pWindow->setWindowRect({100, 80, 940, 620});
    EXPECT_TRUE(station().asyncRelayoutViewBound(window.root));
    loop.runUntilIdle();
    EXPECT_EQ(rectOf(window), c.expected) << "holdPos " << c.holdPos;
  }
}

TEST_F(Placement, SetGeometryStoresTheLogicalRectangleAndMovesTheWindow) {
  useMonitors({{"MID", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 120, 120, true}});
  Window window = showWindow("w", {10, 10, 410, 310});
  ASSERT_FLOAT_EQ(window.root->m_pWindow->m_scale, 1.25f);

  window.root->setGeometry({101, 50, 601, 426});
  EXPECT_EQ(rectOf(window), (xRect{101, 50, 601, 426}));
  // Each edge over 1.25, rounded half up: 80.8, 40, 480.8, 340.8.
  EXPECT_EQ(paramsOf(window)->m_rectLogic, (xRect{81, 40, 481, 341}));

  // Without a scale the logical rectangle stays; the window still moves (and, on its monitor
  // again, gets the monitor's scale back and its size from the logical rectangle).
  window.root->m_pWindow->m_scale = 0;
  window.root->setGeometry({0, 0, 100, 100});
  EXPECT_TRUE(loop.log().contains("setGeometry get dpi failed"));
  EXPECT_EQ(paramsOf(window)->m_rectLogic, (xRect{81, 40, 481, 341}));
  EXPECT_EQ(rectOf(window), (xRect{0, 0, 500, 376}));

  // Only for a root view with a window.
  window.view->setGeometry({5, 5, 50, 50});
  EXPECT_TRUE(loop.log().contains("w setGeometry is called.Parent:"));
  EXPECT_EQ(rectOf(window), (xRect{0, 0, 500, 376}));
}

}  // namespace
}  // namespace station_test
