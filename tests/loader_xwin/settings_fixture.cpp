/*
 * Builds the surroundings of a settings test, drives the window as a user would and takes
 * everything down again. The constructor points process-wide hooks, such as the desktop backend,
 * the window manager and the translator, at this fixture's objects, and the destructor clears them
 * once the windows are gone. Mouse helpers push events into the headless backend and then run the
 * loop, so their effects can be checked on return. Stored values are read from user.ini itself,
 * not from the window.
 */
#include "settings_fixture.h"

#include <cstdlib>

#include "loader_xwin/combo_box_drop.h"
#include "loader_xwin/launcher_main.h"
#include "loader_xwin/program_classes.h"
#include "loader_xwin/settings_window.h"
#include "loader_xwin/translation.h"
#include "platform/resources.h"
#include "xwindow/kernel/xsvg_draw.h"
#include "xwindow/kernel/xsvg_hooks.h"
#include "xwindow/kernel/xsvg_image.h"
#include "xwindow/widget/src/xListView.h"
#include "xwindow/widget/src/xTextTranslate.h"
#include "xwindow/window/xNativeWindow.h"
#include "xwindow/window/xWindowObject.h"

namespace settings_test {
namespace {

xPoint middleOf(xView* view) {
  const xRect rect = view->getLayoutRect();
  return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

}  // namespace

SettingsTest::SettingsTest(Text text) {
  // With Text::Pinned the optional stays empty and the fixed-width renderer is not installed. It
  // has to be in place before the first window measures text.
  if (text == Text::FixedWidth) text_.emplace();
  platform::desktop::setBackend(&desktop_);
  platform::resources::useTable(resourceTable_res());
  RegisterProgramClasses();
  setSvgWindowManager(&manager_);
  setSvgRasterizer(&rasterizeSvgImage);
  setSvgDrawMode(xSvgRasterizeAtDraw);
  setCurrentWindowManager(&manager_);
  setScale(1.0f);
  lcAll_.emplace("LC_ALL");
  useLocaleLanguage(false);
  // The temporary home_ is a member and so exists before this body runs; the configuration opened
  // here therefore belongs to this test alone.
  OpenUserConfig(GetAppDataPath() + "/config/");
  anchor_ = testing_support::showAnchorWindow();
  run();
}

// The order matters: windows close and their views are deleted while the translator, the
// configuration and the window manager are still set, and only then are those taken away.
SettingsTest::~SettingsTest() {
  run();
  manager_.closeAllWindows();
  run();
  manager_.deleteClosedViews();
  UninitLanguage();
  setTextTranslator(nullptr);
  CloseUserConfig();
  lcAll_.reset();
  setSvgWindowManager(nullptr);
  setCurrentWindowManager(nullptr);
  platform::desktop::setBackend(nullptr);
}

void SettingsTest::setScale(float scale) {
  testing_support::setFakeMonitorScale(loop_, manager_, scale);
}

void SettingsTest::useLocaleLanguage(bool chinese) {
  setenv("LC_ALL", chinese ? "zh_CN.UTF-8" : "en_US.UTF-8", 1);
  // Runs after LC_ALL is set, because the language is taken from the locale when user.ini names
  // none.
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
  // The view is deleted here, so `window` must not be used after this call.
  manager_.deleteClosedViews();
}

void SettingsTest::run() { loop_.runUntilIdle(); }

void SettingsTest::advance(int ms, int stepMs) { loop_.advanceInSteps(ms, stepMs); }

xPlatform::HeadlessWindow* SettingsTest::fakeOf(xView* view) { return loop_.windowOf(view); }

void SettingsTest::click(xView* view) {
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_NE(view, nullptr);
  ASSERT_NE(view->getHostWindow(), nullptr);
  // Apart in time, so two clicks are never one double click.
  loop_.advanceAndWake(1000);
  run();
  const std::uintptr_t handle = view->getHostWindow()->getHandle();
  const xPoint point = middleOf(view);
  if (xPlatform::HeadlessWindow* fake = fakeOf(view)) {
    // The cursor is kept in screen coordinates, the events below in window coordinates: with the
    // window's left edge at 300, a point at 50 puts the cursor at 350.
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
  // The list has a window of its own, so the events go to its handle and not to the combo box's.
  const std::uintptr_t handle = combo->dropList()->getHostWindow()->getHandle();
  const xPoint point = middleOf(item);
  loop_.backend().pushMouseMove(handle, point);
  loop_.backend().pushMouseDown(handle, point);
  loop_.backend().pushMouseUp(handle, point);
  run();
}

std::string SettingsTest::stored(const std::string& section, const std::string& key) {
  IniFile ini;
  // Stays as it is when the key is missing, which tells a missing key from an empty value.
  std::string value = "<none>";
  ini.Open(GetAppDataPath() + "/config/", "user.ini");
  ini.GetValue(section, key, value);
  return value;
}

std::size_t SettingsTest::openWindowCount() {
  std::size_t count = 0;
  for (xWindowObject* window : manager_.windowList()) {
    // A closed window that still waits for deletion is not counted, so the number drops as soon as
    // a window closes.
    if (window->m_pRootView != nullptr && window->m_pRootView != anchor_ && !window->m_pRootView->m_bClosed) ++count;
  }
  return count;
}

}  // namespace settings_test
