// The test ground of the application's widgets: the UI loop on the headless backend with the fake
// clock, a window manager that finds the launcher's layouts and pictures (res/, compiled into the
// test) by the launcher's name rule, the toolkit's and the application's classes registered, SVG
// icons on, and the fake desktop's one monitor at a chosen scale. Behaviour tests measure text
// with the fixed-width renderer (10 px a unit); picture tests draw with the pinned fonts.
//
// Language tables are the test's own: English maps "Lang" to "Language" and "Long" to a long
// text; Chinese maps "Lang" to "语言"; both have "None".
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "support/fixed_width_text.h"
#include "support/ui_loop.h"
#include "support/ui_test_desktop.h"
#include "xwindow/platform/headless/headless_window.h"
#include "xwindow/window/xFrameLayout.h"
#include "xwindow/window/xWindowManager.h"

namespace app_widgets_test {

enum class Text { FixedWidth, Pinned };

class AppWidgetsTest : public ::testing::Test {
 protected:
  explicit AppWidgetsTest(Text text = Text::FixedWidth);
  ~AppWidgetsTest() override;

  // The fake desktop's one monitor "FAKE-1" (0, 0, 1920, 1080), work area (0, 0, 1920, 1040), at
  // `scale` (96 DPI x scale); the manager's table follows.
  void setScale(float scale);
  // A shown, activated root window at (left, top) of width x height logical units holding `xml`
  // (one element, made by its registered name); null when it does not load. The window belongs to
  // the fixture.
  xView* showInWindow(const std::string& xml, int left = 100, int top = 100, int width = 400, int height = 300);
  xFrameLayout* hostRoot() const { return root_; }
  xView* loadElement(const std::string& xml);
  // Runs the loop until idle.
  void run();
  // Moves the fake clock on in steps of `stepMs`, running what fell due after each.
  void advance(int ms, int stepMs = 10);
  // The fake window of a shown root view; null without one.
  xPlatform::HeadlessWindow* fakeOf(xView* view);
  // What the window of `root` shows after a full paint, against the reference picture `name`.
  testing::AssertionResult looksLike(xView* root, const std::string& name);
  // A point of `view` (its layout rectangle's centre unless given) in its window's client pixels
  // and on the screen.
  xPoint centreOf(xView* view);
  xPoint screenPointOf(xView* view, const xPoint& clientPoint);
  // Installs the language tables and hooks; `chinese` chooses the table (through LC_ALL).
  void useLanguage(bool chinese);
  // Every root window the manager keeps that is not the host.
  std::size_t otherWindowCount();

  testing_support::UiLoop loop_;
  std::optional<testing_support::FixedWidthTextRenderer> text_;
  testing_support::ResourceWindowManager manager_;

 private:
  xFrameLayout* root_ = nullptr;
  bool languageInstalled_ = false;
  std::optional<testing_support::ScopedEnvVariable> lcAll_;
};

// For loads on screen that a listener ends: deletes `doomed` when a view it listens to appears.
struct DeleterOnAppear : xKernel::xSlotHandler {
  int onAppear(xSignal*, int appeared, void*, int, void*) {
    if (appeared != 0) delete std::exchange(doomed, nullptr);
    return 0;
  }
  xView* doomed = nullptr;
};

inline DeleterOnAppear& deleterOnAppear() {
  static DeleterOnAppear deleter;
  return deleter;
}

// `view`, listened to by deleterOnAppear().
inline xView* deletingOnAppear(xView* view) {
  view->m_signalAppearChanged.connect(&deleterOnAppear(), &DeleterOnAppear::onAppear);
  return view;
}

}  // namespace app_widgets_test
