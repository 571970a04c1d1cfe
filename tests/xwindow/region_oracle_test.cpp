// Random sequences of region operations on a 64 x 64 grid, checked against a bit map of the cells
// they should cover.
#include <gtest/gtest.h>

#include <bitset>
#include <random>
#include <string>
#include <vector>

#include "support/xgeometry_print.h"
#include "xwindow/kernel/xregion.h"

namespace {

constexpr int kGrid = 64;
using Cells = std::bitset<kGrid * kGrid>;

// Right and bottom are exclusive, and parts outside the grid are dropped: {62, 0, 70, 1} sets just
// cells 62 and 63. Cell (x, y) has the index y * kGrid + x. An empty rectangle sets none.
Cells cellsOf(const xRect& r) {
  Cells cells;
  for (int y = std::max(r.top, 0); y < std::min(r.bottom, kGrid); ++y) {
    for (int x = std::max(r.left, 0); x < std::min(r.right, kGrid); ++x) cells.set(y * kGrid + x);
  }
  return cells;
}

// The region's own checks: the rectangles cover `expected` exactly, each cell once, and the
// bounding rectangle is the tightest one around the cells (empty exactly when nothing is covered).
void expectMatches(const xRegion& region, const Cells& expected, const std::string& where) {
  Cells covered;
  long long area = 0;
  for (const xRect& r : region.rects()) {
    EXPECT_FALSE(r.isEmpty()) << where;
    // Checked before cellsOf(), which would silently cut off an overhang and so hide it from the
    // comparison.
    ASSERT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= kGrid && r.bottom <= kGrid) << where;
    covered |= cellsOf(r);
    area += static_cast<long long>(r.width()) * r.height();
  }
  ASSERT_EQ(covered, expected) << where;
  // Overlap shows up as a difference between summed area and covered cells: two 2 x 2 rectangles
  // sharing one cell have an area of 8 but cover 7.
  ASSERT_EQ(area, static_cast<long long>(covered.count())) << where << ": rectangles overlap";
  if (expected.none()) {
    EXPECT_TRUE(region.isEmpty()) << where;
    return;
  }
  // Starts inside out, so the first covered cell sets all four sides. Right and bottom take the
  // cell's index plus 1, being exclusive.
  xRect tight{kGrid, kGrid, 0, 0};
  for (int i = 0; i < kGrid * kGrid; ++i) {
    if (!expected.test(i)) continue;
    tight.left = std::min(tight.left, i % kGrid);
    tight.top = std::min(tight.top, i / kGrid);
    tight.right = std::max(tight.right, i % kGrid + 1);
    tight.bottom = std::max(tight.bottom, i / kGrid + 1);
  }
  EXPECT_EQ(region.boundingRect(), tight) << where;
}

class RandomRects {
 public:
  // The seed fixes the whole sequence, so the seed and step in a failure message are enough to run
  // it again with the same standard library.
  explicit RandomRects(unsigned seed) : engine_(seed) {}

  // Mostly small rectangles, some empty ones, all inside the grid.
  xRect next() {
    const int left = pick(0, kGrid - 1);
    const int top = pick(0, kGrid - 1);
    // One rectangle in four may have sides up to 64, the rest up to 16. A side of 0 gives an empty
    // one. The braces below guarantee that the width is drawn before the height, which keeps the
    // sequence fixed.
    const int maxSide = pick(0, 3) == 0 ? kGrid : 16;
    return {left, top, std::min(kGrid, left + pick(0, maxSide)), std::min(kGrid, top + pick(0, maxSide))};
  }
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }

 private:
  std::mt19937 engine_;
};

enum Operation {
  kUniteRect,
  kUniteRegion,
  kSubtractInPlace,
  kSubtractedCopy,
  kIntersectInPlace,
  kIntersectedCopy,
  kOperationCount,
};

TEST(RegionOracle, RandomSequencesMatchABitMap) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    RandomRects random(seed);
    xRegion region;
    Cells expected;
    for (int step = 0; step < 40; ++step) {
      const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      const int operation = random.pick(0, kOperationCount - 1);
      // Unions are drawn more often so that regions grow many rectangles.
      const xRect r = random.next();
      // Two draws in three unite a rectangle whatever `operation` says, and the third uses it.
      // That makes kUniteRect 2/3 + 1/18, about 72 percent, and each other operation 1/18.
      switch (random.pick(0, 2) == 0 ? operation : kUniteRect) {
        case kUniteRect:
          region.unite(r);
          expected |= cellsOf(r);
          break;
        case kUniteRegion: {
          xRegion other;
          Cells otherCells;
          for (int i = random.pick(1, 5); i > 0; --i) {
            const xRect piece = random.next();
            other.unite(piece);
            otherCells |= cellsOf(piece);
          }
          region.unite(other);
          expected |= otherCells;
          expectMatches(other, otherCells, where + " (argument)");
          break;
        }
        case kSubtractInPlace:
          region.subtract(r);
          expected &= ~cellsOf(r);
          break;
        case kSubtractedCopy: {
          // Taken to show that the copying form leaves its source alone, down to the order of the
          // rectangles and not just the cells covered.
          const xRegion before = region;
          const xRegion result = region.subtracted(r);
          expectMatches(region, expected, where + " (source of the copy)");
          EXPECT_EQ(region.rects(), before.rects()) << where;
          region = result;
          expected &= ~cellsOf(r);
          break;
        }
        case kIntersectInPlace:
          region.intersect(r);
          expected &= cellsOf(r);
          break;
        case kIntersectedCopy: {
          const xRegion result = region.intersected(r);
          expectMatches(region, expected, where + " (source of the copy)");
          region = result;
          expected &= cellsOf(r);
          break;
        }
      }
      expectMatches(region, expected, where);
      // An ASSERT inside expectMatches() leaves only that function. Without this line the loops
      // would go on and repeat the same mismatch for the following steps.
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

// The unite walk as written before merged rectangles were cut against the pending pieces. Where
// it gives disjoint rectangles the mended walk must give the very same list.
void uniteUnmended(std::vector<xRect>& rects, xRect& bounds, const xRect& rect) {
  if (rect.isEmpty()) return;
  if (rect.intersected(bounds) == bounds) {
    rects.assign(1, rect);
    bounds = rect;
    return;
  }
  // The parts of `rect` still to be placed. Region rectangles are taken one at a time, and each
  // may shrink, split, swallow or merge with these parts.
  std::vector<xRect> pending{rect};
  std::size_t si = 0;
  while (si < rects.size()) {
    const xRect s = rects[si];
    bool restart = false;
    bool removed = false;
    std::size_t ai = 0;
    while (ai < pending.size()) {
      const xRect a = pending[ai];
      const xRect i = s.intersected(a);
      const bool sameRow = s.top == a.top && s.bottom == a.bottom;
      const bool sameColumn = s.left == a.left && s.right == a.right;
      bool merge = false;
      if (i.isEmpty()) {
        // Not overlapping, but touching along a whole shared edge: {0, 0, 10, 10} and {10, 0, 20,
        // 10} meet with width 0 and equal top and bottom, so together they form one rectangle.
        merge = (i.width() == 0 && sameRow) || (i.height() == 0 && sameColumn);
        if (!merge) {
          ++ai;
          continue;
        }
      } else if (i == s) {
        // The region rectangle lies wholly inside the new piece and is dropped.
        removed = true;
        break;
      } else if (i == a) {
        // The region already covers this piece. Erasing it moves the next one into slot `ai`, so
        // the index stays.
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(ai));
        continue;
      } else if (sameRow || sameColumn) {
        merge = true;
      } else {
        std::vector<xRect> pieces;
        appendRectMinus(a, s, pieces);
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(ai));
        pending.insert(pending.begin() + static_cast<std::ptrdiff_t>(ai), pieces.begin(), pieces.end());
        // The pieces lie outside `s` by construction, so they need no further look against it.
        ai += pieces.size();
        continue;
      }
      pending[ai] = s.united(a);
      // The merged piece is larger and may now touch or cover region rectangles already passed, so
      // the walk begins again at the first. It ends because each restart removes one rectangle
      // from the list.
      restart = true;
      break;
    }
    if (restart || removed) rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(si));
    if (restart) si = 0;
    else if (!removed) ++si;
  }
  // Each piece goes before the first rectangle that sorts after it, by top and then left.
  for (const xRect& piece : pending) {
    const auto at = std::find_if(rects.begin(), rects.end(), [&](const xRect& e) {
      return e.top > piece.top || (e.top == piece.top && e.left > piece.left);
    });
    rects.insert(at, piece);
  }
  bounds.unite(rect);
}

bool overlapFree(const std::vector<xRect>& rects) {
  for (std::size_t i = 0; i < rects.size(); ++i) {
    for (std::size_t j = i + 1; j < rects.size(); ++j) {
      if (!rects[i].intersected(rects[j]).isEmpty()) return false;
    }
  }
  return true;
}

TEST(RegionOracle, UniteKeepsTheUnmendedResultWhereItWasDisjoint) {
  int compared = 0;
  int mended = 0;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    RandomRects random(seed);
    xRegion region;
    for (int step = 0; step < 30; ++step) {
      const xRect r = random.next();
      // Each step starts from the region's own list, so an overlap made by the unmended walk is
      // not carried into the next comparison.
      std::vector<xRect> literal = region.rects();
      xRect literalBounds = region.boundingRect();
      uniteUnmended(literal, literalBounds, r);
      region.unite(r);
      if (overlapFree(literal)) {
        ++compared;
        ASSERT_EQ(region.rects(), literal) << "seed " << seed << " step " << step;
        ASSERT_EQ(region.boundingRect(), literalBounds);
      } else {
        ++mended;
      }
    }
  }
  // Both branches must have been exercised for the comparison to mean anything.
  EXPECT_GT(compared, 0);
  EXPECT_GT(mended, 0);
}

}  // namespace
