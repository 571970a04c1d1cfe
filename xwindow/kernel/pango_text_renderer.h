// The toolkit's default text renderer: Pango on Cairo, one PangoContext for drawing and for
// measuring, so a text measures the same whether or not a paint is running. Metrics and outlines
// are unhinted, glyph positions unrounded, anti-aliasing gray, sizes in absolute pixels (96 dpi).
// Reached through textRenderer(); it lives in its own file because it is the only place that
// knows Pango.
#pragma once

#include <pango/pangocairo.h>

#include <memory>
#include <string>

#include "xwindow/kernel/text_renderer.h"

class xPangoTextRenderer final : public xTextRenderer {
 public:
  xPangoTextRenderer();
  // Releases the font map only once Pango's font-matching thread has finished its work for it
  // (waiting at most a second), so the map is freed here, not on that thread as the process ends.
  ~xPangoTextRenderer() override;
  xPangoTextRenderer(const xPangoTextRenderer&) = delete;
  xPangoTextRenderer& operator=(const xPangoTextRenderer&) = delete;

  xPoint measure(const std::string& utf8, const xFont& font) override;
  void draw(cairo_t* cr, const xRect& rect, const std::string& utf8, int flags, const xFont& font,
            xColor colour) override;

 private:
  struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
  };
  using LayoutPtr = std::unique_ptr<PangoLayout, GObjectUnref>;

  // A layout of `utf8` in `font` with the tab stops; null for an empty text or a size of 0 or less.
  LayoutPtr makeLayout(const std::string& utf8, const xFont& font) const;

  PangoFontMap* fontMap_ = nullptr;
  PangoContext* context_ = nullptr;
  PangoTabArray* tabs_ = nullptr;
  PangoAttrList* attributes_ = nullptr;
};
