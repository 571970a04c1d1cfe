/*
 * Checks region arithmetic on small cases worked out by hand: emptiness, copying, subtracting,
 * intersecting and uniting. Most tests build a region by uniting rectangles one after another,
 * apply an operation and compare the exact rectangle list, so the order of the list is tested as
 * well as the area. Where the way of cutting is left open, the helpers check instead that no two
 * rectangles overlap and that the areas add up. The bounding rectangle is often checked
 * separately, since it has to follow each change. Right and bottom edges are exclusive throughout.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/xgeometry_print.h"
#include "xwindow/kernel/xregion.h"

namespace {

using Rects = std::vector<xRect>;

// Goes through unite(), so neighbours may be merged and the list sorted: the region's rectangles
// need not be the ones passed in.
xRegion regionOf(const Rects& rects) {
  xRegion region;
  for (const xRect& r : rects) region.unite(r);
  return region;
}

// Every cell of `rects` counted once: false when two rectangles overlap.
bool disjoint(const Rects& rects) {
  for (std::size_t i = 0; i < rects.size(); ++i) {
    for (std::size_t j = i + 1; j < rects.size(); ++j) {
      if (!rects[i].intersected(rects[j]).isEmpty()) return false;
    }
  }
  return true;
}

long long area(const Rects& rects) {
  long long total = 0;
  // Widened before multiplying, so large sides do not overflow int. The sum equals the covered
  // area only when the rectangles are disjoint, so the tests check that first.
  for (const xRect& r : rects) total += static_cast<long long>(r.width()) * r.height();
  return total;
}

TEST(Region, EmptyAndFromRectangle) {
  xRegion empty;
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_TRUE(empty.rects().empty());
  EXPECT_EQ(empty.boundingRect(), (xRect{0, 0, 0, 0}));

  // A region set from an empty rectangle holds it and is empty.
  xRegion fromEmpty(xRect{5, 5, 5, 9});
  EXPECT_EQ(fromEmpty.rects(), (Rects{{5, 5, 5, 9}}));
  EXPECT_TRUE(fromEmpty.isEmpty());

  xRegion one(xRect{1, 2, 3, 4});
  EXPECT_FALSE(one.isEmpty());
  EXPECT_EQ(one.boundingRect(), (xRect{1, 2, 3, 4}));
  one.clear();
  EXPECT_TRUE(one.rects().empty());
  EXPECT_EQ(one.boundingRect(), (xRect{0, 0, 0, 0}));
}

TEST(Region, CopiesAreIndependent) {
  xRegion original(xRect{0, 0, 10, 10});
  xRegion copy = original;
  copy.subtract({0, 0, 5, 10});
  EXPECT_EQ(original.rects(), (Rects{{0, 0, 10, 10}}));
  original = copy;
  EXPECT_EQ(original.rects(), (Rects{{5, 0, 10, 10}}));
  EXPECT_EQ(original.boundingRect(), (xRect{5, 0, 10, 10}));
}

TEST(Region, SubtractingTheMiddleLeavesFourPiecesInOrder) {
  const xRegion region(xRect{0, 0, 10, 10});
  // The order is the full-width band above the hole, the parts left and right of it, then the band
  // below, which is also top-then-left order.
  const Rects expected{{0, 0, 10, 4}, {0, 4, 4, 6}, {6, 4, 10, 6}, {0, 6, 10, 10}};
  EXPECT_EQ(region.subtracted({4, 4, 6, 6}).rects(), expected);
  xRegion inPlace = region;
  inPlace.subtract({4, 4, 6, 6});
  EXPECT_EQ(inPlace.rects(), expected);
  // A hole in the middle leaves the outer edges, and so the bounds, unchanged.
  EXPECT_EQ(inPlace.boundingRect(), (xRect{0, 0, 10, 10}));
}

TEST(Region, SubtractCoveringOrDisjoint) {
  xRegion region = regionOf({{0, 0, 10, 10}, {20, 0, 30, 10}});
  EXPECT_TRUE(region.subtracted({-1, -1, 31, 11}).isEmpty());
  EXPECT_EQ(region.subtracted({40, 40, 50, 50}).rects(), region.rects());

  xRegion disjointCut = region;
  disjointCut.subtract({40, 40, 50, 50});
  EXPECT_EQ(disjointCut.rects(), region.rects());
  EXPECT_EQ(disjointCut.boundingRect(), region.boundingRect());

  region.subtract({0, 0, 30, 10});
  EXPECT_TRUE(region.isEmpty());
  EXPECT_TRUE(region.rects().empty());
  // Cutting away the last rectangle also resets the bounds to zero, just as clear() does.
  EXPECT_EQ(region.boundingRect(), (xRect{0, 0, 0, 0}));
}

TEST(Region, SubtractShrinksTheBoundingRectangle) {
  xRegion region = regionOf({{0, 0, 10, 10}, {20, 0, 30, 10}});
  // Removes the right square completely, so the bounds must be worked out again: from (0, 0, 30,
  // 10) down to (0, 0, 10, 10).
  region.subtract({15, -5, 35, 15});
  EXPECT_EQ(region.rects(), (Rects{{0, 0, 10, 10}}));
  EXPECT_EQ(region.boundingRect(), (xRect{0, 0, 10, 10}));
}

TEST(Region, IntersectOutsideLeavesEmpty) {
  xRegion region(xRect{0, 0, 10, 10});
  region.intersect({20, 20, 30, 30});
  EXPECT_TRUE(region.isEmpty());
  EXPECT_TRUE(region.rects().empty());
  EXPECT_TRUE(xRegion(xRect{0, 0, 10, 10}).intersected({20, 20, 30, 30}).isEmpty());
}

TEST(Region, IntersectKeepsTheOverlapAndItsBounds) {
  xRegion region = regionOf({{0, 0, 10, 10}, {20, 0, 30, 10}});
  EXPECT_EQ(region.intersected({-100, -100, 100, 100}).rects(), region.rects());
  const xRegion copy = region.intersected({5, 2, 25, 8});
  EXPECT_EQ(copy.rects(), (Rects{{5, 2, 10, 8}, {20, 2, 25, 8}}));
  EXPECT_EQ(copy.boundingRect(), (xRect{5, 2, 25, 8}));
  // The cut ends at x = 15, in the gap between the squares. The bounds must stop at 10, where the
  // remaining rectangle ends, and not at the edge of the cut.
  region.intersect({5, 2, 15, 8});
  EXPECT_EQ(region.rects(), (Rects{{5, 2, 10, 8}}));
  EXPECT_EQ(region.boundingRect(), (xRect{5, 2, 10, 8}));
}

TEST(Region, UniteMergesNeighboursSharingAWholeEdge) {
  EXPECT_EQ(regionOf({{0, 0, 10, 10}, {10, 0, 20, 10}}).rects(), (Rects{{0, 0, 20, 10}}));
  EXPECT_EQ(regionOf({{0, 0, 10, 10}, {0, 10, 10, 20}}).rects(), (Rects{{0, 0, 10, 20}}));
  // Touching along part of an edge only: both stay.
  EXPECT_EQ(regionOf({{0, 0, 10, 10}, {10, 5, 20, 15}}).rects(), (Rects{{0, 0, 10, 10}, {10, 5, 20, 15}}));
}

TEST(Region, UniteOverlappingGivesDisjointPiecesOfTheSameArea) {
  const xRegion region = regionOf({{0, 0, 10, 10}, {5, 5, 15, 15}});
  // The first square stays whole and the second loses the shared 5 x 5 corner, which leaves it in
  // two pieces: 100 + 25 + 50 = 175.
  EXPECT_EQ(region.rects().size(), 3u);
  EXPECT_TRUE(disjoint(region.rects()));
  EXPECT_EQ(area(region.rects()), 100 + 100 - 25);
  EXPECT_EQ(region.boundingRect(), (xRect{0, 0, 15, 15}));
}

TEST(Region, UniteCoveringReplacesEverything) {
  xRegion region = regionOf({{0, 0, 10, 10}, {20, 0, 30, 10}});
  region.unite({-1, -1, 31, 11});
  EXPECT_EQ(region.rects(), (Rects{{-1, -1, 31, 11}}));
  // Zero width, so it must leave the list alone even though its height is larger than the
  // region's.
  region.unite({0, 0, 0, 50});
  EXPECT_EQ(region.rects(), (Rects{{-1, -1, 31, 11}}));
}

TEST(Region, RectanglesAddedInTopThenLeftOrder) {
  const xRegion region = regionOf({{50, 10, 60, 20}, {0, 30, 5, 35}, {20, 10, 30, 20}, {0, 0, 5, 5}});
  EXPECT_EQ(region.rects(), (Rects{{0, 0, 5, 5}, {20, 10, 30, 20}, {50, 10, 60, 20}, {0, 30, 5, 35}}));
}

// A merge with a region rectangle used to be kept whole although pending pieces not yet compared
// with that rectangle overlapped it.
TEST(Region, UniteAfterAMergeStaysDisjoint) {
  // The first and third rectangles meet at x = 4 but differ in height, so three remain. The new
  // square touches the second nowhere, covers the third completely and leaves just the band above
  // y = 0 of the first.
  xRegion region = regionOf({{4, -2, 6, 6}, {20, 0, 30, 10}, {0, 5, 4, 7}});
  ASSERT_EQ(region.rects().size(), 3u);
  region.unite({0, 0, 10, 10});
  EXPECT_TRUE(disjoint(region.rects()));
  EXPECT_EQ(area(region.rects()), 2 * 2 + 100 + 100);  // the band (4,-2)-(6,0), both squares
  EXPECT_EQ(region.boundingRect(), (xRect{0, -2, 30, 10}));
}

TEST(Region, UniteWithRegionAndWithItself) {
  xRegion region = regionOf({{0, 0, 10, 10}});
  // The first rectangle of the argument shares a whole edge with the region and merges to (0, 0,
  // 20, 10); the other is added as it is.
  region.unite(regionOf({{10, 0, 20, 10}, {30, 30, 40, 40}}));
  EXPECT_EQ(region.rects(), (Rects{{0, 0, 20, 10}, {30, 30, 40, 40}}));
  const Rects before = region.rects();
  // Here the list being read is also the one being changed, and the result must still be the same
  // list in the same order.
  region.unite(region);
  EXPECT_EQ(region.rects(), before);
  EXPECT_EQ(region.boundingRect(), (xRect{0, 0, 40, 40}));
}

}  // namespace
