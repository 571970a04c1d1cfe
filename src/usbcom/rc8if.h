// The device-operation interface of the HID library: one object per opened device, 426 operations
// in a fixed slot order. Every slot but the pure ones has a default that writes one trace line at
// level 4, "[NS_USBCOM::Rc8If::<name>()]:notice, default impl interface", and returns the slot's
// failure value without touching any argument (the shared handle of the third Open is released).
// rc8IfSlots() is that table; the declarations below are in slot order, which is the table's order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace NS_USBCOM {

class HidInfo;
class OSMessageH;

// Result codes of the block file transfer.
enum : int {
  kFileOk = 0,
  kFileNegativeHandle = 1,    // pull into memory: the device refused the prepare with a handle below 0
  kFileShortWrite = 2,        // pull into a host file: fewer bytes written than the file size
  kFileNoName = 10082,        // no host file name, or nothing to push
  kFileNoMemory = 10084,      // prepare failed otherwise (into memory), too large, or host file unusable
  kFileBroken = 10085,        // the block phase failed or the progress function stopped it
  kFileFailed = 10086,        // prepare failed, CRC mismatch, no device interface
};

enum class Rc8IfResult { kPure, kBool, kInt };

struct Rc8IfSlot {
  int slot;
  const char* name;
  Rc8IfResult result;
  int failure;  // for kInt; kBool slots fail with false
};

inline constexpr int kRc8IfSlotCount = 426;
const std::array<Rc8IfSlot, kRc8IfSlotCount>& rc8IfSlots();

// The default body of `slot`: the notice line and the failure value (false as 0). -1 for a pure or
// unknown slot (no line).
int rc8IfDefault(int slot);

// Progress of a transfer: the fraction done (0 to 1) after each block; false stops the transfer.
using FileProgress = std::function<bool(float done)>;

// Argument conventions of the operations below:
// - Record<N>: a record of exactly N bytes whose layout belongs to the device; passed through whole.
//   Out-records may be zeroed or partly written when an operation fails.
// - Bytes / ConstBytes: a caller-sized buffer; its size is the capacity (out) or the length (in).
// - Text is 8-bit (UTF-8) std::string; host paths come as std::string or UTF-16 std::u16string.
// - timeoutMs: milliseconds; -1 (or 0 where the operation says so) selects the object's reply time-out.
// - `reserved`: an argument the device kinds ignore.
// - Results: false on every failure; operations with an int result return the count or code that
//   their device kind documents, and the default failure value of rc8IfSlots() otherwise.
template <std::size_t N>
using Record = std::array<std::uint8_t, N>;
using Bytes = std::span<std::uint8_t>;
using ConstBytes = std::span<const std::uint8_t>;

// Feature and settings ids, ascending when read (features 0 to 511, settings 0 to 255).
using FeatureList = std::vector<std::uint16_t>;

// A remote Bluetooth device: the adapter (or index) and its 8-byte address.
struct BtDeviceRef {
  std::uint32_t adapter = 0;
  std::array<std::uint8_t, 8> address{};
};

// One reading of GetDeviceSensorValue.
struct SensorValue {
  std::uint32_t id = 0;
  std::uint32_t value = 0;
};

// The head of a contact synchronisation: a 132-byte record and its 16-bit field.
struct ContactSyncHeader {
  Record<132> record{};
  std::uint16_t field = 0;
};

// A caller's receiver of raw messages on one uid (not owned by the library).
class RawDataHandler {
 public:
  virtual ~RawDataHandler() = default;
  // Returns the bytes consumed.
  virtual int OnData(const std::uint8_t* message, int size) = 0;
};

// A device kind implements the pure operations (slots 3 to 6, 242, 244, 249) and overrides the
// others it supports. Declarations follow slot order; each heading names the domain of the run below it.
class Rc8If {
 public:
  virtual ~Rc8If() = default;

  // ---- Opening and the capability record ----
  // Slot 0: opens the first interface of the ids (see HidChannel::Open).
  virtual bool Open(std::uint16_t vendorId, std::uint16_t productId, const char* serial, std::uint16_t usagePage,
                    std::uint16_t usage, bool exclusive, int reserved);
  // Slot 1: opens the interface at `path`.
  virtual bool Open(const char* path, bool exclusive);
  virtual bool Open(std::shared_ptr<HidInfo> info);  // slot 2
  virtual bool IsOpen() = 0;  // slot 3
  virtual bool Close() = 0;   // slot 4
  virtual bool GetVersion(Record<1344>& version) = 0;  // slot 5
  virtual bool Reset(std::uint32_t mode) = 0;  // slot 6
  virtual bool ResetEx(std::uint32_t mode, std::uint32_t& result, int timeoutMs);  // slot 7
  // Slot 8: asks the device for its 16-byte capability record.
  virtual bool Capacity();
  virtual bool Capacity(Record<16>& record);  // slot 9

  // ---- System, time and shell ----
  virtual bool LogSetLevel(int level);  // slot 10
  virtual bool LogGetLevel(int& level);  // slot 11
  virtual bool SetHostType(std::uint32_t type, const Record<52>& record);  // slot 12
  virtual bool SendUserData(const std::string& text, int uid);  // slot 13
  virtual bool SendCountData(int count, int uid);  // slot 14
  virtual bool LogExport(const std::u16string& hostPath, int timeoutMs);  // slot 15
  virtual bool LogExport(const std::string& hostPath, int timeoutMs);  // slot 16
  virtual bool SyncTime();  // slot 17
  virtual bool SetTime(int year, int month, int day, int hour, int minute, int second);  // slot 18
  virtual bool SyncDevTime();  // slot 19
  virtual bool SetDevTime(int year, int month, int day, int hour, int minute, int second);  // slot 20

  // ---- Proxy connection ----
  virtual bool ProxyCan(bool& can);  // slot 21
  virtual bool ProxySetConnect(std::uint32_t n, const Record<84>& record);  // slot 22
  virtual bool ProxyGetConnect(std::uint32_t& n, Record<84>& record);  // slot 23

  // ---- Shell and device files ----
  virtual bool Shell(int timeoutMs, const std::string& command);  // slot 24
  // Slot 24 with the command formatted printf-style, handed whole to the form above (which refuses
  // what does not fit the device's command buffer); false for a null format.
  bool Shell(int timeoutMs, const char* format, ...) __attribute__((format(printf, 3, 4)));
  virtual bool FileExist(const std::string& path);  // slot 25
  virtual int FileOpen(const std::string& path, std::uint32_t& size, std::uint32_t flags,
                       std::uint32_t mode);  // slot 26
  virtual int FileClose(int handle);  // slot 27
  virtual int FileSeek(int handle, std::int32_t offset, std::int32_t origin);  // slot 28
  virtual int FileRead(int handle, Bytes buffer);  // slot 29
  virtual int FileWrite(int handle, ConstBytes data);  // slot 30
  virtual bool FileGetList(std::vector<std::string>& names, const std::string& directory);  // slot 31
  // Slots 32 to 34: push memory, or a host file, to the device as file `type`. A result code above.
  virtual int FilePush(int type, const std::string& data, const std::string& name, FileProgress progress);
  virtual int FilePush(int type, const std::u16string& hostPath, FileProgress progress);
  virtual int FilePush(int type, const char* hostPath, FileProgress progress);
  virtual bool FilePush(const std::u16string& hostPath, const std::string& devicePath);  // slot 35
  virtual bool FilePush(const std::string& hostPath, const std::string& devicePath);  // slot 36
  // Slots 37 to 39: pull file `type`/`name` from the device into `out`, or into a host file.
  virtual int FilePull(int type, const std::string& name, std::string& out, FileProgress progress);
  virtual int FilePull(int type, const std::string& name, const std::u16string& hostPath, FileProgress progress);
  virtual int FilePull(int type, const std::string& name, const char* hostPath, FileProgress progress);
  virtual bool FilePull(const std::u16string& hostPath, const std::string& devicePath);  // slot 40
  virtual bool FilePull(const std::string& hostPath, const std::string& devicePath);  // slot 41
  virtual bool FilePushData(ConstBytes data, const std::string& devicePath);  // slot 42
  virtual bool FilePullData(Bytes buffer, int& length, const std::string& devicePath);  // slot 43
  virtual bool CollectDevFile(std::uint32_t kind, std::uint32_t n);  // slot 44
  virtual bool DeleteDevFile(std::uint32_t kind, const std::string& devicePath);  // slot 45
  virtual int FileCheck(std::uint32_t value, const Record<200>& data, int timeoutMs);  // slot 46

  // ---- Environment ----
  virtual bool EnvGetMini(const std::string& name, std::string& value, int type, int timeoutMs);  // slot 47
  virtual bool EnvSetMini(const std::string& name, const std::string& value, int type);  // slot 48
  virtual bool EnvGet(std::uint32_t index, Bytes buffer, int& length, int reserved, int delayMs);  // slot 49
  virtual bool EnvGet(const std::string& name, std::string& value, int type, int timeoutMs);  // slot 50
  virtual bool EnvSet(std::uint32_t index, ConstBytes data, int reserved);  // slot 51
  virtual bool EnvSet(const std::string& name, const std::string& value, int type);  // slot 52
  virtual bool EnvGetLarge(const std::string& name, std::string& value, int type, int delayMs);  // slot 53
  virtual bool EnvSetLarge(const std::string& name, const std::string& value, int type);  // slot 54
  virtual bool Env4Set(const std::string& name, const std::string& value, int type);  // slot 55
  virtual bool Env4Get(const std::string& name, std::string& value, int type, int delayMs);  // slot 56
  virtual bool UserEnvGet(const std::string& name, std::string& value);  // slot 57
  virtual bool UserEnvSet(const std::string& name, const std::string& value);  // slot 58
  virtual bool UserEnvGetLarge(const std::string& name, std::string& value);  // slot 59
  virtual bool UserEnvSetLarge(const std::string& name, const std::string& value);  // slot 60
  virtual bool SlaveEnvSetMini(std::uint32_t slave, const std::string& name, const std::string& value,
                               int type);  // slot 61
  virtual bool SlaveEnvGetMini(std::uint32_t slave, const std::string& name, std::string& value, int type,
                               int timeoutMs);  // slot 62
  virtual bool SlaveEnvGet(std::uint32_t slave, const std::string& name, std::string& value, int type,
                           int timeoutMs);  // slot 63
  virtual bool SlaveEnvSet(std::uint32_t slave, const std::string& name, const std::string& value,
                           int type);  // slot 64

  // ---- Serial console and network tunnels ----
  virtual bool TtyCan();  // slot 65
  virtual int TtySetup(bool on, OSMessageH* handler, std::uint32_t n);  // slot 66
  virtual int TtySend(ConstBytes data, int reserved, std::uint32_t tag);  // slot 67
  virtual int TtyRecv(Bytes buffer, int timeoutMs);  // slot 68
  virtual bool NetCan();  // slot 69
  virtual bool NetSetup(bool on, RawDataHandler* handler, int timeoutMs);  // slot 70
  virtual bool NetSetLink(std::uint8_t first, std::uint8_t second, int reserved);  // slot 71
  virtual bool NetGetLink(Bytes link);  // slot 72
  virtual bool NetSetMac(const Record<6>& mac, int timeoutMs);  // slot 73
  virtual bool NetGetMac(Record<6>& mac, int timeoutMs);  // slot 74
  virtual int NetSend(ConstBytes data, int reserved);  // slot 75
  virtual int NetRecv(Bytes buffer, int timeoutMs);  // slot 76

  // ---- Flash (MTD) upgrade ----
  virtual bool MtdUpgradeStart();  // slot 77
  virtual bool MtdUpgradeEnd();  // slot 78
  virtual bool MtdGetInfo(Record<3548>& info);  // slot 79
  virtual bool MtdGetInfoExt(Record<3548>& info);  // slot 80
  virtual bool MtdSetLock(std::uint8_t partition, std::uint32_t n);  // slot 81
  virtual int MtdWrite(std::uint8_t partition, std::uint32_t offset, ConstBytes data, bool flag);  // slot 82
  virtual int MtdRead(std::uint8_t partition, std::uint32_t offset, Bytes buffer, bool flag);  // slot 83
  virtual bool MtdErase(std::uint8_t partition, std::uint32_t offset, std::uint32_t length);  // slot 84
  virtual bool MtdFlush(std::uint8_t partition, std::uint32_t n);  // slot 85
  virtual bool MtdCheck(std::uint8_t partition, std::uint32_t offset, std::uint32_t length, std::uint8_t flags,
                        std::uint32_t& result);                                 // slot 86
  virtual bool MtdDevCheckDone(std::uint8_t partition, std::uint32_t& result);  // slot 87
  virtual bool MtdSetRomInfo(ConstBytes info);  // slot 88
  virtual bool MtdSetRomUID(ConstBytes uid);  // slot 89
  virtual bool MtdOffsetQuery(ConstBytes data, std::uint32_t& offset, std::uint32_t& length);  // slot 90
  virtual bool MtdSetFwupStart();  // slot 91
  virtual bool MtdSetFwupEnd();  // slot 92
  virtual bool MtdCertificateWrite(std::uint32_t index, ConstBytes certificate);  // slot 93
  virtual bool MtdCertificateRead(std::uint32_t index, Bytes certificate);  // slot 94
  virtual bool MtdGetUpgradeOffsetInfo(Bytes info);  // slot 95
  virtual bool MtdSendRomMd5Info(ConstBytes md5);  // slot 96
  virtual bool MtdBatteryCalibrate(std::uint32_t mode);  // slot 97

  // ---- Bluetooth (short command set) ----
  virtual bool BtCmd(const std::string& command);  // slot 98
  virtual bool BtCtrl(std::uint8_t command, std::uint16_t n);  // slot 99
  virtual bool BtCtrl(std::uint8_t command, const Record<6>& address, std::uint8_t n);  // slot 100
  virtual bool BtSetExtInfo(const Record<43>& info);  // slot 101
  virtual bool BtGet(const Record<6>& address, Record<44>& info);  // slot 102
  virtual bool BtGet(std::uint32_t item, Record<353>& info);  // slot 103
  virtual bool BtGetExtInfo(const Record<6>& address, Record<43>& info);  // slot 104
  virtual bool BtGetHidDfuSupport(bool& supported);  // slot 105
  virtual bool BtSetSetting(std::uint8_t setting, std::uint8_t n);  // slot 106
  virtual bool BtGetSetting(std::uint8_t setting, bool& on);  // slot 107
  virtual bool BtGetfeatures(Record<8>& features);  // slot 108
  virtual bool BtIsSupportDataPassThough(bool& supported);  // slot 109
  virtual bool BTPassthough(std::uint32_t kind, ConstBytes data);  // slot 110
  // Slot 111: the handler of device event 63 (pass-through data). An interface with a channel takes
  // it out of the channel as it goes, when it was the last to set one there.
  virtual bool SetPTEventHandle(OSMessageH* handler);

  // ---- Batteries ----
  virtual bool GetBattery(Record<14>& battery);  // slot 112
  virtual bool GetBattery(std::uint32_t& value, std::uint32_t& extra);  // slot 113
  virtual bool GetHeadSetBattery(Record<14>& battery);  // slot 114
  virtual bool GetHeadSetBattery(std::uint32_t& level, std::uint32_t& state);  // slot 115
  virtual bool GetHeadSetBatteryExt(Bytes battery);  // slot 116
  virtual bool SetBatteryCalibration(std::uint32_t mode);  // slot 117

  // ---- Audio ----
  virtual bool Audio(std::uint32_t value, std::uint32_t extra);  // slot 118
  virtual bool AudioMode(std::uint32_t value, std::uint32_t extra);  // slot 119

  // ---- Cameras ----
  virtual bool CameraSetParam(ConstBytes param, int timeoutMs);  // slot 120
  virtual bool CameraGetParam(Bytes param, int timeoutMs);  // slot 121
  virtual bool CameraSnapshot(std::uint32_t n, const Record<92>& record, int timeoutMs, bool flag);  // slot 122
  virtual bool SetSingleCameraOutputStream(std::uint32_t value, std::uint32_t extra);  // slot 123
  virtual bool GetCameraListByFunctionType(std::uint32_t type, Record<132>& list);  // slot 124

  // ---- Pairing, touch keys and modes ----
  virtual bool Paire(std::uint32_t mode);  // slot 125
  virtual bool Gettouchkey(std::uint32_t key, Bytes buffer);  // slot 126
  virtual bool Setmode(std::uint32_t mode);  // slot 127

  // ---- Audio dump and resources ----
  virtual bool AudioDumpStart(RawDataHandler* handler);  // slot 128
  virtual bool AudioDumpStop(RawDataHandler* handler);  // slot 129
  virtual bool GetResource(std::uint32_t id, Record<1420>& resource);  // slot 130
  virtual bool MicSwitch(std::uint32_t microphone);  // slot 131

  // ---- LEDs, factory mode and power ----
  virtual bool SetDeviceLedColor(std::uint32_t colour);  // slot 132
  virtual bool SetDeviceLedEnable(bool on);  // slot 133
  virtual bool SetDeviceLedBlink(const Record<33>& pattern);  // slot 134
  virtual bool EnterFactoryMode(std::uint32_t mode);  // slot 135
  virtual bool GetEarMode(std::uint32_t& mode);  // slot 136
  virtual bool Poweroff();  // slot 137
  virtual bool GetWearDetectData(std::uint32_t& first, std::uint32_t& second, Bytes data);  // slot 138
  virtual bool SetSlaveLedColor(std::uint32_t slave, std::uint32_t colour);  // slot 139
  virtual bool SetSlaveLedEnable(std::uint32_t slave, bool on);  // slot 140
  virtual bool SetSlaveLedBlink(std::uint32_t slave, const Record<33>& pattern);  // slot 141
  virtual bool SetAuxTravixSwitch(std::uint32_t n);  // slot 142
  virtual bool GetAuxTravixSwitch(std::uint32_t& n);  // slot 143
  virtual bool SetBackBrightnessLevel(std::uint32_t level);  // slot 144
  virtual bool GetBackBrightnessLevel(std::uint32_t& level);  // slot 145

  // ---- Bluetooth (adapter and device management) ----
  virtual bool BtSetPower(std::uint32_t adapter, bool on);  // slot 146
  virtual bool BtSetName(std::uint32_t adapter, const Record<80>& name);  // slot 147
  virtual bool BtGetProperty(std::uint32_t adapter, Record<126>& property);  // slot 148
  virtual bool BtGetPairedDeviceSum(std::uint32_t adapter, std::int32_t& sum);  // slot 149
  virtual bool BtGetPairedDevices(std::uint32_t adapter, Bytes devices);  // slot 150
  virtual bool BtScanDevice(std::uint32_t adapter, bool on);  // slot 151
  virtual bool BtDevIsPaired(BtDeviceRef device);  // slot 152
  virtual bool BtDevPair(BtDeviceRef device);  // slot 153
  virtual bool BtDevUnpair(BtDeviceRef device);  // slot 154
  virtual bool BtDevDelete(BtDeviceRef device);  // slot 155
  virtual bool BtDevIsConnected(BtDeviceRef device);  // slot 156
  virtual bool BtDevGetAddr(std::uint32_t index, Record<56>& record);  // slot 157
  virtual bool BtDevSetAlias(std::uint32_t adapter, const Record<88>& alias);  // slot 158
  virtual bool BtDevGetProperty(BtDeviceRef device, Record<336>& property);  // slot 159
  virtual bool BtDevIsQuorvaneDevice(BtDeviceRef device);  // slot 160
  virtual bool BtRegisterStart(std::uint32_t adapter, const Record<56>& record);  // slot 161
  virtual bool BtRegisterStart2(std::uint32_t adapter, const Record<162>& record);  // slot 162
  virtual bool BtRegisterStop(BtDeviceRef device);  // slot 163
  virtual bool BtGenGetServiceSum(BtDeviceRef device, std::int32_t& sum);  // slot 164
  virtual bool BtGenGetServices(BtDeviceRef device, Bytes services);  // slot 165
  virtual bool BtGenGetPropertyHandles(std::uint32_t adapter, const Record<18>& query, Bytes handles);  // slot 166
  virtual bool BtGenGetProperty(std::uint32_t adapter, const Record<20>& query, Record<432>& property);  // slot 167
  virtual bool BtGenGetPropertyEnumItem(std::uint32_t adapter, const Record<20>& query, Bytes items);  // slot 168
  virtual bool BtGenIsValidValue(std::uint32_t adapter, const Record<305>& value);  // slot 169
  virtual bool BtGenSetProperty(std::uint32_t adapter, const Record<305>& value);  // slot 170
  virtual bool BtGenSetPropertyNotify(std::uint32_t adapter, const Record<29>& notify);  // slot 171
  virtual bool BtGetAllowMatchMax(std::uint32_t adapter, std::uint32_t& max);  // slot 172
  virtual bool BtGetAdapterStatus(std::uint32_t adapter, std::int32_t& status);  // slot 173
  virtual bool SetBtTxOnSwitch(bool on);  // slot 174

  // ---- Softphone and calls ----
  virtual bool SoftphoneAddIn(std::uint16_t& identifier, std::uint8_t kind, const Record<160>& record);  // slot 175
  virtual bool HeartBeat(std::uint16_t n, bool flag);  // slot 176
  virtual bool CallAllocCid(std::uint16_t first, std::uint16_t second, Record<4>& cid);  // slot 177
  virtual bool GetHidModeSupportList(Record<34>& list);  // slot 178
  virtual bool CallSyncState(const Record<54>& state);  // slot 179
  virtual bool CallGetState(Record<54>& state);  // slot 180
  virtual bool SetSoftphoneSetting(std::uint32_t n, const Record<108>& setting);  // slot 181
  virtual bool RccSetEnable(bool enable, std::uint32_t n);  // slot 182
  virtual bool UpdateSophoneInfo(const Record<86>& info);  // slot 183

  // ---- Camera and microphone binding, voice processing, regions of interest ----
  virtual bool SetMicVideoBind(std::uint32_t n, const Record<64>& bind, std::uint8_t selector);  // slot 184
  virtual bool GetMicVideoBind(std::uint32_t selector, Record<64>& bind, bool& flag);  // slot 185
  virtual bool SetVideoPresetByBindedMic(std::uint32_t microphone);  // slot 186
  virtual bool SetVideoDefaultConfig(std::uint32_t value, std::uint32_t extra);  // slot 187
  virtual bool SetVoiceProcessState(std::uint8_t state);  // slot 188
  virtual bool GetVoiceProcessState(bool& on);  // slot 189
  virtual bool SetRoiSegmentInfos(const Record<256>& segments);  // slot 190
  virtual bool GetRoiSegmentInfos(Record<256>& segments);  // slot 191
  virtual bool SetRoiSegmentInfosExt(std::uint32_t device, const Record<256>& segments);  // slot 192
  virtual bool GetRoiSegmentInfosExt(std::uint32_t device, Record<256>& segments);  // slot 193
  virtual bool SetRoiMptzPosInfo(const Record<16>& position);  // slot 194
  virtual bool SetRoiMptzPosInfoExt(std::uint32_t device, const Record<16>& position);  // slot 195
  virtual bool SetExtendAudioInput(std::uint32_t input);  // slot 196
  virtual bool GetExtendAudioInput(std::int32_t& input);  // slot 197
  virtual bool SetHDMIOutPut(std::uint8_t mode);  // slot 198
  virtual bool GetHDMIOutPut(bool& on);  // slot 199
  virtual bool GetBaseConnectState(Record<201>& state);  // slot 200
  virtual bool SaveCameraPTZInfo(std::uint32_t value, std::uint32_t extra, const Record<64>& ptz);  // slot 201
  virtual bool GetAttachDevVersion(Record<1344>& version);  // slot 202
  virtual int SetAttachDevEnv(const std::string& name, const std::string& value, int type, int reserved);  // slot 203
  virtual int GetAttachDevEnv(const std::string& name, std::string& value, int type, int timeoutMs);  // slot 204
  virtual bool NotifyUVCFormat(std::int32_t format, std::uint32_t n);  // slot 205
  virtual bool CheckTalkStatus(std::uint32_t& status);  // slot 206
  virtual bool GetVisionParam(Record<84>& param);  // slot 207
  virtual bool SetVisionParam(const Record<84>& param);  // slot 208
  virtual bool GetCustomColortemp(Record<6>& colortemp);  // slot 209
  virtual bool SetCustomColortemp(const Record<6>& colortemp);  // slot 210
  virtual bool GetAudioGain(Record<32>& gains, int timeoutMs);  // slot 211
  virtual bool SetAudioGain(const std::array<std::int32_t, 8>& gains, int timeoutMs);  // slot 212
  virtual bool SyncColorTemperature();  // slot 213
  virtual bool ReadColorTemperature(Record<64>& reading);  // slot 214
  virtual bool GetProductId(Record<64>& id);  // slot 215
  virtual bool GetAtsMac(Record<64>& mac);  // slot 216
  virtual bool SetAtsMac(const Record<64>& mac);  // slot 217
  virtual int GetLogDumpSize(std::uint32_t kind);  // slot 218
  virtual int GetLogDumpExit(std::uint32_t kind);  // slot 219
  virtual int FlashlogRead(Bytes buffer);  // slot 220
  virtual bool GetDeviceType(Record<76>& type);  // slot 221
  virtual bool GetDeviceFwId(std::uint32_t& id);  // slot 222
  virtual bool GetDeviceEndpoint(std::uint32_t index, Record<44>& endpoint);  // slot 223

  // ---- Passthrough ----
  virtual bool PassThough(ConstBytes data, int reserved);  // slot 224
  virtual bool BeforePassThough();  // slot 225
  virtual bool AfterPassThough();  // slot 226
  virtual bool PassThoughRecv(Bytes buffer, std::uint32_t& first, int timeoutMs);  // slot 227
  virtual bool PassthoughReq(Record<112>& record);  // slot 228
  virtual bool GetResetResult(std::uint32_t n, std::uint32_t& result);  // slot 229

  // ---- Bulk transfer ----
  virtual int BulkWrite(ConstBytes data);  // slot 230
  virtual int BulkRead(Bytes buffer);  // slot 231
  virtual int BulkCrcCheck(std::uint32_t crc);  // slot 232
  virtual bool BulkRecvUpdateEvent(Record<1548>& event, int timeoutMs);  // slot 233

  // ---- Display ----
  virtual bool DisplayCtrl(std::uint32_t command, std::uint32_t value, std::uint32_t extra);  // slot 234
  virtual bool DisplayGetBacklightStatus(std::uint32_t display, std::uint32_t& status);  // slot 235
  virtual bool DisplayGetBacklightLevel(std::uint32_t display, std::uint32_t& level);  // slot 236
  virtual bool DisplayGetMotionSensorAD(std::uint32_t display, std::uint32_t& value);  // slot 237
  virtual bool DisplayGetStatus(std::uint32_t display, std::uint32_t& status);  // slot 238

  // ---- HID modes, features, busy light, terminal and idle state ----
  virtual bool RccSetCurrHidMode(std::uint32_t mode);  // slot 239
  virtual bool RccGetCurrHidMode(std::uint32_t& mode);  // slot 240
  virtual bool RccExtendTel(const Record<4>& record);  // slot 241
  virtual bool GetFeatures(FeatureList& features) = 0;  // slot 242
  virtual bool SetFeatures(const FeatureList& features);  // slot 243
  virtual bool GetSettings(FeatureList& settings, std::uint32_t& extra) = 0;  // slot 244
  virtual bool SetBusyLight(std::uint32_t state);  // slot 245
  virtual bool GetBusyLight(std::uint32_t& state);  // slot 246
  virtual bool SetTerminal(std::uint32_t value, std::uint32_t extra);  // slot 247
  virtual bool GetTerminal(std::uint32_t& terminal, std::uint32_t selector);  // slot 248
  virtual bool GetIdleStatus(std::uint32_t selector, std::uint32_t& status) = 0;  // slot 249
  virtual bool GetDeviceUpgradeInProcessing(bool& inProcessing);  // slot 250

  // ---- Remote menu, ringtones, contacts and keys ----
  virtual bool RemoteMmiGetList(Record<164>& list);  // slot 251
  virtual bool RemoteMmiIsInFocus(int reserved, std::uint32_t& focus);  // slot 252
  virtual bool RemoteMmiGetFocus(std::int32_t first, std::int32_t second, std::int32_t third);  // slot 253
  virtual bool RemoteMmiReleaseFocus(std::int32_t first, std::int32_t second);  // slot 254
  virtual bool RemoteMmiSetAction(std::int32_t first, std::int32_t second, std::int32_t third,
                                  std::int32_t fourth);      // slot 255
  virtual bool RingtoneUpload(const std::string& hostPath);  // slot 256
  virtual bool RingtonePlay(std::uint32_t ringtone);  // slot 257
  virtual bool ContactGetInfoList(Record<38404>& list);  // slot 258
  virtual bool ContactSetInfoList(const Record<38404>& list);  // slot 259
  virtual bool ContactSetCurrent(const Record<300>& contact, std::uint16_t index);  // slot 260
  virtual bool ContactSyncSetData(std::uint16_t n, const ContactSyncHeader& header,
                                  const std::vector<Record<640>>& contacts, int timeoutMs);  // slot 261
  virtual bool ContactRefreshFinish(std::uint16_t n);  // slot 262
  virtual bool GetCountryVersion(std::uint32_t& version);  // slot 263
  virtual bool SetVirtualKey(std::uint32_t key, std::uint32_t n);  // slot 264

  // ---- Mute, microphones and audio processing ----
  virtual bool SetMuteMode(std::int32_t mode);  // slot 265
  virtual bool GetMuteMode(std::int32_t& mode);  // slot 266
  virtual bool SetMicMute(std::int32_t microphone, std::int32_t state);  // slot 267
  virtual bool GetMicMute(std::int32_t microphone, std::int32_t& state);  // slot 268
  virtual bool GetMicList(Record<132>& list, int timeoutMs);  // slot 269
  virtual bool AudioSetAEC(std::int32_t n);  // slot 270
  virtual bool AudioGetAEC(std::int32_t& n);  // slot 271
  virtual bool AudioSetEQ(std::int32_t n);  // slot 272
  virtual bool AudioGetEQ(std::int32_t& n);  // slot 273
  virtual bool AudioSetNoiseShield(std::int32_t n);  // slot 274
  virtual bool AudioGetNoiseShield(std::int32_t& n);  // slot 275
  virtual bool AudioSetMicGain(std::int32_t n);  // slot 276
  virtual bool AudioGetMicGain(std::int32_t& n);  // slot 277
  virtual bool SlaveAudioDumpStart();  // slot 278
  virtual bool SlaveAudioDumpStop();  // slot 279
  virtual bool GetAudioDump(int timeoutMs);  // slot 280
  virtual bool GetAudioDumpDone(int timeoutMs);  // slot 281
  virtual bool WearDetectCompensation();  // slot 282
  virtual bool WearDetectAfterCompasationData(Bytes data);  // slot 283
  virtual bool MicGainSet(std::uint32_t microphone, std::uint32_t channel, std::int32_t gain,
                          int timeoutMs);                                                        // slot 284
  virtual bool MicGainGet(std::uint32_t microphone, std::uint32_t channel, std::int32_t& gain);  // slot 285
  virtual bool MicCalibReqSet(ConstBytes request);  // slot 286
  virtual bool MicCalibRspGet(Bytes response);  // slot 287

  // ---- Wi-Fi ----
  virtual bool WifiOn();  // slot 288
  virtual bool WifiOff();  // slot 289
  virtual bool WifiIsOn(std::int32_t& on);  // slot 290
  virtual bool WifiStartScan();  // slot 291
  virtual bool WifiStopScan();  // slot 292
  virtual bool WifiConnect(std::uint8_t index, const Record<1508>& record);  // slot 293
  virtual bool WifiDisconnect(std::uint8_t index);  // slot 294
  virtual bool WifiAPOn();  // slot 295
  virtual bool WifiAPOff();  // slot 296
  virtual bool WifiAPIsOn(std::int32_t& on);  // slot 297
  virtual bool WifiGetApID(const std::string& text, std::uint32_t n, std::uint8_t& id);  // slot 298
  virtual bool WifiGetApInfoList(Record<1984>& list, int timeoutMs);  // slot 299
  virtual bool WifiGetApInfo(std::uint8_t index, Record<62>& info);  // slot 300
  virtual bool WifiGetApUserInfo(std::uint8_t index, Record<512>& info);  // slot 301
  virtual bool WifiForgetAp(std::uint8_t index);  // slot 302
  virtual bool WifiGetIp(Record<62>& ip);  // slot 303
  virtual bool WifiGetSavedInfo(Record<3385>& info);  // slot 304
  virtual bool WifiDeleteCfg(const Record<33>& name);  // slot 305
  virtual bool WifiNetStatus(bool& connected);  // slot 306
  virtual bool WifiApConnect(const Record<677>& record);  // slot 307
  virtual bool WifiApChanged();  // slot 308
  virtual bool WifiGetSsid(Record<33>& ssid);  // slot 309
  virtual bool WifiSetSsid(const Record<33>& ssid);  // slot 310
  virtual bool WifiGetPwd(Record<65>& password);  // slot 311
  virtual bool WifiSetPwd(const Record<65>& password);  // slot 312
  virtual bool WifiGetChannel(std::int32_t& channel);  // slot 313
  virtual bool WifiSetChannel(std::uint8_t channel);  // slot 314
  virtual bool WifiGetChannellist(Record<512>& list);  // slot 315
  virtual bool WifiIsSupportApBandWidth(std::int32_t& supported);  // slot 316
  virtual bool WifiGetApBandWidthList(Record<512>& list);  // slot 317
  virtual bool WifiSetCurrentApBandWidth(std::uint32_t bandwidth);  // slot 318
  virtual bool WifiGetCurrentApBandWidth(std::int32_t& bandwidth);  // slot 319
  virtual bool WifiGetAdapterMac(Record<7>& mac);  // slot 320

  // ---- Slave devices (DECT, upgrade, following shot) ----
  virtual bool GetDect(Record<429>& dect);  // slot 321
  virtual bool SlaveGetInfo();  // slot 322
  virtual bool SlaveGetBatery();  // slot 323
  virtual bool SlaveScan(std::uint16_t n);  // slot 324
  virtual bool SlaveGetScanStatus(std::uint32_t& status);  // slot 325
  virtual bool SlaveGetDectDongleStatus(std::uint32_t& status);  // slot 326
  virtual bool SlaveUnRegister(std::uint32_t slave);  // slot 327
  virtual bool SlaveSearch(std::uint32_t first, std::uint16_t second);  // slot 328
  virtual bool SlaveUpgrade(const Record<580>& record);  // slot 329
  virtual bool SlaveRequireUpgradeStatus(std::uint32_t& status);  // slot 330
  virtual bool SlaveCameraFollowingShotSetVideoID(std::uint32_t id, std::uint32_t slave);  // slot 331
  virtual bool SlaveCameraFollowingShotGetVideoID(std::uint32_t id, std::uint32_t& value);  // slot 332
  virtual bool SlaveCameraFollowingShotSetRoi(std::uint32_t slave, const Record<16>& region);  // slot 333
  virtual bool SlaveCameraFollowingShotGetRoi(std::uint32_t slave, Record<16>& region);  // slot 334

  // ---- CA certificates and address ----
  virtual bool CertInstall(const std::string& hostFile, std::uint32_t n, std::int32_t& code);  // slot 335
  virtual bool CertInstall(const std::u16string& hostFile, std::uint32_t n, std::int32_t& code);  // slot 336
  virtual bool CertGetInfoList(Record<4272>& list);  // slot 337
  virtual bool CertDelete(std::uint32_t certificate);  // slot 338
  virtual bool GetDevIp(Record<64>& ip);  // slot 339

  // ---- Microphone pairing and camera settings ----
  virtual bool MicSetPairTaskParam(const Record<516>& param);  // slot 340
  virtual bool MicSetPairTaskConfigData(const Record<1028>& data);  // slot 341
  virtual bool CameraFollowingShotSetVideoId(std::uint32_t id);  // slot 342
  virtual bool CameraFollowingShotGetVideoId(std::uint32_t& id);  // slot 343
  virtual bool CameraFollowingShotSetRoi(const Record<16>& region);  // slot 344
  virtual bool CameraFollowingShotGetRoi(Record<16>& region);  // slot 345
  virtual bool CameraSetDetailedPIPParam(const Record<53>& param);  // slot 346
  virtual bool CameraSetRatablePIPParam(const Record<45>& param);  // slot 347
  virtual bool CameraGetDetailedPIPParam(Record<53>& param);  // slot 348
  virtual bool CameraGetRatablePIPParam(Record<45>& param);  // slot 349
  virtual bool CameraSetFps(std::uint32_t rate);  // slot 350
  virtual bool CameraGetFps(std::int32_t& rate);  // slot 351
  virtual bool CameraSetPrivacyCoverStatus(std::uint32_t state);  // slot 352
  virtual bool CameraGetPrivacyCoverStatus();  // slot 353
  virtual bool CameraSetOff(std::uint32_t value, std::uint32_t extra);  // slot 354
  virtual bool CameraSetupOsd(const Record<172>& osd);  // slot 355
  virtual bool SlaveCameraSetFps(std::uint32_t slave, std::uint32_t rate);  // slot 356
  virtual bool SlaveCameraGetFps(std::uint32_t slave, std::int32_t& rate);  // slot 357
  virtual bool SlaveCameraSetOff(std::uint32_t slave, std::uint32_t n, std::uint8_t flag);  // slot 358
  virtual bool SlaveCameraSetupOsd(std::uint32_t slave, const Record<172>& osd);  // slot 359
  virtual bool CameraSetLayout(const Record<328>& layout);  // slot 360
  virtual bool CameraGetLayout(Record<328>& layout);  // slot 361
  virtual bool SlaveGetFeature(std::uint32_t slave, FeatureList& features);  // slot 362
  virtual bool SlaveCameraSetParam(std::uint32_t slave, ConstBytes param, int timeoutMs);  // slot 363
  virtual bool SlaveCameraGetParam(std::uint32_t slave, Bytes param, int timeoutMs);  // slot 364
  virtual bool SlaveReset(std::uint32_t value, std::uint32_t extra);  // slot 365
  virtual bool SlaveSetEnv(std::uint32_t slave, const std::string& name, const std::string& value,
                           int type);  // slot 366
  virtual bool SlaveGetEnv(std::uint32_t slave, const std::string& name, std::string& value, int type,
                           int timeoutMs);                                                          // slot 367
  virtual bool SlaveGetSettings(std::uint32_t slave, FeatureList& settings, std::uint32_t& extra);  // slot 368
  virtual bool SlaveGetRomCacheInfo(std::uint32_t index, Record<544>& record);  // slot 369
  virtual bool SlaveCameraSetDetailedPIPParam(std::uint32_t slave, const Record<53>& param);  // slot 370
  virtual bool SlaveCameraSetRatablePIPParam(std::uint32_t slave, const Record<45>& param);  // slot 371
  virtual bool SlaveCameraGetDetailedPIPParam(std::uint32_t slave, Record<53>& param);  // slot 372
  virtual bool SlaveCameraGetRatablePIPParam(std::uint32_t slave, Record<45>& param);  // slot 373
  virtual bool SlaveCameraSetPrivacyCoverStatus(std::uint32_t slave, std::uint32_t state);  // slot 374
  virtual bool SlaveCameraGetPrivacyCoverStatus(std::uint32_t slave);  // slot 375

  // ---- Picture-in-picture, cascading and upgrade state ----
  virtual bool GetPIPPanoramicParam(Record<4>& param);  // slot 376
  virtual bool SetPIPPanoramicParam(const Record<4>& param);  // slot 377
  virtual bool GetFadingInOutParam(Record<4>& param);  // slot 378
  virtual bool SetFadingInOutParam(const Record<4>& param);  // slot 379
  virtual bool GetDoubleCascadeMode(std::int32_t& mode);  // slot 380
  virtual bool SetDoubleCascadeMode(std::uint32_t mode);  // slot 381
  virtual bool GetMultiMachMRDeploy(Record<480>& deploy);  // slot 382
  virtual bool SetMultiMachMRDeploy(const Record<480>& deploy);  // slot 383
  virtual bool GetPIPPanoramicParamExt(std::uint32_t device, Record<4>& param);  // slot 384
  virtual bool SetPIPPanoramicParamExt(std::uint32_t device, const Record<4>& param);  // slot 385
  virtual bool GetFadingInOutParamExt(std::uint32_t device, Record<4>& param);  // slot 386
  virtual bool SetFadingInOutParamExt(std::uint32_t device, const Record<4>& param);  // slot 387
  virtual bool GetUpgradeReady(bool& ready);  // slot 388
  virtual bool GetUpgradeBatteryLow(bool& low);  // slot 389

  // ---- Tests, parameters, linkage and sleep ----
  virtual bool WifiAuthTest(const Record<256>& record);  // slot 390
  virtual bool BtAuthTest(const Record<256>& record);  // slot 391
  virtual bool ResetParam(std::uint32_t kind, std::uint32_t param);  // slot 392
  virtual bool GetParamResetable(std::uint32_t kind, std::uint32_t param, bool& resetable);  // slot 393
  virtual bool SetPeqParam(std::uint32_t& band, std::int32_t& frequency, std::int32_t& gain,
                           std::int32_t& quality);       // slot 394
  virtual bool SetCameraAndMicLinkage(std::uint32_t n);  // slot 395
  virtual bool GetCameraAndMicLinkage(std::uint32_t& n);  // slot 396
  virtual bool SetDeviceSleepSwitch(std::uint32_t n);  // slot 397
  virtual bool GetDeviceSleepSwitch(std::uint32_t& n);  // slot 398

  // ---- Feature reports, channel facts and small settings ----
  virtual int ReadFeatureReport(Bytes report);  // slot 399
  virtual int WriteFeatureReport(ConstBytes report);  // slot 400
  // Slot 401: report length of the channel's framing; 0 without.
  virtual int GetReportLen();
  // Slot 402: 1 when the device has the debug message set on uid 6.
  virtual int GetNewDbg();
  virtual int SendTty(ConstBytes data, ConstBytes extra);  // slot 403
  virtual bool SetAudioInput(std::uint32_t input);  // slot 404
  virtual bool SetTouchControl(std::uint32_t n);  // slot 405

  // ---- Generic values ----
  // Slot 406: the device's 258-byte generic value `key` into `record` (258 bytes).
  virtual bool GetDevGenericValue(std::uint32_t key, std::uint8_t* record);
  virtual bool SetDevGenericValue(std::uint32_t key, const Record<258>& record);  // slot 407
  virtual bool GetDevGenericValueExt(std::uint32_t key, std::uint32_t subKey, Record<258>& record);  // slot 408
  virtual bool SetDevGenericValueExt(std::uint32_t key, std::uint32_t subKey, const Record<258>& record);  // slot 409

  // ---- TLS identity ----
  virtual bool GetTlsCsr(Record<4116>& csr, int timeoutMs);  // slot 410
  virtual bool SendTlsCsr(std::uint32_t n, const Record<4116>& csr);  // slot 411
  virtual bool GetTlsCertificate(std::uint32_t n, Record<4116>& certificate);  // slot 412
  virtual bool SendTlsCertificate(const Record<4116>& certificate);  // slot 413
  virtual bool VerifyTlsInfoData(const Record<6168>& record, Record<6168>& result, int timeoutMs);  // slot 414

  // ---- LEDs, sensors, passthrough control, test hooks ----
  virtual bool DeviceLedCtrl(std::uint32_t value, std::uint8_t n);  // slot 415
  virtual bool GetDeviceSensorValue(const std::vector<std::uint32_t>& ids,
                                    std::vector<SensorValue>& values);  // slot 416
  virtual bool SetPassthroughControl(std::uint32_t n);  // slot 417
  virtual bool GetPassthroughControl(std::uint32_t selector, std::uint32_t& value);  // slot 418
  virtual bool SetDisplayBurnInTest(std::uint8_t mode);  // slot 419
  virtual bool GetBtStatus(std::uint32_t item, std::uint32_t& status);  // slot 420
  // Slot 421: the echo-cancelling ability flag of the device's interface.
  virtual bool IsSupportAEC();
  virtual bool SetupTestProcess();  // slot 422
  // Slot 423: the exchange status of the last operation: 0 ok, 1 lock refused, 2 failed.
  virtual int GetLastError();
  virtual bool SendTestCmd(const std::string& text, Bytes reply, int timeoutMs);  // slot 424
  virtual int TestFilePull(int type, const std::string& deviceName, const char* hostPath,
                           FileProgress progress);  // slot 425
};

}  // namespace NS_USBCOM
