#include "platform/folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform::folders {
namespace {

constexpr const char* kMakerFolder = "Quorvane";
constexpr const char* kUnusableTemp = "/dev/null/quorvane-tmp";

bool isAbsolute(const char* value) { return value != nullptr && value[0] == '/'; }

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string homeDir() {
  const char* home = std::getenv("HOME");
  if (isAbsolute(home)) return withoutTrailingSlashes(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      !isAbsolute(found->pw_dir)) {
    return {};
  }
  return withoutTrailingSlashes(found->pw_dir);
}

// The XDG variable when it is absolute (relative values are to be ignored), else home + fallback.
std::string xdgDir(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (isAbsolute(value)) return withoutTrailingSlashes(value);
  const std::string home = homeDir();
  return home.empty() ? std::string() : home + fallback;
}

std::string errnoText(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Creates `path` and its missing parents with mode 0700. "" on success, else the reason.
std::string makeFolders(const std::string& path) {
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string level = path.substr(0, end);
    if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return errnoText("cannot create " + level, errno);
    if (end == std::string::npos) return {};
  }
}

// Makes `path` (its parent exists) a folder only this user can use. "" on success, else the reason.
std::string makePrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errnoText("cannot create " + path, errno);
  // O_NOFOLLOW: a link in place of the folder is refused, not followed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP || error == ENOTDIR) return path + " is a link or not a folder";
    return errnoText("cannot open " + path, error);
  }
  std::string problem;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    problem = errnoText("cannot examine " + path, errno);
  } else if (info.st_uid != ::geteuid()) {
    problem = path + " belongs to user " + std::to_string(info.st_uid);
  } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    // Others may already have put links in it: tightening the mode now would not remove them.
    problem = path + " is writable by others";
  } else if ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
    problem = errnoText("cannot make " + path + " private", errno);
  }
  ::close(fd);
  return problem;
}

// Makes <cache>/Quorvane/tmp private. "" on success, else the reason.
std::string checkedTempDir(const std::string& cache) {
  if (cache.empty()) return "no home folder";
  if (std::string problem = makeFolders(cache); !problem.empty()) return problem;
  const std::string maker = cache + "/" + kMakerFolder;
  if (std::string problem = makePrivateFolder(maker); !problem.empty()) return problem;
  return makePrivateFolder(maker + "/tmp");
}

bool isOwnPrivateFolder(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 07777) == 0700;
}

// $TMPDIR when absolute, else /tmp: a folder other users share.
std::string sharedTempDir() {
  const char* base = std::getenv("TMPDIR");
  return withoutTrailingSlashes(isAbsolute(base) ? base : "/tmp");
}

// The process's fallback folder, made on first need and again if it disappears. "" with errno set
// when mkdtemp fails.
std::string fallbackTempDir() {
  static std::mutex mutex;
  static std::string folder;
  std::lock_guard<std::mutex> lock(mutex);
  if (!folder.empty() && isOwnPrivateFolder(folder)) return folder;
  folder.clear();
  std::string pattern = sharedTempDir() + "/quorvane-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return {};
  folder = buffer.data();
  return folder;
}

}  // namespace

std::string roamingDataDir() { return xdgDir("XDG_CONFIG_HOME", "/.config"); }

std::string localDataDir() { return xdgDir("XDG_DATA_HOME", "/.local/share"); }

TempDir privateTempDir() {
  const std::string cache = xdgDir("XDG_CACHE_HOME", "/.cache");
  std::string problem = checkedTempDir(cache);
  if (problem.empty()) return {cache + "/" + kMakerFolder + "/tmp", {}};
  std::string fallback = fallbackTempDir();
  if (fallback.empty()) return {kUnusableTemp, errnoText(problem + "; no fallback folder either", errno)};
  return {std::move(fallback), std::move(problem)};
}

std::string unnamedFileDir() {
  const std::string cache = xdgDir("XDG_CACHE_HOME", "/.cache");
  return checkedTempDir(cache).empty() ? cache + "/" + kMakerFolder + "/tmp" : sharedTempDir();
}

}  // namespace platform::folders
