// The windows' test ground: the UI thread's loop on the headless backend and the fake clock, a
// current window manager, and views that write what they receive (events, paints with their
// clip) into one journal. Windows are the headless backend's fakes, reached by handle.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/ui_loop.h"
#include "support/ui_test_desktop.h"
#include "support/xgeometry_print.h"
#include "xwindow/kernel/xsignal.h"
#include "xwindow/window/xFrameLayout.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xWindowObject.h"

namespace windows_test {

// "<id>:<what>" in the order it happened.
std::vector<std::string>& journal();
// The journal's lines that start with `prefix` (after the id and ':'), e.g. "paintBg".
std::vector<std::string> journalOf(const std::string& what);

// A frame layout that records its events ("down 12 30", "enter", "leave", "focusIn", "paintBg
// L T R B" with the clip's bounding rectangle, ...) and its destruction ("deleted"). It answers
// the event types set in `handles`.
class RecordingView : public xFrameLayout {
 public:
  RecordingView();
  ~RecordingView() override;
  bool onEvent(xViewEvent& event) override;
  void onClick() override;
  bool onScaleChanged(float newScale, float oldScale) override;
  bool onRectChanged(const xRect& oldRect) override;

  std::vector<int> handles;
  // Runs on every event the view gets, after it is recorded.
  std::function<void(xViewEvent&)> onAny;
  // Run once, the next time the view's scale or its layout rectangle changes, after the base's
  // handling.
  std::function<void()> onceScaleChanged;
  std::function<void()> onceRectChanged;
};

// Records the signals it is connected to: "<name> <value1> <id of the view in pointer2>".
class SignalRecorder : public xKernel::xSlotHandler {
 public:
  void listen(xSignal& signal, const std::string& name);
  std::vector<std::string> lines;
  std::function<void()> onEmit;

 private:
  int slot(xSignal* signal, int value1, void* pointer1, int value2, void* pointer2);
  std::vector<std::pair<xSignal*, std::string>> names_;
};

class WindowsTest : public ::testing::Test {
 protected:
  WindowsTest();
  ~WindowsTest() override;

  // A root frame layout whose window goes to `rect` (screen pixels, scale 1); opaque views unless
  // `overlap`.
  RecordingView* makeRoot(const std::string& id, const xRect& rect);
  // A child of `parent` at `rect` (window pixels) through its margins.
  RecordingView* addChild(xView* parent, const std::string& id, const xRect& rect);
  // The fake native window of `root`; null when it has none.
  xPlatform::HeadlessWindow* fake(xView* root);
  // Runs the loop until idle.
  void run() { ASSERT_TRUE(loop_.runUntilIdle()); }

  testing_support::UiLoop loop_;
  // Layouts and pictures are found by the launcher's rule, in the table the test chooses.
  testing_support::ResourceWindowManager manager_;
  // Roots made by the test; those still alive are deleted at the end.
  std::vector<RecordingView*> roots_;
};

}  // namespace windows_test
