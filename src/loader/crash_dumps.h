// Crash dumps: a crash of the launcher (a fatal signal or an uncaught exception) leaves a report in
// the log folder named "<executable>-YYYYMMDD-HHMMSS.dmp" (local time), then the crash goes on as
// it would have without the handler.
#pragma once

#include <cstddef>

#include "platform/crash.h"

// Installs the process's handler (replacing one installed before). The log folder under the
// application root is made (0700) when missing. When no handler can be installed (the folder cannot
// be made or written) a warning is logged and crashes get the system's default handling.
void installCrashHandler();
// Removes it; a later crash gets the system's default handling.
void removeCrashHandler();

// Writes the dump's file name "<exeName>-YYYYMMDD-HHMMSS.dmp" for `time` into `out`, NUL-terminated:
// every field zero-padded to its width (a year past 9999 takes more digits). Async-signal-safe.
// False, with `out` holding "", when the name needs more than `size` bytes.
bool formatDumpName(const char* exeName, const platform::crash::LocalTime& time, char* out, std::size_t size);
