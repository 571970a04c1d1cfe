// Test doubles for the HID layer's two backends: a simulated interface served by the test itself
// (a SEQPACKET socket and descriptor in a simulator folder, written by hand rather than by the
// code under test), and a fake sysfs tree for the hidraw backend.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/scoped_env.h"

namespace gadget_testing {

using Bytes = std::vector<uint8_t>;

using testing_support::ScopedEnv;

// One interface of a simulator folder, played by the test.
class FakeInterface {
 public:
  // Writes "<folder>/hid/<name>.desc" with `descriptor` (descriptor text as the simulator writes
  // it), then makes the socket appear under its final name.
  FakeInterface(const std::string& folder, const std::string& name, const std::string& descriptor);
  ~FakeInterface();  // unplugs
  FakeInterface(const FakeInterface&) = delete;
  FakeInterface& operator=(const FakeInterface&) = delete;

  const std::string& socketPath() const { return socketPath_; }
  // Accepts the host's connection, waiting up to 10 s, and closes one accepted before; false when
  // none came.
  bool accept();
  // Sends one report to the host; false when it could not be sent at once.
  bool send(const Bytes& report);
  // Receives one report from the host, waiting up to `ms` real milliseconds.
  std::optional<Bytes> receive(int ms = 10000);
  // Closes the connection and removes the socket and descriptor.
  void unplug();

 private:
  std::string socketPath_;
  std::string descriptorPath_;
  int listenFd_ = -1;
  int connFd_ = -1;
};

// Descriptor text for an interface; the numbers go in as hexadecimal or decimal text.
std::string descriptorText(uint16_t vendor, uint16_t product, uint16_t usagePage, int inputLength,
                           const std::string& serial = "SN0001");

// A report descriptor (hand-assembled bytes): one application collection on `usagePage`/usage 1
// with input and output reports of `dataBytes` bytes, numbered with report id 1 or unnumbered.
Bytes linkReportDescriptor(uint16_t usagePage, int dataBytes, bool numbered);

// A fake sysfs tree: "<root>/class/hidraw/<node>/device" links to a HID device folder inside a
// USB interface folder inside the USB device's folder, as the kernel lays it out. Every node's
// interface is one of the same USB device.
class FakeSysfs {
 public:
  explicit FakeSysfs(const std::string& root) : root_(root) {}
  const std::string& root() const { return root_; }
  // `uevent` is the HID device's uevent text; `interfaceNumber` is written as bInterfaceNumber
  // text ("01") unless empty.
  void addNode(const std::string& node, const std::string& uevent, const Bytes& reportDescriptor,
               const std::string& interfaceNumber);
  // Writes the file `name` ("manufacturer", "serial", "bcdDevice") of the USB device.
  void writeUsbDeviceFile(const std::string& name, const std::string& text);
  // The HID device folder of `node`, where its uevent and report_descriptor are.
  std::string hidDeviceFolder(const std::string& node) const;

 private:
  std::string root_;
};

}  // namespace gadget_testing
