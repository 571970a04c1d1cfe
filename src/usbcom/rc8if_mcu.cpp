/*
 * Talks to a device through short messages, each made of an id, a length, two 16-bit parameters
 * and a payload. Most operations are a single Exchange: it takes the channel's lock, sends with
 * McuSend, waits in McuRecv for a reply with the same id, lets the operation's check judge it and
 * only then fills the caller's buffer. The log dump and pass-through calls use McuSend and McuRecv
 * directly, so their locking lies with the code around them. A channel counts as open once the
 * device has echoed a greeting. Flash transfers split into chunks, and the certificate calls build
 * on them after looking up the partition table.
 */
#include "usbcom/rc8if_mcu.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/strings.h"
#include "platform/device_ids.h"
#include "usbcom/os.h"
#include "usbcom/trace.h"

namespace NS_USBCOM {

namespace {

constexpr int kMcuUid = 0;
constexpr int kGreetingSize = 32;
constexpr int kGreetingMs = 300;
// Flash data moved per exchange by MtdWrite and MtdRead. A transfer of 120 bytes takes three
// exchanges, of 54, 54 and 12 bytes.
constexpr int kMtdChunk = 54;
constexpr int kFlashlogChunk = 954;
constexpr int kFlashlogMs = 2000;
constexpr int kLockTries = 6;
constexpr int kBusyWaitMs = 200;
constexpr int kShortName = 16;
// The short environment record: the name in bytes 0 to 15 and the value from byte 16. With 36
// bytes of value it is used up to byte 51, and the last two bytes stay zero.
constexpr int kShortRecord = 54;
constexpr int kShortValueAt = 16;
constexpr int kShortValue = 36;  // bytes 16-47 and the word at 48
// Longest name, and separately longest value, that EnvSet sends in its long form.
constexpr int kLongField = 128;
constexpr int kLongReply = 270;
constexpr int kMaxDump = 32 * 1024 * 1024;

std::string fn(const char* operation) { return std::string("NS_USBCOM::Rc8IfMcu::") + operation; }
// Reads a reply parameter as a signed number, so that 0xFFFF is seen as -1. The checks below use
// it to tell negative answers from others.
std::int16_t st(std::uint16_t p1) { return static_cast<std::int16_t>(p1); }
void putI32(std::uint8_t* p, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}
std::uint32_t getU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Checks of a reply.
auto replied() {
  return [](const auto& r) { return r.length >= 0; };
}
// The length is tested as well as the parameter, because a receive that fails returns -1 without
// writing p1, which then says nothing about the device's answer.
auto stNotNegative() {
  return [](const auto& r) { return r.length >= 0 && st(r.p1) >= 0; };
}
auto stZero() {
  return [](const auto& r) { return r.length >= 0 && st(r.p1) == 0; };
}
// Compares the payload's length as it arrived, before it was cut to the buffer. A reply longer
// than expected therefore fails instead of passing as a full one.
auto exactly(int n) {
  return [n](const auto& r) { return r.length == n; };
}

}  // namespace

Rc8IfMcu::Rc8IfMcu(EventIf* sink, std::uint16_t reportId, bool useQueues)
    : channel_(std::make_shared<HidChannelRc8>(sink, reportId, useQueues)) {}

// Channel() hands the channel out, so it may outlive this object, and the caller's pass-through
// handler may not: it goes with this object when this object set it last.
Rc8IfMcu::~Rc8IfMcu() { channel_->RemovePassthrough(this); }

// ---- the message channel ----

int Rc8IfMcu::McuSend(int id, std::uint16_t p1, std::uint16_t p2, const std::uint8_t* payload, int length) {
  // A null payload makes an empty message whatever length was given. The result is the payload's
  // length, so 0 means success for an empty message and callers compare against what they asked to
  // send instead of testing for a positive number.
  if (payload == nullptr) length = 0;
  if (length < 0 || length > kMcuMaxPayload) return -1;
  std::vector<std::uint8_t> message(static_cast<std::size_t>(kMcuHeader + length));
  message[0] = static_cast<std::uint8_t>(id);
  message[1] = static_cast<std::uint8_t>(length);
  // Both parameters are stored with the low byte first: 0x0102 goes out as 02 01. McuRecv puts
  // them together again in the same order.
  message[2] = static_cast<std::uint8_t>(p1);
  message[3] = static_cast<std::uint8_t>(p1 >> 8);
  message[4] = static_cast<std::uint8_t>(p2);
  message[5] = static_cast<std::uint8_t>(p2 >> 8);
  if (length > 0) std::memcpy(message.data() + kMcuHeader, payload, static_cast<std::size_t>(length));
  const int total = kMcuHeader + length;
  // A partly sent message counts as not sent, so the caller sees either the full payload length or
  // -1.
  return channel_->Send(kMcuUid, message.data(), total) == total ? length : -1;
}

// Waits for a message with the given id and drops others. The result is the payload's full length
// even when less was copied: 60 bytes arriving for a 54-byte buffer copy 54 and return 60, which
// lets a check notice the excess. On -1 the parameters and the buffer are untouched.
int Rc8IfMcu::McuRecv(int id, std::uint16_t* p1, std::uint16_t* p2, std::uint8_t* buffer, int length, int timeoutMs) {
  static const std::string kFn = fn("McuRecv");
  const int capacity = buffer ? std::clamp(length, 0, kMcuMaxReply) : 0;
  // Read whole, so a reply longer than the caller's place is seen as such.
  std::vector<std::uint8_t> reply(static_cast<std::size_t>(kMcuMaxReply + kMcuHeader));
  // Below 1 ms the first wait has no limit and any further pass finds the time used up: a reply
  // that is dropped ends the receive with -1.
  int left = timeoutMs;
  std::int64_t start = osGetMs();
  for (bool first = true;; first = false) {
    if (!first) {
      const std::int64_t now = osGetMs();
      // Nothing is taken off a time-out without limit, which may be as low as an int goes.
      left = timeoutMs < 1 ? 0 : left - static_cast<int>(now - start);
      // The start moves forward on each pass, so the next subtraction covers only the time since
      // then. With 300 ms given, a wrong message after 120 ms leaves 180 ms, and another 100 ms
      // later leaves 80.
      start = now;
      USBCOM_TRACE(4, kFn.c_str(), "retry, recv timeoutMs:%d", left);
      if (left < 1) {
        USBCOM_TRACE(4, kFn.c_str(), "notice, recv timeout!");
        channel_->MQReset(true);
        return -1;
      }
    }
    const int n = channel_->Recv(kMcuUid, reply.data(), static_cast<int>(reply.size()), left, false);
    if (timeoutMs < 1 && n <= 0 && channel_->UsesQueues()) {
      // Nothing ends a wait without limit but the channel's end: traced as that, not as a time-out.
      USBCOM_TRACE(4, kFn.c_str(), "notice, recv ended, the channel stopped receiving! proto:0x%x cur_msg:0x%x", 0,
                   id);
      channel_->MQReset(true);
      return -1;
    }
    // Also catches a negative result from the channel. Such a result does not end the receive by
    // itself: the loop goes round, and the time check at its top decides whether to wait again. A
    // bare header passes here and gives a payload length of 0.
    if (n < kMcuHeader) {
      USBCOM_TRACE(4, kFn.c_str(), "notice, recv unexpected! proto:0x%x cur_msg:0x%x", 0, id);
      continue;
    }
    // A reply belonging to another request, for example one that came too late for its own
    // receive, is skipped here. Without this it would be taken as the answer to the current
    // request.
    if (reply[0] != static_cast<std::uint8_t>(id)) {
      USBCOM_TRACE(4, kFn.c_str(), "drop incorrect msg:%x, cur_msg:%x", reply[0], id);
      continue;
    }
    if (p1) *p1 = static_cast<std::uint16_t>(reply[2] | (reply[3] << 8));
    if (p2) *p2 = static_cast<std::uint16_t>(reply[4] | (reply[5] << 8));
    const int payload = n - kMcuHeader;
    const int copied = std::min(payload, capacity);
    if (copied > 0) std::memcpy(buffer, reply.data() + kMcuHeader, static_cast<std::size_t>(copied));
    channel_->MQReset(true);
    return payload;
  }
}

// Checks that the device answers: it has to send back the same 32 bytes within 300 ms. The lock is
// held across the send and the receive, and every path after it was taken runs through the unlock
// at the end.
bool Rc8IfMcu::Hello(const char* greeting) {
  static const std::string kFn = fn("Hello");
  std::uint8_t hello[kGreetingSize] = {};
  const char* text = greeting ? greeting : kMcuGreeting;
  // At most 31 characters are copied into the zeroed array, so the greeting ends with a NUL and
  // can be traced as text. A longer one is cut.
  std::memcpy(hello, text, std::min<std::size_t>(std::strlen(text), kGreetingSize - 1));
  USBCOM_TRACE(6, kFn.c_str(), "mcu drop send Hello");
  USBCOM_TRACE(6, kFn.c_str(), "msg lock syncms:%d", timeouts_.responseMs);
  if (!channel_->MSG_Lock(timeouts_.responseMs)) return false;
  USBCOM_TRACE(6, kFn.c_str(), "msg send hello:%s", reinterpret_cast<const char*>(hello));
  bool ok = false;
  // One byte larger than what is received, so the echoed text stays terminated for the traces even
  // if all 32 bytes are used.
  std::uint8_t feedback[kGreetingSize + 1] = {};
  if (McuSend(0, 0, 0, hello, kGreetingSize) != kGreetingSize) {
    USBCOM_TRACE(4, kFn.c_str(), "mcu drop send Hello fail");
  } else if (McuRecv(0, nullptr, nullptr, feedback, kGreetingSize, kGreetingMs) != kGreetingSize) {
    USBCOM_TRACE(4, kFn.c_str(), "mcu drop recv Hello fail");
  } else {
    USBCOM_TRACE(6, kFn.c_str(), "msg recv feedback:%s", reinterpret_cast<const char*>(feedback));
    ok = std::memcmp(feedback, hello, kGreetingSize) == 0;
    if (!ok) {
      USBCOM_TRACE(4, kFn.c_str(), "mcu drop recv Hello compare fail, feedback:%s ",
                   reinterpret_cast<const char*>(feedback));
    }
  }
  channel_->MSG_Unlock();
  return ok;
}

// ---- opening, state, channel facts ----

bool Rc8IfMcu::Open(std::uint16_t vendorId, std::uint16_t productId, const char* serial, std::uint16_t usagePage,
                    std::uint16_t usage, bool exclusive, int) {
  if (!channel_->Open(vendorId, productId, serial ? serial : "", usagePage, usage, exclusive)) {
    USBCOM_TRACE(4, "NS_USBCOM::Rc8IfMcu::Open", "mcu open fail by info");
    return false;
  }
  // An opened channel is not enough; the device must answer the greeting. If it does not, the
  // channel is closed again, so a false return leaves it closed and the caller has nothing to
  // undo.
  if (!Hello(nullptr)) {
    channel_->CloseChannel();
    return false;
  }
  // Bit 0 of the state word marks a completed opening. It is set after the greeting succeeded and
  // cleared by Close, and the other bits are left alone in both places.
  state_[0] |= 1u;
  return true;
}

// Opens by path, with the same greeting and the same clean-up as the opening by ids. A null path
// is handed on as an empty string, since a std::string must not be built from null.
bool Rc8IfMcu::Open(const char* path, bool exclusive) {
  if (!channel_->Open(path ? path : "", exclusive)) {
    USBCOM_TRACE(4, "NS_USBCOM::Rc8IfMcu::Open", "mcu open fail by path");
    return false;
  }
  if (!Hello(nullptr)) {
    channel_->CloseChannel();
    return false;
  }
  state_[0] |= 1u;
  return true;
}

bool Rc8IfMcu::IsOpen() { return channel_->IsOpen(); }

// The mark is taken away first and stays away even if closing the channel reports a failure.
bool Rc8IfMcu::Close() {
  state_[0] &= ~1u;
  return channel_->CloseChannel();
}

int Rc8IfMcu::GetLastError() { return channel_->GetStatus(); }
int Rc8IfMcu::GetReportLen() { return channel_->ReportLength(); }
bool Rc8IfMcu::IsSupportAEC() { return channel_->GetIndexedFlag(); }
bool Rc8IfMcu::SetPTEventHandle(OSMessageH* handler) { return channel_->SetPassthrough(handler, this); }

// On true the lock stays held until AfterPassThough, which lets a caller send and receive
// pass-through data without other exchanges in between. It makes up to six tries and sleeps 200 ms
// between them only when the lock was refused.
bool Rc8IfMcu::BeforePassThough() {
  for (int attempt = 0; attempt < kLockTries; ++attempt) {
    if (channel_->MSG_Lock(timeouts_.responseMs)) return true;
    if (attempt + 1 < kLockTries && channel_->GetStatus() == kStatusLockRefused) osSleepMs(kBusyWaitMs);
  }
  return false;
}

bool Rc8IfMcu::AfterPassThough() {
  channel_->MSG_Unlock();
  return true;
}

bool Rc8IfMcu::Lock(const char*, int timeoutMs) { return channel_->MSG_Lock(timeoutMs); }

// Ends what Lock began and records the outcome as the channel's status, which is what GetLastError
// returns. Code that takes the lock with Lock must come through here on success and failure alike.
void Rc8IfMcu::Unlock(bool ok) {
  channel_->MSG_Unlock();
  channel_->SetStatus(ok ? kStatusOk : kStatusFailed);
  osSleepMs(1);
}

bool Rc8IfMcu::Exchange(const char* operation, int id, std::uint16_t p1, std::uint16_t p2, ConstBytes payload,
                        Bytes buffer, int timeoutMs, const std::function<bool(const Reply&)>& check, Reply* out,
                        bool expectReply) {
  // If the lock is not obtained nothing is sent, and out is left unwritten, so callers must not
  // read their Reply after a false return at this point.
  if (!Lock(operation, timeouts_.lockMs)) return false;
  Reply reply;
  const int length = static_cast<int>(payload.size());
  // Compared with the length and not with zero, because McuSend returns 0 for a successful message
  // without payload. When no reply is expected, this alone decides the result and the check is not
  // called.
  bool ok = McuSend(id, p1, p2, payload.empty() ? nullptr : payload.data(), length) == length;
  if (ok && expectReply) {
    // The reply lands here first: the caller's buffer takes it only once the check passed.
    std::vector<std::uint8_t> received(buffer.size());
    const int capacity = static_cast<int>(received.size());
    // A time-out of 0 or less stands for the usual response time here, which is why most
    // operations pass 0. It never reaches McuRecv as a wait without limit unless responseMs is
    // itself below 1.
    reply.length = McuRecv(id, &reply.p1, &reply.p2, received.empty() ? nullptr : received.data(), capacity,
                           timeoutMs > 0 ? timeoutMs : timeouts_.responseMs);
    // The view handed to the check covers just the bytes that are really there: a length of -1
    // gives 0 bytes, and 60 received into 54 gives 54. The length itself stays as it was, so a
    // check must test it before it reads data.
    reply.data = ConstBytes(received.data(), static_cast<std::size_t>(std::clamp(reply.length, 0, capacity)));
    ok = check(reply);
    // A reply shorter than the buffer leaves the rest of the buffer unchanged. Operations that
    // accept short replies therefore clear their buffers beforehand.
    if (ok) std::copy(reply.data.begin(), reply.data.end(), buffer.begin());
    // The view points into received, which is gone after this block, so it is emptied before the
    // Reply is handed out. Callers use the length and the two parameters from it, and their own
    // buffer for the payload.
    reply.data = {};
  }
  // Written whatever the check said, so the length and parameters of a rejected reply can still be
  // looked at.
  if (out) *out = reply;
  Unlock(ok);
  return ok;
}

// ---- operations ----

bool Rc8IfMcu::GetVersion(Record<1344>& version) {
  // Joins two replies into one large record. If the second request fails the call returns false,
  // but the fields of the first are already in place.
  version.fill(0);
  std::uint8_t first[54] = {};
  Reply r;
  if (!Exchange("GetVersion", 1, 0, 0, {}, first, 0, replied(), &r)) return false;
  const int n = std::min(r.length, 54);
  // Copies one field as far as the reply reaches and skips it when the reply ends before it. With
  // 30 bytes received, the field at 24 of size 20 gets its first 6 bytes and the later ones remain
  // zero.
  auto place = [&](int from, int size, int to) {
    if (n > from) std::memcpy(version.data() + to, first + from, static_cast<std::size_t>(std::min(size, n - from)));
  };
  place(0, 20, 0);
  place(20, 2, 20);
  place(22, 1, 22);
  place(24, 20, 64);
  place(44, 2, 84);
  place(46, 1, 86);
  std::uint8_t second[64] = {};
  if (!Exchange("GetVersion", 7, 0, 0, {}, second, 0, replied(), &r)) return false;
  // The second reply has its place from byte 320 on. Its length may exceed the 64 bytes kept, so
  // the copy is limited to what the buffer holds.
  std::memcpy(version.data() + 320, second, static_cast<std::size_t>(std::min(r.length, 64)));
  return true;
}

// True means that the request went out. No reply is waited for, so it does not tell whether the
// device carried it out. Only the low 16 bits of the mode are sent.
bool Rc8IfMcu::Reset(std::uint32_t mode) {
  return Exchange("Reset", 5, static_cast<std::uint16_t>(mode), 0, {}, {}, 0, replied(), nullptr, false);
}

// The first reply parameter is the verdict and must be 0; the second is the result. The time-out
// argument is not used, so the normal response time applies.
bool Rc8IfMcu::ResetEx(std::uint32_t mode, std::uint32_t& result, int) {
  Reply r;
  if (!Exchange("ResetEx", 102, static_cast<std::uint16_t>(mode), 0, {}, {}, 0, stZero(), &r)) return false;
  result = r.p2;
  return true;
}

bool Rc8IfMcu::SetHostType(std::uint32_t type, const Record<52>& record) {
  return Exchange("SetHostType", 32, static_cast<std::uint16_t>(type), 0, record, {}, 0, replied(), nullptr, false);
}

// The name's length chooses the message: up to 16 characters fit the fixed record of id 3, and
// longer names use id 34. The type and time-out arguments have no influence on either. The value
// is left unchanged on failure.
bool Rc8IfMcu::EnvGet(const std::string& name, std::string& value, int, int) {
  if (name.empty()) return false;
  if (name.size() <= static_cast<std::size_t>(kShortName)) {
    std::uint8_t request[kShortRecord] = {};
    std::memcpy(request, name.data(), name.size());
    std::uint8_t reply[kShortRecord] = {};
    // The reply must be a full record that repeats the name, which guards against taking the value
    // of another variable. The length is compared first so that the name is looked for in bytes
    // that arrived.
    if (!Exchange("EnvGet", 3, 0, 0, request, reply, 0, [&](const Reply& r) {
          return r.length == kShortRecord && std::memcmp(r.data.data(), name.data(), name.size()) == 0;
        })) {
      return false;
    }
    const auto* text = reinterpret_cast<const char*>(reply + kShortValueAt);
    // A value of the full 36 characters has no terminator in the record, hence the bounded search
    // for its end.
    value.assign(text, strnlen(text, kShortValue));
    return true;
  }
  // The reply echoes the name and its NUL within its 270 bytes: a longer name could never match.
  if (name.size() >= static_cast<std::size_t>(kLongReply)) return false;
  std::vector<std::uint8_t> request(name.begin(), name.end());
  request.push_back(0);
  std::uint8_t reply[kLongReply] = {};
  // The value (p2 bytes) follows the echoed name and its NUL; one the reply cannot hold whole fails.
  const int at = static_cast<int>(name.size()) + 1;
  Reply r;
  if (!Exchange(
          "EnvGet", 34, static_cast<std::uint16_t>(name.size()), 0, request, reply, 0,
          [&](const Reply& x) {
            // For a name of 20 characters the value starts at byte 21, so a reply of 60 bytes can
            // hold at most 39 bytes of value. The first test makes sure that the echoed name is
            // there to compare, and the last keeps the later copy inside the reply.
            return x.length > static_cast<int>(name.size()) &&
                   std::memcmp(x.data.data(), name.data(), name.size()) == 0 &&
                   static_cast<int>(x.p2) <= std::min(x.length, kLongReply) - at;
          },
          &r)) {
    return false;
  }
  value.assign(reinterpret_cast<const char*>(reply + at), r.p2);
  // The counted value may include a NUL, so the text ends at the first one. If there is none, find
  // returns npos and the whole value is kept.
  value = value.substr(0, value.find('\0'));
  return true;
}

// Uses the short record only if name and value both fit it: 16 and 36 characters still do, while a
// value of 37 moves to the long form even with a short name. Empty names are refused, and so is a
// name or value over 128 characters.
bool Rc8IfMcu::EnvSet(const std::string& name, const std::string& value, int) {
  if (name.empty()) return false;
  if (name.size() <= static_cast<std::size_t>(kShortName) && value.size() <= static_cast<std::size_t>(kShortValue)) {
    std::uint8_t request[kShortRecord] = {};
    // A name of exactly 16 characters fills its field with no NUL after it, and the value begins
    // right behind it at byte 16. Shorter names are padded by the zeros already there.
    std::memcpy(request, name.data(), name.size());
    std::memcpy(request + kShortValueAt, value.data(), value.size());
    return Exchange("EnvSet", 4, 0, 0, request, {}, 0, replied());
  }
  if (name.size() > static_cast<std::size_t>(kLongField) || value.size() > static_cast<std::size_t>(kLongField)) {
    return false;
  }
  // Name and value are joined without a separator, and a single NUL closes the payload. The two
  // lengths in the parameters are what marks the border: "abc" with length 3 and "de" with length
  // 2 travel as "abcde" plus NUL.
  std::vector<std::uint8_t> request(name.begin(), name.end());
  request.insert(request.end(), value.begin(), value.end());
  request.push_back(0);
  const auto nameLength = static_cast<std::uint16_t>(name.size());
  const auto valueLength = static_cast<std::uint16_t>(value.size());
  // The device confirms by sending both lengths back, so a reply with other lengths is treated as
  // a failed write.
  return Exchange("EnvSet", 35, nameLength, valueLength, request, {}, 0,
                  [&](const Reply& r) { return r.length >= 0 && r.p1 == nameLength && r.p2 == valueLength; });
}

// Goes the same way as EnvGet, with the same limits on names and values; the name's length selects
// the message, not the choice of this call.
bool Rc8IfMcu::EnvGetLarge(const std::string& name, std::string& value, int type, int) {
  return EnvGet(name, value, type, -1);
}
bool Rc8IfMcu::EnvSetLarge(const std::string& name, const std::string& value, int type) {
  return EnvSet(name, value, type);
}
// The type 1 given here has no effect, since EnvGet and EnvSet ignore it. The user calls thus
// reach the same variables as the plain ones.
bool Rc8IfMcu::UserEnvGet(const std::string& name, std::string& value) { return EnvGet(name, value, 1, -1); }
bool Rc8IfMcu::UserEnvSet(const std::string& name, const std::string& value) { return EnvSet(name, value, 1); }
bool Rc8IfMcu::UserEnvGetLarge(const std::string& name, std::string& value) { return EnvGetLarge(name, value, 1, 0); }
bool Rc8IfMcu::UserEnvSetLarge(const std::string& name, const std::string& value) {
  return EnvSetLarge(name, value, 1);
}

// Sends nothing and reports success for any arguments.
bool Rc8IfMcu::MtdSetLock(std::uint8_t, std::uint32_t) { return true; }

// Writes in pieces and stops at the first failure. The result is the number of bytes acknowledged
// until then, so the caller has to compare it with the size of the data. The lock is taken anew
// for each piece, and other exchanges may run in between.
int Rc8IfMcu::MtdWrite(std::uint8_t, std::uint32_t offset, ConstBytes data, bool) {
  std::size_t done = 0;
  while (done < data.size()) {
    const std::size_t chunk = std::min<std::size_t>(kMtdChunk, data.size() - done);
    const std::uint32_t address = offset + static_cast<std::uint32_t>(done);
    // The address is split over the parameters, upper half first. From an offset of 0x00012340 the
    // first piece goes out with 1 and 0x2340, and the second, 54 bytes on, with 1 and 0x2376.
    if (!Exchange("MtdWrite", 11, static_cast<std::uint16_t>(address >> 16), static_cast<std::uint16_t>(address),
                  data.subspan(done, chunk), {}, 0, replied())) {
      break;
    }
    done += chunk;
  }
  return static_cast<int>(done);
}

// Reads in pieces like MtdWrite and returns the number of bytes obtained. On a failure the bytes
// before that point are valid and the rest of the buffer is unchanged.
int Rc8IfMcu::MtdRead(std::uint8_t, std::uint32_t offset, Bytes buffer, bool) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const int chunk = static_cast<int>(std::min<std::size_t>(kMtdChunk, buffer.size() - done));
    const std::uint32_t address = offset + static_cast<std::uint32_t>(done);
    // Both parameters are taken by the address, so the wanted amount is expressed by the request's
    // payload length. The zeros themselves carry no information, but leaving them out would lose
    // the size.
    const std::vector<std::uint8_t> filler(static_cast<std::size_t>(chunk), 0);
    // The reply must have exactly the size of the piece. A shorter one would leave a gap in the
    // buffer once done moves on by the full amount.
    if (!Exchange("MtdRead", 12, static_cast<std::uint16_t>(address >> 16), static_cast<std::uint16_t>(address), filler,
                  buffer.subspan(done, static_cast<std::size_t>(chunk)), 0, exactly(chunk))) {
      break;
    }
    done += static_cast<std::size_t>(chunk);
  }
  return static_cast<int>(done);
}

// The offset fills both parameters, so the length goes into the payload. The device gets up to 120
// seconds to answer, as against the default time used for ordinary requests.
bool Rc8IfMcu::MtdErase(std::uint8_t, std::uint32_t offset, std::uint32_t length) {
  std::uint8_t size[4];
  putI32(size, static_cast<std::int32_t>(length));
  return Exchange("MtdErase", 10, static_cast<std::uint16_t>(offset >> 16), static_cast<std::uint16_t>(offset), size,
                  {}, 120000, replied());
}

bool Rc8IfMcu::MtdFlush(std::uint8_t, std::uint32_t) { return Exchange("MtdFlush", 13, 0, 0, {}, {}, 0, replied()); }
bool Rc8IfMcu::MtdSetFwupStart() { return Exchange("MtdSetFwupStart", 49, 0, 0, {}, {}, 0, stZero()); }
bool Rc8IfMcu::MtdSetFwupEnd() { return Exchange("MtdSetFwupEnd", 50, 0, 0, {}, {}, 30000, stZero()); }

// Needs four bytes and ignores any beyond them. They are read with the lowest first and sent with
// the upper half in the first parameter: 78 56 34 12 becomes 0x1234 and 0x5678.
bool Rc8IfMcu::MtdSetRomUID(ConstBytes uid) {
  if (uid.size() < 4) return false;
  const std::uint32_t value = static_cast<std::uint32_t>(uid[0]) | (static_cast<std::uint32_t>(uid[1]) << 8) |
                              (static_cast<std::uint32_t>(uid[2]) << 16) | (static_cast<std::uint32_t>(uid[3]) << 24);
  return Exchange("MtdSetRomUID", 72, static_cast<std::uint16_t>(value >> 16), static_cast<std::uint16_t>(value), {},
                  {}, 0, replied());
}

// Takes the lock around SetBatteryCalibration and passes its result to Unlock, so the outcome
// shows up in GetLastError as with Exchange.
bool Rc8IfMcu::MtdBatteryCalibrate(std::uint32_t mode) {
  if (!Lock("MtdBatteryCalibrate", timeouts_.lockMs)) return false;
  const bool ok = SetBatteryCalibration(mode);
  Unlock(ok);
  return ok;
}

// The Bluetooth setters share id 21 and the getters share id 20, with the first parameter choosing
// the action. A negative first parameter in the reply is a refusal.
bool Rc8IfMcu::BtCtrl(std::uint8_t command, std::uint16_t n) {
  return Exchange("BtCtrl", 21, command, n, {}, {}, 0, stNotNegative());
}
bool Rc8IfMcu::BtCtrl(std::uint8_t command, const Record<6>& address, std::uint8_t n) {
  return Exchange("BtCtrl", 21, command, n, address, {}, 0, stNotNegative());
}
bool Rc8IfMcu::BtSetExtInfo(const Record<43>& info) {
  return Exchange("BtSetExtInfo", 21, 8, 0, info, {}, 0, stNotNegative());
}
bool Rc8IfMcu::BtGet(const Record<6>& address, Record<44>& info) {
  return Exchange("BtGet", 20, 0, 1, address, info, 0, [](const Reply& r) { return r.length == 44 && st(r.p1) >= 0; });
}
bool Rc8IfMcu::BtGetExtInfo(const Record<6>& address, Record<43>& info) {
  return Exchange("BtGetExtInfo", 20, 256, 1, address, info, 0,
                  [](const Reply& r) { return r.length == 43 && st(r.p1) >= 0; });
}
// Here a positive answer is exactly 1. For other replies the call returns false and leaves
// supported untouched, so a false return covers both a failed exchange and a device that does not
// say yes.
bool Rc8IfMcu::BtGetHidDfuSupport(bool& supported) {
  if (!Exchange("BtGetHidDfuSupport", 20, 512, 0, {}, {}, 0,
                [](const Reply& r) { return r.length >= 0 && st(r.p1) == 1; })) {
    return false;
  }
  supported = true;
  return true;
}
bool Rc8IfMcu::BtSetSetting(std::uint8_t setting, std::uint8_t n) {
  const std::uint8_t value[1] = {n};
  return Exchange("BtSetSetting", 21, 14, setting, value, {}, 0, stNotNegative());
}
bool Rc8IfMcu::BtGetfeatures(Record<8>& features) {
  return Exchange("BtGetfeatures", 20, 3, 0, {}, features, 0,
                  [](const Reply& r) { return r.length == 8 && st(r.p1) >= 0; });
}

// The reply is received into a larger buffer, so one longer than 14 bytes is accepted and its
// first 14 are used. A shorter one fails and leaves battery unchanged.
bool Rc8IfMcu::GetBattery(Record<14>& battery) {
  std::uint8_t reply[64] = {};
  Reply r;
  if (!Exchange(
          "GetBattery", 16, 0, 0, {}, reply, 0, [](const Reply& x) { return x.length >= 14; }, &r))
    return false;
  std::memcpy(battery.data(), reply, 14);
  return true;
}
bool Rc8IfMcu::GetHeadSetBattery(Record<14>& battery) {
  std::uint8_t reply[64] = {};
  if (!Exchange("GetHeadSetBattery", 74, 0, 0, {}, reply, 0, [](const Reply& x) { return x.length >= 14; })) {
    return false;
  }
  std::memcpy(battery.data(), reply, 14);
  return true;
}

bool Rc8IfMcu::Audio(std::uint32_t value, std::uint32_t extra) {
  return Exchange("Audio", 30, static_cast<std::uint16_t>(value), static_cast<std::uint16_t>(extra), {}, {}, 0,
                  replied());
}
bool Rc8IfMcu::Paire(std::uint32_t mode) {
  return Exchange("Paire", 6, static_cast<std::uint16_t>(mode), 0, {}, {}, 0, replied());
}
bool Rc8IfMcu::MicSwitch(std::uint32_t microphone) {
  return Exchange("MicSwitch", 44, static_cast<std::uint16_t>(microphone), 0, {}, {}, 0, replied());
}
// The same message as SetSlaveLedColor, with 0xFFFF where that one puts the slave's number. A
// slave number whose low 16 bits are 0xFFFF would therefore send this very request.
bool Rc8IfMcu::SetDeviceLedColor(std::uint32_t colour) {
  return Exchange("SetDeviceLedColor", 40, static_cast<std::uint16_t>(colour), 0xFFFF, {}, {}, 0, replied());
}
bool Rc8IfMcu::EnterFactoryMode(std::uint32_t mode) {
  return Exchange("EnterFactoryMode", 43, static_cast<std::uint16_t>(mode), 0, {}, {}, 0, replied());
}
// Only the low byte of the first reply parameter is the mode; the upper byte is masked off.
bool Rc8IfMcu::GetEarMode(std::uint32_t& mode) {
  Reply r;
  if (!Exchange("GetEarMode", 42, 0, 0, {}, {}, 0, replied(), &r)) return false;
  mode = r.p1 & 0xFFu;
  return true;
}
// Does not wait for a reply, so true says that the request was sent and no more.
bool Rc8IfMcu::Poweroff() { return Exchange("Poweroff", 41, 0, 0, {}, {}, 0, replied(), nullptr, false); }
bool Rc8IfMcu::SetSlaveLedColor(std::uint32_t slave, std::uint32_t colour) {
  return Exchange("SetSlaveLedColor", 40, static_cast<std::uint16_t>(colour), static_cast<std::uint16_t>(slave), {}, {},
                  0, replied());
}
bool Rc8IfMcu::SetBtTxOnSwitch(bool on) { return Exchange("SetBtTxOnSwitch", 62, on ? 1 : 0, 0, {}, {}, 0, replied()); }
bool Rc8IfMcu::HeartBeat(std::uint16_t n, bool flag) {
  // Sent is enough: the reply is waited for, but whatever comes (or nothing) is accepted.
  return Exchange("HeartBeat", 56, flag ? 1 : 0, n, {}, {}, 0, [](const Reply&) { return true; });
}
bool Rc8IfMcu::CallAllocCid(std::uint16_t first, std::uint16_t second, Record<4>& cid) {
  return Exchange("CallAllocCid", 58, first, second, {}, cid, 0,
                  [](const Reply& r) { return r.length == 4 && st(r.p1) == 0; });
}
bool Rc8IfMcu::SetSoftphoneSetting(std::uint32_t n, const Record<108>&) {
  return Exchange("SetSoftphoneSetting", 64, static_cast<std::uint16_t>(n), 0, {}, {}, 0,
                  [](const Reply& r) { return r.length == 0 && st(r.p1) == 0; });
}
bool Rc8IfMcu::RccSetEnable(bool enable, std::uint32_t n) {
  return Exchange("RccSetEnable", 65, static_cast<std::uint16_t>(n), enable ? 1 : 0, {}, {}, 0,
                  [](const Reply& r) { return r.length == 0 && st(r.p1) == 0; });
}
bool Rc8IfMcu::SaveCameraPTZInfo(std::uint32_t, std::uint32_t, const Record<64>&) { return false; }

// Takes no lock itself: the caller must hold it, as ExportLog does, or another user's receive
// could drop the reply. The size comes from the first parameter read as signed, so it is at most
// 32767, and zero or a negative number is left for the caller to refuse.
int Rc8IfMcu::GetLogDumpSize(std::uint32_t) {
  std::uint8_t reply[4] = {};
  std::uint16_t p1 = 0;
  if (McuSend(69, 0, 0, nullptr, 0) != 0) return -1;
  if (McuRecv(69, &p1, nullptr, reply, 4, timeouts_.responseMs) != 4) return -1;
  return st(p1);
}

// Ends the dump and returns the device's CRC, a value from 0 to 65535. A failure gives -1, which
// lies outside that range and so cannot match a computed CRC. Like GetLogDumpSize it relies on the
// caller's lock.
int Rc8IfMcu::GetLogDumpExit(std::uint32_t) {
  std::uint16_t p1 = 0, p2 = 0;
  if (McuSend(70, 0, 0, nullptr, 0) != 0) return -1;
  if (McuRecv(70, &p1, &p2, nullptr, 0, timeouts_.responseMs) < 0) return -1;
  USBCOM_TRACE(6, "NS_USBCOM::Rc8IfMcu::GetLogDumpExit", "The crc is %d\n", p2);
  return p2;
}

// Fills the buffer from the start and returns how many bytes came in an unbroken row. A lock that
// is not obtained gives 0, the same as a dump that yields nothing.
int Rc8IfMcu::FlashlogRead(Bytes buffer) {
  static const std::string kFn = fn("FlashlogRead");
  // The whole read is one exchange: no other user's request comes between its chunks. Under
  // LogExport's lock this takes it again.
  if (!Lock("FlashlogRead", timeouts_.lockMs)) return 0;
  std::size_t done = 0;
  while (done < buffer.size()) {
    const int chunk = static_cast<int>(std::min<std::size_t>(kFlashlogChunk, buffer.size() - done));
    // The first parameter states how many bytes are wanted. The request has no payload, so 0 is
    // the result of a successful send.
    if (McuSend(71, static_cast<std::uint16_t>(chunk), 0, nullptr, 0) != 0) break;
    std::uint16_t sent = 0;
    const int n = McuRecv(71, &sent, nullptr, buffer.data() + done, chunk, kFlashlogMs);
    // Besides a failed receive, a device count of 0 ends the read. Without that test the loop
    // would ask for the same piece again and again without moving on.
    if (n < 0 || sent < 1) break;
    if (sent != chunk) USBCOM_TRACE(4, kFn.c_str(), "resize and len is different\n");
    // The device's count is held to what arrived and what was asked.
    done += static_cast<std::size_t>(std::min({static_cast<int>(sent), n, chunk}));
    // A short piece ends the read, because more data after it would no longer stand where it
    // belongs. If 954 were asked and 900 came, done grows by 900 and the loop stops.
    if (std::min({static_cast<int>(sent), n}) < chunk) break;
  }
  Unlock(done == buffer.size());
  return static_cast<int>(done);
}

// Runs the dump's three steps in order under one lock: ask for the size, read that many bytes,
// then end it and compare checksums. The inner FlashlogRead takes the same lock again, so the lock
// has to allow that.
bool Rc8IfMcu::ExportLog(const std::string& hostPath) {
  static const std::string kFn = fn("LogExport");
  if (hostPath.empty() || !Lock("LogExport", timeouts_.lockMs)) return false;
  bool ok = false;
  // The user's file is replaced only by a complete, checked dump. Its copy is made before the
  // device is asked, so a host path that cannot take the dump starts none.
  OSFileReplacement file;
  if (!file.Open(hostPath)) {
    USBCOM_TRACE(4, kFn.c_str(), "save file:%s open faild!\n", hostPath.c_str());
    USBCOM_TRACE(4, kFn.c_str(), "%s", file.Error().c_str());
  } else if (const int size = GetLogDumpSize(0); size <= 0 || size > kMaxDump) {
    USBCOM_TRACE(3, kFn.c_str(), "MCU_GetLog_Dump_Size FAILED!");
  } else {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    const int n = FlashlogRead(data);
    if (n != size) USBCOM_TRACE(3, kFn.c_str(), "SYS_Read FAILED!");
    // The CRC covers the bytes that arrived. Since n becomes a size, max keeps a negative value
    // from turning into a huge one.
    const std::uint16_t crc = osCrc16(data.data(), static_cast<std::size_t>(std::max(n, 0)), 0);
    const bool written = file.Write(data.data(), static_cast<std::size_t>(std::max(n, 0))) ==
                         static_cast<std::size_t>(std::max(n, 0));
    // Sent after a short read or a failed write as well, so a dump that was started is also ended
    // on those paths.
    const int deviceCrc = GetLogDumpExit(0);
    if (deviceCrc != crc) {
      USBCOM_TRACE(3, kFn.c_str(), "The crc cal is [%d], the rec crc is [%d]\n!", crc, deviceCrc);
    }
    ok = n == size && deviceCrc == crc;
    // Commit is reached only if the data is complete, the checksums agree and the write succeeded.
    // In the other cases the function returns without having replaced the user's file.
    if (ok && !(written && file.Commit())) {
      USBCOM_TRACE(3, kFn.c_str(), "file(%s) open failed!", hostPath.c_str());
      USBCOM_TRACE(3, kFn.c_str(), "%s", file.Error().c_str());
      ok = false;
    }
  }
  Unlock(ok);
  return ok;
}

bool Rc8IfMcu::LogExport(const std::string& hostPath, int) { return ExportLog(hostPath); }
// The path is converted to UTF-8 first and then handled like the other form. The integer argument
// is not used by either.
bool Rc8IfMcu::LogExport(const std::u16string& hostPath, int) { return ExportLog(wideToUtf8(hostPath)); }

// Replies of any length are accepted, so the record is cleared first and the part that a short
// reply does not reach reads as zero. GetDeviceEndpoint relies on the same order.
bool Rc8IfMcu::GetDeviceType(Record<76>& type) {
  type.fill(0);
  return Exchange("GetDeviceType", 51, 0, 0, {}, type, 0, replied());
}
bool Rc8IfMcu::GetDeviceFwId(std::uint32_t& id) {
  Reply r;
  if (!Exchange("GetDeviceFwId", 52, 0, 0, {}, {}, 0, replied(), &r)) return false;
  id = r.p1;
  return true;
}
bool Rc8IfMcu::GetDeviceEndpoint(std::uint32_t index, Record<44>& endpoint) {
  endpoint.fill(0);
  return Exchange("GetDeviceEndpoint", 53, static_cast<std::uint16_t>(index), 0, {}, endpoint, 0, replied());
}
bool Rc8IfMcu::GetResetResult(std::uint32_t n, std::uint32_t& result) {
  Reply r;
  if (!Exchange("GetResetResult", 45, static_cast<std::uint16_t>(n), 0, {}, {}, 0, replied(), &r)) return false;
  result = r.p2;
  return true;
}

bool Rc8IfMcu::DisplayCtrl(std::uint32_t command, std::uint32_t value, std::uint32_t) {
  return Exchange("DisplayCtrl", 23, static_cast<std::uint16_t>(command), static_cast<std::uint16_t>(value), {}, {}, 0,
                  stNotNegative());
}

// The display queries: display 1 only; the answer is the reply's second parameter, or for the
// status the four bytes after the payload's leading byte.
bool Rc8IfMcu::DisplayQuery(const char* operation, std::uint16_t which, std::uint32_t display, std::uint32_t& out) {
  if (display != 1) return false;
  Reply r;
  if (!Exchange(operation, 22, which, 0, {}, {}, 0, stNotNegative(), &r)) return false;
  out = r.p2;
  return true;
}
bool Rc8IfMcu::DisplayGetBacklightStatus(std::uint32_t display, std::uint32_t& status) {
  return DisplayQuery("DisplayGetBacklightStatus", 1, display, status);
}
bool Rc8IfMcu::DisplayGetBacklightLevel(std::uint32_t display, std::uint32_t& level) {
  return DisplayQuery("DisplayGetBacklightLevel", 2, display, level);
}
bool Rc8IfMcu::DisplayGetMotionSensorAD(std::uint32_t display, std::uint32_t& value) {
  return DisplayQuery("DisplayGetMotionSensorAD", 3, display, value);
}
bool Rc8IfMcu::DisplayGetStatus(std::uint32_t display, std::uint32_t& status) {
  if (display != 1) return false;
  // The payload: a leading 1 (not checked), then the status as a little-endian u32.
  std::uint8_t reply[5] = {};
  if (!Exchange("DisplayGetStatus", 22, 4, 0, {}, reply, 0,
                [](const Reply& r) { return r.length >= 5 && st(r.p1) >= 0; })) {
    return false;
  }
  // Skips the leading byte. With a payload of 01 05 00 00 00, the status is 5.
  status = getU32(reply + 1);
  return true;
}

bool Rc8IfMcu::RccSetCurrHidMode(std::uint32_t mode) {
  return Exchange("RccSetCurrHidMode", 25, static_cast<std::uint16_t>(mode), 0, {}, {}, 0, stNotNegative());
}
// The mode goes in as well: its low 16 bits are sent as the first parameter before the reply's
// second parameter replaces it. The caller must therefore set it before the call.
bool Rc8IfMcu::RccGetCurrHidMode(std::uint32_t& mode) {
  Reply r;
  if (!Exchange("RccGetCurrHidMode", 26, static_cast<std::uint16_t>(mode), 0, {}, {}, 0, stNotNegative(), &r)) {
    return false;
  }
  mode = r.p2;
  return true;
}

// Any reply with at least one byte is accepted. Bits beyond its end stay zero in the cleared set,
// so those features count as absent.
bool Rc8IfMcu::GetFeatures(FeatureList& features) {
  std::uint8_t set[64] = {};
  Reply r;
  if (!Exchange(
          "GetFeatures", 27, 0, 0, {}, set, 0, [](const Reply& x) { return x.length > 0; }, &r))
    return false;
  features.clear();
  for (int id = 0; id < 64 * 8; ++id) {
    // The id is eight times the byte's index plus the bit's place, lowest bit first: 0x81 in byte
    // 1 gives 8 and 15. The list comes out in ascending order.
    if (set[id / 8] & (1u << (id % 8))) features.push_back(static_cast<std::uint16_t>(id));
  }
  return true;
}

// Expands the reply's bits into ids as GetFeatures does, but for 256 ids. A reply over 32 bytes is
// refused instead of cut, and both outputs keep their old values on failure.
bool Rc8IfMcu::GetSettings(FeatureList& settings, std::uint32_t& extra) {
  std::uint8_t set[32] = {};
  Reply r;
  if (!Exchange(
          "GetSettings", 31, 0, 0, {}, set, 0, [](const Reply& x) { return x.length >= 1 && x.length <= 32; }, &r)) {
    return false;
  }
  settings.clear();
  for (int id = 0; id < 32 * 8; ++id) {
    if (set[id / 8] & (1u << (id % 8))) settings.push_back(static_cast<std::uint16_t>(id));
  }
  extra = r.p2;
  return true;
}

bool Rc8IfMcu::GetIdleStatus(std::uint32_t selector, std::uint32_t& status) {
  Reply r;
  if (!Exchange("GetIdleStatus", 33, static_cast<std::uint16_t>(selector), 0, {}, {}, 0, stNotNegative(), &r)) {
    return false;
  }
  status = r.p2;
  return true;
}

bool Rc8IfMcu::GetDeviceUpgradeInProcessing(bool& inProcessing) {
  Reply r;
  if (!Exchange("GetDeviceUpgradeInProcessing", 80, 0, 0, {}, {}, 0, replied(), &r)) return false;
  inProcessing = r.p1 != 0;
  return true;
}

// The five RemoteMmi operations share id 29; the first parameter, from 1 to 5, tells the device
// which one is meant. This one demands the full 164 bytes, so a partial list is not handed out.
bool Rc8IfMcu::RemoteMmiGetList(Record<164>& list) {
  return Exchange("RemoteMmiGetList", 29, 1, 0, {}, list, 0, exactly(164));
}
bool Rc8IfMcu::RemoteMmiIsInFocus(int, std::uint32_t& focus) {
  Reply r;
  if (!Exchange("RemoteMmiIsInFocus", 29, 2, 0, {}, {}, 0, stZero(), &r)) return false;
  focus = r.p2;
  return true;
}
bool Rc8IfMcu::RemoteMmiGetFocus(std::int32_t first, std::int32_t second, std::int32_t third) {
  std::uint8_t payload[12];
  putI32(payload, first);
  putI32(payload + 4, second);
  putI32(payload + 8, third);
  return Exchange("RemoteMmiGetFocus", 29, 3, 0, payload, {}, 0, stZero());
}
// Sends three words like RemoteMmiGetFocus, with the last fixed at zero, so the payload is 12
// bytes in both cases.
bool Rc8IfMcu::RemoteMmiReleaseFocus(std::int32_t first, std::int32_t second) {
  std::uint8_t payload[12];
  putI32(payload, first);
  putI32(payload + 4, second);
  putI32(payload + 8, 0);
  return Exchange("RemoteMmiReleaseFocus", 29, 4, 0, payload, {}, 0, stZero());
}
bool Rc8IfMcu::RemoteMmiSetAction(std::int32_t first, std::int32_t second, std::int32_t third, std::int32_t fourth) {
  std::uint8_t payload[16];
  putI32(payload, first);
  putI32(payload + 4, second);
  putI32(payload + 8, third);
  putI32(payload + 12, fourth);
  return Exchange("RemoteMmiSetAction", 29, 5, 0, payload, {}, 0, stZero());
}

bool Rc8IfMcu::ResetParam(std::uint32_t kind, std::uint32_t param) {
  return Exchange("ResetParam", 38, static_cast<std::uint16_t>(kind), static_cast<std::uint16_t>(param), {}, {}, 0,
                  replied());
}
bool Rc8IfMcu::GetParamResetable(std::uint32_t kind, std::uint32_t param, bool& resetable) {
  Reply r;
  if (!Exchange("GetParamResetable", 39, static_cast<std::uint16_t>(kind), static_cast<std::uint16_t>(param), {}, {}, 0,
                replied(), &r)) {
    return false;
  }
  resetable = st(r.p1) != 0;
  return true;
}
// The second argument is reduced to 0 or 1, so any nonzero value has the same effect.
bool Rc8IfMcu::DeviceLedCtrl(std::uint32_t value, std::uint8_t n) {
  return Exchange("DeviceLedCtrl", 103, static_cast<std::uint16_t>(value), n ? 1 : 0, {}, {}, 0, replied());
}
bool Rc8IfMcu::GetBtStatus(std::uint32_t item, std::uint32_t& status) {
  Reply r;
  if (!Exchange("GetBtStatus", 104, static_cast<std::uint16_t>(item), 0, {}, {}, 0, stZero(), &r)) return false;
  status = r.p2;
  return true;
}

// Reads the raw record chosen by its index, without splitting it into name and value. The length
// goes in as a limit when positive, with zero or less meaning no limit, and comes out as the
// number of bytes copied.
bool Rc8IfMcu::EnvGet(std::uint32_t index, Bytes buffer, int& length, int, int delayMs) {
  std::uint8_t reply[kShortRecord] = {};
  Reply r;
  if (!Exchange("EnvGet", 3, static_cast<std::uint16_t>(delayMs), static_cast<std::uint16_t>(index), {}, reply, 0,
                replied(), &r)) {
    return false;
  }
  // The smallest of reply, record, limit and buffer wins: with 54 bytes received, a limit of 20
  // and a buffer of 32, 20 bytes are copied and length becomes 20.
  int n = std::min(r.length, kShortRecord);
  if (length > 0) n = std::min(n, length);
  n = std::min(n, static_cast<int>(buffer.size()));
  if (n > 0) std::memcpy(buffer.data(), reply, static_cast<std::size_t>(n));
  length = n;
  return true;
}

// Writes a raw record by index, the counterpart of the indexed EnvGet. Data over 54 bytes is
// refused, and shorter data is sent as it is, without padding.
bool Rc8IfMcu::EnvSet(std::uint32_t index, ConstBytes data, int reserved) {
  if (data.size() > static_cast<std::size_t>(kShortRecord)) return false;
  return Exchange("EnvSet", 4, static_cast<std::uint16_t>(reserved), static_cast<std::uint16_t>(index), data, {}, 0,
                  replied());
}

// The address uses up both parameters, so the length and the flags follow in a five-byte payload:
// four bytes of length with the lowest first, then the flags.
bool Rc8IfMcu::MtdCheck(std::uint8_t, std::uint32_t offset, std::uint32_t length, std::uint8_t flags,
                        std::uint32_t& result) {
  std::uint8_t request[5];
  putI32(request, static_cast<std::int32_t>(length));
  request[4] = flags;
  std::uint8_t reply[4] = {};
  if (!Exchange("MtdCheck", 14, static_cast<std::uint16_t>(offset >> 16), static_cast<std::uint16_t>(offset), request,
                reply, 0, [](const Reply& x) { return x.length >= 4; })) {
    return false;
  }
  result = static_cast<std::uint32_t>(reply[0]) | (static_cast<std::uint32_t>(reply[1]) << 8) |
           (static_cast<std::uint32_t>(reply[2]) << 16) | (static_cast<std::uint32_t>(reply[3]) << 24);
  return true;
}

bool Rc8IfMcu::MtdDevCheckDone(std::uint8_t, std::uint32_t& result) {
  return Exchange("MtdDevCheckDone", 28, static_cast<std::uint16_t>(result >> 16), static_cast<std::uint16_t>(result),
                  {}, {}, 30000, stZero());
}

// Sends the first 32 bytes and ignores later ones, while less than 32 is refused. The amount is
// also stated in the first parameter.
bool Rc8IfMcu::MtdSetRomInfo(ConstBytes info) {
  if (info.size() < 32) return false;
  return Exchange("MtdSetRomInfo", 36, 32, 0, info.first(32), {}, 0, replied());
}

// The length works in both directions: its entry value is sent in the two parameters, upper half
// first, and the reply's second word replaces it. On failure both outputs stay as they were.
bool Rc8IfMcu::MtdOffsetQuery(ConstBytes data, std::uint32_t& offset, std::uint32_t& length) {
  std::uint8_t reply[8] = {};
  if (!Exchange("MtdOffsetQuery", 73, static_cast<std::uint16_t>(length >> 16), static_cast<std::uint16_t>(length),
                data, reply, 30000, [](const Reply& x) { return x.length >= 8; })) {
    return false;
  }
  offset = getU32(reply);
  length = getU32(reply + 4);
  return true;
}

// The payload is a count byte followed by entries of 44 bytes, so the 353 bytes hold up to eight
// of them. The record is cleared first, and unused entries stay zero.
bool Rc8IfMcu::BtGet(std::uint32_t item, Record<353>& info) {
  info.fill(0);
  return Exchange("BtGet", 20, static_cast<std::uint16_t>(item), 0, {}, info, 0, [](const Reply& r) {
    // The tests run from left to right, so the count byte is read only if at least one byte
    // arrived. A count of 2 demands 89 bytes or more; a count of 9 would need 397 and cannot pass
    // the upper limit.
    return r.length >= 1 && r.length <= 353 && r.length >= 1 + 44 * r.data[0] && st(r.p1) >= 0;
  });
}

// The answer is the single payload byte, nonzero meaning on. The first parameter is merely checked
// for a negative value.
bool Rc8IfMcu::BtGetSetting(std::uint8_t setting, bool& on) {
  std::uint8_t value[1] = {};
  if (!Exchange("BtGetSetting", 20, 4, setting, {}, value, 0,
                [](const Reply& r) { return r.length == 1 && st(r.p1) >= 0; })) {
    return false;
  }
  on = value[0] != 0;
  return true;
}

// The answer is a four-byte value, and combining the bytes with OR finds out whether it is nonzero
// without regard to byte order.
bool Rc8IfMcu::BtIsSupportDataPassThough(bool& supported) {
  std::uint8_t result[4] = {};
  if (!Exchange("BtIsSupportDataPassThough", 48, 0, 0, {}, result, 0, exactly(4))) return false;
  supported = (result[0] | result[1] | result[2] | result[3]) != 0;
  return true;
}

// Sends one block and waits for its acknowledgement without taking the lock, so the caller puts it
// between BeforePassThough and AfterPassThough. Unlike Exchange it does not set the channel's
// status. Empty data is refused.
bool Rc8IfMcu::SendPassthrough(const char* operation, std::uint16_t index, ConstBytes data) {
  if (data.empty()) return false;
  std::uint16_t p1 = 0;
  // If the send fails, the wait is skipped and -1 stands for the missing reply; otherwise the
  // caller would sit through the whole response time for nothing.
  const int sent = McuSend(46, index, 0, data.data(), static_cast<int>(data.size()));
  const int received =
      sent == static_cast<int>(data.size()) ? McuRecv(46, &p1, nullptr, nullptr, 0, timeouts_.responseMs) : -1;
  // Only -1 in the first parameter counts as a refusal here. Other negative values pass, which
  // differs from the check used by the Bluetooth calls.
  if (received < 0 || st(p1) == -1) {
    USBCOM_TRACE(4, fn(operation).c_str(), "recv error, wparam:%d, retval:%d, index:%d", st(p1), received, index);
    return false;
  }
  return true;
}

bool Rc8IfMcu::BTPassthough(std::uint32_t kind, ConstBytes data) {
  return SendPassthrough("BTPassthough", static_cast<std::uint16_t>(kind), data);
}

bool Rc8IfMcu::PassThough(ConstBytes data, int reserved) {
  return SendPassthrough("PassThough", static_cast<std::uint16_t>(reserved), data);
}

// Waits for a message with id 47 without sending a request. The buffer must have room for 54
// bytes, and a longer payload is cut to that. The number of bytes received is not handed out, so
// bytes after a shorter payload keep their old content.
bool Rc8IfMcu::PassThoughRecv(Bytes buffer, std::uint32_t& first, int timeoutMs) {
  if (buffer.size() < static_cast<std::size_t>(kShortRecord)) {
    USBCOM_TRACE(4, fn("PassThoughRecv").c_str(), "passthough recv buff len > recv buf");
    return false;
  }
  std::uint16_t p1 = 0;
  if (McuRecv(47, &p1, nullptr, buffer.data(), kShortRecord, timeoutMs > 0 ? timeoutMs : timeouts_.responseMs) < 0) {
    return false;
  }
  first = p1;
  return true;
}

bool Rc8IfMcu::PassthoughReq(Record<112>& record) {
  return Exchange("PassthoughReq", 63, 0, 0, {}, record, 2000, stNotNegative());
}

bool Rc8IfMcu::GetWearDetectData(std::uint32_t& first, std::uint32_t& second, Bytes data) {
  std::uint8_t reply[8] = {};
  // At most eight bytes are handed out. A buffer of 4 needs a reply of at least 4 bytes, while an
  // empty one accepts any reply and gets just the two parameters.
  const std::size_t handed = std::min<std::size_t>(8, data.size());
  Reply r;
  // Any reply is not enough here: one shorter than what is handed out fails, as DisplayGetStatus does.
  if (!Exchange("GetWearDetectData", 54, 0, 0, {}, reply, 0,
                [handed](const Reply& x) { return x.length >= static_cast<int>(handed); }, &r)) {
    return false;
  }
  first = r.p1;
  second = r.p2;
  std::memcpy(data.data(), reply, handed);
  return true;
}

bool Rc8IfMcu::WearDetectCompensation() { return Exchange("WearDetectCompensation", 57, 0, 0, {}, {}, 0, replied()); }

// The reply must be exactly eight bytes, even if the caller's buffer is smaller and takes only the
// first of them.
bool Rc8IfMcu::WearDetectAfterCompasationData(Bytes data) {
  std::uint8_t reply[8] = {};
  if (!Exchange("WearDetectAfterCompasationData", 66, 0, 0, {}, reply, 0, exactly(8))) return false;
  std::memcpy(data.data(), reply, std::min<std::size_t>(8, data.size()));
  return true;
}

// Sends the same id as GetHeadSetBattery but is content with eight bytes where that one needs 14.
// At most eight are handed out.
bool Rc8IfMcu::GetHeadSetBatteryExt(Bytes battery) {
  std::uint8_t reply[64] = {};
  if (!Exchange("GetHeadSetBatteryExt", 74, 0, 0, {}, reply, 0, [](const Reply& x) { return x.length >= 8; })) {
    return false;
  }
  std::memcpy(battery.data(), reply, std::min<std::size_t>(8, battery.size()));
  return true;
}

// The identifier goes in and out: its value is sent as the second parameter and replaced by the
// one in the reply, only on success.
bool Rc8IfMcu::SoftphoneAddIn(std::uint16_t& identifier, std::uint8_t kind, const Record<160>& record) {
  Record<160> reply{};
  Reply r;
  const bool ok = Exchange(
      "SoftphoneAddIn", 55, kind, identifier, record, reply, 0,
      [&](const Reply& x) {
        // The length test comes first because the comparison may read up to 160 bytes of the
        // reply.
        if (x.length != 160 || st(x.p1) != 0) return false;
        const std::size_t a = strnlen(reinterpret_cast<const char*>(record.data()), 160);
        const std::size_t b = strnlen(reinterpret_cast<const char*>(x.data.data()), 160);
        // The device must repeat the text that begins the record, regardless of upper and lower
        // case. Equal lengths are required first: "Desk" matches "DESK" but not "Desk2". The
        // bounded length search copes with text that fills the record without a NUL.
        return a == b && strncasecmp(reinterpret_cast<const char*>(record.data()),
                                     reinterpret_cast<const char*>(x.data.data()), a) == 0;
      },
      &r);
  if (ok) identifier = r.p2;
  return ok;
}

bool Rc8IfMcu::GetHidModeSupportList(Record<34>& list) {
  Record<34> reply{};
  if (!Exchange("GetHidModeSupportList", 59, 0, 0, {}, reply, 0,
                [](const Reply& r) { return r.length == 34 && st(r.p1) == 0; })) {
    return false;
  }
  list = reply;
  return true;
}

// The first two 16-bit words of the state are sent twice, as the parameters and inside the
// payload. The reply has to start with the same first word, so an answer for another one is
// refused. The caller's state is not updated.
bool Rc8IfMcu::CallSyncState(const Record<54>& state) {
  const auto id = static_cast<std::uint16_t>(state[0] | (state[1] << 8));
  const auto value = static_cast<std::uint16_t>(state[2] | (state[3] << 8));
  Record<54> reply{};
  return Exchange("CallSyncState", 60, id, value, state, reply, 0, [&](const Reply& r) {
    return r.length == 54 && st(r.p1) == 0 && (r.data[0] | (r.data[1] << 8)) == id;
  });
}

// Only the first four bytes of the state are used as input, as two little-endian words that name
// what is asked for. On success the whole record is replaced by the reply, including those bytes.
bool Rc8IfMcu::CallGetState(Record<54>& state) {
  const auto id = static_cast<std::uint16_t>(state[0] | (state[1] << 8));
  const auto value = static_cast<std::uint16_t>(state[2] | (state[3] << 8));
  Record<54> reply{};
  if (!Exchange("CallGetState", 61, id, value, {}, reply, 0, [&](const Reply& r) {
        return r.length == 54 && st(r.p1) == 0 && (r.data[0] | (r.data[1] << 8)) == id;
      })) {
    return false;
  }
  state = reply;
  return true;
}

// Besides the length and a zero parameter, bytes 1 and 2 of the reply must equal those sent, which
// ties the answer to this request.
bool Rc8IfMcu::UpdateSophoneInfo(const Record<86>& info) {
  Record<86> reply{};
  return Exchange("UpdateSophoneInfo", 67, 0, 0, info, reply, 0, [&](const Reply& r) {
    return r.length == 86 && st(r.p1) == 0 && r.data[1] == info[1] && r.data[2] == info[2];
  });
}

// For this request a nonzero first parameter means success, the reverse of stZero. The first
// argument is not sent; the channel is a parameter, and the gain goes into the payload as a signed
// 32-bit number.
bool Rc8IfMcu::MicGainSet(std::uint32_t, std::uint32_t channel, std::int32_t gain, int timeoutMs) {
  std::uint8_t gains[4];
  putI32(gains, gain);
  return Exchange("MicGainSet", 75, static_cast<std::uint16_t>(channel), 0, gains, {}, timeoutMs,
                  [](const Reply& r) { return r.length >= 0 && st(r.p1) != 0; });
}

bool Rc8IfMcu::MicGainGet(std::uint32_t, std::uint32_t channel, std::int32_t& gain) {
  Reply r;
  if (!Exchange("MicGainGet", 76, static_cast<std::uint16_t>(channel), 0, {}, {}, 0, replied(), &r)) return false;
  // The gain is spread over both parameters with the lower half first, so 0xFFFE and 0xFFFF give
  // -2. They are joined unsigned to keep the shift away from the sign bit of an int.
  gain = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.p1) | (static_cast<std::uint32_t>(r.p2) << 16));
  return true;
}

// Only the first two bytes of the request are used, lowest first, and they travel as the second
// parameter with no payload.
bool Rc8IfMcu::MicCalibReqSet(ConstBytes request) {
  if (request.size() < 2) return false;
  const auto value = static_cast<std::uint16_t>(request[0] | (request[1] << 8));
  return Exchange("MicCalibReqSet", 94, 0, value, {}, {}, 0, stZero());
}

bool Rc8IfMcu::MicCalibRspGet(Bytes response) {
  std::uint8_t reply[40] = {};
  Reply r;
  if (!Exchange(
          "MicCalibRspGet", 95, 0, 0, {}, reply, 0,
          [](const Reply& x) {
            // Byte 1 counts the microphones, and the reply needs 8 bytes plus 4 for each: 3
            // require at least 20. The limit of 40 bytes leaves room for up to 8. That byte is
            // read only after the length was found to be 2 or more.
            return st(x.p1) == 0 && x.length >= 2 && x.length >= 8 + 4 * x.data[1] && x.length <= 40;
          },
          &r)) {
    return false;
  }
  USBCOM_TRACE(6, fn("MicCalibRspGet").c_str(), "msg Mic Calib Rsp Get mic num:%d, get size:%d", reply[1], r.length);
  // Copies what arrived, as far as the caller's buffer goes. The length is not handed out, so the
  // caller works out the extent from the count in byte 1.
  std::memcpy(response.data(), reply, std::min<std::size_t>(static_cast<std::size_t>(r.length), response.size()));
  return true;
}

// Sends four values as one 16-byte block and takes back the values from the reply, which may
// differ from those asked for. All four arguments are rewritten on success and none on failure.
bool Rc8IfMcu::SetPeqParam(std::uint32_t& band, std::int32_t& frequency, std::int32_t& gain, std::int32_t& quality) {
  std::uint8_t block[16];
  putI32(block, static_cast<std::int32_t>(band));
  putI32(block + 4, frequency);
  putI32(block + 8, gain);
  putI32(block + 12, quality);
  std::uint8_t reply[16];
  std::memcpy(reply, block, sizeof reply);  // a shorter reply leaves the rest as sent
  // The two parameters must come back unchanged, so the pair in the check has to be altered
  // together with the pair that is sent.
  if (!Exchange("SetPeqParam", 99, 1024, 257, block, reply, 0,
                [](const Reply& r) { return r.length >= 0 && r.p1 == 1024 && r.p2 == 257; })) {
    return false;
  }
  band = getU32(reply);
  frequency = static_cast<std::int32_t>(getU32(reply + 4));
  gain = static_cast<std::int32_t>(getU32(reply + 8));
  quality = static_cast<std::int32_t>(getU32(reply + 12));
  return true;
}

// Feature reports go straight to the channel, without the message header, the lock taken in
// Exchange or a check of a reply.
int Rc8IfMcu::ReadFeatureReport(Bytes report) { return channel_->GetFeature(report.data(), report.size()); }
int Rc8IfMcu::WriteFeatureReport(ConstBytes report) { return channel_->SetFeature(report.data(), report.size()); }

namespace {

// Together these give the layout of a table entry: the name in bytes 0 to 15, the size at 16, the
// address at 20 and the version text in the 24 bytes from 24 on. ReadPartitions writes it and
// mcuPartitions reads it, so both depend on the same offsets.
constexpr int kPartitionName = 16;
constexpr int kPartitionVersion = 24;
constexpr int kVendorAt = 32;
constexpr int kCountAt = 64;

}  // namespace

std::vector<McuPartition> mcuPartitions(const Record<3548>& info) {
  std::vector<McuPartition> partitions;
  // The count comes out of the record, so it is limited to what the table can hold before it is
  // used to step through the entries.
  const std::uint32_t count = std::min<std::uint32_t>(getU32(info.data() + kCountAt), kMcuMaxPartitions);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* e = info.data() + kMcuPartitionsAt + i * kMcuPartitionEntry;
    McuPartition p;
    // At most 15 characters are taken, which keeps the read inside the 16-byte field even when it
    // has no terminator. The version is handled the same way with 23.
    p.name.assign(reinterpret_cast<const char*>(e), strnlen(reinterpret_cast<const char*>(e), kPartitionName - 1));
    p.size = getU32(e + kPartitionName);
    p.address = getU32(e + kPartitionName + 4);
    const auto* version = reinterpret_cast<const char*>(e + kPartitionName + 8);
    p.version.assign(version, strnlen(version, kPartitionVersion - 1));
    partitions.push_back(std::move(p));
  }
  return partitions;
}

// Turns the device's compact table into the larger record that mcuPartitions reads. An input entry
// has a 12-byte name and 8 bytes of size and address, 20 in all; the extended form adds four
// 16-bit version numbers and makes 28.
bool Rc8IfMcu::ReadPartitions(const char* operation, int id, int entry, Record<3548>& info) {
  info.fill(0);
  std::uint8_t reply[kMcuMaxPartitions * 28] = {};
  // The reply array is sized for entries of 28 bytes, the larger of the two forms. A longer entry
  // would need a larger array as well.
  const int most = kMcuMaxPartitions * entry;
  Reply r;
  if (!Exchange(
          operation, id, 0, 0, {}, Bytes(reply, static_cast<std::size_t>(most)), 0,
          [entry, most](const Reply& x) { return x.length >= entry && x.length <= most; }, &r)) {
    return false;
  }
  std::memcpy(info.data(), "MCU", 3);
  info[kVendorAt] = static_cast<std::uint8_t>(device_ids::kVendorId);
  info[kVendorAt + 1] = static_cast<std::uint8_t>(device_ids::kVendorId >> 8);
  // Bytes that do not fill an entry are dropped: 50 bytes with entries of 20 give 2. The check
  // demanded at least one whole entry, so the count is not zero here.
  const int count = r.length / entry;
  putI32(info.data() + kCountAt, count);
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* in = reply + i * entry;
    std::uint8_t* out = info.data() + kMcuPartitionsAt + i * kMcuPartitionEntry;
    std::memcpy(out, in, 12);  // the 12-byte name; the rest of the field stays 0
    std::memcpy(out + kPartitionName, in + 12, 8);
    // Stands in for the version where the device sends none, that is with entries of 20 bytes.
    char version[kPartitionVersion] = "1.0.0.0";
    if (entry == 28) {
      // Number k lies in bytes 20 + 2k and 21 + 2k, low byte first. Four numbers of at most 65535
      // with three dots make 23 characters, so the text and its NUL just fit the 24 bytes.
      auto number = [in](int k) { return in[20 + 2 * k] | (in[21 + 2 * k] << 8); };
      std::snprintf(version, sizeof version, "%d.%d.%d.%d", number(0), number(1), number(2), number(3));
    }
    // The NUL is not copied. It is already there, since the record was cleared at the start and
    // the text is at most 23 characters long.
    std::memcpy(out + kPartitionName + 8, version, std::strlen(version));
  }
  return true;
}

bool Rc8IfMcu::MtdGetInfo(Record<3548>& info) { return ReadPartitions("MtdGetInfo", 8, 20, info); }
bool Rc8IfMcu::MtdGetInfoExt(Record<3548>& info) { return ReadPartitions("MtdGetInfoExt", 37, 28, info); }

// Looks through the table for the entry with exactly that name and takes the first match. It
// returns false both when the table cannot be read and when there is no such entry, and found is
// then left unchanged.
bool Rc8IfMcu::FindCertificatePartition(const char* operation, McuPartition& found) {
  // The record takes over three and a half kilobytes, so it is kept on the heap rather than on the
  // stack.
  auto info = std::make_unique<Record<3548>>();
  if (!MtdGetInfo(*info)) {
    USBCOM_TRACE(4, fn(operation).c_str(), "mtd get info failed!");
    return false;
  }
  const std::vector<McuPartition> partitions = mcuPartitions(*info);
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    const McuPartition& p = partitions[i];
    USBCOM_TRACE(6, "NS_USBCOM::Rc8IfMcu::MtdGetInfo", "name:%s , size: %d ,addr: %d  id: %d\n", p.name.c_str(),
                 static_cast<int>(p.size), static_cast<int>(p.address), static_cast<int>(i));
    if (p.name == "certificate") {
      found = p;
      return true;
    }
  }
  return false;
}

bool Rc8IfMcu::MtdCertificateWrite(std::uint32_t, ConstBytes certificate) {
  McuPartition partition;
  // The size is checked before the erase, as the partition's old content is gone from that point
  // on. A certificate that does not fit is refused while the old one is still in place.
  if (!FindCertificatePartition("MtdCertificateWrite", partition) || partition.size < certificate.size()) {
    return false;
  }
  // Erases the whole partition and not just the part to be written, so no remains of a longer
  // earlier certificate follow the new one.
  if (!MtdErase(0, partition.address, partition.size)) return false;
  if (MtdWrite(0, partition.address, certificate, false) != static_cast<int>(certificate.size())) return false;
  // The data is read back and compared byte for byte, because the replies to MtdWrite are only
  // checked for having arrived. A false return after the erase leaves the partition without a
  // confirmed certificate, and the caller has to write again.
  std::vector<std::uint8_t> back(certificate.size());
  if (MtdRead(0, partition.address, back, false) != static_cast<int>(back.size()) ||
      !std::equal(back.begin(), back.end(), certificate.begin())) {
    USBCOM_TRACE(4, "NS_USBCOM::Rc8IfMcu::MtdCertificateWrite", "read fail\n");
    return false;
  }
  return true;
}

// The caller's buffer size decides how much is read from the start of the partition, and it must
// not exceed the partition's size. The certificate's own length is not determined here.
bool Rc8IfMcu::MtdCertificateRead(std::uint32_t, Bytes certificate) {
  McuPartition partition;
  if (!FindCertificatePartition("MtdCertificateRead", partition) || partition.size < certificate.size()) {
    return false;
  }
  return MtdRead(0, partition.address, certificate, false) == static_cast<int>(certificate.size());
}

}  // namespace NS_USBCOM
