// The program's roles: the command line selects installer, daemon, upgrade process, extraction of
// an older client or the unpacking tool. initLoader starts the role; uninitLoader stops everything
// in a fixed order under an exit watchdog.
#pragma once

#include <functional>
#include <string>

// Prepares the process and starts the role named by the command's first word. True when the
// window should run (upgrade process started, extraction); false when the caller should call
// uninitLoader and end. Called once, on the main thread.
bool initLoader(std::string cmd);
// Stops the role, the log and the crash handler; from here the process ends within 1500 ms.
void uninitLoader();

// The unpacking tool: true when `cmd` begins with "-x" (handled, whatever the unpacking did).
bool runXTool(const std::string& cmd);
// Unpacks the archive at `path` into the application folder on a detached thread, then starts the
// sharing application.
void startExtractThread(std::string path);
// Loads device.cfg and the first attached device's USB identity into the properties.
void readDeviceConfig();
// The "upgradeapp" role's [debug] settings from config.ini into the properties.
void applyDebugOverrides();

// How the exit watchdog ends a hung process (default: _exit(255)). Tests replace it.
void setExitWatchdogAction(void (*action)());
