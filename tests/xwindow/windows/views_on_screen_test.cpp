// Views of a shown window: added, inserted, loaded, removed, shown, hidden, disabled and deleted
// while on screen; the scale of the monitor a window is shown on or moved onto.
#include <pugixml.hpp>

#include <algorithm>

#include "windows_fixture.h"
#include "xwindow/platform/headless/headless_window.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/class_registries.h"

namespace windows_test {
namespace {

class OnScreenTest : public WindowsTest {
 protected:
  void showRoot() {
    root = makeRoot("root", {0, 0, 200, 100});
    root->show(xShowActivate);
    run();
    journal().clear();
  }
  RecordingView* root = nullptr;
};

TEST_F(OnScreenTest, AChildAddedOnScreenAppearsAndIsPainted) {
  showRoot();
  RecordingView* child = addChild(root, "child", {10, 10, 60, 50});
  EXPECT_TRUE(child->isAppeared());
  run();
  EXPECT_EQ(journalOf("paintBg"), (std::vector<std::string>{"child:paintBg 10 10 60 50"}));
}

// However a child joins a group that is on screen, it appears there: it is painted, the mouse
// finds it and it takes the focus.
TEST_F(OnScreenTest, AChildInsertedOrLoadedOnScreenIsPaintedAndHit) {
  registerViewClass("RecordingView", []() -> xView* { return new RecordingView(); });
  const char* const element =
      "<RecordingView id=\"child\" layout_width=\"50\" layout_height=\"40\" layout_marginLeft=\"10\" "
      "layout_marginTop=\"5\" mouseAcceptable=\"true\" mouseTrackable=\"true\" focusable=\"true\"/>";
  enum class Way { Inserted, Loaded };
  for (const Way way : {Way::Inserted, Way::Loaded}) {
    SCOPED_TRACE(way == Way::Inserted ? "inserted" : "loaded");
    showRoot();
    RecordingView* group = addChild(root, "group", {20, 10, 120, 90});
    addChild(group, "sibling", {60, 0, 100, 20});
    run();
    journal().clear();
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(element));
    if (way == Way::Inserted) {
      auto* made = new RecordingView();
      made->loadFromXml(document.document_element());
      ASSERT_TRUE(group->insertChildView(0, made));
    } else {
      group->loadChildElement(document.document_element());
    }
    auto* child = dynamic_cast<RecordingView*>(group->findViewById("child"));
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(child->isAppeared());
    run();
    EXPECT_EQ(child->getLayoutRect(), (xRect{30, 15, 80, 55}));
    const std::vector<std::string> paints = journalOf("paintBg");
    EXPECT_NE(std::find(paints.begin(), paints.end(), "child:paintBg 30 15 80 55"), paints.end());
    const auto handle = root->getHostWindow()->getHandle();
    loop_.backend().pushMouseMove(handle, {40, 20});
    loop_.backend().pushMouseDown(handle, {40, 20});
    run();
    EXPECT_EQ(journalOf("down"), (std::vector<std::string>{"child:down 40 20"}));
    EXPECT_TRUE(child->moveFocus(1));
    EXPECT_EQ(root->getHostWindow()->m_pFocusView, child);
    loop_.backend().pushMouseUp(handle, {40, 20});
    run();
  }
}

TEST_F(OnScreenTest, AChildRemovedOnScreenDisappearsAndWhatItCoveredIsRepainted) {
  showRoot();
  RecordingView* child = addChild(root, "child", {10, 10, 60, 50});
  run();
  journal().clear();
  root->removeChildView(child);
  EXPECT_FALSE(child->isAppeared());
  run();
  EXPECT_EQ(journalOf("paintBg"), (std::vector<std::string>{"root:paintBg 10 10 60 50"}));
  delete child;
}

TEST_F(OnScreenTest, GoneAndBackLaysTheParentOutAgain) {
  showRoot();
  RecordingView* first = addChild(root, "first", {0, 0, 40, 40});
  root->m_width = xWrapContent;
  run();
  first->hide(true);
  EXPECT_EQ(first->m_visibility, xGone);
  EXPECT_FALSE(manager_.m_listRelayoutViews.empty());
  run();
  first->show();
  EXPECT_TRUE(first->isAppeared());
  EXPECT_FALSE(manager_.m_listRelayoutViews.empty());
  run();
}

TEST_F(OnScreenTest, DisablingAViewOnScreenRepaintsIt) {
  showRoot();
  RecordingView* child = addChild(root, "child", {10, 10, 60, 50});
  run();
  journal().clear();
  child->setDisable(true);
  EXPECT_TRUE(child->isDisabled());
  run();
  EXPECT_EQ(journalOf("paintBg"), (std::vector<std::string>{"child:paintBg 10 10 60 50"}));
}

TEST_F(OnScreenTest, DeletingAGroupWhoseChildIsHoveredAndFocusedLeavesNothingBehind) {
  showRoot();
  RecordingView* group = addChild(root, "group", {0, 0, 100, 100});
  RecordingView* child = addChild(group, "child", {10, 10, 60, 50});
  child->m_bMouseTrackable = child->m_bMouseAcceptable = true;
  child->m_focusable = 1;
  run();
  const auto handle = root->getHostWindow()->getHandle();
  loop_.backend().pushMouseMove(handle, {20, 20});
  run();
  ASSERT_TRUE(child->moveFocus(1));
  run();
  child->invalidate();
  delete group;  // closed then, and its child with it
  EXPECT_FALSE(loop_.log().contains("isn't Closed"));
  EXPECT_EQ(root->getHostWindow()->m_pHoverView, nullptr);
  EXPECT_EQ(root->getHostWindow()->m_pFocusView, root);  // the nearest focusable ancestor, as on removal
  EXPECT_EQ(manager_.currentFocusView(), nullptr);
  loop_.backend().pushMouseMove(handle, {30, 30});
  loop_.backend().pushKeyDown(handle, 13);
  run();
}

// A view deleted before it was closed is closed then, without being queued: what it covered is
// painted again, its parent is laid out again, its subtree is told it disappeared and closed.
TEST_F(OnScreenTest, AViewDeletedBeforeItWasClosedIsClosedThen) {
  showRoot();
  addChild(root, "sibling", {100, 10, 150, 50});
  RecordingView* group = addChild(root, "group", {10, 10, 60, 50});
  RecordingView* child = addChild(group, "child", {0, 0, 20, 20});
  run();
  journal().clear();
  SignalRecorder signals;
  signals.listen(child->m_signalAppearChanged, "child appear");
  signals.listen(group->m_signalAppearChanged, "group appear");
  signals.listen(child->m_signalClosed, "child closed");
  signals.listen(group->m_signalClosed, "group closed");
  signals.listen(manager_.m_signalViewClosed, "manager closed");
  delete group;
  EXPECT_TRUE(loop_.log().contains("~xView[group] m_pParent:"));
  EXPECT_FALSE(loop_.log().contains("isn't Closed"));
  EXPECT_EQ(signals.lines, (std::vector<std::string>{"child appear 0", "group appear 0", "child closed 0",
                                                     "manager closed 0", "group closed 0", "manager closed 0"}));
  EXPECT_EQ(root->m_nChildCount, 1);  // the sibling
  EXPECT_NE(std::find(manager_.m_listRelayoutViews.begin(), manager_.m_listRelayoutViews.end(), root),
            manager_.m_listRelayoutViews.end());
  EXPECT_TRUE(manager_.m_listDeleteViews.empty());
  run();
  EXPECT_EQ(journalOf("paintBg"), (std::vector<std::string>{"root:paintBg 10 10 60 50"}));

  // A root goes with its window, closed too; the loop goes on, as it must for the next root.
  signals.lines.clear();
  signals.listen(root->m_signalClosed, "root closed");
  delete root;
  EXPECT_EQ(signals.lines, (std::vector<std::string>{"manager closed 0", "root closed 0", "manager closed 0"}));
  EXPECT_EQ(manager_.windowCount(), 0u);
  run();
}

TEST_F(OnScreenTest, AWindowMovedOntoAMonitorOfAnotherScaleTakesItsScale) {
  manager_.addMonitor("LEFT", {1.0f, {0, 0, 1000, 800}, {0, 0, 1000, 760}});
  manager_.addMonitor("RIGHT", {1.5f, {1000, 0, 2500, 1200}, {1000, 0, 2500, 1160}});
  showRoot();
  EXPECT_EQ(toRootLayoutParams(root->getLayoutInParent())->m_strMonitorName, "LEFT");
  EXPECT_FLOAT_EQ(root->getScale(0), 1.0f);
  root->getHostWindow()->setWindowRect({1200, 100, 1400, 200});
  EXPECT_EQ(toRootLayoutParams(root->getLayoutInParent())->m_strMonitorName, "RIGHT");
  EXPECT_FLOAT_EQ(root->getHostWindow()->m_scale, 1.5f);
  // Laid out again at the new scale, where it was.
  EXPECT_EQ(fake(root)->rect(), (xRect{1200, 100, 1500, 250}));
  EXPECT_EQ(root->getLayoutRect(), (xRect{0, 0, 300, 150}));
}

// A root placed by its rectangle alone got no scale while it was built: showing it gives the tree
// its monitor's scale, at 1 as at any other.
TEST_F(OnScreenTest, AWindowShownOnAMonitorGivesItsTreeThatScale) {
  manager_.addMonitor("LEFT", {1.0f, {0, 0, 1000, 800}, {0, 0, 1000, 760}});
  manager_.addMonitor("RIGHT", {1.5f, {1000, 0, 2500, 1200}, {1000, 0, 2500, 1160}});
  SignalRecorder scales;
  scales.listen(manager_.m_signalScaleChanged, "scale");
  RecordingView* left = makeRoot("left", {0, 0, 200, 100});
  RecordingView* right = makeRoot("right", {1200, 0, 1400, 100});
  left->show(xShowActivate);
  right->show(0);
  run();
  EXPECT_EQ(scales.lines, (std::vector<std::string>{"scale 0 left", "scale 0 right"}));
  EXPECT_FLOAT_EQ(left->getHostWindow()->m_scale, 1.0f);
  EXPECT_FLOAT_EQ(right->getHostWindow()->m_scale, 1.5f);
}

}  // namespace
}  // namespace windows_test
