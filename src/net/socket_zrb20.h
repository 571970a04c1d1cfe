// Sockets whose bytes travel through the device link instead of the PC's network stack: writes go
// straight to the link; received blocks arrive on a device-library thread, are queued, and are
// handed to read() calls waiting on a condition.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/socket.h"

// The link-socket calls a link socket is built on (the device interface's, or a test's).
struct LinkSocketCalls {
  // Opens a link socket; 0 when refused or failed. `callback` then runs on a library thread with
  // (context, data, length) per received block, a length below 1 when the link socket closed.
  std::uint32_t (*create)(int port, int role, int priority, void* context,
                          void (*callback)(void* context, const std::uint8_t* data, int length), bool local);
  // 0 when the block was handed to the link.
  int (*send)(std::uint32_t handle, const void* data, int length, int port);
  void (*destroy)(std::uint32_t handle, int port);
};

// A socket over one link socket. role: 0 = client, 1 = server.
class SocketZRB20Impl : public ISocket {
 public:
  SocketZRB20Impl(int role, LinkSocketCalls calls);
  ~SocketZRB20Impl() override;
  // ... ISocket operations
};
