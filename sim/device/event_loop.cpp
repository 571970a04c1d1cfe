/*
 * Runs timers and descriptor handlers on one thread around poll. Each round first runs the timers
 * that are due, then polls a snapshot of the watches until the nearest timer, then calls the
 * handlers of the ready descriptors. Handlers may change watches and timers freely, because the
 * loop works on copies and looks entries up again. stop() takes effect once the running handler
 * returns.
 */
#include "event_loop.h"

#include <time.h>

#include <cerrno>
#include <vector>

namespace zsim {

// Even replacing a handler takes a new serial, so events polled for the old watch are not
// delivered to the new one.
void EventLoop::watch(int fd, short events, FdHandler handler) {
  watches_[fd] = Watch{events, std::move(handler), nextWatch_++};
}

void EventLoop::setEvents(int fd, short events) {
  const auto found = watches_.find(fd);
  if (found != watches_.end()) found->second.events = events;
}

void EventLoop::unwatch(int fd) { watches_.erase(fd); }

EventLoop::TimerId EventLoop::after(int ms, std::function<void()> fn) {
  const TimerId id = nextTimer_++;
  timers_[id] = Timer{nowMs() + (ms < 0 ? 0 : ms), std::move(fn)};
  return id;
}

void EventLoop::cancel(TimerId id) { timers_.erase(id); }

std::int64_t EventLoop::nowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool EventLoop::run() {
  while (!stopping_) {
    // Due timers first, in the order they fall due (ties by creation).
    for (;;) {
      auto due = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (due == timers_.end() || it->second.due < due->second.due) due = it;
      }
      if (due == timers_.end() || due->second.due > nowMs()) break;
      // Moved out and erased before the call, so the function can add timers, or cancel its own id
      // without effect.
      std::function<void()> fn = std::move(due->second.fn);
      timers_.erase(due);
      fn();
      if (stopping_) return true;
    }
    int timeout = -1;
    for (const auto& [id, timer] : timers_) {
      const std::int64_t left = timer.due - nowMs();
      // The cap keeps the value within an int. A timer 90000 ms away gives a wait of 60000, after
      // which the next round computes the remaining 30000.
      const int wait = left < 0 ? 0 : static_cast<int>(left > 60000 ? 60000 : left);
      if (timeout < 0 || wait < timeout) timeout = wait;
    }
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> serials;
    for (const auto& [fd, watch] : watches_) {
      fds.push_back(pollfd{fd, watch.events, 0});
      serials.push_back(watch.serial);
    }
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      const pollfd& entry = fds[i];
      if (entry.revents == 0) continue;
      // An earlier handler may have dropped the watch, or closed the fd and reused its number.
      const auto found = watches_.find(entry.fd);
      if (found == watches_.end() || found->second.serial != serials[i]) continue;
      FdHandler handler = found->second.handler;  // the handler may unwatch itself
      handler(entry.revents);
      if (stopping_) return true;
    }
  }
  return true;
}

}  // namespace zsim
