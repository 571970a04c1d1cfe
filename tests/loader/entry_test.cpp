#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/app_folders.h"
#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/process_control.h"
#include "foundation/properties.h"
#include "loader/entry_steps.h"
#include "loader/loader_entry.h"
#include "loader/loader_steps.h"
#include "loader/upgrade_app.h"
#include "support/link_timing.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/scoped_home.h"

namespace {

using loader_testing::StepJournal;

std::atomic<int> watchdogFired{0};
void recordWatchdog() { ++watchdogFired; }

// The names of the files in a folder; empty when it does not exist.
std::set<std::string> filesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

void writeText(const std::string& path, const std::string& text) {
  ASSERT_TRUE(writeFile(path, text.data(), static_cast<int>(text.size()))) << path;
}

// Every command line -> the steps it runs (with their arguments, events between them), the role's
// log file, and initLoader's result. Each row gets its own application root, so its log folder
// shows which channel file the row opened; uninitLoader ends each row and stops the log.
TEST(LoaderRoles, CommandSelectsStepLogChannelAndResult) {
  testing_support::ScopedHome home;
  setExitWatchdogAction(&recordWatchdog);
  StepJournal journal;
  journal.mainPort = 64444;
  const std::string folder = home.path("packages");
  ASSERT_TRUE(pathFileMkdir(folder));

  struct Row {
    std::string cmd;
    std::vector<std::string> steps;  // between the common start and stopAliveEcho
    std::string logFile;             // "" = no log at all
    bool result;
  };
  const std::vector<Row> rows = {
      {"", {"installLoader(1)", "event(7,0)"}, "install-0.log", false},
      {" install", {"installLoader(1)", "event(7,0)"}, "install-0.log", false},
      {"\tupgradeapp", {"installLoader(1)", "event(7,0)"}, "install-0.log", false},
      {"update", {"installLoader(1)", "event(7,0)"}, "install-0.log", false},
      {"update now please", {"installLoader(1)", "event(7,0)"}, "install-0.log", false},
      {"daemon_update", {"installLoader(0)", "event(7,0)"}, "install-0.log", false},
      {"auto", {"installLoader(1)"}, "upgrade-0.log", false},
      {"sys", {"runDaemon(0)"}, "deamon-0.log", false},
      {"daemon", {"runDaemon(0)"}, "deamon-0.log", false},
      {"daemon_wait", {"runDaemon(1)"}, "deamon-0.log", false},
      {"-x", {"unpackPackage(,.)"}, "", false},
      {"-xfoo", {"unpackPackage(foo,.)"}, "", false},
      {"-x a", {"unpackPackage(a,.)"}, "", false},
      {"-x a b", {"unpackPackage(a,b)"}, "", false},
      {"-x\ta  b", {"unpackPackage(a,b)"}, "", false},
      {"-x a b c", {}, "", false},
      {"-x " + folder, {"unpackPackage(," + folder + ")"}, "", false},
      {"-x upgradeapp", {"unpackPackage(upgradeapp,.)"}, "", false},
      {"extract:/media/my drive/data",
       {"event(6,1)", "extractArchive(/media/my drive/data,APP)", "event(7,0)"},
       "upgrade-0.log",
       true},
      {"extract:", {"event(6,1)", "extractArchive(,APP)", "event(7,0)"}, "upgrade-0.log", true},
      {"Upgradeapp", {}, "upgrade-0.log", false},
      {"unknownword", {}, "upgrade-0.log", false},
      {"x-daemon", {}, "upgrade-0.log", false},
  };

  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE("cmd \"" + row.cmd + "\"");
    const std::string root = home.path("root" + std::to_string(index++));
    ASSERT_TRUE(pathFileMkdir(root));
    setAppRootPath(root);
    setPropertyString("mainport", "unset");
    // As in a fresh process: lines logged before the role starts the log are kept for it.
    setLogQueueEnabled(true);

    EXPECT_EQ(initLoader(row.cmd), row.result);
    if (row.result) {
      EXPECT_TRUE(journal.waitFor("event(7,0)"));
    }
    uninitLoader();

    std::vector<std::string> expected;
    const bool xTool = row.cmd.compare(0, 2, "-x") == 0;
    if (!xTool) expected = {"startAliveEcho", "devicePort(64301)"};
    expected.insert(expected.end(), row.steps.begin(), row.steps.end());
    expected.push_back("stopAliveEcho");
    EXPECT_EQ(journal.take(), expected);
    EXPECT_EQ(getPropertyString("mainport", ""), xTool ? "unset" : "64444");

    const std::set<std::string> logs = filesIn(pathJoin(root, "log"));
    if (row.logFile.empty()) {
      EXPECT_EQ(logs, std::set<std::string>{});
    } else {
      EXPECT_EQ(logs, std::set<std::string>{row.logFile});
      const std::string text = readString(pathJoin(root, "log", row.logFile));
      const std::string firstWord = row.cmd.substr(0, row.cmd.find_first_of(" \t"));
      EXPECT_NE(text.find("loader start:" + firstWord + "\r\n"), std::string::npos) << text;
      EXPECT_NE(text.find("loader logic:1.0.35.2.108, "), std::string::npos) << text;
      EXPECT_NE(text.find("uninit logs..."), std::string::npos) << text;
      const bool installs = row.logFile == "install-0.log";
      EXPECT_EQ(text.find("post exit finish.") != std::string::npos, installs) << text;
      EXPECT_EQ(text.find("LOADR_PARAM_DAEMON_UPDATE. bengin.") != std::string::npos, row.cmd == "daemon_update");
    }
  }
}

// An older watcher of the drive, under the name "daemon_wait" ends: a copy of sleep(1) so named.
TEST(LoaderRoles, DaemonWaitEndsOtherProcessesOfTheOldWatcherName) {
  testing_support::ScopedHome home;
  setExitWatchdogAction(&recordWatchdog);
  StepJournal journal;
  const std::string decoy = home.path("Quorvane Zorbette.app");
  const std::string bystander = home.path("Quorvane Zorbette.apps");
  std::filesystem::copy_file("/bin/sleep", decoy);
  std::filesystem::copy_file("/bin/sleep", bystander);
  ::chmod(decoy.c_str(), 0700);
  ::chmod(bystander.c_str(), 0700);
  const std::uint32_t decoyPid = launchProcess(decoy, "", {"60"});
  const std::uint32_t bystanderPid = launchProcess(bystander, "", {"60"});
  ASSERT_NE(decoyPid, 0u);
  ASSERT_NE(bystanderPid, 0u);

  EXPECT_FALSE(initLoader("daemon_wait"));
  EXPECT_TRUE(testing_support::eventually([&] { return !processExists(decoyPid); }));
  EXPECT_TRUE(processExists(bystanderPid));
  killProcess(bystanderPid);
  uninitLoader();
  const std::vector<std::string> expected = {"startAliveEcho", "devicePort(64301)", "runDaemon(1)", "stopAliveEcho"};
  EXPECT_EQ(journal.take(), expected);
}

// The upgrade process reads device.cfg and the [debug] overrides before its log opens, starts the
// session with "use_zrb20", and leaves stopUpgradeApp as the exit hook.
TEST(LoaderRoles, UpgradeappStartsTheSessionAndSetsTheExitHook) {
  testing_support::ScopedHome home;
  setExitWatchdogAction(&recordWatchdog);
  StepJournal journal;
  ASSERT_TRUE(pathFileMkdir(pathJoin(getAppRootPath(), "config")));
  writeText(pathJoin(getAppRootPath(), "config", "device.cfg"), "[device]\ntype=ZRB31\nusb_sn=SN1\n");
  writeText(pathJoin(getAppRootPath(), "config", "config.ini"), "[debug]\ndl_max_speed=2\n");

  EXPECT_TRUE(initLoader("upgradeapp more words"));
  EXPECT_EQ(getPropertyString("zrbtype", ""), "ZRB31");
  EXPECT_EQ(getPropertyInt("dl_max_speed", 0), 2048);
  ASSERT_TRUE(loaderExitHook);
  ASSERT_NE(loaderExitHook.target<void (*)()>(), nullptr);
  EXPECT_EQ(*loaderExitHook.target<void (*)()>(), &stopUpgradeApp);
  uninitLoader();
  const std::string text = readString(pathJoin(getLogDir(), "upgrade-0.log"));
  EXPECT_NE(text.find("loader start:upgradeapp\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("first get device type:ZRB31"), std::string::npos) << text;
}

// A home for a threadsafe death test. Its child ends before it could remove a home of its own, so
// it works in the parent's: the child runs the test again from its start, and the mark tells it
// not to make another.
class DeathTestHome {
 public:
  DeathTestHome() {
    if (std::getenv(kParentHomeMark) != nullptr) return;
    home_.emplace();
    mark_.emplace(kParentHomeMark, home_->root());
  }
  std::string root() const { return home_ ? home_->root() : std::getenv(kParentHomeMark); }

 private:
  static constexpr const char* kParentHomeMark = "ZRB_ENTRY_TEST_PARENT_HOME";
  std::optional<testing_support::ScopedHome> home_;
  std::optional<testing_support::ScopedEnv> mark_;
};

// A hung exit hook cannot keep the process: the watchdog ends it with status 255, and its last
// line reaches the log first.
TEST(LoaderRolesDeathTest, HungExitHookEndsTheProcessWith255) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DeathTestHome home;
  // Laid out as the real root is: the new application's root, two levels up, stays in the home.
  const std::string root = pathJoin(home.root(), "Quorvane", "Quorvane Zorbelle");
  EXPECT_EXIT(
      {
        pathFileMkdir(root);
        setAppRootPath(root);
        StepJournal journal;
        const auto hang = [] { std::this_thread::sleep_for(std::chrono::hours(1)); };
        loaderSteps().uninitDeviceLink = hang;
        loaderSteps().disableDeviceLinkSockets = hang;
        initLoader("upgradeapp");
        uninitLoader();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(255), "");
  const std::string log = readString(pathJoin(root, "log", "upgrade-0.log"));
  const std::size_t uninit = log.find("uninitLoader...");
  const std::size_t exit = log.find("exit...\r\n");
  const std::size_t forced = log.find("force exit...\r\n");
  ASSERT_NE(uninit, std::string::npos) << log;
  ASSERT_NE(exit, std::string::npos) << log;
  ASSERT_NE(forced, std::string::npos) << "written before the process ended:\n" << log;
  EXPECT_LT(exit, forced);
  EXPECT_EQ(log.find("exit current process:"), std::string::npos) << "the process did end";
}

// The same end without any hook: a process whose exit hangs elsewhere still ends.
TEST(LoaderRolesDeathTest, WatchdogDefaultActionExits255) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::thread(&exitWatchdog).detach();
        std::this_thread::sleep_for(std::chrono::hours(1));
      },
      ::testing::ExitedWithCode(255), "");
}

// Past main, only the runtime's exit work is left: when it outlasts the watchdog (a loaded machine,
// a sanitizer's checks), the process ends with the status main returned, not as a hung one.
TEST(LoaderRolesDeathTest, WatchdogAfterMainEndsWithMainsStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::thread(&exitWatchdog).detach();
        markShutdownDone(3);
        std::this_thread::sleep_for(std::chrono::hours(1));
      },
      ::testing::ExitedWithCode(3), "");
}

// The watchdog waits real time: a clock that stands still neither stops nor shortens it.
TEST(ExitWatchdog, FiresAfterRealTimeWhileTheTestClockStandsStill) {
  testing_support::ScopedFakeClock clock;
  setExitWatchdogAction(&recordWatchdog);
  const auto start = std::chrono::steady_clock::now();
  std::thread(&exitWatchdog).detach();
  const auto deadline = start + std::chrono::seconds(20);
  while (watchdogFired.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(watchdogFired.load(), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
}

// An exit action that returns did not end the process: the watchdog says so after its other lines.
TEST(ExitWatchdog, LogsEachStepAndAFailedEnd) {
  testing_support::ScopedHome home;
  testing_support::LogCapture log(home.path("log"));
  setExitWatchdogAction(&recordWatchdog);
  const int before = watchdogFired.load();
  std::thread(&exitWatchdog).detach();
  ASSERT_TRUE(log.waitForLine("exit current process:"));
  EXPECT_EQ(watchdogFired.load(), before + 1);

  std::vector<std::string> steps;
  for (const std::string& line : log.lines()) {
    for (const char* step : {": exit...", ": force exit...", ": exit current process:0, "}) {
      if (line.find(step) != std::string::npos) steps.push_back(step);
    }
  }
  EXPECT_EQ(steps, (std::vector<std::string>{": exit...", ": force exit...", ": exit current process:0, "}));
}

// uninitLoader's order: the alive echo stops first, the hook runs inside "uninit logic...", the
// log stops after "uninit logs..." (later lines are not written).
TEST(LoaderRoles, UninitStopsInOrder) {
  testing_support::ScopedHome home;
  testing_support::LogCapture log(home.path("log"));
  setExitWatchdogAction(&recordWatchdog);
  StepJournal journal;
  loaderSteps().stopAliveEcho = [] { logWrite('I', "TEST", "alive echo stopped"); };
  loaderExitHook = [] { logWrite('I', "TEST", "hook ran"); };
  uninitLoader();
  loaderExitHook = nullptr;

  std::vector<std::string> order;
  for (const std::string& line : log.lines()) {
    for (const char* step : {"alive echo stopped", "uninitLoader...", "uninit logic...", "hook ran", "clear threads...",
                             "uninit logs...", "uninit dump...", "uninit ok."}) {
      if (line.find(step) != std::string::npos) order.push_back(step);
    }
  }
  const std::vector<std::string> expected = {"alive echo stopped", "uninitLoader...",  "uninit logic...",
                                             "hook ran",           "clear threads...", "uninit logs..."};
  EXPECT_EQ(order, expected);
}

// The extraction worker: (launch, start) first, (launch, sucess) only when the sharing application
// started, (loaderexit, none) always last.
TEST(ExtractionWorker, EventsFollowWhatHappened) {
  testing_support::ScopedHome home;
  StepJournal journal;
  const std::string appDir = getAppDir();
  const std::string exe = pathJoin(appDir, getAppExeName());
  const std::string script = "#!/bin/sh\necho started > started.txt\n";

  journal.extractResult = false;
  writeText(exe, script);
  ::chmod(exe.c_str(), 0700);
  extractAndLaunch("/media/my drive/old.zip");
  EXPECT_EQ(journal.take(),
            (std::vector<std::string>{"event(6,1)", "extractArchive(/media/my drive/old.zip,APP)", "event(7,0)"}));

  journal.extractResult = true;
  ASSERT_TRUE(pathRemoveFile(exe));
  extractAndLaunch("a.zip");
  EXPECT_EQ(journal.take(), (std::vector<std::string>{"event(6,1)", "extractArchive(a.zip,APP)", "event(7,0)"}));

  writeText(exe, script);
  ::chmod(exe.c_str(), 0700);
  extractAndLaunch("a.zip");
  EXPECT_EQ(journal.take(),
            (std::vector<std::string>{"event(6,1)", "extractArchive(a.zip,APP)", "event(6,2)", "event(7,0)"}));
  // It ran in the application folder.
  const std::string marker = pathJoin(appDir, "started.txt");
  EXPECT_TRUE(testing_support::eventually([&] { return pathFileExist(marker); }));
}

// device.cfg fills the identity; a live device replaces serial number and ids but never the type.
TEST(DeviceConfig, FileThenLiveDevice) {
  testing_support::ScopedHome home;
  testing_support::LogCapture log(home.path("log"));
  StepJournal journal;
  const std::string cfg = pathJoin(getAppRootPath(), "config", "device.cfg");
  ASSERT_TRUE(pathFileMkdir(pathDirName(cfg)));

  struct Case {
    std::string name;
    std::string file;  // "" = no device.cfg
    DeviceUsbInfo device;
    std::string type, serial;
    int vid, pid;
  };
  const std::vector<Case> cases = {
      {"no file keeps type and serial", "", {}, "ZRB20", "OLD", 0, 0},
      {"file only", "[device]\ntype=ZRB31\nusb_sn=SN1\nusb_vid=4660\nusb_pid=22136\n", {}, "ZRB31", "SN1", 4660, 22136},
      {"live device wins but not for the type",
       "[device]\ntype=ZRB31\nusb_sn=SN1\nusb_vid=4660\nusb_pid=22136\n",
       {true, "/media/zrb", "SN2", 7, 8},
       "ZRB31",
       "SN2",
       8,
       7},
      {"device not found is ignored",
       "[device]\ntype=ZRB30\nusb_sn=SN1\n",
       {false, "/media/zrb", "SN2", 7, 8},
       "ZRB30",
       "SN1",
       0,
       0},
      {"ids outside USB range", "[device]\nusb_vid=70000\nusb_pid=-1\n", {}, "ZRB20", "OLD", 0, 0},
      {"other sections do not count", "[other]\ntype=ZRB30\nusb_sn=X\nusb_vid=1\n", {}, "ZRB20", "OLD", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pathRemoveFile(cfg);
    if (!c.file.empty()) writeText(cfg, c.file);
    setPropertyString("zrbtype", "ZRB20");
    setPropertyString("zrb_usb_sn", "OLD");
    setPropertyInt("zrb_usb_vid", 99);
    setPropertyInt("zrb_usb_pid", 98);
    journal.device = c.device;
    readDeviceConfig();
    EXPECT_EQ(getPropertyString("zrbtype", ""), c.type);
    EXPECT_EQ(getPropertyString("zrb_usb_sn", ""), c.serial);
    EXPECT_EQ(getPropertyInt("zrb_usb_vid", -1), c.vid);
    EXPECT_EQ(getPropertyInt("zrb_usb_pid", -1), c.pid);
  }
  log.stop();
  EXPECT_TRUE(log.contains("I/LAUNCHER("));
  EXPECT_TRUE(log.contains("first get device type:ZRB31"));
  EXPECT_TRUE(log.contains("first get device usb_vid:4660"));
  EXPECT_TRUE(log.contains("get first zrb dev usbinfo bRet:1 driver:/media/zrb sn:SN2 Pid:7 vid:8."));
  EXPECT_TRUE(log.contains("second get device usb_sn:SN2"));
  EXPECT_TRUE(log.contains("second get device usb_pid:7"));
}

// The [debug] overrides, one process per case (config.ini is read once per process).
struct OverrideCase {
  const char* name;
  const char* configIni;  // nullptr: no file; "$DIR" stands for an existing folder, "$FILE" a file
  const char* romUpgrade;
  const char* softwareUpgrade;
  const char* maxSpeed;  // "unset" when not stored
  const char* tmpPath;   // "unset" when not stored
  const char* loginTimeout = "unset";  // the property as stored, "unset" when not
  const char* loginTimeoutLine = nullptr;  // the log line saying the time-out in force, if any
};

void PrintTo(const OverrideCase& c, std::ostream* out) { *out << c.name; }

class DebugOverrides : public ::testing::TestWithParam<OverrideCase> {};

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST_P(DebugOverrides, StoreWhatIsSetAndNeverWriteConfigIni) {
  const OverrideCase& c = GetParam();
  testing_support::ScopedHome home;
  const std::string dir = home.path("my tmp");
  const std::string file = home.path("plain file");
  ASSERT_TRUE(pathFileMkdir(dir));
  writeText(file, "x");
  const auto expand = [&](const std::string& text) { return replaceAll(replaceAll(text, "$DIR", dir), "$FILE", file); };
  const std::string ini = pathJoin(getAppRootPath(), "config", "config.ini");
  ASSERT_TRUE(pathFileMkdir(pathDirName(ini)));
  if (c.configIni != nullptr) writeText(ini, expand(c.configIni));
  // Only now: starting the log reads config.ini, once for the whole process.
  testing_support::LogCapture log(home.path("log"));

  applyDebugOverrides();

  EXPECT_EQ(getPropertyString("rom_upgrade", "unset"), c.romUpgrade);
  EXPECT_EQ(getPropertyString("software_upgrade", "unset"), c.softwareUpgrade);
  EXPECT_EQ(getPropertyString("dl_max_speed", "unset"), c.maxSpeed);
  EXPECT_EQ(getPropertyString("tmp_path", "unset"), expand(c.tmpPath));
  EXPECT_EQ(getPropertyString("login_timeout", "unset"), c.loginTimeout);
  if (c.configIni == nullptr) {
    EXPECT_FALSE(pathFileExist(ini));
  } else {
    EXPECT_EQ(readString(ini), expand(c.configIni));
  }
  log.stop();
  EXPECT_TRUE(
      log.contains(std::string("enableRomupgrade:") + c.romUpgrade + ", enableSoftwareUpgrade:" + c.softwareUpgrade));
  EXPECT_EQ(log.contains("tmp path:"), std::string(c.tmpPath) != "unset");
  if (c.loginTimeoutLine != nullptr) {
    EXPECT_TRUE(log.contains(c.loginTimeoutLine));
  } else {
    EXPECT_FALSE(log.contains("login timeout:"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DebugOverrides,
    ::testing::Values(
        OverrideCase{"NoFile", nullptr, "0", "0", "unset", "unset"},
        OverrideCase{"AllSet",
                     "[debug]\nromupgrade=1\nsoftwareupgrade=yes\ndl_max_speed=512\ntmppath=$DIR\nlogin_timeout=2500\n",
                     "1", "1", "524288", "$DIR", "2500", "login timeout:2500ms"},
        OverrideCase{"ZeroSpeed", "[debug]\ndl_max_speed=0\nromupgrade=off\nlogin_timeout=0\n", "0", "0", "unset",
                     "unset"},
        OverrideCase{"NegativeSpeedMissingPath", "[debug]\ndl_max_speed=-5\ntmppath=/no/such/folder\nlogin_timeout=-1\n",
                     "0", "0", "unset", "unset"},
        // Stored as set; the login never waits longer than its own 10 s.
        OverrideCase{"LongLoginTimeOut", "[debug]\nlogin_timeout=99999999999\n", "0", "0", "unset", "unset",
                     "2147483647", "login timeout:10000ms"},
        OverrideCase{"PathOfAFile", "[debug]\ntmppath=$FILE\nsoftwareupgrade=true\n", "0", "1", "unset", "unset"},
        // 2^31 - 1024: the largest whole KiB figure an int of bytes per second holds.
        OverrideCase{"HugeSpeedCapped", "[debug]\ndl_max_speed=99999999999\n", "0", "0", "2147482624", "unset"},
        OverrideCase{"OtherSectionIgnored", "[release]\ndl_max_speed=512\nromupgrade=1\n", "0", "0", "unset", "unset"}),
    [](const ::testing::TestParamInfo<OverrideCase>& info) { return std::string(info.param.name); });

}  // namespace
