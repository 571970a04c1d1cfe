/*
 * Lists, measures, copies and removes whole folder trees, handling a symbolic link inside a tree
 * as an entry of its own. The recursive functions share one listing step that reads a single
 * folder in name order and marks which entries are real folders; they descend only into those, so
 * a link to a folder is not entered. A copy lists the source tree first, then makes the folders,
 * then copies the files one by one. Removing a tree first passes a check on protected places, then
 * deletes contents before the folder that holds them. Nothing is kept between calls.
 */
#include "foundation/folder_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "foundation/app_folders.h"
#include "foundation/files.h"
#include "foundation/paths.h"
#include "platform/folders.h"
#include "platform/posix_handles.h"

namespace {

using platform::ErrnoKeeper;
using platform::UniqueFd;

struct Entry {
  std::string name;
  bool isFolder = false;   // a real folder, not a link to one
  bool isRegular = false;  // a regular file, not a link to one
  // In bytes, and filled for regular files only; it stays 0 for folders, links and special files.
  std::uint64_t size = 0;
};

// `path` without trailing separators, the root kept: "a/b/" names the entry "a/b" itself, while a
// trailing separator would make the system resolve a link at the end.
std::string entryPath(std::string path) {
  while (path.size() > 1 && isPathSeparator(path.back())) path.pop_back();
  return path;
}

// Looks at the last component itself, so a link is reported as a link. An empty path gives false
// without setting errno, so callers that read errno must rule it out first.
bool lstatPath(const std::string& path, struct stat& info) {
  return !path.empty() && ::lstat(entryPath(path).c_str(), &info) == 0;
}

bool isRealFolder(const std::string& path) {
  struct stat info {};
  return lstatPath(path, info) && S_ISDIR(info.st_mode);
}

// Matches ".zip" anywhere in the name and with case counted: "a.zip.bak" matches, "A.ZIP" does
// not. Callers apply it to folder names as well as files.
bool containsZip(const std::string& name) { return name.find(".zip") != std::string::npos; }

// The entries of the folder `path` without "." and "..", sorted by name. The folder itself must
// not be a link. False when it cannot be listed.
bool listEntries(const std::string& path, std::vector<Entry>& out) {
  out.clear();
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  // O_NOFOLLOW refuses a link at the end of the path even if it took the folder's place after the
  // caller's own check. Trailing separators have to go first, or the link would be resolved
  // despite the flag.
  const int fd = ::open(entryPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // On success the stream owns the descriptor, and closedir closes both; only the failure branch
  // closes it by hand. Until then the descriptor still serves the fstatat calls.
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ErrnoKeeper keep;
    ::close(fd);
    return false;
  }
  errno = 0;
  while (const dirent* raw = ::readdir(listing)) {
    Entry entry;
    entry.name = raw->d_name;
    if (entry.name == "." || entry.name == "..") continue;
    struct stat info {};
    // An entry that cannot be examined, for instance one removed meanwhile, is still listed, with
    // both flags false and size 0. Callers then handle it as a file.
    if (::fstatat(fd, raw->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.isFolder = S_ISDIR(info.st_mode);
      entry.isRegular = S_ISREG(info.st_mode);
      entry.size = entry.isRegular ? static_cast<std::uint64_t>(info.st_size) : 0;
    }
    out.push_back(std::move(entry));
  }
  ::closedir(listing);
  // readdir gives no fixed order; sorting by bytes makes listings, walks and copies come out in
  // the same order each time.
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return true;
}

// `path` without trailing separators; a path of separators only gives "".
std::string withoutTrailingSeparators(std::string path) {
  while (!path.empty() && isPathSeparator(path.back())) path.pop_back();
  return path;
}

// Folders that a tree removal must never take: the home folder and the XDG base folders, made
// absolute, without trailing separators.
std::vector<std::string> protectedFolders() {
  std::vector<std::string> out;
  for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                               "XDG_RUNTIME_DIR"}) {
    const char* value = std::getenv(variable);
    // Both sides of the later comparison go through pathReal and lose their trailing separators,
    // because isSameOrAbove compares plain text.
    if (value != nullptr && value[0] == '/') out.push_back(withoutTrailingSeparators(pathReal(value)));
  }
  for (const std::string& dir : {platform::folders::roamingDataDir(), platform::folders::localDataDir()}) {
    if (!dir.empty()) out.push_back(withoutTrailingSeparators(pathReal(dir)));
  }
  return out;
}

// True when `absolute` (no trailing separator) is `folder` or a folder above it.
bool isSameOrAbove(const std::string& absolute, const std::string& folder) {
  if (folder.empty()) return false;
  if (absolute == folder) return true;
  return folder.size() > absolute.size() && folder.compare(0, absolute.size(), absolute) == 0 &&
         folder[absolute.size()] == '/';
}


// Writes all `size` bytes; false with errno set on a failed or empty write.
bool writeAll(int fd, const char* data, std::size_t size) {
  // A write may take fewer bytes than asked; the loop moves on by what was taken and repeats. An
  // interrupted call is retried with nothing counted.
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      // A zero result sets no errno and would make the loop spin, so it is turned into an error.
      errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Opens `target` for writing as a regular file, replacing a link in its place. `created` tells
// whether this call made the file. -1 with errno set on failure.
int openTarget(const std::string& target, bool& created) {
  // Each round tries to create the file, then to open an existing one. A link met there is removed
  // and the next round creates the file; the limit of three rounds ends the contest if another
  // process keeps putting links back.
  for (int attempt = 0; attempt < 3; ++attempt) {
    created = false;
    // O_EXCL makes this succeed only when the name was free, which is what lets `created` be
    // trusted: the caller deletes a failed copy only if it made the file.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      created = true;
      return fd;
    }
    if (errno != EEXIST) return -1;
    // O_NONBLOCK keeps a FIFO without a reader from hanging the open; it fails instead. O_NOFOLLOW
    // reports a link as ELOOP, the one error that leads to another round.
    fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      struct stat info {};
      if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) return fd;
      ::close(fd);
      errno = EINVAL;
      return -1;
    }
    // A link in the target's place is replaced by the copy, never written through.
    if (errno != ELOOP) return -1;
    // ENOENT means the link has already gone, which serves just as well.
    if (::unlink(target.c_str()) != 0 && errno != ENOENT) return -1;
  }
  errno = EEXIST;
  return -1;
}

// Recreates the link with the same text, so a relative link is resolved from its new place. An
// existing file or link at the target is removed first, as symlink does not replace; a folder is
// refused.
bool copyLink(const std::string& src, const std::string& target) {
  std::string text(4096, '\0');
  const ssize_t n = ::readlink(src.c_str(), text.data(), text.size());
  if (n < 0) return false;
  // readlink cuts long text silently, so a full buffer may hold only part of it. At most 4095
  // bytes are accepted.
  if (static_cast<std::size_t>(n) >= text.size()) {
    errno = ENAMETOOLONG;
    return false;
  }
  text.resize(static_cast<std::size_t>(n));
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) {
      errno = EISDIR;
      return false;
    }
    if (::unlink(target.c_str()) != 0) return false;
  }
  return ::symlink(text.c_str(), target.c_str()) == 0;
}

}  // namespace

// True means the path must not be removed as a tree. The literal forms are tested before the path
// is resolved, then the resolved form is tested again, so another spelling of the same place is
// caught too.
bool isRefusedForRemoval(const std::string& path) {
  if (path.empty() || path == "\\" || path == "/" || path == "/tmp" || path == "/tmp/") return true;
  const std::string absolute = withoutTrailingSeparators(pathReal(path));
  if (absolute.empty() || absolute == "/tmp") return true;
  if (std::count(absolute.begin(), absolute.end(), '/') < 2) return true;  // "/", "/usr", ...
  for (const std::string& folder : protectedFolders()) {
    // Folders above a protected one are refused, folders inside it are not: with HOME at
    // "/home/ana", "/home/ana" is refused but "/home/ana/old" may go.
    if (isSameOrAbove(absolute, folder)) return true;
  }
  return false;
}

// Returns the folder's own files first, then those of each subfolder in turn; links and special
// files count as files. `dirs` receives parents before their children. An empty result can mean an
// empty folder or one that could not be listed.
std::vector<std::string> listFilesInDir(std::string path, std::vector<std::string>* dirs, bool skipZip) {
  std::vector<std::string> files;
  std::vector<Entry> entries;
  if (path.empty() || !isRealFolder(path) || !listEntries(path, entries)) return files;
  std::vector<std::string> subfolders;
  for (const Entry& entry : entries) {
    if (skipZip && containsZip(entry.name)) continue;
    const std::string full = pathJoin(path, entry.name);
    if (entry.isFolder) {
      if (dirs != nullptr) dirs->push_back(full);
      subfolders.push_back(full);
    } else {
      files.push_back(full);
    }
  }
  for (const std::string& folder : subfolders) {
    // The zip filter holds for the top level only: "x.zip" directly in `path` is left out,
    // "sub/x.zip" is returned.
    std::vector<std::string> below = listFilesInDir(folder, dirs, false);
    files.insert(files.end(), below.begin(), below.end());
  }
  return files;
}

// Adds to `total` without resetting it, so a caller can sum several folders. Unlike
// listFilesInDir, the zip filter applies at every level.
bool get_file_space(const std::string& path, std::uint64_t& total, bool skipZip) {
  std::vector<Entry> entries;
  if (!isRealFolder(path) || !listEntries(path, entries)) return false;
  std::vector<std::string> subfolders;
  for (const Entry& entry : entries) {
    if (skipZip && containsZip(entry.name)) continue;
    if (entry.isFolder) {
      subfolders.push_back(pathJoin(path, entry.name));
    } else {
      total += entry.size;
    }
  }
  for (const std::string& folder : subfolders) {
    if (!get_file_space(folder, total, skipZip)) break;
  }
  return true;
}

bool freeSpaceBytes(const std::string& path, std::uint64_t& bytes) {
  if (path.empty()) return false;
  std::string probe = path;
  struct statvfs volume {};
  // A path that does not exist yet is measured at its nearest existing parent, which allows asking
  // before a folder is made. Other errors end the search, as does reaching a path that is its own
  // parent.
  while (::statvfs(probe.c_str(), &volume) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return false;
    const std::string parent = pathDirName(probe);
    if (parent.empty() || parent == probe) return false;
    probe = parent;
  }
  // f_bavail counts the blocks open to unprivileged processes, in units of f_frsize. The cast
  // makes the product 64 bits wide.
  bytes = static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
  return true;
}

// False means either enough room or that the free space or one of the three folders could not be
// measured.
bool is_file_out_space(const std::string& path, const std::string& /*second*/) {
  std::uint64_t available = 0;
  if (!freeSpaceBytes(path, available)) return false;

  std::uint64_t total = 0;
  const std::string root = getAppRootPath();
  if (!get_file_space(pathJoin(root, "log"), total, true)) return false;
  if (!get_file_space(pathJoin(root, "config"), total, true)) return false;
  if (!get_file_space(path, total, true)) return false;
  // One and a half times the measured size, halved first in whole numbers: 101 bytes give 50 * 3 =
  // 150.
  const std::uint64_t needed = (total / 2) * 3;
  return available < needed;
}

// Visits contents before their folder, so a callback can delete as it goes. A false from the
// callback skips the remaining siblings, yet the enclosing folders still get their own call. A
// folder that cannot be listed gets no call and counts as false.
bool pathWalkTree(std::string path, const std::function<bool(const std::string& path, bool isFolder)>& callback) {
  if (path.empty() || !callback || !isRealFolder(path)) return false;
  std::vector<Entry> entries;
  if (!listEntries(path, entries)) return false;
  bool ok = true;
  for (const Entry& entry : entries) {
    const std::string full = pathJoin(path, entry.name);
    ok = entry.isFolder ? pathWalkTree(full, callback) : callback(full, false);
    if (!ok) break;
  }
  const bool self = callback(path, true);
  return ok && self;
}

bool pathRemoveDir(std::string path) {
  if (isRefusedForRemoval(path)) return false;
  struct stat info {};
  if (!lstatPath(path, info)) return false;
  // Only the link is removed; the folder it leads to keeps its contents.
  if (S_ISLNK(info.st_mode)) return ::unlink(entryPath(path).c_str()) == 0;
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  pathWalkTree(path, [](const std::string& entry, bool isFolder) {
    if (isFolder) {
      ::rmdir(entry.c_str());
    } else {
      ::unlink(entry.c_str());
    }
    // Returning true even after a failed deletion keeps the walk going, so as much as possible is
    // removed.
    return true;
  });
  // Success is judged by whether the folder is gone, since the walk's result says nothing about
  // failed deletions.
  if (lstatPath(path, info)) {
    errno = ENOTEMPTY;
    return false;
  }
  return true;
}

// An entry that is already missing counts as removed. Real folders go through pathRemoveDir and
// its refusals.
bool pathRemoveEntry(const std::string& path) {
  if (path.empty()) return false;
  struct stat info {};
  if (!lstatPath(path, info)) return errno == ENOENT;
  if (S_ISDIR(info.st_mode)) return pathRemoveDir(path);
  return ::unlink(entryPath(path).c_str()) == 0 || errno == ENOENT;
}

bool path_copy_file(const std::string& src, const std::string& dst) {
  struct stat source {};
  if (!lstatPath(src, source)) return false;
  const std::string target = pathIsDir(dst) ? pathJoin(dst, pathBaseName(src)) : dst;
  if (S_ISLNK(source.st_mode)) return copyLink(src, target);
  if (!S_ISREG(source.st_mode)) {
    errno = EINVAL;
    return false;
  }
  // O_NONBLOCK: should the source have become a pipe since the check, opening it must not hang.
  UniqueFd in(::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  // The second look is at the opened file itself, so the type, mode and times used below belong to
  // the bytes being copied, even if the name changed hands since lstatPath.
  if (in.get() < 0 || ::fstat(in.get(), &source) != 0) return false;
  if (!S_ISREG(source.st_mode)) {
    errno = EINVAL;
    return false;
  }
  bool created = false;
  UniqueFd out(openTarget(target, created));
  if (out.get() < 0) return false;

  bool ok = true;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!writeAll(out.get(), buffer, static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
  }
  // Mode 0755 becomes 0700 and 0644 becomes 0600, also on a target that existed before. fchmod is
  // not subject to the umask.
  if (ok) {
    // The installed launcher must stay executable: the owner's execute bit travels with the copy.
    ok = ::fchmod(out.get(), 0600 | (source.st_mode & 0100)) == 0;
  }
  // Set after the last write, which would otherwise move the modification time again. A failure
  // here does not fail the copy.
  if (ok) {
    const timespec times[2] = {source.st_atim, source.st_mtim};
    ::futimens(out.get(), times);
  }
  // Some file systems report a failed write only at close, so its result counts.
  if (!out.close()) ok = false;
  if (!ok && created) {
    ErrnoKeeper keep;
    ::unlink(target.c_str());
  }
  return ok;
}

bool path_copy_dir(const std::string& src, const std::string& dst, bool skipZip, ExistingFiles existing) {
  if (!isRealFolder(src)) {
    errno = ENOTDIR;
    return false;
  }
  if (pathFileExist(dst) && !pathIsDir(dst)) {
    errno = ENOTDIR;
    return false;
  }
  // Entries are listed as pathJoin(src, name), which drops any trailing separator of `src`, so
  // the relative part starts after `src` without them.
  const std::string base = withoutTrailingSeparators(src);
  // With `src` "/a/b/" the base is "/a/b", and the entry "/a/b/c/d" leaves "/c/d" to be joined to
  // `dst`.
  const auto targetOf = [&](const std::string& entry) { return pathJoin(dst, entry.substr(base.size())); };
  std::vector<std::string> dirs;
  const std::vector<std::string> files = listFilesInDir(src, &dirs, skipZip);
  for (const std::string& dir : dirs) {
    if (!pathFileMkdir(targetOf(dir))) return false;
  }
  for (const std::string& file : files) {
    const std::string target = targetOf(file);
    // pathFileExist follows links, so a dangling link at the target does not count as existing and
    // is replaced.
    if (existing == ExistingFiles::kKeep && pathFileExist(target)) continue;
    // The first failure ends the copy; what was copied before it stays.
    if (!path_copy_file(file, target)) return false;
  }
  return true;
}

// Chooses by the source: anything but a real folder, a link to a folder included, goes to
// path_copy_file. For a folder, `dst` is made first, because path_copy_dir itself makes only the
// subfolders.
bool path_copy(const std::string& src, const std::string& dst, bool skipZip, ExistingFiles existing) {
  if (!isRealFolder(src)) return path_copy_file(src, dst);
  if (pathFileExist(dst) && !pathIsDir(dst)) {
    errno = ENOTDIR;
    return false;
  }
  pathFileMkdir(dst);
  return path_copy_dir(src, dst, skipZip, existing);
}
