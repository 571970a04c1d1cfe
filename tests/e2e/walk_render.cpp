/*
 * Draws a launcher page without an X server and measures a screenshot against that drawing. A page
 * is shown in a real main window on a headless backend, fed by a fake loader API; its last
 * presented frame becomes the expected picture, with boxes masking views that move by themselves.
 * The comparison, the difference picture and the progress reading all work on those pixels. The
 * headless window keeps one main window across calls, so every query first shows the page it asks
 * about with its own values.
 */
#include "e2e/walk_render.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "loader_xwin/content_pages.h"
#include "loader_xwin/launcher_main.h"
#include "loader_xwin/main_station.h"
#include "loader_xwin/main_window.h"
#include "loader_xwin/page_factory.h"
#include "loader_xwin/program_classes.h"
#include "loader_xwin/translation.h"
#include "platform/desktop.h"
#include "platform/resources.h"
#include "support/fake_loader_api.h"
#include "support/ui_loop.h"
#include "xwindow/kernel/text_renderer.h"
#include "xwindow/kernel/xsvg_draw.h"
#include "xwindow/kernel/xsvg_hooks.h"
#include "xwindow/kernel/xsvg_image.h"
#include "xwindow/platform/headless/headless_window.h"
#include "xwindow/widget/src/xAnimationBox.h"
#include "xwindow/widget/src/xTextTranslate.h"
#include "xwindow/widget/src/xTextView.h"
#include "xwindow/window/xViewTree.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xWindowObject.h"

namespace walk {

namespace {

// As the reference-image checks have it: a pixel matches when each channel is within 8; a few in
// a thousand may differ (anti-aliasing of one library build against another's is not at stake
// here, both sides run the same libraries, but the X server's copy may round differently).
constexpr int kChannelTolerance = 8;
constexpr int kMaxDifferingPerMille = 1;

// Boxes are half open: x 10 with width 5 covers columns 10 to 14, and an empty box covers nothing.
bool inside(const std::vector<Box>& boxes, int x, int y) {
  return std::any_of(boxes.begin(), boxes.end(), [&](const Box& box) {
    return x >= box.x && y >= box.y && x < box.x + box.width && y < box.y + box.height;
  });
}

// Looks at the three colour bytes at shifts 0, 8 and 16 and ignores the top byte. Each must hold
// by itself: a channel off by 8 passes, one off by 9 fails however equal the others are.
bool near(unsigned a, unsigned b) {
  for (int shift = 0; shift <= 16; shift += 8) {
    if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > kChannelTolerance) {
      return false;
    }
  }
  return true;
}

// Sum of the three channel differences, from 0 for equal colours to 765 for black against white.
// It ranks which of two colours is closer, where near() only answers yes or no.
int distance(unsigned a, unsigned b) {
  int sum = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    sum += std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff));
  }
  return sum;
}

}  // namespace

// A missing picture gives back the result as constructed. Pictures of different size are not
// compared pixel by pixel: the whole expected area counts as differing.
Comparison compare(cairo_surface_t* shot, const Rendered& expected) {
  Comparison result;
  cairo_surface_t* want = expected.surface.get();
  if (shot == nullptr || want == nullptr) return result;
  const int width = cairo_image_surface_get_width(want);
  const int height = cairo_image_surface_get_height(want);
  if (cairo_image_surface_get_width(shot) != width || cairo_image_surface_get_height(shot) != height) {
    result.differing = width * height;
    return result;
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (inside(expected.masked, x, y)) continue;
      if (!near(window_shot::pixelAt(shot, x, y), window_shot::pixelAt(want, x, y))) ++result.differing;
    }
  }
  // The allowance comes from the whole area, masked pixels included, and rounds down: 800 by 600
  // allows 480 differing pixels, while a picture under 1000 pixels allows none.
  result.matches = result.differing <= width * height * kMaxDifferingPerMille / 1000;
  return result;
}

// Works on the area both pictures share, so a window of the wrong size still leaves a picture to
// look at.
void saveDifference(cairo_surface_t* shot, const Rendered& expected, const std::string& path) {
  cairo_surface_t* want = expected.surface.get();
  if (shot == nullptr || want == nullptr) return;
  const int width = std::min(cairo_image_surface_get_width(shot), cairo_image_surface_get_width(want));
  const int height = std::min(cairo_image_surface_get_height(shot), cairo_image_surface_get_height(want));
  window_shot::Surface picture(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  cairo_surface_flush(picture.get());
  unsigned char* data = cairo_image_surface_get_data(picture.get());
  const int stride = cairo_image_surface_get_stride(picture.get());
  for (int y = 0; y < height; ++y) {
    // The stride counts bytes and may exceed four times the width, so the row is found on the byte
    // pointer before the cast.
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const unsigned seen = window_shot::pixelAt(shot, x, y);
      // A faded copy of what the screen showed, differences in red, masks tinted blue.
      unsigned faded = 0;
      // Each channel becomes a quarter of itself plus three quarters white: 0 turns into 191 and
      // 255 stays 255, which leaves pure red free to stand out.
      for (int shift = 0; shift <= 16; shift += 8) faded |= ((((seen >> shift) & 0xff) + 3 * 255) / 4) << shift;
      if (inside(expected.masked, x, y)) {
        faded = (faded & 0xffff00) | 0xff;
      } else if (!near(seen, window_shot::pixelAt(want, x, y))) {
        faded = 0xff0000;
      }
      row[x] = 0xff000000u | faded;
    }
  }
  cairo_surface_mark_dirty(picture.get());
  window_shot::savePng(picture.get(), path);
}

// ---- The window rendered headless ----

namespace {

// File names mapped to resources by the launcher's rule.
class WalkWindowManager : public xWindowManager {
 public:
  bool resolveResourceName(std::string& name, std::string& type) override {
    return CMainStation::GetResourceName(name, type);
  }
};

// Every shown view under `view` (itself included), parents first; hidden ones and their children
// are skipped.
void visit(xView* view, const std::function<void(xView*)>& each) {
  // Before the first page is shown there is no window, and the walk then finds nothing. Returning
  // false below keeps walkSubtree out of a hidden view's children.
  if (view == nullptr) return;
  walkSubtree(view, [&](xView* seen) {
    if (!seen->isVisible()) return false;
    each(seen);
    return true;
  });
}

Box boxOfView(xView* view) {
  const xRect rect = view->getLayoutRect();
  return Box{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// Views that change by themselves while a page is shown, by id; animation boxes are found by
// their class.
constexpr const char* kMovingIds[] = {"boxLight", "txtEllipsis", "progressBarDownload"};

}  // namespace

// Registers its own members with the toolkit through free functions, so they must outlive their
// use there; the destructor body withdraws the manager and the desktop while both still exist.
struct HeadlessWindow::Impl {
  Impl() {
    platform::resources::useTable(resourceTable_res());
    setDefaultFontFamily(CMainStation::kFontFamilies);
    platform::desktop::setBackend(&desktop);
    RegisterProgramClasses();
    setCurrentWindowManager(&manager);
    setSvgWindowManager(&manager);
    setSvgRasterizer(&rasterizeSvgImage);
    setSvgDrawMode(xSvgRasterizeAtDraw);
    manager.refreshMonitors();
    InitLanguage();
    setTextTranslator(&TranslateText);
  }
  ~Impl() {
    // The window is held by a plain pointer and goes through the manager here, before the language
    // and the manager it may use are taken away.
    manager.closeAllWindows();
    manager.deleteClosedViews();
    UninitLanguage();
    setTextTranslator(nullptr);
    setSvgWindowManager(nullptr);
    setCurrentWindowManager(nullptr);
    platform::desktop::setBackend(nullptr);
  }

  // The main window showing `page` with `values`, laid out and presented.
  CMainWindow* show(int page, const PageValues& values) {
    // The fake API is filled before ShowPage so that the page finds these values when it asks.
    // With a total of 100, the received amount is the percentage itself.
    api.connectErrorCode = values.connectErrorCode;
    api.deviceType = values.deviceType;
    api.hasDownloadProgress = true;
    api.downloadTotal = 100;
    api.downloadReceived = values.progress;
    if (window == nullptr) {
      window = new CMainWindow(MainWindowLinks());
      window->show(xShowToTop | xShowActivate | xShowRestore);
    }
    window->ShowPage(page);
    window->SetProgress(values.progress);
    // The repaint is asked for even if the page was already showing, and the loop runs until idle
    // so that the last presented frame belongs to these values.
    window->invalidate(true);
    loop.runUntilIdle();
    // Null tells the caller that the window ended up on another page than the one asked for.
    return window->currentPageType() == page ? window : nullptr;
  }

  // The first match in parents-first order wins. A hidden view is not found, so a click cannot be
  // aimed at it.
  xView* find(const char* id) {
    xView* found = nullptr;
    visit(window, [&](xView* view) {
      if (found == nullptr && view->m_strId == id) found = view;
    });
    return found;
  }

  // Members are built in this order and destroyed in reverse: the scoped API refers to `api` and
  // must come after it.
  testing_support::UiLoop loop;
  testing_support::FakeLoaderApi api;
  testing_support::ScopedLoaderApi scopedApi{api};
  platform::desktop::ScriptedBackend desktop;
  WalkWindowManager manager;
  CMainWindow* window = nullptr;
};

HeadlessWindow::HeadlessWindow() : impl_(std::make_unique<Impl>()) {}
HeadlessWindow::~HeadlessWindow() = default;

// The surface stays null when the page did not show or nothing was presented; callers test it
// before use. Masks only list boxes, the pixels beneath them are kept, which progressShown()
// relies on.
Rendered HeadlessWindow::render(int page, const PageValues& values) {
  Rendered rendered;
  CMainWindow* window = impl_->show(page, values);
  xWindowObject* host = window != nullptr ? window->getHostWindow() : nullptr;
  xPlatform::HeadlessWindow* fake = host != nullptr ? impl_->loop.backend().window(host->getHandle()) : nullptr;
  if (fake == nullptr || fake->presents().empty()) return rendered;
  const xPlatform::HeadlessImage& frame = fake->presents().back().frame;
  rendered.surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, frame.width, frame.height));
  cairo_surface_flush(rendered.surface.get());
  unsigned char* data = cairo_image_surface_get_data(rendered.surface.get());
  const int stride = cairo_image_surface_get_stride(rendered.surface.get());
  for (int y = 0; y < frame.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < frame.width; ++x) {
      // The screen has no alpha: what the X server shows is the colour over black.
      row[x] = 0xff000000u | frame.pixels[static_cast<std::size_t>(y) * frame.width + x];
    }
  }
  cairo_surface_mark_dirty(rendered.surface.get());
  visit(window, [&](xView* view) {
    const bool moving = dynamic_cast<xAnimationBox*>(view) != nullptr ||
                        std::any_of(std::begin(kMovingIds), std::end(kMovingIds),
                                    [&](const char* id) { return view->m_strId == id; });
    if (moving) rendered.masked.push_back(boxOfView(view));
  });
  return rendered;
}

std::optional<Box> HeadlessWindow::boxOf(int page, const PageValues& values, const char* id) {
  if (impl_->show(page, values) == nullptr) return std::nullopt;
  xView* view = impl_->find(id);
  if (view == nullptr) return std::nullopt;
  return boxOfView(view);
}

// The text must lie within one visible label; a phrase split over two labels is not found.
bool HeadlessWindow::shows(int page, const PageValues& values, const std::string& text) {
  CMainWindow* window = impl_->show(page, values);
  bool found = false;
  visit(window, [&](xView* view) {
    auto* label = dynamic_cast<xTextView*>(view);
    if (label != nullptr && label->getText().find(text) != std::string::npos) found = true;
  });
  return found;
}

// Uses the page rendered at 0 and at 100 per cent as references and asks, column by column along
// the bar's middle row, which of them the screenshot resembles more. This needs no knowledge of
// the bar's colours.
int HeadlessWindow::progressShown(cairo_surface_t* shot) {
  const std::optional<Box> bar = boxOf(3, PageValues{}, "progressBarDownload");
  if (!bar || shot == nullptr) return -1;
  PageValues values;
  values.progress = 0;
  const Rendered empty = render(3, values);
  values.progress = 100;
  const Rendered full = render(3, values);
  if (!empty.surface || !full.surface) return -1;
  const int y = bar->y + bar->height / 2;
  int informative = 0;
  int filled = 0;
  for (int x = bar->x; x < bar->x + bar->width; ++x) {
    const unsigned none = window_shot::pixelAt(empty.surface.get(), x, y);
    const unsigned all = window_shot::pixelAt(full.surface.get(), x, y);
    // Columns that look nearly alike empty and full, up to a summed distance of 24, cannot tell
    // the two apart and are left out of both counts.
    if (distance(none, all) <= 3 * kChannelTolerance) continue;
    ++informative;
    const unsigned seen = window_shot::pixelAt(shot, x, y);
    if (distance(seen, all) < distance(seen, none)) ++filled;
  }
  // Rounds down: 90 filled of 200 telling columns give 45, and 199 give 99, so 100 means every one
  // is filled. With no telling column the answer is -1 instead of a division by zero.
  return informative > 0 ? filled * 100 / informative : -1;
}

}  // namespace walk

