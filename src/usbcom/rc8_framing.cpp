/*
 * Cuts a message into fixed-length reports for the write callback, and rebuilds messages from
 * reports that arrive one at a time. Each report starts with a 4-byte header: report id, a byte
 * holding the uid above three flag bits, then a little-endian word with a 6-bit index over a
 * 10-bit payload length. Both directions work in buffers the caller lends to the context, so init
 * comes first, then the buffers, then traffic. Payloads may be scrambled with tables shared by all
 * contexts; a receiver can learn per uid whether its replies should be scrambled too.
 */
#include "usbcom/rc8_framing.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace NS_USBCOM {

namespace {

// Only the pointer is held, so the tables must outlive their use; null means no scrambling.
std::atomic<const Rc8ScrambleTables*> scrambleTables{nullptr};

// Both lookups wrap: uid 3 at byte 126 uses key entry 129 % 128 = 1, and if that key is 200,
// packet 2 uses addend entry 202 % 168 = 34.
std::uint8_t keyAt(const Rc8ScrambleTables& t, int uid, int i, int packet, std::uint8_t& addend) {
  const std::uint8_t k = t.key[static_cast<std::size_t>((uid + i) % 128)];
  addend = static_cast<std::uint8_t>(t.addend[static_cast<std::size_t>((packet + k) % 168)] & 0xFF);
  return k;
}

// XOR first, then add modulo 256: 0x12 with key 0xFF and addend 0x20 becomes 0xED, then 0x0D.
void scramble(const Rc8ScrambleTables& t, std::uint8_t* bytes, int n, int uid, int packet) {
  for (int i = 0; i < n; ++i) {
    std::uint8_t a = 0;
    const std::uint8_t k = keyAt(t, uid, i, packet, a);
    bytes[i] = static_cast<std::uint8_t>((bytes[i] ^ k) + a);
  }
}

// Undoes scramble in reverse order; the inner cast wraps the difference to a byte before the XOR,
// so 0x0D - 0x20 gives 0xED again.
void unscramble(const Rc8ScrambleTables& t, std::uint8_t* bytes, int n, int uid, int packet) {
  for (int i = 0; i < n; ++i) {
    std::uint8_t a = 0;
    const std::uint8_t k = keyAt(t, uid, i, packet, a);
    bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(bytes[i] - a) ^ k);
  }
}

void discard(HID_RC8_Ctrl& c) {
  c.recvUid = -1;
  c.expectedIndex = 0;
  c.assembled = 0;
}

}  // namespace

void rc8SetScrambleTables(const Rc8ScrambleTables* tables) { scrambleTables.store(tables); }

int rc8CtrlInit(HID_RC8_Ctrl& c, HID_RC8_Ctrl::Deliver deliver, HID_RC8_Ctrl::WriteReport write,
                std::uint16_t reportId, int reportLength, bool learn) {
  // Replaces the whole context, so buffers set before this call are lost.
  c = HID_RC8_Ctrl{};
  c.deliver = std::move(deliver);
  c.write = std::move(write);
  c.reportId = reportId;
  // At most 1020 payload bytes per report remain, which fits the 10-bit length field.
  c.reportLength = std::clamp(reportLength, 8, 1024);
  c.learnScrambling = learn;
  rc8CtrlReset(c);
  return 0;
}

void rc8CtrlReset(HID_RC8_Ctrl& c) {
  c.expectedIndex = 0;
  c.sendIndex = 0;
  c.recvUid = -1;
  c.counters = HID_RC8_Ctrl::Counters{};
}

void rc8CtrlSetRecvBuffer(HID_RC8_Ctrl& c, std::uint8_t* buffer, int capacity) {
  c.recvBuffer = buffer;
  c.recvCapacity = buffer ? std::max(capacity, 0) : 0;
  c.assembled = 0;
}

void rc8CtrlSetSendBuffer(HID_RC8_Ctrl& c, std::uint8_t* buffer, int size) {
  c.sendBuffer = buffer;
  c.sendBufferSize = buffer ? std::max(size, 0) : 0;
}

// Returns `length` without the prefix, or -1 when the arguments or set-up are unusable. If a write
// fails, the result is the count of data bytes in the reports already accepted. With 64-byte
// reports, a 4-byte prefix and 100 data bytes go out as 4+56 and 44; failure of the second returns
// 56.
int rc8CtrlSend(HID_RC8_Ctrl& c, const std::uint8_t* data, int length, int uid, const std::uint8_t* prefix,
                int prefixLength) {
  if (!c.sendBuffer || !c.write || c.sendBufferSize < c.reportLength) return -1;
  if (uid < 0 || uid >= kRc8UidCount || length < 0 || prefixLength < 0) return -1;
  if ((length > 0 && !data) || (prefixLength > 0 && !prefix)) return -1;
  const int L = c.reportLength;
  const int P = L - kRc8HeaderSize;
  // Loaded once, so a table change midway cannot split one message between two sets.
  const Rc8ScrambleTables* tables = scrambleTables.load();
  const bool scrambled = tables && ((c.scrambleMask >> uid) & 1u);
  c.sendIndex = 0;
  int prefixDone = 0;
  int dataDone = 0;
  int remaining = prefixLength + length;
  // Runs at least once: an empty message still sends one report, flagged both first and last.
  for (;;) {
    const int chunk = std::min(remaining, P);
    std::uint8_t* report = c.sendBuffer;
    std::uint8_t flags = static_cast<std::uint8_t>(uid << 3);
    if (scrambled) flags |= kRc8FlagScrambled;
    if (chunk == remaining) flags |= kRc8FlagLast;
    if (c.sendIndex == 0) flags |= kRc8FlagFirst;
    const int dataBefore = dataDone;
    std::uint8_t* payload = report + kRc8HeaderSize;
    int placed = 0;
    const int fromPrefix = std::min(prefixLength - prefixDone, chunk);
    if (fromPrefix > 0) {
      std::memcpy(payload, prefix + prefixDone, static_cast<std::size_t>(fromPrefix));
      prefixDone += fromPrefix;
      placed = fromPrefix;
    }
    const int fromData = chunk - placed;
    if (fromData > 0) {
      std::memcpy(payload + placed, data + dataDone, static_cast<std::size_t>(fromData));
      dataDone += fromData;
    }
    // The cast keeps only the low six index bits, so report 65 carries index 1; scrambling below
    // uses the full count.
    const std::uint16_t word = static_cast<std::uint16_t>((c.sendIndex << 10) | chunk);
    report[0] = static_cast<std::uint8_t>(c.reportId);
    report[1] = flags;
    report[2] = static_cast<std::uint8_t>(word & 0xFF);
    report[3] = static_cast<std::uint8_t>(word >> 8);
    if (scrambled) scramble(*tables, payload, chunk, uid, c.sendIndex);
    if (c.write(uid, report, L, c.sendIndex) != L) {
      ++c.counters.sendErrors;
      ++c.counters.sendFailures;
      return dataBefore;
    }
    ++c.sendIndex;
    ++c.counters.reportsSent;
    c.counters.bytesSent += L;
    remaining -= chunk;
    if (flags & kRc8FlagLast) break;
  }
  ++c.counters.messagesSent;
  return length;
}

// Header errors return early and leave a partly assembled message intact; later errors discard it.
int rc8CtrlRecv(HID_RC8_Ctrl& c, const std::uint8_t* report, int n, int* uidSlot) {
  if (!c.recvBuffer) return kRc8ErrShort;
  ++c.counters.reportsReceived;
  c.counters.bytesReceived += std::max(n, 0);
  auto headerError = [&c](int code) {
    ++c.counters.recvHeaderErrors;
    ++c.counters.recvErrors;
    return code;
  };
  if (report == nullptr || n <= 0) return headerError(kRc8ErrShort);
  if (report[0] != static_cast<std::uint8_t>(c.reportId)) return headerError(kRc8ErrReportId);
  if (n <= kRc8HeaderSize) return headerError(kRc8ErrShort);
  const std::uint8_t flags = report[1];
  const int word = report[2] | (report[3] << 8);
  const int payloadLength = word & 0x3FF;
  const int index = word >> 10;
  const int uid = flags >> 3;
  if (n - kRc8HeaderSize < payloadLength) return headerError(kRc8ErrLength);
  if (c.recvUid >= 0 && uid != c.recvUid) return headerError(kRc8ErrOtherUid);
  if (c.recvUid < 0) c.recvUid = uid;

  const Rc8ScrambleTables* tables = scrambleTables.load();
  if (c.assembled == 0) {
    c.expectedIndex = 0;
    if (!(flags & kRc8FlagFirst)) {
      ++c.counters.recvErrors;
      discard(c);
      return kRc8ErrNoStart;
    }
    // The peer's first report decides whether rc8CtrlSend scrambles for this uid from now on.
    if (c.learnScrambling && tables) {
      if (flags & kRc8FlagScrambled) {
        c.scrambleMask |= (1u << uid);
      } else {
        c.scrambleMask &= ~(1u << uid);
      }
    }
  }
  bool restarted = false;
  // The expected count runs past 63 while the header index wraps, hence the modulo.
  if (index != c.expectedIndex % 64) {
    ++c.counters.recvErrors;
    discard(c);
    if (index != 0 || (flags & kRc8FlagFirst)) return kRc8ErrIndex;
    restarted = true;  // taken as the first report of a message without uid
  }
  const int take = std::min(c.reportLength - kRc8HeaderSize, payloadLength);
  // Checked before copying, so the assembled bytes never exceed the lent buffer.
  if (take > c.recvCapacity - c.assembled) {
    ++c.counters.recvErrors;
    discard(c);
    return kRc8ErrOverflow;
  }
  if ((flags & kRc8FlagScrambled) && !tables) {
    ++c.counters.recvErrors;
    discard(c);
    return kRc8ErrScrambled;
  }
  std::uint8_t* target = c.recvBuffer + c.assembled;
  if (take > 0) std::memcpy(target, report + kRc8HeaderSize, static_cast<std::size_t>(take));
  // Works on the copy, leaving the caller's report untouched. The running count matches the
  // sender's unwrapped one; after a restart the uid comes from the header.
  if (flags & kRc8FlagScrambled) unscramble(*tables, target, take, c.recvUid < 0 ? uid : c.recvUid, c.expectedIndex);
  c.assembled += take;
  ++c.expectedIndex;
  if (!(flags & kRc8FlagLast)) return restarted ? kRc8ErrRestart : kRc8Ok;

  // Saved before discard clears them; the bytes themselves stay in the receive buffer.
  const int length = c.assembled;
  const int messageUid = c.recvUid;
  const int packets = c.expectedIndex;
  ++c.counters.messagesReceived;
  discard(c);
  // A caller passing a slot takes the message itself, and the deliver callback is not run.
  if (uidSlot) {
    *uidSlot = messageUid;
    return length;
  }
  if (c.deliver) return c.deliver(messageUid, c.recvBuffer, length, packets);
  return length;
}

// The texts are string literals, so nothing needs freeing, and unlisted codes get one too.
const char* rc8CtrlErrorText(int code) {
  switch (code) {
    case kRc8Ok: return "none error";
    case kRc8ErrShort: return "recv data size less then sizeof hdr";
    case kRc8ErrLength: return "hdr flag length max then real data size";
    case kRc8ErrReportId: return "report id unexpect";
    case kRc8ErrIndex: return "pkg index not match";
    case kRc8ErrRestart: return "pkg index is restart flag, recv pkg for new pkg";
    case kRc8ErrNoStart: return "current pkg is require start flag";
    case kRc8ErrScrambled: return "scrambled pkg without tables";
    case kRc8ErrOverflow: return "msg longer than recv buffer";
    default: return "msg undefined";
  }
}

}  // namespace NS_USBCOM
