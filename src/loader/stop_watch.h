// The stop of a role whose main thread the loader holds (the daemon, a window role without a
// display): a thread named "stop watch" waits for a stop signal (platform/stop_signals.h) and then
// runs the role's own stop once, as the role would stop for its own reasons.
#pragma once

#include <functional>
#include <thread>

#include "platform/posix_handles.h"

class StopSignalWatch {
 public:
  // Starts watching; `onStop` runs on the watch thread, at most once, on a stop signal that comes
  // once the signals are installed (also when that is after this start).
  explicit StopSignalWatch(std::function<void()> onStop);
  // Ends the thread (an action that runs finishes first) and joins it.
  ~StopSignalWatch();
  StopSignalWatch(const StopSignalWatch&) = delete;
  StopSignalWatch& operator=(const StopSignalWatch&) = delete;

 private:
  void run();

  std::function<void()> onStop_;
  platform::UniqueFd quit_;  // eventfd: the owner's end of the watch
  std::thread thread_;
};
