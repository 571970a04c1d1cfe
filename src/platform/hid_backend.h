// Private to the platform layer: the two HID backends behind hid.h. Only hid.cpp, which picks one
// per call, includes this.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/hid.h"

namespace platform::hid::hidraw {
std::vector<DeviceInfo> enumerate(const std::string& sysfsRoot);
std::unique_ptr<Device> open(const std::string& sysfsRoot, const std::string& path, int* error);
std::unique_ptr<ChangeWatch> watchChanges(ChangeCallback callback, int* error);
}  // namespace platform::hid::hidraw

namespace platform::hid::sim {
std::vector<DeviceInfo> enumerate(const std::string& folder);
std::unique_ptr<Device> open(const std::string& path, int* error);
std::unique_ptr<ChangeWatch> watchChanges(const std::string& folder, ChangeCallback callback, int* error);
}  // namespace platform::hid::sim
