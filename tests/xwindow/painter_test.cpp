// The painter: origin, clip tests, state forwarding, images as bitmaps or SVG, drawables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/xgeometry_print.h"
#include "surface_fixture.h"
#include "xwindow/kernel/xpainter.h"
#include "xwindow/kernel/xsvg_hooks.h"

namespace {

using surface_test::PaintedSurface;
using surface_test::StubScreenWindow;

constexpr xColor kRed{0xFFFF0000u};

// A window surface that also writes down the calls the painter makes.
class RecordingScreen : public xWin32WinDC {
 public:
  // `rect` holds what the call was given, already in surface pixels. For drawLine it is the two
  // end points and for drawCircle the centre, the radius and a 0, so it is not always a rectangle.
  // `source` is filled by drawImagePart and left empty by the others.
  struct Call {
    std::string name;
    xRect rect;
    xRect source;
  };
  struct ClipCall {
    xRegion region;
    bool markDirty;
  };

  // Opens the paint so that a test can put a painter on the surface at once. The constructor test
  // expects exactly one recorded clip, the painter's own, so neither call here may end in
  // setClipRegion().
  explicit RecordingScreen(int width = 200, int height = 100) : xWin32WinDC(&window_) {
    createBackBuffer(width, height);
    beginPaint();
  }

  std::vector<Call> calls;
  std::vector<ClipCall> clips;
  std::vector<std::vector<xPathPoint>> paths;

  void setClipRegion(const xRegion& region, bool markDirty) override {
    clips.push_back({region, markDirty});
    // Passed on to the real surface as well, because tests also read back its dirty region. The
    // two fills are forwarded too, while the other drawing calls are just written down and put
    // nothing on the surface.
    xWin32WinDC::setClipRegion(region, markDirty);
  }
  void fillRect(const xRect& rect, xColor color) override {
    calls.push_back({"fillRect", rect, {}});
    xWin32WinDC::fillRect(rect, color);
  }
  void fillRectCopy(const xRect& rect, xColor color) override {
    calls.push_back({"fillRectCopy", rect, {}});
    xWin32WinDC::fillRectCopy(rect, color);
  }
  void drawRect(const xRect& rect, xColor) override { calls.push_back({"drawRect", rect, {}}); }
  void drawImage(const xRect& rect, const xImage&) override { calls.push_back({"drawImage", rect, {}}); }
  void drawImageOpaque(const xRect& rect, const xImage&) override {
    calls.push_back({"drawImageOpaque", rect, {}});
  }
  void drawImagePart(const xRect& dest, const xImage&, const xRect& source) override {
    calls.push_back({"drawImagePart", dest, source});
  }
  void drawText(const xRect& rect, const std::string&, int, const xFont&, xColor) override {
    calls.push_back({"drawText", rect, {}});
  }
  void drawPath(const std::vector<xPathPoint>& path, xColor) override { paths.push_back(path); }
  void drawLine(const xPoint& from, const xPoint& to, xColor) override {
    calls.push_back({"drawLine", {from.x, from.y, to.x, to.y}, {}});
  }
  void drawCircle(int cx, int cy, int radius, xColor) override {
    calls.push_back({"drawCircle", {cx, cy, radius, 0}, {}});
  }

 private:
  StubScreenWindow window_;
};

// Reduces the calls to their order and kind. Paths are kept in a list of their own and do not
// appear here.
std::vector<std::string> names(const std::vector<RecordingScreen::Call>& calls) {
  std::vector<std::string> result;
  for (const auto& call : calls) result.push_back(call.name);
  return result;
}

xRegion wholeOf(int width, int height) { return xRegion({0, 0, width, height}); }

// ---- Origin and clip ----

TEST(Painter, CoordinatesAreMovedByTheOrigin) {
  PaintedSurface surface(200, 100);
  // The rectangle's left top corner, (100, 50), becomes the origin; the clip is a separate
  // argument in surface pixels. The fill of (0, 0, 10, 10) therefore lands on (100, 50, 110, 60).
  xPainter painter(&surface.screen(), {100, 50, 150, 80}, wholeOf(200, 100));
  painter.fillRect({0, 0, 10, 10}, kRed);
  const auto shot = surface.snapshot();
  EXPECT_EQ(shot.paintedBounds(), (xRect{100, 50, 110, 60}));
}

TEST(Painter, TheConstructorSetsAndMarksItsClip) {
  RecordingScreen screen;
  xRegion clip({10, 10, 20, 20});
  xPainter painter(&screen, {10, 10, 20, 20}, clip);
  // The painter hands its clip to the surface once, while being constructed, and with the dirty
  // mark, so the area counts as changed before anything is drawn.
  ASSERT_EQ(screen.clips.size(), 1u);
  EXPECT_TRUE(screen.clips[0].markDirty);
  EXPECT_EQ(screen.dirtyRegion().boundingRect(), (xRect{10, 10, 20, 20}));
  EXPECT_EQ(painter.origin(), (xPoint{10, 10}));
}

TEST(Painter, RectanglesBetweenTheClipsRectanglesAreSkipped) {
  RecordingScreen screen;
  // Two rectangles with a gap from x = 10 to 20. Their bounding rectangle covers the gap, so a
  // test against the bounds alone would let the calls below through.
  xRegion clip({0, 0, 10, 10});
  clip.unite({20, 0, 30, 10});
  xPainter painter(&screen, {0, 0, 30, 10}, clip);
  EXPECT_TRUE(painter.isClippedOut({12, 0, 18, 10}));  // inside the clip's bounds, but in the gap
  painter.fillRect({12, 0, 18, 10}, kRed);
  painter.drawRect({12, 0, 18, 10}, kRed);
  painter.drawText({12, 0, 18, 10}, "x", 0, xFont(), kRed);
  EXPECT_TRUE(screen.calls.empty());
  // Touches both clip rectangles and is passed on as a single call; the painter does not split it
  // into one per clip rectangle.
  painter.fillRect({5, 0, 25, 10}, kRed);
  EXPECT_EQ(names(screen.calls), (std::vector<std::string>{"fillRect"}));
}

TEST(Painter, ShapesByPointsAreMovedButNotTested) {
  RecordingScreen screen;
  xPainter painter(&screen, {100, 50, 110, 60}, xRegion({100, 50, 110, 60}));
  painter.drawLine({-50, -40}, {-45, -40}, kRed);  // wholly outside the clip
  painter.drawCircle(1, 2, 3, kRed);
  painter.drawPath({{1, 2, 0}, {3, 4, 1}, {0, 0, 3}}, kRed);
  ASSERT_EQ(screen.calls.size(), 2u);
  // The origin (100, 50) is added to each end: (-50, -40) becomes (50, 10) and (-45, -40) becomes
  // (55, 10). For the circle (1, 2) becomes (101, 52) and the radius stays 3.
  EXPECT_EQ(screen.calls[0].rect, (xRect{50, 10, 55, 10}));
  EXPECT_EQ(screen.calls[1].rect, (xRect{101, 52, 3, 0}));
  ASSERT_EQ(screen.paths.size(), 1u);
  EXPECT_EQ(screen.paths[0][0].x, 101);
  EXPECT_EQ(screen.paths[0][1].y, 54);
  // Moving the points must leave their kind as it was, here the closing mark on the last one.
  EXPECT_EQ(screen.paths[0][2].kind, xPathPoint::kClose);
}

TEST(Painter, SetClipWorksInSurfacePixels) {
  RecordingScreen screen;
  xPainter painter(&screen, {100, 50, 150, 80}, wholeOf(200, 100));
  // Given as if in view coordinates, it still clips the surface's (0, 0, 10, 10).
  painter.setClip({0, 0, 10, 10}, xClipReplace, false);
  EXPECT_EQ(painter.clip().boundingRect(), (xRect{0, 0, 10, 10}));
  // The origin turns this into (100, 50, 110, 60), outside the clip. With the origin at (0, 0) the
  // same call falls on the clip and gets through, which shows that setClip() did not add the
  // origin.
  painter.fillRect({0, 0, 10, 10}, kRed);
  EXPECT_TRUE(screen.calls.empty());
  painter.setOrigin({0, 0});
  painter.fillRect({0, 0, 10, 10}, kRed);
  EXPECT_EQ(screen.calls.size(), 1u);
}

TEST(Painter, ClipModes) {
  RecordingScreen screen(200, 100);
  xPainter painter(&screen, {0, 0, 10, 10}, xRegion({10, 10, 50, 50}));
  // (10, 10, 50, 50) and (30, 30, 80, 80) share (30, 30, 50, 50). The modes below build on the
  // clip left by the one before, so their order matters.
  painter.setClip({30, 30, 80, 80}, xClipIntersect, true);
  EXPECT_EQ(painter.clip().boundingRect(), (xRect{30, 30, 50, 50}));
  EXPECT_TRUE(screen.clips.back().markDirty);
  painter.setClip({0, 0, 5, 5}, xClipUnite, false);
  EXPECT_EQ(painter.clip().rects().size(), 2u);
  EXPECT_FALSE(screen.clips.back().markDirty);
  // The rectangle is ignored in this mode; the new clip comes from the surface's size, 200 x 100.
  painter.setClip({}, xClipWholeScreen, false);
  EXPECT_EQ(painter.clip().boundingRect(), (xRect{0, 0, 200, 100}));
  const std::size_t before = screen.clips.size();
  painter.setClip({1, 1, 2, 2}, 7, true);  // no such mode
  // An unknown mode must neither change the painter's clip nor reach the surface, although the
  // dirty mark was asked for.
  EXPECT_EQ(screen.clips.size(), before);
  EXPECT_EQ(painter.clip().boundingRect(), (xRect{0, 0, 200, 100}));
  painter.setClipRegion(xRegion({3, 3, 4, 4}));
  EXPECT_FALSE(screen.clips.back().markDirty);
  EXPECT_EQ(screen.clips.back().region.boundingRect(), (xRect{3, 3, 4, 4}));
}

TEST(Painter, StateGoesToTheScreenAndWithoutOneNothingHappens) {
  RecordingScreen screen;
  xPainter painter(&screen, {}, wholeOf(10, 10));
  painter.setLineWidth(4);
  painter.setFillMode(xFillWinding);
  painter.setAuxState(9);
  EXPECT_EQ(screen.getLineWidth(), 4);
  EXPECT_EQ(painter.getLineWidth(), 4);
  EXPECT_EQ(painter.getFillMode(), xFillWinding);
  EXPECT_EQ(painter.getAuxState(), 9);

  // A painter without a surface is allowed: setters and drawing calls do nothing and the getters
  // answer 0.
  xPainter none(nullptr, {}, wholeOf(10, 10));
  none.setLineWidth(4);
  none.setClip({0, 0, 1, 1}, xClipReplace, true);
  none.fillRect({0, 0, 10, 10}, kRed);
  none.drawLine({0, 0}, {5, 5}, kRed);
  xImage image;
  // A real bitmap, so that the missing surface and not an empty image is what stops the drawing.
  ASSERT_TRUE(image.createBitmap(2, 2));
  none.drawImage({0, 0, 2, 2}, image);
  EXPECT_EQ(none.getLineWidth(), 0);
  EXPECT_EQ(none.getFillMode(), 0);
  EXPECT_EQ(none.getAuxState(), 0);
}

// ---- Images ----

TEST(Painter, BitmapsGoToTheMatchingScreenCall) {
  RecordingScreen screen;
  xPainter painter(&screen, {10, 10, 50, 50}, wholeOf(200, 100));
  xImage image;
  ASSERT_TRUE(image.createBitmap(7, 3));
  painter.drawImage({0, 0, 20, 20}, image);
  painter.drawImageOpaque({0, 0, 20, 20}, image);
  painter.drawWholeImage({0, 0, 20, 20}, image);
  xImage null;
  painter.drawImage({0, 0, 20, 20}, null);
  // The origin moves it to x = 310, past the 200 pixel wide clip. With the null image before it,
  // two of the five calls leave no record.
  painter.drawImage({300, 0, 320, 20}, image);  // clipped out
  ASSERT_EQ(names(screen.calls), (std::vector<std::string>{"drawImage", "drawImageOpaque", "drawImagePart"}));
  EXPECT_EQ(screen.calls[0].rect, (xRect{10, 10, 30, 30}));
  // drawWholeImage() names the full 7 x 3 bitmap as the source, to be fitted to the target
  // rectangle.
  EXPECT_EQ(screen.calls[2].source, (xRect{0, 0, 7, 3}));
}

// The SVG hooks record how they were used; an SVG image is a holder the test owns.
struct SvgHooks {
  // Static, so that the hooks, lambdas without captures, can reach the counters. The values
  // outlive a test, which is why the constructor sets the counters back.
  static inline int draws = 0;
  static inline int rasterizations = 0;
  static inline bool rasterizerSucceeds = false;
  static inline xPoint originAtDraw;
  static inline const xSvgImage* drawn = nullptr;

  SvgHooks() {
    draws = rasterizations = 0;
    rasterizerSucceeds = false;
    drawn = nullptr;
    setSvgDrawHook([](xSvgImage& svg, xPainter& painter) {
      ++draws;
      drawn = &svg;
      originAtDraw = painter.origin();
    });
    setSvgRasterizer([](xImage& image) {
      ++rasterizations;
      if (!rasterizerSucceeds) return false;
      // Success turns the same image object into a 4 x 4 bitmap, so later draws of it find a
      // bitmap and no longer an SVG.
      return image.createBitmap(4, 4);
    });
    setSvgSizeHook([](const xSvgImage&) { return xPoint{16, 12}; });
  }
  ~SvgHooks() {
    // Hooks and draw mode are global. Without this clean-up they would leak into later tests, such
    // as the one that expects no hooks.
    setSvgDrawHook(nullptr);
    setSvgRasterizer(nullptr);
    setSvgSizeHook(nullptr);
    setSvgDrawMode(xSvgDrawVectors);
  }
};

int g_holder;  // stands for an SVG holder: only its address is used

xImage svgImage() {
  xImage image;
  // The deleter does nothing because g_holder is a static int, not a heap object. The pointer must
  // never be dereferenced; the hooks here just compare its address or ignore it.
  image.setSvg(std::shared_ptr<xSvgImage>(reinterpret_cast<xSvgImage*>(&g_holder), [](xSvgImage*) {}));
  return image;
}

TEST(Painter, AnSvgImageIsDrawnAsVectorsFromTheRectanglesCorner) {
  SvgHooks hooks;
  RecordingScreen screen;
  xPainter painter(&screen, {100, 50, 150, 80}, wholeOf(200, 100));
  xImage image = svgImage();
  EXPECT_EQ(image.width(), 16);
  painter.drawImage({5, 6, 25, 26}, image);
  EXPECT_EQ(SvgHooks::draws, 1);
  EXPECT_EQ(SvgHooks::rasterizations, 0);  // not in vector mode
  EXPECT_EQ(SvgHooks::drawn, reinterpret_cast<const xSvgImage*>(&g_holder));
  // For the length of the draw the origin is moved by the rectangle's corner, (100 + 5, 50 + 6),
  // and afterwards it is back at (100, 50). The hook therefore draws from (0, 0) in its own
  // coordinates.
  EXPECT_EQ(SvgHooks::originAtDraw, (xPoint{105, 56}));
  EXPECT_EQ(painter.origin(), (xPoint{100, 50}));
  EXPECT_TRUE(screen.calls.empty());
}

TEST(Painter, RasterisedAtTheFirstDrawOrAsVectorsWhenThatFails) {
  SvgHooks hooks;
  setSvgDrawMode(xSvgRasterizeAtDraw);
  RecordingScreen screen;
  xPainter painter(&screen, {0, 0, 100, 100}, wholeOf(200, 100));

  // The rasterizer is tried once and refuses, so the same call falls back to the vector hook and
  // the surface sees no image call.
  xImage failing = svgImage();
  painter.drawImage({0, 0, 20, 20}, failing);
  EXPECT_EQ(SvgHooks::rasterizations, 1);
  EXPECT_EQ(SvgHooks::draws, 1);
  EXPECT_TRUE(screen.calls.empty());

  SvgHooks::rasterizerSucceeds = true;
  // A fresh image. Its first draw rasterizes it, raising the count from 1 to 2, and the second
  // uses the bitmap, so the count stays at 2 and the vector hook is not called again.
  xImage image = svgImage();
  painter.drawWholeImage({0, 0, 20, 20}, image);
  painter.drawImage({0, 0, 20, 20}, image);  // a bitmap image now
  EXPECT_EQ(SvgHooks::rasterizations, 2);
  EXPECT_EQ(SvgHooks::draws, 1);
  EXPECT_EQ(names(screen.calls), (std::vector<std::string>{"drawImagePart", "drawImage"}));
  EXPECT_EQ(screen.calls[0].source, (xRect{0, 0, 4, 4}));
}

TEST(Painter, WithoutHooksAnSvgImageDrawsNothing) {
  RecordingScreen screen;
  xPainter painter(&screen, {0, 0, 100, 100}, wholeOf(200, 100));
  xImage image = svgImage();
  EXPECT_EQ(image.width(), 0);
  setSvgDrawMode(xSvgRasterizeAtDraw);
  painter.drawImage({0, 0, 20, 20}, image);
  // No SvgHooks object exists here to reset the global mode, so the test has to do it.
  setSvgDrawMode(xSvgDrawVectors);
  EXPECT_TRUE(screen.calls.empty());
}

// ---- Drawables ----

TEST(Painter, Drawables) {
  RecordingScreen screen;
  xPainter painter(&screen, {10, 0, 50, 50}, wholeOf(200, 100));
  xDrawable none(kRed);
  none.initEmpty();
  painter.drawDrawable({0, 0, 5, 5}, none);  // marked none: nothing, colour or not
  painter.drawDrawableCopy({0, 0, 5, 5}, none);
  EXPECT_TRUE(screen.calls.empty());

  xDrawable colour(kRed);
  // A colour goes to the fill calls and an image to the image calls; the copying variant picks
  // fillRectCopy and drawImageOpaque. The calls are recorded in the order made here.
  painter.drawDrawable({0, 0, 5, 5}, colour);
  painter.drawDrawableCopy({0, 0, 5, 5}, colour);
  xImage image;
  ASSERT_TRUE(image.createBitmap(3, 3));
  xDrawable picture;
  picture.setImage(image);
  painter.drawDrawable({0, 0, 5, 5}, picture);
  painter.drawDrawableCopy({0, 0, 5, 5}, picture);
  painter.drawDrawable({500, 0, 505, 5}, colour);  // clipped out
  EXPECT_EQ(names(screen.calls),
            (std::vector<std::string>{"fillRect", "fillRectCopy", "drawImage", "drawImageOpaque"}));
  EXPECT_EQ(screen.calls[0].rect, (xRect{10, 0, 15, 5}));
}

}  // namespace
