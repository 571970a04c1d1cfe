// The simulated backend: the device simulator's interfaces are SEQPACKET sockets in
// "<ZORBELLE_SIM>/hid" (layout: hid_sim_layout.h); changes come from inotify on that folder. A
// claim is a flock on the interface's descriptor file, which a new plug writes anew.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/hid_backend.h"
#include "platform/linux/watch_thread.h"
#include "platform/sim/hid_sim_layout.h"

namespace platform::hid::sim {
namespace {

// The size test comes first: without it, a text shorter than the suffix would wrap the unsigned
// subtraction and compare() would throw.
bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool readDescriptor(const std::string& path, DeviceInfo& info) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // One byte more than the limit, so an oversized file fills all 4097 bytes and decodeDescriptor
  // refuses it instead of parsing a cut text as if it were whole.
  std::string text(sim_layout::kMaxDescriptorText + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
    if (filled == text.size()) break;
  }
  ::close(fd);
  text.resize(filled);
  return sim_layout::decodeDescriptor(text, info);
}

// "<folder>/hid/<name>.sock" -> "<folder>/hid/<name>.desc"; "" when `path` is not a socket name.
std::string descriptorFor(const std::string& socketPath) {
  if (!endsWith(socketPath, sim_layout::kSocketSuffix)) return {};
  // "/s/hid/pad.sock" has 15 characters; without the 5 of ".sock" it is "/s/hid/pad", and the
  // result is "/s/hid/pad.desc".
  return socketPath.substr(0, socketPath.size() - std::strlen(sim_layout::kSocketSuffix)) +
         sim_layout::kDescriptorSuffix;
}

// Makes one level only, so a parent must be made first. A folder that is already there counts as
// success, since either side may have made it.
int makeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return -errno;
  return 0;
}

// One connection to a simulated interface. It owns both descriptors. read() and write() give a
// byte count, 0 when nothing moved in time, or minus errno; once either of them meets the unplug,
// gone_ stays set and later calls answer -ENODEV without touching the socket.
class SimDevice final : public Device {
 public:
  SimDevice(int fd, int claimFd, DeviceInfo info) : fd_(fd), claimFd_(claimFd), info_(std::move(info)) {}
  ~SimDevice() override {
    ::close(fd_);
    // Closing the descriptor that took the flock gives the claim back, so the claim lasts as long
    // as this object.
    if (claimFd_ >= 0) ::close(claimFd_);
  }

  const DeviceInfo& info() const override { return info_; }
  int nativeHandle() const override { return fd_; }

  int read(std::uint8_t* buffer, std::size_t length, int timeoutMs) override {
    // Set before the checks, so that after an early return lastReadStep() tells of this call and
    // not of the one before.
    readStep_ = IoStep::kBegin;
    if (gone_) return -ENODEV;
    if (buffer == nullptr || length == 0) return -EINVAL;
    readStep_ = IoStep::kWait;
    const int events = detail::pollOne(fd_, POLLIN, timeoutMs);
    if (events < 0) return events;
    if (events == 0) return 0;
    readStep_ = IoStep::kTransfer;
    // A queued report is taken even when the peer has gone: nothing sent before the unplug is lost.
    if (!(events & POLLIN)) return unplugged();
    ssize_t got;
    do {
      // Each recv takes one message, that is one report. What does not fit in `length` is dropped
      // by the socket: a 1024-byte report read into 64 bytes loses the other 960.
      got = ::recv(fd_, buffer, length, MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      // The report that poll saw can be gone by now; that counts as a timeout, not as an error.
      if (errno == EAGAIN) return 0;
      if (errno == ECONNRESET || errno == ENOTCONN) return unplugged();
      return -errno;
    }
    if (got == 0) return unplugged();  // end of stream: the simulator unplugged the interface
    return static_cast<int>(got);
  }

  int write(const std::uint8_t* data, std::size_t length, int timeoutMs) override {
    writeStep_ = IoStep::kBegin;
    if (gone_) return -ENODEV;
    if (data == nullptr || length == 0) return -EINVAL;
    writeStep_ = IoStep::kWait;
    const int events = detail::pollOne(fd_, POLLOUT, timeoutMs);
    if (events < 0) return events;
    if (events == 0) return 0;
    writeStep_ = IoStep::kTransfer;
    // Stricter than read(): a hang-up ends the write even when POLLOUT is set too, because no peer
    // is left to take the report.
    if (events & (POLLERR | POLLHUP | POLLNVAL)) return unplugged();
    ssize_t put;
    do {
      // Without MSG_NOSIGNAL a send to a closed peer would raise SIGPIPE, which ends the process
      // by default. With it the call fails with EPIPE, handled below as an unplug.
      put = ::send(fd_, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (put < 0 && errno == EINTR);
    if (put < 0) {
      if (errno == EAGAIN) return 0;
      if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) return unplugged();
      return -errno;
    }
    return static_cast<int>(put);
  }

  IoStep lastReadStep() const override { return readStep_; }
  IoStep lastWriteStep() const override { return writeStep_; }

  // Feature reports are not carried over the socket. The unplug is still told first, so a caller
  // can tell a lost device from a call that is not supported.
  int getFeature(std::uint8_t*, std::size_t) override { return gone_ ? -ENODEV : -EOPNOTSUPP; }
  int setFeature(const std::uint8_t*, std::size_t) override { return gone_ ? -ENODEV : -EOPNOTSUPP; }

 private:
  int unplugged() {
    gone_ = true;
    return -ENODEV;
  }

  int fd_;
  int claimFd_;  // the descriptor file holding the claim; -1 without one
  DeviceInfo info_;
  // Set by whichever thread meets the unplug first (the reader, as a rule); read by all of them.
  std::atomic<bool> gone_{false};
  IoStep readStep_ = IoStep::kBegin;   // the reader's own
  IoStep writeStep_ = IoStep::kBegin;  // the writer's own
};

// Turns inotify events on the hid folder into Arrival and Removal calls. start() sets everything
// up and a WatchThread then runs onReadable(), which calls callback_ from there. The thread holds
// a bare pointer to this object and so must end before it.
class InotifyWatch final : public ChangeWatch {
 public:
  ~InotifyWatch() override {
    // Members are destroyed only after this body, so without the explicit reset the thread could
    // still be polling fd_ when it is closed.
    thread_.reset();  // joined before the descriptor goes
    if (fd_ >= 0) ::close(fd_);
  }

  // `result` keeps the first failure and the later steps run only while it is 0. On an early
  // return the destructor closes whatever was opened.
  static std::unique_ptr<ChangeWatch> start(const std::string& simFolder, ChangeCallback callback, int* error) {
    std::unique_ptr<InotifyWatch> watch(new InotifyWatch());
    watch->folder_ = sim_layout::hidFolder(simFolder);
    watch->callback_ = std::move(callback);
    // The simulator may start after us: make the folder so there is something to watch.
    int result = makeFolder(simFolder);
    if (result == 0) result = makeFolder(watch->folder_);
    if (result == 0) {
      watch->fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
      if (watch->fd_ < 0) result = -errno;
    }
    if (result == 0 && ::inotify_add_watch(watch->fd_, watch->folder_.c_str(),
                                           IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM) < 0) {
      result = -errno;
    }
    if (result != 0) {
      if (error) *error = result;
      return nullptr;
    }
    // Started last, since onReadable() uses folder_, callback_ and fd_. The bare pointer stays
    // valid when `watch` is returned, because only the unique_ptr moves and not the object.
    watch->thread_ =
        detail::WatchThread::start("hid-watch", watch->fd_, [raw = watch.get()] { raw->onReadable(); }, error);
    if (!watch->thread_) return nullptr;
    return watch;
  }

 private:
  InotifyWatch() = default;

  void onReadable() {
    // An event is a 16-byte header and a name of up to 256 bytes with its NUL, so at least 30
    // events fit. The read would fail if not even the next one did.
    alignas(inotify_event) char buffer[8192];
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got <= 0) return;
    std::size_t at = 0;
    while (at + sizeof(inotify_event) <= static_cast<std::size_t>(got)) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      // `len` counts the padding after the name: "pad.sock" with its NUL takes 9 bytes, is padded
      // to 16, and the next event starts 32 bytes further on.
      const std::size_t next = at + sizeof(inotify_event) + event.len;
      if (next > static_cast<std::size_t>(got)) break;
      // Built as a C string, so it stops at the first NUL and leaves the padding out.
      const std::string name = event.len ? std::string(buffer + at + sizeof(inotify_event)) : std::string();
      // Moved on before the `continue` below; otherwise a name that is not a socket would be
      // looked at forever.
      at = next;
      // Events of ".desc" files are passed over. The descriptor is written before the socket
      // appears, so it can be read by the time an Arrival is told.
      if (!endsWith(name, sim_layout::kSocketSuffix)) continue;
      // Built the same way as in enumerate(), so the paths of both can be compared and given to
      // open().
      const std::string path = folder_ + "/" + name;
      if (event.mask & (IN_CREATE | IN_MOVED_TO)) callback_(Change::Arrival, path);
      if (event.mask & (IN_DELETE | IN_MOVED_FROM)) callback_(Change::Removal, path);
    }
  }

  std::string folder_;
  ChangeCallback callback_;
  int fd_ = -1;
  std::unique_ptr<detail::WatchThread> thread_;
};

}  // namespace

// Lists the interfaces without connecting to them. A missing folder gives an empty list, and a
// socket whose descriptor cannot be read or decoded is left out.
std::vector<DeviceInfo> enumerate(const std::string& folder) {
  std::vector<DeviceInfo> found;
  const std::string hid = sim_layout::hidFolder(folder);
  DIR* listing = ::opendir(hid.c_str());
  if (!listing) return found;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string path = hid + "/" + entry->d_name;
    const std::string descriptor = descriptorFor(path);
    DeviceInfo info;
    if (descriptor.empty() || !readDescriptor(descriptor, info)) continue;
    // Must follow readDescriptor(), which replaces the whole of `info`, path included.
    info.path = path;
    found.push_back(std::move(info));
  }
  ::closedir(listing);
  return found;
}

std::unique_ptr<Device> open(const std::string& path, int* error, Claim claim) {
  int claimFd = -1;
  // Holds claimFd by reference, so a failure after the claim also gives the claim back. The socket
  // is not covered and has to be closed before calling this.
  auto fail = [error, &claimFd](int code) -> std::unique_ptr<Device> {
    if (claimFd >= 0) ::close(claimFd);
    if (error) *error = code;
    return nullptr;
  };
  const std::string descriptor = descriptorFor(path);
  DeviceInfo info;
  if (descriptor.empty() || !readDescriptor(descriptor, info)) return fail(-ENOENT);
  info.path = path;
  // Claimed before connecting: a refused open never reaches the simulator.
  if (claim != Claim::kNone) {
    claimFd = ::open(descriptor.c_str(), O_RDONLY | O_CLOEXEC);
    if (claimFd < 0) return fail(errno == ENOENT ? -ENOENT : -errno);
    const int claimed = takeClaim(claimFd, claim);
    if (claimed != 0) return fail(claimed);
  }

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path has 108 bytes on Linux and the copy below includes the NUL: a path of 107 characters
  // fits, one of 108 is refused.
  if (path.size() >= sizeof address.sun_path) return fail(-ENAMETOOLONG);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(-errno);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Saved first, because close() may change errno.
    const int code = -errno;
    ::close(fd);
    // A refused connection means the socket file is there but nobody listens on it, so it is
    // reported like a missing interface.
    return fail(code == -ECONNREFUSED ? -ENOENT : code);
  }
  // From here on the device owns both descriptors.
  return std::make_unique<SimDevice>(fd, claimFd, std::move(info));
}

// Reads the descriptor file only, with no claim and no connection. On false `out` is unchanged.
bool describe(const std::string& path, DeviceInfo& out) {
  const std::string descriptor = descriptorFor(path);
  if (descriptor.empty() || !readDescriptor(descriptor, out)) return false;
  out.path = path;
  return true;
}

std::unique_ptr<ChangeWatch> watchChanges(const std::string& folder, ChangeCallback callback, int* error) {
  return InotifyWatch::start(folder, std::move(callback), error);
}

}  // namespace platform::hid::sim
