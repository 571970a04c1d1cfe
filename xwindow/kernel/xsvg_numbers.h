// How the SVG layer reads numbers out of attribute values (point lists, transforms, path data),
// and the bounds every coordinate and size it keeps stays within.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// Coordinates and sizes are cut to +-1,000,000 before they are kept or turned into an int: a
// hostile icon cannot overflow an int (undefined behaviour) or Cairo's fixed point (about +-8 M).
inline constexpr double kSvgCoordinateLimit = 1000000;

// `value` cut to +-kSvgCoordinateLimit; NaN gives 0.
double clampSvgCoordinate(double value);
// clampSvgCoordinate, then truncated towards zero as the design's int conversions are.
int svgToInt(double value);

// Reads one number at `pos` and moves `pos` past it: an optional sign, digits, an optional "."
// and digits, an optional "e" with an optional sign and digits, at most 255 characters (a longer
// run of digits goes on as the next number). Text holding no digits reads as 0. May give an
// infinity for a huge exponent.
double readSvgNumber(std::string_view text, std::size_t& pos);

// Reads numbers from `pos` onwards and appends them to `numbers`: white space is skipped; while
// the next character is a digit, "+", "-" or ".", a number is read, followed by white space, at
// most one ",", and white space again. It stops at any other character, which `pos` is left on,
// and at a number that is not finite, which ends the list (`pos` is left on that number).
void readSvgNumberList(std::string_view text, std::size_t& pos, std::vector<double>& numbers);

// True for the characters the design counts as white space between numbers and commands.
bool isSvgSpace(char c);
