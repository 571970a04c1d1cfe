// The relayout queue: what a request queues, the pass at window event 2, and what the pass
// refuses.
#include "windows_fixture.h"

#include <algorithm>

#include "xwindow/window/xLinearLayout.h"

namespace windows_test {
namespace {

// Checks what enters the manager's relayout queue, what one pass does with it and when a request
// is refused. Most tests call `showRoot` first, as queuing needs a root with a window, then change
// sizes or margins and ask for a layout. Before `run` the requests can be seen through `queued`;
// the pass empties the queue, sets the layout rectangles and causes the repaints seen in the
// journal.
class RelayoutTest : public WindowsTest {
 protected:
  void showRoot() {
    root = makeRoot("root", {0, 0, 200, 100});
    root->show(xShowActivate);
    run();
    journal().clear();
  }
  std::vector<std::string> queued() const {
    std::vector<std::string> ids;
    for (xView* view : manager_.m_listRelayoutViews) ids.push_back(view->m_strId);
    return ids;
  }

  RecordingView* root = nullptr;
};

TEST_F(RelayoutTest, AContentRelayoutOfAViewWithoutChildrenQueuesNothing) {
  showRoot();
  RecordingView* leaf = addChild(root, "leaf", {0, 0, 10, 10});
  run();
  loop_.log().clear();
  EXPECT_FALSE(manager_.asyncRelayoutViewContent(leaf));
  EXPECT_TRUE(queued().empty());
  EXPECT_TRUE(loop_.log().lines().empty());
}

TEST_F(RelayoutTest, ABoundRequestInAWrapContentChainQueuesTheOutermostOnce) {
  showRoot();
  RecordingView* outer = addChild(root, "outer", {0, 0, 10, 10});
  RecordingView* inner = addChild(outer, "inner", {0, 0, 10, 10});
  run();
  // Changed only after the first pass, so that the children added next make requests that climb a
  // chain of wrap-content views.
  outer->m_width = outer->m_height = xWrapContent;
  inner->m_width = inner->m_height = xWrapContent;
  addChild(inner, "one", {0, 0, 40, 30});
  addChild(inner, "two", {5, 5, 50, 60});
  // Both adds lead to the same outermost view, which is queued once; inner only carries a mark
  // until the pass clears it.
  EXPECT_EQ(queued(), (std::vector<std::string>{"outer"}));
  EXPECT_TRUE(inner->m_bBoundChainMark);
  run();
  EXPECT_TRUE(queued().empty());
  // The children end at (40, 30) and (50, 60); the larger right and bottom edges give 50 x 60, and
  // outer wraps the same size.
  EXPECT_EQ(inner->getLayoutRect(), (xRect{0, 0, 50, 60}));
  EXPECT_EQ(outer->getLayoutRect(), (xRect{0, 0, 50, 60}));
  EXPECT_FALSE(inner->m_bBoundChainMark);
}

TEST_F(RelayoutTest, AFixedSizeViewAsksOnlyForARedrawOfItself) {
  showRoot();
  RecordingView* leaf = addChild(root, "leaf", {10, 10, 30, 30});
  run();
  journal().clear();
  leaf->requestRelayout();
  EXPECT_TRUE(queued().empty());
  run();
  EXPECT_EQ(journalOf("paintBg"), (std::vector<std::string>{"leaf:paintBg 10 10 30 30"}));
}

TEST_F(RelayoutTest, ALayoutChangeRedrawsTheOldAndNewRectangles) {
  showRoot();
  RecordingView* leaf = addChild(root, "leaf", {10, 10, 30, 30});
  run();
  journal().clear();
  SignalRecorder recorder;
  recorder.listen(manager_.m_signalLayoutChanged, "layoutChanged");
  // Writing the margin queues nothing by itself; the parent has to be asked to lay its content
  // out.
  leaf->m_marginLeft = 50;
  root->relayoutContent();
  run();
  EXPECT_EQ(leaf->getLayoutRect(), (xRect{50, 10, 70, 30}));
  // The root fills the rectangle the leaf left and the leaf paints at its new place, 50 + 20 = 70
  // on the right.
  EXPECT_EQ(journalOf("paintBg"), (std::vector<std::string>{"root:paintBg 10 10 30 30", "leaf:paintBg 50 10 70 30"}));
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"layoutChanged 0"}));
}

// Runs the pass again from inside it.
class ReentrantView : public xView {
 public:
  bool onRectChanged(const xRect& /*oldRect*/) override {
    // Called while the outer pass is giving this view its rectangle, so the nested call has to be
    // turned away.
    m_pHostWinMgr->onRelayoutView();
    return false;
  }
};

TEST_F(RelayoutTest, ThePassRefusesToRunInsideItself) {
  showRoot();
  auto* view = new ReentrantView();
  view->m_strId = "reentrant";
  view->m_width = 20;
  view->m_height = 20;
  root->addChildView(view);
  run();
  EXPECT_TRUE(loop_.log().contains("onRelayoutView is loop."));
  // The refusal is logged and the outer pass still finishes the layout.
  EXPECT_EQ(view->getLayoutRect(), (xRect{0, 0, 20, 20}));
}

TEST_F(RelayoutTest, RelayoutRequestedFromTheLayoutChangedSignalIsReportedAndStaysQueued) {
  showRoot();
  RecordingView* leaf = addChild(root, "leaf", {10, 10, 30, 30});
  run();
  SignalRecorder recorder;
  recorder.listen(manager_.m_signalLayoutChanged, "layoutChanged");
  recorder.onEmit = [&] {
    // Acts on the first emission only, so that a later pass does not queue the root again.
    if (recorder.lines.size() == 1) manager_.asyncRelayoutViewContent(root);
  };
  leaf->m_marginLeft = 40;
  root->relayoutContent();
  // Runs a single pass directly instead of `run`, so that the request left in the queue can still
  // be seen below.
  manager_.onRelayoutView();
  EXPECT_TRUE(loop_.log().contains("DO NOT invoke layout in signalLayoutChanged"));
  EXPECT_EQ(queued(), (std::vector<std::string>{"root"}));
}

TEST_F(RelayoutTest, AViewLaidOutMeanwhileLeavesTheQueue) {
  showRoot();
  RecordingView* group = addChild(root, "group", {0, 0, 100, 100});
  addChild(group, "leaf", {0, 0, 10, 10});
  run();
  group->relayoutContent();
  ASSERT_EQ(queued(), (std::vector<std::string>{"group"}));
  group->m_marginLeft = 5;
  // Lays the group out directly, without the pass; its queued request is then out of date, and the
  // list entry and the flag go together.
  manager_.layoutViewInBoundRect(group, {0, 0, 150, 100});
  EXPECT_TRUE(queued().empty());
  EXPECT_EQ(group->m_asyncListType & xInRelayoutList, 0);
}

TEST_F(RelayoutTest, QueuingNeedsARootWindow) {
  // Never shown, so it has no window: both requests answer false and no window event is posted.
  RecordingView* loose = makeRoot("loose", {0, 0, 100, 100});
  RecordingView* child = addChild(loose, "child", {0, 0, 10, 10});
  EXPECT_FALSE(manager_.RelayoutViews(child, true));
  EXPECT_FALSE(loose->relayoutContent());
  EXPECT_TRUE(manager_.pendingWindowEvents().empty());
}

}  // namespace
}  // namespace windows_test
