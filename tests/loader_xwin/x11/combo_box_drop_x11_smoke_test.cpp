// Smoke test on Xvfb: the drop-down combo box in a real window, opened by a click through the X
// server, a row chosen by a second click (one value change, the list gone), and no window of ours
// left once the host closes.
#include <gtest/gtest.h>

#include "xwindow/platform/x11/x11_xlib.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "loader_xwin/combo_box_drop.h"
#include "loader_xwin/launcher_main.h"
#include "loader_xwin/program_classes.h"
#include "platform/resources.h"
#include "support/signal_counter.h"
#include "support/ui_test_desktop.h"
#include "xwindow/kernel/xsvg_draw.h"
#include "xwindow/kernel/xsvg_hooks.h"
#include "xwindow/kernel/xsvg_image.h"
#include "xwindow/widget/src/xListView.h"
#include "xwindow/widget/src/xValueHandler.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/class_registries.h"
#include "xwindow/window/xFrameLayout.h"
#include "xwindow/window/xNativeWindow.h"
#include "xwindow/window/xWindowObject.h"
#include "xwindow/window/xWorkStation.h"
#include "xwindow/x11/x11_fixture.h"

namespace {

using testing_support::X11Test;

class ComboBoxDropX11SmokeTest : public X11Test {
 protected:
  ~ComboBoxDropX11SmokeTest() override {
    if (station_ != nullptr) station_->shutdown();
    station_.reset();
    setSvgWindowManager(nullptr);
  }

  void SetUp() override {
    X11Test::SetUp();
    if (HasFatalFailure()) return;
    platform::resources::useTable(resourceTable_res());
    RegisterProgramClasses();
    station_ = std::make_unique<testing_support::ResourceStation>("ui-x11");
    ASSERT_TRUE(station_->registerCurrentThread());
    (void)station_->afterRegister();
    ASSERT_TRUE(station_->start());
    station_->refreshMonitors();
    setSvgWindowManager(station_.get());
    setSvgRasterizer(&rasterizeSvgImage);
    setSvgDrawMode(xSvgRasterizeAtDraw);
  }

  bool runUntil(const std::function<bool()>& done) { return runLoopUntil(*station_, done); }
  // The centre of `view` on the screen.
  xPoint screenCentre(xView* view) {
    const xRect window = view->getHostWindow()->m_rectWindow;
    const xRect rect = view->getLayoutRect();
    return {window.left + (rect.left + rect.right) / 2, window.top + (rect.top + rect.bottom) / 2};
  }

  // Clicks the centre of `view` once the pointer there reaches its window: a window just opened
  // or closed may still cover the spot, and a click on it is lost.
  void clickOn(xView* view) {
    const xPoint point = screenCentre(view);
    const auto window = static_cast<Window>(view->getHostWindow()->getHandle());
    EXPECT_TRUE(runUntil([&] { return pointerReaches(window, point.x, point.y); })) << view->m_strId << " stays covered";
    click(point.x, point.y);
  }

  // A shown host window at (50, 50) holding the combo box with two items; null when it failed.
  CComboBoxDrop* showCombo() {
    root_ = new xFrameLayout();
    root_->m_strId = "host";
    root_->m_drawableBg.setColor(xColor{0xFFFFFFFF});
    toRootLayoutParams(root_->getLayoutInParent())->m_rectLogic.setXYWH(50, 50, 300, 200);
    auto* combo = dynamic_cast<CComboBoxDrop*>(createView("CComboBoxDrop"));
    if (combo == nullptr) return nullptr;
    pugi::xml_document document;
    document.load_string(
        "<CComboBoxDrop id=\"comb\" layout_width=\"200\" layout_height=\"32\" layout_marginLeft=\"20\" "
        "layout_marginTop=\"30\"/>");
    root_->addChildView(combo);
    combo->loadFromXml(document.document_element());
    combo->addItem("English", "English");
    combo->addItem("Chinese", "Chinese_S");
    combo->getValueHandler()->m_signalValueChanged.connect(&changes_, &testing_support::SignalCounter::onSignal);
    root_->show(xShowToTop | xShowActivate);
    if (!runUntil([&] { return viewable(root_); })) return nullptr;
    return combo;
  }
  // Runs the loop for `ms` of real time.
  void settle(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    runUntil([&] { return std::chrono::steady_clock::now() >= until; });
  }

  std::unique_ptr<testing_support::ResourceStation> station_;
  xFrameLayout* root_ = nullptr;
  testing_support::SignalCounter changes_;
};

TEST_F(ComboBoxDropX11SmokeTest, AClickOpensTheListAndAChoiceClosesItWithOneValueChange) {
  CComboBoxDrop* combo = showCombo();
  ASSERT_NE(combo, nullptr);

  clickOn(combo);
  ASSERT_TRUE(runUntil([&] { return combo->dropList() != nullptr && viewable(combo->dropList()); }))
      << "the list did not open";
  EXPECT_TRUE(combo->isOpen());
  xListView* list = combo->dropList()->listView();
  ASSERT_NE(list, nullptr);
  xListViewItem* row = list->rowOfData(1);
  ASSERT_NE(row, nullptr);

  clickOn(row);
  ASSERT_TRUE(runUntil([&] { return combo->dropList() == nullptr; })) << "the list did not close";
  EXPECT_FALSE(combo->isOpen());
  EXPECT_EQ(changes_.count, 1);
  EXPECT_EQ(combo->getValue(), "Chinese_S");
  ASSERT_TRUE(runUntil([&] { return station_->windowCount() == 1; }));

  root_->close();
  EXPECT_TRUE(runUntil([&] { return station_->windowCount() == 0; }));
}

TEST_F(ComboBoxDropX11SmokeTest, ASecondClickOnTheComboClosesTheListForGood) {
  CComboBoxDrop* combo = showCombo();
  ASSERT_NE(combo, nullptr);
  clickOn(combo);
  ASSERT_TRUE(runUntil([&] { return combo->dropList() != nullptr && viewable(combo->dropList()); }));
  // Whichever the server sends first, the list's deactivation or the press, the list closes.
  clickOn(combo);
  ASSERT_TRUE(runUntil([&] { return combo->dropList() == nullptr; }));
  settle(300);
  EXPECT_EQ(combo->dropList(), nullptr);
  EXPECT_FALSE(combo->isOpen());
  EXPECT_EQ(changes_.count, 0);
}

}  // namespace
