// The drawing surface every view ends on, and the shapes it takes.
//
// Coordinates are surface pixels with the pixel grid of the design: a pixel's centre lies on its
// integer coordinate. So `drawRect` covers (width + 1) x (height + 1) pixels, a rounded rectangle
// stays inside width x height, a 1-pixel line covers both end points, and a circle of radius r
// around (cx, cy) spans the pixels [cx - r, cx + r). Axis-aligned fills (`fillRect`,
// `fillRectCopy`, `fillGradientRect`) and images cover exactly [left, right) x [top, bottom).
//
// Colours are xColor values (not premultiplied). Only circles, ellipses, rounded rectangles,
// polygons, paths and the image-filled rounded rectangle are anti-aliased. Shapes of zero or
// negative size draw nothing. Drawing outside a paint (between beginPaint and endPaint) does
// nothing. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "xwindow/kernel/text_renderer.h"
#include "xwindow/kernel/xgeometry.h"
#include "xwindow/kernel/xregion.h"

class xImage;

// One point of a path.
struct xPathPoint {
  enum Kind : int {
    kMove = 0,   // starts a new sub-path here
    kLine = 1,   // a line from the current point
    kCurve = 2,  // one of three in a row: control, control, end of a cubic Bezier
    kClose = 3,  // closes the current sub-path; its coordinates are not used
  };
  double x = 0;
  double y = 0;
  int kind = kMove;
};

// One colour stop of a gradient; `offset` from 0 to 1.
struct xGradientStop {
  float offset = 0;
  xColor color;
};

// How a gradient runs over the filled rectangle.
enum xGradientMode : int {
  xGradientLeftToRight = 0,
  xGradientTopToBottom = 1,
  xGradientTopLeftToBottomRight = 2,  // equal colour along the other diagonal
  xGradientTopRightToBottomLeft = 3,
};

// Fill rules of polygons and paths.
enum xFillMode : int {
  xFillAlternate = 0,  // even-odd
  xFillWinding = 1,    // non-zero
};

class xScreen {
 public:
  virtual ~xScreen() = default;

  virtual void beginPaint() = 0;
  virtual void endPaint() = 0;
  // Shows what this paint drew in the window; true when the window was updated.
  virtual bool present() = 0;
  // The region (cut to the surface) becomes the clip; with `markDirty` it is also added to what
  // this paint has drawn.
  virtual void setClipRegion(const xRegion& region, bool markDirty) = 0;

  // Replaces the pixels (a transparent colour clears them).
  virtual void fillRectCopy(const xRect& rect, xColor color) = 0;
  // Blends over the pixels. Both fills use the gradient instead of `color` while one is set.
  virtual void fillRect(const xRect& rect, xColor color) = 0;
  // `direction` 1 runs left to right, any other value top to bottom.
  virtual void fillGradientRect(const xRect& rect, xColor first, xColor second, int direction) = 0;
  // Replaces the pixels when `color` is opaque, else blends.
  virtual void drawRect(const xRect& rect, xColor color) = 0;
  virtual void drawLine(const xPoint& from, const xPoint& to, xColor color) = 0;
  virtual void drawCircle(int cx, int cy, int radius, xColor color) = 0;
  virtual void fillCircle(int cx, int cy, int radius, xColor color) = 0;
  virtual void drawEllipse(int cx, int cy, int rx, int ry, xColor color) = 0;
  virtual void fillEllipse(int cx, int cy, int rx, int ry, xColor color) = 0;
  // A radius of 0 gives square corners.
  virtual void fillRoundRect(const xRect& rect, int radius, xColor color) = 0;
  virtual void drawRoundRect(const xRect& rect, int radius, xColor color) = 0;
  virtual void drawRoundRectXY(const xRect& rect, int rx, int ry, xColor color) = 0;
  virtual void fillRoundRectXY(const xRect& rect, int rx, int ry, xColor color) = 0;
  // Fills the rounded rectangle with the image's bitmap stretched over `rect`.
  virtual void fillRoundRectImage(const xRect& rect, int radius, const xImage& image) = 0;
  virtual void drawPolyline(const std::vector<xPointF>& points, xColor color) = 0;
  virtual void drawPolygon(const std::vector<xPointF>& points, xColor color) = 0;
  virtual void fillPolygon(const std::vector<xPointF>& points, xColor color) = 0;
  virtual void drawPath(const std::vector<xPathPoint>& path, xColor color) = 0;
  virtual void fillPath(const std::vector<xPathPoint>& path, xColor color) = 0;

  // The whole bitmap into `rect`; a nine-patch image is stretched cell by cell.
  virtual void drawImage(const xRect& rect, const xImage& image) = 0;
  virtual void drawImageOpaque(const xRect& rect, const xImage& image) = 0;
  // `source` (bitmap pixels) scaled into `dest`, bilinear, edges repeated outwards.
  virtual void drawImagePart(const xRect& dest, const xImage& image, const xRect& source) = 0;

  // Text through the text renderer: top-aligned in `rect`, wrapped to its width; flags & 2
  // centres, else & 4 aligns right.
  virtual void drawText(const xRect& rect, const std::string& text, int flags, const xFont& font,
                        xColor color) = 0;
  // Text scrolled by `offset` and clipped to `rect`; nothing when the offset passes the text.
  virtual void drawTextEx(const xRect& rect, const std::string& text, int flags,
                          const xPoint& offset, const xFont& font, xColor color) = 0;

  // A value stored for callers (list styles keep a line style in it); not applied. Default 1.
  virtual void setAuxState(int value) = 0;
  virtual int getAuxState() = 0;
  // Stroke width in pixels. Default 1.
  virtual void setLineWidth(int width) = 0;
  virtual int getLineWidth() = 0;
  // xFillMode of polygons and paths. Default alternate.
  virtual void setFillMode(int mode) = 0;
  virtual int getFillMode() = 0;
  // Fills use these stops (each at its offset, the end colours repeated beyond them) in the
  // xGradientMode `mode` until the gradient is cleared. No stops: solid fills.
  virtual void setGradient(const std::vector<xGradientStop>& stops, int mode) = 0;
  virtual void clearGradient() = 0;

  // `image` gets a copy of the surface's pixels (opaque unless the window is layered); false when
  // there is nothing to copy.
  virtual bool captureWindow(xImage& image) = 0;
  virtual int width() = 0;
  virtual int height() = 0;
};
