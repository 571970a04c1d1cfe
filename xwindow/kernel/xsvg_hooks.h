// Where the SVG layer plugs into image loading and drawing. Every hook is empty until the SVG
// layer installs it: without them a name containing ".svg" loads as a bitmap file, an SVG image
// measures 0 x 0 and draws nothing. UI thread only; installed at start-up.
#pragma once

#include <string>

#include "xwindow/kernel/xgeometry.h"

class xImage;
class xPainter;
class xSvgImage;  // the SVG holder of an image, defined by the SVG layer

// Loads the SVG file `name` into `image` for the display `scale`; true on success.
using xSvgLoader = bool (*)(const std::string& name, xImage& image, float scale);
// Draws the holder's document through `painter`, at the holder's scale, from the painter's
// origin (the painter has moved it to the destination's top-left).
using xSvgImageDrawer = void (*)(xSvgImage& svg, xPainter& painter);
// Turns the image's SVG into a bitmap of its pixel size (the SVG is dropped); true on success.
using xSvgRasterizer = bool (*)(xImage& image);
// The holder's size in pixels.
using xSvgPixelSize = xPoint (*)(const xSvgImage& svg);

// How SVG images are drawn.
enum xSvgDrawModeValue : int {
  xSvgDrawVectors = 0,      // on every paint (so is any value without a name here)
  xSvgRasterizeAtLoad = 1,  // the loader runs the rasteriser at once
  xSvgRasterizeAtDraw = 2,  // the painter runs it at the first draw, vectors when it fails
};

void setSvgLoader(xSvgLoader loader);
xSvgLoader svgLoader();
void setSvgDrawHook(xSvgImageDrawer drawer);
xSvgImageDrawer svgDrawHook();
void setSvgRasterizer(xSvgRasterizer rasterizer);
xSvgRasterizer svgRasterizer();
void setSvgSizeHook(xSvgPixelSize size);
xSvgPixelSize svgSizeHook();
// 0 (vectors) until set.
void setSvgDrawMode(int mode);
int svgDrawMode();
