// What another thread of this process is doing, read from /proc: for tests that must act once a
// thread is blocked in a particular wait, not merely about to reach it.
#pragma once

#include <sys/syscall.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace testing_support {

// Whether the thread `id` of this process is blocked in poll (where a socket wait sits).
inline bool waitsInPoll(std::uint32_t id) {
  std::ifstream call("/proc/self/task/" + std::to_string(id) + "/syscall");
  long number = -1;
  if (id == 0 || !(call >> number)) return false;  // "running" reads as no number
#ifdef SYS_poll
  if (number == SYS_poll) return true;
#endif
  return number == SYS_ppoll;
}

}  // namespace testing_support
