// The device's drive: whether a mounted volume is the device, the first device drive and its USB
// identity, the device type a drive's names give, the thread that watches drives come and go, and
// the retry schedule for volumes that cannot be read yet when they appear. A drive is its mount
// path, used as is. Log tag "LOADER".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "loader/loader_steps.h"

// Reports a drive: added true with the product name, or false with an empty name.
using DriveCallback = std::function<void(bool added, const std::string& drive, const std::string& productName)>;

// True when the volume mounted at `drive` is the device: its storage product id contains "ZRB20",
// "ZRB30", "ZRB31" or "Zub". `productName` is then that product id trimmed of blanks, tabs and line
// ends. `opened` is false when the volume is not (yet) mounted or its storage product id cannot be
// read; a volume that is read but is not the device gives false with `opened` true.
bool isDeviceDrive(const std::string& drive, std::string& productName, bool& opened);

// The USB identity of the device holding `drive`: vendor and product id and serial number. False
// (outputs untouched) when the drive is not on a USB device, or the serial is missing or holds
// characters other than letters, digits and underscores.
bool getUsbDeviceInfo(const std::string& drive, std::string& serial, int& productId, int& vendorId);

// Starts the watch thread ("DriveWatch") that reports device drives arriving and going through
// `callback` (replacing any earlier one); nothing more when it runs already. Drives mounted when
// it starts are not reported (scanDeviceDrives finds them); a drive that cannot be read at its
// arrival is retried (DriveWatch below). The callback runs on the watch thread. False when it
// cannot start (no way to watch the mounts, no thread); the callback is kept for scanDeviceDrives.
// A watch whose wait failed (it logs that it ended) is started afresh by the next call.
bool startDriveWatch(DriveCallback callback);

// Stops and joins the watch thread; the callback is dropped (also when not running). After it
// returns the watch thread calls nothing any more (a scanDeviceDrives running on another thread
// may still report once), so it must not be called while holding a lock the callback takes;
// called from the callback itself it is refused with a log line (the thread cannot join itself).
void stopDriveWatch();

// Reports the first mounted device drive on a USB device through the callback (added true), on
// the calling thread; false when no callback is set or no device drive is present.
bool scanDeviceDrives();

// The first mounted device drive on a USB device and its identity; found false when there is
// none or its identity cannot be read. Walks at most 10000 mounts: a table that goes on past them
// without a device drive among them logs "Dead loop, break" and gives none.
DeviceUsbInfo findFirstDeviceUsbInfo();

// The device type stored as "zrbtype": "ZRB20" or "ZRB30" by product id when the product name is
// exactly "Quorvane Zub" or "Zub" (unknown ids give "ZRB20"), otherwise the product name itself.
std::string deviceTypeFromName(const std::string& productName, int productId);

// Turns successive snapshots of the mounted drives into arrivals and removals, and retries a drive
// that cannot be read at its arrival: four more checks, 500 ms apart on foundation::clock(), then it
// is given up without a report. Not thread-safe: one thread owns it and calls every member.
class DriveWatch {
 public:
  using Check = std::function<bool(const std::string& drive, std::string& productName, bool& opened)>;

  static constexpr int kRetryChecks = 4;
  static constexpr std::int64_t kRetryIntervalMs = 500;

  explicit DriveWatch(DriveCallback callback, Check check = isDeviceDrive);

  // Mounted drives: path -> the mount's generation (platform::volumes::Mount).
  using Snapshot = std::map<std::string, std::string>;

  // Takes `mounts` as the previous snapshot without reporting anything: the drives present when
  // watching starts. The list form has no generations.
  void setBaseline(const Snapshot& mounts);
  void setBaseline(const std::vector<std::string>& mounts);

  // Compares `mountsNow` with the previous snapshot (empty at first): each new drive is an
  // arrival, each missing one a removal, and a drive whose generation changed (unplugged and
  // plugged again between two looks) both; removals first.
  void update(const Snapshot& mountsNow);
  void update(const std::vector<std::string>& mountsNow);

  // A drive appeared: reported when it is the device; retried when it could not be read; ignored
  // when read and not the device. A drive already waiting for a retry only has its timer restarted.
  void onArrival(const std::string& drive);
  // A drive went away: its retry is dropped and the removal reported (also for drives never
  // reported as added).
  void onRemoval(const std::string& drive);

  // Runs the retry checks whose 500 ms have passed.
  void runDueRetries();

  // Milliseconds until the next retry is due (0 when one is overdue), -1 when none waits.
  std::int64_t msUntilNextRetry() const;

  // Checks left for `drive`, -1 when it does not wait for a retry.
  int checksLeft(const std::string& drive) const;

 private:
  struct Retry {
    int checksLeft = 0;
    std::int64_t dueMs = 0;
  };

  void startRetry(const std::string& drive);
  void stopRetry(const std::string& drive);
  void retryNow(const std::string& drive);

  DriveCallback callback_;
  Check check_;
  static Snapshot withoutGenerations(const std::vector<std::string>& mounts);

  Snapshot mounts_;
  std::map<std::string, Retry> retries_;
};
