#include "xwindow/kernel/xthreadlocal.h"

#include <cstdio>

#include "foundation/task_thread.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xthread_util.h"

namespace xKernel {
namespace {

// Posting threads read it while the UI thread clears it.
std::atomic<xThreadLocal*> g_currentThread{nullptr};

// Clears the current thread object only while it is `thread`, so that an older object going away
// does not hide a newer one.
void clearCurrentThread(xThreadLocal* thread) { g_currentThread.compare_exchange_strong(thread, nullptr); }

}  // namespace

xThreadLocal* currentThread() { return g_currentThread.load(); }

// ---- the queue side ----

xThreadBase::~xThreadBase() { clearQueue(); }

std::uint32_t xThreadBase::queueOwner() const {
  std::lock_guard<xCriticalSection> guard(m_lock);
  return m_queue.ownerThreadId;
}

xThreadMessage* xThreadBase::AllocThreadMessage(bool synchronous) {
  // The owner id is 0 unless a thread is registered and not shut down.
  if (!isThreadAlive(queueOwner())) return nullptr;
  xThreadMessage* message = takePooledMessage();
  message->synchronous = synchronous;
  message->state = kMessageAllocated;
  message->senderThreadId = currentThreadId();
  return message;
}

bool xThreadBase::postRecord(std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam, xMessageHandler* handler,
                             const xThreadMessage::Callback& callback) {
  xThreadMessage* message = AllocThreadMessage(false);
  if (message == nullptr) {
    xLog(xLogError, "AllocThreadMessage fail!");
    return false;
  }
  message->handler = handler;
  message->state = kMessagePosted;
  message->id = id;
  message->wparam = wparam;
  message->lparam = lparam;
  message->callback = callback;
  if (!enqueue(message)) {
    returnPooledMessage(message);
    return false;
  }
  return true;
}

bool xThreadBase::enqueue(xThreadMessage* message) {
  xThreadLocal* current = currentThread();
  if (current == nullptr) return false;
  // Each owner id is read under its own lock; the two locks are never held together.
  const std::uint32_t currentOwner = current->queueOwner();
  {
    std::lock_guard<xCriticalSection> guard(m_lock);
    if (currentOwner != m_queue.ownerThreadId) return false;
    m_queue.messages.push_front(message);
  }
  m_wake.raise();
  return true;
}

bool xThreadBase::wakeUp() {
  ++m_wakeUps;
  return m_wake.raise();
}

xThreadMessage* xThreadBase::takeOldestMessage() {
  std::lock_guard<xCriticalSection> guard(m_lock);
  if (m_queue.messages.empty()) return nullptr;
  xThreadMessage* message = m_queue.messages.back();
  m_queue.messages.pop_back();
  message->state = kMessageTaken;
  return message;
}

void xThreadBase::clearQueue() {
  std::deque<xThreadMessage*> dropped;
  {
    std::lock_guard<xCriticalSection> guard(m_lock);
    dropped.swap(m_queue.messages);
    m_queue.name.clear();
    m_queue.ownerThreadId = 0;
  }
  for (xThreadMessage* message : dropped) returnPooledMessage(message);
}

// ---- the thread object ----

xThreadLocal::xThreadLocal(const std::string& name) : xMessageHandler(this), m_name(name) {
  g_currentThread.store(this);
}

xThreadLocal::~xThreadLocal() {
  // Stopped before the current thread object is cleared: the quit message needs it to be queued.
  if (queueOwner() != 0) {
    if (currentThreadId() == queueOwner()) {
      shutdownStep();
    } else {
      Stop();
    }
  }
  clearCurrentThread(this);
}

int xThreadLocal::exec() {
  {
    std::lock_guard<std::mutex> lock(m_execMutex);
    m_execActive = true;
  }
  (void)registerCurrentThread();
  (void)afterRegister();
  const int exitCode = runLoop();
  shutdownStep();
  // Notified under the lock: once Stop() sees the end it may destroy this object.
  std::lock_guard<std::mutex> lock(m_execMutex);
  m_execActive = false;
  m_execEnded.notify_all();
  return exitCode;
}

bool xThreadLocal::registerCurrentThread() {
  const std::uint32_t id = currentThreadId();
  if (id == 0) {
    xLog(xLogError, "etlGetCurrentTaskId() return 0.");
    return false;
  }
  m_threadId.store(id);
  {
    std::lock_guard<xCriticalSection> guard(m_lock);
    m_queue.ownerThreadId = id;
    m_queue.name = m_name;
  }
  if (m_pHostThread != this) {
    xLog(xLogError, "m_pHostThread MUST be this in registerCurrentThread.(%d)",
         m_pHostThread != nullptr ? static_cast<int>(m_pHostThread->threadId()) : 0);
    return false;
  }
  if (m_name.empty()) {
    char name[16];
    std::snprintf(name, sizeof name, "@%u", id);
    m_name = name;
  }
  m_quitRequested = false;
  setUiThreadId(id);
  m_running.store(1);
  postMessage(kMessageRegistered);
  return true;
}

void xThreadLocal::Stop() {
  const std::uint32_t owner = queueOwner();
  if (owner == 0) return;
  const bool self = currentThreadId() == owner;
  if (self) xLog(xLogWarning, "xThreadLocal::Stop() is called by self.");
  postMessage(kMessageQuit, 0);
  if (self) {
    std::printf("Err:  chJoinThread:%u is called by self.\n", owner);
    return;
  }
  std::unique_lock<std::mutex> lock(m_execMutex);
  // Unreachable: "Err:  WaitForSingleObject:%d return unexpectedly in chJoinThread"; this wait ends with the loop.
  m_execEnded.wait(lock, [&] { return !m_execActive; });
}

void xThreadLocal::postQuitMessage() { m_quitRequested = true; }

bool xThreadLocal::processOneMessage() {
  xThreadMessage* message = takeOldestMessage();
  if (message == nullptr) return false;
  DefaultProcessMessage(message);
  message->state = message->synchronous ? kMessageDoneSynchronous : kMessageDone;
  returnPooledMessage(message);
  return true;
}

bool xThreadLocal::afterRegister() { return true; }

void xThreadLocal::BeforeThreadShutdown() {
  if (currentThreadId() != queueOwner()) xLog(xLogError, "BeforeThreadShutdown is called by another thread.");
}

int xThreadLocal::DefaultProcessMessage(xThreadMessage* message) {
  if (currentThreadId() != queueOwner()) {
    xLog(xLogError, "DefaultProcessMessage is called by another thread.");
    return 0;
  }
  if (message == nullptr) return 0;
  if (message->id < kFirstPosterMessage) {
    if (message->id == kMessageQuit) {
      m_exitCode = static_cast<int>(message->wparam);
      postQuitMessage();
    }
    return 0;
  }
  if (message->handler == nullptr) return 0;
  // The handler may have been destroyed since the message was posted.
  if (!isAlive(message->handler)) {
    xLog(xLogWarning, "DefaultProcessMessage drops message %u: its handler is gone.", message->id);
    return 0;
  }
  if (!message->callback.empty()) return message->callback(message);
  return message->handler->onMessage(message) ? 1 : 0;
}

void xThreadLocal::shutdownStep() {
  if (queueOwner() == 0) return;
  BeforeThreadShutdown();
  m_running.store(0);
  clearCurrentThread(this);
  clearQueue();
  m_threadId.store(0);
  setUiThreadId(0);
}

}  // namespace xKernel
