/*
 * Ties a HID channel to a report framer: messages to send pass through the framer and leave as
 * reports through Write, and reports read are fed to the framer, which hands finished messages to
 * MSG_Done. OnOpen has to set the framer up before a send gets through, and CloseChannel undoes
 * that; sendLock_ orders both against the senders. With queues, messages on kEventUid come back
 * through OnMessage to OnEvent, which checks them and passes them to the sink or, for event 63, to
 * the pass-through handler. queueMutex_ guards that handler and its owner.
 */
#include "usbcom/hid_channel_rc8.h"

#include <mutex>
#include <string>

#include "usbcom/trace.h"

namespace NS_USBCOM {

namespace {

// Two hex digits, a space and the terminating zero just fill piece. Digits are not padded, so the
// bytes 05 A0 give "5 a0 ". Bytes after the first 100 are left out, which keeps the text within
// 300 characters.
std::string hexBytes(const std::uint8_t* data, int size) {
  std::string text;
  char piece[4];
  for (int i = 0; i < size && i < 100; ++i) {
    std::snprintf(piece, sizeof piece, "%x ", data[i]);
    text += piece;
  }
  return text;
}

}  // namespace

HidChannelRc8::HidChannelRc8(EventIf* sink, std::uint16_t reportId, bool useQueues)
    : HidChannel(reportId, useQueues), sink_(sink) {}

HidChannelRc8::~HidChannelRc8() {
  USBCOM_TRACE(7, "NS_USBCOM::HidChannelRc8::~HidChannelRc8", "hid channel rc8 destructor");
  // The receive thread calls into this object: every wait ends and the thread stops before any
  // member goes (the close takes the event hook out).
  Shutdown();
}

bool HidChannelRc8::OnOpen(const std::string& path, bool exclusive) {
  static constexpr const char* kFn = "NS_USBCOM::HidChannelRc8::OnOpen";
  USBCOM_TRACE(6, kFn, "rc8 on open by path!");
  const std::uint16_t reportId = ReportIds().empty() ? 0x20 : ReportIds().front();
  {
    // A send on another thread fails until here (see framerSetUp_), and then until OnSetup gives
    // the new framer its buffers, rather than meet a framer half made.
    std::lock_guard<OSCritical> sending(sendLock_);
    framerSetUp_ = true;
    rc8CtrlInit(
        framer_, [this](int uid, const std::uint8_t* message, int length, int) { return MSG_Done(uid, message, length); },
        [this](int, const std::uint8_t* report, int length, int) { return RAW_Send(report, length); },
        reportId, GetHidInfo()->ReportLength(), true);
    // Copied into an atomic so that ReportLength() can read it without taking sendLock_.
    reportLength_ = framer_.reportLength;
  }
  // Runs after sendLock_ is released, since RAW_SendSetup takes that lock itself.
  const bool opened = HidChannel::OnOpen(path, exclusive);
  // Only a channel with queues listens for events. A failed hook is traced, and the open still
  // reports what the base open returned.
  if (UsesQueues() && !MSG_Hook(kEventUid, this, true)) {
    USBCOM_TRACE(3, kFn, "msg hook event failed!");
  }
  return opened;
}

// The framer is reset under sendLock_, so a MSG_SendDirect still running is done with it first; a
// later one finds framerSetUp_ false and returns -1. The result is the base's alone: a failing
// unhook does not show in it.
bool HidChannelRc8::CloseChannel() {
  const bool closed = HidChannel::CloseChannel();
  MSG_Hook(kEventUid, this, false);
  std::lock_guard<OSCritical> sending(sendLock_);
  rc8CtrlReset(framer_);
  framerSetUp_ = false;
  return closed;
}

// Unreachable here: the framer is a member, so "rc8 ctrler is nullptr" and the no-framer results never happen.
bool HidChannelRc8::RAW_RecvSetup(std::uint8_t* area, int size) {
  USBCOM_TRACE(7, "NS_USBCOM::HidChannelRc8::RAW_RecvSetup", "Setup(H=%p+%d:P=%p+%d)",
               static_cast<void*>(area - HeaderSize()), HeaderSize(), static_cast<void*>(area), size);
  // Kept so that MSG_RecvDirect can give the framer this area back after borrowing it for a
  // caller's buffer.
  recvArea_ = area;
  recvAreaSize_ = size;
  rc8CtrlSetRecvBuffer(framer_, area, size);
  return true;
}

bool HidChannelRc8::RAW_SendSetup(std::uint8_t* area, int size) {
  USBCOM_TRACE(7, "NS_USBCOM::HidChannelRc8::RAW_SendSetup", "Setup(H=%p+%d:P=%p+%d)",
               static_cast<void*>(area - HeaderSize()), HeaderSize(), static_cast<void*>(area), size);
  std::lock_guard<OSCritical> sending(sendLock_);
  rc8CtrlSetSendBuffer(framer_, area, size);
  return true;
}

int HidChannelRc8::RAW_Recv(const std::uint8_t* report, int n) {
  static constexpr const char* kFn = "NS_USBCOM::HidChannelRc8::RAW_Recv";
  // Taken before the call, which may change it: on an error the trace can then show what earlier
  // reports had already assembled.
  const int partial = framer_.assembled;
  const int result = rc8CtrlRecv(framer_, report, n, nullptr);
  if (result >= 0) return result;
  USBCOM_TRACE(3, kFn, "hid recv(%d) got an error:%d, msg:%s", n, result, rc8CtrlErrorText(result));
  if (partial > 0 && framer_.recvBuffer) {
    USBCOM_TRACE(3, kFn, "Rc8Ctrl existing data:%s", hexBytes(framer_.recvBuffer, partial).c_str());
  }
  USBCOM_TRACE(3, kFn, "error data:%s", hexBytes(report, n).c_str());
  return result;
}

int HidChannelRc8::RAW_Send(const std::uint8_t* report, int n) {
  return Write(report, static_cast<std::size_t>(n));
}

int HidChannelRc8::MSG_SendDirect(int uid, const std::uint8_t* data, int size, const std::uint8_t* prefix,
                                  int prefixLength) {
  if (!IsOpen()) return -1;
  // Held for the whole message, so the reports of two senders do not mix and the framer's send
  // buffer has one user at a time.
  std::lock_guard<OSCritical> sending(sendLock_);
  // Tested under the lock, because an open or close on another thread may change it after the
  // IsOpen test above.
  if (!framerSetUp_) return -1;
  return rc8CtrlSend(framer_, data, size, uid, prefix, prefixLength);
}

// Reads on the calling thread until the framer answers something other than 0: a message size or a
// negative error. The uid is not compared, so the first message to complete ends the wait whatever
// uid it carries.
int HidChannelRc8::MSG_RecvDirect(int uid, std::uint8_t* buffer, int size, int timeoutMs) {
  (void)uid;
  if (!IsOpen() || buffer == nullptr || size < 0) return -1;
  if (UsesQueues()) {
    USBCOM_TRACE(3, "NS_USBCOM::HidChannelRc8::MSG_RecvDirect", "MUST not recv directly while using poll!");
    return 0;
  }
  recvLock_.Lock();
  rc8CtrlSetRecvBuffer(framer_, buffer, size);
  std::uint8_t report[kReadBufferSize];
  int result = 0;
  int messageUid = -1;
  for (;;) {
    // The timeout counts for each read, not for the message: with 100 ms, three reports arriving
    // 90 ms apart take 270 ms and still succeed.
    const int n = Read(report, sizeof report, timeoutMs);
    if (n < 0) {
      result = n;
      break;
    }
    result = rc8CtrlRecv(framer_, report, n, &messageUid);
    if (result != 0) break;
  }
  // Every complete message passes MSG_Done; without queues it goes on to MSG_Recv.
  if (result > 0 && messageUid >= 0) MSG_Done(messageUid, buffer, result);
  // Without this the framer would keep pointing at the caller's buffer after the return.
  rc8CtrlSetRecvBuffer(framer_, recvArea_, recvAreaSize_);
  recvLock_.Unlock();
  return result;
}

int HidChannelRc8::OnMessage(const std::uint8_t* message, int size, int) { return OnEvent(message, size); }

int HidChannelRc8::OnEvent(const std::uint8_t* event, int size) {
  static constexpr const char* kFn = "NS_USBCOM::HidChannelRc8::OnEvent";
  if (event == nullptr) {
    USBCOM_TRACE(3, kFn, "invalid event info");
    return -1;
  }
  if (size < kEventHeader) {
    USBCOM_TRACE(3, kFn, "Invalid event size:%d", size);
    return -1;
  }
  // Example: the bytes 3F 00 02 00 AA BB have id 63 and data size 2. With size 6 both checks below
  // pass, the pass-through handler gets AA BB, and the result is 6.
  const int id = event[0] | (event[1] << 8);
  const int dataSize = event[2] | (event[3] << 8);
  if (dataSize > kEventMaxData) {
    USBCOM_TRACE(3, kFn, "Invalid event size:%d , should small than %d", dataSize, kEventMaxData);
    return -1;
  }
  // The data must lie within the message: a data size of 8 in a message of 10 bytes is refused, as
  // only 6 follow the header. Extra bytes after the data are accepted.
  if (dataSize > size - kEventHeader) {
    USBCOM_TRACE(3, kFn, "Invalid event size:%d , message holds %d", dataSize, size - kEventHeader);
    return -1;
  }
  if (id == kEventPassThrough) {
    // Held through the call: SetPassthrough waits for it, so a replaced handler may go at once.
    std::lock_guard<std::recursive_mutex> guard(queueMutex_);
    if (!passthrough_) return 0;
    passthrough_->OnMessage(event + kEventHeader, dataSize, -1);
    return size;
  }
  if (sink_) sink_->OnDeviceEvent(event, size);
  if (id != 31) USBCOM_TRACE(6, kFn, "event ID:%d out", id);
  return size;
}

// The lock is tried first only so that a wait can be traced. The mutex is recursive, so a handler
// that calls this from its own OnMessage does not block itself.
bool HidChannelRc8::SetPassthrough(OSMessageH* handler, const void* owner) {
  std::unique_lock<std::recursive_mutex> lock(queueMutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    USBCOM_TRACE(7, "NS_USBCOM::HidChannelRc8::SetPassthrough", "waits for the receive thread's delivery");
    lock.lock();
  }
  passthrough_ = handler;
  passthroughOwner_ = owner;
  return true;
}

// A null owner is refused because passthroughOwner_ is also null when no owner was given; a plain
// comparison would match there.
bool HidChannelRc8::RemovePassthrough(const void* owner) {
  std::lock_guard<std::recursive_mutex> guard(queueMutex_);
  // The owner, not the handler: two interfaces may have set the same handler.
  if (owner == nullptr || passthroughOwner_ != owner) return false;
  passthrough_ = nullptr;
  passthroughOwner_ = nullptr;
  return true;
}

bool HidChannelRc8::GetIndexedFlag() {
  std::shared_ptr<HIDIorw> iorw = Iorw();
  std::string text;
  if (!iorw || !iorw->GetIndexedString(33, text)) return false;
  // The length test comes first, so a shorter string gives false instead of a read past its end.
  return text.size() >= 8 && text[7] == '1';
}


}  // namespace NS_USBCOM
