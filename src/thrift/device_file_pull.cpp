/*
 * Copies files out of the device's folder through pullZRB20File and tests whether a hardware
 * version is the wanted one. The pulls return the transfer's own result; size and time serve the
 * log line alone. The version test works on plain strings, and only its last wrapper asks the
 * device.
 */
#include "thrift/device_file_pull.h"

#include <cstdint>
#include <cstring>

#include "foundation/clock.h"
#include "foundation/files.h"
#include "foundation/log.h"
#include "zrb20/ZRB20Interface.h"

namespace {

constexpr const char* kBinFolder = "/phone/bin/";
constexpr const char* kVersionFile = "/phone/bin/version.json";
constexpr const char* kKxVersionFile = "/phone/bin/version_kx.json";
constexpr const char* kNoPrefixVersion = "81.0.0.0.0.0.0";
constexpr std::size_t kPrefixLength = 6;

}  // namespace

bool pullDeviceBinFile(const std::string& name, const std::string& localPath) {
  const std::string remote = kBinFolder + name;
  const std::int64_t started = getTickMs();
  const bool ok = pullZRB20File(remote, localPath);
  const std::int64_t elapsed = getTickMs() - started;
  const std::uint32_t size = pathFileSize(localPath);
  // The size comes from the local path, so it does not prove success; `ok` does. For example, 2048
  // bytes in 4 ms are logged as 500 kb/s.
  if (size > 0) {
    // A transfer within the same millisecond counts as one, so the speed stays a number.
    const double speed = static_cast<double>(size) * 1000.0 / 1024.0 / static_cast<double>(elapsed > 0 ? elapsed : 1);
    logWrite('I', "INSTALL", "recv totalsize:%u, use time:%lldms, speed:%fkb/s", size, static_cast<long long>(elapsed),
             speed);
  }
  return ok;
}

bool pullDeviceVersionFile(const std::string& localPath, bool kxVersion) {
  return pullZRB20File(kxVersion ? kKxVersionFile : kVersionFile, localPath);
}

bool hardwareVersionFits(const std::string& hardwareVersion, bool prefixMode, const std::string& prefix) {
  if (!prefixMode) return hardwareVersion == kNoPrefixVersion;
  if (prefix.empty()) return false;
  // Characters after the sixth are not compared: prefix "121.16.0" fits version "121.16.9", since
  // both start with "121.16".
  return std::strncmp(hardwareVersion.c_str(), prefix.c_str(), kPrefixLength) == 0;
}

bool checkDeviceHardwareVersion(bool prefixMode, const std::string& prefix) {
  return hardwareVersionFits(getZRB20HardwareVersion(), prefixMode, prefix);
}
