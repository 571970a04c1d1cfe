/*
 * Plays the device side of a HID link in two separate ways: over a Unix socket published beside a
 * text descriptor, and as a sysfs-like tree of plain files and links. On the socket side,
 * construction publishes the interface, accept() must take the host's connection before send() or
 * receive() can carry reports, and unplug() withdraws it for good. The listening and connected
 * descriptors are the state these calls share, with -1 meaning none. The tree side keeps only its
 * root path and derives each node's folder from the node's name.
 */
#include "fake_interface.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace gadget_testing {
namespace {

// Writes by length rather than up to a NUL, because addNode() passes raw report descriptor bytes
// through here.
void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating NUL copied below must fit as well, so a path that exactly fills sun_path is
  // refused.
  if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

}  // namespace

std::string descriptorText(uint16_t vendor, uint16_t product, uint16_t usagePage, int inputLength,
                           const std::string& serial) {
  char text[512];
  // The one inputLength fills both input_length and output_length. Output beyond 511 characters is
  // cut off, so the serial has to stay short.
  std::snprintf(text, sizeof text,
                "vendor=0x%04x\nproduct=0x%04x\nserial=%s\nusage_page=0x%04x\nusage=1\n"
                "input_length=%d\noutput_length=%d\nfeature_length=0\ninterface=0\n",
                vendor, product, serial.c_str(), usagePage, inputLength, inputLength);
  return text;
}

FakeInterface::FakeInterface(const std::string& folder, const std::string& name, const std::string& descriptor) {
  const std::string hid = folder + "/hid";
  std::filesystem::create_directories(hid);
  socketPath_ = hid + "/" + name + ".sock";
  descriptorPath_ = hid + "/" + name + ".desc";
  writeText(descriptorPath_, descriptor);

  listenFd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  // The socket is bound and listening before the rename gives it its final name, so a host that
  // sees that name can connect at once and finds the descriptor already written. Both names have
  // the same length, so the length check covers the final path too.
  const std::string temporary = hid + "/." + name + ".tmp";
  ::unlink(temporary.c_str());
  const sockaddr_un address = addressOf(temporary);
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 4) != 0 || ::rename(temporary.c_str(), socketPath_.c_str()) != 0) {
    // Saved first, since close() and unlink() may overwrite errno.
    const std::string reason = std::strerror(errno);
    if (listenFd_ >= 0) ::close(listenFd_);  // no destructor runs after a throw
    ::unlink(temporary.c_str());
    throw std::runtime_error("cannot serve " + socketPath_ + ": " + reason);
  }
}

FakeInterface::~FakeInterface() {
  unplug();
  if (listenFd_ >= 0) ::close(listenFd_);
}

bool FakeInterface::accept() {
  pollfd entry{listenFd_, POLLIN, 0};
  // After unplug() the descriptor is -1, which poll() ignores, so the call waits the full 10 s and
  // returns false.
  if (::poll(&entry, 1, 10000) != 1) return false;
  if (connFd_ >= 0) ::close(connFd_);
  connFd_ = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  return connFd_ >= 0;
}

bool FakeInterface::send(const Bytes& report) {
  // A full queue fails at once instead of blocking the test, and a host that has gone gives an
  // error instead of SIGPIPE.
  return connFd_ >= 0 && ::send(connFd_, report.data(), report.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
                             static_cast<ssize_t>(report.size());
}

std::optional<Bytes> FakeInterface::receive(int ms) {
  pollfd entry{connFd_, POLLIN, 0};
  if (connFd_ < 0 || ::poll(&entry, 1, ms) != 1) return std::nullopt;
  // SEQPACKET keeps message boundaries, so one recv() takes one report, here of up to 4096 bytes.
  Bytes report(4096);
  const ssize_t got = ::recv(connFd_, report.data(), report.size(), 0);
  if (got <= 0) return std::nullopt;
  report.resize(static_cast<std::size_t>(got));
  return report;
}

void FakeInterface::unplug() {
  if (connFd_ >= 0) ::close(connFd_);
  connFd_ = -1;
  // The paths are removed only while this object still listens, so a repeated call or the
  // destructor can't delete the files of a later interface with the same name.
  if (listenFd_ >= 0) {
    ::unlink(socketPath_.c_str());
    ::unlink(descriptorPath_.c_str());
    ::close(listenFd_);
    listenFd_ = -1;
  }
}

Bytes linkReportDescriptor(uint16_t usagePage, int dataBytes, bool numbered) {
  // Short items: prefix = tag << 4 | type << 2 | size code (1 byte: 1, 2 bytes: 2).
  Bytes out = {
      0x06, static_cast<uint8_t>(usagePage), static_cast<uint8_t>(usagePage >> 8),  // Usage Page (2 bytes)
      0x09, 0x01,                                                                   // Usage 1
      0xA1, 0x01,                                                                   // Collection (Application)
  };
  out.reserve(32);
  if (numbered) out.insert(out.end(), {0x85, 0x01});  // Report ID 1
  // Two-byte values go low byte first: dataBytes 300 becomes 0x2C, 0x01. Size, count and report ID
  // are global items and hold for both input and output, while Usage is local and must be repeated
  // before each.
  out.insert(out.end(), {
                            0x75, 0x08,  // Report Size 8 bits
                            0x96, static_cast<uint8_t>(dataBytes), static_cast<uint8_t>(dataBytes >> 8),  // Report Count
                            0x09, 0x01, 0x81, 0x02,  // Usage 1, Input (Data, Var, Abs)
                            0x09, 0x01, 0x91, 0x02,  // Usage 1, Output
                            0xC0,                    // End Collection
                        });
  return out;
}

void FakeSysfs::addNode(const std::string& node, const std::string& uevent, const Bytes& reportDescriptor,
                        const std::string& interfaceNumber) {
  namespace fs = std::filesystem;
  const std::string hidDevice = hidDeviceFolder(node);
  const std::string usbInterface = fs::path(hidDevice).parent_path().string();
  fs::create_directories(hidDevice);
  writeText(hidDevice + "/uevent", uevent);
  writeText(hidDevice + "/report_descriptor", std::string(reportDescriptor.begin(), reportDescriptor.end()));
  if (!interfaceNumber.empty()) writeText(usbInterface + "/bInterfaceNumber", interfaceNumber + "\n");
  const std::string classNode = root_ + "/class/hidraw/" + node;
  fs::create_directories(classNode);
  // Throws if the node was already added. The target is stored as spelled, so root_ should be
  // absolute for the link to resolve.
  fs::create_symlink(hidDevice, classNode + "/device");
}

void FakeSysfs::writeUsbDeviceFile(const std::string& name, const std::string& text) {
  std::filesystem::create_directories(root_ + "/devices/pci0000:00/usb1/1-1");
  writeText(root_ + "/devices/pci0000:00/usb1/1-1/" + name, text);
}

std::string FakeSysfs::hidDeviceFolder(const std::string& node) const {
  // Drops the six characters of "hidraw": "hidraw3" gives interface folder "1-1:1.3" and a HID
  // folder ending in ".3". A shorter name makes substr() throw.
  return root_ + "/devices/pci0000:00/usb1/1-1/1-1:1." + node.substr(6) + "/0003:3A1E:0A01." + node.substr(6);
}

}  // namespace gadget_testing
