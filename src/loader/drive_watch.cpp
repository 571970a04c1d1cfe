#include "loader/drive_watch.h"

#include <algorithm>

#include "foundation/clock.h"
#include "foundation/log.h"
#include "foundation/strings.h"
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

}  // namespace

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
  for (const platform::volumes::Mount& mount : platform::volumes::listMounts()) {
    platform::volumes::Identity identity;
    // Only drives on a USB device count, as only removable drives did.
    if (!platform::volumes::readIdentity(mount, identity) || !identity.usb) continue;
    if (!hasDeviceMarker(identity.productIdText.substr(0, kMaxProductIdText))) continue;
    info.drive = mount.path;
    info.found = getUsbDeviceInfo(mount.path, info.serial, info.productId, info.vendorId);
    return info;
  }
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

void DriveWatch::update(const std::vector<std::string>& mountsNow) {
  const std::set<std::string> now(mountsNow.begin(), mountsNow.end());
  std::vector<std::string> gone, arrived;
  std::set_difference(mounts_.begin(), mounts_.end(), now.begin(), now.end(), std::back_inserter(gone));
  std::set_difference(now.begin(), now.end(), mounts_.begin(), mounts_.end(), std::back_inserter(arrived));
  mounts_ = now;
  for (const std::string& drive : gone) onRemoval(drive);
  for (const std::string& drive : arrived) onArrival(drive);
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
