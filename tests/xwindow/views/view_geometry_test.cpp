// A view's scale, measurement, layout rectangle, visible rectangle and hit test.
#include <memory>
#include <string>

#include "views_fixture.h"

namespace views_test {
namespace {

class ViewGeometry : public ViewsTest {};

struct ScaleCase {
  const char* monitor;  // of the root; null for none
  float defaultScale;
  float expected;
};

TEST_F(ViewGeometry, ScaleComesFromTheRootsMonitor) {
  const ScaleCase cases[] = {
      {nullptr, 1.0f, 1.0f},      {nullptr, 0.0f, 0.0f},       {"NOSUCH", 1.0f, 1.0f},
      {kMonitorScale0, 1.0f, 1.0f}, {kMonitorScale0, 0.0f, 0.0f}, {kMonitor100, 0.0f, 1.0f},
      {kMonitor125, 1.0f, 1.25f},  {kMonitor150, 0.0f, 1.5f},   {kMonitor200, 1.0f, 2.0f},
  };
  for (const ScaleCase& c : cases) {
    auto root = makeRoot(c.monitor);
    xView* child = makeView<xFrameLayout>("child", 1, 1);
    xView* grandchild = makeView("grandchild", 1, 1);
    root->addChildView(child);
    child->addChildView(grandchild);
    const std::string label = std::string(c.monitor ? c.monitor : "none") + " default " + std::to_string(c.defaultScale);
    EXPECT_FLOAT_EQ(root->getScale(c.defaultScale), c.expected) << label;
    EXPECT_FLOAT_EQ(grandchild->getScale(c.defaultScale), c.expected) << label;
  }
}

struct MeasureCase {
  const char* what;
  const char* monitor;
  int size;     // layout_width and layout_height
  int margin;   // on every side
  int padding;  // on every side
  int expectedMeasure;
  int expectedOuter;
  int expectedCalc;  // in 500 pixels
};

// Sizes are rounded term by term, except that a fixed size with its margins is rounded once.
TEST_F(ViewGeometry, MeasurementRoundsEachTermUnlessOneSumIsRounded) {
  const MeasureCase cases[] = {
      {"fixed at 1.25", kMonitor125, 100, 3, 0, 125, 125 + 4 + 4, 133},
      {"fixed at 1.5, sum rounded once", kMonitor150, 7, 1, 0, 11, 11 + 2 + 2, 14},
      {"fixed without monitor", nullptr, 100, 3, 5, 100, 106, 106},
      {"match_parent", kMonitor150, xMatchParent, 2, 2, 0 + 3 + 3, 6 + 3 + 3, 500},
      {"zero", kMonitor125, 0, 2, 0, 0, 0 + 3 + 3, 5},
  };
  for (const MeasureCase& c : cases) {
    auto root = makeRoot(c.monitor);
    xView* view = makeView("view", c.size, c.size);
    view->m_marginLeft = view->m_marginTop = view->m_marginRight = view->m_marginBottom = c.margin;
    view->m_paddingLeft = view->m_paddingTop = view->m_paddingRight = view->m_paddingBottom = c.padding;
    root->addChildView(view);
    EXPECT_EQ(view->measureWidth(), c.expectedMeasure) << c.what;
    EXPECT_EQ(view->measureHeight(), c.expectedMeasure) << c.what;
    EXPECT_EQ(view->getOuterWidth(), c.expectedOuter) << c.what;
    EXPECT_EQ(view->getOuterHeight(), c.expectedOuter) << c.what;
    EXPECT_EQ(view->calcLayoutWidth(500), c.expectedCalc) << c.what;
    EXPECT_EQ(view->calcLayoutHeight(500), c.expectedCalc) << c.what;
  }
  EXPECT_EQ(log_.count("view layout_width:0 <= 0", xLogWarning), 1);
  EXPECT_EQ(log_.count("view layout_height:0 <= 0", xLogWarning), 1);
  EXPECT_GE(log_.count("view call xView::wrapContentWidth()", xLogWarning), 1);
}

TEST_F(ViewGeometry, CustomAndWrappedSizes) {
  auto root = makeRoot(kMonitor150);
  auto* box = new FixedBox(40, 30);
  box->m_marginLeft = box->m_marginRight = 2;  // 3 pixels each
  auto* wrapper = makeView<xFrameLayout>("wrapper", xWrapContent, xWrapContent);
  wrapper->m_paddingLeft = 3;   // int(5.0) = 5 pixels
  wrapper->m_paddingRight = 5;  // int(8.0) = 8 pixels
  wrapper->addChildView(box);
  root->addChildView(wrapper);

  // A custom size is the view's own; calcLayoutWidth adds no margins to it.
  EXPECT_EQ(box->measureWidth(), 40);
  EXPECT_EQ(box->getOuterWidth(), 46);
  EXPECT_EQ(box->calcLayoutWidth(500), 40);
  EXPECT_EQ(box->calcLayoutHeight(500), 30);
  // wrap_content: the content plus the paddings; with the margins (none) as its layout size.
  EXPECT_EQ(wrapper->wrapContentWidth(), 46);
  EXPECT_EQ(wrapper->measureWidth(), 46 + 5 + 8);
  EXPECT_EQ(wrapper->calcLayoutWidth(500), 59);
  EXPECT_EQ(wrapper->measureHeight(), 30);
}

// Custom sizes come from the first handler that answers, else the style.
class SizingHandler : public xViewHandler {
 public:
  SizingHandler(int priority, bool answers, int width) : xViewHandler(priority), answers_(answers), width_(width) {}
  bool customWidth(xView* /*view*/, int& width) override {
    width = width_;
    return answers_;
  }

 private:
  bool answers_;
  int width_;
};

class SizingStyle : public xStyle {
 public:
  bool customWidth(xView* /*view*/, int& width) override {
    width = 1000;
    return true;
  }
};

TEST_F(ViewGeometry, CustomSizeAsksTheHandlersThenTheStyle) {
  SizingStyle style;
  xView view;
  view.m_width = xCustomSize;
  EXPECT_EQ(view.measureWidth(), 0);
  view.m_pStyle = &style;
  EXPECT_EQ(view.measureWidth(), 1000);
  view.attachHandler(new SizingHandler(1, false, 7));
  EXPECT_EQ(view.measureWidth(), 1000);
  view.attachHandler(new SizingHandler(2, true, 55));
  EXPECT_EQ(view.measureWidth(), 55);
}

class RectCountingView : public xFrameLayout {
 public:
  bool onRectChanged(const xRect& oldRect) override {
    ++changes;
    lastOld = oldRect;
    if (resetRect) m_rectLayout = xRect{};
    return false;
  }
  int changes = 0;
  xRect lastOld;
  bool resetRect = false;
};

TEST_F(ViewGeometry, TheLayoutRectangleIsTheOuterOneLessTheMargins) {
  auto root = makeRoot(kMonitor150);
  auto* view = makeView<RectCountingView>("view", 10, 10);
  view->m_marginLeft = 2;    // 3 pixels
  view->m_marginTop = 4;     // 6
  view->m_marginRight = 1;   // 2
  view->m_marginBottom = 0;
  root->addChildView(view);

  view->setLayoutRect(xRect{10, 20, 110, 220});
  EXPECT_EQ(view->getLayoutRect(), (xRect{13, 26, 108, 220}));
  EXPECT_EQ(view->getLocalRect(), (xRect{0, 0, 95, 194}));
  EXPECT_EQ(view->changes, 1);
  EXPECT_EQ(view->lastOld, xRect{});

  // The same rectangle again is no change, unless the view is on a chain a relayout must lay out.
  view->setLayoutRect(xRect{10, 20, 110, 220});
  EXPECT_EQ(view->changes, 1);
  view->m_bBoundChainMark = true;
  view->setLayoutRect(xRect{10, 20, 110, 220});
  EXPECT_EQ(view->changes, 2);
  EXPECT_FALSE(view->m_bBoundChainMark);
  EXPECT_FALSE(log_.contains("DO not reset m_rectLayout"));

  view->resetRect = true;
  view->setLayoutRect(xRect{0, 0, 50, 50});
  EXPECT_EQ(log_.count("DO not reset m_rectLayout in onRectChanged Id:view", xLogError), 1);
}

TEST_F(ViewGeometry, ChildrenAreLaidOutInTheContentRectangle) {
  auto root = makeRoot(kMonitor150);
  root->m_paddingLeft = root->m_paddingTop = 2;  // 3 pixels
  root->m_paddingRight = root->m_paddingBottom = 4;  // 6 pixels
  xView* child = makeView("child", xMatchParent, xMatchParent);
  root->addChildView(child);
  layOut(root.get(), 300, 150);
  EXPECT_EQ(root->getContentRect(), (xRect{3, 3, 294, 144}));
  EXPECT_EQ(root->getLocalContentRect(), (xRect{3, 3, 294, 144}));
  EXPECT_EQ(child->getLayoutRect(), (xRect{3, 3, 294, 144}));

  // Without a known monitor paddings of the content rectangle count as 0.
  auto bare = makeRoot(nullptr);
  bare->m_paddingLeft = 10;
  xView* bareChild = makeView("bareChild", xMatchParent, xMatchParent);
  bare->addChildView(bareChild);
  layOut(bare.get(), 100, 50);
  EXPECT_EQ(bareChild->getLayoutRect(), (xRect{0, 0, 100, 50}));
}

TEST_F(ViewGeometry, VisibleRectanglesAreCutByAncestorsPaddings) {
  auto root = makeRoot(kMonitor150);
  root->m_paddingLeft = root->m_paddingTop = root->m_paddingRight = root->m_paddingBottom = 10;  // 15 px
  auto* frame = makeView<xFrameLayout>("frame", xMatchParent, xMatchParent);
  frame->m_paddingLeft = frame->m_paddingTop = frame->m_paddingRight = frame->m_paddingBottom = 4;  // 6 px
  auto* big = new FixedBox(400, 400);
  root->addChildView(frame);
  frame->addChildView(big);
  layOut(root.get(), 200, 100);
  EXPECT_EQ(frame->getLayoutRect(), (xRect{15, 15, 185, 85}));
  EXPECT_EQ(big->getLayoutRect(), (xRect{21, 21, 421, 421}));
  EXPECT_EQ(big->getVisibleRect(), (xRect{21, 21, 179, 79}));
  EXPECT_EQ(frame->getVisibleRect(), (xRect{15, 15, 185, 85}));

  // Laid out again elsewhere, the cached rectangle is computed again.
  layOut(root.get(), 100, 100);
  EXPECT_EQ(big->getVisibleRect(), (xRect{21, 21, 79, 79}));

  // A root on no known monitor: the paddings cut at scale 1, though the content rectangle has none.
  auto bare = makeRoot(nullptr);
  bare->m_paddingLeft = bare->m_paddingTop = bare->m_paddingRight = bare->m_paddingBottom = 10;
  xView* child = makeView("child", xMatchParent, xMatchParent);
  bare->addChildView(child);
  layOut(bare.get(), 200, 100);
  EXPECT_EQ(child->getLayoutRect(), (xRect{0, 0, 200, 100}));
  EXPECT_EQ(child->getVisibleRect(), (xRect{10, 10, 190, 90}));
}

struct HitCase {
  xPoint point;
  bool inLayoutArea;   // respAreaType 0
  bool inContentArea;  // respAreaType 1
};

TEST_F(ViewGeometry, HitTestUsesTheResponseAreaWithinTheVisibleRectangle) {
  auto root = makeRoot(kMonitor100);
  root->m_paddingLeft = 20;
  auto* view = makeView("view", 100, 100);
  view->m_paddingLeft = view->m_paddingTop = view->m_paddingRight = view->m_paddingBottom = 10;
  root->addChildView(view);
  layOut(root.get(), 200, 200);
  ASSERT_EQ(view->getLayoutRect(), (xRect{20, 0, 120, 100}));

  const HitCase cases[] = {
      {{25, 5}, true, false},     // in the padding
      {{30, 10}, true, true},     // the content's top-left
      {{109, 89}, true, true},    // the content's last pixel
      {{110, 50}, true, false},   // right of the content
      {{119, 99}, true, false},   // the layout's last pixel
      {{120, 50}, false, false},  // right edge excluded
      {{19, 50}, false, false},   // in the root's padding, outside the view
  };
  for (const HitCase& c : cases) {
    view->m_respAreaType = 0;
    EXPECT_EQ(view->hitTest(c.point), c.inLayoutArea) << c.point.x << "," << c.point.y;
    view->m_respAreaType = 1;
    EXPECT_EQ(view->hitTest(c.point), c.inContentArea) << c.point.x << "," << c.point.y;
  }

  // What an ancestor's padding hides does not respond.
  view->m_width = 190;
  toFrameLayoutParams(view->m_pLayoutInParent.get())->m_gravity = xGravityRight;
  manager_.RelayoutViewGroupContent(root.get());
  ASSERT_EQ(view->getLayoutRect(), (xRect{10, 0, 200, 100}));
  view->m_respAreaType = 0;
  EXPECT_FALSE(view->hitTest(xPoint{15, 50}));
  EXPECT_TRUE(view->hitTest(xPoint{20, 50}));
}

}  // namespace
}  // namespace views_test
