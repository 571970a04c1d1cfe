/*
 * Makes, hands out and closes the two ends, with -1 marking an end the pair does not own, and
 * sends wake-up bytes into a given descriptor.
 */
#include "thrift/transport/loopback_pair.h"

#include <sys/socket.h>
#include <unistd.h>

LoopbackPair::~LoopbackPair() {
  for (int& fd : ends_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

bool LoopbackPair::make() {
  // Refused while either end is still owned, since overwriting its number would leak the
  // descriptor.
  if (ends_[0] >= 0 || ends_[1] >= 0) return false;
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_) == 0) return true;
  ends_[0] = ends_[1] = -1;
  return false;
}

int LoopbackPair::release(int index) {
  const int fd = ends_[index];
  ends_[index] = -1;
  return fd;
}

bool sendWakeUp(int fd, std::size_t count) {
  static const char zeros[4] = {0, 0, 0, 0};
  if (fd < 0) return false;
  return send(fd, zeros, count > sizeof zeros ? sizeof zeros : count, MSG_NOSIGNAL | MSG_DONTWAIT) > 0;
}
