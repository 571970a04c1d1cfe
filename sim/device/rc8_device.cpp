/*
 * Plays the device end of a HID link. onReport joins incoming reports into one message per uid,
 * onMessage routes a finished message to the MCU handler, the capability answer or the request
 * handler, and sendMessage cuts what goes back into reports. Canned answers are looked up before
 * the built-in behaviour, and queued faults can change, delay or hold back a reply. addCommands
 * lets a control server fill that shared state (files, answers, faults, dump, flash) and read the
 * results and the log.
 */
#include "rc8_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/device_ids.h"
#include "wire_util.h"

namespace zsim {

namespace {

constexpr std::uint8_t kReportId = 0xC8;
constexpr int kEventUid = 7;
constexpr int kCapabilityUid = 31;
// Four 16-bit fields and two 32-bit fields: 4 * 2 + 2 * 4 = 16 bytes, laid out by encode and read
// back by onMessage.
constexpr int kHeader = 16;

// Bitwise reflected CRC-32, low bit first. Pull finish sends it, push finish checks against it,
// and the control commands return it so that a test can compare both ends. Empty input gives 0.
std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // mixed in without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Takes two digits per byte in either case and fails on an odd length, a foreign character or more
// than 2 MiB of text. An empty string is valid and gives no bytes. After a bad digit, out holds
// the bytes read before it, so callers must not use it on failure.
bool parseHex(const Json::Value& value, Bytes& out) {
  if (!value.isString()) return false;
  const std::string text = value.asString();
  if (text.size() % 2 != 0 || text.size() > 2 * 1024 * 1024) return false;
  out.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned v = 0;
    for (std::size_t j = i; j < i + 2; ++j) {
      const char c = text[j];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else return false;
    }
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return true;
}

// A missing key is a success that leaves out untouched. Callers therefore preset out: with a
// usable default for an optional field, or with -1 for a required one, which they then test for
// separately.
bool intOf(const Json::Value& request, const char* key, long long min, long long max, long long& out) {
  if (!request.isMember(key)) return true;
  const Json::Value& v = request[key];
  if (!v.isIntegral() || v.asInt64() < min || v.asInt64() > max) return false;
  out = v.asInt64();
  return true;
}

// The same size and seed give the same bytes, so a test can rebuild the content without moving it
// through the control channel. With seed 0 the state starts at 1, the first step makes it
// 1103527590, and the first byte is 0xC6.
Bytes patternBytes(std::size_t n, unsigned seed) {
  Bytes b(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // Bits 16 to 23 are taken because the low bits of such a generator repeat after very few
    // steps.
    b[i] = static_cast<std::uint8_t>(x >> 16);
  }
  return b;
}

// Writes in place, low byte first: 0x01020304 becomes 04 03 02 01. The caller must have four bytes
// at p.
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void append16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
std::uint32_t get32(const std::uint8_t* p) {
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Data bytes in one transfer block, chosen by the request's extra field; -1 marks an unknown kind.
// Kind 0 works both ways, while pull read refuses kind 1 and push write refuses kind 2.
int blockCapacity(std::uint32_t kind) {
  switch (kind) {
    case 0: return 4096;
    case 1: return 64512;
    case 2: return 31744;
    default: return -1;
  }
}

}  // namespace

// Each report leaves through sendReport, and a false from it ends the message being sent.
Rc8Device::Rc8Device(EventLoop& loop, std::function<bool(const Bytes&)> sendReport)
    : loop_(loop), sendReport_(std::move(sendReport)) {
  // The device as shipped: its base information (generic value 32: name, MAC, hardware and
  // firmware version as 20-byte texts from offset 10) and its host configuration.
  Bytes base(258, 0);
  // The fields start at offsets 10, 30, 50 and 70. The copy leaves out the terminator and relies
  // on the zero fill, so a text may have at most 19 characters; the longest here has 17.
  const char* texts[] = {"Zorbelle", "02:5A:00:00:00:01", "270.32.0.1", "1.0.0"};
  for (int i = 0; i < 4; ++i)
    std::memcpy(&base[static_cast<std::size_t>(10 + 20 * i)], texts[i], std::strlen(texts[i]));
  generic_[32] = base;
  const std::string hostConf = "tmp.zrb.dev.pcucp = 1\ntmp.zrb.dev.pcbyod = 0\n";
  files_[{13, "host.conf"}] = Bytes(hostConf.begin(), hostConf.end());
}

// Delayed replies capture this, so their timers must be cancelled before the object goes. Ids stay
// in the list after a timer has run, so cancel is called for those too.
Rc8Device::~Rc8Device() {
  for (EventLoop::TimerId id : timers_) loop_.cancel(id);
}

platform::hid::DeviceInfo Rc8Device::interfaceInfo(int reportLength) {
  platform::hid::DeviceInfo info;
  info.vendorId = device_ids::kVendorId;
  info.productId = device_ids::kMainProductId;
  info.serial = "ZB2026A0000001";
  info.manufacturer = device_ids::kManufacturer;
  info.product = device_ids::kProductName;
  info.usagePage = 0xFF02;
  info.usage = 0;  // the host opens it by usage page 0xFF02 and usage 0
  info.inputReportLength = reportLength;
  info.outputReportLength = reportLength;
  info.interfaceNumber = 1;
  return info;
}

// Drops what belongs to one connection: half-built messages, open transfers, the held reply and
// the delayed ones. Stored files, canned answers, faults, remote file handles and the log stay,
// and transfer handle numbers go on from where they were.
void Rc8Device::reset(int reportLength) {
  // The 4-byte report header must leave room for data, and the upper bound keeps a chunk within
  // the 10-bit length field: 1024 - 4 = 1020, below 1023.
  reportLength_ = std::clamp(reportLength, 8, 1024);
  assembly_.clear();
  transfers_.clear();
  late_.reset();
  for (EventLoop::TimerId id : timers_) loop_.cancel(id);
  timers_.clear();
}

// ---- framing ----

void Rc8Device::onReport(const Bytes& report) {
  // Framing errors go to the log and get no answer. Once the log holds kMaxLog entries, further
  // ones are left out.
  auto bad = [this](const char* why) {
    Json::Value entry;
    entry["framing_error"] = why;
    if (log_.size() < kMaxLog) log_.append(entry);
  };
  if (report.size() <= 4 || report[0] != kReportId) return bad("header");
  // Bit 0 marks the first report of a message and bit 1 the last, bit 2 must be clear, and the top
  // five bits are the uid, 0 to 31.
  const std::uint8_t flags = report[1];
  // Low ten bits are the length, the upper six the index. Bytes 3C 04 make 0x043C: length 60,
  // index 1.
  const int word = report[2] | (report[3] << 8);
  const int length = word & 0x3FF;
  const int index = word >> 10;
  const int uid = flags >> 3;
  // The length must be checked against the bytes received before the insert below copies that many
  // from offset 4.
  if (length > static_cast<int>(report.size()) - 4 || (flags & 0x04)) return bad("length");
  Assembly& a = assembly_[uid];
  // A first flag starts over and silently drops an unfinished message of the same uid. Other uids
  // have their own slot, so their messages may be interleaved.
  if (flags & 0x01) {
    a = Assembly{};
    a.active = true;
  }
  // expected keeps counting while the index wraps after 63, so the 65th report is expected with
  // index 0. After a gap the slot is inactive, and further reports of this uid are errors until
  // one carries the first flag.
  if (!a.active || index != (a.expected & 63)) {
    a = Assembly{};
    return bad("sequence");
  }
  if (a.data.size() + static_cast<std::size_t>(length) > kMaxMessage) {
    a = Assembly{};
    return bad("too long");
  }
  a.data.insert(a.data.end(), report.begin() + 4, report.begin() + 4 + length);
  ++a.expected;
  if (!(flags & 0x02)) return;
  // The slot is emptied before the message is handled, so the next report on this uid must open a
  // new message whatever the handler does.
  Bytes message = std::move(a.data);
  a = Assembly{};
  onMessage(uid, message);
}

// Sends full-length reports, zero-filled after the data, with the length field telling how much
// counts. With 64-byte reports a 100-byte message goes out as 60 bytes with the first flag and 40
// bytes with the last. The body runs at least once, so an empty message is one report with both
// flags and length 0.
void Rc8Device::sendMessage(int uid, const Bytes& message) {
  const std::size_t P = static_cast<std::size_t>(reportLength_ - 4);
  std::size_t offset = 0;
  int index = 0;
  do {
    const std::size_t chunk = std::min(P, message.size() - offset);
    Bytes report(static_cast<std::size_t>(reportLength_), 0);
    std::uint8_t flags = static_cast<std::uint8_t>(uid << 3);
    if (index == 0) flags |= 0x01;
    if (offset + chunk == message.size()) flags |= 0x02;
    // The index wraps at 64, the same rule onReport applies to incoming reports.
    const int word = ((index & 63) << 10) | static_cast<int>(chunk);
    report[0] = kReportId;
    report[1] = flags;
    report[2] = static_cast<std::uint8_t>(word & 0xFF);
    report[3] = static_cast<std::uint8_t>(word >> 8);
    std::copy(message.begin() + static_cast<long>(offset), message.begin() + static_cast<long>(offset + chunk),
              report.begin() + 4);
    // When the transport refuses a report the rest of the message is given up; nothing is retried.
    if (!sendReport_(report)) return;
    offset += chunk;
    ++index;
  } while (offset < message.size());
}

// ---- messages ----

Bytes Rc8Device::encode(const Header& h, const Bytes& payload) {
  // The length field comes from the header as given, not from the payload. That lets onRequest log
  // a request with the length it claimed, and it means reply must set the field before encoding.
  Bytes m(kHeader + payload.size());
  m[0] = static_cast<std::uint8_t>(h.msg);
  m[1] = static_cast<std::uint8_t>(h.msg >> 8);
  m[2] = static_cast<std::uint8_t>(h.session);
  m[3] = static_cast<std::uint8_t>(h.session >> 8);
  m[4] = static_cast<std::uint8_t>(h.length);
  m[5] = static_cast<std::uint8_t>(h.length >> 8);
  m[6] = static_cast<std::uint8_t>(h.param);
  m[7] = static_cast<std::uint8_t>(h.param >> 8);
  put32(&m[8], h.value);
  put32(&m[12], h.extra);
  std::copy(payload.begin(), payload.end(), m.begin() + kHeader);
  return m;
}

void Rc8Device::onMessage(int uid, const Bytes& message) {
  // In MCU mode uid 0 uses a 6-byte header of its own, so it has to branch off before the 16-byte
  // header is read. With the mode off, uid 0 is handled like an ordinary uid.
  if (mcu_ && uid == 0) return onMcu(message);
  if (uid == kCapabilityUid) {
    Json::Value entry;
    entry["uid"] = uid;
    entry["size"] = static_cast<Json::UInt>(message.size());
    if (log_.size() < kMaxLog) log_.append(entry);
    // A capability message of another size is logged but gets no answer.
    if (message.size() == 16) sendMessage(uid, capability_);
    return;
  }
  // A message too short for the header is dropped without a log entry.
  if (message.size() < kHeader) return;
  Header h;
  h.msg = static_cast<std::uint16_t>(message[0] | (message[1] << 8));
  h.session = static_cast<std::uint16_t>(message[2] | (message[3] << 8));
  h.length = static_cast<std::uint16_t>(message[4] | (message[5] << 8));
  h.param = static_cast<std::uint16_t>(message[6] | (message[7] << 8));
  h.value = get32(&message[8]);
  h.extra = get32(&message[12]);
  // The payload is what really arrived; h.length is not checked against it, and the log shows
  // both.
  onRequest(uid, h, Bytes(message.begin() + kHeader, message.end()));
}

namespace {

// CRC-16 over 0x1021, not reflected, start 0, the register inverted at the end.
std::uint16_t crc16(const Bytes& data) {
  std::uint16_t reg = 0;
  for (std::uint8_t byte : data) {
    // The byte enters at the top of the register because bits are taken high end first. The cast
    // drops what integer promotion keeps above 16 bits.
    reg = static_cast<std::uint16_t>(reg ^ (byte << 8));
    for (int bit = 0; bit < 8; ++bit) {
      reg = static_cast<std::uint16_t>((reg & 0x8000) ? (reg << 1) ^ 0x1021 : reg << 1);
    }
  }
  // Empty data gives 0xFFFF, the inverted start value.
  return static_cast<std::uint16_t>(~reg);
}

}  // namespace

// Handles uid 0 in MCU mode: byte 0 is the id, bytes 2 to 5 hold two little-endian parameters, and
// the payload starts at byte 6. The request is logged first, then answered from the canned queue
// or by the switch, and the faults are applied last.
void Rc8Device::onMcu(const Bytes& m) {
  if (m.size() < 6) return;
  const int id = m[0];
  const std::uint16_t p1 = static_cast<std::uint16_t>(m[2] | (m[3] << 8));
  const std::uint16_t p2 = static_cast<std::uint16_t>(m[4] | (m[5] << 8));
  const Bytes payload(m.begin() + 6, m.end());
  Json::Value entry;
  entry["uid"] = 0;
  entry["msg"] = id;
  entry["p1"] = p1;
  entry["p2"] = p2;
  entry["size"] = static_cast<Json::UInt>(payload.size());
  entry["bytes"] = toHex(m, kLoggedBytes);
  if (log_.size() < kMaxLog) log_.append(entry);

  std::uint16_t r1 = 0, r2 = 0;
  Bytes out;
  bool answer = true;
  auto canned = answers_.find({0, id});
  // A used-up queue stays in the map, so finding the key is not enough.
  if (canned != answers_.end() && !canned->second.empty()) {
    Answer& a = canned->second.front();
    r1 = static_cast<std::uint16_t>(a.value);
    r2 = static_cast<std::uint16_t>(a.extra);
    out = a.payload;
    // A positive times counts down and the answer leaves the queue at zero. A negative one stays
    // at the front, so answers queued behind it are not reached.
    if (a.times > 0 && --a.times == 0) canned->second.pop_front();
  } else {
    // p1 is the high half: p1 = 2 and p2 = 0x0100 address 0x20100. Only the two flash messages use
    // it.
    const std::uint32_t address = (static_cast<std::uint32_t>(p1) << 16) | p2;
    switch (id) {
      case 0:  // greeting
        out = payload;
        // Flipping one bit makes the echo differ from what the host sent.
        if (greetingMismatch_ && !out.empty()) out[0] ^= 0x20;
        break;
      case 69:  // log dump size
        r1 = static_cast<std::uint16_t>(dump_.size());
        out = Bytes(4, 0);
        put32(out.data(), static_cast<std::uint32_t>(dump_.size()));
        dumpPosition_ = 0;
        break;
      case 71: {  // log dump chunk
        // Gives at most p1 bytes from the current position and then moves on. A 100-byte dump read
        // with p1 = 64 comes as 64, 36 and then 0 bytes. The inner min keeps the unsigned
        // subtraction from wrapping.
        const std::size_t n = std::min<std::size_t>(p1, dump_.size() - std::min(dumpPosition_, dump_.size()));
        out.assign(dump_.begin() + static_cast<long>(dumpPosition_),
                   dump_.begin() + static_cast<long>(dumpPosition_ + n));
        dumpPosition_ += n;
        r1 = static_cast<std::uint16_t>(n);
        break;
      }
      case 70:  // log dump end
        // The checksum covers the whole dump, however much of it was read. crcOff_ flips the
        // lowest bit to give the host a mismatch.
        r2 = static_cast<std::uint16_t>(crc16(dump_) ^ (crcOff_ ? 1 : 0));
        dumpPosition_ = 0;
        break;
      case 11:  // flash write
        if (address + payload.size() > kFlashSize) {
          r1 = 0xFFFF;
          break;
        }
        // The flash is allocated on first use, filled with 0xFF, so bytes not yet written read as
        // 0xFF. A write replaces old bytes directly; no erase step is needed.
        if (flash_.size() < kFlashSize) flash_.resize(kFlashSize, 0xFF);
        std::copy(payload.begin(), payload.end(), flash_.begin() + address);
        break;
      case 12:  // flash read: as many bytes as the filler
        if (address + payload.size() > kFlashSize) {
          r1 = 0xFFFF;
          break;
        }
        if (flash_.size() < kFlashSize) flash_.resize(kFlashSize, 0xFF);
        out.assign(flash_.begin() + address, flash_.begin() + static_cast<long>(address + payload.size()));
        break;
      default:
        answer = false;  // silent
    }
  }
  // The silent case is tested first, so an id without an answer does not use up a drop fault.
  if (!answer || takeFault("drop", static_cast<std::uint16_t>(id))) return;
  auto encodeMcu = [](int replyId, std::uint16_t a, std::uint16_t b, const Bytes& data) {
    Bytes reply;
    reply.reserve(6 + data.size());
    reply.push_back(static_cast<std::uint8_t>(replyId));
    reply.push_back(static_cast<std::uint8_t>(data.size()));
    append16(reply, a);
    append16(reply, b);
    reply.insert(reply.end(), data.begin(), data.end());
    return reply;
  };
  // Here the wrong reply is sent ahead of the right one; in reply() the same fault replaces the
  // right one.
  if (takeFault("wrong_msg", static_cast<std::uint16_t>(id))) sendMessage(0, encodeMcu(id + 1, 0, 0, {}));
  sendMessage(0, encodeMcu(id, r1, r2, out));
}

// Takes the first queued fault of this kind that fits msg, where a negative msg fits any request.
// A fault with skip left counts it down and lets the search go on to later entries. With skip 2
// and count 1, two matching requests pass, the third is hit and the entry is gone. A negative
// count lasts until something else removes it.
std::optional<Rc8Device::Fault> Rc8Device::takeFault(const std::string& kind, std::uint16_t msg) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->kind != kind || (it->msg >= 0 && it->msg != msg)) continue;
    if (it->skip > 0) {
      --it->skip;
      continue;
    }
    // Copied before the erase, which would leave the iterator invalid.
    Fault fault = *it;
    if (it->count > 0 && --it->count == 0) faults_.erase(it);
    return fault;
  }
  return std::nullopt;
}

// Logs the request before handling it, so requests that stay unanswered show up as well. The reply
// takes msg and session from the request; handle fills in the rest.
void Rc8Device::onRequest(int uid, const Header& request, const Bytes& payload) {
  Json::Value entry;
  entry["uid"] = uid;
  entry["msg"] = request.msg;
  entry["session"] = request.session;
  entry["length"] = request.length;
  entry["param"] = request.param;
  // Logged as signed, so 0xFFFFFFFF appears as -1; extra is logged as unsigned.
  entry["value"] = static_cast<Json::Int>(request.value);
  entry["extra"] = static_cast<Json::UInt>(request.extra);
  entry["size"] = static_cast<Json::UInt>(payload.size());
  entry["bytes"] = toHex(encode(request, payload), kLoggedBytes);
  if (log_.size() < kMaxLog) log_.append(entry);

  Header reply;
  Bytes replyPayload;
  if (!handle(uid, request, payload, reply, replyPayload)) return;
  reply.msg = request.msg;
  reply.session = request.session;
  this->reply(uid, reply, std::move(replyPayload), request.msg);
}

// Applies the faults in a fixed order: drop, changes to header and payload, then the way of
// sending. A dropped reply returns at once and uses up no other fault. Faults are looked up by
// requestMsg because header.msg may already have been changed.
void Rc8Device::reply(int uid, Header header, Bytes payload, std::uint16_t requestMsg) {
  if (takeFault("drop", requestMsg)) return;
  if (auto f = takeFault("wrong_msg", requestMsg)) header.msg = static_cast<std::uint16_t>(header.msg + 1);
  if (auto f = takeFault("wrong_session", requestMsg)) header.session = static_cast<std::uint16_t>(header.session + 1);
  if (auto f = takeFault("length_off", requestMsg)) {
    if (f->delta > 0) payload.push_back(0xEE);
    else if (!payload.empty()) payload.pop_back();
  }
  // Set after length_off has worked, so the field agrees with the altered payload. What the fault
  // changes is the payload size the host expects, not the match between field and data.
  header.length = static_cast<std::uint16_t>(payload.size());
  const Bytes message = encode(header, payload);
  // A held reply goes out just before the next one that is not dropped, so the host sees the older
  // answer first. It is cleared before the late fault is looked up again, so at most one reply is
  // held.
  if (late_) {
    const auto held = std::move(*late_);
    late_.reset();
    sendMessage(held.first, held.second);
  }
  if (takeFault("late", requestMsg)) {
    late_ = std::make_pair(uid, message);
    return;
  }
  if (takeFault("framing", requestMsg)) {
    // A report of this uid that starts nowhere: no first flag, index 5.
    Bytes junk(static_cast<std::size_t>(reportLength_), 0xAB);
    junk[0] = kReportId;
    junk[1] = static_cast<std::uint8_t>((uid << 3) | 0x02);
    junk[2] = 4;
    // The index sits in bits 10 to 15 of the word, so in the high byte it is shifted by 2: 5
    // becomes 20. The low byte gives a length of 4. The proper reply still follows.
    junk[3] = 5 << 2;
    sendReport_(junk);
  }
  if (auto f = takeFault("delay", requestMsg)) {
    // The message is captured by value because it must outlive this call. Replies sent in the
    // meantime overtake it.
    const EventLoop::TimerId id = loop_.after(f->ms, [this, uid, message] { sendMessage(uid, message); });
    timers_.push_back(id);
    return;
  }
  sendMessage(uid, message);
  if (takeFault("duplicate", requestMsg)) sendMessage(uid, message);
}

// Fills reply and out and returns true, or returns false when the device should stay silent.
// Failures are still answered, with a negative number in reply.value. Pulls and pushes run as
// prepare, any number of blocks, then finish, tied together by the handle that prepare returns.
bool Rc8Device::handle(int uid, const Header& request, const Bytes& payload, Header& reply, Bytes& out) {
  auto canned = answers_.find({uid, request.msg});
  if (canned != answers_.end() && !canned->second.empty()) {
    Answer& answer = canned->second.front();
    reply.value = static_cast<std::uint32_t>(answer.value);
    reply.extra = answer.extra;
    reply.param = answer.param;
    out = answer.payload;
    if (answer.times > 0 && --answer.times == 0) canned->second.pop_front();
    return true;
  }
  // Reads a name from at most 128 payload bytes and cuts it at the first NUL. Without one, find
  // gives npos and the whole text is kept.
  auto nameOf = [&payload] {
    const std::size_t n = std::min<std::size_t>(payload.size(), 128);
    std::string name(payload.begin(), payload.begin() + static_cast<long>(n));
    return name.substr(0, name.find('\0'));
  };
  switch (request.msg) {
    case 699: {  // generic value
      auto it = generic_.find(request.value);
      if (it == generic_.end()) {
        reply.value = static_cast<std::uint32_t>(-1);
        return true;
      }
      out = it->second;
      return true;
    }
    case 640: {  // pull prepare
      auto it = files_.find({static_cast<int>(request.value), nameOf()});
      if (it == files_.end()) {
        reply.value = static_cast<std::uint32_t>(-2);
        return true;
      }
      const std::uint32_t handle = nextHandle_++;
      // The transfer holds its own copy of the file, so an rc8_file command during the pull does
      // not change what is read or its CRC.
      transfers_[handle] = Transfer{static_cast<int>(request.value), it->first.second, false, it->second, 0};
      reply.value = handle;
      reply.extra = static_cast<std::uint32_t>(it->second.size());
      return true;
    }
    case 641: {  // pull read
      auto it = transfers_.find(request.value);
      const int capacity = blockCapacity(request.extra);
      if (it == transfers_.end() || it->second.push || capacity < 0 || capacity == 64512) {
        reply.value = static_cast<std::uint32_t>(-1);
        return true;
      }
      Transfer& t = it->second;
      const std::size_t n = std::min(static_cast<std::size_t>(capacity), t.data.size() - t.offset);
      // A block has its full size even when little data is left: data, zero fill, then a 20-byte
      // trailer that starts with the valid count. A 5000-byte file read with kind 0 gives counts
      // of 4096, 904 and then 0.
      out.assign(static_cast<std::size_t>(capacity) + 20, 0);
      std::copy(t.data.begin() + static_cast<long>(t.offset), t.data.begin() + static_cast<long>(t.offset + n),
                out.begin());
      std::uint32_t valid = static_cast<std::uint32_t>(n);
      // With either fault the offset stays put, so the next read offers the same data again with
      // its true count.
      if (takeFault("zero_block", request.msg)) valid = 0;
      else if (takeFault("huge_block", request.msg)) valid = 0xFFFFFFFFu;
      else t.offset += n;
      put32(&out[static_cast<std::size_t>(capacity)], valid);
      return true;
    }
    case 642: {  // pull finish
      auto it = transfers_.find(request.value);
      if (it == transfers_.end()) return true;  // value 0: not the handle
      // Computed over the whole file, not over the part that was read, and sent in the first four
      // of 36 bytes. The handle ends here.
      std::uint32_t crc = crc32(it->second.data.data(), it->second.data.size());
      if (takeFault("crc", request.msg)) crc ^= 1u;
      out.assign(36, 0);
      put32(out.data(), crc);
      reply.value = request.value;
      transfers_.erase(it);
      return true;
    }
    case 596: {  // push prepare
      const std::uint32_t handle = nextHandle_++;
      // The type comes from value and the name from the payload; without a payload the name is
      // empty. Data is gathered in the transfer and reaches pushed_ only at the finish.
      transfers_[handle] =
          Transfer{static_cast<int>(request.value), payload.empty() ? std::string() : nameOf(), true, {}, 0};
      reply.value = handle;
      return true;
    }
    case 597: {  // push write
      auto it = transfers_.find(request.value);
      const int capacity = blockCapacity(request.extra);
      // Even a short last block must be sent at capacity + 20 bytes, with its true count in the
      // trailer. For kind 0 that is 4116 bytes.
      if (it == transfers_.end() || !it->second.push || capacity < 0 || capacity == 31744 ||
          payload.size() != static_cast<std::size_t>(capacity) + 20) {
        reply.value = static_cast<std::uint32_t>(-1);
        return true;
      }
      const std::uint32_t valid = get32(&payload[static_cast<std::size_t>(capacity)]);
      // The count comes from the host, so it must be held to the capacity before the insert uses
      // it as a range. The second test limits one push to 1 GiB.
      if (valid > static_cast<std::uint32_t>(capacity) || it->second.data.size() + valid > (1u << 30)) {
        reply.value = static_cast<std::uint32_t>(-1);
        return true;
      }
      it->second.data.insert(it->second.data.end(), payload.begin(), payload.begin() + valid);
      return true;
    }
    case 598: {  // push finish
      auto it = transfers_.find(request.value);
      if (it == transfers_.end() || payload.size() < 4) {
        reply.value = static_cast<std::uint32_t>(-1);
        return true;
      }
      // Moved out and erased before the checks, so the handle ends whatever the outcome. After a
      // CRC mismatch the host has to begin again with a new prepare.
      const Transfer t = std::move(it->second);
      transfers_.erase(it);
      if (request.extra == 1) return true;  // broken off: nothing kept
      if (get32(payload.data()) != crc32(t.data.data(), t.data.size())) {
        reply.value = static_cast<std::uint32_t>(-3);
        return true;
      }
      // Replaces an earlier push of the same type and name. pushed_ is separate from files_, so a
      // pushed file is seen through rc8_pushed and cannot be pulled back.
      pushed_[{t.type, t.name}] = t.data;
      return true;
    }
    default:
      return handleFiles(request.msg, request, payload, reply, out);
  }
}

// ---- the device file system and shell ----

namespace {

// Normal msg of a file request (its debug twin mapped back).
int fileMsg(std::uint16_t msg) {
  // The two ranges run in parallel: 1549 - 1547 = 2, so it becomes 514, the close. The reply still
  // carries the number the host sent, since onRequest copies it from the request.
  if (msg >= 1547 && msg <= 1552) return 512 + (msg - 1547);
  if (msg == 1546) return 534;
  return msg;
}

// Takes the text up to the first NUL, or up to the field size or the end of the payload if there
// is none.
std::string cString(const Bytes& payload, std::size_t field) {
  const std::size_t n = std::min(payload.size(), field);
  std::string text(payload.begin(), payload.begin() + static_cast<long>(n));
  return text.substr(0, text.find('\0'));
}

// The words of a shell command; single quotes group and a backslash takes the next character as
// it is, as the device's shell reads them.
std::vector<std::string> shellWords(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  // inWord is kept apart from the text so that '' still counts as an empty word. Escapes are
  // tested first and quotes second, so a backslash inside quotes is an ordinary character. A
  // redirect is a word of its own only with spaces around it.
  bool inWord = false, quoted = false, escaped = false;
  for (char c : command) {
    if (escaped) {
      word += c;
      escaped = false;
    } else if (quoted) {
      if (c == '\'') quoted = false;
      else word += c;
    } else if (c == '\\') {
      escaped = inWord = true;
    } else if (c == '\'') {
      quoted = inWord = true;
    } else if (c == ' ') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

}  // namespace

// Knows two commands, a listing redirected to a file and the removal of one file. Any other
// command changes nothing and leaves reply as it came.
void Rc8Device::runShell(const std::string& command, Header& reply) {
  std::vector<std::string> w = shellWords(command);
  // "ls -l -- dir > file": the "--" (ending the options) is taken as the device's ls would.
  if (w.size() == 6 && w[0] == "ls" && w[2] == "--") w.erase(w.begin() + 2);
  if (w.size() == 5 && w[0] == "ls" && w[1] == "-l" && w[3] == ">") {
    // Names start at column 56, as the device's listing has them.
    std::string listing = "total 0\n";
    const std::string prefix = w[2] + "/";
    for (const auto& [path, file] : rfiles_) {
      // Keeps only files directly in the directory: for /a, the path /a/b is listed and /a/c/d is
      // not.
      if (path.compare(0, prefix.size(), prefix) != 0 || path.find('/', prefix.size()) != std::string::npos) continue;
      char head[80];
      std::snprintf(head, sizeof head, "-rw-r--r--    1 root     root     %8zu Jan  1 00:00 ", file.data.size());
      std::string line(head);
      // A size of up to eight digits already makes the head 56 characters long; the resize holds
      // the name column in place for longer ones.
      line.resize(56, ' ');
      listing += line + path.substr(prefix.size()) + "\n";
    }
    // Stored after the loop, so the map is not changed while it is walked. If the target lies in
    // the listed directory and already existed, it appears with its old size. The host fetches the
    // listing with an ordinary open and read.
    rfiles_[w[4]] = RemoteFile{Bytes(listing.begin(), listing.end()), false};
    return;
  }
  if (w.size() == 2 && w[0] == "rm") {
    if (rfiles_.erase(w[1]) == 0) reply.value = 1;
    return;
  }
}

// Serves remote files through handles that hold a path and a position. Content is looked up by
// path at each request, so a file replaced by a command or a shell listing is seen through handles
// already open. Failures put -1 in reply.value.
bool Rc8Device::handleFiles(std::uint16_t msg, const Header& request, const Bytes& payload, Header& reply, Bytes& out) {
  constexpr std::size_t kPathField = 256;
  // Largest piece per request: a longer read is cut to it, a longer write is refused.
  constexpr std::uint32_t kPiece = 2048;
  const auto fail = static_cast<std::uint32_t>(-1);
  switch (fileMsg(msg)) {
    case 534:  // shell
      runShell(cString(payload, payload.size()), reply);
      return true;
    case 512:  // exists
      reply.value = rfiles_.count(cString(payload, kPathField)) ? 0 : fail;
      return true;
    case 513: {  // open: flags 0 read, 50 write (created, emptied)
      const std::string path = cString(payload, kPathField);
      // Opening for write empties an existing file at once. Opening for read needs the file to
      // exist, and other flag values fail.
      if (request.value == 50) {
        rfiles_[path] = RemoteFile{};
      } else if (request.value != 0 || !rfiles_.count(path)) {
        reply.value = fail;
        return true;
      }
      const std::int32_t handle = nextRHandle_++;
      rhandles_[handle] = OpenFile{path, 0};
      reply.value = static_cast<std::uint32_t>(handle);
      const RemoteFile& file = rfiles_[path];
      // An unsized file reports 0 here although reads still return its content.
      reply.extra = file.unsized ? 0 : static_cast<std::uint32_t>(file.data.size());
      return true;
    }
    case 514:  // close
      reply.value = rhandles_.erase(static_cast<std::int32_t>(request.value)) ? 0 : fail;
      return true;
    case 515: {  // seek: i32 offset, i32 origin (0 start, 1 current, 2 end)
      auto it = rhandles_.find(static_cast<std::int32_t>(request.value));
      if (it == rhandles_.end() || payload.size() != 8) {
        reply.value = fail;
        return true;
      }
      const auto offset = static_cast<std::int32_t>(get32(payload.data()));
      const auto origin = static_cast<std::int32_t>(get32(payload.data() + 4));
      const long long base = origin == 1   ? static_cast<long long>(it->second.position)
                             : origin == 2 ? static_cast<long long>(rfiles_[it->second.path].data.size())
                                           : 0;
      // Added up as long long so that a negative offset is caught instead of wrapping. For a
      // 100-byte file, origin 2 with offset -10 gives 90. A position past the end is allowed.
      const long long position = base + offset;
      if (position < 0) {
        reply.value = fail;
        return true;
      }
      it->second.position = static_cast<std::size_t>(position);
      reply.value = static_cast<std::uint32_t>(position);
      return true;
    }
    case 516: {  // read
      auto it = rhandles_.find(static_cast<std::int32_t>(request.value));
      if (it == rhandles_.end()) {
        reply.value = fail;
        return true;
      }
      const Bytes& data = rfiles_[it->second.path].data;
      const std::size_t at = std::min(it->second.position, data.size());
      // The smallest of what was asked, one piece and what is left. A 5000-byte file read with
      // 4096 asked gives 2048, 2048 and 904 bytes, then 0. Because at is held to the file size,
      // the subtraction cannot wrap.
      const std::size_t n = std::min<std::size_t>({request.extra, kPiece, data.size() - at});
      out.assign(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
      it->second.position = at + n;
      reply.extra = static_cast<std::uint32_t>(n);
      return true;
    }
    case 517: {  // write
      auto it = rhandles_.find(static_cast<std::int32_t>(request.value));
      if (it == rhandles_.end() || payload.size() > kPiece) {
        reply.value = fail;
        return true;
      }
      Bytes& data = rfiles_[it->second.path].data;
      const std::size_t at = it->second.position;
      // The file only grows here: a write in the middle keeps what follows it, and one past the
      // end fills the gap with zeros.
      if (data.size() < at + payload.size()) data.resize(at + payload.size());
      std::copy(payload.begin(), payload.end(), data.begin() + static_cast<long>(at));
      it->second.position = at + payload.size();
      reply.extra = static_cast<std::uint32_t>(payload.size());
      return true;
    }
    default:
      return false;  // unknown: the device stays silent
  }
}

// ---- commands ----

void Rc8Device::addCommands(ControlServer& control) {
  // Queues an answer for one uid and msg; several are used in the order they were added. times
  // defaults to -1, which keeps the answer, and 0 is refused because the countdown would treat it
  // the same way.
  control.add("rc8_answer", [this](const Json::Value& r) {
    long long uid = -1, msg = -1, value = 0, extra = 0, param = 0, size = -1, times = -1;
    if (!intOf(r, "uid", 0, 31, uid) || !intOf(r, "msg", 0, 0xFFFF, msg) || uid < 0 || msg < 0 ||
        !intOf(r, "value", INT32_MIN, UINT32_MAX, value) || !intOf(r, "extra", 0, UINT32_MAX, extra) ||
        !intOf(r, "param", 0, 0xFFFF, param) || !intOf(r, "payload_size", 0, 65536, size) ||
        !intOf(r, "times", -1, 1000000, times) || times == 0) {
      return errorReply("rc8_answer needs uid 0-31, msg, and fields in range");
    }
    Answer a;
    // Both signed and unsigned spellings are accepted: -1 and 4294967295 end up as the same 32
    // bits.
    a.value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    a.extra = static_cast<std::uint32_t>(extra);
    a.param = static_cast<std::uint16_t>(param);
    a.times = static_cast<int>(times);
    if (r.isMember("payload") && !parseHex(r["payload"], a.payload)) return errorReply("bad payload");
    // payload_size wins over payload. The pattern is seeded with msg, so the test can work out the
    // expected bytes.
    if (size >= 0) a.payload = patternBytes(static_cast<std::size_t>(size), static_cast<unsigned>(msg));
    answers_[{static_cast<int>(uid), static_cast<int>(msg)}].push_back(std::move(a));
    return Json::Value(Json::objectValue);
  });
  control.add("rc8_capability", [this](const Json::Value& r) {
    Bytes record;
    if (!parseHex(r["record"], record) || record.size() != 16) return errorReply("record must be 16 bytes of hex");
    capability_ = record;
    return Json::Value(Json::objectValue);
  });
  control.add("rc8_generic", [this](const Json::Value& r) {
    long long key = -1;
    Bytes record;
    // 65520 bytes plus the 16-byte header make 65536.
    if (!intOf(r, "key", 0, UINT32_MAX, key) || key < 0 || !parseHex(r["record"], record) || record.size() > 65520) {
      return errorReply("rc8_generic needs key and record(hex)");
    }
    generic_[static_cast<std::uint32_t>(key)] = record;
    return Json::Value(Json::objectValue);
  });
  control.add("rc8_file", [this](const Json::Value& r) {
    long long type = -1, size = -1, seed = 1;
    if (!intOf(r, "type", 0, INT32_MAX, type) || type < 0 || !r["name"].isString() ||
        !intOf(r, "size", 0, 256 * 1024 * 1024, size) || !intOf(r, "seed", 0, UINT32_MAX, seed)) {
      return errorReply("rc8_file needs type, name and data or size");
    }
    Bytes data;
    // Given data wins over size; with neither, the file is empty.
    if (r.isMember("data")) {
      if (!parseHex(r["data"], data)) return errorReply("bad data");
    } else if (size >= 0) {
      data = patternBytes(static_cast<std::size_t>(size), static_cast<unsigned>(seed));
    }
    Json::Value reply;
    // Taken before the data is moved into the map. It is the value a pull finish will send for
    // this file.
    reply["crc"] = static_cast<Json::UInt>(crc32(data.data(), data.size()));
    files_[{static_cast<int>(type), r["name"].asString()}] = std::move(data);
    return reply;
  });
  control.add("rc8_pushed", [this](const Json::Value& r) {
    long long type = -1;
    if (!intOf(r, "type", 0, INT32_MAX, type) || type < 0 || !r["name"].isString())
      return errorReply("needs type and name");
    auto it = pushed_.find({static_cast<int>(type), r["name"].asString()});
    if (it == pushed_.end()) return errorReply("nothing pushed");
    Json::Value reply;
    // Size and CRC describe the whole pushed file, whatever portion the hex text shows.
    reply["size"] = static_cast<Json::UInt>(it->second.size());
    reply["crc"] = static_cast<Json::UInt>(crc32(it->second.data(), it->second.size()));
    reply["data"] = toHex(it->second, 4096);
    return reply;
  });
  control.add("rc8_event", [this](const Json::Value& r) {
    long long id = -1, size = -1, count = 1;
    Bytes data;
    if (!intOf(r, "id", 0, 0xFFFF, id) || id < 0 || !intOf(r, "size", 0, 0xFFFF, size) ||
        !intOf(r, "count", 1, kMaxEvents, count) || (r.isMember("data") && !parseHex(r["data"], data)) ||
        data.size() > 60000) {
      return errorReply("rc8_event needs id, and data, size, count in range");
    }
    // size, when given, goes into the event's size field in place of the true length, so a test
    // can send an event whose field and data disagree. Without it the field is the data length,
    // which the 60000 limit keeps within 16 bits.
    const std::uint16_t field = static_cast<std::uint16_t>(size >= 0 ? size : static_cast<long long>(data.size()));
    Bytes message;
    message.reserve(4 + data.size());
    append16(message, static_cast<std::uint16_t>(id));
    append16(message, field);
    message.insert(message.end(), data.begin(), data.end());
    // Events go straight to sendMessage, so the queued reply faults do not touch them.
    for (long long i = 0; i < count; ++i) sendMessage(kEventUid, message);
    return Json::Value(Json::objectValue);
  });
  control.add("rc8_send", [this](const Json::Value& r) {
    long long uid = -1, count = 1;
    Bytes data;
    if (!intOf(r, "uid", 0, 31, uid) || uid < 0 || !intOf(r, "count", 1, kMaxEvents, count) ||
        !parseHex(r["data"], data) || data.empty() || data.size() > kMaxMessage) {
      return errorReply("rc8_send needs uid 0-31, data(hex) and count in range");
    }
    // The data is sent as a complete message: the caller supplies its header, and only the report
    // framing is added.
    for (long long i = 0; i < count; ++i) sendMessage(static_cast<int>(uid), data);
    return Json::Value(Json::objectValue);
  });
  control.add("rc8_rfile", [this](const Json::Value& r) {
    long long size = -1, seed = 1;
    if (!r["path"].isString() || !intOf(r, "size", 0, 64 * 1024 * 1024, size) ||
        !intOf(r, "seed", 0, UINT32_MAX, seed)) {
      return errorReply("rc8_rfile needs path and data or size");
    }
    RemoteFile file;
    if (r.isMember("data")) {
      if (!parseHex(r["data"], file.data)) return errorReply("bad data");
    } else if (size >= 0) {
      file.data = patternBytes(static_cast<std::size_t>(size), static_cast<unsigned>(seed));
    }
    file.unsized = r["unsized"].asBool();
    Json::Value reply;
    reply["crc"] = static_cast<Json::UInt>(crc32(file.data.data(), file.data.size()));
    rfiles_[r["path"].asString()] = std::move(file);
    return reply;
  });
  control.add("rc8_rfile_get", [this](const Json::Value& r) {
    if (!r["path"].isString()) return errorReply("needs path");
    auto it = rfiles_.find(r["path"].asString());
    if (it == rfiles_.end()) return errorReply("no such file");
    Json::Value reply;
    reply["size"] = static_cast<Json::UInt>(it->second.data.size());
    reply["crc"] = static_cast<Json::UInt>(crc32(it->second.data.data(), it->second.data.size()));
    reply["data"] = toHex(it->second.data, 4096);
    return reply;
  });
  control.add("rc8_rhandles", [this](const Json::Value&) {
    Json::Value reply;
    reply["open"] = static_cast<Json::UInt>(rhandles_.size());
    // Handles are numbered upwards and not reused, so the counter less 3 is the number of opens,
    // on the footing that the first handle is 3.
    reply["opened"] = nextRHandle_ - 3;
    return reply;
  });
  control.add("rc8_mcu", [this](const Json::Value& r) {
    long long size = -1;
    if (!intOf(r, "dump_size", 0, 60000, size)) return errorReply("rc8_mcu: dump_size 0-60000");
    // Each successful call sets all three switches anew, and one left out of the request turns
    // off. The dump is kept when neither dump nor size is given.
    mcu_ = r["on"].asBool();
    greetingMismatch_ = r["greeting_mismatch"].asBool();
    crcOff_ = r["crc_off"].asBool();
    if (r.isMember("dump")) {
      if (!parseHex(r["dump"], dump_) || dump_.size() > 60000) return errorReply("bad dump");
    } else if (size >= 0) {
      dump_ = patternBytes(static_cast<std::size_t>(size), 71);
    }
    dumpPosition_ = 0;
    Json::Value reply;
    // The same checksum the dump end message reports, unless crc_off is set.
    reply["crc16"] = crc16(dump_);
    return reply;
  });
  control.add("rc8_flash", [this](const Json::Value& r) {
    long long address = -1, size = -1;
    if (!intOf(r, "address", 0, kFlashSize, address) || !intOf(r, "size", 0, 65536, size) || address < 0 || size < 0 ||
        static_cast<std::size_t>(address + size) > kFlashSize) {
      return errorReply("rc8_flash needs address and size inside the flash");
    }
    // Reading before any write still works, because the flash is created here as well.
    if (flash_.size() < kFlashSize) flash_.resize(kFlashSize, 0xFF);
    Json::Value reply;
    reply["data"] = toHex(Bytes(flash_.begin() + address, flash_.begin() + address + size), 65536);
    return reply;
  });
  control.add("rc8_fault", [this](const Json::Value& r) {
    static const char* kinds[] = {"drop", "delay", "duplicate", "late", "wrong_msg", "wrong_session",
                                  "length_off", "framing", "zero_block", "huge_block", "crc"};
    Fault f;
    f.kind = r["kind"].isString() ? r["kind"].asString() : "";
    long long msg = -1, count = 1, ms = 0, delta = 1, skip = 0;
    // A count of 0 is refused because takeFault counts down only positive numbers and would keep
    // such a fault for good. msg defaults to -1, which fits any request.
    if (std::none_of(std::begin(kinds), std::end(kinds), [&f](const char* k) { return f.kind == k; }) ||
        !intOf(r, "msg", -1, 0xFFFF, msg) || !intOf(r, "count", -1, 1000000, count) || count == 0 ||
        !intOf(r, "ms", 0, 600000, ms) || !intOf(r, "delta", -1, 1, delta) || delta == 0 ||
        !intOf(r, "skip", 0, 1000000, skip)) {
      return errorReply("rc8_fault needs a known kind and fields in range");
    }
    f.msg = static_cast<int>(msg);
    f.count = static_cast<int>(count);
    f.ms = static_cast<int>(ms);
    f.delta = static_cast<int>(delta);
    f.skip = static_cast<int>(skip);
    // Added at the back, while takeFault searches from the front, so the older of two matching
    // faults is used first.
    faults_.push_back(f);
    return Json::Value(Json::objectValue);
  });
  control.add("rc8_log", [this](const Json::Value& r) {
    Json::Value reply;
    // Copied before the clear, so a single command can fetch the log and empty it. Clearing also
    // makes room again below kMaxLog.
    reply["log"] = log_;
    if (r["clear"].asBool()) log_ = Json::Value(Json::arrayValue);
    return reply;
  });
}

}  // namespace zsim
