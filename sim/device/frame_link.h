// The device's end of the frame protocol over one HID interface: joins the host's frames into
// messages and cuts the device's messages into frames, with the shared frame codec
// (gadget/usbhdr.h) and a sequence counter of its own. The faults the control socket asks for
// (hold back or drop answers of a type, corrupt the next frame) are applied on the way out, and
// every frame in either direction is kept in a bounded trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include <json/value.h>

#include "event_loop.h"

namespace zsim {

using Bytes = std::vector<std::uint8_t>;

struct Message {
  std::uint8_t type = 0;
  std::uint16_t sid = 0;
  std::uint16_t flags = 0;
  std::uint32_t handle = 0;
  Bytes payload;
};

class FrameLink {
 public:
  // `sendReport` hands one report to the interface; false when it could not take it.
  FrameLink(EventLoop& loop, int reportLength, std::function<bool(const Bytes&)> sendReport);
  ~FrameLink();  // cancels delayed answers
  FrameLink(const FrameLink&) = delete;
  FrameLink& operator=(const FrameLink&) = delete;

  // Where whole messages from the host go (the protocol behaviour; none by default).
  void setReceiver(std::function<void(const Message&)> receiver) { receiver_ = std::move(receiver); }

  // One report from the host. Frames that break their own sizes are traced as bad and dropped.
  void onReport(const Bytes& report);

  // Sends a message as frames. A message with USBHDR_FLAG_RESULT is an answer: a drop rule for its
  // type discards it, a delay rule sends it that many milliseconds later. With
  // USBHDR_FLAG_CHECKS each frame gets its CRC, the next sequence number and its header sum.
  void send(const Message& message);

  // Sends only the first `frames` frames of a message (a device that stops in the middle of one);
  // no drop or delay rule applies.
  void sendFrames(const Message& message, std::size_t frames) { transmit(message, frames); }

  // Answers of `type`: `count` of them dropped (negative: all; 0 removes the rule).
  void dropAnswers(int type, int count);
  // Answers of `type` held back `ms` milliseconds (0 removes the rule).
  void delayAnswers(int type, int ms);
  // The next frame that carries payload goes out with its first payload byte inverted (after its
  // checks were computed, so the receiver's CRC check fails).
  void corruptNextFrame() { corruptNext_ = true; }
  // The next checked frame's sequence number jumps by `count` (the host sees a gap).
  void skipSequence(std::uint32_t count) { sequence_ += count; }

  // A fresh device: unfinished messages and pending delayed answers are discarded and the
  // sequence starts again from 0. The fault rules and the trace stay.
  void reset();

  // The trace as a JSON array, oldest first; `clear` empties it afterwards.
  Json::Value trace(bool clear);

  // Bounds on what the host can make us hold.
  static constexpr std::size_t kMaxTrace = 10000;
  // Whole messages from the host up to this size carry their payload (hex) in the trace.
  static constexpr std::size_t kTracedPayload = 512;
  static constexpr std::size_t kMaxMessage = 16 * 1024 * 1024;
  static constexpr std::size_t kMaxPending = 64 * 1024 * 1024;

 private:
  struct Pending {
    std::uint32_t total = 0;
    std::uint16_t flags = 0;
    std::uint32_t handle = 0;
    Bytes payload;
  };

  void transmit(const Message& message, std::size_t maxFrames = SIZE_MAX);
  void record(Json::Value entry);
  std::size_t pendingBytes() const;

  EventLoop& loop_;
  int reportLength_;
  std::function<bool(const Bytes&)> sendReport_;
  std::function<void(const Message&)> receiver_;
  std::map<std::pair<std::uint16_t, std::uint8_t>, Pending> pending_;  // by (sid, type)
  std::map<int, int> drops_;   // type -> answers still to drop (negative: all)
  std::map<int, int> delays_;  // type -> milliseconds
  std::map<std::uint64_t, EventLoop::TimerId> delayed_;  // answers held back, by our own key
  std::uint64_t nextDelayed_ = 0;
  bool corruptNext_ = false;
  std::uint32_t sequence_ = 0;
  std::deque<Json::Value> trace_;
};

}  // namespace zsim
