// The installer and the daemon against real named locks, real processes and files under a
// temporary HOME. Launchers are copies of small system programs under a name unique to the test
// process, so no other launcher on the machine is touched.
#include "loader/install_control.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/app_folders.h"
#include "foundation/checksums.h"
#include "foundation/files.h"
#include "foundation/folder_tree.h"
#include "foundation/named_objects.h"
#include "foundation/paths.h"
#include "foundation/process_control.h"
#include "foundation/strings.h"
#include "platform/autostart.h"
#include "support/fake_clock.h"
#include "support/forked_child.h"
#include "support/log_capture.h"
#include "support/scoped_home.h"
#include "own_app_names.h"

namespace {

using testing_support::LogCapture;
using testing_support::ScopedHome;

std::uint64_t inodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// --- Autostart entry ---

TEST(AutostartTest, EntryQuotesThePathAndIsWrittenOnlyWhenItDiffers) {
  ScopedHome home;
  const std::string exe = home.path("my apps/Brellium.exe");
  ASSERT_TRUE(platform::autostart::setEntry("StartLoad", exe, {"sys"}));
  const std::string file = home.path(".config/autostart/StartLoad.desktop");
  // The blank stays inside the quotes, so the program gets its path as one argument.
  EXPECT_EQ(readString(file),
            "[Desktop Entry]\nType=Application\nName=StartLoad\nExec=\"" + exe +
                "\" \"sys\"\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::uint64_t first = inodeOf(file);
  ASSERT_TRUE(platform::autostart::setEntry("StartLoad", exe, {"sys"}));
  EXPECT_EQ(inodeOf(file), first) << "same text must not be rewritten";

  ASSERT_TRUE(platform::autostart::setEntry("StartLoad", home.path("other/Brellium.exe"), {"sys"}));
  EXPECT_NE(inodeOf(file), first);
  EXPECT_NE(readString(file).find("Exec=\"" + home.path("other/Brellium.exe") + "\" \"sys\"\n"), std::string::npos);
}

TEST(AutostartTest, ShellCharactersAreEscapedAndLineBreaksRefused) {
  ScopedHome home;
  // Inside quotes '"', '$' and '`' take a backslash, '\' becomes "\\"; the key's string escaping
  // then doubles each backslash, and '%' is doubled for field codes.
  EXPECT_NE(platform::autostart::entryText("X", "/a\"b$c`d\\e%f", {}).find("Exec=\"/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f\"\n"),
            std::string::npos);
  EXPECT_FALSE(platform::autostart::setEntry("StartLoad", "/a\nExec=/bin/evil", {"sys"}));
  EXPECT_FALSE(platform::autostart::setEntry("../StartLoad", "/a", {"sys"}));
  EXPECT_FALSE(pathFileExist(home.path(".config/autostart/StartLoad.desktop")));
}

// --- Version texts and the launcher config ---

TEST(InstallControlTest, VersionLess) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {
      {"", "1.0.0.1", true},          {"1.0.0.1", "", false},          {"", "", true},
      {"1.255.0.9", "1.0.0.1", true},  // the 255 rule
      {"1.255.0.9", "1.255.0.1", false}, {"1.0.0.1", "x", true},        {"1.0.0.1", "1.0.0", true},
      {"x", "1.0.0.1", false},         {"1.2.3.4", "1.2.3.4", false},   {"1.0.2.0", "1.0.10.0", true},
      {"1.0.10.0", "1.0.2.0", false},  {"2.0.0.0", "10.0.0.0", true},   {"1.0.0.1x", "1.0.0.2", false},
  };
  for (const Case& c : cases) EXPECT_EQ(versionLess(c.a, c.b), c.less) << c.a << " vs " << c.b;
}

TEST(InstallControlTest, ReadLauncherExecute) {
  ScopedHome home;
  const std::string config = home.path("config");
  EXPECT_EQ(readLauncherExecute(config), "Brellium.exe");  // missing file
  const std::string withBom = "\xEF\xBB\xBF[Other]\r\nexecute=no.exe\r\n[Launcher]\r\nexecute = New.exe\r\n";
  ASSERT_TRUE(writeFile(config, withBom.data(), static_cast<int>(withBom.size())));
  EXPECT_EQ(readLauncherExecute(config), "New.exe");
  const std::string escape = "[Launcher]\nexecute=../../bin/sh\n";
  ASSERT_TRUE(writeFile(config, escape.data(), static_cast<int>(escape.size())));
  EXPECT_EQ(readLauncherExecute(config), "Brellium.exe");
  const std::string noKey = "[Launcher]\nmd5=00\n";
  ASSERT_TRUE(writeFile(config, noKey.data(), static_cast<int>(noKey.size())));
  EXPECT_EQ(readLauncherExecute(config), "Brellium.exe");
}

TEST(InstallControlTest, WriteLauncherConfigKeepsOtherKeysAndWritesOnlyOnChange) {
  ScopedHome home;
  const std::string own = home.path("Brellium.exe");
  ASSERT_TRUE(writeFile(own, "abc", 3));
  installControlHooks().ownExePath = [own] { return own; };
  const std::string config = pathJoin(getAppDir(), "config");
  const std::string before = "[Other]\nkey=1\n[Launcher]\nexecute=Old.exe\n";
  ASSERT_TRUE(writeFile(config, before.data(), static_cast<int>(before.size())));

  ASSERT_TRUE(writeLauncherConfig());
  // MD5("abc") = 900150983CD24FB0D6963F7D28E17F72 (RFC 1321 test suite).
  EXPECT_EQ(readString(config),
            "\xEF\xBB\xBF[Other]\r\nkey=1\r\n[Launcher]\r\nexecute=Brellium.exe\r\n"
            "md5=900150983CD24FB0D6963F7D28E17F72\r\n");
  const std::uint64_t first = inodeOf(config);
  ASSERT_TRUE(writeLauncherConfig());
  EXPECT_EQ(inodeOf(config), first);
}

// --- Installer ---

// A launcher name of this test process, the installed copy's path and a running "old launcher".
class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loader_test::useOwnSharingAppNames();
    name_ = "Brellium-" + std::to_string(::getpid()) + ".exe";
    installControlHooks().launcherName = name_;
    newExe_ = home_.path("build/" + name_);
    ASSERT_TRUE(pathFileMkdir(home_.path("build")));
    ASSERT_TRUE(path_copy_file("/bin/true", newExe_));
    installControlHooks().ownExePath = [this] { return newExe_; };
    target_ = pathJoin(getAppDir(), name_);
  }
  void TearDown() override {
    for (const std::uint32_t pid : findProcessesByName(name_, true)) killProcess(pid);
    if (oldPid_ != 0) killProcess(oldPid_);
  }

  // Installs /bin/sleep as the old launcher and starts it.
  void startOldLauncher() {
    ASSERT_TRUE(path_copy_file("/bin/sleep", target_));
    oldPid_ = launchProcess(target_, getAppDir(), {"60"});
    ASSERT_NE(oldPid_, 0u);
    const std::string config = "[Launcher]\nexecute=" + name_ + "\nmd5=" + getFileMd5(target_) + "\n";
    ASSERT_TRUE(writeFile(pathJoin(getAppDir(), "config"), config.data(), static_cast<int>(config.size())));
  }

  std::string autostartFile() { return home_.path(".config/autostart/StartLoad.desktop"); }

  ScopedHome home_;
  LogCapture log_{home_.path("log")};
  std::string name_;
  std::string newExe_;
  std::string target_;
  std::uint32_t oldPid_ = 0;
};

TEST_F(InstallerTest, InstallOverARunningOlderLauncherLeavesTheNewOneInPlace) {
  startOldLauncher();
  ASSERT_NE(getFileMd5(target_), getFileMd5(newExe_));

  installLoader(false);

  EXPECT_EQ(getFileMd5(target_), getFileMd5(newExe_));
  EXPECT_FALSE(processExists(oldPid_)) << "the old launcher is stopped";
  EXPECT_FALSE(pathFileExist(target_ + ".__journey"));
  // The application folder holds a blank ("Quorvane Zorbelle"): the entry keeps it in quotes.
  ASSERT_NE(target_.find(' '), std::string::npos);
  EXPECT_NE(readString(autostartFile()).find("Exec=\"" + target_ + "\" \"sys\"\n"), std::string::npos);
  EXPECT_TRUE(log_.waitForLine("need upgrad loader:1"));
  EXPECT_TRUE(log_.waitForLine("daemon: " + target_ + " daemon, ret:1"));
  EXPECT_TRUE(log_.waitForLine("Close Install Mutex"));
  // The lock is free again for the next installer.
  const std::shared_ptr<IMutex> install = createNamedMutex("install");
  ASSERT_TRUE(install);
  EXPECT_TRUE(install->isCreatedNew());
}

TEST_F(InstallerTest, SecondInstallerExitsWhileALiveOneHoldsTheLock) {
  startOldLauncher();
  const std::shared_ptr<IMutex> first = createNamedMutex("install");
  ASSERT_TRUE(first && first->isCreatedNew());
  installControlHooks().probeAlive = [](std::uint32_t, int) { return true; };

  installLoader(true);

  EXPECT_TRUE(log_.waitForLine("install is running. exit. not loader stuck."));
  EXPECT_TRUE(processExists(oldPid_)) << "a live launcher is left alone";
  EXPECT_NE(getFileMd5(target_), getFileMd5(newExe_)) << "nothing installed";
  EXPECT_FALSE(pathFileExist(autostartFile()));
}

TEST_F(InstallerTest, StuckLauncherIsKilledAndTheInstallerStillExitsWhileTheLockIsHeld) {
  startOldLauncher();
  const std::shared_ptr<IMutex> first = createNamedMutex("install");
  ASSERT_TRUE(first && first->isCreatedNew());
  std::uint32_t probed = 0;
  installControlHooks().probeAlive = [&probed](std::uint32_t pid, int ms) {
    EXPECT_EQ(ms, 1000);
    probed = pid;
    return false;
  };

  installLoader(true);

  EXPECT_EQ(probed, oldPid_);
  EXPECT_FALSE(processExists(oldPid_)) << "the stuck launcher is stopped";
  EXPECT_TRUE(log_.waitForLine("wait install exit timeout."));
  EXPECT_TRUE(log_.waitForLine("install is running. exit."));
  EXPECT_FALSE(pathFileExist(autostartFile()));
}

TEST_F(InstallerTest, StuckLauncherIsReplacedOnceTheOtherInstallerHasGone) {
  startOldLauncher();
  installControlHooks().probeAlive = [](std::uint32_t, int) { return false; };
  // The other installer gives up "install" while this one waits for it.
  auto first = std::make_shared<std::shared_ptr<IMutex>>(createNamedMutex("install"));
  ASSERT_TRUE(*first && (*first)->isCreatedNew());
  std::thread dropper([first] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first->reset();
  });

  installLoader(false);
  dropper.join();

  EXPECT_TRUE(log_.waitForLine("install is exit."));
  EXPECT_EQ(getFileMd5(target_), getFileMd5(newExe_));
  EXPECT_TRUE(pathFileExist(autostartFile()));
}

// --- The full install and the sharing application ---

using testing_support::ForkedChild;

// The new launcher is a script that notes how it was started (its path, first argument and working
// folder) and ends. The sharing application and the older client's programs are copies of
// /bin/sleep; the sharing application's name is this test process's own, so tests running side by
// side do not see each other's.
class InstallRolesTest : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    record_ = home_.path("started");
    const std::string script = "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$0\" \"$1\" \"$PWD\" >> '" + record_ + "'\n";
    ASSERT_TRUE(writeFile(newExe_, script.data(), static_cast<int>(script.size())));
    ASSERT_EQ(::chmod(newExe_.c_str(), 0700), 0);
  }
  void TearDown() override {
    // Each copy of the new launcher the installer started notes its start in the home: all of
    // them are waited for, so none writes there while the home is removed (which then stays).
    waitForStarts(launchesLogged());
    for (const std::uint32_t pid : started_) killProcess(pid);
    setAppRootPath("");
    InstallerTest::TearDown();
  }
  // The starts of the new launcher the installer logged.
  std::size_t launchesLogged() {
    const std::string start = "CreateProcessW:\"" + target_ + "\"";
    const std::vector<std::string> lines = log_.lines();
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& line) { return line.find(start) != std::string::npos; }));
  }

  // Runs a copy of /bin/sleep at `path` for a minute.
  std::uint32_t runSleeper(const std::string& path) {
    if (!pathFileMkdir(pathDirName(path)) || !path_copy_file("/bin/sleep", path)) return 0;
    const std::uint32_t pid = launchProcess(path, home_.root(), {"60"});
    if (pid != 0) started_.push_back(pid);
    return pid;
  }
  std::uint32_t runSharingApp() { return runSleeper(home_.path("apps/" + getAppExeName())); }

  // The older client's programs, left in the application folder.
  void placeOlderClient() {
    for (const char* name : {"loader.exe", "start.exe"}) {
      ASSERT_TRUE(writeFile(pathJoin(getAppDir(), name), "old", 3));
    }
  }

  // Holds the plain mutex "start" from another process, as a running upgrade process does.
  std::unique_ptr<ForkedChild> holdUpgradeMarker() {
    auto child = std::make_unique<ForkedChild>([](ForkedChild& self) {
      const std::shared_ptr<IMutex> marker = createPlainMutex("start", true);
      if (!marker || !marker->isCreatedNew()) return 1;
      self.send('r');
      self.receive(60000);
      return 0;
    });
    return child->receive() == 'r' ? std::move(child) : nullptr;
  }

  // The log line of a program start by the installer.
  std::string startLine(const std::string& exe, const std::string& role) {
    return "CreateProcessW:\"" + exe + "\" " + role + ", " + getAppDir();
  }
  // Index of the first captured line containing `needle`, or -1.
  int lineIndex(const std::vector<std::string>& lines, const std::string& needle) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find(needle) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }
  // Waits (real time, bounded against hangs) until the started copies have noted `count` starts.
  std::vector<std::string> waitForStarts(std::size_t count) {
    std::vector<std::string> lines;
    for (int i = 0; i < 400; ++i) {
      lines.clear();
      splitString(lines, readString(record_), "\n");
      if (!lines.empty() && lines.back().empty()) lines.pop_back();
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  bool installLockFree() {
    const std::shared_ptr<IMutex> install = createNamedMutex("install");
    return install && install->isCreatedNew();
  }

  std::string record_;
  std::vector<std::uint32_t> started_;
};

class FullInstallTest : public InstallRolesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FullInstallTest, WhileAnUpgradeProcessRunsTheCopyReplacesTheOlderClientAndStartsTheRoles) {
  const bool startUpgrade = GetParam();
  std::unique_ptr<ForkedChild> upgradeProcess = holdUpgradeMarker();
  ASSERT_TRUE(upgradeProcess);
  placeOlderClient();

  installLoader(startUpgrade);
  log_.stop();

  EXPECT_TRUE(log_.contains("install loader."));
  EXPECT_FALSE(log_.contains("need upgrad loader")) << "the usual install's check is not made";
  EXPECT_EQ(getFileMd5(target_), getFileMd5(newExe_));
  EXPECT_FALSE(pathFileExist(pathJoin(getAppDir(), "loader.exe")));
  EXPECT_FALSE(pathFileExist(pathJoin(getAppDir(), "start.exe")));
  EXPECT_NE(readString(autostartFile()).find("Exec=\"" + target_ + "\" \"sys\"\n"), std::string::npos);

  // The installed copy runs as the daemon, and as the upgrade process only when asked, once the
  // install lock is given up (an upgrade process cannot start while it is held).
  const std::vector<std::string> lines = log_.lines();
  const int daemon = lineIndex(lines, startLine(target_, "daemon"));
  const int closed = lineIndex(lines, "Close Install Mutex");
  const int upgrade = lineIndex(lines, startLine(target_, "upgradeapp"));
  EXPECT_GE(daemon, 0);
  EXPECT_GT(closed, daemon);
  std::vector<std::string> expected = {target_ + "|daemon|" + getAppDir()};
  if (startUpgrade) {
    EXPECT_GT(upgrade, closed);
    expected.push_back(target_ + "|upgradeapp|" + getAppDir());
  } else {
    EXPECT_EQ(upgrade, -1);
  }
  EXPECT_EQ(waitForStarts(expected.size()), expected);
  EXPECT_TRUE(installLockFree());
}

INSTANTIATE_TEST_SUITE_P(StartUpgrade, FullInstallTest, ::testing::Bool());

TEST_F(InstallRolesTest, OlderClientRunningFromTheAppFolderMakesTheFullInstallAndIsStopped) {
  const std::uint32_t olderClient = runSleeper(pathJoin(getAppDir(), "start.exe"));
  ASSERT_NE(olderClient, 0u);
  // A program of the same name elsewhere belongs to someone else.
  const std::uint32_t stranger = runSleeper(home_.path("elsewhere/start.exe"));
  ASSERT_NE(stranger, 0u);

  installLoader(false);
  log_.stop();

  EXPECT_TRUE(log_.contains("install loader."));
  EXPECT_FALSE(processExists(olderClient));
  EXPECT_FALSE(pathFileExist(pathJoin(getAppDir(), "start.exe")));
  EXPECT_TRUE(processExists(stranger));
  EXPECT_EQ(getFileMd5(target_), getFileMd5(newExe_));
  EXPECT_EQ(waitForStarts(1), std::vector<std::string>{target_ + "|daemon|" + getAppDir()});
}

// The system names a running program by its resolved path; an application folder reached through a
// link (a linked ~/.config, say) is still the same folder.
TEST_F(InstallRolesTest, OlderClientIsFoundThroughALinkedApplicationRoot) {
  ASSERT_TRUE(pathFileMkdir(home_.path("real")));
  ASSERT_EQ(::symlink(home_.path("real").c_str(), home_.path("linked").c_str()), 0);
  setAppRootPath(home_.path("linked/Quorvane Zorbelle/"));
  target_ = pathJoin(getAppDir(), name_);
  const std::uint32_t olderClient = runSleeper(pathJoin(getAppDir(), "loader.exe"));
  ASSERT_NE(olderClient, 0u);

  installLoader(false);
  log_.stop();

  EXPECT_TRUE(log_.contains("install loader."));
  EXPECT_FALSE(processExists(olderClient));
  EXPECT_FALSE(pathFileExist(pathJoin(getAppDir(), "loader.exe")));
  EXPECT_EQ(getFileMd5(target_), getFileMd5(newExe_));
}

TEST_F(InstallRolesTest, ProgramNamedLikeTheOlderClientElsewhereLeavesTheUsualInstall) {
  const std::uint32_t stranger = runSleeper(home_.path("elsewhere/loader.exe"));
  ASSERT_NE(stranger, 0u);

  installLoader(false);
  log_.stop();

  EXPECT_FALSE(log_.contains("install loader."));
  EXPECT_TRUE(log_.contains("need upgrad loader:1"));
  EXPECT_TRUE(processExists(stranger));
  EXPECT_EQ(waitForStarts(1), std::vector<std::string>{target_ + "|daemon|" + getAppDir()});
}

TEST_F(InstallRolesTest, RunningSharingAppKeepsTheUpgradeProcessFromStarting) {
  testing_support::ScopedFakeClock clock;
  clock.setAutoAdvance(true);
  const std::uint32_t app = runSharingApp();
  ASSERT_NE(app, 0u);

  installLoader(true);
  log_.stop();

  EXPECT_TRUE(log_.contains("main app running, skip."));
  EXPECT_TRUE(log_.contains(startLine(target_, "daemon")));
  EXPECT_FALSE(log_.contains(startLine(target_, "upgradeapp")));
  EXPECT_TRUE(processExists(app)) << "the installer never stops the sharing application";
  EXPECT_EQ(getFileMd5(target_), getFileMd5(newExe_));
  EXPECT_TRUE(installLockFree());
}

TEST_F(InstallRolesTest, RunningSharingAppKeepsTheFullInstallFromCopying) {
  testing_support::ScopedFakeClock clock;
  clock.setAutoAdvance(true);
  std::unique_ptr<ForkedChild> upgradeProcess = holdUpgradeMarker();
  ASSERT_TRUE(upgradeProcess);
  placeOlderClient();
  const std::uint32_t app = runSharingApp();
  ASSERT_NE(app, 0u);

  installLoader(true);
  log_.stop();

  EXPECT_TRUE(log_.contains("install loader."));
  EXPECT_FALSE(log_.contains("main app running, skip.")) << "the usual install's line";
  EXPECT_FALSE(pathFileExist(target_)) << "nothing copied";
  EXPECT_TRUE(pathFileExist(pathJoin(getAppDir(), "loader.exe")));
  EXPECT_TRUE(pathFileExist(pathJoin(getAppDir(), "start.exe")));
  EXPECT_FALSE(log_.contains("CreateProcessW:\"" + target_ + "\""));
  EXPECT_TRUE(processExists(app));
  EXPECT_TRUE(installLockFree());
}

TEST_F(InstallRolesTest, WaitMainAppExitWaitsAtMostOneSecond) {
  testing_support::ScopedFakeClock clock;
  EXPECT_TRUE(waitMainAppExit()) << "none running";

  const std::uint32_t app = runSharingApp();
  ASSERT_NE(app, 0u);
  clock.setAutoAdvance(true);
  const std::int64_t start = clock.nowMs();
  EXPECT_FALSE(waitMainAppExit());
  EXPECT_EQ(clock.nowMs() - start, 1000);
  clock.setAutoAdvance(false);

  // One that ends within the second does not hold anything up.
  auto waiting = std::async(std::launch::async, [] { return waitMainAppExit(); });
  ASSERT_TRUE(clock.waitForBlocked(1));
  clock.advance(500);
  ASSERT_TRUE(killProcess(app));
  for (int i = 0; i < 400 && waiting.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready; ++i) {
    clock.advance(50);
  }
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_TRUE(waiting.get());
}

// --- Daemon ---

class DaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    own_ = home_.path("Brellium.exe");
    ASSERT_TRUE(writeFile(own_, "abc", 3));
    installControlHooks().ownExePath = [this] { return own_; };
    installControlHooks().startLauncher = [this] { started_.set_value(); };
    installControlHooks().stopLauncher = [this] { stopped_ = true; };
  }

  ScopedHome home_;
  LogCapture log_{home_.path("log")};
  std::string own_;
  std::promise<void> started_;
  bool stopped_ = false;
};

TEST_F(DaemonTest, OneDaemonAtATimeUntilStopped) {
  auto daemon = std::async(std::launch::async, [] { return runDaemon(false); });
  ASSERT_EQ(started_.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);

  // Another daemon, through its own handle on the real lock, finds it taken.
  const std::shared_ptr<IMutex> other = createNamedMutex("demon_loader");
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->isCreatedNew());
  other->close();
  EXPECT_TRUE(pathFileExist(pathJoin(getAppDir(), "config")));

  stopDaemon();
  ASSERT_EQ(daemon.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(daemon.get());
  EXPECT_TRUE(stopped_);
  // The stop left the lock to the next daemon.
  EXPECT_TRUE(acquireDaemonMutex());
  releaseDaemonMutex();
}

TEST_F(DaemonTest, SecondDaemonExitsWithoutWaiting) {
  const std::shared_ptr<IMutex> first = createNamedMutex("demon_loader");
  ASSERT_TRUE(first && first->isCreatedNew());
  EXPECT_FALSE(acquireDaemonMutex());
  EXPECT_FALSE(runDaemon(false));
  EXPECT_TRUE(log_.waitForLine("loader service already exists! exit."));
  EXPECT_EQ(started_.get_future().wait_for(std::chrono::seconds(0)), std::future_status::timeout);
}

TEST_F(DaemonTest, WaitingDaemonTriesTenTimesThenRunsWithoutTheLock) {
  testing_support::ScopedFakeClock clock;
  clock.setAutoAdvance(true);
  const std::int64_t start = clock.nowMs();
  const std::shared_ptr<IMutex> first = createNamedMutex("demon_loader");
  ASSERT_TRUE(first && first->isCreatedNew());

  auto daemon = std::async(std::launch::async, [] { return runDaemon(true); });
  ASSERT_EQ(started_.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(clock.nowMs() - start, 10 * 2000);
  EXPECT_TRUE(log_.waitForLine("loader service already exists! wait timeount."));

  stopDaemon();
  ASSERT_EQ(daemon.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(daemon.get());
}

// The launcher itself, started as a daemon in another process, holds the lock until it ends.
TEST_F(DaemonTest, DaemonInAnotherProcessKeepsThisOneOutUntilItEnds) {
  // A copy under a name of this test's own: an installer of another test that ends every
  // "Brellium.exe" never hits it.
  const std::string launcher = home_.path("Brellium-" + std::to_string(::getpid()) + ".exe");
  ASSERT_TRUE(path_copy_file(ZRB_LAUNCHER_EXE, launcher));
  ASSERT_EQ(::chmod(launcher.c_str(), 0700), 0);
  const std::uint32_t pid = launchProcess(launcher, home_.root(), {"sys"});
  ASSERT_NE(pid, 0u);
  // The daemon starts its launcher once it holds the lock.
  bool holding = false;
  for (int i = 0; i < 400 && !holding && processExists(pid); ++i) {
    for (const std::string& file : listFilesInDir(getLogDir(), nullptr, false)) {
      holding = holding || readString(file).find("launcher started") != std::string::npos;
    }
    if (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(holding);

  EXPECT_FALSE(runDaemon(false));
  EXPECT_TRUE(log_.waitForLine("loader service already exists! exit."));

  ASSERT_TRUE(killProcess(pid));
  for (int i = 0; i < 400 && processExists(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(acquireDaemonMutex()) << "the lock ends with its holder";
  releaseDaemonMutex();
}

}  // namespace
