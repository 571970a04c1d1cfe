/*
 * Pins down the results of the rectangle, point and colour types. The rectangle operations run
 * from one table: an entry holds a small function that yields a rectangle and the result it must
 * equal, and the in-place operations work on a copy so that both kinds fit the same table. The
 * separate tests cover queries, the half-open meaning of a rectangle, points, and the packing of a
 * colour into 32 bits.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/xgeometry_print.h"
#include "xwindow/kernel/xgeometry.h"

namespace {

xRect rect(int l, int t, int r, int b) { return {l, t, r, b}; }

struct RectCase {
  std::string name;
  // Kept as a function so that the operation runs inside its own test, not while the table is
  // built.
  std::function<xRect()> operation;
  xRect expected;
};

// GoogleTest finds this by argument lookup and prints the name; without it a failure would show
// the raw bytes of the case.
void PrintTo(const RectCase& c, std::ostream* out) { *out << c.name; }

class RectOperations : public testing::TestWithParam<RectCase> {};

TEST_P(RectOperations, GiveTheirResult) { EXPECT_EQ(GetParam().operation(), GetParam().expected); }

// Applies an in-place operation to a copy of `start` and returns the copy.
xRect changed(xRect start, const std::function<void(xRect&)>& operation) {
  operation(start);
  return start;
}

// Left and top take the larger value in an intersection, right and bottom the smaller one, with no
// repair afterwards: two disjoint squares give (20, 20, 10, 10), whose width is -10. The two
// unions differ when both sides are empty: united returns its argument, unite leaves the rectangle
// as it was. Setting a width or height moves only the right or bottom edge, so width 5 from left 1
// puts right at 6.
INSTANTIATE_TEST_SUITE_P(
    Table, RectOperations,
    testing::Values(
        RectCase{"set", [] { return changed({}, [](xRect& r) { r.set(1, 2, 3, 4); }); }, rect(1, 2, 3, 4)},
        RectCase{"setXYWH", [] { return changed({}, [](xRect& r) { r.setXYWH(1, 2, 10, 20); }); }, rect(1, 2, 11, 22)},
        RectCase{"setWidth", [] { return changed(rect(1, 2, 3, 4), [](xRect& r) { r.setWidth(5); }); }, rect(1, 2, 6, 4)},
        RectCase{"setHeight", [] { return changed(rect(1, 2, 3, 4), [](xRect& r) { r.setHeight(5); }); },
                 rect(1, 2, 3, 7)},
        RectCase{"setSize", [] { return changed(rect(1, 2, 3, 4), [](xRect& r) { r.setSize({5, 6}); }); },
                 rect(1, 2, 6, 8)},
        RectCase{"offset", [] { return changed(rect(1, 2, 3, 4), [](xRect& r) { r.offset(10, -20); }); },
                 rect(11, -18, 13, -16)},
        RectCase{"offsetByPoint", [] { return changed(rect(1, 2, 3, 4), [](xRect& r) { r.offsetByPoint({-1, 1}); }); },
                 rect(0, 3, 2, 5)},
        RectCase{"offsetBy", [] { return rect(1, 2, 3, 4).offsetBy(5, 5); }, rect(6, 7, 8, 9)},
        RectCase{"intersectedOverlapping", [] { return rect(0, 0, 10, 10).intersected(rect(5, 5, 15, 15)); },
                 rect(5, 5, 10, 10)},
        RectCase{"intersectedDisjointNotNormalised", [] { return rect(0, 0, 10, 10).intersected(rect(20, 20, 30, 30)); },
                 rect(20, 20, 10, 10)},
        RectCase{"intersectInPlace", [] { return changed(rect(0, 0, 10, 10), [](xRect& r) { r.intersect(rect(-5, 2, 4, 20)); }); },
                 rect(0, 2, 4, 10)},
        RectCase{"unitedEmptyFirst", [] { return rect(0, 0, 0, 0).united(rect(1, 1, 5, 5)); }, rect(1, 1, 5, 5)},
        RectCase{"unitedEmptySecond", [] { return rect(1, 1, 5, 5).united(rect(9, 9, 3, 3)); }, rect(1, 1, 5, 5)},
        RectCase{"unitedBothEmptyGivesSecond", [] { return rect(1, 1, 1, 9).united(rect(7, 7, 2, 2)); }, rect(7, 7, 2, 2)},
        RectCase{"unitedBounding", [] { return rect(0, 0, 1, 1).united(rect(5, -5, 6, 6)); }, rect(0, -5, 6, 6)},
        RectCase{"uniteEmptyArgumentChangesNothing",
                 [] { return changed(rect(1, 1, 5, 5), [](xRect& r) { r.unite(rect(0, 0, 0, 10)); }); }, rect(1, 1, 5, 5)},
        RectCase{"uniteEmptyBothChangesNothing",
                 [] { return changed(rect(3, 3, 3, 3), [](xRect& r) { r.unite(rect(0, 0, 0, 10)); }); }, rect(3, 3, 3, 3)},
        RectCase{"uniteEmptyBecomesArgument",
                 [] { return changed(rect(3, 3, 3, 3), [](xRect& r) { r.unite(rect(10, 10, 12, 12)); }); },
                 rect(10, 10, 12, 12)},
        RectCase{"uniteBounding", [] { return changed(rect(0, 0, 2, 2), [](xRect& r) { r.unite(rect(4, 4, 6, 6)); }); },
                 rect(0, 0, 6, 6)},
        RectCase{"inflateRect", [] { return inflateRect(rect(10, 10, 20, 20), 1, 2, 3, 4); }, rect(9, 8, 23, 24)},
        RectCase{"inflateEdges", [] { return changed(rect(10, 10, 20, 20), [](xRect& r) { r.inflateEdges(1, 2, 3, 4); }); },
                 rect(9, 8, 23, 24)},
        RectCase{"deflateRect", [] { return deflateRect(rect(10, 10, 20, 20), 1, 2, 3, 4); }, rect(11, 12, 17, 16)},
        RectCase{"deflateEdges", [] { return changed(rect(10, 10, 20, 20), [](xRect& r) { r.deflateEdges(1, 2, 3, 4); }); },
                 rect(11, 12, 17, 16)},
        RectCase{"deflate", [] { return changed(rect(10, 10, 20, 20), [](xRect& r) { r.deflate(2, 3); }); },
                 rect(12, 13, 18, 17)},
        RectCase{"clear", [] { return changed(rect(1, 2, 3, 4), [](xRect& r) { r.clear(); }); }, rect(0, 0, 0, 0)}),
    [](const testing::TestParamInfo<RectCase>& info) { return info.param.name; });

TEST(RectQueries, SizesAndCorners) {
  const xRect r = rect(1, 2, 11, 22);
  EXPECT_EQ(r.width(), 10);
  EXPECT_EQ(r.height(), 20);
  EXPECT_EQ(r.size(), (xPoint{10, 20}));
  EXPECT_EQ(r.topLeft(), (xPoint{1, 2}));
}

TEST(RectQueries, EmptyWhenAnyExtentIsNotPositive) {
  EXPECT_TRUE(rect(0, 0, 0, 5).isEmpty());
  EXPECT_TRUE(rect(0, 0, 5, 0).isEmpty());
  // The right edge is smaller than the left one here, a width of -4, which counts as empty just
  // like 0.
  EXPECT_TRUE(rect(5, 0, 1, 5).isEmpty());
  // The unrepaired result of a disjoint intersection counts as empty, so callers can test it with
  // isEmpty.
  EXPECT_TRUE(rect(20, 20, 10, 10).isEmpty());
  EXPECT_FALSE(rect(0, 0, 1, 1).isEmpty());
  EXPECT_FALSE(rect(-5, -5, -4, -4).isEmpty());
}

TEST(RectQueries, Comparisons) {
  EXPECT_TRUE(rect(1, 2, 3, 4).equals(rect(1, 2, 3, 4)));
  EXPECT_FALSE(rect(1, 2, 3, 4).differs(rect(1, 2, 3, 4)));
  EXPECT_TRUE(rect(1, 2, 3, 4).differs(rect(1, 2, 3, 5)));
  EXPECT_TRUE(rect(0, 0, 2, 2).sameSize(rect(7, 7, 9, 9)));
  EXPECT_FALSE(rect(0, 0, 2, 2).sameSize(rect(0, 0, 2, 3)));
}

TEST(RectQueries, ContainsExcludesRightAndBottom) {
  const xRect r = rect(0, 0, 10, 10);
  EXPECT_TRUE(r.contains({0, 0}));
  EXPECT_TRUE(r.contains({9, 9}));
  EXPECT_FALSE(r.contains({10, 5}));
  EXPECT_FALSE(r.contains({5, 10}));
  EXPECT_FALSE(r.contains({-1, 0}));
  // With left and right equal no x satisfies both limits, so an empty rectangle does not hold even
  // its own corner.
  EXPECT_FALSE(rect(5, 5, 5, 5).contains({5, 5}));
}

TEST(RectQueries, OffsetByLeavesTheOriginal) {
  const xRect r = rect(1, 2, 3, 4);
  (void)r.offsetBy(5, 5);
  EXPECT_EQ(r, rect(1, 2, 3, 4));
}

TEST(Points, SetEqualsOffset) {
  xPoint p;
  p.set(3, -4);
  EXPECT_TRUE(p.equals({3, -4}));
  p.offset(-3, 4);
  EXPECT_TRUE(p.equals({0, 0}));
  xPointF f{1.5, 2.5};
  // Quarters and halves are exact in binary, so the sums can be compared with plain equality.
  f.offset(0.25, -0.5);
  EXPECT_EQ(f, (xPointF{1.75, 2.0}));
}

TEST(Colors, ChannelsAndMemoryOrder) {
  xColor c;
  // Setting the three channels alone also makes the colour opaque, alpha 0xFF.
  c.setRGB(1, 2, 3);
  EXPECT_EQ(c.value, 0xFF010203u);
  c.setARGB(0x80, 0x10, 0x20, 0x30);
  EXPECT_EQ(c.value, 0x80102030u);
  EXPECT_EQ(c.alpha(), 0x80);
  EXPECT_EQ(c.red(), 0x10);
  EXPECT_EQ(c.green(), 0x20);
  EXPECT_EQ(c.blue(), 0x30);
  unsigned char bytes[4];
  // Copies the bytes out to see the order in memory. The value 0x80102030 is stored lowest byte
  // first on a little-endian machine, 30 20 10 80, which is the layout Cairo's ARGB32 surfaces use
  // there.
  std::memcpy(bytes, &c.value, sizeof bytes);
  EXPECT_EQ(bytes[0], 0x30);  // blue, green, red, alpha in memory
  EXPECT_EQ(bytes[3], 0x80);
  c.clear();
  EXPECT_EQ(c.value, 0u);
}

}  // namespace
