// The installer and daemon roles: copying the running launcher into the application folder,
// registering it to start at logon, starting it as the daemon (and the upgrade process), and the
// daemon's single-instance lock and stop state. Only one installer (named mutex "install") and one
// daemon ("demon_loader") run at a time. Log tags: "RPC" and "INSTALL" for the installer, "LOADER"
// for the daemon. No exception leaves these functions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The installed launcher's file name in the application folder.
inline constexpr const char* kLauncherExeName = "Brellium.exe";

// What the installer and daemon rely on from outside, replaceable by tests and by the modules that
// provide them. Set before the roles run; read without a lock.
struct InstallControlHooks {
  // The running launcher's executable (the copy's source); default getCurrentExePath().
  std::function<std::string()> ownExePath;
  // The launcher's file name: the installed copy's name and the name other launchers run under.
  std::string launcherName = kLauncherExeName;
  // Whether the launcher process `pid` answers within `ms` milliseconds. The default is the alive
  // echo's probeAlive (alive_echo.h): a launcher that does not answer in time counts as stuck.
  std::function<bool(std::uint32_t pid, int ms)> probeAlive;
  // The daemon's work between taking its lock and being told to stop (the drive watch and the
  // launcher state machine); default startLauncher and stopLauncher.
  std::function<void()> startLauncher;
  std::function<void()> stopLauncher;
};
InstallControlHooks& installControlHooks();

// --- Installer -----------------------------------------------------------------------------------

// The installer role: takes "install" (or exits when a live installer holds it), replaces the
// installed launcher when it is missing, older or does not match the recorded MD5, writes the
// autostart entry, starts the installed copy as the daemon and, with `startUpgrade`, as the upgrade
// process once the sharing application is not running. While an upgrade process runs (plain mutex
// "start") or an older client's "start.exe"/"loader.exe" runs from the application folder, it copies
// in any case, after removing the older client's programs, and neither copies nor starts anything
// while the sharing application runs. "install" is dropped on every path.
void installLoader(bool startUpgrade);

// The installed launcher: getAppDir() joined with the configured "execute" name.
std::string installedLauncherPath();

// [Launcher] "execute" of the INI file at `configPath` (a UTF-8 byte-order mark is accepted);
// "Brellium.exe" when the file cannot be read or the key is missing. A value that is not a plain
// file name (separators, "..") also gives "Brellium.exe".
std::string readLauncherExecute(const std::string& configPath);

// [Launcher] "md5" of the INI file at `configPath`; "" when the file or the key is missing.
std::string readLauncherMd5(const std::string& configPath);

// Records the running launcher's file name and MD5 in the application folder's "config"; writes
// only when they differ from the file. Keeps the file's other sections and keys. False when the
// file had to be written and could not be.
bool writeLauncherConfig();

// True when version text `a` is older than `b` ("%d.%d.%d.%d"). An empty `a` is older than
// anything (an empty `b` included); otherwise an empty `b` is never newer, and a malformed non-empty
// `b` is newer than anything. A second number of 255 in `a` (and not in `b`) makes `a` older; a
// malformed `a` against a good `b` is not older. Numbers, not texts, are compared.
bool versionLess(const std::string& a, const std::string& b);

// True when the installed launcher is missing, older than the running one, or its MD5 does not
// match the configured one.
bool needUpgradeLoader();

// True (mismatch) when the installed launcher exists and the configured MD5 is unreadable, empty or
// different from the file's. False when there is no installed launcher.
bool checkConfigMd5();

// Replaces the installed launcher with the running one (older client's executables removed first);
// the autostart entry is written in any case. False when the copy failed, also after a retry
// with the installed copy's running processes stopped.
bool copyLoaderBinary();

// Replaces `target` with `source` through a temporary file renamed into place (a running old
// executable is swapped, not written into), then checks that the target has the source's MD5.
// False when the copy, the rename or the check fails; errno keeps the system's reason where one.
bool replaceFileChecked(const std::string& source, const std::string& target);

// Stops the processes named `name` whose executable is the application folder's `name`, then
// removes that file or folder (three tries, 300 ms apart).
void killProcessesOfPath(const std::string& name);

// Stops every other process named like the launcher, listing again until none is left or 1500 ms
// have passed.
void killOtherLaunchers();

// True when another launcher process does not answer the alive probe within 1000 ms.
bool detectStuckLoader();

// Waits up to five times 400 ms for "install" to be free (it is dropped again at once). True when
// it was free.
bool waitInstallExit();

// Waits up to 1000 ms for the sharing application's processes (at most ten) to end. True when none
// runs (any more); false when one still runs after the wait.
bool waitMainAppExit();

// The logon entry `valueName` starting `exe` with `argument`. True when the entry holds it.
bool setAutoStart(const std::string& valueName, const std::string& exe, const std::string& argument);

// --- Daemon --------------------------------------------------------------------------------------

// The daemon role: records the launcher config, takes "demon_loader", runs the launcher and blocks
// until stopDaemon. False at once when another daemon holds the lock and `waitForOld` is clear;
// with `waitForOld` it tries ten more times 2000 ms apart and then runs without the lock. True
// after a normal stop.
bool runDaemon(bool waitForOld);

// Wakes runDaemon and posts (loaderexit, none). Any thread may call; a stop before runDaemon
// waits makes it return at once.
void stopDaemon();

// Takes "demon_loader": true only when this process created it (no other daemon holds it).
bool acquireDaemonMutex();
// True when another process holds "demon_loader" (asked without opening it, so the holder's own
// check is not disturbed); false while this process holds it.
bool daemonMutexHeldElsewhere();
// Drops "demon_loader" when held; nothing otherwise.
void releaseDaemonMutex();
