/*
 * Turns the controls of a form into one FeedbackInfo record and the end of the report into a
 * result for the user. Loading the layout binds the views, and Initialize must follow, since it
 * stores the report object that Submit needs and connects the signals. Submit checks the input by
 * tab, builds the record and shows the waiting view if the report starts. OnReportEnded later
 * hides that view, emits the result and may close the window. The current tab and the two check
 * boxes are the state that these steps share.
 */
#include "loader_xwin/feedback_widget.h"

#include <cstdlib>
#include <utility>

#include "foundation/files.h"
#include "foundation/strings.h"
#include "loader_xwin/desktop_helpers.h"
#include "loader_xwin/edit_scroll.h"
#include "loader_xwin/image_file_choose_box.h"
#include "loader_xwin/ini_file.h"
#include "loader_xwin/loader_api_seam.h"
#include "loader_xwin/tab_bar.h"
#include "loader_xwin/translation.h"
#include "loader_xwin/upload_waiting_widget.h"
#include "xwindow/imeedit/src/xEditTextView.h"
#include "xwindow/widget/src/xButton.h"
#include "xwindow/widget/src/xImageView.h"
#include "xwindow/widget/src/xRadioButton.h"
#include "xwindow/widget/src/xTextTranslate.h"
#include "xwindow/widget/src/xTextView.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xWindowObject.h"

namespace {

constexpr const char* kTag = "LOADERUI";

// Hiding tests for xGone rather than for "not visible", so a view that is invisible in some other
// way still gets hide(true). A null view is accepted, so callers need no check of their own.
void setShown(xView* view, bool shown) {
  if (view == nullptr) return;
  if (shown && !view->isVisible()) view->show();
  if (!shown && view->m_visibility != xGone) view->hide(true);
}

// A key shown through the translation binding (re-translated on a change of language).
void showKey(xTextTranslate* object, const std::string& key) {
  // When the binding fails, the key is set as the text directly, so the view does not keep its
  // former text.
  if (object != nullptr && !bindTextTranslate(object, key)) object->setTranslatedText(key);
}

}  // namespace

CFeedbackWidget::CFeedbackWidget(int tab) : m_tab(tab) {}

CFeedbackWidget::~CFeedbackWidget() {
  if (m_pBtnDirectory != nullptr) {
    m_pBtnDirectory->m_signalClicked.disconnect(this, &CFeedbackWidget::onDirectoryClicked);
  }
  if (m_pBtnExportLog != nullptr) m_pBtnExportLog->m_signalClicked.disconnect(this, &CFeedbackWidget::onExportToggled);
  if (m_pChooser != nullptr) m_pChooser->m_signalChooserMissing.disconnect(this, &CFeedbackWidget::onChooserMissing);
  // A hint on screen leaves the timer pending; stopping it keeps onHintTimeout from being called
  // on a destroyed window.
  m_hintTimer.stop();
}

void CFeedbackWidget::loadFromXml(pugi::xml_node element) {
  xFrameLayout::loadFromXml(element);
  bindViews();
}

// The ids must match the layout letter for letter, odd spellings included. A missing id or a view
// of another type gives a null pointer instead of an error, which is why the rest of the class
// tests each view before it uses it.
void CFeedbackWidget::bindViews() {
  m_pDescribeTitle = dynamic_cast<xTextView*>(findViewById("ProblemDiscribeTipText"));
  m_pCounter = dynamic_cast<xTextView*>(findViewById("DiscribeNumberTipText"));
  m_pDescribeEdit = dynamic_cast<xEditTextView*>(findViewById("editMultiScroll"));
  m_pContactEdit = dynamic_cast<xEditTextView*>(findViewById("ContactInfoEdit"));
  m_pCheckUpload = dynamic_cast<xRadioButton*>(findViewById("CheckBtnUpload"));
  m_pSubmitBtn = dynamic_cast<xButton*>(findViewById("SubmitBtn"));
  m_pChooser = dynamic_cast<CImageFileChooseBox*>(findViewById("ImageFileChooseBox"));
  m_pWaiting = dynamic_cast<CFeedbackUploadWaittingWidget*>(findViewById("FeedbackUploadWaitting"));
  m_pBoxDirectory = findViewById("boxDirectory");
  m_pBtnDirectory = dynamic_cast<xButton*>(findViewById("btnDirectory"));
  m_pEditDirectory = dynamic_cast<xEditTextView*>(findViewById("editDirectory"));
  m_pBtnExportLog = dynamic_cast<xRadioButton*>(findViewById("btnExportLog"));
  m_pTabBar = dynamic_cast<xTabBar*>(findViewById("tabBar"));
  m_pTitle = dynamic_cast<xTextView*>(findViewById("TextTitleName"));
  m_pBtnClose = dynamic_cast<xButton*>(findViewById("ButtonClose"));
  m_pPopHint = findViewById("boxPopHint");
  m_pTipIcon = dynamic_cast<xImageView*>(findViewById("TipIcon"));
  m_pTipText = dynamic_cast<xTextView*>(findViewById("TipText"));
}

void CFeedbackWidget::Initialize(const std::string& masterId, CFeedbackReport& report) {
  // The master id goes into the layout parameters before the native window is made, because the
  // window is placed by it.
  if (RootLayoutParams* params = toRootLayoutParams(getLayoutInParent())) params->m_strMasterId = masterId;
  m_pReport = &report;
  if (m_pWindow == nullptr) createNativeWindow();
  if (m_pTabBar != nullptr) {
    m_pTabBar->setItems({"`?Procedural issues", "`?Product suggetion"});
    // Selected before the signal is connected, so this first choice does not reach onTabSelected;
    // SelectTab at the end of this method sets the texts and controls.
    m_pTabBar->setCurrentIndex(0);
    m_pTabBar->m_signalSelected.connect(this, &CFeedbackWidget::onTabSelected);
  }
  if (m_pBtnClose != nullptr) m_pBtnClose->m_signalClicked.connect(this, &CFeedbackWidget::onCloseClicked);
  if (m_pDescribeEdit != nullptr) {
    m_pDescribeEdit->m_signalTextChanged.connect(this, &CFeedbackWidget::onDescribeChanged);
  }
  // The text signal reports only later edits, so the counter is filled once by hand.
  updateCounter();
  const bool allowed = loaderApi().getAllowUploadCfg();
  if (m_pCheckUpload != nullptr) {
    m_pCheckUpload->setChecked(allowed);
    setShown(m_pCheckUpload, allowed);
  }
  if (m_pBtnExportLog != nullptr) {
    m_pBtnExportLog->setChecked(true);
    setShown(m_pBtnExportLog, true);
  }
  setShown(m_pPopHint, false);
  if (m_pSubmitBtn != nullptr) m_pSubmitBtn->m_signalClicked.connect(this, &CFeedbackWidget::onSubmitClicked);
  if (m_pChooser != nullptr) {
    m_pChooser->init();
    m_pChooser->m_signalChooserMissing.connect(this, &CFeedbackWidget::onChooserMissing);
  }
  setShown(m_pWaiting, false);
  if (m_pEditDirectory != nullptr) m_pEditDirectory->setText(ExportFolderToShow());
  if (m_pBtnDirectory != nullptr) m_pBtnDirectory->m_signalClicked.connect(this, &CFeedbackWidget::onDirectoryClicked);
  if (m_pBtnExportLog != nullptr) m_pBtnExportLog->m_signalClicked.connect(this, &CFeedbackWidget::onExportToggled);
  // The constructor's tab (the main window gives 0) with its texts and controls.
  SelectTab(m_tab);
  // A report submitted from a window closed since then: this one waits for it too.
  if (m_pReport->isRunning()) showWaiting();
}

// Without a window manager or a window the widget stays usable as a view tree; the places that
// need a handle then pass 0.
void CFeedbackWidget::createNativeWindow() {
  xWindowManager* manager = currentWindowManager();
  if (manager == nullptr) return;
  xWindowObject* window = manager->createWindow(this, kWindowLayer, kWindowFlags, 0, nullptr);
  if (window == nullptr) {
    loaderTrace('E', kTag, "CFeedbackWidget: the native window was not made");
    return;
  }
  window->setTitle(TranslateText("`?Feedback"));
}

std::string CFeedbackWidget::DefaultExportFolder() { return GetAppDataPath() + "/log"; }

std::string CFeedbackWidget::ExportFolderToShow() {
  std::string saved;
  // A saved folder counts only while it is still a directory. One that was removed gives the
  // default here, but its entry in user.ini is left alone.
  if (GetUserConfigString(kExportSection, kExportKey, saved) && !saved.empty() && pathIsDir(saved)) return saved;
  return DefaultExportFolder();
}

std::string CFeedbackWidget::hintOf(int tab) const {
  return tab == kTabSuggestion ? "`?Please enter your comments on our products (required)"
                               : "`?Please enter the time of problem and detail description(optional)";
}

void CFeedbackWidget::SelectTab(int tab) {
  // Any value other than 1 becomes the problem tab, so an index of 7 selects tab 0.
  m_tab = tab == kTabSuggestion ? kTabSuggestion : kTabProblem;
  const bool problem = m_tab == kTabProblem;
  // The bar is moved only when it shows another tab, so a selection that came from the bar itself
  // is not set a second time.
  if (m_pTabBar != nullptr && m_pTabBar->currentIndex() != m_tab) m_pTabBar->setCurrentIndex(m_tab);
  showKey(m_pDescribeTitle, problem ? "`?Problem discribe" : "`?Problem discribe (required)");
  if (m_pDescribeEdit != nullptr) {
    // The hint belongs to the edit's handler object, not to the edit, so the edit is told to
    // repaint afterwards.
    if (auto* hint = dynamic_cast<xTextTranslate*>(m_pDescribeEdit->m_pHandler)) showKey(hint, hintOf(m_tab));
    m_pDescribeEdit->invalidate();
  }
  const bool allowed = loaderApi().getAllowUploadCfg();
  if (m_pCheckUpload != nullptr) {
    // Each switch to the problem tab ticks the upload box again where uploads are allowed, even if
    // the user had cleared it.
    if (problem && allowed) m_pCheckUpload->setChecked(true);
    setShown(m_pCheckUpload, problem && allowed);
  }
  setShown(m_pBtnExportLog, problem);
  // The folder row needs both the problem tab and a ticked export box; onExportToggled keeps it in
  // step with later clicks.
  setShown(m_pBoxDirectory, problem && m_pBtnExportLog != nullptr && m_pBtnExportLog->isChecked());
}

std::string CFeedbackWidget::descriptionText() const {
  return m_pDescribeEdit != nullptr ? wideToUtf8(m_pDescribeEdit->getWideEditText()) : std::string();
}

void CFeedbackWidget::updateCounter() {
  if (m_pCounter == nullptr || m_pDescribeEdit == nullptr) return;
  // With 12 characters typed and a limit of 500 this reads "12/500".
  m_pCounter->setText(FormatString("%d/%d", m_pDescribeEdit->getTextLength(false), m_pDescribeEdit->getMaxLength()));
}

void CFeedbackWidget::Submit() {
  // The report pointer is null until Initialize has run. A running report, even one started from
  // an earlier window, also blocks the submit.
  if (m_pReport == nullptr || m_pReport->isRunning()) return;
  const std::string description = descriptionText();
  const bool exportChecked = m_pBtnExportLog != nullptr && m_pBtnExportLog->isChecked();
  const bool uploadChecked = m_pCheckUpload != nullptr && m_pCheckUpload->isChecked();
  const std::size_t pictureCount = m_pChooser != nullptr ? m_pChooser->paths().size() : 0;
  if (m_tab == kTabSuggestion) {
    if (description.empty()) {
      ShowPopHint("`?Please enter improvement suggestions", "tips_icon_information.svg");
      return;
    }
  } else {
    // "Checked while uploads are not allowed" as the report asks: the box is hidden then.
    const bool goesOn = pictureCount > 0 || (uploadChecked && !loaderApi().getAllowUploadCfg()) ||
                        !description.empty() || exportChecked;
    // One reason is enough to go on. With no picture, no description and the export box cleared, a
    // ticked upload box does not count while uploads are allowed, so the user gets the hint and
    // nothing is started.
    if (!goesOn) {
      ShowPopHint("`?Please check \"Log File Export\" to help us solve the problem faster",
                  "tips_icon_information.svg");
      return;
    }
  }
  // From here on the input is accepted. An empty contact field still leaves its label in the text,
  // so the text has the same layout in each report.
  FeedbackInfo info;
  const std::string contact = m_pContactEdit != nullptr ? wideToUtf8(m_pContactEdit->getWideEditText()) : "";
  info.infoText = "FeedbcakInfo:\n" + description + "\n" + "Contact information:" + contact + "\n";
  info.exportDir = "";
  // The type tells the two tabs apart, 2 for a suggestion and 1 for a problem. A suggestion does
  // not attach logs, whatever the upload box says.
  if (m_tab == kTabSuggestion) {
    info.type = 2;
    info.attachLogs = false;
  } else {
    info.type = 1;
    info.attachLogs = uploadChecked;
  }
  if (exportChecked) {
    // The folder is read from the edit and not from user.ini, so a path typed by hand counts too.
    // An empty field falls back to the home directory.
    std::string folder = m_pEditDirectory != nullptr ? wideToUtf8(m_pEditDirectory->getWideEditText()) : "";
    if (folder.empty()) {
      const char* home = std::getenv("HOME");
      folder = home != nullptr ? home : "";
    }
    // The export folder ends in a slash: "/data/logs" becomes "/data/logs/", while "/data/logs/"
    // stays as it is. The empty test comes first because back() must not be called on an empty
    // string.
    if (folder.empty() || folder.back() != '/') folder += "/";
    info.exportDir = folder;
  }
  if (m_pChooser != nullptr) info.pictures = m_pChooser->paths();
  m_info = info;
  // The waiting view appears only if the report was really taken, since only a report's end hides
  // it again.
  if (m_pReport->Start(info)) showWaiting();
}

void CFeedbackWidget::showWaiting() {
  if (m_pWaiting == nullptr) return;
  m_pWaiting->setText("`?Uploading");
  setShown(m_pWaiting, true);
}

void CFeedbackWidget::ShowPopHint(const std::string& text, const std::string& icon) {
  // The old timer is stopped first, so a new hint gets its full time: one shown at 0 s and
  // replaced at 2 s goes at 5 s, not at 3 s.
  m_hintTimer.stop();
  if (m_pPopHint == nullptr) return;
  if (m_pTipText != nullptr) m_pTipText->setText(text);
  if (m_pTipIcon != nullptr) m_pTipIcon->setSrc(icon);
  setShown(m_pPopHint, true);
  m_hintTimer.startSingleShot(kHintMs, this, &CFeedbackWidget::onHintTimeout);
}

void CFeedbackWidget::onHintTimeout(xKernel::xThreadTimer*, int) { setShown(m_pPopHint, false); }

void CFeedbackWidget::ChooseExportFolder() {
  if (m_folderChooser.isOpen()) return;
  xWindowObject* window = getHostWindow();
  // The answer comes later through the callback; a false return means that no chooser could be
  // opened.
  if (!BrowseForFolder(m_folderChooser, window != nullptr ? window->getHandle() : 0,
                       TranslateText("`?Log file export"), [this](std::string folder) { onFolderChosen(folder); })) {
    ShowPopHint(kChooserMissingText, "tips_icon_information.svg");
  }
}

void CFeedbackWidget::onFolderChosen(const std::string& folder) {
  // An empty answer carries no folder, so the field and the saved entry keep their values.
  if (folder.empty()) return;
  // A failed save is only logged. The field still shows the folder and Submit reads the field, so
  // this window exports there, but the next one will not remember it.
  if (!SetUserConfigString(kExportSection, kExportKey, folder)) {
    loaderTrace('W', kTag, "CFeedbackWidget: the export folder was not saved in user.ini");
  }
  if (m_pEditDirectory != nullptr) m_pEditDirectory->setText(folder);
}

int CFeedbackWidget::onChooserMissing(xSignal*, int, void*, int, void*) {
  ShowPopHint(kChooserMissingText, "tips_icon_information.svg");
  return 0;
}

void CFeedbackWidget::OnReportEnded(const FeedbackReportEnd& end) {
  if (m_bClosed || m_pBtnExportLog == nullptr) return;
  xWindowObject* window = getHostWindow();
  bool closesWindow = false;
  // The handle is taken while the window still exists, as the result may name it as the box's
  // owner.
  FeedbackResult result = ResultOf(end, window != nullptr ? window->getHandle() : 0, &closesWindow);
  setShown(m_pWaiting, false);
  // The result lives on this stack frame, so a slot must copy what it wants to keep. It is emitted
  // before close(), so the slots run while this window is still open.
  m_signalResult.emit(0, &result, 0, nullptr);
  if (closesWindow) close();
}

FeedbackResult CFeedbackWidget::ResultOf(const FeedbackReportEnd& end, std::uintptr_t window, bool* closesWindow) {
  FeedbackResult result;
  result.exportPath = end.exportPath;
  bool closes = true;
  if (end.messageId == FDM_MC_FEEDBACK_STOP) {
    loaderTrace('I', kTag, "CFeedbackWidget::onMessage FDM_MC_FEEDBACK_STOP, wParam:%d", end.code);
    // Failed upload with an exported file is the one stop that counts as half a success. With the
    // path "/data/a.zip" the window closes and the owner is 0; with an empty path the same code
    // gives the general failure text and the window stays open.
    const bool exportedDespiteFailure = end.code == kFeedbackUploadFailed && !end.exportPath.empty();
    if (end.code == kFeedbackNoSpace) {
      result.text = "`?Feedback uploaded successfully,but local file export failed.";
    } else if (end.code == kFeedbackExportFailedAfterUpload) {
      result.text = "`?Log upload succeeded, export failed";
    } else if (exportedDespiteFailure) {
      result.text = "`?Log upload failed, The export is successful, you can view your exported file";
    } else {
      result.text = "`?Feedback failed, please try to resubmit!";
    }
    result.icon = "pop_icon_error.svg";
    closes = exportedDespiteFailure;
    // A window about to close cannot serve as owner, so the box gets one only when the feedback
    // window stays.
    result.owner = closes ? 0 : window;
  } else {
    // Any message id other than the stop lands here; CFeedbackReport passes on just the stop and
    // the complete message.
    loaderTrace('I', kTag, "CFeedbackWidget::onMessage FDM_MC_FEEDBACK_COMPLETE");
    result.text = end.exportPath.empty() ? "`?Thank for you feedback!"
                                         : "`?Thank for you feedback! you can view your exported file";
    result.icon = "pop_icon_success.svg";
    result.owner = 0;
  }
  if (closesWindow != nullptr) *closesWindow = closes;
  return result;
}

int CFeedbackWidget::onTabSelected(xSignal*, int index, void*, int, void*) {
  SelectTab(index);
  return 0;
}

int CFeedbackWidget::onDescribeChanged(xSignal*, int, void*, int, void*) {
  updateCounter();
  return 0;
}

int CFeedbackWidget::onSubmitClicked(xSignal*, int, void*, int, void*) {
  Submit();
  return 0;
}

int CFeedbackWidget::onDirectoryClicked(xSignal*, int, void*, int, void*) {
  ChooseExportFolder();
  return 0;
}

int CFeedbackWidget::onExportToggled(xSignal*, int, void*, int, void*) {
  setShown(m_pBoxDirectory, m_pBtnExportLog != nullptr && m_pBtnExportLog->isChecked());
  return 0;
}

int CFeedbackWidget::onCloseClicked(xSignal*, int, void*, int, void*) {
  close();
  return 0;
}
