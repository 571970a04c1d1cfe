// The toolkit's log hook: every toolkit message goes to one process-wide sink that the
// application installs; without a sink messages are dropped. Messages name the function they
// come from in fixed English wording.
#pragma once

#include <cstdarg>

enum xLogLevel : int {
  xLogError = 1,
  xLogWarning = 2,
  xLogInfo = 3,
};

// The sink: a level, a printf-style format and its arguments. Called on whichever thread logs
// (posting threads log too), so it must be thread-safe.
using xLogHook = void (*)(int level, const char* format, va_list args);

// Installs the sink; nullptr removes it. Safe to call from any thread.
void setLogHook(xLogHook hook);
// Stores a second sink, which the toolkit itself never calls.
void setSecondaryLogHook(xLogHook hook);
xLogHook secondaryLogHook();

// Passes the message to the sink when one is installed.
void xLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
