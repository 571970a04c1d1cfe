// The lowest layer of the HID library: list the HID interfaces of one device family, open one by
// path, read and write whole reports, feature reports and string queries. Over the platform HID
// layer (platform/hid.h); no threads, no locks: one reader and one writer may use a device at once,
// everything else is serialised by the caller.
//
// Report lengths count the report-id byte, as the platform layer does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/hid.h"

namespace NS_USBCOM {

struct RawHidDeviceInfo {
  std::string path;  // what rawHidOpen takes
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string serial;        // UTF-8, "" when none
  std::uint16_t releaseNumber = 0;  // not available through hidraw: 0
  std::string manufacturer;  // not available through hidraw: ""
  std::string product;       // not available through hidraw: ""
  std::uint16_t usagePage = 0;
  std::uint16_t usage = 0;
  int interfaceNumber = -1;  // -1 when not a USB interface
};

struct RawHidDevice {
  std::unique_ptr<platform::hid::Device> device;
  int inputReportLength = 0;  // 8..1024
};

// Smallest report length the library works with; interfaces with shorter reports are refused at
// open (the framing needs a 4-byte header and some payload).
inline constexpr int kMinReportLength = 8;
inline constexpr int kMaxReportLength = 1024;

// The interfaces whose vendor id is `vendorId` and whose product id is `productId`; a product id of
// 0 takes every product id of the Zorbelle family (platform/device_ids.h). A vendor id of 0 finds
// nothing. Enumeration order; empty when none.
std::vector<RawHidDeviceInfo> rawHidEnumerate(std::uint16_t vendorId, std::uint16_t productId);

// Opens `path`. Null on failure (traced): cannot open, or an input report length below 8. A length
// of 0 or above 1024 counts as 1024.
std::unique_ptr<RawHidDevice> rawHidOpen(const std::string& path);

// Waits up to `timeoutMs` ms of real time (negative: without limit) for one input report and copies
// it whole, report id first. Bytes read; 0 on time-out (the report is not lost: the next call gets
// it); -1 on failure, also when `length` is shorter than the input report length (nothing is read).
int rawHidRead(RawHidDevice& device, std::uint8_t* buffer, std::size_t length, int timeoutMs);

// Writes one report, waiting up to 1000 ms for room, 16 attempts at most. Bytes written; -1 or
// minus the system error on failure (-ENODEV once unplugged).
int rawHidWrite(RawHidDevice& device, const std::uint8_t* data, std::size_t length);

// Feature reports, buffer[0] the report id. Bytes transferred, -1 on failure.
int rawHidGetFeature(RawHidDevice& device, std::uint8_t* buffer, std::size_t length);
int rawHidSetFeature(RawHidDevice& device, const std::uint8_t* data, std::size_t length);

// String descriptor `index` of the interface's USB device, UTF-8, read through libusb (see
// usb_strings.h). False when it cannot be read, always on the simulator.
bool rawHidGetIndexedString(RawHidDevice& device, int index, std::string& out);

// Where the layer's messages go: level 1 errors, 3 information. None: standard output.
void rawHidSetPrintHook(std::function<void(int level, const char* text)> hook);

}  // namespace NS_USBCOM
