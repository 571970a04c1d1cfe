// The channel the device protocols use: a HidChannel framed with the RC8 report framing
// (rc8_framing.h), report id 0xC8. It listens on uid 7 for device events and passes them to the
// event sink, or event 63 (pass-through data) to a pass-through handler.
//
// Device event (payload of a message on uid 7): u16 event id, u16 data size (at most 1544), data;
// all little-endian.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "usbcom/hid_channel.h"
#include "usbcom/rc8_framing.h"

namespace NS_USBCOM {

// Receives device events (not owned by the channel; must outlive it). Called on the receive thread.
class EventIf {
 public:
  virtual ~EventIf() = default;
  // `event` is the whole event: id, size and data (`size` bytes in all). True when the sink took
  // it; the channel does not look at the answer.
  virtual bool OnDeviceEvent(const std::uint8_t* event, int size) = 0;
};

inline constexpr std::uint16_t kRc8ReportId = 0xC8;
inline constexpr int kEventUid = 7;
inline constexpr int kEventHeader = 4;
inline constexpr int kEventMaxData = 1544;
inline constexpr int kEventPassThrough = 63;

class HidChannelRc8 : public HidChannel, private OSMessageH {
 public:
  HidChannelRc8(EventIf* sink, std::uint16_t reportId, bool useQueues);
  ~HidChannelRc8() override;

  bool CloseChannel() override;

  // A device event of `size` bytes: `size` when taken, 0 for an event 63 without pass-through
  // handler, -1 when invalid (under 4 bytes, data size above 1544 or beyond the message).
  int OnEvent(const std::uint8_t* event, int size);
  // The handler for event 63 (not owned; null removes it), set by `owner` (the interface setting
  // it; null for a caller of the channel itself). A call of the handler it replaces that runs
  // meanwhile is waited for: once this returns, that handler is never called again and may go.
  // The handler itself may call it. True.
  bool SetPassthrough(OSMessageH* handler, const void* owner = nullptr);
  // Takes the handler out when `owner` (not null) set it last, waiting as SetPassthrough does. The
  // channel keeps one handler, not one per interface: an interface whose handler was replaced since
  // takes nothing out (the newer one stays), and the one that set it last takes it out even when
  // another interface had set one before (which is not put back). True when taken out. An owner
  // calls it before it goes, since only its address is kept.
  bool RemovePassthrough(const void* owner);
  // True when character 8 of the interface's string descriptor 33 is '1'; false when not open or
  // the descriptor cannot be read.
  bool GetIndexedFlag();
  // The framer's report length; 0 before the first open. Any thread, also beside an open.
  int ReportLength() const { return reportLength_; }

 protected:
  bool OnOpen(const std::string& path, bool exclusive) override;
  bool RAW_RecvSetup(std::uint8_t* area, int size) override;
  bool RAW_SendSetup(std::uint8_t* area, int size) override;
  int RAW_Recv(const std::uint8_t* report, int n) override;
  // Write of the interface.
  int RAW_Send(const std::uint8_t* report, int n) override;
  int MSG_RecvDirect(int uid, std::uint8_t* buffer, int size, int timeoutMs) override;
  int MSG_SendDirect(int uid, const std::uint8_t* data, int size, const std::uint8_t* prefix,
                     int prefixLength) override;

 private:
  int OnMessage(const std::uint8_t* message, int size, int timeoutMs) override;

  HID_RC8_Ctrl framer_;
  // Set by an open once it made the framer for its interface, cleared by the close: an open again
  // finds the former framer, which must not write on the new interface. Guarded by sendLock_.
  bool framerSetUp_ = false;
  std::uint8_t* recvArea_ = nullptr;
  int recvAreaSize_ = 0;
  EventIf* sink_;
  std::atomic<int> reportLength_{0};
  OSMessageH* passthrough_ = nullptr;        // guarded by queueMutex_
  const void* passthroughOwner_ = nullptr;  // who set passthrough_ last; guarded by queueMutex_
};

}  // namespace NS_USBCOM
