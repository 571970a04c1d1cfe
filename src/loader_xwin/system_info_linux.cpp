/*
 * Gathers the machine's facts from procfs, sysfs, the os-release files and a few system calls.
 * Small helpers read text, list folders and resolve links; one reader per fact builds on them, and
 * ReadSystemFacts runs these in order and fills the record. Paths of the files read hang off a
 * root folder, so another tree can stand in for "/", while the system calls answer for the running
 * machine whatever the root is. A source that cannot be read leaves its fact empty or at its
 * default and the rest go on.
 */
#include "loader_xwin/system_info_linux.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "foundation/files.h"
#include "foundation/strings.h"

namespace {

// Bounds what is taken from one file; the files read here are far smaller.
constexpr std::size_t kMaxFileBytes = 1 << 20;

std::string trimmed(const std::string& text) { return trimString(text); }

// The text of a file as far as it reads, up to the bound. sysfs and procfs files announce sizes
// that are not their contents' (0 or a page), so they are read to their end, not to their size.
std::string readText(const std::string& path) {
  FILE* file = open_file(path, "rb");
  if (!file) return "";
  std::string text;
  char buffer[4096];
  // The size is tested before the read, so a short read just under the bound can be followed by a
  // full buffer that passes it; the substr below cuts that excess.
  for (std::size_t got; text.size() < kMaxFileBytes && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    text.append(buffer, got);
  std::fclose(file);
  return text.substr(0, kMaxFileBytes);
}

// The lines of a small text file under the root; none when it cannot be read.
std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream stream(readText(path));
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// readdir promises no order; sorting makes the adapter order and the choice of the first video
// card repeatable. A folder that cannot be opened gives an empty list.
std::vector<std::string> sortedNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The last component of a link's target ("" when `path` is no link): how sysfs names a driver.
std::string linkBaseName(const std::string& path) {
  char target[4096];
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
  if (length <= 0) return "";
  const std::string text(target, static_cast<std::size_t>(length));
  const std::size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::optional<std::string> readProductName(const std::string& root) {
  // The first file that holds the key wins; the second is tried when the first is missing or lacks
  // the line.
  for (const char* file : {"etc/os-release", "usr/lib/os-release"}) {
    for (const std::string& line : readLines(root + file)) {
      if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
      // 12 is the length of "PRETTY_NAME=".
      std::string value = trimmed(line.substr(12));
      // Strips one matching pair of quotes. The size test keeps a lone quote, which is its own
      // front and back, from counting as a pair.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      return value;
    }
  }
  return std::nullopt;
}

// The table repeats the name for each logical processor, so the first match is enough. Without a
// "model name" line the result is empty.
std::optional<std::string> readCpuName(const std::string& root) {
  for (const std::string& line : readLines(root + "proc/cpuinfo")) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || trimmed(line.substr(0, colon)) != "model name") continue;
    return trimmed(line.substr(colon + 1));
  }
  return std::nullopt;
}

// "0x10de\n" -> "10de".
std::string hexId(const std::string& text) {
  std::string value = trimmed(text);
  if (value.rfind("0x", 0) == 0) value = value.substr(2);
  return value;
}

// Describes the first display controller in sorted address order as vendor:device and, when one is
// bound, the driver: "1234:5678 name".
std::optional<std::string> readVideoCard(const std::string& root) {
  const std::string devices = root + "sys/bus/pci/devices/";
  for (const std::string& name : sortedNames(devices)) {
    const std::string device = devices + name + "/";
    // PCI base class 0x03: display controllers.
    if (hexId(readText(device + "class")).rfind("03", 0) != 0) continue;
    std::string text = hexId(readText(device + "vendor")) + ":" + hexId(readText(device + "device"));
    const std::string driver = linkBaseName(device + "driver");
    if (!driver.empty()) text += " " + driver;
    return text;
  }
  return std::nullopt;
}

std::vector<unsigned char> parseMac(const std::string& text) {
  std::vector<unsigned char> mac;
  std::istringstream stream(trimmed(text));
  for (std::string part; std::getline(stream, part, ':');) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(part.c_str(), &end, 16);
    // One bad part discards the whole address: "00:1a:ff" gives 0, 26, 255, while "00:xx" gives
    // nothing. Empty text also ends up as an empty vector.
    if (part.empty() || *end != '\0' || value > 0xff) return {};
    mac.push_back(static_cast<unsigned char>(value));
  }
  return mac;
}

// Default gateways by interface from the kernel's routing table (addresses in hexadecimal, in
// network byte order as the machine stores it).
std::vector<std::pair<std::string, std::string>> readDefaultGateways(const std::string& root) {
  std::vector<std::pair<std::string, std::string>> gateways;
  for (const std::string& line : readLines(root + "proc/net/route")) {
    std::istringstream fields(line);
    std::string name, destination, gateway;
    // Destination zero marks a default route; the table's heading line fails the same comparison
    // and is skipped.
    if (!(fields >> name >> destination >> gateway) || destination != "00000000") continue;
    char* end = nullptr;
    const unsigned long value = std::strtoul(gateway.c_str(), &end, 16);
    if (*end != '\0') continue;
    in_addr address{};
    // The parsed number goes in without htonl, because the kernel printed the stored word as a
    // host number. On a little-endian machine "0102A8C0" lies in memory as C0 A8 02 01, which is
    // 192.168.2.1.
    address.s_addr = static_cast<in_addr_t>(value);
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address, text, sizeof text)) gateways.emplace_back(name, text);
  }
  return gateways;
}

// Matches live interfaces to the adapters by name, so the list must be filled first; an interface
// not in it, such as loopback, is dropped. An adapter with several IPv4 addresses gets a pair for
// each.
void addIpv4Addresses(std::vector<NetworkAdapterFacts>& adapters) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // getifaddrs may report an interface with a null address, so that is tested before the family
    // is read.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name) continue;
    for (NetworkAdapterFacts& adapter : adapters) {
      if (adapter.name != entry->ifa_name) continue;
      char address[INET_ADDRSTRLEN] = {};
      char mask[INET_ADDRSTRLEN] = "0.0.0.0";
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, address, sizeof address);
      if (entry->ifa_netmask)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr, mask, sizeof mask);
      adapter.addresses.emplace_back(address, mask);
    }
  }
  ::freeifaddrs(list);
}

std::vector<NetworkAdapterFacts> readAdapters(const std::string& root) {
  const std::string net = root + "sys/class/net/";
  std::vector<std::pair<long, NetworkAdapterFacts>> indexed;
  for (const std::string& name : sortedNames(net)) {
    const std::string folder = net + name + "/";
    // Base 0 lets strtoul accept the "0x" prefix sysfs writes; 0x9 has the loopback bit 0x8 set
    // and is skipped.
    const unsigned long flags = std::strtoul(trimmed(readText(folder + "flags")).c_str(), nullptr, 0);
    if (flags & IFF_LOOPBACK) continue;
    NetworkAdapterFacts adapter;
    adapter.name = name;
    adapter.description = linkBaseName(folder + "device/driver");
    adapter.mac = parseMac(readText(folder + "address"));
    indexed.emplace_back(std::strtol(trimmed(readText(folder + "ifindex")).c_str(), nullptr, 10), adapter);
  }
  // Orders by interface index as a number, so 10 follows 9. Names that share an index, such as 0
  // for unreadable ones, keep their sorted order.
  std::stable_sort(indexed.begin(), indexed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<NetworkAdapterFacts> adapters;
  for (auto& entry : indexed) adapters.push_back(std::move(entry.second));
  for (const auto& [name, gateway] : readDefaultGateways(root)) {
    for (NetworkAdapterFacts& adapter : adapters) {
      // Only the placeholder is replaced, so with several default routes on one interface the
      // first real gateway in the table stays.
      if (adapter.name == name && adapter.gateway == "0.0.0.0") adapter.gateway = gateway;
    }
  }
  return adapters;
}

// The mounts table escapes blanks and a few others as octal "\ooo".
std::string unescapeMountPath(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs three more characters after the backslash; a shorter or non-octal sequence is copied
    // unchanged. "\040" becomes character 32, a blank.
    if (text[i] == '\\' && i + 3 < text.size()) {
      const std::string digits = text.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::strtol(digits.c_str(), nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool isUnder(const std::string& path, const std::string& mountPoint) {
  if (mountPoint == "/") return !path.empty() && path.front() == '/';
  // A bare prefix is not enough: "/mnt/data" holds "/mnt/data/x" but not "/mnt/database", where
  // the next character is no slash.
  return path.rfind(mountPoint, 0) == 0 && (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

std::string readMountPoint(const std::string& root, const std::string& folder) {
  std::string best;
  for (const std::string& line : readLines(root + "proc/self/mounts")) {
    std::istringstream fields(line);
    std::string device, mountPoint;
    if (!(fields >> device >> mountPoint)) continue;
    mountPoint = unescapeMountPath(mountPoint);
    // The longest mount point that contains the folder is the one it lives on: for "/home/u/" an
    // entry "/home" beats "/". The comparison is on text, so a relative folder matches no absolute
    // mount point and the result stays "".
    if (isUnder(folder, mountPoint) && mountPoint.size() > best.size()) best = mountPoint;
  }
  return best;
}

}  // namespace

SystemFacts ReadSystemFacts(const std::string& rootFolder, const std::string& reportFolder) {
  // The readers append paths without a leading slash, so the root must end with one; an empty root
  // stays empty and makes them relative.
  const std::string root = rootFolder.empty() || rootFolder.back() == '/' ? rootFolder : rootFolder + "/";
  SystemFacts facts;
  facts.productName = readProductName(root);
  utsname names{};
  if (::uname(&names) == 0) facts.machine = names.machine;
  facts.cpuName = readCpuName(root);
  facts.videoCard = readVideoCard(root);
  facts.adapters = readAdapters(root);
  // Has to follow readAdapters, whose names it looks up.
  addIpv4Addresses(facts.adapters);
  if (!reportFolder.empty()) {
    facts.volumeName = readMountPoint(root, reportFolder);
    struct statvfs volume {};
    if (::statvfs(reportFolder.c_str(), &volume) == 0)
      facts.freeBytes = static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
  }
  return facts;
}
