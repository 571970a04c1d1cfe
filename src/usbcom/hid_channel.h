// A HID interface as a message channel with 32 logical channels (uids). One receive thread
// ("usbcom-recv") reads reports and hands them to the subclass's framing; every complete message
// goes to the hook installed for its uid, or to the uid's receive queue when a send on that uid is
// pending (else it is dropped). Whole request/reply exchanges are serialised with the interface's
// exchange lock (exchange_lock.h). The framing comes from the subclass (HidChannelRc8) through the
// RAW_ and MSG_ operations.
//
// How the channel ends. The channel's generation counts its opens and closes: odd while closed,
// even once an open has the interface (before its receive thread starts). Every wait on it (a
// receive from the queues, MSG_Lock's wait for the exchange lock) notes the generation when its
// call begins and ends once it has moved. A close, and a destroy (which closes first), moves it at
// once and wakes every such wait before it joins the receive thread or lets go of anything. A wait
// on a receive thread (in a hook or pass-through handler) ends once the open that thread serves is
// over, closed or opened again since, so that it never holds up the close or open that joins the
// thread; an open that follows a close at once cannot hide the close. A wait for another process's
// hold looks at the generation on every poll (5 ms). MSG_Lock entering while closed (a close under
// way included) fails at once. A call that enters while a close runs works on the interface it
// took, which stays open until the last such call lets go, or finds none and fails as closed; a
// send in progress finishes first (its write gives up after the wait it is in), since the close
// resets its framing. Closes on several threads at once are one close. A destroy also waits until
// every caller inside Recv or MSG_Lock has left. An open must not run beside another open or a
// close on another thread.
//
// Lock order: receive lock, then queue mutex; the send lock is taken under them (by a hook that
// sends) or alone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "usbcom/exchange_lock.h"
#include "usbcom/hid_device.h"
#include "usbcom/os.h"

namespace NS_USBCOM {

// A receiver that takes the messages of one uid instead of its queue (MSG_Hook). Called on the
// receive thread with the channel's queue mutex held: keep it short.
class OSMessageH {
 public:
  virtual ~OSMessageH() = default;
  // Returns the bytes consumed (`size` when taken whole).
  virtual int OnMessage(const std::uint8_t* message, int size, int timeoutMs) = 0;
  // Called by a channel that is destroyed while this hook is still installed in it, once for each
  // uid it is installed on: the channel lets go of it. The result is not used; -1 unless replaced.
  virtual int OnRelease() { return -1; }
  // Two hooks that no channel calls, kept for subclasses written against the full hook interface;
  // -1 unless replaced.
  virtual int OnSpare1() { return -1; }
  virtual int OnSpare2() { return -1; }
};

// Exchange status of a channel.
enum : int { kStatusOk = 0, kStatusLockRefused = 1, kStatusFailed = 2 };

class HidChannel : public HidChannelBasePrivate, protected OSThread {
 public:
  static constexpr int kUids = 32;
  static constexpr int kQueueDepth = 10;
  static constexpr int kHeaderSize = 16;
  // The largest message: a 16-byte protocol header and 65520 bytes of payload.
  static constexpr int kMaxMessage = 16 + 65520;
  static constexpr int kReadBufferSize = 1024;
  static constexpr int kQueueWaitMs = 5000;

  // `useQueues`: 32 uid queues and a receive thread; without, Recv reads in the caller's thread.
  HidChannel(std::uint16_t reportId, bool useQueues);
  // Shutdown (below), then MQDelete. A direct receive (without queues) reads the interface itself:
  // its caller ends it before the channel closes or goes.
  ~HidChannel() override;

  // Opens the first interface of `vendorId`/`productId` (product 0: any of the family) with
  // `serial` ("" any) whose usage page is `usagePage` (0 any) and usage is `usage` exactly. Refused
  // on the receive thread as the open by path is.
  virtual bool Open(std::uint16_t vendorId, std::uint16_t productId, const std::string& serial,
                    std::uint16_t usagePage, std::uint16_t usage, bool exclusive);
  // Refused (false, the channel as it was) on the channel's own receive thread, which could not
  // start the new open's receive thread.
  virtual bool Open(const std::string& path, bool exclusive);
  // Ends every wait on the channel, stops the receive thread (joined, unless called on it) and
  // closes the interface and the exchange lock. The base close's result.
  virtual bool CloseChannel();

  // Sends one message on `uid`, `prefix` first, and marks a send pending on that uid so its
  // answers are queued. Bytes of `data` sent (`size` on success), negative on failure.
  virtual int Send(int uid, const std::uint8_t* data, int size, const std::uint8_t* prefix = nullptr,
                   int prefixLength = 0);
  // The oldest queued message of `uid`, waiting up to `timeoutMs` ms (below 1: without limit, until
  // one comes or its receive thread ends on a failed read or never started). Any wait ends at a
  // close, an open or a destroy; one that begins while the channel is closed (or closing) ends at
  // once when it has no limit or runs on the receive thread. Bytes copied (a longer message is cut
  // to `size`), 0 on time-out or such an end, -1 for a bad uid. Receivers of one uid each take a
  // message of their own. With `clearPending` the pending send is cleared.
  virtual int Recv(int uid, std::uint8_t* buffer, int size, int timeoutMs, bool clearPending);

  // True when this thread may run an exchange now (re-entrant). False when not open; with status
  // 2 when a close, an open again or a destroy ended the wait, or the open under way has not yet
  // opened the lock; with status 1 when another thread or process held the lock for `timeoutMs` ms
  // (negative: without limit).
  virtual bool MSG_Lock(int timeoutMs);
  // Gives up this thread's last take. A close, an open again's too, gave up every take already:
  // a thread that held the lock across one takes it again before its next exchange.
  virtual void MSG_Unlock();
  // Installs (the place must be empty) or removes (only this hook) the hook of `uid`. True when
  // changed. The hook must stay alive while installed.
  virtual bool MSG_Hook(int uid, OSMessageH* hook, bool install);
  // Empties the queues (only those holding messages with `onlyBusy`) and clears the pending send.
  bool MQReset(bool onlyBusy);

  bool UsesQueues() const { return useQueues_; }
  int GetStatus() const { return status_.load(); }
  void SetStatus(int status) { status_.store(status); }
  bool Exclusive() const { return exclusive_; }
  // Bytes kept free in front of the framer's buffers.
  int HeaderSize() const { return headerSize_; }

  // Called for every complete message (by the framing); returns 0. Without queues the message goes
  // to MSG_Recv.
  virtual int MSG_Done(int uid, const std::uint8_t* message, int size);

 protected:
  virtual bool OnOpen(const std::string& path, bool exclusive);
  // Hands the buffers to the framing (RAW_SendSetup, RAW_RecvSetup).
  virtual void OnSetup();
  // Makes room for a header of `headerSize` bytes in front of both buffers: new buffers and
  // OnSetup, unless the room is there already, the size is negative, or the channel is open (the
  // framing and the receive thread work in the buffers then). The header size in force.
  virtual int MSG_Setup(int headerSize);
  // Deletes the queues, lets go of the hooks still installed (OSMessageH::OnRelease) and frees the
  // buffers. Only the destructor runs it: nothing may use the channel afterwards.
  void MQDelete();
  // Framing hooks the subclass fills.
  virtual bool RAW_RecvSetup(std::uint8_t* area, int size) { (void)area; (void)size; return false; }
  virtual bool RAW_SendSetup(std::uint8_t* area, int size) { (void)area; (void)size; return false; }
  virtual int RAW_Recv(const std::uint8_t* report, int n) { (void)report; (void)n; return -1; }
  // Writes one framed report; the bytes written or negative.
  virtual int RAW_Send(const std::uint8_t* report, int n) { (void)report; (void)n; return -1; }
  // A message that arrived on a channel without queues (read by a direct receive), for a subclass
  // that wants it; the channel itself takes none: false.
  virtual bool MSG_Recv(int uid, const std::uint8_t* message, int size) {
    (void)uid; (void)message; (void)size; return false;
  }
  virtual int MSG_RecvDirect(int uid, std::uint8_t* buffer, int size, int timeoutMs) {
    (void)uid; (void)buffer; (void)size; (void)timeoutMs; return -1;
  }
  virtual int MSG_SendDirect(int uid, const std::uint8_t* data, int size, const std::uint8_t* prefix,
                             int prefixLength) {
    (void)uid; (void)data; (void)size; (void)prefix; (void)prefixLength; return -1;
  }

  bool Main() override;
  // Reads reports back to back while they come (each wait `timeoutMs`) under the receive lock.
  bool ReadStep(int timeoutMs);
  // The outgoing queue of `uid`, for a subclass that queues what it sends; MQReset empties it with
  // the receive queues. Null for a bad uid or without queues.
  OSMessageQ* SendQueue(int uid);
  // Ends the channel for good: every wait ends, also those that begin from now on, the channel
  // closes (CloseChannel, the subclass's own too) and this waits until every caller inside Recv or
  // MSG_Lock has left. Subclasses call it first in their destructor; the second call does nothing.
  void Shutdown();

  OSCritical sendLock_;
  OSCritical recvLock_;
  std::recursive_mutex queueMutex_;

 private:
  // A caller inside Recv or MSG_Lock, from its start to its return: counted, so that a destroy can
  // wait for it, and with the generation it found.
  class Caller;
  // Whether a wait of `caller` is over: the channel closed, opened or is being destroyed since it
  // began, or, for a wait without limit, nothing can arrive any more.
  bool Ended(const Caller& caller, bool withoutLimit) const;
  // Waiting receivers wake on every queued message, every close and every change of `receiving_`.
  void SetReceiving(bool on);
  void Arrived();
  int TakeOrWait(OSMessageQ& queue, std::uint8_t* buffer, int size, int timeoutMs, const Caller& caller);

  const bool useQueues_;
  int headerSize_ = 0;
  std::vector<std::uint8_t> messageBuffer_;  // header space + kMaxMessage + 16
  std::vector<std::uint8_t> sendBuffer_;     // header space + 1040
  std::vector<std::uint8_t> readBuffer_;
  std::optional<std::promise<void>> started_;
  ExchangeLock exchangeLock_;
  bool sendPending_ = false;
  int pendingUid_ = -1;
  std::atomic<bool> exclusive_{false};
  std::vector<std::unique_ptr<OSMessageQ>> recvQueues_;
  std::vector<std::unique_ptr<OSMessageQ>> sendQueues_;
  std::vector<OSMessageH*> hooks_;
  std::atomic<int> status_{kStatusOk};
  // The channel's ends (see the top of this file), each piece with the one question it answers.
  // The mutex guards `receiving_` and `callers_` and orders the changes below with the waits' looks;
  // only a queue's own lock is taken under it.
  std::mutex waitMutex_;
  std::condition_variable waitChanged_;
  // Has the channel closed or opened since a wait began? Odd while closed; every close and open
  // moves it, so a wait that noted it at its start ends once it differs.
  std::atomic<std::uint64_t> generation_{1};
  // Which open does the receive thread about to start serve? The generation that open moved to,
  // handed to the thread (which notes it in a thread local, below) since by the time the thread
  // starts a close may have moved the generation on.
  std::atomic<std::uint64_t> receiveRun_{0};
  // Can anything still arrive for a wait without limit? Set by an open just before it starts the
  // receive thread; cleared when that thread cannot start, or ends while its open is current.
  bool receiving_ = false;
  // Must every wait end, also one that begins from now on? Set once, by Shutdown.
  std::atomic<bool> destroying_{false};
  // Is anyone still inside Recv or MSG_Lock? Shutdown waits until none is.
  int callers_ = 0;
  // Outside the object, thread locals of the receive thread: the channel it reads for, and the
  // generation of the open it serves (from receiveRun_). A wait on that thread ends once the
  // generation moved past it, since the close or open that joins the thread would wait for it.
};

}  // namespace NS_USBCOM
