/*
 * Passes the window's calls on to the device interface, the config store, the property table and
 * the display layer, and turns exceptions from them into a plain fallback value. Two classifiers,
 * deviceTypeOf and hostTypeOf, work on text alone, while their getters fetch that text from the
 * device first. The only state kept here is two atomics: the host type once it is known, and the
 * screen-capture flag.
 */
#include "loader/loader_api.h"

#include <array>
#include <atomic>

#include "foundation/config_store.h"
#include "foundation/log.h"
#include "foundation/properties.h"
#include "loader/upgrade_app.h"
#include "platform/display.h"
#include "zrb20/ZRB20Interface.h"

namespace {

constexpr const char* kNotifyTag = "NOTIFY";

// Host models without a wireless adapter of their own: the user is told to insert one.
constexpr std::array<const char*, 3> kHostsNeedingWiFiAdapter = {"Travix_B1", "Travix_B2", "Travix_C1"};

// Holds a HostType as an int; unknown (3) doubles as the "not answered yet" mark, so it must never
// be stored as a result.
std::atomic<int> g_hostType{static_cast<int>(HostType::unknown)};
std::atomic<bool> g_resetScreenCapture{false};

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Only exactly 1 counts as on: 0, 2 and the -1 given for a missing key all read as off.
bool diagnoseFlag(const char* key) {
  return getConfigStore().getConfigLong("diagnose", key, -1, false) == 1;
}

}  // namespace

void acceptRomUpgrade() {
  try {
    logWrite('I', "LOADER", "acceptRomUpgrade");
    confirmRomUpgrade(true);
  } catch (...) {
    logWrite('E', "LOADER", "acceptRomUpgrade failed");
  }
}

void rejectRomUpgrade() {
  try {
    logWrite('I', "LOADER", "rejectRomUpgrade");
    confirmRomUpgrade(false);
  } catch (...) {
    logWrite('E', "LOADER", "rejectRomUpgrade failed");
  }
}

bool getAllowUploadCfg() {
  try {
    return diagnoseFlag("allowupload");
  } catch (...) {
    return false;
  }
}

bool getAutoUploadCfg() {
  try {
    return diagnoseFlag("autoupload");
  } catch (...) {
    return false;
  }
}

void setAutoUploadCfg(bool enabled) {
  try {
    getConfigStore().setConfigLong("diagnose", "autoupload", enabled ? 1 : 0);
  } catch (...) {
    logWrite('E', "LOADER", "setAutoUploadCfg failed");
  }
}

// The property text must match exactly, whereas a version is judged by its prefix alone. A version
// that fits no prefix gives unknown, even when zrbtype names a generation.
ZRBDeviceType deviceTypeOf(const std::string& hardwareVersion, const std::string& zrbtype) {
  if (hardwareVersion.empty()) {
    if (zrbtype == "ZRB30") return ZRBDeviceType::third;
    if (zrbtype == "ZRB20") return ZRBDeviceType::first;
    if (zrbtype == "ZRB31") return ZRBDeviceType::newest;
    return ZRBDeviceType::unknown;
  }
  // Must stay ahead of the "270." test, which matches these versions too: "270.16.2" is newest,
  // "270.4.1" falls through to third.
  if (startsWith(hardwareVersion, "270.16")) return ZRBDeviceType::newest;
  if (startsWith(hardwareVersion, "81.")) return ZRBDeviceType::first;
  if (startsWith(hardwareVersion, "121.")) return ZRBDeviceType::second;
  if (startsWith(hardwareVersion, "270.")) return ZRBDeviceType::third;
  return ZRBDeviceType::unknown;
}

ZRBDeviceType getDeviceType() {
  try {
    const std::string version = getZRB20HardwareVersion();
    // An empty version is what lets the property decide, so the property is read only then.
    return deviceTypeOf(version, version.empty() ? getPropertyString("zrbtype", "") : std::string());
  } catch (...) {
    return ZRBDeviceType::unknown;
  }
}

ZRBDisplayMode getDisplaySetting() {
  try {
    bool clone = false;
    if (!platform::display::queryDisplayTopology(clone)) return ZRBDisplayMode::unknown;
    return clone ? ZRBDisplayMode::clone : ZRBDisplayMode::extend;
  } catch (...) {
    return ZRBDisplayMode::unknown;
  }
}

bool setDisplayMode(ZRBDisplayMode mode) {
  try {
    logWrite('I', kNotifyTag, "setDisplayMode:eMode:%d", static_cast<int>(mode));
    // Checked before the display layer is called, because the flag passed below would turn any
    // value other than clone into extend.
    if (mode != ZRBDisplayMode::clone && mode != ZRBDisplayMode::extend) return false;
    platform::display::setDisplayTopology(mode == ZRBDisplayMode::clone);
    return true;
  } catch (...) {
    // The mode was valid: as with a refusal by the system, the answer is not the caller's concern.
    return true;
  }
}

HostType hostTypeOf(const std::string& hostDevice) {
  // The longer name goes first, since "Travix_new" also contains "Travix". The match may sit
  // anywhere in the text, so "Travix_B1" gives travix.
  if (hostDevice.find("Travix_new") != std::string::npos) return HostType::travixNew;
  if (hostDevice.find("Travix") != std::string::npos) return HostType::travix;
  return HostType::other;
}

HostType getHostType() {
  try {
    const int cached = g_hostType.load();
    // A cached other (0) counts as an answer too, so the device is not asked again.
    if (cached != static_cast<int>(HostType::unknown)) return static_cast<HostType>(cached);
    std::string hostDevice;
    if (!getZRB20HostDevice(hostDevice)) return HostType::unknown;
    const HostType type = hostTypeOf(hostDevice);
    g_hostType.store(static_cast<int>(type));
    return type;
  } catch (...) {
    return HostType::unknown;
  }
}

std::string getSn() {
  try {
    return getZRB20SN();
  } catch (...) {
    return "";
  }
}

std::string getVersion() {
  try {
    return getZRB20Version();
  } catch (...) {
    return "";
  }
}

bool getUsbDiagnoseLog(std::string path) {
  try {
    logWrite('I', kNotifyTag, "start download usb diagnose log...");
    return zrbGetUsbDiagnoseLog(std::move(path));
  } catch (...) {
    return false;
  }
}

bool isHostNeedWiFiAdapter() {
  try {
    std::string hostDevice;
    // Drops whatever a failed call may have left in the text, so that no model matches.
    if (!getZRB20HostDevice(hostDevice)) hostDevice.clear();
    for (const char* model : kHostsNeedingWiFiAdapter) {
      // Whole-text comparison, unlike hostTypeOf: a longer text that merely contains "Travix_B1"
      // does not count.
      if (hostDevice == model) return true;
    }
    return false;
  } catch (...) {
    return false;
  }
}

bool isSupportHardwareEncode() {
  try {
    return getPropertyBool("zrb_hardwarecode", false);
  } catch (...) {
    return false;
  }
}

bool isSupportVirtualDisplay() {
  try {
    return isOsVersion10();
  } catch (...) {
    return false;
  }
}

bool resetFactory() {
  try {
    return resetZRB20Factory(0);
  } catch (...) {
    return false;
  }
}

void setResetScreenCapture(bool reset) {
  // Stored before the logging, so the flag is set even when the log call throws.
  g_resetScreenCapture.store(reset);
  try {
    logWrite('I', kNotifyTag, "ResetScreenCapture:%d", reset ? 1 : 0);
  } catch (...) {
  }
}

bool resetScreenCapture() { return g_resetScreenCapture.load(); }
