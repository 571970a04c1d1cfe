/*
 * Runs the settings window: it fills the controls from the user configuration and the loader
 * interface, and writes each change back as soon as it is made, with no separate apply step. Init
 * must follow construction; it loads the layout, which looks up the views, then sets stored
 * values, connects signals, makes the native window and writes the translated texts. The sharing
 * choice is the one with two sources, the desktop's display mode with hardware encoding and a
 * stored setting without it. The window also owns the reset box and takes it down when it closes
 * or is destroyed.
 */
#include "loader_xwin/settings_window.h"

#include <cstdlib>

#include "loader_xwin/combo_box_drop.h"
#include "loader_xwin/desktop_helpers.h"
#include "loader_xwin/help_addresses.h"
#include "loader_xwin/icon_text_button.h"
#include "loader_xwin/ini_file.h"
#include "loader_xwin/loader_api_seam.h"
#include "loader_xwin/reset_message_box.h"
#include "loader_xwin/translation.h"
#include "loader_xwin/upload_waiting_widget.h"
#include "xwindow/widget/src/xButton.h"
#include "xwindow/widget/src/xComboBox.h"
#include "xwindow/widget/src/xRadioButton.h"
#include "xwindow/widget/src/xTextView.h"
#include "xwindow/widget/src/xValueHandler.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xWindowObject.h"

namespace {

constexpr const char* kTag = "LOADERUI";
constexpr int kShowToTopAndActivate = 19;
constexpr const char* kRadioOn = "btn_radio_pre.svg";
constexpr const char* kRadioOff = "btn_radio_nor.svg";

// The prefix marks the text as a translation key. Some callers give the marked key straight to a
// view, others pass it through TranslateText first.
std::string marked(const char* key) { return std::string(kTranslationMark) + key; }

// The decimal value of a combo box's choice; false when it is none.
bool decimalValue(const std::string& text, int& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  // The whole text must be a number: "12" gives 12, while "12x" stops at the x and is refused. The
  // limits also catch overflow, because strtol then returns the largest or smallest long, and they
  // make the narrowing to int lossless. On false, `value` is left as it was.
  if (end == nullptr || *end != '\0' || parsed < -1000000 || parsed > 1000000) return false;
  value = static_cast<int>(parsed);
  return true;
}

// A missing combo box or handler gives an empty text, which decimalValue refuses, so the selection
// slots then return without changing anything.
std::string handlerValue(CComboBoxDrop* combo) {
  xValueHandler* handler = combo != nullptr ? combo->getValueHandler() : nullptr;
  return handler != nullptr ? handler->getValue() : std::string();
}

}  // namespace

SettingsWindow::SettingsWindow(std::uintptr_t masterHandle) : m_masterHandle(masterHandle) {
  // The window listens to its own closing, so that the reset box and the tip go at that moment and
  // not only when the object is destroyed.
  m_signalClosed.connect(this, &SettingsWindow::onSelfClosed);
}

SettingsWindow::~SettingsWindow() {
  if (m_pResetBox != nullptr) {
    CResetMessageBox* box = m_pResetBox;
    // Disconnected before close(), so the box's closing cannot call back into an object that is
    // being destroyed.
    box->m_signalClosed.disconnect(this, &SettingsWindow::onResetBoxClosed);
    m_pResetBox = nullptr;
    box->close();
  }
}

void SettingsWindow::loadChildren(pugi::xml_node element) {
  CPopTipWindowBase::loadChildren(element);
  // A missing id and a view of another class both end as null here, which is why later code tests
  // these pointers before use.
  m_pButtonClose = dynamic_cast<xButton*>(findViewById("ButtonClose"));
  m_pCombLanguage = dynamic_cast<CComboBoxDrop*>(findViewById("CombLanguage"));
  m_pShareMethodContent = findViewById("ShareMethodContent");
  m_pCombShareMethod = dynamic_cast<CComboBoxDrop*>(findViewById("CombShareMethod"));
  m_pRadioBtnNoExit = dynamic_cast<xIconTextButton*>(findViewById("RadioBtnNoExit"));
  m_pRadioBtnExit = dynamic_cast<xIconTextButton*>(findViewById("RadioBtnExit"));
  m_pCheckBtnAsk = dynamic_cast<xRadioButton*>(findViewById("CheckBtnAsk"));
  m_pCheckBtnNoBorderSharing = dynamic_cast<xRadioButton*>(findViewById("CheckBtnNoBorderSharing"));
  m_pCheckBtnSendDiagnostic = dynamic_cast<xRadioButton*>(findViewById("CheckBtnSendDiagnostic"));
  m_pSendDiagnosticTip = findViewById("SendDiagnosticTip");
  m_pVersionText = dynamic_cast<xTextView*>(findViewById("VersionText"));
  m_pSnText = dynamic_cast<xTextView*>(findViewById("SnText"));
  m_pCopyRight = dynamic_cast<xTextView*>(findViewById("CopyRight"));
  m_pFeedBackButton = dynamic_cast<xButton*>(findViewById("FeedBackButton"));
  m_pHelpButton = dynamic_cast<xButton*>(findViewById("HelpButton"));
  m_pResetButton = dynamic_cast<xButton*>(findViewById("ResetButton"));
  m_pResetWaitting = dynamic_cast<CFeedbackUploadWaittingWidget*>(findViewById("ResetWaitting"));

  ILoaderApi& api = loaderApi();
  if (m_pResetButton != nullptr && api.getDeviceType() == ZRBDeviceType::first) m_pResetButton->hide(true);
  // Hiding does not clear the pointers: Init still sets and connects the hidden controls.
  if (!api.getAllowUploadCfg()) {
    if (m_pCheckBtnSendDiagnostic != nullptr) m_pCheckBtnSendDiagnostic->hide(true);
    if (m_pSendDiagnosticTip != nullptr) m_pSendDiagnosticTip->hide(true);
  }
}

void SettingsWindow::Init() {
  if (!loadLayout(kLayout)) {
    loaderTrace('E', kTag, "SettingsWindow: layout %s did not load", kLayout);
    return;
  }
  if (m_pResetWaitting != nullptr) m_pResetWaitting->setText(marked("Device is resetting, please wait......"));
  fillLanguages();
  fillShareMethods();
  if (m_pRadioBtnNoExit != nullptr) m_pRadioBtnNoExit->m_signalClicked.connect(this, &SettingsWindow::onNoExitClicked);
  if (m_pRadioBtnExit != nullptr) m_pRadioBtnExit->m_signalClicked.connect(this, &SettingsWindow::onExitClicked);
  // Read straight into the member, not through SetExitMode, which would write the value back, or
  // return before drawing the images when the value is unchanged. That is why updateExitImages is
  // called separately.
  m_bExit = GetUserConfigBool("ExitMode", "bExit");
  updateExitImages();
  if (m_pCheckBtnAsk != nullptr) {
    // The stored state is set before the click is connected, so restoring it cannot be taken for a
    // user's choice and saved again.
    m_pCheckBtnAsk->setChecked(GetUserConfigBool("ExitMode", "bAsk"));
    m_pCheckBtnAsk->m_signalClicked.connect(this, &SettingsWindow::onAskToggled);
  }
  if (m_pCopyRight != nullptr) m_pCopyRight->setText(marked("Copyright \xC2\xA9 Quorvane. All rights reserved."));
  if (m_pCheckBtnNoBorderSharing != nullptr) {
    m_pCheckBtnNoBorderSharing->setChecked(GetUserConfigBool("SharingScreen", "bNoFrameMode"));
  }
  if (m_pCheckBtnSendDiagnostic != nullptr) m_pCheckBtnSendDiagnostic->setChecked(loaderApi().getAutoUploadCfg());
  connectClicks();
  // The window comes before the texts: its title is one of them.
  if (m_pWindow == nullptr) createNativeWindow();
  updateTexts();
  // The waiting view stays hidden until OnResetConfirmed shows it after an accepted reset.
  if (m_pResetWaitting != nullptr) m_pResetWaitting->hide(true);
}

// A failure is not reported to Init, which goes on: without a window updateTexts skips the title
// and ShowResetBox returns early.
void SettingsWindow::createNativeWindow() {
  xWindowManager* manager = m_pHostWinMgr != nullptr ? m_pHostWinMgr : currentWindowManager();
  if (manager == nullptr) return;
  // A root's window needs its root parameters, which only a root element's own attributes make.
  getLayoutInParent();
  if (manager->createWindow(this, kWindowLayer, kWindowFlags, m_masterHandle, nullptr) == nullptr) {
    loaderTrace('E', kTag, "SettingsWindow: the native window was not made");
  }
}

void SettingsWindow::fillLanguages() {
  if (m_pCombLanguage == nullptr) return;
  if (xValueHandler* handler = m_pCombLanguage->getValueHandler()) {
    handler->m_signalValueChanged.connect(this, &SettingsWindow::OnLanguageSelected);
  }
  m_languageItems.clear();
  m_languageItems.push_back(marked("Chinese_S"));
  m_languageItems.push_back(marked("English"));
  for (std::size_t i = 0; i < m_languageItems.size(); ++i) {
    // Each item's value is its position as text, "0" for Chinese_S and "1" for English.
    // OnLanguageSelected turns it back into an index, so the order of the list and the test there
    // must change together.
    m_pCombLanguage->addItem(m_languageItems[i], FormatString("%d", static_cast<int>(i)));
  }
  // Language 2 selects index 0, and any other answer selects index 1.
  const std::string wanted = marked(ChooseLanguage() == 2 ? "Chinese_S" : "English");
  int index = 0;
  for (std::size_t i = 0; i < m_languageItems.size(); ++i) {
    if (m_languageItems[i] == wanted) index = static_cast<int>(i);
  }
  m_pCombLanguage->setCurrentIndex(index);
}

// Hardware encoding takes precedence: with it the two items are clone and extend, whatever
// virtualDisplay says. With a virtual display alone they are duplicate and virtual extend. With
// neither, only duplicate is left. The texts are the same in both pairs; only the values tell
// OnShareMethodSelected which mechanism to use.
std::vector<SettingsWindow::ShareMethodItem> SettingsWindow::ShareMethodItems(bool hardwareEncode,
                                                                              bool virtualDisplay) {
  std::vector<ShareMethodItem> items;
  if (hardwareEncode || virtualDisplay) {
    items.push_back({marked("Duplicate Screen"), marked("Projection to display the computer screen"),
                     hardwareEncode ? kShareClone : kShareDuplicate});
    items.push_back({marked("Extend Display"), marked("Projection screen displays the extended desktop of the computer"),
                     hardwareEncode ? kShareExtend : kShareVirtualExtend});
  } else {
    items.push_back({marked("Duplicate Screen"), marked("Projection to display the computer screen"), kShareDuplicate});
  }
  return items;
}

void SettingsWindow::fillShareMethods() {
  ILoaderApi& api = loaderApi();
  const std::vector<ShareMethodItem> items =
      ShareMethodItems(api.isSupportHardwareEncode(), api.isSupportVirtualDisplay());
  // A single item is no choice, so the whole row is hidden and the combo box stays unfilled and
  // unconnected.
  if (items.size() <= 1) {
    if (m_pShareMethodContent != nullptr) m_pShareMethodContent->hide(true);
    return;
  }
  if (m_pCombShareMethod == nullptr) return;
  if (xValueHandler* handler = m_pCombShareMethod->getValueHandler()) {
    handler->m_signalValueChanged.connect(this, &SettingsWindow::OnShareMethodSelected);
  }
  for (const ShareMethodItem& item : items) m_pCombShareMethod->addItem(item.text, FormatString("%d", item.value));
  selectShareMethod();
}

void SettingsWindow::selectShareMethod() {
  xValueHandler* handler = m_pCombShareMethod != nullptr ? m_pCombShareMethod->getValueHandler() : nullptr;
  if (handler == nullptr) return;
  const std::string value = FormatString("%d", CurrentShareMethod());
  // back() on an empty list is undefined behaviour, so the empty test has to come first. The value
  // is looked for before it is set, because CurrentShareMethod can answer one that the list does
  // not hold, such as kShareOther.
  if (!handler->groups().empty() && handler->groups().back().indexOfValue(value) >= 0) {
    m_pCombShareMethod->setValue(value);
    return;
  }
  // A topology neither item names: no item is current, so choosing either one is heard.
  handler->storeValue(std::string());
  if (xComboBox* combo = m_pCombShareMethod->comboBox()) combo->setText(std::string());
}

// With hardware encoding the display mode alone decides and the stored setting is not read.
// Without it a stored "1" means virtual extend, provided a virtual display is supported; a
// missing, non-numeric or different value means duplicate.
int SettingsWindow::CurrentShareMethod() {
  ILoaderApi& api = loaderApi();
  if (api.isSupportHardwareEncode()) {
    switch (api.getDisplaySetting()) {
      case ZRBDisplayMode::clone: return kShareClone;
      case ZRBDisplayMode::extend: return kShareExtend;
      // ShareMethodItems offers no item with this value, so selectShareMethod ends up showing no
      // choice.
      default: return kShareOther;
    }
  }
  std::string stored;
  int value = 0;
  if (GetUserConfigString("SharingScreen", "ShareMethod", stored) && decimalValue(stored, value) && value == 1) {
    return api.isSupportVirtualDisplay() ? kShareVirtualExtend : kShareDuplicate;
  }
  return kShareDuplicate;
}

int SettingsWindow::OnShareMethodSelected(xSignal*, int, void*, int, void*) {
  int value = 0;
  // The signal's own values are ignored; the choice is read from the combo box's handler.
  if (!decimalValue(handlerValue(m_pCombShareMethod), value)) return 0;
  switch (value) {
    case kShareDuplicate:
    case kShareVirtualExtend:
      // Stored as 1 for virtual extend and 0 for duplicate, the form CurrentShareMethod reads.
      // After a successful write the selection is derived again from the setting: if virtual
      // extend was chosen but the virtual display is no longer supported, the combo box goes back
      // to duplicate.
      if (SetUserConfigString("SharingScreen", "ShareMethod", FormatString("%d", value == kShareVirtualExtend ? 1 : 0))) {
        selectShareMethod();
      }
      break;
    // Nothing is stored for the display modes, since CurrentShareMethod asks the loader interface
    // for the current one.
    case kShareClone: loaderApi().setDisplayMode(ZRBDisplayMode::clone); break;
    case kShareExtend: loaderApi().setDisplayMode(ZRBDisplayMode::extend); break;
    case kShareOther: loaderApi().setDisplayMode(ZRBDisplayMode::unknown); break;
    default: break;
  }
  return 0;
}

// Brings the combo box in line with the mode now in force, including one that was not chosen in
// this window. The answer is true even when there is no combo box to update.
bool SettingsWindow::onDisplayChanged() {
  selectShareMethod();
  return true;
}

int SettingsWindow::OnLanguageSelected(xSignal*, int, void*, int, void*) {
  int index = 0;
  if (!decimalValue(handlerValue(m_pCombLanguage), index)) return 0;
  // Guards against a value outside the list; with two languages only 0 and 1 pass.
  if (index < 0 || index >= static_cast<int>(m_languageItems.size())) return 0;
  SetUserConfigString("Language", "strWebLanguage", index != 0 ? "English" : "Chinese_S");
  SetUserConfigString("Language", "Auto", "0");
  // The choice is stored before the reload, and the texts are renewed after it, so that they are
  // translated with the language just loaded.
  ReloadLanguage();
  updateTexts();
  return 0;
}

// These texts are translated here and set as finished strings, not as marked keys, so this has to
// run again after every language change.
void SettingsWindow::updateTexts() {
  if (m_pWindow != nullptr) m_pWindow->setTitle(TranslateText(marked("Setting Window")));
  ILoaderApi& api = loaderApi();
  if (m_pVersionText != nullptr) m_pVersionText->setText(TranslateText(marked("Version: ")) + api.getVersion());
  // The table's key has no blank after the colon; the number still needs one.
  if (m_pSnText != nullptr) m_pSnText->setText(TranslateText(marked("SN:")) + " " + api.getSn());
}

void SettingsWindow::SetExitMode(bool exitApp) {
  // Clicking the mode already in force neither writes the configuration nor redraws.
  if (exitApp == m_bExit) return;
  m_bExit = exitApp;
  SetUserConfigBool("ExitMode", "bExit", exitApp);
  updateExitImages();
}

// The two buttons act as a radio pair whose state is drawn by swapping pictures. With m_bExit true
// the exit button gets the "pre" picture and the other the "nor" one. The hover picture is set to
// the same file, so pointing at a button does not show the wrong state. With either button
// missing, neither is changed.
void SettingsWindow::updateExitImages() {
  if (m_pRadioBtnNoExit == nullptr || m_pRadioBtnExit == nullptr) return;
  const char* noExit = m_bExit ? kRadioOff : kRadioOn;
  const char* exit = m_bExit ? kRadioOn : kRadioOff;
  m_pRadioBtnNoExit->setSrc(noExit);
  m_pRadioBtnNoExit->setHoverPic(noExit);
  m_pRadioBtnExit->setSrc(exit);
  m_pRadioBtnExit->setHoverPic(exit);
  m_pRadioBtnNoExit->invalidate(true);
  m_pRadioBtnExit->invalidate(true);
}

// Connects the clicks that Init does not connect itself. Init calls it after the check boxes have
// their stored states, and calling it before the layout has loaded would connect nothing.
void SettingsWindow::connectClicks() {
  if (m_pFeedBackButton != nullptr) m_pFeedBackButton->m_signalClicked.connect(this, &SettingsWindow::onFeedbackClicked);
  if (m_pHelpButton != nullptr) m_pHelpButton->m_signalClicked.connect(this, &SettingsWindow::onHelpClicked);
  if (m_pCheckBtnNoBorderSharing != nullptr) {
    m_pCheckBtnNoBorderSharing->m_signalClicked.connect(this, &SettingsWindow::onNoBorderToggled);
  }
  if (m_pCheckBtnSendDiagnostic != nullptr) {
    m_pCheckBtnSendDiagnostic->m_signalClicked.connect(this, &SettingsWindow::onSendDiagnosticToggled);
  }
  if (m_pResetButton != nullptr) m_pResetButton->m_signalClicked.connect(this, &SettingsWindow::onResetClicked);
  if (m_pButtonClose != nullptr) m_pButtonClose->m_signalClicked.connect(this, &SettingsWindow::onCloseClicked);
}

const char* SettingsWindow::HelpAddress(int deviceType) {
  // The number is the device type's enum value: 3 and 4 share one address, and every other number,
  // unknown ones included, gets the other.
  return deviceType == 3 || deviceType == 4 ? kSettingsHelpNewDevices : kSettingsHelpOtherDevices;
}

// Keeps at most one box: while it is open, another request only shows it again. The box is owned
// by this window's native handle, so without a window none is made.
void SettingsWindow::ShowResetBox() {
  if (m_pResetBox == nullptr) {
    if (m_pWindow == nullptr) return;
    auto* box = new CResetMessageBox(m_pWindow->getHandle());
    if (!box->Load()) {
      // A box that failed to load is closed and not kept. The member is set only after success, so
      // the next request starts with a new box.
      box->close();
      return;
    }
    m_pResetBox = box;
    box->m_signalResetConfirmed.connect(this, &SettingsWindow::OnResetConfirmed);
    box->m_signalClosed.connect(this, &SettingsWindow::onResetBoxClosed);
  }
  m_pResetBox->show(kShowToTopAndActivate);
}

// Runs from within the box's reset click, and the box closes itself afterwards, so it is not
// closed here.
int SettingsWindow::OnResetConfirmed(xSignal*, int, void*, int, void*) {
  if (loaderApi().resetFactory()) {
    // The animation covers the window while the device resets; nothing takes it away.
    if (m_pResetWaitting != nullptr) m_pResetWaitting->show();
  } else {
    ShowPopTip(marked("Reset the device failed!"), kPopTipError);
  }
  return 0;
}

int SettingsWindow::onNoExitClicked(xSignal*, int, void*, int, void*) {
  SetExitMode(false);
  return 0;
}

int SettingsWindow::onExitClicked(xSignal*, int, void*, int, void*) {
  SetExitMode(true);
  return 0;
}

int SettingsWindow::onAskToggled(xSignal*, int, void*, int, void*) {
  // The pointer needs no test, because this slot is connected only when the check box was found;
  // the same holds for the two toggles below.
  SetUserConfigBool("ExitMode", "bAsk", m_pCheckBtnAsk->isChecked());
  return 0;
}

int SettingsWindow::onNoBorderToggled(xSignal*, int, void*, int, void*) {
  SetUserConfigBool("SharingScreen", "bNoFrameMode", m_pCheckBtnNoBorderSharing->isChecked());
  return 0;
}

int SettingsWindow::onSendDiagnosticToggled(xSignal*, int, void*, int, void*) {
  // Unlike the other two check boxes, this one is kept by the loader interface and not in the user
  // configuration, and Init reads it back from there.
  loaderApi().setAutoUploadCfg(m_pCheckBtnSendDiagnostic->isChecked());
  return 0;
}

int SettingsWindow::onFeedbackClicked(xSignal*, int, void*, int, void*) {
  // Only the request is made here; opening the feedback window is left to whoever listens.
  m_signalFeedbackRequest.emit();
  return 0;
}

int SettingsWindow::onHelpClicked(xSignal*, int, void*, int, void*) {
  OpenWithShell(HelpAddress(static_cast<int>(loaderApi().getDeviceType())));
  return 0;
}

int SettingsWindow::onResetClicked(xSignal*, int, void*, int, void*) {
  ShowResetBox();
  return 0;
}

int SettingsWindow::onCloseClicked(xSignal*, int, void*, int, void*) {
  close();
  return 0;
}

int SettingsWindow::onResetBoxClosed(xSignal*, int, void*, int, void*) {
  if (m_pResetBox != nullptr) m_pResetBox->m_signalClosed.disconnect(this, &SettingsWindow::onResetBoxClosed);
  // Forgetting the box is enough to let the next ShowResetBox make a new one. Keeping the pointer
  // would have it show a closed box.
  m_pResetBox = nullptr;
  return 0;
}

int SettingsWindow::onSelfClosed(xSignal*, int, void*, int, void*) {
  // The box and the tip belong to this window: they go with it.
  if (m_pResetBox != nullptr) {
    CResetMessageBox* box = m_pResetBox;
    // The slot is disconnected and the member cleared before close(), so onResetBoxClosed is not
    // entered from here, and the destructor later finds null and does not close the box a second
    // time.
    box->m_signalClosed.disconnect(this, &SettingsWindow::onResetBoxClosed);
    m_pResetBox = nullptr;
    box->close();
  }
  HidePopTip();
  return 0;
}
