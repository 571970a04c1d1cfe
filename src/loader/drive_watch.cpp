#include "loader/drive_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "foundation/clock.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "foundation/task_thread.h"
#include "platform/device_ids.h"
#include "platform/volumes.h"

namespace {

constexpr const char* kTag = "LOADER";
constexpr std::size_t kMaxProductIdText = 512;
constexpr const char* kDeviceMarkers[] = {"ZRB20", "ZRB30", "ZRB31", "Zub"};

bool hasDeviceMarker(const std::string& productIdText) {
  for (const char* marker : kDeviceMarkers) {
    if (productIdText.find(marker) != std::string::npos) return true;
  }
  return false;
}

// The serial must be what a device id's serial part may hold: letters, digits and underscores.
bool isWordText(const std::string& text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

template <std::size_t N>
bool listed(const uint16_t (&ids)[N], int productId) {
  return std::find(std::begin(ids), std::end(ids), productId) != std::end(ids);
}

// A mount on a USB device whose storage product id names the device. Only drives on a USB device
// count, as only removable drives did.
bool isUsbDeviceMount(const platform::volumes::Mount& mount, platform::volumes::Identity& identity) {
  if (!platform::volumes::readIdentity(mount, identity) || !identity.usb) return false;
  return hasDeviceMarker(identity.productIdText.substr(0, kMaxProductIdText));
}

// The longest single wait of the watch thread; a retry due later is simply waited for again.
constexpr std::int64_t kMaxWaitMs = 60000;

// The watch thread and the callback it reports through. Never destroyed: a thread still running
// at exit must not meet a destroyed std::thread.
struct WatchSlot {
  std::mutex lifecycle;  // start and stop; held across the join
  std::mutex callbackMutex;
  DriveCallback callback;  // guarded by callbackMutex
  std::atomic<std::thread::id> threadId{};
  std::atomic<bool> ended{false};  // the thread gave up by itself (its wait failed)
  std::thread thread;
  int stopFd = -1;
  std::unique_ptr<platform::volumes::MountChanges> changes;
};

WatchSlot& slot() {
  static WatchSlot* const instance = new WatchSlot();
  return *instance;
}

void setCallback(DriveCallback callback) {
  WatchSlot& watch = slot();
  std::lock_guard<std::mutex> lock(watch.callbackMutex);
  watch.callback = std::move(callback);
}

DriveCallback currentCallback() {
  WatchSlot& watch = slot();
  std::lock_guard<std::mutex> lock(watch.callbackMutex);
  return watch.callback;
}

// Calls the current callback without holding any lock, so the callback may start or stop
// anything but the watch thread itself.
void report(bool added, const std::string& drive, const std::string& productName) {
  const DriveCallback callback = currentCallback();
  if (!callback) return;
  try {
    callback(added, drive, productName);
  } catch (const std::exception& failure) {
    logWrite('E', kTag, "drive callback failed: %s", failure.what());
  } catch (...) {
    logWrite('E', kTag, "drive callback failed");
  }
}

DriveWatch::Snapshot mountSnapshot() {
  DriveWatch::Snapshot mounts;
  for (platform::volumes::Mount& mount : platform::volumes::listMounts()) {
    mounts[std::move(mount.path)] = std::move(mount.generation);
  }
  return mounts;
}

// True when told to stop; false when its wait failed and it gave up.
bool runWatch(int stopFd, platform::volumes::MountChanges& changes, const DriveWatch::Snapshot& baseline) {
  setCurrentThreadName("DriveWatch");
  DriveWatch watch(report);
  watch.setBaseline(baseline);
  for (;;) {
    const std::int64_t due = watch.msUntilNextRetry();
    const int timeout = due < 0 ? -1 : static_cast<int>(std::min(due, kMaxWaitMs));
    pollfd fds[2] = {{stopFd, POLLIN, 0}, {changes.fd(), changes.events(), 0}};
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      logWrite('E', kTag, "drive watch: poll failed (%d), watch ends", errno);
      return false;
    }
    if (fds[0].revents != 0) return true;
    if (fds[1].revents & POLLNVAL) {
      logWrite('E', kTag, "drive watch: the mount watch is gone, watch ends");
      return false;
    }
    if (fds[1].revents != 0 && changes.consume(fds[1].revents)) watch.update(mountSnapshot());
    watch.runDueRetries();
  }
}

}  // namespace

// Joins the thread (woken first) and drops what it used. Called with the lifecycle lock held.
void endThread(WatchSlot& watch) {
  const std::uint64_t one = 1;
  // An eventfd write of 1 cannot fail short of overflowing the counter, which one stop cannot do.
  (void)!::write(watch.stopFd, &one, sizeof one);
  watch.thread.join();
  watch.threadId.store(std::thread::id());
  watch.ended = false;
  ::close(watch.stopFd);
  watch.stopFd = -1;
  watch.changes.reset();
}

bool startDriveWatch(DriveCallback callback) try {
  WatchSlot& watch = slot();
  // From the callback itself: the thread runs, only the callback changes (taking the lifecycle
  // lock here could wait on a stop that is joining this very thread).
  if (watch.threadId.load() == std::this_thread::get_id()) {
    setCallback(std::move(callback));
    return true;
  }
  std::lock_guard<std::mutex> lifecycle(watch.lifecycle);
  setCallback(std::move(callback));
  if (watch.thread.joinable()) {
    if (!watch.ended) return true;
    endThread(watch);  // a watch that gave up is started afresh
  }

  int error = 0;
  std::unique_ptr<platform::volumes::MountChanges> changes = platform::volumes::watchMountChanges(&error);
  if (!changes) {
    logWrite('E', kTag, "drive watch: cannot watch the mounts (%d)", error);
    return false;
  }
  // Read after the change watch began: a drive mounted from here on is signalled.
  DriveWatch::Snapshot baseline = mountSnapshot();
  const int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd < 0) {
    logWrite('E', kTag, "drive watch: no eventfd (%d)", errno);
    return false;
  }
  platform::volumes::MountChanges& changesRef = *changes;
  try {
    watch.thread = std::thread([&watch, stopFd, &changesRef, baseline = std::move(baseline)] {
      watch.threadId.store(std::this_thread::get_id());
      try {
        if (runWatch(stopFd, changesRef, baseline)) return;
      } catch (const std::exception& failure) {
        logWrite('E', kTag, "drive watch failed (%s), watch ends", failure.what());
      }
      watch.ended = true;
    });
  } catch (const std::system_error& failure) {
    logWrite('E', kTag, "drive watch: no thread (%s)", failure.what());
    ::close(stopFd);
    return false;
  }
  watch.stopFd = stopFd;
  watch.changes = std::move(changes);
  return true;
} catch (const std::exception& failure) {
  logWrite('E', kTag, "drive watch: cannot start (%s)", failure.what());
  return false;
}

void stopDriveWatch() try {
  WatchSlot& watch = slot();
  if (watch.threadId.load() == std::this_thread::get_id()) {
    logWrite('E', kTag, "stopDriveWatch on the drive watch thread refused: it cannot join itself");
    return;
  }
  std::lock_guard<std::mutex> lifecycle(watch.lifecycle);
  setCallback(nullptr);
  if (watch.thread.joinable()) endThread(watch);
} catch (const std::exception& failure) {
  logWrite('E', kTag, "drive watch: stop failed (%s)", failure.what());
}

bool scanDeviceDrives() try {
  if (!currentCallback()) return false;
  for (const platform::volumes::Mount& mount : platform::volumes::listMounts()) {
    platform::volumes::Identity identity;
    if (!isUsbDeviceMount(mount, identity)) continue;
    report(true, mount.path, trimString(identity.productIdText.substr(0, kMaxProductIdText)));
    return true;
  }
  return false;
} catch (const std::exception& failure) {
  logWrite('E', kTag, "drive scan failed (%s)", failure.what());
  return false;
}

bool isDeviceDrive(const std::string& drive, std::string& productName, bool& opened) {
  opened = false;
  platform::volumes::Identity identity;
  if (!platform::volumes::readIdentity(drive, identity)) return false;
  opened = true;
  const std::string productId = identity.productIdText.substr(0, kMaxProductIdText);
  if (!hasDeviceMarker(productId)) return false;
  productName = trimString(productId);
  return true;
}

bool getUsbDeviceInfo(const std::string& drive, std::string& serial, int& productId, int& vendorId) {
  platform::volumes::Identity identity;
  if (drive.empty() || !platform::volumes::readIdentity(drive, identity) || !identity.usb) return false;
  if (!isWordText(identity.serial)) return false;
  serial = identity.serial;
  productId = identity.productId;
  vendorId = identity.vendorId;
  return true;
}

DeviceUsbInfo findFirstDeviceUsbInfo() {
  DeviceUsbInfo info;
  bool cut = false;
  for (const platform::volumes::Mount& mount : platform::volumes::listMounts(cut)) {
    platform::volumes::Identity identity;
    if (!isUsbDeviceMount(mount, identity)) continue;
    info.drive = mount.path;
    info.found = getUsbDeviceInfo(mount.path, info.serial, info.productId, info.vendorId);
    return info;
  }
  // The walk is bounded: a table that goes on past the bound is left unread, and that is said.
  if (cut) logWrite('E', kTag, "Dead loop, break");
  return info;
}

std::string deviceTypeFromName(const std::string& productName, int productId) {
  if (productName == "Quorvane Zub" || productName == "Zub") {
    if (listed(device_ids::kFirstGenerationProductIds, productId)) return "ZRB20";
    if (listed(device_ids::kThirdGenerationProductIds, productId)) return "ZRB30";
    return "ZRB20";
  }
  return productName;
}

DriveWatch::DriveWatch(DriveCallback callback, Check check) : callback_(std::move(callback)), check_(std::move(check)) {}

void DriveWatch::setBaseline(const std::vector<std::string>& mounts) { setBaseline(withoutGenerations(mounts)); }

void DriveWatch::setBaseline(const Snapshot& mounts) { mounts_ = mounts; }

void DriveWatch::update(const std::vector<std::string>& mountsNow) { update(withoutGenerations(mountsNow)); }

void DriveWatch::update(const Snapshot& mountsNow) {
  // A path whose generation changed went away and came back between two looks.
  std::vector<std::string> gone, arrived;
  for (const auto& [path, generation] : mounts_) {
    const auto now = mountsNow.find(path);
    if (now == mountsNow.end() || now->second != generation) gone.push_back(path);
  }
  for (const auto& [path, generation] : mountsNow) {
    const auto before = mounts_.find(path);
    if (before == mounts_.end() || before->second != generation) arrived.push_back(path);
  }
  mounts_ = mountsNow;
  for (const std::string& drive : gone) onRemoval(drive);
  for (const std::string& drive : arrived) onArrival(drive);
}

DriveWatch::Snapshot DriveWatch::withoutGenerations(const std::vector<std::string>& mounts) {
  Snapshot snapshot;
  for (const std::string& path : mounts) snapshot[path];
  return snapshot;
}

void DriveWatch::onArrival(const std::string& drive) {
  if (!callback_) return;
  std::string productName;
  bool opened = false;
  if (check_(drive, productName, opened)) {
    callback_(true, drive, productName);
  } else if (!opened) {
    logWrite('I', kTag, "driver open failed, delay check");
    startRetry(drive);
  }
}

void DriveWatch::onRemoval(const std::string& drive) {
  if (!callback_) return;
  stopRetry(drive);
  callback_(false, drive, std::string());
}

void DriveWatch::startRetry(const std::string& drive) {
  logWrite('I', kTag, "StartTimer cDriver:%s", drive.c_str());
  const std::int64_t due = foundation::clock().nowMs() + kRetryIntervalMs;
  auto entry = retries_.find(drive);
  if (entry != retries_.end()) {
    entry->second.dueMs = due;
    return;
  }
  retries_[drive] = Retry{kRetryChecks, due};
  logWrite('I', kTag, "delay check, driver:%s  remain retryCount:%d", drive.c_str(), kRetryChecks);
}

void DriveWatch::stopRetry(const std::string& drive) {
  logWrite('I', kTag, "StopTimer cDriver:%s", drive.c_str());
  retries_.erase(drive);
}

void DriveWatch::runDueRetries() {
  const std::int64_t now = foundation::clock().nowMs();
  std::vector<std::string> due;
  for (const auto& [drive, retry] : retries_) {
    if (retry.dueMs <= now) due.push_back(drive);
  }
  for (const std::string& drive : due) retryNow(drive);
}

void DriveWatch::retryNow(const std::string& drive) {
  auto entry = retries_.find(drive);
  if (entry == retries_.end()) return;
  const int left = --entry->second.checksLeft;
  logWrite('I', kTag, "delay check, driver:%s timer proc", drive.c_str());
  std::string productName;
  bool opened = false;
  if (check_(drive, productName, opened)) {
    retries_.erase(drive);
    callback_(true, drive, productName);
    return;
  }
  logWrite('I', kTag, "driver open failed, delay check, driver:%s bNeedRetry:%d remain retryCount:%d", drive.c_str(),
           left > 0 ? 1 : 0, left);
  if (left <= 0) {
    retries_.erase(drive);
  } else {
    entry->second.dueMs = foundation::clock().nowMs() + kRetryIntervalMs;
  }
}

std::int64_t DriveWatch::msUntilNextRetry() const {
  if (retries_.empty()) return -1;
  std::int64_t first = retries_.begin()->second.dueMs;
  for (const auto& [drive, retry] : retries_) first = std::min(first, retry.dueMs);
  return std::max<std::int64_t>(0, first - foundation::clock().nowMs());
}

int DriveWatch::checksLeft(const std::string& drive) const {
  const auto entry = retries_.find(drive);
  return entry == retries_.end() ? -1 : entry->second.checksLeft;
}
