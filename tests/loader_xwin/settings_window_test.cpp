// The settings window on the headless desktop with the scripted loader: what each control writes
// (user.ini, the loader's configuration and display functions) and what a reopened window and a
// fresh read of user.ini show; the share-method table; the reset box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "loader_xwin/combo_box_drop.h"
#include "loader_xwin/help_addresses.h"
#include "loader_xwin/icon_text_button.h"
#include "loader_xwin/reset_message_box.h"
#include "loader_xwin/settings_window.h"
#include "loader_xwin/tips.h"
#include "loader_xwin/translation.h"
#include "loader_xwin/upload_waiting_widget.h"
#include "settings_fixture.h"
#include "xwindow/platform/headless/headless_window.h"
#include "xwindow/platform/virtual_keys.h"
#include "xwindow/widget/src/xAnimationBox.h"
#include "xwindow/widget/src/xButton.h"
#include "xwindow/widget/src/xComboBox.h"
#include "xwindow/widget/src/xRadioButton.h"
#include "xwindow/widget/src/xTextView.h"
#include "xwindow/window/xWindowObject.h"

namespace settings_test {
namespace {

using Calls = std::vector<std::string>;

// Counts how often a signal it is connected to is emitted; the arguments are ignored.
class Listener : public xKernel::xSlotHandler {
 public:
  int slot(xSignal*, int, void*, int, void*) {
    ++count;
    return 0;
  }
  int count = 0;
};

// A missing view gives a text naming its id, so the comparison fails with a readable message and
// no null pointer is followed.
std::string textOf(xView* root, const char* id) {
  auto* text = dynamic_cast<xTextView*>(root->findViewById(id));
  return text != nullptr ? text->getText() : "<no view " + std::string(id) + ">";
}

// A missing view counts as not gone, so EXPECT_TRUE(gone(...)) also proves that the view exists.
bool gone(xView* root, const char* id) {
  xView* view = root->findViewById(id);
  return view != nullptr && view->m_visibility == xGone;
}

// ---- Language ----

struct LanguageCase {
  const char* name;
  // The opposite of the language chosen, so that the choice is a real change.
  bool startChinese;
  int row;  // 0 Chinese_S, 1 English
  // What "strWebLanguage" must hold in user.ini after the choice.
  const char* written;
  const char* title;
  // Only the words around the number are translated; the number comes from the scripted loader.
  const char* version;
  const char* sn;
  const char* label;       // the "Language" label, re-translated in place
  const char* resetTitle;  // the open reset box's title
  const char* comboText;
};
// Lets the test framework print the case's name in a failure instead of the raw bytes of the
// struct.
void PrintTo(const LanguageCase& c, std::ostream* out) { *out << c.name; }

class SettingsLanguageTest : public SettingsTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(SettingsLanguageTest, ChoosingALanguageWritesItAndReTranslatesEveryOpenWindowAtOnce) {
  const LanguageCase& c = GetParam();
  useLocaleLanguage(c.startChinese);
  api_.version = "1.2.3";
  api_.sn = "ZRB0042";
  SettingsWindow* window = openSettings();
  // The reset box is open during the change, so the test covers a second window besides the one
  // that holds the combo box.
  window->ShowResetBox();
  run();
  ASSERT_NE(window->resetBox(), nullptr);
  // Opening the windows may have called the loader; from here on the records hold only what the
  // choice causes.
  api_.clearRecords();

  choose(window->languageCombo(), c.row);

  EXPECT_EQ(stored("Language", "strWebLanguage"), c.written);
  EXPECT_EQ(stored("Language", "Auto"), "0");
  // The title is checked twice: as the window object keeps it and as the headless window system
  // received it.
  EXPECT_EQ(window->getHostWindow()->title(), c.title);
  EXPECT_EQ(fakeOf(window)->title(), c.title);
  EXPECT_EQ(textOf(window, "VersionText"), c.version);
  EXPECT_EQ(textOf(window, "SnText"), c.sn);
  EXPECT_EQ(textOf(window, "LanguageLabel"), c.label);
  EXPECT_EQ(textOf(window->resetBox(), "ResetBoxTitleText"), c.resetTitle);
  run();
  EXPECT_EQ(window->languageCombo()->comboBox()->getText(), c.comboText);
  EXPECT_TRUE(api_.calls().empty()) << "the language is the window's own";

  closeSettings(window);
  EXPECT_EQ(openWindowCount(), 0u) << "the reset box goes with its window";
  // The locale still names the starting language, so the row and title of the new window can only
  // come from what the choice stored. For English the value is the row as text, "1".
  SettingsWindow* reopened = openSettings();
  EXPECT_EQ(reopened->languageCombo()->getValue(), std::to_string(c.row));
  EXPECT_EQ(reopened->getHostWindow()->title(), c.title);
}

// The Chinese texts are spelled as UTF-8 bytes, so the comparison does not depend on the encoding
// of the source file. The serial number line is the same in both cases.
INSTANTIATE_TEST_SUITE_P(
    Languages, SettingsLanguageTest,
    ::testing::Values(LanguageCase{"English", true, 1, "English", "Settings", "Version: 1.2.3", "SN: ZRB0042",
                                   "Language", "Tips", "English (English)"},
                      LanguageCase{"Chinese", false, 0, "Chinese_S", "\xE8\xAE\xBE\xE7\xBD\xAE",
                                   "\xE7\x89\x88\xE6\x9C\xAC: 1.2.3", "SN: ZRB0042",
                                   "\xE8\xAF\xAD\xE8\xA8\x80", "\xE6\x8F\x90\xE7\xA4\xBA",
                                   "\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87"}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.name); });

// Both ways of setting row 1 without a change are covered: the window selecting it while it fills
// the list, and the user choosing the row that is already current. Neither may leave a key in
// user.ini, since a stored language would from then on override the locale.
TEST_F(SettingsTest, FillingAndSelectingTheLanguageWritesNothingNorDoesChoosingTheCurrentOne) {
  SettingsWindow* window = openSettings();
  ASSERT_NE(window->languageCombo(), nullptr);
  // The items are kept untranslated and the combo box shows the translation: "`?English" appears
  // as "English (English)". Their order gives the row numbers used in LanguageCase.
  EXPECT_EQ(window->languageItems(), (std::vector<std::string>{"`?Chinese_S", "`?English"}));
  EXPECT_EQ(window->languageCombo()->getValue(), "1");
  EXPECT_EQ(window->languageCombo()->comboBox()->getText(), "English (English)");
  choose(window->languageCombo(), 1);
  EXPECT_EQ(stored("Language", "strWebLanguage"), "<none>");
  EXPECT_EQ(stored("Language", "Auto"), "<none>");
}

// ---- Exit mode, check boxes ----

TEST_F(SettingsTest, ExitRadioTwiceWritesOnceAndSwapsTheImages) {
  SettingsWindow* window = openSettings();
  auto* noExit = dynamic_cast<xIconTextButton*>(window->findViewById("RadioBtnNoExit"));
  auto* exit = dynamic_cast<xIconTextButton*>(window->findViewById("RadioBtnExit"));
  ASSERT_NE(noExit, nullptr);
  ASSERT_NE(exit, nullptr);
  // No user.ini: "bExit" reads true.
  EXPECT_TRUE(window->exitFlag());
  // The "pre" picture marks the chosen button and the "nor" picture the other one.
  EXPECT_EQ(exit->m_src.name, "btn_radio_pre.svg");
  EXPECT_EQ(noExit->m_src.name, "btn_radio_nor.svg");

  click(noExit);
  EXPECT_EQ(stored("ExitMode", "bExit"), "false");
  EXPECT_EQ(noExit->m_src.name, "btn_radio_pre.svg");
  // The hover picture has to change with the normal one, or the button under the pointer would go
  // on showing its old state.
  EXPECT_EQ(noExit->m_pixHover.name, "btn_radio_pre.svg");
  EXPECT_EQ(exit->m_src.name, "btn_radio_nor.svg");
  EXPECT_EQ(exit->m_pixHover.name, "btn_radio_nor.svg");

  // Exit is not the chosen button at this point, so this click is a real change and writes "true".
  click(exit);
  const std::string afterFirst = stored("ExitMode", "bExit");
  // A second click on the chosen one: no write (the file is removed to see one).
  ASSERT_EQ(afterFirst, "true");
  ASSERT_EQ(std::remove((GetAppDataPath() + "/config/user.ini").c_str()), 0);
  click(exit);
  EXPECT_EQ(stored("ExitMode", "bExit"), "<none>") << "written again";
  EXPECT_EQ(exit->m_src.name, "btn_radio_pre.svg");
  EXPECT_EQ(noExit->m_src.name, "btn_radio_nor.svg");
}

// One check box: its view id, and the section and key of user.ini that hold its state.
struct CheckCase {
  const char* id;
  const char* section;
  const char* key;
};
void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.id; }

class SettingsCheckBoxTest : public SettingsTest, public ::testing::WithParamInterface<CheckCase> {};

// A missing key reads true, so the clicks write false, true, false. Ending on false matters: the
// reopened window can show an unchecked box only if it read the stored value and did not fall back
// to the default.
TEST_P(SettingsCheckBoxTest, ToggleWritesTheStateAndTheReopenedWindowShowsIt) {
  const CheckCase& c = GetParam();
  SettingsWindow* window = openSettings();
  auto* box = dynamic_cast<xRadioButton*>(window->findViewById(c.id));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isChecked()) << "a missing key reads true";
  click(box);
  EXPECT_EQ(stored(c.section, c.key), "false");
  click(box);
  EXPECT_EQ(stored(c.section, c.key), "true");
  click(box);
  EXPECT_EQ(stored(c.section, c.key), "false");
  closeSettings(window);
  window = openSettings();
  // The earlier pointer went with the first window, so the box is looked up again.
  box = dynamic_cast<xRadioButton*>(window->findViewById(c.id));
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->isChecked());
}

INSTANTIATE_TEST_SUITE_P(Boxes, SettingsCheckBoxTest,
                         ::testing::Values(CheckCase{"CheckBtnAsk", "ExitMode", "bAsk"},
                                           CheckCase{"CheckBtnNoBorderSharing", "SharingScreen", "bNoFrameMode"}));

// This box keeps its state in the loader, not in user.ini, so the test watches the loader's calls.
// The state and the permission are set on the scripted loader before a window is opened.
TEST_F(SettingsTest, AutoUploadIsOnlyStoredThroughTheLoaderAndGoneWithoutPermission) {
  api_.allowUpload = true;
  api_.autoUpload = true;
  SettingsWindow* window = openSettings();
  auto* box = dynamic_cast<xRadioButton*>(window->findViewById("CheckBtnSendDiagnostic"));
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(gone(window, "CheckBtnSendDiagnostic"));
  EXPECT_TRUE(box->isChecked());
  api_.clearRecords();
  click(box);
  click(box);
  click(box);
  // The box starts checked, so three clicks turn it off, on and off, with one call for each click.
  EXPECT_EQ(api_.calls(), (Calls{"setAutoUploadCfg 0", "setAutoUploadCfg 1", "setAutoUploadCfg 0"}));
  EXPECT_FALSE(api_.autoUpload);
  closeSettings(window);
  window = openSettings();
  EXPECT_FALSE(dynamic_cast<xRadioButton*>(window->findViewById("CheckBtnSendDiagnostic"))->isChecked());
  closeSettings(window);

  // Changed while no settings window is open, so the next one meets the missing permission as it
  // is filled. Both the box and its explanation must then be gone.
  api_.allowUpload = false;
  window = openSettings();
  EXPECT_TRUE(gone(window, "CheckBtnSendDiagnostic"));
  EXPECT_TRUE(gone(window, "SendDiagnosticTip"));
}

// ---- Device type: reset button and help ----

struct DeviceCase {
  // The type the scripted loader reports, with the two things that depend on it: whether the reset
  // button is offered and which help address is opened.
  ZRBDeviceType type;
  bool resetButton;
  const char* help;
};
void PrintTo(const DeviceCase& c, std::ostream* out) { *out << "device type " << static_cast<int>(c.type); }

class SettingsDeviceTest : public SettingsTest, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(SettingsDeviceTest, ResetButtonAndHelpPageFollowTheDeviceType) {
  const DeviceCase& c = GetParam();
  api_.deviceType = c.type;
  SettingsWindow* window = openSettings();
  // The two sides are opposites: a case that offers the button expects it not to be gone.
  EXPECT_EQ(gone(window, "ResetButton"), !c.resetButton);
  click(window->findViewById("HelpButton"));
  // Compares the whole list of commands, so exactly one program was started, with the address as
  // its only argument.
  EXPECT_EQ(desktop_.runs(), (std::vector<std::vector<std::string>>{{"xdg-open", c.help}}));
}

// The button and the address vary separately. Only the first type lacks the button, while the
// third and the newest open the page for new devices; an unknown type is treated like the second.
INSTANTIATE_TEST_SUITE_P(Devices, SettingsDeviceTest,
                         ::testing::Values(DeviceCase{ZRBDeviceType::unknown, true, kSettingsHelpOtherDevices},
                                           DeviceCase{ZRBDeviceType::first, false, kSettingsHelpOtherDevices},
                                           DeviceCase{ZRBDeviceType::second, true, kSettingsHelpOtherDevices},
                                           DeviceCase{ZRBDeviceType::third, true, kSettingsHelpNewDevices},
                                           DeviceCase{ZRBDeviceType::newest, true, kSettingsHelpNewDevices}));

TEST_F(SettingsTest, HelpAddressesArePlaceholdersOnTheReservedDomain) {
  for (const char* address : {kSettingsHelpNewDevices, kSettingsHelpOtherDevices}) {
    // rfind with position 0 can match only at the very start, which makes this a test of the
    // prefix.
    EXPECT_EQ(std::string(address).rfind("https://help.example.com/", 0), 0u) << address;
  }
  EXPECT_STRNE(kSettingsHelpNewDevices, kSettingsHelpOtherDevices);
}

TEST_F(SettingsTest, FeedbackButtonEmitsTheRequestAndCloseButtonClosesTheWindow) {
  SettingsWindow* window = openSettings();
  Listener feedback;
  // Connected directly to the window's signal, so the test sees the request itself and needs no
  // feedback window.
  window->m_signalFeedbackRequest.connect(&feedback, &Listener::slot);
  click(window->findViewById("FeedBackButton"));
  EXPECT_EQ(feedback.count, 1);
  // Asking for feedback leaves the settings window open; only the close button below brings the
  // count to 0.
  EXPECT_EQ(openWindowCount(), 1u);
  click(window->findViewById("ButtonClose"));
  EXPECT_EQ(openWindowCount(), 0u);
  // Deletes the window while `feedback` still exists, so the signal goes before the handler
  // connected to it.
  manager_.deleteClosedViews();
}

TEST_F(SettingsTest, TheWindowIsTopMostInItsLayerWithTheTranslatedTitleAndCopyright) {
  SettingsWindow* window = openSettings();
  xPlatform::HeadlessWindow* fake = fakeOf(window);
  ASSERT_NE(fake, nullptr);
  EXPECT_TRUE(fake->isVisible());
  // Both bits of the mask, 0x1000 and 0x20, must be set; the other flags are left open.
  EXPECT_EQ(fake->params().flags & 0x1020u, 0x1020u);
  EXPECT_EQ(fake->title(), "Settings");
  EXPECT_EQ(textOf(window, "CopyRight"), "Copyright \xC2\xA9 Quorvane. All rights reserved.");
  // The waiting view is part of the window from the start and stays hidden until a reset.
  EXPECT_TRUE(gone(window, "ResetWaitting"));
}

// ---- Share method ----

struct ShareCase {
  const char* name;
  // Decides before virtualDisplay: with both true, as in EncodeCloneThenExtend, the items are
  // still "2" and "3".
  bool encode;
  bool virtualDisplay;
  ZRBDisplayMode topology;
  std::vector<std::string> items;  // values offered; empty: the section is gone
  const char* selected;            // the combo's value, "" when nothing is selected
  int chooseRow;                   // -1: no choice
  Calls calls;                     // the loader calls of the choice
  const char* written;             // "ShareMethod" afterwards
  const char* selectedAfter;
};
void PrintTo(const ShareCase& c, std::ostream* out) { *out << c.name; }

class ShareMethodTest : public SettingsTest, public ::testing::WithParamInterface<ShareCase> {};

// Sets up the loader's abilities and topology, then checks in turn the items offered, the
// selection shown and the effect of one choice. Cases without items or without a choice return
// early, after the checks that apply to them.
TEST_P(ShareMethodTest, ItemsSelectionAndWhatAChoiceDoes) {
  const ShareCase& c = GetParam();
  api_.hardwareEncode = c.encode;
  api_.virtualDisplay = c.virtualDisplay;
  api_.displayMode = c.topology;
  SettingsWindow* window = openSettings();
  CComboBoxDrop* combo = window->shareMethodCombo();
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(gone(window, "ShareMethodContent"), c.items.empty());
  if (c.items.empty()) return;
  std::vector<std::string> values;
  // The table is checked against the expected values first, then the combo box against their
  // number, so a failure tells a wrong table from a wrongly filled list.
  for (const auto& item : SettingsWindow::ShareMethodItems(c.encode, c.virtualDisplay)) {
    values.push_back(std::to_string(item.value));
  }
  EXPECT_EQ(values, c.items);
  ASSERT_EQ(combo->comboBox()->getItemCount(), static_cast<int>(c.items.size()));
  const std::string shown = combo->getValue();
  // A value that is not among the items counts as no selection and is compared as "".
  EXPECT_EQ(std::find(c.items.begin(), c.items.end(), shown) != c.items.end() ? shown : "", c.selected);
  if (std::string(c.selected).empty()) {
    EXPECT_EQ(combo->comboBox()->getText(), "");
  }
  if (c.chooseRow < 0) return;
  api_.clearRecords();
  choose(combo, c.chooseRow);
  // The two kinds of sharing leave different traces. With hardware encoding a choice calls
  // setDisplayMode and "ShareMethod" stays missing; with a virtual display it makes no loader call
  // and stores the value.
  EXPECT_EQ(api_.calls(), c.calls);
  EXPECT_EQ(stored("SharingScreen", "ShareMethod"), c.written);
  EXPECT_EQ(combo->getValue(), c.selectedAfter);
}

// The number before the calls is a row, not a value: in the first case extend shows "3", and
// choosing row 0 of {"2", "3"} takes the value "2", which calls setDisplayMode 1.
INSTANTIATE_TEST_SUITE_P(
    Topologies, ShareMethodTest,
    ::testing::Values(
        ShareCase{"EncodeExtendThenDuplicate", true, false, ZRBDisplayMode::extend, {"2", "3"}, "3", 0,
                  {"setDisplayMode 1"}, "<none>", "2"},
        ShareCase{"EncodeCloneThenExtend", true, true, ZRBDisplayMode::clone, {"2", "3"}, "2", 1,
                  {"setDisplayMode 2"}, "<none>", "3"},
        // Nothing current, so the first item can be chosen too.
        ShareCase{"EncodeOneDisplaySelectsNothing", true, false, ZRBDisplayMode::unknown, {"2", "3"}, "", 0,
                  {"setDisplayMode 1"}, "<none>", "2"},
        ShareCase{"VirtualDisplayExtendWritesOne", false, true, ZRBDisplayMode::unknown, {"0", "1"}, "0", 1, {}, "1",
                  "1"},
        ShareCase{"NeitherHasNoSection", false, false, ZRBDisplayMode::unknown, {}, "", -1, {}, "<none>", ""}),
    [](const ::testing::TestParamInfo<ShareCase>& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, WithoutVirtualDisplayAStoredExtendShowsDuplicate) {
  ASSERT_TRUE(SetUserConfigString("SharingScreen", "ShareMethod", "1"));
  api_.virtualDisplay = true;
  // Neither filled nor shown: CurrentShareMethod works from the stored value and the loader's
  // abilities alone.
  SettingsWindow window;
  EXPECT_EQ(window.CurrentShareMethod(), SettingsWindow::kShareVirtualExtend);
  // The stored "1" is untouched; losing the virtual display is enough to turn the answer into
  // duplicate.
  api_.virtualDisplay = false;
  EXPECT_EQ(window.CurrentShareMethod(), SettingsWindow::kShareDuplicate);
  // Only text that reads as the number 1 as a whole means extend. "01" does and gives 1, "1x" has
  // a character left over and gives 0, and so do the empty text and the other numbers.
  for (const char* other : {"", "0", "2", "1x", "01"}) {
    ASSERT_TRUE(SetUserConfigString("SharingScreen", "ShareMethod", other));
    api_.virtualDisplay = true;
    EXPECT_EQ(window.CurrentShareMethod(), std::string(other) == "01" ? 1 : 0) << other;
  }
}

TEST_F(SettingsTest, AnOutsideTopologyChangeReSelectsAtOnce) {
  api_.hardwareEncode = true;
  api_.displayMode = ZRBDisplayMode::extend;
  SettingsWindow* window = openSettings();
  ASSERT_EQ(window->shareMethodCombo()->getValue(), "3");
  // Changed on the loader without telling the window, which still shows "3" until an event makes
  // it look again.
  api_.displayMode = ZRBDisplayMode::clone;
  api_.clearRecords();
  setScale(1.0f);  // the desktop tells its windows of a display change
  // A change of monitors the window hears of through the screen-change event.
  xPlatform::Monitor second;
  second.name = "FAKE-2";
  // Placed directly to the right of the first monitor: x runs from 1920 to 3840.
  second.rect = xRect{1920, 0, 3840, 1080};
  second.workArea = second.rect;
  second.dpiX = second.dpiY = 96;
  xPlatform::Monitor first;
  first.name = "FAKE-1";
  first.rect = xRect{0, 0, 1920, 1080};
  first.workArea = xRect{0, 0, 1920, 1040};
  first.dpiX = first.dpiY = 96;
  first.primary = true;
  // The fixture has a single monitor, so a list of two is a real change and is reported to the
  // window.
  loop_.backend().setMonitors({first, second});
  run();
  // Clone is shown as "2". Re-selecting must not take the path of a user's choice, or the window
  // would set the display mode in answer to a change made elsewhere.
  EXPECT_EQ(window->shareMethodCombo()->getValue(), "2");
  EXPECT_TRUE(api_.calls().empty()) << "a re-selection is no choice";
}

TEST_F(SettingsTest, AFailedShareMethodWriteLeavesTheChoiceShownAsTheUserSetIt) {
  api_.virtualDisplay = true;
  SettingsWindow* window = openSettings();
  CloseUserConfig();  // writes fail from here on
  choose(window->shareMethodCombo(), 1);
  // stored() opens the file by itself, so it still works after the configuration was closed.
  EXPECT_EQ(stored("SharingScreen", "ShareMethod"), "<none>");
  // The selection is not rolled back when the write fails: the combo box shows "1" although
  // nothing was stored.
  EXPECT_EQ(window->shareMethodCombo()->getValue(), "1");
}

// ---- Reset ----

TEST_F(SettingsTest, ResetButtonTwiceOpensOneBox) {
  SettingsWindow* window = openSettings();
  click(window->findViewById("ResetButton"));
  CResetMessageBox* box = window->resetBox();
  ASSERT_NE(box, nullptr);
  click(window->findViewById("ResetButton"));
  // The same pointer and a count of two, the settings window and its box, show that the second
  // click made no new box.
  EXPECT_EQ(window->resetBox(), box);
  EXPECT_EQ(openWindowCount(), 2u);
  xPlatform::HeadlessWindow* fake = fakeOf(box);
  ASSERT_NE(fake, nullptr);
  EXPECT_TRUE(fake->isVisible());
  EXPECT_TRUE(fake->isActive());
  // As with the settings window, only the bits of the mask are required.
  EXPECT_EQ(fake->params().flags & 0x10A0u, 0x10A0u);
  // The box's window must name the settings window as its parent.
  EXPECT_EQ(fake->params().parent, window->getHostWindow()->getHandle());
}

class ResetBoxButtonTest : public SettingsTest, public ::testing::WithParamInterface<const char*> {};

// The parameter is the id of the button that dismisses the box. Opening, dismissing and deleting
// the box must all pass without a loader call.
TEST_P(ResetBoxButtonTest, CancelOrCloseNeverResets) {
  SettingsWindow* window = openSettings();
  api_.clearRecords();
  window->ShowResetBox();
  run();
  ASSERT_NE(window->resetBox(), nullptr);
  click(window->resetBox()->findViewById(GetParam()));
  // Closing only marks the view; this deletes it, and resetBox() must then be null and not point
  // to the deleted box.
  manager_.deleteClosedViews();
  EXPECT_EQ(window->resetBox(), nullptr);
  EXPECT_EQ(openWindowCount(), 1u);
  EXPECT_TRUE(api_.calls().empty());
  // A new request makes a new box.
  window->ShowResetBox();
  run();
  // Compared with null and not with the earlier box: new memory may have the old address, so
  // different pointers could not be relied on.
  EXPECT_NE(window->resetBox(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Buttons, ResetBoxButtonTest, ::testing::Values("btnCancel", "btnClose"));

TEST_F(SettingsTest, ASuccessfulResetLeavesTheWaitingViewUp) {
  api_.resetFactoryResult = true;
  SettingsWindow* window = openSettings();
  window->ShowResetBox();
  run();
  ASSERT_NE(window->resetBox(), nullptr);
  click(window->resetBox()->findViewById("btnReset"));
  manager_.deleteClosedViews();
  // The records were not cleared after the window opened, so this also shows that opening it
  // recorded no loader call.
  EXPECT_EQ(api_.calls(), (Calls{"resetFactory"}));
  EXPECT_EQ(window->resetBox(), nullptr);
  // The waiting view lies inside the settings window and is not a root window, so only one window
  // is counted.
  EXPECT_EQ(openWindowCount(), 1u);
  CFeedbackUploadWaittingWidget* waiting = window->resetWaiting();
  ASSERT_NE(waiting, nullptr);
  EXPECT_TRUE(waiting->isVisible());
  ASSERT_NE(waiting->textView(), nullptr);
  EXPECT_EQ(waiting->textView()->getText(), "Device is resetting, please wait......");
  ASSERT_NE(waiting->animation(), nullptr);
  EXPECT_TRUE(waiting->animation()->isAppeared());
  // The tip belongs to a failed reset and must not appear here.
  EXPECT_EQ(window->popTip(), nullptr);
}

// The waiting view over the resetting window holds its input: no second box, by mouse or by key.
TEST_F(SettingsTest, WhileTheDeviceResetsTheWindowBeneathTakesNoInput) {
  api_.resetFactoryResult = true;
  SettingsWindow* window = openSettings();
  xView* resetButton = window->findViewById("ResetButton");
  ASSERT_NE(resetButton, nullptr);
  // Return clicks a focused button: the focus waits on Reset while its box is open.
  ASSERT_TRUE(manager_.setFocus_helper(resetButton));
  click(resetButton);
  ASSERT_NE(window->resetBox(), nullptr);
  click(window->resetBox()->findViewById("btnReset"));
  manager_.deleteClosedViews();
  ASSERT_EQ(window->resetBox(), nullptr);
  ASSERT_TRUE(window->resetWaiting()->isAppeared());
  auto* ask = dynamic_cast<xRadioButton*>(window->findViewById("CheckBtnAsk"));
  ASSERT_NE(ask, nullptr);
  // Kept to compare with later: the test needs the state to stay the same, whichever it is.
  const bool asked = ask->isChecked();

  // click() aims at the middle of the covered view, so the press lands on the waiting view lying
  // above it.
  click(resetButton);
  click(ask);
  const std::uintptr_t handle = window->getHostWindow()->getHandle();
  // The keys go to the window's handle, so they reach whatever holds the focus. The int{...}
  // conversions give the list a single element type.
  for (const int key : {int{xPlatform::VK_RETURN}, int{xPlatform::VK_SPACE}}) {
    loop_.backend().pushKeyDown(handle, key);
    loop_.backend().pushKeyUp(handle, key);
  }
  run();
  manager_.deleteClosedViews();
  EXPECT_EQ(window->resetBox(), nullptr);
  EXPECT_EQ(openWindowCount(), 1u);
  // Still the one call from the first reset: neither the mouse nor the keys started another.
  EXPECT_EQ(api_.calls(), (Calls{"resetFactory"}));
  EXPECT_EQ(ask->isChecked(), asked);
  // The check box is tested both on the screen and in user.ini, so a write without a visible
  // change would be noticed as well.
  EXPECT_EQ(stored("ExitMode", "bAsk"), "<none>");
}

TEST_F(SettingsTest, AFailedResetShowsTheErrorTipForThreeSeconds) {
  api_.resetFactoryResult = false;
  SettingsWindow* window = openSettings();
  window->ShowResetBox();
  run();
  // click() lets its second of fake time pass before the press, so the tip's three seconds are
  // still whole when it returns.
  click(window->resetBox()->findViewById("btnReset"));
  EXPECT_EQ(api_.calls(), (Calls{"resetFactory"}));
  // The waiting view must not stay up after a failure, or it would go on blocking the window.
  EXPECT_FALSE(window->resetWaiting()->isVisible());
  CPopTipWidget* tip = window->popTip();
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->type(), kPopTipError);
  EXPECT_EQ(textOf(tip, "TipText"), "Reset the device failed!");
  // Stops just short of the limit: at 2990 ms the tip is still there, and the next 20 ms bring the
  // time to 3010, past the 3000 at which it goes.
  advance(2990);
  EXPECT_NE(window->popTip(), nullptr);
  advance(20);
  EXPECT_EQ(window->popTip(), nullptr);
}

}  // namespace
}  // namespace settings_test
