// The views' test ground: a current window manager with a monitor table and a work area, the test
// layouts of fixtures/ (compiled into the program), and recording classes: a handler, a style, an
// event filter and a view of fixed custom size, which write what they are offered into a journal.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/ui_test_desktop.h"
#include "support/xgeometry_print.h"
#include "support/xlog_capture.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/window/xFrameLayout.h"
#include "xwindow/window/xLinearLayout.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xViewHandler.h"
#include "xwindow/window/xViewInterface.h"
#include "xwindow/window/xWindowManager.h"

namespace views_test {

// Monitors of the table: names and scales.
inline constexpr const char* kMonitor100 = "DISPLAY1";
inline constexpr const char* kMonitor125 = "DISPLAY2";
inline constexpr const char* kMonitor150 = "DISPLAY3";
inline constexpr const char* kMonitor200 = "DISPLAY4";
inline constexpr const char* kMonitorScale0 = "DISPLAY0";  // known, with scale 0

// What recording objects were offered, in order: "<who>:<what>".
std::vector<std::string>& journal();
// Names of recording objects that answer true (a handler's name, "style", "filter", a view's id).
std::set<std::string>& answering();

// The application's side of the window manager: file names mapped by the launcher's rule.
using TestWindowManager = testing_support::ResourceWindowManager;

// Records every event and scale change; reads its "name" attribute.
class RecordingHandler : public xViewHandler {
 public:
  explicit RecordingHandler(int priority = 0, std::string name = "handler");
  void loadAttributes(pugi::xml_node element) override;
  void onAttach() override;
  void onSpareHook() override { ++m_spareCount; }
  bool onEvent(xView* view, xViewEvent& event) override;
  bool onScaleChanged(xView* view, float newScale, float oldScale) override;

  std::string m_name;
  int m_attachCount = 0;
  int m_spareCount = 0;  // nothing of the toolkit calls it
};

// One shared object, as the application's styles are ("RecordingStyle").
class RecordingStyle : public xStyle {
 public:
  static RecordingStyle& shared();
  bool onEvent(xView* view, xViewEvent& event) override;
  bool onScaleChanged(xView* view, float newScale, float oldScale) override;
};

class RecordingFilter : public xViewInterface {
 public:
  bool onEvent(xView* view, xViewEvent& event) override;
};

// A frame layout that records its own events and scale changes under its id.
class RecordingView : public xFrameLayout {
 public:
  bool onEvent(xViewEvent& event) override;
  bool onScaleChanged(float newScale, float oldScale) override;
};

// A view whose custom size is fixed in pixels ("FixedBox": 40 x 30); its layout size is custom.
class FixedBox : public xView {
 public:
  FixedBox(int width = 40, int height = 30);
  int customWidth() override { return m_fixedWidth; }
  int customHeight() override { return m_fixedHeight; }

  int m_fixedWidth;
  int m_fixedHeight;
};

// A plain view of its own type, registered as "xTextView".
class TextView : public xView {};

class ViewsTest : public ::testing::Test {
 protected:
  ViewsTest();
  ~ViewsTest() override;

  // A root frame layout "root" on `monitor` (null: none), `width` x `height` logical units.
  std::unique_ptr<xFrameLayout> makeRoot(const char* monitor, int width = 200, int height = 100);
  // A view of `Kind` with `id`, `width` x `height` logical units.
  template <typename Kind = xView>
  Kind* makeView(const std::string& id, int width, int height) {
    auto* view = new Kind();
    view->m_strId = id;
    view->m_width = width;
    view->m_height = height;
    return view;
  }
  // Lays `root` out in (0, 0, width, height) pixels, as its window would.
  void layOut(xView* root, int width, int height);

  testing_support::ToolkitLogCapture log_;
  TestWindowManager manager_;
};

}  // namespace views_test
