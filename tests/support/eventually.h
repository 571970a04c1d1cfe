// Bounded polling for a condition that another thread makes true.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testing_support {

// Turns a hang into a failure; never a speed bound.
inline constexpr auto kEventuallyBound = std::chrono::seconds(20);

// Polls `ready` every 10 ms until it holds (true) or kEventuallyBound of real time passed (false).
inline bool eventually(const std::function<bool()>& ready) {
  const auto end = std::chrono::steady_clock::now() + kEventuallyBound;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace testing_support
