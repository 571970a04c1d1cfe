#include "platform/named.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "platform/posix_handles.h"

namespace platform::named {
namespace {


constexpr const char* kNamespacePrefix = "Local\\";
constexpr std::size_t kMaxNameBytes = 200;

// Byte ranges locked in every object file (open-file-description locks, so they belong to one
// handle and vanish with it): a read lock on kPresenceByte for as long as the handle is open, and
// a write lock on kOwnerByte while a mutex is owned.
constexpr off_t kPresenceByte = 0;
constexpr off_t kOwnerByte = 1;
// A mutex's file stores at kOwnedFlag whether it is owned, so that the next owner can tell that
// the previous one ended without unlocking.
constexpr off_t kOwnedFlag = 8;
constexpr off_t kObjectFileSize = 64;

std::string withoutPrefix(const std::string& name) {
  const std::string prefix = kNamespacePrefix;
  return name.compare(0, prefix.size(), prefix) == 0 ? name.substr(prefix.size()) : name;
}

// Sets a lock of `type` (F_RDLCK, F_WRLCK, F_UNLCK) on one byte; `wait` blocks until it is free.
bool lockByte(int fd, off_t byte, short type, bool wait) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = byte;
  request.l_len = 1;
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &request) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool isBusy(int error) { return error == EAGAIN || error == EACCES; }

// Opens the file of the object, takes the presence lock and reports whether the object was
// created new; `initialise` runs on a new object while no other handle can open it. -1 with errno
// set on failure.
template <class Initialise>
int openObject(const std::string& name, const char* suffix, bool& createdNew, Initialise initialise) {
  createdNew = false;
  if (!isValidName(name)) {
    errno = EINVAL;
    return -1;
  }
  const std::string folder = objectFolder();
  if (folder.empty()) return -1;
  const std::string path = folder + "/" + withoutPrefix(name) + suffix;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  const auto fail = [fd](int error) {
    ::close(fd);
    errno = error;
    return -1;
  };
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(errno);
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return fail(EACCES);

  // Only a handle that finds no other handle's presence lock gets the exclusive lock: it owns the
  // object's creation and downgrades to a shared lock (in one step) when it has set the object up.
  if (lockByte(fd, kPresenceByte, F_WRLCK, false)) {
    createdNew = true;
    if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, kObjectFileSize) != 0 || !initialise(fd)) return fail(errno);
    if (!lockByte(fd, kPresenceByte, F_RDLCK, false)) return fail(errno);
    return fd;
  }
  if (!isBusy(errno)) return fail(errno);
  // Waits only while a creator sets the object up.
  if (!lockByte(fd, kPresenceByte, F_RDLCK, true)) return fail(errno);
  return fd;
}

long futex(int* word, int operation, int value, const timespec* timeout) {
  return ::syscall(SYS_futex, word, operation, value, timeout, nullptr, 0);
}

}  // namespace

std::string objectFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string folder = runtime != nullptr && runtime[0] == '/'
                                 ? std::string(runtime) + "/quorvane"
                                 : "/tmp/quorvane-" + std::to_string(::geteuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0;
  if (ok && info.st_uid != ::geteuid()) {
    errno = EACCES;
    ok = false;
  }
  if (ok && (info.st_mode & 07777) != 0700) ok = ::fchmod(fd, 0700) == 0;
  ErrnoKeeper keep;
  ::close(fd);
  return ok ? folder : std::string();
}

bool isValidName(const std::string& name) {
  const std::string bare = withoutPrefix(name);
  if (bare.empty() || bare.size() > kMaxNameBytes) return false;
  if (bare.find("..") != std::string::npos) return false;
  return bare.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Mutex

bool mutexIsOpen(const std::string& name) {
  if (!isValidName(name)) return false;
  const std::string folder = objectFolder();
  if (folder.empty()) return false;
  const std::string path = folder + "/" + withoutPrefix(name) + ".mutex";
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // Every open handle holds a read lock on the presence byte: a write lock would conflict.
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kPresenceByte;
  probe.l_len = 1;
  const bool open = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return open;
}

std::unique_ptr<Mutex> Mutex::open(const std::string& name, bool takeOwnership, bool& createdNew) {
  bool owned = false;
  const int fd = openObject(name, ".mutex", createdNew, [&](int file) {
    const char flag = 0;
    if (::pwrite(file, &flag, 1, kOwnedFlag) != 1) return false;
    owned = takeOwnership && lockByte(file, kOwnerByte, F_WRLCK, false);
    return true;
  });
  if (fd < 0) return nullptr;
  std::unique_ptr<Mutex> mutex(new Mutex(fd));
  if (owned) mutex->acquired();
  return mutex;
}

Mutex::~Mutex() {
  if (ownCount_ > 0) {
    ownCount_ = 1;
    unlock();
  }
  ::close(fd_);
}

LockResult Mutex::acquired() {
  char flag = 0;
  const bool abandoned = ::pread(fd_, &flag, 1, kOwnedFlag) == 1 && flag == 1;
  flag = 1;
  if (::pwrite(fd_, &flag, 1, kOwnedFlag) != 1) {
    ErrnoKeeper keep;
    lockByte(fd_, kOwnerByte, F_UNLCK, false);
    return LockResult::kFailed;
  }
  ownCount_ = 1;
  return abandoned ? LockResult::kAbandoned : LockResult::kAcquired;
}

LockResult Mutex::tryLock() {
  if (ownCount_ > 0) {
    ++ownCount_;
    return LockResult::kAcquired;
  }
  if (lockByte(fd_, kOwnerByte, F_WRLCK, false)) return acquired();
  return isBusy(errno) ? LockResult::kBusy : LockResult::kFailed;
}

LockResult Mutex::lockWait() {
  if (ownCount_ > 0) {
    ++ownCount_;
    return LockResult::kAcquired;
  }
  if (lockByte(fd_, kOwnerByte, F_WRLCK, true)) return acquired();
  return LockResult::kFailed;
}

void Mutex::unlock() {
  if (ownCount_ == 0 || --ownCount_ > 0) return;
  const char flag = 0;
  ::pwrite(fd_, &flag, 1, kOwnedFlag);
  lockByte(fd_, kOwnerByte, F_UNLCK, false);
}

// Event

std::unique_ptr<Event> Event::open(const std::string& name, bool& createdNew) {
  // ftruncate in openObject gives a new object the zero state: not signalled.
  const int fd = openObject(name, ".event", createdNew, [](int) { return true; });
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(sizeof(int))) {
    ::close(fd);
    errno = EIO;
    return nullptr;
  }
  void* shared = ::mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (shared == MAP_FAILED) {
    ErrnoKeeper keep;
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<Event>(new Event(fd, static_cast<int*>(shared)));
}

Event::~Event() {
  ::munmap(word_, sizeof(int));
  ::close(fd_);
}

bool Event::set() {
  __atomic_store_n(word_, 1, __ATOMIC_SEQ_CST);
  // A process killed between the store and the wake leaves waiters asleep until the next set or
  // the end of their time-out (see waitReal): the state itself is already right.
  futex(word_, FUTEX_WAKE, INT_MAX, nullptr);
  return true;
}

bool Event::reset() {
  __atomic_store_n(word_, 0, __ATOMIC_SEQ_CST);
  return true;
}

bool Event::isSet() const { return __atomic_load_n(word_, __ATOMIC_SEQ_CST) == 1; }

bool Event::waitReal(int maxMs) {
  if (isSet()) return true;
  if (maxMs == 0) return false;
  const timespec timeout{maxMs / 1000, static_cast<long>(maxMs % 1000) * 1000000L};
  futex(word_, FUTEX_WAIT, 0, maxMs < 0 ? nullptr : &timeout);
  return isSet();
}

}  // namespace platform::named
