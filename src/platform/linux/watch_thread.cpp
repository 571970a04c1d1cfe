/*
 * Calls a handler on a dedicated thread while a descriptor is readable, and offers a single poll
 * that keeps its time limit across signals. start() fills the object's fields before it launches
 * the thread, so run() reads them without a lock. The destructor writes to the eventfd that run()
 * polls beside the watched descriptor, joins the thread, and only then closes the eventfd.
 */
#include "platform/linux/watch_thread.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace platform::detail {

std::unique_ptr<WatchThread> WatchThread::start(const char* name, int fd, std::function<void()> onReadable,
                                                int* error) {
  std::unique_ptr<WatchThread> watch(new WatchThread());
  watch->name_ = name;
  watch->fd_ = fd;
  watch->onReadable_ = std::move(onReadable);
  watch->stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (watch->stopFd_ < 0) {
    if (error) *error = -errno;
    return nullptr;
  }
  try {
    // The raw pointer stays good when the unique_ptr is handed to the caller, since the object
    // itself does not move.
    watch->thread_ = std::thread([raw = watch.get()] { raw->run(); });
  } catch (const std::system_error& failure) {
    if (error) *error = -failure.code().value();
    return nullptr;  // the destructor closes the eventfd; there is no thread to join
  }
  return watch;
}

WatchThread::~WatchThread() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    // An eventfd write of 1 cannot fail short of overflowing the counter, which one stop cannot do.
    (void)!::write(stopFd_, &one, sizeof one);
    thread_.join();
  }
  if (stopFd_ >= 0) ::close(stopFd_);
}

void WatchThread::run() {
  ::pthread_setname_np(::pthread_self(), name_.substr(0, 15).c_str());
  for (;;) {
    pollfd fds[2] = {{stopFd_, POLLIN, 0}, {fd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Stop is tested first, so no further handler call starts when both descriptors are ready.
    if (fds[0].revents != 0) return;
    if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) return;  // the watched fd is dead
    if (fds[1].revents & POLLIN) onReadable_();
  }
}

int pollOne(int fd, short events, int timeoutMs) {
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  int remaining = timeoutMs;
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, remaining);
    if (ready > 0) return entry.revents;
    if (ready == 0) return 0;
    if (errno != EINTR) return -errno;
    if (timeoutMs >= 0) {
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      const long long spent = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
      // With a limit of 500 ms and a signal after 120 ms, the next poll waits 380 ms. The floor of
      // 0 matters because poll takes a negative time-out as endless.
      remaining = spent >= timeoutMs ? 0 : static_cast<int>(timeoutMs - spent);
    }
  }
}

}  // namespace platform::detail
