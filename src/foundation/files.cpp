#include "foundation/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/paths.h"
#include "platform/posix_handles.h"

namespace {

using platform::ErrnoKeeper;

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Closes `file`, keeping errno of the close when it fails.
bool closeFile(FilePtr& file) { return std::fclose(file.release()) == 0; }

// The largest size readFile accepts: files of 2 GiB and more are not supported.
constexpr std::uint64_t kMaxReadSize = INT32_MAX;

// Size of an open regular file, or -1 with errno set.
long long openFileSize(FILE* file) {
  struct stat info {};
  if (::fstat(::fileno(file), &info) != 0) return -1;
  return static_cast<long long>(info.st_size);
}

// Reads the whole of `path` into `out` (resized by `resize`). False on any failure or an empty file.
template <class Resize, class Data>
bool readWhole(const std::string& path, Resize resize, Data data) {
  FilePtr file(open_file(path, "rb"));
  if (!file) return false;
  const long long size = openFileSize(file.get());
  if (size <= 0) return false;
  if (static_cast<std::uint64_t>(size) > kMaxReadSize) {
    errno = EFBIG;
    return false;
  }
  resize(static_cast<std::size_t>(size));
  char* buffer = data();
  std::size_t done = 0;
  while (done < static_cast<std::size_t>(size)) {
    const std::size_t n = std::fread(buffer + done, 1, size - done, file.get());
    if (n == 0) break;
    done += n;
  }
  if (done != static_cast<std::size_t>(size)) {
    // A read error keeps its errno; a file that shrank while being read is an I/O error.
    if (!std::ferror(file.get())) errno = EIO;
    return false;
  }
  return true;
}

// Copies a regular file to a new file `to` (never replacing one), with its mode and times. On
// failure the partial copy is removed and errno says why.
bool copyToNewFile(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat info {};
  if (::fstat(in, &info) != 0) {
    ErrnoKeeper keep;
    ::close(in);
    return false;
  }
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0700);
  if (out < 0) {
    ErrnoKeeper keep;
    ::close(in);
    return false;
  }
  int failure = 0;
  char buffer[65536];
  while (failure == 0) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno != EINTR) failure = errno;
      continue;
    }
    for (ssize_t written = 0; failure == 0 && written < n;) {
      const ssize_t w = ::write(out, buffer + written, n - written);
      if (w > 0) {
        written += w;
      } else if (w == 0) {
        failure = ENOSPC;
      } else if (errno != EINTR) {
        failure = errno;
      }
    }
  }
  if (failure == 0) {
    const timespec times[2] = {info.st_atim, info.st_mtim};
    ::futimens(out, times);
  }
  if (::close(out) != 0 && failure == 0) failure = errno;
  ::close(in);
  if (failure != 0) {
    ::unlink(to.c_str());
    errno = failure;
    return false;
  }
  return true;
}

}  // namespace

bool pathFileExist(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

bool pathIsDir(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::uint32_t pathFileSize(const std::string& path) {
  FilePtr file(open_file(path, "r"));
  if (!file) return 0;
  const long long size = openFileSize(file.get());
  if (size < 0 || static_cast<std::uint64_t>(size) > UINT32_MAX) return 0;
  return static_cast<std::uint32_t>(size);
}

bool pathFileMkdir(const std::string& path) {
  if (path.empty()) return true;
  if (pathFileExist(path)) {
    if (pathIsDir(path)) return true;
    errno = ENOTDIR;
    return false;
  }
  std::string dir, base;
  pathSplit(path, dir, base);
  if (dir != path && !pathFileMkdir(dir)) return false;
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  // Someone else may have made it in the meantime; what counts is that it exists now.
  ErrnoKeeper keep;
  return pathIsDir(path);
}

bool pathRemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool pathRenameFile(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  const int reason = errno;
  struct stat info {};
  if (::lstat(from.c_str(), &info) != 0) return false;
  if (reason == EINVAL && S_ISREG(info.st_mode)) {
    // The file system cannot rename without replacing: a hard link is the no-replace move there.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
  }
  if (reason == EXDEV && S_ISREG(info.st_mode)) {
    if (!copyToNewFile(from, to)) return false;
    if (::unlink(from.c_str()) != 0) {
      ErrnoKeeper keep;
      ::unlink(to.c_str());
      return false;
    }
    return true;
  }
  errno = reason;
  return false;
}

FILE* open_file(const std::string& path, const char* mode) {
  if (mode == nullptr || path.empty()) {
    errno = EINVAL;
    return nullptr;
  }
  const bool plus = std::strchr(mode, '+') != nullptr;
  int flags = O_CLOEXEC;
  const char* streamMode;
  switch (mode[0]) {
    case 'r':
      flags |= plus ? O_RDWR : O_RDONLY;
      streamMode = plus ? "r+" : "r";
      break;
    case 'w':
      flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      streamMode = plus ? "w+" : "w";
      break;
    case 'a':
      flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      streamMode = plus ? "a+" : "a";
      break;
    default:
      errno = EINVAL;
      return nullptr;
  }
  // O_NONBLOCK keeps a FIFO from blocking the open; such files are refused below, and the flag is
  // cleared again for the files we keep.
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK, 0600);
  if (fd < 0) return nullptr;
  struct stat info {};
  const bool known = ::fstat(fd, &info) == 0;
  if (!known || S_ISDIR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
    ::close(fd);
    errno = !known ? EIO : S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* file = ::fdopen(fd, streamMode);
  if (file == nullptr) {
    ErrnoKeeper keep;
    ::close(fd);
  }
  return file;
}

void copyFileTimes(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return;
  struct stat info {};
  if (::stat(from, &info) != 0) return;
  const int fd = ::open(to, O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  const timespec times[2] = {info.st_atim, info.st_mtim};
  ::futimens(fd, times);
  ::close(fd);
}

FileData readFile(std::string path) {
  std::shared_ptr<char> buffer;
  std::size_t size = 0;
  const bool ok = readWhole(
      path,
      [&](std::size_t n) {
        buffer.reset(new char[n], std::default_delete<char[]>());
        size = n;
      },
      [&] { return buffer.get(); });
  if (!ok) return {};
  return {static_cast<std::uint32_t>(size), std::move(buffer)};
}

std::string readString(std::string path) {
  std::string out;
  if (!readWhole(path, [&](std::size_t n) { out.resize(n); }, [&] { return out.data(); })) return {};
  return out;
}

bool writeFile(std::string path, const char* data, int length) {
  if (length < 0 || (length > 0 && data == nullptr)) {
    errno = EINVAL;
    return false;
  }
  FilePtr file(open_file(path, "wb"));
  if (!file) return false;
  std::size_t done = 0;
  while (done < static_cast<std::size_t>(length)) {
    const std::size_t n = std::fwrite(data + done, 1, length - done, file.get());
    if (n == 0) break;
    done += n;
  }
  const bool flushed = std::fflush(file.get()) == 0;
  const bool closed = closeFile(file);
  return done == static_cast<std::size_t>(length) && flushed && closed;
}

bool replaceFileContents(const std::string& path, const std::string& data) {
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      ok = false;
    }
  }
  // The data must be on disk before the name points at it, or a crash could leave an empty file.
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

bool syncFolder(const std::string& path) {
  const platform::UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return folder.get() >= 0 && ::fsync(folder.get()) == 0;
}
