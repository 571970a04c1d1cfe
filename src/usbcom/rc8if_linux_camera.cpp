// Cameras and video output: parameters and snapshots, picture-in-picture, regions of interest and
// PTZ, following shot, frame rate, privacy cover, on-screen display, layout, vision and colour
// temperature, HDMI, camera-microphone binding, and the display test. "Ext" operations address an
// attached device on uid 8.
#include <algorithm>
#include <vector>

#include "usbcom/rc8if_linux.h"

namespace NS_USBCOM {

// A caller-sized parameter record read back whole, its first byte (the parameter) unchanged.
bool Rc8IfLinux::ParamRead(int slot, std::initializer_list<std::uint32_t> args, Bytes param, int timeoutMs) {
  // The first byte names the parameter and is read below, so an empty buffer has to be refused
  // here.
  if (param.empty()) return false;
  // As long as the request but separate from it: param stays intact as the payload during the
  // exchange, and keeps its contents if that fails.
  std::vector<std::uint8_t> reply(param.size(), 0);
  OpCall call = MakeCall(args, param, reply, timeoutMs);
  const std::uint8_t which = param[0];
  // A reply is taken when its first byte repeats the one sent. After a request for parameter 5, a
  // reply that starts with 7 is refused and cannot end up in the caller's record.
  call.accept = [which](const OpCall& c) { return c.received[0] == which; };
  if (!Exchange(slot, call)) return false;
  // Both buffers have the same size, so the copy fills param exactly.
  std::copy(reply.begin(), reply.end(), param.begin());
  return true;
}

// Writes go straight through Op, without the first-byte check that ParamRead adds for reads.
bool Rc8IfLinux::CameraSetParam(ConstBytes param, int timeoutMs) { return Op(120, {}, param, {}, timeoutMs); }
bool Rc8IfLinux::CameraGetParam(Bytes param, int timeoutMs) { return ParamRead(121, {}, param, timeoutMs); }
bool Rc8IfLinux::CameraSnapshot(std::uint32_t n, const Record<92>& record, int timeoutMs, bool flag) {
  // The flag travels beside n in the arguments, as 1 or 0, and not inside the 92-byte record.
  return Op(122, {n, flag ? 1u : 0u}, record, {}, timeoutMs);
}
bool Rc8IfLinux::SetSingleCameraOutputStream(std::uint32_t value, std::uint32_t extra) {
  return Op(123, {value, extra});
}
bool Rc8IfLinux::GetCameraListByFunctionType(std::uint32_t type, Record<132>& list) {
  return Op(124, {type}, {}, list);
}
bool Rc8IfLinux::SetBackBrightnessLevel(std::uint32_t level) { return Op(144, {level}); }
// level is also the argument: the value it holds on entry is sent before the answer replaces it,
// so it must be initialised.
bool Rc8IfLinux::GetBackBrightnessLevel(std::uint32_t& level) { return OpOut(145, level, {level}); }
bool Rc8IfLinux::SetMicVideoBind(std::uint32_t n, const Record<64>& bind, std::uint8_t selector) {
  // The selector goes first on the wire although it is the last parameter; GetMicVideoBind sends
  // its selector first as well.
  return Op(184, {selector, n}, bind);
}
bool Rc8IfLinux::GetMicVideoBind(std::uint32_t selector, Record<64>& bind, bool& flag) {
  // Two results come back from one exchange: the flag through OpOut's output and the 64 bytes as
  // the reply payload. The caller's bind is the reply buffer itself, with no local copy to protect
  // it on failure.
  return OpOut(185, flag, {selector}, {}, bind);
}
bool Rc8IfLinux::SetVideoPresetByBindedMic(std::uint32_t microphone) { return Op(186, {microphone}); }
bool Rc8IfLinux::SetVideoDefaultConfig(std::uint32_t value, std::uint32_t extra) { return Op(187, {value, extra}); }
bool Rc8IfLinux::SetRoiSegmentInfos(const Record<256>& segments) { return Op(190, {}, segments); }
bool Rc8IfLinux::GetRoiSegmentInfos(Record<256>& segments) { return Op(191, {}, {}, segments); }
// The Ext variants send the same record as their plain counterparts and add the device number as
// an argument, under a slot of their own.
bool Rc8IfLinux::SetRoiSegmentInfosExt(std::uint32_t device, const Record<256>& segments) {
  return Op(192, {device}, segments);
}
bool Rc8IfLinux::GetRoiSegmentInfosExt(std::uint32_t device, Record<256>& segments) {
  return Op(193, {device}, {}, segments);
}
bool Rc8IfLinux::SetRoiMptzPosInfo(const Record<16>& position) { return Op(194, {}, position); }
bool Rc8IfLinux::SetRoiMptzPosInfoExt(std::uint32_t device, const Record<16>& position) {
  return Op(195, {device}, position);
}
bool Rc8IfLinux::SetHDMIOutPut(std::uint8_t mode) { return Op(198, {mode}); }
bool Rc8IfLinux::GetHDMIOutPut(bool& on) { return OpOut(199, on); }
bool Rc8IfLinux::SaveCameraPTZInfo(std::uint32_t value, std::uint32_t extra, const Record<64>& ptz) {
  return Op(201, {value, extra}, ptz);
}
bool Rc8IfLinux::NotifyUVCFormat(std::int32_t format, std::uint32_t n) {
  // The order of the two operands matters: the message goes out for a negative format too, and the
  // sign is looked at afterwards. A format of -1 is sent as 0xFFFFFFFF and the method returns
  // false even if the exchange succeeded.
  return Op(205, {static_cast<std::uint32_t>(format), n}) && format >= 0;
}
bool Rc8IfLinux::GetVisionParam(Record<84>& param) { return RoundTrip(207, {}, param); }
bool Rc8IfLinux::SetVisionParam(const Record<84>& param) { return Op(208, {}, param); }
bool Rc8IfLinux::GetCustomColortemp(Record<6>& colortemp) {
  // Read into a local and copied out after success, so a failure leaves the caller's six bytes as
  // they were.
  Record<6> reply{};
  if (!Op(209, {}, {}, reply)) return false;
  colortemp = reply;
  return true;
}
bool Rc8IfLinux::SetCustomColortemp(const Record<6>& colortemp) { return Op(210, {}, colortemp); }
bool Rc8IfLinux::SyncColorTemperature() { return Op(213); }
bool Rc8IfLinux::ReadColorTemperature(Record<64>& reading) {
  Record<64> reply{};
  if (!Op(214, {}, {}, reply)) return false;
  reading = reply;
  return true;
}
bool Rc8IfLinux::CameraFollowingShotSetVideoId(std::uint32_t id) { return Op(342, {id}); }
// The id on entry is sent as the argument and then overwritten with the answer, so the caller has
// to set it beforehand.
bool Rc8IfLinux::CameraFollowingShotGetVideoId(std::uint32_t& id) { return OpOut(343, id, {id}); }
bool Rc8IfLinux::CameraFollowingShotSetRoi(const Record<16>& region) { return Op(344, {}, region); }
bool Rc8IfLinux::CameraFollowingShotGetRoi(Record<16>& region) {
  // Keeps the caller's region valid through a failed read, which matters when it still holds the
  // one in use.
  Record<16> reply{};
  if (!Op(345, {}, {}, reply)) return false;
  region = reply;
  return true;
}
bool Rc8IfLinux::CameraSetDetailedPIPParam(const Record<53>& param) { return Op(346, {}, param); }
// This record has 45 bytes and the detailed one 53. The size is part of the Record type, so
// passing one to the other's method does not compile.
bool Rc8IfLinux::CameraSetRatablePIPParam(const Record<45>& param) { return Op(347, {}, param); }
bool Rc8IfLinux::CameraGetDetailedPIPParam(Record<53>& param) { return RoundTrip(348, {}, param); }
bool Rc8IfLinux::CameraGetRatablePIPParam(Record<45>& param) { return RoundTrip(349, {}, param); }
bool Rc8IfLinux::CameraSetFps(std::uint32_t rate) { return Op(350, {rate}); }
bool Rc8IfLinux::CameraGetFps(std::int32_t& rate) { return OpOut(351, rate); }
bool Rc8IfLinux::CameraSetPrivacyCoverStatus(std::uint32_t state) { return Op(352, {state}); }
bool Rc8IfLinux::CameraGetPrivacyCoverStatus() { return Op(353); }
bool Rc8IfLinux::CameraSetOff(std::uint32_t value, std::uint32_t extra) { return Op(354, {value, extra}); }
bool Rc8IfLinux::CameraSetupOsd(const Record<172>& osd) { return Op(355, {}, osd); }
bool Rc8IfLinux::CameraSetLayout(const Record<328>& layout) { return Op(360, {}, layout); }
bool Rc8IfLinux::CameraGetLayout(Record<328>& layout) {
  // The layout is replaced as a whole or not at all; a caller can read into the one it is working
  // with.
  Record<328> reply{};
  if (!Op(361, {}, {}, reply)) return false;
  layout = reply;
  return true;
}
bool Rc8IfLinux::GetPIPPanoramicParam(Record<4>& param) { return RoundTrip(376, {}, param); }
bool Rc8IfLinux::SetPIPPanoramicParam(const Record<4>& param) { return Op(377, {}, param); }
bool Rc8IfLinux::GetFadingInOutParam(Record<4>& param) { return RoundTrip(378, {}, param); }
bool Rc8IfLinux::SetFadingInOutParam(const Record<4>& param) { return Op(379, {}, param); }
// The mode is signed here and unsigned in the setter, so writing back a value that was read needs
// a conversion.
bool Rc8IfLinux::GetDoubleCascadeMode(std::int32_t& mode) { return OpOut(380, mode); }
bool Rc8IfLinux::SetDoubleCascadeMode(std::uint32_t mode) { return Op(381, {mode}); }
bool Rc8IfLinux::GetMultiMachMRDeploy(Record<480>& deploy) {
  // A 480-byte temporary on the stack is the price for leaving deploy untouched when the read
  // fails.
  Record<480> reply{};
  if (!Op(382, {}, {}, reply)) return false;
  deploy = reply;
  return true;
}
bool Rc8IfLinux::SetMultiMachMRDeploy(const Record<480>& deploy) { return Op(383, {}, deploy); }
bool Rc8IfLinux::GetPIPPanoramicParamExt(std::uint32_t device, Record<4>& param) {
  // The device number is the argument and the four bytes are handled as in GetPIPPanoramicParam,
  // which uses the same helper with no arguments.
  return RoundTrip(384, {device}, param);
}
bool Rc8IfLinux::SetPIPPanoramicParamExt(std::uint32_t device, const Record<4>& param) {
  return Op(385, {device}, param);
}
bool Rc8IfLinux::GetFadingInOutParamExt(std::uint32_t device, Record<4>& param) {
  return RoundTrip(386, {device}, param);
}
bool Rc8IfLinux::SetFadingInOutParamExt(std::uint32_t device, const Record<4>& param) {
  return Op(387, {device}, param);
}
bool Rc8IfLinux::SetCameraAndMicLinkage(std::uint32_t n) { return Op(395, {n}); }
// As with the other reads of this form, n goes out as the argument before it receives the result.
bool Rc8IfLinux::GetCameraAndMicLinkage(std::uint32_t& n) { return OpOut(396, n, {n}); }
bool Rc8IfLinux::SetDisplayBurnInTest(std::uint8_t mode) { return Op(419, {mode}); }

}  // namespace NS_USBCOM
