/*
 * Implements three clocks behind one interface: one that moves only when told, one that runs
 * slower than real time, and one that follows real time plus an offset. In the first and the last,
 * a wait lists its caller's condition variable under the clock's own mutex, and moving the time
 * notifies the listed variables. The waits then look again at their condition and at the time. The
 * same mutex guards the records of timed waits, through which a test learns that the code under
 * test has begun to wait.
 */
#include "support/fake_clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace testing_support {
namespace {

// Waiters re-check the time this often in real time, which covers a wake-up that raced with
// advance().
constexpr auto kRecheck = std::chrono::milliseconds(10);

}  // namespace

void FakeClock::sleepMs(int ms) {
  if (ms <= 0) return;
  if (autoAdvance_) {
    advance(ms);
    return;
  }
  // Fixed before blocked_ goes up, so a test that sees this sleeper through waitForBlocked() and
  // then advances by `ms` is sure to reach the deadline.
  const std::int64_t deadline = now_.load() + ms;
  std::unique_lock<std::mutex> lock(mutex_);
  ++blocked_;
  changed_.notify_all();
  while (now_.load() < deadline) changed_.wait_for(lock, kRecheck);
  --blocked_;
}

bool FakeClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::int64_t deadlineMs,
                          const std::function<bool()>& ready) {
  std::list<std::condition_variable*>::iterator self;
  {
    // The caller's lock is already held here, so mutex_ is always the inner one. notifyAll() takes
    // mutex_ alone and never the caller's lock, which keeps the two from deadlocking.
    std::lock_guard<std::mutex> guard(mutex_);
    self = waiters_.insert(waiters_.end(), &cv);
    ++blocked_;
    if (deadlineMs != foundation::kNoDeadline) timedWaits_.push_back(deadlineMs - now_.load());
    changed_.notify_all();
  }
  bool result;
  for (;;) {
    // Looked at before the time, so a condition that holds gives true even when the deadline has
    // passed.
    if (ready()) {
      result = true;
      break;
    }
    if (now_.load() >= deadlineMs) {
      result = false;
      break;
    }
    cv.wait_for(lock, kRecheck);
  }
  std::lock_guard<std::mutex> guard(mutex_);
  // Must happen before returning, because the caller may destroy `cv` afterwards. notifyAll()
  // notifies under the same mutex, so it cannot reach a pointer that has been taken out.
  waiters_.erase(self);
  --blocked_;
  return result;
}

void FakeClock::advance(std::int64_t ms) {
  now_ += ms;
  notifyAll();
}

void FakeClock::notifyAll() {
  std::lock_guard<std::mutex> guard(mutex_);
  for (std::condition_variable* cv : waiters_) cv->notify_all();
  changed_.notify_all();
}

bool FakeClock::waitForBlocked(int count, int realTimeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [&] { return blocked_ >= count; });
}

std::vector<std::int64_t> FakeClock::timedWaits() {
  std::lock_guard<std::mutex> guard(mutex_);
  return timedWaits_;
}

bool FakeClock::waitForTimedWaits(std::size_t count, int realTimeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Unlike blocked_, this count never falls: a wait that has already ended still counts.
  return changed_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [&] { return timedWaits_.size() >= count; });
}

namespace {

class SlowClock final : public foundation::Clock {
 public:
  SlowClock() : startMs_(realMs()) {}

  // 1000 ms of real time after the start, this clock has moved on by 200 ms.
  std::int64_t nowMs() override { return startMs_ + (realMs() - startMs_) / kSlowClockFactor; }

  void sleepMs(int ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms) * kSlowClockFactor);
  }

  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::int64_t deadlineMs,
                 const std::function<bool()>& ready) override {
    // Far deadlines (kNoDeadline among them) would overflow once stretched and counted in
    // nanoseconds: they wait for `ready`.
    constexpr std::int64_t kFar = INT64_MAX / 1000000 / (2 * kSlowClockFactor);
    // kFar is about 9.2e11 ms, some 29 years, so ordinary time-outs stay below it. Beyond it the
    // wait has no time limit and can only return true.
    if (deadlineMs - startMs_ >= kFar) {
      cv.wait(lock, ready);
      return true;
    }
    // The real moment from which nowMs() gives at least deadlineMs.
    const std::int64_t realDeadline = startMs_ + std::max<std::int64_t>(deadlineMs - startMs_, 0) * kSlowClockFactor;
    // A deadline 300 ms after startMs_ falls 1500 real ms after it. One before startMs_ is clamped
    // to it and so has already passed: `ready` alone decides the result. The count converts
    // directly to a time point because realMs() counts from the same steady_clock epoch.
    return cv.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::milliseconds(realDeadline)), ready);
  }

 private:
  static std::int64_t realMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  const std::int64_t startMs_;
};

}  // namespace

foundation::Clock& slowClock() {
  static SlowClock* instance = new SlowClock;
  return *instance;
}

std::int64_t JumpClock::nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
             .count() +
         offset_.load();
}

void JumpClock::sleepMs(int ms) {
  if (ms <= 0) return;
  const std::int64_t deadline = nowMs() + ms;
  std::unique_lock<std::mutex> lock(mutex_);
  while (nowMs() < deadline) {
    changed_.wait_for(lock, std::min<std::chrono::milliseconds>(std::chrono::milliseconds(deadline - nowMs()), kRecheck));
  }
}

bool JumpClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::int64_t deadlineMs,
                          const std::function<bool()>& ready) {
  std::list<std::condition_variable*>::iterator self;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    self = waiters_.insert(waiters_.end(), &cv);
    // Equal lengths merge in the set, which is enough because waitForTimedWait() only asks whether
    // a length is present.
    if (deadlineMs != foundation::kNoDeadline) timedWaits_.insert(deadlineMs - nowMs());
    changed_.notify_all();
  }
  bool result;
  for (;;) {
    if (ready()) {
      result = true;
      break;
    }
    // Computed afresh on each pass so that a jump counts: with 5000 ms left, jump(4000) leaves at
    // most 1000.
    const std::int64_t left = deadlineMs - nowMs();
    if (left <= 0) {
      result = false;
      break;
    }
    // Real time runs as this clock does; a jump wakes the wait (or the next look finds it).
    cv.wait_for(lock, std::min<std::chrono::milliseconds>(std::chrono::milliseconds(left), kRecheck));
  }
  std::lock_guard<std::mutex> guard(mutex_);
  waiters_.erase(self);
  return result;
}

void JumpClock::jump(std::int64_t ms) {
  // Changed before the notifications, so that woken waiters already read the new time.
  offset_ += ms;
  std::lock_guard<std::mutex> guard(mutex_);
  for (std::condition_variable* cv : waiters_) cv->notify_all();
  changed_.notify_all();
}

bool JumpClock::waitForTimedWait(std::int64_t ms, int realTimeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The time read by the waiting code and the time its wait began here may be apart.
  constexpr std::int64_t kBetween = 100;
  const bool begun = changed_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [&] {
    // Finds the shortest recorded length of at least ms - 100, then checks its upper end. For
    // 11000, a wait of 10950 matches, while 11001 or 10899 does not.
    const auto found = timedWaits_.lower_bound(ms - kBetween);
    return found != timedWaits_.end() && *found <= ms;
  });
  // Drops every recorded length, not just the match, and does so after a time-out too.
  timedWaits_.clear();
  return begun;
}

JumpClock& jumpClock() {
  static JumpClock* instance = new JumpClock;
  return *instance;
}

}  // namespace testing_support
