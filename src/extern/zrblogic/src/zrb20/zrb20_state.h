// The device interface's process-wide state, shared by its source files (not for other modules).
// The flags are independent atomics: the event callback reads and writes them without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/task_queue.h"
#include "gadget/gevent.h"

namespace zrb20 {

struct InterfaceFlags {
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> initTried{false};        // the library start has been tried at least once
  std::atomic<bool> deviceUp{false};         // a device is connected and accepted
  std::atomic<bool> networkUp{false};
  std::atomic<bool> firstConnectPending{false};
  std::atomic<bool> netEventCached{false};   // a network event held back until the first connect
  std::atomic<bool> cachedNetConnected{false};
  std::atomic<bool> socketsDisabled{false};
  std::atomic<bool> isHw270{false};          // hardware version begins with "270."
  std::atomic<bool> waitingReconnect{false};  // a disconnect is in its grace period
  std::atomic<bool> deviceInitialised{false};
  std::atomic<bool> factoryResetDone{false};  // the next disconnect is final at once
};

InterfaceFlags& flags();

// deviceUp and initTried: the device may be talked to.
inline bool deviceReady() { return flags().deviceUp.load() && flags().initTried.load(); }
// The device reported its disconnect and may still come back within its grace period.
inline bool awaitingReconnect() { return flags().waitingReconnect.load() && flags().deviceUp.load(); }

// Held while a TLS decision and the "mainport" that goes with it are taken and stored.
std::recursive_mutex& mainPortLock();

// The interface's own task queue (LED commands); empty when the interface is not started.
std::shared_ptr<ITaskQueue> ownTaskQueue();

// The device event listener (registered with context 0): follows connect, disconnect and network
// events of device 0 and posts the loader's callbacks.
void zrb20EventCallback(void* context, const gbase_evt* event);

// Log tag of the device interface.
inline constexpr const char* kTag = "ZRB20";

}  // namespace zrb20
