// The settings window: the UI language, the share method, what the sharing application does when
// its main panel is closed, the sharing frame and automatic diagnostics; the device's serial number
// and version; feedback, help and the factory reset behind the reset box. Every change is written
// at once (user.ini, or the loader's configuration and display functions); there is no apply step.
// Layout "Settings/settings.xml". UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loader_xwin/tips.h"
#include "xwindow/kernel/xsignal.h"

class CComboBoxDrop;
class CFeedbackUploadWaittingWidget;
class CResetMessageBox;
class xButton;
class xIconTextButton;
class xRadioButton;
class xTextView;

class SettingsWindow : public CPopTipWindowBase {
 public:
  static constexpr const char* kLayout = "Settings/settings.xml";
  // Top-most (0x1000), toolkit frame (0x20).
  static constexpr unsigned kWindowFlags = 0x1020;
  static constexpr int kWindowLayer = 20;

  // Share-method values: without hardware encoding a user.ini choice (0 duplicate, 1 extended
  // through the virtual display), with it the machine's display mode (2 clone, 3 extend, 4 none of
  // the two: no item matches).
  enum ShareMethod : int {
    kShareDuplicate = 0,
    kShareVirtualExtend = 1,
    kShareClone = 2,
    kShareExtend = 3,
    kShareOther = 4,
  };

  struct ShareMethodItem {
    std::string text;     // marked key
    std::string toolTip;  // marked key
    int value;
  };

  // `masterHandle`: the native window that owns this one (0: none).
  explicit SettingsWindow(std::uintptr_t masterHandle = 0);
  ~SettingsWindow() override;

  // Loads and fills the window and makes its native window; once, before the first show.
  void Init();

  // The share method the window shows now (see ShareMethod).
  int CurrentShareMethod();
  // The items the share-method combo box offers for the loader's answers.
  static std::vector<ShareMethodItem> ShareMethodItems(bool hardwareEncode, bool virtualDisplay);
  // The help page for a device type.
  static const char* HelpAddress(int deviceType);

  // Only the handler's value-changed signal reaches these: a choice, never a fill or a selection
  // by code.
  int OnLanguageSelected(xSignal* signal, int v1, void* p1, int v2, void* p2);
  int OnShareMethodSelected(xSignal* signal, int v1, void* p1, int v2, void* p2);
  // Writes "bExit" only when it changes.
  void SetExitMode(bool exitApp);
  void ShowResetBox();
  int OnResetConfirmed(xSignal* signal, int v1, void* p1, int v2, void* p2);

  bool exitFlag() const { return m_bExit; }
  CResetMessageBox* resetBox() const { return m_pResetBox; }
  CComboBoxDrop* languageCombo() const { return m_pCombLanguage; }
  CComboBoxDrop* shareMethodCombo() const { return m_pCombShareMethod; }
  CFeedbackUploadWaittingWidget* resetWaiting() const { return m_pResetWaitting; }
  const std::vector<std::string>& languageItems() const { return m_languageItems; }

  // Emitted with no values when the user asks for the feedback window.
  xSignal m_signalFeedbackRequest;

  // ---- xView ----
  // The toolkit's loading, then the views; the reset button goes for device type 1 and the
  // diagnostics box when the loader allows no uploads.
  void loadChildren(pugi::xml_node element) override;
  // A topology changed outside the program shows at once.
  bool onDisplayChanged() override;

 private:
  void createNativeWindow();
  void fillLanguages();
  void fillShareMethods();
  void selectShareMethod();
  // Title, version and serial number: texts made of a translation and a value, set again after a
  // change of language.
  void updateTexts();
  void updateExitImages();
  void connectClicks();

  int onNoExitClicked(xSignal* signal, int v1, void* p1, int v2, void* p2);
  int onExitClicked(xSignal* signal, int v1, void* p1, int v2, void* p2);
  int onAskToggled(xSignal* signal, int v1, void* p1, int v2, void* p2);
  int onNoBorderToggled(xSignal* signal, int v1, void* p1, int v2, void* p2);
  int onSendDiagnosticToggled(xSignal* signal, int v1, void* p1, int v2, void* p2);
  int onFeedbackClicked(xSignal* signal, int v1, void* p1, int v2, void* p2);
  int onHelpClicked(xSignal* signal, int v1, void* p1, int v2, void* p2);
  int onResetClicked(xSignal* signal, int v1, void* p1, int v2, void* p2);
  int onCloseClicked(xSignal* signal, int v1, void* p1, int v2, void* p2);
  int onResetBoxClosed(xSignal* signal, int v1, void* p1, int v2, void* p2);
  int onSelfClosed(xSignal* signal, int v1, void* p1, int v2, void* p2);

  std::uintptr_t m_masterHandle;
  xButton* m_pButtonClose = nullptr;
  CComboBoxDrop* m_pCombLanguage = nullptr;
  xView* m_pShareMethodContent = nullptr;
  CComboBoxDrop* m_pCombShareMethod = nullptr;
  xIconTextButton* m_pRadioBtnNoExit = nullptr;
  xIconTextButton* m_pRadioBtnExit = nullptr;
  xRadioButton* m_pCheckBtnAsk = nullptr;
  xRadioButton* m_pCheckBtnNoBorderSharing = nullptr;
  xRadioButton* m_pCheckBtnSendDiagnostic = nullptr;
  xView* m_pSendDiagnosticTip = nullptr;
  xTextView* m_pVersionText = nullptr;
  xTextView* m_pSnText = nullptr;
  xTextView* m_pCopyRight = nullptr;
  xButton* m_pFeedBackButton = nullptr;
  xButton* m_pHelpButton = nullptr;
  xButton* m_pResetButton = nullptr;
  CFeedbackUploadWaittingWidget* m_pResetWaitting = nullptr;
  CResetMessageBox* m_pResetBox = nullptr;
  std::vector<std::string> m_languageItems;
  bool m_bExit = false;
};
