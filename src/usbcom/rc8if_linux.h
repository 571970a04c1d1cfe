// The device-operation interface for devices that run Linux: every operation is one or more
// request/reply exchanges of the 16-byte message protocol on a uid of an RC8 channel.
//
// Message (all little-endian): u16 msg, u16 session, u16 length (payload bytes), u16 param,
// u32 value, u32 extra, then the payload (at most 65520 bytes). A reply carries its request's msg.
//
// The exchange pattern: take the channel's exchange lock (lockMs), send, receive the reply with the
// same msg (the operation's time-out), unlock, set the channel's status (0 ok, 2 failed; 1 was set
// by a refused lock), sleep 1 ms.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "usbcom/hid_channel_rc8.h"
#include "usbcom/rc8if.h"
#include "usbcom/rc8if_ops.h"

namespace NS_USBCOM {

inline constexpr int kMsgHeaderSize = 16;
inline constexpr int kMsgMaxPayload = 65520;

struct MsgHeader {
  std::uint16_t msg = 0;
  std::uint16_t session = 0;
  std::uint16_t length = 0;
  std::uint16_t param = 0;
  std::uint32_t value = 0;
  std::uint32_t extra = 0;
};
// Writes/reads the 16 header bytes at `out`/`in` (the caller checks there are 16).
void writeMsgHeader(const MsgHeader& header, std::uint8_t* out);
MsgHeader readMsgHeader(const std::uint8_t* in);

// Every time-out of the protocol, in ms of the process clock.
struct Rc8Timeouts {
  int responseMs = 1000;      // a reply, when the operation names no other
  int lockMs = 1500;          // the exchange lock
  int pullPrepareMs = 3000;
  int pullFinishMs = 3000;
  int pushFinishMs = 5000;
  int capabilityMs = 100;
  int versionMs = 5000;
};

// The channel hook that hands a uid's messages to a RawDataHandler.
class HidRawTrans : public OSMessageH {
 public:
  explicit HidRawTrans(RawDataHandler* handler) : handler_(handler) {}
  // The handler's answer; 0 without a handler.
  int OnMessage(const std::uint8_t* message, int size, int timeoutMs) override;

 private:
  RawDataHandler* handler_;
};

// A named-value payload of the environment messages: the name field at 0, the value field at
// `valueAt` (sizes in bytes, the NUL included).
struct EnvLayout {
  int size;
  int nameField;
  int valueAt;
  int valueField;
};

// The 36-byte time record of SyncDevTime/SetDevTime: nine little-endian i32 in tm order (seconds,
// minutes, hours, day of month, month 0-11, years since 1900, day of week, day of year, DST flag).
Record<36> deviceTimeRecord(const std::tm& time);
// The device shell command that sets its clock to `local`: "date -s MMDDhhmmYYYY.ss".
std::string shellDateCommand(const std::tm& local);
// `text` as one word for the device's shell: single-quoted, each ' written as '\''.
std::string shellQuote(const std::string& text);

class Rc8IfLinux : public Rc8If {
 public:
  // Shares `channel`, or makes its own HidChannelRc8 (with `sink`, `reportId`, `useQueues`) when it
  // is null. `channelOption` is reserved.
  Rc8IfLinux(EventIf* sink, std::uint16_t reportId, bool useQueues, std::shared_ptr<HidChannelRc8> channel,
             int channelOption = 0);
  ~Rc8IfLinux() override;

  // The overloads not overridden here keep their defaults and stay callable on this class.
  using Rc8If::Capacity;
  using Rc8If::FilePull;
  using Rc8If::FilePush;
  using Rc8If::Open;
  using Rc8If::Shell;

  bool Open(std::uint16_t vendorId, std::uint16_t productId, const char* serial, std::uint16_t usagePage,
            std::uint16_t usage, bool exclusive, int reserved) override;
  bool Open(const char* path, bool exclusive) override;
  bool IsOpen() override;
  bool Close() override;
  // Slot 5: the two 32-byte version texts of a 64-byte reply at offsets 0 and 64 of `version` (any
  // other reply length copied whole); false without a reply of at least 1 byte within 5000 ms.
  bool GetVersion(Record<1344>& version) override;
  // Slot 6: asks the device to reset in `mode`; true when the request went out (no reply awaited).
  bool Reset(std::uint32_t mode) override;
  bool Capacity() override;

  int FilePush(int type, const std::string& data, const std::string& name, FileProgress progress) override;
  int FilePush(int type, const std::u16string& hostPath, FileProgress progress) override;
  int FilePush(int type, const char* hostPath, FileProgress progress) override;
  int FilePull(int type, const std::string& name, std::string& out, FileProgress progress) override;
  // Into a host file, replaced whole once the pull has come and checked (OSFileReplacement): a pull
  // or write that fails leaves the file as it was, unless an in-place write is cut short (part old,
  // part new; see foundation/files.h). The host file is opened only after the transfer and its
  // check, so a host path that cannot take the file fails after the device was asked.
  int FilePull(int type, const std::string& name, const std::u16string& hostPath, FileProgress progress) override;
  int FilePull(int type, const std::string& name, const char* hostPath, FileProgress progress) override;

  // Slots 57 to 60: the user environment (type 1) through this object's own EnvGet (slot 50, time-out
  // -1), EnvSet (slot 52), EnvGetLarge (delay 0) and EnvSetLarge.
  bool UserEnvGet(const std::string& name, std::string& value) override;
  bool UserEnvSet(const std::string& name, const std::string& value) override;
  bool UserEnvGetLarge(const std::string& name, std::string& value) override;
  bool UserEnvSetLarge(const std::string& name, const std::string& value) override;

  bool SetPTEventHandle(OSMessageH* handler) override;

  // Slot 242: the device's feature ids (its 64-byte bit set); `features` is replaced on success.
  bool GetFeatures(FeatureList& features) override;
  // Slot 244: the settings ids (32-byte bit set) and the reply's extra word; written on success only.
  bool GetSettings(FeatureList& settings, std::uint32_t& extra) override;
  // Slot 249: the idle state for `selector`; written on success (status 0) only.
  bool GetIdleStatus(std::uint32_t selector, std::uint32_t& status) override;

  int GetReportLen() override;
  int GetNewDbg() override;
  bool GetDevGenericValue(std::uint32_t key, std::uint8_t* record) override;
  bool IsSupportAEC() override;
  int GetLastError() override;

  // ---- the device operations, in slot order ----
  // Arguments and results as in rc8if.h. Each one either runs its row of the descriptor table
  // (rc8if_ops.cpp) through Exchange, or says below how it departs from it. Out-arguments are
  // written on success only unless said otherwise. Text arguments that the device reads into a
  // fixed field (names, paths, commands) are refused, not cut, when they do not fit it. The tunnel
  // receives (TtyRecv, NetRecv) wait the reply time-out when given less than 1 ms; a reply time-out
  // of 0 in a row (CameraGetFps, SlaveCameraGetFps) is the reply time-out too.
  bool ResetEx(std::uint32_t mode, std::uint32_t& result, int timeoutMs) override;  // slot 7
  bool LogSetLevel(int level) override;  // slot 10
  bool LogGetLevel(int& level) override;  // slot 11
  bool SetHostType(std::uint32_t type, const Record<52>& record) override;  // slot 12
  bool SendUserData(const std::string& text, int uid) override;  // slot 13
  bool SendCountData(int count, int uid) override;  // slot 14
  bool SyncTime() override;  // slot 17
  bool SyncDevTime() override;  // slot 19
  bool SetDevTime(int year, int month, int day, int hour, int minute, int second) override;  // slot 20
  bool ProxySetConnect(std::uint32_t n, const Record<84>& record) override;  // slot 22
  bool ProxyGetConnect(std::uint32_t& n, Record<84>& record) override;  // slot 23
  bool Shell(int timeoutMs, const std::string& command) override;  // slot 24
  bool CollectDevFile(std::uint32_t kind, std::uint32_t n) override;  // slot 44
  bool DeleteDevFile(std::uint32_t kind, const std::string& devicePath) override;  // slot 45
  bool EnvGetMini(const std::string& name, std::string& value, int type, int timeoutMs) override;  // slot 47
  bool EnvSetMini(const std::string& name, const std::string& value, int type) override;  // slot 48
  bool EnvGet(std::uint32_t index, Bytes buffer, int& length, int reserved, int delayMs) override;  // slot 49
  bool EnvGet(const std::string& name, std::string& value, int type, int timeoutMs) override;  // slot 50
  bool EnvSet(std::uint32_t index, ConstBytes data, int reserved) override;  // slot 51
  bool EnvSet(const std::string& name, const std::string& value, int type) override;  // slot 52
  bool EnvGetLarge(const std::string& name, std::string& value, int type, int delayMs) override;  // slot 53
  bool EnvSetLarge(const std::string& name, const std::string& value, int type) override;  // slot 54
  bool Env4Set(const std::string& name, const std::string& value, int type) override;  // slot 55
  bool Env4Get(const std::string& name, std::string& value, int type, int delayMs) override;  // slot 56
  bool SlaveEnvSetMini(std::uint32_t slave, const std::string& name, const std::string& value,
                       int type) override;  // slot 61
  bool SlaveEnvGetMini(std::uint32_t slave, const std::string& name, std::string& value, int type,
                       int timeoutMs) override;  // slot 62
  bool SlaveEnvGet(std::uint32_t slave, const std::string& name, std::string& value, int type,
                   int timeoutMs) override;  // slot 63
  bool SlaveEnvSet(std::uint32_t slave, const std::string& name, const std::string& value,
                   int type) override;  // slot 64
  bool TtyCan() override;  // slot 65
  // Slot 66: `handler` takes uid 29 while the console is on; this object takes it out of the
  // channel again when the console goes off or this object goes, whichever comes first, so the
  // handler need live only until then.
  int TtySetup(bool on, OSMessageH* handler, std::uint32_t n) override;
  int TtySend(ConstBytes data, int reserved, std::uint32_t tag) override;  // slot 67
  int TtyRecv(Bytes buffer, int timeoutMs) override;  // slot 68
  bool NetCan() override;  // slot 69
  bool NetSetup(bool on, RawDataHandler* handler, int timeoutMs) override;  // slot 70
  bool NetSetLink(std::uint8_t first, std::uint8_t second, int reserved) override;  // slot 71
  bool NetGetLink(Bytes link) override;  // slot 72
  bool NetSetMac(const Record<6>& mac, int timeoutMs) override;  // slot 73
  bool NetGetMac(Record<6>& mac, int timeoutMs) override;  // slot 74
  int NetSend(ConstBytes data, int reserved) override;  // slot 75
  int NetRecv(Bytes buffer, int timeoutMs) override;  // slot 76
  bool MtdUpgradeStart() override;  // slot 77
  bool MtdUpgradeEnd() override;  // slot 78
  bool MtdGetInfo(Record<3548>& info) override;  // slot 79
  bool MtdGetInfoExt(Record<3548>& info) override;  // slot 80
  bool MtdSetLock(std::uint8_t partition, std::uint32_t n) override;  // slot 81
  int MtdWrite(std::uint8_t partition, std::uint32_t offset, ConstBytes data, bool flag) override;  // slot 82
  int MtdRead(std::uint8_t partition, std::uint32_t offset, Bytes buffer, bool flag) override;  // slot 83
  bool MtdErase(std::uint8_t partition, std::uint32_t offset, std::uint32_t length) override;  // slot 84
  bool MtdFlush(std::uint8_t partition, std::uint32_t n) override;  // slot 85
  bool MtdCheck(std::uint8_t partition, std::uint32_t offset, std::uint32_t length, std::uint8_t flags,
                std::uint32_t& result) override;                                 // slot 86
  bool MtdDevCheckDone(std::uint8_t partition, std::uint32_t& result) override;  // slot 87
  bool MtdSetRomInfo(ConstBytes info) override;  // slot 88
  bool MtdCertificateWrite(std::uint32_t index, ConstBytes certificate) override;  // slot 93
  bool MtdCertificateRead(std::uint32_t index, Bytes certificate) override;  // slot 94
  bool BtCmd(const std::string& command) override;  // slot 98
  bool BtCtrl(std::uint8_t command, std::uint16_t n) override;  // slot 99
  bool BtCtrl(std::uint8_t command, const Record<6>& address, std::uint8_t n) override;  // slot 100
  bool BtSetExtInfo(const Record<43>& info) override;  // slot 101
  bool BtGet(const Record<6>& address, Record<44>& info) override;  // slot 102
  bool BtGet(std::uint32_t item, Record<353>& info) override;  // slot 103
  bool BtGetExtInfo(const Record<6>& address, Record<43>& info) override;  // slot 104
  bool BtSetSetting(std::uint8_t setting, std::uint8_t n) override;  // slot 106
  bool BtGetSetting(std::uint8_t setting, bool& on) override;  // slot 107
  bool BtGetfeatures(Record<8>& features) override;  // slot 108
  bool GetBattery(Record<14>& battery) override;  // slot 112
  bool GetBattery(std::uint32_t& value, std::uint32_t& extra) override;  // slot 113
  bool GetHeadSetBattery(Record<14>& battery) override;  // slot 114
  bool Audio(std::uint32_t value, std::uint32_t extra) override;  // slot 118
  bool AudioMode(std::uint32_t value, std::uint32_t extra) override;  // slot 119
  bool CameraSetParam(ConstBytes param, int timeoutMs) override;  // slot 120
  bool CameraGetParam(Bytes param, int timeoutMs) override;  // slot 121
  bool CameraSnapshot(std::uint32_t n, const Record<92>& record, int timeoutMs, bool flag) override;  // slot 122
  bool SetSingleCameraOutputStream(std::uint32_t value, std::uint32_t extra) override;  // slot 123
  bool GetCameraListByFunctionType(std::uint32_t type, Record<132>& list) override;  // slot 124
  bool Gettouchkey(std::uint32_t key, Bytes buffer) override;  // slot 126
  bool Setmode(std::uint32_t mode) override;  // slot 127
  bool AudioDumpStart(RawDataHandler* handler) override;  // slot 128
  bool AudioDumpStop(RawDataHandler* handler) override;  // slot 129
  bool GetResource(std::uint32_t id, Record<1420>& resource) override;  // slot 130
  bool SetDeviceLedColor(std::uint32_t colour) override;  // slot 132
  bool SetDeviceLedEnable(bool on) override;  // slot 133
  bool SetDeviceLedBlink(const Record<33>& pattern) override;  // slot 134
  bool EnterFactoryMode(std::uint32_t mode) override;  // slot 135
  bool Poweroff() override;  // slot 137
  bool SetSlaveLedColor(std::uint32_t slave, std::uint32_t colour) override;  // slot 139
  bool SetSlaveLedEnable(std::uint32_t slave, bool on) override;  // slot 140
  bool SetSlaveLedBlink(std::uint32_t slave, const Record<33>& pattern) override;  // slot 141
  bool SetAuxTravixSwitch(std::uint32_t n) override;  // slot 142
  bool GetAuxTravixSwitch(std::uint32_t& n) override;  // slot 143
  bool SetBackBrightnessLevel(std::uint32_t level) override;  // slot 144
  bool GetBackBrightnessLevel(std::uint32_t& level) override;  // slot 145
  bool BtSetPower(std::uint32_t adapter, bool on) override;  // slot 146
  bool BtSetName(std::uint32_t adapter, const Record<80>& name) override;  // slot 147
  bool BtGetProperty(std::uint32_t adapter, Record<126>& property) override;  // slot 148
  bool BtGetPairedDeviceSum(std::uint32_t adapter, std::int32_t& sum) override;  // slot 149
  bool BtGetPairedDevices(std::uint32_t adapter, Bytes devices) override;  // slot 150
  bool BtScanDevice(std::uint32_t adapter, bool on) override;  // slot 151
  bool BtDevIsPaired(BtDeviceRef device) override;  // slot 152
  bool BtDevPair(BtDeviceRef device) override;  // slot 153
  bool BtDevUnpair(BtDeviceRef device) override;  // slot 154
  bool BtDevDelete(BtDeviceRef device) override;  // slot 155
  bool BtDevIsConnected(BtDeviceRef device) override;  // slot 156
  bool BtDevGetAddr(std::uint32_t index, Record<56>& record) override;  // slot 157
  bool BtDevSetAlias(std::uint32_t adapter, const Record<88>& alias) override;  // slot 158
  bool BtDevGetProperty(BtDeviceRef device, Record<336>& property) override;  // slot 159
  bool BtDevIsQuorvaneDevice(BtDeviceRef device) override;  // slot 160
  bool BtRegisterStart(std::uint32_t adapter, const Record<56>& record) override;  // slot 161
  bool BtRegisterStart2(std::uint32_t adapter, const Record<162>& record) override;  // slot 162
  bool BtRegisterStop(BtDeviceRef device) override;  // slot 163
  bool BtGenGetServiceSum(BtDeviceRef device, std::int32_t& sum) override;  // slot 164
  bool BtGenGetServices(BtDeviceRef device, Bytes services) override;  // slot 165
  bool BtGenGetPropertyHandles(std::uint32_t adapter, const Record<18>& query, Bytes handles) override;  // slot 166
  bool BtGenGetProperty(std::uint32_t adapter, const Record<20>& query, Record<432>& property) override;  // slot 167
  bool BtGenGetPropertyEnumItem(std::uint32_t adapter, const Record<20>& query, Bytes items) override;  // slot 168
  bool BtGenIsValidValue(std::uint32_t adapter, const Record<305>& value) override;  // slot 169
  bool BtGenSetProperty(std::uint32_t adapter, const Record<305>& value) override;  // slot 170
  bool BtGenSetPropertyNotify(std::uint32_t adapter, const Record<29>& notify) override;  // slot 171
  bool BtGetAllowMatchMax(std::uint32_t adapter, std::uint32_t& max) override;  // slot 172
  bool BtGetAdapterStatus(std::uint32_t adapter, std::int32_t& status) override;  // slot 173
  bool SoftphoneAddIn(std::uint16_t& identifier, std::uint8_t kind, const Record<160>& record) override;  // slot 175
  bool HeartBeat(std::uint16_t n, bool flag) override;  // slot 176
  bool CallAllocCid(std::uint16_t first, std::uint16_t second, Record<4>& cid) override;  // slot 177
  bool GetHidModeSupportList(Record<34>& list) override;  // slot 178
  bool CallSyncState(const Record<54>& state) override;  // slot 179
  bool CallGetState(Record<54>& state) override;  // slot 180
  bool SetSoftphoneSetting(std::uint32_t n, const Record<108>& setting) override;  // slot 181
  bool RccSetEnable(bool enable, std::uint32_t n) override;  // slot 182
  bool UpdateSophoneInfo(const Record<86>& info) override;  // slot 183
  bool SetMicVideoBind(std::uint32_t n, const Record<64>& bind, std::uint8_t selector) override;  // slot 184
  bool GetMicVideoBind(std::uint32_t selector, Record<64>& bind, bool& flag) override;  // slot 185
  bool SetVideoPresetByBindedMic(std::uint32_t microphone) override;  // slot 186
  bool SetVideoDefaultConfig(std::uint32_t value, std::uint32_t extra) override;  // slot 187
  bool SetVoiceProcessState(std::uint8_t state) override;  // slot 188
  bool GetVoiceProcessState(bool& on) override;  // slot 189
  bool SetRoiSegmentInfos(const Record<256>& segments) override;  // slot 190
  bool GetRoiSegmentInfos(Record<256>& segments) override;  // slot 191
  bool SetRoiSegmentInfosExt(std::uint32_t device, const Record<256>& segments) override;  // slot 192
  bool GetRoiSegmentInfosExt(std::uint32_t device, Record<256>& segments) override;  // slot 193
  bool SetRoiMptzPosInfo(const Record<16>& position) override;  // slot 194
  bool SetRoiMptzPosInfoExt(std::uint32_t device, const Record<16>& position) override;  // slot 195
  bool SetExtendAudioInput(std::uint32_t input) override;  // slot 196
  bool GetExtendAudioInput(std::int32_t& input) override;  // slot 197
  bool SetHDMIOutPut(std::uint8_t mode) override;  // slot 198
  bool GetHDMIOutPut(bool& on) override;  // slot 199
  bool GetBaseConnectState(Record<201>& state) override;  // slot 200
  bool SaveCameraPTZInfo(std::uint32_t value, std::uint32_t extra, const Record<64>& ptz) override;  // slot 201
  bool GetAttachDevVersion(Record<1344>& version) override;  // slot 202
  int SetAttachDevEnv(const std::string& name, const std::string& value, int type, int reserved) override;  // slot 203
  int GetAttachDevEnv(const std::string& name, std::string& value, int type, int timeoutMs) override;  // slot 204
  bool NotifyUVCFormat(std::int32_t format, std::uint32_t n) override;  // slot 205
  bool CheckTalkStatus(std::uint32_t& status) override;  // slot 206
  bool GetVisionParam(Record<84>& param) override;  // slot 207
  bool SetVisionParam(const Record<84>& param) override;  // slot 208
  bool GetCustomColortemp(Record<6>& colortemp) override;  // slot 209
  bool SetCustomColortemp(const Record<6>& colortemp) override;  // slot 210
  bool GetAudioGain(Record<32>& gains, int timeoutMs) override;  // slot 211
  bool SetAudioGain(const std::array<std::int32_t, 8>& gains, int timeoutMs) override;  // slot 212
  bool SyncColorTemperature() override;  // slot 213
  bool ReadColorTemperature(Record<64>& reading) override;  // slot 214
  bool GetProductId(Record<64>& id) override;  // slot 215
  bool GetAtsMac(Record<64>& mac) override;  // slot 216
  bool SetAtsMac(const Record<64>& mac) override;  // slot 217
  bool GetDeviceType(Record<76>& type) override;  // slot 221
  bool GetDeviceFwId(std::uint32_t& id) override;  // slot 222
  bool GetDeviceEndpoint(std::uint32_t index, Record<44>& endpoint) override;  // slot 223
  bool PassThough(ConstBytes data, int reserved) override;  // slot 224
  bool BeforePassThough() override;  // slot 225
  bool AfterPassThough() override;  // slot 226
  bool PassthoughReq(Record<112>& record) override;  // slot 228
  bool GetResetResult(std::uint32_t n, std::uint32_t& result) override;  // slot 229
  int BulkWrite(ConstBytes data) override;  // slot 230
  int BulkRead(Bytes buffer) override;  // slot 231
  int BulkCrcCheck(std::uint32_t crc) override;  // slot 232
  // On a channel with queues (whose own hook takes every uid 7 message) no event can reach it:
  // false at once whatever the time-out, status 2, without taking the exchange lock.
  bool BulkRecvUpdateEvent(Record<1548>& event, int timeoutMs) override;  // slot 233
  bool RccSetCurrHidMode(std::uint32_t mode) override;  // slot 239
  bool RccGetCurrHidMode(std::uint32_t& mode) override;  // slot 240
  bool RccExtendTel(const Record<4>& record) override;  // slot 241
  bool SetFeatures(const FeatureList& features) override;  // slot 243
  bool SetBusyLight(std::uint32_t state) override;  // slot 245
  bool GetBusyLight(std::uint32_t& state) override;  // slot 246
  bool SetTerminal(std::uint32_t value, std::uint32_t extra) override;  // slot 247
  bool GetTerminal(std::uint32_t& terminal, std::uint32_t selector) override;  // slot 248
  bool RemoteMmiGetList(Record<164>& list) override;  // slot 251
  bool RemoteMmiIsInFocus(int reserved, std::uint32_t& focus) override;  // slot 252
  bool RemoteMmiGetFocus(std::int32_t first, std::int32_t second, std::int32_t third) override;  // slot 253
  bool RemoteMmiReleaseFocus(std::int32_t first, std::int32_t second) override;  // slot 254
  bool RemoteMmiSetAction(std::int32_t first, std::int32_t second, std::int32_t third,
                          std::int32_t fourth) override;  // slot 255
  bool RingtonePlay(std::uint32_t ringtone) override;  // slot 257
  bool ContactGetInfoList(Record<38404>& list) override;  // slot 258
  bool ContactSetInfoList(const Record<38404>& list) override;  // slot 259
  bool ContactSetCurrent(const Record<300>& contact, std::uint16_t index) override;  // slot 260
  bool ContactSyncSetData(std::uint16_t n, const ContactSyncHeader& header, const std::vector<Record<640>>& contacts,
                          int timeoutMs) override;      // slot 261
  bool ContactRefreshFinish(std::uint16_t n) override;  // slot 262
  bool GetCountryVersion(std::uint32_t& version) override;  // slot 263
  bool SetVirtualKey(std::uint32_t key, std::uint32_t n) override;  // slot 264
  bool SetMuteMode(std::int32_t mode) override;  // slot 265
  bool GetMuteMode(std::int32_t& mode) override;  // slot 266
  bool SetMicMute(std::int32_t microphone, std::int32_t state) override;  // slot 267
  bool GetMicMute(std::int32_t microphone, std::int32_t& state) override;  // slot 268
  bool GetMicList(Record<132>& list, int timeoutMs) override;  // slot 269
  bool AudioSetAEC(std::int32_t n) override;  // slot 270
  bool AudioGetAEC(std::int32_t& n) override;  // slot 271
  bool AudioSetEQ(std::int32_t n) override;  // slot 272
  bool AudioGetEQ(std::int32_t& n) override;  // slot 273
  bool AudioSetNoiseShield(std::int32_t n) override;  // slot 274
  bool AudioGetNoiseShield(std::int32_t& n) override;  // slot 275
  bool AudioSetMicGain(std::int32_t n) override;  // slot 276
  bool AudioGetMicGain(std::int32_t& n) override;  // slot 277
  bool SlaveAudioDumpStart() override;  // slot 278
  bool SlaveAudioDumpStop() override;  // slot 279
  bool GetAudioDump(int timeoutMs) override;  // slot 280
  bool GetAudioDumpDone(int timeoutMs) override;  // slot 281
  bool WifiOn() override;  // slot 288
  bool WifiOff() override;  // slot 289
  bool WifiIsOn(std::int32_t& on) override;  // slot 290
  bool WifiStartScan() override;  // slot 291
  bool WifiStopScan() override;  // slot 292
  bool WifiConnect(std::uint8_t index, const Record<1508>& record) override;  // slot 293
  bool WifiDisconnect(std::uint8_t index) override;  // slot 294
  bool WifiAPOn() override;  // slot 295
  bool WifiAPOff() override;  // slot 296
  bool WifiAPIsOn(std::int32_t& on) override;  // slot 297
  bool WifiGetApID(const std::string& text, std::uint32_t n, std::uint8_t& id) override;  // slot 298
  bool WifiGetApInfoList(Record<1984>& list, int timeoutMs) override;  // slot 299
  bool WifiGetApInfo(std::uint8_t index, Record<62>& info) override;  // slot 300
  bool WifiGetApUserInfo(std::uint8_t index, Record<512>& info) override;  // slot 301
  bool WifiForgetAp(std::uint8_t index) override;  // slot 302
  bool WifiGetIp(Record<62>& ip) override;  // slot 303
  bool WifiGetSavedInfo(Record<3385>& info) override;  // slot 304
  bool WifiDeleteCfg(const Record<33>& name) override;  // slot 305
  bool WifiNetStatus(bool& connected) override;  // slot 306
  bool WifiApConnect(const Record<677>& record) override;  // slot 307
  bool WifiApChanged() override;  // slot 308
  bool WifiGetSsid(Record<33>& ssid) override;  // slot 309
  bool WifiSetSsid(const Record<33>& ssid) override;  // slot 310
  bool WifiGetPwd(Record<65>& password) override;  // slot 311
  bool WifiSetPwd(const Record<65>& password) override;  // slot 312
  bool WifiGetChannel(std::int32_t& channel) override;  // slot 313
  bool WifiSetChannel(std::uint8_t channel) override;  // slot 314
  bool WifiGetChannellist(Record<512>& list) override;  // slot 315
  bool WifiIsSupportApBandWidth(std::int32_t& supported) override;  // slot 316
  bool WifiGetApBandWidthList(Record<512>& list) override;  // slot 317
  bool WifiSetCurrentApBandWidth(std::uint32_t bandwidth) override;  // slot 318
  bool WifiGetCurrentApBandWidth(std::int32_t& bandwidth) override;  // slot 319
  bool WifiGetAdapterMac(Record<7>& mac) override;  // slot 320
  bool GetDect(Record<429>& dect) override;  // slot 321
  bool SlaveGetInfo() override;  // slot 322
  bool SlaveGetBatery() override;  // slot 323
  bool SlaveScan(std::uint16_t n) override;  // slot 324
  bool SlaveGetScanStatus(std::uint32_t& status) override;  // slot 325
  bool SlaveGetDectDongleStatus(std::uint32_t& status) override;  // slot 326
  bool SlaveUnRegister(std::uint32_t slave) override;  // slot 327
  bool SlaveSearch(std::uint32_t first, std::uint16_t second) override;  // slot 328
  bool SlaveUpgrade(const Record<580>& record) override;  // slot 329
  bool SlaveRequireUpgradeStatus(std::uint32_t& status) override;  // slot 330
  bool SlaveCameraFollowingShotSetVideoID(std::uint32_t id, std::uint32_t slave) override;  // slot 331
  bool SlaveCameraFollowingShotGetVideoID(std::uint32_t id, std::uint32_t& value) override;  // slot 332
  bool SlaveCameraFollowingShotSetRoi(std::uint32_t slave, const Record<16>& region) override;  // slot 333
  bool SlaveCameraFollowingShotGetRoi(std::uint32_t slave, Record<16>& region) override;  // slot 334
  bool CertGetInfoList(Record<4272>& list) override;  // slot 337
  bool CertDelete(std::uint32_t certificate) override;  // slot 338
  bool GetDevIp(Record<64>& ip) override;  // slot 339
  bool MicSetPairTaskParam(const Record<516>& param) override;  // slot 340
  bool MicSetPairTaskConfigData(const Record<1028>& data) override;  // slot 341
  bool CameraFollowingShotSetVideoId(std::uint32_t id) override;  // slot 342
  bool CameraFollowingShotGetVideoId(std::uint32_t& id) override;  // slot 343
  bool CameraFollowingShotSetRoi(const Record<16>& region) override;  // slot 344
  bool CameraFollowingShotGetRoi(Record<16>& region) override;  // slot 345
  bool CameraSetDetailedPIPParam(const Record<53>& param) override;  // slot 346
  bool CameraSetRatablePIPParam(const Record<45>& param) override;  // slot 347
  bool CameraGetDetailedPIPParam(Record<53>& param) override;  // slot 348
  bool CameraGetRatablePIPParam(Record<45>& param) override;  // slot 349
  bool CameraSetFps(std::uint32_t rate) override;  // slot 350
  bool CameraGetFps(std::int32_t& rate) override;  // slot 351
  bool CameraSetPrivacyCoverStatus(std::uint32_t state) override;  // slot 352
  bool CameraGetPrivacyCoverStatus() override;  // slot 353
  bool CameraSetOff(std::uint32_t value, std::uint32_t extra) override;  // slot 354
  bool CameraSetupOsd(const Record<172>& osd) override;  // slot 355
  bool SlaveCameraSetFps(std::uint32_t slave, std::uint32_t rate) override;  // slot 356
  bool SlaveCameraGetFps(std::uint32_t slave, std::int32_t& rate) override;  // slot 357
  bool SlaveCameraSetOff(std::uint32_t slave, std::uint32_t n, std::uint8_t flag) override;  // slot 358
  bool SlaveCameraSetupOsd(std::uint32_t slave, const Record<172>& osd) override;  // slot 359
  bool CameraSetLayout(const Record<328>& layout) override;  // slot 360
  bool CameraGetLayout(Record<328>& layout) override;  // slot 361
  bool SlaveGetFeature(std::uint32_t slave, FeatureList& features) override;  // slot 362
  bool SlaveCameraSetParam(std::uint32_t slave, ConstBytes param, int timeoutMs) override;  // slot 363
  bool SlaveCameraGetParam(std::uint32_t slave, Bytes param, int timeoutMs) override;  // slot 364
  bool SlaveReset(std::uint32_t value, std::uint32_t extra) override;  // slot 365
  bool SlaveSetEnv(std::uint32_t slave, const std::string& name, const std::string& value,
                   int type) override;  // slot 366
  bool SlaveGetEnv(std::uint32_t slave, const std::string& name, std::string& value, int type,
                   int timeoutMs) override;                                                          // slot 367
  bool SlaveGetSettings(std::uint32_t slave, FeatureList& settings, std::uint32_t& extra) override;  // slot 368
  bool SlaveGetRomCacheInfo(std::uint32_t index, Record<544>& record) override;  // slot 369
  bool SlaveCameraSetDetailedPIPParam(std::uint32_t slave, const Record<53>& param) override;  // slot 370
  bool SlaveCameraSetRatablePIPParam(std::uint32_t slave, const Record<45>& param) override;  // slot 371
  bool SlaveCameraGetDetailedPIPParam(std::uint32_t slave, Record<53>& param) override;  // slot 372
  bool SlaveCameraGetRatablePIPParam(std::uint32_t slave, Record<45>& param) override;  // slot 373
  bool SlaveCameraSetPrivacyCoverStatus(std::uint32_t slave, std::uint32_t state) override;  // slot 374
  bool SlaveCameraGetPrivacyCoverStatus(std::uint32_t slave) override;  // slot 375
  bool GetPIPPanoramicParam(Record<4>& param) override;  // slot 376
  bool SetPIPPanoramicParam(const Record<4>& param) override;  // slot 377
  bool GetFadingInOutParam(Record<4>& param) override;  // slot 378
  bool SetFadingInOutParam(const Record<4>& param) override;  // slot 379
  bool GetDoubleCascadeMode(std::int32_t& mode) override;  // slot 380
  bool SetDoubleCascadeMode(std::uint32_t mode) override;  // slot 381
  bool GetMultiMachMRDeploy(Record<480>& deploy) override;  // slot 382
  bool SetMultiMachMRDeploy(const Record<480>& deploy) override;  // slot 383
  bool GetPIPPanoramicParamExt(std::uint32_t device, Record<4>& param) override;  // slot 384
  bool SetPIPPanoramicParamExt(std::uint32_t device, const Record<4>& param) override;  // slot 385
  bool GetFadingInOutParamExt(std::uint32_t device, Record<4>& param) override;  // slot 386
  bool SetFadingInOutParamExt(std::uint32_t device, const Record<4>& param) override;  // slot 387
  bool WifiAuthTest(const Record<256>& record) override;  // slot 390
  bool BtAuthTest(const Record<256>& record) override;  // slot 391
  bool SetCameraAndMicLinkage(std::uint32_t n) override;  // slot 395
  bool GetCameraAndMicLinkage(std::uint32_t& n) override;  // slot 396
  bool SetDeviceSleepSwitch(std::uint32_t n) override;  // slot 397
  bool GetDeviceSleepSwitch(std::uint32_t& n) override;  // slot 398
  int SendTty(ConstBytes data, ConstBytes extra) override;  // slot 403
  bool SetAudioInput(std::uint32_t input) override;  // slot 404
  bool SetTouchControl(std::uint32_t n) override;  // slot 405
  bool SetDevGenericValue(std::uint32_t key, const Record<258>& record) override;  // slot 407
  bool GetDevGenericValueExt(std::uint32_t key, std::uint32_t subKey, Record<258>& record) override;  // slot 408
  bool SetDevGenericValueExt(std::uint32_t key, std::uint32_t subKey, const Record<258>& record) override;  // slot 409
  bool GetTlsCsr(Record<4116>& csr, int timeoutMs) override;  // slot 410
  bool SendTlsCsr(std::uint32_t n, const Record<4116>& csr) override;  // slot 411
  bool GetTlsCertificate(std::uint32_t n, Record<4116>& certificate) override;  // slot 412
  bool SendTlsCertificate(const Record<4116>& certificate) override;  // slot 413
  bool VerifyTlsInfoData(const Record<6168>& record, Record<6168>& result, int timeoutMs) override;  // slot 414
  bool DeviceLedCtrl(std::uint32_t value, std::uint8_t n) override;  // slot 415
  bool GetDeviceSensorValue(const std::vector<std::uint32_t>& ids,
                            std::vector<SensorValue>& values) override;  // slot 416
  bool SetPassthroughControl(std::uint32_t n) override;  // slot 417
  bool GetPassthroughControl(std::uint32_t selector, std::uint32_t& value) override;  // slot 418
  bool SetDisplayBurnInTest(std::uint8_t mode) override;  // slot 419
  bool GetBtStatus(std::uint32_t item, std::uint32_t& status) override;  // slot 420
  bool SetupTestProcess() override;  // slot 422
  bool SendTestCmd(const std::string& text, Bytes reply, int timeoutMs) override;  // slot 424
  int TestFilePull(int type, const std::string& deviceName, const char* hostPath,
                   FileProgress progress) override;  // slot 425

  // ---- remote file operations (4096-byte pieces, no CRC) and what is built on them ----
  // The copies, the listing and LogExport hold the exchange lock throughout. A device file opened
  // by any of them is closed on every path. FileRead/FileWrite move at most 2048 bytes an exchange
  // and count only what the device reports, never more than was asked. FileRead gives fewer bytes
  // than asked only where a reply's count below 1 ends the file; a request that cannot be sent or
  // gets no reply gives -1 (status 2), also after earlier pieces came (their bytes are in the
  // buffer), so that no caller takes them for the whole file. FilePullData's length is the bytes
  // that came, also when the device fell silent part way. FileGetList quotes the directory for
  // the device's shell. A pull into a host file (FilePull, LogExport) refuses a device file above
  // the pull cap (SetMaxPullBytes), sized or not, and replaces the host file whole through
  // OSFileReplacement, whose copy it makes before the device is asked: a host path that cannot
  // take the file (a folder, a FIFO, device node or socket) fails before any request.
  bool LogExport(const std::u16string& hostPath, int timeoutMs) override;  // slot 15
  bool LogExport(const std::string& hostPath, int timeoutMs) override;  // slot 16
  bool FileExist(const std::string& path) override;  // slot 25
  int FileOpen(const std::string& path, std::uint32_t& size, std::uint32_t flags,
               std::uint32_t mode) override;  // slot 26
  int FileClose(int handle) override;  // slot 27
  int FileSeek(int handle, std::int32_t offset, std::int32_t origin) override;  // slot 28
  int FileRead(int handle, Bytes buffer) override;  // slot 29
  int FileWrite(int handle, ConstBytes data) override;  // slot 30
  bool FileGetList(std::vector<std::string>& names, const std::string& directory) override;  // slot 31
  bool FilePush(const std::u16string& hostPath, const std::string& devicePath) override;  // slot 35
  bool FilePush(const std::string& hostPath, const std::string& devicePath) override;  // slot 36
  bool FilePull(const std::u16string& hostPath, const std::string& devicePath) override;  // slot 40
  bool FilePull(const std::string& hostPath, const std::string& devicePath) override;  // slot 41
  bool FilePushData(ConstBytes data, const std::string& devicePath) override;  // slot 42
  bool FilePullData(Bytes buffer, int& length, const std::string& devicePath) override;  // slot 43
  int FileCheck(std::uint32_t value, const Record<200>& data, int timeoutMs) override;  // slot 46
  bool CertInstall(const std::string& hostFile, std::uint32_t n, std::int32_t& code) override;  // slot 335
  bool CertInstall(const std::u16string& hostFile, std::uint32_t n, std::int32_t& code) override;  // slot 336

  // ---- the descriptor-table engine ----
  // Carries out the row of `slot` for `call` (steps in rc8if_ops.h). False without a row.
  bool Exchange(int slot, OpCall& call);
  static std::string Qualified(const char* operation);
  // Exchange with up to three arguments, the request payload, the reply place and the time-out.
  bool Op(int slot, std::initializer_list<std::uint32_t> args = {}, ConstBytes payload = {}, Bytes reply = {},
          int timeoutMs = -1);
  // The same, converting the row's output into `out` when the engine produced it.
  template <class T>
  bool OpOut(int slot, T& out, std::initializer_list<std::uint32_t> args = {}, ConstBytes payload = {},
             Bytes reply = {}, int timeoutMs = -1) {
    std::uint32_t word = 0;
    OpCall call = MakeCall(args, payload, reply, timeoutMs);
    call.out = &word;
    const bool ok = Exchange(slot, call);
    if (call.outWritten) out = static_cast<T>(word);
    return ok;
  }
  static OpCall MakeCall(std::initializer_list<std::uint32_t> args, ConstBytes payload, Bytes reply, int timeoutMs);

  // ---- the message protocol ----

  // Where an operation with a debug twin goes: uid 2 and `normalMsg`, or uid 6 and the twin's msg
  // once the capability record says the device has the debug message set (GetNewDbg() == 1).
  // Messages without a twin always go to uid 2.
  struct Route {
    int uid;
    std::uint16_t msg;
  };
  Route DebugRoute(std::uint16_t normalMsg);

  // Sends one message on `uid`. The payload length (0 without payload) when all of it was sent;
  // -1 otherwise (no channel, payload above 65520 bytes, send failure). The session drawn goes to
  // `*session` when given.
  int MsgSend(int uid, std::uint16_t msg, std::uint16_t param, std::uint32_t value, std::uint32_t extra,
              const std::uint8_t* payload, int length, std::uint16_t* session = nullptr);
  // Writes a message's payload in place: `area` has room for `capacity` bytes; the provider writes
  // at most that many, sets `length` and answers true, or answers false to send nothing.
  using PayloadProvider = std::function<bool(std::uint8_t* area, int capacity, int& length)>;
  // MsgSend with the payload written by `provider` into the message itself (room: 65520 bytes).
  // The provided length when the whole message was sent; -1 otherwise (no channel or provider,
  // the provider refused or claimed more than the room, send failure).
  int MsgSend(const PayloadProvider& provider, int uid, std::uint16_t msg, std::uint16_t param, std::uint32_t value,
              std::uint32_t extra, std::uint16_t* session = nullptr);
  // Waits up to `timeoutMs` for the reply on `uid` that carries `msg` (and `*session` when given);
  // others are dropped. Below 1 ms it waits once, without limit: a dropped message, or the end of
  // the channel's receiving (close, failed read, destroy; traced as such), ends it with -1. Copies
  // the reply's param, value and extra to the outputs given and at most `capacity` payload bytes
  // to `buffer`. Returns the reply's whole payload length, which may exceed `capacity` (the caller
  // checks); -1 on time-out or error.
  int MsgRecv(int uid, std::uint16_t msg, std::uint16_t* param, std::uint32_t* value, std::uint32_t* extra,
              std::uint8_t* buffer, int capacity, int timeoutMs, const std::uint16_t* session = nullptr);
  // A whole exchange without request payload; true when the reply's payload is exactly
  // `expectedLength` bytes. param, value and extra carry the request's fields in and the reply's
  // out. `timeoutMs` <= 0: the response time-out.
  bool MsgGet(int uid, std::uint16_t msg, std::uint16_t* param, std::uint32_t* value, std::uint32_t* extra,
              std::uint8_t* buffer, int expectedLength, int timeoutMs);
  // A whole exchange with request payload; true when the reply came and its value is not negative.
  bool MsgSet(int uid, std::uint16_t msg, std::uint16_t* param, std::uint32_t* value, std::uint32_t* extra,
              const std::uint8_t* payload, int length, int timeoutMs);

  // ---- file transfer steps ----
  bool FilePullPrepare(int type, const std::string& name, int& handle, std::uint32_t& size);
  int FilePullRead(int handle, std::uint8_t* buffer, int kind, const FileProgress& progress, std::uint32_t size);
  int FilePullFinish(int handle, std::uint32_t& deviceCrc, bool brokenOff);
  bool FilePushPrepare(int type, int kind, const std::string* name, int& handle);
  // `next` fills up to `capacity` bytes and returns how many (0 at the end, -1 on a read error).
  int FilePushWrite(int handle, const std::function<int(std::uint8_t*, int)>& next, std::uint64_t total, int kind,
                    const FileProgress& progress, std::uint32_t& crc);
  int FilePushFinish(int handle, std::uint32_t crc, bool brokenOff);

  // ---- raw-transfer hooks ----
  // A new hook for `uid` wrapping `handler`, kept in this object (replacing one kept before, which
  // is first taken out of the channel so the channel never calls a released hook). The caller
  // installs it in the channel with MSG_Hook.
  std::shared_ptr<HidRawTrans> AddHidRawTrasn(int uid, RawDataHandler* handler);
  // Takes the hook of `uid` out of this object; null (traced) when there is none.
  std::shared_ptr<HidRawTrans> RemoveHidRawTrasn(int uid);

  std::shared_ptr<HidChannelRc8> Channel() const { return channel_; }
  Rc8Timeouts& Timeouts() { return timeouts_; }
  // Largest file a pull accepts (bytes announced by the device); "host.conf" is held to 1 MiB.
  void SetMaxPullBytes(std::uint32_t bytes) { maxPullBytes_ = bytes; }

 private:
  // A header with a new session (to `*session` when given) and the length still 0.
  static MsgHeader NewHeader(std::uint16_t msg, std::uint16_t param, std::uint32_t value, std::uint32_t extra,
                             std::uint16_t* session);
  // Sends the header and `length` payload bytes at `message`: `length` when all went, else -1.
  int SendMessage(int uid, const std::uint8_t* message, int length);
  // The exchange lock of the pattern; false (traced) without a channel or when refused.
  bool Lock(const char* function, int timeoutMs);
  void Unlock(bool ok, bool sleep = true);
  // FileRead's exchanges, under a lock the caller holds: the bytes that came into `buffer`, and
  // whether every request had its reply (false: the device fell silent after `bytes`).
  struct PiecesRead {
    std::size_t bytes = 0;
    bool answered = true;
  };
  PiecesRead ReadPieces(int handle, Bytes buffer);
  // The pull of a whole file into memory, its traces under `operation` (the operation the caller is).
  int PullIntoMemory(const char* operation, int type, const std::string& name, std::string& out,
                     const FileProgress& progress, int forceKind, bool& triedLarge);
  int PullToHostFile(int type, const std::string& name, const std::string& hostPath, const FileProgress& progress,
                     bool smallBlocksOnly);
  // A named environment read: the row of `slot` (its msg replaced by `msg` when not 0) with the
  // name in `layout`; the reply must be `layout.size` bytes (or `otherLength` when above 0) and
  // carry the same name; then its value text goes to `value`.
  bool EnvRead(int slot, const EnvLayout& layout, std::initializer_list<std::uint32_t> args, const std::string& name,
               std::string& value, int timeoutMs, std::uint16_t msg, int otherLength);
  // A record sent and, on success, replaced by the reply (as far as the reply reached).
  template <std::size_t N>
  bool RoundTrip(int slot, std::initializer_list<std::uint32_t> args, Record<N>& record) {
    Record<N> reply{};
    OpCall call = MakeCall(args, record, reply, -1);
    if (!Exchange(slot, call)) return false;
    const std::size_t n = call.replyLength < static_cast<int>(N) ? static_cast<std::size_t>(call.replyLength) : N;
    for (std::size_t i = 0; i < n; ++i) record[i] = reply[i];
    return true;
  }
  // A caller-sized parameter record read back whole with its first byte (the parameter) unchanged.
  bool ParamRead(int slot, std::initializer_list<std::uint32_t> args, Bytes param, int timeoutMs);
  // A fixed Wi-Fi record read with the sub-command of `slot`, written on success only.
  template <std::size_t N>
  bool WifiRead(int slot, std::uint32_t index, Record<N>& out);
  // The 513-byte audio setting of `type`, and the value of a setting read.
  bool AudioSetting(int slot, std::uint8_t type, std::int32_t value);
  bool AudioReading(int slot, std::int32_t& value);
  // The copies of device files to and from host files (function: the operation named in traces).
  bool PullFile(const std::string& hostPath, const std::string& devicePath, const char* operation);
  // The device file into `host`'s copy, committed when it came whole (traces under `function`).
  bool PullInto(OSFileReplacement& host, const std::string& hostPath, const std::string& devicePath,
                const std::string& function);
  bool PushFile(const std::string& hostPath, const std::string& devicePath, const char* operation);
  bool ExportLog(const std::string& hostPath, int timeoutMs);
  bool InstallCertificate(const std::string& hostFile, std::uint32_t n, std::int32_t& code, int slot);
  int PushFrom(int type, const std::string* name, const std::function<int(std::uint8_t*, int)>& next,
               std::uint64_t total, const FileProgress& progress);

  std::shared_ptr<HidChannelRc8> channel_;
  Rc8Timeouts timeouts_;
  std::array<std::uint8_t, 64> capability_{};
  std::uint32_t maxPullBytes_ = 64u * 1024 * 1024;
  std::map<std::uint16_t, std::shared_ptr<HidRawTrans>> rawHooks_;
  OSMessageH* ttyHook_ = nullptr;  // the caller's handler this object installed on uid 29
};

}  // namespace NS_USBCOM
