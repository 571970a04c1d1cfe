// The attributes every SVG element may carry (id, opacity, stroke, fill, fill rule, transform)
// and the value rules behind them. Each attribute is read with the toolkit's XML attribute
// readers, which take it off the element.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

#include "xwindow/kernel/xgeometry.h"
#include "xwindow/kernel/xsvg_document.h"

// "#RRGGBB", "#AARRGGBB", or a text of at least 10 characters containing "rgb" whose characters
// from the fifth to the one before last are at least three comma-separated integers ("rgb(r,g,b)";
// each clamped to 0..255). The colour is always opaque: the alpha of the long form is not kept.
// False, leaving `color` as it was, for anything else.
bool parseSvgColor(std::string_view text, xColor& color);

// A paint: the colour attribute's value `colorText` (null when absent) with the opacity attribute
// `opacityName` of `element`, over the current `color`. "none" counts as present and changes
// nothing (the opacity attribute is not read); otherwise a colour that parses replaces `color`
// and an opacity (clamped to 0..1) sets its alpha to int(opacity x 255). True when present: the
// colour parsed or the opacity attribute was there.
bool readSvgPaint(const std::string* colorText, pugi::xml_node element, const char* opacityName, xColor& color);

// Applies the items of a transform list to `matrix`, left to right: "matrix(" (6 numbers),
// "rotate(" (degrees), "scale(" (2 numbers), "skewX(", "skewY(" (degrees), "translate(" (2
// numbers), each followed by its numbers and ")". An item with too few numbers changes nothing;
// text that starts no keyword is skipped a character at a time.
void applySvgTransform(std::string_view text, xSvgMatrix& matrix);

// Reads, in this order, "id", "opacity", "stroke" with "stroke-opacity", "stroke-width",
// "fill-rule", "fill" with "fill-opacity" (or a fill "url(#id)" naming a gradient, whose stops
// the node then shares) and "transform" into `node`, which already has its parent.
void readSvgCommonAttributes(pugi::xml_node element, xSvgNode& node);
