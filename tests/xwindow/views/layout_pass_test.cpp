// The window manager's layout passes: the view being laid out, the region that changes cover,
// and the relayout marks.
#include <memory>
#include <vector>

#include "views_fixture.h"

namespace views_test {
namespace {

// Copies what the window manager holds while the view's rectangle changes.
class Watching : public xFrameLayout {
 public:
  explicit Watching(xWindowManager& manager) : manager_(manager) {}
  // Reads the two manager fields while a pass is running; the tests find them empty and null again
  // once it is over. With nested set, this call also starts a second pass from inside the first.
  bool onRectChanged(const xRect& /*oldRect*/) override {
    regionSeen = manager_.m_rgnLayout.boundingRect();
    layingOutSeen = manager_.m_pLayoutingView;
    if (nested != nullptr) manager_.layoutViewInBoundRect(nested, xRect{0, 0, 5, 5});
    return false;
  }
  // Overwritten on every change, so a test sees the reading from the latest one.
  xRect regionSeen;
  xView* layingOutSeen = nullptr;
  xView* nested = nullptr;

 private:
  xWindowManager& manager_;
};

class LayoutPass : public ViewsTest {
 protected:
  // root (200 x 100) > watched (match_parent, padding 5) > leaf (20 x 10), all on screen or not.
  void build(bool onScreen) {
    root_ = makeRoot(kMonitor100);
    watched_ = new Watching(manager_);
    watched_->m_strId = "watched";
    watched_->m_paddingLeft = watched_->m_paddingTop = watched_->m_paddingRight = watched_->m_paddingBottom = 5;
    leaf_ = new Watching(manager_);
    leaf_->m_strId = "leaf";
    leaf_->m_width = 20;
    leaf_->m_height = 10;
    root_->addChildView(watched_);
    watched_->addChildView(leaf_);
    // The flag is set by hand, after the tree is built, and decides whether a change of rectangle
    // is added to the region.
    for (xView* view : {static_cast<xView*>(root_.get()), static_cast<xView*>(watched_), static_cast<xView*>(leaf_)}) {
      view->m_bAppear = onScreen;
    }
  }

  // The root is held here, while the two pointers below are borrowed from its tree and are not
  // deleted by the fixture.
  std::unique_ptr<xFrameLayout> root_;
  Watching* watched_ = nullptr;
  Watching* leaf_ = nullptr;
};

TEST_F(LayoutPass, ViewsOnScreenAddTheirOldAndNewRectanglesToTheRegion) {
  build(true);
  layOut(root_.get(), 200, 100);
  EXPECT_EQ(watched_->layingOutSeen, root_.get());
  EXPECT_EQ(watched_->regionSeen, (xRect{0, 0, 200, 100}));
  // The leaf's own rectangle, 5,5 to 25,15, lies inside what its parent already added, so the
  // bounding box does not grow.
  EXPECT_EQ(leaf_->regionSeen, (xRect{0, 0, 200, 100}));
  EXPECT_EQ(leaf_->getLayoutRect(), (xRect{5, 5, 25, 15}));
  EXPECT_TRUE(manager_.m_rgnLayout.isEmpty());
  EXPECT_EQ(manager_.m_pLayoutingView, nullptr);

  // The leaf moves inside a content relayout: its old and new rectangles, nothing else.
  toFrameLayoutParams(leaf_->m_pLayoutInParent.get())->m_gravity = xGravityRight | xGravityBottom;
  manager_.RelayoutViewGroupContent(watched_);
  // Padding leaves 5,5 to 195,95 for content, so the bottom right corner puts the leaf at 195 - 20
  // = 175 and 95 - 10 = 85.
  EXPECT_EQ(leaf_->getLayoutRect(), (xRect{175, 85, 195, 95}));
  EXPECT_EQ(leaf_->layingOutSeen, watched_);
  EXPECT_EQ(leaf_->regionSeen, (xRect{5, 5, 195, 95}));
  ASSERT_EQ(manager_.m_rgnLayout.rects().size(), 0U);

  // Asked to redraw its whole content, the group's content rectangle is in the region first.
  watched_->m_bRedrawWholeContent = true;
  // Centred, the leaf goes to 90,45 to 110,55. Old and new rectangles alone would give a box from
  // 90,45 to 195,95, so a box starting at 5,5 proves that the content rectangle went in.
  toFrameLayoutParams(leaf_->m_pLayoutInParent.get())->m_gravity = xGravityCenter;
  manager_.RelayoutViewGroupContent(watched_);
  EXPECT_FALSE(watched_->m_bRedrawWholeContent);
  EXPECT_EQ(leaf_->regionSeen, (xRect{5, 5, 195, 95}));
  EXPECT_FALSE(log_.contains("onViewRectChanged"));
  EXPECT_FALSE(log_.contains("Region Empty"));
}

TEST_F(LayoutPass, AViewOnScreenLaidOutOutsideThePassIsAnError) {
  build(true);
  // No pass is running, so there is no view being laid out to answer for the change: it is logged
  // as an error, yet the region still keeps the rectangle.
  leaf_->setLayoutRect(xRect{1, 1, 30, 30});
  EXPECT_EQ(log_.count("onViewRectChanged m_pLayoutingView:", xLogError), 1);
  // Its change waits for the next pass, which says it found the region in use.
  layOut(root_.get(), 200, 100);
  EXPECT_EQ(log_.count("layoutViewInBoundRect View:", xLogWarning), 1);
  // The 0 says the region was not empty when the pass began; in the nested case below it is 1,
  // because there the warning comes from the pass still running.
  EXPECT_EQ(log_.count("Region Empty:0", xLogWarning), 1);
}

TEST_F(LayoutPass, ViewsNotOnScreenChangeNoRegion) {
  build(false);
  leaf_->setLayoutRect(xRect{1, 1, 30, 30});
  layOut(root_.get(), 200, 100);
  EXPECT_TRUE(watched_->regionSeen.isEmpty());
  EXPECT_TRUE(leaf_->regionSeen.isEmpty());
  EXPECT_FALSE(log_.contains("onViewRectChanged"));
  EXPECT_FALSE(log_.contains("Region Empty"));
}

TEST_F(LayoutPass, ANestedPassIsWarnedAbout) {
  build(false);
  std::unique_ptr<xView> other(makeView("other", 5, 5));
  watched_->nested = other.get();
  layOut(root_.get(), 200, 100);
  EXPECT_EQ(log_.count("layoutViewInBoundRect View:", xLogWarning), 1);
  EXPECT_EQ(log_.count("Region Empty:1", xLogWarning), 1);
  // The warning does not stop the nested pass: the other view still gets its rectangle.
  EXPECT_EQ(other->getLayoutRect(), (xRect{0, 0, 5, 5}));
}

TEST_F(LayoutPass, NullAndClosedViewsAreRefused) {
  EXPECT_FALSE(manager_.layoutViewInBoundRect(nullptr, xRect{0, 0, 10, 20}));
  EXPECT_EQ(log_.count("rect:0 0 10 20) fail.", xLogError), 1);
  std::unique_ptr<xView> closed(makeView("closed", 5, 5));
  closed->m_bClosed = true;
  EXPECT_FALSE(manager_.layoutViewInBoundRect(closed.get(), xRect{0, 0, 10, 20}));
  EXPECT_EQ(log_.count("rect:0 0 10 20) fail, View has been closed.", xLogError), 1);
  EXPECT_TRUE(closed->getLayoutRect().isEmpty());
}

TEST_F(LayoutPass, ClearingRelayoutMarksSparesTheViewItself) {
  build(false);
  // The root is marked too, so that its surviving mark shows it was spared and not merely never
  // set.
  for (xView* view : {static_cast<xView*>(root_.get()), static_cast<xView*>(watched_), static_cast<xView*>(leaf_)}) {
    view->m_bBoundChainMark = true;
  }
  manager_.clearRelayoutMarks(root_.get());
  EXPECT_TRUE(root_->m_bBoundChainMark);
  EXPECT_FALSE(watched_->m_bBoundChainMark);
  EXPECT_FALSE(leaf_->m_bBoundChainMark);
}

}  // namespace
}  // namespace views_test
