/*
 * Accepts loopback connections, runs serve for each on its own thread and winds them all down on
 * stop. The accept thread adds connections to the list and reaps finished ones; connection threads
 * take mutex_ for pauses, holds and call counts. stopped_ is the shared signal: set once under
 * mutex_, it ends the accept loop, the pauses and the holds. A connection's socket is closed only
 * after its thread is joined.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace hsim {

LoopbackServer::~LoopbackServer() { stop(); }

std::string LoopbackServer::start() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Built before the close, which could overwrite errno.
    const std::string problem = service_ + " server: cannot listen: " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return problem;
  }
  listenFd_ = fd;
  port_ = ntohs(address.sin_port);
  acceptThread_ = std::thread([this] { acceptLoop(); });
  return {};
}

void LoopbackServer::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    // Shutdown wakes a blocked read but keeps the descriptor number taken, so the thread cannot
    // end up using a reused one.
    for (auto& connection : connections_) ::shutdown(connection->fd, SHUT_RDWR);
  }
  stopping_.notify_all();
  if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);  // ends the pending accept
  if (acceptThread_.joinable()) acceptThread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
  // No new connection can appear now.
  for (auto& connection : connections_) {
    // Joined without mutex_, which a connection thread may need in order to finish.
    if (connection->thread.joinable()) connection->thread.join();
    ::close(connection->fd);
  }
  connections_.clear();
}

void LoopbackServer::acceptLoop() {
  pthread_setname_np(pthread_self(), "hsim-accept");
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard<std::mutex> lock(mutex_);
    // A connection accepted while stop was running missed its shutdown pass, so it is closed here
    // instead of being started.
    if (stopped_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::fprintf(stderr, "host-sim: %s server: accept failed: %s\n", service_.c_str(), std::strerror(errno));
      return;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Finished connections are reaped only here and in stop, so their sockets stay open until the
    // next accept.
    reapFinished();
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    Connection& started = *connection;
    connections_.push_back(std::move(connection));
    started.thread = std::thread([this, &started] {
      pthread_setname_np(pthread_self(), "hsim-conn");
      serve(started.fd);
      // Set last, so reapFinished can join this thread while mutex_ is held without waiting for
      // one that needs it.
      started.done = true;
    });
  }
}

void LoopbackServer::reapFinished() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if ((*it)->done.load()) {
      (*it)->thread.join();
      ::close((*it)->fd);
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

bool LoopbackServer::pause(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopped_; });
  return !stopped_;
}

void LoopbackServer::hold(int fd, const std::function<void()>& onFirstBytes) {
  // An empty function counts as already told, so tell never calls it.
  bool told = !onFirstBytes;
  auto tell = [&] {
    if (!told) onFirstBytes();
    told = true;
  };
  char discard[4096];
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopped_) break;
    }
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, 100);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      if (::recv(fd, discard, sizeof discard, MSG_DONTWAIT) <= 0) break;
      tell();
    }
  }
  tell();
}

bool LoopbackServer::stopping() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

std::pair<int, int> LoopbackServer::countCall(const std::string& method) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts the method first, then the total: calls of a, b, a give {1, 1}, {1, 2}, {2, 3}.
  const int call = ++calls_[method];
  return {call, ++calls_["*"]};
}

}  // namespace hsim
