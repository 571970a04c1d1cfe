// The SVG element parsers: one per element name in a process-wide registry that the toolkit's
// set-up fills (registerSvgParsers). Each parser makes the element's node, appends it to its
// parent and reads its attributes (each read attribute is taken off the element). UI thread only.
#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <string>

#include "xwindow/kernel/xsvg_document.h"

// Elements nest at most this deep (the `svg` element is level 1); deeper ones are skipped with a
// warning, so no walk over a tree recurses further.
inline constexpr int kMaxSvgDepth = 64;

// A gradient keeps at most this many stops (the rest are ignored, with a warning): Cairo takes
// each stop in time linear in those before it, and every fill with the gradient pays that again.
inline constexpr std::size_t kMaxSvgGradientStops = 64;

// Makes the node of `element` under `parent` and returns it; null when the element makes none.
// The node belongs to `parent`, or to the caller when `parent` is null.
using xSvgParser = xSvgNode* (*)(pugi::xml_node element, xSvgGroupNode* parent);

// Registers `parser` for the element `name`; a null parser is refused (false). A name registered
// already is replaced (logged as an error).
bool registerSvgParser(const std::string& name, xSvgParser parser);

// The registered parser's node for `element` under `parent` (see xSvgParser); null for a name
// without a parser.
xSvgNode* parseSvgElement(const std::string& name, pugi::xml_node element, xSvgGroupNode* parent);

// The toolkit's set-up: registers the parsers of svg, rect, path, circle, ellipse, line,
// polyline, polygon, defs, g, linearGradient and use, and installs loadSvgImage (xsvg_image.h) as
// the image layer's SVG loader with the holder's pixel size as the image's size.
void registerSvgParsers();
