/*
 * Turns XML elements into a tree of SVG nodes through a registry keyed by element name.
 * parseSvgElement looks the parser up, the parser makes its node with createNode and reads the
 * geometry, and group parsers come back to parseSvgElement for each child through parseChildren. A
 * node is appended to its parent, which then owns it, before its attributes and children are read,
 * so code further down can climb to the document. Elements are parsed in document order, so a
 * `use` can link only to what came before it. registerSvgParsers must run before the first load.
 */
#include "xwindow/kernel/xsvg_parsers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xsvg_attributes.h"
#include "xwindow/kernel/xsvg_hooks.h"
#include "xwindow/kernel/xsvg_image.h"
#include "xwindow/kernel/xsvg_numbers.h"
#include "xwindow/kernel/xsvg_path.h"
#include "xwindow/window/xml_attr_readers.h"

namespace {

// Built on the first call, so parsers can be registered at any point of start-up without depending
// on the order in which globals are initialised.
std::unordered_map<std::string, xSvgParser>& parserRegistry() {
  static std::unordered_map<std::string, xSvgParser> registry;
  return registry;
}

std::unique_ptr<xSvgNode> makeNode(std::string_view name) {
  if (name == "rect") return std::make_unique<xSvgRectNode>();
  if (name == "path") return std::make_unique<xSvgPathNode>();
  if (name == "circle") return std::make_unique<xSvgCircleNode>();
  if (name == "ellipse") return std::make_unique<xSvgEllipseNode>();
  if (name == "line") return std::make_unique<xSvgLineNode>();
  if (name == "polyline") return std::make_unique<xSvgPolyLineNode>();
  if (name == "polygon") return std::make_unique<xSvgPolyGonNode>();
  if (name == "defs") return std::make_unique<xSvgDefsNode>();
  if (name == "g") return std::make_unique<xSvgGNode>();
  if (name == "svg") return std::make_unique<xSVGDocument>();
  // Gradients have no class of their own: the base node carries the mode and the stops, which is
  // why parseLinearGradient asks createNode for a plain xSvgNode.
  if (name == "linearGradient") return std::make_unique<xSvgNode>(xSvgKindPlain);
  if (name == "use") return std::make_unique<xSvgUseNode>();
  return nullptr;
}

// The first step of every parser: the node of the element `name` appended to `parent`, with
// the presentation a `g` passes on and the common attributes. Null when the element is not a
// `name` element.
template <class Node>
Node* createNode(const char* name, pugi::xml_node element, xSvgGroupNode* parent) {
  // The parser was picked by the name given to parseSvgElement, which need not be the element's
  // own, so the element is checked here.
  if (std::strcmp(element.name(), name) != 0) return nullptr;
  std::unique_ptr<xSvgNode> made = makeNode(name);
  if (!made) return nullptr;
  xSvgNode* node = made.get();
  if (parent != nullptr) {
    // Ownership moves to the parent; `node` stays usable because the node itself does not move.
    parent->append(std::move(made));
    if (parent->passesPresentation()) {
      // Copied before readSvgCommonAttributes runs, so that the element's own attributes are read
      // on top of the inherited values. Reversing the two would overwrite what the element says.
      node->fill = parent->fill;
      node->stroke = parent->stroke;
      node->strokeWidth = parent->strokeWidth;
      node->fillRule = parent->fillRule;
      node->opacity = parent->opacity;
      node->transform = parent->transform;
    }
  } else {
    // Without a parent the node is left unowned and the caller must take it, as takeDocument does
    // with the root.
    made.release();
  }
  readSvgCommonAttributes(element, *node);
  // Unchecked: `Node` must be the class makeNode creates for `name`, so a new element needs the
  // same class in both places.
  return static_cast<Node*>(node);
}

// Counts the node itself, so a root document is level 1 and a group directly in it level 2.
int levelOf(const xSvgNode& node) {
  int level = 1;
  for (const xSvgGroupNode* above = node.parent(); above != nullptr; above = above->parent()) ++level;
  return level;
}

// The depth test bounds the recursion from here through parseSvgElement and the group parsers back
// to here, and with it the stack a deeply nested icon can use. A group at level kMaxSvgDepth is
// kept, but without its children.
void parseChildren(pugi::xml_node element, xSvgGroupNode& group) {
  if (levelOf(group) >= kMaxSvgDepth) {
    if (element.first_child()) {
      xLog(xLogWarning, "parseSvgChildren skips the elements under <%s> deeper than %d levels", element.name(),
           kMaxSvgDepth);
    }
    return;
  }
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    // The result is not needed, as the child already hangs in `group`. An element without a parser
    // gives null and is skipped with everything under it; text and comments are passed over.
    if (child.type() == pugi::node_element) parseSvgElement(child.name(), child, &group);
  }
}

double readNumber(pugi::xml_node element, const char* name) {
  double value = 0;
  parseDoubleAttr(element, name, value);
  return value;
}

// The cut to the coordinate limit happens here, so later arithmetic on these ints starts from at
// most 1,000,000 either way.
int readInt(pugi::xml_node element, const char* name) {
  int value = 0;
  parseIntAttr(element, name, value);
  return svgToInt(value);
}

// Lets std::tie assign two separate node fields from one mapped point.
std::pair<double, double> asPair(const xPointF& point) { return {point.x, point.y}; }

// A number, or a percentage ("50%") as a fraction; 0 when absent.
double readNumberOrPercentage(pugi::xml_node element, const char* name) {
  // An absent attribute gives an empty string here, not null. The size test keeps a lone "%" from
  // counting as a percentage.
  const std::string_view text = element.attribute(name).value();
  const bool percentage = text.size() >= 2 && text.find('%') != std::string_view::npos;
  const double value = readNumber(element, name);
  return percentage ? value / 100 : value;
}

xSvgNode* parseDocument(pugi::xml_node element, xSvgGroupNode* parent) {
  auto* document = createNode<xSVGDocument>("svg", element, parent);
  if (document == nullptr) return nullptr;
  document->width = readInt(element, "width");
  document->height = readInt(element, "height");
  parseChildren(element, *document);
  return document;
}

// Shared by `g` and `defs`. The group is in the tree before its children are parsed, because
// levelOf and the document lookup in parseUse climb through its parents.
template <class Group>
xSvgNode* parseGroup(const char* name, pugi::xml_node element, xSvgGroupNode* parent) {
  auto* group = createNode<Group>(name, element, parent);
  if (group != nullptr) parseChildren(element, *group);
  return group;
}

xSvgNode* parseG(pugi::xml_node element, xSvgGroupNode* parent) { return parseGroup<xSvgGNode>("g", element, parent); }

xSvgNode* parseDefs(pugi::xml_node element, xSvgGroupNode* parent) {
  return parseGroup<xSvgDefsNode>("defs", element, parent);
}

// The transform is worked into the numbers here, and the result is an axis-aligned box. Two
// opposite corners are mapped and put in order again, as a mirroring transform swaps them: x 10
// and width 20 mirrored in x map to -10 and -30, which gives x -30 and width 20.
xSvgNode* parseRect(pugi::xml_node element, xSvgGroupNode* parent) {
  auto* rect = createNode<xSvgRectNode>("rect", element, parent);
  if (rect == nullptr) return nullptr;
  xPointF corner{readNumber(element, "x"), readNumber(element, "y")};
  xPointF size{readNumber(element, "width"), readNumber(element, "height")};
  if (rect->transform) {
    const xPointF first = rect->mapPoint(corner);
    const xPointF second = rect->mapPoint({corner.x + size.x, corner.y + size.y});
    corner = {std::min(first.x, second.x), std::min(first.y, second.y)};
    size = {std::fabs(second.x - first.x), std::fabs(second.y - first.y)};
  }
  // Clamped after the mapping, since a transform can carry values within the limit beyond it.
  rect->x = clampSvgCoordinate(corner.x);
  rect->y = clampSvgCoordinate(corner.y);
  rect->width = clampSvgCoordinate(size.x);
  rect->height = clampSvgCoordinate(size.y);
  int rx = readInt(element, "rx");
  int ry = readInt(element, "ry");
  // A radius that is missing or not positive takes the other one: rx 4 without ry gives 4 and 4.
  if (rx <= 0 && ry >= 1) rx = ry;
  if (ry <= 0 && rx >= 1) ry = rx;
  // Corners may take at most half of the shorter side, in whole units: a 21 x 10 box has halves of
  // 10 and 5, so a radius of 8 becomes 5.
  const int limit = std::min(svgToInt(rect->width * 0.5), svgToInt(rect->height * 0.5));
  rect->rx = std::min(rx, limit);
  rect->ry = std::min(ry, limit);
  return rect;
}

// The point of the attributes `xName` and `yName`, through the node's transform.
xPointF readPoint(pugi::xml_node element, const xSvgNode& node, const char* xName, const char* yName) {
  // Both coordinates are read before mapping, as a rotation or a skew makes each result depend on
  // the two together.
  const double x = readNumber(element, xName);
  return node.mapPoint({x, readNumber(element, yName)});
}

xSvgNode* parseCircle(pugi::xml_node element, xSvgGroupNode* parent) {
  auto* circle = createNode<xSvgCircleNode>("circle", element, parent);
  if (circle == nullptr) return nullptr;
  std::tie(circle->cx, circle->cy) = asPair(readPoint(element, *circle, "cx", "cy"));
  circle->r = readInt(element, "r");
  return circle;
}

xSvgNode* parseEllipse(pugi::xml_node element, xSvgGroupNode* parent) {
  auto* ellipse = createNode<xSvgEllipseNode>("ellipse", element, parent);
  if (ellipse == nullptr) return nullptr;
  std::tie(ellipse->cx, ellipse->cy) = asPair(readPoint(element, *ellipse, "cx", "cy"));
  ellipse->rx = readInt(element, "rx");
  ellipse->ry = readInt(element, "ry");
  return ellipse;
}

// The ends are mapped one by one and keep their order, so x1 may be greater than x2.
xSvgNode* parseLine(pugi::xml_node element, xSvgGroupNode* parent) {
  auto* line = createNode<xSvgLineNode>("line", element, parent);
  if (line == nullptr) return nullptr;
  std::tie(line->x1, line->y1) = asPair(readPoint(element, *line, "x1", "y1"));
  std::tie(line->x2, line->y2) = asPair(readPoint(element, *line, "x2", "y2"));
  return line;
}

// Shared by `polyline` and `polygon`. A missing `points` attribute still gives a node, only
// without points, and a list that breaks off at an unreadable character keeps the numbers before
// it.
template <class Node>
xSvgNode* parsePointList(const char* name, pugi::xml_node element, xSvgGroupNode* parent) {
  auto* node = createNode<Node>(name, element, parent);
  if (node == nullptr) return nullptr;
  std::string text;
  if (!parseStringAttr(element, "points", text)) return node;
  std::vector<double> numbers;
  std::size_t pos = 0;
  readSvgNumberList(text, pos, numbers);
  // Numbers are taken in pairs and an odd last one is dropped: "0,0 10,5 7" gives two points.
  // Writing the test as i + 1 < size also covers an empty list, where size - 1 would wrap round.
  for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) node->points.push_back(node->mapPoint({numbers[i], numbers[i + 1]}));
  return node;
}

xSvgNode* parsePolyline(pugi::xml_node element, xSvgGroupNode* parent) {
  return parsePointList<xSvgPolyLineNode>("polyline", element, parent);
}

xSvgNode* parsePolygon(pugi::xml_node element, xSvgGroupNode* parent) {
  return parsePointList<xSvgPolyGonNode>("polygon", element, parent);
}

// Without a `d` attribute the path stays in the tree with no path data read, and the parse goes
// on.
xSvgNode* parsePath(pugi::xml_node element, xSvgGroupNode* parent) {
  auto* path = createNode<xSvgPathNode>("path", element, parent);
  if (path == nullptr) return nullptr;
  std::string data;
  if (parseStringAttr(element, "d", data)) readSvgPathData(data, *path);
  return path;
}

// Reads the `stop` children itself instead of through the registry, since they become entries of
// one list and not nodes. The list is attached at the end, so a gradient without stops is returned
// with its gradientStops untouched.
xSvgNode* parseLinearGradient(pugi::xml_node element, xSvgGroupNode* parent) {
  xSvgNode* gradient = createNode<xSvgNode>("linearGradient", element, parent);
  if (gradient == nullptr) return nullptr;
  std::vector<xGradientStop> stops;
  for (pugi::xml_node stop = element.first_child(); stop; stop = stop.next_sibling()) {
    if (stop.type() != pugi::node_element) continue;
    // The first element that is not a `stop` ends the list, even when more stops follow it; text
    // and comments in between do not.
    if (std::strcmp(stop.name(), "stop") != 0) break;
    if (stops.size() == kMaxSvgGradientStops) {
      xLog(xLogWarning, "lineargradient element keeps its first %zu stops", kMaxSvgGradientStops);
      break;
    }
    // Offsets outside the range are pulled to its ends: "150%" is 1.5 as a fraction and becomes 1.
    const double offset = std::clamp(readNumberOrPercentage(stop, "offset"), 0.0, 1.0);
    std::string colorText;
    const bool hasColor = parseStringAttr(stop, "stop-color", colorText);
    xColor color = gradient->fill;
    // A null pointer tells readSvgPaint that the attribute is absent, as distinct from present but
    // empty. `color` goes in holding the gradient's fill.
    readSvgPaint(hasColor ? &colorText : nullptr, stop, "stop-opacity", color);
    stops.push_back({static_cast<float>(offset), color});
  }
  if (stops.empty()) {
    xLog(xLogWarning, "lineargradient element no stop element");
    return gradient;
  }
  const double x1 = readNumberOrPercentage(element, "x1");
  const double y1 = readNumberOrPercentage(element, "y1");
  const double x2 = readNumberOrPercentage(element, "x2");
  const double y2 = readNumberOrPercentage(element, "y2");
  // Only two directions exist. x1 = x2 with y2 above y1 in value runs top to bottom; everything
  // else, including a level gradient or one with no coordinates (all 0), runs diagonally.
  gradient->gradientMode = y2 > y1 && x2 == x1 ? xGradientTopToBottom : xGradientTopLeftToBottomRight;
  // One constant list behind a shared pointer, so nodes that hold it share the stops without
  // copying or changing them.
  gradient->gradientStops = std::make_shared<const std::vector<xGradientStop>>(std::move(stops));
  return gradient;
}

// Starts at `group` itself, so a `use` placed directly in the group it links to is caught as well
// as one nested deeper.
bool isAncestorOrSelf(const xSvgNode* node, const xSvgGroupNode* group) {
  for (const xSvgGroupNode* above = group; above != nullptr; above = above->parent()) {
    if (above == node) return true;
  }
  return false;
}

// Every refusal comes before createNode, because that call appends to the tree and a refused `use`
// must leave nothing behind. A link to a later element finds nothing, as that node does not exist
// yet. With ancestors refused too, a target is always a finished subtree, so the links of a parsed
// document cannot form a loop.
xSvgNode* parseUse(pugi::xml_node element, xSvgGroupNode* parent) {
  if (std::strcmp(element.name(), "use") != 0) return nullptr;
  std::string link;
  if (!parseStringAttr(element, "xlink:href", link)) {
    xLog(xLogWarning, "xlink:href is empty");
    return nullptr;
  }
  xSVGDocument* document = parent != nullptr ? parent->document() : nullptr;
  if (document == nullptr) {
    xLog(xLogWarning, "use root node is empty");
    return nullptr;
  }
  // "#a" looks up the id "a"; a bare "#" is too short and counts as no target.
  xSvgNode* target = link.find('#') != std::string::npos && link.size() >= 2 ? document->findById(link.substr(1)) : nullptr;
  if (target == nullptr) {
    xLog(xLogWarning, "use element link node is empty");
    return nullptr;
  }
  // Drawing an ancestor would draw this use again, without end.
  if (isAncestorOrSelf(target, parent)) {
    xLog(xLogWarning, "use element links its own ancestor:%s", link.c_str());
    return nullptr;
  }
  auto* use = createNode<xSvgUseNode>("use", element, parent);
  if (use == nullptr) return nullptr;
  // The target stays owned by its own parent in the tree, so it must not be removed while this
  // `use` can still be drawn.
  use->target = target;
  use->x = clampSvgCoordinate(readNumber(element, "x"));
  use->y = clampSvgCoordinate(readNumber(element, "y"));
  return use;
}

xPoint holderPixelSize(const xSvgImage& svg) { return {svg.width(), svg.height()}; }

}  // namespace

// try_emplace leaves an existing entry as it is, hence the assignment after the log. Replacing a
// parser still returns true; only a null one is refused.
bool registerSvgParser(const std::string& name, xSvgParser parser) {
  if (parser == nullptr) return false;
  auto [entry, added] = parserRegistry().try_emplace(name, parser);
  if (!added) {
    xLog(xLogError, "repeat register same parser node function:%s", name.c_str());
    entry->second = parser;
  }
  return true;
}

// Uses find on a constant map, so looking up an unknown name adds no entry. The returned node
// belongs to `parent`, or to the caller when `parent` is null.
xSvgNode* parseSvgElement(const std::string& name, pugi::xml_node element, xSvgGroupNode* parent) {
  const auto& registry = parserRegistry();
  const auto found = registry.find(name);
  return found != registry.end() ? found->second(element, parent) : nullptr;
}

// Installs the loader and size hooks along with the parsers, so images can load SVG from here on.
// Running it again ends with the same table but logs an error for each name.
void registerSvgParsers() {
  setSvgLoader(loadSvgImage);
  setSvgSizeHook(holderPixelSize);
  registerSvgParser("svg", parseDocument);
  registerSvgParser("rect", parseRect);
  registerSvgParser("path", parsePath);
  registerSvgParser("circle", parseCircle);
  registerSvgParser("ellipse", parseEllipse);
  registerSvgParser("line", parseLine);
  registerSvgParser("polyline", parsePolyline);
  registerSvgParser("polygon", parsePolygon);
  registerSvgParser("defs", parseDefs);
  registerSvgParser("g", parseG);
  registerSvgParser("linearGradient", parseLinearGradient);
  registerSvgParser("use", parseUse);
}
