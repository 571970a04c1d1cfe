/*
 * Wakes a polling loop from another thread: each raise() adds one to the counter, which keeps the
 * descriptor readable until drain() empties it.
 */
#include "xwindow/platform/wake_fd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace xPlatform {

WakeFd::WakeFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_.get() < 0) {
    std::fprintf(stderr, "xwindow: no eventfd for the UI loop: %s\n", std::strerror(errno));
    std::abort();
  }
}

bool WakeFd::raise() {
  const std::uint64_t one = 1;
  return ::write(fd_.get(), &one, sizeof one) == sizeof one;
}

// One read takes the whole count, so several raises end in one wake-up.
void WakeFd::drain() {
  std::uint64_t count = 0;
  // Non-blocking: EAGAIN when nothing was raised.
  (void)!::read(fd_.get(), &count, sizeof count);
}

}  // namespace xPlatform
