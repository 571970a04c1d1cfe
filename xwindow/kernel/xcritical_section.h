// The toolkit's lock: recursive, so a thread that holds it may take it again. It meets the
// standard lockable requirements, so std::lock_guard and std::unique_lock scope it.
#pragma once

#include <mutex>

class xCriticalSection {
 public:
  // The lock is usable from construction to destruction; init and destroy are kept for the
  // callers that pair them and do nothing.
  void init() {}
  void destroy() {}

  bool lock() {
    mutex_.lock();
    return true;
  }
  void unlock() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};
