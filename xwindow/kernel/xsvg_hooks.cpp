/*
 * Holds one process-wide slot for each hook between image code and the SVG layer, plus the draw
 * mode. Setters overwrite their slot without a check or a lock; a getter gives null until
 * something is installed, so callers test it first.
 */
#include "xwindow/kernel/xsvg_hooks.h"

namespace {

xSvgLoader g_loader = nullptr;
xSvgImageDrawer g_drawer = nullptr;
xSvgRasterizer g_rasterizer = nullptr;
xSvgPixelSize g_size = nullptr;
int g_drawMode = xSvgDrawVectors;

}  // namespace

void setSvgLoader(xSvgLoader loader) { g_loader = loader; }
xSvgLoader svgLoader() { return g_loader; }
void setSvgDrawHook(xSvgImageDrawer drawer) { g_drawer = drawer; }
xSvgImageDrawer svgDrawHook() { return g_drawer; }
void setSvgRasterizer(xSvgRasterizer rasterizer) { g_rasterizer = rasterizer; }
xSvgRasterizer svgRasterizer() { return g_rasterizer; }
void setSvgSizeHook(xSvgPixelSize size) { g_size = size; }
xSvgPixelSize svgSizeHook() { return g_size; }
void setSvgDrawMode(int mode) { g_drawMode = mode; }
int svgDrawMode() { return g_drawMode; }
