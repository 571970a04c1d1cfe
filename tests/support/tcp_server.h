// A TCP server on 127.0.0.1 for tests: echoes every connection, or closes each at once.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/loopback_listener.h"

namespace testing_support {

// A TCP server on 127.0.0.1 that echoes every connection, or closes each at once.
class TcpServer {
 public:
  // The acceptor starts last, as it uses listen_ at once; port_ is passed to listenOnLoopback to
  // be filled in.
  explicit TcpServer(bool echo) : echo_(echo) {
    listen_ = listenOnLoopback(8, port_);
    if (listen_ < 0) ADD_FAILURE() << "no listening socket: " << std::strerror(errno);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~TcpServer() {
    stop_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    // Joined first, so that no connection or worker can be added while the lists are walked below.
    acceptor_.join();
    // Shutting down makes a worker's blocked read return, so its join can finish. Closing waits
    // until after the joins, or a descriptor number could be reused while a worker still reads
    // from it.
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    for (std::thread& worker : workers_) worker.join();
    for (int fd : connections_) ::close(fd);
    ::close(listen_);
  }
  int port() const { return port_; }

 private:
  void acceptLoop() {
    for (;;) {
      pollfd watch{listen_, POLLIN, 0};
      // The 100 ms limit means stop_ is looked at regularly even if no connection comes.
      if (::poll(&watch, 1, 100) < 0 || stop_) return;
      if (!(watch.revents & POLLIN)) continue;
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      if (!echo_) {
        ::close(fd);
        continue;
      }
      connections_.push_back(fd);
      // The worker takes the descriptor by value, because connections_ may move its elements as it
      // grows.
      workers_.emplace_back([fd] {
        std::vector<char> buffer(65536);
        for (;;) {
          const ssize_t got = ::read(fd, buffer.data(), buffer.size());
          if (got <= 0) return;
          // One send may take fewer bytes than were read, so the rest is sent before the buffer is
          // filled again.
          for (ssize_t sent = 0; sent < got;) {
            // With MSG_NOSIGNAL a peer that has gone gives an error that ends this worker, not a
            // SIGPIPE that would end the test process.
            const ssize_t wrote = ::send(fd, buffer.data() + sent, static_cast<size_t>(got - sent), MSG_NOSIGNAL);
            if (wrote <= 0) return;
            sent += wrote;
          }
        }
      });
    }
  }

  bool echo_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> workers_;  // touched by the acceptor only until it is joined
  std::vector<int> connections_;
};

}  // namespace testing_support
