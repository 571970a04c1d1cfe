// Clocks for tests. FakeClock: time stands still until the test advances it, and sleeps and timed
// waits on it wake when it passes their deadline. Install it with foundation::setClock
// (ScopedFakeClock does both and restores the system clock). slowClock(): real time, slowed down.
// jumpClock(): real time, moved forward when the test says.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <set>
#include <vector>

#include "foundation/clock.h"

namespace testing_support {

class FakeClock : public foundation::Clock {
 public:
  explicit FakeClock(std::int64_t startMs = 1000000) : now_(startMs) {}

  std::int64_t nowMs() override { return now_.load(); }
  void sleepMs(int ms) override;
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::int64_t deadlineMs,
                 const std::function<bool()>& ready) override;

  // Moves time forward and wakes every sleeper and waiter so they look at the new time.
  void advance(std::int64_t ms);

  // With auto-advance on, a sleep moves the clock forward by its own length and returns at once.
  void setAutoAdvance(bool on) { autoAdvance_ = on; }

  // Blocks (up to `realTimeoutMs` of real time) until at least `count` threads sleep or wait on
  // this clock. Lets a test advance time only once the code under test is blocked.
  bool waitForBlocked(int count, int realTimeoutMs = 10000);

  // The length in ms of every timed wait begun on this clock so far (its deadline minus the time
  // it began), in order; waits without a deadline are not counted.
  std::vector<std::int64_t> timedWaits();
  // Blocks (up to `realTimeoutMs` of real time) until at least `count` timed waits have begun.
  bool waitForTimedWaits(std::size_t count, int realTimeoutMs = 10000);

 private:
  void notifyAll();

  std::atomic<std::int64_t> now_;
  std::atomic<bool> autoAdvance_{false};
  std::mutex mutex_;  // guards waiters_ and blocked_
  std::condition_variable changed_;
  std::list<std::condition_variable*> waiters_;  // condition variables of timed waits
  int blocked_ = 0;
  std::vector<std::int64_t> timedWaits_;
};

// Installs a FakeClock as the process clock for its lifetime.
class ScopedFakeClock : public FakeClock {
 public:
  explicit ScopedFakeClock(std::int64_t startMs = 1000000) : FakeClock(startMs) { foundation::setClock(this); }
  ~ScopedFakeClock() override { foundation::setClock(nullptr); }
};

// The system's monotonic clock running kSlowClockFactor times slower: every sleep and bounded wait
// lasts that many times its length in real time. For tests of work that the code under test bounds
// with its own time-outs, so that a loaded machine (sanitizers, a parallel suite) does not make that
// work overrun them. One per process, never destroyed: a thread of the code under test may still be
// in one of its waits when a test puts the system clock back. Five: a wait that truly runs out
// still fails well within a test's own time limit, with its log (11 s becomes 55 s).
inline constexpr int kSlowClockFactor = 5;
foundation::Clock& slowClock();

// The system's monotonic clock plus the jumps a test makes: time runs as for the rest of the
// process, and jump() brings a later deadline at once. For one long wait of code whose other threads
// need time to go on (a device link's readers and pollers). One per process, never destroyed: a
// thread may still be in one of its waits when a test puts the system clock back.
class JumpClock final : public foundation::Clock {
 public:
  std::int64_t nowMs() override;
  void sleepMs(int ms) override;
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::int64_t deadlineMs,
                 const std::function<bool()>& ready) override;

  void jump(std::int64_t ms);
  // Blocks (up to `realTimeoutMs` of real time) until a timed wait of `ms` has begun since the
  // last call (or up to 100 ms less: the time the waiting code read and the wait's beginning may
  // be apart).
  bool waitForTimedWait(std::int64_t ms, int realTimeoutMs = 10000);

 private:
  std::atomic<std::int64_t> offset_{0};
  std::mutex mutex_;  // guards waiters_ and the wait lengths
  std::condition_variable changed_;
  std::list<std::condition_variable*> waiters_;
  std::set<std::int64_t> timedWaits_;  // lengths begun since the last waitForTimedWait
};
JumpClock& jumpClock();

// Installs `clock` as the process clock for its lifetime, then restores the system clock.
class ScopedClock {
 public:
  explicit ScopedClock(foundation::Clock& clock) { foundation::setClock(&clock); }
  ~ScopedClock() { foundation::setClock(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace testing_support
