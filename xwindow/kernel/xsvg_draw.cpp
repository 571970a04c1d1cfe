/*
 * Draws a parsed SVG tree through a painter by looking up a drawing function for each node's kind.
 * registerSvgRenderers has to fill that table first; drawSvgNode then finds the function, applies
 * the limits on the walk and calls it, and groups and uses come back to drawSvgNode for the nodes
 * they lead to. drawSvgDocument scales the tree once before its first drawing, and
 * rasterizeSvgImage sends the same walk into a bitmap that replaces the vectors. The walk's
 * counters are shared by all drawing, so one walk must finish before another is counted afresh.
 */
#include "xwindow/kernel/xsvg_draw.h"

#include <unordered_map>
#include <vector>

#include "xwindow/kernel/xgraphic_screen.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xpainter.h"
#include "xwindow/kernel/xsvg_hooks.h"
#include "xwindow/kernel/xsvg_numbers.h"

namespace {

std::unordered_map<int, xSvgDrawFunction>& drawRegistry() {
  // Created on first use, so a registration made while other static objects are being built still
  // finds a working table.
  static std::unordered_map<int, xSvgDrawFunction> registry;
  return registry;
}

// The walk of the document being drawn: the bounds that keep a hostile icon's use fan-out and
// use chains from running away.
struct DrawWalk {
  // Draw calls open at the moment; 0 means no walk is running, the one time the other two fields
  // are reset.
  int nesting = 0;
  long visits = 0;
  // Once set, each further drawSvgNode of this walk returns false at once, so the remaining
  // siblings and levels unwind quickly.
  bool broken = false;
};
DrawWalk g_walk;

class NestedDraw {
 public:
  // Tied to a scope so that the count comes down on every way out; a count left above 0 would keep
  // the next walk from starting fresh.
  NestedDraw() { ++g_walk.nesting; }
  ~NestedDraw() { --g_walk.nesting; }
  NestedDraw(const NestedDraw&) = delete;
  NestedDraw& operator=(const NestedDraw&) = delete;
};

// A walk begins at the document, or at a node drawn on its own.
void beginWalkUnlessRunning() {
  // A nested call must not reset the counters, or each step of a use chain would get a new
  // allowance.
  if (g_walk.nesting > 0) return;
  g_walk.visits = 0;
  g_walk.broken = false;
}

// The painter's style for one shape: line width, fill mode and gradient of the node, the
// painter's own put back afterwards.
class ShapeStyle {
 public:
  ShapeStyle(const xSvgNode& node, xPainter& painter)
      : painter_(painter), savedFillMode_(painter.getFillMode()), savedLineWidth_(painter.getLineWidth()) {
    static const std::vector<xGradientStop> kNoStops;
    painter.setLineWidth(node.strokeWidth);
    painter.setFillMode(node.fillRule);
    // Set even without stops, so that a plain shape does not pick up a gradient the painter still
    // holds.
    painter.setGradient(node.gradientStops ? *node.gradientStops : kNoStops, node.gradientMode);
  }
  ~ShapeStyle() {
    // The gradient is cleared, not put back; only the fill mode and line width return to their
    // earlier values.
    painter_.clearGradient();
    painter_.setFillMode(savedFillMode_);
    painter_.setLineWidth(savedLineWidth_);
  }
  ShapeStyle(const ShapeStyle&) = delete;
  ShapeStyle& operator=(const ShapeStyle&) = delete;

 private:
  xPainter& painter_;
  int savedFillMode_;
  int savedLineWidth_;
};

bool hasStroke(const xSvgNode& node) { return node.stroke.alpha() != 0; }

bool hasFill(const xSvgNode& node) {
  // A gradient with stops counts as a fill even while the fill colour itself is fully transparent.
  return node.fill.alpha() != 0 || (node.gradientStops && !node.gradientStops->empty());
}

bool drawRect(xSvgNode& node, xPainter& painter) {
  const auto& rect = static_cast<const xSvgRectNode&>(node);
  // The far edges are cut to integers after adding, not the width by itself: x = 0.6 with width
  // 1.6 ends at 2.2, giving pixels 0 to 2, and a neighbour starting at 2.2 meets it without a gap.
  const xRect pixels{svgToInt(rect.x), svgToInt(rect.y), svgToInt(rect.x + rect.width),
                     svgToInt(rect.y + rect.height)};
  const ShapeStyle style(node, painter);
  // The fill goes first, blending, so that the stroke lies whole on top of it.
  if (rect.rx > 0 || rect.ry > 0) {
    if (hasFill(node)) painter.fillRoundRectXY(pixels, rect.rx, rect.ry, node.fill);
    if (hasStroke(node)) painter.drawRoundRectXY(pixels, rect.rx, rect.ry, node.stroke);
  } else {
    if (hasFill(node)) painter.fillRect(pixels, node.fill);
    if (hasStroke(node)) painter.drawRect(pixels, node.stroke);
  }
  return true;
}

// Circles and ellipses fill inside their stroke: the radius less half the stroke width.
bool drawCircle(xSvgNode& node, xPainter& painter) {
  const auto& circle = static_cast<const xSvgCircleNode&>(node);
  const int cx = svgToInt(circle.cx);
  const int cy = svgToInt(circle.cy);
  const ShapeStyle style(node, painter);
  if (hasStroke(node)) painter.drawCircle(cx, cy, circle.r, node.stroke);
  // Integer division: a stroke width of 3 takes 1 off the radius, a width of 1 takes nothing.
  if (hasFill(node)) painter.fillCircle(cx, cy, circle.r - node.strokeWidth / 2, node.fill);
  return true;
}

bool drawEllipse(xSvgNode& node, xPainter& painter) {
  const auto& ellipse = static_cast<const xSvgEllipseNode&>(node);
  const int cx = svgToInt(ellipse.cx);
  const int cy = svgToInt(ellipse.cy);
  const int inset = node.strokeWidth / 2;
  const ShapeStyle style(node, painter);
  if (hasStroke(node)) painter.drawEllipse(cx, cy, ellipse.rx, ellipse.ry, node.stroke);
  if (hasFill(node)) painter.fillEllipse(cx, cy, ellipse.rx - inset, ellipse.ry - inset, node.fill);
  return true;
}

bool drawLine(xSvgNode& node, xPainter& painter) {
  const auto& line = static_cast<const xSvgLineNode&>(node);
  const ShapeStyle style(node, painter);
  if (hasStroke(node)) {
    painter.drawLine({svgToInt(line.x1), svgToInt(line.y1)}, {svgToInt(line.x2), svgToInt(line.y2)}, node.stroke);
  }
  return true;
}

bool drawPath(xSvgNode& node, xPainter& painter) {
  const auto& path = static_cast<const xSvgPathNode&>(node);
  // An empty path counts as drawn: true means the node was handled, not that pixels changed.
  if (path.points.empty()) return true;
  const ShapeStyle style(node, painter);
  if (hasFill(node)) painter.fillPath(path.points, node.fill);
  if (hasStroke(node)) painter.drawPath(path.points, node.stroke);
  return true;
}

bool drawPolygon(xSvgNode& node, xPainter& painter) {
  const auto& polygon = static_cast<const xSvgPointListNode&>(node);
  if (polygon.points.empty()) return true;
  const ShapeStyle style(node, painter);
  if (hasFill(node)) painter.fillPolygon(polygon.points, node.fill);
  if (hasStroke(node)) painter.drawPolygon(polygon.points, node.stroke);
  return true;
}

bool drawPolyline(xSvgNode& node, xPainter& painter) {
  const auto& polyline = static_cast<const xSvgPointListNode&>(node);
  if (polyline.points.empty()) return true;
  const ShapeStyle style(node, painter);
  if (hasStroke(node)) painter.drawPolyline(polyline.points, node.stroke);
  return true;
}

bool drawGroup(xSvgNode& node, xPainter& painter) {
  // A copy: nothing a child's drawing does can move the list under the walk.
  std::vector<xSvgNode*> children;
  for (const std::unique_ptr<xSvgNode>& child : static_cast<const xSvgGroupNode&>(node).children()) {
    children.push_back(child.get());
  }
  // The children's results are ignored, so one that cannot be drawn does not stop those after it.
  for (xSvgNode* child : children) drawSvgNode(child, painter);
  return true;
}

// The referenced node takes the use's fill and stroke where it has none of its own, for this
// drawing only, and is drawn moved by the use's position.
bool drawUse(xSvgNode& node, xPainter& painter) {
  const auto& use = static_cast<const xSvgUseNode&>(node);
  if (use.target == nullptr) return false;
  xSvgNode& target = *use.target;
  const xPoint savedOrigin = painter.origin();
  const xColor savedFill = target.fill;
  const xColor savedStroke = target.stroke;
  // Added to the current origin, so nested uses add up: a use at x = 5 inside one at x = 10 draws
  // its target 15 to the right.
  painter.setOrigin({savedOrigin.x + svgToInt(use.x), savedOrigin.y + svgToInt(use.y)});
  if (target.fill == kSvgUnsetColor) target.fill = use.fill;
  if (target.stroke == kSvgUnsetColor) target.stroke = use.stroke;
  const bool drawn = drawSvgNode(&target, painter);
  // The target is a shared node of the tree, so its own colours must be back before returning;
  // otherwise a later use, or the target drawn in its own place, would show this use's paint.
  target.fill = savedFill;
  target.stroke = savedStroke;
  painter.setOrigin(savedOrigin);
  return drawn;
}

void drawSvgImage(xSvgImage& svg, xPainter& painter) { drawSvgDocument(&svg.document(), painter, svg.scale); }

// Cuts the fraction off: a logical 15 at scale 1.5 is 22.5 and gives 22 pixels.
int truncatedScale(int logical, float scale) { return svgToInt(logical * static_cast<double>(scale)); }

}  // namespace

bool registerSvgDrawFunction(int kind, xSvgDrawFunction function) {
  if (function == nullptr) return false;
  // try_emplace keeps the old function when the kind is taken; the branch below then logs and
  // overwrites it, so the last registration wins.
  auto [entry, added] = drawRegistry().try_emplace(kind, function);
  if (!added) {
    xLog(xLogError, "repeat register same parser node function:%d", kind);
    entry->second = function;
  }
  return true;
}

bool drawSvgNode(xSvgNode* node, xPainter& painter) {
  if (node == nullptr) return false;
  const auto& registry = drawRegistry();
  const auto found = registry.find(node->kind);
  // Kinds without a function end here uncounted. registerSvgRenderers gives none to defs and
  // linearGradient, so what a defs holds appears only through a use.
  if (found == registry.end()) return false;
  // Has to run before the broken check: a walk that was cut off leaves the flag set, and the next
  // one must clear it.
  beginWalkUnlessRunning();
  if (g_walk.broken) return false;
  if (++g_walk.visits > kMaxSvgDrawVisits || g_walk.nesting >= kMaxSvgDrawNesting) {
    g_walk.broken = true;
    xLog(xLogError, "Dead loop break at %s %d", __FILE__, __LINE__);
    return false;
  }
  const NestedDraw nested;
  return found->second(*node, painter);
}

void drawSvgDocument(xSvgNode* node, xPainter& painter, float scale) {
  if (node == nullptr || node->kind != xSvgKindDocument) return;
  auto& document = static_cast<xSVGDocument&>(*node);
  // Scaling overwrites the geometry, so doing it at every draw would compound: 1.5 twice makes
  // 2.25. The first scale therefore sticks, and a different one passed later has no effect.
  if (!document.scaled) {
    document.scale(scale);
    document.scaled = true;
  }
  beginWalkUnlessRunning();
  // Holds the nesting above 0 for the whole document; without it each top-level child would begin
  // a walk of its own with fresh counters.
  const NestedDraw nested;
  drawGroup(document, painter);
}

bool rasterizeSvgImage(xImage& image) {
  // Held here: the image drops its SVG at the end, while the drawing still needs it.
  const std::shared_ptr<xSvgImage> svg = image.svg();
  // Written as a negated comparison so that a NaN scale is refused along with zero and negative
  // ones.
  if (!svg || !(svg->scale > 0)) return false;
  const int width = svg->width();
  const int height = svg->height();
  if (width < 1 || height < 1 || width > kMaxSvgRasterSide || height > kMaxSvgRasterSide) {
    xLog(xLogWarning, "rasterizeSvgImage keeps vectors for %d x %d pixels", width, height);
    return false;
  }
  auto bitmap = std::make_shared<xGraphic>();
  {
    // The inner block destroys the painter and then the screen before the bitmap is examined and
    // handed over.
    xGraphicScreen screen(*bitmap, width, height);
    const xRect whole{0, 0, width, height};
    xPainter painter(&screen, whole, xRegion(whole));
    screen.beginPaint();
    drawSvgDocument(&svg->document(), painter, svg->scale);
    screen.endPaint();
  }
  // Checked before the content is dropped, so an image whose bitmap got no surface keeps its
  // vectors. Those are already scaled by now, and the document's flag keeps a later draw from
  // scaling them again.
  if (bitmap->surface() == nullptr) return false;
  image.dropContent();
  image.setBitmap(std::move(bitmap));
  return true;
}

void registerSvgRenderers() {
  // The hook and the size functions are installed along with the table because an image needs all
  // three: its pixel size, an entry into the drawing, and a function per kind. Calling this again
  // leaves the same set-up but logs an error for each kind.
  setSvgDrawHook(drawSvgImage);
  setSvgSizeFunctions(truncatedScale, truncatedScale);
  registerSvgDrawFunction(xSvgKindRect, drawRect);
  registerSvgDrawFunction(xSvgKindPath, drawPath);
  registerSvgDrawFunction(xSvgKindCircle, drawCircle);
  registerSvgDrawFunction(xSvgKindEllipse, drawEllipse);
  registerSvgDrawFunction(xSvgKindLine, drawLine);
  registerSvgDrawFunction(xSvgKindPolyLine, drawPolyline);
  registerSvgDrawFunction(xSvgKindPolyGon, drawPolygon);
  registerSvgDrawFunction(xSvgKindG, drawGroup);
  registerSvgDrawFunction(xSvgKindDocument, drawGroup);
  registerSvgDrawFunction(xSvgKindUse, drawUse);
}
