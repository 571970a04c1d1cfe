// The settings window's test ground: a temporary HOME for user.ini, the UI loop on the headless
// backend with the fake clock, the scripted loader and desktop, the launcher's own res/ table
// (layouts, pictures, both language tables), every class registered and the fake desktop's one
// monitor at a chosen scale. Behaviour tests measure text with the fixed-width renderer; picture
// tests draw with the pinned fonts.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "loader_xwin/ini_file.h"
#include "platform/desktop.h"
#include "support/fake_loader_api.h"
#include "support/fixed_width_text.h"
#include "support/scoped_home.h"
#include "support/ui_loop.h"
#include "support/ui_test_desktop.h"
#include "xwindow/platform/headless/headless_window.h"
#include "xwindow/window/xWindowManager.h"

class CComboBoxDrop;
class SettingsWindow;

namespace settings_test {

enum class Text { FixedWidth, Pinned };

class SettingsTest : public ::testing::Test {
 protected:
  explicit SettingsTest(Text text = Text::FixedWidth);
  ~SettingsTest() override;

  // The monitor "FAKE-1" (0, 0, 1920, 1080), work area (0, 0, 1920, 1040), at `scale`.
  void setScale(float scale);
  // The language the locale names (user.ini naming none): true for Simplified Chinese.
  void useLocaleLanguage(bool chinese);
  // A settings window made, filled and shown as the main window does; the loop run.
  SettingsWindow* openSettings();
  // Closes it and deletes it with the other closed views.
  void closeSettings(SettingsWindow* window);
  void run();
  void advance(int ms, int stepMs = 10);
  xPlatform::HeadlessWindow* fakeOf(xView* view);
  // A left click in the middle of `view`, through the window system.
  void click(xView* view);
  // Opens the combo box's list with a click and clicks its row `row`.
  void choose(CComboBoxDrop* combo, int row);
  // A fresh read of user.ini; "<none>" when the key is missing.
  std::string stored(const std::string& section, const std::string& key);
  // Root windows the manager keeps that are open, the anchor not counted.
  std::size_t openWindowCount();

  testing_support::ScopedHome home_;
  testing_support::UiLoop loop_;
  std::optional<testing_support::FixedWidthTextRenderer> text_;
  testing_support::FakeLoaderApi api_;
  testing_support::ScopedLoaderApi scopedApi_{api_};
  platform::desktop::ScriptedBackend desktop_;
  testing_support::ResourceWindowManager manager_;

 private:
  // A window of its own, so the last settings window closing does not end the loop.
  xView* anchor_ = nullptr;
  std::optional<testing_support::ScopedEnvVariable> lcAll_;
};

}  // namespace settings_test
