// Path data: every command, absolute and relative; quadratic curves as cubics; arcs in the
// endpoint form (radii scaled up, a zero radius, an arc ending at its start, large and sweep flags,
// a turned ellipse); where the reading stops.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "xwindow/kernel/xsvg_path.h"

inline void PrintTo(const xPathPoint& point, std::ostream* out) {
  *out << "{" << point.x << ", " << point.y << ", " << point.kind << "}";
}

namespace {

constexpr int M = xPathPoint::kMove;
constexpr int L = xPathPoint::kLine;
constexpr int C = xPathPoint::kCurve;
constexpr int Z = xPathPoint::kClose;

std::vector<xPathPoint> pathOf(const std::string& data) {
  xSvgPathNode path;
  readSvgPathData(data, path);
  return path.points;
}

::testing::AssertionResult samePoints(const std::vector<xPathPoint>& actual, const std::vector<xPathPoint>& expected) {
  bool same = actual.size() == expected.size();
  for (std::size_t i = 0; same && i < actual.size(); ++i) {
    same = actual[i].kind == expected[i].kind && std::fabs(actual[i].x - expected[i].x) < 1e-3 &&
           std::fabs(actual[i].y - expected[i].y) < 1e-3;
  }
  if (same) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "got";
  for (const xPathPoint& p : actual) failure << " {" << p.x << ", " << p.y << ", " << p.kind << "}";
  return failure;
}

struct PathCase {
  std::string data;
  std::vector<xPathPoint> points;
};
void PrintTo(const PathCase& c, std::ostream* out) { *out << ::testing::PrintToString(c.data); }

class SvgPathData : public ::testing::TestWithParam<PathCase> {};

TEST_P(SvgPathData, Reads) { EXPECT_TRUE(samePoints(pathOf(GetParam().data), GetParam().points)) << GetParam().data; }

INSTANTIATE_TEST_SUITE_P(
    Commands, SvgPathData,
    ::testing::Values(
        PathCase{"M 10 10 20 10 20 20 z", {{10, 10, M}, {20, 10, L}, {20, 20, L}, {0, 0, Z}}},
        PathCase{"m 1 1 l 2 0 l 0 2", {{1, 1, M}, {3, 1, L}, {3, 3, L}}},
        PathCase{"m1 1 2 0 0 2", {{1, 1, M}, {3, 1, L}, {3, 3, L}}},
        PathCase{"M1,1L5,1H8V4h-2v-1", {{1, 1, M}, {5, 1, L}, {8, 1, L}, {8, 4, L}, {6, 4, L}, {6, 3, L}}},
        PathCase{"M0 0 C 1 2 3 4 5 6", {{0, 0, M}, {1, 2, C}, {3, 4, C}, {5, 6, C}}},
        PathCase{"M1 1 c 1 2 3 4 5 6", {{1, 1, M}, {2, 3, C}, {4, 5, C}, {6, 7, C}}},
        // S reflects the last control point after C or S, else starts at the current point.
        PathCase{"M0 0 C 1 1 2 2 3 0 S 5 -2 6 0",
                 {{0, 0, M}, {1, 1, C}, {2, 2, C}, {3, 0, C}, {4, -2, C}, {5, -2, C}, {6, 0, C}}},
        PathCase{"M0 0 c 1 1 2 2 3 0 s 2 -2 3 0",
                 {{0, 0, M}, {1, 1, C}, {2, 2, C}, {3, 0, C}, {4, -2, C}, {5, -2, C}, {6, 0, C}}},
        PathCase{"M0 0 s 1 1 2 0", {{0, 0, M}, {0, 0, C}, {1, 1, C}, {2, 0, C}}},
        PathCase{"M0 0 Q 10 0 10 10", {{0, 0, M}, {6.6667, 0, C}, {10, 3.3333, C}, {10, 10, C}}},
        PathCase{"M0 0 q 3 0 3 3", {{0, 0, M}, {2, 0, C}, {3, 1, C}, {3, 3, C}}},
        // T reflects the last control point after Q or T, else starts at the current point.
        PathCase{"M0 0 Q 3 0 3 3 T 6 6", {{0, 0, M}, {2, 0, C}, {3, 1, C}, {3, 3, C}, {3, 5, C}, {4, 6, C}, {6, 6, C}}},
        PathCase{"M0 0 q 3 0 3 3 t 3 3", {{0, 0, M}, {2, 0, C}, {3, 1, C}, {3, 3, C}, {3, 5, C}, {4, 6, C}, {6, 6, C}}},
        PathCase{"M0 0 t 3 3", {{0, 0, M}, {0, 0, C}, {1, 1, C}, {3, 3, C}}},
        // A quadratic curve of three equal points, or on an empty path, adds nothing.
        PathCase{"M2 2 Q 2 2 2 2", {{2, 2, M}}}, PathCase{"Q 1 1 2 2 L 3 3", {{3, 3, L}}},
        // A close returns to the sub-path's start.
        PathCase{"M1 1 L 5 5 Z L 1 0", {{1, 1, M}, {5, 5, L}, {0, 0, Z}, {1, 0, L}}},
        PathCase{"M1 1 l 2 0 z l 1 1", {{1, 1, M}, {3, 1, L}, {0, 0, Z}, {2, 2, L}}},
        PathCase{"M0 0 M 5 5 m 1 1 L 6 6", {{6, 6, M}, {6, 6, L}}},  // moves in a row collapse
        PathCase{"M0 0 L1 1 X 5 5 L 9 9", {{0, 0, M}, {1, 1, L}}},  // another letter stops the reading
        PathCase{"M0 0 L 1 1 2", {{0, 0, M}, {1, 1, L}}},           // a short group ends the command
        PathCase{"M0 0 L1e999 5 L 2 2", {{0, 0, M}}},               // so does a number that is not finite
        PathCase{"   ", {}}, PathCase{"", {}}));

INSTANTIATE_TEST_SUITE_P(
    Arcs, SvgPathData,
    ::testing::Values(
        // A half circle: two segments of a quarter turn (sweep: the angle grows, clockwise on screen).
        PathCase{"M0 0 A 5 5 0 0 1 10 0",
                 {{0, 0, M}, {0, -2.7614, C}, {2.2386, -5, C}, {5, -5, C}, {7.7614, -5, C}, {10, -2.7614, C}, {10, 0, C}}},
        PathCase{"M10 10 a 5 5 0 0 1 10 0",
                 {{10, 10, M}, {10, 7.2386, C}, {12.2386, 5, C}, {15, 5, C}, {17.7614, 5, C}, {20, 7.2386, C}, {20, 10, C}}},
        // Radii that cannot reach the end are scaled up to it.
        PathCase{"M0 0 A 1 -1 0 0 1 10 0",
                 {{0, 0, M}, {0, -2.7614, C}, {2.2386, -5, C}, {5, -5, C}, {7.7614, -5, C}, {10, -2.7614, C}, {10, 0, C}}},
        PathCase{"M0 0 A 5 5 0 0 0 10 0",
                 {{0, 0, M}, {0, 2.7614, C}, {2.2386, 5, C}, {5, 5, C}, {7.7614, 5, C}, {10, 2.7614, C}, {10, 0, C}}},
        // A radius of 0 is a line; an arc ending at its start adds nothing.
        PathCase{"M0 0 A 0 5 0 0 1 10 0", {{0, 0, M}, {10, 0, L}}},
        PathCase{"M3 3 a 5 5 0 0 1 0 0 L 4 4", {{3, 3, M}, {4, 4, L}}},
        // The flags need separators: "0110" is one number, and the group falls short.
        PathCase{"M0 0 A 5 5 0 0110 0", {{0, 0, M}}}));

std::vector<xPathPoint> curveEnds(const std::vector<xPathPoint>& points) {
  std::vector<xPathPoint> ends;
  for (std::size_t i = 3; i < points.size(); i += 3) ends.push_back(points[i]);
  return ends;
}

TEST(SvgArc, TheFlagsPickOneOfFourArcs) {
  // Radius 10 over a chord of 10: the small arc turns 60 degrees, the large one 300.
  const double h = 10 - std::sqrt(75.0);  // how far the small arc bulges from the chord
  const auto smallSweep = pathOf("M0 0 A 10 10 0 0 1 10 0");
  ASSERT_EQ(smallSweep.size(), 4u);  // one segment
  EXPECT_NEAR(smallSweep[3].x, 10, 1e-9);
  EXPECT_NEAR(smallSweep[3].y, 0, 1e-9);
  const auto largeSweep = pathOf("M0 0 A 10 10 0 1 1 10 0");
  ASSERT_EQ(largeSweep.size(), 13u);  // four segments
  EXPECT_NEAR(largeSweep[12].x, 10, 1e-9);
  EXPECT_NEAR(largeSweep[12].y, 0, 1e-9);
  // The large arc's far side lies 2r - h beyond the chord, the small arc's bulge h on its side.
  double lowest = 0;
  for (const xPathPoint& p : curveEnds(largeSweep)) lowest = std::min(lowest, p.y);
  EXPECT_NEAR(lowest, -(20 - h), 1e-9);
  const auto smallOther = pathOf("M0 0 A 10 10 0 0 0 10 0");
  ASSERT_EQ(smallOther.size(), 4u);
  EXPECT_GT(smallOther[1].y, 0);  // bulges the other way
  EXPECT_EQ(pathOf("M0 0 A 10 10 0 1 0 10 0").size(), 13u);
}

TEST(SvgArc, ATurnedEllipse) {
  // rx 10 along the turned x axis, which points down: a half ellipse from (0, 0) to (0, 20).
  const auto points = pathOf("M0 0 A 10 5 90 0 1 0 20");
  ASSERT_EQ(points.size(), 7u);
  EXPECT_NEAR(points[3].x, 5, 1e-9);
  EXPECT_NEAR(points[3].y, 10, 1e-9);
  EXPECT_NEAR(points[6].x, 0, 1e-9);
  EXPECT_NEAR(points[6].y, 20, 1e-9);
}

TEST(SvgArc, AbsurdRadiiLeaveALineOrNothingButNeverBadNumbers) {
  for (const char* data : {"M0 0 A 1e308 1e308 0 0 1 10 0", "M0 0 A 1e-308 1e-308 0 1 1 10 0",
                           "M0 0 A 1e-300 1e300 1e300 0 1 1e6 -1e6"}) {
    for (const xPathPoint& point : pathOf(data)) {
      EXPECT_TRUE(std::isfinite(point.x) && std::isfinite(point.y)) << data;
      EXPECT_LE(std::fabs(point.x), 1e6) << data;
      EXPECT_LE(std::fabs(point.y), 1e6) << data;
    }
  }
}

TEST(SvgPathNode, PointsGoThroughTheNodesTransformTheCurrentPointDoesNot) {
  xSvgPathNode path;
  path.transform = xSvgMatrix{2, 0, 0, 2, 100, 0};
  readSvgPathData("M1 1 l 1 0 q 1 0 1 1", path);
  EXPECT_TRUE(samePoints(path.points, {{102, 2, M}, {104, 2, L}, {105.3333, 2, C}, {106, 2.6667, C}, {106, 4, C}}));
}

}  // namespace
