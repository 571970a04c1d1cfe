// A TCP server on 127.0.0.1 for tests: sends every connection the bytes it was given, then holds
// it open without answering, until it goes.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace testing_support {

// One thread does all the serving: it polls the listener and a pipe, and the destructor ends it
// through the pipe.
class SilentServer {
 public:
  explicit SilentServer(std::string greeting = "") : greeting_(std::move(greeting)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port stays 0, so the system picks a free one; getsockname reads it back for port().
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener_, 8), 0);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    EXPECT_EQ(pipe2(stop_, O_CLOEXEC), 0);
    // Started last, once the listener and the pipe it polls are set up.
    thread_ = std::thread([this] {
      std::vector<int> held;
      for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        poll(fds, 2, -1);
        // Looked at before accepting, so a stop wins over a connection that arrives at the same
        // time.
        if (fds[1].revents != 0) break;
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        if (!greeting_.empty()) (void)!::write(fd, greeting_.data(), greeting_.size());
        held.push_back(fd);
      }
      // The thread alone owns the accepted connections, so it closes them itself.
      for (int fd : held) ::close(fd);
    });
  }
  ~SilentServer() {
    (void)!::write(stop_[1], "x", 1);
    // The poll has no time-out, so the byte written above is what wakes it; the descriptors may be
    // closed only after the thread has left them.
    thread_.join();
    ::close(listener_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  int port() const { return port_; }

 private:
  std::string greeting_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
};

}  // namespace testing_support
