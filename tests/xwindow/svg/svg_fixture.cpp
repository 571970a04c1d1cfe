/*
 * Loads SVG text and icon resources for the tests and backs a window surface that logs shape calls
 * before drawing them. svgFromText and ScopedIconResources both register the SVG layer before they
 * do anything else. In ShapeRecorder each shape override first calls record, then holds an
 * InnerCall while the base class draws, so shapes the base draws through other overrides stay out
 * of the log. setGradient and clearGradient log nothing themselves; they keep the stop count that
 * record stores with the next shapes.
 */
#include "xwindow/svg/svg_fixture.h"

#include "platform/resources.h"
#include "support/ui_test_desktop.h"
#include "xwindow/kernel/xsvg_image.h"

const platform::resources::Table& resourceTable_svg_icons();

namespace svg_test {

// The result of the load is dropped, so a caller whose input may fail has to look at image.svg()
// or isNull().
xImage svgFromText(std::string_view text, float scale) {
  testing_support::registerSvgLayerOnce();
  xImage image;
  loadSvgImageFromMemory(text.data(), text.size(), image, scale);
  return image;
}

// Needs an image that loaded as SVG, since svg() is dereferenced unchecked.
xSVGDocument& documentOf(const xImage& image) { return image.svg()->document(); }

bool RuleWindowManager::resolveResourceName(std::string& name, std::string& type) {
  return testing_support::resolveByLauncherRule(name, type);
}

ScopedIconResources::ScopedIconResources() {
  testing_support::registerSvgLayerOnce();
  platform::resources::useTable(resourceTable_svg_icons());
  // The manager is registered by address, so this object has to stay where it is for as long as
  // icons are looked up.
  setSvgWindowManager(&windowManager_);
}

// The body runs before windowManager_ is destroyed, so the registered pointer is gone before its
// target is.
ScopedIconResources::~ScopedIconResources() { setSvgWindowManager(nullptr); }

ShapeRecorder::ShapeRecorder() : xWin32WinDC(&window_) {
  createBackBuffer(200, 200);
  beginPaint();
  // The clip is as large as the back buffer, so it cuts off no part of the surface.
  setClipRegion(xRegion({0, 0, 200, 200}), false);
}

std::vector<std::string> ShapeRecorder::names() const {
  std::vector<std::string> result;
  for (const ShapeCall& call : calls) result.push_back(call.name);
  return result;
}

void ShapeRecorder::record(const std::string& name, std::vector<int> numbers, xColor color,
                           std::vector<xPathPoint> path) {
  // Above zero, a base class method is already drawing: a circle that it draws as an ellipse
  // leaves one entry, not two.
  if (inner_ > 0) return;
  // Line width and fill mode are read at the time of the call, so later changes by the painter do
  // not alter earlier entries.
  calls.push_back({name, std::move(numbers), color, getLineWidth(), getFillMode(), gradientStops_, std::move(path)});
}

void ShapeRecorder::fillRect(const xRect& r, xColor color) {
  record("fillRect", {r.left, r.top, r.right, r.bottom}, color);
  // Has to follow record: with the depth already raised, record would drop the painter's own call.
  const InnerCall inner(inner_);
  // The qualified name bypasses the override; a plain call would come back here without end.
  xWin32WinDC::fillRect(r, color);
}

void ShapeRecorder::fillRectCopy(const xRect& r, xColor color) {
  record("fillRectCopy", {r.left, r.top, r.right, r.bottom}, color);
  const InnerCall inner(inner_);
  xWin32WinDC::fillRectCopy(r, color);
}

void ShapeRecorder::drawRect(const xRect& r, xColor color) {
  record("drawRect", {r.left, r.top, r.right, r.bottom}, color);
  const InnerCall inner(inner_);
  xWin32WinDC::drawRect(r, color);
}

void ShapeRecorder::drawRoundRectXY(const xRect& r, int rx, int ry, xColor color) {
  // Six numbers: the four edges, then the two radii.
  record("drawRoundRectXY", {r.left, r.top, r.right, r.bottom, rx, ry}, color);
  const InnerCall inner(inner_);
  xWin32WinDC::drawRoundRectXY(r, rx, ry, color);
}

void ShapeRecorder::fillRoundRectXY(const xRect& r, int rx, int ry, xColor color) {
  record("fillRoundRectXY", {r.left, r.top, r.right, r.bottom, rx, ry}, color);
  const InnerCall inner(inner_);
  xWin32WinDC::fillRoundRectXY(r, rx, ry, color);
}

void ShapeRecorder::drawLine(const xPoint& from, const xPoint& to, xColor color) {
  record("drawLine", {from.x, from.y, to.x, to.y}, color);
  const InnerCall inner(inner_);
  xWin32WinDC::drawLine(from, to, color);
}

void ShapeRecorder::drawCircle(int cx, int cy, int radius, xColor color) {
  record("drawCircle", {cx, cy, radius}, color);
  const InnerCall inner(inner_);
  xWin32WinDC::drawCircle(cx, cy, radius, color);
}

void ShapeRecorder::fillCircle(int cx, int cy, int radius, xColor color) {
  record("fillCircle", {cx, cy, radius}, color);
  const InnerCall inner(inner_);
  xWin32WinDC::fillCircle(cx, cy, radius, color);
}

void ShapeRecorder::drawEllipse(int cx, int cy, int rx, int ry, xColor color) {
  record("drawEllipse", {cx, cy, rx, ry}, color);
  const InnerCall inner(inner_);
  xWin32WinDC::drawEllipse(cx, cy, rx, ry, color);
}

void ShapeRecorder::fillEllipse(int cx, int cy, int rx, int ry, xColor color) {
  record("fillEllipse", {cx, cy, rx, ry}, color);
  const InnerCall inner(inner_);
  xWin32WinDC::fillEllipse(cx, cy, rx, ry, color);
}

namespace {

// Every point becomes a kLine entry, the first included, and a polygon gets no closing entry; the
// call's name tells polygon from polyline.
std::vector<xPathPoint> asPath(const std::vector<xPointF>& points) {
  std::vector<xPathPoint> path;
  for (const xPointF& point : points) path.push_back({point.x, point.y, xPathPoint::kLine});
  return path;
}

}  // namespace

void ShapeRecorder::drawPolyline(const std::vector<xPointF>& points, xColor color) {
  // The integers stay empty because the points are fractional; they go into the path instead.
  record("drawPolyline", {}, color, asPath(points));
  const InnerCall inner(inner_);
  xWin32WinDC::drawPolyline(points, color);
}

void ShapeRecorder::drawPolygon(const std::vector<xPointF>& points, xColor color) {
  record("drawPolygon", {}, color, asPath(points));
  const InnerCall inner(inner_);
  xWin32WinDC::drawPolygon(points, color);
}

void ShapeRecorder::fillPolygon(const std::vector<xPointF>& points, xColor color) {
  record("fillPolygon", {}, color, asPath(points));
  const InnerCall inner(inner_);
  xWin32WinDC::fillPolygon(points, color);
}

void ShapeRecorder::drawPath(const std::vector<xPathPoint>& path, xColor color) {
  record("drawPath", {}, color, path);
  const InnerCall inner(inner_);
  xWin32WinDC::drawPath(path, color);
}

void ShapeRecorder::fillPath(const std::vector<xPathPoint>& path, xColor color) {
  record("fillPath", {}, color, path);
  const InnerCall inner(inner_);
  xWin32WinDC::fillPath(path, color);
}

void ShapeRecorder::setGradient(const std::vector<xGradientStop>& stops, int mode) {
  // Only the number of stops is kept for the log; colours, offsets and mode go to the base class
  // alone.
  gradientStops_ = stops.size();
  xWin32WinDC::setGradient(stops, mode);
}

void ShapeRecorder::clearGradient() {
  gradientStops_ = 0;
  xWin32WinDC::clearGradient();
}

}  // namespace svg_test
