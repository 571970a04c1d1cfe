// The device-operation interface for devices whose control endpoint is a microcontroller: one
// message channel (uid 0 of an RC8 channel), a 6-byte header, and for every operation the
// exchange lock, one request, the reply with the same id, a status check, the release.
//
// Message (little-endian): u8 id, u8 low 8 bits of the payload length (the receiver takes the real
// length from the transport), u16 p1 (in a reply the status "st" or first result), u16 p2, then the
// payload: at most 55296 bytes out, at most 65526 read back.
//
// Open greets the device: 32 bytes (a 21-character text, NUL-padded) sent with id 0 must come back
// unchanged within 300 ms, else the channel is closed again.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "usbcom/hid_channel_rc8.h"
#include "usbcom/rc8if.h"
#include "usbcom/rc8if_linux.h"

namespace NS_USBCOM {

inline constexpr int kMcuHeader = 6;
inline constexpr int kMcuMaxPayload = 0xD800;
inline constexpr int kMcuMaxReply = 0xFFF6;
// The greeting of the device family (21 characters).
inline constexpr const char* kMcuGreeting = "ZORBELLE-MCU-HELLO-01";

// The MTD information record as the MCU protocol builds it from the device's partition list:
// "MCU" at 0, the maker's vendor id (u16) at 32, the partition count (u32) at 64, then from 68 one
// 48-byte entry per partition: name (15 characters and the NUL), u32 size, u32 address, version
// text (23 characters and the NUL; "1.0.0.0" when the device gives none). All little-endian.
struct McuPartition {
  std::string name;
  std::uint32_t size = 0;
  std::uint32_t address = 0;
  std::string version;
};
inline constexpr int kMcuPartitionsAt = 68;
inline constexpr int kMcuPartitionEntry = 48;
inline constexpr int kMcuMaxPartitions = 32;
// Reads the partitions back from such a record (at most 32).
std::vector<McuPartition> mcuPartitions(const Record<3548>& info);

class Rc8IfMcu : public Rc8If {
 public:
  Rc8IfMcu(EventIf* sink, std::uint16_t reportId, bool useQueues);
  ~Rc8IfMcu() override;

  using Rc8If::Capacity;
  using Rc8If::FilePull;
  using Rc8If::FilePush;
  using Rc8If::Open;

  // ---- the message channel ----
  // Sends `id` (low 8 bits), p1, p2 and the payload on uid 0: the payload length (0 for none), or
  // -1 (payload above 55296 bytes, send failure).
  int McuSend(int id, std::uint16_t p1, std::uint16_t p2, const std::uint8_t* payload, int length);
  // Waits up to `timeoutMs` for the reply with id `id` (others are dropped, traced); hands out p1,
  // p2 and at most `length` payload bytes. Below 1 ms it waits once, without limit, as
  // Rc8IfLinux::MsgRecv: a dropped message, or the end of the channel's receiving (close, failed
  // read, destroy; traced as such), ends it with -1. The reply's whole payload length, which may
  // exceed `length` (the caller checks), or -1 on time-out.
  int McuRecv(int id, std::uint16_t* p1, std::uint16_t* p2, std::uint8_t* buffer, int length, int timeoutMs);
  // The greeting handshake (see the file comment); `greeting` replaces the family's text (at most
  // 31 characters) when given.
  bool Hello(const char* greeting);

  // ---- opening, state, channel facts ----
  bool Open(std::uint16_t vendorId, std::uint16_t productId, const char* serial, std::uint16_t usagePage,
            std::uint16_t usage, bool exclusive, int reserved) override;
  bool Open(const char* path, bool exclusive) override;
  bool IsOpen() override;
  bool Close() override;
  int GetLastError() override;
  int GetReportLen() override;
  bool IsSupportAEC() override;
  bool SetPTEventHandle(OSMessageH* handler) override;
  bool BeforePassThough() override;
  bool AfterPassThough() override;

  // ---- operations (arguments and results as in rc8if.h) ----
  bool GetVersion(Record<1344>& version) override;  // ids 1 and 7
  bool Reset(std::uint32_t mode) override;
  bool ResetEx(std::uint32_t mode, std::uint32_t& result, int timeoutMs) override;
  bool SetHostType(std::uint32_t type, const Record<52>& record) override;
  // The log dump: its size (GetLogDumpSize), read in chunks of at most 954 bytes (FlashlogRead),
  // ended with the device's CRC-16 (GetLogDumpExit), checked against the data's. The host file is
  // replaced whole through OSFileReplacement, whose copy is made first: a host path that cannot
  // take the file (a folder, a FIFO, device node or socket) fails before the device is asked.
  bool LogExport(const std::u16string& hostPath, int timeoutMs) override;
  bool LogExport(const std::string& hostPath, int timeoutMs) override;
  // By name: up to 16 characters the short form (id 3/4), longer names the long form (id 34/35).
  // The long read takes names the device can echo back within its 270-byte reply (269 characters
  // at most); the long write at most 128 characters of name and of value.
  bool EnvGet(const std::string& name, std::string& value, int type, int timeoutMs) override;
  bool EnvSet(const std::string& name, const std::string& value, int type) override;
  bool EnvGetLarge(const std::string& name, std::string& value, int type, int delayMs) override;
  bool EnvSetLarge(const std::string& name, const std::string& value, int type) override;
  bool UserEnvGet(const std::string& name, std::string& value) override;
  bool UserEnvSet(const std::string& name, const std::string& value) override;
  bool UserEnvGetLarge(const std::string& name, std::string& value) override;
  bool UserEnvSetLarge(const std::string& name, const std::string& value) override;
  // The partition list (id 8: 20-byte entries, id 37: 28-byte entries with four version numbers)
  // as the record above.
  bool MtdGetInfo(Record<3548>& info) override;
  bool MtdGetInfoExt(Record<3548>& info) override;
  // The partition named "certificate": erased, written and read back to compare; read into
  // `certificate` (never more than it holds). False when the partition is smaller.
  bool MtdCertificateWrite(std::uint32_t index, ConstBytes certificate) override;
  bool MtdCertificateRead(std::uint32_t index, Bytes certificate) override;
  bool MtdSetLock(std::uint8_t partition, std::uint32_t n) override;
  // Flash at `offset` in chunks of at most 54 bytes (p1 = address >> 16, p2 = address & 0xFFFF):
  // the bytes written / read, short when a chunk fails.
  int MtdWrite(std::uint8_t partition, std::uint32_t offset, ConstBytes data, bool flag) override;
  int MtdRead(std::uint8_t partition, std::uint32_t offset, Bytes buffer, bool flag) override;
  bool MtdErase(std::uint8_t partition, std::uint32_t offset, std::uint32_t length) override;
  bool MtdFlush(std::uint8_t partition, std::uint32_t n) override;
  bool MtdSetFwupStart() override;
  bool MtdSetFwupEnd() override;
  bool MtdSetRomUID(ConstBytes uid) override;
  bool MtdBatteryCalibrate(std::uint32_t mode) override;
  bool BtCtrl(std::uint8_t command, std::uint16_t n) override;
  bool BtCtrl(std::uint8_t command, const Record<6>& address, std::uint8_t n) override;
  bool BtSetExtInfo(const Record<43>& info) override;
  bool BtGet(const Record<6>& address, Record<44>& info) override;
  bool BtGetExtInfo(const Record<6>& address, Record<43>& info) override;
  bool BtGetHidDfuSupport(bool& supported) override;
  bool BtSetSetting(std::uint8_t setting, std::uint8_t n) override;
  bool BtGetfeatures(Record<8>& features) override;
  bool GetBattery(Record<14>& battery) override;
  bool GetHeadSetBattery(Record<14>& battery) override;
  bool Audio(std::uint32_t value, std::uint32_t extra) override;
  bool Paire(std::uint32_t mode) override;
  bool MicSwitch(std::uint32_t microphone) override;
  bool SetDeviceLedColor(std::uint32_t colour) override;
  bool EnterFactoryMode(std::uint32_t mode) override;
  bool GetEarMode(std::uint32_t& mode) override;
  bool Poweroff() override;
  bool SetSlaveLedColor(std::uint32_t slave, std::uint32_t colour) override;
  bool SetBtTxOnSwitch(bool on) override;
  bool HeartBeat(std::uint16_t n, bool flag) override;
  bool CallAllocCid(std::uint16_t first, std::uint16_t second, Record<4>& cid) override;
  bool SetSoftphoneSetting(std::uint32_t n, const Record<108>& setting) override;
  bool RccSetEnable(bool enable, std::uint32_t n) override;
  bool SaveCameraPTZInfo(std::uint32_t value, std::uint32_t extra, const Record<64>& ptz) override;
  // Log dump steps without a lock of their own (LogExport holds it): the dump's size and its end
  // (the device's CRC-16); -1 on failure.
  int GetLogDumpSize(std::uint32_t kind) override;
  int GetLogDumpExit(std::uint32_t kind) override;
  // The dump's bytes, read under the lock as one exchange; the bytes read. Once it has the lock it
  // sets the state: 0 when the buffer was filled, else 2. Without the lock nothing is read and the
  // state is the lock's (1 when another user held it; unchanged on a channel that is not open).
  int FlashlogRead(Bytes buffer) override;
  bool GetDeviceType(Record<76>& type) override;
  bool GetDeviceFwId(std::uint32_t& id) override;
  bool GetDeviceEndpoint(std::uint32_t index, Record<44>& endpoint) override;
  bool GetResetResult(std::uint32_t n, std::uint32_t& result) override;
  bool DisplayCtrl(std::uint32_t command, std::uint32_t value, std::uint32_t extra) override;
  bool DisplayGetBacklightStatus(std::uint32_t display, std::uint32_t& status) override;
  bool DisplayGetBacklightLevel(std::uint32_t display, std::uint32_t& level) override;
  bool DisplayGetMotionSensorAD(std::uint32_t display, std::uint32_t& value) override;
  // The status is the u32 after the reply payload's leading byte; the other three read p2.
  bool DisplayGetStatus(std::uint32_t display, std::uint32_t& status) override;
  bool RccSetCurrHidMode(std::uint32_t mode) override;
  bool RccGetCurrHidMode(std::uint32_t& mode) override;
  bool GetFeatures(FeatureList& features) override;
  bool GetSettings(FeatureList& settings, std::uint32_t& extra) override;
  bool GetIdleStatus(std::uint32_t selector, std::uint32_t& status) override;
  bool GetDeviceUpgradeInProcessing(bool& inProcessing) override;
  bool RemoteMmiGetList(Record<164>& list) override;
  bool RemoteMmiIsInFocus(int reserved, std::uint32_t& focus) override;
  bool RemoteMmiGetFocus(std::int32_t first, std::int32_t second, std::int32_t third) override;
  bool RemoteMmiReleaseFocus(std::int32_t first, std::int32_t second) override;
  bool RemoteMmiSetAction(std::int32_t first, std::int32_t second, std::int32_t third, std::int32_t fourth) override;
  bool ResetParam(std::uint32_t kind, std::uint32_t param) override;
  bool GetParamResetable(std::uint32_t kind, std::uint32_t param, bool& resetable) override;
  bool DeviceLedCtrl(std::uint32_t value, std::uint8_t n) override;
  bool GetBtStatus(std::uint32_t item, std::uint32_t& status) override;
  // By index (id 3/4): p1 carries the caller's last argument, p2 the index; at most 54 bytes.
  bool EnvGet(std::uint32_t index, Bytes buffer, int& length, int reserved, int delayMs) override;
  bool EnvSet(std::uint32_t index, ConstBytes data, int reserved) override;
  // MtdCheck sends the length (4 bytes) and the flags (1 byte) and reads a 4-byte result;
  // MtdDevCheckDone and MtdOffsetQuery take the address / length from their in/out argument
  // (MtdOffsetQuery sends `data` along and reads the offset and length back from 8 bytes).
  bool MtdCheck(std::uint8_t partition, std::uint32_t offset, std::uint32_t length, std::uint8_t flags,
                std::uint32_t& result) override;
  bool MtdDevCheckDone(std::uint8_t partition, std::uint32_t& result) override;
  bool MtdSetRomInfo(ConstBytes info) override;  // the first 32 bytes (fewer: refused)
  bool MtdOffsetQuery(ConstBytes data, std::uint32_t& offset, std::uint32_t& length) override;
  // The list of an item: at least 1 + 44 x (its first byte) bytes, never more than 353.
  bool BtGet(std::uint32_t item, Record<353>& info) override;
  bool BtGetSetting(std::uint8_t setting, bool& on) override;
  bool BtIsSupportDataPassThough(bool& supported) override;
  // Passthrough (id 46) runs without a lock of its own: bracket it with Before/AfterPassThough.
  bool BTPassthough(std::uint32_t kind, ConstBytes data) override;
  bool PassThough(ConstBytes data, int reserved) override;
  // Needs a buffer of at least 54 bytes; `first` is the reply's p1.
  bool PassThoughRecv(Bytes buffer, std::uint32_t& first, int timeoutMs) override;
  bool PassthoughReq(Record<112>& record) override;
  // The reply's p1 and p2, and its first 8 payload bytes.
  bool GetWearDetectData(std::uint32_t& first, std::uint32_t& second, Bytes data) override;
  bool WearDetectCompensation() override;
  bool WearDetectAfterCompasationData(Bytes data) override;
  bool GetHeadSetBatteryExt(Bytes battery) override;
  // The reply must carry the same text (case aside); its p2 becomes the identifier.
  bool SoftphoneAddIn(std::uint16_t& identifier, std::uint8_t kind, const Record<160>& record) override;
  bool GetHidModeSupportList(Record<34>& list) override;
  bool CallSyncState(const Record<54>& state) override;
  bool CallGetState(Record<54>& state) override;
  bool UpdateSophoneInfo(const Record<86>& info) override;
  // The gain as two 16-bit halves (low first).
  bool MicGainSet(std::uint32_t microphone, std::uint32_t channel, std::int32_t gain, int timeoutMs) override;
  bool MicGainGet(std::uint32_t microphone, std::uint32_t channel, std::int32_t& gain) override;
  bool MicCalibReqSet(ConstBytes request) override;  // its first two bytes are the value
  bool MicCalibRspGet(Bytes response) override;
  // The four values go out as a 16-byte block and are replaced by the reply's block.
  bool SetPeqParam(std::uint32_t& band, std::int32_t& frequency, std::int32_t& gain, std::int32_t& quality) override;
  int ReadFeatureReport(Bytes report) override;
  int WriteFeatureReport(ConstBytes report) override;

  Rc8Timeouts& Timeouts() { return timeouts_; }
  std::shared_ptr<HidChannelRc8> Channel() const { return channel_; }

 private:
  struct Reply {
    std::uint16_t p1 = 0;
    std::uint16_t p2 = 0;
    int length = -1;
    ConstBytes data;  // what of the payload fits the buffer; seen by the check only
  };
  // One locked exchange: send, then (unless `expectReply` is false) the reply, which `buffer` takes
  // only when `check(reply)` accepts it (the check reads the payload from `data`). Lock release,
  // status and the 1 ms sleep follow.
  bool Exchange(const char* operation, int id, std::uint16_t p1, std::uint16_t p2, ConstBytes payload, Bytes buffer,
                int timeoutMs, const std::function<bool(const Reply&)>& check, Reply* out = nullptr,
                bool expectReply = true);
  bool DisplayQuery(const char* operation, std::uint16_t which, std::uint32_t display, std::uint32_t& out);
  bool Lock(const char* operation, int timeoutMs);
  void Unlock(bool ok);
  bool ExportLog(const std::string& hostPath);
  bool ReadPartitions(const char* operation, int id, int entry, Record<3548>& info);
  // The partition named "certificate"; a list that cannot be read is traced under `operation`.
  bool FindCertificatePartition(const char* operation, McuPartition& found);
  bool SendPassthrough(const char* operation, std::uint16_t index, ConstBytes data);

  std::shared_ptr<HidChannelRc8> channel_;
  Rc8Timeouts timeouts_;
  std::array<std::uint32_t, 16> state_{};  // bit 0 of the first word: opened and greeted
};

}  // namespace NS_USBCOM
