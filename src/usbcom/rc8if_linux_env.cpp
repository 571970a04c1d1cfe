// The device's environment (named values by type), generic values, and its feature and settings
// bit sets.
#include <algorithm>
#include <cstring>
#include <vector>

#include "usbcom/os.h"
#include "usbcom/rc8if_linux.h"
#include "usbcom/trace.h"

namespace NS_USBCOM {

namespace {

// In these rows the name field and the value field add up to the payload size: here 32 + 132 =
// 164, with the value starting at byte 32. fill() keeps room for a NUL in both, which leaves 31
// characters for the name and 131 for the value.
constexpr EnvLayout kMini{164, 32, 32, 132};
// Has the same total size as kLong, so the length of a message does not tell the two apart. EnvGet
// and EnvSet therefore switch the message number together with the layout.
constexpr EnvLayout kShort{2048, 32, 32, 2016};
constexpr EnvLayout kLong{2048, 128, 128, 1920};
constexpr EnvLayout kFourK{4608, 512, 512, 4096};
constexpr EnvLayout kLarge{17408, 1024, 1024, 16384};

// A chunk is a 4-byte count, a 1024-byte name and 2048 bytes of value: 4 + 1024 + 2048 = 3076. The
// offsets below follow from this and have to change together.
constexpr int kChunkSize = 3076;
constexpr int kChunkNameAt = 4;
constexpr int kChunkNameField = 1024;
constexpr int kChunkValueAt = 1028;
constexpr int kChunkValue = 2048;
constexpr int kMaxChunkedValue = 16 * 1024 * 1024;  // a device that keeps sending ends here

// One bit per id: 64 bytes cover the ids 0 to 511, and the 32 bytes of the settings set cover 0 to
// 255.
constexpr int kFeatureSet = 64;
constexpr int kSettingsSet = 32;
// Has to equal the 258 bytes of the Record type that the other generic-value methods use.
constexpr int kGenericSize = 258;
// Returned by the two attached-device methods when they refuse a call. It is also the starting
// value of their status, so a status that was not filled in reads as a refusal.
constexpr int kAttachRefused = -3;

// The payload with `name` and `value`; empty when either does not fit its field (a cut name would
// address another value).
std::vector<std::uint8_t> fill(const EnvLayout& l, const std::string& name, const std::string& value) {
  // The comparison is >= because the terminator needs a byte of the field: in kMini a name of 31
  // characters fits and one of 32 does not. A NUL inside the name would shorten it for the reader,
  // which again would address another value.
  if (name.size() >= static_cast<std::size_t>(l.nameField) || value.size() >= static_cast<std::size_t>(l.valueField) ||
      name.find('\0') != std::string::npos) {
    return {};
  }
  // Zero-filling supplies the terminators behind both texts, so the copies below need not write
  // them. As the size is above zero in the layouts here, an empty vector can stand for a refusal.
  std::vector<std::uint8_t> payload(static_cast<std::size_t>(l.size), 0);
  std::memcpy(payload.data(), name.data(), name.size());
  std::memcpy(payload.data() + l.valueAt, value.data(), value.size());
  return payload;
}

// The NUL-terminated text of a field, never beyond it.
std::string textAt(const std::uint8_t* field, int size) {
  // A field with no NUL in it yields its full size. The size must not be negative: the cast would
  // turn it into a huge length.
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(field, 0, static_cast<std::size_t>(size)));
  return std::string(reinterpret_cast<const char*>(field),
                     end ? static_cast<std::size_t>(end - field) : static_cast<std::size_t>(size));
}

// Compares the whole text and not a prefix: a field that holds "abcd" does not match the name
// "abc".
bool nameMatches(const std::uint8_t* field, int size, const std::string& name) { return textAt(field, size) == name; }

// Lists the set bits as ids in ascending order, lowest bit of the first byte first. Bytes 01 04
// give the ids 0 and 10, as 10 is bit 2 of byte 1.
FeatureList idsOf(const std::uint8_t* set, int size) {
  FeatureList ids;
  for (int id = 0; id < size * 8; ++id) {
    if (set[id / 8] & (1u << (id % 8))) ids.push_back(static_cast<std::uint16_t>(id));
  }
  return ids;
}

void putU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// The bytes are widened before the shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
std::uint32_t getU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

// A named read of `layout` for the row of `slot`: the reply must come back under the same name and
// with one of the accepted lengths; the value is handed out then.
bool Rc8IfLinux::EnvRead(int slot, const EnvLayout& layout, std::initializer_list<std::uint32_t> args,
                         const std::string& name, std::string& value, int timeoutMs, std::uint16_t msg,
                         int otherLength) {
  std::vector<std::uint8_t> request = fill(layout, name, "");
  if (request.empty()) return false;
  std::vector<std::uint8_t> reply(static_cast<std::size_t>(layout.size), 0);
  // Byte 127 is the last one of kLong's name field. SlaveEnvGet, which uses this slot, limits
  // names to 126 characters, so a NUL still stands before the mark and textAt stops there.
  if (slot == 63) request[127] = 0x30;
  OpCall call = MakeCall(args, request, reply, timeoutMs);
  // EnvGet passes 565 or 518 to fit its layout; the other readers in this class pass 0.
  call.msg = msg;
  // The name check keeps an answer to some other read from being handed out as this value. The
  // length check also protects the subtraction below, since an accepted length reaches past
  // valueAt.
  call.accept = [&](const OpCall& c) {
    return (c.replyLength == layout.size || (otherLength > 0 && c.replyLength == otherLength)) &&
           nameMatches(c.received.data(), layout.nameField, name);
  };
  if (!Exchange(slot, call)) return false;
  // The value ends where the reply ended: a short-layout reply of 1056 bytes holds 1056 - 32 =
  // 1024 bytes of value, not 2016.
  value = textAt(reply.data() + layout.valueAt, std::min(layout.valueField, call.replyLength - layout.valueAt));
  return true;
}

bool Rc8IfLinux::EnvGetMini(const std::string& name, std::string& value, int type, int timeoutMs) {
  // The cast is needed because an int variable may not be narrowed to an unsigned value inside
  // braces.
  return EnvRead(47, kMini, {static_cast<std::uint32_t>(type)}, name, value, timeoutMs, 0, 0);
}

bool Rc8IfLinux::EnvSetMini(const std::string& name, const std::string& value, int type) {
  const std::vector<std::uint8_t> payload = fill(kMini, name, value);
  // The empty check comes first, so a name or value that does not fit is refused without an
  // exchange.
  return !payload.empty() && Op(48, {static_cast<std::uint32_t>(type)}, payload);
}

// length works both ways: a positive value on entry caps the copy, zero or less sets no cap, and
// on success it holds the number of bytes copied. On failure it stays as it was. The unnamed
// parameter is ignored.
bool Rc8IfLinux::EnvGet(std::uint32_t index, Bytes buffer, int& length, int, int delayMs) {
  static constexpr const char* kFn = "NS_USBCOM::Rc8IfLinux::EnvGet";
  static constexpr int kIndexReply = 256;
  if (!Lock(kFn, timeouts_.lockMs)) return false;
  std::uint8_t reply[kIndexReply] = {};
  std::uint32_t extra = 0;
  // There is no payload, so success is a send result of 0; the named reads and writes compare with
  // their payload size instead.
  bool ok = MsgSend(2, 518, 0, index, kIndexReply, nullptr, 0) == 0;
  if (ok) {
    if (delayMs > 0) osSleepMs(delayMs);
    std::uint32_t value = 0;
    const int n = MsgRecv(2, 518, nullptr, &value, &extra, reply, kIndexReply, timeouts_.responseMs);
    // At least one byte must arrive; an empty reply counts as a failure here, while the writes
    // accept one.
    ok = n >= 1;
    if (ok) {
      // The smallest limit wins. With 256 bytes received, extra 40, length 16 and a buffer of 100,
      // 16 bytes are copied. extra is capped while still unsigned, so a huge number cannot turn
      // negative in the cast.
      int usable = std::min({n, kIndexReply, static_cast<int>(std::min<std::uint32_t>(extra, kIndexReply))});
      if (length > 0) usable = std::min(usable, length);
      usable = std::min(usable, static_cast<int>(buffer.size()));
      // An empty buffer may have a null pointer, which memcpy must not be given even for zero
      // bytes; length then becomes 0.
      if (!buffer.empty()) std::memcpy(buffer.data(), reply, static_cast<std::size_t>(usable));
      length = usable;
    }
  }
  Unlock(ok);
  return ok;
}

// A name here is a string, never null: no null-name refusal to trace.
bool Rc8IfLinux::EnvGet(const std::string& name, std::string& value, int type, int timeoutMs) {
  const int timeout = timeoutMs == -1 ? 2000 : timeoutMs;
  // 31 characters and a NUL just fill the short name field. A name of 32 goes out in the long
  // layout, which takes up to 127.
  const bool longName = name.size() > 31;
  // The second accepted length, 1056, applies to the short layout; a long reply has to be the full
  // 2048 bytes.
  return EnvRead(50, longName ? kLong : kShort, {static_cast<std::uint32_t>(type)}, name, value, timeout,
                 longName ? 565 : 518, longName ? 0 : 1056);
}

bool Rc8IfLinux::EnvSet(std::uint32_t index, ConstBytes data, int) { return Op(51, {index}, data); }

// Name and value are strings, never null: no refusal of a missing one to trace.
bool Rc8IfLinux::EnvSet(const std::string& name, const std::string& value, int type) {
  // The limit must stay the same as in EnvGet, so that a name is written and read through the same
  // layout.
  const bool longName = name.size() > 31;
  const std::vector<std::uint8_t> payload = fill(longName ? kLong : kShort, name, value);
  if (payload.empty()) return false;
  OpCall call = MakeCall({static_cast<std::uint32_t>(type)}, payload, {}, -1);
  call.msg = longName ? 566 : 519;
  return Exchange(52, call);
}

// Reads a value in one of two ways, chosen by the report length: a single 17408-byte message, or
// for 64-byte reports a sequence of chunks, with 573 for the first, 574 for those that follow and
// 575 for the total. The lock is held for the whole sequence, delays included, and value changes
// on success alone.
bool Rc8IfLinux::EnvGetLarge(const std::string& name, std::string& value, int type, int delayMs) {
  static constexpr const char* kFn = "NS_USBCOM::Rc8IfLinux::EnvGetLarge";
  if (!channel_) {
    USBCOM_TRACE(4, kFn, "channel rc8 sp is null");
    return false;
  }
  // Checked on its own, because a length of zero would otherwise pass as "not 64" below and take
  // the single-message way.
  if (channel_->ReportLength() == 0) {
    USBCOM_TRACE(4, kFn, "hid info ptr is nullptr");
    return false;
  }
  const auto t = static_cast<std::uint32_t>(type);
  if (channel_->ReportLength() != 64) {
    std::vector<std::uint8_t> request = fill(kLarge, name, "");
    // The request is checked before the lock is taken, so a refused name leaves no lock to
    // release.
    if (request.empty() || !Lock(kFn, timeouts_.lockMs)) return false;
    std::vector<std::uint8_t> reply(static_cast<std::size_t>(kLarge.size), 0);
    bool ok = MsgSend(2, 571, 0, t, 0, request.data(), kLarge.size) == kLarge.size;
    if (ok) {
      if (delayMs > 0) osSleepMs(delayMs);
      const int n = MsgRecv(2, 571, nullptr, nullptr, nullptr, reply.data(), kLarge.size, timeouts_.responseMs);
      ok = n == kLarge.size && nameMatches(reply.data(), kLarge.nameField, name);
    }
    if (ok) value = textAt(reply.data() + kLarge.valueAt, kLarge.valueField);
    Unlock(ok);
    return ok;
  }

  // 64-byte reports: the value comes in 2048-byte chunks.
  if (name.size() >= static_cast<std::size_t>(kChunkNameField) || !Lock(kFn, timeouts_.lockMs)) return false;
  // The count in the first four bytes stays zero in a read; it is the device that fills it in, in
  // the answer to 575.
  std::uint8_t request[kChunkSize] = {};
  std::memcpy(request + kChunkNameAt, name.data(), name.size());
  std::vector<std::uint8_t> reply(kChunkSize);
  auto exchange = [&](std::uint16_t msg) {
    if (MsgSend(2, msg, 0, t, 0, request, kChunkSize) != kChunkSize) return -1;
    if (delayMs > 0) osSleepMs(delayMs);
    // The buffer is shared by the whole sequence. Without clearing, the name left over from the
    // last chunk could make a short or failed receive look like a match.
    std::fill(reply.begin(), reply.end(), 0);
    return MsgRecv(2, msg, nullptr, nullptr, nullptr, reply.data(), kChunkSize, timeouts_.responseMs);
  };
  auto sameName = [&] { return nameMatches(reply.data() + kChunkNameAt, kChunkNameField, name); };
  std::string collected;
  // The first chunk must arrive complete and under the right name; an empty value is accepted
  // here, unlike in the chunks that follow.
  bool ok = exchange(573) == kChunkSize && sameName();
  if (ok) {
    collected = textAt(reply.data() + kChunkValueAt, kChunkValue);
    // Bounded also in exchanges: a device that keeps sending empty full chunks would otherwise
    // hold the exchange lock for ever.
    for (int chunks = 0;; ++chunks) {
      // 16 MiB in chunks of 2048 bytes are 8192 chunks, so the loop gives up after 8193 exchanges.
      if (chunks > kMaxChunkedValue / kChunkValue) {
        ok = false;
        break;
      }
      // A reply of another length ends the loop without an error, and so does a failed exchange;
      // the total asked for next decides between the two. For 5000 bytes, 573 brings 2048, 574
      // brings 2048 and 904, and the next 574 ends the loop.
      if (exchange(574) != kChunkSize) break;
      const std::string more = textAt(reply.data() + kChunkValueAt, kChunkValue);
      // A full chunk that adds nothing is no progress: the device is not sending a value.
      if (!sameName() || more.empty() || collected.size() > static_cast<std::size_t>(kMaxChunkedValue)) {
        ok = false;
        break;
      }
      collected += more;
    }
  }
  // The device's own total must equal what was collected, so a sequence that broke off early is
  // not handed out as a complete value.
  if (ok) ok = exchange(575) == kChunkSize && sameName() && getU32(reply.data()) == collected.size();
  if (ok) value = std::move(collected);
  Unlock(ok);
  return ok;
}

// The counterpart of EnvGetLarge, with the same choice by report length. The chunked way sends 576
// with the first chunk, 577 for the further ones and 578 to close, and stops at the first step
// that fails.
bool Rc8IfLinux::EnvSetLarge(const std::string& name, const std::string& value, int type) {
  static constexpr const char* kFn = "NS_USBCOM::Rc8IfLinux::EnvSetLarge";
  if (!channel_) {
    USBCOM_TRACE(4, kFn, "channel rc8 sp is null");
    return false;
  }
  if (channel_->ReportLength() == 0) {
    USBCOM_TRACE(4, kFn, "hid info ptr is nullptr");
    return false;
  }
  const auto t = static_cast<std::uint32_t>(type);
  if (channel_->ReportLength() != 64) {
    const std::vector<std::uint8_t> payload = fill(kLarge, name, value);
    if (payload.empty() || !Lock(kFn, timeouts_.lockMs)) return false;
    bool ok = MsgSend(2, 572, 0, t, 0, payload.data(), kLarge.size) == kLarge.size;
    // No reply data is expected, so an acknowledgement of zero bytes is enough.
    if (ok) ok = MsgRecv(2, 572, nullptr, nullptr, nullptr, nullptr, 0, timeouts_.responseMs) >= 0;
    Unlock(ok);
    return ok;
  }

  // The size limit is checked before the lock and before the first chunk, so a value that is too
  // long is not sent in part. A value of exactly 16 MiB still passes.
  if (name.size() >= static_cast<std::size_t>(kChunkNameField) ||
      value.size() > static_cast<std::size_t>(kMaxChunkedValue) || !Lock(kFn, timeouts_.lockMs)) {
    return false;
  }
  std::uint8_t request[kChunkSize] = {};
  // The total is set once and goes out with each chunk, as the request buffer is reused: 5000 is
  // stored as 88 13 00 00.
  putU32(request, static_cast<std::uint32_t>(value.size()));
  std::memcpy(request + kChunkNameAt, name.data(), name.size());
  auto send = [&](std::uint16_t msg, std::size_t offset) {
    // Removes the previous chunk, whose tail would otherwise follow a shorter last one: of 5000
    // bytes the third chunk fills just 904.
    std::memset(request + kChunkValueAt, 0, kChunkValue);
    // Holds back the copy for an empty value and for the closing message, where offset equals the
    // size.
    if (offset < value.size()) {
      std::memcpy(request + kChunkValueAt, value.data() + offset,
                  std::min<std::size_t>(kChunkValue, value.size() - offset));
    }
    return MsgSend(2, msg, 0, t, 0, request, kChunkSize) == kChunkSize &&
           MsgRecv(2, msg, nullptr, nullptr, nullptr, nullptr, 0, timeouts_.responseMs) >= 0;
  };
  // Sent even for an empty value, with the value field blank. For 5000 bytes the loop then sends
  // offsets 2048 and 4096.
  bool ok = send(576, 0);
  for (std::size_t offset = kChunkValue; ok && offset < value.size(); offset += kChunkValue) ok = send(577, offset);
  if (ok) ok = send(578, value.size());
  Unlock(ok);
  return ok;
}

bool Rc8IfLinux::Env4Set(const std::string& name, const std::string& value, int type) {
  const std::vector<std::uint8_t> payload = fill(kFourK, name, value);
  return !payload.empty() && Op(55, {static_cast<std::uint32_t>(type)}, payload);
}

bool Rc8IfLinux::Env4Get(const std::string& name, std::string& value, int type, int delayMs) {
  static constexpr const char* kFn = "NS_USBCOM::Rc8IfLinux::Env4Get";
  const std::vector<std::uint8_t> request = fill(kFourK, name, "");
  if (request.empty() || !Lock(kFn, timeouts_.lockMs)) return false;
  std::vector<std::uint8_t> reply(static_cast<std::size_t>(kFourK.size), 0);
  // Uses message 571 like EnvGetLarge, but with a payload of 4608 bytes; the reply has to come
  // back in that same size.
  bool ok = MsgSend(2, 571, 0, static_cast<std::uint32_t>(type), 0, request.data(), kFourK.size) == kFourK.size;
  if (ok) {
    if (delayMs > 0) osSleepMs(delayMs);
    ok = MsgRecv(2, 571, nullptr, nullptr, nullptr, reply.data(), kFourK.size, timeouts_.responseMs) == kFourK.size &&
         nameMatches(reply.data(), kFourK.nameField, name);
  }
  if (ok) value = textAt(reply.data() + kFourK.valueAt, kFourK.valueField);
  Unlock(ok);
  return ok;
}

bool Rc8IfLinux::SlaveEnvSetMini(std::uint32_t slave, const std::string& name, const std::string& value, int type) {
  const std::vector<std::uint8_t> payload = fill(kMini, name, value);
  // Here the slave goes before the type. SlaveEnvSet, SlaveEnvGet and the 4096-byte pair send the
  // type first, so the argument lists are not interchangeable.
  return !payload.empty() && Op(61, {slave, static_cast<std::uint32_t>(type)}, payload);
}

bool Rc8IfLinux::SlaveEnvGetMini(std::uint32_t slave, const std::string& name, std::string& value, int type,
                                 int timeoutMs) {
  return EnvRead(62, kMini, {slave, static_cast<std::uint32_t>(type)}, name, value, timeoutMs, 0, 0);
}

bool Rc8IfLinux::SlaveEnvGet(std::uint32_t slave, const std::string& name, std::string& value, int type,
                             int timeoutMs) {
  // Byte 127 carries the device's marker: the name keeps its NUL before it.
  if (name.size() >= 127) return false;
  return EnvRead(63, kLong, {static_cast<std::uint32_t>(type), slave}, name, value, timeoutMs == -1 ? 2000 : timeoutMs,
                 0, 0);
}

bool Rc8IfLinux::SlaveEnvSet(std::uint32_t slave, const std::string& name, const std::string& value, int type) {
  // Both fields give up their last byte to a mark, one more than fill() reserves. A value of 1918
  // characters ends at byte 2045, its NUL is byte 2046 and the mark is byte 2047.
  if (name.size() >= 127 || value.size() >= 1919) return false;
  std::vector<std::uint8_t> payload = fill(kLong, name, value);
  if (payload.empty()) return false;
  // Set after fill(), which returns both bytes as zero.
  payload[127] = 0x30;
  payload[2047] = 0x30;
  return Op(64, {static_cast<std::uint32_t>(type), slave}, payload);
}

int Rc8IfLinux::SetAttachDevEnv(const std::string& name, const std::string& value, int type, int) {
  static constexpr const char* kFn = "NS_USBCOM::Rc8IfLinux::SetAttachDevEnv";
  // A longer name is refused outright; there is no switch to the long layout as in EnvSet.
  if (name.size() >= 32) {
    USBCOM_TRACE(4, kFn, "not support set, name length >= 32");
    return kAttachRefused;
  }
  const std::vector<std::uint8_t> payload = fill(kShort, name, value);
  if (payload.empty() || !Lock(kFn, timeouts_.lockMs)) return kAttachRefused;
  std::uint32_t status = static_cast<std::uint32_t>(kAttachRefused);
  bool ok = MsgSend(2, 682, 0, static_cast<std::uint32_t>(type), 0, payload.data(), kShort.size) == kShort.size;
  if (ok) ok = MsgRecv(2, 682, nullptr, &status, nullptr, nullptr, 0, timeouts_.responseMs) >= 0;
  Unlock(ok, false);
  // The device's status is handed on as a signed number: 0xFFFFFFFF becomes -1. If sending or
  // receiving failed, the result is -3.
  return ok ? static_cast<std::int32_t>(status) : kAttachRefused;
}

int Rc8IfLinux::GetAttachDevEnv(const std::string& name, std::string& value, int type, int timeoutMs) {
  static constexpr const char* kFn = "NS_USBCOM::Rc8IfLinux::GetAttachDevEnv";
  if (name.size() >= 32) {
    USBCOM_TRACE(4, kFn, "not support get, name length >= 32");
    return kAttachRefused;
  }
  const std::vector<std::uint8_t> request = fill(kShort, name, "");
  if (request.empty() || !Lock(kFn, timeouts_.lockMs)) return kAttachRefused;
  std::vector<std::uint8_t> reply(static_cast<std::size_t>(kShort.size), 0);
  std::uint32_t status = static_cast<std::uint32_t>(kAttachRefused);
  if (MsgSend(2, 681, 0, static_cast<std::uint32_t>(type), 0, request.data(), kShort.size) != kShort.size) {
    Unlock(false, false);
    return kAttachRefused;
  }
  // A timeout of -1 means 2000 ms, zero or another negative number means the configured response
  // time, and a positive number is used as given.
  const int n = MsgRecv(2, 681, nullptr, &status, nullptr, reply.data(), kShort.size,
                        timeoutMs == -1 ? 2000 : (timeoutMs < 1 ? timeouts_.responseMs : timeoutMs));
  const bool ok = (n == kShort.size || n == 1056) && nameMatches(reply.data(), kShort.nameField, name);
  // Limits the text to what was received: a reply of 1056 bytes leaves 1024 for the value. A
  // refused reply leaves value unchanged.
  if (ok) value = textAt(reply.data() + kShort.valueAt, std::min(kShort.valueField, n - kShort.valueAt));
  Unlock(ok, false);
  return static_cast<std::int32_t>(status);
}

bool Rc8IfLinux::GetFeatures(FeatureList& features) {
  std::uint8_t set[kFeatureSet] = {};
  if (!Op(242, {}, {}, set)) return false;
  features = idsOf(set, kFeatureSet);
  return true;
}

bool Rc8IfLinux::SetFeatures(const FeatureList& features) {
  std::uint8_t set[kFeatureSet] = {};
  for (std::uint16_t id : features) {
    if (id >= kFeatureSet * 8) return false;  // beyond the set: refused before anything is sent
    // Sets the bit that idsOf reads back: id 10 sets bit 2 of byte 1. A repeated id changes
    // nothing, and an empty list sends 64 zero bytes.
    set[id / 8] = static_cast<std::uint8_t>(set[id / 8] | (1u << (id % 8)));
  }
  return Op(243, {}, set);
}

bool Rc8IfLinux::GetSettings(FeatureList& settings, std::uint32_t& extra) {
  std::uint8_t set[kSettingsSet] = {};
  std::uint32_t replyExtra = 0;
  // Both results go into locals, so settings and extra change together after success and stay as
  // they were on failure.
  if (!OpOut(244, replyExtra, {}, {}, set)) return false;
  settings = idsOf(set, kSettingsSet);
  extra = replyExtra;
  return true;
}

bool Rc8IfLinux::GetIdleStatus(std::uint32_t selector, std::uint32_t& status) { return OpOut(249, status, {selector}); }

bool Rc8IfLinux::SlaveSetEnv(std::uint32_t slave, const std::string& name, const std::string& value, int type) {
  // Uses the 4608-byte layout, so names may have up to 511 characters and values up to 4095,
  // against 126 and 1918 in SlaveEnvSet.
  const std::vector<std::uint8_t> payload = fill(kFourK, name, value);
  return !payload.empty() && Op(366, {static_cast<std::uint32_t>(type), slave}, payload);
}

bool Rc8IfLinux::SlaveGetEnv(std::uint32_t slave, const std::string& name, std::string& value, int type,
                             int timeoutMs) {
  return EnvRead(367, kFourK, {static_cast<std::uint32_t>(type), slave}, name, value, timeoutMs, 0, 0);
}

bool Rc8IfLinux::SlaveGetSettings(std::uint32_t slave, FeatureList& settings, std::uint32_t& extra) {
  std::uint8_t set[kSettingsSet] = {};
  std::uint32_t replyExtra = 0;
  if (!OpOut(368, replyExtra, {slave}, {}, set)) return false;
  settings = idsOf(set, kSettingsSet);
  extra = replyExtra;
  return true;
}

// record is a bare pointer with no size, so the caller must provide 258 writable bytes; a null
// pointer is refused before the exchange.
bool Rc8IfLinux::GetDevGenericValue(std::uint32_t key, std::uint8_t* record) {
  if (record == nullptr) return false;
  // Left uninitialised because it is copied out after a successful exchange and dropped otherwise.
  std::uint8_t reply[kGenericSize];
  if (!Op(406, {key}, {}, reply)) return false;
  std::memcpy(record, reply, kGenericSize);
  return true;
}

bool Rc8IfLinux::SetDevGenericValue(std::uint32_t key, const Record<258>& record) { return Op(407, {key}, record); }

// Same record as GetDevGenericValue, addressed by two keys. The Record type fixes the size, so no
// null or length check is needed.
bool Rc8IfLinux::GetDevGenericValueExt(std::uint32_t key, std::uint32_t subKey, Record<258>& record) {
  Record<258> reply{};
  if (!Op(408, {key, subKey}, {}, reply)) return false;
  record = reply;
  return true;
}

bool Rc8IfLinux::SetDevGenericValueExt(std::uint32_t key, std::uint32_t subKey, const Record<258>& record) {
  return Op(409, {key, subKey}, record);
}

}  // namespace NS_USBCOM
