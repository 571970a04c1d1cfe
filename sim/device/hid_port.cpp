#include "hid_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sim/hid_sim_layout.h"

namespace zsim {
namespace {

namespace layout = platform::hid::sim_layout;

// Largest report we take from the host; longer messages are cut by the kernel and dropped here.
constexpr std::size_t kMaxReport = 65536;

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// Writes `text` to `path` through a temporary name, mode 0600.
std::string writeAtomically(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errnoText("cannot create " + temporary);
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int closed = ::close(fd);
  if (!written || closed != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string problem = errnoText("cannot write " + path);
    ::unlink(temporary.c_str());
    return problem;
  }
  return {};
}

}  // namespace

HidPort::HidPort(EventLoop& loop, std::string folder, std::string name, platform::hid::DeviceInfo info,
                 Callbacks callbacks)
    : loop_(loop), folder_(std::move(folder)), name_(std::move(name)), info_(std::move(info)),
      callbacks_(std::move(callbacks)) {}

HidPort::~HidPort() { unplug(); }

std::string HidPort::plug() {
  if (plugged()) return {};
  if (!layout::isValidName(name_)) return "bad interface name " + name_;
  const std::string hid = layout::hidFolder(folder_);
  if (::mkdir(hid.c_str(), 0700) != 0 && errno != EEXIST) return errnoText("cannot create " + hid);

  std::string text;
  if (!layout::encodeDescriptor(info_, text)) return "a string of " + name_ + " (serial, manufacturer or product) holds a line break";
  std::string problem = writeAtomically(layout::descriptorPath(folder_, name_), text);
  if (!problem.empty()) return problem;

  // Bound and listening under a temporary name first: when the final name appears, a connect
  // succeeds at once.
  const std::string final = layout::socketPath(folder_, name_);
  const std::string temporary = hid + "/." + name_ + ".listen";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (final.size() >= sizeof address.sun_path || temporary.size() >= sizeof address.sun_path) {
    ::unlink(layout::descriptorPath(folder_, name_).c_str());
    return "socket path too long: " + final;
  }
  std::memcpy(address.sun_path, temporary.c_str(), temporary.size() + 1);
  ::unlink(temporary.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
      ::rename(temporary.c_str(), final.c_str()) != 0) {
    problem = errnoText("cannot serve " + final);
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    ::unlink(layout::descriptorPath(folder_, name_).c_str());
    return problem;
  }
  listenFd_ = fd;
  loop_.watch(listenFd_, POLLIN, [this](short) { onListen(); });
  return {};
}

void HidPort::unplug() {
  if (!plugged()) return;
  dropConnection();
  loop_.unwatch(listenFd_);
  ::close(listenFd_);
  listenFd_ = -1;
  ::unlink(layout::socketPath(folder_, name_).c_str());
  ::unlink(layout::descriptorPath(folder_, name_).c_str());
}

bool HidPort::send(const Bytes& report) {
  // A host whose open still waits in the backlog opened before this report: as from a device, the
  // report reaches it, whichever of its open and this command the loop saw first. So does a host
  // that closed and opened again, unless this answers a report of the closed connection; after
  // more than one such reopen, each closed open is finished in turn and the report goes to the last.
  // An answer whose connection has gone goes nowhere: it never takes an open waiting behind.
  while (!answering_ && plugged() && (!connected() || peerClosed())) {
    onListen();
    if (!connected()) break;  // no open waits
  }
  if (!connected() || queue_.size() >= kMaxQueued) return false;
  queue_.push_back(report);
  flush();
  return true;
}

void HidPort::onListen() {
  // A host that closed and opened again at once: the loop may see the new open before the old
  // connection's end. That end comes first, with the reports sent before it.
  if (connected() && peerClosed()) readReports();
  const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  if (connected()) {
    ::close(fd);  // one opener at a time: the second sees the interface gone
    return;
  }
  connFd_ = fd;
  loop_.watch(connFd_, POLLIN, [this](short revents) { onConnection(revents); });
  if (callbacks_.connected) callbacks_.connected();
}

void HidPort::onConnection(short revents) {
  if (revents & POLLOUT) flush();
  if (!connected()) return;
  if (revents & POLLIN) {
    Bytes report(kMaxReport);
    const ssize_t got = ::recv(connFd_, report.data(), report.size(), MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
      dropConnection();
      return;
    }
    if (got > 0) {
      report.resize(static_cast<std::size_t>(got));
      deliver(report);
    }
    return;
  }
  if (revents & (POLLHUP | POLLERR)) dropConnection();
}

bool HidPort::peerClosed() const {
  pollfd entry{connFd_, POLLIN, 0};
  return ::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLHUP | POLLERR)) != 0;
}

void HidPort::readReports() {
  // A closed connection ends after what it holds, so this ends.
  while (connected()) {
    Bytes report(kMaxReport);
    const ssize_t got = ::recv(connFd_, report.data(), report.size(), MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return;
    if (got <= 0) {
      dropConnection();
      return;
    }
    report.resize(static_cast<std::size_t>(got));
    deliver(report);
  }
}

void HidPort::takeWaitingReports() {
  while (plugged()) {
    readReports();
    if (connected()) return;
    onListen();
    if (!connected()) return;  // no open waits
  }
}

void HidPort::deliver(const Bytes& report) {
  if (!callbacks_.report) return;
  const bool outer = answering_;
  answering_ = true;
  callbacks_.report(report);
  answering_ = outer;
}

void HidPort::flush() {
  while (connected() && !queue_.empty()) {
    const Bytes& report = queue_.front();
    const ssize_t put = ::send(connFd_, report.data(), report.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (put < 0 && (errno == EAGAIN || errno == EINTR)) break;
    if (put < 0 && errno == EPIPE) {
      // The host has closed: nothing reaches it, but the reports it sent before are still read.
      queue_.clear();
      break;
    }
    if (put < 0) {
      dropConnection();
      return;
    }
    queue_.pop_front();
  }
  if (connected()) loop_.setEvents(connFd_, queue_.empty() ? POLLIN : POLLIN | POLLOUT);
}

void HidPort::dropConnection() {
  if (!connected()) return;
  loop_.unwatch(connFd_);
  ::close(connFd_);
  connFd_ = -1;
  queue_.clear();
  if (callbacks_.disconnected) callbacks_.disconnected();
}

}  // namespace zsim
