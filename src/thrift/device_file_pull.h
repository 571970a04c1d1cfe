// Copies of the laptop software that the device carries in its folder "/phone/bin/", for when the
// host cannot serve them, and the test of the device's hardware version that picks them. All go
// through the device interface (ZRB20Interface.h) and answer false while no device is up.
#pragma once

#include <string>

// Pulls "/phone/bin/" + `name` into the local file `localPath` (created 0600 or replaced whole) and
// logs the transfer's size and speed under "INSTALL" whenever a non-empty local file is there
// afterwards (after a failure, the former file). False when the device is not up, refuses or breaks
// off the transfer; the local file then stays as it was (see pullZRB20File).
bool pullDeviceBinFile(const std::string& name, const std::string& localPath);

// Pulls "/phone/bin/version_kx.json" (`kxVersion`) or "/phone/bin/version.json" into `localPath`;
// as pullDeviceBinFile, without the log line.
bool pullDeviceVersionFile(const std::string& localPath, bool kxVersion);

// Without `prefixMode`: whether `hardwareVersion` is exactly "81.0.0.0.0.0.0". With it: whether
// it and `prefix` agree in their first 6 characters, a comparison that also ends where either ends
// (so "121.1" does not match "121.16.0.1"); an empty prefix never matches.
bool hardwareVersionFits(const std::string& hardwareVersion, bool prefixMode, const std::string& prefix);

// hardwareVersionFits for the device's hardware version. False when no device is up.
bool checkDeviceHardwareVersion(bool prefixMode, const std::string& prefix);
