// A connected pair of local stream sockets (AF_UNIX: no port another process could reach or race),
// for wake-up signals and for the TLS bytes of a link connection. End 0 and end 1 are equal.
#pragma once

#include <cstddef>

class LoopbackPair {
 public:
  LoopbackPair() = default;
  ~LoopbackPair();  // closes the ends it still owns
  LoopbackPair(const LoopbackPair&) = delete;
  LoopbackPair& operator=(const LoopbackPair&) = delete;

  // Makes the pair (close-on-exec, blocking). False with errno set when it cannot be made.
  bool make();
  // The descriptor of end 0 or 1; -1 when not made or released.
  int end(int index) const { return ends_[index]; }
  // Hands end `index` to a new owner (who closes it); the pair forgets it.
  int release(int index);
  // Aliases end 0's storage, for APIs that take the descriptor by shared pointer.
  int* endStorage(int index) { return &ends_[index]; }

 private:
  int ends_[2] = {-1, -1};
};

// Writes `count` zero bytes (at most 4) on `fd` without blocking and without SIGPIPE. False when
// nothing could be written (errno set); a reader that is not draining can hold up to the socket
// buffer of such signals, which is far beyond any count of interrupts.
bool sendWakeUp(int fd, std::size_t count = 4);
