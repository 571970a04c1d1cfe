// The labels of the application's buttons, radio buttons and check boxes in every state they have
// (normal, hover, pressed, checked, disabled), in the windows the program shows them in, brought
// into each state by the pointer through the headless window system: the label is drawn in the
// colour its layout gives (recorded text draws), and the button looks as its reference picture
// at scales 1 and 2 (pinned fonts, the program's font families). The X server test compares the
// screen with the same pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "button_labels_fixture.h"
#include "loader_xwin/main_station.h"
#include "loader_xwin/main_window.h"
#include "loader_xwin/translation.h"
#include "settings_fixture.h"
#include "support/image_compare.h"
#include "xwindow/kernel/text_renderer.h"
#include "xwindow/window/xWindowObject.h"

namespace settings_test {
namespace {

using button_labels::Host;
using button_labels::State;

// The label drawn whole, or cut short with "..." where the button is too narrow for it.
bool isLabelOrItsElision(const std::string& drawn, const std::string& label) {
  const std::string ellipsis = "...";
  if (drawn == label) return true;
  if (drawn.size() <= ellipsis.size() || drawn.compare(drawn.size() - ellipsis.size(), ellipsis.size(), ellipsis) != 0) {
    return false;
  }
  const std::size_t kept = drawn.size() - ellipsis.size();
  return kept < label.size() && label.compare(0, kept, drawn, 0, kept) == 0;
}
using button_labels::Subject;

// A point of each window that no button covers (its title row's left end).
constexpr xPoint kAside{2, 2};

xPoint middleOf(xView* view) {
  const xRect rect = view->getLayoutRect();
  return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

class ButtonLabelsTest : public SettingsTest {
 protected:
  explicit ButtonLabelsTest(Text text) : SettingsTest(text), savedFamily_(defaultFontFamily()) {
    setDefaultFontFamily(CMainStation::kFontFamilies);
  }
  ~ButtonLabelsTest() override { setDefaultFontFamily(savedFamily_); }

  // The main window on the failed page and, through its title button, the subject's window; the
  // subject's view, or null.
  xView* open(const Subject& subject) {
    button_labels::storeUncheckedChoices();
    main_ = button_labels::openMainWindow();
    run();
    if (const char* opener = button_labels::openerOf(subject.host)) click(main_->findViewById(opener));
    host_ = button_labels::hostView(*main_, subject.host);
    return host_ != nullptr ? host_->findViewById(subject.id) : nullptr;
  }
  void closeAll() {
    main_->CloseAll();
    run();
    manager_.deleteClosedViews();
    main_ = nullptr;
    host_ = nullptr;
  }

  void pointAt(xView* view, const xPoint& point) {
    loop_.backend().pushMouseMove(view->getHostWindow()->getHandle(), point);
  }
  // Brings `view` into `state` (the pointer hovers, presses or checks it; disabled is its own
  // attribute); undo() takes it back to normal.
  void apply(xView* view, State state) {
    const std::uintptr_t handle = view->getHostWindow()->getHandle();
    switch (state) {
      case State::Normal: break;
      case State::Hover: pointAt(view, middleOf(view)); break;
      case State::Pressed:
        pointAt(view, middleOf(view));
        loop_.backend().pushMouseDown(handle, middleOf(view));
        break;
      case State::Checked:
        click(view);
        pointAt(view, kAside);
        break;
      case State::Disabled: view->setDisable(true); break;
    }
    run();
  }
  void undo(const Subject& subject, xView* view, State state) {
    const std::uintptr_t handle = view->getHostWindow()->getHandle();
    switch (state) {
      case State::Normal: break;
      case State::Hover: pointAt(view, kAside); break;
      case State::Pressed:
        // Released away from the button: no click.
        pointAt(view, kAside);
        loop_.backend().pushMouseUp(handle, kAside);
        break;
      case State::Checked:
        click(host_->findViewById(subject.uncheckId));
        pointAt(view, kAside);
        break;
      case State::Disabled: view->setDisable(false); break;
    }
    run();
  }

  // The whole window of `view` drawn again; its frame.
  const xPlatform::HeadlessImage* paintWindowOf(xView* view) {
    xPlatform::HeadlessWindow* fake = fakeOf(view);
    if (fake == nullptr) return nullptr;
    view->getRootView()->invalidate(true);
    run();
    return fake->presents().empty() ? nullptr : &fake->presents().back().frame;
  }

  CMainWindow* main_ = nullptr;
  xView* host_ = nullptr;

 private:
  std::string savedFamily_;
};

class ButtonLabelColours : public ButtonLabelsTest {
 protected:
  ButtonLabelColours() : ButtonLabelsTest(Text::FixedWidth) {}
};

TEST_F(ButtonLabelColours, EveryStateDrawsTheLabelInTheColourOfItsLayout) {
  for (const Subject& subject : button_labels::subjects()) {
    xView* view = open(subject);
    ASSERT_NE(view, nullptr) << subject.name;
    for (const State state : button_labels::statesOf(subject)) {
      const std::string where = button_labels::referenceName(subject, state, 100);
      apply(view, state);
      if (subject.uncheckId != nullptr) {
        EXPECT_EQ(button_labels::isChecked(*host_, subject), state == State::Checked) << where;
      }
      text_->clearDraws();
      ASSERT_NE(paintWindowOf(view), nullptr) << where;
      int labels = 0;
      for (const testing_support::RecordedText& draw : text_->draws()) {
        if (draw.rect.intersected(view->getLayoutRect()).isEmpty()) continue;
        ++labels;
        EXPECT_TRUE(isLabelOrItsElision(draw.text, TranslateText(std::string(kTranslationMark) + subject.key)))
            << where << " \"" << draw.text << "\"";
        EXPECT_EQ(draw.colour.value, subject.label) << where << " \"" << draw.text << "\"";
      }
      EXPECT_EQ(labels, 1) << where;
      undo(subject, view, state);
    }
    closeAll();
  }
}

class ButtonLabelPictures : public ButtonLabelsTest, public ::testing::WithParamInterface<int> {
 protected:
  ButtonLabelPictures() : ButtonLabelsTest(Text::Pinned) {}
};

TEST_P(ButtonLabelPictures, EveryStateLooksAsItsReference) {
  const int percent = GetParam();
  setScale(static_cast<float>(percent) / 100.0f);
  for (const Subject& subject : button_labels::subjects()) {
    xView* view = open(subject);
    ASSERT_NE(view, nullptr) << subject.name;
    for (const State state : button_labels::statesOf(subject)) {
      const std::string name = button_labels::referenceName(subject, state, percent);
      apply(view, state);
      const xPlatform::HeadlessImage* frame = paintWindowOf(view);
      ASSERT_NE(frame, nullptr) << name;
      const xRect rect = view->getLayoutRect().intersected({0, 0, frame->width, frame->height});
      ASSERT_FALSE(rect.isEmpty()) << name;
      const std::uint32_t* first = frame->pixels.data() + static_cast<std::size_t>(rect.top) * frame->width + rect.left;
      EXPECT_TRUE(testing_support::matchesReference(first, rect.width(), rect.height(), frame->width * 4,
                                                    "loader_xwin", name));
      undo(subject, view, state);
    }
    closeAll();
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, ButtonLabelPictures, ::testing::Values(100, 200),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace settings_test
