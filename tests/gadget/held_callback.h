// An endpoint callback that a test holds inside: it says when it is in, waits until the test lets
// it go, then touches its context once more, as a real callback writing its results would. Steps
// of the callback and of the test go into one ordered list.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/eventually.h"

namespace gadget_testing {

// Outlives everything the test frees, so the callback can always report into it.
class HoldSteps {
 public:
  void note(const std::string& step) {
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.push_back(step);
    changed_.notify_all();
  }
  // The callback is in and holds.
  bool waitInside() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, testing_support::kEventuallyBound, [&] { return inside_; });
  }
  void letGo() {
    std::lock_guard<std::mutex> lock(mutex_);
    letGo_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> steps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return steps_;
  }

  // From the callback.
  void holdInside() {
    std::unique_lock<std::mutex> lock(mutex_);
    inside_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, testing_support::kEventuallyBound, [&] { return letGo_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> steps_;
  bool inside_ = false;
  bool letGo_ = false;
};

// A second party that, while the callback holds, calls what must wait for it (a destroy, a cancel)
// on a thread of its own. `waitLines` counts the log lines that each such wait writes while it
// still waits (one a stop wait).
class SecondCaller {
 public:
  SecondCaller(std::function<int()> waitLines, std::function<void()> call)
      : waitLines_(std::move(waitLines)), thread_([this, call = std::move(call)] {
          linesBefore_ = waitLines_();
          call();
          returned_ = true;
        }) {}
  ~SecondCaller() { join(); }
  SecondCaller(const SecondCaller&) = delete;
  SecondCaller& operator=(const SecondCaller&) = delete;

  // True once the call has returned or, after it began, two more waiting lines were written (a
  // whole stop wait at least): by then the call either returned or waits.
  bool returnedOrWaits() {
    return testing_support::eventually([&] {
      const int before = linesBefore_.load();
      return returned_.load() || (before >= 0 && waitLines_() >= before + 2);
    });
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::function<int()> waitLines_;
  std::atomic<int> linesBefore_{-1};
  std::atomic<bool> returned_{false};
  std::thread thread_;
};

// For a failure that leaves the library's threads waiting for each other for good: nothing can be
// cleaned up or torn down after it, so the test says so and its process ends here.
[[noreturn]] inline void endStuck(const std::string& what) {
  ADD_FAILURE() << what << "; the threads involved never return, so the test process ends here";
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(1);
}

// The context an owner hands over and frees once its endpoint is destroyed.
struct HeldContext {
  HoldSteps* steps;
  int messages = 0;
  // Set by the test to run inside the callback before it holds (on the endpoint's own thread).
  void (*beforeHold)(HeldContext*) = nullptr;
  void* test = nullptr;

  static void callback(void* context, const uint8_t* data, int length) {
    auto* self = static_cast<HeldContext*>(context);
    if (!data || length <= 0) return;
    HoldSteps* steps = self->steps;
    if (self->beforeHold) self->beforeHold(self);
    steps->holdInside();
    ++self->messages;  // after the hold: the context must still be there
    self->steps->note("callback returned");
  }
};

}  // namespace gadget_testing
