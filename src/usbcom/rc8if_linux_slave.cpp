// Accessories hanging off the device (slave devices: wireless microphones, DECT dongles, attached
// cameras), and the device's own LEDs, batteries and sensors.
#include <algorithm>
#include <vector>

#include "usbcom/rc8if_linux.h"

namespace NS_USBCOM {

namespace {

// Size in bytes of the slave's feature bit set. SlaveGetFeature reads one id per bit, so 64 bytes
// cover the ids 0 to 511.
constexpr int kSlaveFeatureSet = 64;
// A sensor takes eight bytes in the request and eight in the reply, so this limit keeps both
// payloads within kMsgMaxPayload.
constexpr std::size_t kMaxSensors = kMsgMaxPayload / 8;

// Builds the value byte by byte, least significant first, so the result does not depend on the
// host's byte order. The casts come before the shifts because a byte of 0x80 or more shifted by 24
// would not fit a signed int. The bytes 01 02 00 00 give 513.
std::uint32_t getU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void putU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

// The reply lands in a local record first, so a failed call leaves the caller's battery as it was.
bool Rc8IfLinux::GetBattery(Record<14>& battery) {
  Record<14> reply{};
  if (!Op(112, {}, {}, reply)) return false;
  battery = reply;
  return true;
}

// Both arguments go in and out: their values are sent as the request's two parameters and are
// replaced by the reply's two only after the exchange succeeded. The caller has to initialise
// them.
bool Rc8IfLinux::GetBattery(std::uint32_t& value, std::uint32_t& extra) {
  OpCall call = MakeCall({value, extra}, {}, {}, -1);
  if (!Exchange(113, call)) return false;
  value = call.replyValue;
  extra = call.replyExtra;
  return true;
}

bool Rc8IfLinux::GetHeadSetBattery(Record<14>& battery) {
  Record<14> reply{};
  if (!Op(114, {}, {}, reply)) return false;
  battery = reply;
  return true;
}

bool Rc8IfLinux::SetDeviceLedColor(std::uint32_t colour) { return Op(132, {colour}); }
bool Rc8IfLinux::SetDeviceLedEnable(bool on) { return Op(133, {on ? 1u : 0u}); }
bool Rc8IfLinux::SetDeviceLedBlink(const Record<33>& pattern) { return Op(134, {}, pattern); }
bool Rc8IfLinux::SetSlaveLedColor(std::uint32_t slave, std::uint32_t colour) { return Op(139, {slave, colour}); }
bool Rc8IfLinux::SetSlaveLedEnable(std::uint32_t slave, bool on) { return Op(140, {slave, on ? 1u : 0u}); }
bool Rc8IfLinux::SetSlaveLedBlink(std::uint32_t slave, const Record<33>& pattern) { return Op(141, {slave}, pattern); }
bool Rc8IfLinux::GetBaseConnectState(Record<201>& state) { return Op(200, {}, {}, state); }
// The reply is collected in a heap buffer of the record's size and copied over only on success, so
// version keeps its old contents when the call fails.
bool Rc8IfLinux::GetAttachDevVersion(Record<1344>& version) {
  std::vector<std::uint8_t> reply(version.size());
  if (!Op(202, {}, {}, reply)) return false;
  std::copy(reply.begin(), reply.end(), version.begin());
  return true;
}
bool Rc8IfLinux::GetDect(Record<429>& dect) { return Op(321, {}, {}, dect); }
bool Rc8IfLinux::SlaveGetInfo() { return Op(322); }
bool Rc8IfLinux::SlaveGetBatery() { return Op(323); }
bool Rc8IfLinux::SlaveScan(std::uint16_t n) { return Op(324, {n}); }
// The status is input as well as output: the value it holds on entry is sent as the request's
// parameter, so the caller must set it first. SlaveGetDectDongleStatus and GetDeviceSleepSwitch
// work the same way.
bool Rc8IfLinux::SlaveGetScanStatus(std::uint32_t& status) { return OpOut(325, status, {status}); }
bool Rc8IfLinux::SlaveGetDectDongleStatus(std::uint32_t& status) { return OpOut(326, status, {status}); }
bool Rc8IfLinux::SlaveUnRegister(std::uint32_t slave) { return Op(327, {slave}); }
bool Rc8IfLinux::SlaveSearch(std::uint32_t first, std::uint16_t second) { return Op(328, {first, second}); }

// Here the slave comes last in the argument list, unlike in the region calls below. It travels as
// the request's parameter, while the id goes into the payload as four little-endian bytes.
bool Rc8IfLinux::SlaveCameraFollowingShotSetVideoID(std::uint32_t id, std::uint32_t slave) {
  std::uint8_t payload[4];
  putU32(payload, id);
  return Op(331, {slave}, payload);
}
// The id goes into the payload, and the parameter sent with it is whatever value holds on entry.
// The answer then overwrites value, so it needs a defined content before the call.
bool Rc8IfLinux::SlaveCameraFollowingShotGetVideoID(std::uint32_t id, std::uint32_t& value) {
  std::uint8_t payload[4];
  putU32(payload, id);
  return OpOut(332, value, {value}, payload);
}
bool Rc8IfLinux::SlaveCameraFollowingShotSetRoi(std::uint32_t slave, const Record<16>& region) {
  return Op(333, {slave}, region);
}
bool Rc8IfLinux::SlaveCameraFollowingShotGetRoi(std::uint32_t slave, Record<16>& region) {
  return RoundTrip(334, {slave}, region);
}
bool Rc8IfLinux::SlaveCameraSetFps(std::uint32_t slave, std::uint32_t rate) { return Op(356, {slave, rate}); }
bool Rc8IfLinux::SlaveCameraGetFps(std::uint32_t slave, std::int32_t& rate) { return OpOut(357, rate, {slave}); }
bool Rc8IfLinux::SlaveCameraSetOff(std::uint32_t slave, std::uint32_t n, std::uint8_t flag) {
  const std::uint8_t payload[1] = {flag};
  return Op(358, {slave, n}, payload);
}
bool Rc8IfLinux::SlaveCameraSetupOsd(std::uint32_t slave, const Record<172>& osd) { return Op(359, {slave}, osd); }

// Turns the slave's bit set into a list of ids in ascending order. The list is cleared only after
// the exchange succeeded, so a failed call leaves the caller's earlier list in place.
bool Rc8IfLinux::SlaveGetFeature(std::uint32_t slave, FeatureList& features) {
  std::uint8_t set[kSlaveFeatureSet] = {};
  if (!Op(362, {slave}, {}, set)) return false;
  features.clear();
  for (int id = 0; id < kSlaveFeatureSet * 8; ++id) {
    // Bit b of byte n stands for the id 8 * n + b, lowest bit first. A byte 2 of 0x05 has bits 0
    // and 2 set and so adds 16 and 18.
    if (set[id / 8] & (1u << (id % 8))) features.push_back(static_cast<std::uint16_t>(id));
  }
  return true;
}

bool Rc8IfLinux::SlaveCameraSetParam(std::uint32_t slave, ConstBytes param, int timeoutMs) {
  return Op(363, {slave}, param, {}, timeoutMs);
}
bool Rc8IfLinux::SlaveCameraGetParam(std::uint32_t slave, Bytes param, int timeoutMs) {
  return ParamRead(364, {slave}, param, timeoutMs);
}
bool Rc8IfLinux::SlaveReset(std::uint32_t value, std::uint32_t extra) { return Op(365, {value, extra}); }
bool Rc8IfLinux::SlaveCameraSetDetailedPIPParam(std::uint32_t slave, const Record<53>& param) {
  return Op(370, {slave}, param);
}
bool Rc8IfLinux::SlaveCameraSetRatablePIPParam(std::uint32_t slave, const Record<45>& param) {
  return Op(371, {slave}, param);
}
bool Rc8IfLinux::SlaveCameraGetDetailedPIPParam(std::uint32_t slave, Record<53>& param) {
  return RoundTrip(372, {slave}, param);
}
bool Rc8IfLinux::SlaveCameraGetRatablePIPParam(std::uint32_t slave, Record<45>& param) {
  return RoundTrip(373, {slave}, param);
}
// The state is the first parameter and the slave the second, the reverse of the other camera
// operations. Swapping them to match the argument list would change the message.
bool Rc8IfLinux::SlaveCameraSetPrivacyCoverStatus(std::uint32_t slave, std::uint32_t state) {
  return Op(374, {state, slave});
}
bool Rc8IfLinux::SlaveCameraGetPrivacyCoverStatus(std::uint32_t slave) { return Op(375, {slave}); }
bool Rc8IfLinux::SetDeviceSleepSwitch(std::uint32_t n) { return Op(397, {n}); }
bool Rc8IfLinux::GetDeviceSleepSwitch(std::uint32_t& n) { return OpOut(398, n, {n}); }
bool Rc8IfLinux::DeviceLedCtrl(std::uint32_t value, std::uint8_t n) { return Op(415, {value, n}); }

// Asks for several sensors in one exchange. More than kMaxSensors ids are refused before anything
// is sent. Results are appended to values, so a caller that reuses a vector has to clear it, and a
// successful call may add fewer entries than there were ids.
bool Rc8IfLinux::GetDeviceSensorValue(const std::vector<std::uint32_t>& ids, std::vector<SensorValue>& values) {
  if (ids.size() > kMaxSensors) return false;
  // One eight-byte slot per id: the id fills the first four bytes and the other four stay zero.
  // The reply buffer gets the same size, as its slots are eight bytes too.
  std::vector<std::uint8_t> request(ids.size() * 8, 0);
  for (std::size_t i = 0; i < ids.size(); ++i) putU32(request.data() + 8 * i, ids[i]);
  std::vector<std::uint8_t> reply(request.size(), 0);
  OpCall call = MakeCall({static_cast<std::uint32_t>(ids.size())}, request, reply, -1);
  // The reply's value is the number of sensors answered. It is read as signed, so zero and
  // anything from 0x80000000 up are turned down here, before the count is used below.
  call.accept = [](const OpCall& c) { return static_cast<std::int32_t>(c.replyValue) > 0; };
  if (!Exchange(416, call)) return false;
  // The device's count never reaches past what was asked for.
  const std::size_t count = std::min<std::size_t>(call.replyValue, ids.size());
  // Slot i holds two little-endian words, at 8 * i and 8 * i + 4, so slot 1 is read from bytes 8
  // to 15. The capped count keeps these reads inside the reply buffer.
  for (std::size_t i = 0; i < count; ++i)
    values.push_back({getU32(reply.data() + 8 * i), getU32(reply.data() + 8 * i + 4)});
  return true;
}

}  // namespace NS_USBCOM
