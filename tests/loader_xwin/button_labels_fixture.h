// The application's labelled buttons, radio buttons and check boxes for the label tests, headless
// and on an X server: the window each lives in, its id, its label's key and the colour its layout
// gives the label, and the states it can be in; and the main window as the program makes it, on
// the failed page, whose title buttons open the feedback and settings windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CMainWindow;
class xView;

namespace button_labels {

enum class Host { MainWindow, Feedback, Settings };
enum class State { Normal, Hover, Pressed, Checked, Disabled };

struct Subject {
  const char* name;  // in the reference pictures' names
  Host host;
  const char* id;
  const char* key;      // the label's translation key
  std::uint32_t label;  // the label's colour, the same in every state
  // The view whose click takes the checked state away; null for a plain button.
  const char* uncheckId;
};

const std::vector<Subject>& subjects();
// Normal, hover, pressed, disabled; checked too for a subject that has it.
std::vector<State> statesOf(const Subject& subject);
const char* nameOf(State state);
// "label_<subject>_<state>_<scale in percent>".
std::string referenceName(const Subject& subject, State state, int percent);

// The user's choices "do not exit" and "do not ask" in user.ini (open), so that the exit radio
// button and the check box start unchecked (a fresh user.ini reads both as chosen).
void storeUncheckedChoices();

// The failed page: it shows the title row's feedback and settings buttons.
inline constexpr int kFailedPage = 4;
// The main window with the program's links (pages from the page factory), shown as the station
// shows it, on the failed page.
CMainWindow* openMainWindow();
// The id of the main window's button that opens `host`; null for the main window itself.
const char* openerOf(Host host);
// The root view of `host` once it is open; null before.
xView* hostView(CMainWindow& main, Host host);
// Whether `subject` (one with a checked state) in its window `root` is checked now.
bool isChecked(xView& root, const Subject& subject);

}  // namespace button_labels
