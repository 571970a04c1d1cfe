// The button: state colours and pictures, painting, clicks, Return and focus loss, wrap_content.
#include <memory>
#include <string>

#include "widgets_fixture.h"
#include "xwindow/kernel/xsignal.h"
#include "xwindow/widget/src/xButton.h"

namespace widgets_test {
namespace {

// Counts the emissions of a signal and keeps the last values.
class SignalCounter : public xKernel::xSlotHandler {
 public:
  int onSignal(xSignal* /*signal*/, int value1, void* /*p1*/, int value2, void* /*p2*/) {
    ++count;
    first = value1;
    second = value2;
    return 0;
  }
  int count = 0;
  int first = 0;
  int second = 0;
};

// Builds a button of 40 by 30 under a fresh root and drives it with synthetic mouse, key and focus
// events. The root is replaced by each addButton call, so a test finishes with one button before
// it adds another.
class ButtonTest : public WidgetsTest {
 protected:
  xButton* addButton(const std::string& attributes) {
    root_ = makeRoot(kMonitor100);
    auto* button = load<xButton>("<Button layout_width=\"40\" layout_height=\"30\" " + attributes + "/>");
    if (button == nullptr) return nullptr;
    root_->addChildView(button);
    // Without a layout the button would have no bounds yet, and the tests read pixels at fixed
    // points such as its centre, (20, 15).
    layOut(root_.get());
    return button;
  }
  // Brings the button into the state: pressed by a mouse press, hovered by the mouse entering.
  void setState(xButton* button, bool disabled, bool pressed, bool hovered) {
    // Leaving first clears the hover and the press of the case before, so the cases of a table can
    // share one button. The mouse events come after setDisable because a disabled button is
    // expected to follow the mouse too.
    mouse(button, xEventMouseLeave);
    button->setDisable(disabled);
    if (hovered) mouse(button, xEventMouseEnter);
    if (pressed) mouse(button, xEventMouseDown);
  }

  std::unique_ptr<xFrameLayout> root_;
};

// One row of the state table: the three flags to set, then the background, text colour and picture
// the button must report for them.
struct StateCase {
  bool disabled, pressed, hovered;
  std::uint32_t background;
  std::uint32_t text;
  const char* picture;
};

// Two orders of precedence are fixed here. Background and picture take disabled first, then
// pressed, then hovered, then normal. The text colour takes pressed first, then hovered, then
// disabled, then normal. So a disabled button under the mouse has the disabled background,
// 0x02000002, but the hover text colour, 0xFF0000A3.
TEST_F(ButtonTest, StateTable) {
  xButton* button = addButton(
      R"(bgColorNormal="#01000001" bgColorDisable="#02000002" bgColorPress="#03000003" bgColorHover="#04000004"
         textColor="#FF0000A0" txtColorDisable="#FF0000A1" txtColorPress="#FF0000A2" txtColorHover="#FF0000A3"
         src="btn_normal.png" pixDisable="btn_disable.png" pixPress="btn_press.png" pixHover="btn_hover.png")");
  ASSERT_NE(button, nullptr);
  const StateCase cases[] = {
      {false, false, false, 0x01000001, 0xFF0000A0, "btn_normal.png"},
      {false, false, true, 0x04000004, 0xFF0000A3, "btn_hover.png"},
      {false, true, false, 0x03000003, 0xFF0000A2, "btn_press.png"},
      {false, true, true, 0x03000003, 0xFF0000A2, "btn_press.png"},
      {true, false, false, 0x02000002, 0xFF0000A1, "btn_disable.png"},
      {true, false, true, 0x02000002, 0xFF0000A3, "btn_disable.png"},
      {true, true, false, 0x02000002, 0xFF0000A2, "btn_disable.png"},
      {true, true, true, 0x02000002, 0xFF0000A2, "btn_disable.png"},
  };
  for (const StateCase& c : cases) {
    setState(button, c.disabled, c.pressed, c.hovered);
    // Names the row in a failure message: "101" is disabled, not pressed, hovered.
    const std::string state = std::to_string(c.disabled) + std::to_string(c.pressed) + std::to_string(c.hovered);
    EXPECT_EQ(button->stateBackgroundColor().value, c.background) << state;
    EXPECT_EQ(button->stateTextColor().value, c.text) << state;
    ASSERT_NE(button->statePicture(), nullptr) << state;
    EXPECT_EQ(button->statePicture()->name, c.picture) << state;
  }
}

// One layout with the flags to set and the colour the label must then be drawn in. It is checked
// on the drawn text, not on what the button reports.
struct LabelCase {
  const char* attributes;
  bool disabled, pressed, hovered;
  std::uint32_t text;
};

// A state text colour the layout leaves out never blanks the label: the label keeps the colour the
// button has without that state.
TEST_F(ButtonTest, StateTextColoursNotGivenKeepTheLabel) {
  const char* onlyText = R"(textColor="#FF0000A0")";
  const char* withDisable = R"(textColor="#FF0000A0" txtColorDisable="#FF0000A1")";
  const char* withHover = R"(textColor="#FF0000A0" txtColorHover="#FF0000A3")";
  // A missing colour falls through to the next state that applies. With only a hover colour,
  // pressed and hovered gives 0xFF0000A3, as there is no press colour to win. With only a disabled
  // colour, disabled and hovered gives 0xFF0000A1. If no state that applies has a colour,
  // textColor is used.
  const LabelCase cases[] = {
      {onlyText, false, false, false, 0xFF0000A0}, {onlyText, false, false, true, 0xFF0000A0},
      {onlyText, false, true, false, 0xFF0000A0},  {onlyText, false, true, true, 0xFF0000A0},
      {onlyText, true, false, false, 0xFF0000A0},  {onlyText, true, true, true, 0xFF0000A0},
      {withDisable, true, false, true, 0xFF0000A1}, {withDisable, true, true, false, 0xFF0000A1},
      {withDisable, false, true, true, 0xFF0000A0}, {withHover, false, true, true, 0xFF0000A3},
      {withHover, true, false, true, 0xFF0000A3},   {withHover, true, false, false, 0xFF0000A0},
  };
  for (const LabelCase& c : cases) {
    xButton* button = addButton(std::string(c.attributes) + R"( text="ok")");
    ASSERT_NE(button, nullptr);
    setState(button, c.disabled, c.pressed, c.hovered);
    const std::string state = std::string(c.attributes) + " " + std::to_string(c.disabled) +
                              std::to_string(c.pressed) + std::to_string(c.hovered);
    // Forget earlier draws, so that the single draw expected below is the one from this paint.
    text_.clearDraws();
    paintView(button);
    ASSERT_EQ(text_.draws().size(), 1u) << state;
    EXPECT_EQ(text_.draws()[0].text, "ok") << state;
    EXPECT_EQ(text_.draws()[0].colour.value, c.text) << state;
  }
}

TEST_F(ButtonTest, ResetStateTextColoursFollowALaterTextColour) {
  xButton* button = addButton(R"(text="ok" textColor="#FF0000A0" txtColorHover="#FF0000A3")");
  ASSERT_NE(button, nullptr);
  // Reset drops the hover colour 0xFF0000A3. The colour set afterwards must then hold under the
  // mouse too, with no stale copy of the older text colour showing up.
  button->reset();
  button->setTextColor(xColor{0xFF0000B0});
  mouse(button, xEventMouseEnter);
  EXPECT_EQ(button->stateTextColor().value, 0xFF0000B0u);
}

TEST_F(ButtonTest, OnlyAHoverColourFillsTransparentUntilHovered) {
  xButton* button = addButton(R"(bgColorHover="#FF2040C0")");
  // A colour for one state is enough to count as having a background. In the states without one
  // the fill is 0, fully transparent, so the centre pixel stays empty until the mouse enters.
  EXPECT_TRUE(button->hasBackgroundColor());
  EXPECT_EQ(button->stateBackgroundColor().value, 0u);
  EXPECT_EQ(paintView(button).at(20, 15), 0u);
  mouse(button, xEventMouseEnter);
  EXPECT_EQ(button->stateBackgroundColor().value, 0xFF2040C0u);
  EXPECT_EQ(paintView(button).at(20, 15), 0xFF2040C0u);
}

TEST_F(ButtonTest, BorderIsDrawnOnlyWithABackgroundColour) {
  xButton* plain = addButton(R"(borderColor="#FFFF0000" borderWidth="2")");
  // A border colour and width alone paint not a single pixel.
  EXPECT_EQ(paintView(plain).paintedCount(), 0);
  xButton* filled = addButton(R"(bgColorNormal="#FF00FF00" borderColor="#FFFF0000" borderWidth="2")");
  const surface_test::Snapshot snapshot = paintView(filled);
  // x = 0 lies within the border of width 2 at the left edge; x = 20 is well inside the fill.
  EXPECT_EQ(snapshot.at(0, 15), 0xFFFF0000u);
  EXPECT_EQ(snapshot.at(20, 15), 0xFF00FF00u);
}

TEST_F(ButtonTest, ClicksOnReleaseAfterAPress) {
  xButton* button = addButton(R"(text="ok")");
  SignalCounter clicks;
  button->m_signalClicked.connect(&clicks, &SignalCounter::onSignal);
  // Neither event is handled: a release with no press before it, and a press whose last argument
  // is 2. The latter must not leave the button pressed either.
  EXPECT_FALSE(mouse(button, xEventMouseUp));
  EXPECT_FALSE(mouse(button, xEventMouseDown, 0, 0, 2));
  EXPECT_EQ(clicks.count, 0);
  EXPECT_TRUE(mouse(button, xEventMouseDown));
  EXPECT_TRUE(button->isPressed());
  EXPECT_EQ(clicks.count, 0);
  EXPECT_TRUE(mouse(button, xEventMouseUp));
  EXPECT_FALSE(button->isPressed());
  EXPECT_EQ(clicks.count, 1);
  // Leaving forgets the press: no click.
  mouse(button, xEventMouseEnter);
  mouse(button, xEventMouseDown);
  mouse(button, xEventMouseLeave);
  EXPECT_FALSE(button->isHovered());
  // The release is not handled once the press is forgotten, and the count stays at the 1 from the
  // full click above.
  EXPECT_FALSE(mouse(button, xEventMouseUp));
  EXPECT_EQ(clicks.count, 1);
}

TEST_F(ButtonTest, ReturnShowsThePressButLeavesTheClickToTheWindowManager) {
  xButton* button = addButton(R"(text="ok")");
  SignalCounter clicks;
  button->m_signalClicked.connect(&clicks, &SignalCounter::onSignal);
  EXPECT_FALSE(key(button, xEventKeyDown, 13));
  EXPECT_FALSE(button->isPressed());  // not focused

  showOnScreen(root_.get());
  focus(button, true);
  const int before = presented(root_.get());
  // The press shows, yet the key is reported as not handled, so it stays available to whoever
  // deals with Return. Key down and key up each cost one redraw, and neither emits the clicked
  // signal.
  EXPECT_FALSE(key(button, xEventKeyDown, 13));
  EXPECT_TRUE(button->isPressed());
  EXPECT_EQ(presented(root_.get()), before + 1);
  EXPECT_FALSE(key(button, xEventKeyUp, 13));
  EXPECT_FALSE(button->isPressed());
  EXPECT_EQ(presented(root_.get()), before + 2);
  EXPECT_EQ(clicks.count, 0);
  // The space key, 32, does not press the button even with the focus.
  EXPECT_FALSE(key(button, xEventKeyDown, 32));
  EXPECT_FALSE(button->isPressed());
}

TEST_F(ButtonTest, LosingTheFocusReleasesAPress) {
  xButton* button = addButton(R"(text="ok")");
  showOnScreen(root_.get());
  focus(button, true);
  key(button, xEventKeyDown, 13);
  // Taken after the redraw for the key press, so the one extra presentation below belongs to the
  // release alone.
  const int before = presented(root_.get());
  focus(button, false);
  EXPECT_FALSE(button->isPressed());
  EXPECT_EQ(presented(root_.get()), before + 1);
  focus(button, false);
  EXPECT_EQ(presented(root_.get()), before + 1);  // nothing pressed, nothing to redraw
}

TEST_F(ButtonTest, WrapContentFollowsTheStatePicture) {
  xButton* button = addButton(R"(layout_width="wrap_content" text="abc" src="btn_normal.png"
      pixPress="btn_press.png" pixDisable="btn_disable.png" pixHover="btn_hover.png")");
  // While a picture is shown the size is the picture's, and the text does not count. Each state
  // brings its own size: 16 by 12 normal, 18 by 14 pressed, 20 by 10 disabled.
  EXPECT_EQ(button->wrapContentWidth(), 16);
  EXPECT_EQ(button->wrapContentHeight(), 12);
  mouse(button, xEventMouseDown);
  EXPECT_EQ(button->wrapContentWidth(), 18);
  EXPECT_EQ(button->wrapContentHeight(), 14);
  // The mouse button is still down here; disabled wins over pressed for the size, just as it does
  // for the picture.
  button->setDisable(true);
  EXPECT_EQ(button->wrapContentWidth(), 20);
  EXPECT_EQ(button->wrapContentHeight(), 10);
  button->reset();
  EXPECT_EQ(button->getText(), "");
  EXPECT_EQ(button->statePicture(), nullptr);
  button->setText("abcd");
  // With the pictures gone the width comes from the text: 40 for four characters.
  EXPECT_EQ(button->wrapContentWidth(), 40);  // the text's
}

TEST_F(ButtonTest, ResetOfAPictureButtonAsksForARelayout) {
  xButton* button = addButton(R"(src="btn_normal.png" textColor="#FF0000A0" txtColorHover="#FF0000A3"
      bgColorNormal="#FF101010" borderWidth="2" borderRound="3")");
  ASSERT_NE(button->statePicture(), nullptr);
  showOnScreen(root_.get());
  int before = presented(root_.get());
  button->reset();
  // Picture, background and border all go in one reset, but they cost a single presentation.
  EXPECT_EQ(presented(root_.get()), before + 1);
  EXPECT_EQ(button->statePicture(), nullptr);
  EXPECT_FALSE(button->hasBackgroundColor());
  EXPECT_EQ(button->m_borderWidth, 0);
  EXPECT_EQ(button->m_borderRound, 0);
  mouse(button, xEventMouseEnter);
  // The text colour survives the reset while the hover colour does not, so hovering now gives
  // 0xFF0000A0.
  EXPECT_EQ(button->stateTextColor().value, 0xFF0000A0u);
  // Taken again because the mouse event above may have caused a redraw of its own.
  before = presented(root_.get());
  button->reset();  // nothing shown any more: nothing to lay out
  EXPECT_EQ(presented(root_.get()), before);
}

TEST_F(ButtonTest, PicturesFollowTheScale) {
  // Built by hand, since addButton always uses the 100 % monitor and a fixed size.
  root_ = makeRoot(kMonitor150);
  auto* button = load<xButton>(R"(<Button src="btn_normal.png"/>)");
  root_->addChildView(button);
  // Only a picture for 1:1 exists: it is loaded at 1.5 as it is.
  ASSERT_NE(button->statePicture(), nullptr);
  button->setSrc("picture.png");
  ASSERT_NE(button->statePicture(), nullptr);
  EXPECT_EQ(button->statePicture()->image.width(), 24);
  // A name that cannot be loaded clears the picture; the one shown before is not kept.
  button->setSrc("missing.png");
  EXPECT_EQ(button->statePicture(), nullptr);
}

}  // namespace
}  // namespace widgets_test
