/*
 * Plays the device's side of the link protocol over a FrameLink. Host messages arrive through the
 * receiver set in the constructor: two types are answered here from stored state, the rest are
 * offered to the added handlers. Control commands work the other way, either changing what later
 * answers carry or building a message and sending it at once. Both directions share the system
 * information, which fills answers and ready events alike, and one sid counter for messages the
 * device starts.
 */
#include "link_service.h"

#include <algorithm>
#include <cstring>

#include "gadget/usbhdr.h"
#include "wire_util.h"

namespace zsim {
namespace {

// The five 32-bit words at offsets 0 to 16 that begin an event.
constexpr std::size_t kEventFixed = 20;
// Where the last text ends: it starts at 108 and takes 16 bytes.
constexpr std::size_t kReadyLength = 124;
constexpr std::size_t kMaxEventLength = 4096;

// An absent key succeeds and leaves `out` alone, so the caller's starting value is the default.
// Callers start with -1, outside every accepted range, where they must tell "not given" from 0.
bool intField(const Json::Value& object, const char* key, long long min, long long max, long long& out,
              std::string& why) {
  if (!object.isMember(key)) return true;
  const Json::Value& value = object[key];
  if (!value.isIntegral() || value.asInt64() < min || value.asInt64() > max) {
    why = std::string("\"") + key + "\" must be an integer from " + std::to_string(min) + " to " + std::to_string(max);
    return false;
  }
  out = value.asInt64();
  return true;
}

// The limit counts bytes, and an absent key keeps the old text, as in intField.
bool textField(const Json::Value& object, const char* key, std::size_t max, std::string& out, std::string& why) {
  if (!object.isMember(key)) return true;
  if (!object[key].isString() || object[key].asString().size() > max) {
    why = std::string("\"") + key + "\" must be a text of at most " + std::to_string(max) + " bytes";
    return false;
  }
  out = object[key].asString();
  return true;
}

// Clears the whole field first, so a shorter text is followed by zeros. A text as long as its
// field leaves no terminating zero. `data` must already reach offset + field.
void putText(Bytes& data, std::size_t offset, std::size_t field, const std::string& text) {
  std::fill(data.begin() + static_cast<long>(offset), data.begin() + static_cast<long>(offset + field), 0);
  std::memcpy(data.data() + offset, text.data(), std::min(field, text.size()));
}

}  // namespace

// The link keeps a callback holding this object's address, so it must not deliver messages once
// the service is gone.
LinkService::LinkService(FrameLink& link) : link_(link) {
  link_.setReceiver([this](const Message& message) { onMessage(message); });
}

void LinkService::addCommands(ControlServer& control) {
  control.add("sysinfo", [this](const Json::Value& request) { return onSysinfo(request); });
  control.add("event", [this](const Json::Value& request) { return onEvent(request); });
  control.add("message", [this](const Json::Value& request) { return onSendMessage(request); });
}

// Needs a payload of at least 124 bytes; it writes from 24 on and leaves the words before that to
// the caller.
void LinkService::writeInformation(Bytes& payload) const {
  putWord(payload, 24, info_.link);
  putText(payload, 28, 32, info_.hwver);
  putText(payload, 60, 16, info_.swver);
  putText(payload, 76, 16, info_.devip);
  putText(payload, 92, 16, info_.hstip);
  putText(payload, 108, 16, info_.mac);
}

void LinkService::onMessage(const Message& message) {
  // Results are not requests: answering or forwarding one could start an exchange of answers to
  // answers.
  if (message.flags & USBHDR_FLAG_RESULT) return;
  switch (message.type) {
    case USBHDR_SYSINFO: {
      Bytes payload(kAnswerLength, 0);
      putWord(payload, 20, info_.status);
      writeInformation(payload);
      // Only the SYSINFO answer has this word; bytes 124 to 127 before it stay zero.
      putWord(payload, 128, info_.capability);
      // Cut only after every field is written at its fixed offset. A length of 100, for example,
      // ends 8 bytes into the text that starts at 92.
      payload.resize(info_.answerLength);
      answer(message, std::move(payload));
      break;
    }
    case USBHDR_SYSCLR: {
      Bytes payload(4, 0);
      // Echoes the request's first four bytes; a shorter request gets four zeros.
      if (message.payload.size() >= 4) std::copy(message.payload.begin(), message.payload.begin() + 4, payload.begin());
      answer(message, std::move(payload));
      break;
    }
    default:
      // A handler must not add another while this loop runs, since growing the vector can
      // invalidate the iteration.
      for (const Handler& handler : handlers_) {
        if (handler(message)) break;
      }
      break;
  }
}

void LinkService::answer(const Message& request, Bytes payload) {
  Message reply;
  reply.type = request.type;
  reply.sid = request.sid;
  // This flag also subjects the reply to the link's drop and delay rules for its type.
  reply.flags = USBHDR_FLAG_RESULT;
  reply.handle = request.handle;
  reply.payload = std::move(payload);
  link_.send(reply);
}

Json::Value LinkService::onSysinfo(const Json::Value& request) {
  // Edits a copy: the checks below stop at the first bad field, when earlier ones may already be
  // stored, and a refused request must change nothing.
  SystemInfo info = info_;
  std::string why;
  long long link = info.link, capability = info.capability, status = info.status;
  long long length = static_cast<long long>(info.answerLength);
  if (!textField(request, "hwver", 32, info.hwver, why) || !textField(request, "swver", 16, info.swver, why) ||
      !textField(request, "devip", 16, info.devip, why) || !textField(request, "hstip", 16, info.hstip, why) ||
      !textField(request, "mac", 16, info.mac, why) || !intField(request, "link", 0, 0xFFFFFFFFLL, link, why) ||
      !intField(request, "capability", 0, 0xFFFFFFFFLL, capability, why) ||
      !intField(request, "status", 0, 0xFFFFFFFFLL, status, why) ||
      !intField(request, "answer_length", 0, static_cast<long long>(kAnswerLength), length, why)) {
    return errorReply(why);
  }
  info.link = static_cast<std::uint32_t>(link);
  info.capability = static_cast<std::uint32_t>(capability);
  info.status = static_cast<std::uint32_t>(status);
  info.answerLength = static_cast<std::size_t>(length);
  info_ = info;
  return Json::Value(Json::objectValue);
}

Json::Value LinkService::onEvent(const Json::Value& request) {
  if (!request.isMember("id")) return errorReply("\"id\" is missing");
  long long id = 0, size = -1, data1 = 0, data2 = 0, word16 = 0, handle = 0, length = -1;
  std::string why;
  if (!intField(request, "id", 0, 0xFFFFFFFFLL, id, why) || !intField(request, "size", 0, 0xFFFFFFFFLL, size, why) ||
      !intField(request, "data1", 0, 0xFFFFFFFFLL, data1, why) ||
      !intField(request, "data2", 0, 0xFFFFFFFFLL, data2, why) ||
      !intField(request, "word16", 0, 0xFFFFFFFFLL, word16, why) ||
      !intField(request, "handle", 0, 0xFFFFFFFFLL, handle, why) ||
      !intField(request, "length", 0, static_cast<long long>(kMaxEventLength), length, why)) {
    return errorReply(why);
  }
  // With neither length nor size given, id 0 yields 124 for both and another id yields 20.
  if (length < 0) length = id == 0 ? static_cast<long long>(kReadyLength) : static_cast<long long>(kEventFixed);
  // Built at full size, then cut: a short event is the front of a whole one.
  Bytes payload(std::max<std::size_t>(static_cast<std::size_t>(length), kReadyLength), 0);
  putWord(payload, 0, static_cast<std::uint32_t>(id));
  // A given size is sent as it is, even when it disagrees with the bytes that follow.
  putWord(payload, 4, static_cast<std::uint32_t>(size < 0 ? length : size));
  putWord(payload, 8, static_cast<std::uint32_t>(data1));
  putWord(payload, 12, static_cast<std::uint32_t>(data2));
  putWord(payload, 16, static_cast<std::uint32_t>(word16));
  if (id == 0) writeInformation(payload);
  // With id 0 and length 40, the event ends after the first 12 bytes of the text at 28.
  payload.resize(static_cast<std::size_t>(length));
  Message message;
  message.type = USBHDR_EVENT;
  // The 16-bit counter wraps from 65535 to 0.
  message.sid = nextSid_++;
  message.handle = static_cast<std::uint32_t>(handle);
  message.payload = std::move(payload);
  link_.send(message);
  Json::Value reply;
  reply["sid"] = message.sid;
  return reply;
}

Json::Value LinkService::onSendMessage(const Json::Value& request) {
  if (!request.isMember("type")) return errorReply("\"type\" is missing");
  long long type = 0, sid = -1, flags = 0, handle = 0, size = 0, seed = 0, frames = -1;
  std::string why;
  if (!intField(request, "type", 0, USBHDR_MAX_TYPE, type, why) || !intField(request, "sid", 0, 0xFFFF, sid, why) ||
      !intField(request, "flags", 0, 0xFFFF, flags, why) || !intField(request, "handle", 0, 0xFFFFFFFFLL, handle, why) ||
      !intField(request, "size", 0, static_cast<long long>(FrameLink::kMaxMessage), size, why) ||
      !intField(request, "seed", 0, 0xFFFFFFFFLL, seed, why) || !intField(request, "frames", 0, 1000000, frames, why)) {
    return errorReply(why);
  }
  Message message;
  message.type = static_cast<std::uint8_t>(type);
  // A given sid leaves the counter untouched, so it may equal one the counter hands out.
  message.sid = sid < 0 ? nextSid_++ : static_cast<std::uint16_t>(sid);
  message.flags = static_cast<std::uint16_t>(flags);
  message.handle = static_cast<std::uint32_t>(handle);
  message.payload.resize(static_cast<std::size_t>(size));
  for (std::size_t i = 0; i < message.payload.size(); ++i) {
    // Seed 250 gives 250, 1, 8: the sum is cut to its low byte.
    message.payload[i] = patternByte(static_cast<std::uint32_t>(seed), i);
  }
  // Even 0 counts as given here, and this path bypasses the drop and delay rules that send()
  // applies to messages flagged as results.
  if (frames >= 0) {
    link_.sendFrames(message, static_cast<std::size_t>(frames));
  } else {
    link_.send(message);
  }
  Json::Value reply;
  reply["sid"] = message.sid;
  return reply;
}

}  // namespace zsim
