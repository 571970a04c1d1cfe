// Text figures, each beside a baseline measured in the same run:
// - 100 prefixes of a mixed Chinese and Latin text measured through the toolkit's renderer, as
//   elideText measures while it bisects, beside the same prefixes set on one raw PangoLayout with
//   the same font and measured with pango_layout_get_extents.
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <string>
#include <vector>

#include "xwindow/kernel/text_renderer.h"

namespace {

constexpr int kPrefixes = 100;

// 100 characters: Chinese, Latin and blanks, as a status line of the launcher would mix them.
const std::string& sampleText() {
  static const std::string text = [] {
    std::string t;
    while (g_utf8_strlen(t.c_str(), -1) < kPrefixes) t += "正在下载 Zorbelle 应用 (42%)，请稍候。";
    const char* end = g_utf8_offset_to_pointer(t.c_str(), kPrefixes);
    return t.substr(0, static_cast<std::size_t>(end - t.c_str()));
  }();
  return text;
}

// The byte length of each prefix of 1 to 100 characters.
std::vector<std::size_t> prefixLengths() {
  std::vector<std::size_t> lengths;
  const std::string& text = sampleText();
  for (int k = 1; k <= kPrefixes; ++k)
    lengths.push_back(static_cast<std::size_t>(g_utf8_offset_to_pointer(text.c_str(), k) - text.c_str()));
  return lengths;
}

void TextMeasure_100Prefixes(benchmark::State& state) {
  xFont font;
  font.family = "微软雅黑";
  const std::string& text = sampleText();
  const std::vector<std::size_t> lengths = prefixLengths();
  for (auto _ : state) {
    for (const std::size_t length : lengths) benchmark::DoNotOptimize(font.measureText(text.substr(0, length)));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPrefixes);
}

void TextMeasure_baseline_rawPangoExtents(benchmark::State& state) {
  PangoFontMap* fontMap = pango_cairo_font_map_new();
  PangoContext* context = pango_font_map_create_context(fontMap);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, "Noto Sans CJK SC, WenQuanYi Micro Hei, DejaVu Sans");
  pango_font_description_set_absolute_size(description, 20 * PANGO_SCALE);
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);

  const std::string& text = sampleText();
  const std::vector<std::size_t> lengths = prefixLengths();
  for (auto _ : state) {
    for (const std::size_t length : lengths) {
      pango_layout_set_text(layout, text.data(), static_cast<int>(length));
      PangoRectangle logical;
      pango_layout_get_extents(layout, nullptr, &logical);
      benchmark::DoNotOptimize(logical);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPrefixes);
  g_object_unref(layout);
  g_object_unref(context);
  g_object_unref(fontMap);
}

}  // namespace

BENCHMARK(TextMeasure_100Prefixes)->Unit(benchmark::kMicrosecond);
BENCHMARK(TextMeasure_baseline_rawPangoExtents)->Unit(benchmark::kMicrosecond);
