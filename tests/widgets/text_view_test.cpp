// The text view: over-length styles from XML, effect switching, wrap caps, scale changes, the
// effects' gravity and align hints, and wrapped or cut display texts.
#include <functional>
#include <memory>
#include <string>

#include "widgets_fixture.h"
#include "xwindow/widget/src/overlength_effects.h"
#include "xwindow/widget/src/xTextView.h"

namespace widgets_test {
namespace {

// One row of the style table. Id 1 is the ellipsis effect and 2 the scroll effect; the two flags
// tell which effect objects the view holds, whether or not they are current.
struct StyleCase {
  const char* attribute;  // null: no attribute
  int current;            // the current effect's id, 0 for none
  bool ellipsisMade;
  bool scrollMade;
  const char* warning;  // null: none expected
};

// The order of the names does not matter: with both effects listed the ellipsis is current and the
// scroll effect is made as well. Blanks around a name are ignored, and direct_cut leaves no
// current effect even beside scroll. An unknown name is logged and skipped, and if nothing else is
// named the view falls back to the ellipsis, as it does without the attribute.
TEST_F(WidgetsTest, OverLengthStyleTable) {
  const StyleCase cases[] = {
      {"scroll|cut_with_ellipsis", 1, true, true, nullptr},
      {"cut_with_ellipsis|scroll", 1, true, true, nullptr},
      {" scroll | direct_cut ", 0, false, true, nullptr},
      {"direct_cut", 0, false, false, nullptr},
      {nullptr, 1, true, false, nullptr},
      {"bogus|scroll", 2, false, true, "Unknow overlength_type:bogus"},
      {"bogus", 1, true, false, "Unknow overlength_type:bogus"},
  };
  for (const StyleCase& c : cases) {
    // Two rows expect the same warning exactly once, so entries of the row before must not be
    // counted.
    loop_.log().clear();
    std::string xml = "<TextView text=\"abc\"";
    // A null row leaves the attribute out altogether, which is how the default style is reached.
    if (c.attribute != nullptr) xml += std::string(" overlength_style=\"") + c.attribute + "\"";
    xml += "/>";
    std::unique_ptr<xTextView> view(load<xTextView>(xml));
    ASSERT_NE(view, nullptr) << xml;
    COverLengthEffectBase* current = view->getOverLengthEffect();
    EXPECT_EQ(current == nullptr ? 0 : current->id(), c.current) << xml;
    EXPECT_EQ(view->findOverLengthEffect(1) != nullptr, c.ellipsisMade) << xml;
    EXPECT_EQ(view->findOverLengthEffect(2) != nullptr, c.scrollMade) << xml;
    if (c.warning != nullptr) {
      EXPECT_EQ(loop_.log().count(c.warning, 2), 1) << xml;
    }
    EXPECT_FALSE(loop_.log().contains("Unknow attribute")) << xml;
  }
}

// Follows one scroll effect object through several switches. Its pointer stays valid while another
// effect is current, because the view keeps the effects it has made and takes them up again by id.
TEST_F(WidgetsTest, SetOverLengthStyleSwitchesAndKeepsItsEffects) {
  std::unique_ptr<xTextView> view(load<xTextView>(R"(<TextView text="abc" overlength_style="scroll"/>)"));
  COverLengthEffectBase* scroll = view->getOverLengthEffect();
  ASSERT_NE(scroll, nullptr);
  // Asking for the id of the effect that is already current changes nothing and reports false.
  EXPECT_FALSE(view->setOverLengthStyle(2));
  EXPECT_EQ(view->getOverLengthEffect(), scroll);

  EXPECT_TRUE(view->setOverLengthStyle(1));
  EXPECT_EQ(view->getOverLengthEffect()->id(), 1);
  EXPECT_EQ(view->getOverLengthEffect()->host(), view.get());
  EXPECT_TRUE(view->setOverLengthStyle(2));
  EXPECT_EQ(view->getOverLengthEffect(), scroll);  // the same object again
  EXPECT_TRUE(view->setOverLengthStyle(0));
  EXPECT_EQ(view->getOverLengthEffect(), nullptr);
  // Style 0 reports true even when no effect is current, unlike a repeated effect id.
  EXPECT_TRUE(view->setOverLengthStyle(0));
  EXPECT_TRUE(view->setOverLengthStyle(99));  // unknown to the registry: no effect
  EXPECT_EQ(view->getOverLengthEffect(), nullptr);
}

struct WrapLimitCase {
  const char* monitor;
  const char* attributes;
  int width;
};

// The cap is scaled by the monitor: 100 x 1.5 = 150 px, against 100 px at scale 1. Without a cap
// the text keeps its 30 x 10 = 300 px. With a fixed layout_width the cap is not applied; the 300
// px there equal both the text's width and 200 x 1.5.
TEST_F(WidgetsTest, WrapLimitedCapsTheWrapContentWidthInDevicePixels) {
  // 30 units of 10 px.
  const WrapLimitCase cases[] = {
      {kMonitor150, R"(layout_width="wrap_content" wraplimited="100")", 150},
      {kMonitor100, R"(layout_width="wrap_content" wraplimited="100")", 100},
      {kMonitor150, R"(layout_width="wrap_content")", 300},
      {kMonitor150, R"(layout_width="200" wraplimited="100")", 300},
  };
  for (const WrapLimitCase& c : cases) {
    auto root = makeRoot(c.monitor);
    auto* view = load<xTextView>(std::string("<TextView text=\"abcdefghijklmnopqrstuvwxyzabcd\" ") + c.attributes +
                                 "/>");
    // The monitor is named on the root, so the view has to be in the tree before its width is
    // read.
    root->addChildView(view);
    EXPECT_EQ(view->wrapContentWidth(), c.width) << c.monitor << " " << c.attributes;
  }
}

// Twenty units in 50 px wrap to five a line, hence the four lines.
TEST_F(WidgetsTest, WrapLimitedHeightCapsAWrappedHeight) {
  auto root = makeRoot(kMonitor100);
  auto* view = load<xTextView>(R"(<TextView text="abcdefghijklmnopqrst" multiline="true"
      layout_width="50" layout_height="wrap_content" textSize="10" wraplimitedHeight="25"/>)");
  root->addChildView(view);
  EXPECT_EQ(view->wrapContentHeight(), 25);  // four lines of 10 px, capped
  // A limit of -1 lifts the cap, and the next call gives the full 4 x 10 = 40 px.
  view->setWrapLimitedHeight(-1);
  EXPECT_EQ(view->wrapContentHeight(), 40);
}

// The new scale comes first and the old one second. The result tells whether the font size
// changed, so a caller sees false both for a refused scale and for one that rounds to the same
// size.
TEST_F(WidgetsTest, ScaleChangesWithinTheEpsilonAreIgnored) {
  std::unique_ptr<xTextView> view(load<xTextView>(R"(<TextView text="abc" textSize="13"/>)"));
  EXPECT_FALSE(view->onScaleChanged(1.0f, 0.0f));  // the font keeps its size
  EXPECT_EQ(view->getFont().size, 13);
  EXPECT_FALSE(view->onScaleChanged(1.000001f, 1.0f));
  // A new scale of 0 is refused, so the font cannot shrink to nothing.
  EXPECT_FALSE(view->onScaleChanged(0.0f, 1.0f));
  EXPECT_TRUE(view->onScaleChanged(1.5f, 1.0f));
  EXPECT_EQ(view->getFont().size, 20);  // 19.5 rounded half up
  // 13 x 1.51 = 19.63 also rounds to 20.
  EXPECT_FALSE(view->onScaleChanged(1.51f, 1.5f));  // the same font size
}

// One row of the hint table. The style is pasted between the quotes of overlength_style, so a row
// can close the quote and add a further attribute, as the one with scroll_direction does.
struct HintCase {
  const char* style;
  const char* gravity;
  const char* text;
  int gravityBits;
  int align;
};

// Twenty units need 200 px in a view of 100, while "abc" needs 30. Only the scroll effect replaces
// the centred gravity and align, and only for the long text; scroll_direction changes which
// gravity it gives. The ellipsis effect leaves both as set even when the text overflows.
TEST_F(WidgetsTest, EffectsOverrideGravityAndAlignOnlyWhileTheTextOverflows) {
  const HintCase cases[] = {
      {"scroll", "center", "abcdefghijklmnopqrst", 0x21, 1},
      {"scroll", "center", "abc", 0x22, 2},
      {"scroll\" scroll_direction=\"2", "center", "abcdefghijklmnopqrst", 0x24, 1},
      {"cut_with_ellipsis", "center", "abcdefghijklmnopqrst", 0x22, 2},
  };
  for (const HintCase& c : cases) {
    auto root = makeRoot(kMonitor100);
    auto* view = load<xTextView>(std::string("<TextView layout_width=\"100\" layout_height=\"20\" align=\"center_horizontal\" "
                                             "overlength_style=\"") +
                                 c.style + "\" gravity=\"" + c.gravity + "\" text=\"" + c.text + "\"/>");
    ASSERT_NE(view, nullptr) << c.style;
    root->addChildView(view);
    // Whether the text overflows depends on the width the layout gives the view, so the hints are
    // read after it.
    layOut(root.get());
    EXPECT_EQ(view->getEffectiveGravity(), c.gravityBits) << c.style << " " << c.text;
    EXPECT_EQ(view->getEffectiveAlign(), c.align) << c.style << " " << c.text;
  }
}

// "abcdefghij" is too wide for 50 px, so the text is wrapped and its empty line goes. In the
// second text each line fits, nothing is wrapped and the empty line stays.
TEST_F(WidgetsTest, MultilineTextWrapsAndDropsEmptyLinesOnlyWhenWrapping) {
  auto root = makeRoot(kMonitor100);
  auto* view = load<xTextView>(R"(<TextView layout_width="50" layout_height="100" multiline="true"
      overlength_style="direct_cut"/>)");
  root->addChildView(view);
  layOut(root.get());
  view->setText("abcdefghij\n\nklmno");
  EXPECT_EQ(view->getDisplayText(), "abcde\nfghij\nklmno");
  view->setText("abc\n\nde");
  EXPECT_EQ(view->getDisplayText(), "abc\n\nde");
}

TEST_F(WidgetsTest, TextChangesEmitAndAskForARelayout) {
  auto root = makeRoot(kMonitor100);
  auto* view = load<xTextView>(R"(<TextView layout_width="wrap_content" layout_height="20" text="abc"
      overlength_style="direct_cut"/>)");
  root->addChildView(view);
  showOnScreen(root.get());
  // Reading the count also runs the loop until idle, so frames still pending from showing the
  // window are part of the baseline.
  const int before = presented(root.get());
  view->setText("abc");
  EXPECT_EQ(presented(root.get()), before);
  // A hex escape takes in every hex digit that follows it; the letter after \x80 must not be one,
  // or it would become part of the escape.
  view->setText("\xF0\x9F\x98\x80x");  // an emoji outside the BMP stays one character
  EXPECT_EQ(presented(root.get()), before + 1);
  EXPECT_EQ(view->getLayoutRect().width(), 30);  // laid out again
  EXPECT_EQ(view->getText(), "\xF0\x9F\x98\x80x");
  EXPECT_EQ(view->getDisplayText(), "\xF0\x9F\x98\x80x");
  EXPECT_EQ(view->getTextSize().x, 30);  // two units and one
}

// Counts the spare notification, which nothing of the view may send.
class SpareCountingTextView : public xTextView {
 public:
  void onSpareNotify() override { ++notified; }
  int notified = 0;
};

// Runs the view's operations one after another on a single shown view. The order matters: the
// marquee steps need the scroll effect set just before them, and later steps work on the state
// left by earlier ones.
TEST_F(WidgetsTest, NoOperationOfTheViewSendsTheSpareNotification) {
  auto root = makeRoot(kMonitor100);
  auto* view = new SpareCountingTextView();
  view->m_width = 50;
  view->m_height = 20;
  root->addChildView(view);
  showOnScreen(root.get());
  struct Step {
    const char* name;
    std::function<void()> run;
  };
  const Step steps[] = {
      {"setText", [&] { view->setText("a text too long for its view"); }},
      {"updateText", [&] { view->updateText("another text too long for it"); }},
      {"setTextColor", [&] { view->setTextColor(xColor(0xFF102030)); }},
      {"scroll effect", [&] { view->setOverLengthStyle(2); }},
      {"marquee steps", [&] { advance(3000, 100); }},
      {"ellipsis effect", [&] { view->setOverLengthStyle(1); }},
      {"setTextRect", [&] { view->setTextRect({0, 0, 30, 20}); }},
      {"multiline", [&] { view->setMultiline(true); }},
      {"scale change", [&] { view->onScaleChanged(1.5f, 1.0f); }},
      {"hide and show", [&] {
         view->hide(false);
         view->show(0);
       }},
      {"paint", [&] { paintView(view); }},
  };
  // The counter is never reset, so the first step that fails is the one that sent the
  // notification; those after it would fail too.
  for (const Step& step : steps) {
    step.run();
    // Called for its side effect: it runs the loop until idle, so that work the step has posted is
    // done before the counter is checked.
    presented(root.get());
    EXPECT_EQ(view->notified, 0) << step.name;
  }
}

}  // namespace
}  // namespace widgets_test
