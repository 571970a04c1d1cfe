// Smoke test of the settings window on a real X server (an Xvfb of the test's own with openbox):
// the settings window and the reset box open as real windows, a click through the server opens
// the language list, choosing English writes user.ini, and closing leaves none of their windows.
// X11 harness first: X.h defines None, a name gtest uses.
#include "xwindow/x11/x11_fixture.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "loader_xwin/combo_box_drop.h"
#include "loader_xwin/desktop_helpers.h"
#include "loader_xwin/ini_file.h"
#include "loader_xwin/launcher_main.h"
#include "loader_xwin/program_classes.h"
#include "loader_xwin/reset_message_box.h"
#include "loader_xwin/settings_window.h"
#include "loader_xwin/translation.h"
#include "platform/resources.h"
#include "support/fake_loader_api.h"
#include "support/scoped_home.h"
#include "support/ui_test_desktop.h"
#include "xwindow/kernel/xsvg_draw.h"
#include "xwindow/kernel/xsvg_hooks.h"
#include "xwindow/kernel/xsvg_image.h"
#include "xwindow/kernel/xthreadlocal.h"
#include "xwindow/widget/src/xButton.h"
#include "xwindow/widget/src/xListView.h"
#include "xwindow/widget/src/xListViewItem.h"
#include "xwindow/widget/src/xTextTranslate.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xWindowObject.h"

namespace {

// Mapped state of a window of the server; IsUnmapped also when it is gone.
int mapState(Display* display, Window window) {
  XSync(display, False);
  auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XWindowAttributes attributes{};
  const Status found = XGetWindowAttributes(display, window, &attributes);
  XSync(display, False);
  XSetErrorHandler(previous);
  return found != 0 ? attributes.map_state : IsUnmapped;
}

class SettingsX11SmokeTest : public testing_support::X11Test {
 protected:
  SettingsX11SmokeTest() : X11Test(true) {
    if (backend_ == nullptr) return;
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    platform::resources::useTable(resourceTable_res());
    RegisterProgramClasses();
    thread_ = std::make_unique<xKernel::xThreadLocal>("ui-smoke");
    if (!thread_->registerCurrentThread()) return;
    (void)thread_->afterRegister();
    setSvgWindowManager(&manager_);
    setSvgRasterizer(&rasterizeSvgImage);
    setSvgDrawMode(xSvgRasterizeAtDraw);
    setCurrentWindowManager(&manager_);
    manager_.refreshMonitors();
    OpenUserConfig(GetAppDataPath() + "/config/");
    InitLanguage();
    setTextTranslator(&TranslateText);
  }

  ~SettingsX11SmokeTest() override {
    if (thread_ != nullptr) {
      manager_.closeAllWindows();
      thread_->runUntilIdle();
      manager_.deleteClosedViews();
      thread_.reset();
    }
    UninitLanguage();
    setTextTranslator(nullptr);
    CloseUserConfig();
    setSvgWindowManager(nullptr);
    setCurrentWindowManager(nullptr);
    unsetenv("LC_ALL");
  }

  // Runs the UI loop on the server's events until `done` holds; false when it did not within
  // kWaitMs.
  bool runUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
      XSync(client_, False);
      thread_->runUntilIdle();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Screen pixels of the middle of `view`.
  xPoint screenMiddleOf(xView* view) {
    const xRect window = GetWindowRectOfView(view);
    const xRect rect = view->getLayoutRect();
    return {window.left + (rect.left + rect.right) / 2, window.top + (rect.top + rect.bottom) / 2};
  }

  // Clicks `point` once the pointer there reaches `window`: a window just closed stays on the
  // screen until the window manager has taken its frame away, and a click on it is lost.
  void clickIn(Window window, xPoint point) {
    EXPECT_TRUE(runUntil([&] { return pointerReaches(window, point.x, point.y); })) << "the spot stays covered";
    click(point.x, point.y);
  }

  Window handleOf(xView* view) {
    xWindowObject* window = view != nullptr ? view->getHostWindow() : nullptr;
    return window != nullptr ? static_cast<Window>(window->getHandle()) : 0;
  }

  std::string storedLanguage() {
    IniFile ini;
    std::string value = "<none>";
    ini.Open(GetAppDataPath() + "/config/", "user.ini");
    ini.GetValue("Language", "strWebLanguage", value);
    return value;
  }

  testing_support::ScopedHome home_;
  testing_support::FakeLoaderApi api_;
  testing_support::ScopedLoaderApi scopedApi_{api_};
  testing_support::ResourceWindowManager manager_;
  std::unique_ptr<xKernel::xThreadLocal> thread_;
};

TEST_F(SettingsX11SmokeTest, SettingsAndResetBoxOpenAClickOpensTheListEnglishIsWrittenAndClosingLeavesNoWindow) {
  ASSERT_NE(thread_, nullptr);
  // An anchor keeps the loop running once the settings window has closed.
  auto* anchor = testing_support::showAnchorWindow();

  auto* settings = new SettingsWindow();
  settings->Init();
  settings->show(19);
  const Window settingsWindow = handleOf(settings);
  ASSERT_NE(settingsWindow, 0u);
  ASSERT_TRUE(runUntil([&] { return mapState(client_, settingsWindow) == IsViewable; })) << "not mapped";
  ASSERT_EQ(storedLanguage(), "<none>");

  settings->ShowResetBox();
  ASSERT_NE(settings->resetBox(), nullptr);
  const Window resetWindow = handleOf(settings->resetBox());
  ASSERT_NE(resetWindow, 0u);
  ASSERT_TRUE(runUntil([&] { return mapState(client_, resetWindow) == IsViewable; })) << "reset box not mapped";
  clickIn(resetWindow, screenMiddleOf(settings->resetBox()->cancelButton()));
  ASSERT_TRUE(runUntil([&] { return settings->resetBox() == nullptr; })) << "Cancel did not close the box";
  EXPECT_TRUE(api_.calls().empty()) << "Cancel reset the device";

  CComboBoxDrop* combo = settings->languageCombo();
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->getValue(), "0");  // Chinese_S from the locale
  // The settings window must be active before the list can take the activation from it: the
  // window manager gives it back once it has taken the box's frame away.
  ASSERT_TRUE(runUntil([&] { return backend().foregroundWindow() == settingsWindow; })) << "the settings window is not active";
  clickIn(settingsWindow, screenMiddleOf(combo));
  ASSERT_TRUE(runUntil([&] { return combo->dropList() != nullptr && combo->isOpen(); })) << "the list did not open";
  const Window listWindow = handleOf(combo->dropList());
  ASSERT_TRUE(runUntil([&] { return mapState(client_, listWindow) == IsViewable; })) << "the list is not mapped";

  xListView* list = combo->dropList()->listView();
  ASSERT_NE(list, nullptr);
  xListViewItem* english = list->rowOfData(1);
  ASSERT_NE(english, nullptr);
  const xRect listRect = GetWindowRectOfView(combo->dropList());
  const xRect row = english->getLayoutRect();
  clickIn(listWindow, {listRect.left + (row.left + row.right) / 2, listRect.top + (row.top + row.bottom) / 2});
  ASSERT_TRUE(runUntil([&] { return storedLanguage() == "English"; })) << "English was not written";
  EXPECT_TRUE(runUntil([&] { return mapState(client_, listWindow) != IsViewable; })) << "the list stayed open";

  // A reset box still open when the settings window closes goes with it.
  settings->ShowResetBox();
  ASSERT_NE(settings->resetBox(), nullptr);
  const Window openResetWindow = handleOf(settings->resetBox());
  ASSERT_TRUE(runUntil([&] { return mapState(client_, openResetWindow) == IsViewable; })) << "reset box not mapped";

  clickIn(settingsWindow, screenMiddleOf(settings->findViewById("ButtonClose")));
  EXPECT_TRUE(runUntil([&] {
    return mapState(client_, settingsWindow) != IsViewable && mapState(client_, listWindow) != IsViewable &&
           mapState(client_, resetWindow) != IsViewable && mapState(client_, openResetWindow) != IsViewable;
  })) << "a window of the settings stayed";
  manager_.deleteClosedViews();
  std::size_t left = 0;
  for (xWindowObject* window : manager_.windowList()) {
    if (window->m_pRootView != anchor) ++left;
  }
  EXPECT_EQ(left, 0u);
}

}  // namespace
