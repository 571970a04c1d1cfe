/*
 * Exchanges messages with a device over a HID channel, each made of a fixed little-endian header
 * and an optional payload. An exchange takes the channel lock, sends with MsgSend, usually waits
 * in MsgRecv for a reply with the same message number, and ends in Unlock, which also records the
 * outcome as the channel's status. MsgSend and MsgRecv take no lock themselves, so their callers
 * must hold it across the pair. Capacity works without the header and fetches the bytes from which
 * DebugRoute later chooses between two sets of message numbers. The channel can be shared with
 * other objects, so the destructor withdraws the handlers set through this one.
 */
#include "usbcom/rc8if_linux.h"

#include <cstring>
#include <vector>

#include "usbcom/os.h"
#include "usbcom/trace.h"

namespace NS_USBCOM {

namespace {

constexpr const char* kNullChannel = "channel rc8 sp is null";

void putU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
// Lowest byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
void putU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t getU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened to unsigned before the shift; as an int, a top byte of 0x80 or more would
// be shifted into the sign bit.
std::uint32_t getU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr int kCapabilityUid = 31;
constexpr int kTtyUid = 29;
// Length of the request, of the only reply length accepted, and of the copy into capability_; the
// three must stay equal.
constexpr int kCapabilitySize = 16;

constexpr int kSystemUid = 1;
constexpr int kDeviceUid = 2;
constexpr int kDebugUid = 6;
constexpr std::uint16_t kVersionMsg = 256;
constexpr int kVersionTextSize = 32;
constexpr std::uint16_t kResetMsg = 523;
constexpr int kUserEnv = 1;

// Normal msg on uid 2 -> its twin on uid 6.
struct DebugTwin {
  std::uint16_t normal;
  std::uint16_t debug;
};
// Only the numbers listed here move to uid 6. Any other, such as 523, stays on uid 2 even when the
// device reports the newer scheme.
constexpr DebugTwin kDebugTwins[] = {
    {675, 1554},                                                             // device time
    {534, 1546},                                                             // shell
    {512, 1547}, {513, 1548}, {514, 1549}, {515, 1550}, {516, 1551}, {517, 1552},  // device files
    {520, 1536},                                                             // serial console
    {544, 1539},                                                             // network tunnel
    {547, 1542}, {548, 1543}, {549, 1544}, {550, 1545},                      // network link and MAC
};


}  // namespace

// Writes 16 bytes: four 16-bit fields at offsets 0 to 6, then value at 8 and extra at 12.
// readMsgHeader must keep the same offsets.
void writeMsgHeader(const MsgHeader& h, std::uint8_t* out) {
  putU16(out, h.msg);
  putU16(out + 2, h.session);
  putU16(out + 4, h.length);
  putU16(out + 6, h.param);
  putU32(out + 8, h.value);
  putU32(out + 12, h.extra);
}

// Reads 16 bytes without a length check, so the caller has to make sure that many arrived, as
// MsgRecv does.
MsgHeader readMsgHeader(const std::uint8_t* in) {
  MsgHeader h;
  h.msg = getU16(in);
  h.session = getU16(in + 2);
  h.length = getU16(in + 4);
  h.param = getU16(in + 6);
  h.value = getU32(in + 8);
  h.extra = getU32(in + 12);
  return h;
}

Rc8IfLinux::Rc8IfLinux(EventIf* sink, std::uint16_t reportId, bool useQueues, std::shared_ptr<HidChannelRc8> channel,
                       int channelOption)
    : channel_(channel ? std::move(channel) : std::make_shared<HidChannelRc8>(sink, reportId, useQueues)) {
  (void)channelOption;
}

Rc8IfLinux::~Rc8IfLinux() {
  // Hooks still in the channel go out of it before they are released, and the caller's console and
  // pass-through handlers too: the channel may outlive this object, and its handlers may not.
  for (auto& [uid, hook] : rawHooks_) {
    if (channel_) channel_->MSG_Hook(uid, hook.get(), false);
  }
  rawHooks_.clear();
  if (channel_ && ttyHook_) channel_->MSG_Hook(kTtyUid, ttyHook_, false);
  // The pass-through handler only when this object set it last: another sharer's stays.
  if (channel_) channel_->RemovePassthrough(this);
}

// Without a handler the message is dropped and 0 returned.
int HidRawTrans::OnMessage(const std::uint8_t* message, int size, int) {
  return handler_ ? handler_->OnData(message, size) : 0;
}

// Records a new hook for uid and returns it, shared between the map and the caller. It does not
// register the hook with the channel; only a hook being replaced is taken out of it here.
std::shared_ptr<HidRawTrans> Rc8IfLinux::AddHidRawTrasn(int uid, RawDataHandler* handler) {
  auto hook = std::make_shared<HidRawTrans>(handler);
  const std::uint16_t key = static_cast<std::uint16_t>(uid);
  auto it = rawHooks_.find(key);
  if (it != rawHooks_.end()) {
    USBCOM_TRACE(4, "NS_USBCOM::Rc8IfLinux::AddHidRawTrasn", "last handle not remove before");
    // The old hook must leave the channel first, since the assignment below may release the last
    // reference to it.
    if (channel_) channel_->MSG_Hook(uid, it->second.get(), false);
    it->second = hook;
  } else {
    rawHooks_.emplace(key, hook);
  }
  return hook;
}

// Passes the map's reference to the caller and leaves the channel alone. The destructor no longer
// knows this hook, so the returned pointer must be kept for as long as the channel may still use
// it.
std::shared_ptr<HidRawTrans> Rc8IfLinux::RemoveHidRawTrasn(int uid) {
  auto it = rawHooks_.find(static_cast<std::uint16_t>(uid));
  if (it == rawHooks_.end()) {
    USBCOM_TRACE(4, "NS_USBCOM::Rc8IfLinux::RemoveHidRawTrasn", "not found hid raw handle");
    return nullptr;
  }
  std::shared_ptr<HidRawTrans> hook = std::move(it->second);
  rawHooks_.erase(it);
  return hook;
}

bool Rc8IfLinux::Open(std::uint16_t vendorId, std::uint16_t productId, const char* serial, std::uint16_t usagePage,
                      std::uint16_t usage, bool exclusive, int) {
  if (!channel_) {
    USBCOM_TRACE(4, "NS_USBCOM::Rc8IfLinux::Open", "%s", kNullChannel);
    return false;
  }
  return channel_->Open(vendorId, productId, serial ? serial : "", usagePage, usage, exclusive);
}

bool Rc8IfLinux::Open(const char* path, bool exclusive) {
  if (!channel_) {
    USBCOM_TRACE(4, "NS_USBCOM::Rc8IfLinux::Open", "%s", kNullChannel);
    return false;
  }
  return channel_->Open(path ? path : "", exclusive);
}

bool Rc8IfLinux::IsOpen() { return channel_ && channel_->IsOpen(); }

bool Rc8IfLinux::Close() {
  if (!channel_) {
    USBCOM_TRACE(4, "NS_USBCOM::Rc8IfLinux::Close", "%s", kNullChannel);
    return false;
  }
  return channel_->CloseChannel();
}

bool Rc8IfLinux::SetPTEventHandle(OSMessageH* handler) {
  if (!channel_) {
    USBCOM_TRACE(4, "NS_USBCOM::Rc8IfLinux::SetPTEventHandle", "%s", kNullChannel);
    return false;
  }
  // Passing this as the owner lets the destructor withdraw the handler only if it is still the one
  // set by this object.
  return channel_->SetPassthrough(handler, this);
}

int Rc8IfLinux::GetReportLen() { return channel_ ? channel_->ReportLength() : 0; }

// Reads bit 6 of the first capability byte: 0x40 gives 1, 0xBF gives 0. The answer changes only
// when a Capacity call succeeds.
int Rc8IfLinux::GetNewDbg() { return (capability_[0] >> 6) & 1; }

// Answered from a flag of the channel, not from the capability bytes.
bool Rc8IfLinux::IsSupportAEC() { return channel_ && channel_->GetIndexedFlag(); }

// The status belongs to the channel, so objects sharing it overwrite each other's result at every
// Unlock.
int Rc8IfLinux::GetLastError() { return channel_ ? channel_->GetStatus() : 0; }

// False means either no channel or no lock within the time-out. In both cases the caller must
// return without calling Unlock.
bool Rc8IfLinux::Lock(const char* function, int timeoutMs) {
  if (!channel_) {
    USBCOM_TRACE(4, function, "%s", kNullChannel);
    return false;
  }
  return channel_->MSG_Lock(timeoutMs);
}

// Uses channel_ unchecked, so it may only follow a Lock that succeeded. The pause comes after the
// release and does not keep others from the channel.
void Rc8IfLinux::Unlock(bool ok, bool sleep) {
  channel_->MSG_Unlock();
  channel_->SetStatus(ok ? kStatusOk : kStatusFailed);
  if (sleep) osSleepMs(1);
}

// Sends 16 bare zero bytes and takes only a reply of exactly 16 bytes. On any other outcome
// capability_ keeps its former content, and so does the routing based on it.
bool Rc8IfLinux::Capacity() {
  if (!Lock("NS_USBCOM::Rc8IfLinux::Capacity", timeouts_.lockMs)) return false;
  const std::uint8_t zeros[kCapabilitySize] = {};
  bool ok = false;
  if (channel_->Send(kCapabilityUid, zeros, kCapabilitySize) == kCapabilitySize) {
    std::vector<std::uint8_t> reply(HidChannel::kMaxMessage);
    const int n =
        channel_->Recv(kCapabilityUid, reply.data(), static_cast<int>(reply.size()), timeouts_.capabilityMs, true);
    if (n == kCapabilitySize) {
      std::memcpy(capability_.data(), reply.data(), kCapabilitySize);
      ok = true;
    }
  }
  channel_->MQReset(true);
  Unlock(ok);
  return ok;
}

// With the capability bit set, 534 becomes uid 6 with 1546; without it, or for a number not in the
// table, the message goes to uid 2 unchanged.
Rc8IfLinux::Route Rc8IfLinux::DebugRoute(std::uint16_t normalMsg) {
  if (GetNewDbg() == 1) {
    for (const DebugTwin& twin : kDebugTwins) {
      if (twin.normal == normalMsg) return {kDebugUid, twin.debug};
    }
  }
  return {kDeviceUid, normalMsg};
}

bool Rc8IfLinux::GetVersion(Record<1344>& version) {
  if (!Lock("NS_USBCOM::Rc8IfLinux::GetVersion", timeouts_.lockMs)) return false;
  // Cleared only once the lock is held: a failed lock leaves the caller's record as it was, while
  // a later failure leaves it zeroed.
  version.fill(0);
  Record<1344> reply{};
  bool ok = MsgSend(kSystemUid, kVersionMsg, 0, 0, 0, nullptr, 0) == 0;
  if (ok) {
    const int n = MsgRecv(kSystemUid, kVersionMsg, nullptr, nullptr, nullptr, reply.data(),
                          static_cast<int>(reply.size()), timeouts_.versionMs);
    // An empty reply counts as a failure.
    ok = n >= 1;
    if (ok && n == 2 * kVersionTextSize) {
      // Two texts; each keeps its terminator even when the device filled all 32 bytes.
      std::memcpy(version.data(), reply.data(), kVersionTextSize - 1);
      // The second text starts at 32 in the reply but at 64 in the record. Copying 31 bytes leaves
      // the zero from fill as its terminator.
      std::memcpy(version.data() + 64, reply.data() + kVersionTextSize, kVersionTextSize - 1);
    } else if (ok) {
      // MsgRecv reports the full payload length even past the buffer, so the copy is capped: 2000
      // would copy 1344.
      std::memcpy(version.data(), reply.data(), static_cast<std::size_t>(n < 1344 ? n : 1344));
    }
  }
  Unlock(ok);
  return ok;
}

// Waits for no reply: true means that the request was sent, not that the device has reset.
bool Rc8IfLinux::Reset(std::uint32_t mode) {
  if (!Lock("NS_USBCOM::Rc8IfLinux::Reset", timeouts_.lockMs)) return false;
  const bool ok = MsgSend(kDeviceUid, kResetMsg, 0, mode, 0, nullptr, 0) == 0;
  Unlock(ok);
  return ok;
}

bool Rc8IfLinux::UserEnvGet(const std::string& name, std::string& value) { return EnvGet(name, value, kUserEnv, -1); }
bool Rc8IfLinux::UserEnvSet(const std::string& name, const std::string& value) {
  return EnvSet(name, value, kUserEnv);
}
bool Rc8IfLinux::UserEnvGetLarge(const std::string& name, std::string& value) {
  return EnvGetLarge(name, value, kUserEnv, 0);
}
bool Rc8IfLinux::UserEnvSetLarge(const std::string& name, const std::string& value) {
  return EnvSetLarge(name, value, kUserEnv);
}

// ---- the message protocol ----

MsgHeader Rc8IfLinux::NewHeader(std::uint16_t msg, std::uint16_t param, std::uint32_t value, std::uint32_t extra,
                                std::uint16_t* session) {
  MsgHeader header;
  header.msg = msg;
  // A random number marks the request. The caller gets it through session and can have MsgRecv
  // refuse replies that carry another.
  header.session = static_cast<std::uint16_t>(osRand());
  // Filled in by MsgSend once the payload length is known.
  header.length = 0;
  header.param = param;
  header.value = value;
  header.extra = extra;
  if (session) *session = header.session;
  return header;
}

// Expects the header in front of length payload bytes. Returns the payload length without the
// header, so 0 is success for an empty message; a partial send counts as failure and gives -1.
int Rc8IfLinux::SendMessage(int uid, const std::uint8_t* message, int length) {
  const int total = kMsgHeaderSize + length;
  const int sent = channel_->Send(uid, message, total);
  if (sent == total) return length;
  USBCOM_TRACE(4, "NS_USBCOM::Rc8IfLinux::MsgSend", "RC8 data send failed, retval:%d, expect:%d", sent, length);
  return -1;
}

int Rc8IfLinux::MsgSend(int uid, std::uint16_t msg, std::uint16_t param, std::uint32_t value, std::uint32_t extra,
                        const std::uint8_t* payload, int length, std::uint16_t* session) {
  if (!channel_) {
    USBCOM_TRACE(4, "NS_USBCOM::Rc8IfLinux::MsgSend", "%s", kNullChannel);
    return -1;
  }
  // A null payload sends the header alone, whatever length says, and the result is then 0.
  if (payload == nullptr) length = 0;
  // Checked before the vector is sized, as a negative length would turn into a huge size.
  if (length < 0 || length > kMsgMaxPayload) return -1;
  std::vector<std::uint8_t> message(static_cast<std::size_t>(kMsgHeaderSize + length));
  MsgHeader header = NewHeader(msg, param, value, extra, session);
  header.length = static_cast<std::uint16_t>(length);
  writeMsgHeader(header, message.data());
  if (length > 0) std::memcpy(message.data() + kMsgHeaderSize, payload, static_cast<std::size_t>(length));
  return SendMessage(uid, message.data(), length);
}

// Lets the provider write its payload straight behind the header's place, which saves a copy. If
// it returns false or reports a length out of range, nothing is sent and the result is -1, though
// session has already been set.
int Rc8IfLinux::MsgSend(const PayloadProvider& provider, int uid, std::uint16_t msg, std::uint16_t param,
                        std::uint32_t value, std::uint32_t extra, std::uint16_t* session) {
  if (!channel_) {
    USBCOM_TRACE(4, "NS_USBCOM::Rc8IfLinux::MsgSend", "%s", kNullChannel);
    return -1;
  }
  if (!provider) return -1;
  std::vector<std::uint8_t> message(static_cast<std::size_t>(kMsgHeaderSize + kMsgMaxPayload), 0);
  MsgHeader header = NewHeader(msg, param, value, extra, session);
  int length = 0;
  if (!provider(message.data() + kMsgHeaderSize, kMsgMaxPayload, length)) return -1;
  if (length < 0 || length > kMsgMaxPayload) return -1;
  header.length = static_cast<std::uint16_t>(length);
  // Written last, because the length is known only after the provider has run.
  writeMsgHeader(header, message.data());
  return SendMessage(uid, message.data(), length);
}

// Waits for a reply with this message number and, if session is given, that session. Returns the
// full payload length, which may exceed capacity, or -1. The output pointers may be null and are
// written only for an accepted reply.
int Rc8IfLinux::MsgRecv(int uid, std::uint16_t msg, std::uint16_t* param, std::uint32_t* value, std::uint32_t* extra,
                        std::uint8_t* buffer, int capacity, int timeoutMs, const std::uint16_t* session) {
  static constexpr const char* kFn = "NS_USBCOM::Rc8IfLinux::MsgRecv";
  if (!channel_) {
    USBCOM_TRACE(4, kFn, "%s", kNullChannel);
    return -1;
  }
  if (buffer == nullptr) capacity = 0;
  if (capacity < 0 || capacity > kMsgMaxPayload) return -1;
  osSrand(osGetMicroseconds());
  // Sized for the largest message, so that a long reply arrives whole and its true length can be
  // reported.
  std::vector<std::uint8_t> reply(HidChannel::kMaxMessage);
  // Below 1 ms the first wait has no limit and any further pass finds the time used up: a reply
  // that is dropped ends the receive with -1.
  int left = timeoutMs;
  std::int64_t start = osGetMs();
  for (bool first = true;; first = false) {
    if (!first) {
      const std::int64_t now = osGetMs();
      // Without limit the first wait used the time up; nothing is taken off the time-out then, which
      // may be as low as an int goes.
      left = timeoutMs < 1 ? 0 : left - static_cast<int>(now - start);
      USBCOM_TRACE(4, kFn, "retry, recv timeoutMs:%d", left);
      if (left < 1) {
        USBCOM_TRACE(4, kFn, "notice, recv timeout!");
        channel_->MQReset(true);
        return -1;
      }
      // Time up to now is already taken off left, so the next pass counts from here: 1000 ms less
      // passes of 300 and 200 leaves 500.
      start = now;
    }
    const int n = channel_->Recv(uid, reply.data(), static_cast<int>(reply.size()), left, false);
    if (timeoutMs < 1 && n <= 0 && channel_->UsesQueues()) {
      // A wait without limit ends with nothing only when the channel stops receiving (closed, its
      // reader ended, destroyed): traced as that, not as the time-out the loop would trace next.
      USBCOM_TRACE(4, kFn, "notice, recv ended, the channel stopped receiving! proto:0x%x cur_msg:0x%x", uid, msg);
      channel_->MQReset(true);
      return -1;
    }
    // Also catches a failed or timed-out wait. The loop then goes round to charge the time used,
    // and retries only if some is left.
    if (n < kMsgHeaderSize) {
      USBCOM_TRACE(4, kFn, "notice, recv unexpected! proto:0x%x cur_msg:0x%x", uid, msg);
      continue;
    }
    const MsgHeader header = readMsgHeader(reply.data());
    // A message with another number does not end the wait; it is dropped, and the time it took
    // still counts.
    if (header.msg != msg) {
      USBCOM_TRACE(4, kFn, "drop incorrect msg:%x, cur_msg:%x", header.msg, msg);
      continue;
    }
    if (session && header.session != *session) {
      USBCOM_TRACE(4, kFn, "drop incorrect msg:%x, cur_session:%x", header.session, *session);
      continue;
    }
    if (param) *param = header.param;
    if (value) *value = header.value;
    if (extra) *extra = header.extra;
    // Taken from the bytes received; the header's own length field is not consulted.
    const int payload = n - kMsgHeaderSize;
    // With 40 payload bytes and a capacity of 16, 16 are copied and 40 returned, which lets the
    // caller notice the difference.
    const int copied = payload < capacity ? payload : capacity;
    if (copied > 0) std::memcpy(buffer, reply.data() + kMsgHeaderSize, static_cast<std::size_t>(copied));
    channel_->MQReset(true);
    return payload;
  }
}

// param, value and extra serve both ways: their contents go out with the request (0 for null) and
// the reply overwrites them, even if its length then proves wrong. Unlike MsgSet, it does not
// judge the reply's value.
bool Rc8IfLinux::MsgGet(int uid, std::uint16_t msg, std::uint16_t* param, std::uint32_t* value, std::uint32_t* extra,
                        std::uint8_t* buffer, int expectedLength, int timeoutMs) {
  if (!Lock("NS_USBCOM::Rc8IfLinux::MsgGet", timeouts_.lockMs)) return false;
  bool ok = MsgSend(uid, msg, param ? *param : 0, value ? *value : 0, extra ? *extra : 0, nullptr, 0) == 0;
  if (ok) {
    const int received = MsgRecv(uid, msg, param, value, extra, buffer, expectedLength,
                                 timeoutMs > 0 ? timeoutMs : timeouts_.responseMs);
    // A shorter or longer reply fails alike; with an expected length of 0 the reply must be empty.
    ok = received == expectedLength;
  }
  Unlock(ok, false);
  return ok;
}

// Sends a payload and reads the reply's value as a signed status: 0 or more is success, 0xFFFFFFFF
// is -1 and fails. Any payload in the reply is ignored.
bool Rc8IfLinux::MsgSet(int uid, std::uint16_t msg, std::uint16_t* param, std::uint32_t* value, std::uint32_t* extra,
                        const std::uint8_t* payload, int length, int timeoutMs) {
  if (!Lock("NS_USBCOM::Rc8IfLinux::MsgSet", timeouts_.lockMs)) return false;
  // MsgSend returns 0 for a null payload, so length must be 0 too or the comparison with it would
  // fail.
  if (payload == nullptr) length = 0;
  // Held in a local so that the status can be checked even when value is null.
  std::uint32_t replyValue = 0;
  bool ok = MsgSend(uid, msg, param ? *param : 0, value ? *value : 0, extra ? *extra : 0, payload, length) == length;
  if (ok) {
    const int received =
        MsgRecv(uid, msg, param, &replyValue, extra, nullptr, 0, timeoutMs > 0 ? timeoutMs : timeouts_.responseMs);
    ok = received >= 0 && static_cast<std::int32_t>(replyValue) >= 0;
    // A refusing status is passed on as well, so the caller can read the device's code after a
    // false result.
    if (received >= 0 && value) *value = replyValue;
  }
  Unlock(ok, false);
  return ok;
}

}  // namespace NS_USBCOM
