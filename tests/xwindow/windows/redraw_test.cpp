// Redraw and paint: which views paint which regions, merged per view, one present per window per
// paint event, and the outline of resizable windows.
#include "windows_fixture.h"

#include "xwindow/platform/headless/headless_window.h"

namespace windows_test {
namespace {

constexpr xColor kWhite{0xFFFFFFFF};

class RedrawTest : public WindowsTest {
 protected:
  // A 200 x 100 window at (0, 0) with `a` at (10, 10, 60, 50) and `b` above it at `bRect`,
  // shown, painted once, journal and presents cleared.
  void showTwo(const xRect& bRect, bool bOverlaps, unsigned windowFlags = 0) {
    root = makeRoot("root", {0, 0, 200, 100});
    a = addChild(root, "a", {10, 10, 60, 50});
    b = addChild(root, "b", bRect);
    b->m_bOverlap = bOverlaps;
    if (windowFlags != 0) manager_.createWindow(root, 20, windowFlags, 0, nullptr);
    root->show(xShowActivate);
    run();
    settle();
  }
  void settle() {
    run();
    journal().clear();
    fake(root)->clearPresents();
  }
  std::vector<std::string> paints() { return journalOf("paint"); }

  RecordingView* root = nullptr;
  RecordingView* a = nullptr;
  RecordingView* b = nullptr;
};

TEST_F(RedrawTest, AViewUnderAnOpaqueViewAbovePaintsNothing) {
  showTwo({10, 10, 60, 50}, false);
  manager_.exposeWholeView(a, false);
  EXPECT_TRUE(manager_.pendingWindowEvents().empty());
  EXPECT_FALSE(root->getHostWindow()->hasPendingRedraw());
  run();
  EXPECT_TRUE(paints().empty());
  EXPECT_TRUE(fake(root)->presents().empty());
}

TEST_F(RedrawTest, AViewUnderATranslucentViewPaintsFirstThenTheViewAbove) {
  showTwo({30, 20, 80, 60}, true);
  manager_.exposeWholeView(a, false);
  EXPECT_EQ(manager_.pendingWindowEvents(), (std::vector<int>{7}));
  run();
  EXPECT_EQ(paints(), (std::vector<std::string>{"a:paintBg 10 10 60 50", "a:paintContent 10 10 60 50",
                                                "b:paintBg 30 20 60 50", "b:paintContent 30 20 60 50"}));
  EXPECT_EQ(fake(root)->presents().size(), 1u);
}

TEST_F(RedrawTest, OverlappingExposesOfOneViewPaintItOnceWithTheUnion) {
  showTwo({150, 10, 190, 50}, false);
  a->redrawRect({10, 10, 30, 30});
  a->redrawRect({20, 20, 40, 40});
  ASSERT_EQ(root->getHostWindow()->m_redrawMap.size(), 1u);
  run();
  EXPECT_EQ(paints(), (std::vector<std::string>{"a:paintBg 10 10 40 40", "a:paintContent 10 10 40 40"}));
}

TEST_F(RedrawTest, ExposingATranslucentViewRepaintsWhatLiesBelowItFirst) {
  showTwo({30, 20, 80, 60}, true);
  manager_.exposeWholeView(b, false);
  run();
  // Below b: a (opaque, hides the root there), the root for the rest; then b.
  EXPECT_EQ(journalOf("paintBg"),
            (std::vector<std::string>{"root:paintBg 30 20 80 60", "a:paintBg 30 20 60 50", "b:paintBg 30 20 80 60"}));
}

TEST_F(RedrawTest, HidingAViewRepaintsTheViewsBelowInItsFormerRectangle) {
  showTwo({40, 10, 90, 50}, false);
  b->hide();
  EXPECT_FALSE(b->isAppeared());
  run();
  EXPECT_EQ(journalOf("paintBg"), (std::vector<std::string>{"root:paintBg 60 10 90 50", "a:paintBg 40 10 60 50"}));
}

TEST_F(RedrawTest, PaddingsClipTheContentButNotTheBackground) {
  showTwo({100, 10, 190, 90}, false);
  b->m_paddingLeft = 5;
  b->m_paddingTop = 6;
  b->m_paddingRight = 7;
  b->m_paddingBottom = 8;
  b->invalidate();
  run();
  EXPECT_EQ(paints(), (std::vector<std::string>{"b:paintBg 100 10 190 90", "b:paintContent 105 16 183 82"}));
}

TEST_F(RedrawTest, InvalidatingAViewAloneLeavesTheViewsAboveIt) {
  showTwo({30, 20, 80, 60}, true);
  a->invalidate(false);
  run();
  EXPECT_EQ(journalOf("paintBg"), (std::vector<std::string>{"a:paintBg 10 10 60 50"}));
  journal().clear();
  // With the views above: b blends over the new pixels of a.
  a->invalidate(true);
  run();
  EXPECT_EQ(journalOf("paintBg"), (std::vector<std::string>{"a:paintBg 10 10 60 50", "b:paintBg 30 20 60 50"}));
}

TEST_F(RedrawTest, OnePresentPerWindowPerPaintWithTheBoundingRectangle) {
  // A layered window presents only the bounding rectangle of what was painted.
  showTwo({150, 60, 190, 90}, false, 0x800);
  a->invalidate();
  b->invalidate();
  run();
  ASSERT_EQ(fake(root)->presents().size(), 1u);
  EXPECT_EQ(fake(root)->presents()[0].dirty, (xRect{10, 10, 190, 90}));

  RecordingView* other = makeRoot("other", {300, 0, 400, 100});
  other->show(0);
  run();
  fake(other)->clearPresents();
  fake(root)->clearPresents();
  a->invalidate();
  other->invalidate();
  run();
  EXPECT_EQ(fake(root)->presents().size(), 1u);
  EXPECT_EQ(fake(other)->presents().size(), 1u);
}

TEST_F(RedrawTest, AResizableWindowGetsItsOutlineOnlyWherePaintTouched) {
  root = makeRoot("root", {0, 0, 200, 100});
  a = addChild(root, "a", {0, 0, 50, 40});
  a->m_drawableBg.setColor(kWhite);
  b = addChild(root, "b", {150, 60, 200, 100});
  b->m_drawableBg.setColor(kWhite);
  manager_.createWindow(root, 20, 0x20, 0, nullptr);
  root->show(xShowActivate);
  settle();
  a->invalidate();
  run();
  a->invalidate();
  run();
  ASSERT_EQ(fake(root)->presents().size(), 2u);
  const xPlatform::HeadlessImage& frame = fake(root)->presents()[1].frame;
  // Alpha 38 black over white on the edges a repainted, white inside; b's corner, outlined at
  // the first paint and not painted since, is not darkened again.
  EXPECT_EQ(frame.pixel(0, 20), 0xFFD9D9D9u);
  EXPECT_EQ(frame.pixel(20, 0), 0xFFD9D9D9u);
  EXPECT_EQ(frame.pixel(1, 20), 0xFFFFFFFFu);
  EXPECT_EQ(frame.pixel(199, 80), 0xFFD9D9D9u);
  EXPECT_EQ(frame.pixel(198, 80), 0xFFFFFFFFu);
}

TEST_F(RedrawTest, ANewBufferAfterASizeChangeRepaintsTheWholeWindow) {
  showTwo({150, 60, 190, 90}, false);
  root->getHostWindow()->setWindowRect({0, 0, 300, 120});
  run();
  EXPECT_EQ(journalOf("paintBg").front(), "root:paintBg 0 0 300 120");
  ASSERT_EQ(fake(root)->presents().size(), 1u);
  EXPECT_EQ(fake(root)->presents()[0].frame.width, 300);
}

}  // namespace
}  // namespace windows_test
