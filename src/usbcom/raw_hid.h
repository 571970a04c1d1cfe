// The lowest layer of the HID library: list the HID interfaces of one device family, open one by
// path, read and write whole reports, feature reports and string queries. Over the platform HID
// layer (platform/hid.h); no threads, no locks: one reader and one writer may use a device at once,
// everything else is serialised by the caller.
//
// Report lengths count the report-id byte, as the platform layer does.
#pragma once

#include <atomic>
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
  std::uint16_t releaseNumber = 0;  // the USB device's release; 0 when unknown
  std::string manufacturer;  // the USB device's strings, UTF-8, "" when none
  std::string product;
  std::uint16_t usagePage = 0;
  std::uint16_t usage = 0;
  int interfaceNumber = -1;  // -1 when not a USB interface
};

struct RawHidDevice {
  std::unique_ptr<platform::hid::Device> device;
  int inputReportLength = 0;  // 8..1024
  bool exclusive = false;     // holds the interface alone
  // Set when its owner let go while a call may still use it: a write stops retrying after the
  // wait it is in, so the owner's close is not held up behind a device that takes nothing.
  std::atomic<bool> abandoned{false};
};

// Smallest report length the library works with; interfaces with shorter reports are refused at
// open (the framing needs a 4-byte header and some payload).
inline constexpr int kMinReportLength = 8;
inline constexpr int kMaxReportLength = 1024;

// Nothing to load: the platform layer is linked in (Windows looks its HID functions up at run time,
// which can fail). Always 0.
int rawHidInit();

// The interfaces whose vendor id is `vendorId` and whose product id is `productId`; a product id of
// 0 takes every product id of the Zorbelle family (platform/device_ids.h). A vendor id of 0 finds
// nothing. Enumeration order; empty when none.
// For the maker's vendor id the serial numbers whose file could not be read are read again, up to
// 14 more times, 200 ms of the process clock apart (the adapter's open matches by serial number);
// an interface whose serial number was read, even empty, waits for nothing, since the kernel fixes
// it when the node appears. An interface found gone at a read again (also when it goes while its
// serial number is read) is not read again and stays listed without a serial number; its open
// fails. One whose node another device (another product id or kernel device) has taken by then is
// not read again and is left out of the list: its path opens the newcomer.
// Then a serial number that starts with the character U+00FF (or a 0xFF byte), as an erased one
// does, counts as none.
// `exclusive` changes nothing: the interfaces are described without being opened, so none is held
// even for a moment, and one that another open holds alone is listed like any other.
std::vector<RawHidDeviceInfo> rawHidEnumerate(std::uint16_t vendorId, std::uint16_t productId, bool exclusive = false);
inline constexpr int kSerialRetries = 14;
inline constexpr int kSerialRetryMs = 200;

// Empties a list rawHidEnumerate gave.
void rawHidFreeEnumeration(std::vector<RawHidDeviceInfo>& list);

// Opens `path`, sharing it with the other opens through this layer, or, with `exclusive`, alone,
// refusing them all while open (in every process, platform/hid.h's Claim); while another open
// holds the interface, an exclusive open shares it instead (RawHidDevice::exclusive says which).
// Null on failure (traced): cannot open, refused, or an input report length below 8. A length of 0
// or above 1024 counts as 1024.
std::unique_ptr<RawHidDevice> rawHidOpen(const std::string& path, bool exclusive = false);

// Closes `device`, giving up its claim; a read left waiting goes with it.
void rawHidClose(std::unique_ptr<RawHidDevice> device);

// Waits up to `timeoutMs` ms of real time (negative: without limit) for one input report and copies
// it whole, report id first. Bytes read; 0 on time-out (the report is not lost: the next call gets
// it); -1 on failure, also when `length` is shorter than the input report length (nothing is read).
int rawHidRead(RawHidDevice& device, std::uint8_t* buffer, std::size_t length, int timeoutMs);

// Writes one report, waiting up to 1000 ms for room, 16 attempts at most. Bytes written; on failure
// -1 (it could not begin, or the transfer failed: also once unplugged), or minus the system error
// when a wait for room failed or the last attempt found no room.
int rawHidWrite(RawHidDevice& device, const std::uint8_t* data, std::size_t length);

// Feature reports, buffer[0] the report id. Bytes transferred, -1 on failure.
int rawHidGetFeature(RawHidDevice& device, std::uint8_t* buffer, std::size_t length);
int rawHidSetFeature(RawHidDevice& device, const std::uint8_t* data, std::size_t length);

// The USB device's manufacturer, product and serial number strings as the interface was described
// at open (sysfs, or the simulator's descriptor), UTF-8. False (traced) when the device has none;
// a serial number that counts as none (see rawHidEnumerate) too.
bool rawHidGetManufacturer(RawHidDevice& device, std::string& out);
bool rawHidGetProduct(RawHidDevice& device, std::string& out);
bool rawHidGetSerial(RawHidDevice& device, std::string& out);

// String descriptor `index` of the interface's USB device, UTF-8, read through libusb (see
// usb_strings.h). False when it cannot be read, always on the simulator.
bool rawHidGetIndexedString(RawHidDevice& device, int index, std::string& out);

// Where the layer's messages go: level 1 errors, 3 information. None: standard output.
void rawHidSetPrintHook(std::function<void(int level, const char* text)> hook);

}  // namespace NS_USBCOM
