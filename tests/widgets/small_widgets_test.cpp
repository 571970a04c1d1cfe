// The image view, the progress bar and the radio button.
#include <memory>
#include <string>

#include "widgets_fixture.h"
#include "xwindow/kernel/xsignal.h"
#include "xwindow/widget/src/xImageView.h"
#include "xwindow/widget/src/xProgressBar.h"
#include "xwindow/widget/src/xRadioButton.h"

namespace widgets_test {
namespace {

// Checks the image view, the progress bar and the radio button by their sizes, painted pixels,
// recorded text draws and signals. Most tests go through SmallWidgets::add, which loads one widget
// from XML into a new root, lays it out and returns it; the test then changes its state and paints
// it or reads it back. ValueRecorder collects what the progress bar signals, so that silent
// changes can be told from announced ones. The expected text sizes rest on a fixed 10 px per
// letter and 12 px for the ellipsis.
class ValueRecorder : public xKernel::xSlotHandler {
 public:
  // Stores the pair as new value, then old value; the expected lists must use the same order.
  int onValue(xSignal* /*signal*/, int newValue, void* /*p1*/, int oldValue, void* /*p2*/) {
    values.emplace_back(newValue, oldValue);
    return 0;
  }
  std::vector<std::pair<int, int>> values;
};

class SmallWidgets : public WidgetsTest {
 protected:
  // Returns null if the XML does not yield a Kind. root_ owns the tree and is replaced by each
  // call, so a widget from an earlier call must not be used afterwards.
  template <typename Kind>
  Kind* add(const std::string& xml, const char* monitor = kMonitor100) {
    root_ = makeRoot(monitor);
    auto* view = load<Kind>(xml);
    if (view == nullptr) return nullptr;
    root_->addChildView(view);
    layOut(root_.get());
    return view;
  }
  std::unique_ptr<xFrameLayout> root_;
};

TEST_F(SmallWidgets, ImageViewShowsItsPictureAtItsSize) {
  auto* image = add<xImageView>(R"(<ImageView layout_width="wrap_content" layout_height="wrap_content"
      src="picture.png"/>)");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->wrapContentWidth(), 24);
  EXPECT_EQ(image->wrapContentHeight(), 16);
  EXPECT_EQ(image->getLayoutRect().width(), 24);
  const surface_test::Snapshot snapshot = paintView(image);
  EXPECT_EQ(snapshot.at(0, 0), 0xFF141414u);  // the picture's border
  EXPECT_EQ(snapshot.at(10, 8), 0xFFDC8C14u);
  showOnScreen(root_.get());
  // The wanted size changes at once, but the layout rect follows only when the window is next
  // presented, which is why presented() comes before the second width check.
  EXPECT_TRUE(image->setSrc("frame1.png"));
  EXPECT_EQ(image->wrapContentWidth(), 12);
  presented(root_.get());
  EXPECT_EQ(image->getLayoutRect().width(), 12);  // laid out again at the new picture's size

  // Without a current window manager setSrc cannot load the picture and returns false. The
  // fixture's manager must be put back for whatever runs after this.
  setCurrentWindowManager(nullptr);
  xImageView loose;
  EXPECT_FALSE(loose.setSrc("picture.png"));
  setCurrentWindowManager(&manager_);
}

TEST_F(SmallWidgets, ProgressValueIsClampedAndSignalled) {
  auto* bar = add<xProgressBar>(R"(<ProgressBar layout_width="200" layout_height="10" bar="#FF10C29B"/>)");
  ASSERT_NE(bar, nullptr);
  ValueRecorder recorder;
  bar->m_signalValueChanged.connect(&recorder, &ValueRecorder::onValue);
  // 150 is cut to the range of 100, which fills the whole 200 px. Setting 100 again returns false
  // because the clamped value does not change.
  EXPECT_TRUE(bar->setValue(150, true));
  EXPECT_EQ(bar->value(), 100);
  EXPECT_EQ(bar->barLength(), 200);
  EXPECT_FALSE(bar->setValue(100, true));
  EXPECT_TRUE(bar->setValue(1, false));
  // 1 / 100 of 200 px: the length is computed in floating point, not from the integer ratio.
  EXPECT_EQ(bar->barLength(), 2);
  EXPECT_TRUE(bar->setValue(-4, true));
  EXPECT_EQ(bar->value(), 0);
  // Two pairs for three changes: the step to 1 was made with false and sends no signal. It still
  // counts as the old value in the last pair, and -4 arrives as 0.
  const std::vector<std::pair<int, int>> expected = {{100, 0}, {0, 1}};
  EXPECT_EQ(recorder.values, expected);
}

TEST_F(SmallWidgets, ProgressColourTrackIsAnOutlineAndTheBarFills) {
  auto* bar = add<xProgressBar>(R"(<ProgressBar layout_width="200" layout_height="11" bg="#FF808080"
      bar="#FF10C29B"/>)");
  // A quarter of 200 px is 50, so x 20 lies inside the bar and x 60 outside it.
  bar->setValue(25, false);
  const surface_test::Snapshot snapshot = paintView(bar);
  EXPECT_EQ(snapshot.at(100, 0), 0xFF808080u);   // the track's top edge
  EXPECT_EQ(snapshot.at(100, 5), 0u);            // inside the track: nothing
  EXPECT_EQ(snapshot.at(20, 5), 0xFF10C29Bu);    // the bar over the first quarter
  EXPECT_EQ(snapshot.at(60, 5), 0u);
}

TEST_F(SmallWidgets, ProgressPicturesAreCentredAtTheirHeight) {
  auto* bar = add<xProgressBar>(R"(<ProgressBar layout_width="40" layout_height="10" bg="track.png" bar="bar.png"/>)");
  // The 6 px track is centred in 10 px and covers rows 2 to 7; the 4 px bar covers rows 3 to 6.
  // Half of the 40 px width is 20, so in row 4 x 10 shows the bar and x 30 the track.
  bar->setValue(50, false);
  const surface_test::Snapshot snapshot = paintView(bar);
  EXPECT_EQ(snapshot.at(30, 1), 0u);            // above the 6 px track
  EXPECT_EQ(snapshot.at(30, 2), 0xFFC8C8C8u);   // the track
  EXPECT_EQ(snapshot.at(10, 4), 0xFF10C29Bu);   // the 4 px bar over half the width
  EXPECT_EQ(snapshot.at(30, 4), 0xFFC8C8C8u);
}

TEST_F(SmallWidgets, ProgressRangeOfZeroOrLessShowsNothing) {
  // With such a range setValue refuses every change tried here, and painting leaves out even the
  // background.
  for (const char* range : {"0", "-3"}) {
    auto* bar = add<xProgressBar>(std::string(R"(<ProgressBar layout_width="200" layout_height="10" bg="#FF808080"
        bar="#FF10C29B" range=")") + range + "\"/>");
    ASSERT_NE(bar, nullptr) << range;
    EXPECT_EQ(bar->barLength(), 0) << range;
    EXPECT_FALSE(bar->setValue(10, true)) << range;
    EXPECT_EQ(paintView(bar).paintedCount(), 0) << range;
  }
}

TEST_F(SmallWidgets, RadioButtonsToggleEachByItself) {
  root_ = makeRoot(kMonitor100);
  ASSERT_TRUE(root_->loadLayout("radios.xml"));
  auto* first = dynamic_cast<xRadioButton*>(root_->findViewById("first"));
  auto* second = dynamic_cast<xRadioButton*>(root_->findViewById("second"));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // A release without a press before it is not handled and toggles nothing; the pair of press and
  // release does.
  EXPECT_FALSE(mouse(first, xEventMouseUp));
  EXPECT_TRUE(mouse(first, xEventMouseDown));
  EXPECT_TRUE(mouse(first, xEventMouseUp));
  EXPECT_TRUE(first->isChecked());
  EXPECT_FALSE(second->isChecked());
  // Checking the second button leaves the first one checked, and a further click on the first
  // unchecks it. The buttons do not act as a group.
  mouse(second, xEventMouseDown);
  mouse(second, xEventMouseUp);
  EXPECT_TRUE(first->isChecked());
  EXPECT_TRUE(second->isChecked());
  mouse(first, xEventMouseDown);
  mouse(first, xEventMouseUp);
  EXPECT_FALSE(first->isChecked());
  EXPECT_TRUE(second->isChecked());
}

struct RadioPictureCase {
  bool checked;
  bool hovered;
  const char* picture;
};

TEST_F(SmallWidgets, RadioPictureFollowsCheckAndHover) {
  auto* radio = add<xRadioButton>(R"(<RadioButton on="radio_on.png" off="radio_off.png"
      pixHoverOn="radio_on_hover.png" pixHoverOff="radio_off_hover.png" rcIcon="0,0,16,16"/>)");
  const RadioPictureCase cases[] = {
      {false, false, "radio_off.png"},
      {false, true, "radio_off_hover.png"},
      {true, false, "radio_on.png"},
      {true, true, "radio_on_hover.png"},
  };
  for (const RadioPictureCase& c : cases) {
    // The leave event clears the hover left by the previous case; setChecked would not do that.
    mouse(radio, xEventMouseLeave);
    radio->setChecked(c.checked);
    if (c.hovered) mouse(radio, xEventMouseEnter);
    ASSERT_NE(radio->statePicture(), nullptr);
    EXPECT_EQ(radio->statePicture()->name, c.picture) << c.checked << c.hovered;
  }
  // With only an off picture given, the checked state falls back to it instead of having none.
  auto* offOnly = add<xRadioButton>(R"(<RadioButton off="radio_off.png"/>)");
  offOnly->setChecked(true);
  ASSERT_NE(offOnly->statePicture(), nullptr);
  EXPECT_EQ(offOnly->statePicture()->name, "radio_off.png");
}

// Without a text colour the label is drawn in opaque black, as a text view's, in every state.
TEST_F(SmallWidgets, RadioLabelWithoutATextColourIsBlackInEveryState) {
  auto* radio = add<xRadioButton>(R"(<RadioButton layout_width="100" layout_height="20" rcText="20,0,80,20"
      text="abc"/>)");
  ASSERT_NE(radio, nullptr);
  for (const bool checked : {false, true}) {
    for (const bool hovered : {false, true}) {
      mouse(radio, xEventMouseLeave);
      radio->setChecked(checked);
      if (hovered) mouse(radio, xEventMouseEnter);
      // Drops the draws of the previous round, so that exactly one is expected in each of the four
      // states.
      text_.clearDraws();
      paintView(radio);
      ASSERT_EQ(text_.draws().size(), 1u) << checked << hovered;
      EXPECT_EQ(text_.draws()[0].colour.value, 0xFF000000u) << checked << hovered;
    }
  }
}

TEST_F(SmallWidgets, RadioTextIsElidedToItsRectangle) {
  // The four numbers of rcText are left, top, width and height: the text has 40 px from x 20 on.
  // "ab..." needs 32 px, and a third letter would make 42.
  auto* radio = add<xRadioButton>(R"(<RadioButton layout_width="100" layout_height="20" rcText="20,0,40,20"
      text="abcdefgh" textColor="#FF112233"/>)");
  paintView(radio);
  ASSERT_EQ(text_.draws().size(), 1u);
  EXPECT_EQ(text_.draws()[0].text, "ab...");
  EXPECT_EQ(text_.draws()[0].rect.left, 20);
  EXPECT_EQ(text_.draws()[0].colour.value, 0xFF112233u);
}

TEST_F(SmallWidgets, RadioFitTextRectFollowsTheTextAtItsScale) {
  auto* radio = add<xRadioButton>(R"(<RadioButton layout_width="wrap_content" layout_height="20"
      rcIcon="0,0,16,16" rcText="20,0,10,20" text="abcdef"/>)",
                                  kMonitor150);
  // 60 px of text + 30 px of left edge = 90 px, 60 logical.
  EXPECT_EQ(radio->m_rcText.right, 60);
  // The rectangle is kept in logical units while the wanted width is in device pixels: 60 * 1.5 =
  // 90. The width of 10 given in the XML is replaced by the text's.
  EXPECT_EQ(radio->wrapContentWidth(), 90);
  radio->setTranslatedText("abc");
  // A shorter text shrinks the rectangle again: 30 px of text and 30 px of left edge make 60 px,
  // 40 logical.
  EXPECT_EQ(radio->m_rcText.right, 40);
  EXPECT_EQ(radio->getFont().size, 30);
}

}  // namespace
}  // namespace widgets_test
