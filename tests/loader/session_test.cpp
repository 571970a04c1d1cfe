/*
 * Checks an upgrade session by itself, then the whole upgrade role around it, without a device, a
 * host or real delays. The session tests build a downloader directly and run its blocking calls on
 * a second thread, while the test thread moves a fake clock. The role tests script what an attempt
 * does, raise the device and host flags by hand and read the recorded events. Order matters
 * throughout: a test first waits until the other thread is blocked and only then advances the
 * clock, cancels or answers. Cases that need a fresh role run in child processes and report
 * through exit codes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "loader/session_errors.h"
#include "loader/upgrade_session.h"
#include "session_fixture.h"
#include "support/fake_clock.h"
#include "foundation/app_folders.h"
#include "foundation/files.h"
#include "foundation/named_objects.h"
#include "foundation/paths.h"
#include "foundation/process_control.h"
#include "foundation/properties.h"
#include "thrift/transport/transport_interrupter.h"

namespace loader_test {
namespace {

using testing_support::ScopedFakeClock;

// Counts interrupts instead of touching a transport, so the cancel test can demand exactly one.
class CountingInterrupter : public ITransportInterrupter {
 public:
  void interrupt() override { ++count; }
  std::atomic<int> count{0};
};

// The clock is never advanced here, so the 60 s wait can return only because of the cancel.
TEST(UpgradeSession, CancelInterruptsStopsWakesAndRefusesLaterHandles) {
  ScopedFakeClock clock;
  ClientSoftwareDownloader session("", 0);
  auto interrupter = std::make_shared<CountingInterrupter>();
  auto download = std::make_shared<BlockingDownload>();
  ASSERT_TRUE(session.setInterrupter(interrupter));
  ASSERT_TRUE(session.setDownloadClient(download));

  std::atomic<bool> woke{false};
  std::thread waiter([&] { woke = session.waitCancelled(60000); });
  // Makes sure the waiter is already blocked. Without this the cancel could come first, and the
  // test would no longer show that a running wait is woken.
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  session.cancel();
  waiter.join();

  EXPECT_TRUE(woke);
  EXPECT_EQ(interrupter->count, 1);
  EXPECT_TRUE(download->stopped());
  // Cancelling lasts: handles offered afterwards are refused, and even a wait of 0 ms reports the
  // cancel, so a late caller cannot miss it.
  EXPECT_FALSE(session.setInterrupter(std::make_shared<CountingInterrupter>()));
  EXPECT_FALSE(session.setDownloadClient(std::make_shared<BlockingDownload>()));
  EXPECT_TRUE(session.waitCancelled(0));
}

TEST(UpgradeSession, WaitCancelledTimesOutOnTheInjectedClock) {
  ScopedFakeClock clock;
  clock.setAutoAdvance(true);
  ClientSoftwareDownloader session("", 0);
  // Starts as the opposite of the expected result, so a waiter that stores nothing fails the test.
  std::atomic<bool> result{true};
  std::thread waiter([&] { result = session.waitCancelled(500); });
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  clock.advance(500);
  waiter.join();
  EXPECT_FALSE(result);
}

// The asker waits 2000 ms, pings, and waits again until an answer, a cancel or a failing ping ends
// the question. The test thread steps the clock through two rounds and then ends the third wait in
// the way the case asks for.
TEST(UpgradeSession, UserAnswerPingsAndEnds) {
  struct Case {
    const char* name;
    std::function<void(ClientSoftwareDownloader&)> before;  // before the question
    std::function<void(ClientSoftwareDownloader&)> during;  // after two pings
    // Lets the third ping throw, which the session must turn into hostLost rather than pass on to
    // the caller.
    bool pingThrowsAtThird;
    UserAction expected;
    int pings;
  };
  // Pings follow their wait: two full waits give 2 pings, and an answer during the third wait adds
  // none. With the host gone the third wait runs out as well, so the count is 3. An answer given
  // beforehand leaves it at 0.
  const std::vector<Case> cases = {
      {"accept given before the question", [](auto& s) { s.acceptUpgrade(); }, nullptr, false, UserAction::accept, 0},
      {"reject while waiting", nullptr, [](auto& s) { s.rejectUpgrade(); }, false, UserAction::reject, 2},
      {"accept while waiting", nullptr, [](auto& s) { s.acceptUpgrade(); }, false, UserAction::accept, 2},
      {"cancel while waiting", nullptr, [](auto& s) { s.cancel(); }, false, UserAction::cancelled, 2},
      {"host gone", nullptr, nullptr, true, UserAction::hostLost, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedFakeClock clock;
    ClientSoftwareDownloader session("", 0);
    if (c.before) c.before(session);
    std::atomic<int> pings{0};
    std::atomic<UserAction> answer{UserAction::none};
    std::thread asker([&] {
      answer = session.waitUserAction([&] {
        // The count goes up before the throw, so the failing ping is included in the expected 3.
        if (++pings == 3 && c.pingThrowsAtThird) throw std::runtime_error("link down");
      });
    });
    // An answer given beforehand ends the question without a ping, so there is no wait to step
    // through, and waiting for one would fail.
    if (!c.before) {
      for (std::size_t wait = 1; wait <= 2; ++wait) {
        ASSERT_TRUE(clock.waitForTimedWaits(wait));
        clock.advance(2000);
      }
      // Reaching the third wait proves that the second ping is over, so the count is settled
      // before the answer is given.
      ASSERT_TRUE(clock.waitForTimedWaits(3));
      if (c.during) {
        c.during(session);
      } else {
        // With no answer the third wait runs out, which brings on the ping that throws.
        clock.advance(2000);
      }
    }
    asker.join();
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(pings, c.pings);
    for (std::int64_t length : clock.timedWaits()) EXPECT_EQ(length, 2000);
  }
}

// The same call posts different events depending on the answer: an open question is shown again as
// rom_need_upgrade, while after a rejection only the connection is reported.
TEST(UpgradeSession, QuestionStateAfterTheLinkIsRebuilt) {
  EventRecorder events;
  events.install();
  ClientSoftwareDownloader session("", 0);
  session.postQuestionState();
  session.rejectUpgrade();
  session.postQuestionState();
  // The listener points at the local recorder, so it has to be removed before the recorder is
  // destroyed.
  setLoaderEventListener(nullptr);
  EXPECT_EQ(events.pairs(), (std::vector<Pair>{pairOf(LoaderEvent::rom_need_upgrade, WorkState::none),
                                               pairOf(LoaderEvent::connect, WorkState::sucess)}));
}

// An attempt may return false without setting a proper error, or may throw. The session must still
// end with a code that describes a failure, because the reported event and the retry decision
// depend on it.
TEST(UpgradeSession, FailedAttemptAlwaysCarriesAFailureCode) {
  struct Case {
    const char* name;
    Attempt attempt;
    SessionError expected;
  };
  // Codes that only mark progress become kRpcFailed, or kBadVersionFile if the attempt noted an
  // unusable source. A failure code set by the attempt itself is left alone.
  const std::vector<Case> cases = {
      {"left at new", [](auto&) { return false; }, session_error::kRpcFailed},
      {"left at logged in", [](auto& s) { s.setErrorQuiet(1); return false; }, session_error::kRpcFailed},
      {"unusable source", [](auto& s) { s.setErrorQuiet(1); s.noteUnusableSource(); return false; },
       session_error::kBadVersionFile},
      {"own code kept", failWith(session_error::kShortDownload), session_error::kShortDownload},
      {"exception", [](auto&) -> bool { throw std::runtime_error("transport"); }, session_error::kRpcFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loaderSteps().attempt = c.attempt;
    ClientSoftwareDownloader session("", 0);
    EXPECT_FALSE(session.loginAndUpgrade());
    EXPECT_EQ(session.getError(), c.expected);
  }
}

// The automatic retry: each attempt after a 500 ms pause while the last failed with a retryable
// error; `ok` tells the last attempt's result.
TEST(UpgradeSession, RetryRepeatsRetryableFailuresAndTellsTheLastResult) {
  struct Case {
    const char* name;
    std::vector<Attempt> attempts;  // the last one repeats
    bool cancelFirst;
    bool expected;
    int attemptsRun;
  };
  // In the third case kRpcFailed allows another attempt and kInstallFailed ends the loop, which
  // gives 2 runs. A cancel before the start gives 0 runs and a false result, even though the
  // script would succeed.
  const std::vector<Case> cases = {
      {"success at once", {succeed()}, false, true, 1},
      {"retryable failures then success",
       {failWith(session_error::kRpcFailed), failWith(session_error::kShortDownload), succeed()}, false, true, 3},
      {"retryable then final failure",
       {failWith(session_error::kRpcFailed), failWith(session_error::kInstallFailed)}, false, false, 2},
      {"cancelled before the first", {succeed()}, true, false, 0},
  };
  // The steps are shared by the whole process, and the replacement below captures locals by
  // reference, so the original has to be put back before the test returns.
  const Attempt kept = loaderSteps().attempt;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedFakeClock clock;
    std::atomic<int> run{0};
    loaderSteps().attempt = [&](ClientSoftwareDownloader& session) {
      const int index = run++;
      // The index stops at the last entry: with one scripted attempt, run 0 and run 2 both use
      // entry 0, so an unexpected extra run is counted instead of reading past the end.
      return c.attempts[std::min(c.attempts.size() - 1, static_cast<std::size_t>(index))](session);
    };
    ClientSoftwareDownloader session("", 0);
    if (c.cancelFirst) session.cancel();
    // Starts as the opposite of the expected value, so the check below also proves that the call
    // wrote it.
    bool ok = !c.expected;
    auto retried = std::async(std::launch::async, [&] { return session.retryLoginAndUpgrade(ok); });
    // Each attempt follows its pause.
    for (int pause = 1; pause <= c.attemptsRun; ++pause) {
      // A fatal assertion would return here with the future still pending, and the destructor of a
      // std::async future blocks until its thread ends. The failure is therefore recorded, and the
      // cancel lets the thread finish.
      if (!clock.waitForTimedWaits(static_cast<std::size_t>(pause))) {
        ADD_FAILURE() << "no pause before attempt " << pause;
        session.cancel();
        break;
      }
      clock.advance(500);
    }
    // A retry that goes on past its cases waits on the fake clock: the cancel ends it.
    if (retried.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "more attempts than " << c.attemptsRun;
      session.cancel();
    }
    EXPECT_EQ(retried.get(), c.expected);
    EXPECT_EQ(ok, c.expected);
    EXPECT_EQ(run.load(), c.attemptsRun);
    for (std::int64_t length : clock.timedWaits()) EXPECT_EQ(length, 500);
  }
  loaderSteps().attempt = kept;
}

// The device comes up 20 s after the start: one (connect, failed) at 15 s, then the worker goes on.
TEST_F(UpgradeRoleTest, DeviceUpAfterTwentySecondsFailsOnceThenContinues) {
  script({succeed()});
  ASSERT_TRUE(startUpgradeApp(true));
  EXPECT_EQ(deviceLinkStarts, 1);
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  EXPECT_EQ(clock.timedWaits().front(), 15000);
  clock.advance(15000);
  ASSERT_TRUE(events.waitFor(kConnectFailed));
  ASSERT_TRUE(clock.waitForBlocked(1));  // the wait without limit
  // Another minute passes with the device still absent, to show that the failure is posted once
  // and not every 15 s.
  clock.advance(60000);
  ASSERT_TRUE(clock.waitForBlocked(1));
  EXPECT_EQ(events.count(kConnectFailed), 1);
  EXPECT_EQ(attemptsRun(), 0);
  // The host flag goes up first, so it is already set when the worker gets past the device. The
  // host wait is still recorded with its 15000 ms but ends without the clock moving.
  onDeviceNetworkChanged(true);
  onDeviceConnectChanged(true);
  ASSERT_TRUE(events.waitFor(kLoaderExit));

  const std::vector<Pair> expected = {kConnectStart, kConnectStart, kConnectFailed,
                                      pairOf(LoaderEvent::launch, WorkState::start),
                                      pairOf(LoaderEvent::launch, WorkState::failed), kLoaderExit};
  EXPECT_EQ(events.pairs(), expected);  // no program in the empty install folder: launch fails
  EXPECT_EQ(clock.timedWaits(), (std::vector<std::int64_t>{15000, 15000}));  // device, then host
}

// The test holds the install name itself, in place of another upgrade process. The role must
// refuse before it starts the device link, and tell the UI to close with a single loader exit
// event.
TEST_F(UpgradeRoleTest, InstallHeldElsewhereEndsTheRoleWithoutWorker) {
  std::shared_ptr<IMutex> other = createNamedMutex("install");
  ASSERT_TRUE(other);
  EXPECT_FALSE(startUpgradeApp(true));
  EXPECT_EQ(events.pairs(), std::vector<Pair>{kLoaderExit});
  EXPECT_EQ(deviceLinkStarts, 0);
  EXPECT_EQ(attemptsRun(), 0);
}

TEST_F(UpgradeRoleTest, SharingApplicationRunningStartsNothing) {
  // A process whose executable carries the sharing application's name.
  const std::string fake = home.path(getAppExeName());
  // The running application is found by its executable name, so a copy of sleep under that name is
  // enough. Its 30 s argument keeps it alive during the check.
  std::filesystem::copy_file("/bin/sleep", fake);
  ASSERT_EQ(::chmod(fake.c_str(), 0700), 0);
  const std::uint32_t pid = launchProcess(fake, "", {"30"});
  ASSERT_NE(pid, 0u);
  EXPECT_FALSE(startUpgradeApp(true));
  killProcess(pid);
  // Unlike a held install mutex, a running sharing application ends the start silently, without
  // even a loader exit event.
  EXPECT_TRUE(events.pairs().empty());
  EXPECT_EQ(deviceLinkStarts, 0);
}

// The retry flag is read inside the listener at the moment of each failure, because by the end of
// the test it is down again.
TEST_F(UpgradeRoleTest, RetryableFailuresRepeatWithTheFlagUpThenLaunch) {
  script({failWith(session_error::kNoLogin), failWith(session_error::kShortDownload), succeed()});
  // An installed program to start, unpacked without its mode bit: the launch marks it.
  const std::string program = pathJoin(getAppDir(), getAppExeName());
  // 17 is the length of the script without its terminating zero: 10 bytes for the first line and 7
  // for the second, newlines included.
  ASSERT_TRUE(writeFile(program, "#!/bin/sh\nexit 0\n", 17));
  startWithDeviceUp();
  // Each failure is followed by the 500 ms pause before the next attempt.
  ASSERT_TRUE(events.waitFor(kConnectFailed));
  // The event comes before the pause. Advancing the clock before the worker is blocked would be
  // lost on it, and the pause would then never run out.
  ASSERT_TRUE(clock.waitForBlocked(1));
  clock.advance(500);
  ASSERT_TRUE(events.waitFor(pairOf(LoaderEvent::download_app, WorkState::failed)));
  ASSERT_TRUE(clock.waitForBlocked(1));
  clock.advance(500);
  ASSERT_TRUE(events.waitFor(kLoaderExit));

  std::vector<EventRecorder::Seen> failures;
  for (const auto& seen : events.seen()) {
    if (seen.pair.second == static_cast<int>(WorkState::failed)) failures.push_back(seen);
  }
  ASSERT_EQ(failures.size(), 2u);
  // The event depends on the error: kNoLogin is reported as a failed connect, kShortDownload as a
  // failed application download.
  EXPECT_EQ(failures[0].pair, kConnectFailed);
  EXPECT_EQ(failures[1].pair, pairOf(LoaderEvent::download_app, WorkState::failed));
  EXPECT_TRUE(failures[0].retrying);
  EXPECT_TRUE(failures[1].retrying);
  EXPECT_EQ(events.count(pairOf(LoaderEvent::launch, WorkState::sucess)), 1);
  EXPECT_EQ(attemptsRun(), 3);
  EXPECT_FALSE(isRetryingUpgrade());
}

TEST_F(UpgradeRoleTest, NonRetryableFailurePostsOnceAndEnds) {
  const Pair failed = pairOf(LoaderEvent::download_app, WorkState::failed);
  script({failWith(session_error::kSoftwareNotFound)});
  startWithDeviceUp();
  ASSERT_TRUE(events.waitFor(failed));
  // Joins the worker before counting, so a second attempt or a late event could not slip in after
  // the checks. The exit itself must add no event, which is why the failure is still the last one.
  stopUpgradeApp();
  EXPECT_EQ(attemptsRun(), 1);
  EXPECT_EQ(events.count(failed), 1);
  EXPECT_EQ(events.count(kLoaderExit), 0);
  EXPECT_EQ(events.seen().back().pair, failed);
  EXPECT_FALSE(events.seen().back().retrying);
}

// A successful attempt normally leads to a launch. If it ended in the firmware phase, the device
// is about to restart, so the role stays open until the device disconnects.
TEST_F(UpgradeRoleTest, StartedFirmwareUpgradeWaitsForTheDeviceInsteadOfLaunching) {
  Gate attempted;
  script({[&](ClientSoftwareDownloader& s) {
    s.setPhase(UpgradePhase::firmware);
    s.setErrorQuiet(session_error::kDone);
    attempted.arrive();
    return true;
  }});
  // A value other than 0 makes the reset visible, and the default of -1 used when reading it back
  // tells a reset from a missing property.
  setPropertyInt("dev_timeout", 3000);
  startWithDeviceUp();
  ASSERT_TRUE(attempted.waitArrived());
  stopUpgradeApp();  // joins the worker, so the session has ended
  EXPECT_EQ(getPropertyInt("dev_timeout", -1), 0);
  EXPECT_EQ(events.count(pairOf(LoaderEvent::launch, WorkState::start)), 0);
  EXPECT_EQ(events.count(kLoaderExit), 0);
  // The device now leaves to restart: the window closes.
  onDeviceConnectChanged(false);
  // Read without waiting, so the event has to be posted before the disconnect call returns.
  EXPECT_EQ(events.count(kLoaderExit), 1);
}

// The user's retry while a download blocks: the download is stopped, the old session reports its
// cancellation (never its stale error), and the new session resumes at the old one's phase.
TEST_F(UpgradeRoleTest, RetryDuringBlockedDownloadStopsItAndKeepsThePhase) {
  auto download = std::make_shared<BlockingDownload>();
  Gate secondAttempt;
  script({[&](ClientSoftwareDownloader& s) {
            s.setPhase(UpgradePhase::application);
            // Registering hands the download to the current session, which is how the retry can
            // stop it from another thread.
            EXPECT_TRUE(registerDownloadClient(download));
            download->download();
            // Runs only after the stop has released the download. This is the stale error that
            // must not reach the UI, since the session was cancelled by then.
            s.setError(session_error::kShortDownload);
            return false;
          },
          [&](ClientSoftwareDownloader& s) {
            secondAttempt.arrive();
            s.setError(session_error::kHostTooOld);
            return false;
          }});
  startWithDeviceUp();
  ASSERT_TRUE(download->waitStarted());

  retryUpgrade();  // joins the old worker: returns only once it ended
  EXPECT_TRUE(download->stopped());
  ASSERT_TRUE(secondAttempt.waitArrived());
  // The pair 8, 0 is what kHostTooOld posts. Waiting for it means the second session has reported
  // its result before the lists are compared.
  ASSERT_TRUE(events.waitFor({8, 0}));

  // The first attempt starts at none and moves to application; the second must start there and not
  // at none again.
  EXPECT_EQ(phasesSeen(), (std::vector<UpgradePhase>{UpgradePhase::none, UpgradePhase::application}));
  EXPECT_EQ(events.count(kCancelledEvent), 1);
  EXPECT_EQ(events.count(pairOf(LoaderEvent::download_app, WorkState::failed)), 0);
  EXPECT_FALSE(isRetryingUpgrade());
  // The cancelled session's event comes before the new worker's start.
  const std::vector<Pair> pairs = events.pairs();
  const auto cancelled = std::find(pairs.begin(), pairs.end(), kCancelledEvent);
  ASSERT_NE(cancelled, pairs.end());
  EXPECT_EQ(*(cancelled + 1), kConnectStart);
}

// Where the worker can wait before a session exists; each case runs in a child process (the role
// starts once per process).
struct WaitCase {
  const char* name;
  // Brings the role to the named wait and returns while the worker is still in it. A failed ASSERT
  // leaves only this function, so the caller has to check HasFatalFailure before going on.
  std::function<void(UpgradeRoleTest&)> reach;
};

std::vector<WaitCase> waitsBeforeTheSession() {
  return {
      {"device, first 15 s", [](UpgradeRoleTest& t) {
         ASSERT_TRUE(startUpgradeApp(true));
         ASSERT_TRUE(t.clock.waitForTimedWaits(1));
       }},
      {"device, without limit", [](UpgradeRoleTest& t) {
         ASSERT_TRUE(startUpgradeApp(true));
         ASSERT_TRUE(t.clock.waitForTimedWaits(1));
         t.clock.advance(15000);
         ASSERT_TRUE(t.events.waitFor(kConnectFailed));
         ASSERT_TRUE(t.clock.waitForBlocked(1));
       }},
      {"device's driver upgrade", [](UpgradeRoleTest&) {
         // Static because the worker still uses the gate after this function has returned.
         static Gate polling;
         // Stands for a long driver check that polls in 1000 ms pauses. The loop ends when the
         // pause returns true, so a retry or an exit has to reach the worker through that call.
         loaderSteps().checkUpgrade = [] {
           polling.arrive();
           while (!upgradeWorkerPause(1000)) {
           }
         };
         ASSERT_TRUE(startUpgradeApp(true));
         onDeviceConnectChanged(true);
         ASSERT_TRUE(polling.waitArrived());
       }},
      {"host, first 15 s", [](UpgradeRoleTest& t) {
         ASSERT_TRUE(startUpgradeApp(true));
         onDeviceConnectChanged(true);
         // The count covers the waits so far: the first is the one for the device, the second the
         // one for the host.
         ASSERT_TRUE(t.clock.waitForTimedWaits(2));
       }},
      {"host, without limit", [](UpgradeRoleTest& t) {
         ASSERT_TRUE(startUpgradeApp(true));
         onDeviceConnectChanged(true);
         ASSERT_TRUE(t.clock.waitForTimedWaits(2));
         t.clock.advance(15000);
         ASSERT_TRUE(t.events.waitFor(kConnectFailed));
         ASSERT_TRUE(t.clock.waitForBlocked(1));
       }},
  };
}

// No thread named "upgrade" is left in this process.
bool noUpgradeThread() {
  // Linux lists one directory per thread here, and comm holds the thread's name. A thread that
  // ends during the loop leaves the name empty, which does not match.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "upgrade") return false;
  }
  return true;
}

TEST_F(UpgradeRoleTest, RetryWhileTheWorkerWaitsDoesNotBlock) {
  for (const WaitCase& c : waitsBeforeTheSession()) {
    SCOPED_TRACE(c.name);
    // The exit code tells which step failed: 2 the wait was not reached, 3 the retry blocked, 4 no
    // new worker started, 5 an attempt ran. _Exit skips destructors, so a blocked retry cannot
    // hang the child in the future's destructor.
    EXPECT_EXIT(
        {
          c.reach(*this);
          if (::testing::Test::HasFatalFailure()) std::_Exit(2);
          const int startsBefore = events.count(kConnectStart);
          auto retried = std::async(std::launch::async, [] { retryUpgrade(); });
          if (retried.wait_for(std::chrono::seconds(20)) != std::future_status::ready) std::_Exit(3);
          // The new worker starts over.
          if (!events.waitFor(kConnectStart, startsBefore + 1)) std::_Exit(4);
          std::_Exit(attemptsRun() == 0 ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(UpgradeRoleTest, AnswerGivenBeforeTheQuestionIsTaken) {
  // Used in both directions: arriving tells the test that a session exists, and opening lets the
  // attempt ask its question.
  Gate ask;
  std::atomic<int> pings{0};
  std::atomic<UserAction> answer{UserAction::none};
  script({[&](ClientSoftwareDownloader& s) {
    ask.arrive();
    if (!ask.waitOpen()) return false;
    answer = s.waitUserAction([&] { ++pings; });
    s.setError(session_error::kHostTooOld);
    return false;
  }});
  confirmRomUpgrade(true);  // no session yet: only logged
  startWithDeviceUp();
  ASSERT_TRUE(ask.waitArrived());
  confirmRomUpgrade(true);
  ask.open();
  ASSERT_TRUE(events.waitFor({8, 0}));
  EXPECT_EQ(answer, UserAction::accept);
  // No ping means the stored answer was taken at once, without a first 2 s wait.
  EXPECT_EQ(pings, 0);
}

TEST_F(UpgradeRoleTest, WithoutTheDeviceLinkTheSessionStartsAtOnce) {
  script({failWith(session_error::kSoftwareNotFound)});
  ASSERT_TRUE(startUpgradeApp(false));
  ASSERT_TRUE(events.waitFor(pairOf(LoaderEvent::download_app, WorkState::failed)));
  EXPECT_EQ(deviceLinkStarts, 0);
  // No device was ever reported as connected, yet the session's own error is returned and not
  // 0x33101, the code for a missing device.
  EXPECT_EQ(getConnectErrorCode(), 0x30013);
  EXPECT_TRUE(clock.timedWaits().size() <= 2u);
}

TEST_F(UpgradeRoleTest, TheSessionListenerHearsEveryPairFirst) {
  std::vector<std::string> order;
  std::mutex orderMutex;
  loaderSteps().onLoaderEventLed = [&](LoaderEvent e, WorkState) {
    std::lock_guard<std::mutex> lock(orderMutex);
    order.push_back("session " + std::to_string(static_cast<int>(e)));
  };
  setLoaderEventListener([&](LoaderEvent e, WorkState) {
    std::lock_guard<std::mutex> lock(orderMutex);
    order.push_back("ui " + std::to_string(static_cast<int>(e)));
  });
  ASSERT_TRUE(startUpgradeApp(true));
  // Stops the worker and then removes the listener before the list is read. Only the first two
  // entries are compared, since the rest depends on how far the worker got.
  stopUpgradeApp();
  setLoaderEventListener(nullptr);
  std::lock_guard<std::mutex> lock(orderMutex);
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[0], "session 1");
  EXPECT_EQ(order[1], "ui 1");
}

TEST_F(UpgradeRoleTest, DeviceUnpluggedPostsLoaderExit) {
  startWithDeviceUp();
  onDeviceConnectChanged(false);
  // The fixture's default attempt fails with kHostTooOld, which posts no loader exit, so this one
  // event comes from the unplugging.
  EXPECT_EQ(events.count(kLoaderExit), 1);
  EXPECT_EQ(getConnectErrorCode(), kErrorDeviceNotConnected);
}

// The exit hook returns, with the worker joined and the device link stopped, wherever the worker
// waits.
TEST_F(UpgradeRoleTest, ExitDuringEveryWaitJoins) {
  std::vector<WaitCase> cases = waitsBeforeTheSession();
  const std::vector<WaitCase> inSession = {
      {"retry pause", [](UpgradeRoleTest& t) {
         // The single entry repeats and the clock stands still, so the worker stays in the pause
         // after its first failure.
         t.script({failWith(session_error::kNoLogin)});
         t.startWithDeviceUp();
         ASSERT_TRUE(t.events.waitFor(kConnectFailed));
         ASSERT_TRUE(t.clock.waitForBlocked(1));
       }},
      {"firmware question", [](UpgradeRoleTest& t) {
         // Nobody answers and the clock does not move, so only the exit can end the question.
         t.script({[](ClientSoftwareDownloader& s) {
           s.waitUserAction([] {});
           s.setError(session_error::kCancelled);
           return false;
         }});
         t.startWithDeviceUp();
         ASSERT_TRUE(t.clock.waitForBlocked(1));
       }},
      {"download", [](UpgradeRoleTest& t) {
         auto download = std::make_shared<BlockingDownload>();
         // Captured by value, so the attempt keeps the download alive after this function has
         // returned.
         t.script({[download](ClientSoftwareDownloader&) {
           registerDownloadClient(download);
           download->download();
           return false;
         }});
         t.startWithDeviceUp();
         ASSERT_TRUE(download->waitStarted());
       }},
  };
  cases.insert(cases.end(), inSession.begin(), inSession.end());
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Attempts may be 0 for the waits before a session and 1 for those inside one. A second would
    // mean that the exit let the retry loop go on.
    EXPECT_EXIT(
        {
          c.reach(*this);
          if (::testing::Test::HasFatalFailure()) std::_Exit(2);
          stopUpgradeApp();
          std::_Exit(stops() == 1 && attemptsRun() <= 1 && noUpgradeThread() ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(UpgradeRoleTest, ExitHookTwiceOnlyReleasesTheMutexesAgain) {
  startWithDeviceUp();
  stopUpgradeApp();
  stopUpgradeApp();
  // The second call must not stop the device link again.
  EXPECT_EQ(stops(), 1);
  // "install" is free again for the next upgrade process.
  std::shared_ptr<IMutex> install = createNamedMutex("install");
  ASSERT_TRUE(install);
  EXPECT_TRUE(install->isCreatedNew());
  startUpgradeWorker(true);  // refused once exiting
  // One normal start posts two connect starts, so a third would show that the refused worker had
  // run after all.
  EXPECT_EQ(events.count(kConnectStart), 2);
}

TEST_F(UpgradeRoleTest, ConnectErrorCodeFromFlagsDeviceCodesAndSessionError) {
  struct Case {
    const char* name;
    bool deviceUp;
    bool hostUp;
    int usbCode;
    int wifiCode;
    int expected;
  };
  // The device is checked before the host. Without a device the USB code counts, or 0x33101 if it
  // is 0; without a host the WiFi code counts, or 0x33102. So 0x99 is ignored in the second case
  // and 0x55 in the fourth. With both up, neither device code is used.
  const std::vector<Case> cases = {
      {"no device", false, false, 0, 0, 0x33101},
      {"no device, device's own code", false, true, 0x1234, 0x99, 0x1234},
      {"no host", true, false, 0, 0, 0x33102},
      {"no host, device's own code", true, false, 0x55, 0x4321, 0x4321},
      {"both up, no session yet", true, true, 0x55, 0x66, 0x90001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    onDeviceConnectChanged(c.deviceUp);
    onDeviceNetworkChanged(c.hostUp);
    setPropertyInt("USB_errorcode", c.usbCode);
    setPropertyInt("WIFI_errorcode", c.wifiCode);
    EXPECT_EQ(getConnectErrorCode(), c.expected);
  }
  setPropertyInt("USB_errorcode", 0);
  setPropertyInt("WIFI_errorcode", 0);
  script({failWith(session_error::kSoftwareNotFound)});
  startWithDeviceUp();
  ASSERT_TRUE(events.waitFor(pairOf(LoaderEvent::download_app, WorkState::failed)));
  // Once a session has failed, its error takes the place of the 0x90001 returned while there was
  // none.
  EXPECT_EQ(getConnectErrorCode(), 0x30013);
}

}  // namespace
}  // namespace loader_test
