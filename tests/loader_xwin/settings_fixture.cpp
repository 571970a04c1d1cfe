#include "settings_fixture.h"

#include <cstdlib>

#include "loader_xwin/combo_box_drop.h"
#include "loader_xwin/launcher_main.h"
#include "loader_xwin/main_station.h"
#include "loader_xwin/settings_window.h"
#include "loader_xwin/translation.h"
#include "platform/resources.h"
#include "xwindow/imeedit/src/imeedit_classes.h"
#include "xwindow/kernel/xsvg_draw.h"
#include "xwindow/kernel/xsvg_hooks.h"
#include "xwindow/kernel/xsvg_image.h"
#include "xwindow/kernel/xsvg_parsers.h"
#include "xwindow/platform/monitors.h"
#include "xwindow/widget/src/overlength_effects.h"
#include "xwindow/widget/src/widget_classes.h"
#include "xwindow/widget/src/xListView.h"
#include "xwindow/widget/src/xTextTranslate.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/class_registries.h"
#include "xwindow/window/xFrameLayout.h"
#include "xwindow/window/xNativeWindow.h"
#include "xwindow/window/xWindowObject.h"

namespace settings_test {
namespace {

xPoint middleOf(xView* view) {
  const xRect rect = view->getLayoutRect();
  return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

}  // namespace

void RegisterEveryClass() {
  static const bool registered = [] {
    registerCoreViewClasses();
    registerWidgetClasses();
    registerImeEditClasses();
    registerDefaultOverLengthEffects();
    registerSvgParsers();
    registerSvgRenderers();
    RegisterAppClasses();
    return true;
  }();
  (void)registered;
}

bool LauncherWindowManager::resolveResourceName(std::string& name, std::string& type) {
  return CMainStation::GetResourceName(name, type);
}

SettingsTest::SettingsTest(Text text) {
  if (text == Text::FixedWidth) text_.emplace();
  platform::desktop::setBackend(&desktop_);
  platform::resources::useTable(resourceTable_res());
  RegisterEveryClass();
  setSvgWindowManager(&manager_);
  setSvgRasterizer(&rasterizeSvgImage);
  setSvgDrawMode(xSvgRasterizeAtDraw);
  setCurrentWindowManager(&manager_);
  setScale(1.0f);
  if (const char* old = std::getenv("LC_ALL")) savedLcAll_ = old;
  useLocaleLanguage(false);
  OpenUserConfig(GetAppDataPath() + "/config/");
  auto* anchor = new xFrameLayout();
  anchor->m_strId = "anchor";
  anchor->m_width = 10;
  anchor->m_height = 10;
  toRootLayoutParams(anchor->getLayoutInParent())->m_rectLogic = xRect{0, 0, 10, 10};
  anchor->show(0);
  anchor_ = anchor;
  run();
}

SettingsTest::~SettingsTest() {
  run();
  manager_.closeAllWindows();
  run();
  manager_.deleteClosedViews();
  UninitLanguage();
  setTextTranslator(nullptr);
  CloseUserConfig();
  if (savedLcAll_) {
    setenv("LC_ALL", savedLcAll_->c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
  setSvgWindowManager(nullptr);
  setCurrentWindowManager(nullptr);
  platform::desktop::setBackend(nullptr);
}

void SettingsTest::setScale(float scale) {
  const int dpi = static_cast<int>(96 * scale + 0.5f);
  xPlatform::Monitor monitor;
  monitor.name = "FAKE-1";
  monitor.rect = xRect{0, 0, 1920, 1080};
  monitor.workArea = xRect{0, 0, 1920, 1040};
  monitor.dpiX = dpi;
  monitor.dpiY = dpi;
  monitor.primary = true;
  loop_.backend().setMonitors({monitor});
  run();
  manager_.refreshMonitors();
  manager_.setWorkArea(monitor.workArea);
  run();
}

void SettingsTest::useLocaleLanguage(bool chinese) {
  setenv("LC_ALL", chinese ? "zh_CN.UTF-8" : "en_US.UTF-8", 1);
  InitLanguage();
  setTextTranslator(&TranslateText);
}

SettingsWindow* SettingsTest::openSettings() {
  auto* window = new SettingsWindow();
  window->Init();
  window->show(19);
  run();
  return window;
}

void SettingsTest::closeSettings(SettingsWindow* window) {
  window->close();
  run();
  manager_.deleteClosedViews();
}

void SettingsTest::run() { loop_.runUntilIdle(); }

void SettingsTest::advance(int ms, int stepMs) {
  for (int passed = 0; passed < ms; passed += stepMs) {
    loop_.advanceAndWake(stepMs);
    loop_.runUntilIdle();
  }
}

xPlatform::HeadlessWindow* SettingsTest::fakeOf(xView* view) {
  xWindowObject* window = view != nullptr ? view->getHostWindow() : nullptr;
  return window != nullptr ? loop_.backend().window(window->getHandle()) : nullptr;
}

void SettingsTest::click(xView* view) {
  ASSERT_NE(view, nullptr);
  ASSERT_NE(view->getHostWindow(), nullptr);
  // Apart in time, so two clicks are never one double click.
  loop_.advanceAndWake(1000);
  run();
  const std::uintptr_t handle = view->getHostWindow()->getHandle();
  const xPoint point = middleOf(view);
  if (xPlatform::HeadlessWindow* fake = fakeOf(view)) {
    loop_.backend().setCursorPosition({fake->rect().left + point.x, fake->rect().top + point.y});
  }
  loop_.backend().pushMouseMove(handle, point);
  loop_.backend().pushMouseDown(handle, point);
  loop_.backend().pushMouseUp(handle, point);
  run();
}

void SettingsTest::choose(CComboBoxDrop* combo, int row) {
  ASSERT_NE(combo, nullptr);
  click(combo);
  ASSERT_NE(combo->dropList(), nullptr) << "the list did not open";
  xListView* list = combo->dropList()->listView();
  ASSERT_NE(list, nullptr);
  xListViewItem* item = list->rowOfData(row);
  ASSERT_NE(item, nullptr);
  const std::uintptr_t handle = combo->dropList()->getHostWindow()->getHandle();
  const xPoint point = middleOf(item);
  loop_.backend().pushMouseMove(handle, point);
  loop_.backend().pushMouseDown(handle, point);
  loop_.backend().pushMouseUp(handle, point);
  run();
}

std::string SettingsTest::stored(const std::string& section, const std::string& key) {
  IniFile ini;
  std::string value = "<none>";
  ini.Open(GetAppDataPath() + "/config/", "user.ini");
  ini.GetValue(section, key, value);
  return value;
}

std::size_t SettingsTest::openWindowCount() {
  std::size_t count = 0;
  for (xWindowObject* window : manager_.windowList()) {
    if (window->m_pRootView != nullptr && window->m_pRootView != anchor_ && !window->m_pRootView->m_bClosed) ++count;
  }
  return count;
}

}  // namespace settings_test
