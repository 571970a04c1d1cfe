/*
 * Implements the node tree's upkeep: ownership and parent links, the search for the enclosing
 * document, the id index and the scaling pass. Scaling enters at a group and goes down by virtual
 * calls to the leaves, which change their stored geometry in place, so each pass multiplies on top
 * of the last. Coordinates stay fractional and are clamped, while radii and stroke widths become
 * integers.
 */
#include "xwindow/kernel/xsvg_document.h"

#include "xwindow/kernel/xsvg_numbers.h"

namespace {

xSvgSizeFunction g_widthFunction = nullptr;
xSvgSizeFunction g_heightFunction = nullptr;

double scaled(double value, double factor) { return clampSvgCoordinate(value * factor); }

int scaledInt(int value, double factor) { return svgToInt(value * factor); }

xPointF scaled(const xPointF& point, double factor) { return {scaled(point.x, factor), scaled(point.y, factor)}; }

int pixelSize(int stored, int logical, float scale, xSvgSizeFunction function) {
  // A stored size below 1, such as the initial -1, is worked out from the logical size instead;
  // with no function installed the answer is 0.
  if (stored >= 1) return stored;
  return function != nullptr ? function(logical, scale) : 0;
}

}  // namespace

xPointF xSvgMatrix::map(const xPointF& point) const {
  return {clampSvgCoordinate(a * point.x + c * point.y + e), clampSvgCoordinate(b * point.x + d * point.y + f)};
}

void xSvgNode::scale(double factor) { strokeWidth = scaledInt(strokeWidth, factor); }

xSVGDocument* xSvgNode::document() {
  // Asks up the parents recursively, so each node passed on the way remembers the answer as well.
  // A null result is not remembered: a node asked before it joins a tree looks again later.
  if (document_ == nullptr) {
    if (kind == xSvgKindDocument) {
      document_ = static_cast<xSVGDocument*>(this);
    } else if (parent_ != nullptr) {
      document_ = parent_->document();
    }
  }
  return document_;
}

xPointF xSvgNode::mapPoint(const xPointF& point) const {
  if (transform) return transform->map(point);
  return {clampSvgCoordinate(point.x), clampSvgCoordinate(point.y)};
}

void xSvgGroupNode::scale(double factor) {
  // The group's own stroke width and transform are left alone; its children carry their own widths
  // and already transformed coordinates.
  for (const std::unique_ptr<xSvgNode>& child : children_) child->scale(factor);
}

xSvgNode& xSvgGroupNode::append(std::unique_ptr<xSvgNode> child) {
  child->parent_ = this;
  // Forgets a document found under an earlier position, so the next lookup goes through the new
  // parent.
  child->document_ = nullptr;
  children_.push_back(std::move(child));
  return *children_.back();
}

xSvgNode* xSVGDocument::findById(const std::string& id) const {
  const auto found = ids_.find(id);
  return found != ids_.end() ? found->second : nullptr;
}

// emplace leaves an existing entry untouched, which makes the first node with an id win. The key
// is a copy of the id, so changing node.id later does not move the entry, and the pointer is not
// owned: the node must live as long as the index is used.
void xSVGDocument::indexId(xSvgNode& node) { ids_.emplace(node.id, &node); }

void xSvgRectNode::scale(double factor) {
  xSvgNode::scale(factor);
  x = scaled(x, factor);
  y = scaled(y, factor);
  width = scaled(width, factor);
  height = scaled(height, factor);
  // Radii lose their fraction: 3 at a factor of 1.5 is 4.5 and is kept as 4.
  rx = scaledInt(rx, factor);
  ry = scaledInt(ry, factor);
}

void xSvgCircleNode::scale(double factor) {
  xSvgNode::scale(factor);
  cx = scaled(cx, factor);
  cy = scaled(cy, factor);
  r = scaledInt(r, factor);
}

void xSvgEllipseNode::scale(double factor) {
  xSvgNode::scale(factor);
  cx = scaled(cx, factor);
  cy = scaled(cy, factor);
  rx = scaledInt(rx, factor);
  ry = scaledInt(ry, factor);
}

void xSvgLineNode::scale(double factor) {
  xSvgNode::scale(factor);
  x1 = scaled(x1, factor);
  y1 = scaled(y1, factor);
  x2 = scaled(x2, factor);
  y2 = scaled(y2, factor);
}

void xSvgPointListNode::scale(double factor) {
  xSvgNode::scale(factor);
  for (xPointF& point : points) point = scaled(point, factor);
}

void xSvgPathNode::scale(double factor) {
  xSvgNode::scale(factor);
  for (xPathPoint& point : points) {
    point.x = scaled(point.x, factor);
    point.y = scaled(point.y, factor);
  }
}

void xSvgUseNode::scale(double factor) {
  xSvgNode::scale(factor);
  x = scaled(x, factor);
  y = scaled(y, factor);
}

void setSvgSizeFunctions(xSvgSizeFunction width, xSvgSizeFunction height) {
  g_widthFunction = width;
  g_heightFunction = height;
}

xSvgImage::xSvgImage(std::unique_ptr<xSVGDocument> document, float scale)
    : scale(scale), document_(std::move(document)) {}

int xSvgImage::width() const { return pixelSize(pixelWidth, logicalWidth, scale, g_widthFunction); }

int xSvgImage::height() const { return pixelSize(pixelHeight, logicalHeight, scale, g_heightFunction); }
