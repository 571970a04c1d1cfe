// Calls made at the same moment from threads of their own: the threads wait for the release
// spinning (a wake-up from a sleep would take longer than the orders under test last), the
// caller releases them together and waits until every call has returned. The threads live as long
// as the object, so rounds after the first start without a thread's start-up in between.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace gadget_testing {

// A busy pause of `nanoseconds`: moves one call against another by less than any sleep can.
inline void pauseFor(long nanoseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::nanoseconds(nanoseconds);
  while (std::chrono::steady_clock::now() < end) {
  }
}

class ReleasedTogether {
 public:
  explicit ReleasedTogether(std::size_t threads) : calls_(threads) {
    for (std::size_t i = 0; i < threads; ++i) {
      threads_.emplace_back([this, i] {
        for (unsigned seen = 0;; ++seen) {
          while (round_.load() == seen) std::this_thread::yield();
          if (quit_.load()) return;
          if (calls_[i]) calls_[i]();
          done_.fetch_add(1);
        }
      });
    }
  }
  ~ReleasedTogether() {
    quit_ = true;
    round_.fetch_add(1);
    for (std::thread& thread : threads_) thread.join();
  }
  ReleasedTogether(const ReleasedTogether&) = delete;
  ReleasedTogether& operator=(const ReleasedTogether&) = delete;

  // One call per thread (an empty one does nothing); returns once all have returned.
  void run(std::vector<std::function<void()>> calls) {
    calls.resize(calls_.size());
    calls_ = std::move(calls);  // every thread waits for the next round meanwhile
    done_ = 0;
    round_.fetch_add(1);
    while (done_.load() < threads_.size()) std::this_thread::yield();
  }

 private:
  std::vector<std::function<void()>> calls_;
  std::atomic<unsigned> round_{0};
  std::atomic<std::size_t> done_{0};
  std::atomic<bool> quit_{false};
  std::vector<std::thread> threads_;
};

}  // namespace gadget_testing
