/*
 * Puts the running executable into the application folder as the launcher, starts it as a daemon,
 * and holds the daemon's own run loop. installLoader() takes the named mutex "install", then picks
 * fullInstall() when an upgrade process or an older client runs, else usualInstall(), which copies
 * only when the version or the recorded MD5 calls for it. runDaemon() writes the name and MD5 that
 * later installs compare against, then keeps the launcher going until stopDaemon(). Failures
 * travel as return values, with errno for the log.
 */
#include "loader/install_control.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/app_folders.h"
#include "foundation/checksums.h"
#include "foundation/clock.h"
#include "foundation/files.h"
#include "foundation/folder_tree.h"
#include "foundation/log.h"
#include "loader/alive_echo.h"
#include "foundation/named_objects.h"
#include "foundation/paths.h"
#include "foundation/process_control.h"
#include "foundation/safe_copy.h"
#include "foundation/strings.h"
#include "loader/launcher.h"
#include "loader/loader_events.h"
#include "platform/autostart.h"

namespace {

// Separate processes find each other by these texts, so a changed spelling would let an old and a
// new copy run side by side unnoticed.
constexpr const char* kInstallMutex = "install";
constexpr const char* kDaemonMutex = "demon_loader";
constexpr const char* kUpgradeMutex = "start";
constexpr const char* kAutoStartName = "StartLoad";
constexpr const char* kDaemonRole = "daemon";
constexpr const char* kSection = "Launcher";
constexpr const char* kBom = "\xEF\xBB\xBF";
// A launcher config is a few lines; a larger file is not trusted.
constexpr std::uint32_t kMaxConfigBytes = 64 * 1024;

InstallControlHooks makeDefaultHooks() {
  InstallControlHooks hooks;
  hooks.ownExePath = [] { return getCurrentExePath(); };
  hooks.probeAlive = [](std::uint32_t pid, int ms) { return probeAlive(pid, ms); };
  hooks.startLauncher = startLauncher;
  hooks.stopLauncher = stopLauncher;
  return hooks;
}

std::string ownExePath() { return installControlHooks().ownExePath(); }
const std::string& launcherName() { return installControlHooks().launcherName; }
std::string configPath() { return pathJoin(getAppDir(), "config"); }

// The name comes from a config file and is joined to the application folder, so it must not lead
// out of it. Two dots are refused anywhere: "a..b" fails as "../x" does.
bool isPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name.find("..") == std::string::npos &&
         name.find_first_of("/\\") == std::string::npos;
}

// --- The launcher's INI file: lines kept as they are, [Launcher] keys looked up and replaced ---

struct IniText {
  bool loaded = false;
  std::vector<std::string> lines;
};

IniText loadIni(const std::string& path) {
  IniText ini;
  if (!pathFileExist(path) || pathIsDir(path) || pathFileSize(path) > kMaxConfigBytes) return ini;
  std::string text = readString(path);
  if (text.empty() && pathFileSize(path) != 0) return ini;
  if (text.compare(0, 3, kBom) == 0) text.erase(0, 3);
  ini.loaded = true;
  std::vector<std::string> lines;
  splitString(lines, text, "\n");
  for (std::string& line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  ini.lines = std::move(lines);
  return ini;
}

bool isSectionLine(const std::string& line, std::string* name) {
  const std::string t = trimString(line);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  if (name) *name = trimString(t.substr(1, t.size() - 2));
  return true;
}

// Index of the line holding `key` in [Launcher], or -1; `sectionEnd` gets the index after the
// section's last line (-1 when there is no such section).
int findKey(const IniText& ini, const std::string& key, int* sectionEnd) {
  bool inSection = false;
  int found = -1;
  int end = -1;
  for (int i = 0; i < static_cast<int>(ini.lines.size()); ++i) {
    std::string name;
    if (isSectionLine(ini.lines[i], &name)) {
      if (inSection) break;
      inSection = name == kSection;
      if (inSection) end = i + 1;
      continue;
    }
    if (!inSection) continue;
    // Blank lines count too: with [Launcher] at index 0, a key at 1, a blank at 2 and another
    // header at 3, `end` is 3, and a new key goes in right before that header.
    end = i + 1;
    const std::size_t eq = ini.lines[i].find('=');
    if (found < 0 && eq != std::string::npos && trimString(ini.lines[i].substr(0, eq)) == key) found = i;
  }
  if (sectionEnd) *sectionEnd = end;
  return found;
}

std::string iniValue(const IniText& ini, const std::string& key) {
  const int i = findKey(ini, key, nullptr);
  if (i < 0) return {};
  const std::string& line = ini.lines[i];
  return trimString(line.substr(line.find('=') + 1));
}

// Replaces the key's line, or adds one at the end of the section, or appends section and key
// together. On an empty IniText the first key lands at index 1 and the next at 2.
void setIniValue(IniText& ini, const std::string& key, const std::string& value) {
  int end = -1;
  const int i = findKey(ini, key, &end);
  if (i >= 0) {
    ini.lines[i] = key + "=" + value;
  } else if (end >= 0) {
    ini.lines.insert(ini.lines.begin() + end, key + "=" + value);
  } else {
    ini.lines.push_back(std::string("[") + kSection + "]");
    ini.lines.push_back(key + "=" + value);
  }
}

// Saves with the byte-order mark through replaceFileContents: a new file renamed over the old one,
// or the old one written over in place where its folder takes no new name.
bool saveIni(const IniText& ini, const std::string& path) {
  std::string text = kBom;
  for (const std::string& line : ini.lines) text += line + "\r\n";
  return replaceFileContents(path, text);
}

// --- Version texts ---

bool parseVersion(const std::string& text, int out[4]) {
  char tail = 0;
  return std::sscanf(text.c_str(), "%d.%d.%d.%d%c", &out[0], &out[1], &out[2], &out[3], &tail) == 4;
}

// --- Processes ---

void stopProcess(std::uint32_t pid) {
  logWrite('I', "INSTALL", "stop process...");
  errno = 0;
  killProcess(pid);
  logWrite('I', "INSTALL", "stop process: pid:%u, errorcode:%d", pid, errno);
}

// The system names a running program by its resolved path: a folder reached through a link (a
// linked ~/.config) must still match.
bool runsProgramAt(std::uint32_t pid, const std::string& path) {
  const std::string exe = getProcessExePath(pid);
  if (exe.empty()) return false;
  if (exe == path) return true;
  // Only the folder is resolved, so the file itself need not exist any more. An unresolvable
  // folder gives null and therefore no match.
  std::unique_ptr<char, decltype(&std::free)> folder(::realpath(pathDirName(path).c_str(), nullptr), &std::free);
  return folder && exe == pathJoin(folder.get(), pathBaseName(path));
}

// A program of the older client running from the application folder; one of the same name
// elsewhere is not ours.
bool olderClientRunning() {
  for (const char* name : {"start.exe", "loader.exe"}) {
    const std::string path = pathJoin(getAppDir(), name);
    for (const std::uint32_t pid : findProcessesByName(name, true)) {
      if (runsProgramAt(pid, path)) return true;
    }
  }
  return false;
}

std::uint32_t startRole(const std::string& exe, const std::string& role) {
  errno = 0;
  const std::uint32_t pid = launchProcess(exe, getAppDir(), {role});
  return pid;
}

}  // namespace

InstallControlHooks& installControlHooks() {
  static InstallControlHooks hooks = makeDefaultHooks();
  return hooks;
}

// --- Config ---

std::string readLauncherExecute(const std::string& path) {
  const std::string value = iniValue(loadIni(path), "execute");
  return isPlainFileName(value) ? value : std::string(kLauncherExeName);
}

std::string readLauncherMd5(const std::string& path) { return iniValue(loadIni(path), "md5"); }

std::string installedLauncherPath() {
  // Read once per process: a later writeLauncherConfig() does not change the name used here.
  static const std::string name = readLauncherExecute(configPath());
  return pathJoin(getAppDir(), name);
}

bool writeLauncherConfig() {
  const std::string own = ownExePath();
  const std::string name = pathBaseName(own);
  const std::string md5 = getFileMd5(own);
  // A config that did not load comes back without lines, so the file is then rebuilt from just
  // these two keys.
  IniText ini = loadIni(configPath());
  if (ini.loaded && iniValue(ini, "execute") == name && iniValue(ini, "md5") == md5) return true;
  setIniValue(ini, "execute", name);
  setIniValue(ini, "md5", md5);
  if (saveIni(ini, configPath())) return true;
  logWrite('E', "LOADER", "write launcher config failed, error code:%d", errno);
  return false;
}

bool versionLess(const std::string& a, const std::string& b) {
  if (a.empty()) return true;
  if (b.empty()) return false;
  int va[4] = {};
  int vb[4] = {};
  const bool goodA = parseVersion(a, va);
  if (!parseVersion(b, vb)) return true;
  if (goodA && va[1] == 255 && vb[1] != 255) return true;
  if (!goodA) return false;
  for (int i = 0; i < 4; ++i) {
    if (va[i] != vb[i]) return va[i] < vb[i];
  }
  return false;
}

// True means the installed file differs from the recorded MD5, or that no record can be read, so
// needUpgradeLoader() asks for a new copy. A missing file gives false here because
// needUpgradeLoader() has already answered for it.
bool checkConfigMd5() {
  const std::string installed = installedLauncherPath();
  if (!pathFileExist(installed)) return false;
  const IniText ini = loadIni(configPath());
  if (!ini.loaded) return true;
  const std::string configured = iniValue(ini, "md5");
  if (configured.empty()) return true;
  const std::string current = getFileMd5(installed);
  logWrite('I', "INSTALL", "check md5: config[%s], cur[%s]", configured.c_str(), current.c_str());
  return configured != current;
}

bool needUpgradeLoader() {
  const std::string installed = installedLauncherPath();
  if (!pathFileExist(installed)) return true;
  const std::string own = getFileVersion(ownExePath());
  const std::string current = getFileVersion(installed);
  logWrite('I', "INSTALL", "check version:%s, %s", own.c_str(), current.c_str());
  return versionLess(current, own) || checkConfigMd5();
}

// --- Copying ---

bool replaceFileChecked(const std::string& source, const std::string& target) {
  if (pathIsDir(target)) {
    errno = EISDIR;
    return false;
  }
  if (!pathSafeCopyFile(source, target, 0)) return false;
  // The copy is read back and compared. An empty MD5 is refused, since two unreadable files would
  // otherwise look equal; EIO tells the caller that the target was not merely busy.
  const std::string want = getFileMd5(source);
  if (want.empty() || getFileMd5(target) != want) {
    errno = EIO;
    return false;
  }
  return true;
}

// Also deletes the file or folder at the path once its processes are killed. It gives up after
// three tries, 300 ms apart, and reports no result.
void killProcessesOfPath(const std::string& name) {
  const std::string path = pathJoin(getAppDir(), name);
  for (const std::uint32_t pid : findProcessesByName(name, true)) {
    if (runsProgramAt(pid, path)) killProcess(pid);
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!pathFileExist(path) && !pathIsDir(path)) return;
    const bool removed = pathIsDir(path) ? pathRemoveDir(path) : pathRemoveFile(path);
    if (removed) return;
    sleepMs(300);
  }
}

bool setAutoStart(const std::string& valueName, const std::string& exe, const std::string& argument) {
  if (platform::autostart::setEntry(valueName, exe, {argument})) return true;
  logWrite('E', "INSTALL", "autostart %s failed, error code:%d", valueName.c_str(), errno);
  return false;
}

bool copyLoaderBinary() {
  killProcessesOfPath("loader.exe");
  killProcessesOfPath("start.exe");
  const std::string own = ownExePath();
  const std::string target = pathJoin(getAppDir(), launcherName());
  bool copied = replaceFileChecked(own, target);
  if (!copied) {
    logWrite('W', "RPC", "copy failed! %s %s, %d, retry...", own.c_str(), getAppDir().c_str(), errno);
    for (const std::uint32_t pid : findProcessesByName(launcherName(), true)) {
      if (!runsProgramAt(pid, target)) continue;
      logWrite('I', "RPC", "try stop %u", pid);
      killProcess(pid);
    }
    copied = replaceFileChecked(own, target);
  }
  // Saved before setAutoStart(), which may change errno before the failure is logged. The
  // autostart entry is written even when the copy failed.
  const int error = errno;
  setAutoStart(kAutoStartName, target, "sys");
  if (!copied) {
    logWrite('E', "RPC", "copy failed! %s %s, %d", own.c_str(), getAppDir().c_str(), error);
    return false;
  }
  return true;
}

// --- Other installers and launchers ---

void killOtherLaunchers() {
  const std::int64_t start = getTickMs();
  // The list is taken anew on each pass, so a launcher that starts meanwhile is caught too. After
  // about 1.5 s the caller goes on, whatever still runs.
  for (;;) {
    const std::vector<std::uint32_t> pids = findProcessesByName(launcherName(), true);
    if (pids.empty()) return;
    for (const std::uint32_t pid : pids) stopProcess(pid);
    if (getTickMs() - start >= 1500) return;
    sleepMs(50);
  }
}

bool detectStuckLoader() {
  for (const std::uint32_t pid : findProcessesByName(launcherName(), true)) {
    logWrite('I', "INSTALL", "detect process %u", pid);
    const bool alive = installControlHooks().probeAlive(pid, 1000);
    logWrite('I', "INSTALL", "process: %u, alive:%d", pid, alive ? 1 : 0);
    if (!alive) return true;
  }
  return false;
}

// Polls by creating the mutex: being its creator means nobody else holds it. The handle is local,
// so the caller must still take the name itself. Five tries 400 ms apart make about 2 s.
bool waitInstallExit() {
  logWrite('I', "INSTALL", "install is running. wait...");
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::shared_ptr<IMutex> mutex = createNamedMutex(kInstallMutex);
    if (mutex && mutex->isCreatedNew()) {
      logWrite('I', "INSTALL", "install is exit.");
      return true;
    }
    sleepMs(400);
  }
  logWrite('W', "INSTALL", "wait install exit timeout.");
  return false;
}

// The pids are collected once, at most ten, so an application started during the wait goes
// unnoticed. With none running the answer is true at once.
bool waitMainAppExit() {
  std::vector<std::uint32_t> pids = findProcessesByName(getAppExeName(), true);
  if (pids.size() > 10) pids.resize(10);
  const std::int64_t start = getTickMs();
  for (;;) {
    bool running = false;
    for (const std::uint32_t pid : pids) running = running || processExists(pid);
    if (!running) return true;
    if (getTickMs() - start >= 1000) return false;
    sleepMs(50);
  }
}

// --- Installer ---

namespace {

// "install" for this installer's life: dropped when the installer returns, or earlier by close().
class InstallLock {
 public:
  // A handle to a mutex that someone else created is dropped at once, so a set mutex_ means this
  // installer owns the name.
  bool take() {
    mutex_ = createNamedMutex(kInstallMutex);
    if (mutex_ && mutex_->isCreatedNew()) return true;
    mutex_.reset();
    return false;
  }
  void close() {
    if (!mutex_) return;
    mutex_->close();
    mutex_.reset();
    logWrite('I', "INSTALL", "Close Install Mutex");
  }
  ~InstallLock() { close(); }

 private:
  std::shared_ptr<IMutex> mutex_;
};

// A lock held elsewhere is respected unless a launcher fails its probe. Then launchers are stopped
// and the lock gets one more try, after roughly 1.5 s of killing, 0.1 s of pause and 2 s of
// polling at most.
bool takeInstallLock(InstallLock& lock) {
  if (lock.take()) return true;
  if (!detectStuckLoader()) {
    logWrite('I', "INSTALL", "install is running. exit. not loader stuck.");
    return false;
  }
  killOtherLaunchers();
  sleepMs(100);
  waitInstallExit();
  if (lock.take()) return true;
  logWrite('I', "INSTALL", "install is running. exit.");
  return false;
}

// Copies without comparing versions. Nothing is touched while the main application still runs, and
// no role starts after a failed copy.
void fullInstall(InstallLock& lock, bool startUpgrade) {
  logWrite('I', "RPC", "install loader.");
  if (!waitMainAppExit()) return;
  if (!copyLoaderBinary()) return;
  const std::string target = pathJoin(getAppDir(), launcherName());
  startRole(target, kDaemonRole);
  // The name is freed before the upgrade role starts, so that process does not find this installer
  // still holding it.
  lock.close();
  if (startUpgrade) startRole(target, "upgradeapp");
}

void usualInstall(InstallLock& lock, bool startUpgrade) {
  const bool upgrade = needUpgradeLoader();
  logWrite('I', "INSTALL", "need upgrad loader:%d", upgrade ? 1 : 0);
  const std::string own = ownExePath();
  const std::string target = pathJoin(getAppDir(), launcherName());
  bool copied = true;
  if (upgrade) {
    killOtherLaunchers();
    for (int attempt = 0; attempt < 2; ++attempt) {
      copied = replaceFileChecked(own, target);
      // Only a busy target earns the second try; another error, such as EIO from a failed
      // checksum, ends the loop.
      if (copied || (errno != ETXTBSY && errno != EBUSY)) break;
      if (attempt == 1) sleepMs(500);
      killOtherLaunchers();
    }
    if (!copied) logWrite('E', "INSTALL", "copy failed! %s %s, %d", own.c_str(), getAppDir().c_str(), errno);
  }
  setAutoStart(kAutoStartName, target, "sys");

  logWrite('I', "INSTALL", "start new loader instance as daemon.");
  // A failed copy or a missing target still yields a daemon, run from this executable's own path.
  const std::string daemon = copied && pathFileExist(target) ? target : own;
  const std::uint32_t pid = startRole(daemon, kDaemonRole);
  logWrite('I', "INSTALL", "daemon: %s %s, ret:%d, error code:%d", daemon.c_str(), kDaemonRole, pid != 0 ? 1 : 0,
           pid != 0 ? 0 : errno);
  if (!waitMainAppExit()) {
    logWrite('I', "INSTALL", "main app running, skip.");
    return;
  }
  lock.close();
  if (startUpgrade) {
    const std::uint32_t upgradePid = startRole(daemon, "upgradeapp");
    logWrite('I', "INSTALL", "upgrade: %s %s, ret:%d, error code:%d", daemon.c_str(), "upgradeapp",
             upgradePid != 0 ? 1 : 0, upgradePid != 0 ? 0 : errno);
  }
}

}  // namespace

// No exception derived from an ordinary throw leaves this function, and the destructor of `lock`
// gives the name back on each way out.
void installLoader(bool startUpgrade) {
  try {
    InstallLock lock;
    if (!takeInstallLock(lock)) return;
    // An upgrade process holds "start" while it runs; ownership is given back at once, the handle
    // stays open while the installer runs.
    const std::shared_ptr<IMutex> upgradeMarker = createPlainMutex(kUpgradeMutex, true);
    const bool upgradeRunning = upgradeMarker && !upgradeMarker->isCreatedNew();
    if (upgradeMarker) upgradeMarker->unlock();
    if (upgradeRunning || olderClientRunning()) {
      fullInstall(lock, startUpgrade);
    } else {
      usualInstall(lock, startUpgrade);
    }
  } catch (const std::exception& e) {
    logWrite('E', "INSTALL", "install failed: %s", e.what());
  } catch (...) {
    logWrite('E', "INSTALL", "install failed");
  }
}

// --- Daemon ---

namespace {

std::mutex daemonLockMutex;
std::shared_ptr<IMutex> daemonLock;

std::mutex stopMutex;
std::condition_variable stopCondition;
// Guarded by stopMutex. Nothing sets it back, so after one stop a later runDaemon() no longer
// waits here.
bool stopRequested = false;

bool isStopRequested() {
  std::lock_guard<std::mutex> lock(stopMutex);
  return stopRequested;
}

}  // namespace

bool acquireDaemonMutex() {
  std::lock_guard<std::mutex> guard(daemonLockMutex);
  if (daemonLock) return true;
  std::shared_ptr<IMutex> mutex = createNamedMutex(kDaemonMutex);
  if (!mutex || !mutex->isCreatedNew()) return false;
  daemonLock = std::move(mutex);
  return true;
}

// The name is looked up only when this process holds no handle, so its own daemon is not reported
// as another.
bool daemonMutexHeldElsewhere() {
  std::lock_guard<std::mutex> guard(daemonLockMutex);
  return !daemonLock && isNamedMutexOpen(kDaemonMutex);
}

void releaseDaemonMutex() {
  std::lock_guard<std::mutex> guard(daemonLockMutex);
  if (!daemonLock) return;
  daemonLock->close();
  daemonLock.reset();
}

// Returns true after a stop request, and false on an exception or when another daemon exists and
// `waitForOld` is off. The calling thread stays inside until then.
bool runDaemon(bool waitForOld) {
  try {
    writeLauncherConfig();
    if (!acquireDaemonMutex()) {
      if (!waitForOld) {
        logWrite('I', "LOADER", "loader service already exists! exit.");
        return false;
      }
      releaseDaemonMutex();
      bool acquired = false;
      // A try every 2 s, the stop looked at every 100 ms in between.
      for (int attempt = 0; attempt < 10 && !acquired && !isStopRequested(); ++attempt) {
        for (int slice = 0; slice < 20 && !isStopRequested(); ++slice) sleepMs(100);
        if (!isStopRequested()) acquired = acquireDaemonMutex();
      }
      // A stop while the older daemon was awaited: nothing is started.
      if (isStopRequested()) {
        releaseDaemonMutex();
        return true;
      }
      // After 10 tries of 20 times 100 ms, about 20 s, the launcher starts even without the mutex;
      // releaseDaemonMutex() then has nothing to close.
      if (!acquired) logWrite('W', "LOADER", "loader service already exists! wait timeount.");
    }
    installControlHooks().startLauncher();
    {
      std::unique_lock<std::mutex> lock(stopMutex);
      // The predicate lets a stop that came before this wait count, and keeps a spurious wake-up
      // from ending it.
      stopCondition.wait(lock, [] { return stopRequested; });
    }
    installControlHooks().stopLauncher();
    releaseDaemonMutex();
    return true;
  } catch (const std::exception& e) {
    logWrite('E', "LOADER", "daemon failed: %s", e.what());
  } catch (...) {
    logWrite('E', "LOADER", "daemon failed");
  }
  releaseDaemonMutex();
  return false;
}

void stopDaemon() {
  {
    std::lock_guard<std::mutex> lock(stopMutex);
    // Changed under the mutex so that it cannot slip in between runDaemon()'s check and its sleep,
    // which would lose the wake-up.
    stopRequested = true;
  }
  stopCondition.notify_all();
  // A listening HeadlessRun takes this pair as its end too: its wait() returns 0 unless a failure
  // came first.
  notifyLoaderEvent(LoaderEvent::loaderexit, WorkState::none);
}
