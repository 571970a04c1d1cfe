/*
 * Opens the device's HID control channel and turns what comes back over it into plain structs.
 * Open retries the proxy's OpenHID and, when it gives up, probes the interface once more to log a
 * reason. A fixed binary record becomes the base information by picking bytes at known offsets.
 * The pulled host configuration goes through parseHostConf, which splits it with
 * parseKeyValueLines and trimBlanks and reads the values with decimalOrZero. Those parsing steps
 * touch no device, so they work on plain text alone.
 */
#include "usbcom/hid_zrb_impl.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "foundation/clock.h"
#include "foundation/log.h"
#include "foundation/qv_string.h"
#include "foundation/strings.h"
#include "platform/hid.h"
#include "usbcom/raw_hid.h"
#include "usbcom/trace.h"

namespace NS_USBCOM {

namespace {

constexpr const char* kTag = "USBCOM";
constexpr int kOpenTries = 3;
constexpr int kOpenRetryMs = 500;
constexpr std::uint16_t kUsage = 0;
constexpr unsigned kMaxTraceText = 1023;  // the trace hands over at most this much text
constexpr const char* kPcucpKey = "tmp.zrb.dev.pcucp";
constexpr const char* kPcbyodKey = "tmp.zrb.dev.pcbyod";

// A NUL-padded text field: up to its first NUL, at most the field's size when there is none.
std::string textField(const Record<258>& record, std::size_t offset) {
  const char* start = reinterpret_cast<const char*>(record.data() + offset);
  // A text that fills its field has no NUL of its own, and a scan without the limit would run on
  // into the next field: the name at 10 ends where the MAC begins at 30.
  return std::string(start, strnlen(start, base_info_layout::kTextField));
}

// Base 10, leading white space allowed, digits up to the first other character; 0 when there is
// no number or it does not fit in an int.
int decimalOrZero(const std::string& text) {
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would make a
  // good number count as 0.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // An unmoved `end` means no digits were found. Where long has 64 bits the range test matters
  // too: 4294967297 fits in it, and the cast to int would make it 1.
  if (end == text.c_str() || errno == ERANGE || value < INT_MIN || value > INT_MAX) return 0;
  return static_cast<int>(value);
}

// The interface the open looked for, and why it could not be opened.
std::string describeOpenFailure(std::uint16_t vendorId, std::uint16_t productId, const std::string& serial,
                                std::uint16_t usagePage, std::uint16_t usage) {
  for (const RawHidDeviceInfo& info : rawHidEnumerate(vendorId, productId)) {
    // Usage page 0 matches any page, while the usage has to match exactly.
    if ((usagePage != 0 && info.usagePage != usagePage) || info.usage != usage) continue;
    if (!serial.empty() && info.serial != serial) continue;  // another device: not ours to probe
    int error = 0;
    std::unique_ptr<platform::hid::Device> probe = platform::hid::open(info.path, &error);
    // The first match decides; further interfaces are not probed. The probe's handle is released
    // on return.
    return hidOpenFailureHint(info.path, probe ? 0 : error);
  }
  return hidOpenFailureHint("", 0);
}

}  // namespace

HidZrbImpl::HidZrbImpl(std::uint16_t vendorId, std::uint16_t productId, std::string serial, std::uint16_t usagePage)
    : Rc8IfProxy(this, true),
      vendorId_(vendorId),
      productId_(productId),
      usagePage_(usagePage),
      serial_(std::move(serial)) {}

// Bases are destroyed in reverse order, so EventIf goes before Rc8IfProxy. A receive thread still
// running after this body could call an event sink that no longer exists.
HidZrbImpl::~HidZrbImpl() { ReleaseInterface(); }

bool HidZrbImpl::Open() {
  for (int count = 1; count <= kOpenTries; ++count) {
    if (OpenHID(kChannelLinux, vendorId_, productId_, serial_, usagePage_, kUsage, false)) return true;
    logWrite('I', kTag, "usbcom open fail,wait to retry open agin. iCount:%d", count);
    sleepMs(kOpenRetryMs);
  }
  // Probed after the last sleep, so the hint tells the state now, not that of the failed tries.
  // When the interface opens in the probe, Open still returns false.
  logWrite('I', kTag, "usbcom open: %s", describeOpenFailure(vendorId_, productId_, serial_, usagePage_, kUsage).c_str());
  return false;
}

bool HidZrbImpl::GetZrbBaseInfo(ZrbBaseInfo& out) {
  namespace layout = base_info_layout;
  Record<258> record{};
  if (!GetDevGenericValue(layout::kKey, record)) {
    logWrite('I', kTag, "GetZrbBaseInfo fail, retry open agin.");
    // Clears whatever the failed read left, so the second answer is not mixed with it.
    record.fill(0);
    if (!GetDevGenericValue(layout::kKey, record)) return false;
  }
  // Put together byte by byte, which does not depend on the host's byte order or on the alignment
  // of offset 6. Each byte is widened before its shift to keep the top one out of a sign bit.
  // Bytes 05 00 00 00 give 5: audio and BYOD on, positioner off.
  const std::uint32_t flags = static_cast<std::uint32_t>(record[layout::kFlagsWord]) |
                              (static_cast<std::uint32_t>(record[layout::kFlagsWord + 1]) << 8) |
                              (static_cast<std::uint32_t>(record[layout::kFlagsWord + 2]) << 16) |
                              (static_cast<std::uint32_t>(record[layout::kFlagsWord + 3]) << 24);
  out.bSupportVnet = (record[layout::kVnetByte] & 1) != 0;
  out.bSupportHardAudio = (flags & 1) != 0;
  out.bPositionerType = (flags & 2) != 0;
  out.bSupportHardByod = (flags & 4) != 0;
  out.strDevName = textField(record, layout::kDevName);
  out.strMac = textField(record, layout::kMac);
  out.strHwver = textField(record, layout::kHwver);
  out.strFwver = textField(record, layout::kFwver);
  // An empty MAC does not fail the read. The fields are logged just on the failing path below.
  if (!out.strDevName.empty() && !out.strFwver.empty() && !out.strHwver.empty()) return true;
  logWrite('I', kTag,
           "GetZrbBaseInfo strDevName:%s strFwver:%s strHwver:%s strMac:%s bPositionerType:%d "
           "bSupportHardAudio:%d bSupportHardByod:%d bSupportVnet:%d ",
           printableText(out.strDevName).c_str(), printableText(out.strFwver).c_str(),
           printableText(out.strHwver).c_str(), printableText(out.strMac).c_str(),
           out.bPositionerType ? 1 : 0, out.bSupportHardAudio ? 1 : 0, out.bSupportHardByod ? 1 : 0,
           out.bSupportVnet ? 1 : 0);
  logWrite('I', kTag, "GetZrbBaseInfo Necessary information invaild, flag fail...");
  return false;
}

bool HidZrbImpl::GetHostConfInfo(HostConfInfo& out) {
  std::string text;
  if (FilePull(kHostConfType, kHostConfName, text, nullptr) != kFileOk) return false;
  out = parseHostConf(text);
  return true;
}

void HidZrbImpl::InstallTraceHandler() { TraceHandlerInstall(usbcomTraceSink, 6, false); }

bool HidZrbImpl::OnDeviceEvent(const std::uint8_t*, int) { return false; }

void usbcomTraceSink(int, const char* text, unsigned length) {
  if (text == nullptr) return;
  const unsigned n = length < kMaxTraceText ? length : kMaxTraceText;
  // A length of 1023 passes without a report; 1024 is reported and cut to 1023.
  if (length > kMaxTraceText) {
    logWrite('I', kTag, "usbcom print log error, the msg length is too long, len: %u , print len %u", length, n);
  }
  // The text may end before `length` says; never read past its terminator.
  logWrite('I', kTag, "%.*s", static_cast<int>(strnlen(text, n)), text);
}

std::string trimBlanks(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  // Must come before the substr, which throws when its start is npos.
  if (first == std::string::npos) return "";
  // "  a b " has its first non-blank at 2 and its last at 4, so 3 characters are kept: "a b".
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

void parseKeyValueLines(const std::string& text, std::map<std::string, std::string>& out) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const std::size_t equals = line.find('=');
    // The line " a = b=c " stores "b=c" under "a". Assigning through the map's index lets a later
    // line replace an earlier one.
    if (equals != std::string::npos) out[trimBlanks(line.substr(0, equals))] = trimBlanks(line.substr(equals + 1));
    start = end + 1;
  }
}

HostConfInfo parseHostConf(const std::string& text) {
  qv::string cleaned = text.substr(0, text.find('\0'));
  // TABs go before the split because trimBlanks strips spaces alone: a TAB next to a key would
  // make its lookup miss.
  qv::string_replace(cleaned, "\t", "");
  std::map<std::string, std::string> values;
  parseKeyValueLines(cleaned, values);
  // Looks up without inserting; a missing key gives "", which counts as 0 and leaves its switch
  // off.
  auto valueOf = [&values](const char* key) {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  };
  const std::string pcucp = valueOf(kPcucpKey);
  const std::string pcbyod = valueOf(kPcbyodKey);
  // Only the two keys read, and only their start: the file may hold more than this program's business.
  logWrite('I', kTag, "GetHostConfInfo %s=%.32s %s=%.32s", kPcucpKey, printableText(pcucp).c_str(), kPcbyodKey,
           printableText(pcbyod).c_str());
  HostConfInfo info;
  // "1", "01" and "1" followed by CR turn the switch on; "2", "true" and an empty value do not.
  info.bSupportPCUCP = decimalOrZero(pcucp) == 1;
  info.bSupportZrbPCByod = decimalOrZero(pcbyod) == 1;
  return info;
}

std::string hidOpenFailureHint(const std::string& path, int error) {
  // Tested first, since without a path the error value carries no meaning.
  if (path.empty()) return "no HID control interface of the device is present";
  if (error == -EACCES || error == -EPERM) {
    return formatToString(
        "no permission to open %s: install the udev rule 70-zorbelle.rules (generated by the build into "
        "packaging/udev/) in /etc/udev/rules.d/, then unplug and plug the device",
        path.c_str());
  }
  if (error == 0) return formatToString("%s opens now: it was busy or went away and came back", path.c_str());
  // The sign is turned back because strerror expects a positive errno.
  return formatToString("%s cannot be opened: %s", path.c_str(), std::strerror(-error));
}

}  // namespace NS_USBCOM
