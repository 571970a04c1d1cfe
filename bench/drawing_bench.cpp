// Drawing figures, each beside a baseline measured in the same run:
// - one 840 x 540 frame of the window surface (background, 20 texts, 10 images, 3 nine-patches,
//   presented), beside a single full-surface cairo_paint of the same size;
// - drawImage of a 256 x 256 bitmap at 1:1 and at x1.5, beside a raw Cairo paint of the same
//   bitmap at the same scale.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdint>
#include <string>

#include "xwindow/kernel/ximage.h"
#include "xwindow/kernel/xscreen_window.h"
#include "xwindow/kernel/xwin32_win_dc.h"

namespace {

constexpr int kFrameWidth = 840;
constexpr int kFrameHeight = 540;

// A window that takes the pixels and shows them nowhere.
class NullWindow : public xScreenWindow {
 public:
  std::uintptr_t nativeHandle() const override { return 1; }
  bool isLayered() const override { return true; }
  bool presentPixels(const xScreenPixels& pixels, const xRect&) override {
    benchmark::DoNotOptimize(pixels.data);
    return true;
  }
};

// A bitmap of `width` x `height` with a few coloured bands, so scaling has something to mix.
xImage bandedImage(int width, int height) {
  xImage image;
  image.createBitmap(width, height);
  cairo_t* cr = cairo_create(image.bitmap()->surface());
  for (int i = 0; i < 8; ++i) {
    cairo_set_source_rgba(cr, (i & 1) * 0.9, ((i >> 1) & 1) * 0.8, ((i >> 2) & 1) * 0.7, 0.6 + i * 0.05);
    cairo_rectangle(cr, 0, i * height / 8.0, width, height / 8.0);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  return image;
}

// A 24 x 24 nine-patch whose middle 8 rows and columns stretch.
xImage ninePatchImage() {
  xImage image = bandedImage(24, 24);
  cairo_t* cr = cairo_create(image.bitmap()->surface());
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_rectangle(cr, 0, 0, 24, 1);
  cairo_rectangle(cr, 0, 0, 1, 24);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_rectangle(cr, 8, 0, 8, 1);
  cairo_rectangle(cr, 0, 8, 1, 8);
  cairo_fill(cr);
  cairo_destroy(cr);
  image.detectNinePatch("bench.9.png");
  return image;
}

void Frame_840x540(benchmark::State& state) {
  NullWindow window;
  xWin32WinDC screen(&window);
  screen.createBackBuffer(kFrameWidth, kFrameHeight);
  const xImage icon = bandedImage(48, 48);
  const xImage patch = ninePatchImage();
  xFont font;
  font.size = 14;
  const xRegion whole({0, 0, kFrameWidth, kFrameHeight});
  for (auto _ : state) {
    screen.beginPaint();
    screen.setClipRegion(whole, true);
    screen.fillRectCopy({0, 0, kFrameWidth, kFrameHeight}, xColor{0xFFF4F4F4u});
    for (int i = 0; i < 3; ++i) screen.drawImage({20 + i * 270, 20, 270 + i * 270, 120}, patch);
    for (int i = 0; i < 10; ++i) screen.drawImage({20 + i * 80, 150, 68 + i * 80, 198}, icon);
    for (int i = 0; i < 20; ++i) {
      screen.drawText({20 + (i % 2) * 400, 220 + (i / 2) * 30, 400 + (i % 2) * 400, 250 + (i / 2) * 30},
                      "Connecting to the meeting room " + std::to_string(i), i % 3 * 2, font,
                      xColor{0xFF333333u});
    }
    screen.present();
    screen.endPaint();
  }
}

void Frame_840x540_baseline_cairo_paint(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kFrameWidth, kFrameHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.95, 0.95, 0.95);
  for (auto _ : state) {
    cairo_paint(cr);
    cairo_surface_flush(surface);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

void DrawImage_256(benchmark::State& state) {
  const double scale = state.range(0) / 100.0;
  NullWindow window;
  xWin32WinDC screen(&window);
  screen.createBackBuffer(400, 400);
  screen.beginPaint();
  screen.setClipRegion(xRegion({0, 0, 400, 400}), false);
  const xImage image = bandedImage(256, 256);
  const int side = static_cast<int>(256 * scale);
  for (auto _ : state) screen.drawImage({0, 0, side, side}, image);
  screen.endPaint();
}

void DrawImage_256_baseline_cairo_paint(benchmark::State& state) {
  const double scale = state.range(0) / 100.0;
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 400);
  cairo_t* cr = cairo_create(target);
  const xImage image = bandedImage(256, 256);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, image.bitmap()->surface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  for (auto _ : state) {
    cairo_paint(cr);
    cairo_surface_flush(target);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(target);
}

}  // namespace

BENCHMARK(Frame_840x540)->Unit(benchmark::kMicrosecond);
BENCHMARK(Frame_840x540_baseline_cairo_paint)->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawImage_256)->Arg(100)->Arg(150)->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawImage_256_baseline_cairo_paint)->Arg(100)->Arg(150)->Unit(benchmark::kMicrosecond);
