// The device's side of the link protocol this far: it answers SYSINFO with its system information
// and SYSCLR, each answer with the request's type and sid and the result flag; and it sends events
// and arbitrary messages when the control socket asks.
//
// Commands:
//   sysinfo  [hwver swver devip hstip mac link capability status answer_length]
//            sets what SYSINFO answers (texts up to their field: hwver 32 bytes, the rest 16;
//            answer_length cuts the answer's payload, 0..264)
//   event    id [size data1 data2 word16 handle length]   sends an EVENT message of `length`
//            payload bytes (default 20; 124 for SYS_READY, which carries the link state and the
//            system information); `size` defaults to the length
//   message  type [sid flags handle size seed frames]   sends `size` bytes of the pattern
//            (seed + 7 * i) & 0xFF as a device message; `frames` sends only its first frames
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <json/value.h>

#include "control.h"
#include "frame_link.h"

namespace zsim {

class LinkService {
 public:
  explicit LinkService(FrameLink& link);
  LinkService(const LinkService&) = delete;
  LinkService& operator=(const LinkService&) = delete;

  void addCommands(ControlServer& control);

  // Further behaviour (commands, files, sockets): each handler is offered the host's messages that
  // this service does not answer itself, in the order added, until one takes it (returns true).
  using Handler = std::function<bool(const Message&)>;
  void addHandler(Handler handler) { handlers_.push_back(std::move(handler)); }

  // Sends `payload` as the answer to `request` (its type and sid, the result flag).
  void answer(const Message& request, Bytes payload);
  FrameLink& link() { return link_; }
  // A sid for a message the device starts.
  std::uint16_t nextSid() { return nextSid_++; }

  // Bytes of a SYSINFO answer (the host's result buffer).
  static constexpr std::size_t kAnswerLength = 264;

  // The pattern byte `index` of a message made by the "message" command.
  static std::uint8_t patternByte(std::uint32_t seed, std::size_t index) {
    return static_cast<std::uint8_t>((seed + 7 * index) & 0xFF);
  }

 private:
  struct SystemInfo {
    std::uint32_t status = 0;
    std::uint32_t link = 1;
    std::string hwver = "3.1.0.2.0.0.7";
    std::string swver = "2.4.17";
    std::string devip = "192.168.77.1";
    std::string hstip = "192.168.77.20";
    std::string mac = "02A1B2C3D4E5";
    std::uint32_t capability = 1;
    std::size_t answerLength = kAnswerLength;
  };

  void onMessage(const Message& message);
  // The link state and the five texts as SYSINFO (at 24 and 28) and SYS_READY carry them.
  void writeInformation(Bytes& payload) const;
  Json::Value onSysinfo(const Json::Value& request);
  Json::Value onEvent(const Json::Value& request);
  Json::Value onSendMessage(const Json::Value& request);

  FrameLink& link_;
  SystemInfo info_;
  std::uint16_t nextSid_ = 1;
  std::vector<Handler> handlers_;
};

}  // namespace zsim
