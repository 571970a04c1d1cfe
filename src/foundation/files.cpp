#include "foundation/files.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "foundation/clock.h"
#include "foundation/paths.h"
#include "platform/folders.h"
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

// The folder of `path`, taking only "/" as a separator (a Linux name may hold "\\").
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The text of a small file of /proc (whose size shows as 0); "" when it cannot be read.
std::string procText(const char* path) {
  const platform::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  std::string text;
  char buffer[4096];
  while (fd.get() >= 0) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 && errno != EINTR) return "";
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// True when the process's user namespace maps every id of the map file `map` ("inside outside
// count" lines), as the initial one does; false for one that maps only some, or a map that cannot
// be read (no /proc: most likely a sandbox).
bool mapsEveryId(const char* map) {
  const std::string text = procText(map);
  unsigned long long inside = 0, outside = 0, count = 0, total = 0;
  int used = 0;
  for (const char* at = text.c_str(); std::sscanf(at, "%llu %llu %llu%n", &inside, &outside, &count, &used) == 3;
       at += used) {
    total += count;
  }
  return total >= UINT32_MAX;
}

// True when the owner (or, with `group`, the group) `id` of a file may be one this process's user
// namespace does not map: the kernel shows every such id as the overflow id, so root's /tmp and
// another user's file in it look alike there. In a namespace that maps every id (the initial one)
// the overflow id is a user of its own ("nobody"). The map is read when an id is the overflow one,
// not kept: the process may enter another namespace meanwhile.
bool unmappedId(id_t id, bool group) {
  static const id_t overflow[2] = {
      static_cast<id_t>(std::strtoul(procText("/proc/sys/kernel/overflowuid").c_str(), nullptr, 10)),
      static_cast<id_t>(std::strtoul(procText("/proc/sys/kernel/overflowgid").c_str(), nullptr, 10))};
  constexpr id_t kDefaultOverflow = 65534;  // where /proc cannot tell
  const id_t shown = overflow[group] != 0 ? overflow[group] : kDefaultOverflow;
  return id == shown && !mapsEveryId(group ? "/proc/self/gid_map" : "/proc/self/uid_map");
}

// True when `owner` is known to be `who`: an owner the user namespace may not map is no one's.
bool sameOwner(uid_t owner, uid_t who) { return owner == who && !unmappedId(owner, false); }

// True when `entry` belongs to neither this process nor the owner of `folder`, its folder, as far
// as the process can tell (a folder owned by an unmapped id has no owner it can match).
bool othersEntry(const struct stat& entry, const struct stat& folder) {
  return !sameOwner(entry.st_uid, ::geteuid()) && !sameOwner(entry.st_uid, folder.st_uid);
}

// True for a link in a sticky folder anyone may write (as /tmp) whose owner is neither this process
// nor the folder's: the kernel does not follow such a link (fs.protected_symlinks, on wherever
// systemd sets it, for root too), so that a link another user planted there cannot send our bytes
// into a file it chose. Followed here by hand, it is refused whatever that setting.
bool plantedLink(const std::string& link, const struct stat& info) {
  struct stat folder {};
  if (sameOwner(info.st_uid, ::geteuid()) || ::stat(folderOf(link).c_str(), &folder) != 0) return false;
  return (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) && othersEntry(info, folder);
}

// True for a file in a sticky folder that others may write (its group or other bits) whose owner is
// neither this process nor the folder's: the kernel refuses to open such a file for creating
// (fs.protected_regular at 2, for root too), so that a file another user put there cannot take our
// bytes and keep them. Refused here whatever that setting.
bool plantedFile(const struct stat& file, const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && othersEntry(file, folder);
}

// Follows `path` through links to the name that is not a link: `info` describes it when `exists`.
// False, with errno, when a step cannot be looked at or there are more than 40 links, and (EACCES)
// at a planted link, which `planted` then names.
bool followLinks(const std::string& path, std::string& target, struct stat& info, bool& exists, std::string& planted) {
  std::string current = path;
  for (int links = 0; links <= 40; ++links) {
    if (::lstat(current.c_str(), &info) != 0) {
      if (errno != ENOENT) return false;
      target = current;
      exists = false;
      return true;
    }
    if (!S_ISLNK(info.st_mode)) {
      target = current;
      exists = true;
      return true;
    }
    if (plantedLink(current, info)) {
      planted = current;
      errno = EACCES;
      return false;
    }
    std::string text(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
    const ssize_t n = ::readlink(current.c_str(), text.data(), text.size());
    if (n < 0) return false;
    text.resize(static_cast<std::size_t>(n));
    if (text.empty()) {
      errno = ENOENT;
      return false;
    }
    current = text[0] == '/' ? text : folderOf(current) + "/" + text;
  }
  errno = ELOOP;
  return false;
}

// Six random letters and digits for a name of its own.
std::string randomSuffix() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char raw[6] = {};
  if (::getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) {
    // No random bytes yet (early boot): a name in use is tried again with the next counter value.
    static std::atomic<unsigned long long> counter{0};
    const unsigned long long seed = (static_cast<unsigned long long>(::getpid()) << 20) ^ counter++;
    for (std::size_t i = 0; i < sizeof raw; ++i) raw[i] = static_cast<unsigned char>(seed >> (8 * i));
  }
  std::string out;
  for (unsigned char byte : raw) out += kLetters[byte % (sizeof kLetters - 1)];
  return out;
}

// Errors that say the folder may not be written to, though a file in it may be.
bool folderRefused(int error) { return error == EACCES || error == EPERM; }

// "<target>.<suffix>", a name of its own beside `target`: the target's own name is cut where the
// whole would be longer than a name may be, at the start of a UTF-8 character (a file system that
// checks names refuses half a one).
std::string besideName(const std::string& target, const std::string& suffix) {
  const std::size_t slash = target.find_last_of('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t room = NAME_MAX - 1 - suffix.size();
  std::size_t end = start + std::min(target.size() - start, room);
  const auto continues = [&](std::size_t at) { return (static_cast<unsigned char>(target[at]) & 0xC0) == 0x80; };
  for (int back = 0; back < 3 && end > start && end < target.size() && continues(end); ++back) --end;
  return target.substr(0, end) + "." + suffix;
}

struct AclFree {
  void operator()(void* acl) const { ::acl_free(acl); }
};
using AclPtr = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

// True when `a` and `b` describe one file.
bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The name of descriptor `fd` in /proc: the calling thread's own table (/proc/self/fd is the first
// thread's, another table for a thread that unshared its own).
std::string procFdName(int fd) { return "/proc/thread-self/fd/" + std::to_string(fd); }

// The read, write and search bits (4, 2, 1) an ACL entry gives.
unsigned entryBits(acl_entry_t entry) {
  acl_permset_t set;
  if (::acl_get_permset(entry, &set) != 0) return 0;
  return (::acl_get_perm(set, ACL_READ) == 1 ? 4u : 0u) | (::acl_get_perm(set, ACL_WRITE) == 1 ? 2u : 0u) |
         (::acl_get_perm(set, ACL_EXECUTE) == 1 ? 1u : 0u);
}

std::string bitsText(unsigned bits) { return {bits & 4 ? 'r' : '-', bits & 2 ? 'w' : '-', bits & 1 ? 'x' : '-'}; }

// Drops the named entries of `acl` whose id the user namespace does not map: it shows them with
// ACL_UNDEFINED_ID, which no file can be given. The mask stays as it was. Without its entry such a
// user meets the group class (any group entry, under the mask, for all we know of its groups) or
// other, and a member of such a group meets other where no other group entry names it: an entry
// that gave less than that cannot be dropped, or the id would gain. "" when every entry could be
// dropped, else what the first that could not was, as "user ... could get r--".
std::string dropUnmappedEntries(acl_t acl) {
  struct Dropped {
    bool user;
    unsigned bits;
  };
  std::vector<Dropped> dropped;
  for (bool again = true; again;) {  // from the first entry again after each drop
    again = false;
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; !again && ::acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
      acl_tag_t tag;
      if (::acl_get_tag_type(entry, &tag) != 0 || (tag != ACL_USER && tag != ACL_GROUP)) continue;
      void* id = ::acl_get_qualifier(entry);
      const bool unmapped = id != nullptr && *static_cast<id_t*>(id) == ACL_UNDEFINED_ID;
      ::acl_free(id);
      const unsigned bits = entryBits(entry);
      again = unmapped && ::acl_delete_entry(acl, entry) == 0;
      if (again) dropped.push_back({tag == ACL_USER, bits});
    }
  }
  unsigned mask = 07, other = 0, groupClass = 0;
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    if (::acl_get_tag_type(entry, &tag) != 0) continue;
    if (tag == ACL_MASK) mask = entryBits(entry);
    if (tag == ACL_OTHER) other = entryBits(entry);
    if (tag == ACL_GROUP_OBJ || tag == ACL_GROUP) groupClass |= entryBits(entry);
  }
  for (const Dropped& gone : dropped) {
    const unsigned gave = gone.bits & mask;
    const unsigned could = other | (gone.user ? groupClass & mask : 0);
    if ((could & ~gave) == 0) continue;
    const std::string masked = gave != gone.bits ? ", " + bitsText(gave) + " under the mask" : "";
    const std::string shown = bitsText(gone.bits) + masked;
    return std::string(gone.user ? "user" : "group") + " this user namespace does not map (" + shown +
           ") cannot be kept: without it, " + (gone.user ? "that user" : "its members") + " could get " +
           bitsText(could);
  }
  return "";
}

// Gives the descriptor `copy` the access ACL of the file `examined` holds (an O_PATH descriptor of
// `path`), and with it the ACL's permission bits, less the entries of ids the user namespace does
// not map. Read through the descriptor's /proc link, so that each look libacl takes is at that very
// file, whatever has taken its name since; without /proc, through a descriptor of its own opened by
// name for reading (or writing, for a file we may only write) and checked to be that file. False,
// with errno, when that cannot be done: ENOTSUP where the file system has no ACLs, EAGAIN when
// another file has taken the name, EPERM for an entry that cannot be dropped (`unkept` says which).
bool copyAccessAcl(int examined, const std::string& path, int copy, std::string& unkept) {
  AclPtr acl(::acl_get_file(procFdName(examined).c_str(), ACL_TYPE_ACCESS));
  if (!acl && errno == ENOENT) {
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    platform::UniqueFd opened(::open(path.c_str(), O_RDONLY | kFlags));
    if (opened.get() < 0 && errno == EACCES) opened = platform::UniqueFd(::open(path.c_str(), O_WRONLY | kFlags));
    struct stat held {}, now {};
    if (opened.get() < 0 || ::fstat(examined, &held) != 0 || ::fstat(opened.get(), &now) != 0) return false;
    if (!sameFile(held, now)) {
      errno = EAGAIN;
      return false;
    }
    acl.reset(::acl_get_fd(opened.get()));
  }
  if (!acl) return false;
  unkept = dropUnmappedEntries(acl.get());
  if (!unkept.empty()) {
    errno = EPERM;
    return false;
  }
  return ::acl_set_fd(copy, acl.get()) == 0;
}

// Gives the descriptor `copy` exactly the permission bits `mode` and no ACL entry beyond them (none
// it took from the folder's default ACL). False, with errno, when that cannot be done.
bool setExactMode(int copy, mode_t mode) {
  const AclPtr acl(::acl_from_mode(mode));
  if (acl && ::acl_set_fd(copy, acl.get()) == 0) return true;
  return errno == ENOTSUP && ::fchmod(copy, mode) == 0;  // a file system without ACLs
}

// True when the calling thread may rename another user's `file` in a sticky folder and give the
// copy its owner: CAP_FOWNER and CAP_CHOWN in its effective set (capget answers for this thread, as
// the kernel checks it), which count in a user namespace only for a file whose owner and group it
// maps.
bool mayReplaceKeptFile(const struct stat& file) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  constexpr unsigned kNeeded = (1u << CAP_FOWNER) | (1u << CAP_CHOWN);
  return ::syscall(SYS_capget, &header, data) == 0 && (data[0].effective & kNeeded) == kNeeded &&
         !unmappedId(file.st_uid, false) && !unmappedId(file.st_gid, true);
}

// How long a write in place waits for another one of the same file to end.
constexpr int kInPlaceWaitMs = 60000;
constexpr int kInPlacePollMs = 10;

// The lock that keeps two writes in place of one file from mixing their bytes; false, with errno,
// when another holds it longer than kInPlaceWaitMs. Released when `fd` is closed. A file system
// without such locks (ENOLCK) is written without.
bool lockInPlace(int fd) {
  const std::int64_t deadline = getTickMs() + kInPlaceWaitMs;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return true;
    if (getTickMs() >= deadline) return false;
    sleepMs(kInPlacePollMs);
  }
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
  FileReplacement file;
  return file.open(path, 0600, FileReplacement::Permissions::kExactly) && file.write(data.data(), data.size()) &&
         file.commit();
}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::discard() {
  if (copy_ >= 0) ::close(copy_);
  if (inPlace_ >= 0) ::close(inPlace_);
  if (!partial_.empty()) ::unlink(partial_.c_str());
  copy_ = inPlace_ = -1;
  unnamed_ = false;
  partial_.clear();
}

bool FileReplacement::fail(int error, const std::string& what) {
  discard();
  error_ = what + ": " + std::strerror(error);
  errno = error;
  return false;
}

bool FileReplacement::open(const std::string& path, mode_t mode, Permissions permissions) {
  discard();
  error_.clear();
  path_ = path;
  mode_ = mode & 0777;
  permissions_ = permissions;
  if (path.empty()) return fail(EINVAL, "no path to replace");
  struct stat former {};
  bool exists = false;
  std::string planted;
  if (!followLinks(path, target_, former, exists, planted)) {
    if (planted.empty()) return fail(errno, "cannot follow " + path);
    return fail(EACCES, "cannot follow " + path + ": " + planted +
                            " is another user's link in a sticky folder others may write");
  }
  const std::string named = target_ == path ? path : path + " (a link to " + target_ + ")";
  if (exists && S_ISDIR(former.st_mode)) return fail(EISDIR, named + " is a folder");
  if (exists && !S_ISREG(former.st_mode)) {
    return fail(EINVAL, named + " is not a regular file (a FIFO, device or socket is never replaced)");
  }
  struct stat folder {};
  if (exists && ::stat(folderOf(target_).c_str(), &folder) != 0) {
    return fail(errno, "cannot examine the folder of " + named);
  }
  if (exists && plantedFile(former, folder)) {
    return fail(EACCES, named + " is another user's file in a sticky folder others may write");
  }
  if (exists && ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
    return fail(errno, named + " cannot be written");
  }
  // The file looked at, held: its owner, mode and ACL all come from it, whatever takes its name.
  platform::UniqueFd examined;
  if (exists) {
    examined = platform::UniqueFd(::open(target_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat held {};
    if (examined.get() < 0 || ::fstat(examined.get(), &held) != 0) return fail(errno, "cannot examine " + named);
    if (!sameFile(held, former)) return fail(EAGAIN, named + " changed while it was opened");
  }
  formerExists_ = exists;
  formerDevice_ = former.st_dev;
  formerInode_ = former.st_ino;
  // A sticky folder lets only the file's owner or the folder's replace the file, but for a process
  // that may override that and give the copy the file's owner (root), whose rename succeeds.
  const uid_t self = ::geteuid();
  const bool keptByFolder = exists && (folder.st_mode & S_ISVTX) != 0 && !sameOwner(former.st_uid, self) &&
                            !sameOwner(folder.st_uid, self) && !mayReplaceKeptFile(former);
  if (keptByFolder || !makeCopyBeside(folderOf(target_), exists)) {
    if (!keptByFolder && (!exists || !folderRefused(errno))) return false;
    // The folder takes no new name or keeps the file's, but the file may still be written: it takes
    // the bytes in place.
    if (!makeCopyForWriteThrough()) return false;
    error_.clear();
  }
  return setOwnerAndMode(exists, former, examined.get());
}

bool FileReplacement::makeCopyBeside(const std::string& folder, bool exists) {
  const mode_t createMode = exists ? 0600 : mode_;
  if (copyKind_ == Copy::kUnnamedWherePossible) {
    copy_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode);
    if (copy_ >= 0) {
      unnamed_ = true;
      return true;
    }
    // EOPNOTSUPP: the file system has no O_TMPFILE; EISDIR: the kernel has none.
    if (errno != EOPNOTSUPP && errno != EISDIR) return fail(errno, "cannot make a copy in " + folder);
  }
  // A name of its own, made only if new, with the mode opening the file gives (the umask or the
  // folder's default ACL applied), as the copy without a name gets it.
  for (int attempt = 0;; ++attempt) {
    const std::string name = besideName(target_, randomSuffix());
    copy_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    if (copy_ >= 0) {
      partial_ = name;
      return true;
    }
    if (errno != EEXIST || attempt == 100) return fail(errno, "cannot make a copy in " + folder);
  }
}

bool FileReplacement::openInPlace() {
  // O_NOFOLLOW and the same file: what was looked at is what is written.
  inPlace_ = ::open(target_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (inPlace_ < 0) return fail(errno, "cannot open " + path_ + " for writing");
  struct stat opened {};
  if (::fstat(inPlace_, &opened) != 0) return fail(errno, "cannot examine " + path_);
  if (opened.st_dev != formerDevice_ || opened.st_ino != formerInode_ || !S_ISREG(opened.st_mode)) {
    return fail(EAGAIN, path_ + " changed while it was opened");
  }
  return true;
}

bool FileReplacement::makeCopyForWriteThrough() {
  if (!openInPlace()) return false;
  const std::string temporary = platform::folders::unnamedFileDir();
  copy_ = ::open(temporary.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (copy_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    // A name of its own for an instant (0600, made only if new), then only the descriptor.
    std::string name = temporary + "/quorvane-replacement.XXXXXX";
    copy_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (copy_ >= 0) ::unlink(name.c_str());
  }
  if (copy_ < 0) return fail(errno, "cannot make a copy of " + path_ + " in " + temporary);
  return true;
}

bool FileReplacement::setOwnerAndMode(bool exists, const struct stat& former, int examined) {
  if (inPlace_ >= 0) return true;  // the file keeps its own (kExactly sets the mode at commit)
  // The mode before the owner: a copy given away is no longer ours to set it on (without
  // CAP_FOWNER). Never setuid, setgid or sticky: a copy of the device's bytes is no program of
  // another user's to run with their rights.
  std::string unkept;
  if (permissions_ == Permissions::kExactly) {
    if (!setExactMode(copy_, mode_)) return fail(errno, "cannot set the mode of the copy of " + path_);
  } else if (exists && !copyAccessAcl(examined, target_, copy_, unkept)) {
    // The former file's access ACL, whose mask gives the group bits: a group its ACL entry narrows
    // gains nothing, and named users and groups keep their entries. It replaces one the copy took
    // from the folder's default ACL. A new file was made with `mode` as opening it makes it.
    if (!unkept.empty()) return fail(EPERM, "the ACL entry of " + path_ + " for a " + unkept);
    if (errno == EAGAIN) return fail(EAGAIN, path_ + " changed while it was opened");
    if (errno != ENOTSUP) return fail(errno, "cannot give the copy of " + path_ + " its access ACL");
    if (::fchmod(copy_, former.st_mode & 0777) != 0) return fail(errno, "cannot set the mode of the copy of " + path_);
  }
  if (!exists) return true;
  struct stat copy {};
  if (::fstat(copy_, &copy) != 0) return fail(errno, "cannot examine the copy of " + path_);
  // Owner and group where the process may set them: the group alone where only that is allowed
  // (a member of it), neither otherwise (EPERM; EINVAL for an id this user namespace lacks).
  if ((copy.st_uid != former.st_uid || copy.st_gid != former.st_gid) &&
      ::fchown(copy_, former.st_uid, former.st_gid) != 0) {
    if (errno != EPERM && errno != EINVAL) return fail(errno, "cannot set the owner of the copy of " + path_);
    if (::fchown(copy_, static_cast<uid_t>(-1), former.st_gid) != 0 && errno != EPERM && errno != EINVAL) {
      return fail(errno, "cannot set the group of the copy of " + path_);
    }
  }
  // An owner or group the copy could not be given must not widen: the former owner, or the former
  // group's members, would meet the group class or other of the copy, and its group class would
  // serve another group. Such a copy keeps only the owner's bits (with an ACL, the mask and other
  // clear).
  if (::fstat(copy_, &copy) != 0) return fail(errno, "cannot examine the copy of " + path_);
  const bool kept = copy.st_uid == former.st_uid && copy.st_gid == former.st_gid;
  if (!kept && (copy.st_mode & 077) != 0 && ::fchmod(copy_, copy.st_mode & 0700) != 0) {
    return fail(errno, "cannot set the mode of the copy of " + path_);
  }
  return true;
}

bool FileReplacement::failNotOpen() {
  return fail(EBADF, path_.empty() ? "no replacement was opened" : "no copy of " + path_ + " is open");
}

bool FileReplacement::write(const void* data, std::size_t length) {
  if (copy_ < 0) return failNotOpen();
  const char* bytes = static_cast<const char*>(data);
  for (std::size_t done = 0; done < length;) {
    const ssize_t n = ::write(copy_, bytes + done, length - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return fail(ENOSPC, "cannot write the copy of " + path_);
    } else if (errno != EINTR) {
      return fail(errno, "cannot write the copy of " + path_);
    }
  }
  return true;
}

bool FileReplacement::commit() {
  if (copy_ < 0) return failNotOpen();
  // On disk before the name points at it, or a crash could leave an empty file in its place.
  if (::fsync(copy_) != 0) return fail(errno, "cannot flush the copy of " + path_);
  return inPlace_ >= 0 ? writeThrough() : renameOver();
}

bool FileReplacement::renameOver() {
  if (unnamed_) {
    // A name of its own beside the file, through the descriptor's /proc link; without /proc,
    // through the descriptor itself, which needs CAP_DAC_READ_SEARCH.
    const std::string source = procFdName(copy_);
    for (int attempt = 0; partial_.empty(); ++attempt) {
      const std::string name = besideName(target_, randomSuffix());
      if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
          (errno == ENOENT && ::linkat(copy_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)) {
        partial_ = name;
      } else if (errno != EEXIST || attempt == 100) {
        return fail(errno, "cannot name the copy of " + path_);
      }
    }
    unnamed_ = false;
  }
  const int fd = copy_;
  copy_ = -1;
  if (::close(fd) != 0) return fail(errno, "cannot close the copy of " + path_);
  if (!unchangedSinceOpen()) return false;
  if (::rename(partial_.c_str(), target_.c_str()) != 0) {
    return fail(errno, "cannot put the copy in the place of " + path_);
  }
  partial_.clear();
  return true;
}

bool FileReplacement::unchangedSinceOpen(const char* note) {
  // Whatever took the path since open() (another file, a link, a FIFO, device node or socket, a
  // folder, or nothing in the file's place) is left as it is.
  struct stat now {};
  const bool found = ::lstat(target_.c_str(), &now) == 0;
  if (!found && errno != ENOENT) return fail(errno, "cannot examine " + path_ + note);
  if (found != formerExists_ || (found && (now.st_dev != formerDevice_ || now.st_ino != formerInode_))) {
    return fail(EAGAIN, path_ + " changed since it was opened" + note);
  }
  return true;
}

bool FileReplacement::writeThrough() {
  struct stat copy {};
  if (::fstat(copy_, &copy) != 0) return fail(errno, "cannot examine the copy of " + path_);
  const off_t size = copy.st_size;
  if (!lockInPlace(inPlace_)) return fail(errno, path_ + " is being written in place by another replacement");
  struct stat file {};
  if (::fstat(inPlace_, &file) != 0) return fail(errno, "cannot examine " + path_);
  // Bytes written to the file opened would reach no name if another took its place since.
  if (!unchangedSinceOpen()) return false;
  // Room first where the file system can reserve it, so a full disk fails before anything changes.
  if (size > 0 && ::fallocate(inPlace_, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && (errno == ENOSPC || errno == EDQUOT)) {
    return fail(errno, "no room to write " + path_);
  }
  // The mode goes with the bytes: set just before them, so that new bytes never run with the former
  // setuid bits, and set back when none could be written. Never setuid, setgid or sticky, as a
  // replaced file (a process that may keep them, CAP_FSETID, keeps them through its writes).
  // Another owner's file keeps its mode (EPERM), and our writes drop its setuid, and its setgid
  // where the group may run it, as any user's writes do.
  const mode_t former = file.st_mode & 07777;
  const bool exactly = permissions_ == Permissions::kExactly;
  const mode_t bits = exactly ? mode_ : former & 0777;
  // Exactly the mode leaves no ACL entry beyond it either: a named entry kept under a cleared mask
  // would have its rights back with the owner's next chmod g+rw. The former ACL goes back with the
  // former mode.
  AclPtr formerAcl(exactly ? ::acl_get_fd(inPlace_) : nullptr);
  if (formerAcl && ::acl_equiv_mode(formerAcl.get(), nullptr) != 1) formerAcl.reset();  // none beyond the mode
  // A former ACL that cannot be put back (an entry of an id this user namespace does not map)
  // leaves the file to its owner alone: the former mode without it would give its group class what
  // the mask gave. What the failure then says of the file.
  const auto restoreMode = [&]() -> std::string {
    if (formerAcl && ::acl_set_fd(inPlace_, formerAcl.get()) != 0) {
      ::fchmod(inPlace_, former & bits & 0700);
      return " (its former ACL could not be put back: it is left to its owner alone)";
    }
    if (formerAcl || former != bits) ::fchmod(inPlace_, former);
    return "";
  };
  if (formerAcl && !setExactMode(inPlace_, bits)) return fail(errno, "cannot set the mode of " + path_);
  if (former != bits && ::fchmod(inPlace_, bits) != 0 && (errno != EPERM || exactly)) {
    const int error = errno;
    return fail(error, "cannot set the mode of " + path_ + restoreMode());
  }
  bool changed = false;  // a byte of the file
  const auto failWriting = [&](int error, const std::string& what) {
    return fail(error, what + (changed ? "" : restoreMode()));
  };
  char buffer[65536];
  for (off_t done = 0; done < size;) {
    const ssize_t n = ::pread(copy_, buffer, sizeof buffer, done);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return failWriting(n == 0 ? EIO : errno, "cannot read the copy of " + path_);
    }
    for (ssize_t written = 0; written < n;) {
      const ssize_t w = ::pwrite(inPlace_, buffer + written, static_cast<std::size_t>(n - written), done + written);
      if (w > 0) {
        written += w;
        changed = true;
      } else if (w == 0 || errno != EINTR) {
        return failWriting(w == 0 ? ENOSPC : errno, "cannot write " + path_ + " in place");
      }
    }
    done += n;
  }
  if (::ftruncate(inPlace_, size) != 0) return failWriting(errno, "cannot cut " + path_ + " to its new size");
  if (::fsync(inPlace_) != 0) return fail(errno, "cannot flush " + path_);
  // Another writer's rename may have put its file at the path while the bytes went in.
  if (!unchangedSinceOpen(" (the new bytes went to the file it named then)")) return false;
  const int fd = inPlace_;
  inPlace_ = -1;
  if (::close(fd) != 0) return fail(errno, "cannot close " + path_);
  discard();
  return true;
}

bool syncFolder(const std::string& path) {
  const platform::UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return folder.get() >= 0 && ::fsync(folder.get()) == 0;
}
