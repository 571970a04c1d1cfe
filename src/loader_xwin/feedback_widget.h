// The feedback window: the user describes a problem (tab 0) or a suggestion (tab 1), attaches up
// to five pictures, chooses whether the logs go with the upload and whether an archive is
// exported into a folder, and submits. The report goes to the report worker through the report
// in flight (feedback_report.h), which outlives the window; while a report runs, the window (also
// one opened after its submit) shows a waiting view, and the report's end becomes a result record
// for the main window's result box (feedback_msg_box.h). Nothing is collected or sent before
// Submit. Layout "Settings/feedback_widget.xml". UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loader_xwin/desktop_helpers.h"
#include "loader_xwin/feedback_msg_box.h"
#include "loader_xwin/feedback_report.h"
#include "loader_xwin/feedback_worker.h"
#include "xwindow/kernel/xsignal.h"
#include "xwindow/kernel/xthreadtimer.h"
#include "xwindow/window/xFrameLayout.h"

class CFeedbackUploadWaittingWidget;
class CImageFileChooseBox;
class xButton;
class xEditTextView;
class xImageView;
class xRadioButton;
class xTabBar;
class xTextView;

class CFeedbackWidget : public xFrameLayout, public xKernel::xSlotHandler, public xKernel::xTimerHandler {
 public:
  static constexpr const char* kLayout = "Settings/feedback_widget.xml";
  // Top-most (0x1000), toolkit frame (0x20).
  static constexpr unsigned kWindowFlags = 0x1020;
  static constexpr int kWindowLayer = 20;
  static constexpr int kHintMs = 3000;
  // user.ini: the folder last chosen for exports.
  static constexpr const char* kExportSection = "LogExportDir";
  static constexpr const char* kExportKey = "Path";

  enum Tab { kTabProblem = 0, kTabSuggestion = 1 };

  explicit CFeedbackWidget(int tab = kTabProblem);
  ~CFeedbackWidget() override;

  // After loading the layout: places the window by the window whose root id is `masterId`, makes
  // it, fills the tabs, connects the controls, shows the saved (or default) export folder, and
  // the waiting view while `report` runs. Reports are started through `report`, which outlives
  // the window.
  void Initialize(const std::string& masterId, CFeedbackReport& report);

  // The tab's texts and which controls it shows.
  void SelectTab(int tab);
  int currentTab() const { return m_tab; }
  // The input check, the record and its hand-over, then the waiting view. Nothing while a report
  // runs.
  void Submit();
  // The report's end: the waiting view goes, the result signal tells the outcome, and the window
  // closes after a success or a failed upload whose export succeeded (else it stays for another
  // try). Nothing once the window is closed.
  void OnReportEnded(const FeedbackReportEnd& end);
  // What a report's end tells the user: text and icon by the code, the exported file, and as
  // owner `window` after a failure that keeps the feedback window open (0 otherwise).
  // `closesWindow` (may be null) receives whether the feedback window closes.
  static FeedbackResult ResultOf(const FeedbackReportEnd& end, std::uintptr_t window, bool* closesWindow);
  // The pop-up hint for 3 s.
  void ShowPopHint(const std::string& text, const std::string& icon);
  // Opens the folder chooser (nothing while one is open); a folder chosen is shown and saved in
  // user.ini once it answers. Without a chooser program the pop-up hint says so.
  void ChooseExportFolder();
  bool isFolderChooserOpen() const { return m_folderChooser.isOpen(); }
  // The saved folder when it exists, else the default: <app data>/log.
  static std::string ExportFolderToShow();
  static std::string DefaultExportFolder();

  // (0, result record, 0, null) on the worker's final message.
  xSignal m_signalResult;

  // ---- views ----
  xTabBar* tabBar() const { return m_pTabBar; }
  xTextView* describeTitle() const { return m_pDescribeTitle; }
  xTextView* counterText() const { return m_pCounter; }
  xEditTextView* describeEdit() const { return m_pDescribeEdit; }
  xEditTextView* contactEdit() const { return m_pContactEdit; }
  xRadioButton* uploadCheck() const { return m_pCheckUpload; }
  xRadioButton* exportCheck() const { return m_pBtnExportLog; }
  xView* directoryBox() const { return m_pBoxDirectory; }
  xEditTextView* directoryEdit() const { return m_pEditDirectory; }
  xButton* directoryButton() const { return m_pBtnDirectory; }
  xButton* submitButton() const { return m_pSubmitBtn; }
  CImageFileChooseBox* chooser() const { return m_pChooser; }
  CFeedbackUploadWaittingWidget* waitingView() const { return m_pWaiting; }
  xView* popHint() const { return m_pPopHint; }
  xTextView* popHintText() const { return m_pTipText; }
  xImageView* popHintIcon() const { return m_pTipIcon; }
  const FeedbackInfo& lastReport() const { return m_info; }

  // ---- xView ----
  // The toolkit's loading, then the child views by id.
  void loadFromXml(pugi::xml_node element) override;

 private:
  void bindViews();
  void createNativeWindow();
  void updateCounter();
  void showWaiting();
  std::string descriptionText() const;
  std::string hintOf(int tab) const;

  int onTabSelected(xSignal* signal, int index, void*, int, void*);
  int onDescribeChanged(xSignal* signal, int, void*, int, void*);
  int onSubmitClicked(xSignal* signal, int, void*, int, void*);
  int onDirectoryClicked(xSignal* signal, int, void*, int, void*);
  int onExportToggled(xSignal* signal, int, void*, int, void*);
  int onCloseClicked(xSignal* signal, int, void*, int, void*);
  int onChooserMissing(xSignal* signal, int, void*, int, void*);
  void onFolderChosen(const std::string& folder);
  void onHintTimeout(xKernel::xThreadTimer* timer, int value);

  int m_tab;
  FeedbackInfo m_info;
  CFeedbackReport* m_pReport = nullptr;
  xKernel::xThreadTimer m_hintTimer;
  CDesktopChooser m_folderChooser;

  xTextView* m_pDescribeTitle = nullptr;
  xTextView* m_pCounter = nullptr;
  xEditTextView* m_pDescribeEdit = nullptr;
  xEditTextView* m_pContactEdit = nullptr;
  xRadioButton* m_pCheckUpload = nullptr;
  xButton* m_pSubmitBtn = nullptr;
  CImageFileChooseBox* m_pChooser = nullptr;
  CFeedbackUploadWaittingWidget* m_pWaiting = nullptr;
  xView* m_pBoxDirectory = nullptr;
  xButton* m_pBtnDirectory = nullptr;
  xEditTextView* m_pEditDirectory = nullptr;
  xRadioButton* m_pBtnExportLog = nullptr;
  xTabBar* m_pTabBar = nullptr;
  xTextView* m_pTitle = nullptr;
  xButton* m_pBtnClose = nullptr;
  xView* m_pPopHint = nullptr;
  xImageView* m_pTipIcon = nullptr;
  xTextView* m_pTipText = nullptr;
};
