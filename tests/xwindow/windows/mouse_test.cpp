// Mouse routing of a window's native events: hit tests, the drag area, capture, enter and leave
// chains, double clicks, the wheel; and the move guard with followers.
#include "windows_fixture.h"

#include "xwindow/platform/headless/headless_window.h"
#include "xwindow/window/LayoutParams.h"

namespace windows_test {
namespace {

// Pushes native mouse, move, size, close and display events at a headless window and checks which
// views hear them and where the window ends up. Each test starts with `build`, which shows the
// tree, takes the native handle and clears the records; the handle is 0 before that. Events wait
// in the backend until `run`, whereas `setWindowRect` acts at once. Results are read from
// `mouseLines`, from the fake native window and from the window object's own pointers and
// rectangle.
class MouseTest : public WindowsTest {
 protected:
  // root (0, 0, 200, 100) > button (10, 10, 60, 50), panel (100, 10, 190, 90) > inner
  // (110, 20, 150, 60); button and inner accept the mouse, all three track it.
  void build(const std::string& dragableId = std::string()) {
    root = makeRoot("root", {0, 0, 200, 100});
    button = addChild(root, "button", {10, 10, 60, 50});
    panel = addChild(root, "panel", {100, 10, 190, 90});
    inner = addChild(panel, "inner", {10, 10, 50, 50});
    for (RecordingView* view : {button, panel, inner}) view->m_bMouseTrackable = true;
    // panel tracks the mouse but does not accept it, so a press on panel outside inner belongs to
    // no view and can start a drag.
    button->m_bMouseAcceptable = inner->m_bMouseAcceptable = true;
    // Set before the show, so that the window already has its drag view when the test begins.
    toRootLayoutParams(root->getLayoutInParent())->m_strDragableId = dragableId;
    root->show(xShowActivate);
    run();
    handle = root->getHostWindow()->getHandle();
    journal().clear();
    fake(root)->clearCalls();
  }
  xPlatform::HeadlessBackend& backend() { return loop_.backend(); }
  // Drops only paint lines. Everything else stays, so an unexpected event of another kind makes a
  // list comparison fail.
  std::vector<std::string> mouseLines() {
    std::vector<std::string> lines;
    for (const std::string& line : journal()) {
      if (line.find(":paint") == std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  RecordingView* root = nullptr;
  RecordingView* button = nullptr;
  RecordingView* panel = nullptr;
  RecordingView* inner = nullptr;
  std::uintptr_t handle = 0;
};

TEST_F(MouseTest, AWindowDraggedByItsRootMovesFromAnyPlaceNoViewAccepts) {
  build("root");
  EXPECT_EQ(fake(root)->params().flags & 0x10, 0x10u);
  // This point is in neither button nor panel, so no view accepts the press and it starts the
  // system move.
  backend().pushMouseDown(handle, {80, 80});
  run();
  EXPECT_TRUE(fake(root)->inSystemMove());
  EXPECT_TRUE(mouseLines().empty());
  backend().pushMove(handle, {40, 30});
  backend().pushSystemMoveEnd(handle);
  run();
  // The size is kept: 40 + 200 = 240 and 30 + 100 = 130. The native window and the window object
  // must agree.
  EXPECT_EQ(fake(root)->rect(), (xRect{40, 30, 240, 130}));
  EXPECT_EQ(root->getHostWindow()->m_rectWindow, (xRect{40, 30, 240, 130}));

  // On an accepting view the press is the view's.
  backend().pushMouseDown(handle, {20, 20});
  backend().pushMouseUp(handle, {20, 20});
  run();
  // The window now stands at (40, 30), yet the views still get 20 20: mouse points are relative to
  // the window.
  EXPECT_EQ(mouseLines(), (std::vector<std::string>{"button:down 20 20", "button:up 20 20"}));
}

TEST_F(MouseTest, ADragViewDragsOnlyInsideItself) {
  build("panel");
  EXPECT_EQ(root->getHostWindow()->m_pDragView, panel);
  backend().pushMouseDown(handle, {5, 95});  // outside the panel
  run();
  EXPECT_FALSE(fake(root)->inSystemMove());
  // panel ends at (190, 90) and inner at (150, 60), so this point hits the drag view itself and no
  // accepting child.
  backend().pushMouseDown(handle, {180, 80});  // in the panel, outside inner
  run();
  EXPECT_TRUE(fake(root)->inSystemMove());
}

TEST_F(MouseTest, ADragViewDeletedDuringItsDragIsNotUsedAfterwards) {
  build("panel");
  backend().pushMouseDown(handle, {180, 80});  // in the panel, outside inner: the drag starts
  run();
  ASSERT_TRUE(fake(root)->inSystemMove());
  delete panel;  // by its owner, not closed, in the middle of the drag
  // Checked before `run`: the pointer is cleared by the delete itself, so no queued event can meet
  // the freed view.
  EXPECT_EQ(root->getHostWindow()->m_pDragView, nullptr);
  // The rest of the drag arrives after the view is gone. The system move still completes, which
  // the rectangle below shows.
  backend().pushMouseMove(handle, {170, 70});
  backend().pushMove(handle, {40, 30});
  backend().pushSystemMoveEnd(handle);
  backend().pushMouseUp(handle, {170, 70});
  run();
  EXPECT_EQ(fake(root)->rect(), (xRect{40, 30, 240, 130}));
  journal().clear();

  // Where the panel was is no drag area any more; the button still gets its press.
  backend().pushMouseDown(handle, {180, 80});
  run();
  EXPECT_FALSE(fake(root)->inSystemMove());
  backend().pushMouseMove(handle, {20, 20});
  backend().pushMouseDown(handle, {20, 20});
  backend().pushMouseUp(handle, {20, 20});
  run();
  EXPECT_EQ(mouseLines(), (std::vector<std::string>{"button:enter", "button:down 20 20", "button:up 20 20"}));
}

TEST_F(MouseTest, WithoutASystemMoveTheWindowSystemCannotMoveTheWindow) {
  build();
  backend().pushMove(handle, {50, 50});
  run();
  // The pushed move is refused because no press started a system move; `setWindowRect` below needs
  // none.
  EXPECT_EQ(fake(root)->rect(), (xRect{0, 0, 200, 100}));
  root->getHostWindow()->setWindowRect({50, 50, 250, 150});
  EXPECT_EQ(fake(root)->rect(), (xRect{50, 50, 250, 150}));
}

TEST_F(MouseTest, ReleasingOutsideAfterACapturingPressDeliversLeave) {
  build();
  // This flag makes a press on the button capture the mouse, so a release outside the window still
  // reaches it.
  button->m_bMouseTrackScreenArea = true;
  backend().pushMouseMove(handle, {20, 20});
  backend().pushMouseDown(handle, {20, 20});
  run();
  EXPECT_TRUE(fake(root)->hasCapture());
  backend().pushMouseUp(handle, {500, 300});
  run();
  // The release at (500, 300) is outside the button, so it hears leave in place of up, and the
  // capture ends.
  EXPECT_EQ(mouseLines(), (std::vector<std::string>{"button:enter", "button:down 20 20", "button:leave"}));
  EXPECT_FALSE(fake(root)->hasCapture());
  EXPECT_FALSE(button->m_bMouseInside);
}

TEST_F(MouseTest, ReleasingOutsideWithoutCaptureDeliversNothing) {
  build();
  backend().pushMouseMove(handle, {20, 20});
  backend().pushMouseDown(handle, {20, 20});
  // Inside the window but off the button. Without capture the button hears neither up nor leave
  // from this release, yet it is no longer the pressed view.
  backend().pushMouseUp(handle, {90, 90});
  run();
  EXPECT_EQ(mouseLines(), (std::vector<std::string>{"button:enter", "button:down 20 20"}));
  EXPECT_EQ(root->getHostWindow()->m_pPressedView, nullptr);
}

TEST_F(MouseTest, EnterAndLeaveFollowTheChainOfTrackingViews) {
  build();
  backend().pushMouseMove(handle, {120, 30});  // inner, inside panel
  run();
  // Entering goes from the outer view to the inner one; the root does not track the mouse and is
  // not told.
  EXPECT_EQ(mouseLines(), (std::vector<std::string>{"panel:enter", "inner:enter"}));
  journal().clear();
  backend().pushMouseMove(handle, {170, 80});  // panel only: the child leaves, no new enter
  run();
  // panel contained the pointer all along, so only inner reports a change.
  EXPECT_EQ(mouseLines(), (std::vector<std::string>{"inner:leave"}));
  journal().clear();
  backend().pushMouseMove(handle, {175, 85});
  backend().pushMouseMove(handle, {20, 20});
  run();
  // A move within the same view is reported as move. One that crosses to another view gives leave
  // for the old view, then enter for the new one, without a move line.
  EXPECT_EQ(mouseLines(), (std::vector<std::string>{"panel:move 175 85", "panel:leave", "button:enter"}));
  journal().clear();
  backend().pushMouseLeave(handle);
  run();
  EXPECT_EQ(mouseLines(), (std::vector<std::string>{"button:leave"}));
  EXPECT_EQ(root->getHostWindow()->m_pHoverView, nullptr);
}

TEST_F(MouseTest, ADoubleClickNobodyHandlesIsAPress) {
  build();
  backend().pushDoubleClick(handle, {20, 20});
  backend().pushMouseUp(handle, {20, 20});
  run();
  // The button is offered the double click first; as it does not handle it, the same point is sent
  // again as a press.
  EXPECT_EQ(mouseLines(), (std::vector<std::string>{"button:doubleClick 20 20", "button:down 20 20", "button:up 20 20"}));
  journal().clear();
  button->handles = {xEventMouseDoubleClick};
  backend().pushDoubleClick(handle, {20, 20});
  run();
  // Once handled, the double click produces no press, and so the release that follows is not
  // delivered either.
  EXPECT_EQ(mouseLines(), (std::vector<std::string>{"button:doubleClick 20 20"}));
}

TEST_F(MouseTest, TheWheelGoesFromTheRootDownToTheViewUnderThePoint) {
  build();
  panel->handles = {xEventMouseWheel};
  backend().pushMouseWheel(handle, {120, 30}, -120);
  run();
  // inner is under the point but hears nothing, because panel handles the wheel on the way down.
  EXPECT_EQ(mouseLines(), (std::vector<std::string>{"root:wheel -120", "panel:wheel -120"}));
}

TEST_F(MouseTest, DisabledAndHiddenViewsAreNotHit) {
  build();
  button->setDisable(true);
  inner->hide();
  backend().pushMouseDown(handle, {20, 20});
  // With inner hidden the point falls on panel, which does not accept the mouse, so this press
  // goes unheard too.
  backend().pushMouseDown(handle, {120, 30});
  run();
  EXPECT_TRUE(mouseLines().empty());
}

TEST_F(MouseTest, AFollowerMovesOnlyWithItsMaster) {
  build();
  xWindowObject* master = root->getHostWindow();
  master->m_followerBits = xMovesFollowers;
  RecordingView* tip = makeRoot("tip", {20, 120, 80, 160});
  xWindowObject* follower = manager_.createWindow(tip, 20, 0, master->getHandle(), root);
  ASSERT_NE(follower, nullptr);
  follower->m_followerBits = xFollowsMaster;
  tip->show(0);
  run();
  const auto tipHandle = follower->getHandle();
  // The window system may not move the follower by itself; its rectangle stays as it was.
  backend().pushMove(tipHandle, {0, 0});
  run();
  EXPECT_EQ(fake(tip)->rect(), (xRect{20, 120, 80, 160}));
  master->setWindowRect({30, 10, 230, 110});
  // The master moved by (30, 10), so the tip goes from (20, 120) to (50, 130) with its size
  // unchanged. This happens within `setWindowRect`, without a `run`.
  EXPECT_EQ(fake(tip)->rect(), (xRect{50, 130, 110, 170}));
  EXPECT_EQ(follower->m_rectWindow, (xRect{50, 130, 110, 170}));
  // A window that does not move its followers leaves them.
  master->m_followerBits = 0;
  master->setWindowRect({0, 0, 200, 100});
  EXPECT_EQ(fake(tip)->rect(), (xRect{50, 130, 110, 170}));
}

TEST_F(MouseTest, ASizeFromTheWindowSystemLaysTheRootOutAndEmitsTheSizeSignal) {
  build();
  SignalRecorder recorder;
  recorder.listen(root->getHostWindow()->m_signalSize, "size");
  root->getHostWindow()->setWindowRect({0, 0, 300, 200});
  EXPECT_EQ(root->getLayoutRect(), (xRect{0, 0, 300, 200}));
  backend().pushMinimize(handle);
  run();
  // Minimizing emits the second size signal, "size 1", but leaves the layout at its last real
  // size.
  EXPECT_EQ(root->getLayoutRect(), (xRect{0, 0, 300, 200}));
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"size 0", "size 1"}));
}

TEST_F(MouseTest, ACloseRequestClosesTheRoot) {
  build();
  // A second window, because closing the last one would end the loop.
  RecordingView* other = makeRoot("other", {300, 0, 400, 100});
  other->show(0);
  run();
  backend().pushCloseRequest(handle);
  run();
  EXPECT_EQ(backend().window(handle), nullptr);
  // The root and its three descendants: button, panel and inner.
  EXPECT_EQ(journalOf("deleted").size(), 4u);
}

TEST_F(MouseTest, ADisplayChangeReachesTheRoot) {
  build();
  std::vector<xPlatform::Monitor> monitors = {{"FAKE-1", {0, 0, 1280, 720}, {0, 0, 1280, 680}, 96, 96, true}};
  backend().setMonitors(monitors);
  run();
  EXPECT_EQ(mouseLines(), (std::vector<std::string>{"root:displayChanged"}));
}

}  // namespace
}  // namespace windows_test
