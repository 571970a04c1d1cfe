// Volumes from /proc/self/mountinfo and sysfs: /sys/dev/block/<major:minor> links to the block
// device's folder under /sys/devices, whose ancestors are the SCSI disk (its "model" is the
// storage product id) and then the USB interface and the USB device (idVendor, idProduct, serial).
// Changes: the kernel raises POLLPRI (and POLLERR) on an open mount table whenever a mount or
// unmount happens in the namespace, which is exactly when a drive arrives or goes for us (a udev
// event comes before the drive is mounted, so it could only prompt a later look).
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <filesystem>
#include <system_error>

#include "platform/volumes.h"
#include "platform/volumes_backend.h"

namespace platform::volumes {
namespace {

constexpr std::size_t kMaxLine = 4096;
constexpr std::size_t kMaxAttribute = 256;
constexpr int kMaxAncestors = 32;

Roots& currentRoots() {
  static Roots value;
  return value;
}

// Decodes the octal escapes the kernel writes for blank, tab, line feed and backslash ("\040").
std::string decodeMountPath(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

// Splits one mountinfo line: "id parent major:minor root mountpoint options ...".
bool parseLine(const std::string& line, Mount& mount) {
  std::string fields[5];
  std::size_t at = 0;
  for (std::string& field : fields) {
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t end = line.find(' ', at);
    if (at >= line.size() || end == std::string::npos) return false;
    field = line.substr(at, end - at);
    at = end;
  }
  if (fields[2].find(':') == std::string::npos || fields[4].empty()) return false;
  mount.devNumber = fields[2];
  mount.path = decodeMountPath(fields[4]);
  mount.generation = fields[0];
  return true;
}

// Reads a small sysfs attribute with its trailing line end removed; false when it is missing or
// longer than kMaxAttribute.
bool readAttribute(const std::filesystem::path& file, std::string& value) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  char buffer[kMaxAttribute + 1];
  in.read(buffer, sizeof buffer);
  const std::size_t got = static_cast<std::size_t>(in.gcount());
  if (got > kMaxAttribute) return false;
  value.assign(buffer, got);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  return true;
}

bool readHex16(const std::filesystem::path& file, std::uint16_t& value) {
  std::string text;
  if (!readAttribute(file, text) || text.empty() || text.size() > 4) return false;
  unsigned int number = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    number = number * 16 + static_cast<unsigned int>(digit);
  }
  value = static_cast<std::uint16_t>(number);
  return true;
}

bool isDevNumber(const std::string& text) {
  if (text.empty() || text.size() > 24) return false;
  int colons = 0;
  for (char c : text) {
    if (c == ':') ++colons;
    else if (c < '0' || c > '9') return false;
  }
  return colons == 1 && text.front() != ':' && text.back() != ':';
}

class MountTableChanges final : public MountChanges {
 public:
  explicit MountTableChanges(int fd) : fd_(fd) {}
  ~MountTableChanges() override { ::close(fd_); }
  int fd() const override { return fd_; }
  short events() const override { return POLLPRI; }
  // The kernel clears the flag itself once poll has reported it on this open file.
  bool consume(short revents) override { return (revents & (POLLPRI | POLLERR)) != 0; }

 private:
  int fd_;
};

}  // namespace

void setRoots(const Roots& roots) { currentRoots() = roots; }
const Roots& roots() { return currentRoots(); }

namespace mountinfo {

std::vector<Mount> listMounts(bool& cut) {
  cut = false;
  std::vector<Mount> mounts;
  std::ifstream in(roots().mountInfo, std::ios::binary);
  if (!in) return mounts;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > kMaxLine) continue;
    Mount mount;
    if (!parseLine(line, mount)) continue;
    if (mounts.size() == kMaxMounts) {
      cut = true;
      break;
    }
    mounts.push_back(std::move(mount));
  }
  return mounts;
}

bool readIdentity(const Mount& mount, Identity& identity) {
  namespace fs = std::filesystem;
  const std::string& devNumber = mount.devNumber;
  if (!isDevNumber(devNumber)) return false;

  std::error_code error;
  const fs::path sysfs = fs::weakly_canonical(roots().sysfs, error);
  if (error) return false;
  fs::path node = fs::canonical(sysfs / "dev" / "block" / devNumber, error);
  if (error) return false;
  // The link must stay inside the sysfs tree we were given.
  const auto [rootEnd, nodeAt] = std::mismatch(sysfs.begin(), sysfs.end(), node.begin(), node.end());
  if (rootEnd != sysfs.end()) return false;

  Identity found;
  bool haveModel = false;
  for (int depth = 0; depth < kMaxAncestors && node != sysfs && node.has_relative_path(); ++depth) {
    if (!haveModel && readAttribute(node / "model", found.productIdText)) haveModel = true;
    if (haveModel && fs::exists(node / "idVendor", error)) {
      if (!readHex16(node / "idVendor", found.vendorId) || !readHex16(node / "idProduct", found.productId)) return false;
      found.usb = true;
      if (!readAttribute(node / "serial", found.serial)) found.serial.clear();
      break;
    }
    node = node.parent_path();
  }
  if (!haveModel) return false;
  identity = std::move(found);
  return true;
}

std::unique_ptr<MountChanges> watchMountChanges(int* error) {
  const int fd = ::open(roots().mountInfo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = -errno;
    return nullptr;
  }
  return std::make_unique<MountTableChanges>(fd);
}

}  // namespace mountinfo
}  // namespace platform::volumes
