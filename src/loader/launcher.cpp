/*
 * Decides what the daemon starts when a device drive arrives and what it stops when the drive
 * goes. Drive arrivals and removals, sightings of the sharing application and launch results all
 * become events, which postEvent feeds to one table-driven state machine under a recursive mutex.
 * The table's actions run inside that call, so a launch may post further events or read the device
 * list on the same thread. Two threads work beside the drive watch: one polls for the sharing
 * application, the other waits for a newer launcher from the drive to take the daemon lock. stop
 * must join both before start may run again.
 */
#include "loader/launcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "foundation/app_folders.h"
#include "foundation/checksums.h"
#include "foundation/clock.h"
#include "foundation/config_store.h"
#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/named_objects.h"
#include "foundation/paths.h"
#include "foundation/process_control.h"
#include "foundation/properties.h"
#include "foundation/strings.h"
#include "foundation/task_thread.h"
#include "loader/install_control.h"
#include "loader/loader_entry.h"

namespace {

constexpr const char* kTag = "LAUNCHER";
// Held by a program running the device in its SDK mode; the launcher then starts nothing.
constexpr const char* kSdkModeMutex = "ZRB20SDKMODE_7CCCCA80";
constexpr const char* kOlderDeviceMarker = "Version.ini";
// The launcher passes the older client's data folder to itself in one argument: a drive at
// /Volumes/X gives "extract:/Volumes/X/data".
constexpr const char* kExtractPrefix = "extract:";
// With the hand-over limit of 60000 ms this comes to at most about 600 looks at the daemon lock.
constexpr int kHandOverPollMs = 100;

// The three drive hooks are tested for empty before each call. The other hooks are called
// directly, so a replacement for one of those must be callable.
LauncherHooks makeDefaultHooks() {
  LauncherHooks hooks;
  hooks.startProcess = [](const std::string& exe, const std::string& workDir, const std::vector<std::string>& args) {
    return launchProcess(exe, workDir, args);
  };
  hooks.ownExePath = [] { return getCurrentExePath(); };
  hooks.fileVersion = [](const std::string& path) { return getFileVersion(path); };
  hooks.processSession = [](std::uint32_t pid) { return getProcessSession(pid); };
  hooks.startDriveWatch = startDriveWatch;
  hooks.stopDriveWatch = stopDriveWatch;
  hooks.scanDeviceDrives = scanDeviceDrives;
  hooks.stopDaemon = [] { stopDaemon(); };
  return hooks;
}

std::vector<std::string> sharingAppNames() { return {getAppExeName(), getNewAppExeName()}; }

// Any program named like the sharing application, new or old, other than this one.
std::vector<std::uint32_t> sharingAppProcesses() { return findProcessesByNames(sharingAppNames(), true); }

// The drive's launcher may run only when it is a regular file on the drive (not a link) and,
// when the drive's config records its MD5, matches it.
bool isTrustedDriveLauncher(const std::string& path, const std::string& configPath) {
  // lstat describes a link itself instead of its target, so a link to a regular file also fails
  // the S_ISREG test below.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;  // no launcher on the drive
  if (!S_ISREG(info.st_mode)) {
    logWrite('W', kTag, "drive launcher %s is not a regular file", path.c_str());
    return false;
  }
  const std::string expected = readLauncherMd5(configPath);
  if (!expected.empty()) {
    const std::string actual = getFileMd5(path);
    // MD5 text is hexadecimal, so a config that writes its digits in upper case still matches.
    if (!equalsIgnoreCase(expected, actual)) {
      logWrite('W', kTag, "drive launcher %s md5 %s does not match config %s", path.c_str(), actual.c_str(),
               printableText(expected).c_str());
      return false;
    }
  }
  return true;
}

// Runs a thread's body; an exception ends only that thread, with a log line.
template <class Body>
void runGuarded(const char* thread, Body body) {
  // An exception that leaves a std::thread's function calls std::terminate, which would end the
  // whole daemon and not just the one thread.
  try {
    body();
  } catch (const std::exception& e) {
    logWrite('E', kTag, "%s thread failed: %s", thread, e.what());
  } catch (...) {
    logWrite('E', kTag, "%s thread failed", thread);
  }
}

}  // namespace

// --- Names ---------------------------------------------------------------------------------------

std::string loaderStateName(LoaderState state) {
  switch (state) {
    case LoaderState::STATE_IDLE: return "STATE_IDLE";
    case LoaderState::STATE_LOADING: return "STATE_LOADING";
    case LoaderState::STATE_RUNNING: return "STATE_RUNNING";
    case LoaderState::STATE_EXITING: return "STATE_EXITING";
  }
  // Reached only by a value cast from outside the enum. Without a default label the compiler can
  // still warn when a new state has no case.
  return "UNKNOWN_STATE";
}

std::string loaderEventName(LoaderEvet event) {
  switch (event) {
    case LoaderEvet::EVENT_CONNECTED: return "EVENT_CONNECTED";
    case LoaderEvet::EVENT_DISCONNECTED: return "EVENT_DISCONNECTED";
    case LoaderEvet::EVENT_APP_LAUNCHED: return "EVENT_APP_LAUNCHED";
    case LoaderEvet::EVENT_APP_LAUNCH_FAILED: return "EVENT_APP_LAUNCH_FAILED";
    case LoaderEvet::EVENT_LOAD_TIMEOUT: return "EVENT_LOAD_TIMEOUT";
    case LoaderEvet::EVENT_APP_EXIT: return "EVENT_APP_EXIT";
    case LoaderEvet::EVENT_SKIP_LUNCH_APP: return "EVENT_SKIP_LUNCH_APP";
  }
  return "UNKNOWN_EVENT";
}

// --- State machine -------------------------------------------------------------------------------

void LoaderStateMachine::setNameFunctions(std::function<std::string(LoaderState)> stateName,
                                          std::function<std::string(LoaderEvet)> eventName) {
  stateName_ = std::move(stateName);
  eventName_ = std::move(eventName);
}

std::string LoaderStateMachine::nameOf(LoaderState state) const {
  // Without a name function STATE_LOADING is printed as "2".
  return stateName_ ? stateName_(state) : std::to_string(static_cast<int>(state));
}

std::string LoaderStateMachine::nameOf(LoaderEvet event) const {
  return eventName_ ? eventName_(event) : std::to_string(static_cast<int>(event));
}

void LoaderStateMachine::handleEvent(LoaderEvet event) {
  const auto row = table_.find(state_);
  if (row == table_.end()) {
    logWrite('W', "LOADER", "not found state %s", nameOf(state_).c_str());
    return;
  }
  // An unlisted pair is normal, not an error: DISCONNECTED in IDLE, for example, leaves the state
  // alone and runs nothing.
  const auto cell = row->second.find(event);
  if (cell == row->second.end()) {
    logWrite('I', "LOADER", "current state:%s skip event:%s", nameOf(state_).c_str(), nameOf(event).c_str());
    return;
  }
  // Copied: a nested event may replace nothing here, but the action must outlive the lookup.
  const Transition transition = cell->second;
  logWrite('I', "LOADER", "state changed: %s --%s--> %s", nameOf(state_).c_str(), nameOf(event).c_str(),
           nameOf(transition.next).c_str());
  // The state must change before the action runs, because the action may post events of its own.
  // On CONNECTED in IDLE the state becomes LOADING, then launch may post SKIP_LUNCH_APP, which
  // LOADING lists and which leads to RUNNING. Against the old IDLE that nested event would only be
  // logged.
  state_ = transition.next;
  if (transition.action) transition.action();
}

LoaderStateMachine::Table loaderTransitions(const LoaderStateMachine::Action& launch,
                                            const LoaderStateMachine::Action& stopUpgradeProcess) {
  using S = LoaderState;
  using E = LoaderEvet;
  LoaderStateMachine::Table table;
  table[S::STATE_IDLE][E::EVENT_CONNECTED] = {S::STATE_LOADING, launch};
  table[S::STATE_IDLE][E::EVENT_APP_LAUNCHED] = {S::STATE_RUNNING, nullptr};
  table[S::STATE_LOADING][E::EVENT_APP_LAUNCHED] = {S::STATE_RUNNING, nullptr};
  // launch runs here with the state already IDLE, so a SKIP_LUNCH_APP or APP_LAUNCH_FAILED it
  // posts is only logged. An application that appears later still reaches RUNNING through IDLE's
  // APP_LAUNCHED row.
  table[S::STATE_LOADING][E::EVENT_APP_EXIT] = {S::STATE_IDLE, launch};
  table[S::STATE_LOADING][E::EVENT_LOAD_TIMEOUT] = {S::STATE_IDLE, nullptr};
  table[S::STATE_LOADING][E::EVENT_APP_LAUNCH_FAILED] = {S::STATE_IDLE, nullptr};
  table[S::STATE_LOADING][E::EVENT_DISCONNECTED] = {S::STATE_IDLE, stopUpgradeProcess};
  table[S::STATE_LOADING][E::EVENT_SKIP_LUNCH_APP] = {S::STATE_RUNNING, nullptr};
  table[S::STATE_RUNNING][E::EVENT_APP_EXIT] = {S::STATE_IDLE, nullptr};
  // The sharing application can outlive the unplugged drive, so this waits in EXITING: its exit
  // leads to IDLE, while a new plug goes straight to LOADING and launches again.
  table[S::STATE_RUNNING][E::EVENT_DISCONNECTED] = {S::STATE_EXITING, stopUpgradeProcess};
  table[S::STATE_EXITING][E::EVENT_APP_LAUNCHED] = {S::STATE_RUNNING, nullptr};
  table[S::STATE_EXITING][E::EVENT_APP_EXIT] = {S::STATE_IDLE, nullptr};
  table[S::STATE_EXITING][E::EVENT_CONNECTED] = {S::STATE_LOADING, launch};
  return table;
}

LauncherHooks& launcherHooks() {
  static LauncherHooks hooks = makeDefaultHooks();
  return hooks;
}

// --- Launcher ------------------------------------------------------------------------------------

LoaderLogic& LoaderLogic::instance() {
  // Never destroyed: the drive watch may still call in while the process exits.
  static LoaderLogic* logic = new LoaderLogic;
  return *logic;
}

void LoaderLogic::start() {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A second start must not reach the thread assignment below, since assigning over a joinable
    // std::thread ends the process.
    if (started_) return;
    started_ = true;
    // The table has to be in place before the drive watch starts, as its callback may post events
    // from then on. Both actions run from postEvent and so with mutex_ held.
    machine_.setTable(loaderTransitions([this] { launch(); }, [this] { stopUpgradeProcess(); }));
    machine_.setState(LoaderState::STATE_IDLE);
    machine_.setNameFunctions(loaderStateName, loaderEventName);
  }
  {
    std::lock_guard<std::mutex> lock(stopMutex_);
    // A stop leaves the flag set. If it stayed so, the first pause would return false and the
    // process watch would end after a single look.
    stop_ = false;
  }
  const LauncherHooks& hooks = launcherHooks();
  if (hooks.startDriveWatch &&
      !hooks.startDriveWatch([this](bool added, const std::string& drive, const std::string& productName) {
        onDriveChanged(added, drive, productName);
      })) {
    // Not fatal: start goes on and the process watch still runs.
    logWrite('E', kTag, "drive watch did not start; devices are not noticed");
  }
  handedOver_ = false;
  appWatch_ = std::thread([this] { runGuarded("AppWatch", [this] { watchAppProcess(); }); });
  logWrite('I', kTag, "launcher started");
}

void LoaderLogic::stop() {
  {
    std::lock_guard<std::mutex> lock(stopMutex_);
    // Set under stopMutex_ so that a thread between testing the flag and going to sleep cannot
    // miss the notification.
    stop_ = true;
  }
  stopSignal_.notify_all();
  if (launcherHooks().stopDriveWatch) launcherHooks().stopDriveWatch();
  // Joined before mutex_ is taken: both threads lock it to post events or settle a hand-over, and
  // joining them with it held would deadlock.
  joinThreads();
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  devices_.clear();
  started_ = false;
}

void LoaderLogic::joinThreads() {
  // The process watch goes first because its APP_EXIT event can run launch and so create a
  // hand-over thread. Once it has ended, the swap below picks up such a thread too.
  if (appWatch_.joinable()) appWatch_.join();
  std::thread handOver;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // handOver_ is assigned under the mutex, so it is moved out under the mutex and joined after
    // the lock is dropped.
    handOver.swap(handOver_);
  }
  if (handOver.joinable()) handOver.join();
}

bool LoaderLogic::pause(int ms) {
  std::unique_lock<std::mutex> lock(stopMutex_);
  return !foundation::waitFor(lock, stopSignal_, ms, [this] { return stop_; });
}

void LoaderLogic::onDriveChanged(bool added, const std::string& drive, const std::string& productName) {
  if (added) {
    addDevice(drive, productName);
  } else {
    removeDevice(drive);
  }
}

bool LoaderLogic::addDevice(const std::string& drive, const std::string& productName) {
  logWrite('I', kTag, "add new device (%s)", drive.c_str());
  std::string serial;
  int productId = 0;
  int vendorId = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Only one device is served. A second drive is not remembered, so removing the first leaves
    // the list empty until another arrival is reported. Returning here also keeps the USB
    // properties describing the listed device.
    if (!devices_.empty()) return false;
    getUsbDeviceInfo(drive, serial, productId, vendorId);
    logWrite('I', kTag, "get device usb info path:%s sn:%s pid:0x%X vid:0x%X", drive.c_str(), serial.c_str(),
             static_cast<unsigned>(productId), static_cast<unsigned>(vendorId));
    devices_.emplace_back(drive, serial);
  }
  const std::int64_t launched = launchTimeMs_.load();
  // Only a started extraction sets this time. One started at tick 5000 and followed by an arrival
  // at 16000 is 11000 ms old, over the limit of 10000, so its time is cleared and the timeout
  // posted. If the unplug has already brought the state to IDLE, that event is only logged.
  if (launched != 0 && getTickMs() - launched > kLoadTimeoutMs) {
    launchTimeMs_ = 0;
    postEvent(LoaderEvet::EVENT_LOAD_TIMEOUT);
  }
  setPropertyString("zrbtype", deviceTypeFromName(productName, productId));
  setPropertyString("zrb_usb_sn", serial);
  setPropertyInt("zrb_usb_vid", vendorId);
  setPropertyInt("zrb_usb_pid", productId);
  // Posted last because it runs launch at once on this thread, and the properties must describe
  // the new device by then.
  postEvent(LoaderEvet::EVENT_CONNECTED);
  return true;
}

void LoaderLogic::removeDevice(const std::string& drive) {
  logWrite('I', kTag, "remove device (%s)", drive.c_str());
  bool removed = false;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto it = devices_.begin(); it != devices_.end(); ++it) {
      if (it->first == drive) {
        devices_.erase(it);
        removed = true;
        break;
      }
    }
  }
  // The list is already empty when the event runs. Removal of a drive that was not listed posts
  // nothing, so it cannot stop the upgrade process.
  if (removed) postEvent(LoaderEvet::EVENT_DISCONNECTED);
}

void LoaderLogic::postEvent(LoaderEvet event) {
  // Held through the action as well. The mutex is recursive because launch calls currentDevice and
  // may call postEvent again.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  machine_.handleEvent(event);
}

std::string LoaderLogic::currentDevice() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return devices_.empty() ? std::string() : devices_.front().first;
}

LoaderState LoaderLogic::state() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return machine_.state();
}

std::uint32_t LoaderLogic::upgradeProcessId() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (upgradePid_ != 0 && !childProcessRunning(upgradePid_)) upgradePid_ = 0;
  return upgradePid_;
}

void LoaderLogic::launch() {
  const LauncherHooks& hooks = launcherHooks();
  // Once a newer launcher from the drive is taking over (or has), this daemon starts nothing more.
  if (handingOver_ || handedOver_) {
    logWrite('I', kTag, "a newer launcher is taking over; skip launch");
    return;
  }
  const std::string drive = currentDevice();
  // The process watch can post APP_EXIT after removeDevice has emptied the list but before
  // DISCONNECTED is handled, and launch then runs without a device.
  if (drive.empty()) {
    logWrite('I', kTag, "no device listed; skip launch");
    return;
  }
  if (!sharingAppProcesses().empty()) {
    logWrite('I', kTag, "App Running, skip");
    postEvent(LoaderEvet::EVENT_SKIP_LUNCH_APP);
    return;
  }
  // Held open only for this decision, as a program in SDK mode checks for it the same way.
  const std::shared_ptr<IMutex> sdkMode = createNamedMutex(kSdkModeMutex);
  // Not newly created means another process already holds the name. No event is posted on this
  // path, so the state stays as it is until the application is seen or the drive goes.
  if (!sdkMode || !sdkMode->isCreatedNew()) {
    logWrite('I', kTag, "ZRB20 SDK mode running, skip launch.");
    return;
  }
  writeDeviceConfig();

  const std::string debugApp = getConfigStore().getConfigString("__qvdebug", "appPath", "", false);
  if (!debugApp.empty()) {
    logWrite('I', kTag, "create process:%s", debugApp.c_str());
    // The process id is not kept, so unplugging the drive does not stop this program.
    hooks.startProcess(debugApp, pathDirName(debugApp), {});
    return;
  }

  const std::string own = hooks.ownExePath();
  if (pathFileExist(pathJoin(drive, kOlderDeviceMarker))) {
    const std::string argument = kExtractPrefix + drive + "/data";
    logWrite('I', kTag, "extract old version client:%s %s", own.c_str(), argument.c_str());
    // This id is not kept either, so an unplug leaves the extraction running. Only a successful
    // start records the time that addDevice checks at the next arrival.
    if (hooks.startProcess(own, getCurrentDir(), {argument}) == 0) {
      launchTimeMs_ = 0;
      postEvent(LoaderEvet::EVENT_APP_LAUNCH_FAILED);
    } else {
      launchTimeMs_ = getTickMs();
    }
    return;
  }

  const std::string driveConfig = pathJoin(drive, "config");
  // readLauncherExecute gives only plain file names, so the result stays directly in the drive's
  // top folder; without a config it is Brellium.exe.
  const std::string driveLauncher = pathJoin(drive, readLauncherExecute(driveConfig));
  const std::string ownVersion = hooks.fileVersion(own);
  const bool trusted = isTrustedDriveLauncher(driveLauncher, driveConfig);
  // A rejected launcher gets an empty version, which sends the choice below to this daemon's own
  // upgrade process.
  const std::string driveVersion = trusted ? hooks.fileVersion(driveLauncher) : std::string();

  // The next start overwrites upgradePid_, so an earlier process has to be stopped while its id is
  // still known.
  if (upgradePid_ != 0 && killChildProcess(upgradePid_)) {
    logWrite('I', kTag, "stop earlier upgrade process %u", upgradePid_);
  }
  upgradePid_ = 0;

  if (!driveVersion.empty() && versionLess(ownVersion, driveVersion)) {
    writeLauncherConfig();
    logWrite('I', kTag, "upgrade loader version, current:%s, newversion:%s", ownVersion.c_str(), driveVersion.c_str());
    // A newer launcher that does not start leaves this daemon serving the plug with its own upgrade process.
    if (handOverTo(driveLauncher)) return;
  } else {
    logWrite('I', kTag, "not need upgrade loader. %s %s", ownVersion.c_str(), driveVersion.c_str());
  }
  startUpgradeProcess();
}

void LoaderLogic::startUpgradeProcess() {
  const std::string own = launcherHooks().ownExePath();
  // Callers hold mutex_, which guards upgradePid_.
  upgradePid_ = launcherHooks().startProcess(own, pathDirName(own), {"upgradeapp"});
  if (upgradePid_ == 0) logWrite('E', kTag, "create failed! %d", errno);
}

bool LoaderLogic::handOverTo(const std::string& path) {
  // An earlier hand-over that gave up has left its thread's locked part (see waitForHandOver).
  if (handOver_.joinable()) handOver_.join();
  // The newer launcher's daemon must find the lock free; it is taken back when the start fails.
  releaseDaemonMutex();
  upgradePid_ = launcherHooks().startProcess(path, "", {});
  if (upgradePid_ == 0) {
    logWrite('E', kTag, "create failed! %d", errno);
    // If the lock cannot be taken back, the daemon still goes on, just without it.
    if (!acquireDaemonMutex()) logWrite('W', kTag, "daemon lock could not be taken back");
    return false;
  }
  // Set before the thread exists, since the thread clears it. In the other order a quick thread
  // could clear it first, and the late set would block every further launch.
  handingOver_ = true;
  handOver_ = std::thread([this] {
    runGuarded("HandOver", [this] { waitForHandOver(); });
    handingOver_ = false;
  });
  return true;
}

void LoaderLogic::waitForHandOver() {
  setCurrentThreadName("HandOver");
  // This daemon ends only once the newer one runs, so a device is never left without a daemon.
  const std::int64_t deadline = getTickMs() + kHandOverTimeoutMs;
  while (!daemonMutexHeldElsewhere() && getTickMs() < deadline) {
    if (!pause(kHandOverPollMs)) {
      // A stop ends the wait without taking the daemon lock back.
      handingOver_ = false;
      return;
    }
  }
  // Decided under the launcher's lock while handingOver_ still holds, so no launch runs between
  // the check and the decision and handOverTo never joins this thread while it waits for the lock.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  bool newerRuns = daemonMutexHeldElsewhere();
  // The newer launcher may take the lock between the look above and this attempt, so a failed
  // attempt is followed by a second look. If that finds no other holder, this daemon goes on
  // without the lock.
  if (!newerRuns && !acquireDaemonMutex()) newerRuns = daemonMutexHeldElsewhere();
  if (newerRuns) {
    logWrite('I', kTag, "newer launcher holds the daemon lock; stop this daemon");
    // Set before handingOver_ is cleared, so at least one of the two flags that make launch skip
    // is set throughout.
    handedOver_ = true;
    handingOver_ = false;
    launcherHooks().stopDaemon();
    return;
  }
  logWrite('W', kTag, "newer launcher did not take over within %lld ms; this daemon goes on",
           static_cast<long long>(kHandOverTimeoutMs));
  handingOver_ = false;
  // launch skips while a hand-over is pending, so a drive plugged in again meanwhile sits in
  // LOADING with nothing started for it. In any other state, or with no device, there is nothing
  // to start.
  if (!devices_.empty() && machine_.state() == LoaderState::STATE_LOADING) startUpgradeProcess();
}

void LoaderLogic::stopUpgradeProcess() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // After a hand-over start the id is that of the drive's launcher, so an unplug during the wait
  // stops that process.
  if (upgradePid_ != 0 && childProcessRunning(upgradePid_)) {
    logWrite('I', kTag, "dev disconnected, stop upgrade process %u", upgradePid_);
    killChildProcess(upgradePid_);
    logWrite('I', kTag, "stop upgrade process %u finish", upgradePid_);
  }
  upgradePid_ = 0;
}

void LoaderLogic::watchAppProcess() {
  setCurrentThreadName("AppWatch");
  const LauncherHooks& hooks = launcherHooks();
  const std::string ownSession = hooks.processSession(static_cast<std::uint32_t>(::getpid()));
  // Without an own session to compare with, the sharing application is accepted from any session.
  if (ownSession.empty()) logWrite('W', kTag, "get Current SessionId failed! %d", errno);
  std::uint32_t lastSeen = 0;
  // Looks once a second for as long as the daemon runs: the watch keeps what makes a look cheap.
  ProcessNameWatch sharingApps;
  for (;;) {
    // An ended upgrade process's id is dropped at once, before it can be reused.
    upgradeProcessId();
    const std::vector<std::uint32_t> apps = sharingApps.find(sharingAppNames(), true);
    int waitMs = 1000;
    // With two or more instances no event is posted and lastSeen is kept. If process 977 replaces
    // 412 and both run for a moment, the next look in 500 ms decides once one is left.
    if (apps.size() >= 2) {
      waitMs = 500;
    } else if (apps.empty()) {
      // Posted only after an instance was seen, so a daemon that starts while no application runs
      // reports no exit.
      if (lastSeen > 0) postEvent(LoaderEvet::EVENT_APP_EXIT);
      lastSeen = 0;
    } else {
      const std::string session = hooks.processSession(apps.front());
      if (session.empty()) {
        logWrite('W', kTag, "ProcessIdToSessionId failed! pid:%u, %d", apps.front(), errno);
        // The id may belong to a process that is just ending, so nothing is concluded from it and
        // the look is repeated soon.
        waitMs = 100;
      } else if (ownSession.empty() || session == ownSession) {
        // Posted once for each new id. When 412 gives way to 977 between two looks, APP_LAUNCHED
        // comes without an APP_EXIT: RUNNING only logs it, while EXITING returns to RUNNING. An
        // application in another session changes nothing here.
        if (lastSeen != apps.front()) postEvent(LoaderEvet::EVENT_APP_LAUNCHED);
        lastSeen = apps.front();
      }
    }
    if (!pause(waitMs)) return;
  }
}

// --- Daemon entry points -------------------------------------------------------------------------

void startLauncher() {
  LoaderLogic::instance().start();
  // The scan comes after start so that the machine and the drive callback are in place for a
  // device that is already plugged in.
  if (launcherHooks().scanDeviceDrives) launcherHooks().scanDeviceDrives();
}

// Blocks until both threads have ended, so it must not be called from either of them.
void stopLauncher() { LoaderLogic::instance().stop(); }
