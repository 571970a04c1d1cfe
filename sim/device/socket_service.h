// The device's sockets: SOCKOPEN connects to a TCP port on 127.0.0.1 (the requested port, or an
// override for the socket type and port), SOCKDATA is carried both ways, the TCP peer's end or
// error goes to the host as the SOCK event, SOCKCLOSE closes. While the link to the host has a
// backlog, TCP is not read, so back-pressure reaches the TCP peer.
//
// Commands:
//   sockmap  type port tcp_port   sockets of `type` to `port` go to `tcp_port` (0 removes it)
//   sockets                       {open: [{handle, port, kind, tcp_port}]}
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include <json/value.h>

#include "control.h"
#include "event_loop.h"
#include "link_service.h"

namespace zsim {

class SocketService {
 public:
  // `backlog` gives the reports waiting for the host on the link.
  SocketService(EventLoop& loop, LinkService& service, std::function<std::size_t()> backlog);
  ~SocketService();
  SocketService(const SocketService&) = delete;
  SocketService& operator=(const SocketService&) = delete;

  void addCommands(ControlServer& control);

  static constexpr int kConnectMs = 2000;
  // TCP is read only while fewer reports than this wait for the host.
  static constexpr std::size_t kMaxBacklog = 256;
  static constexpr std::size_t kReadChunk = 16000;
  // Bytes from the host waiting for a slow TCP peer, at most; beyond, the socket is ended.
  static constexpr std::size_t kMaxPendingOut = 64 * 1024 * 1024;

 private:
  struct Socket {
    int fd = -1;
    std::uint32_t port = 0, kind = 0, tcpPort = 0;
    bool connected = false;
    bool reading = true;
    Bytes out;  // to the TCP peer
    std::size_t outOffset = 0;
    EventLoop::TimerId timer = 0;
    Message request;  // the open, answered once connected
  };

  bool onMessage(const Message& message);
  void open(const Message& message);
  void onSocket(std::uint32_t handle, short revents);
  void answerOpen(std::uint32_t handle, std::uint32_t error);
  void readTcp(std::uint32_t handle);
  void flush(std::uint32_t handle);
  void updateEvents(std::uint32_t handle);
  // Ends a socket from the device's side: the SOCK event with `error`, then it is closed.
  void end(std::uint32_t handle, std::uint32_t error);
  void close(std::uint32_t handle);

  EventLoop& loop_;
  LinkService& service_;
  std::function<std::size_t()> backlog_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> overrides_;  // (type, port) -> tcp
  std::map<std::uint32_t, Socket> sockets_;
  std::uint32_t nextHandle_ = 0x100;
};

}  // namespace zsim
