// Icons parsed into documents: presentation and its inheritance, paints, gradients, each
// element's geometry, `use` and its references, the registry, the depth bound, and loading from
// resources and files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "support/scoped_home.h"
#include "support/ui_test_desktop.h"
#include "support/xgeometry_print.h"
#include "support/xlog_capture.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xsvg_image.h"
#include "xwindow/kernel/xsvg_parsers.h"
#include "xwindow/svg/svg_fixture.h"

namespace {

using svg_test::documentOf;
using svg_test::nodeById;
using svg_test::svgFromText;
using testing_support::ToolkitLogCapture;

// White with zero alpha, 0x00FFFFFF in the paint cases below, which is why an opacity without a
// colour yields white there.
constexpr xColor kUnset = kSvgUnsetColor;

// Attributes passed in replace the default size instead of adding to it, so a test that passes
// only a fill gets an <svg> without width and height.
std::string svg(const std::string& body, const std::string& attributes = "width=\"24\" height=\"24\"") {
  return "<svg " + attributes + ">" + body + "</svg>";
}

TEST(SvgDocument, SizeIsLogicalAndPixelsFollowTheScale) {
  // The factor reaches only the pixel size: 24 * 1.5 = 36, while the logical size stays 24.
  const xImage image = svgFromText(svg(""), 1.5f);
  ASSERT_TRUE(image.svg());
  EXPECT_EQ(image.svg()->logicalWidth, 24);
  EXPECT_EQ(image.svg()->logicalHeight, 24);
  EXPECT_EQ(image.width(), 36);
  EXPECT_EQ(image.height(), 36);
  EXPECT_EQ(svgFromText(svg("", "width=\"10\" height=\"7\""), 1.25f).height(), 8);  // 8.75 truncated
}

TEST(SvgDocument, AGroupPassesItsPresentationToTheNodesMadeUnderIt) {
  const xImage image = svgFromText(svg(
      "<g fill=\"#FF0000\" stroke=\"#0000FF\" stroke-width=\"3\" fill-rule=\"evenodd\" transform=\"translate(5,0)\">"
      "  <path id=\"inside\" d=\"M0 0 L1 1\"/>"
      "  <rect id=\"none\" fill=\"none\" width=\"1\" height=\"1\"/>"
      "  <circle id=\"own\" fill=\"#00FF00\" cx=\"1\" cy=\"1\" r=\"1\"/>"
      "</g>"
      "<path id=\"outside\" d=\"M0 0 L1 1\"/>"));
  const xSvgPathNode* inside = nodeById<xSvgPathNode>(image, "inside");
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(inside->fill, (xColor{0xFFFF0000u}));
  EXPECT_EQ(inside->stroke, (xColor{0xFF0000FFu}));
  EXPECT_EQ(inside->strokeWidth, 3);
  EXPECT_EQ(inside->fillRule, xFillAlternate);
  EXPECT_EQ(inside->points.front().x, 5);  // the group's transform
  // "none" keeps what the group gave; an own colour replaces it.
  EXPECT_EQ(nodeById(image, "none")->fill, (xColor{0xFFFF0000u}));
  EXPECT_EQ(nodeById(image, "own")->fill, (xColor{0xFF00FF00u}));
  // A sibling after the group shows that the group's state ends with it: no colour, the default
  // fill rule and no shift by 5.
  const xSvgPathNode* outside = nodeById<xSvgPathNode>(image, "outside");
  EXPECT_EQ(outside->fill, kUnset);
  EXPECT_EQ(outside->fillRule, xFillWinding);
  EXPECT_EQ(outside->points.front().x, 0);
}

TEST(SvgDocument, AnSvgElementIsNoGroupThatPassesItsPresentationOn) {
  // The fill sits on <svg> itself. The same attribute on a <g> would reach the rect, as the test
  // above shows.
  const xImage image = svgFromText(svg("<rect id=\"r\" width=\"1\" height=\"1\"/>", "fill=\"#FF0000\""));
  EXPECT_EQ(nodeById(image, "r")->fill, kUnset);
}

// Expected colours as 0xAARRGGBB. Both are given in every case, so an attribute that spills over
// to the other colour fails too.
struct PaintCase {
  std::string attributes;
  std::uint32_t fill;
  std::uint32_t stroke;
};
// Found by GoogleTest through the type's namespace; a failing case is then named by its attributes
// and not by a dump of its bytes.
void PrintTo(const PaintCase& c, std::ostream* out) { *out << (c.attributes.empty() ? "no attributes" : c.attributes); }

class SvgPaint : public ::testing::TestWithParam<PaintCase> {};

TEST_P(SvgPaint, SetsTheColours) {
  const xImage image = svgFromText(svg("<rect id=\"r\" " + GetParam().attributes + "/>"));
  const xSvgNode* rect = nodeById(image, "r");
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->fill, (xColor{GetParam().fill})) << GetParam().attributes;
  EXPECT_EQ(rect->stroke, (xColor{GetParam().stroke})) << GetParam().attributes;
}

// Alpha is the opacity times 255, cut to an integer: 0.5 gives 127.5, so 0x7F. An opacity of 7
// counts as 1. The node's opacity is an upper limit and not a factor: 0.4 against a stroke opacity
// of 0.5 gives 0x66, and 0.5 against 0.2 leaves 0x33. With "none" the fill opacity has no effect,
// unlike an opacity with no fill attribute at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, SvgPaint,
    ::testing::Values(PaintCase{"", 0x00FFFFFFu, 0x00FFFFFFu},
                      // Eight digits: the alpha is dropped; an opacity sets it.
                      PaintCase{"fill=\"#80112233\"", 0xFF112233u, 0x00FFFFFFu},
                      PaintCase{"fill=\"#80112233\" fill-opacity=\"0.5\"", 0x7F112233u, 0x00FFFFFFu},
                      // An opacity alone sets the alpha of the colour there is.
                      PaintCase{"fill-opacity=\"1\"", 0xFFFFFFFFu, 0x00FFFFFFu},
                      PaintCase{"fill=\"rgb(1,2,3)\" fill-opacity=\"7\"", 0xFF010203u, 0x00FFFFFFu},
                      // The node's opacity caps both colours.
                      PaintCase{"opacity=\"0.4\" fill=\"#FF0000\" stroke=\"#00FF00\" stroke-opacity=\"0.5\"",
                                0x66FF0000u, 0x6600FF00u},
                      PaintCase{"opacity=\"0.5\" opacity-x=\"1\" stroke=\"#00FF00\" stroke-opacity=\"0.2\"",
                                0x00FFFFFFu, 0x3300FF00u},
                      PaintCase{"fill=\"none\" fill-opacity=\"0.5\"", 0x00FFFFFFu, 0x00FFFFFFu},
                      PaintCase{"fill=\"bogus\"", 0x00FFFFFFu, 0x00FFFFFFu}));

// Between group and child the opacities do multiply: 0.5 * 0.5 = 0.25, and 0.25 * 255 = 63.75 is
// cut to 63.
TEST(SvgDocument, OpacityMultipliesDownTheGroups) {
  const xImage image = svgFromText(svg("<g opacity=\"0.5\"><rect id=\"r\" opacity=\"0.5\" fill=\"#000000\"/></g>"));
  EXPECT_DOUBLE_EQ(nodeById(image, "r")->opacity, 0.25);
  EXPECT_EQ(nodeById(image, "r")->fill.alpha(), 63);
}

TEST(SvgDocument, IdsWrittenAsResourceIdsKeepWhatFollowsTheSlash) {
  // The node is looked up as "box", without the "@+id/" in front.
  const xImage image = svgFromText(svg("<rect id=\"@+id/box\"/>"));
  EXPECT_NE(nodeById(image, "box"), nullptr);
}

TEST(SvgDocument, AGradientFillSharesTheStopsOfTheGradientItNames) {
  // Made before the image because the warnings come while the text is parsed; a capture started
  // later would miss them.
  ToolkitLogCapture log;
  const xImage image = svgFromText(svg(
      "<defs>"
      "  <linearGradient id=\"down\" x1=\"0%\" y1=\"0%\" x2=\"0%\" y2=\"100%\">"
      "    <stop offset=\"0%\" stop-color=\"#FF0000\"/>"
      "    <stop offset=\"0.5\" stop-color=\"#00FF00\" stop-opacity=\"0.5\"/>"
      "    <stop offset=\"150%\" stop-color=\"#0000FF\"/>"
      "    <other/>"
      "    <stop offset=\"1\" stop-color=\"#FFFFFF\"/>"
      "  </linearGradient>"
      "  <linearGradient id=\"across\" x2=\"1\"><stop stop-color=\"#000000\"/></linearGradient>"
      "  <linearGradient id=\"empty\"/>"
      "</defs>"
      "<rect id=\"a\" fill=\"url(#down)\" width=\"10\" height=\"10\"/>"
      "<rect id=\"b\" fill=\"url(#across)\" width=\"10\" height=\"10\"/>"
      "<rect id=\"c\" fill=\"url(#missing)\" width=\"10\" height=\"10\"/>"));
  const xSvgNode* down = nodeById(image, "down");
  ASSERT_TRUE(down->gradientStops);
  // The offsets show the three forms: "0%" is 0, a plain 0.5 stays, and "150%" is 1.5 and ends at
  // 1. The white stop after <other/> is not read.
  const std::vector<xGradientStop>& stops = *down->gradientStops;
  ASSERT_EQ(stops.size(), 3u);  // up to the first child of another name
  EXPECT_EQ(stops[0].offset, 0.0f);
  EXPECT_EQ(stops[0].color, (xColor{0xFFFF0000u}));
  EXPECT_EQ(stops[1].offset, 0.5f);
  // The stop's opacity becomes its alpha in the same way as for a fill: 0.5 * 255 is cut to 0x7F.
  EXPECT_EQ(stops[1].color, (xColor{0x7F00FF00u}));
  EXPECT_EQ(stops[2].offset, 1.0f);  // clamped
  EXPECT_EQ(down->gradientMode, xGradientTopToBottom);
  EXPECT_EQ(nodeById(image, "across")->gradientMode, xGradientTopLeftToBottomRight);

  const xSvgNode* a = nodeById(image, "a");
  EXPECT_EQ(a->gradientStops, down->gradientStops);
  EXPECT_EQ(a->gradientMode, xGradientTopToBottom);
  EXPECT_EQ(a->fill, kUnset);  // the fill colour stays as it was
  EXPECT_EQ(nodeById(image, "b")->gradientMode, xGradientTopLeftToBottomRight);
  // An unknown gradient id only leaves the rect without stops; the image and its other nodes still
  // load.
  EXPECT_FALSE(nodeById(image, "c")->gradientStops);
  // Comes from the gradient "empty", which has no children.
  EXPECT_TRUE(log.contains("lineargradient element no stop element", xLogWarning));
}

TEST(SvgDocument, AGradientKeepsAtMost64Stops) {
  ToolkitLogCapture log;
  std::string stops;
  // The offset carries the index, from 0.00 to 0.69, so the last stop kept tells where the list
  // was cut: index 63 is 0.63.
  for (int i = 0; i < 70; ++i) stops += "<stop offset=\"" + std::to_string(i / 100.0) + "\" stop-color=\"#000000\"/>";
  const xImage image = svgFromText(svg("<linearGradient id=\"g\">" + stops + "</linearGradient>"));
  const xSvgNode* gradient = nodeById(image, "g");
  ASSERT_TRUE(gradient->gradientStops);
  ASSERT_EQ(gradient->gradientStops->size(), 64u);
  EXPECT_FLOAT_EQ(gradient->gradientStops->back().offset, 0.63f);
  // One warning for the whole gradient, although six stops are dropped.
  EXPECT_EQ(log.count("lineargradient element keeps its first 64 stops", xLogWarning), 1);
}

TEST(SvgElements, RectCornersGoThroughTheTransformAndRadiiFollowEachOther) {
  const xImage image = svgFromText(svg(
      "<rect id=\"plain\" x=\"1.5\" y=\"2\" width=\"6\" height=\"20\" rx=\"5\"/>"
      "<rect id=\"ry\" width=\"30\" height=\"20\" ry=\"4\"/>"
      "<rect id=\"turned\" x=\"1\" y=\"2\" width=\"10\" height=\"4\" transform=\"rotate(90)\"/>"
      "<rect id=\"negative\" x=\"5\" width=\"-3\" height=\"2\"/>"));
  // rx 5 is limited to half the width of 6, so 3. The missing ry takes that limited 3, although
  // half the height of 20 would have allowed 5.
  const auto* plain = nodeById<xSvgRectNode>(image, "plain");
  EXPECT_EQ(plain->x, 1.5);
  EXPECT_EQ(plain->y, 2);
  EXPECT_EQ(plain->rx, 3);
  EXPECT_EQ(plain->ry, 3);
  // The other way round: only ry is given and rx takes its value.
  const auto* ry = nodeById<xSvgRectNode>(image, "ry");
  EXPECT_EQ(ry->rx, 4);
  EXPECT_EQ(ry->ry, 4);
  // (1, 2) -> (-2, 1) and (11, 6) -> (-6, 11): the smaller corner and the differences.
  const auto* turned = nodeById<xSvgRectNode>(image, "turned");
  EXPECT_EQ(turned->x, -6);
  EXPECT_EQ(turned->y, 1);
  EXPECT_EQ(turned->width, 4);
  EXPECT_EQ(turned->height, 10);
  // Without a transform nothing is turned around.
  EXPECT_EQ(nodeById<xSvgRectNode>(image, "negative")->width, -3);
}

// The scale applies before the translation: (1, 1) becomes (2, 2), then (12, 22). Radii and stroke
// width skip the transform, so r 5.9 is cut to 5 and not doubled.
TEST(SvgElements, CentresAndEndsAreMappedRadiiAreNot) {
  const xImage image = svgFromText(svg(
      "<g transform=\"translate(10,20) scale(2,2)\">"
      "  <circle id=\"c\" cx=\"1\" cy=\"1\" r=\"5.9\" stroke-width=\"3\"/>"
      "  <ellipse id=\"e\" cx=\"2\" cy=\"0\" rx=\"4\" ry=\"3\"/>"
      "  <line id=\"l\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"2\"/>"
      "  <polyline id=\"pl\" points=\"0,0 1,1 2\"/>"
      "  <polygon id=\"pg\" points=\"1 0, 0 1, 1 1\"/>"
      "</g>"));
  const auto* circle = nodeById<xSvgCircleNode>(image, "c");
  EXPECT_EQ((xPointF{circle->cx, circle->cy}), (xPointF{12, 22}));
  EXPECT_EQ(circle->r, 5);
  EXPECT_EQ(circle->strokeWidth, 3);
  const auto* ellipse = nodeById<xSvgEllipseNode>(image, "e");
  EXPECT_EQ((xPointF{ellipse->cx, ellipse->cy}), (xPointF{14, 20}));
  EXPECT_EQ(ellipse->rx, 4);
  EXPECT_EQ(ellipse->ry, 3);
  const auto* line = nodeById<xSvgLineNode>(image, "l");
  // Both ends go through the transform: (0, 0) lands on (10, 20), and (1, 2) on (2, 4) and then
  // (12, 24).
  EXPECT_EQ((std::vector<double>{line->x1, line->y1, line->x2, line->y2}), (std::vector<double>{10, 20, 12, 24}));
  // An odd last number is dropped.
  EXPECT_EQ(nodeById<xSvgPolyLineNode>(image, "pl")->points, (std::vector<xPointF>{{10, 20}, {12, 22}}));
  // Spaces and commas separate numbers alike, so "1 0, 0 1, 1 1" is three points.
  EXPECT_EQ(nodeById<xSvgPolyGonNode>(image, "pg")->points, (std::vector<xPointF>{{12, 20}, {10, 22}, {12, 22}}));
}

// Numbers end up within plus and minus one million. 1e308 still fits a double while -1e999
// overflows it, and both are brought to the bound; "nan" becomes 0.
TEST(SvgElements, HugeValuesAreBoundedBeforeTheyAreKept) {
  const xImage image = svgFromText(svg(
      "<rect id=\"r\" x=\"1e308\" y=\"-1e999\" width=\"nan\" height=\"1e9\" rx=\"99999999999\" stroke-width=\"-99999999999\"/>"
      "<circle id=\"c\" cx=\"1e300\" r=\"2147483647\"/>",
      "width=\"1e9\" height=\"2000000000\""));
  EXPECT_EQ(image.svg()->logicalWidth, 1);  // integers keep atoi's rule: "1e9" is 1
  EXPECT_EQ(image.svg()->logicalHeight, 1000000);
  const auto* rect = nodeById<xSvgRectNode>(image, "r");
  EXPECT_EQ(rect->x, 1e6);
  EXPECT_EQ(rect->y, -1e6);
  EXPECT_EQ(rect->width, 0);
  EXPECT_EQ(rect->height, 1e6);
  EXPECT_EQ(rect->rx, 0);  // limited by half the width
  EXPECT_EQ(rect->strokeWidth, -1000000);
  const auto* circle = nodeById<xSvgCircleNode>(image, "c");
  EXPECT_EQ(circle->cx, 1e6);
  EXPECT_EQ(circle->r, 1000000);
}

// References are resolved while parsing, in document order, so a use finds only what stands before
// it. One that finds nothing makes no node.
TEST(SvgUse, ReferencesAnEarlierElementOfTheSameDocument) {
  ToolkitLogCapture log;
  const xImage image = svgFromText(svg(
      "<use id=\"early\" xlink:href=\"#shape\"/>"
      "<path id=\"shape\" d=\"M0 0 L4 4\"/>"
      "<use id=\"u\" xlink:href=\"#shape\" x=\"3\" y=\"-2.5\" fill=\"#FF0000\" transform=\"scale(9,9)\"/>"
      "<use id=\"nohash\" xlink:href=\"shape\"/>"
      "<use id=\"nolink\"/>"));
  EXPECT_EQ(nodeById(image, "early"), nullptr);
  EXPECT_EQ(log.count("use element link node is empty", xLogWarning), 2);  // later, and without "#"
  EXPECT_EQ(log.count("xlink:href is empty", xLogWarning), 1);
  const auto* use = nodeById<xSvgUseNode>(image, "u");
  ASSERT_NE(use, nullptr);
  EXPECT_EQ(use->target, nodeById(image, "shape"));
  // The use's own scale(9,9) would make this 27 if it were applied to x.
  EXPECT_EQ(use->x, 3);  // not mapped
  EXPECT_EQ(use->y, -2.5);
  EXPECT_EQ(use->fill, (xColor{0xFFFF0000u}));
  // Just "shape" and "u": the three failed uses left nothing behind.
  EXPECT_EQ(documentOf(image).children().size(), 2u);
}

// Following such a link would lead back to the use itself without end. The use "d" names the same
// group as "b" but stands outside it, so it is accepted.
TEST(SvgUse, AUseOfItsOwnAncestorIsRefused) {
  ToolkitLogCapture log;
  const xImage image = svgFromText(
      svg("<g id=\"outer\"><g id=\"inner\"><use id=\"a\" xlink:href=\"#outer\"/><use id=\"b\" xlink:href=\"#inner\"/>"
          "<use id=\"c\" xlink:href=\"#root\"/></g></g>"
          "<use id=\"d\" xlink:href=\"#inner\"/>",
          "id=\"root\""));
  EXPECT_EQ(nodeById(image, "a"), nullptr);
  EXPECT_EQ(nodeById(image, "b"), nullptr);
  EXPECT_EQ(nodeById(image, "c"), nullptr);
  // "a" and "b" warn. "c" gets no node either, but its link to the root does not count as one to
  // an ancestor.
  EXPECT_EQ(log.count("use element links its own ancestor", xLogWarning), 2);  // the root is no id of its own
  EXPECT_NE(nodeById(image, "d"), nullptr);
}

// Two rects share the id, and the width tells them apart: 1 is the nested one, which comes first
// in the document.
TEST(SvgUse, TheFirstElementWithAnIdIsFoundAlsoInsideANestedSvg) {
  const xImage image = svgFromText(svg("<svg><g><rect id=\"x\" width=\"1\"/></g></svg><rect id=\"x\" width=\"2\"/>"
                                       "<use id=\"u\" xlink:href=\"#x\"/>"));
  const auto* use = nodeById<xSvgUseNode>(image, "u");
  ASSERT_NE(use, nullptr);
  EXPECT_EQ(static_cast<const xSvgRectNode*>(use->target)->width, 1);
}

// The <svg> root is level 1, so the groups count from 2 and each id is its own level. g64 is the
// last one made. g65 is refused together with all it contains, which is why six levels too many
// give a single warning.
TEST(SvgParsers, ElementsNestAtMost64Deep) {
  ToolkitLogCapture log;
  std::string body;
  for (int level = 2; level <= 70; ++level) body += "<g id=\"g" + std::to_string(level) + "\">";
  for (int level = 2; level <= 70; ++level) body += "</g>";
  const xImage image = svgFromText(svg(body));
  EXPECT_NE(nodeById(image, "g64"), nullptr);
  EXPECT_EQ(nodeById(image, "g65"), nullptr);
  EXPECT_EQ(log.count("deeper than 64 levels", xLogWarning), 1);
}

// Counts the calls of countingParser and is not set back, so the test below expects the total.
int g_customCalls = 0;

// Returning null makes the element count as seen while no node is added for it.
xSvgNode* countingParser(pugi::xml_node, xSvgGroupNode*) {
  ++g_customCalls;
  return nullptr;
}

TEST(SvgParsers, TheRegistryRefusesNullAndReplacesARepeatedName) {
  // Has to come before the replacement: the repeat error needs "rect" to be taken already, and a
  // first registration inside svgFromText would put the real parser back over countingParser.
  testing_support::registerSvgLayerOnce();
  ToolkitLogCapture log;
  EXPECT_FALSE(registerSvgParser("rect", nullptr));
  // A repeated name is logged as an error but still succeeds, and the later parser wins.
  EXPECT_TRUE(registerSvgParser("rect", countingParser));
  EXPECT_TRUE(log.contains("repeat register same parser node function:rect", xLogError));
  const xImage image = svgFromText(svg("<rect/><rect/><unknown/><circle/>"));
  // One call for each of the two rects. <unknown> has no parser and is skipped, which leaves the
  // circle as the only child.
  EXPECT_EQ(g_customCalls, 2);
  EXPECT_EQ(documentOf(image).children().size(), 1u);
  pugi::xml_document xml;
  EXPECT_EQ(parseSvgElement("unknown", xml, nullptr), nullptr);
  // The registry outlives the test; without this, later tests in the process would get no rect
  // nodes.
  registerSvgParsers();  // the real parsers back
}

TEST(SvgParsers, AParserMakesNothingForAnElementOfAnotherName) {
  testing_support::registerSvgLayerOnce();
  pugi::xml_document xml;
  xml.load_string("<circle r=\"3\"/>");
  xSVGDocument parent;
  // The parser is picked by the name passed in, here "rect", and then meets a <circle>: it returns
  // null and leaves the parent untouched.
  EXPECT_EQ(parseSvgElement("rect", xml.document_element(), &parent), nullptr);
  EXPECT_TRUE(parent.children().empty());
}

// ---- Loading ----

class SvgLoading : public ::testing::Test {
 protected:
  // Binary mode keeps the file's size equal to the text's, which the size limit test relies on.
  // The stream is a temporary and closes at the end of its statement, so the file is complete when
  // the path is returned.
  std::string writeFile(const std::string& name, const std::string& text) {
    const std::string path = home_.path(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  svg_test::ScopedIconResources resources_;
  // Refers into resources_, which therefore has to be declared first: members are initialised in
  // the order of declaration.
  xWindowManager& windowManager_ = resources_.windowManager();
  testing_support::ScopedHome home_;
};

TEST_F(SvgLoading, NamesAreFoundAmongTheResources) {
  xImage image;
  ASSERT_TRUE(loadSvgImage("arcs.svg", image, 2));
  // The icon is 32 wide: 32 * 2 = 64 here, and 32 * 1.25 = 40 for the other icon below.
  EXPECT_EQ(image.width(), 64);
  EXPECT_FALSE(image.bitmap());
  // Through the window manager, as the toolkit loads pictures.
  xImage viaManager;
  EXPECT_TRUE(windowManager_.loadImage("gradients.svg", viaManager, 1.25f));
  EXPECT_TRUE(viaManager.svg());
  EXPECT_EQ(viaManager.width(), 40);
}

TEST_F(SvgLoading, ABareNameNeverReadsTheWorkingFolderAnAbsolutePathIsRead) {
  // A valid icon, so only the way it is named can make the load fail.
  const std::string path = writeFile("planted.svg", svg(""));
  const std::string folder = home_.root();
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(folder.c_str()), 0);
  xImage image;
  // The result is only stored here and checked after the folder is restored: a failing ASSERT in
  // between would return and leave the whole process in the temporary folder.
  const bool bare = loadSvgImage("planted.svg", image, 1);
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_FALSE(bare);
  EXPECT_TRUE(image.isNull());
  EXPECT_TRUE(loadSvgImage(path, image, 1));
  EXPECT_EQ(image.width(), 24);
}

TEST_F(SvgLoading, InputOverOneMebibyteIsRefused) {
  ToolkitLogCapture log;
  const std::string head = "<svg width=\"3\" height=\"3\">";
  const std::string tail = "</svg>";
  // Spaces between the tags pad the document to exactly kMaxSvgBytes; the variant below has one
  // more space, so it differs from this one by a single byte.
  const std::string exact = head + std::string(kMaxSvgBytes - head.size() - tail.size(), ' ') + tail;
  const std::string over = head + " " + exact.substr(head.size());
  xImage image;
  EXPECT_TRUE(loadSvgImageFromMemory(exact.data(), exact.size(), image, 1));
  EXPECT_FALSE(loadSvgImageFromMemory(over.data(), over.size(), image, 1));
  // The load before had filled the image, so a refused one also clears it.
  EXPECT_TRUE(image.isNull());
  EXPECT_TRUE(loadSvgImage(writeFile("exact.svg", exact), image, 1));
  EXPECT_FALSE(loadSvgImage(writeFile("over.svg", over), image, 1));
  // One refusal from memory and one from a file: both ways in apply the limit.
  EXPECT_EQ(log.count("over the limit of 1048576", xLogWarning), 2);
}

TEST_F(SvgLoading, TheRootMustBeAnSvgElement) {
  ToolkitLogCapture log;
  // Filled first, so that the null image below shows the failed load clearing it.
  xImage image = svgFromText(svg(""));
  const std::string path = writeFile("root.svg", "<g><rect/></g>");
  EXPECT_FALSE(loadSvgImage(path, image, 1));
  EXPECT_TRUE(image.isNull());  // the old content went first
  EXPECT_TRUE(log.contains("Invalid svg file, strFile:" + path + ", kszNodeNameSvg:svg, name:g", xLogWarning));
  // Here the XML itself is malformed, as <rect> is never closed; the line after asks for a name
  // that is no resource.
  EXPECT_FALSE(loadSvgImage(writeFile("broken.svg", "<svg><rect></svg>"), image, 1));
  EXPECT_FALSE(loadSvgImage("missing.svg", image, 1));
}

TEST_F(SvgLoading, ScalingAnImageScalesItsGeometryAndSize) {
  xImage image = svgFromText(svg("<rect id=\"r\" x=\"1\" y=\"2\" width=\"3\" height=\"4\" rx=\"1\" stroke-width=\"3\"/>"
                                 "<g id=\"g\" stroke-width=\"3\"><path id=\"p\" d=\"M1 1 L2 3 Z\"/></g>"
                                 "<use id=\"u\" xlink:href=\"#r\" x=\"2\" y=\"0.5\"/>"));
  // The image was loaded at scale 1, so the factor alone takes the size from 24 to 36.
  ASSERT_TRUE(scaleSvgImage(image, 1.5));
  EXPECT_EQ(image.svg()->logicalWidth, 36);
  EXPECT_EQ(documentOf(image).width, 36);
  const auto* rect = nodeById<xSvgRectNode>(image, "r");
  EXPECT_EQ((std::vector<double>{rect->x, rect->y, rect->width, rect->height}), (std::vector<double>{1.5, 3, 4.5, 6}));
  EXPECT_EQ(rect->rx, 1);
  // Stroke widths stay whole numbers: 3 * 1.5 = 4.5 is cut to 4, while the coordinates above keep
  // their fractions.
  EXPECT_EQ(rect->strokeWidth, 4);
  EXPECT_EQ(nodeById(image, "g")->strokeWidth, 3);  // a group passes the factor on
  // The path took its width of 3 from the group when it was parsed and is scaled as a node of its
  // own.
  EXPECT_EQ(nodeById(image, "p")->strokeWidth, 4);
  const auto* path = nodeById<xSvgPathNode>(image, "p");
  EXPECT_EQ(path->points[1].y, 4.5);
  EXPECT_EQ(path->points[2].kind, xPathPoint::kClose);
  // The offset of the use scales like any coordinate: 2 * 1.5 = 3.
  EXPECT_EQ(nodeById<xSvgUseNode>(image, "u")->x, 3);
  xImage bitmap;
  bitmap.createBitmap(2, 2);
  // A bitmap image has no SVG geometry to scale, so the call reports failure.
  EXPECT_FALSE(scaleSvgImage(bitmap, 2));
}

}  // namespace
