/*
 * Runs IPv4 sockets in which poll does the waiting and the transfers themselves do not block. open
 * and listen create the descriptor through makeDescriptor, which calls configure for options, the
 * remote address and the interrupt pair; accept configures the accepted descriptor the same way.
 * read, write, accept and a pending connect then go through wait. They share interrupted_, which
 * is not cleared once set, so an interrupted or broken socket cannot be used again. Addresses must
 * be set before the descriptor is made, since they are read at that point. A lock-guarded factory
 * at the end supplies default sockets.
 */
#include "net/socket_impl.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/log.h"

namespace {

constexpr const char* kTag = "NET";
constexpr int kBufferBytes = 1024000;
constexpr int kConnectWaitMs = 10;

void ignoreSigpipeOnce() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

void closeFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// A connected pair for interrupt signals; the first end sends. Both ends non-blocking so neither
// a burst of interrupts nor a drain can block.
bool makePair(int& sendEnd, int& recvEnd) {
  // Closing the old pair first keeps a repeated call from leaking descriptors. If socketpair then
  // fails, both ends stay -1, which wait and the senders take as "no pair".
  closeFd(sendEnd);
  closeFd(recvEnd);
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) return false;
  sendEnd = ends[0];
  recvEnd = ends[1];
  return true;
}

// The byte values carry nothing: the receiving end becoming readable is the signal. A full buffer
// gives false, but then the other end is already readable.
bool sendSignal(int fd) {
  const char zeros[4] = {0, 0, 0, 0};
  return send(fd, zeros, sizeof zeros, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0;
}

void setNonBlocking(int fd, bool on) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return;
  fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

bool wouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

}  // namespace

SocketImpl::SocketImpl(int type) : type_(type) {}

SocketImpl::~SocketImpl() {
  // The flag goes up before the signal, so a wait that wakes or starts now reports closed.
  interrupted_ = true;
  if (interruptSend_ >= 0 && !sendSignal(interruptSend_)) {
    logWrite('I', kTag, "interrupt send failed, %d", errno);
  }
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
  closeFd(fd_);
  closeFd(interruptSend_);
  closeFd(interruptRecv_);
  closeFd(childInterruptSend_);
  closeFd(childInterruptRecv_);
  closeFd(parentInterrupt_);
}

bool SocketImpl::isOpen() { return fd_ >= 0 && !interrupted_; }

void SocketImpl::setLocalAddress(std::string ip, int port) {
  localAddress_ = std::move(ip);
  localPort_ = port;
}

void SocketImpl::setAddress(std::string ip, int port) {
  address_ = std::move(ip);
  port_ = port;
}

// Polls the socket together with whichever interrupt ends exist. A signal wins over ready data,
// and it or a broken connection sets interrupted_, so later waits return closed at once. A
// negative ms means no limit.
SocketImpl::WaitResult SocketImpl::wait(bool forRead, int ms) {
  if (interrupted_ || fd_ < 0) return WaitResult::closed;
  pollfd fds[3];
  nfds_t count = 0;
  fds[count++] = {fd_, static_cast<short>(forRead ? POLLIN : POLLOUT), 0};
  // The interrupt ends are optional, so the slot of the socket's own end is remembered for the
  // drain below.
  const int ownIndex = interruptRecv_ >= 0 ? static_cast<int>(count) : -1;
  if (interruptRecv_ >= 0) fds[count++] = {interruptRecv_, POLLIN, 0};
  if (parentInterrupt_ >= 0) fds[count++] = {parentInterrupt_, POLLIN, 0};
  int n;
  // A poll cut short by a system signal starts again with the full ms, so the total wait can
  // exceed ms.
  do {
    n = poll(fds, count, ms < 0 ? -1 : ms);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    interrupted_ = true;
    return WaitResult::closed;
  }
  if (n == 0) return interrupted_ ? WaitResult::closed : WaitResult::timeout;
  bool signalled = interrupted_;
  for (nfds_t i = 1; i < count; ++i) {
    if (fds[i].revents != 0) signalled = true;
  }
  // Only the socket's own end is drained. The parent end shares one queue with the listener's
  // other children, so its bytes must stay for every sibling to see them. Closing the listener's
  // send end also shows up there, as a hang-up, and closes the children's waits.
  if (forRead && ownIndex >= 0 && fds[ownIndex].revents != 0) {
    char drain[512];
    (void)recv(interruptRecv_, drain, sizeof drain, MSG_DONTWAIT);
  }
  // Readable data is delivered before a hang-up or error counts: the read that follows sees the
  // end of stream or the error itself.
  const short ev = fds[0].revents;
  // For example, POLLIN with POLLHUP is ready for a reader, while POLLOUT with POLLERR, as after a
  // refused connect, is not ready for a writer and ends as closed.
  const bool ready = forRead ? (ev & POLLIN) != 0 : (ev & POLLOUT) != 0 && (ev & (POLLERR | POLLHUP)) == 0;
  const bool broken = (ev & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  if (signalled || (broken && !ready)) {
    interrupted_ = true;
    return WaitResult::closed;
  }
  return ready ? WaitResult::ready : WaitResult::timeout;
}

bool SocketImpl::waitReadable(int ms) { return wait(true, ms) == WaitResult::ready; }

void SocketImpl::configure() {
  remoteSet_ = false;
  if (!address_.empty() && port_ != 0) {
    remote_ = {};
    remote_.sin_family = AF_INET;
    remote_.sin_port = htons(static_cast<uint16_t>(port_));
    // Dotted addresses only: a host name leaves the remote unset and the connect fails.
    remoteSet_ = inet_pton(AF_INET, address_.c_str(), &remote_.sin_addr) == 1;
  }
  int size = kBufferBytes;
  setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  linger off{0, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  int one = 1;
  if (setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    logWrite('I', kTag, "set SO_REUSEADDR failed! %s", strerror(errno));
  }
  if (!makePair(interruptSend_, interruptRecv_)) {
    logWrite('I', kTag, "socketpair failed! %d", errno);
  }
}

bool SocketImpl::makeDescriptor() {
  ignoreSigpipeOnce();
  if (fd_ >= 0) return false;
  fd_ = socket(AF_INET, (type_ == 0 ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    fd_ = -1;
    return false;
  }
  configure();
  // Without a local port there is no bind, and localAddress_ is ignored too.
  if (localPort_ != 0) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(localPort_));
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!localAddress_.empty() && inet_pton(AF_INET, localAddress_.c_str(), &local.sin_addr) != 1) {
      // An unparsable address must not fall back to INADDR_ANY, which would bind the port on every
      // interface.
      local.sin_addr.s_addr = htonl(INADDR_NONE);
    }
    if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      logWrite('I', kTag, "bind failed! %s", strerror(errno));
      shutdown(fd_, SHUT_RDWR);
      closeFd(fd_);
      return false;
    }
  }
  return true;
}

bool SocketImpl::open() {
  if (fd_ < 0 && !makeDescriptor()) {
    logWrite('I', kTag, "failed create:%d", errno);
    return false;
  }
  // UDP needs no connect: write passes remote_ with each datagram.
  if (type_ == 1) return true;
  if (!remoteSet_) return false;
  // Non-blocking only for the connect, so that wait can bound it to kConnectWaitMs; each exit
  // below restores blocking mode.
  setNonBlocking(fd_, true);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&remote_), sizeof remote_) == 0) {
    setNonBlocking(fd_, false);
    return true;
  }
  if (errno != EINPROGRESS) {
    setNonBlocking(fd_, false);
    return false;
  }
  bool ok = wait(false, kConnectWaitMs) == WaitResult::ready;
  if (ok) {
    int err = 0;
    socklen_t len = sizeof err;
    // Writable only means the connect attempt has ended; SO_ERROR tells whether it succeeded.
    ok = getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
  }
  setNonBlocking(fd_, false);
  return ok;
}

bool SocketImpl::listen() {
  if (fd_ < 0 && !makeDescriptor()) {
    logWrite('I', kTag, "failed create:%d", errno);
    return false;
  }
  if (type_ == 1) return false;
  // A pending connection can vanish between poll and accept4; a blocking listener would then hang
  // there.
  setNonBlocking(fd_, true);
  if (interruptChildrenOn_ && !makePair(childInterruptSend_, childInterruptRecv_)) {
    logWrite('I', kTag, "child interrupt socketpair failed! %d", errno);
  }
  if (::listen(fd_, backlog_) != 0) {
    logWrite('I', kTag, "listen error: _socket:%d, %d, %s", fd_, errno, strerror(errno));
    return false;
  }
  return true;
}

std::shared_ptr<ISocket> SocketImpl::accept(int ms) {
  // A positive ms wins, then the receive time-out, then no limit: ms 0 with a time-out of 500
  // waits 500, and with a time-out of 0 waits forever.
  if (wait(true, ms <= 0 ? (recvTimeoutMs_ > 0 ? recvTimeoutMs_ : -1) : ms) != WaitResult::ready) return {};
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  int fd = accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
  if (fd < 0) return {};
  auto child = std::make_shared<SocketImpl>(0);
  child->fd_ = fd;
  child->name_ = name_;
  // Must run before the peer is stored, because configure clears remoteSet_ while address_ is
  // still empty.
  child->configure();
  if (len == sizeof peer && peer.sin_family == AF_INET) {
    child->remote_ = peer;
    child->remoteSet_ = true;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    child->address_ = text;
    child->port_ = ntohs(peer.sin_port);
  }
  if (childInterruptRecv_ >= 0) child->parentInterrupt_ = fcntl(childInterruptRecv_, F_DUPFD_CLOEXEC, 0);
  return child;
}

// The time-out applies to each wait, not to the whole call. With readFully_ on and size 10, 4
// bytes followed by a time-out return 4, but 4 bytes followed by an interrupt return 0.
int SocketImpl::read(char* buffer, unsigned size, int ms) {
  if (interrupted_ || fd_ < 0 || buffer == nullptr || size == 0) return 0;
  if (ms <= 0) ms = recvTimeoutMs_ > 0 ? recvTimeoutMs_ : -1;
  unsigned got = 0;
  for (;;) {
    WaitResult w = wait(true, ms);
    if (w == WaitResult::closed) return 0;
    if (w == WaitResult::timeout) return static_cast<int>(got);
    ssize_t n = recv(fd_, buffer + got, size - got, MSG_DONTWAIT);
    if (n > 0) {
      got += static_cast<unsigned>(n);
    } else if (n == 0 || !wouldBlock(errno)) {
      // End of stream or a failure: the bytes already taken from the stream are still the
      // caller's.
      return static_cast<int>(got);
    }
    if (!readFully_ || got >= size || interrupted_) return static_cast<int>(got);
  }
}

// Loops over partial sends until the whole block is out. 0xFFFFFFFF reports a failure or time-out
// even when part of the data has already gone; 0 means nothing was attempted or the socket closed
// during a retry.
unsigned SocketImpl::write(const char* data, unsigned length) {
  if (fd_ < 0 || interrupted_ || length == 0 || data == nullptr) return 0;
  unsigned sent = 0;
  while (sent < length) {
    if (wait(false, sendTimeoutMs_ > 0 ? sendTimeoutMs_ : -1) != WaitResult::ready) return 0xFFFFFFFFu;
    if (!isOpen()) return 0xFFFFFFFFu;
    ssize_t n;
    if (type_ == 0) {
      n = send(fd_, data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    } else {
      n = sendto(fd_, data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT,
                 reinterpret_cast<sockaddr*>(&remote_), sizeof remote_);
    }
    if (n > 0) {
      sent += static_cast<unsigned>(n);
    } else if (n < 0 && !wouldBlock(errno)) {
      return 0xFFFFFFFFu;
    } else if (!isOpen()) {
      return 0;
    }
  }
  return length;
}

void SocketImpl::interrupt() {
  interrupted_ = true;
  if (interruptSend_ >= 0 && !sendSignal(interruptSend_)) {
    logWrite('I', kTag, "interrupt send failed, %d", errno);
  }
}

void SocketImpl::interruptChildren() {
  if (childInterruptSend_ >= 0 && !sendSignal(childInterruptSend_)) {
    logWrite('I', kTag, "interrupt child send failed, %d", errno);
  }
}

// Gives the first IPv4 address the machine's own host name resolves to, or "" when a lookup fails.
// The argument is not used.
std::string DefaultISocketInterface::localIp(std::string) {
  char host[512] = {};
  // One byte is held back because a truncated host name may come without a terminator.
  if (gethostname(host, sizeof host - 1) != 0) return "";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return "";
  std::string result;
  if (found->ai_family == AF_INET && found->ai_addr != nullptr) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
    result = text;
  }
  freeaddrinfo(found);
  return result;
}

std::shared_ptr<ISocket> DefaultISocketInterface::createClient() { return std::make_shared<SocketImpl>(0); }

std::shared_ptr<ISocket> DefaultISocketInterface::createServer() { return std::make_shared<SocketImpl>(1); }

namespace {
// The device interface swaps the default while transports may be making sockets.
struct DefaultFactory {
  std::mutex lock;
  std::shared_ptr<ISocketInterface> factory = std::make_shared<DefaultISocketInterface>();
};
DefaultFactory& defaultFactory() {
  static DefaultFactory* holder = new DefaultFactory;  // never destroyed: used by threads at exit
  return *holder;
}
}  // namespace

void setDefaultSocketInterface(std::shared_ptr<ISocketInterface> factory) {
  if (!factory) factory = std::make_shared<DefaultISocketInterface>();
  DefaultFactory& holder = defaultFactory();
  std::lock_guard<std::mutex> guard(holder.lock);
  // After the swap the parameter holds the old factory, which is released only after the guard has
  // unlocked, so its destructor cannot run under the lock.
  holder.factory.swap(factory);
}

// The returned copy keeps the factory alive for its caller even if another thread replaces it
// meanwhile, and lets sockets be created outside the lock.
std::shared_ptr<ISocketInterface> defaultSocketInterface() {
  DefaultFactory& holder = defaultFactory();
  std::lock_guard<std::mutex> guard(holder.lock);
  return holder.factory;
}

std::shared_ptr<ISocket> createDefaultClientSocket() { return defaultSocketInterface()->createClient(); }
