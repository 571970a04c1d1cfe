/*
 * Turns attribute text into doubles and supplies the bounds for them. readSvgNumberList walks the
 * text with a position it shares with readSvgNumber, which moves it past each number. Neither
 * reader clamps: the limits come from clampSvgCoordinate and svgToInt.
 */
#include "xwindow/kernel/xsvg_numbers.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

constexpr std::size_t kMaxNumberLength = 255;
// Up to this many characters a number is exact as an integer of its digits (fits an int).
constexpr std::size_t kMaxIntegerLength = 9;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool startsNumber(char c) { return isDigit(c) || c == '+' || c == '-' || c == '.'; }

}  // namespace

double clampSvgCoordinate(double value) {
  // NaN fails both comparisons below, so without this test it would pass through and svgToInt
  // would cast it, which is undefined.
  if (std::isnan(value)) return 0;
  if (value > kSvgCoordinateLimit) return kSvgCoordinateLimit;
  if (value < -kSvgCoordinateLimit) return -kSvgCoordinateLimit;
  return value;
}

int svgToInt(double value) { return static_cast<int>(clampSvgCoordinate(value)); }

bool isSvgSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

double readSvgNumber(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  const std::size_t end = std::min(text.size(), start + kMaxNumberLength);
  std::size_t at = start;
  auto take = [&](auto accepts) {
    const std::size_t from = at;
    while (at < end && accepts(text[at])) ++at;
    return at - from;
  };
  bool negative = false;
  if (at < end && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  take(isDigit);
  std::size_t fractionDigits = 0;
  if (at < end && text[at] == '.') {
    ++at;
    fractionDigits = take(isDigit);
  }
  bool exponent = false;
  if (at < end && text[at] == 'e') {
    exponent = true;
    ++at;
    if (at < end && (text[at] == '+' || text[at] == '-')) ++at;
    take(isDigit);
  }
  pos = at;
  const std::string_view number = text.substr(start, at - start);
  // strtod needs a terminated string, which a view is not, hence the copy. Shorter text takes the
  // digit loop instead: "-12.5" gives digits 125 and one fraction digit, so 125 / 10, negated.
  if (exponent || number.size() > kMaxIntegerLength) {
    const std::string copy(number);
    return std::strtod(copy.c_str(), nullptr);
  }
  long digits = 0;
  for (char c : number) {
    if (isDigit(c)) digits = digits * 10 + (c - '0');
  }
  const double value = static_cast<double>(digits) / std::pow(10.0, static_cast<double>(fractionDigits));
  return negative ? -value : value;
}

void readSvgNumberList(std::string_view text, std::size_t& pos, std::vector<double>& numbers) {
  auto skipSpace = [&] {
    while (pos < text.size() && isSvgSpace(text[pos])) ++pos;
  };
  skipSpace();
  // A sign or a second point starts a new number without a separator: "1-2" reads as 1 and -2,
  // "1.5.5" as 1.5 and 0.5. The accepted first character is always consumed, so the loop moves on.
  while (pos < text.size() && startsNumber(text[pos])) {
    const std::size_t start = pos;
    const double number = readSvgNumber(text, pos);
    if (!std::isfinite(number)) {
      pos = start;
      return;
    }
    numbers.push_back(number);
    skipSpace();
    if (pos < text.size() && text[pos] == ',') ++pos;
    skipSpace();
  }
}
