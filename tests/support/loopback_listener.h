// Sockets on 127.0.0.1 at a port the system picks, for test and bench peers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

// A socket of `type` (SOCK_STREAM, SOCK_DGRAM) bound to a free loopback port, not listening: a
// stream port nobody answers on, or a datagram receiver. The descriptor (close-on-exec) with its
// port in `port`; -1 when it could not be made.
inline int bindOnLoopback(int type, int& port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

// The listening TCP descriptor with its port in `port`; -1 when it could not be made.
inline int listenOnLoopback(int backlog, int& port) {
  const int fd = bindOnLoopback(SOCK_STREAM, port);
  if (fd >= 0 && ::listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace testing_support
