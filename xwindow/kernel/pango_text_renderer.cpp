#include "xwindow/kernel/pango_text_renderer.h"

#include <chrono>
#include <memory>
#include <thread>

#include "xwindow/kernel/utf8_text.h"

namespace {

constexpr int kTabStopPixels = 80;
constexpr auto kFontThreadGrace = std::chrono::seconds(1);

// The layouts' family name stands for a Windows font that Linux does not have.
constexpr const char* kWindowsDefaultFamily = "微软雅黑";
constexpr const char* kWindowsDefaultStandIns = "Noto Sans CJK SC, WenQuanYi Micro Hei, DejaVu Sans";

std::string pangoFamilyList(const std::string& family) {
  return family == kWindowsDefaultFamily ? kWindowsDefaultStandIns : family;
}

int pixelsRoundedUp(int pangoUnits) { return pangoUnits <= 0 ? 0 : PANGO_PIXELS_CEIL(pangoUnits); }

// A rect's width or height as a bound in Pango units; 0 for no bound (0 or less, or too large for
// Pango's integers).
int boundInPangoUnits(int pixels) { return pixels > 0 && pixels <= G_MAXINT / PANGO_SCALE ? pixels * PANGO_SCALE : 0; }

struct LineIterFree {
  void operator()(PangoLayoutIter* iter) const { pango_layout_iter_free(iter); }
};

// Pango matches fonts on a thread of the font map's own, which holds a reference to the map while
// it has work in hand. Waits, at most kFontThreadGrace, until `object` has no other owner, so
// that releasing it frees it here rather than on that thread while the process ends.
void waitUntilSoleOwner(gpointer object) {
  const auto deadline = std::chrono::steady_clock::now() + kFontThreadGrace;
  while (g_atomic_int_get(&G_OBJECT(object)->ref_count) > 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

PangoAlignment alignmentOf(int flags) {
  if (flags & xTextAlignCentre) return PANGO_ALIGN_CENTER;
  if (flags & xTextAlignRight) return PANGO_ALIGN_RIGHT;
  return PANGO_ALIGN_LEFT;
}

}  // namespace

xPangoTextRenderer::xPangoTextRenderer() {
  // A font map of our own: the default one is per thread and shared with whatever else in the
  // process uses Pango.
  fontMap_ = pango_cairo_font_map_new();
  pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(fontMap_), 96.0);
  context_ = pango_font_map_create_context(fontMap_);

  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);
  // Unrounded positions keep a text's width independent of where it is drawn.
  pango_context_set_round_glyph_positions(context_, FALSE);

  tabs_ = pango_tab_array_new_with_positions(1, TRUE, PANGO_TAB_LEFT, kTabStopPixels);
  // A word broken because it does not fit alone on a line gets no hyphen.
  attributes_ = pango_attr_list_new();
  pango_attr_list_insert(attributes_, pango_attr_insert_hyphens_new(FALSE));
}

xPangoTextRenderer::~xPangoTextRenderer() {
  pango_attr_list_unref(attributes_);
  pango_tab_array_free(tabs_);
  g_object_unref(context_);
  waitUntilSoleOwner(fontMap_);
  g_object_unref(fontMap_);
}

xPangoTextRenderer::LayoutPtr xPangoTextRenderer::makeLayout(const std::string& utf8, const xFont& font) const {
  if (utf8.empty() || font.size <= 0) return nullptr;
  const std::string text = validUtf8(utf8);

  PangoFontDescription* description = pango_font_description_new();
  if (!font.family.empty()) pango_font_description_set_family(description, pangoFamilyList(font.family).c_str());
  pango_font_description_set_absolute_size(description, static_cast<double>(font.size) * PANGO_SCALE);
  pango_font_description_set_weight(description, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);

  LayoutPtr layout(pango_layout_new(context_));
  pango_layout_set_font_description(layout.get(), description);
  pango_font_description_free(description);
  pango_layout_set_tabs(layout.get(), tabs_);
  pango_layout_set_attributes(layout.get(), attributes_);
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  return layout;
}

xPoint xPangoTextRenderer::measure(const std::string& utf8, const xFont& font) {
  const LayoutPtr layout = makeLayout(utf8, font);
  if (!layout) return {};
  PangoRectangle logical;
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  return {pixelsRoundedUp(logical.x + logical.width), pixelsRoundedUp(logical.y + logical.height)};
}

void xPangoTextRenderer::draw(cairo_t* cr, const xRect& rect, const std::string& utf8, int flags, const xFont& font,
                              xColor colour) {
  if (cr == nullptr || cairo_status(cr) != CAIRO_STATUS_SUCCESS) return;
  const LayoutPtr layout = makeLayout(utf8, font);
  if (!layout) return;
  const int widthLimit = boundInPangoUnits(rect.width());
  if (widthLimit > 0) {
    pango_layout_set_width(layout.get(), widthLimit);
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  }
  pango_layout_set_alignment(layout.get(), alignmentOf(flags));
  const int heightLimit = boundInPangoUnits(rect.height());

  cairo_save(cr);
  cairo_set_source_rgba(cr, colour.red() / 255.0, colour.green() / 255.0, colour.blue() / 255.0,
                        colour.alpha() / 255.0);
  // Line by line, as Pango's own renderer places them, stopping at the first line that would
  // cross the rect's bottom.
  const std::unique_ptr<PangoLayoutIter, LineIterFree> lines(pango_layout_get_iter(layout.get()));
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(lines.get(), nullptr, &logical);
    if (heightLimit > 0 && logical.y + logical.height > heightLimit) break;
    const int baseline = pango_layout_iter_get_baseline(lines.get());
    cairo_move_to(cr, rect.left + static_cast<double>(logical.x) / PANGO_SCALE,
                  rect.top + static_cast<double>(baseline) / PANGO_SCALE);
    pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(lines.get()));
  } while (pango_layout_iter_next_line(lines.get()));
  cairo_new_path(cr);
  cairo_restore(cr);
}
