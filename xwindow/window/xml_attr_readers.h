// Readers that turn attribute values of the toolkit's XML (layouts, SVG icons) into typed values.
//
// Each reader takes the attribute it reads off the element, so the attributes left once every
// reader has run are the ones nothing understood. A reader returns true when the attribute was
// there with a value and `value` took it; an absent or empty attribute leaves `value` as it was
// and gives false (an empty one is removed all the same). A word a reader does not know is logged
// as a warning ("Unknow ... value:%s"), is removed, and leaves `value` as it was (false).
#pragma once

#include <pugixml.hpp>

#include <string>

#include "xwindow/kernel/xgeometry.h"

class xDrawable;
class xImage;

// A decimal integer read as atoi reads it: leading blanks, an optional sign, digits up to the
// first other character ("12px" gives 12, text without digits 0), saturated to the int range.
bool parseIntAttr(pugi::xml_node element, const char* name, int& value);
// A decimal number read as atof reads it ("1.5em" gives 1.5, text without a number 0), always
// finite: beyond the double range it saturates to the largest double of its sign, "nan" gives 0.
bool parseDoubleAttr(pugi::xml_node element, const char* name, double& value);
// The text as written, except that a text starting with '@' and holding a '/' keeps only what
// follows its first '/' (an id written "@+id/mainwindow" gives "mainwindow").
bool parseStringAttr(pugi::xml_node element, const char* name, std::string& value);

// "true" or "false".
bool parseBoolAttr(pugi::xml_node element, const char* name, bool& value);
// "true", "false" or "auto": 1, 0, -1.
bool parseTriStateAttr(pugi::xml_node element, const char* name, int& value);
// "wrap_content", "match_parent" (or "fill_parent"), "custom", else a number as parseIntAttr reads
// it (xLayoutSize, LayoutParams.h).
bool parseSizeAttr(pugi::xml_node element, const char* name, int& value);
// A colour: '#' and six hexadecimal digits (red, green, blue) or eight (alpha first), at least 7
// characters in all. The digits are scanned as "%x" (at most 8 of them): alpha is the top byte
// when the text is 9 characters long, else 255; a text that does not scan gives black with that
// alpha. Any other text is no colour: it stays on the element for the next reader (false).
bool parseColorAttr(pugi::xml_node element, const char* name, xColor& value);
// Gravity tokens separated by '|', blanks around each ignored ("top | center_horizontal"); each
// ORs its bit into the word (gravity.h), "center" sets it to exactly 0x22 (later tokens still add
// theirs). An unknown (or empty) token is logged and skipped; when no token gave a bit, `value`
// stays and the result is false.
bool parseGravityAttr(pugi::xml_node element, const char* name, int& value);
// "vertical" or "horizontal": 0, 1.
bool parseOrientationAttr(pugi::xml_node element, const char* name, int& value);
// "visible", "invisible" or "gone": 1, 0, 2.
bool parseVisibilityAttr(pugi::xml_node element, const char* name, int& value);
// "left,top,width,height" scanned as "%d,%d,%d,%d": (left, top, left + width, top + height),
// saturated to the int range; all zeros when the text is not four numbers.
bool parseRectAttr(pugi::xml_node element, const char* name, xRect& value);

// Pictures are loaded through the current window manager (xWindowManager.h) at scale 1; without
// one, or when the picture does not load, `value` stays and the result is false.

// An image name.
bool parseImageAttr(pugi::xml_node element, const char* name, xImage& value);
// A colour (the drawable holds it), else an image name (the drawable holds the picture).
bool parseDrawableOrImageAttr(pugi::xml_node element, const char* name, xDrawable& value);
// A colour into `drawable`, else the text into `text` as parseStringAttr reads it; loads nothing.
bool parseDrawableAttr(pugi::xml_node element, const char* name, xDrawable& drawable, std::string& text);
