// The frame and linear layout passes: sizes, shares of the space left, gravity, and the children
// they skip.
#include <memory>
#include <string>
#include <vector>

#include "views_fixture.h"
#include "xwindow/window/gravity.h"

namespace views_test {
namespace {

class Layouts : public ViewsTest {
 protected:
  // A linear layout as a root (scale 1: no monitor), laid out later in its own size.
  std::unique_ptr<xLinearLayout> makeLinear(int orientation, int gravity = xGravityLeft | xGravityTop) {
    std::unique_ptr<xLinearLayout> linear(makeView<xLinearLayout>("linear", xMatchParent, xMatchParent));
    linear->m_orientation = orientation;
    linear->m_gravity = gravity;
    linear->getLayoutInParent();
    return linear;
  }
  // A child of `layout` with its size, weight and gravity in a LinearLayoutParams.
  xView* addLinearChild(xView* layout, const std::string& id, int width, int height, int weight = 0,
                        int gravity = 0) {
    xView* child = makeView(id, width, height);
    layout->addChildView(child);
    // The parameters are made by the parent the view is added to, so this lookup has to follow
    // addChildView. A view that brings a frame's parameters along would give null here.
    LinearLayoutParams* params = toLinearLayoutParams(child->m_pLayoutInParent.get());
    params->m_weight = weight;
    params->m_gravity = gravity;
    return child;
  }
  // Each child's start and length along the stack.
  static std::vector<std::pair<int, int>> spans(xView* layout, bool horizontal) {
    std::vector<std::pair<int, int>> result;
    // Walks the siblings in stacking order and includes children the layout skipped, which show up
    // with whatever rectangle they had.
    for (xView* child = layout->m_pChild; child != nullptr; child = child->m_pNextSibling) {
      const xRect& rect = child->getLayoutRect();
      result.emplace_back(horizontal ? rect.left : rect.top, horizontal ? rect.width() : rect.height());
    }
    return result;
  }
};

struct WeightCase {
  int length;
  std::vector<int> weights;
  std::vector<std::pair<int, int>> expected;
};

TEST_F(Layouts, WeightsShareTheSpaceLeftWithRemaindersToTheLast) {
  // Each share is the space left times the weight over the sum of weights, rounded down, and the
  // last child takes what remains. For 100 and three weights of 1 that is 33, 33 and 100 - 66 =
  // 34; for 10 and weights of 3 it is 3, 3 and 4.
  const WeightCase cases[] = {
      {300, {1, 2}, {{0, 100}, {100, 200}}},
      {100, {1, 1, 1}, {{0, 33}, {33, 33}, {66, 34}}},
      {10, {3, 3, 3}, {{0, 3}, {3, 3}, {6, 4}}},
      {7, {0, 1}, {{0, 20}, {20, 0}}},  // the fixed child takes more than there is: no space left
  };
  // The same table runs along both axes, so the two orientations must divide space by the same
  // arithmetic.
  for (bool horizontal : {true, false}) {
    for (const WeightCase& c : cases) {
      auto linear = makeLinear(horizontal ? xHorizontal : xVertical);
      int index = 0;
      for (int weight : c.weights) {
        std::string id = "c";
        id += std::to_string(index++);
        // Weighted children size 0 along the stack; the unweighted one 20.
        const int along = weight > 0 ? 0 : 20;
        addLinearChild(linear.get(), id, horizontal ? along : 10, horizontal ? 10 : along, weight);
      }
      layOut(linear.get(), horizontal ? c.length : 50, horizontal ? 50 : c.length);
      EXPECT_EQ(spans(linear.get(), horizontal), c.expected) << c.length << (horizontal ? " across" : " down");
    }
  }
  EXPECT_FALSE(log_.contains("use height=0"));
}

TEST_F(Layouts, AVerticalWeightedChildShouldHaveHeightZero) {
  auto linear = makeLinear(xVertical);
  // The height of 40 is ignored: the full 100 is shared equally, 50 each. It costs a warning
  // naming this child, while its sibling with height 0 draws none.
  addLinearChild(linear.get(), "tall", 10, 40, 1);
  addLinearChild(linear.get(), "rest", 10, 0, 1);
  layOut(linear.get(), 50, 100);
  EXPECT_EQ(spans(linear.get(), false), (std::vector<std::pair<int, int>>{{0, 50}, {50, 50}}));
  EXPECT_EQ(log_.count("tall@ use height=0 for better performence", xLogWarning), 1);
}

TEST_F(Layouts, MatchParentChildrenEachTakeTheWholeSpaceLeft) {
  auto across = makeLinear(xHorizontal);
  addLinearChild(across.get(), "fixed", 80, 10);
  addLinearChild(across.get(), "first", xMatchParent, 10);
  layOut(across.get(), 300, 50);
  // The fixed child leaves 300 - 80 = 220 for the one that fills.
  EXPECT_EQ(spans(across.get(), true), (std::vector<std::pair<int, int>>{{0, 80}, {80, 220}}));
  EXPECT_FALSE(log_.contains("too many match_parent"));

  addLinearChild(across.get(), "second", xMatchParent, 10);
  // The width differs from the 300 before because a layout that keeps its rectangle does not place
  // its children again. Both fillers now get 301 - 80 = 221, so the second starts at 80 + 221 =
  // 301, past the right edge.
  layOut(across.get(), 301, 50);
  EXPECT_EQ(spans(across.get(), true), (std::vector<std::pair<int, int>>{{0, 80}, {80, 221}, {301, 221}}));
  EXPECT_EQ(log_.count("second@ too many match_parent in layout", xLogWarning), 1);

  auto down = makeLinear(xVertical);
  addLinearChild(down.get(), "a", 10, xMatchParent);
  addLinearChild(down.get(), "b", 10, xMatchParent);
  addLinearChild(down.get(), "weighted", 10, 0, 1);
  layOut(down.get(), 50, 90);
  // The vertical layout puts its own id in the warning, where the horizontal one above named the
  // extra child.
  EXPECT_EQ(log_.count("linear@ too many match_parent in layout", xLogWarning), 1);
  EXPECT_EQ(log_.count("linear@ both match_parent and weight in child layout", xLogWarning), 1);
}

TEST_F(Layouts, TheStackIsPlacedByTheLayoutsGravityAndEachChildAcrossByItsOwn) {
  auto across = makeLinear(xHorizontal, xGravityCenter);
  addLinearChild(across.get(), "plain", 50, 20);
  addLinearChild(across.get(), "bottom", 50, 20, 0, xGravityBottom);
  addLinearChild(across.get(), "top", 50, 20, 0, xGravityTop | xGravityRight);
  // Three children of 50 make a stack of 150 in 300, so it starts at 75. Across the stack, the
  // child without gravity follows the layout's centre, (100 - 20) / 2 = 40, and the others
  // override it.
  layOut(across.get(), 300, 100);
  EXPECT_EQ(across->findViewById("plain")->getLayoutRect(), (xRect{75, 40, 125, 60}));
  EXPECT_EQ(across->findViewById("bottom")->getLayoutRect(), (xRect{125, 80, 175, 100}));
  // Only the child's part across the stack counts; its horizontal bit is not looked at.
  EXPECT_EQ(across->findViewById("top")->getLayoutRect(), (xRect{175, 0, 225, 20}));

  auto down = makeLinear(xVertical, xGravityLeft | xGravityTop);
  addLinearChild(down.get(), "first", 30, 10);
  addLinearChild(down.get(), "right", 30, 10, 0, xGravityRight);
  layOut(down.get(), 100, 100);
  EXPECT_EQ(down->findViewById("first")->getLayoutRect(), (xRect{0, 0, 30, 10}));
  // Its own gravity moves it to 100 - 30 = 70 across, but its top still comes from the stack, just
  // below the first child.
  EXPECT_EQ(down->findViewById("right")->getLayoutRect(), (xRect{70, 10, 100, 20}));

  auto bottomUp = makeLinear(xVertical, xGravityBottom | xGravityCenterHorizontal);
  addLinearChild(bottomUp.get(), "only", 31, 10);
  layOut(bottomUp.get(), 100, 100);
  // The slack across is 100 - 31 = 69: half is 34 and the odd pixel is added, which gives 35. Down
  // the layout the stack ends at the bottom edge, so it starts at 100 - 10 = 90.
  EXPECT_EQ(bottomUp->findViewById("only")->getLayoutRect(), (xRect{35, 90, 66, 100}));
}

TEST_F(Layouts, AStackWiderThanTheLayoutCentresToANegativeOffset) {
  auto centred = makeLinear(xHorizontal, xGravityCenterHorizontal | xGravityTop);
  addLinearChild(centred.get(), "a", 80, 10);
  addLinearChild(centred.get(), "b", 81, 10);
  layOut(centred.get(), 100, 50);
  // 161 in 100: the slack is -61, so the stack starts at -30 + (-1).
  EXPECT_EQ(spans(centred.get(), true), (std::vector<std::pair<int, int>>{{-31, 80}, {49, 81}}));

  auto right = makeLinear(xHorizontal, xGravityRight | xGravityTop);
  addLinearChild(right.get(), "a", 80, 10);
  addLinearChild(right.get(), "b", 80, 10);
  addLinearChild(right.get(), "grow", xMatchParent, 10);
  layOut(right.get(), 100, 50);
  // The fixed children need 160 of 100, so the filling child gets 0 and not a negative width.
  // Right gravity then starts the stack at 100 - 160 = -60, and its end still meets the right
  // edge.
  EXPECT_EQ(spans(right.get(), true), (std::vector<std::pair<int, int>>{{-60, 80}, {20, 80}, {100, 0}}));
}

TEST_F(Layouts, LinearChildrenKeepTheirMargins) {
  auto across = makeLinear(xHorizontal);
  xView* first = addLinearChild(across.get(), "first", 20, 10);
  first->m_marginLeft = 5;
  first->m_marginRight = 3;
  first->m_marginTop = 2;
  xView* second = addLinearChild(across.get(), "second", 20, xMatchParent);
  second->m_marginBottom = 4;
  layOut(across.get(), 200, 50);
  EXPECT_EQ(first->getLayoutRect(), (xRect{5, 2, 25, 12}));
  // The second child starts after the first one's right edge and right margin, 25 + 3 = 28. Its
  // height fills the layout less its bottom margin, 50 - 4 = 46.
  EXPECT_EQ(second->getLayoutRect(), (xRect{28, 0, 48, 46}));
}

TEST_F(Layouts, AFrameChildSitsByItsGravity) {
  auto root = makeRoot(nullptr);
  struct Placement {
    int gravity;
    xRect expected;
  };
  // With 101 - 50 = 51 pixels of slack, centring gives 25 plus the odd pixel, 26, and right or
  // bottom gives the whole 51. Gravity 0 falls back to the top left corner.
  const Placement placements[] = {
      {0, {0, 0, 50, 50}},
      {xGravityCenter, {26, 26, 76, 76}},
      {xGravityRight | xGravityBottom, {51, 51, 101, 101}},
      {xGravityCenterHorizontal | xGravityBottom, {26, 51, 76, 101}},
      {xGravityLeft | xGravityRight, {0, 0, 50, 50}},  // two bits on one axis: none acts
  };
  xView* child = makeView("child", 50, 50);
  root->addChildView(child);
  layOut(root.get(), 101, 101);
  for (const Placement& placement : placements) {
    toFrameLayoutParams(child->m_pLayoutInParent.get())->m_gravity = placement.gravity;
    // The root keeps its rectangle: only a content relayout places the child again.
    manager_.RelayoutViewGroupContent(root.get());
    EXPECT_EQ(child->getLayoutRect(), placement.expected) << placement.gravity;
  }

  xView* filling = makeView("filling", xMatchParent, xMatchParent);
  filling->m_marginLeft = filling->m_marginBottom = 5;
  root->addChildView(filling);
  manager_.RelayoutViewGroupContent(root.get());
  // Margins are taken out of the filled size: the left edge moves in to 5 and the bottom to 101 -
  // 5 = 96, while the other two edges stay at the root's.
  EXPECT_EQ(filling->getLayoutRect(), (xRect{5, 0, 101, 96}));
}

TEST_F(Layouts, GoneChildrenTakeNoSpaceAndWrongParametersAreSkipped) {
  auto root = makeRoot(nullptr);
  // No orientation is set here, and the expected rectangles below show the children placed side by
  // side.
  auto* linear = makeView<xLinearLayout>("linear", xWrapContent, xWrapContent);
  root->addChildView(linear);
  addLinearChild(linear, "a", 30, 10);
  // The size is far larger than anything else in the layout, so counting this child by mistake
  // would spoil every measurement below.
  xView* gone = addLinearChild(linear, "gone", 500, 500, 1);
  gone->m_visibility = xGone;
  addLinearChild(linear, "b", 40, 25);
  addLinearChild(linear, "weighted", 0, 5, 1);

  // A child that came with a frame's parameters: kept, warned about, skipped.
  std::unique_ptr<xView> stray(makeView("stray", 60, 60));
  // Adding the view to the frame gives it frame parameters. Moving it with popup_child and
  // push_child leaves those in place, which addChildView on the new parent is not used for here.
  root->addChildView(stray.get());
  root->popup_child(stray.get());
  linear->push_child(stray.get());
  EXPECT_EQ(toLinearLayoutParams(stray->getLayoutInParent()), nullptr);

  // Measuring and placing differ for the stray child: its 60 still counts in the wrapped size,
  // although the layout pass skips it. The gone child counts in neither.
  EXPECT_EQ(linear->wrapContentWidth(), 30 + 40 + 0 + 60);
  EXPECT_EQ(linear->wrapContentHeight(), 60);
  layOut(root.get(), 300, 100);
  EXPECT_EQ(linear->getLayoutRect(), (xRect{0, 0, 130, 60}));
  EXPECT_EQ(linear->findViewById("a")->getLayoutRect(), (xRect{0, 0, 30, 10}));
  EXPECT_EQ(linear->findViewById("b")->getLayoutRect(), (xRect{30, 0, 70, 25}));
  // The stray child's width was left over for the weighted one.
  EXPECT_EQ(linear->findViewById("weighted")->getLayoutRect(), (xRect{70, 0, 130, 5}));
  EXPECT_TRUE(gone->getLayoutRect().isEmpty());
  EXPECT_TRUE(stray->getLayoutRect().isEmpty());
  EXPECT_GE(log_.count("linear:stray isn't had LinearLayoutParams", xLogWarning), 1);
  // The unique_ptr frees the view at the end of the test, so it must leave the tree first or the
  // layout would keep a dangling pointer.
  linear->popup_child(stray.get());

  // The same in a frame.
  xView* frameStray = makeView("frameStray", 10, 10);
  linear->addChildView(frameStray);
  linear->popup_child(frameStray);
  root->push_child(frameStray);
  xView* frameGone = makeView("frameGone", 900, 900);
  frameGone->m_visibility = xGone;
  root->addChildView(frameGone);
  EXPECT_EQ(root->wrapContentWidth(), 70);  // the linear layout without the stray child
  // Earlier passes also logged, so the log is emptied to count the warnings of the next pass
  // alone.
  log_.clear();
  // The width changes from 300 to 310 so that the root's rectangle changes and its children are
  // placed again.
  layOut(root.get(), 310, 100);
  EXPECT_EQ(log_.count("root:frameStray isn't had FrameLayoutParams", xLogWarning), 1);
  EXPECT_TRUE(frameStray->getLayoutRect().isEmpty());
  EXPECT_TRUE(frameGone->getLayoutRect().isEmpty());
}

TEST_F(Layouts, WrappedLayoutsMeasureTheirChildren) {
  for (bool horizontal : {true, false}) {
    auto root = makeRoot(kMonitor150);
    auto* linear = makeView<xLinearLayout>("linear", xWrapContent, xWrapContent);
    linear->m_orientation = horizontal ? xHorizontal : xVertical;
    root->addChildView(linear);
    // The box's 40 by 30 is already in pixels and is not scaled, unlike its margins and the sizes
    // of the plain view below.
    auto* box = new FixedBox(40, 30);
    box->m_marginLeft = box->m_marginTop = 2;  // 3 pixels each
    linear->addChildView(box);
    linear->addChildView(makeView("fixed", 20, 10));  // 30 x 15 pixels
    const int widthSum = 43 + 30;
    const int heightSum = 33 + 15;
    // Along the stack the outer sizes add up, 43 + 30 = 73; across it the largest counts, so a
    // vertical layout is as wide as the box with its margin.
    EXPECT_EQ(linear->wrapContentWidth(), horizontal ? widthSum : 43);
    EXPECT_EQ(linear->wrapContentHeight(), horizontal ? 33 : heightSum);
    EXPECT_EQ(root->wrapContentWidth(), linear->getOuterWidth());
  }
}

}  // namespace
}  // namespace views_test
