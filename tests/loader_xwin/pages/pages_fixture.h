// The content pages' test ground: the UI loop on the headless backend and the fake clock, the
// scripted loader, the launcher's res/ folder compiled into the program (layouts, pictures and
// tables as the launcher has them), the application's classes and SVG set-up, a home folder of
// its own and English chosen by the locale. Pages are hosted as the main window hosts them: in a
// content area of the window's size (560 x 328 below the 32 px title row) on a monitor of the
// asked scale.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "../../xwindow/surface_fixture.h"
#include "loader_xwin/content_pages.h"
#include "loader_xwin/failed_page.h"
#include "loader_xwin/page_factory.h"
#include "platform/desktop.h"
#include "support/fake_loader_api.h"
#include "support/scoped_home.h"
#include "support/ui_loop.h"
#include "xwindow/window/xFrameLayout.h"
#include "xwindow/window/xWindowManager.h"

namespace pages_test {

inline constexpr int kContentWidth = 560;
inline constexpr int kContentHeight = 328;
inline constexpr const char* kMarked = "`?";

// File names mapped to resources by the launcher's rule.
class PagesWindowManager : public xWindowManager {
 public:
  bool resolveResourceName(std::string& name, std::string& type) override;
};

// Sets the locale variables for its lifetime (unset for nullopt) and restores them afterwards.
class ScopedLocale {
 public:
  explicit ScopedLocale(const std::optional<std::string>& lang);
  ~ScopedLocale();
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

class PagesTest : public ::testing::Test {
 protected:
  PagesTest();
  ~PagesTest() override;

  // The monitor of a scale (1, 1.25, 1.5, 2).
  static std::string monitorOf(float scale);

  // Shows `type` in the content area as the main window does: the page from the factory, the one
  // shown before (of another type) removed and released. Null when the factory makes none.
  CContentPage* showPage(PageType type);
  // Moves the content area to the monitor of `scale` (as moving the window does).
  void moveToScale(float scale);
  // Removes and releases the shown page, then deletes what was closed.
  void releaseShown();
  // Chooses a language (1 English, 2 Chinese) by the locale and reloads the table, as a change of
  // language does.
  void chooseLanguage(int language);

  // Moves the fake clock on in steps and runs what fell due after each.
  void advance(int ms, int stepMs = 10);
  // Lays the content area and everything in it out at (0, 0) in its size at its scale.
  void layOut();
  // Every visible view of the content area painted, parents first, as its window would.
  surface_test::Snapshot paintArea();
  // A click on a button, as the mouse gives it.
  void click(xView* button);

  template <typename Kind>
  Kind* find(const char* id) {
    return area_ ? dynamic_cast<Kind*>(area_->findViewById(id)) : nullptr;
  }
  // The shown text of a text view (empty when it is missing).
  std::string textOf(const char* id);
  // The traces' texts, in order.
  std::vector<std::string> traceTexts() const;

  testing_support::ScopedHome home_;
  std::unique_ptr<ScopedLocale> locale_;
  testing_support::UiLoop loop_;
  testing_support::FakeLoaderApi api_;
  testing_support::ScopedLoaderApi scopedApi_{api_};
  platform::desktop::ScriptedBackend desktop_;
  PagesWindowManager manager_;
  std::unique_ptr<xFrameLayout> area_;
  CContentPage* shown_ = nullptr;
};

}  // namespace pages_test
