// Bluetooth: the short command set on uid 2 (msg 538 reads, 539 writes) and the adapter and
// device-management set on uid 9.
#include <cstring>
#include <vector>

#include "usbcom/rc8if_linux.h"

namespace NS_USBCOM {

namespace {

// A device reference on the wire: the adapter in value, the 8-byte address as payload.
ConstBytes addressOf(const BtDeviceRef& device) { return ConstBytes(device.address.data(), device.address.size()); }

}  // namespace

bool Rc8IfLinux::BtCmd(const std::string& command) {
  // A C string ends at its first NUL, so a command with one inside would be cut short for a reader
  // that stops there. It is refused before anything is sent.
  if (command.find('\0') != std::string::npos) return false;
  // The terminator travels too, hence size() + 1: a command of 5 characters makes a 6-byte
  // payload, and an empty one still sends a single zero byte.
  return Op(98, {}, ConstBytes(reinterpret_cast<const std::uint8_t*>(command.c_str()), command.size() + 1));
}

bool Rc8IfLinux::BtCtrl(std::uint8_t command, std::uint16_t n) { return Op(99, {command, n}); }
// With an address the call moves to slot 100 and the six bytes travel as payload; n is one byte
// wide here and two in the overload above.
bool Rc8IfLinux::BtCtrl(std::uint8_t command, const Record<6>& address, std::uint8_t n) {
  return Op(100, {command, n}, address);
}
bool Rc8IfLinux::BtSetExtInfo(const Record<43>& info) { return Op(101, {}, info); }

bool Rc8IfLinux::BtGet(const Record<6>& address, Record<44>& info) {
  // Cleared up front, so a failed call leaves none of the record's earlier contents to be taken
  // for an answer.
  info.fill(0);
  return Op(102, {}, address, info);
}
// Asks by item number instead of by address. The type of the first argument picks the overload,
// and the record size goes with it: 353 bytes here, 44 for an address.
bool Rc8IfLinux::BtGet(std::uint32_t item, Record<353>& info) {
  info.fill(0);
  return Op(103, {item}, {}, info);
}
bool Rc8IfLinux::BtGetExtInfo(const Record<6>& address, Record<43>& info) {
  info.fill(0);
  return Op(104, {}, address, info);
}

bool Rc8IfLinux::BtSetSetting(std::uint8_t setting, std::uint8_t n) { return Op(106, {setting, n}); }
bool Rc8IfLinux::BtGetSetting(std::uint8_t setting, bool& on) { return OpOut(107, on, {setting}); }
bool Rc8IfLinux::BtGetfeatures(Record<8>& features) { return Op(108, {}, {}, features); }

// The flag becomes the second argument as a number: switching adapter 2 on sends {2, 1}, switching
// it off {2, 0}.
bool Rc8IfLinux::BtSetPower(std::uint32_t adapter, bool on) { return Op(146, {adapter, on ? 1u : 0u}); }
bool Rc8IfLinux::BtSetName(std::uint32_t adapter, const Record<80>& name) { return Op(147, {adapter}, name); }
bool Rc8IfLinux::BtGetProperty(std::uint32_t adapter, Record<126>& property) {
  // The reply lands in a local first, so a failed read leaves the caller's property as it was,
  // unlike the BtGet overloads, which clear theirs.
  Record<126> reply{};
  if (!Op(148, {adapter}, {}, reply)) return false;
  property = reply;
  return true;
}
bool Rc8IfLinux::BtGetPairedDeviceSum(std::uint32_t adapter, std::int32_t& sum) { return OpOut(149, sum, {adapter}); }
// The size of devices is the caller's choice, and no filled length comes back from here.
bool Rc8IfLinux::BtGetPairedDevices(std::uint32_t adapter, Bytes devices) { return Op(150, {adapter}, {}, devices); }
bool Rc8IfLinux::BtScanDevice(std::uint32_t adapter, bool on) { return Op(151, {adapter, on ? 1u : 0u}); }
bool Rc8IfLinux::BtDevIsPaired(BtDeviceRef device) { return Op(152, {device.adapter}, addressOf(device)); }
bool Rc8IfLinux::BtDevPair(BtDeviceRef device) { return Op(153, {device.adapter}, addressOf(device)); }
bool Rc8IfLinux::BtDevUnpair(BtDeviceRef device) { return Op(154, {device.adapter}, addressOf(device)); }
bool Rc8IfLinux::BtDevDelete(BtDeviceRef device) { return Op(155, {device.adapter}, addressOf(device)); }
bool Rc8IfLinux::BtDevIsConnected(BtDeviceRef device) { return Op(156, {device.adapter}, addressOf(device)); }
bool Rc8IfLinux::BtDevGetAddr(std::uint32_t index, Record<56>& record) {
  // The record is both question and answer: its current bytes go out as payload. The reply starts
  // as a copy of it, so bytes the exchange does not write keep the caller's values, and a failure
  // leaves the record untouched.
  Record<56> reply = record;
  if (!Op(157, {index}, record, reply)) return false;
  record = reply;
  return true;
}
bool Rc8IfLinux::BtDevSetAlias(std::uint32_t adapter, const Record<88>& alias) { return Op(158, {adapter}, alias); }
bool Rc8IfLinux::BtDevGetProperty(BtDeviceRef device, Record<336>& property) {
  // The caller's own 336 bytes serve as the reply buffer here, so do not count on them being
  // unchanged after a failure.
  return Op(159, {device.adapter}, addressOf(device), property);
}
bool Rc8IfLinux::BtDevIsQuorvaneDevice(BtDeviceRef device) { return Op(160, {device.adapter}, addressOf(device)); }
bool Rc8IfLinux::BtRegisterStart(std::uint32_t adapter, const Record<56>& record) { return Op(161, {adapter}, record); }
bool Rc8IfLinux::BtRegisterStart2(std::uint32_t adapter, const Record<162>& record) {
  return Op(162, {adapter}, record);
}
bool Rc8IfLinux::BtRegisterStop(BtDeviceRef device) { return Op(163, {device.adapter}, addressOf(device)); }
bool Rc8IfLinux::BtGenGetServiceSum(BtDeviceRef device, std::int32_t& sum) {
  return OpOut(164, sum, {device.adapter}, addressOf(device));
}
bool Rc8IfLinux::BtGenGetServices(BtDeviceRef device, Bytes services) {
  return Op(165, {device.adapter}, addressOf(device), services);
}
bool Rc8IfLinux::BtGenGetPropertyHandles(std::uint32_t adapter, const Record<18>& query, Bytes handles) {
  return Op(166, {adapter}, query, handles);
}
bool Rc8IfLinux::BtGenGetProperty(std::uint32_t adapter, const Record<20>& query, Record<432>& property) {
  return Op(167, {adapter}, query, property);
}
bool Rc8IfLinux::BtGenGetPropertyEnumItem(std::uint32_t adapter, const Record<20>& query, Bytes items) {
  return Op(168, {adapter}, query, items);
}
// Takes the same 305-byte record type as BtGenSetProperty, so one record can be checked here and
// then handed over to be set.
bool Rc8IfLinux::BtGenIsValidValue(std::uint32_t adapter, const Record<305>& value) {
  return Op(169, {adapter}, value);
}
bool Rc8IfLinux::BtGenSetProperty(std::uint32_t adapter, const Record<305>& value) { return Op(170, {adapter}, value); }
bool Rc8IfLinux::BtGenSetPropertyNotify(std::uint32_t adapter, const Record<29>& notify) {
  return Op(171, {adapter}, notify);
}
bool Rc8IfLinux::BtGetAllowMatchMax(std::uint32_t adapter, std::uint32_t& max) { return OpOut(172, max, {adapter}); }

bool Rc8IfLinux::BtGetAdapterStatus(std::uint32_t adapter, std::int32_t& status) {
  if (!channel_) return Op(173, {adapter});  // the null-channel line; nothing written
  if (!OpOut(173, status, {adapter})) {
    // Marks a failed exchange over an existing channel. Without a channel the caller's old number
    // stays in status, so the return value has to be looked at first.
    status = -1;
    return false;
  }
  return true;
}

bool Rc8IfLinux::BtAuthTest(const Record<256>& record) { return Op(391, {}, record); }
bool Rc8IfLinux::GetBtStatus(std::uint32_t item, std::uint32_t& status) { return OpOut(420, status, {item}); }

}  // namespace NS_USBCOM
