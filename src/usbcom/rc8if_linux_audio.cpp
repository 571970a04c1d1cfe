// The audio path: processing switches, mute state, gains, inputs, the microphone list and pairing
// tasks, and the audio dump streamed on uid 28 through a raw-transfer hook.
#include <array>
#include <cstring>

#include "usbcom/os.h"
#include "usbcom/rc8if_linux.h"
#include "usbcom/trace.h"

namespace NS_USBCOM {

namespace {

// AudioDumpStart and AudioDumpStop must use the same uid, since the stop finds the hook to take
// out by this number alone.
constexpr int kAudioUid = 28;
constexpr int kSettingSize = 513;
enum : std::uint8_t { kEchoCancel = 1, kNoiseShield = 2, kMicGain = 3 };

// Writes the lowest byte first, whatever the host's byte order. The shifts work on an unsigned
// copy, so negative values keep their two's complement bits: -2 becomes FE FF FF FF.
void putI32(std::uint8_t* p, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}
// Reverses putI32. Each byte is widened to 32 unsigned bits before its shift, because a plain p[3]
// would be promoted to int and a value of 0x80 or more would shift into the sign bit.
std::int32_t getI32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

// The 513-byte setting payload: the type, then the value at offset 1.
std::array<std::uint8_t, kSettingSize> setting(std::uint8_t type, std::int32_t value) {
  // The braces zero the whole array, so bytes 5 to 512 go out as zeros and not as stack leftovers.
  std::array<std::uint8_t, kSettingSize> payload{};
  payload[0] = type;
  // Offset 1 is not aligned for an int32, which is harmless because putI32 stores single bytes.
  // setting(3, 300) starts 03 2C 01 00 00.
  putI32(payload.data() + 1, value);
  return payload;
}

}  // namespace

bool Rc8IfLinux::Audio(std::uint32_t value, std::uint32_t extra) { return Op(118, {value, extra}); }
bool Rc8IfLinux::AudioMode(std::uint32_t value, std::uint32_t extra) { return Op(119, {value, extra}); }

bool Rc8IfLinux::AudioDumpStart(RawDataHandler* handler) {
  static constexpr const char* kFn = "NS_USBCOM::Rc8IfLinux::AudioDumpStart";
  if (!channel_) {
    USBCOM_TRACE(4, kFn, "channel rc8 sp is null");
    return false;
  }
  // MSG_Hook gets only a raw pointer. This local reference keeps the object alive until the
  // function returns; after that, another owner has to hold it for as long as the hook is in
  // place.
  const std::shared_ptr<HidRawTrans> hook = AddHidRawTrasn(kAudioUid, handler);
  if (!channel_->MSG_Hook(kAudioUid, hook.get(), true)) {
    USBCOM_TRACE(3, kFn, "Hook audio data failed!\n");
    // Undoes the registration above, so a failed hook leaves no entry behind for uid 28.
    RemoveHidRawTrasn(kAudioUid);
    return false;
  }
  // The hook stays also when the start fails: AudioDumpStop takes it out.
  return Op(128);
}

bool Rc8IfLinux::AudioDumpStop(RawDataHandler*) {
  // Without the lock nothing is sent and the hook stays in place, so the caller can try the stop
  // again.
  if (!Lock("NS_USBCOM::Rc8IfLinux::AudioDumpStop", timeouts_.lockMs)) return false;
  OpCall call = MakeCall({}, {}, {}, -1);
  call.lockHeld = true;  // one release, one status and one sleep, after the hook is out
  // The result is kept for later instead of returning on failure, so the hook comes out even when
  // the device rejects the stop.
  const bool ok = Exchange(129, call);
  // The returned reference keeps the object alive while MSG_Hook detaches it by raw pointer. It is
  // null when no hook was registered, and the detach is then skipped.
  const std::shared_ptr<HidRawTrans> hook = RemoveHidRawTrasn(kAudioUid);
  if (hook) channel_->MSG_Hook(kAudioUid, hook.get(), false);
  Unlock(ok);
  return ok;
}

bool Rc8IfLinux::SetVoiceProcessState(std::uint8_t state) { return Op(188, {state}); }
bool Rc8IfLinux::GetVoiceProcessState(bool& on) { return OpOut(189, on); }
bool Rc8IfLinux::SetExtendAudioInput(std::uint32_t input) { return Op(196, {input}); }
bool Rc8IfLinux::GetExtendAudioInput(std::int32_t& input) { return OpOut(197, input); }

// The caller's gains are both input and output: their 32 bytes go out as the request. The answer
// lands in a separate record, so a failed call leaves gains unchanged.
bool Rc8IfLinux::GetAudioGain(Record<32>& gains, int timeoutMs) {
  Record<32> reply{};
  if (!Op(211, {}, gains, reply, timeoutMs)) return false;
  gains = reply;
  return true;
}

bool Rc8IfLinux::SetAudioGain(const std::array<std::int32_t, 8>& gains, int timeoutMs) {
  Record<32> record{};
  // Eight gains of four bytes fill the record exactly; gains[2] takes bytes 8 to 11.
  for (std::size_t i = 0; i < gains.size(); ++i) putI32(record.data() + 4 * i, gains[i]);
  return Op(212, {}, record, {}, timeoutMs);
}

bool Rc8IfLinux::SetMuteMode(std::int32_t mode) {
  std::uint8_t payload[4];
  putI32(payload, mode);
  return Op(265, {}, payload);
}

bool Rc8IfLinux::GetMuteMode(std::int32_t& mode) {
  std::uint8_t reply[4] = {};
  if (!Op(266, {}, {}, reply)) return false;
  mode = getI32(reply);
  return true;
}

bool Rc8IfLinux::SetMicMute(std::int32_t microphone, std::int32_t state) {
  std::uint8_t payload[8];
  putI32(payload, microphone);
  putI32(payload + 4, state);
  return Op(267, {}, payload);
}

// The microphone number travels as a parameter here, not in a payload as in SetMicMute. The state
// is read from offset 4, where SetMicMute also puts it, and is assigned only on success.
bool Rc8IfLinux::GetMicMute(std::int32_t microphone, std::int32_t& state) {
  std::uint8_t reply[8] = {};
  if (!Op(268, {static_cast<std::uint32_t>(microphone)}, {}, reply)) return false;
  state = getI32(reply + 4);
  return true;
}

// The caller's record is itself the reply buffer, with no local copy as in GetAudioGain, so don't
// count on its old contents after a failure.
bool Rc8IfLinux::GetMicList(Record<132>& list, int timeoutMs) { return Op(269, {}, {}, list, timeoutMs); }

bool Rc8IfLinux::AudioSetting(int slot, std::uint8_t type, std::int32_t value) {
  const auto payload = setting(type, value);
  return Op(slot, {}, payload);
}

// Reads the value from bytes 1 to 4, matching the layout built by setting(). The type in byte 0 is
// not compared, so the slot alone decides which setting is read.
bool Rc8IfLinux::AudioReading(int slot, std::int32_t& value) {
  std::uint8_t reply[kSettingSize] = {};
  if (!Op(slot, {}, {}, reply)) return false;
  value = getI32(reply + 1);
  return true;
}

bool Rc8IfLinux::AudioSetAEC(std::int32_t n) { return AudioSetting(270, kEchoCancel, n); }
bool Rc8IfLinux::AudioGetAEC(std::int32_t& n) { return AudioReading(271, n); }
bool Rc8IfLinux::AudioSetEQ(std::int32_t n) { return AudioSetting(272, kEchoCancel, n); }
bool Rc8IfLinux::AudioGetEQ(std::int32_t& n) { return AudioReading(273, n); }
bool Rc8IfLinux::AudioSetNoiseShield(std::int32_t n) { return AudioSetting(274, kNoiseShield, n); }
bool Rc8IfLinux::AudioGetNoiseShield(std::int32_t& n) { return AudioReading(275, n); }
// AudioSetMicGain(5) sends 03 05 00 00 00 and then zeros through slot 276; the getter reads back
// through 277.
bool Rc8IfLinux::AudioSetMicGain(std::int32_t n) { return AudioSetting(276, kMicGain, n); }
bool Rc8IfLinux::AudioGetMicGain(std::int32_t& n) { return AudioReading(277, n); }
bool Rc8IfLinux::SlaveAudioDumpStart() { return Op(278); }
bool Rc8IfLinux::SlaveAudioDumpStop() { return Op(279); }
// Only success or failure comes back; no reply buffer is passed, so dump data can't be had from
// this call.
bool Rc8IfLinux::GetAudioDump(int timeoutMs) { return Op(280, {}, {}, {}, timeoutMs); }
bool Rc8IfLinux::GetAudioDumpDone(int timeoutMs) { return Op(281, {}, {}, {}, timeoutMs); }
bool Rc8IfLinux::MicSetPairTaskParam(const Record<516>& param) { return Op(340, {}, param); }
bool Rc8IfLinux::MicSetPairTaskConfigData(const Record<1028>& data) { return Op(341, {}, data); }
bool Rc8IfLinux::SetAudioInput(std::uint32_t input) { return Op(404, {input}); }

}  // namespace NS_USBCOM
