// Crash dumps: a crash of the launcher (a fatal signal or an uncaught exception) leaves a report in
// the log folder named "<executable>-YYYYMMDD-HHMMSS.dmp" (local time), then the crash goes on as
// it would have without the handler.
#pragma once

// Installs the process's handler (replacing one installed before).
void installCrashHandler();
// Removes it; a later crash gets the system's default handling.
void removeCrashHandler();
