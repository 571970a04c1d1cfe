// Window events, windows made by showing a root view, closing and deleting views, and what a
// destroyed view leaves behind (nothing).
#include "windows_fixture.h"

#include <algorithm>

#include "xwindow/platform/headless/headless_window.h"
#include "xwindow/window/LayoutParams.h"

namespace windows_test {
namespace {

// Counts wake-ups instead of posting them; the next `failing` ones fail.
class CountingManager : public xWindowManager {
 public:
  // Nothing reaches the loop from here, so posted events stay pending until a test calls
  // processWindowEvent() itself. A false return tells PostWindowEvent that the wake-up was lost;
  // it is counted in `wakes` all the same.
  bool wakeWindowEvents() override {
    ++wakes;
    if (failing > 0) {
      --failing;
      return false;
    }
    return true;
  }
  int wakes = 0;
  int failing = 0;
};

TEST_F(WindowsTest, EventsAreOnePerIdAndTakenSmallestIdFirst) {
  CountingManager manager;
  SignalRecorder recorder;
  recorder.listen(manager.m_signalDeferred1, "deferred1");
  recorder.listen(manager.m_signalDeferred3, "deferred3");
  recorder.listen(manager.m_signalDeferred8, "deferred8");

  // Posted out of order on purpose: 8, 1, 1, 3 holds three different ids, so three wake-ups and
  // the pending list 1, 3, 8.
  manager.PostWindowEvent(8, 80);
  manager.PostWindowEvent(1, 10);
  manager.PostWindowEvent(1, 11);  // pending already: keeps 10
  manager.PostWindowEvent(3, 30);
  EXPECT_EQ(manager.wakes, 3);
  EXPECT_EQ(manager.pendingWindowEvents(), (std::vector<int>{1, 3, 8}));

  // Each call takes one event and returns false once nothing is pending, which ends the loop.
  while (manager.processWindowEvent()) {
  }
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"deferred1 10", "deferred3 30", "deferred8 80"}));
}

TEST_F(WindowsTest, TheRelayoutFocusAndDeleteExampleGivesThreeWakes) {
  CountingManager manager;
  // The second 2 joins the one already pending, so four posts give three wake-ups. Processing one
  // event then takes 2, the smallest id, and leaves 5 and 9.
  for (int id : {9, 2, 2, 5}) manager.PostWindowEvent(id);
  EXPECT_EQ(manager.wakes, 3);
  EXPECT_EQ(manager.pendingWindowEvents(), (std::vector<int>{2, 5, 9}));
  EXPECT_TRUE(manager.processWindowEvent());
  EXPECT_EQ(manager.pendingWindowEvents(), (std::vector<int>{5, 9}));
}

TEST_F(WindowsTest, AFailedWakeIsLoggedAndRetriedAtTheNextPost) {
  CountingManager manager;
  // Only the first wake-up fails. The event itself must stay pending, because the next post has to
  // know that a wake-up is still owed.
  manager.failing = 1;
  manager.PostWindowEvent(1, 5);
  EXPECT_TRUE(loop_.log().contains("PostWindowEvent(1 5 0) fail!"));
  EXPECT_EQ(manager.wakes, 1);
  manager.PostWindowEvent(3);
  // One retry for the lost wake-up, one for the new event.
  EXPECT_EQ(manager.wakes, 3);
  // Both 1 and 3 come out although the first wake-up was lost, and the third call finds nothing:
  // the retry added a wake-up, not a second copy of event 1.
  EXPECT_TRUE(manager.processWindowEvent());
  EXPECT_TRUE(manager.processWindowEvent());
  EXPECT_FALSE(manager.processWindowEvent());
}

TEST_F(WindowsTest, TheDefaultWakeProcessesEventsOnTheLoop) {
  SignalRecorder recorder;
  recorder.listen(manager_.m_signalDeferred1, "deferred1");
  // The value 7 arrives through m_signalDeferred1, but not inside this call: the recorder stays
  // empty until the loop runs.
  manager_.postUserSignal(7, nullptr);
  EXPECT_TRUE(recorder.lines.empty());
  run();
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"deferred1 7"}));
}

TEST_F(WindowsTest, ShowingARootMakesPlacesShowsAndActivatesItsWindow) {
  RecordingView* root = makeRoot("root", {100, 50, 300, 150});
  addChild(root, "child", {10, 10, 60, 50});
  ASSERT_TRUE(root->show(xShowToTop | xShowActivate));
  xPlatform::HeadlessWindow* window = fake(root);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isActive());
  // The window keeps the screen rectangle, while the root's layout starts at the window's own
  // origin: 300 - 100 = 200 wide and 150 - 50 = 100 high, hence 0, 0, 200, 100 below.
  EXPECT_EQ(window->rect(), (xRect{100, 50, 300, 150}));
  EXPECT_EQ(window->params().flags, 0x1081u);
  EXPECT_TRUE(window->isTopMost());
  EXPECT_EQ(root->getLayoutRect(), (xRect{0, 0, 200, 100}));
  EXPECT_EQ(root->findViewById("child")->getLayoutRect(), (xRect{10, 10, 60, 50}));
  EXPECT_TRUE(root->isAppeared());
  EXPECT_TRUE(root->findViewById("child")->isAppeared());

  run();
  EXPECT_EQ(manager_.activeRootView(), root);
  EXPECT_EQ(manager_.lastActivatedRoot(), root);
  EXPECT_EQ(journalOf("activate"), (std::vector<std::string>{"root:activate 1"}));
  // The first paint covers the whole window, once.
  ASSERT_EQ(window->presents().size(), 1u);
  EXPECT_EQ(journalOf("paintBg"), (std::vector<std::string>{"root:paintBg 0 0 200 100", "child:paintBg 10 10 60 50"}));
}

TEST_F(WindowsTest, ShowingAVisibleWindowAgainWithoutActivationLeavesTheActiveWindow) {
  RecordingView* first = makeRoot("first", {0, 0, 100, 100});
  first->show(xShowActivate);
  run();
  RecordingView* second = makeRoot("second", {200, 0, 300, 100});
  second->show(xShowActivate);
  run();
  // Drops the calls recorded while the window was made and first shown, so that the whole list can
  // be compared with the one call of the second show.
  fake(first)->clearCalls();
  first->show(0);
  run();
  EXPECT_EQ(fake(first)->calls(), (std::vector<std::string>{"show ShowNoActivate"}));
  EXPECT_TRUE(fake(second)->isActive());
  EXPECT_EQ(manager_.activeRootView(), second);
  // The journal still holds the earlier shows: first gains activation, then loses it to second.
  // The final show(0) must add no fourth line.
  EXPECT_EQ(journalOf("activate"), (std::vector<std::string>{"first:activate 1", "first:activate 0", "second:activate 1"}));
}

TEST_F(WindowsTest, ANewWindowThatIsNotActivableIsShownWithoutActivation) {
  RecordingView* first = makeRoot("first", {0, 0, 100, 100});
  first->show(xShowActivate);
  RecordingView* tip = makeRoot("tip", {200, 0, 300, 100});
  // Set while the tip has no window yet. The xShowActivate passed below must then end as
  // ShowNoActivate, and the first window stays active.
  toRootLayoutParams(tip->getLayoutInParent())->m_bActivable = false;
  tip->show(xShowActivate);
  run();
  const auto& calls = fake(tip)->calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "show ShowNoActivate"), calls.end());
  EXPECT_TRUE(fake(first)->isActive());
  EXPECT_FALSE(fake(tip)->isActivable());
}

TEST_F(WindowsTest, ClosingTheOnlyWindowEndsTheLoopWithExitCodeZero) {
  RecordingView* root = makeRoot("root", {0, 0, 100, 100});
  root->show(xShowActivate);
  run();
  root->close();
  EXPECT_EQ(manager_.windowCount(), 0u);
  // Called directly because run() asserts a true result, and here false is expected: closing the
  // last window ends the loop.
  EXPECT_FALSE(loop_.runUntilIdle());
  EXPECT_EQ(loop_.thread().exitCode(), 0);
}

TEST_F(WindowsTest, ClosedViewsAreDeletedLastClosedFirst) {
  RecordingView* root = makeRoot("root", {0, 0, 200, 100});
  RecordingView* a = addChild(root, "a", {0, 0, 10, 10});
  RecordingView* b = addChild(root, "b", {10, 0, 20, 10});
  RecordingView* c = addChild(root, "c", {20, 0, 30, 10});
  root->show(xShowActivate);
  run();
  journal().clear();
  a->close();
  b->close();
  c->close();
  // close() takes the views out of their parent at once, so the child count is already 0, but the
  // objects live on until the loop runs. Code still on the stack can therefore finish with them.
  EXPECT_TRUE(journalOf("deleted").empty());
  EXPECT_EQ(root->m_nChildCount, 0);
  run();
  // The queue was filled a, b, c and is emptied from its end.
  EXPECT_EQ(journalOf("deleted"), (std::vector<std::string>{"c:deleted", "b:deleted", "a:deleted"}));
}

TEST_F(WindowsTest, AClosedViewDeletedByItsOwnerBeforeEvent9IsNotDeletedAgain) {
  RecordingView* root = makeRoot("root", {0, 0, 200, 100});
  RecordingView* other = makeRoot("other", {300, 0, 400, 100});
  RecordingView* a = addChild(root, "a", {0, 0, 10, 10});
  RecordingView* b = addChild(root, "b", {10, 0, 20, 10});
  RecordingView* c = addChild(root, "c", {20, 0, 30, 10});
  RecordingView* kept = addChild(root, "kept", {100, 10, 150, 60});
  // Needed for the end of the test, where this view has to receive the mouse input.
  kept->m_bMouseAcceptable = true;
  root->show(xShowActivate);
  other->show(0);
  run();
  a->close();
  b->close();
  other->close();  // a root: its window goes, the root waits for event 9 like the others
  c->close();
  // Views and roots share one queue in the order of closing. The deletes below take out one entry
  // from the middle and one root, so that a slip in the remaining positions would show.
  ASSERT_EQ(manager_.m_listDeleteViews, (std::vector<xView*>{a, b, other, c}));
  journal().clear();

  // Their owners delete them first; event 9 must neither delete them again nor skip the rest.
  delete b;
  delete other;
  // Destroying a queued view takes its entry out of the list at once, so no dangling pointer waits
  // for event 9.
  EXPECT_EQ(manager_.m_listDeleteViews, (std::vector<xView*>{a, c}));
  EXPECT_EQ(manager_.windowCount(), 1u);
  run();
  // The first two lines come from the explicit deletes; then the remaining a, c are deleted from
  // the end, c before a.
  EXPECT_EQ(journalOf("deleted"), (std::vector<std::string>{"b:deleted", "other:deleted", "c:deleted", "a:deleted"}));
  EXPECT_TRUE(manager_.m_listDeleteViews.empty());

  // The window and the view left in it still get their input.
  journal().clear();
  const auto handle = root->getHostWindow()->getHandle();
  // The point 120, 30 lies inside kept, which spans 100 to 150 across and 10 to 60 down. The
  // journal writes window coordinates, so the same numbers come back.
  loop_.backend().pushMouseDown(handle, {120, 30});
  loop_.backend().pushMouseUp(handle, {120, 30});
  run();
  EXPECT_EQ(journalOf("down"), (std::vector<std::string>{"kept:down 120 30"}));
  EXPECT_EQ(journalOf("up"), (std::vector<std::string>{"kept:up 120 30"}));
}

TEST_F(WindowsTest, ClosingAViewEmitsItsSignalsAndClosesItsSubtree) {
  RecordingView* root = makeRoot("root", {0, 0, 200, 100});
  RecordingView* group = addChild(root, "group", {0, 0, 100, 100});
  RecordingView* inner = addChild(group, "inner", {0, 0, 10, 10});
  root->show(xShowActivate);
  run();
  SignalRecorder recorder;
  recorder.listen(manager_.m_signalViewClosed, "closed");
  // Only the group is closed by hand; inner must be marked closed and disappear with it, which
  // gives one signal for each of the two.
  group->close();
  EXPECT_TRUE(inner->m_bClosed);
  EXPECT_FALSE(inner->isAppeared());
  // The deepest first: recursiveViewClosed tells the children before the view.
  ASSERT_EQ(recorder.lines.size(), 2u);
  run();
  // A RecordingView writes its line before its base destructors run, so a parent that deletes its
  // children is listed before them.
  EXPECT_EQ(journalOf("deleted"), (std::vector<std::string>{"group:deleted", "inner:deleted"}));
}

TEST_F(WindowsTest, CloseAllWindowsEndsEvenWithARootClosedBefore) {
  RecordingView* first = makeRoot("first", {0, 0, 100, 100});
  RecordingView* second = makeRoot("second", {200, 0, 300, 100});
  first->show(xShowActivate);
  second->show(0);
  run();
  // A root marked closed while its window stays in the list: its close does nothing.
  first->m_bClosed = true;
  manager_.closeAllWindows();
  EXPECT_TRUE(manager_.windowList().empty());
  EXPECT_EQ(manager_.windowCount(), 0u);
  // The stuck root loses its window but is not queued for deletion, so only second appears in the
  // journal below. The fixture's destructor deletes first.
  EXPECT_EQ(first->m_pWindow, nullptr);
  EXPECT_TRUE(second->m_bClosed);
  // The result is left unchecked, unlike in run(), because with no window left the loop may end.
  loop_.runUntilIdle();
  EXPECT_EQ(journalOf("deleted"), (std::vector<std::string>{"second:deleted"}));
}

TEST_F(WindowsTest, AViewDeletedWhileQueuedHoveredPressedAndFocusedLeavesNothingBehind) {
  RecordingView* root = makeRoot("root", {0, 0, 200, 100});
  RecordingView* child = addChild(root, "child", {10, 10, 60, 50});
  child->m_bMouseTrackable = true;
  child->m_bMouseAcceptable = true;
  child->m_focusable = 1;
  child->m_bMouseTrackScreenArea = true;
  root->show(xShowActivate);
  run();
  const auto handle = root->getHostWindow()->getHandle();
  // The point 20, 20 is inside the child's 10, 10, 60, 50. The move makes it the hovered view and
  // the press makes it the pressed one; moveFocus() below adds the focus.
  loop_.backend().pushMouseMove(handle, {20, 20});
  loop_.backend().pushMouseDown(handle, {20, 20});
  run();
  ASSERT_TRUE(child->moveFocus(1));
  run();
  // These checks prove that the window and the manager really point at the child. Without them the
  // null checks after the delete could pass for the wrong reason.
  ASSERT_EQ(manager_.currentFocusView(), child);
  ASSERT_EQ(root->getHostWindow()->m_pHoverView, child);
  ASSERT_EQ(root->getHostWindow()->m_pPressedView, child);
  child->invalidate();
  // The wrapping width makes the child's size depend on its content, so that the new grandchild
  // calls for a relayout.
  child->m_width = xWrapContent;
  child->addChildView(new xView());  // queues child's bound relayout
  ASSERT_NE(child->m_asyncListType & xInRelayoutList, 0);

  delete child;  // not closed: closed then (its relayout unqueued), unlinked and forgotten
  EXPECT_FALSE(loop_.log().contains("~xView[child] AsyncListType is"));
  EXPECT_EQ(manager_.currentFocusView(), nullptr);
  EXPECT_EQ(root->getHostWindow()->m_pHoverView, nullptr);
  EXPECT_EQ(root->getHostWindow()->m_pPressedView, nullptr);
  EXPECT_EQ(root->getHostWindow()->m_pFocusView, root);  // the nearest focusable ancestor, as on removal
  // The relayout pass, the paint and later mouse input meet no freed view (ASan would tell).
  loop_.backend().pushMouseMove(handle, {30, 30});
  loop_.backend().pushMouseUp(handle, {30, 30});
  run();
  // The child was deleted between press and release, so the mouse capture must end without it.
  EXPECT_FALSE(fake(root)->hasCapture());
}

TEST_F(WindowsTest, ARootDeletedWhileShownTakesItsWindowAndIsForgotten) {
  RecordingView* root = makeRoot("root", {0, 0, 200, 100});
  RecordingView* other = makeRoot("other", {300, 0, 400, 100});
  other->show(xShowActivate);
  run();
  root->show(xShowActivate);
  run();
  ASSERT_EQ(manager_.lastActivatedRoot(), root);
  // Leaves a repaint outstanding when the root is deleted, which the run() below must get through.
  root->invalidate();
  delete root;
  // Nothing takes the deleted root's place at once: lastActivatedRoot() is null here and becomes
  // other only after the loop has run.
  EXPECT_EQ(manager_.lastActivatedRoot(), nullptr);
  // The desktop activated the other window inside the destruction.
  EXPECT_EQ(manager_.activeWindow(), other->getHostWindow());
  EXPECT_EQ(manager_.windowCount(), 1u);
  run();
  EXPECT_EQ(manager_.activeRootView(), other);
  EXPECT_EQ(manager_.lastActivatedRoot(), other);
}

TEST_F(WindowsTest, AWindowIsNotDeletedInsideItsOwnHandler) {
  RecordingView* root = makeRoot("root", {0, 0, 200, 100});
  RecordingView* other = makeRoot("other", {300, 0, 400, 100});
  root->m_bMouseAcceptable = true;
  root->show(xShowActivate);
  // A second window keeps the loop going when the first one goes; otherwise run() would fail its
  // assertion.
  other->show(0);
  run();
  // The root closes itself from its mouse-down: its window goes while its handler runs.
  root->onAny = [root](xViewEvent& event) {
    // RecordingView::onEvent calls this hook and then goes on to xFrameLayout::onEvent on the same
    // view, so neither the view nor its window may be freed inside close().
    if (event.type == xEventMouseDown) root->close();
  };
  // Taken beforehand, because after the close the window can be looked up in the backend by this
  // handle alone.
  const auto handle = root->getHostWindow()->getHandle();
  loop_.backend().pushMouseDown(handle, {5, 5});
  run();
  EXPECT_EQ(loop_.backend().window(handle), nullptr);
  EXPECT_EQ(manager_.windowCount(), 1u);
  EXPECT_EQ(journalOf("deleted"), (std::vector<std::string>{"root:deleted"}));
}

TEST_F(WindowsTest, AReleasedWindowIsForgottenAndGoesOnlyOnceItsHandlersReturned) {
  struct Case {
    const char* root;
    bool fromItsHandler;
  };
  RecordingView* other = makeRoot("other", {300, 0, 400, 100});
  other->show(0);
  // The same checks run for a release from plain code and for one from inside the window's own
  // mouse-down handler. Each failure message carries the root's id to tell the two apart.
  for (const Case& c : {Case{"plain", false}, Case{"fromHandler", true}}) {
    RecordingView* root = makeRoot(c.root, {0, 0, 200, 100});
    root->m_bMouseAcceptable = true;
    root->show(xShowActivate);
    run();
    const auto handle = root->getHostWindow()->getHandle();
    if (c.fromItsHandler) {
      // The handler goes on with the window object after the release: it must still be there.
      root->onAny = [root](xViewEvent& event) {
        if (event.type == xEventMouseDown) root->getHostWindow()->release();
      };
      loop_.backend().pushMouseDown(handle, {5, 5});
    } else {
      root->getHostWindow()->release();
    }
    run();
    EXPECT_EQ(root->getHostWindow(), nullptr) << c.root;
    EXPECT_EQ(loop_.backend().window(handle), nullptr) << c.root;
    EXPECT_EQ(manager_.windowCount(), 1u) << c.root;
    EXPECT_EQ(manager_.windowList(), std::vector<xWindowObject*>{other->getHostWindow()}) << c.root;
    // The view stays; only its window went.
    EXPECT_TRUE(journalOf("deleted").empty()) << c.root;
  }
  // One the manager never attached, and one without a manager (ASan tells of a leak).
  auto* loose = new xWindowObject(&manager_, nullptr);
  // Creating the native window alone does not enter it in the manager's list, so the count stays
  // at 1, which is other's window.
  ASSERT_TRUE(loose->createNativeWindow(0));
  const auto handle = loose->getHandle();
  loose->release();
  EXPECT_EQ(loop_.backend().window(handle), nullptr);
  EXPECT_EQ(manager_.windowCount(), 1u);
  (new xWindowObject(nullptr, nullptr))->release();
}

TEST_F(WindowsTest, AWindowDestroyedFromOutsideClosesItsRoot) {
  RecordingView* root = makeRoot("root", {0, 0, 200, 100});
  RecordingView* other = makeRoot("other", {300, 0, 400, 100});
  root->show(xShowActivate);
  other->show(0);
  run();
  // The destruction comes from the backend, not from close(), yet it must end the same way: the
  // root is closed, then deleted by the loop.
  loop_.backend().pushDestroy(root->getHostWindow()->getHandle());
  run();
  EXPECT_EQ(manager_.windowCount(), 1u);
  EXPECT_EQ(journalOf("deleted"), (std::vector<std::string>{"root:deleted"}));
}

TEST_F(WindowsTest, HidingARootHidesItsWindowAndTakesItOutOfTheList) {
  RecordingView* root = makeRoot("root", {0, 0, 200, 100});
  root->show(xShowActivate);
  run();
  root->hide();
  EXPECT_FALSE(fake(root)->isVisible());
  EXPECT_FALSE(root->isAppeared());
  // Hiding removes the window from the list but does not destroy it: fake(root) still finds it,
  // and the second show puts it back as the single entry.
  EXPECT_TRUE(manager_.windowList().empty());
  run();
  EXPECT_EQ(manager_.activeWindow(), nullptr);
  root->show(xShowActivate);
  EXPECT_EQ(manager_.windowList().size(), 1u);
  EXPECT_TRUE(fake(root)->isVisible());
}

TEST_F(WindowsTest, ARootWithoutRootParametersGetsNoWindow) {
  auto* view = new RecordingView();
  view->m_strId = "bare";
  // This view does not come from makeRoot(), so it is added by hand for the fixture's destructor
  // to delete.
  roots_.push_back(view);
  view->m_pLayoutInParent.reset();
  EXPECT_EQ(manager_.createWindow(nullptr, 20, 0, 0, nullptr), nullptr);
  EXPECT_TRUE(loop_.log().contains("createWindow (nil) fail."));
}

}  // namespace
}  // namespace windows_test
