// Bitmaps, nine-patch cells, the image-filled rounded rectangle and text on the window surface.
#include "xwindow/kernel/ximage.h"
#include "xwindow/kernel/xwin32_win_dc.h"

namespace {

// A pattern that shows `bitmap` stretched over `dest` (both sides above 0), edges repeated.
xCairoPatternPtr stretchedPattern(cairo_surface_t* bitmap, double destX, double destY, double scaleX,
                                  double scaleY) {
  xCairoPatternPtr pattern(cairo_pattern_create_for_surface(bitmap));
  cairo_matrix_t matrix;
  // A pattern matrix maps from the drawing to the bitmap, hence the inverse scale. The
  // translation, though added second, is applied first: with destX 100 and scaleX 2, x = 110
  // samples (110 - 100) / 2 = 5.
  cairo_matrix_init_scale(&matrix, 1 / scaleX, 1 / scaleY);
  cairo_matrix_translate(&matrix, -destX, -destY);
  cairo_pattern_set_matrix(pattern.get(), &matrix);
  cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_BILINEAR);
  // Without padding, bilinear sampling at the border would blend in transparent pixels and fade
  // the edges.
  cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
  return pattern;
}

}  // namespace

void xWin32WinDC::drawImage(const xRect& rect, const xImage& image) { drawImageOpaque(rect, image); }

void xWin32WinDC::drawImageOpaque(const xRect& rect, const xImage& image) {
  const xGraphic* bitmap = image.bitmap().get();
  if (bitmap == nullptr || bitmap->surface() == nullptr) return;
  const xRect whole{0, 0, bitmap->width(), bitmap->height()};
  // Without a nine-patch, or with one that has no run, the whole bitmap is stretched over the
  // rectangle.
  if (!image.ninePatch() || !image.ninePatch()->hasRun()) {
    drawImagePart(rect, image, whole);
    return;
  }
  const xNinePatch& patch = *image.ninePatch();
  // Each cell has its own destination and is either painted in the patch's flat colour or
  // stretched from its own part of the bitmap.
  for (const xNinePatchCell& cell : ninePatchCells(patch, whole.width(), whole.height(), rect)) {
    if (cell.fillWithColor) {
      fillRectCopy(cell.dest, patch.fillColor);
    } else {
      drawImagePart(cell.dest, image, cell.source);
    }
  }
}

void xWin32WinDC::drawImagePart(const xRect& dest, const xImage& image, const xRect& source) {
  const xGraphic* bitmap = image.bitmap().get();
  if (!cr_ || bitmap == nullptr || bitmap->surface() == nullptr) return;
  // Keeps the divisions below valid: an empty source would divide by zero, and an empty
  // destination would give a scale that stretchedPattern cannot invert.
  if (dest.isEmpty() || source.isEmpty()) return;
  // Only the part of the source inside the bitmap is drawn, where the whole source would put it.
  const xRect visible = source.intersected({0, 0, bitmap->width(), bitmap->height()});
  if (visible.isEmpty()) return;
  // The scale comes from the whole source, not the visible part, so cutting the source does not
  // change the magnification.
  const double scaleX = static_cast<double>(dest.width()) / source.width();
  const double scaleY = static_cast<double>(dest.height()) / source.height();
  // A source from -10 to 10 drawn over 100 to 140 has scale 2. Its visible part starts at 0, so it
  // lands at 100 + 10 * 2 = 120 and, 10 pixels wide, ends at 140.
  const double destX = dest.left + (visible.left - source.left) * scaleX;
  const double destY = dest.top + (visible.top - source.top) * scaleY;
  // A sub-surface keeps bilinear sampling from reaching pixels outside the source (the
  // neighbouring cell, the nine-patch border).
  xCairoSurfacePtr part(cairo_surface_create_for_rectangle(bitmap->surface(), visible.left, visible.top,
                                                           visible.width(), visible.height()));
  cairo_t* cr = cr_.get();
  xCairoSavedState saved(cr);
  // The sub-surface has its own origin at the visible corner, so the pattern needs only the
  // destination, not the source offset.
  xCairoPatternPtr pattern = stretchedPattern(part.get(), destX, destY, scaleX, scaleY);
  cairo_set_source(cr, pattern.get());
  cairo_rectangle(cr, destX, destY, visible.width() * scaleX, visible.height() * scaleY);
  cairo_fill(cr);
}

void xWin32WinDC::fillRoundRectImage(const xRect& rect, int radius, const xImage& image) {
  const xGraphic* bitmap = image.bitmap().get();
  // The bitmap's sides are divisors below, so a bitmap without pixels is turned away here.
  if (!cr_ || bitmap == nullptr || bitmap->width() < 1 || bitmap->height() < 1 || rect.isEmpty()) return;
  cairo_t* cr = cr_.get();
  xCairoSavedState saved(cr);
  // startGraphics turned smoothing off; it is turned on for the curved corners only, within the
  // saved state.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  addRoundRectPath(rect, radius, radius);
  // The bitmap is stretched over the full rectangle and the path merely cuts the corners off: 50
  // pixels over a width of 200 give a scale of 4, whatever the radius.
  xCairoPatternPtr pattern =
      stretchedPattern(bitmap->surface(), rect.left, rect.top,
                       static_cast<double>(rect.width()) / bitmap->width(),
                       static_cast<double>(rect.height()) / bitmap->height());
  cairo_set_source(cr, pattern.get());
  cairo_fill(cr);
}

void xWin32WinDC::drawText(const xRect& rect, const std::string& text, int flags, const xFont& font,
                           xColor color) {
  if (!cr_) return;
  // Keeps changes the renderer makes to the context's state from reaching later drawing.
  xCairoSavedState saved(cr_.get());
  textRenderer().draw(cr_.get(), rect, text, flags, font, color);
}

void xWin32WinDC::drawTextEx(const xRect& rect, const std::string& text, int flags, const xPoint& offset,
                             const xFont& font, xColor color) {
  // Unlike drawText, this draws only in a paint that keeps a clip region, so not in an off-screen
  // one.
  if (!cr_ || !hasClipRegion_ || text.empty()) return;
  const xPoint size = textRenderer().measure(text, font);
  // Text scrolled out entirely is skipped: at a measured width of 80, an offset of 80 leaves
  // nothing to show.
  if (offset.x >= size.x || offset.y >= size.y) return;
  // Shifts the layout back by the offset, then a positive offset widens it so the far edge stays
  // put: 0 to 100 with offset 30 becomes -30 to 70, then -30 to 100. A negative offset only moves
  // it.
  xRect layout = rect.offsetBy(-offset.x, -offset.y);
  if (offset.x >= 1) layout.right += offset.x;
  if (offset.y >= 1) layout.bottom += offset.y;
  cairo_t* cr = cr_.get();
  xCairoSavedState saved(cr);
  // The clip is the original rectangle, not the larger layout, which hides the scrolled-out text.
  // It narrows the paint's clip until the saved state is restored.
  cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
  cairo_clip(cr);
  textRenderer().draw(cr, layout, text, flags, font, color);
}
