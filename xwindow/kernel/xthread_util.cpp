#include "xwindow/kernel/xthread_util.h"

#include <sys/syscall.h>
#include <unistd.h>

bool isThreadAlive(std::uint32_t threadId) {
  if (threadId == 0) return false;
  // Signal 0 checks that the thread exists in this process without sending anything.
  return ::syscall(SYS_tgkill, ::getpid(), static_cast<pid_t>(threadId), 0) == 0;
}
