// Time: the monotonic clock, sleeps and timed waits, all behind one replaceable clock so that
// tests of long waits run in milliseconds; and the local wall-clock time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace foundation {

// A deadline that is never reached: waitUntil with it waits for `ready` alone.
inline constexpr std::int64_t kNoDeadline = INT64_MAX;

class Clock {
 public:
  virtual ~Clock() = default;

  // Milliseconds of a monotonic clock; never decreases.
  virtual std::int64_t nowMs() = 0;

  // Suspends the calling thread for `ms` milliseconds of this clock (nothing for ms <= 0).
  virtual void sleepMs(int ms) = 0;

  // With `lock` held on the mutex that guards `ready`, waits on `cv` until `ready()` is true or
  // this clock reaches `deadlineMs` (see nowMs(); kNoDeadline waits for `ready` alone). Returns
  // `ready()`, checked with the lock held.
  virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         std::int64_t deadlineMs, const std::function<bool()>& ready) = 0;
};

// The process-wide clock: the system's monotonic clock unless a test installed another.
Clock& clock();

// Installs `replacement` as the process-wide clock; nullptr restores the system clock. The
// replacement must outlive every use. Meant for tests, before the threads that use it start.
void setClock(Clock* replacement);

// Waits as Clock::waitUntil for at most `ms` milliseconds of the process clock; ms < 0 waits
// without limit. Returns `ready()`.
bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, int ms,
             const std::function<bool()>& ready);

}  // namespace foundation

// Local wall-clock time, with the field names the log and the file names use.
struct SYSTEMTIME {
  std::uint16_t wYear;
  std::uint16_t wMonth;      // 1-12
  std::uint16_t wDayOfWeek;  // 0 = Sunday
  std::uint16_t wDay;        // 1-31
  std::uint16_t wHour;
  std::uint16_t wMinute;
  std::uint16_t wSecond;
  std::uint16_t wMilliseconds;
};

// Fills `out` with the current local time.
void getLocalTime(SYSTEMTIME& out);

// Monotonic milliseconds of the process clock (see foundation::clock()).
std::int64_t getTickMs();

// Suspends the calling thread for `ms` milliseconds of the process clock.
void sleepMs(int ms);
