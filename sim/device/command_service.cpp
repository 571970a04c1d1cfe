/*
 * Plays the device side of a set of host messages: it records what the host sets and answers what
 * the host asks from state held in memory. Messages come in through a handler on the link service,
 * and three control commands work on the same state from the other side. The "device" command sets
 * some of the answers and reports what the host has done, while "devd" and "shell" store the
 * replies that later host requests look up by text. Both registrations capture this object, so it
 * has to outlive their use.
 */
#include "command_service.h"

#include <algorithm>
#include <cstring>

#include "gadget/usbhdr.h"
#include "wire_util.h"

namespace zsim {
namespace {

// Size of the zero-filled answer buffer; the last field written into it is the word at offset 200.
constexpr std::size_t kAnswer = 264;

// A text field of the host's payload, up to its first 0 byte, bounded by the field and the payload.
std::string textAt(const Bytes& data, std::size_t offset, std::size_t field) {
  // A payload too short to reach the field gives an empty text instead of a read past the end.
  if (data.size() <= offset) return {};
  // With a 10-byte payload, offset 4 and a field of 64, the end is min(10, 68) = 10, so six bytes
  // at most are read. A text with no 0 byte fills the whole range.
  const std::size_t end = std::min(data.size(), offset + field);
  const auto first = data.begin() + static_cast<long>(offset);
  return std::string(first, std::find(first, data.begin() + static_cast<long>(end), 0));
}

// The field is cleared first and at most field - 1 bytes are copied, so the text always ends in a
// 0 byte; a 128-byte field holds 127. The caller must make sure the buffer reaches offset + field.
void putText(Bytes& data, std::size_t offset, std::size_t field, const std::string& text) {
  std::fill(data.begin() + static_cast<long>(offset), data.begin() + static_cast<long>(offset + field), 0);
  std::memcpy(data.data() + offset, text.data(), std::min(field - 1, text.size()));
}

// Takes exactly two digits a byte, in either case. A bad digit can leave the output partly
// written, so callers pass a copy and keep it only on success.
bool parseHex(const Json::Value& value, std::size_t size, Bytes& out) {
  if (!value.isString() || value.asString().size() != size * 2) return false;
  const std::string text = value.asString();
  out.assign(size, 0);
  for (std::size_t i = 0; i < size; ++i) {
    int byte = 0;
    for (int j = 0; j < 2; ++j) {
      const char c = text[2 * i + j];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return false;
      // The high digit comes first: "3f" gives 3, then 3 x 16 + 15 = 63.
      byte = byte * 16 + digit;
    }
    out[i] = static_cast<std::uint8_t>(byte);
  }
  return true;
}

bool wordField(const Json::Value& object, const char* key, std::uint32_t& out, std::string& why) {
  // An absent key counts as success and leaves the output alone, so the caller's starting value
  // acts as the default.
  if (!object.isMember(key)) return true;
  const Json::Value& value = object[key];
  if (!value.isIntegral() || value.asInt64() < -0x80000000LL || value.asInt64() > 0xFFFFFFFFLL) {
    why = std::string("\"") + key + "\" must be a 32-bit integer";
    return false;
  }
  // Signed and unsigned spellings end in the same word: -1 and 4294967295 are both stored as
  // 0xFFFFFFFF.
  out = static_cast<std::uint32_t>(value.asInt64());
  return true;
}

}  // namespace

CommandService::CommandService(LinkService& service) : service_(service) {
  service_.addHandler([this](const Message& message) { return onMessage(message); });
}

void CommandService::addCommands(ControlServer& control) {
  control.add("device", [this](const Json::Value& request) { return onDevice(request); });
  control.add("devd", [this](const Json::Value& request) { return onDevd(request); });
  control.add("shell", [this](const Json::Value& request) { return onShell(request); });
}

// True means the message was taken, false that its type has no case here. Some types are only
// recorded and get no answer.
bool CommandService::onMessage(const Message& message) {
  const Bytes& in = message.payload;
  Bytes out(kAnswer, 0);
  if (message.type == USBHDR_RAWDATA && (message.flags & USBHDR_FLAG_LOOP)) {
    // Loop frames are not part of the checked stream: echoed without checks, so the link's
    // sequence is not advanced.
    Message echo;
    echo.type = USBHDR_RAWDATA;
    echo.sid = message.sid;
    echo.flags = USBHDR_FLAG_LOOP;
    echo.handle = message.handle;
    echo.payload = in;
    service_.link().send(echo);
    return true;
  }
  switch (message.type) {
    case USBHDR_LEDSET:
      leds_[wordAt(in, 4)] = Led{wordAt(in, 8), wordAt(in, 12), wordAt(in, 16)};
      // Beyond the cap the history keeps its oldest entries and drops new ones, while the current
      // state above is still updated.
      if (ledSets_.size() < kMaxLedSets) ledSets_.push_back({wordAt(in, 4), leds_[wordAt(in, 4)]});
      return true;
    case USBHDR_LEDGET: {
      const std::uint32_t led = wordAt(in, 4);
      // The lookup checks first because operator[] would insert an entry, and a mere read would
      // then show up among the LEDs that "device" reports.
      const Led state = leds_.count(led) ? leds_[led] : Led{};
      putWord(out, 4, led);
      putWord(out, 8, state.mode);
      putWord(out, 12, state.value);
      putWord(out, 16, state.value2);
      service_.answer(message, std::move(out));
      return true;
    }
    case USBHDR_UPGRADE:
      upgrades_.push_back(textAt(in, 0, 64));
      return true;
    case 52:  // upgrade check
      putWord(out, 132, upgradeCheck_);
      service_.answer(message, std::move(out));
      return true;
    case 45:  // error flag
      putWord(out, 124, errflag_);
      service_.answer(message, std::move(out));
      return true;
    case USBHDR_DEVDINFO: {
      const auto found = daemon_.find(textAt(in, 0, 64));
      putText(out, 72, 128, found == daemon_.end() ? std::string() : found->second.value);
      // An unknown key is answered with an empty text and 0xFFFFFFFF, which is -1 when read as
      // signed.
      putWord(out, 200, found == daemon_.end() ? 0xFFFFFFFFu : static_cast<std::uint32_t>(found->second.retval));
      service_.answer(message, std::move(out));
      return true;
    }
    case 47:  // environment set
      // The key joins the leading word and the name, so one name under two such words holds two
      // separate values.
      env_[{wordAt(in, 0), textAt(in, 4, 64)}] = textAt(in, 68, 128);
      return true;
    case 48: {  // environment get
      const auto found = env_.find({wordAt(in, 0), textAt(in, 4, 64)});
      // The value goes at offset 68, where the set message carries it; a variable that was never
      // set reads as empty text.
      putText(out, 68, 128, found == env_.end() ? std::string() : found->second);
      service_.answer(message, std::move(out));
      return true;
    }
    case USBHDR_REBOOT:
      // Only noted for the "device" reply; none of the stored state is reset.
      reboots_.push_back(wordAt(in, 0));
      return true;
    case 46:
      ++factoryResets_;
      return true;
    case USBHDR_SYSSET:
      sysset_.push_back(wordAt(in, 0));
      return true;
    case 40:
      // The bytes go to the front of the answer and the rest stays 0. A replacement set through
      // "device" is always 112 bytes, well inside the buffer.
      std::copy(wifiInfo_.begin(), wifiInfo_.end(), out.begin());
      service_.answer(message, std::move(out));
      return true;
    case 41:
    case 42:
      // Type 41 is listed as 1 and type 42 as 0, in order of arrival; both are answered with four
      // 0 bytes.
      wifi_.push_back(message.type == 41 ? 1 : 0);
      service_.answer(message, Bytes(4, 0));
      return true;
    case 43:
      service_.answer(message, wifiDiag_);
      return true;
    case 50:
      byod_.push_back(wordAt(in, 0));
      return true;
    case 51:
      return true;  // the mode goes out as an event when a test sends one
    case USBHDR_SYSCMD: {
      const auto found = shell_.find(textAt(in, 4, 128));
      Message output;
      output.type = kOutputType;
      // The output goes out as a message of its own with a fresh sid, not through the answer call;
      // the handle ties it to the request.
      output.sid = service_.nextSid();
      output.handle = message.handle;
      if (found != shell_.end()) output.payload.assign(found->second.begin(), found->second.end());
      // The closing 0 byte is always sent, so an unknown command yields a payload of that single
      // byte.
      output.payload.push_back(0);
      service_.link().send(output);
      return true;
    }
    default:
      return false;
  }
}

Json::Value CommandService::onDevice(const Json::Value& request) {
  std::string why;
  // New values are gathered in copies and stored only after every field has passed, so a rejected
  // request changes nothing.
  std::uint32_t errflag = errflag_, check = upgradeCheck_;
  if (!wordField(request, "errflag", errflag, why) || !wordField(request, "upgrade_check", check, why)) return errorReply(why);
  Bytes info = wifiInfo_, diag = wifiDiag_;
  if (request.isMember("wifi_info") && !parseHex(request["wifi_info"], 112, info)) {
    return errorReply("\"wifi_info\" must be 112 bytes of hex");
  }
  if (request.isMember("wifi_diag") && !parseHex(request["wifi_diag"], 264, diag)) {
    return errorReply("\"wifi_diag\" must be 264 bytes of hex");
  }
  errflag_ = errflag;
  upgradeCheck_ = check;
  wifiInfo_ = info;
  wifiDiag_ = diag;

  // The reply is built after the new values are stored. A request with no fields is therefore a
  // plain read.
  Json::Value reply;
  reply["leds"] = Json::Value(Json::arrayValue);
  for (const auto& [led, state] : leds_) {
    Json::Value entry;
    entry["led"] = led;
    entry["mode"] = state.mode;
    entry["value"] = state.value;
    entry["value2"] = state.value2;
    reply["leds"].append(entry);
  }
  reply["led_sets"] = Json::Value(Json::arrayValue);
  for (const auto& [led, state] : ledSets_) {
    Json::Value entry;
    entry["led"] = led;
    entry["mode"] = state.mode;
    entry["value"] = state.value;
    entry["value2"] = state.value2;
    reply["led_sets"].append(entry);
  }
  // The list is cleared only after it has been copied into the reply, so the caller still receives
  // the entries it discards.
  if (request.get("clear_led_sets", false).asBool()) ledSets_.clear();
  reply["env"] = Json::Value(Json::arrayValue);
  for (const auto& [key, value] : env_) {
    Json::Value entry;
    entry["type"] = key.first;
    entry["name"] = key.second;
    entry["value"] = value;
    reply["env"].append(entry);
  }
  const auto list = [](const auto& values) {
    Json::Value out(Json::arrayValue);
    for (const auto& value : values) out.append(value);
    return out;
  };
  reply["upgrades"] = list(upgrades_);
  reply["reboots"] = list(reboots_);
  reply["byod"] = list(byod_);
  reply["sysset"] = list(sysset_);
  reply["wifi"] = list(wifi_);
  reply["factory_resets"] = factoryResets_;
  return reply;
}

Json::Value CommandService::onDevd(const Json::Value& request) {
  // The limit of 63 leaves room for the closing 0 byte in the 64-byte field the host's request
  // carries.
  if (!request["key"].isString() || request["key"].asString().empty() || request["key"].asString().size() > 63) {
    return errorReply("\"key\" must be a text of 1 to 63 bytes");
  }
  // Starting from a fresh entry means a repeated key is replaced, not merged: leaving out "value"
  // or "retval" does not keep the earlier one.
  Daemon entry;
  if (request.isMember("value")) {
    if (!request["value"].isString() || request["value"].asString().size() > 127) {
      return errorReply("\"value\" must be a text of at most 127 bytes");
    }
    entry.value = request["value"].asString();
  }
  std::string why;
  std::uint32_t retval = 0;
  if (!wordField(request, "retval", retval, why)) return errorReply(why);
  // The sign survives the trip through the unsigned word: -5 becomes 0xFFFFFFFB and then -5 again.
  entry.retval = static_cast<std::int32_t>(retval);
  daemon_[request["key"].asString()] = entry;
  return Json::Value(Json::objectValue);
}

Json::Value CommandService::onShell(const Json::Value& request) {
  if (!request["command"].isString() || request["command"].asString().empty() ||
      request["command"].asString().size() > 127) {
    return errorReply("\"command\" must be a text of 1 to 127 bytes");
  }
  // The output is required but may be empty. The host's command text must match the stored one
  // exactly, and storing it again replaces the output.
  if (!request["output"].isString() || request["output"].asString().size() > kMaxOutput) {
    return errorReply("\"output\" must be a text of at most 1 MiB");
  }
  shell_[request["command"].asString()] = request["output"].asString();
  return Json::Value(Json::objectValue);
}

}  // namespace zsim
