// The drawing context of one view's paint: a borrowed surface, the paint's clip region (surface
// pixels) and an origin added to every coordinate the view gives. Calls on a rectangle are
// skipped when no rectangle of the clip meets it; lines and shapes given by points are not tested
// (the surface clips them). Without a surface every call does nothing and getters return 0.
//
// Images draw as their bitmap; an SVG image without one is first rasterised when the SVG mode
// asks for it (xsvg_hooks.h) and otherwise drawn as vectors from the rectangle's top-left.
// UI thread only.
#pragma once

#include <string>
#include <vector>

#include "xwindow/kernel/xdrawable.h"
#include "xwindow/kernel/ximage.h"
#include "xwindow/kernel/xregion.h"
#include "xwindow/kernel/xscreen.h"

// Modes of xPainter::setClip.
enum xClipMode : int {
  xClipWholeScreen = 0,  // the clip becomes the whole surface
  xClipReplace = 1,      // the clip becomes the rectangle
  xClipIntersect = 2,    // the clip is cut to the rectangle
  xClipUnite = 3,        // the rectangle is added to the clip
};

class xPainter {
 public:
  // The origin is `rect`'s top-left; the clip is `clip`, set on the surface and marked dirty
  // there. `screen` may be null.
  xPainter(xScreen* screen, const xRect& rect, const xRegion& clip);

  xScreen* screen() const { return screen_; }
  xPoint origin() const { return {originX_, originY_}; }
  const xRegion& clip() const { return clip_; }

  void setOrigin(const xPoint& origin);
  // `rect` is in surface pixels (the origin is not added); an xClipMode. Other modes do nothing.
  void setClip(const xRect& rect, int mode, bool markDirty);
  // The clip becomes `region` (not marked dirty).
  void setClipRegion(const xRegion& region);
  // True when no rectangle of the clip meets `rect` (surface pixels).
  bool isClippedOut(const xRect& rect) const;

  int getAuxState() const;
  void setAuxState(int value);
  int getLineWidth() const;
  void setLineWidth(int width);
  int getFillMode() const;
  void setFillMode(int mode);
  void setGradient(const std::vector<xGradientStop>& stops, int mode);
  void clearGradient();

  void fillRect(const xRect& rect, xColor color);
  void fillRectCopy(const xRect& rect, xColor color);
  void drawRect(const xRect& rect, xColor color);
  void fillRoundRect(const xRect& rect, int radius, xColor color);
  void drawRoundRect(const xRect& rect, int radius, xColor color);
  void drawRoundRectXY(const xRect& rect, int rx, int ry, xColor color);
  void fillRoundRectXY(const xRect& rect, int rx, int ry, xColor color);
  void fillRoundRectImage(const xRect& rect, int radius, const xImage& image);
  void drawText(const xRect& rect, const std::string& text, int flags, const xFont& font, xColor color);
  void drawTextEx(const xRect& rect, const std::string& text, int flags, const xPoint& scrollOffset,
                  const xFont& font, xColor color);

  void drawLine(const xPoint& from, const xPoint& to, xColor color);
  void drawCircle(int cx, int cy, int radius, xColor color);
  void fillCircle(int cx, int cy, int radius, xColor color);
  void drawEllipse(int cx, int cy, int rx, int ry, xColor color);
  void fillEllipse(int cx, int cy, int rx, int ry, xColor color);
  void drawPolyline(const std::vector<xPointF>& points, xColor color);
  void drawPolygon(const std::vector<xPointF>& points, xColor color);
  void fillPolygon(const std::vector<xPointF>& points, xColor color);
  void drawPath(const std::vector<xPathPoint>& path, xColor color);
  void fillPath(const std::vector<xPathPoint>& path, xColor color);

  // The image may turn from SVG into a bitmap here (rasterised at its first draw).
  void drawImage(const xRect& rect, xImage& image);
  void drawImageOpaque(const xRect& rect, xImage& image);
  // The whole bitmap scaled into `rect`, without nine-patch cells.
  void drawWholeImage(const xRect& rect, xImage& image);
  // Nothing for a drawable marked none; a colour fills `rect` (blending), a picture is drawn.
  void drawDrawable(const xRect& rect, xDrawable& drawable);
  // The same, but a colour replaces the pixels and a picture is drawn opaque.
  void drawDrawableCopy(const xRect& rect, xDrawable& drawable);

 private:
  enum class ImageCall { Image, Opaque, Whole };

  xRect offset(const xRect& rect) const { return rect.offsetBy(originX_, originY_); }
  xPointF offset(const xPointF& point) const { return {point.x + originX_, point.y + originY_}; }
  std::vector<xPointF> offset(const std::vector<xPointF>& points) const;
  std::vector<xPathPoint> offset(const std::vector<xPathPoint>& path) const;
  // The offset rectangle when there is a surface and the clip meets it.
  bool place(const xRect& rect, xRect& placed) const;
  void drawImageBy(ImageCall call, const xRect& rect, xImage& image);
  void drawDrawableBy(bool copy, const xRect& rect, xDrawable& drawable);

  xRegion clip_;
  xScreen* screen_;
  int originX_;
  int originY_;
};
