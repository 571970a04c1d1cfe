// The simulated drives as the sim volume backend and the device simulator both see them. Under
// "<folder>/volumes/" each drive <name> is a folder (the drive's root, its mount path as is) and
// beside it an identity file "<name>.identity", written atomically once the folder is complete and
// removed before the folder goes. A drive is present while its identity file exists.
//
// Identity: text lines "key=value" (the value is everything after the first '='):
//   product_id_text=<text>   vendor=0x3a1e   product=0x0a01   serial=<text>
// product_id_text, vendor and product are required; serial may be missing (then empty); unknown
// keys are ignored.
#pragma once

#include <cstddef>
#include <string>

#include "platform/volumes.h"

namespace platform::volumes::sim_layout {

inline constexpr const char* kVolumesFolder = "volumes";
inline constexpr const char* kIdentitySuffix = ".identity";
// The device number the sim backend gives its mounts.
inline constexpr const char* kSimDevNumber = "sim";
// Identity files longer than this are refused.
inline constexpr std::size_t kMaxIdentityText = 4096;
// Longest product id text and serial an identity file may carry.
inline constexpr std::size_t kMaxFieldText = 512;

// Drive names: 1 to 32 of [A-Za-z0-9_-].
bool isValidName(const std::string& name);

std::string volumesFolder(const std::string& simFolder);
std::string volumePath(const std::string& simFolder, const std::string& name);
std::string identityPath(const std::string& simFolder, const std::string& name);

// False when the product id text or the serial holds a line break or is longer than kMaxFieldText.
// `identity.usb` is not written (a simulated drive is always on USB).
bool encodeIdentity(const Identity& identity, std::string& out);
// Fills every field, `usb` true; false for a missing required key, a number that is not 0 to
// 0xFFFF, a field longer than kMaxFieldText or a text longer than kMaxIdentityText.
bool decodeIdentity(const std::string& text, Identity& out);

}  // namespace platform::volumes::sim_layout
