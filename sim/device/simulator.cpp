/*
 * Turns control commands into a simulated USB device: a set of named HID ports, an optional drive
 * written into a folder, and the two protocol objects behind the ports. Reports from the host go
 * from a port's callback to link_ or rc8_, and their output comes back through sendOnLink or
 * sendOn, which look the port up by name at that moment. An empty ports_ means unplugged, and
 * plug() refuses to run unless it is. plug() also remembers what it last brought up, so a glitch
 * can repeat it from a timer.
 */
#include "simulator.h"

#include <cstdio>
#include <set>

#include "gadget/usbhdr.h"
#include "platform/device_ids.h"
#include "platform/sim/hid_sim_layout.h"
#include "wire_util.h"

namespace zsim {
namespace {

constexpr std::size_t kMaxInterfaces = 8;
constexpr int kMaxGlitchMs = 600000;
constexpr const char* kDefaultSerial = "ZB2026A0000001";

// An optional integer field within [min, max]; false with `why` set when present and unusable.
bool intField(const Json::Value& object, const char* key, long min, long max, long& out, std::string& why) {
  // An absent field counts as success and leaves out as it was, so the caller's initial value is
  // the default.
  if (!object.isMember(key)) return true;
  const Json::Value& value = object[key];
  if (!value.isIntegral() || value.asInt64() < min || value.asInt64() > max) {
    why = std::string("\"") + key + "\" must be an integer from " + std::to_string(min) + " to " + std::to_string(max);
    return false;
  }
  out = static_cast<long>(value.asInt64());
  return true;
}

bool parseInterface(const Json::Value& spec, Simulator::Interface& out, std::string& why) {
  if (!spec.isObject()) {
    why = "an interface must be an object";
    return false;
  }
  // Starts from the link interface, so a spec gives only what differs from it. out is written at
  // the very end and stays untouched when a field is refused.
  Simulator::Interface interface = Simulator::linkInterface();
  if (spec.isMember("name")) {
    if (!spec["name"].isString() || !platform::hid::sim_layout::isValidName(spec["name"].asString())) {
      why = "bad interface name";
      return false;
    }
    interface.name = spec["name"].asString();
  }
  if (spec.isMember("serial")) {
    // A serial that is no string becomes a line break, which the check below refuses, so both
    // cases share one error.
    const std::string serial = spec["serial"].isString() ? spec["serial"].asString() : std::string("\n");
    if (serial.size() > 512 || serial.find_first_of("\r\n") != std::string::npos) {
      why = "bad serial";
      return false;
    }
    interface.info.serial = serial;
  }
  platform::hid::DeviceInfo& info = interface.info;
  // Wide copies let intField test the range before anything is narrowed; seeded with the link's
  // values, they keep those for absent fields.
  long vendor = info.vendorId, product = info.productId, page = info.usagePage, usage = info.usage;
  long input = info.inputReportLength, output = info.outputReportLength, feature = info.featureReportLength;
  long number = info.interfaceNumber;
  if (!intField(spec, "vendor", 0, 0xFFFF, vendor, why) || !intField(spec, "product", 0, 0xFFFF, product, why) ||
      !intField(spec, "usage_page", 0, 0xFFFF, page, why) || !intField(spec, "usage", 0, 0xFFFF, usage, why) ||
      !intField(spec, "input_length", 0, 65536, input, why) || !intField(spec, "output_length", 0, 65536, output, why) ||
      !intField(spec, "feature_length", 0, 65536, feature, why) || !intField(spec, "interface", -1, 255, number, why)) {
    return false;
  }
  info.vendorId = static_cast<std::uint16_t>(vendor);
  info.productId = static_cast<std::uint16_t>(product);
  info.usagePage = static_cast<std::uint16_t>(page);
  info.usage = static_cast<std::uint16_t>(usage);
  info.inputReportLength = static_cast<int>(input);
  info.outputReportLength = static_cast<int>(output);
  info.featureReportLength = static_cast<int>(feature);
  info.interfaceNumber = static_cast<int>(number);
  out = std::move(interface);
  return true;
}

// Builds each byte from two digits, high one first: "1a" gives 1, then 1 * 16 + 10 = 26. Empty
// text succeeds with no bytes. On a bad digit out already holds the bytes before it, so callers
// must drop it when this returns false.
bool parseHex(const std::string& text, Bytes& out) {
  if (text.size() % 2 != 0) return false;
  out.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    for (std::size_t j = i; j < i + 2; ++j) {
      const char c = text[j];
      value <<= 4;
      if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
      else return false;
    }
    out.push_back(static_cast<std::uint8_t>(value));
  }
  return true;
}

}  // namespace

// Both callbacks look for their port when a report is sent, not now, because ports come and go
// with plug and unplug while link_ and rc8_ live as long as the simulator.
Simulator::Simulator(EventLoop& loop, std::string folder)
    : loop_(loop), folder_(std::move(folder)),
      link_(loop, ZRB_USB_LINK_REPORT_LENGTH, [this](const Bytes& report) { return sendOnLink(report); }),
      rc8_(loop, [this](const Bytes& report) { return sendOn(kRc8Interface, report); }) {}

// The replug timer goes first because its callback uses this object. The ports are dropped here in
// the body, while link_ and rc8_ still exist; left to member destruction they would outlive both,
// since they are declared earlier, and their callbacks call into them.
Simulator::~Simulator() {
  cancelReplug();
  unplug();
}

Simulator::Interface Simulator::linkInterface() {
  Interface link;
  link.name = kLinkInterface;
  link.info.vendorId = device_ids::kVendorId;
  link.info.productId = device_ids::kMainProductId;
  link.info.serial = kDefaultSerial;
  link.info.manufacturer = device_ids::kManufacturer;
  link.info.product = device_ids::kProductName;
  link.info.usagePage = ZRB_USB_LINK_USAGE_PAGE;
  link.info.usage = 1;
  link.info.inputReportLength = ZRB_USB_LINK_REPORT_LENGTH;
  link.info.outputReportLength = ZRB_USB_LINK_REPORT_LENGTH;
  link.info.featureReportLength = 0;
  link.info.interfaceNumber = 0;
  return link;
}

std::vector<Simulator::Interface> Simulator::defaultInterfaces() {
  Interface control;
  control.name = kRc8Interface;
  control.info = Rc8Device::interfaceInfo();
  return {linkInterface(), control};
}

// Brings up the ports one by one, then the drive, and rolls back through unplug() at the first
// failure, so the device is either whole or absent. An interface named neither link nor rc8 gets a
// port with empty callbacks.
std::string Simulator::plug(const std::vector<Interface>& interfaces, const std::optional<VolumeSpec>& volume) {
  if (!ports_.empty()) return "already plugged";
  if (interfaces.empty()) return "no interfaces";
  link_.reset();  // a device that powers up starts its sequence again
  for (const Interface& interface : interfaces) {
    HidPort::Callbacks callbacks;
    if (interface.name == kLinkInterface) {
      callbacks.report = [this](const Bytes& report) { link_.onReport(report); };
    } else if (interface.name == kRc8Interface) {
      // Copied by value because the connected callback can run long after the caller's interface
      // list is gone. The reset is done now and again on each connected callback, so no
      // half-assembled message or open transfer carries over to a new connection.
      const int length = interface.info.inputReportLength;
      rc8_.reset(length);
      callbacks.report = [this](const Bytes& report) { rc8_.onReport(report); };
      callbacks.connected = [this, length] { rc8_.reset(length); };
    }
    // Stored before plug() is called on it, so that unplug() also takes down a port that failed
    // halfway.
    ports_.push_back(std::make_unique<HidPort>(loop_, folder_, interface.name, interface.info, callbacks));
    const std::string problem = ports_.back()->plug();
    if (!problem.empty()) {
      unplug();
      return problem;
    }
  }
  if (volume) {
    const Interface* usb = &interfaces.front();
    for (const Interface& interface : interfaces) {
      if (interface.name == kLinkInterface) usb = &interface;
    }
    const std::string problem = writeVolume(folder_, *volume, usb->info.vendorId, usb->info.productId,
                                            volume->serial.value_or(usb->info.serial));
    if (!problem.empty()) {
      unplug();
      return problem;
    }
    // Set after the write succeeded, because unplug() removes a drive only when a name is held
    // here.
    volumeName_ = volume->name;
  }
  // Recorded on success alone, so a failed plug leaves the last working set for glitch to repeat.
  lastPlugged_ = interfaces;
  lastVolume_ = volume;
  return {};
}

// Can be called when nothing is plugged, and plug() relies on it as its rollback. It leaves a
// pending replug running, so callers that want the device to stay away cancel that first.
void Simulator::unplug() {
  if (volumeName_) removeVolume(folder_, *volumeName_);
  volumeName_.reset();
  // Sockets go before descriptors (HidPort::unplug), and each port in turn.
  ports_.clear();
}

std::size_t Simulator::linkBacklog() const {
  for (const auto& port : ports_) {
    if (port->name() == kLinkInterface) return port->queued();
  }
  return 0;
}

bool Simulator::sendOnLink(const Bytes& report) {
  for (const auto& port : ports_) {
    if (port->name() == kLinkInterface) return port->send(report);
  }
  return false;
}

bool Simulator::sendOn(const std::string& name, const Bytes& report) {
  for (const auto& port : ports_) {
    if (port->name() == name) return port->send(report);
  }
  return false;
}

void Simulator::cancelReplug() {
  if (replug_) loop_.cancel(*replug_);
  replug_.reset();
}

void Simulator::addCommands(ControlServer& control) {
  // Takes in reports already waiting at the ports before a command runs, so the command acts on a
  // state that includes what the host sent earlier.
  control.setBeforeCommand([this] {
    for (const auto& port : ports_) port->takeWaitingReports();
  });
  control.add("plug", [this](const Json::Value& request) { return onPlug(request); });
  rc8_.addCommands(control);
  control.add("unplug", [this](const Json::Value&) {
    // Without this a pending glitch would bring the device back after the unplug.
    cancelReplug();
    unplug();
    return Json::Value(Json::objectValue);
  });
  control.add("glitch", [this](const Json::Value& request) { return onGlitch(request); });
  control.add("drop", [this](const Json::Value& request) {
    long type = -1, count = -1;
    std::string why;
    if (!request.isMember("type")) return errorReply("\"type\" is missing");
    if (!intField(request, "type", 0, USBHDR_MAX_TYPE, type, why) || !intField(request, "count", -1, 1000000, count, why)) {
      return errorReply(why);
    }
    link_.dropAnswers(static_cast<int>(type), static_cast<int>(count));
    return Json::Value(Json::objectValue);
  });
  control.add("delay", [this](const Json::Value& request) {
    long type = -1, ms = 0;
    std::string why;
    if (!request.isMember("type") || !request.isMember("ms")) return errorReply("\"type\" and \"ms\" are needed");
    if (!intField(request, "type", 0, USBHDR_MAX_TYPE, type, why) || !intField(request, "ms", 0, kMaxGlitchMs, ms, why)) {
      return errorReply(why);
    }
    link_.delayAnswers(static_cast<int>(type), static_cast<int>(ms));
    return Json::Value(Json::objectValue);
  });
  control.add("corrupt", [this](const Json::Value&) {
    link_.corruptNextFrame();
    return Json::Value(Json::objectValue);
  });
  control.add("skip", [this](const Json::Value& request) {
    long count = 1;
    std::string why;
    if (!intField(request, "count", 1, 65535, count, why)) return errorReply(why);
    link_.skipSequence(static_cast<std::uint32_t>(count));
    return Json::Value(Json::objectValue);
  });
  control.add("inject", [this](const Json::Value& request) { return onInject(request); });
  control.add("status", [this](const Json::Value&) {
    Json::Value reply;
    reply["plugged"] = !ports_.empty();
    reply["interfaces"] = Json::Value(Json::arrayValue);
    for (const auto& port : ports_) {
      Json::Value entry;
      entry["name"] = port->name();
      entry["connected"] = port->connected();
      reply["interfaces"].append(entry);
    }
    return reply;
  });
  control.add("trace", [this](const Json::Value& request) {
    Json::Value reply;
    reply["frames"] = link_.trace(request.get("clear", false).asBool());
    return reply;
  });
}

// Checks the whole request before it changes anything, so a refused field leaves the plugged
// device and a pending replug as they were.
Json::Value Simulator::onPlug(const Json::Value& request) {
  std::vector<Interface> interfaces;
  if (request.isMember("rc8") && !request["rc8"].isBool()) return errorReply("\"rc8\" must be true or false");
  const bool withRc8 = request.get("rc8", true).asBool();
  if (request.isMember("interfaces")) {
    if (request.isMember("rc8")) return errorReply("\"rc8\" goes only without \"interfaces\"");
    const Json::Value& list = request["interfaces"];
    if (!list.isArray() || list.empty() || list.size() > kMaxInterfaces) {
      return errorReply("\"interfaces\" must list 1 to " + std::to_string(kMaxInterfaces) + " interfaces");
    }
    std::set<std::string> names;
    for (const Json::Value& spec : list) {
      Interface interface;
      std::string why;
      if (!parseInterface(spec, interface, why)) return errorReply(why);
      // Names must differ because sendOn stops at the first port with a matching name, and a
      // second one would never be sent to.
      if (!names.insert(interface.name).second) return errorReply("interface " + interface.name + " named twice");
      interfaces.push_back(std::move(interface));
    }
  } else if (withRc8) {
    interfaces = defaultInterfaces();
  } else {
    interfaces = {linkInterface()};
  }
  // Starts as the default drive, not as an empty optional, which plug() would take as no drive.
  std::optional<VolumeSpec> volume = VolumeSpec();
  if (request.isMember("volume")) {
    std::string why;
    if (!parseVolume(request["volume"], volume, why)) return errorReply(why);
  }
  // A plug during a glitch's gap replaces the replug; otherwise the timer would fire later and
  // fail with "already plugged".
  cancelReplug();
  const std::string problem = plug(interfaces, volume);
  return problem.empty() ? Json::Value(Json::objectValue) : errorReply(problem);
}

Json::Value Simulator::onGlitch(const Json::Value& request) {
  long ms = -1;
  std::string why;
  if (!request.isMember("ms")) return errorReply("\"ms\" is missing");
  if (!intField(request, "ms", 0, kMaxGlitchMs, ms, why)) return errorReply(why);
  // Taken as copies, since plug() assigns to lastPlugged_ and lastVolume_. Before any successful
  // plug the shipped set is used, so a glitch then brings the device up for the first time.
  std::vector<Interface> interfaces = lastPlugged_.empty() ? defaultInterfaces() : lastPlugged_;
  std::optional<VolumeSpec> volume = lastVolume_;
  // A second glitch inside the gap drops the first timer and starts its own wait: with 500 ms,
  // then 500 ms again at 300, the device returns at 800.
  cancelReplug();
  unplug();
  replug_ = loop_.after(static_cast<int>(ms), [this, interfaces, volume] {
    replug_.reset();
    const std::string problem = plug(interfaces, volume);
    // The command has already been answered, so a failure can only be reported here.
    if (!problem.empty()) std::fprintf(stderr, "zorbelle-sim: replug after glitch failed: %s\n", problem.c_str());
  });
  return Json::Value(Json::objectValue);
}

Json::Value Simulator::onInject(const Json::Value& request) {
  long type = -1, sid = 0, flags = 0, handle = 0;
  std::string why;
  if (!request.isMember("type")) return errorReply("\"type\" is missing");
  if (!intField(request, "type", 0, USBHDR_MAX_TYPE, type, why) || !intField(request, "sid", 0, 0xFFFF, sid, why) ||
      !intField(request, "flags", 0, 0xFFFF, flags, why) || !intField(request, "handle", 0, 0xFFFFFFFFL, handle, why)) {
    return errorReply(why);
  }
  Message message;
  message.type = static_cast<std::uint8_t>(type);
  message.sid = static_cast<std::uint16_t>(sid);
  message.flags = static_cast<std::uint16_t>(flags);
  message.handle = static_cast<std::uint32_t>(handle);
  if (request.isMember("payload")) {
    if (!request["payload"].isString() || !parseHex(request["payload"].asString(), message.payload)) {
      return errorReply("\"payload\" must be hexadecimal text");
    }
    if (message.payload.size() > FrameLink::kMaxMessage) return errorReply("payload too long");
  }
  link_.send(message);
  return Json::Value(Json::objectValue);
}

}  // namespace zsim
