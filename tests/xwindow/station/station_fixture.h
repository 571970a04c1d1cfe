// The work station as the test's UI thread, on the headless backend and the fake clock, with
// shown windows whose views record what reaches them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/ui_loop.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/xFrameLayout.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xWorkStation.h"

namespace station_test {

using Lines = std::vector<std::string>;

// A station that records its hot keys.
class RecordingStation : public xWorkStation {
 public:
  RecordingStation() : xWorkStation("station") {}
  void onHotKey(std::uintptr_t wparam, std::intptr_t lparam) override;
  Lines hotKeys;  // "<id> <lparam in hex>"
};

// A focusable view that records its key events ("<id> down 65", "up", "longPress", "click") and
// handles key-downs of `handledKey`.
class KeyView : public xView {
 public:
  KeyView(Lines& journal, const std::string& id);
  bool onKeyDown(int keyCode) override;
  bool onKeyUp(int keyCode) override;
  bool onKeyLongPress(int keyCode) override;
  void onClick() override;

  int handledKey = -1;

 private:
  Lines& journal_;
};

class StationTest : public ::testing::Test {
 protected:
  StationTest();

  RecordingStation& station() { return static_cast<RecordingStation&>(loop.thread()); }
  xPlatform::HeadlessBackend& backend() { return loop.backend(); }

  // A root frame at `logicalRect` holding one KeyView (the window's default focus), shown with
  // `showFlags`; the loop runs until idle. Owned by the station.
  struct Window {
    xFrameLayout* root = nullptr;
    KeyView* view = nullptr;
    std::uintptr_t handle = 0;
  };
  Window showWindow(const std::string& id, const xRect& logicalRect, int showFlags = 3);
  // The same, not shown yet: the test sets its parameters, then show().
  Window makeWindow(const std::string& id, const xRect& logicalRect = {});
  void show(Window& window, int showFlags = 3);
  static RootLayoutParams* paramsOf(const Window& window);
  // The fake native window's rectangle.
  xRect rectOf(const Window& window);

  // The fake desktop's monitors, and the station's table from them.
  void useMonitors(const std::vector<xPlatform::Monitor>& monitors);

  Lines takeJournal();

  testing_support::UiLoop loop;
  Lines journal;
};

}  // namespace station_test
