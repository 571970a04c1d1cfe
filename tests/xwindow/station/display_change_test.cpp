// What a display change means for the windows of each monitor: the old table against the new
// one, the moves that follow and the push back into the work area.
#include <gtest/gtest.h>

#include <string>

#include "support/xgeometry_print.h"
#include "xwindow/window/display_change.h"

namespace {

xWindowManager::Monitor monitor(const xRect& rect, float scale = 1.0f, bool primary = false) {
  return {scale, rect, rect, primary};
}

TEST(CompareMonitorTables, RecordsScaleTransformAndOffsetPerMonitor) {
  const xMonitorTable before = {
      {"SAME", monitor({0, 0, 1920, 1080}, 1.0f, true)},
      {"MOVED", monitor({1920, 0, 3840, 1080})},
      {"RESIZED", monitor({-1000, 0, 0, 800})},
      {"RESCALED", monitor({0, 1080, 1920, 2160}, 1.0f)},
      {"", monitor({5000, 0, 6000, 1000})},  // no name: nothing to match it by
  };
  const xMonitorTable after = {
      {"SAME", monitor({0, 0, 1920, 1080}, 1.0f, true)},
      {"MOVED", monitor({1920, 100, 3840, 1180})},
      {"RESIZED", monitor({-2000, 0, 0, 1600})},
      {"RESCALED", monitor({0, 1080, 1920, 2160}, 1.5f)},
      {"", monitor({7000, 0, 8000, 1000})},
  };
  const auto changes = compareMonitorTables(before, after);
  ASSERT_EQ(changes.size(), 3u);  // SAME and the nameless one change nothing

  const xMonitorChange& moved = changes.at("MOVED");
  EXPECT_EQ(moved.target, "MOVED");
  EXPECT_TRUE(moved.moved);
  EXPECT_FALSE(moved.transformed);
  EXPECT_EQ(moved.offset, (xPoint{0, 100}));

  const xMonitorChange& resized = changes.at("RESIZED");
  EXPECT_TRUE(resized.transformed);
  EXPECT_DOUBLE_EQ(resized.sx, 2.0);
  EXPECT_DOUBLE_EQ(resized.sy, 2.0);
  EXPECT_DOUBLE_EQ(resized.ox, -2000 - 2.0 * -1000);
  EXPECT_DOUBLE_EQ(resized.oy, 0);

  const xMonitorChange& rescaled = changes.at("RESCALED");
  EXPECT_TRUE(rescaled.scaleChanged);
  EXPECT_FLOAT_EQ(rescaled.newScale, 1.5f);
  EXPECT_FLOAT_EQ(rescaled.oldScale, 1.0f);
  EXPECT_FALSE(rescaled.movesWindows());
}

TEST(CompareMonitorTables, ARemovedMonitorGoesToTheNewPrimary) {
  const xMonitorTable before = {{"MAIN", monitor({0, 0, 1920, 1080}, 1.0f, true)},
                                {"SIDE", monitor({1920, 0, 3200, 1024}, 1.5f)}};
  // The side monitor is gone; the main one is not flagged any more but holds the origin.
  const xMonitorTable after = {{"MAIN", monitor({0, 0, 1920, 1080})}};
  const auto changes = compareMonitorTables(before, after);
  ASSERT_EQ(changes.size(), 1u);
  const xMonitorChange& side = changes.at("SIDE");
  EXPECT_TRUE(side.removed);
  EXPECT_EQ(side.target, "MAIN");
  EXPECT_TRUE(side.transformed);  // 1280 x 1024 to 1920 x 1080
  EXPECT_DOUBLE_EQ(side.sx, 1920.0 / 1280);
  EXPECT_DOUBLE_EQ(side.ox, 0 - (1920.0 / 1280) * 1920);
  EXPECT_FALSE(side.scaleChanged);  // the move to the new monitor brings its scale

  // Removed onto a monitor of the same size: an offset.
  const xMonitorTable sameSize = {{"OTHER", monitor({0, 0, 1280, 1024}, 1.0f, true)}};
  const auto shifted = compareMonitorTables(before, sameSize);
  EXPECT_TRUE(shifted.at("SIDE").moved);
  EXPECT_EQ(shifted.at("SIDE").offset, (xPoint{-1920, 0}));
  EXPECT_TRUE(shifted.at("MAIN").removed);
  EXPECT_TRUE(shifted.at("MAIN").transformed);
}

TEST(CompareMonitorTables, NoMonitorLeftOrNoPrimaryMovesNothing) {
  const xMonitorTable before = {{"MAIN", monitor({0, 0, 1920, 1080}, 1.0f, true)}};
  EXPECT_TRUE(compareMonitorTables(before, {}).empty());
  // Neither flagged nor at the origin: no monitor to move the windows to.
  const xMonitorTable away = {{"AWAY", monitor({5000, 5000, 6000, 6000})}};
  EXPECT_TRUE(compareMonitorTables(before, away).empty());
}

TEST(CompareMonitorTables, ASizeOfZeroIsAMoveNotATransform) {
  const xMonitorTable before = {{"M", monitor({0, 0, 0, 1080})}};
  const xMonitorTable after = {{"M", monitor({100, 0, 1920, 1080})}};
  const auto changes = compareMonitorTables(before, after);
  ASSERT_EQ(changes.count("M"), 1u);
  EXPECT_FALSE(changes.at("M").transformed);
  EXPECT_TRUE(changes.at("M").moved);
  EXPECT_EQ(changes.at("M").offset, (xPoint{100, 0}));
}

TEST(MoveByMonitorChange, TransformsTheTopLeftKeepingTheSize) {
  xMonitorChange change;
  change.transformed = true;
  change.sx = 1.5;
  change.sy = 0.5;
  change.ox = -10;
  change.oy = 3;
  // 101 * 1.5 - 10 = 141.5 -> 141; 51 * 0.5 + 3 = 28.5 -> 28.
  EXPECT_EQ(moveByMonitorChange({101, 51, 301, 151}, change), (xRect{141, 28, 341, 128}));
  // Truncated towards zero: -3 * 1.5 - 10 = -14.5 -> -14; -7 * 0.5 + 3 = -0.5 -> 0.
  EXPECT_EQ(moveByMonitorChange({-3, -7, 7, 3}, change), (xRect{-14, 0, -4, 10}));

  xMonitorChange offset;
  offset.moved = true;
  offset.offset = {-20, 30};
  EXPECT_EQ(moveByMonitorChange({0, 0, 10, 10}, offset), (xRect{-20, 30, -10, 40}));
  EXPECT_EQ(moveByMonitorChange({0, 0, 10, 10}, xMonitorChange{}), (xRect{0, 0, 10, 10}));
}

TEST(PushIntoArea, MovesTheWindowBackOnEachAxis) {
  const xRect area{0, 40, 1000, 800};
  struct Case {
    xRect rect;
    xRect expected;
  };
  const Case cases[] = {
      {{100, 100, 300, 200}, {100, 100, 300, 200}},     // inside
      {{-50, 100, 150, 200}, {0, 100, 200, 200}},       // past the left
      {{900, 100, 1100, 200}, {800, 100, 1000, 200}},   // past the right
      {{100, 0, 300, 100}, {100, 40, 300, 140}},        // above the top (a panel)
      {{100, 750, 300, 850}, {100, 700, 300, 800}},     // past the bottom
      {{-50, 900, 150, 1000}, {0, 700, 200, 800}},      // both axes
      {{-100, 0, 1100, 100}, {0, 40, 1200, 140}},       // wider than the area: its left wins
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pushIntoArea(c.rect, area), c.expected) << c.rect.left << "," << c.rect.top;
  }
  EXPECT_EQ(pushIntoArea({-50, -50, 0, 0}, xRect{}), (xRect{-50, -50, 0, 0}));
}

}  // namespace
