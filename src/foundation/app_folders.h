// Where the launcher keeps its files: the application root with its "app", "log" and "config"
// folders, the new application's root with one folder per installed version, the temporary folder,
// and the names of the executables. Paths are UTF-8.
//
// Defaults: the application root is "<roaming>/Quorvane/Quorvane Zorbelle/" (roaming =
// $XDG_CONFIG_HOME, default ~/.config); the new application's root is two levels above it followed
// by "/Quorvane/Quorvane Zub". The program's entry replaces both at start with setAppNameW and
// setNewAppNameW. Folders made here are 0700. Folder creation failures are not reported: the path
// is returned all the same and the caller's later file operation fails.
//
// Any thread may call these functions.
#pragma once

#include <string>
#include <vector>

// The application root: the root set by setAppRootPath/setAppNameW, returned unchanged; else the
// default, worked out and created level by level on every call (ends with "/").
std::string getAppRootPath();

// Replaces the application root; stored unchanged. "" brings the default back.
void setAppRootPath(std::string root);

// The new application's root, without trailing separator for the default. Once worked out, the
// default is kept (later changes of the application root do not move it) until a setter replaces it.
std::string getNewAppRootPath();

// Replaces the new application's root; stored unchanged.
void setNewAppRootPath(std::string root);

// Stores `exeName` as the main application's executable name, creates `root` when missing and makes
// it the application root.
void setAppNameW(const std::u16string& root, const std::u16string& exeName);

// The same for the new application: its executable name and root.
void setNewAppNameW(const std::u16string& root, const std::u16string& exeName);

// The executable names: "Quorvane Zorbelle.exe" and "Quorvane Zub.exe" until set.
std::string getAppExeName();
std::string getNewAppExeName();

// The application root joined with "app" (respectively "log"), no trailing separator; created
// when missing.
std::string getAppDir();
std::string getLogDir();

// The new application's root, created when missing.
std::string getNewAppDir();

// The temporary folder, always ending with "/" and never empty: the property "tmp_path" when it is
// not empty ("/" appended unless it ends with "/" or "\"), else the private temporary folder (see
// platform/folders.h; a fresh private folder when the usual one is unsafe).
std::string getTempDir();

// Creates a new, empty file with a unique name "qvt??????.tmp" (mode 0600) in the private temporary
// folder (the property "tmp_path" is not consulted) and returns its path; "" when none can be made.
std::string getTempFileName();

// The process's current folder; "" when it cannot be read (for example when it was removed).
std::string getCurrentDir();

// The full path of the running executable (from /proc/self/exe; ends with " (deleted)" when the
// file was replaced since start); "" on failure.
std::string getCurrentExePath();

// The last component of getCurrentExePath(), worked out at the first call and kept.
std::string getCurrentExeName();

// Sets `dir` to getNewAppDir() and `versions` to the names (not paths) of its folders whose whole
// name is four dot-separated groups of decimal digits, sorted by byte value. False, with `dir` set
// and `versions` empty, when the folder cannot be listed.
bool get_local_kx_info(std::string& dir, std::vector<std::string>& versions);
