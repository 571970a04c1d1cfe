#include "loader/loader_entry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/app_folders.h"
#include "foundation/config_store.h"
#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/process_control.h"
#include "foundation/properties.h"
#include "foundation/strings.h"
#include "foundation/task_thread.h"
#include "loader/crash_dumps.h"
#include "loader/host_login.h"
#include "loader/install_control.h"
#include "loader/loader_events.h"
#include "loader/loader_steps.h"
#include "loader/staged_install.h"
#include "loader/stop_watch.h"
#include "loader/packages.h"
#include "loader/upgrade_app.h"
#include "loader/zip_extract.h"
#include "platform/folders.h"
#include "platform/stop_signals.h"
#include "zrb20/ZRB20Interface.h"

// The INI library keeps its template bodies behind this switch.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

std::function<void()> loaderExitHook;

namespace {

constexpr const char* kLoaderLogicVersion = "1.0.35.2.108";
constexpr const char* kWordSeparators = " \t";
constexpr const char* kExtractPrefix = "extract:";
// Older watchers of the drive that "daemon_wait" replaces.
constexpr const char* kOldWatcherName = "Quorvane Zorbette.app";
constexpr int kDefaultMainPort = 64301;
constexpr int kLogFileBytes = 1024 * 1024;
constexpr int kLogFiles = 2;
constexpr int kExitWatchdogMs = 1500;
// How long the watchdog lets the log write its last line before the process ends.
constexpr int kExitLogFlushMs = 100;
// device.cfg holds four short keys; anything larger is not ours.
constexpr long long kMaxDeviceConfigBytes = 64 * 1024;
constexpr long kMaxUsbId = 0xFFFF;

void exitNow() { ::_exit(255); }

std::atomic<void (*)()> exitAction{&exitNow};
// main's status once the program's own shutdown is over; -1 before.
std::atomic<int> shutdownStatus{-1};

// The extraction's thread and its stop (the exit hook of the "extract:" role).
std::thread gExtractThread;

void stopExtractThread() {
  zip_extract::stopExtractions();
  if (gExtractThread.joinable()) gExtractThread.join();
}

// The daemon's stop on a stop signal; uninitLoader ends it before anything else stops.
std::unique_ptr<StopSignalWatch> gDaemonStopWatch;

void runDaemonRole(bool waitForOld) {
  gDaemonStopWatch = std::make_unique<StopSignalWatch>(&stopDaemon);
  loaderSteps().runDaemon(waitForOld);
}

// Opens the role's log file (channel 1, default log folder) and starts writing the log.
void startRoleLog(const char* channelName) {
  openLogChannel(1, channelName, kLogFileBytes, kLogFiles, "");
  startLogStorage("");
}

std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  splitString(words, text, kWordSeparators);
  return words;
}

// The whole file, or "" when it is missing, unreadable or larger than kMaxDeviceConfigBytes.
std::string readSmallFile(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(open_file(path, "rb"), &std::fclose);
  if (!file) return {};
  struct stat info {};
  if (::fstat(::fileno(file.get()), &info) != 0 || info.st_size > kMaxDeviceConfigBytes) {
    logWrite('W', "LAUNCHER", "device.cfg is not a small file; ignored");
    return {};
  }
  std::string data(static_cast<std::size_t>(info.st_size), '\0');
  if (std::fread(data.data(), 1, data.size(), file.get()) != data.size()) return {};
  return data;
}

// A USB id from device.cfg: 0 when missing or outside 0-0xFFFF.
int usbIdValue(const CSimpleIniA& ini, const char* key) {
  const long value = ini.GetLongValue("device", key, 0);
  if (value < 0 || value > kMaxUsbId) {
    logWrite('W', "LAUNCHER", "device.cfg %s=%ld is no USB id; 0 used", key, value);
    return 0;
  }
  return static_cast<int>(value);
}

void logDeviceProperties(const char* round) {
  const std::string type = printableText(getPropertyString("zrbtype", ""));
  const std::string serial = printableText(getPropertyString("zrb_usb_sn", ""));
  logWrite('I', "LAUNCHER", "%s get device type:%s", round, type.c_str());
  logWrite('I', "LAUNCHER", "%s get device usb_sn:%s", round, serial.c_str());
  logWrite('I', "LAUNCHER", "%s get device usb_vid:%d", round, getPropertyInt("zrb_usb_vid", 0));
  logWrite('I', "LAUNCHER", "%s get device usb_pid:%d", round, getPropertyInt("zrb_usb_pid", 0));
}

// Other processes named kOldWatcherName are ended; this one never, whatever the list says.
void endOldWatchers() {
  const auto self = static_cast<std::uint32_t>(::getpid());
  for (const std::uint32_t pid : findProcessesByName(kOldWatcherName, true)) {
    if (pid == self) continue;
    if (!killProcess(pid)) logWrite('W', "LOADER", "could not end process %u", pid);
  }
}

void runInstallRole(bool alsoStartUpgrade) {
  loaderSteps().installLoader(alsoStartUpgrade);
  notifyLoaderEvent(LoaderEvent::loaderexit, WorkState::none);
  logWrite('I', "LOADER", "post exit finish.");
}

bool runUpgradeRole() {
  readDeviceConfig();
  applyDebugOverrides();
  startRoleLog("upgrade");
  const bool started = startUpgradeApp(getPropertyBool("use_zrb20", true));
  loaderExitHook = &stopUpgradeApp;
  return started;
}

// Starts the role named by `word`; `cmd` is the whole command (for the path of "extract:").
bool dispatchRole(const std::string& word, const std::string& cmd) {
  if (word == "upgradeapp") return runUpgradeRole();
  if (word == "auto") {
    startRoleLog("upgrade");
    loaderSteps().installLoader(true);
    return false;
  }
  if (word == "sys" || word == "daemon") {
    startRoleLog("deamon");
    runDaemonRole(false);
    return false;
  }
  if (word.empty() || word == "update") {
    startRoleLog("install");
    runInstallRole(true);
    return false;
  }
  if (word == "daemon_wait") {
    startRoleLog("deamon");
    endOldWatchers();
    runDaemonRole(true);
    return false;
  }
  if (word == "daemon_update") {
    startRoleLog("install");
    logWrite('I', "LOADER", "LOADR_PARAM_DAEMON_UPDATE. bengin.");
    runInstallRole(false);
    return false;
  }
  startRoleLog("upgrade");
  // A mount point may hold blanks, so the path is the rest of the command, not of the first word.
  if (word.compare(0, 8, kExtractPrefix) == 0) return startExtractThread(cmd.substr(8));
  return false;
}

}  // namespace

bool runXTool(const std::string& cmd) {
  if (cmd.compare(0, 2, "-x") != 0) return false;
  std::vector<std::string> words;
  for (std::string& word : splitWords(cmd.substr(2))) {
    if (!word.empty()) words.push_back(std::move(word));
  }
  try {
    const auto& unpack = loaderSteps().unpackPackage;
    if (words.empty()) {
      unpack("", ".");
    } else if (words.size() == 1) {
      if (pathIsDir(words[0])) {
        unpack("", words[0]);
      } else {
        unpack(words[0], ".");
      }
    } else if (words.size() == 2) {
      unpack(words[0], words[1]);
    }
  } catch (const std::exception& e) {
    logWrite('E', "LOADER", "unpacking failed: %s", e.what());
  }
  return true;
}

void setApplicationRoots() {
  const std::string roaming = platform::folders::roamingDataDir();
  if (!roaming.empty()) setAppNameW(utf8ToWide(roaming + "/Quorvane/Quorvane Zorbelle"), u"Quorvane Zorbelle.exe");
  const std::string local = platform::folders::localDataDir();
  if (!local.empty()) setNewAppNameW(utf8ToWide(local + "/Quorvane Zub"), u"Quorvane Zub.exe");
}

std::string joinArguments(int argc, char** argv) {
  std::string cmd;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) cmd += ' ';
    cmd += argv[i];
  }
  return cmd;
}

bool isWindowRole(const std::string& cmd) {
  if (cmd.compare(0, 2, "-x") == 0) return false;
  const std::string word = splitWords(cmd).front();
  return word == "upgradeapp" || word.compare(0, 8, kExtractPrefix) == 0;
}

bool initLoader(std::string cmd) {
  if (runXTool(cmd)) return false;
  try {
    // From here a stop signal is only noted: each role ends on it its own way.
    const int stopSignalError = platform::stop_signals::install() ? 0 : errno;
    installCrashHandler();
    logWrite('I', "LOADER", "loader logic:%s, %s, %s", kLoaderLogicVersion, getFileVersion(getCurrentExePath()).c_str(),
             getZRB20BuildTime().c_str());
    const std::string word = splitWords(cmd).front();
    logWrite('I', "LOADER", "loader start:%s", printableText(word).c_str());
    if (stopSignalError != 0) {
      logWrite('W', "LOADER", "stop signals keep their default action: %s", std::strerror(stopSignalError));
    }
    openLogChannel(4, "LOADERUI", kLogFileBytes, kLogFiles, "");
    loaderSteps().startAliveEcho();
    setPropertyInt("mainport", loaderSteps().devicePort(kDefaultMainPort));
    return dispatchRole(word, cmd);
  } catch (const std::exception& e) {
    logWrite('E', "LOADER", "loader start failed: %s", e.what());
    return false;
  } catch (...) {
    logWrite('E', "LOADER", "loader start failed");
    return false;
  }
}

void uninitLoader() {
  gDaemonStopWatch.reset();
  try {
    loaderSteps().stopAliveEcho();
  } catch (const std::exception& e) {
    logWrite('E', "LOADER", "stopping the alive echo failed: %s", e.what());
  }
  logWrite('I', "LOADER", "uninitLoader...");
  try {
    std::thread(&exitWatchdog).detach();
  } catch (const std::exception& e) {
    logWrite('E', "LOADER", "no exit watchdog: %s", e.what());
  }
  logWrite('I', "LOADER", "uninit logic...");
  try {
    if (loaderExitHook) loaderExitHook();
  } catch (const std::exception& e) {
    logWrite('E', "LOADER", "exit hook failed: %s", e.what());
  }
  logWrite('I', "LOADER", "clear threads...");
  logWrite('I', "LOADER", "uninit logs...");
  stopLogStorage();
  logWrite('I', "LOADER", "uninit dump...");
  removeCrashHandler();
  logWrite('I', "LOADER", "uninit ok.");
}

bool startExtractThread(std::string path) {
  try {
    if (gExtractThread.joinable()) gExtractThread.join();
    gExtractThread = std::thread([path = std::move(path)] {
      setCurrentThreadName("extract");
      extractAndLaunch(path);
    });
    loaderExitHook = &stopExtractThread;
    return true;
  } catch (const std::exception& e) {
    logWrite('E', "LOADER", "no extraction thread: %s", e.what());
    return false;
  }
}

void extractAndLaunch(const std::string& path) {
  notifyLoaderEvent(LoaderEvent::launch, WorkState::start);
  try {
    const std::string appDir = getAppDir();
    const std::string program = pathJoin(appDir, getAppExeName());
    // An install that a killed upgrade process left half done is settled before more is written.
    completePendingInstall(appDir);
    if (loaderSteps().extractArchive(path, appDir) && !zip_extract::extractionsStopped() && markLaunchTarget(program) &&
        startProcess(program, appDir, {})) {
      notifyLoaderEvent(LoaderEvent::launch, WorkState::sucess);
    }
  } catch (const std::exception& e) {
    logWrite('E', "LOADER", "extraction failed: %s", e.what());
  }
  notifyLoaderEvent(LoaderEvent::loaderexit, WorkState::none);
}

void writeDeviceConfig() {
  CSimpleIniA ini(false, false, false);
  const std::string path = pathJoin(getAppRootPath(), "config", "device.cfg");
  const std::string data = readSmallFile(path);
  if (!data.empty() && ini.LoadData(data) < 0) ini.Reset();

  // A line end inside a value would split the file's lines.
  const auto oneLine = [](std::string value) {
    value.erase(std::remove_if(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }),
                value.end());
    return value;
  };
  const std::string type = oneLine(getPropertyString("zrbtype", ""));
  const std::string serial = oneLine(getPropertyString("zrb_usb_sn", ""));
  const std::string vendor = std::to_string(getPropertyInt("zrb_usb_vid", 0));
  const std::string product = std::to_string(getPropertyInt("zrb_usb_pid", 0));
  ini.SetValue("device", "type", type.c_str());
  ini.SetValue("device", "usb_sn", serial.c_str());
  ini.SetValue("device", "usb_vid", vendor.c_str());
  ini.SetValue("device", "usb_pid", product.c_str());
  std::string text;
  bool saved = ini.Save(text, false) >= 0;
  pathFileMkdir(pathJoin(getAppRootPath(), "config"));
  saved = saved && replaceFileContents(path, text);
  logWrite('I', "LAUNCHER", "set device type:%s", printableText(type).c_str());
  logWrite('I', "LAUNCHER", "set device usb_sn:%s", printableText(serial).c_str());
  logWrite('I', "LAUNCHER", "set device usb_vid:%s", vendor.c_str());
  logWrite('I', "LAUNCHER", "set device usb_pid:%s", product.c_str());
  logWrite('I', "LAUNCHER", "IniFile Save file:%s Ret:%d", path.c_str(), saved ? 0 : -1);
}

void readDeviceConfig() {
  CSimpleIniA ini(false, false, false);
  const std::string data = readSmallFile(pathJoin(getAppRootPath(), "config", "device.cfg"));
  if (!data.empty() && ini.LoadData(data) < 0) ini.Reset();

  const std::string type = getPropertyString("zrbtype", "");
  const std::string serial = getPropertyString("zrb_usb_sn", "");
  setPropertyString("zrbtype", ini.GetValue("device", "type", type.c_str()));
  setPropertyString("zrb_usb_sn", ini.GetValue("device", "usb_sn", serial.c_str()));
  setPropertyInt("zrb_usb_pid", usbIdValue(ini, "usb_pid"));
  setPropertyInt("zrb_usb_vid", usbIdValue(ini, "usb_vid"));
  logDeviceProperties("first");

  const DeviceUsbInfo device = loaderSteps().findFirstDeviceUsbInfo();
  logWrite('I', "LAUNCHER", "get first zrb dev usbinfo bRet:%d driver:%s sn:%s Pid:%d vid:%d.", device.found ? 1 : 0,
           printableText(device.drive).c_str(), printableText(device.serial).c_str(), device.productId,
           device.vendorId);
  if (device.found &&
      (device.serial != getPropertyString("zrb_usb_sn", "") || device.vendorId != getPropertyInt("zrb_usb_vid", 0) ||
       device.productId != getPropertyInt("zrb_usb_pid", 0))) {
    setPropertyString("zrb_usb_sn", device.serial);
    setPropertyInt("zrb_usb_pid", device.productId);
    setPropertyInt("zrb_usb_vid", device.vendorId);
  }
  logDeviceProperties("second");
}

void applyDebugOverrides() {
  ConfigStore& config = getConfigStore();
  const bool romUpgrade = config.getConfigBool("debug", "romupgrade", false, false);
  setPropertyBool("rom_upgrade", romUpgrade);
  const std::string tmpPath = config.getConfigString("debug", "tmppath", "", false);
  // Every later temporary file goes there: only an existing folder will do.
  if (!tmpPath.empty() && pathIsDir(tmpPath)) {
    logWrite('I', "LOADER", "tmp path:%s", printableText(tmpPath).c_str());
    setPropertyString("tmp_path", tmpPath);
  }
  const bool softwareUpgrade = config.getConfigBool("debug", "softwareupgrade", false, false);
  setPropertyBool("software_upgrade", softwareUpgrade);
  logWrite('I', "LOADER", "enableRomupgrade:%d, enableSoftwareUpgrade:%d", romUpgrade ? 1 : 0, softwareUpgrade ? 1 : 0);
  const long maxSpeedKib = config.getConfigLong("debug", "dl_max_speed", 0, false);
  if (maxSpeedKib > 0) {
    // The property holds an int of bytes per second: larger settings mean the fastest it can say.
    const long cappedKib = maxSpeedKib > INT_MAX / 1024 ? INT_MAX / 1024 : maxSpeedKib;
    setPropertyInt("dl_max_speed", static_cast<int>(cappedKib * 1024));
  }
  const long loginTimeoutMs = config.getConfigLong("debug", "login_timeout", 0, false);
  if (loginTimeoutMs > 0) {
    setPropertyInt("login_timeout", loginTimeoutMs > INT_MAX ? INT_MAX : static_cast<int>(loginTimeoutMs));
    logWrite('I', "LOADER", "login timeout:%dms", loginReceiveTimeoutMs());
  }
}

void exitWatchdog() {
  setCurrentThreadName("exit watchdog");
  logWrite('I', "LOADER", "exit...");
  // Real time on purpose: the process must end even when a test clock stands still.
  std::this_thread::sleep_for(std::chrono::milliseconds(kExitWatchdogMs));
  // Past main only the runtime's exit work is left (destructors of globals, a sanitizer's checks):
  // on a loaded machine it can outlast the watchdog, and the process ends with main's status then,
  // not as a hung one.
  const int status = shutdownStatus.load();
  if (status >= 0) ::_exit(status);
  logWrite('I', "LOADER", "force exit...");
  // The log's own thread writes the line: without this wait the process would end first.
  flushLogStorage(kExitLogFlushMs);
  exitAction.load()();
  // Only an action that could not end the process comes back.
  const int error = errno;
  logWrite('I', "LOADER", "exit current process:%d, %d", 0, error);
}

void markShutdownDone(int status) { shutdownStatus.store(status & 0xFF); }

void setExitWatchdogAction(void (*action)()) { exitAction.store(action != nullptr ? action : &exitNow); }
