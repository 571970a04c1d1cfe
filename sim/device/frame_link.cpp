/*
 * Translates between fixed-length reports and whole messages, and keeps a bounded trace of both.
 * Incoming reports are checked, joined by sid and type, and handed to the receiver once complete.
 * Outgoing messages pass through send, which may drop or delay answers for a test, and then
 * through transmit, which cuts them into frames. Frame headers are read and written with the
 * usbhdr functions. Delayed answers live as event loop timers, which reset and the destructor
 * cancel.
 */
#include "frame_link.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "gadget/usbhdr.h"

namespace zsim {
namespace {

// Filler only has to vary.
std::uint8_t nextFiller() {
  // The state persists between calls and is seeded from the clock. The xorshift steps below never
  // turn a non-zero state into zero, so the filler does not get stuck.
  static std::uint64_t state = 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(EventLoop::nowMs());
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return static_cast<std::uint8_t>(state >> 32);
}

Json::Value headerEntry(const char* direction, const usbhdr& header) {
  Json::Value entry;
  entry["dir"] = direction;
  entry["kind"] = "frame";
  entry["type"] = header.type;
  entry["name"] = usbhdr_type_name(header.type);
  entry["sid"] = header.sid;
  entry["total"] = header.total;
  entry["chunk"] = header.chunk;
  entry["flags"] = header.flags;
  entry["handle"] = header.handle;
  // Traced only for frames with checks, the ones transmit numbers.
  if (header.flags & USBHDR_FLAG_CHECKS) entry["seq"] = header.sequence;
  return entry;
}

}  // namespace

FrameLink::FrameLink(EventLoop& loop, int reportLength, std::function<bool(const Bytes&)> sendReport)
    : loop_(loop), reportLength_(reportLength), sendReport_(std::move(sendReport)) {}

// The delayed sends capture this object, so none may fire after it is gone.
FrameLink::~FrameLink() {
  for (const auto& [key, id] : delayed_) loop_.cancel(id);
}

// A rejected report leaves a "bad" trace entry with the reason and goes no further. The order of
// the tests matters: the chunk must be known to lie inside the report before its bytes are read.
void FrameLink::onReport(const Bytes& report) {
  usbhdr header{};
  auto bad = [&](const char* why) {
    Json::Value entry;
    entry["dir"] = "in";
    entry["kind"] = "bad";
    entry["why"] = why;
    entry["length"] = static_cast<Json::UInt64>(report.size());
    record(entry);
  };
  if (usbhdr_read(report.data(), report.size(), &header) != 0) return bad("short");
  const std::size_t headerSize = usbhdr_size(header.flags);
  if (header.version != USBHDR_VERSION) return bad("version");
  if (header.chunk + headerSize > report.size()) return bad("chunk");
  if (header.total < header.chunk || header.type > USBHDR_MAX_TYPE) return bad("sizes");
  if (header.total > kMaxMessage) return bad("total");

  Json::Value entry = headerEntry("in", header);
  const std::uint8_t* chunk = report.data() + headerSize;
  // Both results are only recorded for the test to look at; neither decides whether the frame is
  // taken.
  if (header.flags & USBHDR_FLAG_CHECKS) {
    entry["header_ok"] = usbhdr_header_sum(report.data()) == header.header_sum;
    entry["crc_ok"] = usbhdr_crc32(chunk, header.chunk) == header.crc;
  }
  record(entry);

  Message message;
  // A message that fits one frame, an empty one included, never touches pending_.
  if (header.chunk == header.total) {
    message.payload.assign(chunk, chunk + header.chunk);
  } else {
    const auto key = std::make_pair(header.sid, header.type);
    auto found = pending_.find(key);
    // With a total of 100 and 80 bytes joined, a frame of 40 would make 120, so the old part is
    // discarded.
    if (found != pending_.end() && found->second.payload.size() + header.chunk > found->second.total) {
      pending_.erase(found);  // overruns its message: this frame starts a new one
      found = pending_.end();
    }
    if (found == pending_.end()) {
      // Counts announced totals rather than bytes received, so every message admitted here can be
      // completed within the bound.
      if (pendingBytes() + header.total > kMaxPending) return bad("pending");
      found = pending_.emplace(key, Pending{header.total, header.flags, header.handle, {}}).first;
    }
    Bytes& joined = found->second.payload;
    joined.insert(joined.end(), chunk, chunk + header.chunk);
    if (joined.size() < found->second.total) return;
    message.payload = std::move(joined);
    pending_.erase(found);
  }
  // For a joined message, these fields come from the frame that completed it.
  message.type = header.type;
  message.sid = header.sid;
  message.flags = header.flags;
  message.handle = header.handle;

  Json::Value whole;
  whole["dir"] = "in";
  whole["kind"] = "message";
  whole["type"] = message.type;
  whole["name"] = usbhdr_type_name(message.type);
  whole["sid"] = message.sid;
  whole["total"] = static_cast<Json::UInt64>(message.payload.size());
  whole["crc"] = usbhdr_crc32(message.payload.data(), message.payload.size());
  whole["handle"] = message.handle;
  if (message.payload.size() <= kTracedPayload) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(message.payload.size() * 2);
    for (std::uint8_t byte : message.payload) {
      hex += digits[byte >> 4];
      hex += digits[byte & 15];
    }
    whole["payload"] = hex;
  }
  // Recorded before the receiver runs, so the trace shows a message ahead of the answers it
  // causes.
  record(whole);
  if (receiver_) receiver_(message);
}

// Dropping and delaying apply only to messages flagged as results; others go straight out. A drop
// is tested first, so a type with both set is not delayed until its drops are used up.
void FrameLink::send(const Message& message) {
  if (message.flags & USBHDR_FLAG_RESULT) {
    const auto drop = drops_.find(message.type);
    if (drop != drops_.end()) {
      Json::Value entry;
      entry["dir"] = "out";
      entry["kind"] = "dropped";
      entry["type"] = message.type;
      entry["sid"] = message.sid;
      record(entry);
      // A positive count runs down and removes itself: 2 drops two answers and lets the third
      // through. A negative count stays until dropAnswers changes it.
      if (drop->second > 0 && --drop->second == 0) drops_.erase(drop);
      return;
    }
    const auto delay = delays_.find(message.type);
    if (delay != delays_.end()) {
      const std::uint64_t key = nextDelayed_++;
      // The message is captured by value because the caller's copy need not last until the timer
      // fires. The callback removes its own key first, so delayed_ lists only timers still
      // waiting.
      delayed_[key] = loop_.after(delay->second, [this, message, key] {
        delayed_.erase(key);
        transmit(message);
      });
      return;
    }
  }
  transmit(message);
}

// Sends at most maxFrames frames. Stopping early leaves the message cut short while its headers
// still announce the full total. The loop tests at its end so that an empty payload still produces
// one frame with chunk 0.
void FrameLink::transmit(const Message& message, std::size_t maxFrames) {
  const std::size_t headerSize = usbhdr_size(message.flags);
  const std::size_t room = static_cast<std::size_t>(reportLength_) - headerSize;
  std::size_t offset = 0;
  std::size_t frames = 0;
  do {
    if (frames++ == maxFrames) break;
    // With room for 1000 bytes, a payload of 2500 gives chunks of 1000, 1000 and 500.
    const std::size_t chunk = std::min(room, message.payload.size() - offset);
    Bytes report(static_cast<std::size_t>(reportLength_));
    // The whole report is filled first, so whatever follows the last chunk is filler instead of
    // zeros.
    for (std::uint8_t& byte : report) byte = nextFiller();
    usbhdr header{};
    header.version = USBHDR_VERSION;
    header.type = message.type;
    header.sid = message.sid;
    header.total = static_cast<std::uint32_t>(message.payload.size());
    header.chunk = static_cast<std::uint16_t>(chunk);
    header.flags = message.flags;
    header.handle = message.handle;
    if (chunk > 0) std::memcpy(report.data() + headerSize, message.payload.data() + offset, chunk);
    if (message.flags & USBHDR_FLAG_CHECKS) {
      header.crc = usbhdr_crc32(report.data() + headerSize, chunk);
      header.sequence = static_cast<std::uint16_t>(sequence_++);
      usbhdr_write(report.data(), &header);  // the sum covers crc and sequence
      header.header_sum = usbhdr_header_sum(report.data());
    }
    // Writes the header again, now with the sum in it; for frames without checks this is the only
    // write.
    usbhdr_write(report.data(), &header);

    Json::Value entry = headerEntry("out", header);
    // Flipped after the crc was computed, so a frame with checks no longer matches its crc. A
    // frame without data leaves the request armed for the next one.
    if (corruptNext_ && chunk > 0) {
      report[headerSize] ^= 0xFF;
      corruptNext_ = false;
      entry["corrupted"] = true;
    }
    // A report that could not be sent is marked and not repeated; the offset moves on as usual.
    if (!sendReport_(report)) entry["lost"] = true;
    record(entry);
    offset += chunk;
  } while (offset < message.payload.size());
}

void FrameLink::dropAnswers(int type, int count) {
  if (count == 0) {
    drops_.erase(type);
  } else {
    drops_[type] = count;
  }
}

void FrameLink::delayAnswers(int type, int ms) {
  if (ms <= 0) {
    delays_.erase(type);
  } else {
    delays_[type] = ms;
  }
}

// Forgets partial messages and delayed answers and restarts the numbering. The drop and delay
// settings and the trace are kept.
void FrameLink::reset() {
  pending_.clear();
  for (const auto& [key, id] : delayed_) loop_.cancel(id);
  delayed_.clear();
  sequence_ = 0;
  corruptNext_ = false;
}

Json::Value FrameLink::trace(bool clear) {
  Json::Value frames(Json::arrayValue);
  for (const Json::Value& entry : trace_) frames.append(entry);
  if (clear) trace_.clear();
  return frames;
}

// At the limit the oldest entry makes way, so the trace holds the latest kMaxTrace entries.
void FrameLink::record(Json::Value entry) {
  if (trace_.size() >= kMaxTrace) trace_.pop_front();
  trace_.push_back(std::move(entry));
}

std::size_t FrameLink::pendingBytes() const {
  std::size_t total = 0;
  for (const auto& [key, pending] : pending_) total += pending.total;
  return total;
}

}  // namespace zsim
