// The program's adapter over the HID library: opens the device's HID control channel (usage page
// 0xFF02), reads the device's base information and the host configuration "host.conf" it keeps,
// and routes the library's trace into the program log. Used once per start, from one thread, and
// closed again by the caller (Rc8IfProxy::Close). Log lines: level 'I', tag "USBCOM".
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "usbcom/rc8if_proxy.h"

namespace NS_USBCOM {

// The device's base information (generic value 32).
struct ZrbBaseInfo {
  bool bSupportVnet = false;       // the device supports the virtual network
  bool bSupportHardAudio = false;  // the device has hardware audio
  bool bSupportHardByod = false;   // the device supports hardware BYOD
  bool bPositionerType = false;    // the device has a positioner
  std::string strDevName;
  std::string strMac;
  std::string strHwver;  // e.g. "270.32.0.1"
  std::string strFwver;
};

// The two switches taken from "host.conf".
struct HostConfInfo {
  bool bSupportPCUCP = false;      // "tmp.zrb.dev.pcucp" = 1
  bool bSupportZrbPCByod = false;  // "tmp.zrb.dev.pcbyod" = 1
};

// Generic value 32 as the device sends it (little-endian; bytes from 90 on are not read).
namespace base_info_layout {
inline constexpr int kKey = 32;
inline constexpr std::size_t kVnetByte = 2;   // bit 0: virtual network
inline constexpr std::size_t kFlagsWord = 6;  // u32: bit 0 audio, bit 1 positioner, bit 2 BYOD
inline constexpr std::size_t kDevName = 10;   // four 20-byte NUL-padded texts from here
inline constexpr std::size_t kMac = 30;
inline constexpr std::size_t kHwver = 50;
inline constexpr std::size_t kFwver = 70;
inline constexpr std::size_t kTextField = 20;
}  // namespace base_info_layout

// The file type and name under which the device serves its host configuration.
inline constexpr int kHostConfType = 13;
inline constexpr const char* kHostConfName = "host.conf";

class HidZrbImpl : public Rc8IfProxy, public EventIf {
 public:
  // The interface to open: vendor id (required), product id (0: any of the family), serial ("":
  // any) and usage page; usage 0. Nothing is opened yet; message queues are on.
  HidZrbImpl(std::uint16_t vendorId, std::uint16_t productId, std::string serial, std::uint16_t usagePage);
  // Releases the channel (joining its receive thread) before the event sink goes; closes nothing
  // else on the device's side.
  ~HidZrbImpl() override;

  // Up to 3 tries, each failure logged with its count and followed by a 500 ms sleep of the process
  // clock (also after the third). After the third, logs why the interface could not be opened
  // (absent, no permission: the udev rule, ...). False when all three failed.
  bool Open();
  // Reads generic value 32 (one retry) into `out`. False, with `out` untouched, when both reads
  // fail; false (with `out` filled and logged) when the name, firmware or hardware version is empty.
  bool GetZrbBaseInfo(ZrbBaseInfo& out);
  // Pulls "host.conf" and sets both switches from it. False, with `out` untouched, only when the
  // pull fails; odd contents give false switches, never an error.
  bool GetHostConfInfo(HostConfInfo& out);

  // Installs usbcomTraceSink as the library's trace sink at level 6 without time prefix.
  static void InstallTraceHandler();

  // Device events are not used by this program: none is taken (false), none is kept.
  bool OnDeviceEvent(const std::uint8_t* event, int size) override;

 private:
  std::uint16_t vendorId_;
  std::uint16_t productId_;
  std::uint16_t usagePage_;
  std::string serial_;
};

// The trace sink: logs the line (at most 1023 characters of `text`, whatever `length` says; a
// longer `length` is reported in a line before it). Every line at 'I', whatever `level`.
void usbcomTraceSink(int level, const char* text, unsigned length);

// Key/value lines separated by LF (the last one may lack it); a line without '=' is skipped; key
// and value are the blank-trimmed parts around the first '='; a repeated key keeps its last value.
// CR and TAB are kept.
void parseKeyValueLines(const std::string& text, std::map<std::string, std::string>& out);

// `text` without leading and trailing blanks (0x20 only).
std::string trimBlanks(const std::string& text);

// The two switches of a host configuration text: read up to its first NUL, TABs removed; a switch
// is on when its value is the base-10 integer 1 (leading blanks allowed, digits up to the first
// other character; no number or one beyond int counts as 0).
HostConfInfo parseHostConf(const std::string& text);

// Why an interface could not be opened, for the log: `path` is the interface found ("" none),
// `error` minus the errno of the open attempt (0 when it opened after all).
std::string hidOpenFailureHint(const std::string& path, int error);

}  // namespace NS_USBCOM
