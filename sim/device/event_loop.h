// The simulator's single thread: waits on file descriptors and timers and runs their handlers.
// Everything in the simulator runs on it, so nothing else needs a lock.
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <map>

namespace zsim {

class EventLoop {
 public:
  using FdHandler = std::function<void(short revents)>;
  using TimerId = std::uint64_t;

  // Calls `handler` with poll's revents whenever `fd` has one of `events` (POLLERR and POLLHUP are
  // always reported). Replaces an earlier handler of the same fd.
  void watch(int fd, short events, FdHandler handler);
  // Changes the events of a watched fd.
  void setEvents(int fd, short events);
  // Forgets the fd; safe from inside any handler.
  void unwatch(int fd);

  // Runs `fn` once, `ms` milliseconds of the monotonic clock from now.
  TimerId after(int ms, std::function<void()> fn);
  void cancel(TimerId id);

  // Runs until stop(); false when poll fails for good.
  bool run();
  void stop() { stopping_ = true; }

  // Monotonic milliseconds.
  static std::int64_t nowMs();

 private:
  struct Watch {
    short events;
    FdHandler handler;
    std::uint64_t serial;  // tells a new watch of a reused fd number from the one polled
  };
  struct Timer {
    std::int64_t due;
    std::function<void()> fn;
  };
  std::map<int, Watch> watches_;
  std::map<TimerId, Timer> timers_;
  TimerId nextTimer_ = 1;
  std::uint64_t nextWatch_ = 1;
  bool stopping_ = false;
};

}  // namespace zsim
