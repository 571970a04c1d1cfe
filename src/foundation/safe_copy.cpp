#include "foundation/safe_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "foundation/checksums.h"
#include "foundation/files.h"
#include "foundation/folder_tree.h"
#include "foundation/paths.h"
#include "platform/posix_handles.h"

namespace safe_copy_seam {
namespace {

RenameFunction currentRename = nullptr;
}  // namespace

RenameFunction setRenameFunction(RenameFunction rename) {
  RenameFunction previous = currentRename;
  currentRename = rename;
  return previous;
}

}  // namespace safe_copy_seam

namespace {

using platform::UniqueFd;

constexpr const char* kJourneySuffix = ".__journey";
constexpr const char* kBackupSuffix = ".backup";
constexpr const char* kDeleteSuffix = ".delete";
constexpr std::size_t kChunk = 4096;

bool renameFolder(const std::string& from, const std::string& to) {
  const auto rename = safe_copy_seam::currentRename;
  return rename != nullptr ? rename(from, to) : pathRenameFile(from, to);
}

// True when something (a link included) is at `path`.
bool entryExists(std::string path) {
  while (path.size() > 1 && isPathSeparator(path.back())) path.pop_back();
  struct stat info {};
  return !path.empty() && ::lstat(path.c_str(), &info) == 0;
}

// Copies `in` into the new file `out` and adds every byte written to `crc`. False, errno set, on
// a failed read or write.
bool copyCounting(int in, int out, std::uint32_t& crc) {
  unsigned char buffer[kChunk];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        if (w == 0) errno = ENOSPC;
        return false;
      }
      crc = calc_crc32(crc, buffer + done, static_cast<unsigned>(w));
      done += w;
    }
  }
}

}  // namespace

bool pathSafeCopyFile(const std::string& src, const std::string& dst, unsigned expectedCrc) {
  if (expectedCrc == 0) expectedCrc = getFileCRC32(src);
  UniqueFd in(src.empty() ? -1 : ::open(src.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat source {};
  if (in.get() < 0 || ::fstat(in.get(), &source) != 0) return false;
  if (!S_ISREG(source.st_mode)) {
    errno = EINVAL;
    return false;
  }
  const std::string target = pathIsDir(dst) ? pathJoin(dst, pathBaseName(src)) : dst;
  const std::string journey = target + kJourneySuffix;
  // A leftover journey file (or a link in its place) is replaced, never written through.
  ::unlink(journey.c_str());
  UniqueFd out(::open(journey.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) return false;

  std::uint32_t crc = 0;
  bool ok = copyCounting(in.get(), out.get(), crc);
  if (ok && crc != expectedCrc) {
    errno = EIO;
    ok = false;
  }
  if (ok) {
    const timespec times[2] = {source.st_atim, source.st_mtim};
    ok = ::fchmod(out.get(), 0600 | (source.st_mode & 0100)) == 0 && ::futimens(out.get(), times) == 0 &&
         ::fsync(out.get()) == 0;
  }
  if (!out.close()) ok = false;
  // rename(2) replaces the target in one step: a reader sees the old file or the whole new one.
  if (ok && ::rename(journey.c_str(), target.c_str()) == 0) return true;
  const int reason = errno;
  ::unlink(journey.c_str());
  errno = reason;
  return false;
}

bool pathMoveDir(std::string src, std::string dst) {
  if (!entryExists(src)) return false;
  const std::string backup = pathAppend(dst, kBackupSuffix);
  if (entryExists(backup)) {
    // A swap of `dst` is pending: finish it instead of throwing its content away.
    pathRestoreDir(dst);
    if (entryExists(backup)) return false;
  }
  if (!renameFolder(src, backup)) return false;
  return pathRestoreDir(dst);
}

bool pathRestoreDir(std::string dir) {
  if (dir.empty() || dir == "." || dir == "/") return false;
  const std::string backup = pathAppend(dir, kBackupSuffix);
  const std::string old = pathAppend(dir, kDeleteSuffix);
  const bool dirExists = entryExists(dir);

  if (!entryExists(backup)) {
    if (entryExists(old)) {
      if (dirExists) {
        pathRemoveDir(old);
      } else {
        // The folder was moved aside and its replacement is gone: bring the folder back.
        renameFolder(old, dir);
      }
    }
    return false;
  }

  if (!dirExists) return renameFolder(backup, dir);

  if (entryExists(old)) pathRemoveDir(old);
  if (!renameFolder(dir, old)) return false;
  if (!renameFolder(backup, dir)) {
    // The installed folder goes back into place; the backup waits for the next call.
    renameFolder(old, dir);
    return false;
  }
  pathRemoveDir(old);
  return true;
}
