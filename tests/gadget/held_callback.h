// An endpoint callback that a test holds inside: it says when it is in, waits until the test lets
// it go, then touches its context once more, as a real callback writing its results would. Steps
// of the callback and of the test go into one ordered list.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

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
