#include "loader/upgrade_app.h"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "foundation/app_folders.h"
#include "foundation/clock.h"
#include "foundation/log.h"
#include "foundation/named_objects.h"
#include "foundation/paths.h"
#include "foundation/process_control.h"
#include "foundation/properties.h"
#include "foundation/task_thread.h"
#include "loader/leftover_sweep.h"
#include "loader/loader_events.h"
#include "loader/loader_steps.h"
#include "loader/packages.h"
#include "loader/upgrade_session.h"
#include "thrift/download_progress.h"

namespace {

constexpr int kFirstWaitMs = 15000;
constexpr int kDefaultLoginPort = 0;

// The role's state. The lock guards every field; every change of a flag wakes all waiters.
struct UpgradeRole {
  std::mutex mutex;
  std::condition_variable cond;
  bool exiting = false;
  bool deviceConnected = false;
  bool hostReachable = false;
  // Bumped whenever a new worker replaces the old one: the old worker's waits end on it.
  std::uint64_t workerGeneration = 0;
  std::shared_ptr<std::thread> worker;
  std::shared_ptr<ClientSoftwareDownloader> session;
  // Cross-process mutexes; touched only by the main thread.
  std::shared_ptr<IMutex> startMutex;
  std::shared_ptr<IMutex> installMutex;
};

UpgradeRole& role() {
  static UpgradeRole state;
  return state;
}

// The generation of the worker running on this thread (0 on other threads).
thread_local std::uint64_t t_workerGeneration = 0;

// True once this thread's worker must end: the role is exiting or a newer worker replaced it.
// Called with the role's lock held.
bool workerMustEnd(const UpgradeRole& state) {
  return state.exiting || (t_workerGeneration != 0 && t_workerGeneration != state.workerGeneration);
}


bool waitRoleFlag(bool UpgradeRole::*flag, int ms) {
  UpgradeRole& state = role();
  std::unique_lock<std::mutex> lock(state.mutex);
  foundation::waitFor(lock, state.cond, ms > 0 ? ms : -1,
                      [&state, flag] { return state.*flag || workerMustEnd(state); });
  return state.*flag && !workerMustEnd(state);
}

void setRoleFlag(bool UpgradeRole::*flag, bool value) {
  UpgradeRole& state = role();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.*flag = value;
  state.cond.notify_all();
}

void launchApplication(ClientSoftwareDownloader& session) {
  const std::string installDir = session.getInstallDir();
  const std::string program = getPropertyBool("need_use_new_pclient", false)
                                  ? pathJoin(installDir, "bin", getNewAppExeName())
                                  : pathJoin(installDir, getAppExeName());
  notifyLoaderEvent(LoaderEvent::launch, WorkState::start);
  markLaunchTarget(program);  // a missing program fails just below, with the system's reason
  const std::uint32_t pid = launchProcess(program, installDir, {});
  const int launchError = errno;
  logWrite('I', "INSTALL", "create process:%s, workdir:%s, pid:%d", program.c_str(), installDir.c_str(),
           static_cast<int>(pid));
  if (pid != 0) {
    notifyLoaderEvent(LoaderEvent::launch, WorkState::sucess);
  } else {
    logWrite('I', "INSTALL", "create process failed! err:%d", launchError);
    notifyLoaderEvent(LoaderEvent::launch, WorkState::failed);
  }
  notifyLoaderEvent(LoaderEvent::loaderexit, WorkState::none);
}

// Something threw out of a step: the session ends with a failure the window can show, instead of
// taking the process down or leaving the window waiting.
void reportWorkerFailure(const char* what) {
  logWrite('E', "INSTALL", "upgrade worker failed: %s", what);
  const std::shared_ptr<ClientSoftwareDownloader> session = currentUpgradeSession();
  if (!session) {
    notifyLoaderEvent(LoaderEvent::connect, WorkState::failed);
    return;
  }
  session->setError(session_error::kRpcFailed);
  postSessionError(session_error::kRpcFailed, session->inFirmwarePhase());
}

void runUpgradeSession(bool retry) {
  DownloadProgress::reset();
  std::shared_ptr<ClientSoftwareDownloader> session;
  std::shared_ptr<ClientSoftwareDownloader> previous;
  {
    UpgradeRole& state = role();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Checked under the lock that the exit hook and a new worker take to cancel the session: a
    // session made here is always one they will see.
    if (workerMustEnd(state)) return;
    UpgradePhase phase = UpgradePhase::none;
    previous = std::move(state.session);
    if (previous) phase = previous->getPhase();
    session = std::make_shared<ClientSoftwareDownloader>(getPropertyString("server", ""),
                                                         getPropertyInt("mainport", kDefaultLoginPort));
    if (retry) session->setPhase(phase);
    const std::string installDir = getAppDir();
    logWrite('I', "INSTALL", "install dir:%s", installDir.c_str());
    session->setInstallDir(installDir);
    state.session = session;
  }
  if (previous) previous->cancel();

  bool ok = session->loginAndUpgrade();
  if (!ok && !session->isCancelled() && isRetryableError(session->getError())) {
    // The flag is up before the failure is posted, so whoever gets the event sees the retry.
    session->setRetrying(true);
    postSessionError(session->getError(), session->inFirmwarePhase());
    ok = session->retryLoginAndUpgrade();
    session->setRetrying(false);
  }
  const bool cancelledFromOutside = session->isCancelled();
  session->cancel();
  if (!ok) {
    if (cancelledFromOutside) session->setError(session_error::kCancelled);
    postSessionError(session->getError(), session->inFirmwarePhase());
    return;
  }
  if (session->getPhase() == UpgradePhase::firmware) {
    logWrite('I', "INSTALL", "wait upgrade finish.");
    // The device restarts into its new firmware: report its disconnect at once.
    setPropertyInt("dev_timeout", 0);
    return;
  }
  launchApplication(*session);
}

void runWorker(bool retry) {
  LoaderSteps& steps = loaderSteps();
  notifyLoaderEvent(LoaderEvent::connect, WorkState::start);

  if (!waitDeviceConnected(kFirstWaitMs)) {
    if (upgradeWorkerMustEnd()) return;
    notifyLoaderEvent(LoaderEvent::connect, WorkState::failed);
    if (!waitDeviceConnected(0)) return;
  }
  steps.checkUpgrade();
  if (upgradeWorkerMustEnd()) return;

  if (!waitHostReachable(kFirstWaitMs)) {
    if (upgradeWorkerMustEnd()) return;
    notifyLoaderEvent(LoaderEvent::connect, WorkState::failed);
    if (!waitHostReachable(0)) return;
  }
  steps.checkControllerCapabilities();
  logWrite('I', "INSTALL", "SupportTLS: %d", steps.isSupportTLS() ? 1 : 0);
  runUpgradeSession(retry);
}

void upgradeWorker(bool retry, std::uint64_t generation) {
  setCurrentThreadName("upgrade");
  t_workerGeneration = generation;
  try {
    runWorker(retry);
  } catch (const std::exception& e) {
    reportWorkerFailure(e.what());
  } catch (...) {
    reportWorkerFailure("unknown exception");
  }
}

}  // namespace

bool upgradeWorkerMustEnd() {
  UpgradeRole& state = role();
  std::lock_guard<std::mutex> lock(state.mutex);
  return workerMustEnd(state);
}

bool upgradeWorkerPause(int ms) {
  UpgradeRole& state = role();
  std::unique_lock<std::mutex> lock(state.mutex);
  return foundation::waitFor(lock, state.cond, ms > 0 ? ms : -1, [&state] { return workerMustEnd(state); });
}

bool waitDeviceConnected(int ms) { return waitRoleFlag(&UpgradeRole::deviceConnected, ms); }

bool waitHostReachable(int ms) { return waitRoleFlag(&UpgradeRole::hostReachable, ms); }

void onDeviceConnectChanged(bool up) {
  setRoleFlag(&UpgradeRole::deviceConnected, up);
  if (!up) {
    logWrite('I', "INSTALL", "device disconnected, exit");
    notifyLoaderEvent(LoaderEvent::loaderexit, WorkState::none);
  }
}

void onDeviceNetworkChanged(bool up) { setRoleFlag(&UpgradeRole::hostReachable, up); }

bool startUpgradeApp(bool withDeviceLink) {
  if (!findProcessesByName(getAppExeName(), false).empty()) {
    logWrite('I', "RPC", "App Running, skip");
    return false;
  }
  if (!findProcessesByName(getNewAppExeName(), false).empty()) {
    logWrite('I', "RPC", "New App Running, skip");
    return false;
  }
  LoaderSteps& steps = loaderSteps();
  setSessionEventListener(steps.onLoaderEventLed);

  UpgradeRole& state = role();
  state.installMutex = createNamedMutex("install");
  if (!state.installMutex || !state.installMutex->isCreatedNew()) {
    logWrite('I', "RPC", "install is running. exit......");
    notifyLoaderEvent(LoaderEvent::loaderexit, WorkState::none);
    return false;
  }
  state.startMutex = createPlainMutex("start", true);
  // Before anything is checked, downloaded or started: an install that an earlier run left half
  // done is finished or undone, and what it left is removed.
  cleanUpAfterEarlierRuns();

  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.exiting) return false;
  }
  // Posted outside the role's lock: a listener may call back into the role. Only this (main)
  // thread sets the exit flag, so it cannot change in between.
  notifyLoaderEvent(LoaderEvent::connect, WorkState::start);
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (withDeviceLink) {
      state.hostReachable = false;
      steps.setDeviceNetCallback(onDeviceNetworkChanged);
      steps.setDeviceConnectCallback(onDeviceConnectChanged);
      setPropertyBool("use_zrb20", true);
      steps.initDeviceLink();
    } else {
      // Without the device link nothing would ever report the device: count it as present.
      state.hostReachable = true;
      state.deviceConnected = true;
    }
  }
  startUpgradeWorker(false);
  return true;
}

void startUpgradeWorker(bool retry) {
  UpgradeRole& state = role();
  std::shared_ptr<std::thread> oldWorker;
  std::shared_ptr<ClientSoftwareDownloader> session;
  std::uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.exiting) return;
    if (state.worker && state.worker->get_id() == std::this_thread::get_id()) {
      // The worker cannot wait for itself to end.
      logWrite('W', "INSTALL", "upgrade restart from the worker itself ignored");
      return;
    }
    session = state.session;
    oldWorker = std::move(state.worker);
    generation = ++state.workerGeneration;
    state.cond.notify_all();
  }
  // The generation is bumped first: a session the old worker makes from now on is never started.
  if (session) session->cancel();
  if (oldWorker && oldWorker->joinable()) oldWorker->join();
  // Only the main thread starts workers and runs the exit hook, so the slot is still free.
  std::shared_ptr<std::thread> worker;
  try {
    worker = std::make_shared<std::thread>(upgradeWorker, retry, generation);
  } catch (const std::system_error& e) {
    logWrite('E', "INSTALL", "cannot start the upgrade worker: %s", e.what());
    return;
  }
  std::lock_guard<std::mutex> lock(state.mutex);
  state.worker = std::move(worker);
}

void stopUpgradeApp() {
  UpgradeRole& state = role();
  if (state.startMutex) state.startMutex->unlock();
  if (state.installMutex) {
    state.installMutex->close();
    state.installMutex.reset();
  }
  std::shared_ptr<std::thread> worker;
  std::shared_ptr<ClientSoftwareDownloader> session;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.exiting) return;
    state.exiting = true;
    session = state.session;
    worker = std::move(state.worker);
    state.cond.notify_all();
  }
  // Stopping a download may wait for its transport: never under the role's lock.
  if (session) session->cancel();
  LoaderSteps& steps = loaderSteps();
  steps.disableDeviceLinkSockets();
  // A device call holds the worker until its own time-out: a pull's open alone waits 5 s.
  steps.endDeviceLinkCalls();
  if (worker && worker->joinable()) worker->join();
  steps.uninitDeviceLink();
}

void retryUpgrade() {
  try {
    startUpgradeWorker(true);
  } catch (const std::exception& e) {
    logWrite('E', "INSTALL", "retry failed: %s", e.what());
  }
}

std::shared_ptr<ClientSoftwareDownloader> currentUpgradeSession() {
  UpgradeRole& state = role();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.session;
}

bool isRetryingUpgrade() {
  try {
    const std::shared_ptr<ClientSoftwareDownloader> session = currentUpgradeSession();
    return session && session->isRetrying();
  } catch (...) {
    return false;
  }
}

void confirmRomUpgrade(bool accept) {
  const std::shared_ptr<ClientSoftwareDownloader> session = currentUpgradeSession();
  if (!session) {
    logWrite('I', "INSTALL", "confirmRomUpgrade action fail. DownloaderInstance is invalid");
    return;
  }
  if (accept) {
    session->acceptUpgrade();
  } else {
    session->rejectUpgrade();
  }
}

bool registerDownloadClient(std::shared_ptr<INetFileClient> client) {
  UpgradeRole& state = role();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.session && state.session->setDownloadClient(std::move(client));
}

namespace {

int connectErrorCode() {
  const int wifi = getPropertyInt("WIFI_errorcode", 0);
  const int usb = getPropertyInt("USB_errorcode", 0);
  const int video = getPropertyInt("video_errorcode", 0);
  logWrite('I', "INSTALL", "getConnectErrorCode: usb:%d wifi:%d video:%d", usb, wifi, video);
  UpgradeRole& state = role();
  std::shared_ptr<ClientSoftwareDownloader> session;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.deviceConnected) return usb != 0 ? usb : kErrorDeviceNotConnected;
    if (!state.hostReachable) return wifi != 0 ? wifi : kErrorHostNotReachable;
    session = state.session;
  }
  if (!session) return kErrorNone;
  return externalErrorCode(session->getError());
}

}  // namespace

int getConnectErrorCode() {
  try {
    return connectErrorCode();
  } catch (...) {
    return kErrorNone;
  }
}
