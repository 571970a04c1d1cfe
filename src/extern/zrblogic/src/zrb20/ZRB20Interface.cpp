// Start and stop of the device link library, its device events, and the loader's two callbacks.
#include "zrb20/ZRB20Interface.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "foundation/app_folders.h"
#include "foundation/log.h"
#include "foundation/properties.h"
#include "foundation/task_queue.h"
#include "foundation/task_thread.h"
#include "gadget/gbase.h"
#include "gadget/gevent.h"
#include "gadget/glog.h"
#include "gadget/gmisc.h"
#include "net/socket.h"
#include "zrb20/zrb20_socket_interface.h"
#include "zrb20/zrb20_state.h"

namespace zrb20 {

namespace {

// Pause between failed gbase_init() attempts; a stop request cuts it short.
constexpr int kRetryWaitMs = 1000;
// Used when the property "dev_timeout" is not set; a set value of 0 or less turns the grace period
// off.
constexpr int kDefaultGraceMs = 3000;
constexpr int kLoginPort = 64301;
constexpr int kTlsLoginPort = 64305;

// State of the link that outlives single starts. Each mutex guards the plain fields below it,
// while the atomics are read and written without a lock. Calls that may wait for another thread,
// such as stop() and quit(), are made with these locks released.
struct Interface {
  std::recursive_mutex lock;  // initThread, socketsDisabled writes
  std::shared_ptr<IThreadImpl> initThread;

  std::mutex queueLock;
  std::shared_ptr<ITaskQueue> ownTaskQueue;

  // The grace timer: its id on the shared queue and the period it belongs to, so that a timer
  // task left over from an ended period does nothing.
  std::mutex timerLock;
  // 0 means that no timer is armed.
  std::int64_t reconnectTimerId = 0;
  std::uint64_t gracePeriod = 0;

  std::atomic<ZRB20ConnectCallback> connectCallback{nullptr};
  std::atomic<ZRB20NetCallback> netCallback{nullptr};
  // Set after a successful registration and exchanged back to false on stop, so each registration
  // is cancelled once.
  std::atomic<bool> listenerRegistered{false};
};

// Never destroyed: the library's threads may deliver events while the process exits.
Interface& iface() {
  static Interface* instance = new Interface;
  return *instance;
}

// Ends any grace period with its timer, so that nothing of it reaches a later start or a loader
// that has stopped.
void endGracePeriod() {
  Interface& state = iface();
  std::lock_guard<std::mutex> guard(state.timerLock);
  // A timer task that is already running cannot be cancelled any more; the new number makes it
  // return without reporting a disconnect.
  ++state.gracePeriod;
  getSharedTaskQueue()->cancelTimer(state.reconnectTimerId);
  state.reconnectTimerId = 0;
  flags().waitingReconnect = false;
}

// Runs the callback as a task of the shared queue, not on the thread that delivered the event. The
// value is fixed now, so a later change of state does not alter what this call reports.
void postCallback(void (*callback)(bool), bool value, int line) {
  if (!callback) return;
  getSharedTaskQueue()->post([callback, value] { callback(value); }, __FILE__, line);
}

void reconnectTimeout(std::uint64_t period, ZRB20ConnectCallback callback);

// Starts a grace period, or reports the loss at once when there is none. A further disconnect
// during the period does not extend it: with 3000 ms, a drop at 0 and another at 1000 still time
// out at 3000.
void onDisconnect() {
  Interface& state = iface();
  InterfaceFlags& f = flags();
  {
    std::lock_guard<std::mutex> guard(state.timerLock);
    if (f.waitingReconnect || state.reconnectTimerId != 0) {
      logWrite('D', kTag, "wait device reconnect");
      return;
    }
  }
  const int timeout = getPropertyInt("dev_timeout", kDefaultGraceMs);
  // After a factory reset the grace period is skipped, whatever its length.
  if (timeout > 0 && !f.factoryResetDone) {
    std::lock_guard<std::mutex> guard(state.timerLock);
    f.waitingReconnect = true;
    // The lock was free while the property was read, so another disconnect may have armed the
    // timer meanwhile.
    if (state.reconnectTimerId != 0) return;
    logWrite('D', kTag, "wait device reconnect, time:%d", timeout);
    // The task carries the number of its own period. If the counter goes from 4 to 5 here, the
    // task holds 5; a reconnect makes it 6, and a late task then sees 5 != 6 and returns.
    const std::uint64_t period = ++state.gracePeriod;
    const ZRB20ConnectCallback callback = state.connectCallback.load();
    // Started under the lock, so a timeout that fires at once waits in reconnectTimeout() until
    // this block is finished. deviceUp stays true during the wait.
    getSharedTaskQueue()->startTimer(
        state.reconnectTimerId, [period, callback] { reconnectTimeout(period, callback); }, timeout, true,
        __FILE__, __LINE__);
    return;
  }
  // Also reached with a positive timeout when factoryResetDone is set.
  logWrite('D', kTag, "wait dev timeout is 0, Exit immediately");
  f.deviceUp = false;
  postCallback(state.connectCallback.load(), false, __LINE__);
}

// Ends a grace period that the device did not come back within.
void reconnectTimeout(std::uint64_t period, ZRB20ConnectCallback callback) {
  Interface& state = iface();
  InterfaceFlags& f = flags();
  {
    std::lock_guard<std::mutex> guard(state.timerLock);
    if (period != state.gracePeriod) return;  // a reconnect ended this period already
    getSharedTaskQueue()->cancelTimer(state.reconnectTimerId);
    state.reconnectTimerId = 0;
    if (!f.waitingReconnect) return;
  }
  logWrite('D', kTag, "wait device reconnect timeout.");
  f.deviceUp = false;
  // Called directly, since this is already a queue task, and after timerLock is released: the
  // mutex is not recursive, so a callback that stops the library would otherwise deadlock in
  // endGracePeriod().
  if (callback) callback(false);
}

// Sorts a connect event into three cases: a return during the grace period, a repeat after the
// device was set up, and the first connect since initZRB20(). Only the last one stores the port
// and calls the loader.
void onConnect() {
  Interface& state = iface();
  InterfaceFlags& f = flags();
  {
    std::lock_guard<std::mutex> guard(state.timerLock);
    if (f.waitingReconnect) {
      // Back within the grace period: as if never gone. The period's timer goes too, so that a
      // later drop starts a fresh period of its own.
      f.waitingReconnect = false;
      ++state.gracePeriod;
      getSharedTaskQueue()->cancelTimer(state.reconnectTimerId);
      state.reconnectTimerId = 0;
      logWrite('D', kTag, "wait dev reconnect, skip GG_EVENTID_SYS_CONNECT");
      return;
    }
  }
  // initZRB20() clears this flag, so a repeated event does not run the setup below again.
  if (f.deviceInitialised) {
    logWrite('D', kTag, "dev has init, skip GG_EVENTID_SYS_CONNECT");
    return;
  }
  f.deviceInitialised = true;
  f.deviceUp = true;
  setPropertyInt("USB_errorcode", 0);

  char hardware[32] = {};
  // The comparison includes the dot: "270.1" matches and "2701" does not. A failed version call
  // leaves the flag false.
  f.isHw270 = gmisc_hwver(0, hardware) == 0 && std::strncmp(hardware, "270.", 4) == 0;

  // Posted first, so "mainport" is stored before the loader hears of the device. The decision and
  // the store go together, so a decision taken meanwhile on another thread is not overwritten.
  getSharedTaskQueue()->post(
      [] {
        std::lock_guard<std::recursive_mutex> guard(mainPortLock());
        setPropertyInt("mainport", getZRB20Port(IsSupportTLS() ? kTlsLoginPort : kLoginPort));
      },
      __FILE__, __LINE__);

  // The exchange lets the cached network state be replayed once per start; later network events
  // then go straight to the callback.
  if (f.firstConnectPending.exchange(false)) {
    if (f.netEventCached) {
      f.networkUp = f.cachedNetConnected.load();
      if (ZRB20NetCallback callback = state.netCallback.load()) {
        // Reads networkUp when the task runs, so a change after posting is what the loader sees,
        // unlike the fixed value of postCallback().
        getSharedTaskQueue()->post([callback] { callback(flags().networkUp.load()); }, __FILE__, __LINE__);
      }
    }
    f.netEventCached = false;
  }
  postCallback(state.connectCallback.load(), true, __LINE__);
}

// Holds network events back until the device's first connect. Only the latest is kept: connected
// followed by disconnected is replayed as a single false.
void onNetwork(bool connected) {
  InterfaceFlags& f = flags();
  if (f.firstConnectPending && !f.deviceUp) {
    f.netEventCached = true;
    f.cachedNetConnected = connected;
    logWrite('D', kTag, "device not connect, cache net msg, connectd:%d", connected ? 1 : 0);
    return;
  }
  f.networkUp = connected;
  // A disconnect leaves the stored code as it is.
  if (connected) setPropertyInt("WIFI_errorcode", 0);
  postCallback(iface().netCallback.load(), connected, __LINE__);
}

}  // namespace

void zrb20EventCallback(void* /*context*/, const gbase_evt* event) {
  // data1 packs two 16-bit values: 0x00020005 gives value1 5 and value2 2.
  const std::uint32_t value1 = event->data1 & 0xFFFF;
  const std::uint32_t value2 = event->data1 >> 16;
  const std::uint32_t value3 = event->data2;
  const char* name = zrb20EventName(event->id);
  if (value3 > 0) {
    logWrite('D', kTag, "zrb20 dev:%d event:%s, %d %d %d %d", static_cast<int>(event->device), name,
             static_cast<int>(event->id), static_cast<int>(value1), static_cast<int>(value2),
             static_cast<int>(value3));
  } else {
    logWrite('D', kTag, "zrb20 dev:%d event:%s %d %d %d", static_cast<int>(event->device), name,
             static_cast<int>(event->id), static_cast<int>(value1), static_cast<int>(value2));
  }
  // Events of other devices are logged but change no state.
  if (event->device != 0) return;
  switch (event->id) {
    case GG_EVENTID_SYS_DISCONNECT:
      onDisconnect();
      break;
    case GG_EVENTID_SYS_CONNECT:
      onConnect();
      break;
    case GG_EVENTID_NET_DISCONNECT:
    case GG_EVENTID_NET_CONNECTED:
      onNetwork(event->id == GG_EVENTID_NET_CONNECTED);
      break;
    default:
      break;
  }
}

namespace {

// Tries gbase_init() until it succeeds or a stop is requested, then registers the event listener.
// Device events can change the state only from that point on.
void zrb20InitThread(IThreadShadow* self) {
  setCurrentThreadName("zrb20InitThread");
  gbase_log_set(0, 7);
  const std::string path = getLogDir() + "/zrb20.log";
  gbase_log_open(3, path.c_str());
  InterfaceFlags& f = flags();
  while (!f.stopRequested && !self->isStopping()) {
    logWrite('D', kTag, "call gbase_init...");
    const int result = gbase_init();
    // Set after the first attempt whatever its result, so it does not mean that the library is up.
    f.initTried = true;
    logWrite('D', kTag, "call gbase_init [%d]", result);
    if (result == 0) {
      logWrite('D', kTag, "gbase_init success %d!", result);
      const int registered = gbase_evt_register(zrb20EventCallback, nullptr);
      if (registered == 0) {
        iface().listenerRegistered = true;
        logWrite('D', kTag, "gbase_evt_register success %d!", registered);
      } else {
        logWrite('D', kTag, "gbase_evt_register falied! %d!", registered);
      }
      // Leaves the loop even when the registration failed; only gbase_init() is retried.
      break;
    }
    logWrite('D', kTag, "gbase_init failed! %d", result);
    // The predicate ends the wait early once uninitZRB20() has set stopRequested.
    self->wait([&f] { return f.stopRequested.load(); }, kRetryWaitMs);
  }
  logWrite('D', kTag, "init zrb20 driver finish.");
  getZRB20Version();
}

}  // namespace

// Never deleted, like iface(), because event threads may still read the flags at exit.
InterfaceFlags& flags() {
  static InterfaceFlags* instance = new InterfaceFlags;
  return *instance;
}

std::recursive_mutex& mainPortLock() {
  static std::recursive_mutex* lock = new std::recursive_mutex;
  return *lock;
}

// Returns a shared reference taken under the lock, so the queue object outlives a concurrent stop
// for as long as the caller holds it. Null before the first start and after a stop.
std::shared_ptr<ITaskQueue> ownTaskQueue() {
  Interface& state = iface();
  std::lock_guard<std::mutex> guard(state.queueLock);
  return state.ownTaskQueue;
}

}  // namespace zrb20

using zrb20::flags;
using zrb20::iface;
using zrb20::mainPortLock;
using zrb20::kTag;

// Resets the per-start state, replaces the own queue and starts the init thread. It returns true
// without waiting for gbase_init(); the device is announced later through the connect callback.
bool initZRB20() {
  zrb20::InterfaceFlags& f = flags();
  zrb20::Interface& state = iface();
  zrb20::endGracePeriod();
  f.firstConnectPending = true;
  f.netEventCached = false;
  f.cachedNetConnected = false;
  f.deviceInitialised = false;
  f.factoryResetDone = false;

  std::shared_ptr<ITaskQueue> previous;
  {
    std::shared_ptr<ITaskQueue> queue = createTaskQueue(true, "zrb20");
    std::lock_guard<std::mutex> guard(state.queueLock);
    previous = std::exchange(state.ownTaskQueue, std::move(queue));
  }
  // Quit after queueLock is released, so a task of the old queue that calls ownTaskQueue() is not
  // blocked by this thread.
  if (previous) previous->quit();

  check_dev_base_info();

  // Set before the init thread starts, so the socket interface is in place when the first connect
  // event arrives.
  if (getPropertyBool("use_zrb20", true)) setDefaultSocketInterface(std::make_shared<ZRB20SocketInterface>());

  std::lock_guard<std::recursive_mutex> guard(state.lock);
  // A second start without a stop between keeps the existing thread, even if its function has
  // already returned.
  if (!state.initThread) {
    f.deviceUp = false;
    f.stopRequested = false;
    state.initThread = IThreadImpl::create(zrb20::zrb20InitThread, "zrb20InitThread");
    state.initThread->start();
  }
  return true;
}

// Undoes a start in order: the grace timer, the own queue, the init thread, then the listener.
// Joining the thread before looking at listenerRegistered matters, since the thread may still be
// registering the listener.
void uninitZRB20() {
  zrb20::InterfaceFlags& f = flags();
  zrb20::Interface& state = iface();
  zrb20::endGracePeriod();
  std::shared_ptr<ITaskQueue> queue;
  {
    std::lock_guard<std::mutex> guard(state.queueLock);
    queue = std::move(state.ownTaskQueue);
    state.ownTaskQueue.reset();
  }
  if (queue) queue->quit();

  std::shared_ptr<IThreadImpl> thread;
  {
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    // Set before stop(), so the retry loop sees the request when it wakes.
    f.stopRequested = true;
    thread = state.initThread;
  }
  if (thread) thread->stop();  // wakes the retry wait and joins, without the lock
  {
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    state.initThread.reset();
    // Whether or not the device is up: a listener left behind would see every event twice after
    // the next start.
    if (state.listenerRegistered.exchange(false)) {
      logWrite('D', kTag, "gbase_evt_canceler...");
      gbase_evt_canceler(zrb20::zrb20EventCallback);
      logWrite('D', kTag, "gbase_evt_canceler ok.");
    }
    f.initTried = false;
    f.deviceUp = false;
    // Cleared only after the join; earlier, the old thread could miss the request and go on
    // retrying.
    f.stopRequested = false;
  }
}

void disableZRB20Socket() {
  std::lock_guard<std::recursive_mutex> guard(iface().lock);
  // Neither initZRB20() nor uninitZRB20() resets this flag, so it survives a restart.
  flags().socketsDisabled = true;
}

void endZRB20Calls() {
  logWrite('D', kTag, "end device calls");
  gbase_stop_begin();
}

// A callback set while the device is already up still hears of it, through a posted call with
// true. Null removes the callback, but calls already posted keep the old pointer.
void setZRB20ConnectCallback(ZRB20ConnectCallback callback) {
  if (flags().deviceUp && callback) zrb20::postCallback(callback, true, __LINE__);
  iface().connectCallback = callback;
}

void setZRB20NetCallback(ZRB20NetCallback callback) {
  // Only an existing network is reported to a new callback; a network that is down causes no call.
  if (flags().networkUp && callback) zrb20::postCallback(callback, true, __LINE__);
  iface().netCallback = callback;
}

bool isZRB20AwaitingReconnect() { return zrb20::awaitingReconnect(); }

// An unknown id yields an empty string and not null, so the event log can print the result with
// %s.
const char* zrb20EventName(std::uint32_t id) {
  switch (id) {
    case 1: return "GG_EVENTID_SYS_REBOOTING";
    case 2: return "GG_EVENTID_SYS_DISCONNECT";
    case 3: return "GG_EVENTID_SYS_CONNECT";
    case 10: return "GG_EVENTID_NET_DISCONNECT";
    case 11: return "GG_EVENTID_NET_CONNECTED";
    case 20: return "GG_EVENTID_ROM_START";
    case 21: return "GG_EVENTID_ROM_CHECK";
    case 22: return "GG_EVENTID_ROM_INSTALL";
    case 30: return "GG_EVENTID_KEYPAD";
    case 50: return "GG_EVENTID_BYODMODE_OPEN";
    case 51: return "GG_EVENTID_BYODMODE_CLOSE";
    case 52: return "GG_EVENTID_BYODMODE_DISABLE";
    case 53: return "GG_EVENTID_BYODMODE_UNSUPPORT";
    case 256: return "GG_EVENTID_USB_SEND_ERR";
    case 257: return "GG_EVENTID_USB_SUB_TIMEOUT";
    case 258: return "GG_EVENTID_USB_RES_TIMEOUT";
    case 0x10100: return "GG_EVENTID_SOK_CREATE_ERR";
    default: return "";
  }
}
