// Private to the platform layer: a named thread that waits on one file descriptor and calls a
// handler each time it is readable, stopped through an eventfd so that no wait is left without a
// way out.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace platform::detail {

class WatchThread {
 public:
  // Null when the eventfd or the thread could not be made (minus errno in `*error`). `fd` stays
  // owned by the caller and must outlive the thread. `onReadable` runs on the thread.
  static std::unique_ptr<WatchThread> start(const char* name, int fd, std::function<void()> onReadable,
                                            int* error);
  // Wakes the thread and joins it.
  ~WatchThread();
  WatchThread(const WatchThread&) = delete;
  WatchThread& operator=(const WatchThread&) = delete;

 private:
  WatchThread() = default;
  void run();

  std::string name_;
  int fd_ = -1;
  int stopFd_ = -1;
  std::function<void()> onReadable_;
  std::thread thread_;
};

// Waits up to `timeoutMs` (negative: without limit) for `events` on `fd`, restarting after
// signals. Returns poll's revents, 0 on time-out, minus errno on failure.
int pollOne(int fd, short events, int timeoutMs);

}  // namespace platform::detail
