/*
 * Finds the USB device behind a hidraw node and reads one of its strings. The node's sysfs entry
 * gives the bus and device number, these pick the device from libusb's list, and two descriptor
 * requests on the opened device give the language and then the text. Each call sets up and
 * releases its own libusb context.
 */
#include "usbcom/usb_strings.h"

#include <libusb.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "foundation/strings.h"

namespace NS_USBCOM {

namespace {

constexpr unsigned kControlTimeoutMs = 1000;

bool readNumber(const std::string& path, int& out) {
  std::ifstream in(path);
  return static_cast<bool>(in >> out);
}

// Bus and device number of the USB device that holds the hidraw node, from sysfs.
bool usbAddress(const std::string& hidrawPath, int& bus, int& address) {
  const std::string prefix = "/dev/hidraw";
  if (hidrawPath.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string node = hidrawPath.substr(5);  // "hidrawN"
  if (node.find('/') != std::string::npos) return false;
  char resolved[PATH_MAX];
  const std::string link = "/sys/class/hidraw/" + node + "/device";
  if (realpath(link.c_str(), resolved) == nullptr) return false;
  std::string folder = resolved;
  // The link resolves to the HID device's folder; the USB device, which has busnum and devnum,
  // lies some levels above it, past the interface. The walk tries at most six folders.
  for (int level = 0; level < 6 && folder.size() > 1; ++level) {
    if (readNumber(folder + "/busnum", bus) && readNumber(folder + "/devnum", address)) return true;
    folder = folder.substr(0, folder.rfind('/'));
  }
  return false;
}

struct ContextCloser {
  void operator()(libusb_context* c) const { libusb_exit(c); }
};
struct HandleCloser {
  void operator()(libusb_device_handle* h) const { libusb_close(h); }
};

}  // namespace

bool readUsbStringDescriptor(const std::string& hidrawPath, int index, std::string& out) {
  out.clear();
  int bus = 0, address = 0;
  if (index < 1 || index > 255 || !usbAddress(hidrawPath, bus, address)) return false;
  libusb_context* raw = nullptr;
  if (libusb_init(&raw) != 0) return false;
  std::unique_ptr<libusb_context, ContextCloser> context(raw);
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context.get(), &list);
  if (count < 0) return false;
  // Declared after `context`, so it is destroyed first: a handle must be closed before
  // libusb_exit().
  std::unique_ptr<libusb_device_handle, HandleCloser> handle;
  for (ssize_t i = 0; i < count; ++i) {
    if (libusb_get_bus_number(list[i]) == bus && libusb_get_device_address(list[i]) == address) {
      libusb_device_handle* opened = nullptr;
      if (libusb_open(list[i], &opened) == 0) handle.reset(opened);
      break;
    }
  }
  // Drops the list's references too; an opened handle holds its own on the device.
  libusb_free_device_list(list, 1);
  if (!handle) return false;
  // Language ids first (string 0), then the string in the first language.
  unsigned char buffer[256];
  int n = libusb_get_string_descriptor(handle.get(), 0, 0, buffer, sizeof buffer);
  // Two header bytes and at least one language id, low byte first: 0x09 0x04 is 0x0409.
  if (n < 4 || buffer[1] != LIBUSB_DT_STRING) return false;
  const std::uint16_t language = static_cast<std::uint16_t>(buffer[2] | (buffer[3] << 8));
  n = libusb_get_string_descriptor(handle.get(), static_cast<std::uint8_t>(index), language, buffer, sizeof buffer);
  if (n < 2 || buffer[1] != LIBUSB_DT_STRING) return false;
  // The smaller of the bytes received and the length the descriptor states, so no leftovers of the
  // first request are read. A length of 6 gives two UTF-16 units, at 2 and 4.
  const int length = std::min(n, static_cast<int>(buffer[0]));
  std::u16string text;
  for (int i = 2; i + 1 < length; i += 2) text.push_back(static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8)));
  out = wideToUtf8(text);
  return true;
}

}  // namespace NS_USBCOM
