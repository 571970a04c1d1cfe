// SVG icons loaded into images: the bytes of a compiled resource (or of a file given by absolute
// path) parsed with pugixml into a document that the image then holds (xImage::svg()).
// Input is bounded: at most kMaxSvgBytes, elements at most kMaxSvgDepth deep (xsvg_parsers.h).
// UI thread only.
#pragma once

#include <cstddef>
#include <string>

class xImage;
class xWindowManager;

inline constexpr std::size_t kMaxSvgBytes = 1024 * 1024;

// The window manager whose resources loadSvgImage looks names up in; null (the default) looks
// up nothing. The toolkit's set-up sets it; it must outlive its use.
void setSvgWindowManager(xWindowManager* manager);

// Loads the SVG icon `name` into `image` for the display `scale`. The image first loses its
// bitmap and SVG; then the name's resource (through the window manager's loadNamedResource) is
// parsed, or, when that gives no document and `name` is an absolute path, the file: a bare name
// never reads the working folder. The root element must be `svg`. On success the image holds the
// document with the `svg` element's width and height as its logical size; with the SVG mode
// xSvgRasterizeAtLoad the installed rasteriser runs at once (the SVG stays when it fails).
// Input over kMaxSvgBytes is refused (logged).
bool loadSvgImage(const std::string& name, xImage& image, float scale);
// The same for the SVG text in `bytes` (what loadSvgImage does with a resource's bytes).
bool loadSvgImageFromMemory(const void* bytes, std::size_t size, xImage& image, float scale);

// Scales the image's document by `factor` (its geometry, stroke widths, size) and the image's
// logical size with it; false for an image without SVG.
bool scaleSvgImage(xImage& image, double factor);
