/*
 * Sets up the scene the station tests share: a started station on the headless loop, and windows
 * made of a frame with one KeyView inside. makeWindow builds the views, show gives them a native
 * window and fills in the handle, and rectOf looks the fake window up by that handle. What reaches
 * the views or the station is kept as text lines for tests to compare.
 */
#include "station_fixture.h"

#include <cstdio>

#include "xwindow/window/xWindowObject.h"

namespace station_test {

void RecordingStation::onHotKey(std::uintptr_t wparam, std::intptr_t lparam) {
  char line[64];
  // Id 1 with 0x430002 gives "1 0x430002"; a zero lparam would print as a bare 0, without the
  // prefix.
  std::snprintf(line, sizeof line, "%lu %#lx", static_cast<unsigned long>(wparam), static_cast<unsigned long>(lparam));
  hotKeys.emplace_back(line);
}

KeyView::KeyView(Lines& journal, const std::string& id) : journal_(journal) {
  m_strId = id;
  m_focusable = 1;
}

bool KeyView::onKeyDown(int keyCode) {
  journal_.push_back(m_strId + " down " + std::to_string(keyCode));
  return keyCode == handledKey;
}

bool KeyView::onKeyUp(int keyCode) {
  journal_.push_back(m_strId + " up " + std::to_string(keyCode));
  return false;
}

bool KeyView::onKeyLongPress(int keyCode) {
  journal_.push_back(m_strId + " longPress " + std::to_string(keyCode));
  return false;
}

void KeyView::onClick() { journal_.push_back(m_strId + " click"); }

StationTest::StationTest() : loop([] { return std::make_unique<RecordingStation>(); }) { station().start(); }

StationTest::Window StationTest::makeWindow(const std::string& id, const xRect& logicalRect) {
  Window window;
  window.root = new xFrameLayout;
  window.root->m_strId = id;
  paramsOf(window)->m_rectLogic = logicalRect;
  window.view = new KeyView(journal, id);
  window.root->addChildView(window.view);
  return window;
}

void StationTest::show(Window& window, int showFlags) {
  window.root->show(showFlags);
  loop.runUntilIdle();
  // Without a window the old handle stays, which is 0 for a root never shown.
  if (window.root->m_pWindow != nullptr) window.handle = window.root->m_pWindow->getHandle();
}

StationTest::Window StationTest::showWindow(const std::string& id, const xRect& logicalRect, int showFlags) {
  Window window = makeWindow(id, logicalRect);
  show(window, showFlags);
  return window;
}

RootLayoutParams* StationTest::paramsOf(const Window& window) {
  return toRootLayoutParams(window.root->getLayoutInParent());
}

xRect StationTest::rectOf(const Window& window) {
  xPlatform::HeadlessWindow* fake = backend().window(window.handle);
  return fake != nullptr ? fake->rect() : xRect{};
}

void StationTest::useMonitors(const std::vector<xPlatform::Monitor>& monitors) {
  backend().setMonitors(monitors);
  // The backend must have the new monitors before the station rereads them.
  station().refreshMonitors();
  station().refreshWorkArea();
  loop.runUntilIdle();
}

Lines StationTest::takeJournal() {
  Lines lines;
  // Swapping empties the journal in place, so the views' references to it stay valid.
  lines.swap(journal);
  return lines;
}

}  // namespace station_test
