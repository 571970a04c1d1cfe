// Widgets in a shown headless window, driven by scripted native input: what reaches the screen is
// read from the fake window's presents.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/xgeometry_print.h"
#include "widgets_fixture.h"
#include "xwindow/platform/headless/headless_window.h"
#include "xwindow/widget/src/overlength_effects.h"
#include "xwindow/widget/src/xAnimationBox.h"
#include "xwindow/widget/src/xButton.h"
#include "xwindow/widget/src/xTextView.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/xWindowObject.h"

namespace widgets_test {
namespace {

constexpr std::uint32_t kNormal = 0xFF202020;
constexpr std::uint32_t kHover = 0xFF0000FF;
constexpr std::uint32_t kPress = 0xFFFF0000;

class Clicks : public xKernel::xSlotHandler {
 public:
  int onSignal(xSignal* /*signal*/, int /*v1*/, void* /*p1*/, int /*v2*/, void* view) {
    ++count;
    last = static_cast<xView*>(view);
    return 0;
  }
  int count = 0;
  xView* last = nullptr;
};

// A 300 x 100 root placed on a monitor by its rectangle alone (it names none), as an application's
// window is: the window finds the monitor and its scale when it is shown.
class OnScreen : public WidgetsTest {
 protected:
  void makeWindow(int screenLeft = 100) {
    roots_.push_back(makeRoot(nullptr, 300, 100));
    root_ = roots_.back().get();
    root_->m_bOverlap = false;
    toRootLayoutParams(root_->getLayoutInParent())->m_rectLogic.setXYWH(screenLeft, 100, 300, 100);
  }
  template <typename Kind>
  Kind* add(const std::string& xml) {
    auto* view = load<Kind>(xml);
    if (view != nullptr) root_->addChildView(view);
    return view;
  }
  void show() {
    showOnScreen(root_);
    ASSERT_NE(fake(), nullptr);
  }
  void run() { ASSERT_TRUE(loop_.runUntilIdle()); }
  xPlatform::HeadlessWindow* fake() {
    xWindowObject* window = root_->getHostWindow();
    return window != nullptr ? loop_.backend().window(window->getHandle()) : nullptr;
  }
  std::uintptr_t handle() { return root_->getHostWindow()->getHandle(); }
  // The pixel at (x, y) of the last frame presented; 0 before any.
  std::uint32_t shownPixel(int x, int y) {
    const auto& presents = fake()->presents();
    return presents.empty() ? 0 : presents.back().frame.pixel(x, y);
  }
  std::size_t presentCount() { return fake()->presents().size(); }

  // The window's root: the last one made. Every root stays until the test ends.
  xFrameLayout* root_ = nullptr;
  std::vector<std::unique_ptr<xFrameLayout>> roots_;
};

// The button's colours as painted in the window follow the native mouse; a click is a press and a
// release over it, reported with the button in the signal's second pointer.
TEST_F(OnScreen, NativeMouseHoversPressesAndClicksAButton) {
  makeWindow();
  auto* button = add<xButton>(R"(<Button id="ok" layout_width="100" layout_height="30" text="ok"
      bgColorNormal="#FF202020" bgColorHover="#FF0000FF" bgColorPress="#FFFF0000"/>)");
  ASSERT_NE(button, nullptr);
  Clicks clicks;
  button->m_signalClicked.connect(&clicks, &Clicks::onSignal);
  show();
  EXPECT_EQ(shownPixel(2, 2), kNormal);
  const std::uint32_t outside = shownPixel(250, 80);
  ASSERT_NE(outside, kNormal);

  struct Step {
    const char* what;
    std::function<void()> input;
    bool hovered, pressed;
    std::uint32_t colour;
    int clicks;
  };
  auto& backend = loop_.backend();
  const Step steps[] = {
      {"move over", [&] { backend.pushMouseMove(handle(), {50, 15}); }, true, false, kHover, 0},
      {"press", [&] { backend.pushMouseDown(handle(), {50, 15}); }, true, true, kPress, 0},
      {"release", [&] { backend.pushMouseUp(handle(), {50, 15}); }, true, false, kHover, 1},
      {"move away", [&] { backend.pushMouseMove(handle(), {250, 80}); }, false, false, kNormal, 1},
  };
  for (const Step& step : steps) {
    const std::size_t before = presentCount();
    step.input();
    run();
    EXPECT_EQ(button->isHovered(), step.hovered) << step.what;
    EXPECT_EQ(button->isPressed(), step.pressed) << step.what;
    ASSERT_GT(presentCount(), before) << step.what;
    EXPECT_EQ(presentCount(), before + 1) << step.what;  // one paint for the change
    EXPECT_EQ(shownPixel(2, 2), step.colour) << step.what;
    EXPECT_EQ(shownPixel(250, 80), outside) << step.what;
    EXPECT_EQ(clicks.count, step.clicks) << step.what;
  }
  EXPECT_EQ(clicks.last, button);
}

// Return on the focused button shows the press while the key is down and the window manager, not
// the button, clicks it once; the focus going elsewhere releases a press held by Return.
TEST_F(OnScreen, ReturnOnTheFocusedButtonAndTheFocusMovingOn) {
  makeWindow();
  auto* first = add<xButton>(R"(<Button id="first" layout_width="100" layout_height="30" focusable="true"
      bgColorNormal="#FF202020" bgColorPress="#FFFF0000"/>)");
  auto* second = add<xButton>(R"(<Button id="second" layout_width="100" layout_height="30" focusable="true"
      layout_marginLeft="150"/>)");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  Clicks clicks;
  first->m_signalClicked.connect(&clicks, &Clicks::onSignal);
  show();
  ASSERT_TRUE(first->hasFocus());

  auto& backend = loop_.backend();
  backend.pushKeyDown(handle(), 13);
  run();
  EXPECT_TRUE(first->isPressed());
  EXPECT_EQ(shownPixel(2, 2), kPress);
  EXPECT_EQ(clicks.count, 1);
  EXPECT_EQ(clicks.last, first);
  backend.pushKeyUp(handle(), 13);
  run();
  EXPECT_FALSE(first->isPressed());
  EXPECT_EQ(shownPixel(2, 2), kNormal);
  EXPECT_EQ(clicks.count, 1);

  backend.pushKeyDown(handle(), 13);
  run();
  ASSERT_TRUE(first->isPressed());
  EXPECT_EQ(clicks.count, 2);
  ASSERT_TRUE(manager_.setFocus_helper(second));
  run();
  EXPECT_TRUE(second->hasFocus());
  EXPECT_FALSE(first->isPressed());
  EXPECT_EQ(shownPixel(2, 2), kNormal);
  // Return now belongs to the second button: the first one neither shows a press nor clicks.
  backend.pushKeyUp(handle(), 13);
  backend.pushKeyDown(handle(), 13);
  run();
  EXPECT_FALSE(first->isPressed());
  EXPECT_TRUE(second->isPressed());
  EXPECT_EQ(clicks.count, 2);
}

// The marquee and the animation run from the window's showing and stop when it is hidden; shown
// again, both start over.
TEST_F(OnScreen, MarqueeAndAnimationRunOnlyWhileShown) {
  makeWindow();
  auto* marquee = add<xTextView>(R"(<TextView layout_width="100" layout_height="20" overlength_style="scroll"
      text="abcdefghijklmnopqrst"/>)");
  auto* box = add<xAnimationBox>(R"(<AnimationBox layout_width="wrap_content" layout_height="wrap_content"
      layout_marginLeft="200" pics="frame1.png,frame2.png,frame3.png" interval="50"/>)");
  ASSERT_NE(marquee, nullptr);
  ASSERT_NE(box, nullptr);
  auto* effect = dynamic_cast<CHorizontalScrollEffect*>(marquee->getOverLengthEffect());
  ASSERT_NE(effect, nullptr);
  EXPECT_FALSE(box->isRunning());

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first showing" : "shown again");
    show();
    EXPECT_TRUE(box->isRunning());
    EXPECT_EQ(box->currentFrame(), 0);
    std::size_t before = presentCount();
    advance(50);
    EXPECT_EQ(box->currentFrame(), 1);
    ASSERT_GT(presentCount(), before);
    const xRect boxRect = box->getVisibleRect();
    EXPECT_EQ(fake()->presents().back().dirty.intersected(boxRect), boxRect);
    advance(1950);
    EXPECT_EQ(effect->offset(), 2);
    before = presentCount();
    advance(300);
    EXPECT_EQ(effect->offset(), 4);
    EXPECT_GT(presentCount(), before);

    ASSERT_TRUE(root_->hide(false));
    run();
    EXPECT_FALSE(box->isRunning());
    EXPECT_EQ(box->currentFrame(), 0);
    EXPECT_EQ(effect->offset(), 0);
    before = presentCount();
    advance(3000);
    EXPECT_EQ(effect->offset(), 0);
    EXPECT_EQ(presentCount(), before);  // nothing drawn while hidden
  }
}

// A new text in a wrap_content label is laid out again and drawn without the test asking.
TEST_F(OnScreen, ANewTextIsLaidOutAgain) {
  makeWindow();
  auto* label = add<xTextView>(R"(<TextView layout_width="wrap_content" layout_height="20" text="abc"/>)");
  ASSERT_NE(label, nullptr);
  show();
  EXPECT_EQ(label->getLayoutRect().width(), 30);
  const std::size_t before = presentCount();
  label->setText("abcdef");
  run();
  EXPECT_EQ(label->getLayoutRect().width(), 60);
  EXPECT_GT(presentCount(), before);
  ASSERT_FALSE(text_.draws().empty());
  EXPECT_EQ(text_.draws().back().text, "abcdef");
}

struct ScaleCase {
  const char* monitor;
  int screenLeft;
  float scale;
  int fontSize;  // textSize 13
};

// A window placed by its rectangle alone gives its widgets the monitor's scale when it is shown:
// pictures are loaded and fonts sized before the first paint, at scale 1 too.
TEST_F(OnScreen, ShowingGivesTheMonitorsScaleToTheWidgets) {
  const ScaleCase cases[] = {{kMonitor100, 100, 1.0f, 13}, {kMonitor150, 2000, 1.5f, 20}};
  for (const ScaleCase& scaleCase : cases) {
    SCOPED_TRACE(scaleCase.monitor);
    makeWindow(scaleCase.screenLeft);
    auto* button = add<xButton>(R"(<Button layout_width="wrap_content" layout_height="wrap_content"
        textSize="13" src="btn_normal.png"/>)");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->statePicture(), nullptr);  // no scale yet: nothing loaded
    show();
    EXPECT_FLOAT_EQ(root_->getHostWindow()->m_scale, scaleCase.scale);
    ASSERT_NE(button->statePicture(), nullptr);
    EXPECT_EQ(button->getFont().size, scaleCase.fontSize);
    // Laid out at the picture's size.
    EXPECT_EQ(button->getLayoutRect().width(), button->statePicture()->image.width());
    EXPECT_EQ(button->getLayoutRect().height(), button->statePicture()->image.height());
  }
}

}  // namespace
}  // namespace widgets_test
