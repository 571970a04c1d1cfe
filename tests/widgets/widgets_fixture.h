// The widgets' test ground: the UI loop on the headless backend with the fake clock and the
// captured toolkit log, the fixed-width text renderer ('.' 4 px, so "..." is 12 px; every other
// unit 10 px, lines as high as the font size), a current window manager with monitors at scales 1
// and 1.5 and the pictures of fixtures/, the widget classes and effects registered (as the
// application does at start-up: registerWidgetClasses, registerDefaultOverLengthEffects). A test
// that needs to see a widget's redraws shows its root in a headless window and counts the frames
// the window presents.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../xwindow/surface_fixture.h"
#include "support/fixed_width_text.h"
#include "support/ui_loop.h"
#include "support/ui_test_desktop.h"
#include "xwindow/window/xFrameLayout.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xWindowManager.h"

namespace widgets_test {

inline constexpr const char* kMonitor100 = "DISPLAY1";
inline constexpr const char* kMonitor150 = "DISPLAY3";

using TestWindowManager = testing_support::ResourceWindowManager;

class WidgetsTest : public ::testing::Test {
 protected:
  WidgetsTest();
  ~WidgetsTest() override;

  // A root frame layout on `monitor`, width x height logical units.
  std::unique_ptr<xFrameLayout> makeRoot(const char* monitor, int width = 400, int height = 200);
  // Lays `root` out at (0, 0) in its own measured size, as its window would.
  void layOut(xView* root);
  // A view made by its registered element name from one XML element.
  xView* loadElement(const std::string& xml);
  template <typename Kind>
  Kind* load(const std::string& xml) {
    xView* view = loadElement(xml);
    auto* kind = dynamic_cast<Kind*>(view);
    if (kind == nullptr) delete view;
    return kind;
  }
  // Moves the fake clock on in steps of `stepMs` and runs what fell due after each.
  void advance(int ms, int stepMs = 10);

  // Delivers an event to `view` through the window manager; true when it was handled.
  bool mouse(xView* view, int type, int x = 0, int y = 0, int button = 1);
  bool key(xView* view, int type, int keyCode);
  bool focus(xView* view, bool in);
  // Paints `view`'s background and content on a fresh surface of its window, as its window would
  // (the view at its layout rectangle), and returns what the window got; the texts drawn are in
  // text_.draws().
  surface_test::Snapshot paintView(xView* view, int surfaceWidth = 400, int surfaceHeight = 200);
  // Paints every visible view of `root`'s tree, parents first, as the window's paint would.
  surface_test::Snapshot paintTree(xView* root);

  // Shows `root` (made by makeRoot on a monitor) in a headless window, activated, and runs the loop
  // until it is drawn.
  void showOnScreen(xView* root);
  // Runs the loop until it is idle, then: how many frames the window of `root` has presented.
  int presented(xView* root);

  testing_support::UiLoop loop_;
  testing_support::FixedWidthTextRenderer text_;
  TestWindowManager manager_;
};

}  // namespace widgets_test
