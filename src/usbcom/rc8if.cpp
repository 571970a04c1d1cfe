/*
 * Supplies the fallback bodies for the members of Rc8If, so a class that overrides some of them
 * inherits a logged failure for the rest. A call lands in a short body that hands a fixed slot
 * number to rc8IfDefault, which looks up that row of the rc8IfSlots() table, prints a notice with
 * the row's name and picks a result from the row's kind. Members returning int pass the result on;
 * members returning bool compare it with zero. The slot number is the sole link between a member
 * and its row, so the two must change together. The defaults keep no state between calls and need
 * no order. The formatted Shell is the exception: it builds a command text and passes it to the
 * string form.
 */
#include "usbcom/rc8if.h"

#include <cstdarg>
#include <cstdio>

#include "usbcom/hid_device.h"
#include "usbcom/trace.h"

namespace NS_USBCOM {

// Turns a slot number into the value a default returns. A number outside the table and a kPure row
// both give -1 without a notice; after the notice, a kInt row gives its failure value and other
// kinds give 0. Because the bool members test this value against 0, a -1 would reach their callers
// as true. A bool member that is to report false therefore needs a number in range and a row that
// is neither kPure nor kInt with a non-zero failure.
int rc8IfDefault(int slot) {
  // The range test has to come before the cast below: -1 cast to std::size_t becomes the largest
  // value of that type and would index far outside the table. Valid numbers are 0 to
  // kRc8IfSlotCount - 1, so that constant must not exceed the number of rows.
  if (slot < 0 || slot >= kRc8IfSlotCount) return -1;
  const Rc8IfSlot& entry = rc8IfSlots()[static_cast<std::size_t>(slot)];
  // Tested before the print, so a kPure row leaves no notice in the trace, and neither its name
  // nor its failure value is read.
  if (entry.result == Rc8IfResult::kPure) return -1;
  // The name fills a %s, so a row that gets this far needs a null-terminated string. It is the
  // only part of the message that tells one default from another: the slot number and the call's
  // arguments are not in it.
  TraceHandler::instance().print(4, "[NS_USBCOM::Rc8If::%s()]:notice, default impl interface", entry.name);
  // The failure field counts for kInt rows alone. With a kInt row holding -5, FileClose returns
  // -5. With a row of another kind it returns 0, even if the field holds -5, and a caller that
  // looks for negative values would then see no failure.
  return entry.result == Rc8IfResult::kInt ? entry.failure : 0;
}

// Every default below: the slot's notice line and its failure value, arguments untouched.
bool Rc8If::Open(std::uint16_t, std::uint16_t, const char*, std::uint16_t, std::uint16_t, bool, int) {
  // The three Open overloads have rows of their own, 0, 1 and 2, so the table can name each form
  // separately in the trace. None of them calls another, so overriding one form does not make the
  // other two work.
  return rc8IfDefault(0) != 0;
}
bool Rc8If::Open(const char*, bool) { return rc8IfDefault(1) != 0; }
// The handle is taken by value. A caller that moved its pointer in gives up that reference at the
// reset, before the notice is printed, and the HidInfo is destroyed there if no other owner is
// left. A caller that passed a copy still holds its own reference after the failure.
bool Rc8If::Open(std::shared_ptr<HidInfo> info) {
  info.reset();  // the default owns nothing: the handle goes at once
  return rc8IfDefault(2) != 0;
}
// The numbers jump from 2 to 7 here, and further down 242, 244 and 249 are skipped too. They are
// positions in the slot table, not a running count of these bodies, so a gap must not be closed.
// With 7 changed to 3, ResetEx would log the name in row 3 and take its result from there.
// Likewise, inserting a row in the table shifts the members after it onto their neighbours' rows.
bool Rc8If::ResetEx(std::uint32_t, std::uint32_t&, int) { return rc8IfDefault(7) != 0; }
bool Rc8If::Capacity() { return rc8IfDefault(8) != 0; }
// An override has to repeat the parameter types exactly, including the number in Record, because
// Record<16> and Record<14> are different types. A class that declares just one Capacity form also
// hides the other for calls made through that class, unless it brings it in with a
// using-declaration; calls through Rc8If still see both.
bool Rc8If::Capacity(Record<16>&) { return rc8IfDefault(9) != 0; }
bool Rc8If::LogSetLevel(int) { return rc8IfDefault(10) != 0; }
bool Rc8If::LogGetLevel(int&) { return rc8IfDefault(11) != 0; }
bool Rc8If::SetHostType(std::uint32_t, const Record<52>&) { return rc8IfDefault(12) != 0; }
bool Rc8If::SendUserData(const std::string&, int) { return rc8IfDefault(13) != 0; }
bool Rc8If::SendCountData(int, int) { return rc8IfDefault(14) != 0; }
// The UTF-16 form and the narrow form below are independent: neither converts its path and calls
// the other. A class that overrides one leaves callers using the other string type on the default,
// so both need a body if both are to work. The same holds for the paired forms of FilePush,
// FilePull and CertInstall.
bool Rc8If::LogExport(const std::u16string&, int) { return rc8IfDefault(15) != 0; }
bool Rc8If::LogExport(const std::string&, int) { return rc8IfDefault(16) != 0; }
bool Rc8If::SyncTime() { return rc8IfDefault(17) != 0; }
bool Rc8If::SetTime(int, int, int, int, int, int) { return rc8IfDefault(18) != 0; }
bool Rc8If::SyncDevTime() { return rc8IfDefault(19) != 0; }
bool Rc8If::SetDevTime(int, int, int, int, int, int) { return rc8IfDefault(20) != 0; }
// The answer goes through the reference and the return value tells whether there is an answer. The
// default leaves the flag as the caller set it: a flag preset to true is still true after a false
// return, so the return value must be tested first. TtyCan and NetCan have no such flag and answer
// by the return value itself.
bool Rc8If::ProxyCan(bool&) { return rc8IfDefault(21) != 0; }
bool Rc8If::ProxySetConnect(std::uint32_t, const Record<84>&) { return rc8IfDefault(22) != 0; }
bool Rc8If::ProxyGetConnect(std::uint32_t&, Record<84>&) { return rc8IfDefault(23) != 0; }
// The string form, and the one to override for a device that runs commands. The formatted Shell at
// the end ends up here as well when nothing overrides it, so an unsupported command in either form
// gives the same notice from row 24. The text is not logged.
bool Rc8If::Shell(int, const std::string&) { return rc8IfDefault(24) != 0; }
bool Rc8If::FileExist(const std::string&) { return rc8IfDefault(25) != 0; }
// Members returning int pass the row's value through without the comparison with zero, so a
// specific code can reach the caller. Their rows should be kInt: a row of another kind would make
// this return 0, and the handle or size reference would still hold what the caller put there.
int Rc8If::FileOpen(const std::string&, std::uint32_t&, std::uint32_t, std::uint32_t) { return rc8IfDefault(26); }
int Rc8If::FileClose(int) { return rc8IfDefault(27); }
int Rc8If::FileSeek(int, std::int32_t, std::int32_t) { return rc8IfDefault(28); }
int Rc8If::FileRead(int, Bytes) { return rc8IfDefault(29); }
int Rc8If::FileWrite(int, ConstBytes) { return rc8IfDefault(30); }
// The list is neither cleared nor filled. Names left in it from an earlier call are still there
// after the failure, so its size says nothing about whether this call found files.
bool Rc8If::FileGetList(std::vector<std::string>&, const std::string&) { return rc8IfDefault(31) != 0; }
// The progress callback is taken by value and dropped uncalled. A caller that waits for a last
// progress report to learn that the transfer is over would wait for ever here; the return value is
// what ends the operation.
int Rc8If::FilePush(int, const std::string&, const std::string&, FileProgress) { return rc8IfDefault(32); }
int Rc8If::FilePush(int, const std::u16string&, FileProgress) { return rc8IfDefault(33); }
int Rc8If::FilePush(int, const char*, FileProgress) { return rc8IfDefault(34); }
// The two-string forms return bool while the forms with a leading int return int, which is why the
// comparison with zero appears in some FilePush bodies and not in others. Copying a body between
// the two groups would either reduce an error code to true or hand a raw code to a bool, where -1
// also converts to true.
bool Rc8If::FilePush(const std::u16string&, const std::string&) { return rc8IfDefault(35) != 0; }
bool Rc8If::FilePush(const std::string&, const std::string&) { return rc8IfDefault(36) != 0; }
int Rc8If::FilePull(int, const std::string&, std::string&, FileProgress) { return rc8IfDefault(37); }
int Rc8If::FilePull(int, const std::string&, const std::u16string&, FileProgress) { return rc8IfDefault(38); }
int Rc8If::FilePull(int, const std::string&, const char*, FileProgress) { return rc8IfDefault(39); }
bool Rc8If::FilePull(const std::u16string&, const std::string&) { return rc8IfDefault(40) != 0; }
bool Rc8If::FilePull(const std::string&, const std::string&) { return rc8IfDefault(41) != 0; }
bool Rc8If::FilePushData(ConstBytes, const std::string&) { return rc8IfDefault(42) != 0; }
// The length reference is not set to 0. If a caller stored its buffer size there, say 256, it
// still reads 256 after the failure and must not take that for a count of received bytes. The same
// goes for the length in EnvGet and PassThoughRecv.
bool Rc8If::FilePullData(Bytes, int&, const std::string&) { return rc8IfDefault(43) != 0; }
bool Rc8If::CollectDevFile(std::uint32_t, std::uint32_t) { return rc8IfDefault(44) != 0; }
bool Rc8If::DeleteDevFile(std::uint32_t, const std::string&) { return rc8IfDefault(45) != 0; }
int Rc8If::FileCheck(std::uint32_t, const Record<200>&, int) { return rc8IfDefault(46); }
bool Rc8If::EnvGetMini(const std::string&, std::string&, int, int) { return rc8IfDefault(47) != 0; }
bool Rc8If::EnvSetMini(const std::string&, const std::string&, int) { return rc8IfDefault(48) != 0; }
// Two unrelated key forms share this name: a numeric key with a byte buffer here, and a text key
// with a string below. They have separate rows, 49 and 50, and no translation between the keys
// takes place, so support for one does not bring support for the other.
bool Rc8If::EnvGet(std::uint32_t, Bytes, int&, int, int) { return rc8IfDefault(49) != 0; }
bool Rc8If::EnvGet(const std::string&, std::string&, int, int) { return rc8IfDefault(50) != 0; }
bool Rc8If::EnvSet(std::uint32_t, ConstBytes, int) { return rc8IfDefault(51) != 0; }
bool Rc8If::EnvSet(const std::string&, const std::string&, int) { return rc8IfDefault(52) != 0; }
bool Rc8If::EnvGetLarge(const std::string&, std::string&, int, int) { return rc8IfDefault(53) != 0; }
bool Rc8If::EnvSetLarge(const std::string&, const std::string&, int) { return rc8IfDefault(54) != 0; }
bool Rc8If::Env4Set(const std::string&, const std::string&, int) { return rc8IfDefault(55) != 0; }
bool Rc8If::Env4Get(const std::string&, std::string&, int, int) { return rc8IfDefault(56) != 0; }
bool Rc8If::UserEnvGet(const std::string&, std::string&) { return rc8IfDefault(57) != 0; }
bool Rc8If::UserEnvSet(const std::string&, const std::string&) { return rc8IfDefault(58) != 0; }
bool Rc8If::UserEnvGetLarge(const std::string&, std::string&) { return rc8IfDefault(59) != 0; }
bool Rc8If::UserEnvSetLarge(const std::string&, const std::string&) { return rc8IfDefault(60) != 0; }
// The Slave forms, which take a leading number, do not fall back on the forms without it. A class
// that implements EnvSetMini alone still fails here through row 61, so a caller gets a failure and
// not a write to the wrong target.
bool Rc8If::SlaveEnvSetMini(std::uint32_t, const std::string&, const std::string&, int) {
  return rc8IfDefault(61) != 0;
}
bool Rc8If::SlaveEnvGetMini(std::uint32_t, const std::string&, std::string&, int, int) { return rc8IfDefault(62) != 0; }
bool Rc8If::SlaveEnvGet(std::uint32_t, const std::string&, std::string&, int, int) { return rc8IfDefault(63) != 0; }
bool Rc8If::SlaveEnvSet(std::uint32_t, const std::string&, const std::string&, int) { return rc8IfDefault(64) != 0; }
bool Rc8If::TtyCan() { return rc8IfDefault(65) != 0; }
// The message handle is not stored or touched, so it stays the caller's and nothing will arrive on
// it after a failed setup. Unlike NetSetup this one returns int, so its result must be compared
// with the codes the caller expects and not tested as a bool: a failure of -1 would count as true.
int Rc8If::TtySetup(bool, OSMessageH*, std::uint32_t) { return rc8IfDefault(66); }
int Rc8If::TtySend(ConstBytes, int, std::uint32_t) { return rc8IfDefault(67); }
// A received byte count and a failure would share this one return value, so the row needs a
// failure that cannot be a count. With 0 there, a caller could not tell an unsupported device from
// a read that brought no data.
int Rc8If::TtyRecv(Bytes, int) { return rc8IfDefault(68); }
bool Rc8If::NetCan() { return rc8IfDefault(69) != 0; }
// The handler is not kept or called, so the caller may destroy it as soon as this returns false.
// An override that does keep the pointer changes that and has to define how long the handler must
// live.
bool Rc8If::NetSetup(bool, RawDataHandler*, int) { return rc8IfDefault(70) != 0; }
bool Rc8If::NetSetLink(std::uint8_t, std::uint8_t, int) { return rc8IfDefault(71) != 0; }
bool Rc8If::NetGetLink(Bytes) { return rc8IfDefault(72) != 0; }
bool Rc8If::NetSetMac(const Record<6>&, int) { return rc8IfDefault(73) != 0; }
bool Rc8If::NetGetMac(Record<6>&, int) { return rc8IfDefault(74) != 0; }
int Rc8If::NetSend(ConstBytes, int) { return rc8IfDefault(75); }
int Rc8If::NetRecv(Bytes, int) { return rc8IfDefault(76); }
// The start and end defaults know nothing of each other: MtdUpgradeEnd gives the same result
// whether or not MtdUpgradeStart came before it. A sequence over these members has to stop at the
// first failure by itself, since a later step will not notice that an earlier one did nothing.
bool Rc8If::MtdUpgradeStart() { return rc8IfDefault(77) != 0; }
bool Rc8If::MtdUpgradeEnd() { return rc8IfDefault(78) != 0; }
bool Rc8If::MtdGetInfo(Record<3548>&) { return rc8IfDefault(79) != 0; }
bool Rc8If::MtdGetInfoExt(Record<3548>&) { return rc8IfDefault(80) != 0; }
bool Rc8If::MtdSetLock(std::uint8_t, std::uint32_t) { return rc8IfDefault(81) != 0; }
// The write and read members return int between neighbours that return bool. When a member is
// added to this group, its return type decides the body: pass the value through for int, compare
// it with zero for bool.
int Rc8If::MtdWrite(std::uint8_t, std::uint32_t, ConstBytes, bool) { return rc8IfDefault(82); }
int Rc8If::MtdRead(std::uint8_t, std::uint32_t, Bytes, bool) { return rc8IfDefault(83); }
bool Rc8If::MtdErase(std::uint8_t, std::uint32_t, std::uint32_t) { return rc8IfDefault(84) != 0; }
bool Rc8If::MtdFlush(std::uint8_t, std::uint32_t) { return rc8IfDefault(85) != 0; }
bool Rc8If::MtdCheck(std::uint8_t, std::uint32_t, std::uint32_t, std::uint8_t, std::uint32_t&) {
  return rc8IfDefault(86) != 0;
}
bool Rc8If::MtdDevCheckDone(std::uint8_t, std::uint32_t&) { return rc8IfDefault(87) != 0; }
bool Rc8If::MtdSetRomInfo(ConstBytes) { return rc8IfDefault(88) != 0; }
bool Rc8If::MtdSetRomUID(ConstBytes) { return rc8IfDefault(89) != 0; }
bool Rc8If::MtdOffsetQuery(ConstBytes, std::uint32_t&, std::uint32_t&) { return rc8IfDefault(90) != 0; }
bool Rc8If::MtdSetFwupStart() { return rc8IfDefault(91) != 0; }
bool Rc8If::MtdSetFwupEnd() { return rc8IfDefault(92) != 0; }
bool Rc8If::MtdCertificateWrite(std::uint32_t, ConstBytes) { return rc8IfDefault(93) != 0; }
bool Rc8If::MtdCertificateRead(std::uint32_t, Bytes) { return rc8IfDefault(94) != 0; }
bool Rc8If::MtdGetUpgradeOffsetInfo(Bytes) { return rc8IfDefault(95) != 0; }
bool Rc8If::MtdSendRomMd5Info(ConstBytes) { return rc8IfDefault(96) != 0; }
bool Rc8If::MtdBatteryCalibrate(std::uint32_t) { return rc8IfDefault(97) != 0; }
bool Rc8If::BtCmd(const std::string&) { return rc8IfDefault(98) != 0; }
bool Rc8If::BtCtrl(std::uint8_t, std::uint16_t) { return rc8IfDefault(99) != 0; }
bool Rc8If::BtCtrl(std::uint8_t, const Record<6>&, std::uint8_t) { return rc8IfDefault(100) != 0; }
bool Rc8If::BtSetExtInfo(const Record<43>&) { return rc8IfDefault(101) != 0; }
bool Rc8If::BtGet(const Record<6>&, Record<44>&) { return rc8IfDefault(102) != 0; }
bool Rc8If::BtGet(std::uint32_t, Record<353>&) { return rc8IfDefault(103) != 0; }
// The record is left as it was, so a caller that reuses one record for several queries still holds
// the previous result after a failure here. It has to go by the return value and not by the
// contents.
bool Rc8If::BtGetExtInfo(const Record<6>&, Record<43>&) { return rc8IfDefault(104) != 0; }
bool Rc8If::BtGetHidDfuSupport(bool&) { return rc8IfDefault(105) != 0; }
bool Rc8If::BtSetSetting(std::uint8_t, std::uint8_t) { return rc8IfDefault(106) != 0; }
bool Rc8If::BtGetSetting(std::uint8_t, bool&) { return rc8IfDefault(107) != 0; }
bool Rc8If::BtGetfeatures(Record<8>&) { return rc8IfDefault(108) != 0; }
bool Rc8If::BtIsSupportDataPassThough(bool&) { return rc8IfDefault(109) != 0; }
bool Rc8If::BTPassthough(std::uint32_t, ConstBytes) { return rc8IfDefault(110) != 0; }
bool Rc8If::SetPTEventHandle(OSMessageH*) { return rc8IfDefault(111) != 0; }
bool Rc8If::GetBattery(Record<14>&) { return rc8IfDefault(112) != 0; }
bool Rc8If::GetBattery(std::uint32_t&, std::uint32_t&) { return rc8IfDefault(113) != 0; }
bool Rc8If::GetHeadSetBattery(Record<14>&) { return rc8IfDefault(114) != 0; }
bool Rc8If::GetHeadSetBattery(std::uint32_t&, std::uint32_t&) { return rc8IfDefault(115) != 0; }
bool Rc8If::GetHeadSetBatteryExt(Bytes) { return rc8IfDefault(116) != 0; }
bool Rc8If::SetBatteryCalibration(std::uint32_t) { return rc8IfDefault(117) != 0; }
bool Rc8If::Audio(std::uint32_t, std::uint32_t) { return rc8IfDefault(118) != 0; }
bool Rc8If::AudioMode(std::uint32_t, std::uint32_t) { return rc8IfDefault(119) != 0; }
bool Rc8If::CameraSetParam(ConstBytes, int) { return rc8IfDefault(120) != 0; }
bool Rc8If::CameraGetParam(Bytes, int) { return rc8IfDefault(121) != 0; }
bool Rc8If::CameraSnapshot(std::uint32_t, const Record<92>&, int, bool) { return rc8IfDefault(122) != 0; }
bool Rc8If::SetSingleCameraOutputStream(std::uint32_t, std::uint32_t) { return rc8IfDefault(123) != 0; }
bool Rc8If::GetCameraListByFunctionType(std::uint32_t, Record<132>&) { return rc8IfDefault(124) != 0; }
bool Rc8If::Paire(std::uint32_t) { return rc8IfDefault(125) != 0; }
bool Rc8If::Gettouchkey(std::uint32_t, Bytes) { return rc8IfDefault(126) != 0; }
bool Rc8If::Setmode(std::uint32_t) { return rc8IfDefault(127) != 0; }
// The handler is not registered, so there is nothing for AudioDumpStop to match or release; that
// default ignores its pointer in the same way. The handler's lifetime stays wholly with the
// caller.
bool Rc8If::AudioDumpStart(RawDataHandler*) { return rc8IfDefault(128) != 0; }
bool Rc8If::AudioDumpStop(RawDataHandler*) { return rc8IfDefault(129) != 0; }
bool Rc8If::GetResource(std::uint32_t, Record<1420>&) { return rc8IfDefault(130) != 0; }
bool Rc8If::MicSwitch(std::uint32_t) { return rc8IfDefault(131) != 0; }
bool Rc8If::SetDeviceLedColor(std::uint32_t) { return rc8IfDefault(132) != 0; }
bool Rc8If::SetDeviceLedEnable(bool) { return rc8IfDefault(133) != 0; }
bool Rc8If::SetDeviceLedBlink(const Record<33>&) { return rc8IfDefault(134) != 0; }
bool Rc8If::EnterFactoryMode(std::uint32_t) { return rc8IfDefault(135) != 0; }
bool Rc8If::GetEarMode(std::uint32_t&) { return rc8IfDefault(136) != 0; }
bool Rc8If::Poweroff() { return rc8IfDefault(137) != 0; }
bool Rc8If::GetWearDetectData(std::uint32_t&, std::uint32_t&, Bytes) { return rc8IfDefault(138) != 0; }
bool Rc8If::SetSlaveLedColor(std::uint32_t, std::uint32_t) { return rc8IfDefault(139) != 0; }
bool Rc8If::SetSlaveLedEnable(std::uint32_t, bool) { return rc8IfDefault(140) != 0; }
bool Rc8If::SetSlaveLedBlink(std::uint32_t, const Record<33>&) { return rc8IfDefault(141) != 0; }
bool Rc8If::SetAuxTravixSwitch(std::uint32_t) { return rc8IfDefault(142) != 0; }
bool Rc8If::GetAuxTravixSwitch(std::uint32_t&) { return rc8IfDefault(143) != 0; }
bool Rc8If::SetBackBrightnessLevel(std::uint32_t) { return rc8IfDefault(144) != 0; }
bool Rc8If::GetBackBrightnessLevel(std::uint32_t&) { return rc8IfDefault(145) != 0; }
bool Rc8If::BtSetPower(std::uint32_t, bool) { return rc8IfDefault(146) != 0; }
bool Rc8If::BtSetName(std::uint32_t, const Record<80>&) { return rc8IfDefault(147) != 0; }
bool Rc8If::BtGetProperty(std::uint32_t, Record<126>&) { return rc8IfDefault(148) != 0; }
bool Rc8If::BtGetPairedDeviceSum(std::uint32_t, std::int32_t&) { return rc8IfDefault(149) != 0; }
bool Rc8If::BtGetPairedDevices(std::uint32_t, Bytes) { return rc8IfDefault(150) != 0; }
bool Rc8If::BtScanDevice(std::uint32_t, bool) { return rc8IfDefault(151) != 0; }
// The answer is the return value itself, with no separate error. With a row that yields false, an
// unsupported query looks to the caller exactly like a negative answer, and the notice in the
// trace is what tells them apart. BtDevIsConnected and BtDevIsQuorvaneDevice work the same way.
bool Rc8If::BtDevIsPaired(BtDeviceRef) { return rc8IfDefault(152) != 0; }
bool Rc8If::BtDevPair(BtDeviceRef) { return rc8IfDefault(153) != 0; }
bool Rc8If::BtDevUnpair(BtDeviceRef) { return rc8IfDefault(154) != 0; }
bool Rc8If::BtDevDelete(BtDeviceRef) { return rc8IfDefault(155) != 0; }
bool Rc8If::BtDevIsConnected(BtDeviceRef) { return rc8IfDefault(156) != 0; }
bool Rc8If::BtDevGetAddr(std::uint32_t, Record<56>&) { return rc8IfDefault(157) != 0; }
bool Rc8If::BtDevSetAlias(std::uint32_t, const Record<88>&) { return rc8IfDefault(158) != 0; }
bool Rc8If::BtDevGetProperty(BtDeviceRef, Record<336>&) { return rc8IfDefault(159) != 0; }
bool Rc8If::BtDevIsQuorvaneDevice(BtDeviceRef) { return rc8IfDefault(160) != 0; }
bool Rc8If::BtRegisterStart(std::uint32_t, const Record<56>&) { return rc8IfDefault(161) != 0; }
bool Rc8If::BtRegisterStart2(std::uint32_t, const Record<162>&) { return rc8IfDefault(162) != 0; }
bool Rc8If::BtRegisterStop(BtDeviceRef) { return rc8IfDefault(163) != 0; }
bool Rc8If::BtGenGetServiceSum(BtDeviceRef, std::int32_t&) { return rc8IfDefault(164) != 0; }
bool Rc8If::BtGenGetServices(BtDeviceRef, Bytes) { return rc8IfDefault(165) != 0; }
bool Rc8If::BtGenGetPropertyHandles(std::uint32_t, const Record<18>&, Bytes) { return rc8IfDefault(166) != 0; }
bool Rc8If::BtGenGetProperty(std::uint32_t, const Record<20>&, Record<432>&) { return rc8IfDefault(167) != 0; }
bool Rc8If::BtGenGetPropertyEnumItem(std::uint32_t, const Record<20>&, Bytes) { return rc8IfDefault(168) != 0; }
bool Rc8If::BtGenIsValidValue(std::uint32_t, const Record<305>&) { return rc8IfDefault(169) != 0; }
bool Rc8If::BtGenSetProperty(std::uint32_t, const Record<305>&) { return rc8IfDefault(170) != 0; }
bool Rc8If::BtGenSetPropertyNotify(std::uint32_t, const Record<29>&) { return rc8IfDefault(171) != 0; }
bool Rc8If::BtGetAllowMatchMax(std::uint32_t, std::uint32_t&) { return rc8IfDefault(172) != 0; }
bool Rc8If::BtGetAdapterStatus(std::uint32_t, std::int32_t&) { return rc8IfDefault(173) != 0; }
bool Rc8If::SetBtTxOnSwitch(bool) { return rc8IfDefault(174) != 0; }
bool Rc8If::SoftphoneAddIn(std::uint16_t&, std::uint8_t, const Record<160>&) { return rc8IfDefault(175) != 0; }
bool Rc8If::HeartBeat(std::uint16_t, bool) { return rc8IfDefault(176) != 0; }
bool Rc8If::CallAllocCid(std::uint16_t, std::uint16_t, Record<4>&) { return rc8IfDefault(177) != 0; }
bool Rc8If::GetHidModeSupportList(Record<34>&) { return rc8IfDefault(178) != 0; }
bool Rc8If::CallSyncState(const Record<54>&) { return rc8IfDefault(179) != 0; }
bool Rc8If::CallGetState(Record<54>&) { return rc8IfDefault(180) != 0; }
bool Rc8If::SetSoftphoneSetting(std::uint32_t, const Record<108>&) { return rc8IfDefault(181) != 0; }
bool Rc8If::RccSetEnable(bool, std::uint32_t) { return rc8IfDefault(182) != 0; }
bool Rc8If::UpdateSophoneInfo(const Record<86>&) { return rc8IfDefault(183) != 0; }
bool Rc8If::SetMicVideoBind(std::uint32_t, const Record<64>&, std::uint8_t) { return rc8IfDefault(184) != 0; }
bool Rc8If::GetMicVideoBind(std::uint32_t, Record<64>&, bool&) { return rc8IfDefault(185) != 0; }
bool Rc8If::SetVideoPresetByBindedMic(std::uint32_t) { return rc8IfDefault(186) != 0; }
bool Rc8If::SetVideoDefaultConfig(std::uint32_t, std::uint32_t) { return rc8IfDefault(187) != 0; }
bool Rc8If::SetVoiceProcessState(std::uint8_t) { return rc8IfDefault(188) != 0; }
bool Rc8If::GetVoiceProcessState(bool&) { return rc8IfDefault(189) != 0; }
bool Rc8If::SetRoiSegmentInfos(const Record<256>&) { return rc8IfDefault(190) != 0; }
bool Rc8If::GetRoiSegmentInfos(Record<256>&) { return rc8IfDefault(191) != 0; }
bool Rc8If::SetRoiSegmentInfosExt(std::uint32_t, const Record<256>&) { return rc8IfDefault(192) != 0; }
bool Rc8If::GetRoiSegmentInfosExt(std::uint32_t, Record<256>&) { return rc8IfDefault(193) != 0; }
bool Rc8If::SetRoiMptzPosInfo(const Record<16>&) { return rc8IfDefault(194) != 0; }
bool Rc8If::SetRoiMptzPosInfoExt(std::uint32_t, const Record<16>&) { return rc8IfDefault(195) != 0; }
bool Rc8If::SetExtendAudioInput(std::uint32_t) { return rc8IfDefault(196) != 0; }
bool Rc8If::GetExtendAudioInput(std::int32_t&) { return rc8IfDefault(197) != 0; }
bool Rc8If::SetHDMIOutPut(std::uint8_t) { return rc8IfDefault(198) != 0; }
bool Rc8If::GetHDMIOutPut(bool&) { return rc8IfDefault(199) != 0; }
bool Rc8If::GetBaseConnectState(Record<201>&) { return rc8IfDefault(200) != 0; }
bool Rc8If::SaveCameraPTZInfo(std::uint32_t, std::uint32_t, const Record<64>&) { return rc8IfDefault(201) != 0; }
bool Rc8If::GetAttachDevVersion(Record<1344>&) { return rc8IfDefault(202) != 0; }
int Rc8If::SetAttachDevEnv(const std::string&, const std::string&, int, int) { return rc8IfDefault(203); }
int Rc8If::GetAttachDevEnv(const std::string&, std::string&, int, int) { return rc8IfDefault(204); }
bool Rc8If::NotifyUVCFormat(std::int32_t, std::uint32_t) { return rc8IfDefault(205) != 0; }
bool Rc8If::CheckTalkStatus(std::uint32_t&) { return rc8IfDefault(206) != 0; }
bool Rc8If::GetVisionParam(Record<84>&) { return rc8IfDefault(207) != 0; }
bool Rc8If::SetVisionParam(const Record<84>&) { return rc8IfDefault(208) != 0; }
bool Rc8If::GetCustomColortemp(Record<6>&) { return rc8IfDefault(209) != 0; }
bool Rc8If::SetCustomColortemp(const Record<6>&) { return rc8IfDefault(210) != 0; }
bool Rc8If::GetAudioGain(Record<32>&, int) { return rc8IfDefault(211) != 0; }
// The getter and setter use different types: eight 32-bit integers here, which is 8 * 4 = 32
// bytes, and a Record<32> in GetAudioGain. An override has to keep each signature as it stands,
// since neither type can stand in for the other when overriding.
bool Rc8If::SetAudioGain(const std::array<std::int32_t, 8>&, int) { return rc8IfDefault(212) != 0; }
bool Rc8If::SyncColorTemperature() { return rc8IfDefault(213) != 0; }
bool Rc8If::ReadColorTemperature(Record<64>&) { return rc8IfDefault(214) != 0; }
bool Rc8If::GetProductId(Record<64>&) { return rc8IfDefault(215) != 0; }
bool Rc8If::GetAtsMac(Record<64>&) { return rc8IfDefault(216) != 0; }
bool Rc8If::SetAtsMac(const Record<64>&) { return rc8IfDefault(217) != 0; }
// The size and the failure come back through the same int. The row's failure should be a value no
// real size can take, and callers should test for it before they allocate or loop with the result.
int Rc8If::GetLogDumpSize(std::uint32_t) { return rc8IfDefault(218); }
int Rc8If::GetLogDumpExit(std::uint32_t) { return rc8IfDefault(219); }
int Rc8If::FlashlogRead(Bytes) { return rc8IfDefault(220); }
bool Rc8If::GetDeviceType(Record<76>&) { return rc8IfDefault(221) != 0; }
bool Rc8If::GetDeviceFwId(std::uint32_t&) { return rc8IfDefault(222) != 0; }
bool Rc8If::GetDeviceEndpoint(std::uint32_t, Record<44>&) { return rc8IfDefault(223) != 0; }
bool Rc8If::PassThough(ConstBytes, int) { return rc8IfDefault(224) != 0; }
bool Rc8If::BeforePassThough() { return rc8IfDefault(225) != 0; }
bool Rc8If::AfterPassThough() { return rc8IfDefault(226) != 0; }
bool Rc8If::PassThoughRecv(Bytes, std::uint32_t&, int) { return rc8IfDefault(227) != 0; }
bool Rc8If::PassthoughReq(Record<112>&) { return rc8IfDefault(228) != 0; }
bool Rc8If::GetResetResult(std::uint32_t, std::uint32_t&) { return rc8IfDefault(229) != 0; }
int Rc8If::BulkWrite(ConstBytes) { return rc8IfDefault(230); }
int Rc8If::BulkRead(Bytes) { return rc8IfDefault(231); }
int Rc8If::BulkCrcCheck(std::uint32_t) { return rc8IfDefault(232); }
bool Rc8If::BulkRecvUpdateEvent(Record<1548>&, int) { return rc8IfDefault(233) != 0; }
bool Rc8If::DisplayCtrl(std::uint32_t, std::uint32_t, std::uint32_t) { return rc8IfDefault(234) != 0; }
bool Rc8If::DisplayGetBacklightStatus(std::uint32_t, std::uint32_t&) { return rc8IfDefault(235) != 0; }
bool Rc8If::DisplayGetBacklightLevel(std::uint32_t, std::uint32_t&) { return rc8IfDefault(236) != 0; }
bool Rc8If::DisplayGetMotionSensorAD(std::uint32_t, std::uint32_t&) { return rc8IfDefault(237) != 0; }
bool Rc8If::DisplayGetStatus(std::uint32_t, std::uint32_t&) { return rc8IfDefault(238) != 0; }
bool Rc8If::RccSetCurrHidMode(std::uint32_t) { return rc8IfDefault(239) != 0; }
bool Rc8If::RccGetCurrHidMode(std::uint32_t&) { return rc8IfDefault(240) != 0; }
bool Rc8If::RccExtendTel(const Record<4>&) { return rc8IfDefault(241) != 0; }
bool Rc8If::SetFeatures(const FeatureList&) { return rc8IfDefault(243) != 0; }
bool Rc8If::SetBusyLight(std::uint32_t) { return rc8IfDefault(245) != 0; }
bool Rc8If::GetBusyLight(std::uint32_t&) { return rc8IfDefault(246) != 0; }
bool Rc8If::SetTerminal(std::uint32_t, std::uint32_t) { return rc8IfDefault(247) != 0; }
bool Rc8If::GetTerminal(std::uint32_t&, std::uint32_t) { return rc8IfDefault(248) != 0; }
bool Rc8If::GetDeviceUpgradeInProcessing(bool&) { return rc8IfDefault(250) != 0; }
bool Rc8If::RemoteMmiGetList(Record<164>&) { return rc8IfDefault(251) != 0; }
bool Rc8If::RemoteMmiIsInFocus(int, std::uint32_t&) { return rc8IfDefault(252) != 0; }
bool Rc8If::RemoteMmiGetFocus(std::int32_t, std::int32_t, std::int32_t) { return rc8IfDefault(253) != 0; }
bool Rc8If::RemoteMmiReleaseFocus(std::int32_t, std::int32_t) { return rc8IfDefault(254) != 0; }
bool Rc8If::RemoteMmiSetAction(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
  return rc8IfDefault(255) != 0;
}
bool Rc8If::RingtoneUpload(const std::string&) { return rc8IfDefault(256) != 0; }
bool Rc8If::RingtonePlay(std::uint32_t) { return rc8IfDefault(257) != 0; }
bool Rc8If::ContactGetInfoList(Record<38404>&) { return rc8IfDefault(258) != 0; }
bool Rc8If::ContactSetInfoList(const Record<38404>&) { return rc8IfDefault(259) != 0; }
bool Rc8If::ContactSetCurrent(const Record<300>&, std::uint16_t) { return rc8IfDefault(260) != 0; }
// The header and the vector of records are taken by const reference and are not read, so an empty
// list and a full one give the same result. The caller's data is unchanged and can be offered
// again.
bool Rc8If::ContactSyncSetData(std::uint16_t, const ContactSyncHeader&, const std::vector<Record<640>>&, int) {
  return rc8IfDefault(261) != 0;
}
bool Rc8If::ContactRefreshFinish(std::uint16_t) { return rc8IfDefault(262) != 0; }
bool Rc8If::GetCountryVersion(std::uint32_t&) { return rc8IfDefault(263) != 0; }
bool Rc8If::SetVirtualKey(std::uint32_t, std::uint32_t) { return rc8IfDefault(264) != 0; }
bool Rc8If::SetMuteMode(std::int32_t) { return rc8IfDefault(265) != 0; }
bool Rc8If::GetMuteMode(std::int32_t&) { return rc8IfDefault(266) != 0; }
bool Rc8If::SetMicMute(std::int32_t, std::int32_t) { return rc8IfDefault(267) != 0; }
bool Rc8If::GetMicMute(std::int32_t, std::int32_t&) { return rc8IfDefault(268) != 0; }
bool Rc8If::GetMicList(Record<132>&, int) { return rc8IfDefault(269) != 0; }
bool Rc8If::AudioSetAEC(std::int32_t) { return rc8IfDefault(270) != 0; }
bool Rc8If::AudioGetAEC(std::int32_t&) { return rc8IfDefault(271) != 0; }
bool Rc8If::AudioSetEQ(std::int32_t) { return rc8IfDefault(272) != 0; }
bool Rc8If::AudioGetEQ(std::int32_t&) { return rc8IfDefault(273) != 0; }
bool Rc8If::AudioSetNoiseShield(std::int32_t) { return rc8IfDefault(274) != 0; }
bool Rc8If::AudioGetNoiseShield(std::int32_t&) { return rc8IfDefault(275) != 0; }
bool Rc8If::AudioSetMicGain(std::int32_t) { return rc8IfDefault(276) != 0; }
bool Rc8If::AudioGetMicGain(std::int32_t&) { return rc8IfDefault(277) != 0; }
bool Rc8If::SlaveAudioDumpStart() { return rc8IfDefault(278) != 0; }
bool Rc8If::SlaveAudioDumpStop() { return rc8IfDefault(279) != 0; }
bool Rc8If::GetAudioDump(int) { return rc8IfDefault(280) != 0; }
bool Rc8If::GetAudioDumpDone(int) { return rc8IfDefault(281) != 0; }
bool Rc8If::WearDetectCompensation() { return rc8IfDefault(282) != 0; }
bool Rc8If::WearDetectAfterCompasationData(Bytes) { return rc8IfDefault(283) != 0; }
bool Rc8If::MicGainSet(std::uint32_t, std::uint32_t, std::int32_t, int) { return rc8IfDefault(284) != 0; }
bool Rc8If::MicGainGet(std::uint32_t, std::uint32_t, std::int32_t&) { return rc8IfDefault(285) != 0; }
bool Rc8If::MicCalibReqSet(ConstBytes) { return rc8IfDefault(286) != 0; }
bool Rc8If::MicCalibRspGet(Bytes) { return rc8IfDefault(287) != 0; }
bool Rc8If::WifiOn() { return rc8IfDefault(288) != 0; }
bool Rc8If::WifiOff() { return rc8IfDefault(289) != 0; }
bool Rc8If::WifiIsOn(std::int32_t&) { return rc8IfDefault(290) != 0; }
bool Rc8If::WifiStartScan() { return rc8IfDefault(291) != 0; }
bool Rc8If::WifiStopScan() { return rc8IfDefault(292) != 0; }
bool Rc8If::WifiConnect(std::uint8_t, const Record<1508>&) { return rc8IfDefault(293) != 0; }
bool Rc8If::WifiDisconnect(std::uint8_t) { return rc8IfDefault(294) != 0; }
bool Rc8If::WifiAPOn() { return rc8IfDefault(295) != 0; }
bool Rc8If::WifiAPOff() { return rc8IfDefault(296) != 0; }
bool Rc8If::WifiAPIsOn(std::int32_t&) { return rc8IfDefault(297) != 0; }
bool Rc8If::WifiGetApID(const std::string&, std::uint32_t, std::uint8_t&) { return rc8IfDefault(298) != 0; }
bool Rc8If::WifiGetApInfoList(Record<1984>&, int) { return rc8IfDefault(299) != 0; }
bool Rc8If::WifiGetApInfo(std::uint8_t, Record<62>&) { return rc8IfDefault(300) != 0; }
bool Rc8If::WifiGetApUserInfo(std::uint8_t, Record<512>&) { return rc8IfDefault(301) != 0; }
bool Rc8If::WifiForgetAp(std::uint8_t) { return rc8IfDefault(302) != 0; }
bool Rc8If::WifiGetIp(Record<62>&) { return rc8IfDefault(303) != 0; }
bool Rc8If::WifiGetSavedInfo(Record<3385>&) { return rc8IfDefault(304) != 0; }
bool Rc8If::WifiDeleteCfg(const Record<33>&) { return rc8IfDefault(305) != 0; }
bool Rc8If::WifiNetStatus(bool&) { return rc8IfDefault(306) != 0; }
bool Rc8If::WifiApConnect(const Record<677>&) { return rc8IfDefault(307) != 0; }
bool Rc8If::WifiApChanged() { return rc8IfDefault(308) != 0; }
// Text-like results come back in a Record that the default does not clear or terminate. A caller
// must not print or measure it after a failure unless it filled the record beforehand.
bool Rc8If::WifiGetSsid(Record<33>&) { return rc8IfDefault(309) != 0; }
bool Rc8If::WifiSetSsid(const Record<33>&) { return rc8IfDefault(310) != 0; }
bool Rc8If::WifiGetPwd(Record<65>&) { return rc8IfDefault(311) != 0; }
bool Rc8If::WifiSetPwd(const Record<65>&) { return rc8IfDefault(312) != 0; }
bool Rc8If::WifiGetChannel(std::int32_t&) { return rc8IfDefault(313) != 0; }
bool Rc8If::WifiSetChannel(std::uint8_t) { return rc8IfDefault(314) != 0; }
bool Rc8If::WifiGetChannellist(Record<512>&) { return rc8IfDefault(315) != 0; }
bool Rc8If::WifiIsSupportApBandWidth(std::int32_t&) { return rc8IfDefault(316) != 0; }
bool Rc8If::WifiGetApBandWidthList(Record<512>&) { return rc8IfDefault(317) != 0; }
bool Rc8If::WifiSetCurrentApBandWidth(std::uint32_t) { return rc8IfDefault(318) != 0; }
bool Rc8If::WifiGetCurrentApBandWidth(std::int32_t&) { return rc8IfDefault(319) != 0; }
bool Rc8If::WifiGetAdapterMac(Record<7>&) { return rc8IfDefault(320) != 0; }
bool Rc8If::GetDect(Record<429>&) { return rc8IfDefault(321) != 0; }
bool Rc8If::SlaveGetInfo() { return rc8IfDefault(322) != 0; }
bool Rc8If::SlaveGetBatery() { return rc8IfDefault(323) != 0; }
bool Rc8If::SlaveScan(std::uint16_t) { return rc8IfDefault(324) != 0; }
bool Rc8If::SlaveGetScanStatus(std::uint32_t&) { return rc8IfDefault(325) != 0; }
bool Rc8If::SlaveGetDectDongleStatus(std::uint32_t&) { return rc8IfDefault(326) != 0; }
bool Rc8If::SlaveUnRegister(std::uint32_t) { return rc8IfDefault(327) != 0; }
bool Rc8If::SlaveSearch(std::uint32_t, std::uint16_t) { return rc8IfDefault(328) != 0; }
bool Rc8If::SlaveUpgrade(const Record<580>&) { return rc8IfDefault(329) != 0; }
bool Rc8If::SlaveRequireUpgradeStatus(std::uint32_t&) { return rc8IfDefault(330) != 0; }
bool Rc8If::SlaveCameraFollowingShotSetVideoID(std::uint32_t, std::uint32_t) { return rc8IfDefault(331) != 0; }
bool Rc8If::SlaveCameraFollowingShotGetVideoID(std::uint32_t, std::uint32_t&) { return rc8IfDefault(332) != 0; }
bool Rc8If::SlaveCameraFollowingShotSetRoi(std::uint32_t, const Record<16>&) { return rc8IfDefault(333) != 0; }
bool Rc8If::SlaveCameraFollowingShotGetRoi(std::uint32_t, Record<16>&) { return rc8IfDefault(334) != 0; }
bool Rc8If::CertInstall(const std::string&, std::uint32_t, std::int32_t&) { return rc8IfDefault(335) != 0; }
bool Rc8If::CertInstall(const std::u16string&, std::uint32_t, std::int32_t&) { return rc8IfDefault(336) != 0; }
bool Rc8If::CertGetInfoList(Record<4272>&) { return rc8IfDefault(337) != 0; }
bool Rc8If::CertDelete(std::uint32_t) { return rc8IfDefault(338) != 0; }
bool Rc8If::GetDevIp(Record<64>&) { return rc8IfDefault(339) != 0; }
bool Rc8If::MicSetPairTaskParam(const Record<516>&) { return rc8IfDefault(340) != 0; }
bool Rc8If::MicSetPairTaskConfigData(const Record<1028>&) { return rc8IfDefault(341) != 0; }
bool Rc8If::CameraFollowingShotSetVideoId(std::uint32_t) { return rc8IfDefault(342) != 0; }
bool Rc8If::CameraFollowingShotGetVideoId(std::uint32_t&) { return rc8IfDefault(343) != 0; }
bool Rc8If::CameraFollowingShotSetRoi(const Record<16>&) { return rc8IfDefault(344) != 0; }
bool Rc8If::CameraFollowingShotGetRoi(Record<16>&) { return rc8IfDefault(345) != 0; }
bool Rc8If::CameraSetDetailedPIPParam(const Record<53>&) { return rc8IfDefault(346) != 0; }
bool Rc8If::CameraSetRatablePIPParam(const Record<45>&) { return rc8IfDefault(347) != 0; }
bool Rc8If::CameraGetDetailedPIPParam(Record<53>&) { return rc8IfDefault(348) != 0; }
bool Rc8If::CameraGetRatablePIPParam(Record<45>&) { return rc8IfDefault(349) != 0; }
bool Rc8If::CameraSetFps(std::uint32_t) { return rc8IfDefault(350) != 0; }
bool Rc8If::CameraGetFps(std::int32_t&) { return rc8IfDefault(351) != 0; }
bool Rc8If::CameraSetPrivacyCoverStatus(std::uint32_t) { return rc8IfDefault(352) != 0; }
// There is no out parameter, so a false made by the default cannot be told from a false returned
// by an override. Code that needs the difference has to find out by other means whether the device
// supports the query.
bool Rc8If::CameraGetPrivacyCoverStatus() { return rc8IfDefault(353) != 0; }
bool Rc8If::CameraSetOff(std::uint32_t, std::uint32_t) { return rc8IfDefault(354) != 0; }
bool Rc8If::CameraSetupOsd(const Record<172>&) { return rc8IfDefault(355) != 0; }
bool Rc8If::SlaveCameraSetFps(std::uint32_t, std::uint32_t) { return rc8IfDefault(356) != 0; }
bool Rc8If::SlaveCameraGetFps(std::uint32_t, std::int32_t&) { return rc8IfDefault(357) != 0; }
bool Rc8If::SlaveCameraSetOff(std::uint32_t, std::uint32_t, std::uint8_t) { return rc8IfDefault(358) != 0; }
bool Rc8If::SlaveCameraSetupOsd(std::uint32_t, const Record<172>&) { return rc8IfDefault(359) != 0; }
bool Rc8If::CameraSetLayout(const Record<328>&) { return rc8IfDefault(360) != 0; }
bool Rc8If::CameraGetLayout(Record<328>&) { return rc8IfDefault(361) != 0; }
bool Rc8If::SlaveGetFeature(std::uint32_t, FeatureList&) { return rc8IfDefault(362) != 0; }
bool Rc8If::SlaveCameraSetParam(std::uint32_t, ConstBytes, int) { return rc8IfDefault(363) != 0; }
bool Rc8If::SlaveCameraGetParam(std::uint32_t, Bytes, int) { return rc8IfDefault(364) != 0; }
bool Rc8If::SlaveReset(std::uint32_t, std::uint32_t) { return rc8IfDefault(365) != 0; }
bool Rc8If::SlaveSetEnv(std::uint32_t, const std::string&, const std::string&, int) { return rc8IfDefault(366) != 0; }
bool Rc8If::SlaveGetEnv(std::uint32_t, const std::string&, std::string&, int, int) { return rc8IfDefault(367) != 0; }
bool Rc8If::SlaveGetSettings(std::uint32_t, FeatureList&, std::uint32_t&) { return rc8IfDefault(368) != 0; }
bool Rc8If::SlaveGetRomCacheInfo(std::uint32_t, Record<544>&) { return rc8IfDefault(369) != 0; }
bool Rc8If::SlaveCameraSetDetailedPIPParam(std::uint32_t, const Record<53>&) { return rc8IfDefault(370) != 0; }
bool Rc8If::SlaveCameraSetRatablePIPParam(std::uint32_t, const Record<45>&) { return rc8IfDefault(371) != 0; }
bool Rc8If::SlaveCameraGetDetailedPIPParam(std::uint32_t, Record<53>&) { return rc8IfDefault(372) != 0; }
bool Rc8If::SlaveCameraGetRatablePIPParam(std::uint32_t, Record<45>&) { return rc8IfDefault(373) != 0; }
bool Rc8If::SlaveCameraSetPrivacyCoverStatus(std::uint32_t, std::uint32_t) { return rc8IfDefault(374) != 0; }
bool Rc8If::SlaveCameraGetPrivacyCoverStatus(std::uint32_t) { return rc8IfDefault(375) != 0; }
bool Rc8If::GetPIPPanoramicParam(Record<4>&) { return rc8IfDefault(376) != 0; }
bool Rc8If::SetPIPPanoramicParam(const Record<4>&) { return rc8IfDefault(377) != 0; }
bool Rc8If::GetFadingInOutParam(Record<4>&) { return rc8IfDefault(378) != 0; }
bool Rc8If::SetFadingInOutParam(const Record<4>&) { return rc8IfDefault(379) != 0; }
bool Rc8If::GetDoubleCascadeMode(std::int32_t&) { return rc8IfDefault(380) != 0; }
bool Rc8If::SetDoubleCascadeMode(std::uint32_t) { return rc8IfDefault(381) != 0; }
bool Rc8If::GetMultiMachMRDeploy(Record<480>&) { return rc8IfDefault(382) != 0; }
bool Rc8If::SetMultiMachMRDeploy(const Record<480>&) { return rc8IfDefault(383) != 0; }
bool Rc8If::GetPIPPanoramicParamExt(std::uint32_t, Record<4>&) { return rc8IfDefault(384) != 0; }
bool Rc8If::SetPIPPanoramicParamExt(std::uint32_t, const Record<4>&) { return rc8IfDefault(385) != 0; }
bool Rc8If::GetFadingInOutParamExt(std::uint32_t, Record<4>&) { return rc8IfDefault(386) != 0; }
bool Rc8If::SetFadingInOutParamExt(std::uint32_t, const Record<4>&) { return rc8IfDefault(387) != 0; }
bool Rc8If::GetUpgradeReady(bool&) { return rc8IfDefault(388) != 0; }
bool Rc8If::GetUpgradeBatteryLow(bool&) { return rc8IfDefault(389) != 0; }
bool Rc8If::WifiAuthTest(const Record<256>&) { return rc8IfDefault(390) != 0; }
bool Rc8If::BtAuthTest(const Record<256>&) { return rc8IfDefault(391) != 0; }
bool Rc8If::ResetParam(std::uint32_t, std::uint32_t) { return rc8IfDefault(392) != 0; }
bool Rc8If::GetParamResetable(std::uint32_t, std::uint32_t, bool&) { return rc8IfDefault(393) != 0; }
// Although this is a setter, its four parameters are non-const references, so callers must pass
// variables and an override is able to change them. The default does not: they keep the caller's
// values.
bool Rc8If::SetPeqParam(std::uint32_t&, std::int32_t&, std::int32_t&, std::int32_t&) { return rc8IfDefault(394) != 0; }
bool Rc8If::SetCameraAndMicLinkage(std::uint32_t) { return rc8IfDefault(395) != 0; }
bool Rc8If::GetCameraAndMicLinkage(std::uint32_t&) { return rc8IfDefault(396) != 0; }
bool Rc8If::SetDeviceSleepSwitch(std::uint32_t) { return rc8IfDefault(397) != 0; }
bool Rc8If::GetDeviceSleepSwitch(std::uint32_t&) { return rc8IfDefault(398) != 0; }
int Rc8If::ReadFeatureReport(Bytes) { return rc8IfDefault(399); }
int Rc8If::WriteFeatureReport(ConstBytes) { return rc8IfDefault(400); }
// What comes back is the row's result and not a measured length. It has to be checked before it is
// used to size a buffer: a kInt failure of -1 turned into an unsigned size would be enormous, and
// a row of another kind gives 0.
int Rc8If::GetReportLen() { return rc8IfDefault(401); }
int Rc8If::GetNewDbg() { return rc8IfDefault(402); }
int Rc8If::SendTty(ConstBytes, ConstBytes) { return rc8IfDefault(403); }
bool Rc8If::SetAudioInput(std::uint32_t) { return rc8IfDefault(404) != 0; }
bool Rc8If::SetTouchControl(std::uint32_t) { return rc8IfDefault(405) != 0; }
// A bare pointer without a length, unlike the Record and Bytes forms around it. The default does
// not dereference it, so null does no harm here, but that says nothing about what an override
// accepts.
bool Rc8If::GetDevGenericValue(std::uint32_t, std::uint8_t*) { return rc8IfDefault(406) != 0; }
bool Rc8If::SetDevGenericValue(std::uint32_t, const Record<258>&) { return rc8IfDefault(407) != 0; }
bool Rc8If::GetDevGenericValueExt(std::uint32_t, std::uint32_t, Record<258>&) { return rc8IfDefault(408) != 0; }
bool Rc8If::SetDevGenericValueExt(std::uint32_t, std::uint32_t, const Record<258>&) { return rc8IfDefault(409) != 0; }
bool Rc8If::GetTlsCsr(Record<4116>&, int) { return rc8IfDefault(410) != 0; }
bool Rc8If::SendTlsCsr(std::uint32_t, const Record<4116>&) { return rc8IfDefault(411) != 0; }
bool Rc8If::GetTlsCertificate(std::uint32_t, Record<4116>&) { return rc8IfDefault(412) != 0; }
bool Rc8If::SendTlsCertificate(const Record<4116>&) { return rc8IfDefault(413) != 0; }
// No verification takes place and the reply record is not filled. The row must yield false,
// because a true from this default would tell the caller that a check it never ran had succeeded.
bool Rc8If::VerifyTlsInfoData(const Record<6168>&, Record<6168>&, int) { return rc8IfDefault(414) != 0; }
bool Rc8If::DeviceLedCtrl(std::uint32_t, std::uint8_t) { return rc8IfDefault(415) != 0; }
// The result vector is neither cleared nor resized, so its length need not match the list of
// requested ids. A caller that walks both by the same index has to check the return value first.
bool Rc8If::GetDeviceSensorValue(const std::vector<std::uint32_t>&, std::vector<SensorValue>&) {
  return rc8IfDefault(416) != 0;
}
bool Rc8If::SetPassthroughControl(std::uint32_t) { return rc8IfDefault(417) != 0; }
bool Rc8If::GetPassthroughControl(std::uint32_t, std::uint32_t&) { return rc8IfDefault(418) != 0; }
bool Rc8If::SetDisplayBurnInTest(std::uint8_t) { return rc8IfDefault(419) != 0; }
bool Rc8If::GetBtStatus(std::uint32_t, std::uint32_t&) { return rc8IfDefault(420) != 0; }
bool Rc8If::IsSupportAEC() { return rc8IfDefault(421) != 0; }
bool Rc8If::SetupTestProcess() { return rc8IfDefault(422) != 0; }
// Does not report on earlier defaults: they record nothing, and this returns what row 423 holds,
// whichever call failed before it. The call also prints a notice of its own, so asking after each
// failure adds another line to the trace.
int Rc8If::GetLastError() { return rc8IfDefault(423); }
bool Rc8If::SendTestCmd(const std::string&, Bytes, int) { return rc8IfDefault(424) != 0; }
// Uses the highest slot number here, 425, so kRc8IfSlotCount must be at least 426. With a smaller
// count this call would get -1 from the range test and leave no notice. A member added after it
// needs a new row as well as a new number.
int Rc8If::TestFilePull(int, const std::string&, const char*, FileProgress) { return rc8IfDefault(425); }

// Not a default: the formatted form of slot 24, for every device kind.
bool Rc8If::Shell(int timeoutMs, const char* format, ...) {
  // Returns before va_start, so there is no argument list to end on this path. A string literal
  // selects this overload even without further arguments, since it converts to const char* more
  // directly than to std::string. Its percent signs are therefore read as conversions: "echo
  // 100%%" yields the command "echo 100%". Text that may contain a percent sign belongs in a "%s"
  // argument or in a std::string, which selects the other form.
  if (format == nullptr) return false;
  va_list args;
  va_start(args, format);
  // The arguments are walked twice, once to measure and once to write. After vsnprintf has used a
  // va_list its value is indeterminate, so the copy has to be made before the first pass. Each
  // list needs its own va_end, so do not add a return between here and the last one.
  va_list again;
  va_copy(again, args);
  // With a null buffer and size 0 nothing is written and the result is the full length without the
  // terminator. For the format "cat %s" with "a" it is 5. An encoding error gives a negative
  // value, and an empty result gives 0; both skip the second pass and leave the command empty.
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string command;
  if (n > 0) {
    command.resize(static_cast<std::size_t>(n));
    // The size includes the terminator, hence the + 1. For the 5 characters of "cat a" the limit
    // is 6: five characters, then a zero written over the string's own terminator. With a limit of
    // 5 the command would be cut to "cat ".
    std::vsnprintf(command.data(), command.size() + 1, format, again);
  }
  va_end(again);
  // A formatting error returns false without running anything, because && stops there; an empty
  // command (n of 0) is still passed on. The second argument is a std::string, which does not
  // convert to const char*, so this picks the string overload and cannot call itself again. That
  // form receives the timeout unchanged and decides the result.
  return n >= 0 && Shell(timeoutMs, command);
}

}  // namespace NS_USBCOM
