// Sockets whose bytes travel through the device link instead of the PC's network stack: writes go
// straight to the link; received blocks arrive on a device-library thread, are queued, and are
// handed to read() calls waiting on a condition.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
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
  // True once the link is stopping; a receive callback that waits for room gives up then, since
  // the link's stop waits for it. Null: never.
  bool (*stopping)();
};

// A socket over one link socket. role: 0 = client, 1 = server.
//
// The receive callback's context is a process-wide id, not this object's address: a block that
// arrives after close() or after destruction is dropped and logged, never delivered to freed
// memory. Thread-safe for one reader and one writer plus any number of interrupt()/close() callers.
class SocketZRB20Impl : public ISocket {
 public:
  SocketZRB20Impl(int role, LinkSocketCalls calls);
  // A link socket still open here is closed (and logged as not closed by its owner).
  ~SocketZRB20Impl() override;
  SocketZRB20Impl(const SocketZRB20Impl&) = delete;
  SocketZRB20Impl& operator=(const SocketZRB20Impl&) = delete;

  // The role given at construction.
  int type() override { return role_; }
  // A link socket is open and the socket was neither interrupted nor closed.
  bool isOpen() override;
  // Opens the link socket to port() (set by setAddress); the local kind when address() is exactly
  // "127.0.0.1". False when one is already open or the link refuses. After close() it may open
  // again, but the socket stays interrupted: it reads nothing and isOpen() is false.
  bool open() override;
  bool listen() override { return false; }
  std::shared_ptr<ISocket> accept(int) override { return nullptr; }
  // Interrupts waiting readers, then closes the link socket; waits for a write in progress.
  void close() override;
  void setName(std::string) override {}
  void setLocalAddress(std::string ip, int port) override;
  // `port` is the link port of every link call.
  void setAddress(std::string ip, int port) override;
  void setReadFully(bool on) override { readFully_ = on; }
  // Waits up to `ms` (below 1: the receive time-out; 0 there means no limit) for queued bytes and
  // takes at most `size`. 0 at end of stream, on interrupt or time-out (logged). With readFully
  // on, every further wait is again up to `ms`, and bytes already taken when a wait times out,
  // is interrupted or meets the end of stream are not reported: the result is 0, which callers
  // treat as end of stream.
  int read(char* buffer, unsigned size, int ms) override;
  // `length` when the whole block was handed to the link; 0 when not open (logged), on a link
  // failure (the socket stays open) or for a length of 0.
  unsigned write(const char* data, unsigned length) override;
  void setInterruptChildren(bool) override {}
  void setRecvTimeout(int ms) override { recvTimeoutMs_ = ms; }
  // Writes do not wait.
  void setSendTimeout(int) override {}
  // Thread-safe: every waiting reader returns 0; the socket stays unusable.
  void interrupt() override;
  void interruptChildren() override {}
  // Handed to the link when the socket opens.
  void setPriority(int priority) override { priority_ = priority; }
  int localPort() override { return localPort_; }
  int port() override { return port_; }
  std::string address() override { return address_; }
  // True when bytes or the end of stream are queued within `ms` (below 1: no limit, also for 0);
  // false on time-out, interrupt or when not open.
  bool waitReadable(int ms) override;

  struct ReceiveState;  // shared with the receive callback through the id registry

 private:
  enum class WaitResult { ready = 0, timeout = 1, closed = 2 };
  WaitResult waitLocked(std::unique_lock<std::mutex>& lock, int ms);

  const int role_;
  const LinkSocketCalls calls_;
  std::shared_ptr<ReceiveState> state_;
  std::uint64_t id_;  // the callback context
  std::mutex handleLock_;  // guards handle_ changes, the cookie and opening_; held across send/destroy
  std::atomic<std::uint32_t> handle_{0};
  bool opening_ = false;  // a create is in progress outside the lock
  bool closedWhileOpening_ = false;  // close() came during that create
  int localPort_ = 0;
  std::string localAddress_;
  int port_ = 0;
  std::string address_;
  bool readFully_ = false;
  int priority_ = 0;
  int recvTimeoutMs_ = 0;
};
