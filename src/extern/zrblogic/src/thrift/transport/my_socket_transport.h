// The Thrift transport over one of our sockets (ISocket): TCP, or a socket over the device link.
// Used by one thread at a time; only the socket's interrupt() may come from another thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <thrift/transport/TVirtualTransport.h>

#include "net/socket.h"

class MySocketTransport : public apache::thrift::transport::TVirtualTransport<MySocketTransport> {
 public:
  // A client socket to host:port: over the device link when `useLinkSocket`, otherwise from the
  // default socket factory (which is the device link's once the device interface installed it).
  MySocketTransport(const std::string& host, int port, int priority, bool useLinkSocket);
  // Over a client socket the caller made; it is given the priority and the address.
  MySocketTransport(std::shared_ptr<ISocket> socket, const std::string& host, int port, int priority);
  ~MySocketTransport() override;  // closes the socket

  bool isOpen() const override;
  bool peek() override { return true; }
  // Connects. Throws TTransportException NOT_OPEN "socket()..." when the socket will not open.
  void open() override;
  void close() override;
  uint32_t readEnd() override { return 0; }
  uint32_t writeEnd() override { return 0; }
  void flush() override {}  // the socket writes through

  // Up to `len` bytes, waiting as the time-out set below says. 0 on time-out, end of stream,
  // interrupt or error (so the library's readAll fails "No more data to read."). Throws NOT_OPEN
  // "Called read on non-open socket" when not open.
  uint32_t read(uint8_t* buf, uint32_t len);
  // All or nothing: throws TTransportException UNKNOWN "Called write failed!" when the socket took
  // fewer bytes (some may have left), NOT_OPEN "Called write on non-open socket" when not open.
  void write(const uint8_t* buf, uint32_t len);
  const uint8_t* borrow(uint8_t*, uint32_t*) { return nullptr; }

  // Time-out of each socket read in ms; 0 (the default) means the socket's own time-out.
  void setRecvTimeout(int ms) { recvTimeoutMs_ = ms; }
  int port() const { return port_; }
  // The socket (never empty for a transport made by the constructors above).
  const std::shared_ptr<ISocket>& socket() const { return socket_; }

 private:
  int port_;
  std::atomic<int> recvTimeoutMs_{0};
  const std::shared_ptr<ISocket> socket_;
};
