/*
 * Carries messages from posting threads to one station thread through a single process-wide
 * manager, to which the free functions forward. PostWinMsgEx copies the caller's bytes into a
 * record, queues it and wakes the station; ProcessWinMsgEx takes one record from the front and
 * calls the handlers whose range matches. InitWinMsgEx has to come first, because posts are
 * refused while no station is set. Station, handlers and queue have a mutex each, so posting,
 * registering and delivering hold one another up only briefly.
 */
#include "loader_xwin/win_msg_ex.h"

#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "xwindow/kernel/xlog.h"
#include "foundation/task_thread.h"
#include "xwindow/kernel/xthreadmessage.h"

namespace {

// The least number of buckets the wait set starts with, not a limit on its size.
constexpr std::size_t kWaitBuckets = 100;

// One registration. All four fields together identify it for add and remove, and the handler is a
// plain pointer that is not owned.
struct HandlerEntry {
  std::uint32_t firstId;
  std::uint32_t lastId;
  xKernel::xMessageHandler* handler;
  WinMsgExCall call;
};

// Posting holds the station lock around the queue lock; no other two locks are ever held
// together, and none is held while a handler runs.
class CWinMsgExMgr {
 public:
  static CWinMsgExMgr& instance() {
    static CWinMsgExMgr manager;
    return manager;
  }

  void init(xKernel::xThreadBase* station) {
    // Clearing first means that no handler or message of an earlier station reaches the new one.
    clear();
    std::lock_guard<std::mutex> lock(stationLock_);
    station_ = station;
  }

  void clear() {
    {
      // The station goes first: from then on posts are refused, so nothing can enter the queue
      // after it is emptied below.
      std::lock_guard<std::mutex> lock(stationLock_);
      station_ = nullptr;
    }
    {
      std::lock_guard<std::mutex> lock(handlerLock_);
      handlers_.clear();
    }
    {
      std::lock_guard<std::mutex> lock(queueLock_);
      queue_.clear();
    }
    std::lock_guard<std::mutex> lock(waitLock_);
    waits_.clear();
  }

  std::size_t waitCount() {
    std::lock_guard<std::mutex> lock(waitLock_);
    return waits_.size();
  }

  bool post(std::unique_ptr<pMsgObjectEx> message) {
    // The station lock is held across queueing and waking so that a Clear cannot slip between
    // them and strand the record.
    std::lock_guard<std::mutex> stationLock(stationLock_);
    // The refused record is freed with the unique_ptr when this returns.
    if (station_ == nullptr) {
      xLog(xLogWarning, "PostMessageData fail!");
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(queueLock_);
      queue_.push_back(std::move(message));
    }
    if (!station_->wakeUp()) {
      std::lock_guard<std::mutex> lock(queueLock_);
      queue_.pop_back();
      xLog(xLogWarning, "PostMessageData AwakeTask fail!");
      return false;
    }
    return true;
  }

  bool processOne() {
    std::unique_ptr<pMsgObjectEx> message;
    {
      std::lock_guard<std::mutex> lock(queueLock_);
      if (queue_.empty()) return false;
      // The record leaves the queue before delivery, so a handler may post, or even clear the
      // queue, without a deadlock and without destroying the message it is reading.
      message = std::move(queue_.front());
      queue_.pop_front();
      message->state = 1;
    }
    deliver(message.get());
    // The record is freed when this method returns, so a handler must copy whatever it wants to
    // keep.
    message->state = 3;
    std::lock_guard<std::mutex> lock(queueLock_);
    // Looked at after delivery, so messages the handlers themselves posted count too.
    return !queue_.empty();
  }

  void deliver(pMsgObjectEx* message) {
    if (message == nullptr) {
      xLog(xLogError, "ProcessMessage pMsgObjectEx is nullptr.");
      return;
    }
    // Handlers are called from a copy, without the lock, so they may register and unregister
    // freely. Such a change takes effect from the next delivery: an entry removed meanwhile is
    // still called if its handler lives.
    std::vector<HandlerEntry> snapshot;
    {
      std::lock_guard<std::mutex> lock(handlerLock_);
      for (const HandlerEntry& entry : handlers_) {
        // Both ends belong to the range: 10 to 12 takes id 12 but not 13.
        if (entry.firstId <= message->id && message->id <= entry.lastId) snapshot.push_back(entry);
      }
    }
    for (const HandlerEntry& entry : snapshot) {
      // Checked right before each call, because an earlier handler in the copy may have destroyed
      // this one.
      if (!xKernel::isAlive(entry.handler)) continue;
      if (!entry.call.empty()) {
        entry.call(message);
      } else {
        // The record lives on the stack and is valid only during onMessage, which casts wparam
        // back to pMsgObjectEx*.
        xKernel::xThreadMessage record;
        record.id = message->id;
        record.wparam = reinterpret_cast<std::uintptr_t>(message);
        record.handler = entry.handler;
        entry.handler->onMessage(&record);
      }
    }
  }

  bool add(const HandlerEntry& added) {
    std::lock_guard<std::mutex> lock(handlerLock_);
    for (const HandlerEntry& entry : handlers_) {
      // Only an exact repeat is refused. Overlapping ranges are separate entries: one handler
      // registered for 1 to 5 and for 3 to 8 gets id 4 twice.
      if (entry.handler == added.handler && entry.call.sameFunction(added.call) && entry.firstId == added.firstId &&
          entry.lastId == added.lastId) {
        return false;
      }
    }
    handlers_.push_back(added);
    return true;
  }

  void remove(const HandlerEntry& removed) {
    std::lock_guard<std::mutex> lock(handlerLock_);
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
      if (it->handler == removed.handler && it->call.sameFunction(removed.call) && it->firstId == removed.firstId &&
          it->lastId == removed.lastId) {
        handlers_.erase(it);
        // Stopping here is needed, as erase invalidates the iterator, and enough, as add never
        // stores a second match.
        return;
      }
    }
  }

 private:
  std::mutex stationLock_;
  xKernel::xThreadBase* station_ = nullptr;
  std::mutex handlerLock_;
  std::vector<HandlerEntry> handlers_;
  std::mutex queueLock_;
  std::deque<std::unique_ptr<pMsgObjectEx>> queue_;
  // The messages whose posters wait for their processing (synchronous ones). Every message of this
  // program is posted without waiting, so it stays empty; it is cleared with the rest.
  std::mutex waitLock_;
  std::unordered_set<const pMsgObjectEx*> waits_{kWaitBuckets};
};

}  // namespace

void InitWinMsgEx(xKernel::xThreadBase* station) { CWinMsgExMgr::instance().init(station); }

bool PostWinMsgEx(std::uint32_t id, std::int32_t wParam, std::int32_t lParam, std::uint32_t length,
                  const void* data) {
  auto message = std::make_unique<pMsgObjectEx>();
  message->senderThreadId = currentThreadId();
  message->id = id;
  message->wParam = wParam;
  message->lParam = lParam;
  // With a null pointer or a zero length the message is still posted, with an empty payload.
  // Otherwise the caller may reuse its buffer as soon as this returns.
  if (length != 0 && data != nullptr) {
    message->payload.resize(length);
    std::memcpy(message->payload.data(), data, length);
  }
  return CWinMsgExMgr::instance().post(std::move(message));
}

bool ProcessWinMsgEx() { return CWinMsgExMgr::instance().processOne(); }

bool RegisterWinMsgExHandler(std::uint32_t firstId, std::uint32_t lastId, xKernel::xMessageHandler* handler,
                             const WinMsgExCall& call) {
  return CWinMsgExMgr::instance().add({firstId, lastId, handler, call});
}

void UnregisterWinMsgExHandler(std::uint32_t firstId, std::uint32_t lastId, xKernel::xMessageHandler* handler,
                               const WinMsgExCall& call) {
  CWinMsgExMgr::instance().remove({firstId, lastId, handler, call});
}

void ClearWinMsgEx() { CWinMsgExMgr::instance().clear(); }

std::size_t WinMsgExWaitCount() { return CWinMsgExMgr::instance().waitCount(); }

// Bypasses the queue: the handlers run at once on the calling thread, no station is needed, and
// the message's state and ownership stay with the caller.
void ProcessMessage(pMsgObjectEx* message) { CWinMsgExMgr::instance().deliver(message); }
