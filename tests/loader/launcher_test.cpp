// The daemon's launcher: the transition table, what an arriving device starts, the device list,
// the process watch and the hand-over to a newer launcher from the drive.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/app_folders.h"
#include "foundation/checksums.h"
#include "foundation/files.h"
#include "foundation/named_objects.h"
#include "foundation/paths.h"
#include "foundation/process_control.h"
#include "foundation/folder_tree.h"
#include "foundation/strings.h"
#include "loader/install_control.h"
#include "loader/launcher.h"
#include "session_fixture.h"
#include "support/device_sim.h"
#include "support/fake_clock.h"
#include "support/link_timing.h"
#include "support/log_capture.h"
#include "support/scoped_home.h"

using testing_support::eventually;
using testing_support::LogCapture;
using testing_support::ScopedHome;

namespace {

using S = LoaderState;
using E = LoaderEvet;

// ---- The transition table ----

TEST(LoaderStateMachineTest, EveryStateAndEventPair) {
  // Records which of the two callbacks given to the table ran; kNone also stands for a pair that
  // must run neither.
  enum Action { kNone, kLaunch, kStop };
  struct Row {
    S from;
    E event;
    S to;
    Action action;
  };
  // The thirteen rows; every other pair leaves the state as it is and runs nothing.
  const std::vector<Row> rows = {
      {S::STATE_IDLE, E::EVENT_CONNECTED, S::STATE_LOADING, kLaunch},
      {S::STATE_IDLE, E::EVENT_APP_LAUNCHED, S::STATE_RUNNING, kNone},
      {S::STATE_LOADING, E::EVENT_APP_LAUNCHED, S::STATE_RUNNING, kNone},
      {S::STATE_LOADING, E::EVENT_APP_EXIT, S::STATE_IDLE, kLaunch},
      {S::STATE_LOADING, E::EVENT_LOAD_TIMEOUT, S::STATE_IDLE, kNone},
      {S::STATE_LOADING, E::EVENT_APP_LAUNCH_FAILED, S::STATE_IDLE, kNone},
      {S::STATE_LOADING, E::EVENT_DISCONNECTED, S::STATE_IDLE, kStop},
      {S::STATE_LOADING, E::EVENT_SKIP_LUNCH_APP, S::STATE_RUNNING, kNone},
      {S::STATE_RUNNING, E::EVENT_APP_EXIT, S::STATE_IDLE, kNone},
      {S::STATE_RUNNING, E::EVENT_DISCONNECTED, S::STATE_EXITING, kStop},
      {S::STATE_EXITING, E::EVENT_APP_LAUNCHED, S::STATE_RUNNING, kNone},
      {S::STATE_EXITING, E::EVENT_APP_EXIT, S::STATE_IDLE, kNone},
      {S::STATE_EXITING, E::EVENT_CONNECTED, S::STATE_LOADING, kLaunch},
  };
  // Four states times seven events give 28 pairs, so besides the thirteen rows the loops also
  // check fifteen pairs that must change nothing.
  const std::vector<S> states = {S::STATE_IDLE, S::STATE_LOADING, S::STATE_RUNNING, S::STATE_EXITING};
  std::vector<E> events;
  // The bound has to grow with the enum: 0 to 6 are the known events, and 7 is already named
  // UNKNOWN_EVENT in the next test. An event added without raising it would go unchecked.
  for (int e = 0; e <= 6; ++e) events.push_back(static_cast<E>(e));

  for (const S from : states) {
    for (const E event : events) {
      // Starts from "nothing happens" and is replaced only when a row matches. RUNNING with
      // EVENT_CONNECTED has no row, so it must stay RUNNING without an action, while IDLE with the
      // same event must reach LOADING and run the launch.
      Row expected{from, event, from, kNone};
      for (const Row& row : rows) {
        if (row.from == from && row.event == event) expected = row;
      }
      Action ran = kNone;
      int actions = 0;
      LoaderStateMachine machine;
      // Each callback notes its kind and raises the counter. The kind alone would not show an
      // action that ran twice, since the second call overwrites the first; the counter does.
      machine.setTable(loaderTransitions([&] { ran = kLaunch, ++actions; }, [&] { ran = kStop, ++actions; }));
      machine.setNameFunctions(loaderStateName, loaderEventName);
      // Puts the fresh machine straight into the state under test, so no earlier transition or
      // action can influence the pair.
      machine.setState(from);
      machine.handleEvent(event);
      const std::string where = loaderStateName(from) + " + " + loaderEventName(event);
      EXPECT_EQ(machine.state(), expected.to) << where;
      EXPECT_EQ(ran, expected.action) << where;
      EXPECT_LE(actions, 1) << where;
    }
  }
}

// Covers the text side of the machine: values outside the enums get a fallback name, and the log
// shows plain numbers until name functions are set.
TEST(LoaderStateMachineTest, NamesAndLogLines) {
  EXPECT_EQ(loaderStateName(static_cast<S>(9)), "UNKNOWN_STATE");
  EXPECT_EQ(loaderEventName(static_cast<E>(7)), "UNKNOWN_EVENT");
  EXPECT_EQ(loaderEventName(E::EVENT_SKIP_LUNCH_APP), "EVENT_SKIP_LUNCH_APP");

  ScopedHome home;
  LogCapture log(home.path("log"));
  LoaderStateMachine machine;
  // Both actions are null here, which is enough because the one row that is followed below,
  // RUNNING with EVENT_APP_EXIT, has no action.
  machine.setTable(loaderTransitions(nullptr, nullptr));
  machine.setState(S::STATE_RUNNING);
  // No name functions are set yet, so this skipped event is logged as numbers: state 3 is
  // STATE_RUNNING and event 0 is EVENT_CONNECTED.
  machine.handleEvent(E::EVENT_CONNECTED);  // not a row of RUNNING
  machine.setNameFunctions(loaderStateName, loaderEventName);
  machine.handleEvent(E::EVENT_APP_EXIT);
  // State 9 has no entry in the table, which gives the "not found state" line instead of the "skip
  // event" line of a known state without a matching row.
  machine.setState(static_cast<S>(9));
  machine.handleEvent(E::EVENT_APP_EXIT);
  log.stop();
  EXPECT_TRUE(log.contains("current state:3 skip event:0"));
  EXPECT_TRUE(log.contains("state changed: STATE_RUNNING --EVENT_APP_EXIT--> STATE_IDLE"));
  EXPECT_TRUE(log.contains("not found state UNKNOWN_STATE"));
}

// An action may post an event itself. The state must already have moved on when the action runs:
// EVENT_SKIP_LUNCH_APP has a row for LOADING but none for IDLE, so against the old state it would
// be skipped and the machine would not end in RUNNING.
TEST(LoaderStateMachineTest, EventPostedByAnActionRunsAgainstTheNewState) {
  LoaderStateMachine machine;
  std::vector<S> seenByAction;
  machine.setTable(loaderTransitions(
      [&] {
        seenByAction.push_back(machine.state());
        machine.handleEvent(E::EVENT_SKIP_LUNCH_APP);
      },
      nullptr));
  machine.handleEvent(E::EVENT_CONNECTED);
  EXPECT_EQ(seenByAction, std::vector<S>{S::STATE_LOADING});
  EXPECT_EQ(machine.state(), S::STATE_RUNNING);
}

// ---- The launcher against recorded starts ----

struct Start {
  std::string exe;
  // Empty when the launcher passes no folder, as it does when it starts the launcher from the
  // drive.
  std::string workDir;
  std::vector<std::string> args;
};

// One launcher per test process. Programs are not started: each start is recorded and answered
// with `nextPid` (0 = the start failed), unless `realStarts` runs them. Names of the sharing
// application are this process's own, so parallel tests' programs are not seen.
class LauncherTest : public ::testing::Test {
 protected:
  // Prepares the folders and replaces the launcher's hooks. The hooks capture this fixture, so the
  // launcher must not call them after the fixture is gone; TearDown stops it first. Tests that
  // need other behaviour overwrite single hooks afterwards.
  void SetUp() override {
    loader_test::useOwnSharingAppNames();
    ASSERT_TRUE(pathFileMkdir(drive_));
    ASSERT_TRUE(pathFileMkdir(home_.path("own")));
    ASSERT_TRUE(writeText(own_, "own launcher"));

    LauncherHooks& hooks = launcherHooks();
    hooks.ownExePath = [this] { return own_; };
    hooks.fileVersion = [this](const std::string& path) {
      // The mutex is needed because hooks can run on the launcher's own threads, for example when
      // the hand-over gives up and starts the upgrade process, while the test thread reads or
      // changes the same fields.
      std::lock_guard<std::mutex> lock(mutex_);
      // Any path other than the own launcher gets the drive's version, so a test sets
      // driveVersion_ without naming the file.
      return path == own_ ? ownVersion_ : driveVersion_;
    };
    hooks.startProcess = [this](const std::string& exe, const std::string& workDir,
                                const std::vector<std::string>& args) -> std::uint32_t {
      std::lock_guard<std::mutex> lock(mutex_);
      // The start is recorded before its result is known, so failed starts count in starts() too.
      starts_.push_back({exe, workDir, args});
      return nextPid_;
    };
    hooks.stopDaemon = [this] { ++daemonStops_; };
    // Without the watch and the scan, devices come and go only through the tests' own addDevice
    // and removeDevice calls. The simulated-device test puts the real functions back.
    hooks.startDriveWatch = nullptr;
    hooks.stopDriveWatch = nullptr;
    hooks.scanDeviceDrives = nullptr;
  }
  void TearDown() override {
    LoaderLogic::instance().stop();  // before the fake clock its threads wait on goes
    // Ends programs a test left running, such as the second one in the test of other sessions,
    // which would otherwise sleep on for the rest of its minute.
    for (const std::uint32_t pid : findProcessesByName(getAppExeName(), true)) killProcess(pid);
    for (const std::uint32_t pid : findProcessesByName(getNewAppExeName(), true)) killProcess(pid);
  }

  // Call this before start() or plug(), so that the launcher's threads wait on the fake clock from
  // their first round. The clock lives in the fixture and so outlasts the stop in TearDown.
  testing_support::FakeClock& useFakeClock() {
    clock_ = std::make_unique<testing_support::ScopedFakeClock>();
    return *clock_;
  }
  // Lets the process watch (the only thread waiting on the fake clock) finish `rounds` more
  // rounds: each round ends in one timed wait, after which the clock moves on by a round's pause.
  void watchRounds(int rounds) {
    for (int i = 0; i < rounds; ++i) {
      // The count of timed waits runs on over the whole test, hence the total kept in
      // watchRounds_. A first watchRounds(1) waits for wait number 1, advances by 1000 ms and then
      // waits for number 2; the next call finds number 2 already there and goes on to number 3.
      ASSERT_TRUE(clock_->waitForTimedWaits(watchRounds_ + 1));
      clock_->advance(1000);
      ++watchRounds_;
    }
    // Waits for the round that the last advance set off to end. Without this a caller could read
    // the state before the watch has looked at the processes.
    ASSERT_TRUE(clock_->waitForTimedWaits(watchRounds_ + 1));
  }

  static bool writeText(const std::string& path, const std::string& text) {
    return writeFile(path, text.data(), static_cast<int>(text.size()));
  }
  std::vector<Start> starts() {
    // Returns a copy made under the lock, so the caller can examine it while the launcher may
    // still be adding starts.
    std::lock_guard<std::mutex> lock(mutex_);
    return starts_;
  }
  // Starts the launcher and plugs the drive in; the decision runs on this thread.
  void plug() {
    // The launcher has to be running before the device is added. The assertion only leaves this
    // helper, so after a refused device the test body still goes on.
    LoaderLogic::instance().start();
    ASSERT_TRUE(LoaderLogic::instance().addDevice(drive_, "ZRB30 Disk"));
  }
  // A copy of /bin/sleep under `name` in the application folder, started for a minute.
  std::uint32_t runProgramNamed(const std::string& name) {
    // The copy is what gives the process its name, by which the launcher recognises the sharing
    // application. A result of 0 means that the copy or the start failed, and callers check for
    // it.
    const std::string path = pathJoin(getAppDir(), name);
    if (!path_copy_file("/bin/sleep", path)) return 0;
    return launchProcess(path, getAppDir(), {"60"});
  }

  // Must stay ahead of drive_ and own_, whose initialisers build their paths from it; members are
  // initialised in the order they are declared.
  ScopedHome home_;
  std::string drive_ = home_.path("drive");
  std::string own_ = home_.path("own/Brellium.exe");
  std::mutex mutex_;
  std::string ownVersion_ = "1.0.35.2";
  std::string driveVersion_;
  std::vector<Start> starts_;
  std::uint32_t nextPid_ = 4242;
  std::atomic<int> daemonStops_{0};
  std::atomic<std::uint32_t> foreign_{0};  // a program the session hook places in another session
  std::unique_ptr<testing_support::ScopedFakeClock> clock_;
  // Rounds the clock has been moved through so far. It belongs to the one fake clock of the test
  // and must not be reset between calls of watchRounds.
  std::size_t watchRounds_ = 0;
};

// Runs the whole path from a simulated plug to a recorded start, with the real scan and drive
// watch in place of the cleared hooks.
TEST_F(LauncherTest, SimulatedDevicePlugAndUnplugReachTheDaemonsLauncher) {
  testing_support::DeviceSim sim(home_.path("sim"));
  LauncherHooks& hooks = launcherHooks();
  hooks.startDriveWatch = startDriveWatch;
  hooks.stopDriveWatch = stopDriveWatch;
  hooks.scanDeviceDrives = scanDeviceDrives;
  const std::string drive = home_.path("sim/volumes/ZORBELLE");

  // Plugged in before the daemon starts: found by the start-up scan.
  ASSERT_TRUE(sim.plug());
  startLauncher();
  // Checked without polling: the start-up scan and its decision must be finished when
  // startLauncher() returns.
  ASSERT_EQ(starts().size(), 1u);
  EXPECT_EQ(starts()[0].args, std::vector<std::string>{"upgradeapp"});
  EXPECT_EQ(LoaderLogic::instance().currentDevice(), drive);

  ASSERT_TRUE(sim.unplug());
  // The removal is reported by the watch at its own time, so the test polls here, unlike the tests
  // that call removeDevice directly.
  EXPECT_TRUE(eventually([] { return LoaderLogic::instance().currentDevice().empty(); }));
  EXPECT_EQ(LoaderLogic::instance().state(), S::STATE_IDLE);

  // Plugged in while it runs: the watch reports the arrival.
  ASSERT_TRUE(sim.plug());
  EXPECT_TRUE(eventually([this] { return starts().size() == 2; }));
  EXPECT_EQ(LoaderLogic::instance().currentDevice(), drive);
  // Stops the watch while the simulator still exists; sim is a local and is destroyed before
  // TearDown runs.
  stopLauncher();
}

TEST_F(LauncherTest, DriveLauncherVersionsDecideWhatStarts) {
  // A drive launcher runs only when it is newer than this one; otherwise this launcher starts
  // itself as the upgrade process in its own folder.
  struct Case {
    const char* driveVersion;  // "" = no launcher on the drive
    bool driveLauncherStarts;
  };
  const Case cases[] = {{"", false}, {"1.0.35.1", false}, {"1.0.35.2", false}, {"1.0.35.3", true}, {"2.0.0.0", true}};
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      driveVersion_ = c.driveVersion;
      starts_.clear();
    }
    const std::string driveLauncher = pathJoin(drive_, kLauncherExeName);
    // Clears the file left by the case before, so that the empty version really means a drive
    // without a launcher.
    pathRemoveFile(driveLauncher);
    if (*c.driveVersion) {
      ASSERT_TRUE(writeText(driveLauncher, "drive launcher"));
    }
    plug();
    const std::vector<Start> started = starts();
    ASSERT_EQ(started.size(), 1u) << c.driveVersion;
    if (c.driveLauncherStarts) {
      EXPECT_EQ(started[0].exe, driveLauncher);
      EXPECT_TRUE(started[0].args.empty());
      EXPECT_EQ(started[0].workDir, "");
    } else {
      EXPECT_EQ(started[0].exe, own_) << c.driveVersion;
      EXPECT_EQ(started[0].args, std::vector<std::string>{"upgradeapp"});
      EXPECT_EQ(started[0].workDir, home_.path("own"));
    }
    EXPECT_EQ(LoaderLogic::instance().state(), S::STATE_LOADING);
    // Gives the next case a fresh start: a device that is still registered would make the
    // following addDevice fail.
    LoaderLogic::instance().removeDevice(drive_);
    LoaderLogic::instance().stop();
  }
}

TEST_F(LauncherTest, DriveLauncherMustBeAPlainRegularFileMatchingItsRecordedMd5) {
  // Newer than the own version in every case, so a refusal below can only come from the file or
  // its config and not from the version.
  driveVersion_ = "9.0.0.0";
  const std::string driveLauncher = pathJoin(drive_, kLauncherExeName);
  const std::string outside = home_.path("evil.exe");
  ASSERT_TRUE(writeText(outside, "outside the drive"));
  struct Case {
    const char* what;
    std::function<void()> prepare;
    bool driveLauncherStarts;
  };
  const std::vector<Case> cases = {
      {"execute leaving the drive falls back to the default name, which is missing",
       [&] { ASSERT_TRUE(writeText(pathJoin(drive_, "config"), "[Launcher]\nexecute=../evil.exe\n")); }, false},
      {"execute with a separator falls back to the default name, which is present",
       [&] {
         ASSERT_TRUE(writeText(pathJoin(drive_, "config"), "[Launcher]\nexecute=sub/evil.exe\n"));
         ASSERT_TRUE(writeText(driveLauncher, "drive launcher"));
       },
       true},
      {"a link is refused",
       [&] {
         // The config of the case before must go, so that the default name is used and leads to
         // the link. Only the launcher file is removed between cases; the config stays until a
         // case rewrites or removes it.
         pathRemoveFile(pathJoin(drive_, "config"));
         ASSERT_EQ(::symlink(outside.c_str(), driveLauncher.c_str()), 0);
       },
       false},
      {"a different md5 is refused",
       [&] {
         ASSERT_TRUE(writeText(driveLauncher, "drive launcher"));
         ASSERT_TRUE(writeText(pathJoin(drive_, "config"), "[Launcher]\nexecute=Brellium.exe\nmd5=00112233445566778899AABBCCDDEEFF\n"));
       },
       false},
      {"the recorded md5 is accepted",
       [&] {
         ASSERT_TRUE(writeText(driveLauncher, "drive launcher"));
         // The checksum is taken from the file just written, so the launcher must be written
         // before the config.
         const std::string config = "[Launcher]\nexecute=Brellium.exe\nmd5=" + getFileMd5(driveLauncher) + "\n";
         ASSERT_TRUE(writeText(pathJoin(drive_, "config"), config));
       },
       true},
  };
  for (const Case& c : cases) {
    pathRemoveFile(driveLauncher);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      starts_.clear();
    }
    c.prepare();
    plug();
    const std::vector<Start> started = starts();
    ASSERT_EQ(started.size(), 1u) << c.what;
    // A refused drive launcher does not end the launch: exactly one program starts in each case,
    // and after a refusal it is this launcher itself.
    EXPECT_EQ(started[0].exe, c.driveLauncherStarts ? driveLauncher : own_) << c.what;
    LoaderLogic::instance().removeDevice(drive_);
    LoaderLogic::instance().stop();
  }
}

// Version.ini on the drive marks the older kind of device. A launcher config and a newer launcher
// are there as well, to show that Version.ini takes precedence over both.
TEST_F(LauncherTest, OlderDeviceStartsTheExtractionEvenWithALauncherConfig) {
  ASSERT_TRUE(writeText(pathJoin(drive_, "Version.ini"), "[Version]\n"));
  ASSERT_TRUE(writeText(pathJoin(drive_, "config"), "[Launcher]\nexecute=Brellium.exe\n"));
  driveVersion_ = "9.0.0.0";
  ASSERT_TRUE(writeText(pathJoin(drive_, kLauncherExeName), "drive launcher"));
  plug();
  const std::vector<Start> started = starts();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].exe, own_);
  EXPECT_EQ(started[0].args, std::vector<std::string>{"extract:" + drive_ + "/data"});
  // The extraction runs in the current folder, whereas the ordinary upgrade process gets the
  // folder of the launcher.
  EXPECT_EQ(started[0].workDir, getCurrentDir());
  EXPECT_EQ(LoaderLogic::instance().state(), S::STATE_LOADING);
}

TEST_F(LauncherTest, ExtractionThatCannotStartReturnsToIdle) {
  ASSERT_TRUE(writeText(pathJoin(drive_, "Version.ini"), "[Version]\n"));
  nextPid_ = 0;
  plug();
  // The one attempt is recorded although it failed, and it is not repeated. The launcher must not
  // stay in LOADING, where it would wait for an application that cannot come.
  EXPECT_EQ(starts().size(), 1u);
  EXPECT_EQ(LoaderLogic::instance().state(), S::STATE_IDLE);
}

TEST_F(LauncherTest, DebugProgramFromTheSettingsStartsInItsOwnFolder) {
  const std::string configDir = pathJoin(getAppRootPath(), "config");
  ASSERT_TRUE(pathFileMkdir(configDir));
  // The setting must be written before plug(), because the decision is made during that call. The
  // start takes its working folder from the path: /opt/tools/debug-app runs in /opt/tools.
  ASSERT_TRUE(writeText(pathJoin(configDir, "config.ini"), "[__qvdebug]\nappPath=/opt/tools/debug-app\n"));
  plug();
  const std::vector<Start> started = starts();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].exe, "/opt/tools/debug-app");
  EXPECT_EQ(started[0].workDir, "/opt/tools");
  EXPECT_TRUE(started[0].args.empty());
}

TEST_F(LauncherTest, SdkModeLockStopsTheLaunchSilently) {
  // Holding this pointer to the end of the test keeps the named lock in existence while the
  // launcher decides.
  const std::shared_ptr<IMutex> sdkMode = createNamedMutex("ZRB20SDKMODE_7CCCCA80");
  ASSERT_NE(sdkMode, nullptr);
  plug();
  EXPECT_TRUE(starts().empty());
  // The launch action ran and left without posting an event, so the state stays where
  // EVENT_CONNECTED put it.
  EXPECT_EQ(LoaderLogic::instance().state(), S::STATE_LOADING);
  // Nothing was written for the device either.
  EXPECT_FALSE(pathFileExist(pathJoin(getAppRootPath(), "config", "device.cfg")));
}

TEST_F(LauncherTest, RunningSharingApplicationSkipsTheLaunch) {
  for (const bool newApplication : {false, true}) {
    // The program must be running before the device arrives, since the launch decision looks for
    // it. Both names are tried, one at a time.
    const std::uint32_t app = runProgramNamed(newApplication ? getNewAppExeName() : getAppExeName());
    ASSERT_NE(app, 0u);
    plug();
    EXPECT_TRUE(starts().empty()) << newApplication;
    EXPECT_EQ(LoaderLogic::instance().state(), S::STATE_RUNNING) << newApplication;
    // Ended before the next pass, so that the second name is tested alone and not next to the
    // first program.
    ASSERT_TRUE(killProcess(app));
    LoaderLogic::instance().removeDevice(drive_);
    LoaderLogic::instance().stop();
  }
}

TEST_F(LauncherTest, DeviceIdentityIsRecordedForTheUpgradeProcess) {
  plug();
  const std::string text = readString(pathJoin(getAppRootPath(), "config", "device.cfg"));
  // The type is the name given to addDevice in plug(). The drive here is an ordinary folder, for
  // which a vendor id of 0 is recorded.
  EXPECT_NE(text.find("type = ZRB30 Disk"), std::string::npos) << text;
  EXPECT_NE(text.find("usb_vid = 0"), std::string::npos) << text;
}

TEST_F(LauncherTest, ExtractionWithoutAnApplicationTimesOutAtTheNextArrival) {
  testing_support::FakeClock& clock = useFakeClock();
  LogCapture log(home_.path("log"));
  ASSERT_TRUE(writeText(pathJoin(drive_, "Version.ini"), "[Version]\n"));
  plug();
  LoaderLogic::instance().removeDevice(drive_);
  // The time-out needs more than kLoadTimeoutMs. The second arrival comes exactly that long after
  // the first and reports nothing; the third comes one millisecond more than that after the second
  // and reports it.
  clock.advance(LoaderLogic::kLoadTimeoutMs);  // not more than the time-out yet
  ASSERT_TRUE(LoaderLogic::instance().addDevice(drive_, "ZRB30 Disk"));
  LoaderLogic::instance().removeDevice(drive_);
  clock.advance(LoaderLogic::kLoadTimeoutMs + 1);
  ASSERT_TRUE(LoaderLogic::instance().addDevice(drive_, "ZRB30 Disk"));
  log.stop();
  std::vector<std::string> timeouts;
  for (const std::string& line : log.lines()) {
    if (line.find("EVENT_LOAD_TIMEOUT") != std::string::npos) timeouts.push_back(line);
  }
  ASSERT_EQ(timeouts.size(), 1u);
  // The removal had already brought the state back to IDLE, which has no row for the time-out, so
  // the event shows up only as a skipped one.
  EXPECT_NE(timeouts[0].find("current state:STATE_IDLE skip event:EVENT_LOAD_TIMEOUT"), std::string::npos);
  // The time-out does not hold up the launch: each of the three arrivals starts an extraction.
  EXPECT_EQ(starts().size(), 3u);
}

// While one device is registered, a second one is refused without a start, and removing a path
// that is not the current device changes nothing.
TEST_F(LauncherTest, OneDeviceAtATimeAndOnlyItsRemovalCounts) {
  plug();
  EXPECT_FALSE(LoaderLogic::instance().addDevice(home_.path("other"), "ZRB30 Disk"));
  EXPECT_EQ(starts().size(), 1u);
  EXPECT_EQ(LoaderLogic::instance().currentDevice(), drive_);

  LoaderLogic::instance().removeDevice(home_.path("other"));
  EXPECT_EQ(LoaderLogic::instance().state(), S::STATE_LOADING);
  LoaderLogic::instance().removeDevice(drive_);
  EXPECT_EQ(LoaderLogic::instance().state(), S::STATE_IDLE);
  EXPECT_EQ(LoaderLogic::instance().currentDevice(), "");
}

TEST_F(LauncherTest, UnplugStopsTheUpgradeProcessAndItsIdIsForgotten) {
  // The upgrade process is a real child here: sleep stands in for it.
  launcherHooks().startProcess = [](const std::string&, const std::string& workDir, const std::vector<std::string>&) {
    return launchProcess("/bin/sleep", workDir, {"60"});
  };
  plug();
  const std::uint32_t upgrade = LoaderLogic::instance().upgradeProcessId();
  ASSERT_NE(upgrade, 0u);
  // Shows that the child was alive before the unplug; without this the check after removeDevice
  // would also pass for a process that had ended by itself.
  ASSERT_TRUE(processExists(upgrade));
  LoaderLogic::instance().removeDevice(drive_);
  // Not polled: the stop action must have ended the process by the time removeDevice returns.
  EXPECT_FALSE(processExists(upgrade));
  EXPECT_EQ(LoaderLogic::instance().upgradeProcessId(), 0u);
  EXPECT_EQ(LoaderLogic::instance().state(), S::STATE_IDLE);

  // An upgrade process that ended by itself is forgotten, and an unplug then stops nothing.
  launcherHooks().startProcess = [](const std::string&, const std::string& workDir, const std::vector<std::string>&) {
    // This program exits at once, so the launcher has to notice the end without any unplug. That
    // happens at some later moment, hence the polling below.
    return launchProcess("/bin/true", workDir, {});
  };
  ASSERT_TRUE(LoaderLogic::instance().addDevice(drive_, "ZRB30 Disk"));
  EXPECT_TRUE(eventually([] { return LoaderLogic::instance().upgradeProcessId() == 0; }));
}

TEST_F(LauncherTest, ProcessWatchFollowsTheSharingApplication) {
  useFakeClock();
  // No device is added, so the state changes come from the watch alone: IDLE to RUNNING when the
  // program appears, and back to IDLE when it has gone.
  LoaderLogic::instance().start();
  // The old and the new application count the same way.
  for (const std::string& name : {getAppExeName(), getNewAppExeName()}) {
    const std::uint32_t app = runProgramNamed(name);
    ASSERT_NE(app, 0u);
    watchRounds(1);
    EXPECT_EQ(LoaderLogic::instance().state(), S::STATE_RUNNING) << name;
    ASSERT_TRUE(killProcess(app));
    watchRounds(1);
    EXPECT_EQ(LoaderLogic::instance().state(), S::STATE_IDLE) << name;
  }
}

// How many processes' name files ("/proc/<pid>/comm") this process has open.
int processNameFilesOpen() {
  int count = 0;
  DIR* fds = ::opendir("/proc/self/fd");
  // A failure gives -1 rather than 0, so that a caller expecting no open files does not pass by
  // mistake.
  if (fds == nullptr) return -1;
  while (const dirent* entry = ::readdir(fds)) {
    char target[256];
    const ssize_t length = ::readlinkat(::dirfd(fds), entry->d_name, target, sizeof target - 1);
    // Skips entries that are not links, such as "." and "..", for which the call returns -1.
    if (length <= 0) continue;
    // readlinkat adds no terminating zero, so the string has to be built from the returned length.
    const std::string path(target, static_cast<std::size_t>(length));
    // Adds 1 or 0 for each entry: a target like /proc/17/comm counts, while the folder being read
    // here, /proc/17/fd, does not.
    count += path.starts_with("/proc/") && path.ends_with("/comm");
  }
  ::closedir(fds);
  return count;
}

// The watch keeps the processes' name files open between its looks, and none once it stops.
TEST_F(LauncherTest, ProcessWatchClosesItsFilesWhenTheLauncherStops) {
  useFakeClock();
  // Establishes that nothing else in this process holds such files, so the counts below belong to
  // the watch.
  ASSERT_EQ(processNameFilesOpen(), 0);
  LoaderLogic::instance().start();
  watchRounds(2);
  EXPECT_GT(processNameFilesOpen(), 0);
  LoaderLogic::instance().stop();
  // The files must already be closed when stop() returns, so there is no polling here.
  EXPECT_EQ(processNameFilesOpen(), 0);
}

TEST_F(LauncherTest, ProcessWatchIgnoresOtherSessionsAndAmbiguousLists) {
  useFakeClock();
  launcherHooks().processSession = [this](std::uint32_t pid) {
    // With foreign_ at 0 no program matches, and every process reports its real session.
    return pid == foreign_ ? std::string("uid:1/session:99") : getProcessSession(pid);
  };
  // Two programs of this session: nothing is decided while both run.
  const std::uint32_t first = runProgramNamed(getAppExeName());
  const std::uint32_t second = runProgramNamed(getNewAppExeName());
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  LoaderLogic::instance().start();
  watchRounds(2);
  EXPECT_EQ(LoaderLogic::instance().state(), S::STATE_IDLE);

  // One program left, but of another session: never counted.
  foreign_ = second;
  ASSERT_TRUE(killProcess(first));
  watchRounds(2);
  EXPECT_EQ(LoaderLogic::instance().state(), S::STATE_IDLE);

  // The same program counts once it is of this session.
  foreign_ = 0;
  watchRounds(1);
  EXPECT_EQ(LoaderLogic::instance().state(), S::STATE_RUNNING);
}

TEST_F(LauncherTest, NewerDriveLauncherTakesOverOnlyOnceItHoldsTheDaemonLock) {
  // The lock must be held first, as a running daemon holds it; otherwise the test could not tell
  // that the hand-over released it.
  ASSERT_TRUE(acquireDaemonMutex());
  driveVersion_ = "9.0.0.0";
  ASSERT_TRUE(writeText(pathJoin(drive_, kLauncherExeName), "drive launcher"));
  plug();
  ASSERT_EQ(starts().size(), 1u);
  // The lock is free for the newer daemon, and this daemon waits for it.
  EXPECT_FALSE(daemonMutexHeldElsewhere());
  // Real time passes here, as this test uses no fake clock. It gives the launcher a chance to stop
  // too early, before anyone has taken the lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(daemonStops_.load(), 0);

  // The test plays the newer daemon by creating the lock under the daemon's name. That it is
  // created new proves that this daemon had let go of it.
  const std::shared_ptr<IMutex> newDaemon = createNamedMutex("demon_loader");
  ASSERT_NE(newDaemon, nullptr);
  ASSERT_TRUE(newDaemon->isCreatedNew());
  EXPECT_TRUE(eventually([this] { return daemonStops_.load() == 1; }));
}

TEST_F(LauncherTest, NewerDriveLauncherThatNeverTakesOverLeavesThisDaemonInCharge) {
  testing_support::FakeClock& clock = useFakeClock();
  ASSERT_TRUE(acquireDaemonMutex());
  driveVersion_ = "9.0.0.0";
  ASSERT_TRUE(writeText(pathJoin(drive_, kLauncherExeName), "drive launcher"));
  plug();
  ASSERT_EQ(starts().size(), 1u);

  // Plugged in again while it is taking over: nothing is started or stopped meanwhile.
  LoaderLogic::instance().removeDevice(drive_);
  // The device is accepted although a hand-over is under way; it is only remembered, and its
  // launch waits for the outcome.
  ASSERT_TRUE(LoaderLogic::instance().addDevice(drive_, "ZRB30 Disk"));
  EXPECT_EQ(starts().size(), 1u);

  // Time runs on until the hand-over gives up (the clock moves in steps, as the hand-over's waits
  // may begin late): the lock is taken back and the waiting device gets its upgrade process.
  const std::int64_t begin = clock.nowMs();
  ASSERT_TRUE(eventually([&] {
    clock.advance(1000);
    return starts().size() == 2;
  }));
  // Measured on the fake clock, this shows that the hand-over did not give up before its full time
  // had passed.
  EXPECT_GE(clock.nowMs() - begin, LoaderLogic::kHandOverTimeoutMs);
  EXPECT_EQ(starts()[1].args, std::vector<std::string>{"upgradeapp"});
  EXPECT_FALSE(daemonMutexHeldElsewhere());
  const std::shared_ptr<IMutex> probe = createNamedMutex("demon_loader");
  ASSERT_NE(probe, nullptr);
  // The name already exists, and the check above found no other holder, so together they show that
  // this daemon has the lock again.
  EXPECT_FALSE(probe->isCreatedNew());
  EXPECT_EQ(daemonStops_.load(), 0);
}

TEST_F(LauncherTest, NewerDriveLauncherThatFailsToStartLeavesThisDaemonInCharge) {
  ASSERT_TRUE(acquireDaemonMutex());
  driveVersion_ = "9.0.0.0";
  ASSERT_TRUE(writeText(pathJoin(drive_, kLauncherExeName), "drive launcher"));
  // Makes both starts fail: the drive's launcher and the upgrade process that follows it. Both are
  // recorded, which gives the count of two below.
  nextPid_ = 0;
  plug();
  // The failed start is followed by the own upgrade process, and the lock is held again.
  const std::vector<Start> started = starts();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[1].args, std::vector<std::string>{"upgradeapp"});
  const std::shared_ptr<IMutex> probe = createNamedMutex("demon_loader");
  ASSERT_NE(probe, nullptr);
  EXPECT_FALSE(probe->isCreatedNew());
  EXPECT_FALSE(daemonMutexHeldElsewhere());
  EXPECT_EQ(daemonStops_.load(), 0);
}

}  // namespace
