// The loader message processor against the scripted loader and a window that records what it is
// asked to do: which pairs reach which handler, what each handler shows, the filter that keeps a
// failure page up, the user's answers and retries, and the poll for a retried download's bytes.
#include "loader_xwin/loader_msg_processor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "loader/loader_events.h"
#include "loader_xwin/launcher_main.h"
#include "support/fake_loader_api.h"
#include "support/ui_loop.h"

namespace {

using Journal = std::vector<std::string>;
using State = CLoaderMsgProcessor::ProcessorState;

// Records the window operations as "page 3", "progress 40", "closeAll", "redraw", "msgBox".
class RecordingWindow : public IProcessorWindow {
 public:
  // Logs the call and remembers the page, which IsLoadPageShown() then reports back to the
  // processor. CloseAll() leaves `page` as it was, so just another ShowPage() changes that answer.
  void ShowPage(PageType type) override {
    journal.push_back("page " + std::to_string(type));
    page = type;
  }
  void SetProgress(int percent) override { journal.push_back("progress " + std::to_string(percent)); }
  void CloseAll() override { journal.push_back("closeAll"); }
  void Redraw() override { journal.push_back("redraw"); }
  void ShowMsgBoxOnQueue() override { journal.push_back("msgBox"); }
  // Decides what a download sucess has to show: with page 3 already up the rows expect the
  // progress alone, from another page they expect "page 3" first and then the progress.
  bool IsLoadPageShown() const override { return page == 3; }

  Journal journal;
  // Stays 0 until the first ShowPage(); the rows expect pages 1 to 12.
  PageType page = 0;
};

// An event and its work state as plain numbers, cast to the enums in process(). Rows also use
// values that have no name, such as state 7, for which the trace ends right after the colon.
struct Pair {
  int event;
  int state;
};

// What the user does between the earlier pairs and the row's pair. answer() turns it into a call
// on the processor; `none` skips the step.
enum class Answer { none, accept, reject, retryDownload, retryUpdate };

// The loader's connect error codes.
constexpr int kStillConnecting = 0x90001;
// Traces print a code as hex padded to seven digits, so this one reads 0033101. Rows that set no
// code of their own run with it.
constexpr int kUsbLinkFailed = 0x33101;
// Leads to page 6, or to page 10 when the loader retries after an earlier failure.
constexpr int kDownloadFailed = 0x33102;
// Traces give the words server_software_not_found in place of the number. A failed download and a
// version error both show page 8 for it.
constexpr int kServerSoftwareNotFound = 0x30013;
// The page depends on the event: page 8 for a failed download, even while the loader retries, but
// page 6 for a version error.
constexpr int kNoSoftwareOnHost = 0x33105;
constexpr int kFirmwareNotSupported = 0x33001;

// Earlier pairs run first (not retrying, with the window); what they showed is forgotten. Then the
// answer, then the row's pair, then `ticks` poll intervals pass. Everything after the earlier
// pairs is compared: the window's journal, the loader calls, and the traces in `traces` (level and
// text), which must appear in that order among the others.
struct Row {
  // SCOPED_TRACE adds the name to a failing check. The rows use designated initialisers, which C++
  // accepts in declaration order alone, so moving a field here breaks the rows that set it. Fields
  // a row leaves out keep the defaults below.
  const char* name;
  std::vector<Pair> earlier = {};
  Answer answer = Answer::none;
  // Without a remembered failure this makes the processor drop a failed pair. After one, the
  // failure is shown with the retry pages: 9 instead of 4 for connect, 10 instead of 6 for
  // download_app, 11 instead of 5 for download_rom.
  bool retrying = false;
  int code = kUsbLinkFailed;
  // False means the loader has no report, and `total` and `received` then count for nothing: 50 of
  // 100 still shows "progress 0".
  bool hasProgress = false;
  // The percentage is cut down, not rounded: 2 of 3 gives 66, and 1999999999 of 2000000000 gives
  // 99. In the second case received * 100 is 199999999900, which does not fit in 32 bits. A total
  // of 0 gives 0.
  int total = 0;
  int received = 0;
  bool windowGone = false;  // the window was destroyed before the pair
  Pair pair = {0, 0};
  // The rows that expect the poll to go on use 3, so that one empty answer is not enough to end
  // it.
  int ticks = 0;

  // Compared whole, unlike `traces`: an empty list demands that the window was asked for nothing.
  Journal window = {};
  // Remains romQuestion after the user has answered; just `questionOpen` goes back to false.
  // Without a window the question changes neither of them.
  State state = State::initial;
  // While the question is open, connect sucess shows page 7 again instead of page 1. A version
  // error changes the state but leaves the question open.
  bool questionOpen = false;
  // The stage of the latest failed pair, kept even if the filter dropped that pair. Other states
  // leave it alone: {8, 0} keeps 0 where {8, 3} sets 2. It can also fall, as from 10 to 1 when
  // connect fails after event 10 did, and {12, 3} puts it back to 0.
  std::int32_t lastStage = 0;
  // Both kinds of retry expect the same call, "retryUpgrade"; their traces tell them apart.
  std::vector<std::string> calls = {};
  // Expected true where a retried download_app has started and no byte has come yet. Without a
  // window the poll does not start.
  bool polling = false;
  std::vector<std::string> traces = {};
};

// Many rows pin down the filter. With a failure remembered, a pair passes if its stage is higher,
// if its state is 3 (failed) or if it is event 4, the firmware question. After {5, 3} the stage is
// 6: {6, 1} has stage 8 and passes, {2, 1} has 4 and {5, 1} has 6, so both are dropped, while {4,
// 0} has 5 and passes all the same. With no failure remembered, a pair is dropped just when it is
// a failure and the loader is retrying.
const Row kRows[] = {
    // ---- connect ----
    {.name = "connect start", .pair = {1, 1}, .window = {"page 1"},
     .traces = {"I ProcessEvent, loaderEvent:1, workState:1, bNeedProcess:1, m_bDelayPostErrEvent:0, m_eLastUpgradeStage:0",
                "I CLoaderMsgProcessor onConnectEvent:start"}},
    {.name = "connect sucess without the question", .pair = {1, 2}, .window = {"page 1"}},
    {.name = "connect sucess with the question open", .earlier = {{4, 0}}, .pair = {1, 2}, .window = {"page 7"},
     .state = State::romQuestion, .questionOpen = true},
    {.name = "connect failed shows the hints with the code", .pair = {1, 3}, .window = {"page 4"}, .lastStage = 1,
     .traces = {"I CLoaderMsgProcessor onConnectEvent:failed",
                "W CLoaderMsgProcessor onConnectEvent ConnectErrorCode:0033101"}},
    {.name = "connect failed while still connecting shows connecting", .code = kStillConnecting, .pair = {1, 3},
     .window = {"page 1"}, .lastStage = 1, .traces = {"W CLoaderMsgProcessor onConnectEvent ConnectErrorCode:0090001"}},
    {.name = "connect failed while the loader retries, after a failure", .earlier = {{1, 3}}, .retrying = true,
     .pair = {1, 3}, .window = {"page 9"}, .lastStage = 1},
    {.name = "connect none", .pair = {1, 0}, .traces = {"I CLoaderMsgProcessor onConnectEvent:none"}},
    {.name = "connect abort", .pair = {1, 4}, .traces = {"I CLoaderMsgProcessor onConnectEvent:abort"}},
    {.name = "an unknown state logs an empty name", .pair = {1, 7}, .traces = {"I CLoaderMsgProcessor onConnectEvent:"}},

    // ---- download_app ----
    {.name = "download start", .pair = {2, 1}, .window = {"page 3"},
     .traces = {"I CLoaderMsgProcessor onDownload:start"}},
    {.name = "download start while retrying polls and keeps the page", .retrying = true, .pair = {2, 1},
     .polling = true},
    {.name = "download sucess shows the page and a truncated percentage", .hasProgress = true, .total = 3,
     .received = 2, .pair = {2, 2}, .window = {"page 3", "progress 66"}},
    {.name = "download sucess on the loading page keeps it; no total is 0", .earlier = {{2, 1}}, .hasProgress = true,
     .pair = {2, 2}, .window = {"progress 0"}},
    {.name = "download sucess without a report is 0", .earlier = {{2, 1}}, .total = 100, .received = 50,
     .pair = {2, 2}, .window = {"progress 0"}},
    {.name = "download failed, software not on the server", .code = kServerSoftwareNotFound, .pair = {2, 3},
     .window = {"page 8"}, .lastStage = 3,
     .traces = {"W CLoaderMsgProcessor onDownload:failed ConnectErrorCode:server_software_not_found ShowTargetLossUI"}},
    {.name = "download failed, no software on the host, even while retrying", .earlier = {{2, 3}}, .retrying = true,
     .code = kNoSoftwareOnHost, .pair = {2, 3}, .window = {"page 8"}, .lastStage = 3},
    {.name = "download failed while retrying", .earlier = {{2, 3}}, .retrying = true, .code = kDownloadFailed,
     .pair = {2, 3}, .window = {"page 10"}, .lastStage = 3},
    {.name = "download failed", .code = kDownloadFailed, .pair = {2, 3}, .window = {"page 6"}, .lastStage = 3,
     .traces = {"W CLoaderMsgProcessor onDownload:failed ConnectErrorCode:0033102 ShowDownloadFailUI"}},
    {.name = "download none", .pair = {2, 0}},

    // ---- download_rom ----
    {.name = "rom download start", .pair = {3, 1}, .window = {"page 2"},
     .traces = {"I CLoaderMsgProcessor onDownloadRom:start"}},
    {.name = "rom download sucess", .pair = {3, 2}},
    {.name = "rom download failed", .pair = {3, 3}, .window = {"page 5"}, .lastStage = 3},
    {.name = "rom download failed while retrying", .earlier = {{3, 3}}, .retrying = true, .pair = {3, 3},
     .window = {"page 11"}, .lastStage = 3},
    {.name = "rom download abort", .pair = {3, 4}},

    // ---- rom_need_upgrade, install ----
    {.name = "the firmware question", .pair = {4, 0}, .window = {"page 7"}, .state = State::romQuestion,
     .questionOpen = true, .traces = {"I CLoaderMsgProcessor onRomUpgradeRequest ShowMsgBoxWindow"}},
    {.name = "install start", .pair = {5, 1}, .window = {"page 2"}, .traces = {"I CLoaderMsgProcessor onRomInstall:start"}},
    {.name = "install sucess closes without a launch", .pair = {5, 2}, .window = {"closeAll"}},
    {.name = "install failed", .pair = {5, 3}, .window = {"page 5"}, .lastStage = 6},
    {.name = "install none", .pair = {5, 0}},

    // ---- launch, loaderexit ----
    {.name = "launch start redraws", .pair = {6, 1}, .window = {"redraw"},
     .traces = {"I CLoaderMsgProcessor onLaunch:start"}},
    {.name = "launch sucess", .pair = {6, 2}, .window = {"closeAll"}},
    {.name = "launch failed", .pair = {6, 3}, .window = {"closeAll"}, .lastStage = 8},
    {.name = "launch abort", .pair = {6, 4}, .window = {"closeAll"}},
    {.name = "launch none", .pair = {6, 0}},
    {.name = "launch in an unknown state", .pair = {6, 7}, .traces = {"I CLoaderMsgProcessor onLaunch:"}},
    {.name = "loader exit", .pair = {7, 0}, .window = {"closeAll"}, .traces = {"I CLoaderMsgProcessor onLoaderExit"}},

    // ---- version errors ----
    {.name = "version error 3, software not on the server", .code = kServerSoftwareNotFound, .pair = {8, 0},
     .window = {"page 8", "msgBox"}, .state = State::versionError,
     .traces = {"I CLoaderMsgProcessor onVersionError",
                "W CLoaderMsgProcessor onVersionError ConnectErrorCode:server_software_not_found ShowTargetLossUI"}},
    {.name = "version error 4, firmware not supported", .code = kFirmwareNotSupported, .pair = {9, 0},
     .window = {"page 8", "msgBox"}, .state = State::versionError},
    {.name = "version error with another code", .code = kNoSoftwareOnHost, .pair = {9, 0},
     .window = {"page 6", "msgBox"}, .state = State::versionError,
     .traces = {"W CLoaderMsgProcessor onVersionError ConnectErrorCode:0033105 ShowDownloadFailUI"}},
    {.name = "version error after the question", .earlier = {{4, 0}}, .pair = {8, 0},
     .window = {"page 6", "msgBox"}, .state = State::versionError, .questionOpen = true},

    // ---- events without a handler ----
    {.name = "drivers updating", .pair = {12, 1}, .window = {"page 12"}},
    {.name = "event 0", .pair = {0, 1}},
    {.name = "event 10", .pair = {10, 0}},
    {.name = "event 10 failed is the last stage", .pair = {10, 3}, .lastStage = 10},
    {.name = "event 11 failed", .pair = {11, 3}, .lastStage = 7},

    // ---- the filter before any failure ----
    {.name = "while retrying a failure is dropped but remembered", .retrying = true, .pair = {1, 3}, .lastStage = 1,
     .traces = {"I ProcessEvent, loaderEvent:1, workState:3, bNeedProcess:0, m_bDelayPostErrEvent:0, m_eLastUpgradeStage:0"}},
    {.name = "while retrying other states pass", .retrying = true, .pair = {1, 1}, .window = {"page 1"}},

    // ---- the filter after connect failed (stage 1) ----
    {.name = "after connect failed a late connect start is dropped", .earlier = {{1, 3}}, .pair = {1, 1}, .lastStage = 1,
     .traces = {"I ProcessEvent, loaderEvent:1, workState:1, bNeedProcess:0, m_bDelayPostErrEvent:0, m_eLastUpgradeStage:1"}},
    {.name = "after connect failed a download start passes", .earlier = {{1, 3}}, .pair = {2, 1}, .window = {"page 3"},
     .lastStage = 1},
    {.name = "after connect failed the failure shows again", .earlier = {{1, 3}}, .pair = {1, 3}, .window = {"page 4"},
     .lastStage = 1},
    {.name = "after connect failed drivers updating is dropped", .earlier = {{1, 3}}, .pair = {12, 1}, .lastStage = 1},
    {.name = "after connect failed drivers state 3 passes and resets the stage", .earlier = {{1, 3}}, .pair = {12, 3},
     .window = {"page 12"}, .lastStage = 0},

    // ---- after version error 3 failed (stage 2) ----
    {.name = "after version failed connect sucess is dropped", .earlier = {{8, 3}}, .pair = {1, 2},
     .state = State::versionError, .lastStage = 2},
    {.name = "after version failed download sucess passes", .earlier = {{8, 3}}, .hasProgress = true, .total = 10,
     .received = 10, .pair = {2, 2}, .window = {"page 3", "progress 100"}, .state = State::versionError,
     .lastStage = 2},

    // ---- after download_app failed (stage 3) ----
    {.name = "after download failed its start passes", .earlier = {{2, 3}}, .pair = {2, 1}, .window = {"page 3"},
     .lastStage = 3},
    {.name = "after download failed its late sucess is dropped", .earlier = {{2, 3}}, .pair = {2, 2}, .lastStage = 3},
    {.name = "after download failed connect sucess is dropped", .earlier = {{2, 3}}, .pair = {1, 2}, .lastStage = 3},
    {.name = "after download failed the question passes", .earlier = {{2, 3}}, .pair = {4, 0}, .window = {"page 7"},
     .state = State::romQuestion, .questionOpen = true, .lastStage = 3},
    {.name = "after download failed the question passes in any state", .earlier = {{2, 3}}, .pair = {4, 2},
     .window = {"page 7"}, .state = State::romQuestion, .questionOpen = true, .lastStage = 3},

    // ---- after download_rom failed (stage 3) ----
    {.name = "after rom download failed its sucess is dropped", .earlier = {{3, 3}}, .pair = {3, 2}, .lastStage = 3},
    {.name = "after rom download failed its start passes", .earlier = {{3, 3}}, .pair = {3, 1}, .window = {"page 2"},
     .lastStage = 3},

    // ---- after install failed (stage 6) ----
    {.name = "after install failed its late start is dropped", .earlier = {{5, 3}}, .pair = {5, 1}, .lastStage = 6},
    {.name = "after install failed a download start is dropped", .earlier = {{5, 3}}, .pair = {2, 1}, .lastStage = 6},
    {.name = "after install failed the question is never dropped", .earlier = {{5, 3}}, .pair = {4, 0},
     .window = {"page 7"}, .state = State::romQuestion, .questionOpen = true, .lastStage = 6},
    {.name = "after install failed a launch start passes", .earlier = {{5, 3}}, .pair = {6, 1}, .window = {"redraw"},
     .lastStage = 6},

    // ---- after install_audio_plugin failed (stage 7) ----
    {.name = "after audio plugin failed install sucess is dropped", .earlier = {{11, 3}}, .pair = {5, 2},
     .lastStage = 7},
    {.name = "after audio plugin failed launch sucess passes", .earlier = {{11, 3}}, .pair = {6, 2},
     .window = {"closeAll"}, .lastStage = 7},

    // ---- after launch failed (stage 8), loaderexit failed (stage 9), event 10 failed ----
    {.name = "after launch failed the loader exit passes", .earlier = {{6, 3}}, .pair = {7, 0}, .window = {"closeAll"},
     .lastStage = 8},
    {.name = "after launch failed its sucess is dropped", .earlier = {{6, 3}}, .pair = {6, 2}, .lastStage = 8},
    {.name = "after loader exit failed a launch is dropped", .earlier = {{7, 3}}, .pair = {6, 2}, .lastStage = 9},
    {.name = "after event 10 failed the loader exit is dropped", .earlier = {{10, 3}}, .pair = {7, 0}, .lastStage = 10},
    {.name = "a later failure lowers the stage", .earlier = {{10, 3}}, .pair = {1, 3}, .window = {"page 4"},
     .lastStage = 1},

    // ---- answers and retries ----
    {.name = "accepting the firmware", .earlier = {{4, 0}}, .answer = Answer::accept, .pair = {1, 2},
     .window = {"page 1"}, .state = State::romQuestion, .calls = {"acceptRomUpgrade"},
     .traces = {"I CLoaderMsgProcessor RequestRomUpdate:1 "}},
    {.name = "rejecting the firmware", .earlier = {{4, 0}}, .answer = Answer::reject, .pair = {1, 2},
     .window = {"page 1"}, .state = State::romQuestion, .calls = {"rejectRomUpgrade"},
     .traces = {"I CLoaderMsgProcessor RequestRomUpdate:0 "}},
    {.name = "retrying the download polls for its bytes", .earlier = {{2, 3}}, .answer = Answer::retryDownload,
     .retrying = true, .pair = {2, 1}, .lastStage = 3, .calls = {"retryUpgrade"}, .polling = true,
     .traces = {"I CLoaderMsgProcessor RetryDownload"}},
    {.name = "retrying the update", .earlier = {{5, 3}}, .answer = Answer::retryUpdate, .pair = {7, 0},
     .window = {"closeAll"}, .lastStage = 6, .calls = {"retryUpgrade"}, .traces = {"I CLoaderMsgProcessor RetryUpdate"}},

    // ---- the poll ----
    {.name = "the first bytes show the loading page and stop the poll", .retrying = true, .hasProgress = true,
     .total = 2000000000, .received = 1999999999, .pair = {2, 1}, .ticks = 3, .window = {"page 3", "progress 99"}},
    {.name = "a total without bytes keeps waiting", .retrying = true, .hasProgress = true, .total = 100, .pair = {2, 1},
     .ticks = 3, .polling = true},
    {.name = "no report keeps waiting", .retrying = true, .total = 100, .received = 5, .pair = {2, 1}, .ticks = 3,
     .polling = true},

    // ---- no main window: logs only ----
    {.name = "no window: connect failed", .windowGone = true, .pair = {1, 3}, .lastStage = 1,
     .traces = {"I CLoaderMsgProcessor onConnectEvent:failed"}},
    {.name = "no window: download sucess", .hasProgress = true, .total = 4, .received = 1, .windowGone = true,
     .pair = {2, 2}},
    {.name = "no window: download start while retrying", .retrying = true, .windowGone = true, .pair = {2, 1}},
    {.name = "no window: the question", .windowGone = true, .pair = {4, 0}},
    {.name = "no window: install sucess", .windowGone = true, .pair = {5, 2}},
    {.name = "no window: launch sucess", .windowGone = true, .pair = {6, 2}},
    {.name = "no window: loader exit", .windowGone = true, .pair = {7, 0},
     .traces = {"I CLoaderMsgProcessor onLoaderExit", "I No mainwindow."}},
    {.name = "no window: version error", .windowGone = true, .pair = {8, 0},
     .traces = {"I CLoaderMsgProcessor onVersionError"}},
    {.name = "no window: drivers updating", .windowGone = true, .pair = {12, 1}},
    {.name = "no window: answers still reach the loader", .earlier = {{4, 0}}, .answer = Answer::accept,
     .windowGone = true, .pair = {1, 2}, .state = State::romQuestion, .calls = {"acceptRomUpgrade"}},
};

// Turns the scripted loader's records into lines such as "I CLoaderMsgProcessor RetryDownload":
// level letter, space, text. The tag is checked here once for all rows; a wrong one fails the
// test, but the lines are still returned.
std::vector<std::string> tracesOf(const testing_support::FakeLoaderApi& api) {
  std::vector<std::string> lines;
  for (const auto& trace : api.traces()) {
    EXPECT_EQ(trace.tag, "LOADERUI");
    // The level becomes a string of one letter first. Adding a char straight to " " would be
    // pointer arithmetic, not joining.
    lines.push_back(std::string(1, static_cast<char>(trace.level)) + " " + trace.text);
  }
  return lines;
}

// Whether `wanted` appears in `lines` in its order (other lines may come between).
bool containsInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
  // Index of the line still looked for. Taking the first match each time is enough: with wanted
  // {a, b}, the lines {a, x, b} move it from 0 to 2, while {b, a} leave it at 1 and the result is
  // false.
  std::size_t next = 0;
  for (const std::string& line : lines) {
    // The size check has to come first, because wanted[next] is out of range once the last line
    // was found.
    if (next < wanted.size() && line == wanted[next]) ++next;
  }
  // True for an empty `wanted`, so a row without traces sets no condition on the texts.
  return next == wanted.size();
}

// Plays the user through the processor's public methods, so the loader calls a row expects are
// made by the processor itself. Accepting and rejecting share one method and differ in its flag.
void answer(CLoaderMsgProcessor& processor, Answer answer) {
  switch (answer) {
    case Answer::none: break;
    case Answer::accept: processor.RequestRomUpdate(true); break;
    case Answer::reject: processor.RequestRomUpdate(false); break;
    case Answer::retryDownload: processor.RetryDownload(); break;
    case Answer::retryUpdate: processor.RetryUpdate(); break;
  }
}

// A processor bound to a recording window, on a scripted loader.
struct Harness {
  // Binds the window before any pair is processed. The processor then works with the address of
  // this very member, so a Harness must stay where it was built.
  Harness() { processor.SetMainWindow(&window); }

  // The order matters: `scoped` needs `api`, and destruction runs backwards, so the processor goes
  // first while the window and the scripted loader still exist. The tests unpack a Harness by
  // position, so their names must follow this order as well.
  testing_support::FakeLoaderApi api;
  testing_support::ScopedLoaderApi scoped{api};
  RecordingWindow window;
  CLoaderMsgProcessor processor;
};

// Sends pairs and lets time pass on one loop. Each Harness is local to a test body, so its
// processor is destroyed before `loop_`.
class LoaderMsgProcessorTest : public testing::Test {
 protected:
  // Casts the raw numbers, which need not name an enumerator, and then runs the loop until it is
  // idle, so that the checks that follow see the finished effect.
  void process(CLoaderMsgProcessor& processor, Pair pair) {
    processor.ProcessEvent(static_cast<LoaderEvent>(pair.event), static_cast<WorkState>(pair.state));
    loop_.runUntilIdle();
  }
  // Moves the clock by exactly one poll interval and drains the loop, so one call gives the poll
  // one chance to look at the download.
  void tick() {
    loop_.advanceAndWake(CLoaderMsgProcessor::kPollIntervalMs);
    loop_.runUntilIdle();
  }

  testing_support::UiLoop loop_;  // the poll's timer runs on this thread's loop
};

// Each row gets a Harness of its own, so the remembered stage, the state and the open question of
// one row cannot influence the next. The loop is shared by all rows.
TEST_F(LoaderMsgProcessorTest, EachPairShowsItsPageFiltersStaleOnesAndCarriesAnswers) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    Harness harness;
    auto& [api, scoped, window, processor] = harness;
    // Set before the earlier pairs, because a failure among them reads the code too.
    api.connectErrorCode = row.code;
    api.hasDownloadProgress = row.hasProgress;
    api.downloadTotal = row.total;
    api.downloadReceived = row.received;

    for (const Pair& pair : row.earlier) process(processor, pair);
    // Clears what was logged but not `window.page`. After an earlier {2, 1} page 3 therefore still
    // counts as shown, and {2, 2} logs the progress alone.
    window.journal.clear();
    api.clearRecords();
    // Comes after the earlier pairs, since the question does not open without a window, and before
    // the answer, so that a row can show an answer reaching the loader with the window gone.
    if (row.windowGone) processor.SetMainWindow(nullptr);
    answer(processor, row.answer);
    // Switched on after the earlier pairs and the answer. Had it been on from the start, a first
    // failure would have been dropped instead of shown.
    api.retrying = row.retrying;
    process(processor, row.pair);
    for (int i = 0; i < row.ticks; ++i) tick();

    // These are EXPECTs, so a failing row reports each of its differences and the table carries on
    // with the next row.
    EXPECT_EQ(window.journal, row.window);
    // Compared as ints so that a failure prints plain numbers.
    EXPECT_EQ(static_cast<int>(processor.processorState()), static_cast<int>(row.state));
    EXPECT_EQ(processor.isQuestionOpen(), row.questionOpen);
    EXPECT_EQ(processor.lastUpgradeStage(), row.lastStage);
    EXPECT_EQ(api.calls(), row.calls);
    EXPECT_EQ(processor.isPollingProgress(), row.polling);
    const auto traces = tracesOf(api);
    // The result alone would not tell which line is missing, so a failure prints the traces that
    // were really written.
    EXPECT_TRUE(containsInOrder(traces, row.traces)) << testing::PrintToString(traces);
  }
}

// Follows one retried download through its pages: the failure (6), the failure while retrying
// (10), the silent wait, and the loading page (3) with the first bytes. A second retry is then cut
// short by another event.
TEST_F(LoaderMsgProcessorTest, ARetriedDownloadKeepsItsPageUntilTheFirstBytesAndAnyEventEndsThePoll) {
  Harness harness;
  auto& [api, scoped, window, processor] = harness;
  api.connectErrorCode = kDownloadFailed;
  process(processor, {2, 3});
  api.retrying = true;
  // Stage 3 is remembered from the first failure, so this one is not dropped although the loader
  // retries; it shows page 10 instead of 6.
  process(processor, {2, 3});
  ASSERT_EQ(window.journal, (Journal{"page 6", "page 10"}));

  // The start has stage 4, above the remembered 3, and passes the filter. It starts the poll and
  // leaves page 10 up.
  process(processor, {2, 1});
  api.hasDownloadProgress = true;
  api.downloadTotal = 400;
  // A known total is not enough: with 0 of 400 received, five intervals pass and nothing changes.
  for (int i = 0; i < 5; ++i) tick();
  EXPECT_EQ(window.page, 10) << "the reconnecting page stays while no byte came";
  api.downloadReceived = 100;
  tick();
  // 100 of 400 is 25. The loading page comes together with the first percentage, and the poll ends
  // by itself.
  EXPECT_EQ(window.journal, (Journal{"page 6", "page 10", "page 3", "progress 25"}));
  EXPECT_FALSE(processor.isPollingProgress());

  // A second retry: the next pair stops the poll before any byte came.
  api.downloadReceived = 0;
  process(processor, {2, 1});
  ASSERT_TRUE(processor.isPollingProgress());
  // Stage 9 is above the remembered 3, so the exit is handled: it ends the poll and closes the
  // windows.
  process(processor, {7, 0});
  EXPECT_FALSE(processor.isPollingProgress());
  // The bytes come after the poll has ended. Were it still running, the next tick would add a
  // progress line to the journal.
  api.downloadReceived = 200;
  tick();
  EXPECT_EQ(window.journal, (Journal{"page 6", "page 10", "page 3", "progress 25", "closeAll"}));
}

// The retried start shows nothing and begins the poll; the window is then unbound before the first
// bytes arrive, so the tick finds a report but nowhere to show it.
TEST_F(LoaderMsgProcessorTest, TheWindowGoneDuringThePollShowsNothing) {
  Harness harness;
  auto& [api, scoped, window, processor] = harness;
  api.retrying = true;
  process(processor, {2, 1});
  // The window object itself lives on in the Harness, so a call that still reached it would appear
  // in the journal.
  processor.SetMainWindow(nullptr);
  api.hasDownloadProgress = true;
  api.downloadTotal = 10;
  api.downloadReceived = 5;
  tick();
  EXPECT_TRUE(window.journal.empty());
}

// The stages give the filter its order, which is not that of the event numbers: events 8 and 9
// have stage 2, event 11 has 7 and event 6 has 8. A start of either download has stage 4 against 3
// for the other states tested, which lets a restarted download pass after its own failure. Events
// 0, 12, 13 and -1 have stage 0.
TEST(LoaderMsgProcessorNames, StagesAndStateNames) {
  struct Case {
    int event;
    int state;
    std::int32_t stage;
  };
  const Case cases[] = {{1, 1, 1},  {1, 3, 1},  {2, 1, 4},  {2, 2, 3},  {2, 3, 3}, {3, 1, 4}, {3, 0, 3},
                        {4, 0, 5},  {5, 3, 6},  {6, 3, 8},  {7, 0, 9},  {8, 3, 2}, {9, 0, 2}, {10, 3, 10},
                        {11, 3, 7}, {12, 3, 0}, {0, 3, 0},  {13, 1, 0}, {-1, 3, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(CLoaderMsgProcessor::GetUpgradeStage(static_cast<LoaderEvent>(c.event), static_cast<WorkState>(c.state)),
              c.stage)
        << c.event << " " << c.state;
  }
  // Indexed by state. The spelling "sucess" is compared letter by letter, so it has to change here
  // and in WorkStateName() together. States 5 and 6 have an empty name.
  const char* names[] = {"none", "start", "sucess", "failed", "abort", "", ""};
  for (int state = 0; state < 7; ++state) {
    EXPECT_STREQ(CLoaderMsgProcessor::WorkStateName(static_cast<WorkState>(state)), names[state]);
  }
  // Below the range, as above it, the name is an empty string and not a null pointer; EXPECT_STREQ
  // tells the two apart.
  EXPECT_STREQ(CLoaderMsgProcessor::WorkStateName(static_cast<WorkState>(-1)), "");
}

// Checks the functions that ApplicationParts() hands to the station: they must create, feed and
// destroy the same single processor that FindInstance() and GetInstance() return.
TEST_F(LoaderMsgProcessorTest, TheProgramsStationCreatesFeedsAndDestroysTheOneProcessor) {
  testing_support::FakeLoaderApi api;
  testing_support::ScopedLoaderApi scoped(api);
  const CMainStation::Parts parts = ApplicationParts();
  // FindInstance() just looks, whereas GetInstance() creates a processor if there is none, so it
  // could not be used for this check. An instance left behind by another test would fail here.
  ASSERT_EQ(CLoaderMsgProcessor::FindInstance(), nullptr);
  parts.createProcessor();
  CLoaderMsgProcessor* processor = CLoaderMsgProcessor::FindInstance();
  ASSERT_NE(processor, nullptr);
  EXPECT_EQ(&CLoaderMsgProcessor::GetInstance(), processor);

  // No window is bound, so the remembered stage is the sign that the pair arrived: {2, 3} gives 3.
  parts.processEvent(LoaderEvent::download_app, WorkState::failed);
  EXPECT_EQ(processor->lastUpgradeStage(), 3);
  // From here on `processor` points to a destroyed object and must not be used.
  parts.destroyProcessor();
  EXPECT_EQ(CLoaderMsgProcessor::FindInstance(), nullptr);
  EXPECT_EQ(CLoaderMsgProcessor::GetInstance().lastUpgradeStage(), 0) << "a new one after destruction";
  // Removes the instance that the GetInstance() call above has just created, so none is left for
  // later tests.
  CLoaderMsgProcessor::DestroyInstance();
}

}  // namespace
