#include "usbcom/hid_channel.h"

#include <chrono>

#include "foundation/clock.h"
#include "usbcom/trace.h"

namespace NS_USBCOM {

namespace {

constexpr const char* kOpen = "NS_USBCOM::HidChannel::Open";
constexpr int kRecvStepMs = 20;
constexpr int kStartWaitMs = 1000;

// The channel whose receive thread runs this code, if any.
thread_local const HidChannel* receiveThreadOf = nullptr;
// The generation of the open that this receive thread serves.
thread_local std::uint64_t receiveRunOf = 0;

std::string hexDump(const std::uint8_t* data, int size) {
  std::string text;
  char piece[4];
  for (int i = 0; i < size && i < 100; ++i) {
    std::snprintf(piece, sizeof piece, "%.2x ", data[i]);
    text += piece;
  }
  return text;
}

}  // namespace

HidChannel::HidChannel(std::uint16_t reportId, bool useQueues)
    : HidChannelBasePrivate(reportId),
      OSThread("usbcom-recv"),
      useQueues_(useQueues),
      readBuffer_(kReadBufferSize),
      hooks_(kUids, nullptr) {
  std::lock_guard<std::recursive_mutex> guard(queueMutex_);
  MSG_Setup(kHeaderSize);
  if (useQueues_) {
    for (int uid = 0; uid < kUids; ++uid) {
      recvQueues_.push_back(std::make_unique<OSMessageQ>(kQueueDepth, kMaxMessage));
      sendQueues_.push_back(std::make_unique<OSMessageQ>(kQueueDepth, kMaxMessage));
    }
  }
}

// Counts a caller inside Recv or MSG_Lock and notes the generation it found. The count goes down
// and a destroy is told under the lock, so the destroy cannot free the channel before the last
// such caller is done with it.
class HidChannel::Caller {
 public:
  explicit Caller(HidChannel& channel) : channel_(channel) {
    std::lock_guard<std::mutex> guard(channel_.waitMutex_);
    ++channel_.callers_;
    generation = channel_.generation_.load();
  }
  ~Caller() {
    std::lock_guard<std::mutex> guard(channel_.waitMutex_);
    if (--channel_.callers_ == 0) channel_.waitChanged_.notify_all();
  }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  bool FoundOpen() const { return generation % 2 == 0; }

  std::uint64_t generation = 0;

 private:
  HidChannel& channel_;
};

HidChannel::~HidChannel() {
  Shutdown();
  MQDelete();
}

void HidChannel::Shutdown() {
  if (destroying_.exchange(true)) return;
  CloseChannel();
  std::unique_lock<std::mutex> lock(waitMutex_);
  // Every wait has been ended, so those callers leave at once: no time-out here.
  waitChanged_.wait(lock, [this] { return callers_ == 0; });
}

int HidChannel::MSG_Setup(int headerSize) {
  std::lock_guard<std::recursive_mutex> guard(queueMutex_);
  if (headerSize < 0) return headerSize_;
  if (!messageBuffer_.empty() && !sendBuffer_.empty() && headerSize_ >= headerSize) return headerSize_;
  if (IsOpen()) return headerSize_;
  messageBuffer_.assign(static_cast<std::size_t>(headerSize + kMaxMessage + 16), 0);
  sendBuffer_.assign(static_cast<std::size_t>(headerSize + 1040), 0);
  headerSize_ = headerSize;
  OnSetup();
  return headerSize_;
}

void HidChannel::MQDelete() {
  static constexpr const char* kFn = "NS_USBCOM::HidChannel::MQDelete";
  std::lock_guard<std::recursive_mutex> guard(queueMutex_);
  if (!recvQueues_.empty()) {
    USBCOM_TRACE(6, kFn, "Qrecv delete");
    recvQueues_.clear();
  }
  if (!sendQueues_.empty()) {
    USBCOM_TRACE(6, kFn, "Qsend delete");
    sendQueues_.clear();
  }
  USBCOM_TRACE(6, kFn, "Qhook delete");
  for (OSMessageH* hook : hooks_) {
    if (hook) hook->OnRelease();
  }
  hooks_.clear();
  USBCOM_TRACE(6, kFn, "buffer delete");
  std::vector<std::uint8_t>().swap(messageBuffer_);
  std::vector<std::uint8_t>().swap(sendBuffer_);
}

OSMessageQ* HidChannel::SendQueue(int uid) {
  std::lock_guard<std::recursive_mutex> guard(queueMutex_);
  if (uid < 0 || uid >= static_cast<int>(sendQueues_.size())) return nullptr;
  return sendQueues_[static_cast<std::size_t>(uid)].get();
}

bool HidChannel::Open(std::uint16_t vendorId, std::uint16_t productId, const std::string& serial,
                      std::uint16_t usagePage, std::uint16_t usage, bool exclusive) {
  USBCOM_TRACE(6, kOpen, "open hid channel, vid:0x%x, pid:0x%x, sn:%s, page:0x%x, usage:0x%x, exclusive:%d", vendorId,
               productId, serial.c_str(), usagePage, usage, exclusive ? 1 : 0);
  if (receiveThreadOf == this) {
    // Refused before anything changes, as the open by path would refuse it.
    USBCOM_TRACE(3, kOpen, "open from the channel's own receive thread refused");
    return false;
  }
  HidEnumIf list;
  list.Enum(vendorId, productId, serial);
  for (int i = 0; i < list.Count(); ++i) {
    std::shared_ptr<HidInfo> info = list.At(i);
    if ((usagePage == 0 || info->UsagePage() == usagePage) && info->Usage() == usage) {
      SetHidInfo(info);
      return Open(info->Path(), exclusive);
    }
  }
  return false;
}

bool HidChannel::Open(const std::string& path, bool exclusive) {
  if (path.empty()) {
    USBCOM_TRACE(4, kOpen, "open path is nullptr, open fail");
    return false;
  }
  if (receiveThreadOf == this) {
    // That thread cannot start the new open's receive thread: the channel would be open without one.
    USBCOM_TRACE(3, kOpen, "open from the channel's own receive thread refused");
    return false;
  }
  if (IsOpen()) CloseChannel();
  exclusive_ = exclusive;
  if (!OpenBase(path, exclusive)) {
    USBCOM_TRACE(4, kOpen, "open failed");
    return false;
  }
  // An exclusive open that found the interface in use shares it, so it takes the exchange lock as
  // every sharer does.
  const std::shared_ptr<HIDIorw> iorw = Iorw();
  exclusive_ = exclusive && iorw && iorw->Alone();
  {
    // Open from here on: the receive thread that OnOpen starts runs hooks that may wait at once.
    std::lock_guard<std::mutex> guard(waitMutex_);
    if (generation_ % 2 != 0) ++generation_;
    receiveRun_ = generation_.load();
    waitChanged_.notify_all();
  }
  return OnOpen(path, exclusive_);
}

void HidChannel::OnSetup() {
  static constexpr const char* kFn = "NS_USBCOM::HidChannel::OnSetup";
  USBCOM_TRACE(6, kFn, "mq setup");
  // Both buffers live from construction until MQDelete in the destructor: none is missing here.
  USBCOM_TRACE(6, kFn, "m_MQ_Rxbuffer size:%d, m_MQ_Rxbuffer size:%d, m_MQ_Hsize:%d , m_MQ_Msize:%ld !",
               static_cast<int>(messageBuffer_.size()), static_cast<int>(sendBuffer_.size()), headerSize_,
               static_cast<long>(kMaxMessage));
  RAW_SendSetup(sendBuffer_.data() + headerSize_, 1024);
  RAW_RecvSetup(messageBuffer_.data() + headerSize_, kMaxMessage);
}

bool HidChannel::OnOpen(const std::string& path, bool exclusive) {
  static constexpr const char* kFn = "NS_USBCOM::HidChannel::OnOpen";
  USBCOM_TRACE(6, kFn, "hid channel on open");
  OnSetup();
  if (!exclusive && !path.empty()) {
    const std::shared_ptr<HidInfo> info = GetHidInfo();
    const std::string name = exchangeLockName(info->VendorId(), info->ProductId(), info->SerialNumber(),
                                              info->InterfaceNumber());
    if (!exchangeLock_.Open(name)) {
      USBCOM_TRACE(3, kFn, "cannot open path:%s, other process is using!!", name.c_str());
    }
  }
  if (useQueues_) {
    MQReset(false);
    // Before the start: a thread that ends at once clears it after this, not before.
    SetReceiving(true);
    std::promise<void> promise;
    std::future<void> started = promise.get_future();
    started_.emplace(std::move(promise));
    bool answered = false;
    if (Start()) {
      answered = started.wait_for(std::chrono::milliseconds(kStartWaitMs)) == std::future_status::ready;
    } else {
      // Nothing will arrive: a receive without time-out must not wait for the close.
      USBCOM_TRACE(3, kFn, "hid recv thread cannot start");
      SetReceiving(false);
      started_.reset();
    }
    USBCOM_TRACE(6, kFn, "Sync wait for status:%d", answered ? 0 : 1);
  }
  return true;
}

bool HidChannel::Main() {
  static constexpr const char* kFn = "NS_USBCOM::HidChannel::Main";
  receiveThreadOf = this;
  receiveRunOf = receiveRun_.load();
  const std::shared_ptr<HIDIorw> iorw = Iorw();
  const unsigned long handle = iorw ? static_cast<unsigned long>(iorw->Handle()) : 0ul;
  // "%lu": "%ul" would leave a stray "l" after the number.
  USBCOM_TRACE(6, kFn, "hid recv thread start, handle:%lu", handle);
  {
    std::lock_guard<std::recursive_mutex> guard(queueMutex_);
    if (started_) {
      started_->set_value();
      started_.reset();
    }
  }
  while (IsRunning()) {
    if (!ReadStep(kRecvStepMs)) break;
  }
  // Nothing arrives after this: receivers that wait without limit end too. Once this thread's open
  // is over the generation ends them instead, and an open on another thread since (this thread's
  // channel closed by a hook) may have a receive thread of its own.
  {
    std::lock_guard<std::mutex> guard(waitMutex_);
    if (generation_ == receiveRunOf) receiving_ = false;
    waitChanged_.notify_all();
  }
  USBCOM_TRACE(6, kFn, "hid recv thread finish, handle:%lu", handle);
  return false;
}

bool HidChannel::ReadStep(int timeoutMs) {
  recvLock_.Lock();
  bool ok = true;
  while (IsRunning()) {
    const int n = Read(readBuffer_.data(), readBuffer_.size(), timeoutMs);
    if (n < 0) {
      // A failed read does not heal (the interface is gone): end the thread instead of spinning.
      USBCOM_TRACE(3, "NS_USBCOM::HidChannel::Main", "hid read failed:%d, recv thread ends", n);
      ok = false;
      break;
    }
    if (n == 0) break;
    if (RAW_Recv(readBuffer_.data(), n) < 0) break;
  }
  recvLock_.Unlock();
  return ok;
}

int HidChannel::MSG_Done(int uid, const std::uint8_t* message, int size) {
  static constexpr const char* kFn = "NS_USBCOM::HidChannel::MSG_Done";
  std::lock_guard<std::recursive_mutex> guard(queueMutex_);
  if (!useQueues_) {
    const bool taken = MSG_Recv(uid, message, size);
    USBCOM_TRACE(7, kFn, "MSG_Recv[%d]=%d", uid, taken ? 1 : 0);
    return 0;
  }
  if (uid < 0 || uid >= kUids) {
    USBCOM_TRACE(3, kFn, "invalid uid=%d,halt now!", uid);
    return 0;
  }
  OSMessageH* hook = hooks_[static_cast<std::size_t>(uid)];
  if (hook) {
    USBCOM_TRACE(7, kFn, "m_MQ_Qhook[%p][%d]=%d", static_cast<void*>(hook), uid, size);
    const int taken = hook->OnMessage(message, size, -1);
    if (taken != size) {
      USBCOM_TRACE(4, kFn, "hook msg uid[%d] Recv failed, continue. ret size[%d], expect size[%d]", uid, taken, size);
    }
    return 0;
  }
  USBCOM_TRACE(7, kFn, "m_MQ_Qrecv[%d]=%d", uid, size);
  if (!sendPending_ || pendingUid_ != uid) return 0;
  // A close, an open again or a destroy ends the wait for room: the close joins this thread. The
  // receive thread's own open, not the generation now, which such an end may have moved already.
  const std::uint64_t run = receiveThreadOf == this ? receiveRunOf : generation_.load();
  const int queued = recvQueues_[static_cast<std::size_t>(uid)]->Send(
      message, size, kQueueWaitMs, [&] { return generation_ != run || destroying_; });
  Arrived();
  if (queued != size) {
    USBCOM_TRACE(4, kFn, "m_MQ_Qrecv[%d] Send failed, but continue", uid);
    USBCOM_TRACE(3, kFn, "error data:%s", hexDump(message, size).c_str());
  }
  return 0;
}

int HidChannel::Send(int uid, const std::uint8_t* data, int size, const std::uint8_t* prefix, int prefixLength) {
  static constexpr const char* kFn = "NS_USBCOM::HidChannel::Send";
  if (useQueues_) {
    std::lock_guard<std::recursive_mutex> guard(queueMutex_);
    sendPending_ = true;
    pendingUid_ = uid;
  }
  const int sent = MSG_SendDirect(uid, data, size, prefix, prefixLength);
  if (sent == size) {
    USBCOM_TRACE(7, kFn, "MSG_SendDirect(%d) %d ok", uid, size);
  } else {
    USBCOM_TRACE(7, kFn, "MSG_SendDirect(%d) failed, %d != %d", uid, size, sent);
    std::lock_guard<std::recursive_mutex> guard(queueMutex_);
    sendPending_ = false;
    pendingUid_ = -1;
  }
  return sent;
}

int HidChannel::Recv(int uid, std::uint8_t* buffer, int size, int timeoutMs, bool clearPending) {
  if (!useQueues_) return MSG_RecvDirect(uid, buffer, size, timeoutMs);
  if (uid < 0 || uid >= kUids) return -1;
  const Caller caller(*this);
  const int received = TakeOrWait(*recvQueues_[static_cast<std::size_t>(uid)], buffer, size, timeoutMs, caller);
  if (clearPending) {
    std::lock_guard<std::recursive_mutex> guard(queueMutex_);
    sendPending_ = false;
  }
  USBCOM_TRACE(7, "NS_USBCOM::HidChannel::Recv", "recv uid[%d]=%d", uid, received);
  return received;
}

bool HidChannel::MSG_Lock(int timeoutMs) {
  const Caller caller(*this);
  if (!caller.FoundOpen() || !IsOpen()) return false;
  if (exclusive_) return true;
  if (exchangeLock_.Lock(timeoutMs, [&] { return Ended(caller, false); })) return true;
  // Ended by a close, an open again or a destroy, or asked before an open again had its lock: no
  // exchange could run, but no one refused the lock either.
  if (Ended(caller, false) || !exchangeLock_.IsOpen()) {
    status_.store(kStatusFailed);
    return false;
  }
  status_.store(kStatusLockRefused);
  USBCOM_TRACE(4, "NS_USBCOM::HidChannel::MSG_Lock", "other process is communication now! lock sync timeout=%d",
               timeoutMs);
  return false;
}

void HidChannel::MSG_Unlock() {
  exchangeLock_.Unlock();
}

bool HidChannel::MSG_Hook(int uid, OSMessageH* hook, bool install) {
  if (uid < 0 || uid >= kUids) return false;
  std::lock_guard<std::recursive_mutex> guard(queueMutex_);
  OSMessageH*& place = hooks_[static_cast<std::size_t>(uid)];
  if (install) {
    if (place != nullptr) return false;
    place = hook;
    return true;
  }
  if (place != hook || hook == nullptr) return false;
  place = nullptr;
  return true;
}

bool HidChannel::MQReset(bool onlyBusy) {
  static constexpr const char* kFn = "NS_USBCOM::HidChannel::MQReset";
  std::lock_guard<std::recursive_mutex> guard(queueMutex_);
  sendPending_ = false;
  pendingUid_ = -1;
  if (recvQueues_.empty()) {
    USBCOM_TRACE(4, kFn, "mq reset, mq is nullptr. m_MQ_Qrecv:%p m_MQ_Qsend:%p", nullptr, nullptr);
    return false;
  }
  for (int uid = 0; uid < kUids; ++uid) {
    const std::size_t i = static_cast<std::size_t>(uid);
    OSMessageQ& recv = *recvQueues_[i];
    OSMessageQ& send = *sendQueues_[i];
    if (!onlyBusy) {
      recv.Reset();
      send.Reset();
      continue;
    }
    // Busy: holding a message, or full.
    if (recv.Pending() > 0 || recv.Remaining() == 0) {
      USBCOM_TRACE(6, kFn, "recv MQ reset, proto:%d, recv pending:%d, send remaining:%d", uid, recv.Pending(),
                   recv.Remaining());
      recv.Reset();
    }
    if (send.Pending() > 0 || send.Remaining() == 0) {
      USBCOM_TRACE(6, kFn, "send MQ reset, proto:%d, recv pending:%d, send remaining:%d", uid, send.Pending(),
                   send.Remaining());
      send.Reset();
    }
  }
  return true;
}

bool HidChannel::CloseChannel() {
  static constexpr const char* kFn = "NS_USBCOM::HidChannel::CloseChannel";
  USBCOM_TRACE(6, kFn, "hid close");
  // Every wait ends first, those on the receive thread too, so that the join below never waits for
  // them: a receive sees the generation move, and so does a wait in MSG_Lock, woken by the lock's
  // Close. A second close at once finds it moved already. Sends in progress, a hook's on the
  // receive thread among them, give up their writes after the wait they are in.
  {
    std::lock_guard<std::mutex> guard(waitMutex_);
    if (generation_ % 2 == 0) ++generation_;
    waitChanged_.notify_all();
  }
  // The queues live from construction to MQDelete, after the last close: no lock needed to reach
  // them, and the receive thread holds the queue mutex while it waits for room.
  for (const std::unique_ptr<OSMessageQ>& queue : recvQueues_) queue->WakeSenders();
  exchangeLock_.Close();
  if (const std::shared_ptr<HIDIorw> iorw = Iorw()) iorw->Abandon();
  CloseThread();
  USBCOM_TRACE(6, kFn, "Term done");
  const bool closed = Close();
  USBCOM_TRACE(6, kFn, "hid close done");
  return closed;
}

bool HidChannel::Ended(const Caller& caller, bool withoutLimit) const {
  // Begun while closed (or closing), a wait without limit has nothing to wait for. One on the
  // receive thread ends once the open that thread serves is over (closed, or opened again since):
  // it would hold up the close or open that joins the thread.
  const bool closedAtStart = !caller.FoundOpen() && withoutLimit;
  const bool runOver = receiveThreadOf == this && receiveRunOf != generation_;
  return destroying_ || generation_ != caller.generation || closedAtStart || runOver || (withoutLimit && !receiving_);
}

void HidChannel::SetReceiving(bool on) {
  std::lock_guard<std::mutex> guard(waitMutex_);
  receiving_ = on;
  waitChanged_.notify_all();
}

void HidChannel::Arrived() {
  std::lock_guard<std::mutex> guard(waitMutex_);
  waitChanged_.notify_all();
}

int HidChannel::TakeOrWait(OSMessageQ& queue, std::uint8_t* buffer, int size, int timeoutMs, const Caller& caller) {
  std::unique_lock<std::mutex> lock(waitMutex_);
  const bool withoutLimit = timeoutMs < 1;
  // A message is queued before the receive thread calls Arrived, which takes our lock: one queued
  // after the look below wakes the wait. A message that came before the end is still handed out.
  const auto ended = [&] { return Ended(caller, withoutLimit); };
  const std::int64_t deadline = withoutLimit ? foundation::kNoDeadline : foundation::clock().nowMs() + timeoutMs;
  for (;;) {
    const int taken = queue.TryRecv(buffer, size);
    if (taken >= 0) return taken;
    if (ended()) return 0;
    // Woken for a message another receiver may take first: then the wait goes on.
    if (!foundation::clock().waitUntil(lock, waitChanged_, deadline, [&] { return queue.Pending() > 0 || ended(); })) {
      return 0;
    }
  }
}

}  // namespace NS_USBCOM
