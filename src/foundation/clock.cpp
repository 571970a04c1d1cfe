/*
 * Routes monotonic time, sleeps and timed waits through one process-wide clock: the installed
 * replacement, or else the system clock. waitFor turns a relative limit into a deadline on that
 * clock. getLocalTime reads the system's real-time clock directly, so a replacement does not
 * affect it.
 */
#include "foundation/clock.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>

namespace foundation {
namespace {

class SystemClock final : public Clock {
 public:
  std::int64_t nowMs() override {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Fractions are cut off: 12 s and 345678901 ns give 12345.
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  }

  void sleepMs(int ms) override {
    if (ms <= 0) return;
    // nanosleep needs the nanoseconds below one second, hence the split: 1500 ms becomes 1 s and
    // 500000000 ns.
    timespec remaining{ms / 1000, static_cast<long>(ms % 1000) * 1000000};
    // A signal handler interrupting the sleep must not shorten it.
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
  }

  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 std::int64_t deadlineMs, const std::function<bool()>& ready) override {
    // kNoDeadline would overflow when converted to nanoseconds, so deadlines from half of it
    // upwards wait for `ready` alone.
    if (deadlineMs >= kNoDeadline / 2) {
      cv.wait(lock, ready);
      return true;
    }
    // steady_clock is CLOCK_MONOTONIC here, the same clock as nowMs().
    const auto deadline = std::chrono::steady_clock::time_point(std::chrono::milliseconds(deadlineMs));
    return cv.wait_until(lock, deadline, ready);
  }
};

// Never destroyed: threads that outlive main() (a worker that ends after its last task) still
// read the clock during the process's exit.
SystemClock& systemClock() {
  static SystemClock* instance = new SystemClock;
  return *instance;
}

std::atomic<Clock*> g_replacement{nullptr};

}  // namespace

Clock& clock() {
  // Pairs with the release store in setClock, so a thread that sees the pointer also sees the
  // finished object.
  Clock* replacement = g_replacement.load(std::memory_order_acquire);
  return replacement ? *replacement : systemClock();
}

void setClock(Clock* replacement) { g_replacement.store(replacement, std::memory_order_release); }

bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, int ms,
             const std::function<bool()>& ready) {
  // Fetched once, so the deadline is computed and awaited on the same clock.
  Clock& c = clock();
  if (ms < 0) return c.waitUntil(lock, cv, kNoDeadline, ready);
  return c.waitUntil(lock, cv, c.nowMs() + ms, ready);
}

}  // namespace foundation

void getLocalTime(SYSTEMTIME& out) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  out.wYear = static_cast<std::uint16_t>(local.tm_year + 1900);
  out.wMonth = static_cast<std::uint16_t>(local.tm_mon + 1);
  out.wDayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
  out.wDay = static_cast<std::uint16_t>(local.tm_mday);
  out.wHour = static_cast<std::uint16_t>(local.tm_hour);
  out.wMinute = static_cast<std::uint16_t>(local.tm_min);
  out.wSecond = static_cast<std::uint16_t>(local.tm_sec);
  out.wMilliseconds = static_cast<std::uint16_t>(now.tv_nsec / 1000000);
}

std::int64_t getTickMs() { return foundation::clock().nowMs(); }

void sleepMs(int ms) { foundation::clock().sleepMs(ms); }
