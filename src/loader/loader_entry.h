// The program's roles: the command line selects installer, daemon, upgrade process, extraction of
// an older client or the unpacking tool. initLoader starts the role; uninitLoader stops everything
// in a fixed order under an exit watchdog.
//
// Roles by the command's first word (words split at blanks and tabs, compared exactly):
//   "-x..."        the unpacking tool, before anything else (no log, no crash handler)
//   "upgradeapp"   the upgrade process (true while its worker runs)
//   "auto"         install, then start the upgrade process
//   "sys", "daemon", "daemon_wait"   the daemon ("daemon_wait" first ends the older watchers)
//   "", "update", "daemon_update"    install (the last without starting the upgrade process)
//   "extract:PATH" unpack an older client's archive and start it (true); PATH is the whole rest
//                  of the command, blanks included
//   anything else  nothing (false)
#pragma once

#include <functional>
#include <string>

// The application roots under the user's data folders (roaming: the client, local: the newer
// client); left at their defaults when no home folder is known. First thing of the entry.
void setApplicationRoots();
// The command line after the program name, joined with single blanks (no quoting).
std::string joinArguments(int argc, char** argv);

// Prepares the process and starts the role named by the command's first word. True when the
// window should run (upgrade process started, extraction); false when the caller should call
// uninitLoader and end. Called once, on the main thread.
bool initLoader(std::string cmd);
// True for the roles that show the window, "upgradeapp" and "extract:PATH" (same words as above);
// the window opens its display only for them.
bool isWindowRole(const std::string& cmd);
// Stops the role, the log and the crash handler; from here the process ends within 1500 ms (the
// exit watchdog ends it when the role's exit hook or anything after it hangs). Called once, on the
// main thread, also after initLoader returned false.
void uninitLoader();

// The unpacking tool: true when `cmd` begins with "-x" (handled, whatever the unpacking did).
// The words after "-x": none unpacks the default packages into "."; one names an existing folder
// to unpack them into, else a package to unpack into "."; two are package and folder; more do
// nothing.
bool runXTool(const std::string& cmd);
// Runs extractAndLaunch(path) on a thread named "extract" and makes its stop the role's exit hook:
// the extraction stops before its next entry (each file written stays whole), nothing is started,
// and the thread is joined. False (nothing posted) when the thread cannot be started.
bool startExtractThread(std::string path);
// Posts (launch, start); unpacks the archive at `path` into the application folder; when that
// worked, starts the sharing application there and posts (launch, sucess) if a process started;
// always posts (loaderexit, none) last. A failed unpack or start posts no failed state.
void extractAndLaunch(const std::string& path);
// Loads config/device.cfg (section "device": type, usb_sn, usb_vid, usb_pid) into the properties
// "zrbtype", "zrb_usb_sn", "zrb_usb_vid" and "zrb_usb_pid", then lets the first attached device's
// USB identity replace the serial number and ids (never the type). A missing or unreadable file
// leaves the type and serial number as they were and the ids at 0.
void readDeviceConfig();
// Writes the properties "zrbtype", "zrb_usb_sn", "zrb_usb_vid" and "zrb_usb_pid" (numbers in
// decimal) into config/device.cfg's section "device", keeping the file's other keys; the file is
// replaced whole (no byte-order mark), so a failed write leaves the old one.
void writeDeviceConfig();
// The "upgradeapp" role's [debug] settings from config.ini into the properties: "romupgrade",
// "softwareupgrade" (booleans), "tmppath" (used only when it names an existing folder),
// "dl_max_speed" (KiB/s, stored in bytes/s, only when above 0), "login_timeout" (ms, only when above
// 0; see loginReceiveTimeoutMs). Never writes config.ini.
void applyDebugOverrides();

// The body of the exit watchdog: logs "exit...", sleeps 1500 ms of real time (a test clock does
// not shorten or stop it), then ends the process: with main's status when markShutdownDone was
// called; else it logs "force exit...", gives the log up to 100 ms to write it and calls the exit
// action. An action that returns did not end the process: "exit current process:0, <errno>" is
// logged and the watchdog ends.
void exitWatchdog();
// Tells the exit watchdog that the program's own shutdown is over and main returns `status`: should
// the runtime's exit work after main outlast the watchdog, it ends the process with this status
// (its low byte) instead of the exit action.
void markShutdownDone(int status);
// How the exit watchdog ends a hung process (default: _exit(255)). Tests replace it; null brings
// the default back.
void setExitWatchdogAction(void (*action)());

// The role's exit hook, called by uninitLoader when set. Written by initLoader and read by
// uninitLoader, both on the main thread.
extern std::function<void()> loaderExitHook;
