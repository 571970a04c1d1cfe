#include "gadget/hid.h"

#include <libusb.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "foundation/clock.h"
#include "gadget/glog.h"
#include "platform/device_ids.h"
#include "platform/hid.h"

struct hid_dev {
  std::unique_ptr<platform::hid::Device> device;  // null while the record is free
  int inputReportLength = 0;
};

namespace {

// Timed waits are cut into slices of this many real milliseconds and measured on the process
// clock, so that tests on a fake clock decide when a wait has run out.
constexpr int kSliceMs = 50;
// The serial is logged and kept only up to this many bytes.
constexpr std::size_t kSerialMax = 128;
// Serials of unprogrammed devices: such a device is logged as type 0.
const char* const kBlankSerials[] = {"00000000000000001", "FFFFFFFFFFFFFFFF"};

std::mutex g_mutex;  // guards everything below
bool g_initialised = false;
libusb_context* g_usb = nullptr;  // kept until hid_exit; no transfer uses it
hid_dev g_records[HID_MAX_RECORDS];
char g_lastSerial[HID_SERIAL_KEEP + 1] = {};

// Device text is printed to our log: bounded, control characters replaced, cut on a character
// boundary.
std::string printableSerial(const std::string& serial) {
  std::string out = serial.substr(0, kSerialMax);
  if (out.size() < serial.size()) {
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
  }
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return out;
}

// An interface this process already has open is not opened again: a second handle would receive
// the same reports as the first.
bool alreadyOpen(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const hid_dev& record : g_records) {
    if (record.device && record.device->info().path == path) return true;
  }
  return false;
}

hid_dev* takeRecord(std::unique_ptr<platform::hid::Device> device) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (hid_dev& record : g_records) {
    if (!record.device) {
      const int length = device->info().inputReportLength;
      record.inputReportLength = (length <= 0 || length > ZRB_USB_LINK_REPORT_LENGTH) ? ZRB_USB_LINK_REPORT_LENGTH : length;
      record.device = std::move(device);
      return &record;
    }
  }
  return nullptr;
}

// The slice to wait next and whether the wait has run out, on the process clock.
struct Deadline {
  explicit Deadline(int ms) : unlimited(ms < 0), end(ms < 0 ? 0 : foundation::clock().nowMs() + ms) {}
  int nextSlice() const {
    if (unlimited) return kSliceMs;
    const std::int64_t left = end - foundation::clock().nowMs();
    return left <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(left, kSliceMs));
  }
  bool passed() const { return !unlimited && foundation::clock().nowMs() >= end; }
  bool unlimited;
  std::int64_t end;
};

// What a failed write or read logs, by the step it failed in: it could not begin (the interface was
// already found gone), its wait failed, or the transfer itself failed (also when the wait found the
// interface gone). Each takes the handle and the error.
struct StepTexts {
  const char* begin;
  const char* wait;
  const char* transfer;
};
constexpr StepTexts kWriteFailures{"hid(0x%x) write failed %d\n", "hid(0x%x) write wait failed, error=%d\n",
                                   "hid(0x%x) write overlappedresult failed %d\n"};
constexpr StepTexts kReadFailures{"hid(0x%x) ReadFile failed,%d\n", "hid(0x%x) ReadFile wait failed,%d\n",
                                  "hid(0x%x) read overlappedresult failed %d\n"};

void logFailure(const StepTexts& texts, platform::hid::IoStep step, int handle, int error) {
  const char* text = texts.transfer;
  // No default: a step added to IoStep is warned of here (-Wswitch) until it has its words, which
  // fails a -Werror build such as CI's.
  switch (step) {
    case platform::hid::IoStep::kBegin: text = texts.begin; break;
    case platform::hid::IoStep::kWait: text = texts.wait; break;
    case platform::hid::IoStep::kTransfer: text = texts.transfer; break;
  }
  glog_write(GLOG_USB, GLOG_ERROR, text, handle, error);
}

}  // namespace

extern "C" {

int hid_init(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_initialised) return 0;
  const int result = libusb_init(&g_usb);
  if (result < 0) {
    glog_write(GLOG_USB, GLOG_ERROR, "libusb_init() failed\n");
    g_usb = nullptr;
    return result;
  }
  // The HID functions are linked in (platform/hid.h), so there is nothing to look up here.
  for (hid_dev& record : g_records) record.device.reset();
  g_initialised = true;
  return 0;
}

void hid_exit(void) {
  std::unique_ptr<platform::hid::Device> closing[HID_MAX_RECORDS];
  libusb_context* usb = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (int i = 0; i < HID_MAX_RECORDS; ++i) closing[i] = std::move(g_records[i].device);
    usb = g_usb;
    g_usb = nullptr;
    g_initialised = false;
  }
  if (usb) libusb_exit(usb);
}

int hid_accepts(uint16_t vendor, uint16_t product, uint16_t usage_page, int input_report_length,
                uint16_t want_vendor, uint16_t want_product) {
  const bool productOk = product == want_product || device_ids::isFamilyProduct(product);
  return usage_page == ZRB_USB_LINK_USAGE_PAGE && vendor == want_vendor && productOk &&
                 input_report_length == ZRB_USB_LINK_REPORT_LENGTH
             ? 1
             : 0;
}

hid_dev* hid_open(uint16_t vendor, uint16_t product, int, int) {
  if (vendor == 0) {
    glog_write(GLOG_USB, GLOG_INFO, "new version delete cid open!\n");
    return nullptr;
  }
  if (hid_init() != 0) return nullptr;
  try {
    for (const platform::hid::DeviceInfo& info : platform::hid::enumerate()) {
      if (!hid_accepts(info.vendorId, info.productId, info.usagePage, info.inputReportLength, vendor, product)) {
        continue;
      }
      if (alreadyOpen(info.path)) continue;
      int error = 0;
      std::unique_ptr<platform::hid::Device> device = platform::hid::open(info.path, &error);
      if (!device) {
        glog_write(GLOG_USB, GLOG_WARNING, "hid(%s) open failed %d\n", info.path.c_str(), -error);
        continue;
      }
      const int handle = device->nativeHandle();
      const platform::hid::DeviceInfo opened = device->info();
      hid_dev* record = takeRecord(std::move(device));
      if (!record) continue;  // the table is full: the device closed with its pointer
      // hidraw's report queue is fixed: no "SetNumInputBuffers failed, err=%d\n",
      // "GetNumInputBuffers failed, err=%d,%d,%d\n".

      glog_write(GLOG_USB, GLOG_NOTICE, "[%s %d] VID:0x%x PID:0x%x UsagePage:0x%x\n", "hid_open", 612,
                 opened.vendorId, opened.productId, opened.usagePage);
      const std::string serial = printableSerial(opened.serial);
      int deviceType = 1;
      for (const char* blank : kBlankSerials) {
        if (serial == blank) deviceType = 0;
      }
      glog_write(GLOG_USB, GLOG_NOTICE, "open(0x%x)success,device_type(%d),sn(%s)\n", handle, deviceType,
                 serial.c_str());
      {
        std::lock_guard<std::mutex> lock(g_mutex);
        std::memset(g_lastSerial, 0, sizeof g_lastSerial);
        std::memcpy(g_lastSerial, serial.data(), std::min(serial.size(), std::size_t{HID_SERIAL_KEEP}));
      }
      return record;
    }
  } catch (const std::bad_alloc&) {
    glog_write(GLOG_USB, GLOG_ERROR, "hid_open out of memory\n");
  }
  return nullptr;
}

int hid_write(hid_dev* device, const uint8_t* data, int length) {
  if (!device || !device->device || !data || length < 1) return GBASE_EINVAL;
  platform::hid::Device& hid = *device->device;
  const Deadline deadline(HID_WRITE_TIMEOUT_MS);
  for (;;) {
    const int written = hid.write(data, static_cast<std::size_t>(length), deadline.nextSlice());
    if (written < 0) {
      logFailure(kWriteFailures, hid.lastWriteStep(), hid.nativeHandle(), -written);
      return written;
    }
    if (written > 0) return written;
    if (deadline.passed()) {
      glog_write(GLOG_USB, GLOG_ERROR, "hid(0x%x) write wait timeout,%d\n", hid.nativeHandle(), HID_WRITE_TIMEOUT_MS);
      return 0;
    }
  }
}

int hid_read_timeout(hid_dev* device, uint8_t* buffer, int length, int ms) {
  if (!device || !device->device || !buffer) return GBASE_EINVAL;
  if (length < device->inputReportLength) return -1;
  platform::hid::Device& hid = *device->device;
  const Deadline deadline(ms);
  for (;;) {
    const int got = hid.read(buffer, static_cast<std::size_t>(length), deadline.nextSlice());
    if (got < 0) {
      logFailure(kReadFailures, hid.lastReadStep(), hid.nativeHandle(), -got);
      return got;
    }
    if (got > 0 || deadline.passed()) return got;
  }
}

void hid_close(hid_dev* device) {
  if (!device) return;
  std::unique_ptr<platform::hid::Device> closing;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    closing = std::move(device->device);
    device->inputReportLength = 0;
  }
  if (closing) glog_write(GLOG_USB, GLOG_NOTICE, "close(0x%x)success\n", closing->nativeHandle());
}

int hid_get_report_length(hid_dev* device) { return device ? device->inputReportLength : 0; }

void hid_last_serial(char* out, size_t size) {
  if (!out || size == 0) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  const std::size_t copy = std::min(size - 1, std::strlen(g_lastSerial));
  std::memcpy(out, g_lastSerial, copy);
  out[copy] = '\0';
}

}  // extern "C"
