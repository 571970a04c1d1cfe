/*
 * Tells the label tests which widgets to check, in which states and under which picture names, and
 * opens the windows that hold them. A test stores the unchecked choices, opens the main window,
 * clicks the button openerOf() names, if there is one, and only then asks hostView() for the root
 * in which to find the subject's id.
 */
#include "button_labels_fixture.h"

#include "loader_xwin/ini_file.h"
#include "loader_xwin/launcher_main.h"
#include "loader_xwin/main_window.h"
#include "loader_xwin/settings_window.h"
#include "loader_xwin/feedback_widget.h"
#include "xwindow/widget/src/xRadioButton.h"
#include "xwindow/window/xNativeWindow.h"

namespace button_labels {

// Keys stand here without the translation mark, which the colour test puts in front. A radio
// button is unchecked by clicking its sibling, so exit_radio names RadioBtnNoExit; a check box is
// unchecked by a second click, so ask_check names itself.
const std::vector<Subject>& subjects() {
  static const std::vector<Subject> table = {
      {"submit", Host::Feedback, "SubmitBtn", "Submit", 0xFFFFFFFF, nullptr},
      {"change_directory", Host::Feedback, "btnDirectory", "Change Directory", 0xFF10C29B, nullptr},
      {"title_feedback", Host::MainWindow, "btnFeedback", "Feedback", 0xFF10C29B, nullptr},
      {"reset", Host::Settings, "ResetButton", "Reset", 0xFF333333, nullptr},
      {"exit_radio", Host::Settings, "RadioBtnExit", "Exit app", 0xFF333333, "RadioBtnNoExit"},
      {"ask_check", Host::Settings, "CheckBtnAsk", "Ask when closing", 0xFF333333, "CheckBtnAsk"},
  };
  return table;
}

std::vector<State> statesOf(const Subject& subject) {
  if (subject.uncheckId == nullptr) return {State::Normal, State::Hover, State::Pressed, State::Disabled};
  return {State::Normal, State::Hover, State::Pressed, State::Checked, State::Disabled};
}

const char* nameOf(State state) {
  switch (state) {
    case State::Normal: return "normal";
    case State::Hover: return "hover";
    case State::Pressed: return "pressed";
    case State::Checked: return "checked";
    case State::Disabled: return "disabled";
  }
  return "?";
}

// Subject exit_radio, checked, at 200 gives "label_exit_radio_checked_200", so renaming a subject
// or state also changes which reference picture is looked up.
std::string referenceName(const Subject& subject, State state, int percent) {
  return std::string("label_") + subject.name + "_" + nameOf(state) + "_" + std::to_string(percent);
}

void storeUncheckedChoices() {
  SetUserConfigBool("ExitMode", "bExit", false);
  SetUserConfigBool("ExitMode", "bAsk", false);
}

// Nothing here deletes the window: the caller closes it, as the tests do with CloseAll() followed
// by deleteClosedViews().
CMainWindow* openMainWindow() {
  auto* window = new CMainWindow(MainWindowLinks());
  window->show(xShowToTop | xShowActivate | xShowRestore);
  window->ShowPage(kFailedPage);
  return window;
}

const char* openerOf(Host host) {
  switch (host) {
    case Host::Feedback: return "btnFeedback";
    case Host::Settings: return "btnSetting";
    case Host::MainWindow: return nullptr;
  }
  return nullptr;
}

xView* hostView(CMainWindow& main, Host host) {
  switch (host) {
    case Host::Feedback: return main.feedbackWidget();
    case Host::Settings: return main.settingsWindow();
    case Host::MainWindow: return &main;
  }
  return nullptr;
}

// An xRadioButton answers for itself; for any other view, or an id not found, the settings
// window's exit flag decides, and a root of another type gives false.
bool isChecked(xView& root, const Subject& subject) {
  // The exit choice is the settings window's; a check box holds its own state.
  if (auto* radio = dynamic_cast<xRadioButton*>(root.findViewById(subject.id))) return radio->isChecked();
  auto* settings = dynamic_cast<SettingsWindow*>(&root);
  return settings != nullptr && settings->exitFlag();
}

}  // namespace button_labels
