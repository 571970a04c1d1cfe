/*
 * Formats nothing itself: xLog forwards the format and arguments to the installed sink.
 */
#include "xwindow/kernel/xlog.h"

#include <atomic>

namespace {

std::atomic<xLogHook> g_hook{nullptr};
std::atomic<xLogHook> g_secondaryHook{nullptr};

}  // namespace

void setLogHook(xLogHook hook) { g_hook.store(hook); }

void setSecondaryLogHook(xLogHook hook) { g_secondaryHook.store(hook); }

xLogHook secondaryLogHook() { return g_secondaryHook.load(); }

void xLog(int level, const char* format, ...) {
  // Loaded once, so removing the sink on another thread cannot null it between test and call.
  const xLogHook hook = g_hook.load();
  if (hook == nullptr) return;
  va_list args;
  va_start(args, format);
  hook(level, format, args);
  va_end(args);
}
