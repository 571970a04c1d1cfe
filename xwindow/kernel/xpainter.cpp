/*
 * Turns view coordinates into surface pixels and passes the drawing calls on to the surface. Calls
 * on a rectangle go through place(), which adds the origin and tests the clip; shapes given by
 * points are only shifted. The clip is held here for that test and pushed to the surface when it
 * changes, while line width, fill mode and gradient live in the surface alone. Pictures end in
 * drawImageBy(), which draws a bitmap or lends this same painter to the SVG drawer with the origin
 * moved.
 */
#include "xwindow/kernel/xpainter.h"

#include "xwindow/kernel/xsvg_hooks.h"

// `rect` gives the origin only and does not cut the clip, so drawing may leave `rect` wherever
// `clip` reaches further.
xPainter::xPainter(xScreen* screen, const xRect& rect, const xRegion& clip)
    : clip_(clip), screen_(screen), originX_(rect.left), originY_(rect.top) {
  if (screen_ != nullptr) screen_->setClipRegion(clip_, true);
}

// Replaces the origin instead of adding to it; the clip is in surface pixels and does not move
// along.
void xPainter::setOrigin(const xPoint& origin) {
  originX_ = origin.x;
  originY_ = origin.y;
}

// Without a surface the clip held here stays as it was, unlike in setClipRegion().
void xPainter::setClip(const xRect& rect, int mode, bool markDirty) {
  if (screen_ == nullptr) return;
  switch (mode) {
    case xClipWholeScreen:
      clip_.setRect({0, 0, screen_->width(), screen_->height()});
      break;
    case xClipReplace:
      clip_.setRect(rect);
      break;
    case xClipIntersect:
      clip_.intersect(rect);
      break;
    case xClipUnite:
      clip_.unite(rect);
      break;
    // An unknown mode leaves before the surface is told, so neither the clip nor the dirty area
    // changes.
    default:
      return;
  }
  screen_->setClipRegion(clip_, markDirty);
}

void xPainter::setClipRegion(const xRegion& region) {
  clip_ = region;
  if (screen_ != nullptr) screen_->setClipRegion(clip_, false);
}

// The bounding rectangle can only rule out, as it may span gaps. With clip pieces (0, 0, 10, 10)
// and (90, 0, 100, 10), the rectangle (40, 0, 50, 10) meets the bounds but no piece, so only the
// loop finds it clipped out.
bool xPainter::isClippedOut(const xRect& rect) const {
  if (clip_.boundingRect().intersected(rect).isEmpty()) return true;
  for (const xRect& piece : clip_.rects()) {
    if (!piece.intersected(rect).isEmpty()) return false;
  }
  return true;
}

int xPainter::getAuxState() const { return screen_ != nullptr ? screen_->getAuxState() : 0; }

void xPainter::setAuxState(int value) {
  if (screen_ != nullptr) screen_->setAuxState(value);
}

int xPainter::getLineWidth() const { return screen_ != nullptr ? screen_->getLineWidth() : 0; }

void xPainter::setLineWidth(int width) {
  if (screen_ != nullptr) screen_->setLineWidth(width);
}

int xPainter::getFillMode() const { return screen_ != nullptr ? screen_->getFillMode() : 0; }

void xPainter::setFillMode(int mode) {
  if (screen_ != nullptr) screen_->setFillMode(mode);
}

// The gradient stays set on the surface until clearGradient(); the painter does not clear it when
// it goes away.
void xPainter::setGradient(const std::vector<xGradientStop>& stops, int mode) {
  if (screen_ != nullptr) screen_->setGradient(stops, mode);
}

void xPainter::clearGradient() {
  if (screen_ != nullptr) screen_->clearGradient();
}

// A true result also vouches for screen_, which callers then use without a test of their own. With
// origin (100, 50), the rectangle (10, 5, 30, 25) is placed at (110, 55, 130, 75). A rectangle of
// no size counts as clipped out.
bool xPainter::place(const xRect& rect, xRect& placed) const {
  if (screen_ == nullptr) return false;
  placed = offset(rect);
  return !isClippedOut(placed);
}

std::vector<xPointF> xPainter::offset(const std::vector<xPointF>& points) const {
  std::vector<xPointF> moved;
  moved.reserve(points.size());
  for (const xPointF& point : points) moved.push_back(offset(point));
  return moved;
}

// Copying the path first keeps the kinds; closing points are shifted too, which is harmless as
// their coordinates are unused.
std::vector<xPathPoint> xPainter::offset(const std::vector<xPathPoint>& path) const {
  std::vector<xPathPoint> moved = path;
  for (xPathPoint& point : moved) {
    point.x += originX_;
    point.y += originY_;
  }
  return moved;
}

void xPainter::fillRect(const xRect& rect, xColor color) {
  xRect placed;
  if (place(rect, placed)) screen_->fillRect(placed, color);
}

void xPainter::fillRectCopy(const xRect& rect, xColor color) {
  xRect placed;
  if (place(rect, placed)) screen_->fillRectCopy(placed, color);
}

void xPainter::drawRect(const xRect& rect, xColor color) {
  xRect placed;
  if (place(rect, placed)) screen_->drawRect(placed, color);
}

void xPainter::fillRoundRect(const xRect& rect, int radius, xColor color) {
  xRect placed;
  if (place(rect, placed)) screen_->fillRoundRect(placed, radius, color);
}

void xPainter::drawRoundRect(const xRect& rect, int radius, xColor color) {
  xRect placed;
  if (place(rect, placed)) screen_->drawRoundRect(placed, radius, color);
}

void xPainter::drawRoundRectXY(const xRect& rect, int rx, int ry, xColor color) {
  xRect placed;
  if (place(rect, placed)) screen_->drawRoundRectXY(placed, rx, ry, color);
}

void xPainter::fillRoundRectXY(const xRect& rect, int rx, int ry, xColor color) {
  xRect placed;
  if (place(rect, placed)) screen_->fillRoundRectXY(placed, rx, ry, color);
}

// The image goes to the surface as it is: an SVG is not rasterised here, unlike in drawImageBy().
void xPainter::fillRoundRectImage(const xRect& rect, int radius, const xImage& image) {
  xRect placed;
  if (!image.isNull() && place(rect, placed)) screen_->fillRoundRectImage(placed, radius, image);
}

void xPainter::drawText(const xRect& rect, const std::string& text, int flags, const xFont& font,
                        xColor color) {
  xRect placed;
  if (place(rect, placed)) screen_->drawText(placed, text, flags, font, color);
}

// `scrollOffset` is relative to the text, so the origin is not added to it.
void xPainter::drawTextEx(const xRect& rect, const std::string& text, int flags, const xPoint& scrollOffset,
                          const xFont& font, xColor color) {
  xRect placed;
  if (place(rect, placed)) screen_->drawTextEx(placed, text, flags, scrollOffset, font, color);
}

// No clip test through place(): a horizontal line spans a rectangle of zero height, which would
// count as clipped out.
void xPainter::drawLine(const xPoint& from, const xPoint& to, xColor color) {
  if (screen_ == nullptr) return;
  screen_->drawLine({from.x + originX_, from.y + originY_}, {to.x + originX_, to.y + originY_}, color);
}

void xPainter::drawCircle(int cx, int cy, int radius, xColor color) {
  if (screen_ != nullptr) screen_->drawCircle(cx + originX_, cy + originY_, radius, color);
}

void xPainter::fillCircle(int cx, int cy, int radius, xColor color) {
  if (screen_ != nullptr) screen_->fillCircle(cx + originX_, cy + originY_, radius, color);
}

void xPainter::drawEllipse(int cx, int cy, int rx, int ry, xColor color) {
  if (screen_ != nullptr) screen_->drawEllipse(cx + originX_, cy + originY_, rx, ry, color);
}

void xPainter::fillEllipse(int cx, int cy, int rx, int ry, xColor color) {
  if (screen_ != nullptr) screen_->fillEllipse(cx + originX_, cy + originY_, rx, ry, color);
}

void xPainter::drawPolyline(const std::vector<xPointF>& points, xColor color) {
  if (screen_ != nullptr) screen_->drawPolyline(offset(points), color);
}

void xPainter::drawPolygon(const std::vector<xPointF>& points, xColor color) {
  if (screen_ != nullptr) screen_->drawPolygon(offset(points), color);
}

void xPainter::fillPolygon(const std::vector<xPointF>& points, xColor color) {
  if (screen_ != nullptr) screen_->fillPolygon(offset(points), color);
}

void xPainter::drawPath(const std::vector<xPathPoint>& path, xColor color) {
  if (screen_ != nullptr) screen_->drawPath(offset(path), color);
}

void xPainter::fillPath(const std::vector<xPathPoint>& path, xColor color) {
  if (screen_ != nullptr) screen_->fillPath(offset(path), color);
}

void xPainter::drawImageBy(ImageCall call, const xRect& rect, xImage& image) {
  xRect placed;
  if (image.isNull() || !place(rect, placed)) return;
  const xSvgRasterizer rasterize = svgRasterizer();
  // The order matters: an existing bitmap wins whatever the SVG mode, and the rasteriser runs only
  // when the mode asks for it and one is set. The bitmap is tested again afterwards, so a
  // rasteriser that reports success without leaving one still falls through to the vectors.
  if (image.bitmap() ||
      (svgDrawMode() == xSvgRasterizeAtDraw && rasterize != nullptr && rasterize(image) && image.bitmap())) {
    switch (call) {
      case ImageCall::Image:
        screen_->drawImage(placed, image);
        break;
      case ImageCall::Opaque:
        screen_->drawImageOpaque(placed, image);
        break;
      case ImageCall::Whole:
        screen_->drawImagePart(placed, image, {0, 0, image.width(), image.height()});
        break;
    }
    return;
  }
  const xSvgImageDrawer draw = svgDrawHook();
  // The copy keeps the SVG alive while it draws, whatever the drawing does to `image`.
  const xImage held = image;
  // With no drawer set, or an image that holds no SVG, nothing is drawn.
  if (draw == nullptr || !held.svg()) return;
  // The drawer paints through this painter, so its (0, 0) must fall on the rectangle's top-left.
  // With origin (100, 50) and a rectangle at (10, 5) the origin is (110, 55) meanwhile, then (100,
  // 50) again. Only the origin is restored, and the rectangle's size does not reach the drawer.
  const xPoint savedOrigin = origin();
  setOrigin(placed.topLeft());
  draw(*held.svg(), *this);
  setOrigin(savedOrigin);
}

void xPainter::drawImage(const xRect& rect, xImage& image) { drawImageBy(ImageCall::Image, rect, image); }

void xPainter::drawImageOpaque(const xRect& rect, xImage& image) { drawImageBy(ImageCall::Opaque, rect, image); }

void xPainter::drawWholeImage(const xRect& rect, xImage& image) { drawImageBy(ImageCall::Whole, rect, image); }

// `rect` is passed on unshifted, because the fills and drawImageBy() add the origin themselves;
// adding it here would count it twice.
void xPainter::drawDrawableBy(bool copy, const xRect& rect, xDrawable& drawable) {
  if (drawable.isNone()) return;
  if (drawable.image().isNull()) {
    if (copy) {
      fillRectCopy(rect, drawable.color());
    } else {
      fillRect(rect, drawable.color());
    }
    return;
  }
  drawImageBy(copy ? ImageCall::Opaque : ImageCall::Image, rect, drawable.image());
}

void xPainter::drawDrawable(const xRect& rect, xDrawable& drawable) { drawDrawableBy(false, rect, drawable); }

void xPainter::drawDrawableCopy(const xRect& rect, xDrawable& drawable) { drawDrawableBy(true, rect, drawable); }
