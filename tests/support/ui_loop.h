// The toolkit's UI thread for tests, on the headless backend and a fake clock.
//
// UiLoop makes the test's own thread the UI thread: the test builds toolkit objects, scripts
// native events and posts, then runs the loop until it would wait (runUntilIdle) and looks at the
// result. UiLoopThread runs a thread object's exec() on a thread of its own, for what needs a
// second thread (posting, Stop, waiting in poll).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "support/fake_clock.h"
#include "support/xlog_capture.h"
#include "xwindow/kernel/xthreadlocal.h"
#include "xwindow/platform/headless/headless_backend.h"

class xView;

namespace testing_support {

// Selects the headless backend for its lifetime (released afterwards).
class ScopedHeadlessBackend {
 public:
  ScopedHeadlessBackend();
  ~ScopedHeadlessBackend();
  ScopedHeadlessBackend(const ScopedHeadlessBackend&) = delete;
  ScopedHeadlessBackend& operator=(const ScopedHeadlessBackend&) = delete;

  xPlatform::HeadlessBackend& backend() { return *backend_; }

 private:
  xPlatform::HeadlessBackend* backend_;
};

class UiLoop {
 public:
  using ThreadFactory = std::function<std::unique_ptr<xKernel::xThreadLocal>()>;

  // Installs the fake clock and the log capture, selects the headless backend, makes the thread
  // object (a plain one unless `makeThread` is given), registers the calling thread as its UI
  // thread and calls afterRegister, as exec() would. Registration's own message is left queued.
  explicit UiLoop(const ThreadFactory& makeThread = nullptr);
  // Destroys the thread object on this thread (its shutdown step), then the rest.
  ~UiLoop();
  UiLoop(const UiLoop&) = delete;
  UiLoop& operator=(const UiLoop&) = delete;

  xKernel::xThreadLocal& thread() { return *thread_; }
  xPlatform::HeadlessBackend& backend() { return headless_.backend(); }
  FakeClock& clock() { return clock_; }
  ToolkitLogCapture& log() { return log_; }

  // Runs passes until the loop would wait; false once it has ended (and been shut down).
  bool runUntilIdle() { return thread_->runUntilIdle(); }
  // Moves the fake clock on and wakes the loop, as time passing would.
  void advanceAndWake(std::int64_t ms);
  // Moves the fake clock on by `ms` in steps of `stepMs`, running the loop until idle after each,
  // as a loop that keeps up with time would.
  void advanceInSteps(int ms, int stepMs);
  // The headless window that hosts `view`; null when it has none.
  xPlatform::HeadlessWindow* windowOf(xView* view);

 private:
  ScopedFakeClock clock_;
  ToolkitLogCapture log_;
  ScopedHeadlessBackend headless_;
  std::unique_ptr<xKernel::xThreadLocal> thread_;
};

// Runs `thread.exec()` on a thread named "ui-loop"; joined by join() or the destructor.
class UiLoopThread {
 public:
  explicit UiLoopThread(xKernel::xThreadLocal& thread);
  ~UiLoopThread();  // Stop() and join when still running
  UiLoopThread(const UiLoopThread&) = delete;
  UiLoopThread& operator=(const UiLoopThread&) = delete;

  // Blocks (real time, bounded) until the UI thread has registered; false when it did not, or
  // its loop has ended already.
  bool waitUntilRegistered(int realTimeoutMs = 10000);
  // Joins the thread; a loop that does not end within `realTimeoutMs` aborts the test program
  // (a hang becomes a failure). Returns what exec() returned.
  int join(int realTimeoutMs = 20000);

 private:
  xKernel::xThreadLocal& thread_;
  std::thread runner_;
  std::atomic<bool> ended_{false};
  int exitCode_ = 0;
};

}  // namespace testing_support
