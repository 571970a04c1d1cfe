// The hidraw backend: interfaces are the kernel's /dev/hidraw* nodes, described by sysfs
// ("<root>/class/hidraw/<node>/device": uevent, report_descriptor, and the USB interface and device
// folders above it), changes come from a udev monitor on the "hidraw" subsystem. A claim is a
// flock on the node.
#include <dirent.h>
#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/hid_backend.h"
#include "platform/linux/watch_thread.h"

namespace platform::hid::hidraw {
namespace {

constexpr std::size_t kMaxTextFile = 64 * 1024;
constexpr std::size_t kMaxAttributeFile = 4096;  // a sysfs attribute is one page at most
constexpr std::size_t kMaxDescriptorFile = 4096;
constexpr std::uint32_t kBusUsb = 0x03;

// Reads at most `limit` bytes of a file; false when it cannot be opened or read or is longer than
// that, with minus the errno value in `*error` when given (-EFBIG: too long).
bool readSmallFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& out, int* error = nullptr) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = -errno;
    return false;
  }
  out.assign(limit + 1, 0);
  std::size_t filled = 0;
  int failure = 0;
  while (filled < out.size()) {
    const ssize_t got = ::read(fd, out.data() + filled, out.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failure = -errno;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  out.resize(filled);
  if (failure == 0 && filled > limit) failure = -EFBIG;
  if (error) *error = failure;
  return failure == 0;
}

// The value of "KEY=value" in a uevent text, "" when absent.
std::string ueventValue(const std::string& text, const std::string& key) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, key.size() + 1, key + "=") == 0) return text.substr(at + key.size() + 1, end - at - key.size() - 1);
    at = end + 1;
  }
  return {};
}

// The first line of a small text file into `out` ("" when it cannot be read): 0, or minus the
// errno value (-ENOENT: there is no such file).
int readFirstLine(const std::string& path, std::string& out) {
  std::vector<std::uint8_t> bytes;
  int error = 0;
  out.clear();
  if (!readSmallFile(path, kMaxAttributeFile, bytes, &error)) return error;
  const std::string text(bytes.begin(), bytes.end());
  out = text.substr(0, text.find('\n'));
  return 0;
}

std::string firstLine(const std::string& path) {
  std::string line;
  readFirstLine(path, line);
  return line;
}

// The canonical path of the device a node's sysfs link leads to; "" when it cannot be resolved.
std::string deviceBehind(const std::string& link) {
  char* resolved = ::realpath(link.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string path(resolved);
  std::free(resolved);
  return path;
}

// A hexadecimal number file in [0, max]; false when it cannot be read or parsed.
bool hexFile(const std::string& path, long max, long& out) {
  const std::string text = firstLine(path);
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 16);
  if (end == text.c_str() || number < 0 || number > max) return false;
  out = number;
  return true;
}

// Fills `info` from sysfs for the node named `node` ("hidraw0"): 0, or -ENOENT when the node or
// its ids are missing or malformed (also when the node went away while it was read), -ENODATA when
// its report descriptor cannot be read, -EBADMSG when the descriptor makes no sense.
int describeNode(const std::string& root, const std::string& node, DeviceInfo& info, bool& numbered) {
  const std::string link = root + "/class/hidraw/" + node + "/device";
  // Every file is read in the folder of the device the node had when the reading began: a device
  // that takes the node over meanwhile cannot mix its files into the description.
  const std::string device = deviceBehind(link);
  if (device.empty()) return -ENOENT;
  std::vector<std::uint8_t> bytes;
  if (!readSmallFile(device + "/uevent", kMaxTextFile, bytes)) return -ENOENT;
  const std::string uevent(bytes.begin(), bytes.end());

  // HID_ID=<bus>:<vendor>:<product>, each hexadecimal.
  unsigned int bus = 0, vendor = 0, product = 0;
  char tail = 0;
  const std::string id = ueventValue(uevent, "HID_ID");
  if (std::sscanf(id.c_str(), "%x:%x:%x%c", &bus, &vendor, &product, &tail) != 3) return -ENOENT;
  if (vendor > 0xFFFF || product > 0xFFFF) return -ENOENT;

  if (!readSmallFile(device + "/report_descriptor", kMaxDescriptorFile, bytes)) return -ENODATA;
  DescriptorSummary summary;
  if (!parseReportDescriptor(bytes.data(), bytes.size(), summary)) return -EBADMSG;

  info = DeviceInfo{};
  info.path = "/dev/" + node;
  info.vendorId = static_cast<std::uint16_t>(vendor);
  info.productId = static_cast<std::uint16_t>(product);
  info.serial = ueventValue(uevent, "HID_UNIQ");
  info.usagePage = summary.usagePage;
  info.usage = summary.usage;
  info.inputReportLength = summary.inputReportLength;
  info.outputReportLength = summary.outputReportLength;
  info.featureReportLength = summary.featureReportLength;
  numbered = summary.numberedReports;
  if (bus == kBusUsb) {
    // The HID device sits in the folder of the USB interface that carries it, and that in the
    // folder of the USB device, which holds the device's strings and release.
    // (Windows paths carry the interface number after "&mi_"; here sysfs gives bInterfaceNumber.)
    long number = 0;
    if (hexFile(device + "/../bInterfaceNumber", 255, number)) info.interfaceNumber = static_cast<int>(number);
    const std::string usbDevice = device + "/../..";
    info.manufacturer = firstLine(usbDevice + "/manufacturer");
    info.product = firstLine(usbDevice + "/product");
    if (info.serial.empty()) {
      // A device without a serial number has no such file: only one that fails to read is unread.
      const int read = readFirstLine(usbDevice + "/serial", info.serial);
      info.serialUnreadable = read != 0 && read != -ENOENT;
    }
    if (hexFile(usbDevice + "/bcdDevice", 0xFFFF, number)) info.releaseNumber = static_cast<std::uint16_t>(number);
  }
  // Resolved again after everything is read: a node another device takes over while it is read
  // shows the newcomer here, so a caller comparing it with an earlier look sees the takeover, and
  // one that went away meanwhile is gone, not a node of no device.
  info.devicePath = deviceBehind(link);
  if (info.devicePath.empty()) return -ENOENT;
  return 0;
}

// "/dev/hidraw3" -> "hidraw3".
std::string nodeOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isNodeName(const char* name) { return std::strncmp(name, "hidraw", 6) == 0 && name[6] != '\0'; }

class HidrawDevice final : public Device {
 public:
  HidrawDevice(int fd, DeviceInfo info, bool numbered) : fd_(fd), info_(std::move(info)), numbered_(numbered) {}
  ~HidrawDevice() override { ::close(fd_); }

  const DeviceInfo& info() const override { return info_; }
  int nativeHandle() const override { return fd_; }

  int read(std::uint8_t* buffer, std::size_t length, int timeoutMs) override {
    readStep_ = IoStep::kBegin;
    if (gone_) return -ENODEV;
    if (buffer == nullptr || length == 0) return -EINVAL;
    readStep_ = IoStep::kWait;
    const int events = detail::pollOne(fd_, POLLIN, timeoutMs);
    if (events < 0) return events;
    if (events == 0) return 0;
    readStep_ = IoStep::kTransfer;
    if (events & (POLLERR | POLLHUP | POLLNVAL)) return unplugged();
    // Unnumbered reports arrive without an id: put the 0 in front ourselves.
    std::uint8_t* target = numbered_ ? buffer : buffer + 1;
    const std::size_t room = numbered_ ? length : length - 1;
    if (room == 0) return -EINVAL;
    ssize_t got;
    do {
      got = ::read(fd_, target, room);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      if (errno == EAGAIN) return 0;
      if (errno == EIO || errno == ENODEV) return unplugged();
      return -errno;
    }
    if (got == 0) return unplugged();
    if (!numbered_) buffer[0] = 0;
    return static_cast<int>(got) + (numbered_ ? 0 : 1);
  }

  int write(const std::uint8_t* data, std::size_t length, int timeoutMs) override {
    writeStep_ = IoStep::kBegin;
    if (gone_) return -ENODEV;
    if (data == nullptr || length == 0) return -EINVAL;
    writeStep_ = IoStep::kWait;
    const int events = detail::pollOne(fd_, POLLOUT, timeoutMs);
    if (events < 0) return events;
    if (events == 0) return 0;
    writeStep_ = IoStep::kTransfer;
    if (events & (POLLERR | POLLHUP | POLLNVAL)) return unplugged();
    ssize_t put;
    do {
      put = ::write(fd_, data, length);
    } while (put < 0 && errno == EINTR);
    if (put < 0) {
      if (errno == EAGAIN) return 0;
      if (errno == EIO || errno == ENODEV) return unplugged();
      return -errno;
    }
    return static_cast<int>(put);
  }

  IoStep lastReadStep() const override { return readStep_; }
  IoStep lastWriteStep() const override { return writeStep_; }

  int getFeature(std::uint8_t* buffer, std::size_t length) override {
    if (gone_) return -ENODEV;
    if (buffer == nullptr || length == 0 || length > 0x3FFF) return -EINVAL;
    const int got = ::ioctl(fd_, HIDIOCGFEATURE(length), buffer);
    return got < 0 ? -errno : got;
  }

  int setFeature(const std::uint8_t* data, std::size_t length) override {
    if (gone_) return -ENODEV;
    if (data == nullptr || length == 0 || length > 0x3FFF) return -EINVAL;
    const int put = ::ioctl(fd_, HIDIOCSFEATURE(length), data);
    return put < 0 ? -errno : put;
  }

 private:
  int unplugged() {
    gone_ = true;
    return -ENODEV;
  }

  int fd_;
  DeviceInfo info_;
  bool numbered_;
  // Set by whichever thread meets the unplug first (the reader, as a rule); read by all of them.
  std::atomic<bool> gone_{false};
  IoStep readStep_ = IoStep::kBegin;   // the reader's own
  IoStep writeStep_ = IoStep::kBegin;  // the writer's own
};

class UdevWatch final : public ChangeWatch {
 public:
  ~UdevWatch() override {
    thread_.reset();  // joined before the monitor goes
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
  }

  static std::unique_ptr<ChangeWatch> start(ChangeCallback callback, int* error) {
    std::unique_ptr<UdevWatch> watch(new UdevWatch());
    watch->callback_ = std::move(callback);
    watch->udev_ = udev_new();
    if (watch->udev_) watch->monitor_ = udev_monitor_new_from_netlink(watch->udev_, "udev");
    if (!watch->monitor_ || udev_monitor_filter_add_match_subsystem_devtype(watch->monitor_, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(watch->monitor_) < 0) {
      if (error) *error = -ENOTSUP;
      return nullptr;
    }
    const int fd = udev_monitor_get_fd(watch->monitor_);
    // libudev opens the netlink socket close-on-exec and non-blocking.
    watch->thread_ = detail::WatchThread::start("hid-watch", fd, [raw = watch.get()] { raw->onReadable(); }, error);
    if (!watch->thread_) return nullptr;
    return watch;
  }

 private:
  UdevWatch() = default;

  void onReadable() {
    udev_device* device = udev_monitor_receive_device(monitor_);
    if (!device) return;
    const char* action = udev_device_get_action(device);
    const char* node = udev_device_get_devnode(device);
    if (action && node) {
      if (std::strcmp(action, "add") == 0) callback_(Change::Arrival, node);
      if (std::strcmp(action, "remove") == 0) callback_(Change::Removal, node);
    }
    udev_device_unref(device);
  }

  ChangeCallback callback_;
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  std::unique_ptr<detail::WatchThread> thread_;
};

}  // namespace

std::vector<DeviceInfo> enumerate(const std::string& sysfsRoot) {
  std::vector<DeviceInfo> found;
  DIR* folder = ::opendir((sysfsRoot + "/class/hidraw").c_str());
  if (!folder) return found;
  while (const dirent* entry = ::readdir(folder)) {
    if (!isNodeName(entry->d_name)) continue;
    DeviceInfo info;
    bool numbered = false;
    if (describeNode(sysfsRoot, entry->d_name, info, numbered) == 0) found.push_back(std::move(info));
  }
  ::closedir(folder);
  return found;
}

std::unique_ptr<Device> open(const std::string& sysfsRoot, const std::string& path, int* error, Claim claim) {
  auto fail = [error](int code) -> std::unique_ptr<Device> {
    if (error) *error = code;
    return nullptr;
  };
  const std::string node = nodeOf(path);
  DeviceInfo info;
  bool numbered = false;
  if (!isNodeName(node.c_str())) return fail(-ENOENT);
  const int described = describeNode(sysfsRoot, node, info, numbered);
  if (described != 0) return fail(described);
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(-errno);
  // The node's own ids win over sysfs: a node number may have been reused since we looked.
  hidraw_devinfo raw{};
  int result = ::ioctl(fd, HIDIOCGRAWINFO, &raw) < 0 ? -errno : 0;
  if (result == 0) result = takeClaim(fd, claim);
  if (result != 0) {
    ::close(fd);
    return fail(result);
  }
  info.path = path;
  info.vendorId = static_cast<std::uint16_t>(raw.vendor);
  info.productId = static_cast<std::uint16_t>(raw.product);
  return std::make_unique<HidrawDevice>(fd, std::move(info), numbered);
}

bool describe(const std::string& sysfsRoot, const std::string& path, DeviceInfo& out) {
  const std::string node = nodeOf(path);
  bool numbered = false;
  if (!isNodeName(node.c_str()) || describeNode(sysfsRoot, node, out, numbered) != 0) return false;
  out.path = path;
  return true;
}

std::unique_ptr<ChangeWatch> watchChanges(ChangeCallback callback, int* error) {
  return UdevWatch::start(std::move(callback), error);
}

}  // namespace platform::hid::hidraw
