// The operations of the device as a whole: identity, reset and power, clock, shell, files kept
// for diagnosis, and the test hooks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "usbcom/os.h"
#include "usbcom/rc8if_linux.h"
#include "usbcom/trace.h"

namespace NS_USBCOM {

namespace {

constexpr int kShellMax = 1023;        // the device's command buffer holds 1023 characters and the NUL
constexpr int kCountDataMax = 10000;   // SendCountData's payload buffer
constexpr int kDevicePathField = 128;  // DeleteDevFile: 127 characters and the NUL
constexpr const char* kLogLevelName = "syslog.log_level";
constexpr int kLogLevelType = 17;
constexpr int kLogLevelField = 16;  // the level's text: 15 characters and the NUL

// The value is made unsigned before it is shifted, so negative numbers are stored in two's
// complement with the lowest byte first. For example, -1 becomes FF FF FF FF.
void putI32(std::uint8_t* p, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

// Uses localtime_r, which fills the caller's own structure, because localtime returns a buffer
// shared by the whole process that another thread could overwrite.
std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return local;
}

}  // namespace

// Packs nine fields of std::tm as little-endian 32-bit integers, which makes the 36 bytes. The
// order is the wire layout: seconds at byte 0, hours at 8, year at 20. Values keep the std::tm
// conventions, so March is 2 and the year 2024 is 124.
Record<36> deviceTimeRecord(const std::tm& t) {
  Record<36> record{};
  const int fields[9] = {t.tm_sec,  t.tm_min,  t.tm_hour, t.tm_mday, t.tm_mon,
                         t.tm_year, t.tm_wday, t.tm_yday, t.tm_isdst};
  for (int i = 0; i < 9; ++i) putI32(record.data() + 4 * i, fields[i]);
  return record;
}

// Unlike the binary record, the text needs calendar values, so 1 is added to the month and 1900 to
// the year. The order is month, day, hour, minute, year, then seconds after a dot: 5 March 2024,
// 14:07:09 gives "date -s 030514072024.09".
std::string shellDateCommand(const std::tm& t) {
  char text[64];
  std::snprintf(text, sizeof text, "date -s %02d%02d%02d%02d%04d.%02d", t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                t.tm_year + 1900, t.tm_sec);
  return text;
}

// Makes the text a single shell word. Between single quotes a POSIX shell treats nothing as
// special but the quote itself, so that one is written by closing the quotes, adding an escaped
// quote and opening them again: it's becomes 'it'\''s'. Empty text gives '', which is still a
// word.
std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

bool Rc8IfLinux::ResetEx(std::uint32_t mode, std::uint32_t& result, int timeoutMs) {
  return OpOut(7, result, {mode}, {}, {}, timeoutMs);
}

// The level is kept as decimal text in the device's environment under kLogLevelName. LogGetLevel
// has to use the same name and type to find it.
bool Rc8IfLinux::LogSetLevel(int level) { return EnvSet(kLogLevelName, std::to_string(level), kLogLevelType); }

// Reads the text that LogSetLevel stores. The level is left alone when the read fails or the text
// has 16 characters or more. Text that does not begin with a number yields 0, since that is what
// atoi returns for it.
bool Rc8IfLinux::LogGetLevel(int& level) {
  std::string text;
  if (!EnvGet(kLogLevelName, text, kLogLevelType, -1)) return false;
  if (text.size() >= static_cast<std::size_t>(kLogLevelField)) return false;  // longer than its field
  level = std::atoi(text.c_str());
  return true;
}

bool Rc8IfLinux::SetHostType(std::uint32_t type, const Record<52>& record) { return Op(12, {type}, record); }

// A uid outside 0 to kUids - 1 becomes -1 here, so it takes the failure path without a send. A
// send that reports zero bytes counts as a failure too.
bool Rc8IfLinux::SendUserData(const std::string& text, int uid) {
  const int sent = uid < 0 || uid >= HidChannel::kUids ? -1 :
      MsgSend(uid, 0, 0, 0, 0, reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()));
  if (sent > 0) {
    std::printf("SendData %d Byte!\n", sent);
    return true;
  }
  std::printf("SendData fail!\n");
  return false;
}

// Sends count bytes of one fixed value. The range is checked before the vector is built because a
// negative count converted to size_t would ask for an enormous buffer; 1 and 10000 are the
// smallest and largest counts allowed.
bool Rc8IfLinux::SendCountData(int count, int uid) {
  if (count < 1 || count > kCountDataMax || uid < 0 || uid >= HidChannel::kUids) {
    std::printf("SendData fail!\n");
    return false;
  }
  std::vector<std::uint8_t> payload(static_cast<std::size_t>(count), 0x65);
  const int sent = MsgSend(uid, 0, 0, 0, 0, payload.data(), count);
  if (sent > 0) {
    std::printf("SendData %d Byte!\n", sent);
    return true;
  }
  std::printf("SendData fail!\n");
  return false;
}

// Sets the clock through the device's shell, with the host's local time as text and 500 ms for the
// answer. SyncDevTime sends the same local time as a binary record instead.
bool Rc8IfLinux::SyncTime() { return Shell(500, shellDateCommand(localNow())); }

bool Rc8IfLinux::SyncDevTime() {
  const Record<36> record = deviceTimeRecord(localNow());
  return Op(19, {}, record);
}

// Year and month are copied without conversion. To get the layout that SyncDevTime sends, a caller
// gives 124 and 2 for March 2024. The weekday, the day of the year and the daylight saving flag
// stay zero.
bool Rc8IfLinux::SetDevTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year;
  t.tm_mon = month;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  const Record<36> record = deviceTimeRecord(t);
  return Op(20, {}, record);
}

// Besides an overlong command, one with a NUL inside is refused: as a C string it would end at
// that NUL, and a different command from the one given would be run.
bool Rc8IfLinux::Shell(int timeoutMs, const std::string& command) {
  if (command.size() > static_cast<std::size_t>(kShellMax) || command.find('\0') != std::string::npos) {
    USBCOM_TRACE(4, "NS_USBCOM::Rc8IfLinux::Shell", "command of %d characters refused",
                 static_cast<int>(command.size()));
    return false;
  }
  // The terminating NUL is sent along, hence the size plus one. The longest command of 1023
  // characters therefore makes a payload of 1024 bytes.
  const ConstBytes payload(reinterpret_cast<const std::uint8_t*>(command.c_str()), command.size() + 1);
  return Op(24, {}, payload, {}, timeoutMs);
}

bool Rc8IfLinux::CollectDevFile(std::uint32_t kind, std::uint32_t n) { return Op(44, {kind, n}); }

bool Rc8IfLinux::DeleteDevFile(std::uint32_t kind, const std::string& devicePath) {
  // A cut path would name another file: refused instead.
  if (devicePath.size() >= static_cast<std::size_t>(kDevicePathField)) return false;
  // The full 128-byte field is sent whatever the path's length. It starts out zeroed and the path
  // is at most 127 characters, so at least one NUL follows the copied text.
  std::uint8_t field[kDevicePathField] = {};
  std::memcpy(field, devicePath.data(), devicePath.size());
  return Op(45, {kind}, field);
}

bool Rc8IfLinux::GetResource(std::uint32_t id, Record<1420>& resource) { return Op(130, {id}, {}, resource); }

bool Rc8IfLinux::EnterFactoryMode(std::uint32_t mode) {
  OpCall call = MakeCall({mode}, {}, {}, -1);
  if (!Exchange(135, call)) return false;
  USBCOM_TRACE(4, "NS_USBCOM::Rc8IfLinux::EnterFactoryMode", "wparam1:%d!", static_cast<std::int32_t>(call.replyValue));
  return true;
}

bool Rc8IfLinux::Poweroff() { return Op(137); }

bool Rc8IfLinux::HeartBeat(std::uint16_t n, bool flag) { return Op(176, {flag ? 1u : 0u, n}); }

bool Rc8IfLinux::GetProductId(Record<64>& id) { return Op(215, {}, {}, id); }

// The record is cleared before the request, so nothing from an earlier call remains in it even if
// this one fails. GetDeviceEndpoint does the same.
bool Rc8IfLinux::GetDeviceType(Record<76>& type) {
  type.fill(0);
  return Op(221, {}, {}, type);
}

bool Rc8IfLinux::GetDeviceFwId(std::uint32_t& id) { return OpOut(222, id); }

bool Rc8IfLinux::GetDeviceEndpoint(std::uint32_t index, Record<44>& endpoint) {
  endpoint.fill(0);
  return Op(223, {index}, {}, endpoint);
}

// Builds the call by hand instead of using OpOut, because the trace after the exchange needs the
// reply's value as well as the result.
bool Rc8IfLinux::GetResetResult(std::uint32_t n, std::uint32_t& result) {
  OpCall call = MakeCall({n}, {}, {}, -1);
  call.out = &result;
  if (!Exchange(229, call)) return false;
  USBCOM_TRACE(4, "NS_USBCOM::Rc8IfLinux::GetResetResult", "wparam1:%d!", static_cast<std::int32_t>(call.replyValue));
  return true;
}

bool Rc8IfLinux::GetCountryVersion(std::uint32_t& version) { return OpOut(263, version); }

bool Rc8IfLinux::SetupTestProcess() { return Op(422); }

// Sends the text without a terminator and refuses an empty one. The reply area is cleared first,
// which together with the byte held back below makes it printable as a C string even when nothing
// arrives.
bool Rc8IfLinux::SendTestCmd(const std::string& text, Bytes reply, int timeoutMs) {
  if (text.empty()) return false;
  std::fill(reply.begin(), reply.end(), 0);
  OpCall call =
      MakeCall({}, ConstBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), reply, timeoutMs);
  // The reply is printed as text: its last byte stays a terminator.
  if (!reply.empty()) call.reply = reply.first(reply.size() - 1);
  const bool ok = Exchange(424, call);
  // What gets printed follows how far the exchange came, not its result: the sent text appears
  // once it went out, and a reply that arrived is shown even if the call as a whole failed.
  if (call.sent) std::printf("send text size[%d]:\n%s\n--- END ---\n", static_cast<int>(text.size()), text.c_str());
  if (call.replyLength >= 0) {
    std::printf("recv text size[%d]:\n%s\n--- END ---\n", call.replyLength,
                reply.empty() ? "" : reinterpret_cast<const char*>(reply.data()));
  }
  return ok;
}

// Pulls the whole file into memory before the host path is opened, so a failed pull leaves the
// host file untouched and returns the pull's own code. After that, a failed open gives
// kFileNoMemory, and a failed write or commit gives kFileShortWrite.
int Rc8IfLinux::TestFilePull(int type, const std::string& deviceName, const char* hostPath, FileProgress progress) {
  static constexpr const char* kFn = "NS_USBCOM::Rc8IfLinux::TestFilePull";
  if (hostPath == nullptr) {
    USBCOM_TRACE(6, kFn, "file is null");
    return kFileNoName;
  }
  std::string data;
  bool crcAfterLarge = false;
  const int result = PullIntoMemory("TestFilePull", type, deviceName, data, progress, 1, crcAfterLarge);
  if (result != kFileOk) return result;
  OSFileReplacement file;  // the user's file is replaced only by the whole pull
  if (!file.Open(hostPath)) {
    USBCOM_TRACE(3, kFn, "host file:%s open faild!\n", hostPath);
    USBCOM_TRACE(3, kFn, "%s", file.Error().c_str());
    return kFileNoMemory;
  }
  // The commit is reached only after a full-length write, because the condition stops at the first
  // part that fails. An incomplete copy is therefore not committed.
  if (file.Write(data.data(), data.size()) != data.size() || !file.Commit()) {
    USBCOM_TRACE(3, kFn, "%s", file.Error().c_str());
    return kFileShortWrite;
  }
  return kFileOk;
}

}  // namespace NS_USBCOM
