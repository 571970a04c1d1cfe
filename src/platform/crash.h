// Crash reports: a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) or an uncaught C++
// exception leaves a short text report (signal, fault address, the exception's type and text, a
// backtrace) in a file made at the crash (in a folder opened in advance, with a descriptor held in
// reserve for it), hands it to a callback, and then the crash goes on: the process dies of the same
// signal. A process that does not crash leaves no file, however it ends.
//
// Linux: sigaction handlers running on an alternate signal stack of the thread that made the
// handler (other threads use their own alternate stack when they have one; without it a stack
// overflow on them kills the process without a report). An uncaught exception is recorded by a
// std::terminate handler that then aborts, so it ends as one SIGABRT report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <utility>

namespace platform::crash {

// Called inside the signal handler once the report `<folder>/<id>.dmp` is complete and closed. It
// runs while the process is broken, possibly with other threads still running: only
// async-signal-safe calls (no malloc, no locks, no stdio). `folder` is the handler's folder as
// given at creation, `id` the report's file name without ".dmp".
// Result: false passes the crash on (the disposition in place before the handler is restored and
// the signal raised again); true ends the process at once with exit status 1 (no core file, no
// earlier handler).
using ReportCallback = bool (*)(const char* folder, const char* id, void* context);

// The process's crash handler. There is one per process: making a second one replaces the first,
// which stays inert until destroyed. Destroying the active one restores the signal dispositions,
// the alternate stack and the terminate handler found at its creation. Make and destroy it on one
// thread, not while a crash may be in progress.
class Handler {
 public:
  // Chooses a fresh id "crash-<pid>-XXXXXX" for a report in `folder`, which must exist and be
  // writable (a crash makes the file there, 0600), and installs the handlers. Empty reports of ended
  // processes in `folder` (left by a process killed while making one) are removed first. `callback`
  // may be null. Null, with errno set, when the folder path is too long (ENAMETOOLONG), the folder
  // cannot be opened or written, or a handler cannot be installed.
  static std::unique_ptr<Handler> create(const std::string& folder, ReportCallback callback, void* context);

  ~Handler();
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;

  // Where a crash writes its report, `<folder>/<id>.dmp`; nothing is there before a crash.
  const std::string& reportPath() const { return reportPath_; }

 private:
  explicit Handler(std::string reportPath) : reportPath_(std::move(reportPath)) {}
  std::string reportPath_;
};

// A broken-down local time; month 1-12, day 1-31, hour 0-23.
struct LocalTime {
  int year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
};

// `utcSeconds` (seconds since 1970-01-01 UTC) shifted by `offsetSeconds` (east of UTC positive)
// and broken down by the proleptic Gregorian calendar. Pure arithmetic: async-signal-safe.
LocalTime breakDown(std::int64_t utcSeconds, std::int64_t offsetSeconds);

// The local time now, async-signal-safe: time() plus the UTC offset captured when the last handler
// was made (UTC when none was). A daylight-saving change since then is not seen: the result is
// then an hour off. localtime_r would see it but may lock and allocate, so it cannot run here.
LocalTime localTimeNow();

// Room for any formatDecimal result.
inline constexpr std::size_t kDecimalDigitsMax = 24;
// Writes `value` in decimal into `out` (kDecimalDigitsMax characters, no terminator), with at least
// `minDigits` digits (leading zeros, as "%.Nd"; at most 20); returns the count. Async-signal-safe.
std::size_t formatDecimal(long long value, int minDigits, char* out);

}  // namespace platform::crash
