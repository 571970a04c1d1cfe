#include "usbcom/raw_hid.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>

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

}  // namespace

void rawHidSetPrintHook(std::function<void(int level, const char* text)> hook) {
  std::lock_guard<std::mutex> guard(hookMutex);
  printHook = std::move(hook);
}

std::vector<RawHidDeviceInfo> rawHidEnumerate(std::uint16_t vendorId, std::uint16_t productId) {
  std::vector<RawHidDeviceInfo> found;
  if (vendorId == 0) return found;
  for (const platform::hid::DeviceInfo& info : platform::hid::enumerate()) {
    if (info.vendorId != vendorId || !productMatches(productId, info.productId)) continue;
    RawHidDeviceInfo node;
    node.path = info.path;
    node.vendorId = info.vendorId;
    node.productId = info.productId;
    node.serial = info.serial;
    node.usagePage = info.usagePage;
    node.usage = info.usage;
    node.interfaceNumber = info.interfaceNumber;
    found.push_back(std::move(node));
  }
  return found;
}

std::unique_ptr<RawHidDevice> rawHidOpen(const std::string& path) {
  int error = 0;
  std::unique_ptr<platform::hid::Device> device = platform::hid::open(path, &error);
  if (!device) {
    rawPrint(3, "Unable to open the device\n");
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
  rawPrint(3, "calloc buff:%x length:%d\n", 0, length);
  return raw;
}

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
      rawPrint(1, "hid write failed,error=%d\n", -result);
      return result;
    }
    rawPrint(1, "hid(0x%x) write wait timeout,%d, retry_cnt:%d\n", device.device->nativeHandle(), ETIMEDOUT, budget);
    if (budget == 0) return -ETIMEDOUT;
  }
}

int rawHidGetFeature(RawHidDevice& device, std::uint8_t* buffer, std::size_t length) {
  if (!device.device) return -1;
  const int result = device.device->getFeature(buffer, length);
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

bool rawHidGetIndexedString(RawHidDevice& device, int index, std::string& out) {
  out.clear();
  if (!device.device || !readUsbStringDescriptor(device.device->info().path, index, out)) {
    rawPrint(1, "HidD_GetIndexedString");
    return false;
  }
  return true;
}

}  // namespace NS_USBCOM
