// SVG figures, each beside a baseline measured in the same run, for the fixture icons of
// tests/xwindow/svg/icons/ (argument 0 arcs, 1 gradients, 2 transforms):
// - the icon drawn as vectors at scale 2 (every paint walks the tree), beside the same icon
//   rasterised once and drawn as its bitmap (the steady state of SVG mode 2);
// - loading the icon from its text (pugixml, then the element parsers), beside pugixml's parse of
//   the same text alone.
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <fstream>
#include <iterator>
#include <string>

#include "xwindow/kernel/xgraphic_screen.h"
#include "xwindow/kernel/ximage.h"
#include "xwindow/kernel/xpainter.h"
#include "xwindow/kernel/xsvg_draw.h"
#include "xwindow/kernel/xsvg_image.h"
#include "xwindow/kernel/xsvg_parsers.h"

namespace {

constexpr float kScale = 2;
constexpr int kSide = 64;  // a 32 x 32 icon at scale 2

const char* const kIcons[] = {"arcs", "gradients", "transforms"};

std::string iconText(benchmark::State& state) {
  const std::string name = kIcons[state.range(0)];
  state.SetLabel(name);
  std::ifstream in(std::string(SVG_BENCH_ICON_DIR) + "/" + name + ".svg", std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (text.empty()) state.SkipWithError("the icon file could not be read");
  return text;
}

void registerSvgLayer() {
  static const bool registered = [] {
    registerSvgParsers();
    registerSvgRenderers();
    return true;
  }();
  benchmark::DoNotOptimize(registered);
}

// Draws `image` into a 64 x 64 off-screen surface once per iteration.
void drawRepeatedly(benchmark::State& state, xImage& image) {
  xGraphic target;
  xGraphicScreen screen(target, kSide, kSide);
  xPainter painter(&screen, {0, 0, kSide, kSide}, xRegion({0, 0, kSide, kSide}));
  screen.beginPaint();
  for (auto _ : state) {
    screen.fillRectCopy({0, 0, kSide, kSide}, xColor{});
    painter.drawImage({0, 0, kSide, kSide}, image);
  }
  screen.endPaint();
}

void SvgIcon_vectors_scale2(benchmark::State& state) {
  registerSvgLayer();
  const std::string text = iconText(state);
  xImage image;
  if (!loadSvgImageFromMemory(text.data(), text.size(), image, kScale)) state.SkipWithError("the icon did not load");
  drawRepeatedly(state, image);
}

void SvgIcon_vectors_scale2_baseline_rasterised_bitmap(benchmark::State& state) {
  registerSvgLayer();
  const std::string text = iconText(state);
  xImage image;
  if (!loadSvgImageFromMemory(text.data(), text.size(), image, kScale)) state.SkipWithError("the icon did not load");
  if (!rasterizeSvgImage(image)) state.SkipWithError("the icon did not rasterise");
  drawRepeatedly(state, image);
}

void SvgIcon_parse(benchmark::State& state) {
  registerSvgLayer();
  const std::string text = iconText(state);
  for (auto _ : state) {
    xImage image;
    benchmark::DoNotOptimize(loadSvgImageFromMemory(text.data(), text.size(), image, kScale));
  }
}

void SvgIcon_parse_baseline_pugixml(benchmark::State& state) {
  const std::string text = iconText(state);
  for (auto _ : state) {
    pugi::xml_document document;
    benchmark::DoNotOptimize(document.load_buffer(text.data(), text.size()));
  }
}

}  // namespace

BENCHMARK(SvgIcon_vectors_scale2)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(SvgIcon_vectors_scale2_baseline_rasterised_bitmap)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(SvgIcon_parse)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(SvgIcon_parse_baseline_pugixml)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
