// The feedback window on the headless desktop and the fake clock, the report worker replaced by a
// recorder: what a submit hands over (or which hint it shows), what each final message of the
// worker becomes, one report at a time, the description counter, the export folder and the tabs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "feedback_ui_fixture.h"
#include "foundation/files.h"
#include "loader_xwin/desktop_helpers.h"
#include "loader_xwin/feedback_widget.h"
#include "loader_xwin/image_file_choose_box.h"
#include "loader_xwin/ini_file.h"
#include "loader_xwin/tab_bar.h"
#include "loader_xwin/translation.h"
#include "loader_xwin/upload_waiting_widget.h"
#include "loader_xwin/win_msg_ex.h"
#include "support/signal_counter.h"
#include "support/worker_messages.h"
#include "xwindow/imeedit/src/xEditTextView.h"
#include "xwindow/platform/virtual_keys.h"
#include "xwindow/widget/src/xButton.h"
#include "xwindow/widget/src/xImageView.h"
#include "xwindow/widget/src/xRadioButton.h"
#include "xwindow/widget/src/xTextView.h"
#include "xwindow/window/xWindowObject.h"

namespace feedback_ui_test {
namespace {

// These are translation keys, not the shown texts; shown() turns them into what the hint displays.
// The first belongs to a refused submit on tab 0, the second to one on tab 1.
const char kExportHint[] = "Please check \"Log File Export\" to help us solve the problem faster";
const char kSuggestionHint[] = "Please enter improvement suggestions";

// Keeps a copy of each result record, so the tests can read it after the signal's sender and its
// window are gone.
struct ResultRecorder : xKernel::xSlotHandler {
  std::vector<FeedbackResult> results;
  int slot(xSignal*, int, void* record, int, void*) {
    results.push_back(*static_cast<FeedbackResult*>(record));
    return 0;
  }
};

// The main window's part: a report's end goes to the open feedback window.
struct EndRouter : xKernel::xSlotHandler {
  // Null while no window is open.
  CFeedbackWidget* widget = nullptr;
  int onEnded(xSignal*, int, void* end, int, void*) {
    // A report may end with no window open, as when a test starts one directly; its end is then
    // dropped here.
    if (widget != nullptr) widget->OnReportEnded(*static_cast<FeedbackReportEnd*>(end));
    return 0;
  }
  // Forgets the window as soon as it closes, so a later report's end is not sent to a widget that
  // no longer exists.
  int onClosed(xSignal*, int, void*, int, void*) {
    widget = nullptr;
    return 0;
  }
};

// Owns the report separately from the window, so a report can start before a window opens and
// several can run one after another in a test. English is set first, and the router is connected
// for the whole test, whichever window is open.
class FeedbackWidgetTest : public FeedbackUiTest {
 protected:
  FeedbackWidgetTest() {
    useLanguage(false);
    report_.m_signalEnded.connect(&router_, &EndRouter::onEnded);
  }

  // Builds the window in the order it needs: layout, then Initialize with the shared report, then
  // the signal connections, and only then show(). Connecting before show() means no result or
  // close can be missed. The pointer is for use until the window closes.
  CFeedbackWidget* openWidget(int tab = CFeedbackWidget::kTabProblem) {
    auto* widget = new CFeedbackWidget(tab);
    widget->loadLayout(CFeedbackWidget::kLayout);
    widget->Initialize("", report_);
    router_.widget = widget;
    widget->m_signalClosed.connect(&router_, &EndRouter::onClosed);
    widget->m_signalResult.connect(&results_, &ResultRecorder::slot);
    widget->m_signalClosed.connect(&closed_, &testing_support::SignalCounter::onSignal);
    widget->show(xShowToTop | xShowActivate);
    run();
    return widget;
  }

  void click(xView* view) { clickAt(view, centreOf(view)); }
  // Sends a real move, press and release through the backend, so hit testing and input blocking
  // take part as they would for a user. The view must be on screen, though another view may cover
  // it. A failed assertion leaves only this helper, not the calling test.
  void clickAt(xView* view, const xPoint& point) {
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->isAppeared());
    const std::uintptr_t handle = view->getHostWindow()->getHandle();
    loop_.backend().pushMouseMove(handle, point);
    loop_.backend().pushMouseDown(handle, point);
    loop_.backend().pushMouseUp(handle, point);
    run();
  }
  // The rectangles of the tabs are relative to the bar, so the bar's own position is added to the
  // middle of the tab. With the bar at left 20 and a tab from 0 to 100, the click lands at x = 70.
  void clickTab(CFeedbackWidget* widget, int index) {
    xTabBar* bar = widget->tabBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_LT(static_cast<std::size_t>(index), bar->items().size());
    const xRect own = bar->getLayoutRect();
    const xRect tab = bar->items()[static_cast<std::size_t>(index)].rect;
    clickAt(bar, {own.left + (tab.left + tab.right) / 2, own.top + (tab.top + tab.bottom) / 2});
  }

  // Delivers a message as if it came from the worker, then runs the loop so the window has reacted
  // before the caller checks it.
  void deliver(std::uint32_t id, int code, const std::string& payload) {
    testing_support::deliverWorkerMessage(id, code, payload);
    run();
  }

  // The same marked key the window uses goes through TranslateText, so expectations follow the
  // current language table.
  static std::string shown(const std::string& key) { return TranslateText(kTranslationMark + key); }

  // Declared before report_, so it is destroyed after the recorder that writes into it.
  std::vector<FeedbackInfo> reports_;
  // The callback only records what it is given and sends nothing back, so a report stays running
  // until the test delivers a final message.
  CFeedbackReport report_{[this](const FeedbackInfo& info) { reports_.push_back(info); }};
  EndRouter router_;
  ResultRecorder results_;
  testing_support::SignalCounter closed_;
};

// ---- Submit ----

struct SubmitCase {
  // Names the row in the test's name and in failure output.
  const char* name;
  int tab;
  bool allowUpload;
  bool uploadChecked;  // on tab 0 with uploads allowed
  bool exportChecked;
  int pictures;
  const char* description;
  const char* directory;
  // Expected: a hint key, or the record.
  const char* hint;
  // 1 for a report from the problem tab, 2 for one from the suggestion tab; rows that expect a
  // hint leave it 0 and it is not checked.
  int type;
  bool attachLogs;
  // An empty value means that no export is asked for, whatever the folder field holds.
  const char* exportDir;  // "~" stands for HOME
};
void PrintTo(const SubmitCase& c, std::ostream* out) { *out << c.name; }

// On tab 0 a submit needs a description, a picture or a checked export; checked logs alone are
// refused. On tab 1 only the description counts, and logs are not attached even when the box is
// checked. An export folder gets exactly one closing slash, so "/data/out" and "/data/out/" give
// the same record.
const SubmitCase kSubmitCases[] = {
    {"NothingWithoutExportIsRefused", 0, false, false, false, 0, "", "/x", kExportHint, 0, false, ""},
    {"UploadCheckedButAllowedIsNotEnough", 0, true, true, false, 0, "", "/x", kExportHint, 0, false, ""},
    {"ExportAloneGoesOn", 0, false, false, true, 0, "", "/data/out", nullptr, 1, false, "/data/out/"},
    {"ExportFolderKeepsItsSlash", 0, false, false, true, 0, "", "/data/out/", nullptr, 1, false, "/data/out/"},
    {"EmptyFolderExportsToHome", 0, false, false, true, 0, "", "", nullptr, 1, false, "~/"},
    {"DescriptionWithLogs", 0, true, true, false, 0, "It froze", "/x", nullptr, 1, true, ""},
    {"PictureWithoutLogs", 0, true, false, false, 1, "", "/x", nullptr, 1, false, ""},
    {"EmptySuggestionIsRefused", 1, true, true, false, 0, "", "/x", kSuggestionHint, 0, false, ""},
    {"SuggestionNeverAttachesLogs", 1, true, true, false, 2, "More colours", "/x", nullptr, 2, false, ""},
    // The export box stays checked while tab 1 hides it.
    {"SuggestionKeepsTheHiddenExport", 1, false, false, true, 0, "Idea", "/data/out", nullptr, 2, false,
     "/data/out/"},
};

class SubmitTest : public FeedbackWidgetTest, public testing::WithParamInterface<SubmitCase> {};

// Fills the window from the row, submits it by a click and then takes one of two ways: a row with
// a hint must produce no report and a hint that goes away by itself, the others exactly one report
// with the waiting view shown.
TEST_P(SubmitTest, HintOrRecord) {
  const SubmitCase& row = GetParam();
  // Set before the window opens, so it sees the permission from the start.
  loader_.allowUpload = row.allowUpload;
  CFeedbackWidget* widget = openWidget();
  if (row.tab == 1) clickTab(widget, 1);
  ASSERT_EQ(widget->currentTab(), row.tab);
  std::vector<std::string> pictures;
  // These pictures are only names and no files are written for them: the report must carry the
  // paths as chosen, in the same order.
  for (int i = 0; i < row.pictures; ++i) pictures.push_back(home_.path("p" + std::to_string(i) + ".png"));
  if (!pictures.empty()) {
    scriptChoice(pictures);
    widget->chooser()->addPictures();
  }
  widget->describeEdit()->setText(row.description);
  widget->contactEdit()->setText("me@example.org");
  // The boxes are set directly rather than clicked, because on tab 1 they are hidden and a click
  // would fail the helper's check.
  widget->uploadCheck()->setChecked(row.uploadChecked);
  widget->exportCheck()->setChecked(row.exportChecked);
  widget->directoryEdit()->setText(row.directory);
  run();
  click(widget->submitButton());

  if (row.hint != nullptr) {
    EXPECT_TRUE(reports_.empty());
    ASSERT_TRUE(widget->popHint()->isVisible());
    EXPECT_EQ(widget->popHintText()->getText(), shown(row.hint));
    EXPECT_FALSE(widget->waitingView()->isVisible());
    // The hint has a 3 s life: still there at 2990 ms, gone at 3010.
    advance(2990);
    EXPECT_TRUE(widget->popHint()->isVisible());
    advance(20);
    EXPECT_FALSE(widget->popHint()->isVisible());
    return;
  }
  ASSERT_EQ(reports_.size(), 1u);
  const FeedbackInfo& info = reports_[0];
  EXPECT_EQ(info.type, row.type);
  EXPECT_EQ(info.attachLogs, row.attachLogs);
  EXPECT_FALSE(info.attachDiagnose);
  EXPECT_EQ(info.summary, "");
  std::string exportDir = row.exportDir;
  // Replaces the leading "~" by the temporary HOME, so "~/" becomes its root with a slash.
  if (!exportDir.empty() && exportDir[0] == '~') exportDir = home_.root() + exportDir.substr(1);
  EXPECT_EQ(info.exportDir, exportDir);
  EXPECT_EQ(info.pictures, pictures);
  // The text is compared to the letter, with the heading's spelling as it stands. An empty
  // description still leaves its own empty line between the heading and the contact line.
  EXPECT_EQ(info.infoText,
            std::string("FeedbcakInfo:\n") + row.description + "\nContact information:me@example.org\n");
  EXPECT_TRUE(widget->waitingView()->isVisible());
  EXPECT_FALSE(widget->popHint()->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Rows, SubmitTest, testing::ValuesIn(kSubmitCases),
                         [](const testing::TestParamInfo<SubmitCase>& info) { return info.param.name; });

// Nothing is typed or checked here: the submit goes through because the export box starts checked.
// The record holds the default folder with a slash added, while the folder itself is given without
// one.
TEST_F(FeedbackWidgetTest, AFreshWindowExportsIntoTheShownFolderOnSubmit) {
  CFeedbackWidget* widget = openWidget();
  click(widget->submitButton());
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].exportDir, CFeedbackWidget::DefaultExportFolder() + "/");
  EXPECT_EQ(CFeedbackWidget::DefaultExportFolder(), GetAppDataPath() + "/log");
}

// ---- The waiting view holds the window's input ----

TEST_F(FeedbackWidgetTest, WhileTheReportRunsNothingBeneathTheWaitingViewTakesTheMouseOrKeys) {
  loader_.allowUpload = true;
  CFeedbackWidget* widget = openWidget();
  xEditTextView* edit = widget->describeEdit();
  // The edit gets the focus first, so that the keys sent later would reach it if the waiting view
  // did not take the focus away.
  click(edit);
  ASSERT_TRUE(edit->hasFocus());
  edit->setText("It froze");
  click(widget->submitButton());
  ASSERT_EQ(reports_.size(), 1u);
  ASSERT_TRUE(widget->waitingView()->isAppeared());

  // The controls remain on screen beneath the waiting view, so the click helper still accepts
  // them; each click is aimed at a control's place and must have no effect there.
  click(widget->submitButton());
  EXPECT_FALSE(widget->submitButton()->isHovered());
  click(widget->directoryButton());
  click(widget->exportCheck());
  click(widget->uploadCheck());
  clickTab(widget, 1);
  const std::uintptr_t handle = widget->getHostWindow()->getHandle();
  // Return and Space could press a button, Tab could move the focus and X could type. The braces
  // turn the values into one type for the list, and only X carries text with its key press.
  for (const int key : {int{xPlatform::VK_RETURN}, int{xPlatform::VK_SPACE}, int{xPlatform::VK_TAB}, int{'X'}}) {
    loop_.backend().pushKeyDown(handle, key, 0, key == 'X' ? u"x" : u"");
    loop_.backend().pushKeyUp(handle, key);
  }
  loop_.backend().pushChars(handle, u"typed");
  loop_.backend().pushMouseWheel(handle, centreOf(edit), -120);
  run();
  // Calls Submit directly, past all input blocking: the running report must refuse a second one by
  // itself, so the count stays at 1.
  widget->Submit();
  EXPECT_EQ(reports_.size(), 1u);
  // No program was run, so the click on the folder button opened no chooser.
  EXPECT_TRUE(desktopRuns().empty());
  EXPECT_TRUE(widget->exportCheck()->isChecked());
  EXPECT_TRUE(widget->uploadCheck()->isChecked());
  EXPECT_EQ(widget->currentTab(), CFeedbackWidget::kTabProblem);
  EXPECT_EQ(edit->getWideEditText(), u"It froze");
  EXPECT_FALSE(edit->hasFocus());

  // The failure's message takes the view away: the window is the user's again.
  deliver(FDM_MC_FEEDBACK_STOP, kFeedbackZipFailed, "");
  ASSERT_FALSE(widget->waitingView()->isVisible());
  // The description and the checks are still as they were, so the second submit needs no new
  // input.
  click(widget->submitButton());
  EXPECT_EQ(reports_.size(), 2u);
}

// ---- The report in flight ----

// Running from its start to the worker's final message, whatever came between; the end carries
// the export path up to its terminator (or the payload's end without one).
TEST_F(FeedbackWidgetTest, AReportRunsUntilTheWorkersFinalMessage) {
  // A recorder of its own, connected beside the router, because this test looks at the end of the
  // report itself and opens no window.
  struct Ends : xKernel::xSlotHandler {
    std::vector<FeedbackReportEnd> ends;
    int slot(xSignal*, int, void* end, int, void*) {
      ends.push_back(*static_cast<FeedbackReportEnd*>(end));
      return 0;
    }
  } ends;
  report_.m_signalEnded.connect(&ends, &Ends::slot);
  // The second Start is refused while the first report runs, and the worker callback is not called
  // for it: one record, not two.
  ASSERT_TRUE(report_.Start(FeedbackInfo{}));
  EXPECT_FALSE(report_.Start(FeedbackInfo{}));
  EXPECT_EQ(reports_.size(), 1u);
  deliver(FDM_MC_FEEDBACK_START, 1, "");
  // Neither the start message nor an id that is not a final one ends the report.
  deliver(2, 0, "");
  EXPECT_TRUE(report_.isRunning());
  EXPECT_TRUE(ends.ends.empty());

  // Filled by hand to control the exact bytes: six characters and no zero after them. The path
  // must then stop at the payload's end, giving "/e.zip".
  pMsgObjectEx unterminated;
  unterminated.id = FDM_MC_FEEDBACK_STOP;
  unterminated.wParam = kFeedbackUploadFailed;
  unterminated.payload = {'/', 'e', '.', 'z', 'i', 'p'};
  ProcessMessage(&unterminated);
  EXPECT_FALSE(report_.isRunning());
  ASSERT_EQ(ends.ends.size(), 1u);
  EXPECT_EQ(ends.ends[0].messageId, FDM_MC_FEEDBACK_STOP);
  EXPECT_EQ(ends.ends[0].code, kFeedbackUploadFailed);
  EXPECT_EQ(ends.ends[0].exportPath, "/e.zip");

  // A STOP frees the report for the next start just as a COMPLETE does; the second run ends with a
  // COMPLETE, and its path arrives whole.
  EXPECT_TRUE(report_.Start(FeedbackInfo{}));
  deliver(FDM_MC_FEEDBACK_COMPLETE, kFeedbackPrepared, "/f.zip");
  ASSERT_EQ(ends.ends.size(), 2u);
  EXPECT_EQ(ends.ends[1].exportPath, "/f.zip");
  EXPECT_EQ(reports_.size(), 2u);
}

// A window opened while a report runs waits for it too, and then takes its end.
TEST_F(FeedbackWidgetTest, AWindowOpenedWhileAReportRunsWaitsForIt) {
  // Started before any window exists, so the window has to learn from the report itself that it
  // must wait.
  ASSERT_TRUE(report_.Start(FeedbackInfo{}));
  CFeedbackWidget* widget = openWidget();
  EXPECT_TRUE(widget->waitingView()->isAppeared());
  // This click lands on the waiting view, so the count still shows only the report started above.
  click(widget->submitButton());
  EXPECT_EQ(reports_.size(), 1u);
  deliver(FDM_MC_FEEDBACK_STOP, kFeedbackZipFailed, "");
  // The late window turns the end into a result, although it did not submit the report.
  ASSERT_EQ(results_.results.size(), 1u);
  EXPECT_FALSE(widget->waitingView()->isVisible());
  click(widget->submitButton());
  EXPECT_EQ(reports_.size(), 2u);
}

// ---- The worker's final messages ----

struct MessageCase {
  const char* name;
  std::uint32_t id;
  int code;
  // The export path the worker sends; empty when there is no exported file to show.
  const char* payload;
  const char* text;  // key
  const char* icon;
  // True when the result must carry the window's handle as owner, false when it must carry 0. In
  // every row this is the opposite of closes: a window that stays owns the result, one that closes
  // does not.
  bool ownedByWindow;
  bool closes;
};
void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.name; }

const char kFailed[] = "Feedback failed, please try to resubmit!";

// The message id and code choose the text, and for some codes the path decides too. Code 6 with a
// path means the export can be viewed, so the window closes; without one it is a plain failure and
// the window stays. Code 13 gives the same text with or without a path. A COMPLETE thanks the user
// in each case, and mentions the file only when there is a path.
const MessageCase kMessageCases[] = {
    {"NoSpace", FDM_MC_FEEDBACK_STOP, 13, "", "Feedback uploaded successfully,but local file export failed.",
     "pop_icon_error.svg", true, false},
    {"NoSpaceWhateverThePath", FDM_MC_FEEDBACK_STOP, 13, "/e/r.zip",
     "Feedback uploaded successfully,but local file export failed.", "pop_icon_error.svg", true, false},
    {"ExportFailedAfterUpload", FDM_MC_FEEDBACK_STOP, 11, "", "Log upload succeeded, export failed",
     "pop_icon_error.svg", true, false},
    {"UploadFailedButExported", FDM_MC_FEEDBACK_STOP, 6, "/e/r.zip",
     "Log upload failed, The export is successful, you can view your exported file", "pop_icon_error.svg", false,
     true},
    {"UploadFailed", FDM_MC_FEEDBACK_STOP, 6, "", kFailed, "pop_icon_error.svg", true, false},
    {"NoFolder", FDM_MC_FEEDBACK_STOP, 3, "", kFailed, "pop_icon_error.svg", true, false},
    {"CollectFailed", FDM_MC_FEEDBACK_STOP, 4, "", kFailed, "pop_icon_error.svg", true, false},
    {"ZipFailed", FDM_MC_FEEDBACK_STOP, 5, "", kFailed, "pop_icon_error.svg", true, false},
    {"ExportFailed", FDM_MC_FEEDBACK_STOP, 12, "", kFailed, "pop_icon_error.svg", true, false},
    {"Uploaded", FDM_MC_FEEDBACK_COMPLETE, 7, "", "Thank for you feedback!", "pop_icon_success.svg", false, true},
    {"NothingSent", FDM_MC_FEEDBACK_COMPLETE, 2, "", "Thank for you feedback!", "pop_icon_success.svg", false, true},
    {"UploadedAndExported", FDM_MC_FEEDBACK_COMPLETE, 7, "/e/r.zip",
     "Thank for you feedback! you can view your exported file", "pop_icon_success.svg", false, true},
};

class MessageTest : public FeedbackWidgetTest, public testing::WithParamInterface<MessageCase> {};

TEST_P(MessageTest, ResultRecordAndWindow) {
  const MessageCase& row = GetParam();
  CFeedbackWidget* widget = openWidget();
  // A fresh window can be submitted as it is, since its export box starts checked.
  click(widget->submitButton());
  ASSERT_TRUE(widget->waitingView()->isVisible());
  // Read before the message is delivered, because in some rows the window closes on it.
  const std::uintptr_t handle = widget->getHostWindow()->getHandle();
  deliver(row.id, row.code, row.payload);
  ASSERT_EQ(results_.results.size(), 1u);
  const FeedbackResult& result = results_.results[0];
  EXPECT_EQ(result.text, kTranslationMark + std::string(row.text));
  EXPECT_EQ(result.icon, row.icon);
  EXPECT_EQ(result.owner, row.ownedByWindow ? handle : 0u);
  // The path is passed on unchanged in every row, even where the text says that the export failed.
  EXPECT_EQ(result.exportPath, row.payload);
  EXPECT_EQ(closed_.count, row.closes ? 1 : 0);
  if (!row.closes) {
    // Back to editing for another try.
    EXPECT_FALSE(widget->waitingView()->isVisible());
    EXPECT_TRUE(widget->submitButton()->isAppeared());
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, MessageTest, testing::ValuesIn(kMessageCases),
                         [](const testing::TestParamInfo<MessageCase>& info) { return info.param.name; });

// Only a final message may produce a result: after the others the window still waits, with no
// result and no close.
TEST_F(FeedbackWidgetTest, TheStartMessageAndOthersChangeNothing) {
  CFeedbackWidget* widget = openWidget();
  click(widget->submitButton());
  deliver(FDM_MC_FEEDBACK_START, 1, "");
  deliver(2, 0, "");
  EXPECT_TRUE(results_.results.empty());
  EXPECT_TRUE(widget->waitingView()->isVisible());
  EXPECT_EQ(closed_.count, 0);
}

// ---- Counter ----

TEST_F(FeedbackWidgetTest, CounterCountsUtf16UnitsWithoutTheComposition) {
  CFeedbackWidget* widget = openWidget();
  EXPECT_EQ(widget->counterText()->getText(), "0/300");
  xEditTextView* edit = widget->describeEdit();
  click(edit);
  const std::uintptr_t handle = widget->getHostWindow()->getHandle();
  // Two letters and one character outside the basic plane: four units.
  loop_.backend().pushChars(handle, u"ab");
  // The emoji is one character but two UTF-16 units, so the counter goes from 2 to 4 and not to 3.
  loop_.backend().pushImeResult(handle, u"\U0001F600");
  run();
  EXPECT_EQ(widget->counterText()->getText(), "4/300");
  loop_.backend().pushImeStartComposition(handle);
  // The five letters being composed are in the edit but not yet accepted, so the counter must stay
  // at 4.
  loop_.backend().pushImeComposition(handle, u"nihao", 5);
  run();
  ASSERT_EQ(edit->compositionLength(), 5);
  EXPECT_EQ(widget->counterText()->getText(), "4/300");
  // The accepted text replaces the composition. Both characters lie in the basic plane and take
  // one unit each: 4 + 2 = 6.
  loop_.backend().pushImeResult(handle, u"你好");
  loop_.backend().pushImeEndComposition(handle);
  run();
  EXPECT_EQ(widget->counterText()->getText(), "6/300");
  // The limit the edit enforces is the same number the counter shows after the slash.
  EXPECT_EQ(edit->getMaxLength(), 300);
}

// ---- Export folder ----

struct FolderCase {
  const char* name;
  const char* saved;  // null: no entry; "~" stands for HOME
  bool made;          // the saved folder exists
  // False means that the default folder must be shown instead.
  bool shownIsSaved;
};
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

// A saved folder is shown only if it exists as a folder. A path that is gone, an ordinary file and
// an empty entry all fall back to the default, just as a missing entry does.
const FolderCase kFolderCases[] = {
    {"NothingSaved", nullptr, false, false},
    {"SavedFolderExists", "~/exports", true, true},
    {"SavedFolderIsGone", "~/gone", false, false},
    {"SavedIsAFile", "~/file", false, false},
    {"SavedIsEmpty", "", false, false},
};

class ExportFolderTest : public FeedbackWidgetTest, public testing::WithParamInterface<FolderCase> {};

TEST_P(ExportFolderTest, ShownFolder) {
  const FolderCase& row = GetParam();
  std::string saved;
  if (row.saved != nullptr) {
    saved = row.saved;
    if (!saved.empty() && saved[0] == '~') saved = home_.root() + saved.substr(1);
    if (row.made) {
      ASSERT_TRUE(pathFileMkdir(saved));
    }
    // Writes an ordinary file at the very path this row saves, so the path exists but is not a
    // folder.
    if (std::string(row.name) == "SavedIsAFile") writeJunk("file");
    // Saved before the window opens, because the window takes its folder from the configuration
    // when it is set up.
    ASSERT_TRUE(SetUserConfigString("LogExportDir", "Path", saved));
  }
  CFeedbackWidget* widget = openWidget();
  const std::string expected = row.shownIsSaved ? saved : GetAppDataPath() + "/log";
  EXPECT_EQ(widget->directoryEdit()->getText(), expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, ExportFolderTest, testing::ValuesIn(kFolderCases),
                         [](const testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

TEST_F(FeedbackWidgetTest, AChosenFolderIsShownAndSavedACancelChangesNothing) {
  CFeedbackWidget* widget = openWidget();
  const std::string before = widget->directoryEdit()->getText();
  // An empty list scripts a cancel.
  scriptChoice({});
  click(widget->directoryButton());
  EXPECT_EQ(widget->directoryEdit()->getText(), before);
  std::string value;
  // The cancel must also leave no entry behind, not even one with the old folder.
  EXPECT_FALSE(GetUserConfigString("LogExportDir", "Path", value));

  const std::string folder = home_.path("my exports");
  ASSERT_TRUE(pathFileMkdir(folder));
  scriptChoice({folder});
  click(widget->directoryButton());
  EXPECT_EQ(widget->directoryEdit()->getText(), folder);
  ASSERT_TRUE(GetUserConfigString("LogExportDir", "Path", value));
  EXPECT_EQ(value, folder);
  // On disk: a new store reads it back.
  IniFile reread;
  // A separate store opened on the same folder does not see the first one's memory, so the value
  // must have been written to the file.
  ASSERT_TRUE(reread.Open(home_.path("config/"), "user.ini"));
  ASSERT_TRUE(reread.GetValue("LogExportDir", "Path", value));
  EXPECT_EQ(value, folder);

  const auto dialogs = runsOf("zenity");
  // The cancelled dialog counts as well, so index 1 is the one that was answered.
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_TRUE(hasWord(dialogs[1], "--directory"));
  EXPECT_TRUE(hasWord(dialogs[1], "--title=" + shown("Log file export")));
  EXPECT_TRUE(hasWord(dialogs[1], "--attach=" + std::to_string(widget->getHostWindow()->getHandle())));
  // The words above are checked one by one, apart from the helper; this line then ties the whole
  // command line to it, order included.
  EXPECT_EQ(dialogs[1], FolderChooserArguments(widget->getHostWindow()->getHandle(), shown("Log file export")));
}

// ---- The choosers while they are open ----

// The folder chooser waits for the user: meanwhile the window draws and runs its timers, a click
// on any control of it does nothing, and the answer arrives once given.
TEST_F(FeedbackWidgetTest, AnOpenChooserIsModalWhileTheWindowGoesOn) {
  CFeedbackWidget* widget = openWidget();
  const std::string folder = home_.path("chosen");
  ASSERT_TRUE(pathFileMkdir(folder));
  // Holds the answer back, so the chooser stays open after the click until releaseAnswers lets the
  // scripted folder through.
  desktop_.holdAnswers();
  scriptChoice({folder});
  click(widget->directoryButton());
  ASSERT_TRUE(widget->isFolderChooserOpen());

  // Input ignored: the close button, the export box and the add-picture button.
  click(widget->findViewById("ButtonClose"));
  EXPECT_EQ(closed_.count, 0);
  click(widget->exportCheck());
  EXPECT_TRUE(widget->exportCheck()->isChecked());
  // The first item of the picture list offers the add button when no picture has been chosen.
  click(widget->chooser()->items()[0]->addButton());
  EXPECT_FALSE(widget->chooser()->isChooserOpen());
  // Only the folder chooser was run: the click on the add button did not start a second one.
  EXPECT_EQ(runsOf("zenity").size(), 1u);
  // Timers and drawing go on: the hint comes and goes on time, and is painted.
  const std::size_t presents = fakeOf(widget)->presents().size();
  // The count of presents was taken just before, so a higher one proves that the window drew the
  // hint while the chooser was open.
  widget->ShowPopHint("`?Please enter improvement suggestions", "tips_icon_information.svg");
  run();
  EXPECT_GT(fakeOf(widget)->presents().size(), presents);
  advance(3010);
  EXPECT_FALSE(widget->popHint()->isVisible());
  // The folder on show must not change before the answer is given.
  EXPECT_EQ(widget->directoryEdit()->getText(), CFeedbackWidget::ExportFolderToShow());

  desktop_.releaseAnswers();
  run();
  EXPECT_FALSE(widget->isFolderChooserOpen());
  EXPECT_EQ(widget->directoryEdit()->getText(), folder);
  // The box is still checked from the start, because the earlier click was ignored; this one must
  // therefore uncheck it.
  click(widget->exportCheck());
  EXPECT_FALSE(widget->exportCheck()->isChecked()) << "input is taken again";
}

TEST_F(FeedbackWidgetTest, ClosingTheWindowEndsItsChooser) {
  CFeedbackWidget* widget = openWidget();
  desktop_.holdAnswers();
  click(widget->chooser()->items()[0]->addButton());
  ASSERT_TRUE(widget->chooser()->isChooserOpen());
  // Closed from code, since the open chooser blocks the user's clicks on the close button.
  widget->close();
  run();
  EXPECT_EQ(closed_.count, 1);
  // The chooser was ended without having answered.
  EXPECT_EQ(desktop_.endedUnanswered(), 1);
  ASSERT_NE(currentWindowManager(), nullptr);
  // The block on input belongs to the chooser and must go with it; left behind, it would hold up
  // the windows that remain.
  EXPECT_FALSE(currentWindowManager()->isInputBlocked());
  desktop_.releaseAnswers();
  run();  // no answer reaches the closed window
}

// Without the chooser program both buttons say so in the window's hint and change nothing.
TEST_F(FeedbackWidgetTest, WithoutTheChooserProgramTheButtonsSaySo) {
  CFeedbackWidget* widget = openWidget();
  const std::string before = widget->directoryEdit()->getText();
  // The casts give the two button types a common one for the list.
  for (xView* button : {static_cast<xView*>(widget->directoryButton()),
                        static_cast<xView*>(widget->chooser()->items()[0]->addButton())}) {
    // Scripts a program that could not be run, afresh for each button.
    desktop_.script({false, false, -1, "", false});
    click(button);
    ASSERT_TRUE(widget->popHint()->isVisible());
    EXPECT_EQ(widget->popHintText()->getText(),
              shown("The chooser needs the program zenity, which is not installed."));
    EXPECT_EQ(loader_.traces().back().text, "zenity could not run");
    // Lets the first hint run out, so that the second button has to bring up its own.
    advance(3010);
    EXPECT_FALSE(widget->popHint()->isVisible());
  }
  EXPECT_EQ(widget->directoryEdit()->getText(), before);
  EXPECT_TRUE(widget->chooser()->paths().empty());
  // A chooser that never started must not leave the window's input blocked.
  EXPECT_FALSE(currentWindowManager()->isInputBlocked());
}

// ---- Tabs ----

struct TabCase {
  const char* name;
  int tab;
  bool allowUpload;
  // A translation key; it depends on the tab alone, not on the upload permission.
  const char* title;
  bool uploadShown;
  bool exportShown;
};
void PrintTo(const TabCase& c, std::ostream* out) { *out << c.name; }

// The upload box needs both tab 0 and the permission, the export box only tab 0.
const TabCase kTabCases[] = {
    {"ProblemUploadsAllowed", 0, true, "Problem discribe", true, true},
    {"ProblemUploadsOff", 0, false, "Problem discribe", false, true},
    {"SuggestionUploadsAllowed", 1, true, "Problem discribe (required)", false, false},
    {"SuggestionUploadsOff", 1, false, "Problem discribe (required)", false, false},
};

class TabStateTest : public FeedbackWidgetTest, public testing::WithParamInterface<TabCase> {};

TEST_P(TabStateTest, ControlsAndTexts) {
  const TabCase& row = GetParam();
  loader_.allowUpload = row.allowUpload;
  CFeedbackWidget* widget = openWidget();
  // There and back again: the states follow the tab, not the history.
  clickTab(widget, 1 - row.tab);
  // The first click goes to the other tab, as 1 - tab swaps 0 and 1. Since the window opens on tab
  // 0, the rows of tab 0 thus really leave it and return.
  clickTab(widget, row.tab);
  ASSERT_EQ(widget->currentTab(), row.tab);
  EXPECT_EQ(widget->tabBar()->currentIndex(), row.tab);
  EXPECT_EQ(widget->describeTitle()->getText(), shown(row.title));
  EXPECT_EQ(widget->uploadCheck()->isVisible(), row.uploadShown);
  if (row.uploadShown) {
    EXPECT_TRUE(widget->uploadCheck()->isChecked());
  }
  EXPECT_EQ(widget->exportCheck()->isVisible(), row.exportShown);
  EXPECT_EQ(widget->directoryBox()->isVisible(), row.exportShown);
  // Only tab 0 shows the box, and the click helper needs a view that is on screen.
  if (row.exportShown) {
    // The export box shows and hides the folder row.
    click(widget->exportCheck());
    EXPECT_FALSE(widget->exportCheck()->isChecked());
    EXPECT_FALSE(widget->directoryBox()->isVisible());
    click(widget->exportCheck());
    EXPECT_TRUE(widget->directoryBox()->isVisible());
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, TabStateTest, testing::ValuesIn(kTabCases),
                         [](const testing::TestParamInfo<TabCase>& info) { return info.param.name; });

TEST_F(FeedbackWidgetTest, TheWindowAndItsCloseButton) {
  CFeedbackWidget* widget = openWidget();
  xWindowObject* window = widget->getHostWindow();
  ASSERT_NE(window, nullptr);
  // Requires all flags of the set and allows others beside them.
  EXPECT_EQ(window->flags() & CFeedbackWidget::kWindowFlags, CFeedbackWidget::kWindowFlags);
  EXPECT_EQ(fakeOf(widget)->title(), shown("Feedback"));
  EXPECT_TRUE(widget->exportCheck()->isChecked());
  EXPECT_FALSE(widget->popHint()->isVisible());
  EXPECT_FALSE(widget->waitingView()->isVisible());
  // With no chooser open and no report running, the close button works at once and the signal
  // comes exactly once.
  click(widget->findViewById("ButtonClose"));
  EXPECT_EQ(closed_.count, 1);
}

}  // namespace
}  // namespace feedback_ui_test
