// A wake-up that another thread raises and a waiting loop polls for: an eventfd counter.
#pragma once

#include "platform/posix_handles.h"

namespace xPlatform {

class WakeFd {
 public:
  WakeFd();  // aborts the process when no eventfd can be made: a loop without one cannot wait
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;

  // Any thread. False only when the counter would overflow.
  bool raise();
  // Resets the counter without blocking.
  void drain();
  // Readable while raised.
  int fd() const { return fd_.get(); }

 private:
  platform::UniqueFd fd_;
};

}  // namespace xPlatform
