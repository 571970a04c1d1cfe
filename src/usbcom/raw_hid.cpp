#include "usbcom/raw_hid.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "foundation/clock.h"
#include "platform/device_ids.h"
#include "usbcom/usb_strings.h"

namespace NS_USBCOM {

namespace {

std::mutex hookMutex;
std::function<void(int, const char*)> printHook;

void rawPrint(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void rawPrint(int level, const char* format, ...) {
  char buffer[1024] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::function<void(int, const char*)> hook;
  {
    std::lock_guard<std::mutex> guard(hookMutex);
    hook = printHook;
  }
  if (hook) {
    hook(level, buffer);
  } else {
    std::fputs(buffer, stdout);
  }
}

bool productMatches(std::uint16_t requested, std::uint16_t actual) {
  return requested == 0 ? device_ids::isFamilyProduct(actual) : requested == actual;
}

constexpr int kWriteWaitMs = 1000;
constexpr int kWriteRetries = 15;

// No serial number: empty, or the character U+00FF (UTF-8 C3 BF) or a bare 0xFF byte first.
bool serialIsNone(const std::string& serial) {
  if (serial.empty()) return true;
  const auto first = static_cast<unsigned char>(serial[0]);
  return first == 0xFF || (first == 0xC3 && serial.size() > 1 && static_cast<unsigned char>(serial[1]) == 0xBF);
}

std::string serialOrNone(const std::string& serial) { return serialIsNone(serial) ? std::string() : serial; }

// The serial is kept as read: readUnreadSerials waits only for one whose file could not be read.
RawHidDeviceInfo nodeFrom(const platform::hid::DeviceInfo& info) {
  RawHidDeviceInfo node;
  node.path = info.path;
  node.vendorId = info.vendorId;
  node.productId = info.productId;
  node.serial = info.serial;
  node.releaseNumber = info.releaseNumber;
  node.manufacturer = info.manufacturer;
  node.product = info.product;
  node.usagePage = info.usagePage;
  node.usage = info.usage;
  node.interfaceNumber = info.interfaceNumber;
  return node;
}

// Whether `now` still describes the interface `listed` was: a node whose number another device
// has taken since is another interface.
bool sameInterface(const platform::hid::DeviceInfo& listed, const platform::hid::DeviceInfo& now) {
  return now.vendorId == listed.vendorId && now.productId == listed.productId && now.devicePath == listed.devicePath;
}

// A listed interface (found[index]) whose serial number could not be read, as it was listed.
struct Unread {
  std::size_t index;
  platform::hid::DeviceInfo listed;
};

// Reads the serial numbers that could not be read again, all of them in each round, until every
// interface has been read, is gone (or taken by another device), or the retries are spent. A serial
// number that was read, empty or erased (serialIsNone) included, is not waited for: it cannot change.
// A node another device took over meanwhile is taken out of `found`: its path opens the newcomer.
void readUnreadSerials(std::vector<RawHidDeviceInfo>& found, std::vector<Unread> waiting) {
  std::vector<bool> takenOver(found.size(), false);
  for (int retry = 0; retry < kSerialRetries && !waiting.empty(); ++retry) {
    sleepMs(kSerialRetryMs);
    std::vector<Unread> still;
    for (Unread& unread : waiting) {
      RawHidDeviceInfo& node = found[unread.index];
      platform::hid::DeviceInfo now;
      if (!platform::hid::describe(node.path, now)) continue;  // gone: listed as it was, its open fails
      if (!sameInterface(unread.listed, now)) {
        takenOver[unread.index] = true;
        continue;
      }
      node.serial = now.serial;
      if (now.serialUnreadable) still.push_back(std::move(unread));
    }
    waiting.swap(still);
  }
  for (const Unread& unread : waiting) rawPrint(3, "no serial number from %s\n", found[unread.index].path.c_str());
  std::vector<RawHidDeviceInfo> kept;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (!takenOver[i]) kept.push_back(std::move(found[i]));
  }
  found.swap(kept);
}

// One of the device's strings, as the interface was described at open; `failure` traced when none.
bool deviceString(const RawHidDevice& device, std::string platform::hid::DeviceInfo::*field, bool isSerial,
                  const char* failure, std::string& out) {
  out.clear();
  if (device.device) out = device.device->info().*field;
  if (isSerial) out = serialOrNone(out);
  if (out.empty()) {
    rawPrint(1, "%s", failure);
    return false;
  }
  return true;
}

}  // namespace

int rawHidInit() { return 0; }

void rawHidSetPrintHook(std::function<void(int level, const char* text)> hook) {
  std::lock_guard<std::mutex> guard(hookMutex);
  printHook = std::move(hook);
}

std::vector<RawHidDeviceInfo> rawHidEnumerate(std::uint16_t vendorId, std::uint16_t productId, bool exclusive) {
  // The list is read without opening any interface: there is no open for the flag to make alone.
  (void)exclusive;
  std::vector<RawHidDeviceInfo> found;
  if (vendorId == 0) return found;
  std::vector<Unread> unread;
  for (const platform::hid::DeviceInfo& info : platform::hid::enumerate()) {
    if (info.vendorId != vendorId || !productMatches(productId, info.productId)) continue;
    if (info.serialUnreadable) unread.push_back({found.size(), info});
    found.push_back(nodeFrom(info));
  }
  if (vendorId == device_ids::kVendorId) readUnreadSerials(found, std::move(unread));
  for (RawHidDeviceInfo& node : found) node.serial = serialOrNone(node.serial);
  return found;
}

void rawHidFreeEnumeration(std::vector<RawHidDeviceInfo>& list) { list.clear(); }

std::unique_ptr<RawHidDevice> rawHidOpen(const std::string& path, bool exclusive) {
  int error = 0;
  std::unique_ptr<platform::hid::Device> device =
      platform::hid::open(path, &error, exclusive ? platform::hid::Claim::kExclusive : platform::hid::Claim::kShared);
  const bool alone = device != nullptr && exclusive;
  if (!device && exclusive && error == -EBUSY) device = platform::hid::open(path, &error, platform::hid::Claim::kShared);
  if (!device) {
    // The report descriptor stands for the capabilities Windows reads from the open handle.
    if (error == -ENODATA) {
      rawPrint(3, "get preparsed data failed\n");
    } else if (error == -EBADMSG) {
      rawPrint(3, "get caps failed\n");
    } else {
      rawPrint(3, "Unable to open the device\n");
    }
    return nullptr;
  }
  int length = device->info().inputReportLength;
  if (length <= 0 || length > kMaxReportLength) length = kMaxReportLength;
  if (length < kMinReportLength) {
    rawPrint(1, "report length %d too short\n", length);
    return nullptr;
  }
  auto raw = std::make_unique<RawHidDevice>();
  raw->device = std::move(device);
  raw->inputReportLength = length;
  raw->exclusive = alone;
  rawPrint(3, "calloc buff:%x length:%d\n", 0, length);
  // hidraw's report queue is fixed: no "SetNumInputBuffers failed, err=%d\n", "GetNumInputBuffers failed, err=%d,%d,%d\n".
  return raw;
}

void rawHidClose(std::unique_ptr<RawHidDevice> device) { device.reset(); }

int rawHidRead(RawHidDevice& device, std::uint8_t* buffer, std::size_t length, int timeoutMs) {
  if (!device.device || buffer == nullptr || length < static_cast<std::size_t>(device.inputReportLength)) return -1;
  const int result = device.device->read(buffer, static_cast<std::size_t>(device.inputReportLength), timeoutMs);
  if (result < 0) return -1;
  return result;
}

int rawHidWrite(RawHidDevice& device, const std::uint8_t* data, std::size_t length) {
  if (!device.device || data == nullptr) return -1;
  for (int budget = kWriteRetries;; --budget) {
    const int result = device.device->write(data, length, kWriteWaitMs);
    if (result > 0) return result;
    if (result < 0) {
      // No default: a step added to IoStep fails the build until it has its words here.
      switch (device.device->lastWriteStep()) {
        case platform::hid::IoStep::kBegin:
          rawPrint(1, "hid write failed,error=%d\n", -result);
          return -1;
        case platform::hid::IoStep::kWait:
          rawPrint(1, "hid(0x%x) write wait failed, error=%d\n", device.device->nativeHandle(), -result);
          return result;
        case platform::hid::IoStep::kTransfer:
          rawPrint(1, "hid write overlappedresult failed %d\n", -result);
          return -1;
      }
      return -1;
    }
    rawPrint(1, "hid(0x%x) write wait timeout,%d, retry_cnt:%d\n", device.device->nativeHandle(), ETIMEDOUT, budget);
    if (budget == 0 || device.abandoned) return -ETIMEDOUT;
  }
}

int rawHidGetFeature(RawHidDevice& device, std::uint8_t* buffer, std::size_t length) {
  if (!device.device) return -1;
  const int result = device.device->getFeature(buffer, length);
  // The feature request completes in the call: no "Send Feature Report GetOverLappedResult" step.
  if (result < 0) {
    rawPrint(1, "Send Feature Report DeviceIoControl");
    return -1;
  }
  return result;
}

int rawHidSetFeature(RawHidDevice& device, const std::uint8_t* data, std::size_t length) {
  if (!device.device) return -1;
  const int result = device.device->setFeature(data, length);
  if (result < 0) {
    rawPrint(1, "HidD_SetFeature failed\n");
    return -1;
  }
  return static_cast<int>(length);
}

bool rawHidGetManufacturer(RawHidDevice& device, std::string& out) {
  return deviceString(device, &platform::hid::DeviceInfo::manufacturer, false, "HidD_GetManufacturerString", out);
}

bool rawHidGetProduct(RawHidDevice& device, std::string& out) {
  return deviceString(device, &platform::hid::DeviceInfo::product, false, "HidD_GetProductString", out);
}

bool rawHidGetSerial(RawHidDevice& device, std::string& out) {
  return deviceString(device, &platform::hid::DeviceInfo::serial, true, "HidD_GetSerialNumberString", out);
}

bool rawHidGetIndexedString(RawHidDevice& device, int index, std::string& out) {
  out.clear();
  if (!device.device || !readUsbStringDescriptor(device.device->info().path, index, out)) {
    rawPrint(1, "HidD_GetIndexedString");
    return false;
  }
  return true;
}

}  // namespace NS_USBCOM
