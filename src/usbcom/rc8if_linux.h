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
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "usbcom/hid_channel_rc8.h"
#include "usbcom/rc8if.h"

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
  // Waits up to `timeoutMs` for the reply on `uid` that carries `msg` (and `*session` when given);
  // others are dropped. Copies the reply's param, value and extra to the outputs given and at most
  // `capacity` payload bytes to `buffer`. Returns the reply's whole payload length, which may exceed
  // `capacity` (the caller checks); -1 on time-out or error.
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
  // The exchange lock of the pattern; false (traced) without a channel or when refused.
  bool Lock(const char* function, int timeoutMs);
  void Unlock(bool ok, bool sleep = true);
  int PullIntoMemory(int type, const std::string& name, std::string& out, const FileProgress& progress,
                     int forceKind, bool& triedLarge);
  int PullToHostFile(int type, const std::string& name, const std::string& hostPath, const FileProgress& progress,
                     bool smallBlocksOnly);
  int PushFrom(int type, const std::string* name, const std::function<int(std::uint8_t*, int)>& next,
               std::uint64_t total, const FileProgress& progress);

  std::shared_ptr<HidChannelRc8> channel_;
  Rc8Timeouts timeouts_;
  std::array<std::uint8_t, 64> capability_{};
  std::uint32_t maxPullBytes_ = 64u * 1024 * 1024;
  std::map<std::uint16_t, std::shared_ptr<HidRawTrans>> rawHooks_;
};

}  // namespace NS_USBCOM
