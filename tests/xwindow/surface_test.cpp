// The window surface's life: its buffer, paints, clip and dirty regions, present, capture; the
// off-screen surface; scrolled text.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/fixed_width_text.h"
#include "support/xgeometry_print.h"
#include "surface_fixture.h"
#include "xwindow/kernel/xgraphic_screen.h"
#include "xwindow/kernel/ximage.h"

namespace {

using surface_test::PaintedSurface;
using surface_test::Snapshot;
using surface_test::StubScreenWindow;

// Takes the window surface through its life against a stub window that records each present as a
// snapshot, then does the same for the off-screen surface and for text. The working order is to
// create the buffer, begin a paint, set the clip, draw and end the paint; PaintedSurface arrives
// with a buffer and an open paint. Presenting works both inside and after a paint, but the dirty
// region lasts only until endPaint, so a layered window has to be presented before it. Text goes
// to a registered renderer, which the tests replace with one that records or fills.
constexpr xColor kRed{0xFFFF0000u};

// ---- The buffer ----

TEST(WindowSurface, NoBufferWithoutAWindowHandleOrASize) {
  xWin32WinDC orphan(nullptr);
  EXPECT_FALSE(orphan.createBackBuffer(10, 10));

  StubScreenWindow window;
  xWin32WinDC surface(&window);
  EXPECT_FALSE(surface.present());  // before any buffer
  window.handle = 0;
  EXPECT_FALSE(surface.createBackBuffer(10, 10));
  // The handle is valid again, so the next two refusals can come only from the size: a width of 0
  // and a height of -1.
  window.handle = 7;
  EXPECT_FALSE(surface.createBackBuffer(0, 10));
  EXPECT_FALSE(surface.createBackBuffer(10, -1));
  EXPECT_FALSE(surface.hasBackBuffer());
  EXPECT_TRUE(window.presents.empty());

  // Drawing without a buffer or outside a paint does nothing and breaks nothing.
  surface.beginPaint();
  // A paint has been begun, but there is no buffer to draw on. The test passes when these calls
  // return without a crash.
  surface.fillRect({0, 0, 10, 10}, kRed);
  surface.endPaint();
}

TEST(WindowSurface, ANewBufferStartsClearAndSaysSo) {
  StubScreenWindow window;
  xWin32WinDC surface(&window);
  EXPECT_TRUE(surface.createBackBuffer(8, 6));
  EXPECT_FALSE(surface.createBackBuffer(8, 6));  // there is one already
  EXPECT_EQ(surface.width(), 8);
  EXPECT_EQ(surface.height(), 6);
  // Asserted, not just expected, because back() on an empty list of presents would be undefined.
  ASSERT_TRUE(surface.present());
  EXPECT_EQ(window.presents.back().paintedCount(), 0);
  EXPECT_EQ(window.presents.back().width, 8);
}

TEST(WindowSurface, AResizeToZeroKeepsTheBufferAndItsPicture) {
  PaintedSurface painted(20, 10);
  xWin32WinDC& surface = painted.screen();
  surface.fillRect({0, 0, 20, 10}, kRed);
  // The paint is closed first, so the resizes below fall between two paints. The case of a resize
  // inside one has its own test.
  surface.endPaint();

  // Minimised, then restored at the same size: nothing to draw again.
  EXPECT_FALSE(surface.resize(0, 0));
  // One bad side is enough for a refusal; the valid width of 20 does not help.
  EXPECT_FALSE(surface.resize(20, -5));
  EXPECT_TRUE(surface.hasBackBuffer());
  EXPECT_EQ(surface.width(), 20);
  // A true result means that a new, clear buffer is in place and its content must be drawn again.
  // The same size returns false because the old picture is still good.
  EXPECT_FALSE(surface.resize(20, 10));
  ASSERT_TRUE(surface.present());
  EXPECT_EQ(painted.window().presents.back().at(5, 5), 0xFFFF0000u);

  // A new size is a new, clear buffer.
  EXPECT_TRUE(surface.resize(30, 12));
  EXPECT_EQ(surface.width(), 30);
  EXPECT_EQ(surface.height(), 12);
  ASSERT_TRUE(surface.present());
  EXPECT_EQ(painted.window().presents.back().paintedCount(), 0);
  EXPECT_EQ(painted.window().presents.back().width, 30);
}

TEST(WindowSurface, AResizeDuringAPaintEndsItsDrawing) {
  PaintedSurface painted(20, 10);
  // The fixture's paint is still open here. It belonged to the buffer that is replaced, so a
  // caller must begin another paint before drawing on the new one.
  EXPECT_TRUE(painted.screen().resize(25, 10));
  painted.screen().fillRect({0, 0, 25, 10}, kRed);  // no paint runs on the new buffer
  EXPECT_EQ(painted.snapshot().paintedCount(), 0);
}

TEST(WindowSurface, StateDefaults) {
  StubScreenWindow window;
  xWin32WinDC surface(&window);
  // No buffer is created in this test: these settings belong to the surface object and can be read
  // and changed before it has anything to draw on.
  EXPECT_EQ(surface.getAuxState(), 1);
  EXPECT_EQ(surface.getLineWidth(), 1);
  EXPECT_EQ(surface.getFillMode(), xFillAlternate);
  surface.setAuxState(5);
  surface.setLineWidth(3);
  surface.setFillMode(xFillWinding);
  EXPECT_EQ(surface.getAuxState(), 5);
  EXPECT_EQ(surface.getLineWidth(), 3);
  EXPECT_EQ(surface.getFillMode(), xFillWinding);
}

// ---- Clip, dirty region and present ----

TEST(WindowSurface, DrawingStaysInsideEveryRectangleOfTheClip) {
  PaintedSurface painted(30, 10);
  // Two rectangles with a gap from column 10 to 19. A clip to their bounding box would let the
  // fill through at (15, 2), and the line at (15, 5).
  xRegion clip({0, 0, 10, 10});
  clip.unite({20, 0, 30, 10});
  painted.screen().setClipRegion(clip, false);
  painted.screen().fillRect({0, 0, 30, 10}, kRed);
  painted.screen().drawLine({0, 5}, {29, 5}, kRed);
  const Snapshot shot = painted.snapshot();
  EXPECT_EQ(shot.at(5, 2), 0xFFFF0000u);
  EXPECT_EQ(shot.at(25, 2), 0xFFFF0000u);
  EXPECT_EQ(shot.at(15, 2), 0u);
  EXPECT_EQ(shot.at(15, 5), 0u);
}

TEST(WindowSurface, AnEmptyClipClipsEverything) {
  PaintedSurface painted(10, 10);
  // An empty region must mean that nothing shows, not that there is no clip. The copy is used
  // because it replaces pixels without blending and still has to obey the clip.
  painted.screen().setClipRegion(xRegion(), false);
  painted.screen().fillRectCopy({0, 0, 10, 10}, kRed);
  EXPECT_EQ(painted.snapshot().paintedCount(), 0);
}

TEST(WindowSurface, MarkedClipsGrowTheDirtyRegionInsideTheSurface) {
  PaintedSurface painted(50, 40, /*layered=*/true);
  xWin32WinDC& surface = painted.screen();
  EXPECT_TRUE(surface.dirtyRegion().isEmpty());
  surface.setClipRegion(xRegion({5, 5, 10, 10}), true);
  // Cut to the surface, this rectangle becomes {30, 20, 50, 40}. Joined with {5, 5, 10, 10} it
  // gives the bounding box {5, 5, 50, 40}, while the region still holds two separate rectangles.
  surface.setClipRegion(xRegion({30, 20, 60, 70}), true);  // reaches past the surface
  // If this clip were counted, the bounding box would start at (0, 0).
  surface.setClipRegion(xRegion({0, 0, 50, 40}), false);   // not marked
  EXPECT_EQ(surface.dirtyRegion().boundingRect(), (xRect{5, 5, 50, 40}));
  EXPECT_EQ(surface.dirtyRegion().rects().size(), 2u);

  // A layered window is updated in the dirty area only; endPaint forgets it.
  ASSERT_TRUE(surface.present());
  EXPECT_EQ(painted.window().presents.back().dirty, (xRect{5, 5, 50, 40}));
  // The present above has to come first, since ending the paint empties the dirty region it reads.
  surface.endPaint();
  EXPECT_TRUE(surface.dirtyRegion().isEmpty());
}

TEST(WindowSurface, AnOrdinaryWindowGetsTheWholeBufferAndItsAnswerStands) {
  PaintedSurface painted(16, 9);
  // One marked pixel makes the difference visible: a layered window would get {1, 1, 2, 2}, an
  // ordinary one gets the full 16 x 9.
  painted.screen().setClipRegion(xRegion({1, 1, 2, 2}), true);
  ASSERT_TRUE(painted.screen().present());
  EXPECT_EQ(painted.window().presents.back().dirty, (xRect{0, 0, 16, 9}));

  painted.window().presentResult = false;
  EXPECT_FALSE(painted.screen().present());
  painted.window().handle = 0;
  EXPECT_FALSE(painted.screen().present());
  // The refused present was still handed to the window and recorded, which makes two. The third
  // call stopped at the missing handle and never reached it.
  EXPECT_EQ(painted.window().presents.size(), 2u);
}

TEST(WindowSurface, NothingIsDrawnAfterEndPaint) {
  PaintedSurface painted(10, 10);
  painted.screen().endPaint();
  painted.screen().fillRect({0, 0, 10, 10}, kRed);
  painted.screen().drawRect({0, 0, 5, 5}, kRed);
  EXPECT_EQ(painted.snapshot().paintedCount(), 0);
}

// ---- Capture ----

TEST(WindowSurface, CaptureCopiesThePixelsOpaqueUnlessLayered) {
  for (bool layered : {false, true}) {
    PaintedSurface painted(4, 2, layered);
    // The left half gets a half-transparent red, stored premultiplied as 0x80800000; the right
    // half stays clear. A layered window's alpha is real, so reading back divides the red by it
    // and gives 0x80FF0000. An ordinary window's alpha is forced to full and the stored red of
    // 0x80 is kept.
    painted.screen().fillRectCopy({0, 0, 2, 2}, xColor{0x80FF0000u});
    xImage image;
    ASSERT_TRUE(painted.screen().captureWindow(image));
    ASSERT_TRUE(image.bitmap());
    EXPECT_EQ(image.width(), 4);
    EXPECT_EQ(image.height(), 2);
    // Read back straight: a half-red premultiplied 0x80800000 shows as 0xFF800000 when opaque.
    EXPECT_EQ(image.bitmap()->pixel(0, 0).value, layered ? 0x80FF0000u : 0xFF800000u);
    EXPECT_EQ(image.bitmap()->pixel(3, 1).value, layered ? 0u : 0xFF000000u);
  }
  StubScreenWindow window;
  xWin32WinDC empty(&window);
  xImage image;
  // Without a buffer there is nothing to copy, and the image passed in must stay null.
  EXPECT_FALSE(empty.captureWindow(image));
  EXPECT_TRUE(image.isNull());
}

// ---- The off-screen surface ----

TEST(GraphicScreen, EachPaintHandsANewBitmapToItsTarget) {
  xGraphic target;
  xGraphicScreen screen(target, 6, 4);
  EXPECT_EQ(screen.width(), 6);
  EXPECT_EQ(screen.height(), 4);
  screen.beginPaint();
  // It has no clip: a clip set only records the dirty region.
  screen.setClipRegion(xRegion({0, 0, 1, 1}), true);
  // If the one-pixel clip set above were applied, the pixel read at (5, 3) after the paint would
  // stay clear.
  screen.fillRect({0, 0, 6, 4}, kRed);
  // The target sees nothing of a running paint; it receives the bitmap when endPaint is called.
  EXPECT_EQ(target.surface(), nullptr);
  screen.endPaint();
  ASSERT_NE(target.surface(), nullptr);
  EXPECT_EQ(target.width(), 6);
  EXPECT_EQ(target.pixel(5, 3).value, 0xFFFF0000u);

  screen.beginPaint();
  // Just one pixel is painted this time, so red left over from the first paint would show at (5,
  // 3).
  screen.fillRect({0, 0, 1, 1}, xColor{0xFF00FF00u});
  screen.endPaint();
  EXPECT_EQ(target.pixel(0, 0).value, 0xFF00FF00u);
  EXPECT_EQ(target.pixel(5, 3).value, 0u);  // a new bitmap, not the old one drawn over

  xImage image;
  EXPECT_FALSE(screen.present());
  EXPECT_FALSE(screen.captureWindow(image));
}

TEST(GraphicScreen, NoBitmapForAnEmptySize) {
  xGraphic target;
  // The target starts with a 2 x 2 bitmap, so that a paint on a surface of width 0 can be seen to
  // leave it alone.
  ASSERT_TRUE(target.create(2, 2));
  xGraphicScreen screen(target, 0, 4);
  screen.beginPaint();
  screen.fillRect({0, 0, 6, 4}, kRed);
  screen.endPaint();
  EXPECT_EQ(target.width(), 2);  // untouched
}

// ---- Text ----

TEST(WindowSurfaceText, TextGoesToTheRendererInsideAPaintOnly) {
  testing_support::FixedWidthTextRenderer renderer;
  PaintedSurface painted(100, 40);
  xFont font;
  font.size = 12;
  painted.screen().drawText({1, 2, 50, 20}, "hello", 4, font, kRed);
  // The second text comes after the paint has ended and must not reach the renderer, so one draw
  // is expected and it is the first, with its rectangle, flags, font and colour unchanged.
  painted.screen().endPaint();
  painted.screen().drawText({1, 2, 50, 20}, "later", 0, font, kRed);
  ASSERT_EQ(renderer.draws().size(), 1u);
  EXPECT_EQ(renderer.draws()[0].rect, (xRect{1, 2, 50, 20}));
  EXPECT_EQ(renderer.draws()[0].text, "hello");
  EXPECT_EQ(renderer.draws()[0].flags, 4);
  EXPECT_EQ(renderer.draws()[0].font.size, 12);
  EXPECT_EQ(renderer.draws()[0].colour, kRed);
}

TEST(WindowSurfaceText, ScrolledTextMovesAndWidensItsLayoutOrIsNotDrawn) {
  testing_support::FixedWidthTextRenderer renderer;  // "ab" is 20 x 20 at size 20
  PaintedSurface painted(100, 40);
  xFont font;
  struct Case {
    // The layout's left edge is the rectangle's left minus the offset, and its width grows by a
    // positive offset. For an offset of 5 that is 10 - 5 = 5 with a width of 50 + 5, so right
    // stays at 60. For -4 the width stays 50 and the box is 14 to 64. An offset that reaches the
    // text's own width or height, 20 here, leaves nothing to show.
    xPoint offset;
    bool drawn;
    xRect layout;
  } cases[] = {
      {{30, 0}, false, {}},  // past the text's width
      {{20, 0}, false, {}},
      {{0, 20}, false, {}},  // past its height
      {{0, 0}, true, {10, 5, 60, 25}},
      {{5, 0}, true, {5, 5, 60, 25}},  // moved left, as wide as the rect again on the right
      {{5, 3}, true, {5, 2, 60, 25}},
      {{-4, 0}, true, {14, 5, 64, 25}},
  };
  for (const Case& c : cases) {
    // Draws add up in the recorder, so each case starts with an empty list.
    renderer.clearDraws();
    painted.screen().drawTextEx({10, 5, 60, 25}, "ab", 0, c.offset, font, kRed);
    ASSERT_EQ(renderer.draws().size(), c.drawn ? 1u : 0u) << c.offset.x << ", " << c.offset.y;
    if (c.drawn) {
      EXPECT_EQ(renderer.draws()[0].rect, c.layout) << c.offset.x << ", " << c.offset.y;
    }
  }
  renderer.clearDraws();
  painted.screen().drawTextEx({10, 5, 60, 25}, "", 0, {0, 0}, font, kRed);
  EXPECT_TRUE(renderer.draws().empty());
}

// A renderer that paints its whole layout rectangle, to see the clip of scrolled text.
class FillingRenderer : public xTextRenderer {
 public:
  // The constructor installs the object as the renderer and the destructor takes it out again, so
  // no pointer to a dead object stays behind. In the test it is declared before the surface and
  // therefore outlives it.
  FillingRenderer() { setTextRenderer(this); }
  ~FillingRenderer() override { setTextRenderer(nullptr); }
  // The size matters to the scrolling check: an offset of 5 is well inside a width of 40, so the
  // text counts as visible and is drawn.
  xPoint measure(const std::string&, const xFont&) override { return {40, 10}; }
  // The colour argument is ignored and pure red is painted, which equals the kRed that the test
  // looks for.
  void draw(cairo_t* cr, const xRect& rect, const std::string&, int, const xFont&, xColor) override {
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
    cairo_fill(cr);
  }
};

TEST(WindowSurfaceText, ScrolledTextIsClippedToItsRectAndTheClipComesBack) {
  FillingRenderer renderer;
  PaintedSurface painted(40, 20);
  // The layout becomes {5, 0, 20, 10}, and the renderer fills all of it. Columns 5 to 9 lie
  // outside the text's rectangle, so bounds that start at 10 prove the clip.
  painted.screen().drawTextEx({10, 0, 20, 10}, "x", 0, {5, 0}, xFont(), kRed);
  Snapshot shot = painted.snapshot();
  EXPECT_EQ(shot.paintedBounds(), (xRect{10, 0, 20, 10}));
  // This text lies outside the first one's rectangle. If the clip had stayed in place, the pixel
  // at (35, 15) would be empty.
  painted.screen().drawText({0, 10, 40, 20}, "x", 0, xFont(), kRed);
  shot = painted.snapshot();
  EXPECT_EQ(shot.at(35, 15), 0xFFFF0000u);
}

}  // namespace
