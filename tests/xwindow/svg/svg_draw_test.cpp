// Drawing documents through the painter: what each shape asks of the surface and in which order,
// the painter's state around it, scaling once, `use`, the SVG modes with the rasteriser, and the
// bounds of a hostile document's walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ui_test_desktop.h"
#include "support/xgeometry_print.h"
#include "support/xlog_capture.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xpainter.h"
#include "xwindow/kernel/xsvg_draw.h"
#include "xwindow/kernel/xsvg_hooks.h"
#include "xwindow/kernel/xsvg_image.h"
#include "xwindow/svg/svg_fixture.h"

namespace {

using svg_test::ShapeCall;
using svg_test::ShapeRecorder;
using svg_test::nodeById;
using svg_test::svgFromText;
using testing_support::ToolkitLogCapture;

// Small SVG texts are parsed into images and drawn through a painter. Mostly the target is a
// recorder that lists the shape calls in order with their numbers, colours and state; a Cairo
// surface stands in where pixels matter or the walk is very long. Drawing changes the image: the
// first draw scales its document, and in one mode replaces it with a bitmap, so the order of draws
// in a test counts. The draw functions, the SVG mode and the rasteriser are shared by the whole
// process and must be left as later tests expect them.
constexpr xColor kRed{0xFFFF0000u};
constexpr xColor kBlack{0xFF000000u};

// The document is square; its size matters in the rasterising tests, where it decides the bitmap's
// width and height.
std::string svg(const std::string& body, int size = 24) {
  const std::string side = std::to_string(size);
  return "<svg width=\"" + side + "\" height=\"" + side + "\">" + body + "</svg>";
}

// Draws the icon as the painter does: from the rectangle's top-left, at the image's scale.
std::vector<ShapeCall> drawnCalls(xImage& image, xPoint at = {0, 0}) {
  // The image comes in by non-const reference because a draw can scale its document or swap it for
  // a bitmap, and callers check that afterwards. The recorder is new for each call, so the
  // returned list holds one draw only.
  ShapeRecorder screen;
  xPainter painter(&screen, {0, 0, 200, 200}, xRegion({0, 0, 200, 200}));
  painter.drawImage({at.x, at.y, at.x + 100, at.y + 100}, image);
  return screen.calls;
}

std::vector<std::string> namesOf(const std::vector<ShapeCall>& calls) {
  std::vector<std::string> names;
  for (const ShapeCall& call : calls) names.push_back(call.name);
  return names;
}

TEST(SvgDraw, ShapesFillFirstThenStroke) {
  // The first four shapes have a fill and a stroke and give two calls each. The polyline and the
  // line also name a fill, but they are only stroked, which makes ten calls.
  xImage image = svgFromText(svg(
      "<rect x=\"1\" y=\"2\" width=\"10\" height=\"5\" fill=\"#FF0000\" stroke=\"#000000\" stroke-width=\"2\"/>"
      "<rect x=\"1\" y=\"2\" width=\"10\" height=\"6\" rx=\"2\" fill=\"#FF0000\" stroke=\"#000000\"/>"
      "<path d=\"M0 0 L5 0 L5 5 Z\" fill=\"#FF0000\" stroke=\"#000000\"/>"
      "<polygon points=\"0,0 5,0 5,5\" fill=\"#FF0000\" stroke=\"#000000\" fill-rule=\"evenodd\"/>"
      "<polyline points=\"0,0 5,0 5,5\" fill=\"#FF0000\" stroke=\"#000000\"/>"
      "<line x1=\"1.7\" y1=\"2\" x2=\"3\" y2=\"4.9\" stroke=\"#000000\" fill=\"#FF0000\"/>"));
  const std::vector<ShapeCall> calls = drawnCalls(image, {10, 20});
  EXPECT_EQ(namesOf(calls),
            (std::vector<std::string>{"fillRect", "drawRect", "fillRoundRectXY", "drawRoundRectXY", "fillPath",
                                      "drawPath", "fillPolygon", "drawPolygon", "drawPolyline", "drawLine"}));
  // Whole pixels, moved to the rectangle the image is drawn into.
  EXPECT_EQ(calls[0].numbers, (std::vector<int>{11, 22, 21, 27}));
  // The numbers are left, top, right and bottom: 1 + 10 = 11, 2 + 20 = 22, then 10 further right
  // and 5 further down.
  EXPECT_EQ(calls[0].color, kRed);
  EXPECT_EQ(calls[1].color, kBlack);
  EXPECT_EQ(calls[1].lineWidth, 2);
  // Only rx is written in the text, and ry takes the same value, so both radii are 2.
  EXPECT_EQ(calls[2].numbers, (std::vector<int>{11, 22, 21, 28, 2, 2}));
  EXPECT_EQ(calls[4].path.front().x, 10);
  // No fill-rule is given on the path, and the default is winding. The polygon below asks for
  // evenodd and gets the alternate mode.
  EXPECT_EQ(calls[4].fillMode, xFillWinding);
  EXPECT_EQ(calls[6].fillMode, xFillAlternate);
  // Fractions are cut off, not rounded: 1.7 + 10 gives 11, and 4.9 + 20 gives 24.
  EXPECT_EQ(calls[9].numbers, (std::vector<int>{11, 22, 13, 24}));
}

TEST(SvgDraw, CirclesAndEllipsesFillInsideTheirStroke) {
  xImage image = svgFromText(svg("<circle cx=\"20\" cy=\"30.9\" r=\"10\" stroke-width=\"4\" fill=\"#FF0000\" stroke=\"#000000\"/>"
                                 "<ellipse cx=\"5\" cy=\"6\" rx=\"7\" ry=\"4\" stroke-width=\"3\" fill=\"#FF0000\" stroke=\"#000000\"/>"
                                 "<circle cx=\"1\" cy=\"1\" r=\"3\" fill=\"#FF0000\"/>"));
  const std::vector<ShapeCall> calls = drawnCalls(image);
  // Here the stroke comes before the fill, the other way round from the rectangles and paths.
  ASSERT_EQ(namesOf(calls), (std::vector<std::string>{"drawCircle", "fillCircle", "drawEllipse", "fillEllipse", "fillCircle"}));
  EXPECT_EQ(calls[0].numbers, (std::vector<int>{20, 30, 10}));
  EXPECT_EQ(calls[0].lineWidth, 4);
  // The fill's radius is the shape's radius less half the stroke width in whole numbers: 10 - 4 /
  // 2 = 8. For the ellipse 3 / 2 is 1, so 7 and 4 become 6 and 3.
  EXPECT_EQ(calls[1].numbers, (std::vector<int>{20, 30, 8}));
  EXPECT_EQ(calls[3].numbers, (std::vector<int>{5, 6, 6, 3}));
  EXPECT_EQ(calls[4].numbers, (std::vector<int>{1, 1, 3}));  // stroke width 1: 1 / 2 is 0
}

TEST(SvgDraw, NothingIsAskedForWhatIsTransparentOrEmpty) {
  // A rectangle without a fill attribute is not painted, where the SVG standard would make it
  // black. The line has a fill but no stroke, and the shape inside defs waits for a reference, so
  // none of these reaches the surface.
  xImage image = svgFromText(svg("<rect width=\"5\" height=\"5\"/>"
                                 "<rect width=\"5\" height=\"5\" fill=\"#FF0000\" fill-opacity=\"0\"/>"
                                 "<path d=\"\" fill=\"#FF0000\"/><polygon fill=\"#FF0000\"/>"
                                 "<line x2=\"5\" fill=\"#FF0000\"/>"
                                 "<defs><rect width=\"5\" height=\"5\" fill=\"#FF0000\"/></defs>"
                                 "<linearGradient id=\"g\"><stop stop-color=\"#FF0000\"/></linearGradient>"));
  EXPECT_TRUE(drawnCalls(image).empty());
}

TEST(SvgDraw, AGradientFillsTheRectangleBlending) {
  xImage image = svgFromText(svg("<defs><linearGradient id=\"g\" x2=\"0\" y2=\"1\"><stop stop-color=\"#FF0000\"/>"
                                 "<stop offset=\"1\" stop-color=\"#0000FF\"/></linearGradient></defs>"
                                 "<rect width=\"5\" height=\"5\" fill=\"url(#g)\"/>"
                                 "<rect width=\"5\" height=\"5\" fill=\"#FF0000\"/>"));
  const std::vector<ShapeCall> calls = drawnCalls(image);
  ASSERT_EQ(namesOf(calls), (std::vector<std::string>{"fillRect", "fillRect"}));
  // The stop count is recorded at the moment of the call. Two for the first rectangle and none for
  // the second show that the gradient is set for one fill and cleared again before the next.
  EXPECT_EQ(calls[0].gradientStops, 2u);
  EXPECT_EQ(calls[1].gradientStops, 0u);
}

TEST(SvgDraw, ThePaintersStateComesBackAfterEachShape) {
  xImage image = svgFromText(svg("<path d=\"M0 0 L5 5\" stroke=\"#000000\" stroke-width=\"3\" fill-rule=\"evenodd\"/>"));
  ShapeRecorder screen;
  xPainter painter(&screen, {0, 0, 200, 200}, xRegion({0, 0, 200, 200}));
  // The painter starts with values unlike the shape's own 3 and evenodd, so a state that was not
  // put back would be noticed.
  painter.setLineWidth(7);
  painter.setFillMode(xFillWinding);
  painter.drawImage({0, 0, 50, 50}, image);
  ASSERT_EQ(screen.calls.size(), 1u);
  EXPECT_EQ(screen.calls[0].lineWidth, 3);
  EXPECT_EQ(painter.getLineWidth(), 7);
  EXPECT_EQ(painter.getFillMode(), xFillWinding);
}

TEST(SvgDraw, TheFirstDrawScalesTheDocumentForGood) {
  xImage image = svgFromText(svg("<rect id=\"r\" x=\"1\" y=\"2\" width=\"3\" height=\"4\" fill=\"#FF0000\"/>"), 2);
  // At scale 2 the left is 2 and the top 4; the width of 6 and height of 8 give a right of 8 and a
  // bottom of 12.
  EXPECT_EQ(drawnCalls(image)[0].numbers, (std::vector<int>{2, 4, 8, 12}));
  // Scaling again on the second draw would give 4, 8, 16, 24. The node keeps the scaled values, as
  // the width of 6 below shows, so code that reads a node after a draw gets pixels, not the
  // numbers in the file.
  EXPECT_EQ(drawnCalls(image)[0].numbers, (std::vector<int>{2, 4, 8, 12}));
  EXPECT_EQ(nodeById<xSvgRectNode>(image, "r")->width, 6);
}

TEST(SvgDraw, AUseLendsItsColoursAndPositionForItsOwnDrawing) {
  xImage image = svgFromText(svg("<path id=\"p\" d=\"M0 0 L4 0 L4 4 Z\"/>"
                                 "<path id=\"own\" d=\"M0 0 L1 1\" fill=\"#00FF00\"/>"
                                 "<use xlink:href=\"#p\" x=\"20\" y=\"5.5\" fill=\"#FF0000\"/>"
                                 "<use xlink:href=\"#own\" fill=\"#FF0000\" stroke=\"#000000\"/>"));
  const std::vector<ShapeCall> calls = drawnCalls(image, {1, 1});
  // Without a fill or stroke "p" draws nothing in its own place, so the first call comes from
  // "own" and the second from the first use.
  ASSERT_EQ(namesOf(calls), (std::vector<std::string>{"fillPath", "fillPath", "fillPath", "drawPath"}));
  EXPECT_EQ(calls[0].color, (xColor{0xFF00FF00u}));  // "own" itself
  EXPECT_EQ(calls[1].color, kRed);                   // "p" only through the use
  // The use adds its x of 20 and the image's position adds 1. Downwards 5.5 + 1 is 6.5, cut to 6.
  EXPECT_EQ(calls[1].path.front().x, 21);
  EXPECT_EQ(calls[1].path.front().y, 6);
  EXPECT_EQ(calls[2].color, (xColor{0xFF00FF00u}));  // an own fill is kept
  EXPECT_EQ(calls[3].color, kBlack);
  // The lent colours must be gone after the draw. If they stayed on the shared node, the next draw
  // would paint "p" in its own place as well.
  EXPECT_EQ(nodeById(image, "p")->fill, kSvgUnsetColor);
  EXPECT_EQ(nodeById(image, "own")->stroke, kSvgUnsetColor);
}

TEST(SvgDraw, TheDrawRegistry) {
  // The layer's own draw functions have to be registered before this test adds one, since the
  // registry is shared by the process.
  testing_support::registerSvgLayerOnce();
  ToolkitLogCapture log;
  ShapeRecorder screen;
  xPainter painter(&screen, {0, 0, 200, 200}, xRegion({0, 0, 200, 200}));
  EXPECT_FALSE(drawSvgNode(nullptr, painter));
  xSvgNode gradient(xSvgKindPlain);
  // False means that no function is registered for the node's kind, and the painter is not
  // touched.
  EXPECT_FALSE(drawSvgNode(&gradient, painter));
  xSvgDefsNode defs;
  EXPECT_FALSE(drawSvgNode(&defs, painter));
  EXPECT_FALSE(registerSvgDrawFunction(xSvgKindRect, nullptr));
  // Static, because a lambda used as a plain function pointer cannot capture a local counter.
  static int calls = 0;
  EXPECT_TRUE(registerSvgDrawFunction(xSvgKindPlain, [](xSvgNode&, xPainter&) { return ++calls > 0; }));
  EXPECT_TRUE(drawSvgNode(&gradient, painter));
  // A second registration for the same kind is accepted and replaces the first, with an error in
  // the log. This function stays registered after the test, but it returns false, the same answer
  // the kind gave before.
  EXPECT_TRUE(registerSvgDrawFunction(xSvgKindPlain, [](xSvgNode&, xPainter&) { return false; }));
  EXPECT_TRUE(log.contains("repeat register same parser node function:0", xLogError));
  EXPECT_FALSE(drawSvgNode(&gradient, painter));
  // The counter did not move on the last draw, so the replaced function is no longer called.
  EXPECT_EQ(calls, 1);
  // Nothing for what is not a document.
  xSvgRectNode rect;
  // The rectangle is given a colour and a width, but it is not the root of a document, so
  // drawSvgDocument must ask the screen for nothing.
  rect.fill = kRed;
  rect.width = 5;
  drawSvgDocument(&rect, painter, 1);
  drawSvgDocument(nullptr, painter, 1);
  EXPECT_TRUE(screen.calls.empty());
}

// A rectangle with a translucent fill and a stroke over a blue ground: the fill blends with the
// ground and the stroke lies whole on top, its top and left edges too.
TEST(SvgDraw, ARectanglesStrokeLiesOnItsBlendedFill) {
  testing_support::registerSvgLayerOnce();
  surface_test::PaintedSurface surface(40, 30);
  surface.screen().fillRect({0, 0, 40, 30}, xColor{0xFF0000FFu});
  xImage image = svgFromText(svg("<rect x=\"5\" y=\"5\" width=\"20\" height=\"10\" fill=\"#FF0000\" fill-opacity=\"0.5\" "
                                 "stroke=\"#000000\"/>"));
  xPainter painter(&surface.screen(), {0, 0, 40, 30}, xRegion({0, 0, 40, 30}));
  painter.drawImage({0, 0, 40, 30}, image);
  const surface_test::Snapshot shot = surface.snapshot();
  // The outline runs through columns 5 and 25 and rows 5 and 15. The points take two corners and
  // the middle of each side. The fill ends at column 24 and row 14, so the left and top edges are
  // where it could cover the stroke if the order were wrong.
  for (const xPoint& edge : {xPoint{5, 5}, xPoint{5, 10}, xPoint{15, 5}, xPoint{25, 15}, xPoint{25, 10}, xPoint{15, 15}}) {
    EXPECT_EQ(shot.at(edge.x, edge.y), 0xFF000000u) << edge.x << "," << edge.y;
  }
  const std::uint32_t inside = shot.at(15, 10);
  EXPECT_EQ(inside >> 24, 0xFFu);               // opaque: blended, not replaced
  // Half of 255 is about 127 for the red, and the rest, about 128, is left of the blue ground. The
  // tolerance of 2 allows for rounding in the opacity and in the blend.
  EXPECT_NEAR(int(inside >> 16 & 0xFF), 127, 2);  // half red
  EXPECT_NEAR(int(inside & 0xFF), 128, 2);        // half the blue ground
  EXPECT_EQ(shot.at(26, 10), 0xFF0000FFu);
}

// ---- SVG modes and the rasteriser ----

class SvgModes : public ::testing::Test {
 protected:
  // The draw mode is not set here: a test starts with the default, which is drawing vectors, and
  // changes it before loading or drawing as it needs.
  void SetUp() override {
    testing_support::registerSvgLayerOnce();
    setSvgRasterizer(rasterizeSvgImage);
  }
  // The rasteriser and the mode are global. Left in place, they would turn images in later tests
  // into bitmaps, and their shape calls would be missing.
  void TearDown() override {
    setSvgRasterizer(nullptr);
    setSvgDrawMode(xSvgDrawVectors);
  }
  static std::string square(int side) {
    return svg("<rect x=\"1\" y=\"1\" width=\"4\" height=\"4\" fill=\"#FF0000\"/>", side);
  }
};

TEST_F(SvgModes, VectorsOnEveryPaint) {
  xImage image = svgFromText(square(8), 2);
  // Each paint asks for the rectangle again, and the image still holds its document afterwards.
  EXPECT_EQ(drawnCalls(image).size(), 1u);
  EXPECT_EQ(drawnCalls(image).size(), 1u);
  EXPECT_TRUE(image.svg());
  EXPECT_FALSE(image.bitmap());
}

TEST_F(SvgModes, RasterisedAtLoad) {
  // The mode must be set before the image is loaded, because the conversion happens during
  // loading.
  setSvgDrawMode(xSvgRasterizeAtLoad);
  xImage image = svgFromText(square(8), 2);
  ASSERT_TRUE(image.bitmap());
  EXPECT_FALSE(image.svg());
  EXPECT_EQ(image.width(), 16);
  // The square from 1 to 5 covers pixels 2 to 9 at scale 2, so (9, 9) is its last pixel and (10,
  // 10) the first one outside.
  EXPECT_EQ(image.bitmap()->pixel(2, 2), kRed);  // (1, 1) at scale 2
  EXPECT_EQ(image.bitmap()->pixel(9, 9), kRed);
  EXPECT_EQ(image.bitmap()->pixel(10, 10).alpha(), 0);
  EXPECT_TRUE(drawnCalls(image).empty());  // a bitmap from now on
}

TEST_F(SvgModes, RasterisedAtTheFirstDraw) {
  setSvgDrawMode(xSvgRasterizeAtDraw);
  xImage image = svgFromText(square(8), 1.5f);
  EXPECT_TRUE(image.svg());
  // The image becomes a bitmap before anything is drawn, so even the first draw makes no shape
  // call. The side is 8 * 1.5 = 12 pixels.
  EXPECT_TRUE(drawnCalls(image).empty());
  ASSERT_TRUE(image.bitmap());
  EXPECT_EQ(image.width(), 12);
  EXPECT_FALSE(image.svg());
}

TEST_F(SvgModes, AnImageThatCannotBeRasterisedKeepsItsSvgAndDrawsAsVectors) {
  ToolkitLogCapture log;
  setSvgDrawMode(xSvgRasterizeAtLoad);
  // Three reasons to refuse: 4100 * 2 = 8200 pixels exceeds the largest side of 8192, a side of 0
  // has no pixels, and a scale of 0 leaves none. A refused image must keep its document, or there
  // would be nothing left to draw.
  xImage tooLarge = svgFromText(square(4100), 2);  // 8200 pixels a side
  xImage empty = svgFromText(square(0), 2);
  xImage unscaled = svgFromText(square(8), 0);
  for (xImage* image : {&tooLarge, &empty, &unscaled}) {
    EXPECT_TRUE(image->svg());
    EXPECT_FALSE(image->bitmap());
    EXPECT_FALSE(rasterizeSvgImage(*image));
    EXPECT_TRUE(image->svg());
  }
  EXPECT_TRUE(log.contains("rasterizeSvgImage keeps vectors for 8200 x 8200 pixels", xLogWarning));
  setSvgDrawMode(xSvgRasterizeAtDraw);
  // In this mode the draw tries to rasterise again, is refused, and falls back to the vectors.
  EXPECT_EQ(namesOf(drawnCalls(tooLarge)), (std::vector<std::string>{"fillRect"}));
  EXPECT_TRUE(tooLarge.svg());
  xImage bitmap;
  bitmap.createBitmap(2, 2);
  // An image that already is a bitmap has no document to rasterise.
  EXPECT_FALSE(rasterizeSvgImage(bitmap));
}

// ---- Bounds of the walk ----

// `width` uses of each level's group under the next, `depth` levels over one rectangle.
std::string fanOut(int width, int depth, const std::string& fill) {
  // Each level is a group of uses of the level below, so the number of visits to the rectangle is
  // `width` to the power of `depth` while the text grows only by `width` per level: 10 and 3 give
  // 1000 visits from 30 uses.
  std::string body = "<defs><rect id=\"l0\" width=\"1\" height=\"1\" fill=\"" + fill + "\"/>";
  for (int level = 1; level <= depth; ++level) {
    body += "<g id=\"l" + std::to_string(level) + "\">";
    for (int i = 0; i < width; ++i) body += "<use xlink:href=\"#l" + std::to_string(level - 1) + "\"/>";
    body += "</g>";
  }
  // The groups sit inside defs and are not drawn there. The single use at the end starts the walk
  // from the top level.
  return svg(body + "</defs><use xlink:href=\"#l" + std::to_string(depth) + "\"/>");
}

TEST(SvgDrawBounds, AFanOutOfUsesStopsAfterAMillionNodes) {
  ToolkitLogCapture log;
  // 10^8 rectangles, unfilled: the walk itself is what is bounded.
  xImage image = svgFromText(fanOut(10, 8, "none"));
  surface_test::PaintedSurface surface(10, 10);
  xPainter painter(&surface.screen(), {0, 0, 10, 10}, xRegion({0, 0, 10, 10}));
  painter.drawImage({0, 0, 10, 10}, image);
  // Logged once, which shows that reaching the limit ends the whole walk. If just the current
  // branch gave up, the remaining branches would each report it again.
  EXPECT_EQ(log.count("Dead loop break at", xLogError), 1);
  // The next draw has its own budget; a small fan-out stays within it.
  log.clear();
  xImage small = svgFromText(fanOut(10, 3, "#000000"));
  ShapeRecorder screen;
  xPainter recorded(&screen, {0, 0, 200, 200}, xRegion({0, 0, 200, 200}));
  recorded.drawImage({0, 0, 10, 10}, small);
  // These rectangles are filled, so each visit is one recorded call: 10 * 10 * 10. A budget
  // already spent by the draw above would cut this number short.
  EXPECT_EQ(screen.calls.size(), 1000u);
  EXPECT_FALSE(log.contains("Dead loop break at"));
}

TEST(SvgDrawBounds, AChainOfUsesNestsAtMost128Deep) {
  ToolkitLogCapture log;
  // Each use points at the one before it, down to the rectangle u0, so the nesting is `length`
  // plus the outer use that starts it. A length of 100 gives 101 levels, which is within the limit
  // of 128.
  auto chain = [](int length) {
    std::string body = "<rect id=\"u0\" width=\"1\" height=\"1\" fill=\"#000000\"/>";
    for (int i = 1; i <= length; ++i) {
      body += "<use id=\"u" + std::to_string(i) + "\" xlink:href=\"#u" + std::to_string(i - 1) + "\"/>";
    }
    return svg("<defs>" + body + "</defs><use xlink:href=\"#u" + std::to_string(length) + "\"/>");
  };
  xImage shallow = svgFromText(chain(100));
  EXPECT_EQ(drawnCalls(shallow).size(), 1u);
  xImage deep = svgFromText(chain(5000));
  // The rectangle is at the very bottom of the chain, so a walk stopped at the limit never gets to
  // it and draws nothing. The log has one entry because there is a single path down.
  EXPECT_TRUE(drawnCalls(deep).empty());
  EXPECT_EQ(log.count("Dead loop break at", xLogError), 1);
}

}  // namespace
