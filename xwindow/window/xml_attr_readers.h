// Readers that turn attribute values of the toolkit's XML (layouts, SVG icons) into typed values.
//
// Each reader takes the attribute it reads off the element, so the attributes left once every
// reader has run are the ones nothing understood. A reader returns true when the attribute was
// there with a value and `value` took it; an absent or empty attribute leaves `value` as it was
// and gives false (an empty one is removed all the same).
#pragma once

#include <pugixml.hpp>

#include <string>

// A decimal integer read as atoi reads it: leading blanks, an optional sign, digits up to the
// first other character ("12px" gives 12, text without digits 0), saturated to the int range.
bool parseIntAttr(pugi::xml_node element, const char* name, int& value);
// A decimal number read as atof reads it ("1.5em" gives 1.5, text without a number 0), always
// finite: beyond the double range it saturates to the largest double of its sign, "nan" gives 0.
bool parseDoubleAttr(pugi::xml_node element, const char* name, double& value);
// The text as written, except that a text starting with '@' and holding a '/' keeps only what
// follows its first '/' (an id written "@+id/mainwindow" gives "mainwindow").
bool parseStringAttr(pugi::xml_node element, const char* name, std::string& value);
