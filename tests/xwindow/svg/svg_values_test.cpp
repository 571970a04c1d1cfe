// The SVG layer's value rules: numbers and number lists, the coordinate bound, colours, paints
// and transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/xgeometry_print.h"
#include "xwindow/kernel/xsvg_attributes.h"
#include "xwindow/kernel/xsvg_numbers.h"

namespace {

// One text with the numbers expected from it and the offset at which reading ends, so a case can
// tell a list that was read through from one that was cut short.
struct NumberListCase {
  std::string text;
  std::vector<double> numbers;
  std::size_t stopsAt;  // where the reader leaves the text
};
void PrintTo(const NumberListCase& c, std::ostream* out) { *out << ::testing::PrintToString(c.text); }

class SvgNumberList : public ::testing::TestWithParam<NumberListCase> {};

// The position is passed in as the start and comes back as the end. The count is asserted before
// the loop because the loop indexes the expected numbers by the actual size.
TEST_P(SvgNumberList, ReadsTheNumbersAndStopsWhereTheListEnds) {
  const NumberListCase& c = GetParam();
  std::vector<double> numbers;
  std::size_t pos = 0;
  readSvgNumberList(c.text, pos, numbers);
  ASSERT_EQ(numbers.size(), c.numbers.size()) << c.text;
  for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_DOUBLE_EQ(numbers[i], c.numbers[i]) << c.text << " #" << i;
  EXPECT_EQ(pos, c.stopsAt) << c.text;
}

// In "10-5" the sign starts a new number without any separator, and in "1.5.5" the second point
// does, giving 1.5 and 0.5. Trailing blanks are consumed: "3 z" stops at 2, on the letter. The
// comma in "1,,2" is consumed too, so that list stops at 2, on the second comma.
INSTANTIATE_TEST_SUITE_P(
    Cases, SvgNumberList,
    ::testing::Values(NumberListCase{"12", {12}, 2}, NumberListCase{"  -3.5 ", {-3.5}, 7},
                      NumberListCase{"+.5", {0.5}, 3}, NumberListCase{"1e3", {1000}, 3},
                      NumberListCase{"1.5e-2", {0.015}, 6},
                      // Nine characters are computed from the digits, ten go through strtod.
                      NumberListCase{"-12345.67", {-12345.67}, 9},
                      NumberListCase{"1234567890", {1234567890}, 10},
                      NumberListCase{"10-5", {10, -5}, 4}, NumberListCase{"1.5.5", {1.5, 0.5}, 5},
                      NumberListCase{"1,2 , 3", {1, 2, 3}, 7},
                      // One comma between numbers; a second ends the list on it.
                      NumberListCase{"1,,2", {1}, 2},
                      // "E" is not the exponent: the list ends on it.
                      NumberListCase{"2E3", {2}, 1}, NumberListCase{"3 z", {3}, 2},
                      NumberListCase{"x1", {}, 0}, NumberListCase{"", {}, 0},
                      // A number that is not finite ends the list where it starts.
                      NumberListCase{"1e999 2", {}, 0}, NumberListCase{"3 -1e999 4", {3}, 2},
                      NumberListCase{"NaN 1", {}, 0}));

// 300 digits are cut into a number of 255 digits and one of the 45 left over. A run of n ones is
// about 1.11e(n-1), hence the exponents 254 and 44. The cut leaves nothing unread, so the position
// ends at 300.
TEST(SvgNumbers, ANumberTakesAtMost255Characters) {
  const std::string digits(300, '1');
  std::vector<double> numbers;
  std::size_t pos = 0;
  readSvgNumberList(digits, pos, numbers);
  ASSERT_EQ(numbers.size(), 2u);
  // The ratio is compared with 1, since an absolute tolerance would mean nothing at a size of
  // 1e254.
  EXPECT_NEAR(numbers[0] / 1.111111111111111e254, 1, 1e-12);
  EXPECT_NEAR(numbers[1] / 1.111111111111111e44, 1, 1e-12);
  EXPECT_EQ(pos, digits.size());
}

// Out-of-range values, infinities included, go to the nearer bound, and a NaN becomes 0. The
// conversion to int keeps the same bound, because casting 1e300 to int directly would be undefined
// behaviour. Within the bound it cuts toward zero, so -2.7 gives -2 and not -3.
TEST(SvgNumbers, CoordinatesStayWithinAMillionAndIntsNeverOverflow) {
  EXPECT_EQ(clampSvgCoordinate(2e6), 1e6);
  EXPECT_EQ(clampSvgCoordinate(-std::numeric_limits<double>::infinity()), -1e6);
  EXPECT_EQ(clampSvgCoordinate(std::nan("")), 0);
  EXPECT_EQ(clampSvgCoordinate(-12.5), -12.5);
  EXPECT_EQ(svgToInt(1e300), 1000000);
  EXPECT_EQ(svgToInt(-2.7), -2);
  EXPECT_EQ(svgToInt(std::nan("")), 0);
}

// The value counts only when the text parses; the rejected cases just carry a 0 there.
struct ColorCase {
  std::string text;
  bool parses;
  std::uint32_t value;
};
void PrintTo(const ColorCase& c, std::ostream* out) { *out << ::testing::PrintToString(c.text); }

class SvgColor : public ::testing::TestWithParam<ColorCase> {};

TEST_P(SvgColor, Parses) {
  const ColorCase& c = GetParam();
  // A recognisable start value shows that rejected text leaves the caller's colour untouched. Had
  // a failed parse written black or half a colour, the second check would catch it.
  xColor color{0x12345678u};
  EXPECT_EQ(parseSvgColor(c.text, color), c.parses) << c.text;
  EXPECT_EQ(color, (xColor{c.parses ? c.value : 0x12345678u})) << c.text;
}

// Every accepted colour comes out with alpha FF. In "rgb(300,-5,128)" the parts become FF, 00 and
// 80. Without the clamp, 300 is 0x12C and its upper bit would run into the alpha channel.
INSTANTIATE_TEST_SUITE_P(
    Cases, SvgColor,
    ::testing::Values(ColorCase{"#FF8000", true, 0xFFFF8000u}, ColorCase{"#ff8000", true, 0xFFFF8000u},
                      // The alpha of the long form is not kept.
                      ColorCase{"#80112233", true, 0xFF112233u}, ColorCase{"#12345", false, 0},
                      ColorCase{"#GG0000", false, 0}, ColorCase{"#1234567", false, 0},
                      ColorCase{"rgb(1,2,3)", true, 0xFF010203u},
                      ColorCase{"rgb(10, 20, 30)", true, 0xFF0A141Eu},
                      // Components are clamped: nothing spills into another channel.
                      ColorCase{"rgb(300,-5,128)", true, 0xFFFF0080u},
                      ColorCase{"rgb(99999999999,0,0)", true, 0xFFFF0000u}, ColorCase{"rgb(10,200)", false, 0},
                      ColorCase{"rgb(1,2,3", false, 0}, ColorCase{"red", false, 0}, ColorCase{"", false, 0}));

// Starts from a default matrix, which has to be the identity: the empty transform is expected to
// map (3, 4) to itself.
xPointF mapped(const std::string& transform, xPointF point) {
  xSvgMatrix matrix;
  applySvgTransform(transform, matrix);
  return matrix.map(point);
}

// A transform, a point to send through it and where that point must land. Checking points rather
// than matrix entries also covers the order in which the items are combined.
struct TransformCase {
  std::string transform;
  xPointF from;
  xPointF to;
};
void PrintTo(const TransformCase& c, std::ostream* out) {
  *out << ::testing::PrintToString(c.transform) << " at " << c.from.x << "," << c.from.y;
}

class SvgTransform : public ::testing::TestWithParam<TransformCase> {};

// The small tolerance is for angles such as 45 degrees, whose sine and cosine cannot be held
// exactly in a double.
TEST_P(SvgTransform, MapsThePoint) {
  const TransformCase& c = GetParam();
  const xPointF result = mapped(c.transform, c.from);
  EXPECT_NEAR(result.x, c.to.x, 1e-9) << c.transform;
  EXPECT_NEAR(result.y, c.to.y, 1e-9) << c.transform;
}

// The six matrix numbers run column by column: for (1, 1), x is 1 + 3 + 5 = 9 and y is 2 + 4 + 6 =
// 12. In "scale(2,2) translate(10,20)" the point is moved first, to (11, 21), and then doubled to
// (22, 42); the other order doubles first and gives (12, 22).
INSTANTIATE_TEST_SUITE_P(
    Keywords, SvgTransform,
    ::testing::Values(TransformCase{"", {3, 4}, {3, 4}},
                      TransformCase{"matrix(1 2 3 4 5 6)", {1, 1}, {9, 12}},
                      TransformCase{"matrix(1 2 3 4 5)", {1, 1}, {1, 1}},  // too few: no change
                      TransformCase{"translate(10,20)", {1, 1}, {11, 21}},
                      TransformCase{"translate(10)", {1, 1}, {1, 1}},
                      TransformCase{"scale(2,3)", {1, 1}, {2, 3}}, TransformCase{"scale(2)", {1, 1}, {1, 1}},
                      // Each item applies to the coordinates the items after it give.
                      TransformCase{"translate(10,20) scale(2,2)", {1, 1}, {12, 22}},
                      TransformCase{"scale(2,2) translate(10,20)", {1, 1}, {22, 42}},
                      TransformCase{"rotate(90)", {1, 0}, {0, 1}}, TransformCase{"rotate(-270)", {1, 0}, {0, 1}},
                      TransformCase{"rotate(180)", {1, 2}, {-1, -2}}, TransformCase{"rotate(270)", {1, 0}, {0, -1}},
                      TransformCase{"rotate(-90)", {1, 0}, {0, -1}},
                      TransformCase{"rotate(45 100 100)", {1, 0}, {M_SQRT1_2, M_SQRT1_2}},
                      TransformCase{"rotate(0)", {5, 6}, {5, 6}}, TransformCase{"skewX(45)", {0, 2}, {2, 2}},
                      TransformCase{"skewY(45)", {2, 0}, {2, 2}},
                      // Text that starts no keyword is skipped; so is a keyword without "(" at once.
                      TransformCase{"junk, translate(1 1);;scale (5,5) x", {0, 0}, {1, 1}}));

// Compared without a tolerance on purpose. The cosine of a rounded pi/2 is about 6e-17 and not 0,
// so quarter turns computed plainly through sine and cosine would leave small remainders in b and
// c.
TEST(SvgTransform, QuarterTurnsAreExact) {
  xSvgMatrix matrix;
  applySvgTransform("rotate(90) rotate(90) rotate(90) rotate(90)", matrix);
  EXPECT_EQ(matrix.a, 1);
  EXPECT_EQ(matrix.b, 0);
  EXPECT_EQ(matrix.c, 0);
  EXPECT_EQ(matrix.d, 1);
}

// The product of the two scales overflows to infinity, and the mapped point must still come out
// finite, with the sign of each coordinate kept.
TEST(SvgTransform, HugeFactorsMapToTheCoordinateBound) {
  EXPECT_EQ(mapped("scale(1e308,1e308) scale(1e308,1e308)", {1, -1}), (xPointF{1e6, -1e6}));
  // inf - inf: not a number, taken as 0.
  EXPECT_EQ(mapped("matrix(1e308 0 -1e308 0 0 0)", {10, 10}), (xPointF{0, 0}));
}

}  // namespace
