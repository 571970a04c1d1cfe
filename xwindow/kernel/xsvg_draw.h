// Drawing SVG documents through the painter: as vectors on every paint, or once into a bitmap
// that then replaces the image's SVG (rasterising; the SVG mode of xsvg_hooks.h says which).
// Drawing is dispatched by node kind through a registry that the toolkit's set-up fills
// (registerSvgRenderers). The first draw scales a document to its display scale for good.
//
// Shapes draw their fill first, blending, then their stroke (a circle or an ellipse fills inside
// its stroke); coordinates go to whole pixels where the painter takes ints. A draw of a document
// visits at most kMaxSvgDrawVisits nodes and nests at most kMaxSvgDrawNesting levels (each use
// adds one): what lies beyond is skipped and "Dead loop break at <file> <line>" logged.
// UI thread only.
#pragma once

#include "xwindow/kernel/xsvg_document.h"

class xImage;
class xPainter;

inline constexpr long kMaxSvgDrawVisits = 1000000;
inline constexpr int kMaxSvgDrawNesting = 128;
// Bitmaps are made only up to this many pixels a side; larger SVG images draw as vectors.
inline constexpr int kMaxSvgRasterSide = 8192;

// Draws one node of a document; true when it drew.
using xSvgDrawFunction = bool (*)(xSvgNode& node, xPainter& painter);

// Registers `function` for nodes of `kind` (xSvgNodeKind); a null function is refused (false).
// A kind registered already is replaced (logged as an error).
bool registerSvgDrawFunction(int kind, xSvgDrawFunction function);
// Draws `node` with the function of its kind; false for a null node or a kind without one
// (gradients, defs and what lies under a defs are never drawn).
bool drawSvgNode(xSvgNode* node, xPainter& painter);

// Draws the document from the painter's origin: nothing for a null node or one that is not a
// document. The first draw scales the tree by `scale` (later draws use it as it is).
void drawSvgDocument(xSvgNode* node, xPainter& painter, float scale);

// Turns the image's SVG into a bitmap of its pixel size drawn at its scale; the SVG is dropped.
// False, leaving the image as it was, when it has no SVG, a scale of 0 or less, or a pixel size
// below 1 or above kMaxSvgRasterSide. The application hands it to setSvgRasterizer.
bool rasterizeSvgImage(xImage& image);

// The toolkit's set-up: registers the draw functions of rect, path, circle, ellipse, line,
// polyline, polygon, g, the document and use; installs the document drawing as the painter's SVG
// drawing; sets the holders' pixel size to the logical size x scale, truncated.
void registerSvgRenderers();
