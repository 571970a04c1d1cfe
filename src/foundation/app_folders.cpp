#include "foundation/app_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/properties.h"
#include "foundation/strings.h"
#include "platform/folders.h"

namespace {

// The four names of this module. The setters run at start-up, but the new application's root is
// filled on first use from any thread, so one mutex guards them all.
struct Names {
  std::mutex mutex;
  std::string appRootPath;
  std::string newAppRootPath;
  std::string appExeName = "Quorvane Zorbelle.exe";
  std::string newAppExeName = "Quorvane Zub.exe";
};

Names& names() {
  static Names instance;
  return instance;
}

std::string lockedCopy(const std::string& value) {
  std::lock_guard<std::mutex> lock(names().mutex);
  return value;
}

void lockedStore(std::string& field, std::string value) {
  std::lock_guard<std::mutex> lock(names().mutex);
  field = std::move(value);
}

// The private temporary folder; says once per process why the private one could not be used.
std::string privateTempFolder() {
  const platform::folders::TempDir temp = platform::folders::privateTempDir();
  static std::atomic<bool> told{false};
  if (!temp.problem.empty() && !told.exchange(true)) {
    logWrite('W', "LOADER", "private temp folder not used: %s; using %s", temp.problem.c_str(), temp.path.c_str());
  }
  return temp.path;
}

std::string madeFolder(std::string path) {
  pathFileMkdir(path);
  return path;
}

bool isDigits(const std::string& text, std::size_t begin, std::size_t end) {
  if (begin >= end) return false;
  for (std::size_t i = begin; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// Four groups of decimal digits separated by dots, nothing else.
bool isVersionName(const std::string& name) {
  std::size_t begin = 0;
  for (int group = 0; group < 4; ++group) {
    const std::size_t dot = group < 3 ? name.find('.', begin) : name.size();
    if (dot == std::string::npos || !isDigits(name, begin, dot)) return false;
    begin = dot + 1;
  }
  return true;
}

}  // namespace

std::string getAppRootPath() {
  std::string root = lockedCopy(names().appRootPath);
  if (!root.empty()) return root;
  // The default is worked out again every time so that a folder removed meanwhile is made again.
  const std::string roaming = platform::folders::roamingDataDir();
  if (!pathFileExist(roaming)) pathFileMkdir(roaming);
  root = madeFolder(roaming + "/Quorvane/");
  return madeFolder(root + "Quorvane Zorbelle/");
}

void setAppRootPath(std::string root) { lockedStore(names().appRootPath, std::move(root)); }

std::string getNewAppRootPath() {
  std::string root = lockedCopy(names().newAppRootPath);
  if (!root.empty()) return root;
  root = pathDirName(pathDirName(getAppRootPath())) + "/Quorvane/Quorvane Zub";
  std::lock_guard<std::mutex> lock(names().mutex);
  // Another thread may have stored a root meanwhile; the first one stays.
  if (names().newAppRootPath.empty()) names().newAppRootPath = root;
  return names().newAppRootPath;
}

void setNewAppRootPath(std::string root) { lockedStore(names().newAppRootPath, std::move(root)); }

void setAppNameW(const std::u16string& root, const std::u16string& exeName) {
  const std::string rootText = wideToUtf8(root);
  lockedStore(names().appExeName, wideToUtf8(exeName));
  if (!pathFileExist(rootText)) pathFileMkdir(rootText);
  setAppRootPath(rootText);
}

void setNewAppNameW(const std::u16string& root, const std::u16string& exeName) {
  const std::string rootText = wideToUtf8(root);
  lockedStore(names().newAppExeName, wideToUtf8(exeName));
  if (!pathFileExist(rootText)) pathFileMkdir(rootText);
  setNewAppRootPath(rootText);
}

std::string getAppExeName() { return lockedCopy(names().appExeName); }

std::string getNewAppExeName() { return lockedCopy(names().newAppExeName); }

std::string getAppDir() { return madeFolder(pathJoin(getAppRootPath(), "app/")); }

std::string getLogDir() { return madeFolder(pathJoin(getAppRootPath(), "log/")); }

std::string getNewAppDir() {
  pathFileMkdir(getNewAppRootPath());
  return getNewAppRootPath();
}

std::string getTempDir() {
  std::string folder = getPropertyString("tmp_path", "");
  if (folder.empty()) folder = privateTempFolder();
  if (!isPathSeparator(folder.back())) folder += '/';
  return folder;
}

std::string getTempFileName() {
  std::string pattern = privateTempFolder() + "/qvtXXXXXX.tmp";
  const int fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
  if (fd < 0) return {};
  ::close(fd);
  return pattern;
}

std::string getCurrentDir() {
  // The size grows until the path fits; a path longer than 64 KiB is not one we can use.
  for (std::size_t size = 512; size <= 65536; size *= 2) {
    std::string buffer(size, '\0');
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) return {};
  }
  return {};
}

std::string getCurrentExePath() {
  for (std::size_t size = 512; size <= 65536; size *= 2) {
    std::string buffer(size, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // A result that fills the buffer may have been cut short.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
  }
  return {};
}

std::string getCurrentExeName() {
  static const std::string name = pathBaseName(getCurrentExePath());
  return name;
}

bool get_local_kx_info(std::string& dir, std::vector<std::string>& versions) {
  dir = getNewAppDir();
  versions.clear();
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return false;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (!isVersionName(name)) continue;  // also leaves out "." and ".."
    struct stat info {};
    if (::stat((dir + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) versions.push_back(name);
  }
  ::closedir(listing);
  std::sort(versions.begin(), versions.end());
  return true;
}
