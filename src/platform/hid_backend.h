// Private to the platform layer: the two HID backends behind hid.h. Only hid.cpp, which picks one
// per call, and the backends include this.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/hid.h"

namespace platform::hid {
// Takes `claim` on the open file `fd` without waiting: 0, -EBUSY when another claim refuses it, or
// minus another errno value. Released when the file's last descriptor closes.
int takeClaim(int fd, Claim claim);
}  // namespace platform::hid

namespace platform::hid::hidraw {
std::vector<DeviceInfo> enumerate(const std::string& sysfsRoot);
std::unique_ptr<Device> open(const std::string& sysfsRoot, const std::string& path, int* error, Claim claim);
bool describe(const std::string& sysfsRoot, const std::string& path, DeviceInfo& out);
std::unique_ptr<ChangeWatch> watchChanges(ChangeCallback callback, int* error);
}  // namespace platform::hid::hidraw

namespace platform::hid::sim {
std::vector<DeviceInfo> enumerate(const std::string& folder);
std::unique_ptr<Device> open(const std::string& path, int* error, Claim claim);
bool describe(const std::string& path, DeviceInfo& out);
std::unique_ptr<ChangeWatch> watchChanges(const std::string& folder, ChangeCallback callback, int* error);
}  // namespace platform::hid::sim
