// The simulator folder as the sim HID backend and the device simulator both see it. Under
// "<folder>/hid/" each interface <name> is a listening AF_UNIX SOCK_SEQPACKET socket "<name>.sock"
// (one report per message, report id first; the simulator serves one connection at a time and
// closes a second one at once; closing the connection is the unplug) and beside it a descriptor
// "<name>.desc", written atomically before the socket appears and removed after it.
//
// Descriptor: text lines "key=value", numbers in decimal or 0x-hexadecimal:
//   vendor=0x3a1e  product=0x0a01  serial=<text>  usage_page=0xffff  usage=1
//   input_length=1024  output_length=1024  feature_length=0  interface=0
//   manufacturer=<text>  product_name=<text>  release=0x0100
// Unknown keys are ignored; vendor, product and input_length are required.
#pragma once

#include <string>

#include "platform/hid.h"

namespace platform::hid::sim_layout {

inline constexpr const char* kHidFolder = "hid";
inline constexpr const char* kSocketSuffix = ".sock";
inline constexpr const char* kDescriptorSuffix = ".desc";
// Descriptors longer than this are refused.
inline constexpr std::size_t kMaxDescriptorText = 4096;

// Interface names: 1 to 32 of [A-Za-z0-9_-].
bool isValidName(const std::string& name);

std::string hidFolder(const std::string& simFolder);
std::string socketPath(const std::string& simFolder, const std::string& name);
std::string descriptorPath(const std::string& simFolder, const std::string& name);

// `info.path` is not written; empty texts and a release of 0 are left out. No text may hold a line
// break (false then).
bool encodeDescriptor(const DeviceInfo& info, std::string& out);
// Fills every field but `path`; false for a missing required key, a number out of range or
// text longer than kMaxDescriptorText.
bool decodeDescriptor(const std::string& text, DeviceInfo& out);

}  // namespace platform::hid::sim_layout
