/*
 * Lets tests look at painted pixels without a real window. PaintedSurface opens a paint on a back
 * buffer, the test or paintSubtree draws into it, and snapshot() presents it to the stub window,
 * which keeps a copy of each buffer it is handed.
 */
#include "surface_fixture.h"

#include <cstring>

#include "xwindow/kernel/xpainter.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xViewTree.h"
#include "xwindow/window/xWindowManager.h"

namespace surface_test {

xRect Snapshot::paintedBounds() const {
  xRect bounds;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Pixels are one-unit rectangles with exclusive right and bottom edges: a lone pixel at (3,
      // 2) gives {3, 2, 4, 3}.
      if (at(x, y) != 0) bounds.unite({x, y, x + 1, y + 1});
    }
  }
  return bounds;
}

int Snapshot::paintedCount() const {
  int count = 0;
  for (std::uint32_t pixel : pixels) count += pixel != 0;
  return count;
}

bool StubScreenWindow::presentPixels(const xScreenPixels& pixels, const xRect& dirty) {
  Snapshot shot;
  shot.width = pixels.width;
  shot.height = pixels.height;
  shot.dirty = dirty;
  shot.pixels.resize(static_cast<std::size_t>(pixels.width) * pixels.height);
  for (int y = 0; y < pixels.height; ++y) {
    // Source rows lie stride bytes apart, which may be more than width * 4, so each row is copied
    // separately into the packed snapshot.
    std::memcpy(&shot.pixels[static_cast<std::size_t>(y) * pixels.width],
                reinterpret_cast<const unsigned char*>(pixels.data) + static_cast<std::ptrdiff_t>(y) * pixels.stride,
                static_cast<std::size_t>(pixels.width) * 4);
  }
  presents.push_back(std::move(shot));
  return presentResult;
}

PaintedSurface::PaintedSurface(int width, int height, bool layered) : screen_(&window_) {
  // Set before the buffer is made, so the surface can already see which kind of window it has.
  window_.layered = layered;
  screen_.createBackBuffer(width, height);
  screen_.beginPaint();
  screen_.setClipRegion(xRegion({0, 0, width, height}), false);
}

Snapshot PaintedSurface::snapshot() {
  screen_.present();
  return window_.presents.empty() ? Snapshot{} : window_.presents.back();
}

Snapshot paintSubtree(xWindowManager& manager, xView* root) {
  const xRect bounds = root->getLayoutRect();
  PaintedSurface surface(bounds.width(), bounds.height());
  walkSubtree(root, [&](xView* view) {
    if (!view->isVisible()) return false;
    const xRect visible = view->getVisibleRect();
    // Nothing of this view to paint, but true lets the walk go on.
    if (visible.isEmpty()) return true;
    xPainter painter(&surface.screen(), view->getLayoutRect(), xRegion(visible));
    xViewEvent_paint background(xEventPaintBackground, painter);
    manager.dispatchViewEvent(view, background);
    xViewEvent_paint content(xEventPaintContent, painter);
    manager.dispatchViewEvent(view, content);
    return true;
  });
  return surface.snapshot();
}

}  // namespace surface_test
