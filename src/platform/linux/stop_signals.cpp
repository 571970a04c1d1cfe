#include "platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace platform::stop_signals {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's ends; made once, before any handler can run, read-only afterwards.
std::atomic<int> gReadEnd{-1};
std::atomic<int> gWriteEnd{-1};
std::atomic<int> gReceived{0};

// Async-signal-safe: an atomic store and a write(2). The pipe is never drained, so one byte is
// enough and a full pipe loses nothing.
void onStopSignal(int signo) {
  const int savedErrno = errno;
  int none = 0;
  gReceived.compare_exchange_strong(none, signo);
  const char byte = 1;
  (void)!::write(gWriteEnd.load(), &byte, 1);
  errno = savedErrno;
}

// The notice pipe, made at the first need: a watch may start before the handlers are installed.
bool makePipeOnce() {
  static std::once_flag once;
  static int failure = 0;
  std::call_once(once, [] {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
      failure = errno;
      return;
    }
    gReadEnd.store(ends[0]);
    gWriteEnd.store(ends[1]);
  });
  if (gReadEnd.load() >= 0) return true;
  errno = failure;
  return false;
}

bool installOnce() {
  if (!makePipeOnce()) return false;
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  // Blocking calls of other threads go on instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  for (int signo : kStopSignals) {
    if (::sigaction(signo, &action, nullptr) != 0) return false;
  }
  return true;
}

}  // namespace

bool install() {
  static std::once_flag once;
  static bool installed = false;
  static int failure = 0;
  std::call_once(once, [] {
    installed = installOnce();
    failure = installed ? 0 : errno;
  });
  if (!installed) errno = failure;
  return installed;
}

int fd() { return makePipeOnce() ? gReadEnd.load() : -1; }

int received() { return gReceived.load(); }

}  // namespace platform::stop_signals
