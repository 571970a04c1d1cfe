// What the device is and where its services listen: the port table, the TLS decision, the
// device's identity, and the link sockets.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// The INI library keeps its template bodies behind this switch.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "foundation/clock.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "foundation/properties.h"
#include "gadget/ghigh.h"
#include "gadget/gmisc.h"
#include "zrb20/ZRB20Interface.h"
#include "zrb20/zrb20_state.h"

#ifndef ZRB_SOURCE_REVISION
#define ZRB_SOURCE_REVISION "0000000000000000000000000000000000000000"
#endif

using zrb20::deviceReady;
using zrb20::flags;
using zrb20::kTag;

namespace {

constexpr int kLoginPort = 64301;
constexpr int kTlsLoginPort = 64305;
constexpr std::size_t kKeyField = 64;
constexpr std::size_t kAnswerField = 128;
constexpr std::size_t kCommandOutput = 512;
// The configuration files are a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxConfigBytes = 1024 * 1024;

struct Caches {
  std::mutex lock;
  std::string hostDeviceCache;
  std::string hardwareVersionCache;
};
Caches& caches() {
  static Caches* instance = new Caches;  // never destroyed: queried from any thread
  return *instance;
}

struct PulledText {
  std::string text;
  bool tooLarge = false;
};

void pullToStringSink(void* context, const std::uint8_t* data, int length) {
  auto* pulled = static_cast<PulledText*>(context);
  if (!data || length < 1 || pulled->tooLarge) return;
  if (pulled->text.size() + static_cast<std::size_t>(length) > kMaxConfigBytes) {
    pulled->tooLarge = true;
    pulled->text.clear();
    return;
  }
  pulled->text.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
}

// The device file's text; "" when it could not be read or is implausibly large.
std::string pullDeviceText(const char* path) {
  PulledText pulled;
  gmisc_file_pull2(0, path, &pulled, pullToStringSink);
  if (pulled.tooLarge) logWrite('D', kTag, "%s is larger than %zu bytes, ignored", path, kMaxConfigBytes);
  return pulled.text;
}

// The text of a zeroed device buffer, up to its first NUL.
std::string textOf(const std::vector<char>& buffer) {
  return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

// A shell command's output on the device; false when the command failed.
bool runDeviceCommand(const char* command, std::vector<char>& output) {
  output.assign(kCommandOutput, '\0');
  return gmisc_runcmd(0, output.data(), static_cast<int>(output.size()), command) == 0;
}

// Stores "mainport" for a TLS decision just taken while the device is up, so that the login port
// always follows the decision.
void storeDecision(int hostTls) {
  std::lock_guard<std::recursive_mutex> guard(zrb20::mainPortLock());
  setPropertyInt("host_tls", hostTls);
  if (hostTls != -1 && deviceReady()) {
    setPropertyInt("mainport", getZRB20Port(hostTls > 0 ? kTlsLoginPort : kLoginPort));
  }
}

void ignoreSendResult(void* /*context*/, int /*result*/) {}

}  // namespace

// --- Ports and TLS ---

std::string getZRB20PortName(int port) {
  switch (port) {
    case 10000: return "zrb.client.present.port";
    case 20000: return "zrb.client.ctrl.port";
    case 50000: return "zrb.present.send.port";
    case 60000: return "zrb.client.conn.port";
    case 64301: return "zrb.conn.port";
    case 64302: return "zrb.present.port";
    case 64303: return "zrb.ctrl.port";
    case 64304: return "zrb.hostinfo.port";
    case 64305: return "zrb.conn.tls.port";
    case 65000: return "zrb.server.send.port";
    case 65001: return "zrb.server.recv.port";
    case 65341: return "zrb.mac.audio.port";
    case 65367: return "zrb.cooperate.port";
    default: return "";
  }
}

bool queryZRB20DevdInfo(const std::string& key, std::string& out, int optDevd) {
  if (!flags().initTried || !flags().deviceUp) return false;
  if (key.size() + 1 > kKeyField) {
    logWrite('D', kTag, "unsupport:%s", key.c_str());
    return false;
  }
  char field[kKeyField] = {};
  std::memcpy(field, key.data(), key.size());
  std::vector<char> answer(kAnswerField, '\0');
  if (gmisc_devdinfo(0, field, 0, optDevd, answer.data()) != 0) return false;
  out = textOf(answer);
  return !out.empty();
}

int getZRB20Port(int port) {
  const std::string name = getZRB20PortName(port);
  if (name.empty()) return port;
  const int optDevd = (port == 65000 || port == 65001) ? 0 : 1;
  std::string value;
  if (!queryZRB20DevdInfo(name, value, optDevd)) return port;
  // A daemon answer that is not a usable port keeps the default rather than giving port 0.
  errno = 0;
  char* end = nullptr;
  const long number = std::strtol(value.c_str(), &end, 10);
  if (end == value.c_str() || errno != 0 || number < 1 || number > 65535) {
    logWrite('D', kTag, "port %s answer not a port, using %d", name.c_str(), port);
    return port;
  }
  return static_cast<int>(number);
}

bool IsSupportTLS() {
  const int known = getPropertyInt("host_tls", -1);
  if (known != -1) return known > 0;
  if (!flags().deviceUp || !flags().initTried) {
    logWrite('D', kTag, "device not init. skip IsSupportTLS...");
    return false;
  }

  const std::string net = pullDeviceText("/config/net.cfg");
  if (net.empty()) {
    logWrite('D', kTag, "net config empty!");
    return false;
  }
  CSimpleIniA netIni;
  netIni.LoadData(net.data(), net.size());
  const long enabled = netIni.GetLongValue("net", "host_conf_enable", -1);
  // Only the keys consulted are logged: the files hold the device's network settings.
  logWrite('D', kTag, "net config:host_conf_enable=%ld", enabled);
  if (enabled <= 0) {
    logWrite('D', kTag, "host_conf_enable false");
    storeDecision(0);
    return false;
  }

  const std::string host = pullDeviceText("/config/host.conf");
  if (host.empty()) {
    logWrite('D', kTag, "host config empty!");
    return false;
  }
  CSimpleIniA hostIni;
  hostIni.LoadData(host.data(), host.size());
  long tls = hostIni.GetLongValue("host", "tmp.zrb.dev.tls", -1);
  if (tls == -1) tls = hostIni.GetLongValue("host", "priv.zrb.dev.tls", -1);
  logWrite('D', kTag, "host config:dev.tls=%ld", tls);
  storeDecision(tls == -1 ? -1 : (tls > 0 ? 1 : 0));
  return tls > 0;
}

// --- Device queries ---

bool getZRB20HostDevice(std::string& out) {
  if (!deviceReady()) return false;
  {
    std::lock_guard<std::mutex> guard(caches().lock);
    if (!caches().hostDeviceCache.empty()) {
      out = caches().hostDeviceCache;
      return true;
    }
  }
  std::vector<char> output;
  if (!runDeviceCommand("cat /config/net.cfg | grep hostdevice=", output)) {
    logWrite('D', kTag, "cat hostdevice failed!");
    return false;
  }
  static constexpr char kPrefix[] = "hostdevice=";
  constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
  if (std::strncmp(output.data(), kPrefix, kPrefixLength) != 0) return false;
  for (char& c : output) {
    if (c == '\r' || c == '\n') c = '\0';
  }
  out = std::string(output.data() + kPrefixLength, strnlen(output.data() + kPrefixLength, output.size() - kPrefixLength));
  std::lock_guard<std::mutex> guard(caches().lock);
  if (caches().hostDeviceCache.empty()) caches().hostDeviceCache = out;
  return true;
}

std::string getZRB20HardwareVersion() {
  if (!deviceReady()) return "";
  {
    std::lock_guard<std::mutex> guard(caches().lock);
    if (!caches().hardwareVersionCache.empty()) return caches().hardwareVersionCache;
  }
  logWrite('D', kTag, "get ZRB20 Hardware Version...");
  std::vector<char> buffer(kAnswerField, '\0');
  const int result = gmisc_hwver(0, buffer.data());
  const std::string version = textOf(buffer);
  logWrite('D', kTag, "ZRB20 Hardware Version:%s", printableText(version).c_str());
  if (result != 0) return "";
  std::lock_guard<std::mutex> guard(caches().lock);
  if (caches().hardwareVersionCache.empty()) caches().hardwareVersionCache = version;
  return version;
}

bool isZRB20HwVersion121_16() { return getZRB20HardwareVersion().rfind("121.16", 0) == 0; }

std::string getZRB20DevIp() {
  if (!deviceReady()) return "";
  std::vector<char> buffer(32, '\0');
  gmisc_devip(0, buffer.data());
  return textOf(buffer);
}

namespace {
// A device text query with its two log lines; "" on failure.
std::string loggedQuery(int (*query)(int, char*), std::size_t size, const char* before, const char* after) {
  if (!deviceReady()) return "";
  logWrite('D', kTag, "%s", before);
  std::vector<char> buffer(size, '\0');
  const int result = query(0, buffer.data());
  buffer.back() = '\0';
  const std::string text = textOf(buffer);
  logWrite('D', kTag, after, printableText(text).c_str());
  return result == 0 ? text : "";
}
}  // namespace

// The library's identity fields are at most 32 bytes; the buffers keep the sizes callers expect.
std::string getZRB20Mac() { return loggedQuery(gmisc_mac, 32, "get ZRB20 Mac...", "ZRB20 Mac:%s").substr(0, 16); }
std::string getZRB20SN() { return loggedQuery(gmisc_sn, 512, "get ZRB20 SN...", "ZRB20 SN:%s"); }
std::string getZRB20Version() {
  return loggedQuery(gmisc_swver, kAnswerField, "getZRB20Version...", "getZRB20Version:%s");
}

int getZRB20SWID() {
  if (!deviceReady()) return -1;
  std::vector<char> output;
  if (!runDeviceCommand("cat /boot/version.xml | grep SWID", output)) {
    logWrite('D', kTag, "cat version failed!");
    return -1;
  }
  output.back() = '\0';
  const char* found = std::strstr(output.data(), "SWID=");
  if (!found) return -1;
  // The number follows an opening double quote (SWID="12"); as with a scan of SWID="%d", leading
  // blanks and a sign are taken, and what follows the digits (the closing quote or not) is not
  // looked at. A number beyond int is refused rather than cut.
  const char* digits = found + 5;
  if (*digits != '"') return -1;
  ++digits;
  errno = 0;
  char* end = nullptr;
  const long swid = std::strtol(digits, &end, 10);
  if (end == digits || errno != 0 || swid < INT_MIN || swid > INT_MAX) return -1;
  return static_cast<int>(swid);
}

// --- Link sockets ---

std::uint32_t zrb20Create(int port, int role, int priority, void* context, ZRB20RecvCallback callback, bool local) {
  if (!flags().deviceUp || flags().socketsDisabled || !flags().initTried) return 0;
  ghigh_open_args args{};
  args.kind = (role == 1 ? 1u : 2u) | (priority > 0 ? 0x10000000u : 0u);
  args.port = static_cast<std::uint32_t>(port);
  args.device = 0;
  args.socket_type = local ? 1u : 2u;
  ghigh_sock handle = 0;
  logWrite('D', kTag, "ghigh_create addr:%d...", port);
  const int result = ghigh_create(&handle, &args, context, callback);
  logWrite('D', kTag, "ghigh_create socket:%lu port:%d priority:%d,socket_type:%d, finish.",
           static_cast<unsigned long>(handle), port, priority, static_cast<int>(args.socket_type));
  return result == 0 ? handle : 0;
}

int zrb20Send(std::uint32_t handle, const void* data, int length, int port) {
  if (!flags().deviceUp || handle == 0 || !flags().initTried) return -1;
  const std::uint64_t start = getTickMs();
  const int result = ghigh_send(handle, static_cast<const std::uint8_t*>(data), length, ignoreSendResult);
  const std::uint64_t spent = getTickMs() - start;
  if (spent > 250) logWrite('D', kTag, "ghigh_send time:%llu, port:%d\n", static_cast<unsigned long long>(spent), port);
  if (result != 0) {
    logWrite('D', kTag, "ghigh_send failed! port:%d, %lu, %d", port, static_cast<unsigned long>(handle), result);
  }
  return result;
}

// Unlike the other calls this one also acts while the device is down: the library frees the id of
// a socket whose device went away, and a stale id is ignored, so nothing is left to leak.
void zrb20Destroy(std::uint32_t handle, int port) {
  if (handle == 0) return;
  logWrite('D', kTag, "ghigh_destry destory port:%d %lu.", port, static_cast<unsigned long>(handle));
  ghigh_destry(handle);
  logWrite('D', kTag, "ghigh_destry port:%d, %lu finish.", port, static_cast<unsigned long>(handle));
}

// --- Fixed strings and host facts ---

std::string getZRB20InterfaceVersion() { return "1.0.4.16"; }

std::string getZRB20BuildTime() {
  char text[512];
  std::snprintf(text, sizeof text, "build time:%s, %s, %s ", __DATE__, __TIME__, ZRB_SOURCE_REVISION);
  return text;
}

std::string getSystemUserName() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name) {
    return "";
  }
  return found->pw_name;
}

// Linux has no "ntdll.dll" to ask: no "Os Version:%d, %d!", no "Find RtlGetNtVersionNumbers failed!"; never 10.
bool isOsVersion10() { return false; }
