// Fills, outlines, ellipses, rounded rectangles, polygons and paths of the window surface.
//
// The design puts pixel centres on integer coordinates, Cairo on half-integers: outlines and
// smoothed shapes are built at (x + 0.5, y + 0.5); axis-aligned fills are built on the pixel
// edges so that they cover exactly [left, right) x [top, bottom).
#include <cmath>

#include "xwindow/kernel/xwin32_win_dc.h"

namespace {

constexpr double kHalf = 0.5;

double onCentre(double value) { return value + kHalf; }

// The design's thinnest pen draws one pixel, whatever its width below that.
double penWidth(int lineWidth) { return lineWidth < 1 ? 1.0 : lineWidth; }

cairo_fill_rule_t fillRuleOf(int fillMode) {
  return fillMode == xFillWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD;
}

// A quarter of the ellipse with centre (cx, cy) and radii rx, ry (both above 0), clockwise from
// `startAngle`.
void addQuarterArc(cairo_t* cr, double cx, double cy, double rx, double ry, double startAngle) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, startAngle, startAngle + M_PI / 2);
  cairo_restore(cr);
}

}  // namespace

void xWin32WinDC::setFillSource(const xRect& rect, xColor color) {
  cairo_t* cr = cr_.get();
  if (gradientStops_.empty()) {
    setCairoSourceColor(cr, color);
    return;
  }
  const double left = rect.left;
  const double top = rect.top;
  const double w = rect.width();
  const double h = rect.height();
  double x0 = left;
  double y0 = top;
  double x1 = left + w;
  double y1 = top;
  if (gradientMode_ == xGradientTopToBottom) {
    x1 = left;
    y1 = top + h;
  } else if (gradientMode_ == xGradientTopLeftToBottomRight ||
             gradientMode_ == xGradientTopRightToBottomLeft) {
    // Lines of equal colour run parallel to the other diagonal, so the gradient vector is
    // perpendicular to it and reaches the far corner at 1: (h, w) scaled by 2wh / (w² + h²).
    const double scale = 2 * w * h / (w * w + h * h);
    const bool fromLeft = gradientMode_ == xGradientTopLeftToBottomRight;
    x0 = fromLeft ? left : left + w;
    x1 = fromLeft ? x0 + h * scale : x0 - h * scale;
    y1 = top + w * scale;
  }
  xCairoPatternPtr pattern(cairo_pattern_create_linear(x0, y0, x1, y1));
  for (const xGradientStop& stop : gradientStops_) addCairoColorStop(pattern.get(), stop.offset, stop.color);
  cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
  cairo_set_source(cr, pattern.get());
}

void xWin32WinDC::fillAxisAligned(const xRect& rect, xColor color, cairo_operator_t op) {
  // Cut to the surface first: Cairo's fixed-point coordinates cannot hold every int32 rectangle.
  const xRect inside = rect.intersected({0, 0, width(), height()});
  if (!cr_ || inside.isEmpty()) return;
  cairo_t* cr = cr_.get();
  xCairoSavedState saved(cr);
  cairo_set_operator(cr, op);
  setFillSource(rect, color);
  cairo_rectangle(cr, inside.left, inside.top, inside.width(), inside.height());
  cairo_fill(cr);
}

void xWin32WinDC::fillRect(const xRect& rect, xColor color) { fillAxisAligned(rect, color, CAIRO_OPERATOR_OVER); }

void xWin32WinDC::fillRectCopy(const xRect& rect, xColor color) {
  fillAxisAligned(rect, color, CAIRO_OPERATOR_SOURCE);
}

void xWin32WinDC::fillGradientRect(const xRect& rect, xColor first, xColor second, int direction) {
  const xRect inside = rect.intersected({0, 0, width(), height()});
  if (!cr_ || inside.isEmpty()) return;
  cairo_t* cr = cr_.get();
  xCairoSavedState saved(cr);
  const bool leftToRight = direction == 1;
  xCairoPatternPtr pattern(cairo_pattern_create_linear(rect.left, rect.top,
                                                       leftToRight ? rect.right : rect.left,
                                                       leftToRight ? rect.top : rect.bottom));
  addCairoColorStop(pattern.get(), 0, first);
  addCairoColorStop(pattern.get(), 1, second);
  cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
  cairo_set_source(cr, pattern.get());
  cairo_rectangle(cr, inside.left, inside.top, inside.width(), inside.height());
  cairo_fill(cr);
}

void xWin32WinDC::strokeCurrentPath(xColor color) {
  cairo_t* cr = cr_.get();
  setCairoSourceColor(cr, color);
  cairo_set_line_width(cr, penWidth(lineWidth_));
  cairo_stroke(cr);
}

void xWin32WinDC::fillCurrentPath(xColor color, int fillMode) {
  cairo_t* cr = cr_.get();
  setCairoSourceColor(cr, color);
  cairo_set_fill_rule(cr, fillRuleOf(fillMode));
  cairo_fill(cr);
}

void xWin32WinDC::drawRect(const xRect& rect, xColor color) {
  if (!cr_ || rect.width() < 0 || rect.height() < 0) return;
  cairo_t* cr = cr_.get();
  xCairoSavedState saved(cr);
  cairo_set_operator(cr, color.alpha() == 255 ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
  // The outline runs through the centres of the edge pixels: (width + 1) x (height + 1) pixels.
  cairo_rectangle(cr, onCentre(rect.left), onCentre(rect.top), rect.width(), rect.height());
  strokeCurrentPath(color);
}

void xWin32WinDC::drawLine(const xPoint& from, const xPoint& to, xColor color) {
  drawPolyline({{static_cast<double>(from.x), static_cast<double>(from.y)},
                {static_cast<double>(to.x), static_cast<double>(to.y)}},
               color);
}

void xWin32WinDC::drawPolyline(const std::vector<xPointF>& points, xColor color) {
  if (!cr_ || points.empty()) return;
  cairo_t* cr = cr_.get();
  xCairoSavedState saved(cr);
  // A one-pixel line covers both of its end points.
  if (penWidth(lineWidth_) <= 1) cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
  cairo_move_to(cr, onCentre(points[0].x), onCentre(points[0].y));
  for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, onCentre(points[i].x), onCentre(points[i].y));
  strokeCurrentPath(color);
}

void xWin32WinDC::addEllipsePath(int cx, int cy, int rx, int ry) {
  // The design's box is (cx - rx, cy - ry) sized 2r - 1 on pixel centres: centred on the pixel
  // corner (cx, cy) with radii r - 0.5, so a fill spans the pixels [cx - r, cx + r).
  cairo_t* cr = cr_.get();
  cairo_new_path(cr);
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx - kHalf, ry - kHalf);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
  cairo_close_path(cr);
}

void xWin32WinDC::drawCircle(int cx, int cy, int radius, xColor color) {
  drawEllipse(cx, cy, radius, radius, color);
}

void xWin32WinDC::fillCircle(int cx, int cy, int radius, xColor color) {
  fillEllipse(cx, cy, radius, radius, color);
}

void xWin32WinDC::drawEllipse(int cx, int cy, int rx, int ry, xColor color) {
  if (!cr_ || rx < 1 || ry < 1) return;
  xCairoSavedState saved(cr_.get());
  cairo_set_antialias(cr_.get(), CAIRO_ANTIALIAS_GRAY);
  addEllipsePath(cx, cy, rx, ry);
  strokeCurrentPath(color);
}

void xWin32WinDC::fillEllipse(int cx, int cy, int rx, int ry, xColor color) {
  if (!cr_ || rx < 1 || ry < 1) return;
  xCairoSavedState saved(cr_.get());
  cairo_set_antialias(cr_.get(), CAIRO_ANTIALIAS_GRAY);
  addEllipsePath(cx, cy, rx, ry);
  fillCurrentPath(color, xFillWinding);
}

void xWin32WinDC::addRoundRectPath(const xRect& rect, int rx, int ry) {
  // The corner arcs of the design: boxes of 2rx x 2ry whose right and bottom ones end on the last
  // pixel centre inside the rectangle, so the shape stays inside it.
  cairo_t* cr = cr_.get();
  const double left = onCentre(rect.left);
  const double top = onCentre(rect.top);
  const double right = onCentre(rect.right - 1);
  const double bottom = onCentre(rect.bottom - 1);
  cairo_new_path(cr);
  if (rx <= 0 || ry <= 0) {
    // A zero radius is a square corner (an arc of zero size would make Cairo's matrix singular).
    cairo_move_to(cr, left, top);
    cairo_line_to(cr, right, top);
    cairo_line_to(cr, right, bottom);
    cairo_line_to(cr, left, bottom);
  } else {
    addQuarterArc(cr, left + rx, top + ry, rx, ry, M_PI);
    addQuarterArc(cr, right - rx, top + ry, rx, ry, 1.5 * M_PI);
    addQuarterArc(cr, right - rx, bottom - ry, rx, ry, 0);
    addQuarterArc(cr, left + rx, bottom - ry, rx, ry, 0.5 * M_PI);
  }
  cairo_close_path(cr);
}

void xWin32WinDC::fillRoundRect(const xRect& rect, int radius, xColor color) {
  fillRoundRectXY(rect, radius, radius, color);
}

void xWin32WinDC::drawRoundRect(const xRect& rect, int radius, xColor color) {
  drawRoundRectXY(rect, radius, radius, color);
}

void xWin32WinDC::drawRoundRectXY(const xRect& rect, int rx, int ry, xColor color) {
  if (!cr_ || rect.isEmpty()) return;
  xCairoSavedState saved(cr_.get());
  cairo_set_antialias(cr_.get(), CAIRO_ANTIALIAS_GRAY);
  addRoundRectPath(rect, rx, ry);
  strokeCurrentPath(color);
}

void xWin32WinDC::fillRoundRectXY(const xRect& rect, int rx, int ry, xColor color) {
  if (!cr_ || rect.isEmpty()) return;
  xCairoSavedState saved(cr_.get());
  cairo_set_antialias(cr_.get(), CAIRO_ANTIALIAS_GRAY);
  addRoundRectPath(rect, rx, ry);
  fillCurrentPath(color, xFillWinding);
}

void xWin32WinDC::addPolygonPath(const std::vector<xPointF>& points) {
  cairo_t* cr = cr_.get();
  cairo_new_path(cr);
  for (const xPointF& point : points) cairo_line_to(cr, onCentre(point.x), onCentre(point.y));
  cairo_close_path(cr);
}

void xWin32WinDC::drawPolygon(const std::vector<xPointF>& points, xColor color) {
  if (!cr_ || points.empty()) return;
  xCairoSavedState saved(cr_.get());
  cairo_set_antialias(cr_.get(), CAIRO_ANTIALIAS_GRAY);
  addPolygonPath(points);
  strokeCurrentPath(color);
}

void xWin32WinDC::fillPolygon(const std::vector<xPointF>& points, xColor color) {
  if (!cr_ || points.empty()) return;
  xCairoSavedState saved(cr_.get());
  cairo_set_antialias(cr_.get(), CAIRO_ANTIALIAS_GRAY);
  addPolygonPath(points);
  fillCurrentPath(color, fillMode_);
}

void xWin32WinDC::addPathPoints(const std::vector<xPathPoint>& path) {
  cairo_t* cr = cr_.get();
  cairo_new_path(cr);
  // Drawing starts from (0, 0); a move starts a new sub-path and only a close closes one.
  cairo_move_to(cr, onCentre(0), onCentre(0));
  for (std::size_t i = 0; i < path.size(); ++i) {
    const xPathPoint& point = path[i];
    switch (point.kind) {
      case xPathPoint::kMove:
        cairo_move_to(cr, onCentre(point.x), onCentre(point.y));
        break;
      case xPathPoint::kLine:
        cairo_line_to(cr, onCentre(point.x), onCentre(point.y));
        break;
      case xPathPoint::kCurve:
        // A curve needs three curve points in a row; a shorter run is ignored.
        if (i + 2 < path.size() && path[i + 1].kind == xPathPoint::kCurve &&
            path[i + 2].kind == xPathPoint::kCurve) {
          cairo_curve_to(cr, onCentre(point.x), onCentre(point.y), onCentre(path[i + 1].x),
                         onCentre(path[i + 1].y), onCentre(path[i + 2].x), onCentre(path[i + 2].y));
          i += 2;
        }
        break;
      case xPathPoint::kClose:
        cairo_close_path(cr);
        break;
      default:
        break;
    }
  }
}

void xWin32WinDC::drawPath(const std::vector<xPathPoint>& path, xColor color) {
  if (!cr_ || path.empty()) return;
  xCairoSavedState saved(cr_.get());
  cairo_set_antialias(cr_.get(), CAIRO_ANTIALIAS_GRAY);
  addPathPoints(path);
  strokeCurrentPath(color);
}

void xWin32WinDC::fillPath(const std::vector<xPathPoint>& path, xColor color) {
  if (!cr_ || path.empty()) return;
  xCairoSavedState saved(cr_.get());
  cairo_set_antialias(cr_.get(), CAIRO_ANTIALIAS_GRAY);
  addPathPoints(path);
  fillCurrentPath(color, fillMode_);
}
