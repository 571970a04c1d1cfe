/*
 * Runs the toolkit's UI loop under a test's control, either stepped on the test's own thread or
 * inside exec() on a second one. When stepped, the test moves the fake clock and wakes the loop,
 * then runs it until idle to see the effect. When threaded, the test follows the loop through its
 * running state and an ended flag, both polled in real time.
 */
#include "support/ui_loop.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "xwindow/window/xView.h"
#include "xwindow/window/xWindowObject.h"

namespace testing_support {

ScopedHeadlessBackend::ScopedHeadlessBackend() {
  xPlatform::registerHeadlessBackend();
  if (!xPlatform::selectBackend("headless")) std::abort();
  backend_ = xPlatform::HeadlessBackend::current();
}

ScopedHeadlessBackend::~ScopedHeadlessBackend() { xPlatform::releaseBackend(); }

// The clock, log capture and headless backend are members declared before the thread object, so
// they are in place when the factory runs.
UiLoop::UiLoop(const ThreadFactory& makeThread)
    : thread_(makeThread ? makeThread() : std::make_unique<xKernel::xThreadLocal>("ui-test")) {
  if (!thread_->registerCurrentThread()) std::abort();
  (void)thread_->afterRegister();
}

UiLoop::~UiLoop() { thread_.reset(); }

void UiLoop::advanceAndWake(std::int64_t ms) {
  clock_.advance(ms);
  thread_->wakeUp();
}

void UiLoop::advanceInSteps(int ms, int stepMs) {
  // The last step is not shortened: ms 250 with stepMs 100 takes three steps and moves the clock
  // 300. stepMs must be positive.
  for (int passed = 0; passed < ms; passed += stepMs) {
    advanceAndWake(stepMs);
    runUntilIdle();
  }
}

xPlatform::HeadlessWindow* UiLoop::windowOf(xView* view) {
  xWindowObject* window = view != nullptr ? view->getHostWindow() : nullptr;
  return window != nullptr ? headless_.backend().window(window->getHandle()) : nullptr;
}

UiLoopThread::UiLoopThread(xKernel::xThreadLocal& thread) : thread_(thread) {
  runner_ = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), "ui-loop");
    exitCode_ = thread_.exec();
    // Set after the exit code is stored, so whoever sees the flag can read the code.
    ended_ = true;
  });
}

UiLoopThread::~UiLoopThread() {
  if (!runner_.joinable()) return;
  // A loop that has not registered yet would miss the stop.
  if (!ended_) waitUntilRegistered();
  thread_.Stop();
  join();
}

bool UiLoopThread::waitUntilRegistered(int realTimeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
  while (!thread_.isRunning() && !ended_) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return thread_.isRunning();
}

int UiLoopThread::join(int realTimeoutMs) {
  if (!runner_.joinable()) return exitCode_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
  // std::thread has no timed join, so the flag is polled until the deadline.
  while (!ended_) {
    if (std::chrono::steady_clock::now() >= deadline) {
      std::fprintf(stderr, "the UI loop did not end within %d ms\n", realTimeoutMs);
      std::abort();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  runner_.join();
  return exitCode_;
}

}  // namespace testing_support
