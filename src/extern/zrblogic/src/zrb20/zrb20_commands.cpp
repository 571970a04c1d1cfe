// The device commands of the interface: LEDs (queued on the interface's own task queue), firmware
// push and upgrade, factory reset, diagnose log, device file pulls, and the start-up read of the
// device's base information and host configuration over the HID control channel.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "foundation/properties.h"
#include "gadget/gmisc.h"
#include "platform/device_ids.h"
#include "usbcom/hid_zrb_impl.h"
#include "zrb20/ZRB20Interface.h"
#include "zrb20/zrb20_state.h"

using zrb20::kTag;

namespace {

constexpr int kDevice = 0;
constexpr const char* kLedCtrlKey = "zrb_led_ctrl";
constexpr const char* kRomDevicePath = "/tmp/back/ZRB20.rom";
constexpr const char* kDiagnoseCommand =
    "dmesg > /tmp/log/serial.log && tar -cvf /tmp/log/syslog.tar /tmp/log/* /data/tombstones/*";
constexpr const char* kDiagnoseArchive = "/tmp/log/syslog.tar";
constexpr int kDiagnoseOutputSize = 1024;
constexpr std::uint16_t kControlUsagePage = 0xFF02;

// LED indices and modes as the device takes them.
constexpr int kLed0 = 0, kLed1 = 1, kLed4 = 4;
constexpr int kModeSteady = 0, kModeTimed = 1, kModeBlink = 2;

// Runs `body`; `failed` when it throws (nothing thrown leaves the interface).
template <typename Result, typename Body>
Result guarded(const char* what, Result failed, Body&& body) {
  try {
    return body();
  } catch (const std::exception& error) {
    logWrite('E', kTag, "%s failed: %s", what, error.what());
  } catch (...) {
    logWrite('E', kTag, "%s failed", what);
  }
  return failed;
}

bool ledControlAllowed() { return getPropertyBool(kLedCtrlKey, true); }

void setLed(int led, int mode, int value, int value2) { gmisc_led_set(kDevice, led, mode, value, value2); }

// The LEDs a selector drives: 0 the first, 2 both, 3 the second (mode 0: as 2), others the second.
// Mode 0 on a "270." device drives LED 4 alone for selectors 2 and 3.
std::vector<int> ledsOf(int selector, int mode) {
  if (selector == 0) return {kLed0};
  if (mode == kModeSteady && (selector == 2 || selector == 3)) {
    if (zrb20::flags().isHw270.load()) return {kLed4};
    return {kLed0, kLed1};
  }
  if (selector == 2) return {kLed0, kLed1};
  return {kLed1};
}

// One LED command as it runs on the own queue: everything off, then the selected LEDs on.
void runLedTask(int mode, int selector, int value, int time) {
  if (!zrb20::deviceReady()) return;
  clearZRB20Leds();
  if (value == 0 && mode != kModeTimed) return;
  const int second = mode == kModeSteady ? 0 : time;
  for (int led : ledsOf(selector, mode)) setLed(led, mode, value, second);
}

void postLedTask(int mode, int selector, int value, int time) {
  if (!zrb20::flags().initTried.load()) return;
  const std::shared_ptr<ITaskQueue> queue = zrb20::ownTaskQueue();
  if (!queue || !ledControlAllowed()) return;
  queue->post([mode, selector, value, time] { runLedTask(mode, selector, value, time); }, __FILE__, __LINE__);
}

// Where a pull writes: the local file and whether every block reached it.
// The copy a pull streams into, written on the link's receive thread; the caller reads the flag
// only after the pull has returned.
struct PullTarget {
  int fd = -1;
  bool writeFailed = false;
};

void writePulledBlock(void* context, const std::uint8_t* data, int length) {
  auto* target = static_cast<PullTarget*>(context);
  if (target == nullptr || target->fd < 0 || length <= 0 || target->writeFailed) return;
  for (int done = 0; done < length;) {
    const ssize_t n = ::write(target->fd, data + done, static_cast<std::size_t>(length - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      target->writeFailed = true;
      return;
    }
    done += static_cast<int>(n);
  }
}

// The ids of the attached device as the drive watch stored them; without a vendor id the family's,
// and product 0 (any of the family) when none or an impossible one is stored.
void deviceIds(std::uint16_t& vendorId, std::uint16_t& productId) {
  const int vid = getPropertyInt("zrb_usb_vid", 0);
  const int pid = getPropertyInt("zrb_usb_pid", 0);
  vendorId = vid > 0 && vid <= 0xFFFF ? static_cast<std::uint16_t>(vid) : device_ids::kVendorId;
  productId = pid > 0 && pid <= 0xFFFF ? static_cast<std::uint16_t>(pid) : 0;
}

void readBaseInfo() {
  setPropertyInt("zrb_support_vnet", 0);
  setPropertyInt("host_support_pcucp", 0);
  setPropertyInt("host_support_zrb_pc_byod", 0);
  NS_USBCOM::HidZrbImpl::InstallTraceHandler();

  std::uint16_t vendorId = 0, productId = 0;
  deviceIds(vendorId, productId);
  const std::string serial = getPropertyString("zrb_usb_sn", "");
  logWrite('D', kTag, "check_dev_base_info vid:0x%X pid:0x%X sn:%s", vendorId, productId, serial.c_str());

  auto adapter = std::make_shared<NS_USBCOM::HidZrbImpl>(vendorId, productId, serial, kControlUsagePage);
  if (!adapter->Open()) {
    logWrite('D', kTag, "check_dev_base_info open hid failed.");
    return;
  }
  NS_USBCOM::ZrbBaseInfo base;
  if (!adapter->GetZrbBaseInfo(base)) {
    logWrite('D', kTag, "check_dev_base_info get zrb dev base info failed.");
  } else {
    if (base.bSupportVnet) setPropertyInt("zrb_support_vnet", 1);
    logWrite('D', kTag,
             "GetZrbBaseInfo strDevName:%s strFwver:%s strHwver:%s strMac:%s bPositionerType:%d "
             "bSupportHardAudio:%d bSupportHardByod:%d bSupportVnet:%d ",
             printableText(base.strDevName).c_str(), printableText(base.strFwver).c_str(),
             printableText(base.strHwver).c_str(), printableText(base.strMac).c_str(),
             base.bPositionerType ? 1 : 0, base.bSupportHardAudio ? 1 : 0, base.bSupportHardByod ? 1 : 0,
             base.bSupportVnet ? 1 : 0);
    NS_USBCOM::HostConfInfo conf;
    if (!adapter->GetHostConfInfo(conf)) {
      logWrite('D', kTag, "check_dev_base_info get host support PcUcp info fail");
    } else {
      logWrite('D', kTag, "GetHostConfInfo bSupportPCUCP:%d bSupportZrbPCByod:%d", conf.bSupportPCUCP ? 1 : 0,
               conf.bSupportZrbPCByod ? 1 : 0);
      if (conf.bSupportPCUCP) setPropertyInt("host_support_pcucp", 1);
      if (conf.bSupportZrbPCByod && base.strHwver.compare(0, 6, "270.32") == 0) {
        setPropertyInt("host_support_zrb_pc_byod", 1);
      }
    }
  }
  adapter->Close();
}

}  // namespace

void setZRB20LedMode0(int selector, std::uint8_t value) {
  guarded("setZRB20LedMode0", 0, [&] {
    postLedTask(kModeSteady, selector, value, 0);
    return 0;
  });
}

void setZRB20LedMode1(int selector, int value, int time) {
  guarded("setZRB20LedMode1", 0, [&] {
    postLedTask(kModeTimed, selector, value, time);
    return 0;
  });
}

void setZRB20LedMode2(int selector, std::uint8_t value, int time) {
  guarded("setZRB20LedMode2", 0, [&] {
    postLedTask(kModeBlink, selector, value, time);
    return 0;
  });
}

void clearZRB20Leds() {
  guarded("clearZRB20Leds", 0, [] {
    if (!zrb20::deviceReady() || !ledControlAllowed()) return 0;
    setLed(kLed1, kModeSteady, 0, 0);
    setLed(kLed0, kModeSteady, 0, 0);
    if (zrb20::flags().isHw270.load()) setLed(kLed4, kModeSteady, 0, 0);
    setLed(kLed1, kModeBlink, 0, 0);
    setLed(kLed0, kModeBlink, 0, 0);
    setLed(kLed1, kModeTimed, 0, 0);
    setLed(kLed0, kModeTimed, 0, 0);
    return 0;
  });
}

bool upgradeZRB20Rom(std::string romPath) {
  return guarded("upgradeZRB20Rom", false, [&] {
    if (!zrb20::deviceReady()) {
      logWrite('D', kTag, "device not init. skip upgrade...");
      return false;
    }
    // The install restarts the device: from here on it counts as gone, whatever happens next.
    zrb20::flags().deviceUp.store(false);
    const FileData rom = readFile(romPath);
    if (rom.size == 0 || !rom.data) {
      logWrite('D', kTag, "read rom file failed! %s", romPath.c_str());
      return false;
    }
    logWrite('D', kTag, "gmisc_file_push2 push rom finish!");
    const int pushed = gmisc_file_push2(kDevice, kRomDevicePath, reinterpret_cast<const std::uint8_t*>(rom.data.get()),
                                        static_cast<int>(rom.size));
    if (pushed != 0) {
      logWrite('D', kTag, "ZRB20 upgrade failed! gmisc_file_push2 failed! %d", pushed);
      return false;
    }
    logWrite('D', kTag, "gmisc_file_push2 push rom finish! upgrade...");
    const int upgraded = gmisc_upgrade(kDevice, kRomDevicePath);
    if (upgraded != 0) {
      logWrite('D', kTag, "gmisc_upgrade failed! %d", upgraded);
      return false;
    }
    logWrite('D', kTag, "gmisc_upgrade sucess!");
    return true;
  });
}

bool resetZRB20Factory(int device) {
  return guarded("resetZRB20Factory", false, [&] {
    if (!zrb20::deviceReady()) return false;
    logWrite('D', kTag, "reset ZRB");
    if (gmisc_factory_reset(device) != 0) {
      logWrite('D', kTag, "ZRB reset failed");
      return false;
    }
    zrb20::flags().factoryResetDone.store(true);
    logWrite('D', kTag, "ZRB reset successfully");
    return true;
  });
}

bool zrbGetUsbDiagnoseLog(std::string localPath) {
  return guarded("zrbGetUsbDiagnoseLog", false, [&] {
    char output[kDiagnoseOutputSize] = {};
    const int result = gmisc_runcmd(kDevice, output, kDiagnoseOutputSize, kDiagnoseCommand);
    logWrite('D', kTag, "zrbGetUsbDiagnoseLog ret = [%d]", result);
    // A failed command may still have left an archive from an earlier run: pull whatever is there.
    return pullZRB20File(kDiagnoseArchive, localPath);
  });
}

bool pullZRB20File(std::string devicePath, std::string localPath) {
  return guarded("pullZRB20File", false, [&] {
    if (!zrb20::deviceReady()) return false;
    // A device that reported its disconnect would only let the transfer run into its time-outs.
    if (zrb20::awaitingReconnect()) {
      logWrite('D', kTag, "device disconnected, [%s] not pulled", devicePath.c_str());
      return false;
    }
    // The local file is replaced only by a whole pull: one that fails leaves it as it was.
    FileReplacement local;
    if (!local.open(localPath, 0600)) {
      logWrite('D', kTag, "open file [%s] failed!", localPath.c_str());
      logWrite('D', kTag, "%s", local.error().c_str());
      return false;
    }
    PullTarget target;
    target.fd = local.fd();
    logWrite('D', kTag, "pull file...");
    const int result = gmisc_file_pull2(kDevice, devicePath.c_str(), &target, writePulledBlock);
    if (result < 0) {
      logWrite('D', kTag, "pull file failed! %d", result);
      return false;
    }
    // A disk that fills up must not pass for a good copy.
    if (target.writeFailed || (result == 0 && !local.commit())) {
      logWrite('D', kTag, "pull file failed! writing [%s] failed", localPath.c_str());
      if (!target.writeFailed) logWrite('D', kTag, "%s", local.error().c_str());
      return false;
    }
    logWrite('D', kTag, "pull file ok.");
    return result == 0;
  });
}

void check_dev_base_info() {
  guarded("check_dev_base_info", 0, [] {
    readBaseInfo();
    return 0;
  });
}
