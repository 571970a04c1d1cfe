// The main window: its native window, the pages in its content area, the title buttons, the
// message box and closing everything.
#include <algorithm>
#include <string>
#include <vector>

#include "loader_xwin/feedback_msg_box.h"
#include "loader_xwin/feedback_widget.h"
#include "loader_xwin/launcher_main.h"
#include "loader_xwin/loader_msg_processor.h"
#include "loader_xwin/msg_box.h"
#include "loader_xwin/settings_window.h"
#include "loader_xwin/translation.h"
#include "loader_xwin/upload_waiting_widget.h"
#include "main_window_fixture.h"
#include "support/worker_messages.h"
#include "xwindow/platform/virtual_keys.h"
#include "xwindow/widget/src/xButton.h"
#include "xwindow/widget/src/xImageView.h"
#include "xwindow/widget/src/xTextView.h"
#include "xwindow/window/LayoutParams.h"
#include "xwindow/window/xNativeWindow.h"
#include "xwindow/window/xViewGroup.h"
#include "xwindow/window/xWindowObject.h"

namespace main_window_test {
namespace {

// Drives a main window on the headless backend with page requests, clicks, processor states and
// worker messages, then checks its native windows, its traces and what it asked of the fixture's
// links. Most tests make the window, act, run the loop until idle and only then look, because
// clicks and closings take effect through the loop. Closing and deleting are separate steps, so
// several tests look between them. Tests that loop over rows close and delete everything before
// the next row, since the fixture's records and window manager are shared by all rows. The later
// tests follow the feedback report, which belongs to the main window and can outlive the feedback
// window that started it.
bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST_F(MainWindowTest, TheNativeWindowIsTheTopMostBrelliumWindowShowingPageOne) {
  CMainWindow* window = makeWindow();
  xPlatform::HeadlessWindow* fake = fakeOf(window);
  ASSERT_NE(fake, nullptr);
  EXPECT_EQ(fake->params().className, "Main_Cooperation_Win_Obj");
  EXPECT_EQ(fake->params().flags, 0x1031u);
  EXPECT_EQ(fake->params().title, "Brellium");
  EXPECT_EQ(fake->title(), "Brellium");
  EXPECT_TRUE(fake->isTopMost());
  EXPECT_EQ(window->getHostWindow()->m_layer, 20);
  EXPECT_EQ(fake->rect().width(), 560);
  EXPECT_EQ(fake->rect().height(), 360);
  EXPECT_EQ(window->currentPageType(), 1);
  // The test has asked for no page yet: making the window loads page 1, with a single request to
  // the factory.
  EXPECT_EQ(pageCalls, (std::vector<std::string>{"get 1"}));
  EXPECT_EQ(window->currentPage()->m_pParent, window->findViewById("ContentPage"));
  EXPECT_TRUE(window->currentPage()->isAppeared());
  EXPECT_FALSE(window->IsLoadPageShown());

  // The whole window drags: a press on the title or the page starts the system move.
  for (const xPoint point : {xPoint{100, 16}, xPoint{280, 200}}) {
    loop_.backend().pushMouseDown(window->getHostWindow()->getHandle(), point);
    ASSERT_TRUE(loop_.runUntilIdle());
    EXPECT_TRUE(fake->inSystemMove()) << point.x << "," << point.y;
    // The move is ended and the button released before the next point, so the second press starts
    // from rest and its system move is its own.
    loop_.backend().pushSystemMoveEnd(window->getHostWindow()->getHandle());
    loop_.backend().pushMouseUp(window->getHostWindow()->getHandle(), point);
    ASSERT_TRUE(loop_.runUntilIdle());
  }
}

// A sequence of pages -> what the factory was asked, the buttons and the top-most state after.
TEST_F(MainWindowTest, ShowPageReplacesOrRefreshesPagesAndSetsButtonsAndTopMost) {
  struct Case {
    // Page 1 is loaded by makeWindow, so each list of calls starts with "get 1" although the type
    // is not listed here.
    std::vector<PageType> shown;  // after page 1 of the load
    std::vector<std::string> calls;
    // Read from the page shown at the end. A newly made page starts at 0, so this counts only
    // repeated requests for the type already showing.
    int refreshesOfLast;
    bool buttonsShown;
    bool topMost;
  };
  // In the row {3, 3} the first request releases page 1 and gets page 3; the second finds page 3
  // showing, so it asks the factory for nothing and refreshes the page once. In {12, 3, 4} the
  // window ends not top-most, while {4} alone leaves it top-most: page 12 took the state away, and
  // pages 3 and 4 do not give it back.
  const Case cases[] = {
      {{3, 3}, {"get 1", "release 1", "get 3"}, 1, false, true},
      {{4}, {"get 1", "release 1", "get 4"}, 0, true, true},
      {{4, 1}, {"get 1", "release 1", "get 4", "release 4", "get 1"}, 0, false, true},
      {{4, 1, 9}, {"get 1", "release 1", "get 4", "release 4", "get 1", "release 1", "get 9"}, 0, true, true},
      {{5}, {"get 1", "release 1", "get 5"}, 0, true, true},
      {{6}, {"get 1", "release 1", "get 6"}, 0, true, true},
      {{10}, {"get 1", "release 1", "get 10"}, 0, true, true},
      {{11}, {"get 1", "release 1", "get 11"}, 0, true, true},
      {{7}, {"get 1", "release 1", "get 7"}, 0, false, true},
      {{8}, {"get 1", "release 1", "get 8"}, 0, false, true},
      {{2}, {"get 1", "release 1", "get 2"}, 0, false, false},
      {{12, 3, 4}, {"get 1", "release 1", "get 12", "release 12", "get 3", "release 3", "get 4"}, 0, true, false},
      {{1}, {"get 1"}, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.shown));
    // Cleared before the window is made, so that the "get 1" of its load is part of the row's
    // record.
    pageCalls.clear();
    CMainWindow* window = makeWindow();
    for (const PageType type : c.shown) window->ShowPage(type);
    ASSERT_TRUE(loop_.runUntilIdle());
    EXPECT_EQ(pageCalls, c.calls);
    ASSERT_NE(window->currentPage(), nullptr);
    EXPECT_EQ(window->currentPageType(), c.shown.back());
    // The cast holds because every page in these tests comes from the fixture's factory, which
    // makes FakePage objects.
    EXPECT_EQ(static_cast<FakePage*>(window->currentPage())->refreshes, c.refreshesOfLast);
    EXPECT_EQ(window->IsLoadPageShown(), c.shown.back() == 3);
    // Exactly one page in the content area: the released ones are closed and gone from it.
    auto* content = static_cast<xViewGroup*>(window->findViewById("ContentPage"));
    EXPECT_EQ(content->m_nChildCount, 1);
    EXPECT_EQ(content->m_pChild, window->currentPage());
    for (const char* id : {"btnFeedback", "btnSetting"}) {
      EXPECT_EQ(window->findViewById(id)->isVisible(), c.buttonsShown) << id;
    }
    EXPECT_TRUE(window->findViewById("btnClose")->isVisible());
    EXPECT_EQ(fakeOf(window)->isTopMost(), c.topMost);
    // The window object keeps its own copy of the top-most state in bit 0x1000, which has to agree
    // with what the backend reports.
    EXPECT_EQ((window->getHostWindow()->flags() & 0x1000u) != 0, c.topMost);
    window->CloseAll();
    loop_.runUntilIdle();
    // Deleting the window releases the page it still shows, so this comes before the sweep over
    // pages. The sweep closes whatever is left, and the second deletion clears that before the
    // next row.
    manager_.deleteClosedViews();
    for (auto& [type, page] : pages) page->close();
    pages.clear();
    manager_.deleteClosedViews();
  }
}

TEST_F(MainWindowTest, ATypeWithoutPageLeavesTheAreaEmptyAndProgressGoesNowhere) {
  CMainWindow* window = makeWindow();
  // The factory has pages 1 to 12 only. Page 1 is released before the factory is asked, so a type
  // without a page does not keep the old one, and the current type falls back to 0.
  window->ShowPage(13);
  EXPECT_EQ(pageCalls, (std::vector<std::string>{"get 1", "release 1", "get 13"}));
  EXPECT_EQ(window->currentPage(), nullptr);
  EXPECT_EQ(window->currentPageType(), 0);
  window->SetProgress(40);  // nothing to hand it to
  window->ShowPage(3);
  window->SetProgress(40);
  window->SetProgress(100);
  // The first 40 was sent while no page was showing. It is dropped rather than saved for the next
  // page, so page 3 hears only the two values sent after it was made.
  EXPECT_EQ(pages[3]->progress, (std::vector<int>{40, 100}));
  EXPECT_TRUE(window->IsLoadPageShown());
}

TEST_F(MainWindowTest, DestroyingTheWindowReleasesItsPageAndTellsTheProcessor) {
  CMainWindow* window = makeWindow();
  window->ShowPage(7);
  // Drops the calls made while loading, which leaves only the release that comes from destroying
  // the window.
  pageCalls.clear();
  window->CloseAll();
  EXPECT_EQ(forgotten, 0);  // closed, deleted later
  ASSERT_TRUE(loop_.runUntilIdle());
  manager_.deleteClosedViews();
  // Exactly one notice, given by the deletion and not by the closing, as the zero count above
  // shows.
  EXPECT_EQ(forgotten, 1);
  EXPECT_EQ(pageCalls, (std::vector<std::string>{"release 7"}));
  EXPECT_TRUE(pages.empty());
}

TEST_F(MainWindowTest, TitleButtonsLogTheirWindowsAndCloseClosesEverything) {
  CMainWindow* window = makeWindow();
  // Page 1 hides the settings and feedback buttons. Page 4 shows them, so the clicks below can
  // reach them.
  window->ShowPage(4);
  ASSERT_TRUE(loop_.runUntilIdle());
  api_.clearRecords();
  click(window->findViewById("btnSetting"));
  ASSERT_NE(window->settingsWindow(), nullptr);
  // The handle is kept as a number because the view behind it will be gone later. An equal handle
  // after the second click shows that the native window was not replaced.
  const std::uintptr_t settingsHandle = window->settingsWindow()->getHostWindow()->getHandle();
  click(window->findViewById("btnSetting"));  // brought forward, not made again
  EXPECT_EQ(window->settingsWindow()->getHostWindow()->getHandle(), settingsHandle);
  click(window->findViewById("btnFeedback"));
  // The settings trace appears twice: each click is logged, including the one that finds the
  // window already open.
  EXPECT_EQ(traces(), (std::vector<std::string>{"CMainWindow ShowSettingsWindow", "CMainWindow ShowSettingsWindow",
                                                "CMainWindow ShowFeedbackWidget"}));

  processorState = 1;
  window->ShowMsgBoxOnQueue();
  ASSERT_TRUE(loop_.runUntilIdle());
  ASSERT_NE(window->msgBox(), nullptr);
  // Both handles are read now, since after the close click the views must not be touched; the
  // backend answers null for the handle of a destroyed window.
  const std::uintptr_t boxHandle = window->msgBox()->getHostWindow()->getHandle();
  const std::uintptr_t mainHandle = window->getHostWindow()->getHandle();
  api_.clearRecords();
  // The processor is still in state 1, in which a click on the box's own close button answers
  // false. Closing the main window with the box open must not count as that answer.
  click(window->findViewById("btnClose"));
  EXPECT_EQ(traces(), (std::vector<std::string>{"CMainWindow slotOnBtnCloseClick"}));
  EXPECT_EQ(loop_.backend().window(boxHandle), nullptr);
  EXPECT_EQ(loop_.backend().window(settingsHandle), nullptr);
  EXPECT_EQ(loop_.backend().window(mainHandle), nullptr);
  EXPECT_EQ(forgotten, 1);  // deleted
  EXPECT_TRUE(romAnswers.empty());  // closing the main window answers nothing
  EXPECT_EQ(manager_.windowCount(), 1u);  // the anchor
}

TEST_F(MainWindowTest, TheMessageBoxOpensInEveryStateButAVersionErrorAndNeverWithoutAProcessor) {
  struct Case {
    // False makes the fixture's links report that there is no processor at all, whatever the state
    // column holds.
    bool processor;
    int state;
    bool boxOpens;
  };
  // States 0 and 1 open the box and state 2 does not. The last row has a processor link that
  // answers kNoProcessor, which must keep the box shut just as a missing processor does.
  const Case cases[] = {{true, 0, true},
                        {true, 1, true},
                        {true, 2, false},
                        {false, 0, false},
                        {true, CMainWindow::kNoProcessor, false}};
  // The program's link says so once the station's exit has destroyed the processor.
  ASSERT_EQ(CLoaderMsgProcessor::FindInstance(), nullptr);
  // This asks the application's own links rather than the fixture's, which is why the processor
  // instance must not exist at this point.
  EXPECT_EQ(MainWindowLinks().processorState(), CMainWindow::kNoProcessor);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "processor " << c.processor << " state " << c.state);
    hasProcessor = c.processor;
    processorState = c.state;
    CMainWindow* window = makeWindow();
    api_.clearRecords();
    window->ShowMsgBoxOnQueue();
    ASSERT_TRUE(loop_.runUntilIdle());
    // The trace is written before the decision, so it is expected in the rows where no box opens
    // as well.
    EXPECT_TRUE(contains(traces(), "CMainWindow ShowMsgBoxOnQueue"));
    EXPECT_EQ(window->msgBox() != nullptr, c.boxOpens);
    if (!c.boxOpens) {
      // A refused request must not move the activation away from the main window.
      EXPECT_EQ(manager_.activeWindow(), window->getHostWindow());
    }
    if (CMsgBoxWindow* box = window->msgBox()) {
      // The fixture installs no translator, so the text comes back as its key with the translation
      // mark in front.
      EXPECT_EQ(box->textView()->getText(), "`?The firmware versions between the Zorbelle and the host are mismatched.");
      EXPECT_EQ(box->actionButton()->getText(), "`?Yes");
      xPlatform::HeadlessWindow* fake = fakeOf(box);
      ASSERT_NE(fake, nullptr);
      // The main window is the native parent of the box, which ties the box to it on the platform
      // side too.
      EXPECT_EQ(fake->params().parent, window->getHostWindow()->getHandle());
      EXPECT_EQ(fake->params().flags, 0x1060u);
      EXPECT_EQ(box->getHostWindow()->m_layer, 20);
      EXPECT_EQ(fake->rect().width(), 350);
      EXPECT_EQ(fake->rect().height(), 194);
      EXPECT_EQ(manager_.activeWindow(), box->getHostWindow());
      // A second request shows the same box again.
      window->ShowMsgBoxOnQueue();
      EXPECT_EQ(window->msgBox(), box);
      // The anchor, the main window and one box; a second box would make it four.
      EXPECT_EQ(manager_.windowCount(), 3u);
    }
    window->CloseAll();
    loop_.runUntilIdle();
    EXPECT_EQ(manager_.windowCount(), 1u);
    manager_.deleteClosedViews();
    for (auto& [type, page] : pages) page->close();
    pages.clear();
    manager_.deleteClosedViews();
  }
}

// Which button, the processor's state when it is clicked -> the answer and the traces.
TEST_F(MainWindowTest, MessageBoxButtonsAnswerTheQuestionOnlyInStateOne) {
  struct Case {
    const char* button;
    // The state is set after the box has opened in state 1, so it can differ from the state in
    // which the question was asked.
    int stateAtClick;
    std::vector<bool> answers;
    std::vector<std::string> traces;
  };
  // Both buttons close the box in every row, but only a click in state 1 gives an answer: true
  // from the content button, false from the close button. The third row opens the box in state 1
  // and clicks in state 2, so no answer is recorded and the second trace, the one with the action,
  // is missing.
  const Case cases[] = {
      {"MsgboxContentButton", 1, {true},
       {"CMsgBoxWindow slotOnBtnUpdateNowClick", "CMsgBoxWindow slotOnBtnUpdateNowClick MSG_BOX_ACTION_UPDATE"}},
      {"MsgboxBtnClose", 1, {false},
       {"CMsgBoxWindow slotOnBtnCloseClick", "CMsgBoxWindow slotOnBtnCloseClick MSG_BOX_ACTION_UPDATE"}},
      {"MsgboxContentButton", 2, {}, {"CMsgBoxWindow slotOnBtnUpdateNowClick"}},
      {"MsgboxBtnClose", 0, {}, {"CMsgBoxWindow slotOnBtnCloseClick"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.button << " in state " << c.stateAtClick);
    // The answers are collected in a fixture member, so those of the row before would otherwise be
    // compared again.
    romAnswers.clear();
    processorState = 1;
    CMainWindow* window = makeWindow();
    window->ShowMsgBoxOnQueue();
    ASSERT_TRUE(loop_.runUntilIdle());
    CMsgBoxWindow* box = window->msgBox();
    ASSERT_NE(box, nullptr);
    const std::uintptr_t boxHandle = box->getHostWindow()->getHandle();
    // Changed between opening and clicking: the click handler has to ask for the state at that
    // moment and not use one remembered from the opening.
    processorState = c.stateAtClick;
    // Leaves out the traces of making the window and the box, so the comparison covers the click
    // alone.
    api_.clearRecords();
    click(box->findViewById(c.button));
    EXPECT_EQ(romAnswers, c.answers);
    EXPECT_EQ(traces(), c.traces);
    EXPECT_EQ(loop_.backend().window(boxHandle), nullptr);
    // The main window has to let go of the box when it closes. A kept pointer would dangle after
    // the deletion below and make the next request show a dead box.
    EXPECT_EQ(window->msgBox(), nullptr);
    EXPECT_FALSE(window->m_bClosed);
    manager_.deleteClosedViews();
    // The next request makes a new box.
    processorState = 1;
    window->ShowMsgBoxOnQueue();
    // Looked at without running the loop, because the box is made inside the call.
    EXPECT_NE(window->msgBox(), nullptr);
    window->CloseAll();
    loop_.runUntilIdle();
    manager_.deleteClosedViews();
    for (auto& [type, page] : pages) page->close();
    pages.clear();
    manager_.deleteClosedViews();
  }
}

TEST_F(MainWindowTest, NoMessageBoxWithoutTheMainWindowsNativeWindow) {
  // Set before the constructor runs, since that is where the native window would be created.
  loop_.backend().setCreateFails(true);
  // State 1 would allow the box, so the missing native window is the only reason left for not
  // opening it.
  processorState = 1;
  auto* window = new CMainWindow(links());
  EXPECT_EQ(window->getHostWindow(), nullptr);
  window->ShowMsgBoxOnQueue();
  EXPECT_EQ(window->msgBox(), nullptr);
  // The page loads even though there is no native window to show it in.
  EXPECT_EQ(window->currentPageType(), 1);
  window->close();
  // Put back so that windows made after this point are created normally again.
  loop_.backend().setCreateFails(false);
}

TEST_F(MainWindowTest, TheSettingsAndFeedbackButtonsShowTheHandCursor) {
  CMainWindow* window = makeWindow();
  window->ShowPage(4);
  ASSERT_TRUE(loop_.runUntilIdle());
  xPlatform::HeadlessWindow* fake = fakeOf(window);
  const std::uintptr_t handle = window->getHostWindow()->getHandle();
  for (const char* id : {"btnFeedback", "btnSetting"}) {
    SCOPED_TRACE(id);
    const xRect rect = window->findViewById(id)->getLayoutRect();
    // Aims at the middle of the button, halfway between its opposite edges, so that rounding at
    // the border plays no part.
    loop_.backend().pushMouseMove(handle, {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
    loop_.runUntilIdle();
    EXPECT_EQ(fake->cursor(), xPlatform::CursorShape::Hand);
    EXPECT_TRUE(static_cast<xButton*>(window->findViewById(id))->isHovered());  // the button still hears it
    // This point lies on the page, away from both buttons. Returning to the arrow here means that
    // the hand seen in the second round comes from the second button.
    loop_.backend().pushMouseMove(handle, {200, 200});
    loop_.runUntilIdle();
    EXPECT_EQ(fake->cursor(), xPlatform::CursorShape::Arrow);
  }
}

}  // namespace
}  // namespace main_window_test

namespace main_window_test {
namespace {

TEST_F(MainWindowTest, TheStationMakesTheMainWindowOnceShowsItAndHandsItToTheProcessor) {
  // These are the parts the application itself runs with, so this test uses the real processor
  // instance instead of the fixture's links.
  const CMainStation::Parts parts = ApplicationParts();
  ASSERT_TRUE(parts.createMainWindow);
  parts.createMainWindow();
  ASSERT_TRUE(loop_.runUntilIdle());
  EXPECT_EQ(manager_.windowCount(), 2u);  // with the anchor
  xWindowObject* window = manager_.activeWindow();
  ASSERT_NE(window, nullptr);
  // The window is found through the manager as the active one; the cast confirms that its root
  // view is a main window.
  auto* mainWindow = dynamic_cast<CMainWindow*>(window->m_pRootView);
  ASSERT_NE(mainWindow, nullptr);
  xPlatform::HeadlessWindow* fake = loop_.backend().window(window->getHandle());
  EXPECT_TRUE(fake->isVisible());
  EXPECT_TRUE(fake->isTopMost());
  EXPECT_EQ(fake->title(), "Brellium");
  // A second call has to find the window already made, so the count below stays at the anchor and
  // one main window.
  parts.createMainWindow();
  ASSERT_TRUE(loop_.runUntilIdle());
  EXPECT_EQ(manager_.windowCount(), 2u);

  // The processor drives it: the firmware question opens the message box over it.
  ASSERT_NE(CLoaderMsgProcessor::FindInstance(), nullptr);
  // This event brings the processor into the state of the firmware question, in which a click on
  // the content button is an answer.
  CLoaderMsgProcessor::GetInstance().ProcessEvent(LoaderEvent::rom_need_upgrade, WorkState::start);
  ASSERT_TRUE(loop_.runUntilIdle());
  EXPECT_EQ(CLoaderMsgProcessor::GetInstance().processorState(), CLoaderMsgProcessor::ProcessorState::romQuestion);
  mainWindow->ShowMsgBoxOnQueue();
  ASSERT_NE(mainWindow->msgBox(), nullptr);
  click(mainWindow->msgBox()->findViewById("MsgboxContentButton"));
  // The answer passes from the box through the processor to the loader, where it is the last call
  // recorded.
  EXPECT_EQ(api_.calls().back(), "acceptRomUpgrade");
  EXPECT_EQ(mainWindow->msgBox(), nullptr);

  // Closed and deleted, the window is gone from the processor: a later event only logs.
  mainWindow->CloseAll();
  ASSERT_TRUE(loop_.runUntilIdle());
  manager_.deleteClosedViews();
  // If the processor still held the deleted window, this failure event would reach through a
  // dangling pointer.
  CLoaderMsgProcessor::GetInstance().ProcessEvent(LoaderEvent::connect, WorkState::failed);
  ASSERT_TRUE(loop_.runUntilIdle());
  // The instance is shared by the whole process and would outlive the fixture; the message box
  // test above requires that none exists.
  CLoaderMsgProcessor::DestroyInstance();
}

TEST_F(MainWindowTest, TheFeedbackWindowIsMadeOnceAndItsResultOpensTheResultBox) {
  CMainWindow* window = makeWindow();
  window->ShowPage(4);
  ASSERT_TRUE(loop_.runUntilIdle());
  click(window->findViewById("btnFeedback"));
  CFeedbackWidget* feedback = window->feedbackWidget();
  ASSERT_NE(feedback, nullptr);
  ASSERT_NE(feedback->getHostWindow(), nullptr);
  EXPECT_TRUE(feedback->isAppeared());
  // Placed by the window that asked for it.
  EXPECT_EQ(toRootLayoutParams(feedback->getLayoutInParent())->m_strMasterId, window->m_strId);
  click(window->findViewById("btnFeedback"));
  // The second click brings back the same view, so no second feedback window is made.
  EXPECT_EQ(window->feedbackWidget(), feedback);

  // A failure keeps the feedback window and puts the box over it.
  testing_support::deliverWorkerMessage(FDM_MC_FEEDBACK_STOP, kFeedbackZipFailed, "");
  ASSERT_TRUE(loop_.runUntilIdle());
  CFeedbackMessageBox* box = window->feedbackResultBox();
  ASSERT_NE(box, nullptr);
  // The box records its owner as a handle, and the line below checks that the native window got
  // the same parent.
  EXPECT_EQ(box->owner(), feedback->getHostWindow()->getHandle());
  EXPECT_EQ(fakeOf(box)->params().parent, feedback->getHostWindow()->getHandle());
  EXPECT_TRUE(box->isAppeared());
  EXPECT_EQ(window->feedbackWidget(), feedback);

  // Closing the main window closes both.
  const std::uintptr_t feedbackHandle = feedback->getHostWindow()->getHandle();
  const std::uintptr_t boxHandle = box->getHostWindow()->getHandle();
  click(window->findViewById("btnClose"));
  EXPECT_EQ(loop_.backend().window(feedbackHandle), nullptr);
  EXPECT_EQ(loop_.backend().window(boxHandle), nullptr);
  EXPECT_EQ(manager_.windowCount(), 1u);  // the anchor
}

TEST_F(MainWindowTest, AClosedFeedbackWindowIsForgottenAndMadeAgain) {
  CMainWindow* window = makeWindow();
  // Called directly because page 1, which is showing, hides the feedback button.
  window->ShowFeedbackWidget(window->m_strId);
  ASSERT_TRUE(loop_.runUntilIdle());
  ASSERT_NE(window->feedbackWidget(), nullptr);
  // Success closes the feedback window; the box that tells it has no owner.
  testing_support::deliverWorkerMessage(FDM_MC_FEEDBACK_COMPLETE, kFeedbackPrepared, "");
  ASSERT_TRUE(loop_.runUntilIdle());
  // Success closed the window that would have owned the box, so the main window holds no feedback
  // view and the owner below is 0.
  EXPECT_EQ(window->feedbackWidget(), nullptr);
  ASSERT_NE(window->feedbackResultBox(), nullptr);
  EXPECT_EQ(window->feedbackResultBox()->owner(), 0u);
  window->ShowFeedbackWidget(window->m_strId);
  ASSERT_TRUE(loop_.runUntilIdle());
  EXPECT_NE(window->feedbackWidget(), nullptr);
}

// A handler that making a window runs (here a listener of the manager's scale signal, told as the
// window finds its monitor) may close the message box, the settings or the feedback window: the
// main window keeps nothing of it (the loop deletes it), and the next request makes a new one.
struct WindowOfMainWindow {
  const char* name;
  // Asks the main window for the row's window, the same way for the first and the second request.
  void (*request)(CMainWindow& window);
  // Reads the pointer the main window holds; null means that it holds none.
  xView* (*kept)(const CMainWindow& window);
  // Recognises the row's window by its root view, since the scale signal is also told of other
  // windows.
  bool (*isOne)(xView* root);
};

// A plain function template, so that an instance of it fits the function pointer in the isOne
// column. A root of another type gives false.
template <class View>
bool isA(xView* root) {
  return dynamic_cast<View*>(root) != nullptr;
}

struct CloserWhileMade : xKernel::xSlotHandler {
  // The root view of the window being placed comes as the last argument, untyped. The first one
  // that matches is closed while the call that makes it is still running.
  int onScale(xSignal*, int, void*, int, void* root) {
    auto* view = static_cast<xView*>(root);
    if (!done && isOne(view)) {
      // Set before closing, so the handler acts only once: the same request made later in the test
      // has to produce a window that stays.
      done = true;
      view->close();
    }
    return 0;
  }
  bool (*isOne)(xView*) = nullptr;
  bool done = false;
};

class ClosedWhileMadeTest : public MainWindowTest, public testing::WithParamInterface<WindowOfMainWindow> {};

TEST_P(ClosedWhileMadeTest, TheMainWindowKeepsNothingOfIt) {
  const WindowOfMainWindow& row = GetParam();
  // The message box row needs a state that lets the box open; the other rows are unaffected by it.
  processorState = 1;
  CMainWindow* window = makeWindow();
  ASSERT_TRUE(loop_.runUntilIdle());
  CloserWhileMade closer;
  closer.isOne = row.isOne;
  manager_.m_signalScaleChanged.connect(&closer, &CloserWhileMade::onScale);
  row.request(*window);
  // Without this check the null below could also mean that no window was made at all.
  EXPECT_TRUE(closer.done);
  // Checked before the loop runs: the closed view may still exist, but the main window must
  // already have dropped it. A pointer kept now would dangle once the loop deletes the view.
  EXPECT_EQ(row.kept(*window), nullptr);
  ASSERT_TRUE(loop_.runUntilIdle());
  // The handler is still connected but has done its work, so this time the window stays.
  row.request(*window);
  ASSERT_TRUE(loop_.runUntilIdle());
  ASSERT_NE(row.kept(*window), nullptr);
  EXPECT_TRUE(row.kept(*window)->isAppeared());
  window->CloseAll();
  loop_.runUntilIdle();
}

// The lambdas capture nothing and so convert to the function pointers of the row. The names become
// part of the test names and must be unique, with letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Windows, ClosedWhileMadeTest,
    testing::Values(
        WindowOfMainWindow{"MessageBox", [](CMainWindow& window) { window.ShowMsgBoxOnQueue(); },
                           [](const CMainWindow& window) -> xView* { return window.msgBox(); }, isA<CMsgBoxWindow>},
        WindowOfMainWindow{"Settings", [](CMainWindow& window) { window.ShowSettingsWindow(); },
                           [](const CMainWindow& window) -> xView* { return window.settingsWindow(); },
                           isA<SettingsWindow>},
        WindowOfMainWindow{"Feedback", [](CMainWindow& window) { window.ShowFeedbackWidget(window.m_strId); },
                           [](const CMainWindow& window) -> xView* { return window.feedbackWidget(); },
                           isA<CFeedbackWidget>}),
    [](const testing::TestParamInfo<WindowOfMainWindow>& info) { return std::string(info.param.name); });

// ---- One problem report at a time, whatever becomes of the feedback window ----

enum class Closing { TitleButton, WindowManager, BeforeItsDeletion };

// One life of a report: how the window that started it goes away, whether another is opened
// meanwhile, the message that ends the report, and the box expected then.
struct OutlivingCase {
  const char* name;
  Closing closing;
  bool reopen;  // the Feedback button opens a window again while the report runs
  // With the code and the path below, this forms the worker message that ends the report.
  std::uint32_t endId;
  int code;
  const char* exportPath;
  const char* text;  // key
  const char* icon;
  // True only where a reopened window meets a failure: it stays open and owns the box. A success
  // closes it, which leaves the box without an owner.
  bool ownedByReopened;
};
// Found by GoogleTest through argument lookup, so a failing row is printed by its name instead of
// as raw bytes.
void PrintTo(const OutlivingCase& c, std::ostream* out) { *out << c.name; }

const OutlivingCase kOutlivingCases[] = {
    {"ReopenedWindowWaitsAndTakesTheSuccess", Closing::TitleButton, true, FDM_MC_FEEDBACK_COMPLETE, kFeedbackUploaded,
     "/e/r.zip", "Thank for you feedback! you can view your exported file", "pop_icon_success.svg", false},
    {"ReopenedWindowTakesTheFailureAndStays", Closing::WindowManager, true, FDM_MC_FEEDBACK_STOP, kFeedbackZipFailed,
     "", "Feedback failed, please try to resubmit!", "pop_icon_error.svg", true},
    {"WithoutAWindowTheBoxTellsTheFailure", Closing::TitleButton, false, FDM_MC_FEEDBACK_STOP,
     kFeedbackUploadFailed, "/e/r.zip", "Log upload failed, The export is successful, you can view your exported file",
     "pop_icon_error.svg", false},
    {"WithoutAWindowTheBoxTellsTheRetry", Closing::WindowManager, false, FDM_MC_FEEDBACK_STOP, kFeedbackZipFailed, "",
     "Feedback failed, please try to resubmit!", "pop_icon_error.svg", false},
    {"TheClosedWindowAwaitingDeletionTakesNothing", Closing::BeforeItsDeletion, false, FDM_MC_FEEDBACK_COMPLETE,
     kFeedbackPrepared, "", "Thank for you feedback!", "pop_icon_success.svg", false},
};

class ReportOutlivesTheWindowTest : public MainWindowTest, public testing::WithParamInterface<OutlivingCase> {
 protected:
  // Counts in the manager's list and not through the main window's pointer, which would show one
  // box even if a second had been opened.
  std::size_t resultBoxes() {
    std::size_t boxes = 0;
    for (xWindowObject* window : manager_.windowList()) {
      if (dynamic_cast<CFeedbackMessageBox*>(window->m_pRootView) != nullptr) ++boxes;
    }
    return boxes;
  }
  std::size_t outcomesTold() {
    const std::vector<std::string> texts = traces();
    return static_cast<std::size_t>(std::count_if(texts.begin(), texts.end(), [](const std::string& text) {
      // A prefix test: rfind with start 0 can match only at the very beginning of the text.
      return text.rfind("CFeedbackWidget::onMessage", 0) == 0;
    }));
  }
};

// A report submitted from a feedback window that is closed while it runs goes on; a window opened
// meanwhile shows its waiting view and starts nothing (button, keys, the call); the report's end
// is told once, by one box with its text and icon.
TEST_P(ReportOutlivesTheWindowTest, OneReportAndOneOutcome) {
  const OutlivingCase& row = GetParam();
  CMainWindow* window = makeWindow();
  window->ShowPage(4);
  ASSERT_TRUE(loop_.runUntilIdle());
  std::vector<FeedbackInfo> reports;
  // The starter only records, so no work is done and the report keeps running until the test
  // delivers its end.
  window->feedbackReport().setStarter([&reports](const FeedbackInfo& info) { reports.push_back(info); });
  click(window->findViewById("btnFeedback"));
  CFeedbackWidget* feedback = window->feedbackWidget();
  ASSERT_NE(feedback, nullptr);
  click(feedback->submitButton());
  // The first submit has to start exactly one report, which is the count that later attempts are
  // measured against.
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_TRUE(feedback->waitingView()->isAppeared());

  switch (row.closing) {
    case Closing::TitleButton: click(feedback->findViewById("ButtonClose")); break;
    case Closing::WindowManager:
      loop_.backend().pushCloseRequest(feedback->getHostWindow()->getHandle());
      ASSERT_TRUE(loop_.runUntilIdle());
      break;
    // The loop is not run here, unlike in the other two ways, so the closed window still awaits
    // its deletion when the report ends.
    case Closing::BeforeItsDeletion: feedback->close(); break;
  }
  ASSERT_EQ(window->feedbackWidget(), nullptr);
  // The running state belongs to the main window's report, so it survives the feedback window.
  EXPECT_TRUE(window->feedbackReport().isRunning());

  CFeedbackWidget* reopened = nullptr;
  if (row.reopen) {
    click(window->findViewById("btnFeedback"));
    reopened = window->feedbackWidget();
    ASSERT_NE(reopened, nullptr);
    ASSERT_TRUE(reopened->waitingView()->isAppeared());
    // A click, the Enter and Space keys and the direct call below are tried in turn. The count
    // must still be 1 after all four.
    click(reopened->submitButton());
    const std::uintptr_t handle = reopened->getHostWindow()->getHandle();
    for (const int key : {int{xPlatform::VK_RETURN}, int{xPlatform::VK_SPACE}}) {
      loop_.backend().pushKeyDown(handle, key);
      loop_.backend().pushKeyUp(handle, key);
    }
    ASSERT_TRUE(loop_.runUntilIdle());
    reopened->Submit();
    EXPECT_EQ(reports.size(), 1u);
  }

  // Leaves only the traces written from here on, so that the count of outcomes covers the end of
  // the report alone.
  api_.clearRecords();
  testing_support::deliverWorkerMessage(row.endId, row.code, row.exportPath);
  ASSERT_TRUE(loop_.runUntilIdle());
  EXPECT_FALSE(window->feedbackReport().isRunning());
  // Counted as well as the boxes: two handlers taking the same message would be seen here even if
  // they shared one box.
  EXPECT_EQ(outcomesTold(), 1u);
  EXPECT_EQ(resultBoxes(), 1u);
  CFeedbackMessageBox* box = window->feedbackResultBox();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isAppeared());
  // No translator here: the box holds the marked key.
  EXPECT_EQ(box->textView()->getText(), kTranslationMark + std::string(row.text));
  EXPECT_EQ(box->iconView()->picture().name, row.icon);
  EXPECT_EQ(box->exportPath(), row.exportPath);
  // An owner of 0 stands for no owner. The reopened view is read only in the row that keeps it
  // open, since in the others it is null or about to be closed.
  const std::uintptr_t owner = row.ownedByReopened ? reopened->getHostWindow()->getHandle() : 0;
  EXPECT_EQ(box->owner(), owner);
  if (row.ownedByReopened) {
    // The window that waited is the user's again: a new report may start.
    ASSERT_EQ(window->feedbackWidget(), reopened);
    EXPECT_FALSE(reopened->waitingView()->isVisible());
    // With the first report ended, the same button starts a new one and the count goes from 1 to
    // 2.
    click(reopened->submitButton());
    EXPECT_EQ(reports.size(), 2u);
  } else {
    // Holds for both remaining situations: no window was reopened, or the success closed the one
    // that was.
    EXPECT_EQ(window->feedbackWidget(), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ReportOutlivesTheWindowTest, testing::ValuesIn(kOutlivingCases),
                         [](const testing::TestParamInfo<OutlivingCase>& info) { return info.param.name; });

// Closing the main window during a report closes everything; the report's end opens no box.
TEST_F(MainWindowTest, AReportEndingAfterTheMainWindowClosedOpensNoBox) {
  CMainWindow* window = makeWindow();
  window->ShowPage(4);
  ASSERT_TRUE(loop_.runUntilIdle());
  // Does nothing with the report, which therefore stays running while the main window is closed.
  window->feedbackReport().setStarter([](const FeedbackInfo&) {});
  click(window->findViewById("btnFeedback"));
  ASSERT_NE(window->feedbackWidget(), nullptr);
  click(window->feedbackWidget()->submitButton());
  ASSERT_TRUE(window->feedbackReport().isRunning());
  // The view may be deleted as soon as the loop runs, so the test does not use the pointer after
  // this call.
  window->CloseAll();
  // Before and after the closed windows are deleted.
  for (int pass = 0; pass < 2; ++pass) {
    // In the first pass the closed views have not been swept yet; in the second they are gone.
    // Neither the dying report nor a left-over listener may open a box, which would raise the
    // window count above the anchor.
    testing_support::deliverWorkerMessage(FDM_MC_FEEDBACK_COMPLETE, kFeedbackPrepared, "");
    ASSERT_TRUE(loop_.runUntilIdle());
    manager_.deleteClosedViews();
  }
  EXPECT_EQ(manager_.windowCount(), 1u);  // the anchor
}

}  // namespace
}  // namespace main_window_test
