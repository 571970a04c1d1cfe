// Calls made at the same moment from threads of their own: the threads wait for the release
// spinning (a wake-up from a sleep would take longer than the orders under test last), the
// caller releases them together and waits until every call has returned. Between rounds the
// threads sleep, so that the work a test does between its rounds does not compete with a dozen
// spinning threads on a small or loaded machine; a round wakes them first and opens the gate only
// once every one of them spins at it. The threads live as long as the object, so rounds after the
// first start without a thread's start-up in between.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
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
          {
            std::unique_lock<std::mutex> lock(mutex_);
            woken_.wait(lock, [&] { return armed_ != seen; });
          }
          if (quit_.load()) return;
          atGate_.fetch_add(1);
          while (released_.load() == seen) std::this_thread::yield();
          if (calls_[i]) calls_[i]();
          std::lock_guard<std::mutex> lock(mutex_);
          if (++done_ == threads_.size()) finished_.notify_one();
        }
      });
    }
  }
  ~ReleasedTogether() {
    quit_ = true;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++armed_;
    }
    woken_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  ReleasedTogether(const ReleasedTogether&) = delete;
  ReleasedTogether& operator=(const ReleasedTogether&) = delete;

  // One call per thread (an empty one does nothing); returns once all have returned.
  void run(std::vector<std::function<void()>> calls) {
    calls.resize(calls_.size());
    calls_ = std::move(calls);  // every thread sleeps until the round is armed meanwhile
    atGate_ = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = 0;
      ++armed_;
    }
    woken_.notify_all();
    while (atGate_.load() < threads_.size()) std::this_thread::yield();
    released_.fetch_add(1);
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return done_ == threads_.size(); });
  }

 private:
  std::vector<std::function<void()>> calls_;
  std::mutex mutex_;
  std::condition_variable woken_;     // a round is armed (or the object goes)
  std::condition_variable finished_;  // the round's last call has returned
  unsigned armed_ = 0;                // rounds armed so far, under mutex_
  std::size_t done_ = 0;              // calls of this round returned, under mutex_
  std::atomic<std::size_t> atGate_{0};
  std::atomic<unsigned> released_{0};
  std::atomic<bool> quit_{false};
  std::vector<std::thread> threads_;
};

}  // namespace gadget_testing
