// Window redraw figures on the headless backend, each beside a baseline measured in the same run:
// - invalidate-to-present of a 560 x 360 window of about 200 views: one 28 x 36 view, and the
//   whole window (an invalidate, then the UI loop until the recorded present);
// - the baseline: filling the same area of a Cairo surface and copying it to another, as the
//   paint and the present do at the least.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>
#include <string>

#include "bench_support.h"
#include "xwindow/kernel/xthreadlocal.h"
#include "xwindow/platform/headless/headless_backend.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/xFrameLayout.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xWindowObject.h"

namespace {

constexpr int kWidth = 560;
constexpr int kHeight = 360;
constexpr int kColumns = 20;
constexpr int kRows = 10;
constexpr int kCellWidth = kWidth / kColumns;   // 28
constexpr int kCellHeight = kHeight / kRows;    // 36

xView* fixedView(int left, int top, int width, int height, xColor colour) {
  xView* view = new xView();
  view->m_width = width;
  view->m_height = height;
  view->m_marginLeft = left;
  view->m_marginTop = top;
  view->m_bOverlap = false;
  view->m_drawableBg.setColor(colour);
  return view;
}

// The UI thread, the manager and one shown window: a root, 10 row groups, 20 cells in each.
class WindowBench {
 public:
  WindowBench() : thread_("bench-ui") {
    xPlatform::registerHeadlessBackend();
    if (!xPlatform::selectBackend("headless")) bench::setupFailed("no headless backend");
    if (!thread_.registerCurrentThread()) bench::setupFailed("the UI thread did not register");
    thread_.afterRegister();
    manager_ = std::make_unique<xWindowManager>();
    setCurrentWindowManager(manager_.get());
    root_ = new xFrameLayout();
    root_->m_width = kWidth;
    root_->m_height = kHeight;
    root_->m_bOverlap = false;
    toRootLayoutParams(root_->getLayoutInParent())->m_rectLogic = {0, 0, kWidth, kHeight};
    for (int row = 0; row < kRows; ++row) {
      auto* group = new xFrameLayout();
      group->m_width = kWidth;
      group->m_height = kCellHeight;
      group->m_marginTop = row * kCellHeight;
      group->m_bOverlap = true;
      root_->addChildView(group);
      for (int column = 0; column < kColumns; ++column) {
        cell_ = fixedView(column * kCellWidth, 0, kCellWidth, kCellHeight,
                          xColor{0xFF000000u | static_cast<unsigned>(row * 20 << 8 | column * 12)});
        group->addChildView(cell_);
      }
    }
    root_->show(xShowActivate);
    thread_.runUntilIdle();
    fake_ = xPlatform::HeadlessBackend::current()->window(root_->getHostWindow()->getHandle());
    if (fake_ == nullptr || fake_->presents().empty()) bench::setupFailed("the window did not present");
  }
  ~WindowBench() {
    delete root_;
    manager_.reset();
    xPlatform::releaseBackend();
  }

  // Invalidates `view` and runs the loop until its present; false when none came.
  bool invalidateToPresent(xView* view) {
    fake_->clearPresents();
    view->invalidate();
    thread_.runUntilIdle();
    return fake_->presents().size() == 1;
  }

  xView* root() { return root_; }
  xView* cell() { return cell_; }

 private:
  xKernel::xThreadLocal thread_;
  std::unique_ptr<xWindowManager> manager_;
  xFrameLayout* root_ = nullptr;
  xView* cell_ = nullptr;
  xPlatform::HeadlessWindow* fake_ = nullptr;
};

void runInvalidate(benchmark::State& state, bool wholeWindow) {
  WindowBench bench;
  xView* target = wholeWindow ? bench.root() : bench.cell();
  for (auto _ : state) {
    if (!bench.invalidateToPresent(target)) {
      state.SkipWithError("no present after the invalidate");
      break;
    }
  }
}

void Invalidate_OneView_560x360(benchmark::State& state) { runInvalidate(state, false); }
void Invalidate_WholeWindow_560x360(benchmark::State& state) { runInvalidate(state, true); }

// Fills `width` x `height` of one surface and copies the whole window's buffer to another, as a
// paint of that area followed by a present of a 560 x 360 buffer does at the least.
void runBaseline(benchmark::State& state, int width, int height) {
  cairo_surface_t* buffer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_surface_t* shown = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* paint = cairo_create(buffer);
  cairo_t* copy = cairo_create(shown);
  cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(copy, buffer, 0, 0);
  for (auto _ : state) {
    cairo_set_source_rgb(paint, 0.2, 0.4, 0.6);
    cairo_rectangle(paint, 0, 0, width, height);
    cairo_fill(paint);
    cairo_surface_flush(buffer);
    cairo_paint(copy);
    cairo_surface_flush(shown);
  }
  cairo_destroy(copy);
  cairo_destroy(paint);
  cairo_surface_destroy(shown);
  cairo_surface_destroy(buffer);
}

void Invalidate_OneView_baseline_cairo_fill_copy(benchmark::State& state) {
  runBaseline(state, kCellWidth, kCellHeight);
}
void Invalidate_WholeWindow_baseline_cairo_fill_copy(benchmark::State& state) { runBaseline(state, kWidth, kHeight); }

}  // namespace

BENCHMARK(Invalidate_OneView_560x360)->Unit(benchmark::kMicrosecond);
BENCHMARK(Invalidate_OneView_baseline_cairo_fill_copy)->Unit(benchmark::kMicrosecond);
BENCHMARK(Invalidate_WholeWindow_560x360)->Unit(benchmark::kMicrosecond);
BENCHMARK(Invalidate_WholeWindow_baseline_cairo_fill_copy)->Unit(benchmark::kMicrosecond);
