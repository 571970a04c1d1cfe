// Rows of the loader message processor's table replayed through the real main window: the
// processor's events -> the page the window shows, its title buttons, its top-most state, whether
// it closed. The pages are the fixture's stand-ins.
#include <string>
#include <utility>
#include <vector>

#include "loader_xwin/content_pages.h"
#include "loader_xwin/launcher_main.h"
#include "loader_xwin/loader_msg_processor.h"
#include "loader_xwin/msg_box.h"
#include "loader_xwin/page_factory.h"
#include "main_window_fixture.h"
#include "xwindow/window/xNativeWindow.h"
#include "xwindow/window/xWindowObject.h"

namespace main_window_test {
namespace {

using Event = std::pair<LoaderEvent, WorkState>;

class ProcessorReplay : public MainWindowTest {
 protected:
  // Runs before the base fixture's destructor, so the processor is gone before the window manager
  // and loop it worked with.
  ~ProcessorReplay() override { CLoaderMsgProcessor::DestroyInstance(); }

  // The window on the real processor, as the station wires it.
  CMainWindow* makeDrivenWindow() {
    // Starts from the fixture's links and replaces the three that lead to the processor; the
    // others stay as the fixture made them.
    CMainWindow::Links linked = links();
    linked.processorState = [] { return static_cast<int>(CLoaderMsgProcessor::GetInstance().processorState()); };
    linked.requestRomUpdate = [](bool accept) { CLoaderMsgProcessor::GetInstance().RequestRomUpdate(accept); };
    linked.forgetWindow = [] {
      // Looks the processor up without creating it: a window that closes after DestroyInstance
      // must not bring a new one to life.
      if (CLoaderMsgProcessor* processor = CLoaderMsgProcessor::FindInstance()) processor->SetMainWindow(nullptr);
    };
    auto* window = new CMainWindow(linked);
    // The processor gets its window before the first show, so whatever it asks for while the loop
    // runs has somewhere to go.
    CLoaderMsgProcessor::GetInstance().SetMainWindow(window);
    window->show(xShowToTop | xShowActivate | xShowRestore);
    EXPECT_TRUE(loop_.runUntilIdle());
    return window;
  }
};

TEST_F(ProcessorReplay, EventsShowTheirPagesInTheMainWindow) {
  constexpr WorkState start = WorkState::start;
  constexpr WorkState done = WorkState::sucess;
  constexpr WorkState failed = WorkState::failed;
  struct Case {
    const char* name;
    std::vector<Event> events;
    bool retrying;
    int connectCode;
    PageType page;  // 0: the window closed
    bool buttons;
    bool topMost;
  };
  // A row with no change of page expects 1, the page the window opens with. The code picks between
  // failure pages: for download_app 0x30001 gives 6 and 0x33105 gives 8. Upgrading takes the
  // window out of top-most, and a failed install does not put it back, hence false for page 5. For
  // page 0 the last two columns are not checked.
  const Case cases[] = {
      {"connecting", {{LoaderEvent::connect, start}}, false, 0, 1, false, true},
      {"connect failed", {{LoaderEvent::connect, failed}}, false, 0x33101, 4, true, true},
      // While retrying, a first failure (nothing failed before) is dropped; the next one shows.
      {"connect failed, retrying", {{LoaderEvent::connect, failed}}, true, 0x33101, 1, false, true},
      {"connect failed again, retrying", {{LoaderEvent::connect, failed}, {LoaderEvent::connect, failed}}, true,
       0x33101, 9, true, true},
      {"a late start after the failure is dropped",
       {{LoaderEvent::connect, failed}, {LoaderEvent::connect, start}}, false, 0x33101, 4, true, true},
      {"software loading", {{LoaderEvent::connect, done}, {LoaderEvent::download_app, start}}, false, 0, 3, false,
       true},
      {"load failed", {{LoaderEvent::download_app, failed}}, false, 0x30001, 6, true, true},
      {"no software on the host", {{LoaderEvent::download_app, failed}}, false, 0x33105, 8, false, true},
      {"firmware question", {{LoaderEvent::rom_need_upgrade, start}}, false, 0, 7, false, true},
      {"firmware upgrading", {{LoaderEvent::download_rom, start}}, false, 0, 2, false, false},
      {"firmware failed after upgrading", {{LoaderEvent::install, start}, {LoaderEvent::install, failed}}, false, 0,
       5, true, false},
      {"drivers updating", {{LoaderEvent(12), WorkState(1)}}, false, 0, 12, false, false},
      {"launched", {{LoaderEvent::download_app, start}, {LoaderEvent::launch, done}}, false, 0, 0, false, true},
      {"firmware installed", {{LoaderEvent::install, done}}, false, 0, 0, false, true},
      {"loader exit", {{LoaderEvent::loaderexit, start}}, false, 0, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs a fresh processor, because it remembers earlier events: a failure left over
    // from the row before would make the first failure while retrying show page 9 instead of being
    // dropped.
    CLoaderMsgProcessor::DestroyInstance();
    api_.retrying = c.retrying;
    api_.connectErrorCode = c.connectCode;
    CMainWindow* window = makeDrivenWindow();
    // The handle is taken while the window surely exists. A row may close it, and then asking the
    // backend by number avoids touching the window object.
    const std::uintptr_t handle = window->getHostWindow()->getHandle();
    for (const Event& event : c.events) CLoaderMsgProcessor::GetInstance().ProcessEvent(event.first, event.second);
    ASSERT_TRUE(loop_.runUntilIdle());
    if (c.page == 0) {
      EXPECT_EQ(loop_.backend().window(handle), nullptr);
    } else {
      ASSERT_NE(loop_.backend().window(handle), nullptr);
      EXPECT_EQ(window->currentPageType(), c.page);
      EXPECT_TRUE(window->currentPage()->isAppeared());
      EXPECT_EQ(window->findViewById("btnFeedback")->isVisible(), c.buttons);
      EXPECT_EQ(window->findViewById("btnSetting")->isVisible(), c.buttons);
      EXPECT_EQ(fakeOf(window)->isTopMost(), c.topMost);
      // Rows that leave the window open close it here, so that the next row starts without it.
      window->CloseAll();
      ASSERT_TRUE(loop_.runUntilIdle());
    }
    manager_.deleteClosedViews();
    for (auto& [type, page] : pages) page->close();
    pages.clear();
    manager_.deleteClosedViews();
  }
}

TEST_F(ProcessorReplay, DownloadProgressReachesTheLoadingPage) {
  CMainWindow* window = makeDrivenWindow();
  CLoaderMsgProcessor::GetInstance().ProcessEvent(LoaderEvent::download_app, WorkState::start);
  api_.hasDownloadProgress = true;
  api_.downloadTotal = 200;
  api_.downloadReceived = 50;
  // 50 of 200 gives the first value, 25. The second, 100, comes from the success event itself,
  // without another call of this function.
  CLoaderMsgProcessor::GetInstance().UpdateDownloadProgress();
  api_.downloadReceived = 200;
  CLoaderMsgProcessor::GetInstance().ProcessEvent(LoaderEvent::download_app, WorkState::sucess);
  ASSERT_TRUE(window->IsLoadPageShown());
  EXPECT_EQ(pages[3]->progress, (std::vector<int>{25, 100}));
  EXPECT_EQ(pages[3]->refreshes, 0);  // the loading page stayed; not shown again
}

// A version error brings the window forward but opens no message box (the state is 2); only the
// firmware question's state 1 does, and its answer reaches the loader.
TEST_F(ProcessorReplay, VersionErrorOpensNoBoxTheQuestionDoes) {
  api_.connectErrorCode = 0x33001;
  CMainWindow* window = makeDrivenWindow();
  // The event is given by number; with the code 0x33001 it leads to page 8.
  CLoaderMsgProcessor::GetInstance().ProcessEvent(LoaderEvent(8), WorkState::start);
  ASSERT_TRUE(loop_.runUntilIdle());
  EXPECT_EQ(window->currentPageType(), 8);
  EXPECT_EQ(window->msgBox(), nullptr);
  EXPECT_EQ(manager_.activeWindow(), window->getHostWindow());
  // The first window stays open, but the next processor is new and is given the second window, so
  // nothing of the version error carries over into the question.
  CLoaderMsgProcessor::DestroyInstance();

  CMainWindow* second = makeDrivenWindow();
  CLoaderMsgProcessor::GetInstance().ProcessEvent(LoaderEvent::rom_need_upgrade, WorkState::start);
  // Called directly, in place of the queued request, so the box can be checked at once.
  second->ShowMsgBoxOnQueue();
  ASSERT_NE(second->msgBox(), nullptr);
  ASSERT_TRUE(loop_.runUntilIdle());
  api_.clearRecords();
  // Closing the box counts as a refusal: the loader gets rejectRomUpgrade, and the question is no
  // longer open.
  click(second->msgBox()->findViewById("MsgboxBtnClose"));
  EXPECT_EQ(api_.calls(), (std::vector<std::string>{"rejectRomUpgrade"}));
  EXPECT_FALSE(CLoaderMsgProcessor::GetInstance().isQuestionOpen());
}

}  // namespace
}  // namespace main_window_test

namespace main_window_test {
namespace {

// The program's own wiring: the station's main window on the real processor and page factory.
TEST_F(ProcessorReplay, TheStationsWindowShowsTheFactorysPages) {
  // Set before the window exists; it takes effect with the failed connect below, where this code
  // leads to page 4.
  api_.connectErrorCode = 0x33101;
  const CMainStation::Parts parts = ApplicationParts();
  parts.createMainWindow();
  ASSERT_TRUE(loop_.runUntilIdle());
  // The wiring hands back no window, so it is found as the root view of the active one.
  auto* window = dynamic_cast<CMainWindow*>(manager_.activeWindow()->m_pRootView);
  ASSERT_NE(window, nullptr);
  auto* page = dynamic_cast<CContentPage*>(window->currentPage());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetPageType(), 1);
  // Window and factory hold the same object: the page on show is the one the factory keeps.
  EXPECT_EQ(CPageFactory::GetInstance().FindPage(1), page);

  CLoaderMsgProcessor::GetInstance().ProcessEvent(LoaderEvent::connect, WorkState::failed);
  ASSERT_TRUE(loop_.runUntilIdle());
  // The page is fetched again because the earlier pointer belongs to page 1, which was released
  // when page 4 took its place.
  page = dynamic_cast<CContentPage*>(window->currentPage());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetPageType(), 4);
  EXPECT_TRUE(page->isAppeared());
  EXPECT_EQ(CPageFactory::GetInstance().FindPage(1), nullptr);  // released when replaced
  EXPECT_TRUE(window->findViewById("btnFeedback")->isVisible());

  CLoaderMsgProcessor::GetInstance().ProcessEvent(LoaderEvent::loaderexit, WorkState::start);
  ASSERT_TRUE(loop_.runUntilIdle());
  manager_.deleteClosedViews();
  // Closing the window has to give its page back as well; one still kept by the factory would live
  // on into later tests.
  EXPECT_EQ(CPageFactory::GetInstance().PageCount(), 0u);
}

}  // namespace
}  // namespace main_window_test
