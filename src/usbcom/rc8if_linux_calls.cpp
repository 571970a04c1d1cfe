// A host softphone's side of the device: call identifiers and state, softphone registration and
// settings, HID modes, busy light, terminal and idle state, the remote menu focus protocol,
// ringtones, contacts and their bulk synchronisation, touch and virtual keys.
#include <cstring>
#include <vector>

#include "usbcom/rc8if_linux.h"
#include "usbcom/trace.h"

namespace NS_USBCOM {

namespace {

// The contact records start here: the header record comes first, then its 16-bit field in bytes
// 132 and 133.
constexpr int kSyncHeader = 134;
constexpr int kContactRecord = 640;

// Writes the low byte first whatever the host's byte order: 258 becomes 02 01 00 00 and -1 becomes
// four FF bytes. The shifts work on the unsigned copy, so a negative value needs no special case.
void putI32(std::uint8_t* p, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}
// Reads the low byte first: 34 12 gives 0x1234. Going byte by byte also allows odd offsets, which
// UpdateSophoneInfo needs.
std::uint16_t getU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

bool Rc8IfLinux::Gettouchkey(std::uint32_t key, Bytes buffer) { return Op(126, {key}, {}, buffer); }
bool Rc8IfLinux::Setmode(std::uint32_t mode) { return Op(127, {mode}); }
bool Rc8IfLinux::SetAuxTravixSwitch(std::uint32_t n) { return Op(142, {n}); }
// n is read as well as written: its value on entry goes out as the argument, so the caller must
// set it first.
bool Rc8IfLinux::GetAuxTravixSwitch(std::uint32_t& n) { return OpOut(143, n, {n}); }

bool Rc8IfLinux::SoftphoneAddIn(std::uint16_t& identifier, std::uint8_t kind, const Record<160>& record) {
  // identifier is sent as the second argument and then receives the answer, so it needs a defined
  // value on entry.
  return OpOut(175, identifier, {kind, identifier}, record);
}

bool Rc8IfLinux::CallAllocCid(std::uint16_t first, std::uint16_t second, Record<4>& cid) {
  Record<4> reply{};
  if (!Op(177, {first, second}, {}, reply)) return false;
  cid = reply;
  return true;
}

bool Rc8IfLinux::GetHidModeSupportList(Record<34>& list) {
  Record<34> reply{};
  if (!Op(178, {}, {}, reply)) return false;
  list = reply;
  return true;
}

bool Rc8IfLinux::CallSyncState(const Record<54>& state) {
  // The first two 16-bit fields of the state are repeated as arguments. Taking them from the
  // record itself keeps the arguments and the payload in agreement.
  return Op(179, {getU16(state.data()), getU16(state.data() + 2)}, state);
}

bool Rc8IfLinux::CallGetState(Record<54>& state) {
  Record<54> reply{};
  // The caller selects the state through the first four bytes of its own record; the other 50 are
  // not sent. On success the whole record is replaced, those four bytes included.
  if (!Op(180, {getU16(state.data()), getU16(state.data() + 2)}, {}, reply)) return false;
  state = reply;
  return true;
}

bool Rc8IfLinux::SetSoftphoneSetting(std::uint32_t n, const Record<108>& setting) { return Op(181, {n}, setting); }
// The wire order is the reverse of the parameter order: n first, then the flag as 1 or 0.
bool Rc8IfLinux::RccSetEnable(bool enable, std::uint32_t n) { return Op(182, {n, enable ? 1u : 0u}); }

bool Rc8IfLinux::UpdateSophoneInfo(const Record<86>& info) {
  Record<86> reply{};
  OpCall call = MakeCall({}, info, reply, -1);
  // The reply must repeat bytes 1 and 2 of the request, so an answer that belongs to another
  // record is not accepted. The reply's contents go no further than this check; the caller learns
  // just the result.
  call.accept = [&info](const OpCall& c) { return getU16(c.received.data() + 1) == getU16(info.data() + 1); };
  return Exchange(183, call);
}

bool Rc8IfLinux::CheckTalkStatus(std::uint32_t& status) { return OpOut(206, status, {status}); }
bool Rc8IfLinux::RccSetCurrHidMode(std::uint32_t mode) { return Op(239, {mode}); }
bool Rc8IfLinux::RccGetCurrHidMode(std::uint32_t& mode) { return OpOut(240, mode); }
bool Rc8IfLinux::RccExtendTel(const Record<4>& record) { return Op(241, {}, record); }
bool Rc8IfLinux::SetBusyLight(std::uint32_t state) { return Op(245, {state}); }
bool Rc8IfLinux::GetBusyLight(std::uint32_t& state) { return OpOut(246, state); }
bool Rc8IfLinux::SetTerminal(std::uint32_t value, std::uint32_t extra) { return Op(247, {value, extra}); }
bool Rc8IfLinux::GetTerminal(std::uint32_t& terminal, std::uint32_t selector) {
  return OpOut(248, terminal, {selector});
}

bool Rc8IfLinux::RemoteMmiGetList(Record<164>& list) {
  Record<164> reply{};
  if (!Op(251, {}, {}, reply)) return false;
  list = reply;
  return true;
}
// The unnamed first parameter is ignored and not sent.
bool Rc8IfLinux::RemoteMmiIsInFocus(int, std::uint32_t& focus) { return OpOut(252, focus); }
bool Rc8IfLinux::RemoteMmiGetFocus(std::int32_t first, std::int32_t second, std::int32_t third) {
  std::uint8_t payload[12];
  putI32(payload, first);
  putI32(payload + 4, second);
  putI32(payload + 8, third);
  return Op(253, {}, payload);
}
bool Rc8IfLinux::RemoteMmiReleaseFocus(std::int32_t first, std::int32_t second) {
  std::uint8_t payload[12];
  putI32(payload, first);
  putI32(payload + 4, second);
  // The payload has the same 12 bytes as in RemoteMmiGetFocus, with the third number fixed at
  // zero. It must be written out, as the array is not initialised and would otherwise send stray
  // stack bytes.
  putI32(payload + 8, 0);
  return Op(254, {}, payload);
}
bool Rc8IfLinux::RemoteMmiSetAction(std::int32_t first, std::int32_t second, std::int32_t third, std::int32_t fourth) {
  std::uint8_t payload[16];
  putI32(payload, first);
  putI32(payload + 4, second);
  putI32(payload + 8, third);
  putI32(payload + 12, fourth);
  return Op(255, {}, payload);
}
bool Rc8IfLinux::RingtonePlay(std::uint32_t ringtone) { return Op(257, {ringtone}); }

bool Rc8IfLinux::ContactGetInfoList(Record<38404>& list) { return Op(258, {}, {}, list); }
bool Rc8IfLinux::ContactSetInfoList(const Record<38404>& list) { return Op(259, {}, list); }

bool Rc8IfLinux::ContactSetCurrent(const Record<300>& contact, std::uint16_t index) {
  // The first argument depends on the index: index 0 sends {3, 0}, index 5 sends {4, 5}.
  OpCall call = MakeCall({index != 0 ? 4u : 3u, index}, contact, {}, -1);
  // The device has to echo the index in the reply's extra field; an answer for another index is
  // refused.
  call.accept = [index](const OpCall& c) { return c.replyExtra == index; };
  return Exchange(260, call);
}

// The records come in a vector, never a null buffer: no missing-records refusal to trace.
bool Rc8IfLinux::ContactSyncSetData(std::uint16_t n, const ContactSyncHeader& header,
                                    const std::vector<Record<640>>& contacts, int timeoutMs) {
  // Two contacts make 134 + 2 * 640 = 1414 bytes; an empty list still sends the 134-byte header.
  const std::size_t total = kSyncHeader + contacts.size() * kContactRecord;
  if (total > static_cast<std::size_t>(kMsgMaxPayload)) {
    // The records do not fit one message: nothing is sent.
    if (!Lock("NS_USBCOM::Rc8IfLinux::ContactSyncSetData", timeouts_.lockMs)) return false;
    Unlock(false, false);
    return false;
  }
  std::vector<std::uint8_t> payload(total, 0);
  std::memcpy(payload.data(), header.record.data(), header.record.size());
  // Low byte first, as putI32 does it: a field of 0x0102 is stored as 02 01.
  payload[132] = static_cast<std::uint8_t>(header.field);
  payload[133] = static_cast<std::uint8_t>(header.field >> 8);
  for (std::size_t i = 0; i < contacts.size(); ++i) {
    // Contact i starts at 134 + i * 640, so the third one lies at 1414. The records follow each
    // other without gaps, in the order of the vector.
    std::memcpy(payload.data() + kSyncHeader + i * kContactRecord, contacts[i].data(), kContactRecord);
  }
  return Op(261, {n}, payload, {}, timeoutMs);
}

bool Rc8IfLinux::ContactRefreshFinish(std::uint16_t n) { return Op(262, {n}); }
bool Rc8IfLinux::SetVirtualKey(std::uint32_t key, std::uint32_t n) { return Op(264, {key, n}); }
bool Rc8IfLinux::SetTouchControl(std::uint32_t n) { return Op(405, {n}); }

}  // namespace NS_USBCOM
