// The UI thread: one thread object whose loop sleeps until a native event, a posted thread
// message, a wake-up or a due timer needs it, and the queue through which other threads hand it
// work.
//
// One pass of the loop:
//  1. native events that wait (xPlatform backend), one at a time: dispatched, translated when the
//     dispatch did not return 1, a hot key emitted as hotKeySignal(), each followed by at most one
//     toolkit message (processOneMessage), so a flood of messages cannot starve native events;
//  2. when none waits: a quit (postQuitMessage, or a native quit event) ends the loop after the
//     native events that were waiting; otherwise due timers run, the earliest first, each followed
//     by at most one toolkit message, as timer messages would be;
//  3. the watched descriptors (watchDescriptor) that are ready: each one's callback once;
//  4. one more processOneMessage; when it processed a message or a callback ran another pass
//     follows. Otherwise the pass was idle: when it was owed to a wake-up and more are owed another
//     pass follows, else the loop blocks in poll() on the backend's descriptors, the watched ones
//     and its own eventfd until the earliest timer deadline.
// postMessage, wakeUp and Stop wake it from any thread. Each wakeUp grants one idle pass (one call
// of processOneMessage with no toolkit message left), so work that a subclass keeps outside the
// toolkit queue and serves from its processOneMessage is never stranded.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "xwindow/kernel/xcritical_section.h"
#include "xwindow/kernel/xmessagehandler.h"
#include "xwindow/kernel/xsignal.h"
#include "xwindow/kernel/xthreadmessage.h"
#include "xwindow/platform/wake_fd.h"

namespace xKernel {

// The queue side of a thread object: what other threads use.
class xThreadBase {
 public:
  xThreadBase() = default;
  xThreadBase(const xThreadBase&) = delete;
  xThreadBase& operator=(const xThreadBase&) = delete;
  virtual ~xThreadBase();

  // Any thread. Queues one message for the UI thread and wakes it; processed in posting order on
  // the UI thread by the handler's `callback`, or its onMessage when the callback is empty. False
  // (nothing queued) when the queue's owner is not registered or has ended ("AllocThreadMessage
  // fail!" logged), or when this is not the current thread object's queue.
  bool postMessage(std::uint32_t id, std::uintptr_t wparam = 0, std::intptr_t lparam = 0,
                   xMessageHandler* handler = nullptr) {
    return postRecord(id, wparam, lparam, handler, {});
  }
  template <class H, class C>
  bool postMessage(std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam, H* handler,
                   int (C::*callback)(xThreadMessage*)) {
    static_assert(std::is_base_of_v<xMessageHandler, H> && std::is_base_of_v<C, H>,
                  "a message callback is a member function of its handler");
    return postRecord(id, wparam, lparam, handler, xThreadMessage::Callback(static_cast<C*>(handler), callback));
  }

  // Any thread. A record for this queue, or null when its owner thread is not registered and
  // alive.
  xThreadMessage* AllocThreadMessage(bool synchronous);

  // Any thread. Wakes the loop and grants it one idle pass; false only when the wake-up could not
  // be raised.
  bool wakeUp();

  // The registered thread's id; 0 while none is registered.
  std::uint32_t queueOwner() const;

 protected:
  struct xThreadMessageQueue {
    std::string name;
    std::uint32_t ownerThreadId = 0;
    xCriticalSection* lock = nullptr;
    std::deque<xThreadMessage*> messages;  // newest at the front
  };

  // The oldest queued message, marked taken; null when none.
  xThreadMessage* takeOldestMessage();
  // Every queued record back to the pool; no name, no owner.
  void clearQueue();
  // Wake-ups granted since the last call.
  std::int64_t takeWakeUps() { return m_wakeUps.exchange(0); }

  mutable xCriticalSection m_lock;  // guards m_queue
  xThreadMessageQueue m_queue{{}, 0, &m_lock, {}};
  xPlatform::WakeFd m_wake;

 private:
  bool postRecord(std::uint32_t id, std::uintptr_t wparam, std::intptr_t lparam, xMessageHandler* handler,
                  const xThreadMessage::Callback& callback);
  bool enqueue(xThreadMessage* message);

  std::atomic<std::int64_t> m_wakeUps{0};
};

class xThreadLocal : public xMessageHandler, public xThreadBase {
 public:
  // Becomes the current thread object. An empty name becomes "@<thread id>" at registration.
  explicit xThreadLocal(const std::string& name = std::string());
  // On the UI thread: the shutdown step. On another thread while the loop runs: Stop(). A
  // subclass whose loop may still run on another thread calls Stop() in its own destructor, as
  // the loop calls its overrides.
  ~xThreadLocal() override;

  // On the thread that is to be the UI thread: registers it, calls afterRegister, runs the loop,
  // then the shutdown step. Returns the exit code: the quit message's, 0 for any other quit, -1
  // when registration failed.
  int exec();
  // Binds this object to the calling thread and posts message 1 to it; false on failure.
  bool registerCurrentThread();
  // The loop; returns the exit code.
  int runLoop();
  // Runs passes of the loop until it would wait, then returns true: for callers that drive the UI
  // thread themselves (tests) after registerCurrentThread and afterRegister. Once the loop has
  // ended it runs the shutdown step, as exec() does, and returns false.
  bool runUntilIdle();

  // Any thread: posts quit (exit code 0) and, from another thread, returns once exec() has
  // returned. Does nothing while no thread is registered.
  void Stop();
  // UI thread: ends the loop after the native events that wait now, with exit code 0 unless a
  // quit message set another.
  void postQuitMessage();

  // Processes the oldest toolkit message; true when there was one.
  virtual bool processOneMessage();
  // Called after registration, before the loop; the result is ignored.
  virtual bool afterRegister();
  // Called on the UI thread after the loop, before the queue is cleared.
  virtual void BeforeThreadShutdown();
  // What processing one message means: quit for message 2, nothing for other ids below 10, the
  // handler's callback (or onMessage) for the others. A message whose handler is gone is dropped
  // with a warning.
  virtual int DefaultProcessMessage(xThreadMessage* message);

  const std::string& name() const { return m_name; }
  std::uint32_t threadId() const { return m_threadId.load(); }
  int exitCode() const { return m_exitCode; }
  bool isRunning() const { return m_running.load() != 0; }
  // UI thread. While `fd` is readable or has hung up, `onReady` runs once per pass of the loop (a
  // callback that leaves the descriptor ready is called again), until unwatchDescriptor; the
  // loop's wait includes it. For descriptors the program owns outside the window system: a
  // child's output, the stop signals. Returns the watch's id (> 0); the caller keeps `fd` open
  // while it is watched.
  int watchDescriptor(int fd, std::function<void()> onReady);
  // UI thread, also from inside a callback. Unknown ids are ignored.
  void unwatchDescriptor(int id);

  // Emitted for every hot key with (id, lParam, 0, null).
  xSignal& hotKeySignal() { return m_hotKeySignal; }
  // Passes the loop has run: it runs none while it waits. Any thread.
  std::uint64_t loopPasses() const { return m_passes.load(); }

 private:
  // One pass; true when another should follow at once, false when the loop would wait.
  bool runPass();
  // Takes and handles native events, a quit and due timers until none is left; false when the
  // loop ended.
  bool runNativeEvents();
  void endLoop();
  // Runs the callbacks of the watched descriptors that are ready; true when one ran.
  bool runReadyDescriptors();
  void waitForWork();
  void shutdownStep();

  std::string m_name;
  xSignal m_hotKeySignal;
  int m_exitCode = -1;
  std::atomic<std::uint32_t> m_threadId{0};
  std::atomic<int> m_running{0};

  struct DescriptorWatch {
    int id;
    int fd;
    std::function<void()> onReady;
  };
  std::vector<DescriptorWatch> m_watches;
  int m_lastWatchId = 0;

  bool m_quitRequested = false;
  std::int64_t m_wakeCredits = 0;
  std::atomic<std::uint64_t> m_passes{0};

  std::mutex m_execMutex;  // guards m_execActive
  std::condition_variable m_execEnded;
  bool m_execActive = false;
};

// The current thread object (the last one constructed, until it is destroyed or shut down), or
// null. Any thread.
xThreadLocal* currentThread();

}  // namespace xKernel
