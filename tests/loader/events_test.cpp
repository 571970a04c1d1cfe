/*
 * Checks how loader events and session errors turn into names, log lines, listener calls and
 * codes. A notification reaches the session listener, then the ui listener, as an (event, state)
 * pair, and a session error posts its pair through the same ui slot. Both slots are shared by the
 * whole process, so a test that fills one has to empty it before its captured locals go away.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "loader/loader_events.h"
#include "loader/session_errors.h"
#include "support/log_capture.h"
#include "support/scoped_home.h"

namespace {

using Pair = std::pair<int, int>;

// Records what reaches each slot, tagged with the slot, in arrival order.
struct Recorder {
  std::vector<std::pair<std::string, Pair>> calls;

  // The lambdas hold a pointer to this object, so it must stay at the same address, neither copied
  // nor moved, while they are installed.
  void install() {
    setSessionEventListener([this](LoaderEvent e, WorkState s) {
      calls.push_back({"session", {static_cast<int>(e), static_cast<int>(s)}});
    });
    setLoaderEventListener([this](LoaderEvent e, WorkState s) {
      calls.push_back({"ui", {static_cast<int>(e), static_cast<int>(s)}});
    });
  }
  // Empties both slots so that later notifications cannot call lambdas whose recorder is gone.
  ~Recorder() {
    setSessionEventListener(nullptr);
    setLoaderEventListener(nullptr);
  }
};

// Values are passed as plain integers to reach ones without a name: 8 to 10 give "unknown"
// although 11 has a name again, and -1 covers the negative side.
TEST(LoaderEventNames, EventsAndStatesWithAndWithoutNames) {
  const std::vector<std::pair<int, std::string>> events = {
      {0, "none"},     {1, "connect"}, {2, "download_app"}, {3, "download_rom"}, {4, "rom_need_upgrade"},
      {5, "install"},  {6, "launch"},  {7, "loaderexit"},   {8, "unknown"},      {9, "unknown"},
      {10, "unknown"}, {11, "install audio plugin"},        {12, "unknown"},     {-1, "unknown"}};
  for (const auto& [value, name] : events) EXPECT_EQ(loaderEventText(value), name) << value;
  const std::vector<std::pair<int, std::string>> states = {
      {0, "none"}, {1, "start"}, {2, "sucess"}, {3, "failed"}, {4, "abort"}, {5, "unknown"}, {9, "unknown"}};
  for (const auto& [value, name] : states) EXPECT_EQ(workStateText(value), name) << value;
}

TEST(LoaderEventHub, SessionListenerFirstThenUiAndTheLogLine) {
  testing_support::ScopedHome home;
  testing_support::LogCapture log(home.path("log"));
  Recorder recorder;
  recorder.install();

  // Event 12 and state 9 have no name, yet listeners must receive the raw numbers; only the log
  // text falls back to "unknown".
  notifyLoaderEvent(12, 1);
  notifyLoaderEvent(7, 9);
  notifyLoaderEvent(LoaderEvent::connect, WorkState::sucess);

  const std::vector<std::pair<std::string, Pair>> expected = {
      {"session", {12, 1}}, {"ui", {12, 1}}, {"session", {7, 9}},
      {"ui", {7, 9}},       {"session", {1, 2}}, {"ui", {1, 2}}};
  EXPECT_EQ(recorder.calls, expected);
  log.stop();
  EXPECT_TRUE(log.contains("I/NOTIFY("));
  EXPECT_TRUE(log.contains("loader event:[unknown] state:[start]"));
  EXPECT_TRUE(log.contains("loader event:[loaderexit] state:[unknown]"));
  EXPECT_TRUE(log.contains("loader event:[connect] state:[sucess]"));
}

TEST(LoaderEventHub, EmptySlotsDropPairsForGood) {
  Recorder recorder;
  notifyLoaderEvent(1, 1);  // no listener yet: only logged
  recorder.install();
  // Empties only the ui slot, so (6, 2) arrives once, at the session listener. The earlier (1, 1)
  // must not be replayed by installing.
  setLoaderEventListener(nullptr);
  notifyLoaderEvent(6, 2);
  const std::vector<std::pair<std::string, Pair>> expected = {{"session", {6, 2}}};
  EXPECT_EQ(recorder.calls, expected);
}

TEST(LoaderEventHub, ListenerMayReplaceItsOwnSlotWhileCalled) {
  int calls = 0;
  setLoaderEventListener([&](LoaderEvent, WorkState) {
    ++calls;
    // The listener clears its slot while it is still running, so the hub has to tolerate a setter
    // call from inside a notification. The second notification then finds no listener and the
    // count stays at 1.
    setLoaderEventListener(nullptr);
  });
  notifyLoaderEvent(1, 1);
  notifyLoaderEvent(1, 1);
  EXPECT_EQ(calls, 1);
}

struct ErrorRow {
  SessionError error;
  bool retryable;
  Pair eventAsApp;       // (event, state) posted outside the firmware phase; (-1,-1) for none
  Pair eventAsFirmware;  // the same in the firmware phase
  int external;
};

// Each error is posted once per phase flag. Error 5 gives (2, 3) with false and (3, 3) with true,
// while error 15 gives (6, 3) both times. Values 19 and -1 lie outside the handled codes: no
// event, no retry, external code 0x90001.
TEST(SessionErrorTable, RetryEventAndExternalCode) {
  const Pair none{-1, -1};
  const Pair appFailed{2, 3};
  const Pair romFailed{3, 3};
  const std::vector<ErrorRow> rows = {
      {0, false, none, none, 0x90001},           {1, false, none, none, 0x90001},
      {2, true, {1, 3}, {1, 3}, 0x33003},        {3, false, {8, 0}, {8, 0}, 0x33001},
      {4, false, {9, 0}, {9, 0}, 0x33001},       {5, true, appFailed, romFailed, 0x33004},
      {6, true, appFailed, romFailed, 0x30012},  {7, true, appFailed, romFailed, 0x33005},
      {8, true, appFailed, romFailed, 0x30014},  {9, true, appFailed, romFailed, 0x33006},
      {10, true, appFailed, romFailed, 0x33006}, {11, false, appFailed, romFailed, 0x30013},
      {12, true, appFailed, romFailed, 0x33007}, {13, false, appFailed, romFailed, 0x33008},
      {14, false, appFailed, romFailed, 0x33009}, {15, false, {6, 3}, {6, 3}, 0x30011},
      {16, false, {10, 0}, {10, 0}, 0x90001},    {17, false, appFailed, romFailed, 0x33010},
      {18, false, appFailed, romFailed, 0x33105}, {19, false, none, none, 0x90001},
      {-1, false, none, none, 0x90001},
  };
  Pair last;
  setLoaderEventListener([&](LoaderEvent e, WorkState s) { last = {static_cast<int>(e), static_cast<int>(s)}; });
  for (const ErrorRow& row : rows) {
    SCOPED_TRACE(row.error);
    EXPECT_EQ(isRetryableError(row.error), row.retryable);
    EXPECT_EQ(externalErrorCode(row.error), row.external);
    // Without this reset, a row that posts nothing would still show the pair left by the previous
    // post.
    last = none;
    postSessionError(row.error, false);
    EXPECT_EQ(last, row.eventAsApp);
    last = none;
    postSessionError(row.error, true);
    EXPECT_EQ(last, row.eventAsFirmware);
  }
  // The listener refers to the local `last`, so it must be removed before the test returns.
  setLoaderEventListener(nullptr);
}

}  // namespace
