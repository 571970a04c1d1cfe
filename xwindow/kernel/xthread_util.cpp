#include "xwindow/kernel/xthread_util.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "foundation/task_thread.h"

namespace {

std::atomic<std::uint32_t> g_uiThreadId{0};

}  // namespace

bool isThreadAlive(std::uint32_t threadId) {
  if (threadId == 0) return false;
  // Signal 0 checks that the thread exists in this process without sending anything.
  return ::syscall(SYS_tgkill, ::getpid(), static_cast<pid_t>(threadId), 0) == 0;
}

std::uint32_t uiThreadId() { return g_uiThreadId.load(); }

void setUiThreadId(std::uint32_t threadId) { g_uiThreadId.store(threadId); }

bool isForeignToUiThread() {
  const std::uint32_t ui = g_uiThreadId.load();
  return ui != 0 && ui != currentThreadId();
}
