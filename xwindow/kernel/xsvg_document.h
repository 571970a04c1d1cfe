// The SVG layer's document: the tree of nodes an icon is parsed into (xsvg_parsers.h), held by an
// image through its SVG holder (xSvgImage), scaled once to the display scale and drawn through
// the painter (xsvg_draw.h).
//
// The subset is small and fixed: svg, g, defs, rect, circle, ellipse, line, polyline, polygon,
// path, linearGradient (with its stops) and use. Transforms are applied to coordinates while
// parsing, so nodes hold surface-ready geometry; radii and stroke widths are never transformed.
// Every coordinate and size a node keeps lies within +-kSvgCoordinateLimit (xsvg_numbers.h).
// UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "xwindow/kernel/xgeometry.h"
#include "xwindow/kernel/xscreen.h"

// A node's kind; the bit xSvgKindGroupFlag marks the groups (nodes with children).
enum xSvgNodeKind : int {
  xSvgKindPlain = 0,  // a linearGradient: a store of gradient stops, never drawn
  xSvgKindGroupFlag = 0x100000,
  xSvgKindDefs = 0x100020,
  xSvgKindDocument = 0x100030,
  xSvgKindG = 0x100100,
  xSvgKindRect = 0x1000000,
  xSvgKindCircle = 0x2000000,
  xSvgKindEllipse = 0x3000000,
  xSvgKindLine = 0x4000000,
  xSvgKindPolyLine = 0x5000000,
  xSvgKindPolyGon = 0x6000000,
  xSvgKindPath = 0x7000000,
  xSvgKindUse = 0x8000000,
};

// A fill or stroke that was never set: transparent white, which paints nothing.
inline constexpr xColor kSvgUnsetColor{0x00FFFFFFu};

// An affine map: (x, y) goes to (a x + c y + e, b x + d y + f).
struct xSvgMatrix {
  double a = 1;
  double b = 0;
  double c = 0;
  double d = 1;
  double e = 0;
  double f = 0;

  // The mapped point, each coordinate clamped (clampSvgCoordinate).
  xPointF map(const xPointF& point) const;
};

class xSVGDocument;
class xSvgGroupNode;

class xSvgNode {
 public:
  explicit xSvgNode(int kind) : kind(kind) {}
  virtual ~xSvgNode() = default;
  xSvgNode(const xSvgNode&) = delete;
  xSvgNode& operator=(const xSvgNode&) = delete;

  // Multiplies the geometry by `factor` (what the first draw does at the display scale): stroke
  // widths become int(width x factor); a group passes the factor to its children instead.
  virtual void scale(double factor);

  bool isGroup() const { return (kind & xSvgKindGroupFlag) != 0; }
  xSvgGroupNode* parent() const { return parent_; }
  // The nearest document up the parents (this node when it is one); null when there is none.
  // Found once, then remembered.
  xSVGDocument* document();
  // A point of this node's own coordinates through its transform (clamped).
  xPointF mapPoint(const xPointF& point) const;

  const int kind;
  std::string id;
  xColor fill = kSvgUnsetColor;
  xColor stroke = kSvgUnsetColor;
  int fillRule = xFillWinding;  // xFillWinding for "nonzero", else xFillAlternate
  int strokeWidth = 1;
  double opacity = 1.0;
  std::optional<xSvgMatrix> transform;
  // A fill through "url(#...)" shares the stops of the gradient it names; null for none.
  std::shared_ptr<const std::vector<xGradientStop>> gradientStops;
  int gradientMode = xGradientLeftToRight;

 private:
  friend class xSvgGroupNode;
  xSvgGroupNode* parent_ = nullptr;
  xSVGDocument* document_ = nullptr;
};

// A node with children (svg, g, defs). Children are owned and kept in document order.
class xSvgGroupNode : public xSvgNode {
 public:
  using xSvgNode::xSvgNode;

  // True when a new child copies this node's presentation (fill, stroke, stroke width, fill
  // rule, opacity, transform): only a `g` does.
  virtual bool passesPresentation() const { return false; }
  void scale(double factor) override;

  // Takes `child` as the last child and becomes its parent; returns it.
  xSvgNode& append(std::unique_ptr<xSvgNode> child);
  const std::vector<std::unique_ptr<xSvgNode>>& children() const { return children_; }

 private:
  std::vector<std::unique_ptr<xSvgNode>> children_;
};

// The `svg` element: the root of a tree (a nested `svg` is a document of its own for the nodes
// under it).
class xSVGDocument : public xSvgGroupNode {
 public:
  xSVGDocument() : xSvgGroupNode(xSvgKindDocument) {}

  // The first node in document order under this document whose id is `id`; null when none.
  // Only nodes parsed so far are found.
  xSvgNode* findById(const std::string& id) const;
  // Makes `node` findable by its id here, unless an earlier node holds that id.
  void indexId(xSvgNode& node);

  bool scaled = false;  // the first draw has scaled the tree to the display scale
  int width = 0;
  int height = 0;

 private:
  // Every node with an id, registered as parsing creates it: parsing order is document order.
  std::unordered_map<std::string, xSvgNode*> ids_;
};

class xSvgDefsNode : public xSvgGroupNode {
 public:
  xSvgDefsNode() : xSvgGroupNode(xSvgKindDefs) {}
};

class xSvgGNode : public xSvgGroupNode {
 public:
  xSvgGNode() : xSvgGroupNode(xSvgKindG) {}
  bool passesPresentation() const override { return true; }
};

class xSvgRectNode : public xSvgNode {
 public:
  xSvgRectNode() : xSvgNode(xSvgKindRect) {}
  void scale(double factor) override;

  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  int rx = 0;
  int ry = 0;
};

class xSvgCircleNode : public xSvgNode {
 public:
  xSvgCircleNode() : xSvgNode(xSvgKindCircle) {}
  void scale(double factor) override;

  double cx = 0;
  double cy = 0;
  int r = 0;
};

class xSvgEllipseNode : public xSvgNode {
 public:
  xSvgEllipseNode() : xSvgNode(xSvgKindEllipse) {}
  void scale(double factor) override;

  double cx = 0;
  double cy = 0;
  int rx = 0;
  int ry = 0;
};

class xSvgLineNode : public xSvgNode {
 public:
  xSvgLineNode() : xSvgNode(xSvgKindLine) {}
  void scale(double factor) override;

  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
};

// Polylines and polygons: a list of points.
class xSvgPointListNode : public xSvgNode {
 public:
  using xSvgNode::xSvgNode;
  void scale(double factor) override;

  std::vector<xPointF> points;
};

class xSvgPolyLineNode : public xSvgPointListNode {
 public:
  xSvgPolyLineNode() : xSvgPointListNode(xSvgKindPolyLine) {}
};

class xSvgPolyGonNode : public xSvgPointListNode {
 public:
  xSvgPolyGonNode() : xSvgPointListNode(xSvgKindPolyGon) {}
};

// A path: its points are kept already mapped through the node's transform. Built by the path
// data reader (xsvg_path.h) through the operations below, which take points in the path's own
// coordinates.
class xSvgPathNode : public xSvgNode {
 public:
  xSvgPathNode() : xSvgNode(xSvgKindPath) {}
  void scale(double factor) override;

  // Starts a sub-path; a move right after a move replaces it.
  void moveTo(const xPointF& point);
  void lineTo(const xPointF& point);
  void cubicTo(const xPointF& control1, const xPointF& control2, const xPointF& end);
  // The quadratic curve from the current point `from` as a cubic; nothing when the path is
  // empty or all three points are equal.
  void quadTo(const xPointF& from, const xPointF& control, const xPointF& end);
  void close();

  std::vector<xPathPoint> points;

 private:
  void add(const xPointF& point, int kind);
};

// A `use`: draws another node of the same document, moved by (x, y).
class xSvgUseNode : public xSvgNode {
 public:
  xSvgUseNode() : xSvgNode(xSvgKindUse) {}
  void scale(double factor) override;

  xSvgNode* target = nullptr;  // not owned: a node parsed before this one, never an ancestor
  double x = 0;
  double y = 0;
};

// The size in pixels of a holder's logical size at its scale; the toolkit's set-up installs
// them (xsvg_draw.h: registerSvgRenderers).
using xSvgSizeFunction = int (*)(int logical, float scale);
void setSvgSizeFunctions(xSvgSizeFunction width, xSvgSizeFunction height);

// The SVG content of an image (xImage::svg()).
class xSvgImage {
 public:
  xSvgImage(std::unique_ptr<xSVGDocument> document, float scale);

  xSVGDocument& document() const { return *document_; }
  // The pixel size: the stored one when it is at least 1, else the size function's answer for
  // the logical size and the scale, else 0.
  int width() const;
  int height() const;

  int logicalWidth = -1;
  int logicalHeight = -1;
  int pixelWidth = -1;  // -1: computed from the logical size
  int pixelHeight = -1;
  float scale = 0;

 private:
  std::unique_ptr<xSVGDocument> document_;
};
