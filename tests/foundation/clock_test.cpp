// The process clock: the system clock's basic promises and the fake clock that tests inject.
#include "foundation/clock.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/fake_clock.h"

namespace {

using testing_support::ScopedFakeClock;

// Checks the clock functions first on the system clock and then on a fake one that a test installs
// for its own scope. With the fake clock, a second thread blocks in a sleep or timed wait while
// the test moves the time by hand. The test must see that thread blocked before it advances,
// because the deadline counts from the moment the wait begins.
TEST(SystemClock, TickNeverDecreasesAndSleepsLast) {
  std::int64_t last = getTickMs();
  for (int i = 0; i < 1000; ++i) {
    const std::int64_t now = getTickMs();
    ASSERT_GE(now, last);
    last = now;
  }
  const std::int64_t before = getTickMs();
  sleepMs(20);
  EXPECT_GE(getTickMs() - before, 20);
}

TEST(SystemClock, LocalTimeIsPlausible) {
  SYSTEMTIME now{};
  getLocalTime(now);
  EXPECT_GE(now.wYear, 2024);
  EXPECT_GE(now.wMonth, 1);
  EXPECT_LE(now.wMonth, 12);
  EXPECT_GE(now.wDay, 1);
  EXPECT_LE(now.wDay, 31);
  EXPECT_LE(now.wHour, 23);
  EXPECT_LE(now.wMilliseconds, 999);
}

TEST(SystemClock, TimedWaitEndsOnReadyOrDeadline) {
  std::mutex mutex;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lock(mutex);
  EXPECT_FALSE(foundation::waitFor(lock, cv, 5, [] { return false; }));
  // A condition that already holds ends the wait at once, so the 100 seconds never pass.
  EXPECT_TRUE(foundation::waitFor(lock, cv, 100000, [] { return true; }));
}

TEST(FakeClock, SleepReturnsOnlyWhenTimeIsAdvancedPastIt) {
  ScopedFakeClock clock;
  const std::int64_t start = getTickMs();
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    sleepMs(15000);
    woke = true;
  });
  // Advancing before the sleeper is blocked would start its 15000 ms later, and join() would then
  // hang.
  ASSERT_TRUE(clock.waitForBlocked(1));
  clock.advance(14999);
  // A real pause, giving a sleeper that woke 1 ms too early the time to set the flag.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(woke);
  clock.advance(1);
  sleeper.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(getTickMs() - start, 15000);
}

TEST(FakeClock, TimedWaitTimesOutOnAdvanceAndWakesOnNotify) {
  ScopedFakeClock clock;
  std::mutex mutex;
  std::condition_variable cv;
  bool ready = false;
  std::atomic<int> result{-1};
  std::thread waiter([&] {
    std::unique_lock<std::mutex> lock(mutex);
    result = foundation::waitFor(lock, cv, 15000, [&] { return ready; }) ? 1 : 0;
  });
  ASSERT_TRUE(clock.waitForBlocked(1));
  clock.advance(15000);
  waiter.join();
  EXPECT_EQ(result, 0);

  result = -1;
  std::thread second([&] {
    std::unique_lock<std::mutex> lock(mutex);
    result = foundation::waitFor(lock, cv, 15000, [&] { return ready; }) ? 1 : 0;
  });
  ASSERT_TRUE(clock.waitForBlocked(1));
  {
    // Changed under the mutex, so the waiter cannot miss it between testing the condition and
    // blocking.
    std::lock_guard<std::mutex> lock(mutex);
    ready = true;
  }
  cv.notify_all();
  second.join();
  EXPECT_EQ(result, 1);
}

TEST(FakeClock, AutoAdvanceMakesSleepsInstant) {
  ScopedFakeClock clock;
  clock.setAutoAdvance(true);
  const std::int64_t start = getTickMs();
  // No other thread is needed: each sleep moves the time itself, 10 * 1000 = 10000 ms.
  for (int i = 0; i < 10; ++i) sleepMs(1000);
  EXPECT_EQ(getTickMs() - start, 10000);
}

}  // namespace
