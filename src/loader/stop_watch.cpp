/*
 * Keeps one thread blocked in poll on two descriptors, the stop signals' and an eventfd that the
 * destructor writes to, so either a signal or the owner ends the wait.
 */
#include "loader/stop_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <utility>

#include "foundation/log.h"
#include "foundation/task_thread.h"
#include "platform/stop_signals.h"

StopSignalWatch::StopSignalWatch(std::function<void()> onStop)
    : onStop_(std::move(onStop)), quit_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (quit_.get() < 0) {
    logWrite('E', "LOADER", "no stop watch: %s", std::strerror(errno));
    return;
  }
  try {
    // Started last: run() uses quit_ and onStop_, so both must exist first. If this throws,
    // thread_ stays unjoinable and the destructor returns at once.
    thread_ = std::thread(&StopSignalWatch::run, this);
  } catch (const std::exception& e) {
    logWrite('E', "LOADER", "no stop watch: %s", e.what());
  }
}

StopSignalWatch::~StopSignalWatch() {
  if (!thread_.joinable()) return;
  // The eventfd keeps its count, so the wake-up is not lost even if the thread has yet to reach
  // poll.
  const std::uint64_t one = 1;
  (void)!::write(quit_.get(), &one, sizeof one);
  thread_.join();
}

void StopSignalWatch::run() {
  setCurrentThreadName("stop watch");
  // A negative descriptor (no stop signals installed) is left out by poll.
  pollfd watched[2] = {{platform::stop_signals::fd(), POLLIN, 0}, {quit_.get(), POLLIN, 0}};
  for (;;) {
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      logWrite('E', "LOADER", "stop watch failed: %s", std::strerror(errno));
      return;
    }
    // Checked before the signal: when both are ready, the owner's end wins and onStop_ does not
    // run.
    if (watched[1].revents != 0) return;
    if (watched[0].revents != 0) break;
  }
  logWrite('I', "LOADER", "stop signal %d: the role stops", platform::stop_signals::received());
  if (onStop_) onStop_();
}
