// HID interfaces: list them, open one, read and write its reports, and hear when interfaces come
// and go. Two whole backends sit behind this header: "hidraw" (the kernel's raw HID nodes, found
// through sysfs) and "sim" (the device simulator's sockets), chosen per call: when the environment
// variable ZORBELLE_SIM names a folder, the simulator's interfaces in that folder are used
// (children inherit the choice); otherwise the real ones.
//
// Report convention, the same on both backends: every report starts with its report id at offset
// 0, 0 for an interface without numbered reports, and report lengths count that byte (numbered
// reports of 1023 data bytes give a length of 1024; unnumbered reports of 1023 bytes also 1024).
//
// Results: a byte count, 0 for a time-out, or minus an errno value (-ENODEV once the interface
// was unplugged; every later call on the same Device gives -ENODEV too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::hid {

struct DeviceInfo {
  std::string path;              // what open() takes: "/dev/hidraw3", or the simulator's socket
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string serial;            // UTF-8; "" when the interface gives none
  // The serial number's file is there but could not be read: describe() again may read it. The
  // kernel fixes a node's serial number when the node appears, so an empty one stays empty.
  bool serialUnreadable = false;
  std::string manufacturer;      // the USB device's strings, UTF-8; "" when it gives none
  std::string product;
  std::uint16_t releaseNumber = 0;  // the USB device's release (bcdDevice); 0 when unknown
  std::uint16_t usagePage = 0;   // of the first top-level collection
  std::uint16_t usage = 0;
  int inputReportLength = 0;     // largest report of each kind, id byte included; 0 when none
  int outputReportLength = 0;
  int featureReportLength = 0;
  int interfaceNumber = -1;      // the USB interface number; -1 when not a USB interface
  // The kernel's device behind a hidraw node (its sysfs link), which changes when another device
  // takes the node's number; "" on the simulator. Resolved after the other fields, which all come
  // from the device the link led to when their reading began: a takeover meanwhile shows here.
  std::string devicePath;
};

// Every HID interface present now. Interfaces that cannot be read (vanished while listed, bad
// descriptor) are left out. Never fails: an empty list when there is nothing or nothing readable.
std::vector<DeviceInfo> enumerate();

// The step a read or write ended in, which for a failed one is where it failed: it could not begin
// (the interface was already found gone, or a bad argument), the wait for a report or for room
// failed, or the transfer itself failed (also when the wait found the interface gone or in error).
enum class IoStep { kBegin, kWait, kTransfer };

// One open interface. The simulator serves one opener at a time: a second one sees the interface
// unplugged at once.
// Not for concurrent use of the same call from two threads; one reader and one writer at a time
// are fine. The destructor closes it.
class Device {
 public:
  virtual ~Device() = default;

  // The interface as it was described when opened.
  virtual const DeviceInfo& info() const = 0;
  // The operating-system handle, for log lines only.
  virtual int nativeHandle() const = 0;

  // Waits up to `timeoutMs` milliseconds of real time for one input report (negative: without
  // limit, 0: only a report already queued) and copies at most `length` bytes of it to `buffer`,
  // report id first. Returns the bytes copied; 0 when none arrived in time (nothing is lost: the
  // next call gets it); -ENODEV when unplugged; another -errno on failure. A report longer than
  // `length` is cut: pass a buffer of info().inputReportLength bytes.
  virtual int read(std::uint8_t* buffer, std::size_t length, int timeoutMs) = 0;

  // Writes one output report (`data[0]` is its report id). Waits up to `timeoutMs` milliseconds of
  // real time (negative: without limit) for room to write. Returns `length`; 0 when no room came
  // in time (nothing was written); -ENODEV when unplugged; another -errno on failure.
  virtual int write(const std::uint8_t* data, std::size_t length, int timeoutMs) = 0;

  // The step the last read (or write) ended in; for a negative result, the step that failed. Ask
  // right after that call, on the thread that made it.
  virtual IoStep lastReadStep() const = 0;
  virtual IoStep lastWriteStep() const = 0;

  // Feature reports, `buffer[0]` naming the report id on the way in and holding it on the way
  // out. getFeature returns the bytes received (id included); setFeature the bytes sent.
  // -EOPNOTSUPP where the backend has none (the simulator).
  virtual int getFeature(std::uint8_t* buffer, std::size_t length) = 0;
  virtual int setFeature(const std::uint8_t* data, std::size_t length) = 0;
};

// What an open asks of the other opens of the same interface, in every process of every user: an
// advisory lock (flock) held by the Device, on the hidraw node or on the simulator's descriptor of
// the interface. It binds only opens that claim too; an open that claims nothing (the device
// link's) is never refused and refuses nobody.
enum class Claim {
  kNone,
  kShared,     // refused while an exclusive claim is held
  kExclusive,  // refused while any claim is held, and refuses every claim while held
};

// Opens the interface at `path` (from enumerate()) for reading and writing. Null on failure, with
// minus the errno value in `*error` when `error` is given (-ENOENT: gone; -EACCES: no permission,
// see packaging/udev; -EBUSY: another open's claim refuses this one; -ENODATA: its report
// descriptor cannot be read; -EBADMSG: the descriptor makes no sense).
std::unique_ptr<Device> open(const std::string& path, int* error = nullptr, Claim claim = Claim::kNone);

// The interface at `path` as it is described now, without opening it. False when it is gone or
// cannot be described.
bool describe(const std::string& path, DeviceInfo& out);

enum class Change { Arrival, Removal };
// Called on the watch's own thread ("hid-watch") with the interface's path. Keep it short and do
// not destroy the watch from inside it.
using ChangeCallback = std::function<void(Change change, const std::string& path)>;

// Change notifications run while this object lives; its destructor stops and joins the thread.
class ChangeWatch {
 public:
  virtual ~ChangeWatch() = default;
};

// Starts watching for interfaces being plugged and unplugged. Null when the watch could not be
// set up (no udev monitor, simulator folder unusable), with minus the errno value in `*error`.
std::unique_ptr<ChangeWatch> watchChanges(ChangeCallback callback, int* error = nullptr);

// "sim" or "hidraw": the backend the next call would use.
const char* backendName();

// Where the hidraw backend looks for sysfs ("/sys" by default; "" restores it). For tests, which
// run it over a fake tree; set it before any other call of this module.
void setSysfsRoot(const std::string& root);

// The usage page, usage and report lengths of a raw report descriptor, as enumerate() reports
// them. Exposed for tests. A descriptor that breaks its own item structure, nests collections or
// push/pop levels beyond sane bounds, or exceeds 4096 bytes is refused (false).
struct DescriptorSummary {
  std::uint16_t usagePage = 0;
  std::uint16_t usage = 0;
  int inputReportLength = 0;
  int outputReportLength = 0;
  int featureReportLength = 0;
  bool numberedReports = false;  // the descriptor declares report ids
};
bool parseReportDescriptor(const std::uint8_t* data, std::size_t length, DescriptorSummary& out);

}  // namespace platform::hid
