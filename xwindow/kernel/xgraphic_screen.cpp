/*
 * Paints into a surface of its own, so the target keeps its old picture until endPaint swaps in
 * the finished one. When beginPaint cannot make a surface, endPaint leaves the target as it was.
 */
#include "xwindow/kernel/xgraphic_screen.h"

#include "xwindow/kernel/xlog.h"

xGraphicScreen::xGraphicScreen(xGraphic& target, int width, int height)
    : xWin32WinDC(nullptr), target_(target), width_(width), height_(height) {}

xGraphicScreen::~xGraphicScreen() { stopGraphics(); }

void xGraphicScreen::beginPaint() {
  stopGraphics();
  bitmap_.reset();
  if (width_ < 1 || height_ < 1) return;
  xCairoSurfacePtr bitmap(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_));
  if (cairo_surface_status(bitmap.get()) != CAIRO_STATUS_SUCCESS) {
    xLog(xLogError, "xGraphicScreen::beginPaint failed, width:%d, height:%d, reason:%s", width_, height_,
         cairo_status_to_string(cairo_surface_status(bitmap.get())));
    return;
  }
  bitmap_ = std::move(bitmap);
  startGraphics(bitmap_.get(), false);
}

void xGraphicScreen::endPaint() {
  const bool painted = graphics() != nullptr;
  xWin32WinDC::endPaint();
  if (painted && bitmap_) {
    cairo_surface_flush(bitmap_.get());
    // Ownership moves to the target and bitmap_ becomes null, so a repeated endPaint hands over
    // nothing.
    target_.setBitmap(bitmap_.release());
  }
}
