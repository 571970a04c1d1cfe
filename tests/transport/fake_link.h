// Link-socket calls for tests, standing in for the device link: each link socket is a TCP
// connection to 127.0.0.1:<port> (where the test's server listens). A reader thread hands the
// received bytes to the socket's callback in chunks of random sizes, as the link's receive thread
// would, and reports the end of the connection with an empty delivery.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "net/socket_zrb20.h"

namespace transport_testing {

class FakeLink {
 public:
  // The process's one fake link (the calls are plain functions).
  static FakeLink& instance();
  static LinkSocketCalls calls();

  // From now on every send fails (-5), as a broken link socket's would.
  void failSends(bool on) { failSends_ = on; }
  // Each send waits this long first (a slow link).
  void delaySends(int ms) { sendDelayMs_ = ms; }
  // Delivers the end of the connection (no data) to every open link socket.
  void breakAll();

  int created() const { return created_; }
  int destroyed() const { return destroyed_; }
  int open() const;

 private:
  struct Socket;
  static std::uint32_t create(int port, int role, int priority, void* context,
                              void (*callback)(void*, const std::uint8_t*, int), bool local);
  static int send(std::uint32_t handle, const void* data, int length, int port);
  static void destroy(std::uint32_t handle, int port);

  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<Socket>> sockets_;
  std::uint32_t lastHandle_ = 0;
  std::atomic<bool> failSends_{false};
  std::atomic<int> sendDelayMs_{0};
  std::atomic<int> created_{0};
  std::atomic<int> destroyed_{0};
};

}  // namespace transport_testing
