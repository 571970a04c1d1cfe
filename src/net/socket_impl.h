// POSIX TCP/UDP sockets (IPv4) behind ISocket, and the factory that makes them.
//
// Every blocking wait also watches an interrupt socket pair, so another thread can cut it short.
// Descriptors are close-on-exec; "none" is -1. SIGPIPE is ignored process-wide once the first
// descriptor is made, and sends carry MSG_NOSIGNAL, so a reset peer is an error result, not death.
#pragma once

#include <atomic>
#include <netinet/in.h>

#include "net/socket.h"

class SocketImpl : public ISocket {
 public:
  // `type`: 0 = TCP, 1 = UDP.
  explicit SocketImpl(int type);
  ~SocketImpl() override;
  SocketImpl(const SocketImpl&) = delete;
  SocketImpl& operator=(const SocketImpl&) = delete;

  int type() override { return type_; }
  bool isOpen() override;
  bool open() override;
  bool listen() override;
  std::shared_ptr<ISocket> accept(int ms) override;
  void close() override { interrupt(); }
  void setName(std::string name) override { name_ = std::move(name); }
  void setLocalAddress(std::string ip, int port) override;
  void setAddress(std::string ip, int port) override;
  void setReadFully(bool on) override { readFully_ = on; }
  int read(char* buffer, unsigned size, int ms) override;
  unsigned write(const char* data, unsigned length) override;
  void setInterruptChildren(bool on) override { interruptChildrenOn_ = on; }
  void setRecvTimeout(int ms) override { recvTimeoutMs_ = ms; }
  void setSendTimeout(int ms) override { sendTimeoutMs_ = ms; }
  void interrupt() override;
  void interruptChildren() override;
  int localPort() override { return localPort_; }
  int port() override { return port_; }
  std::string address() override { return address_; }
  bool waitReadable(int ms) override;

 private:
  enum class WaitResult { ready = 0, timeout = 1, closed = 2 };
  WaitResult wait(bool forRead, int ms);
  bool makeDescriptor();
  void configure();

  int type_;
  int backlog_ = 1;
  int fd_ = -1;
  int localPort_ = 0;
  std::string localAddress_;
  int port_ = 0;
  std::string address_;
  std::string name_;
  sockaddr_in remote_{};
  bool remoteSet_ = false;
  int interruptSend_ = -1;
  int interruptRecv_ = -1;
  int childInterruptSend_ = -1;
  int childInterruptRecv_ = -1;
  // An accepted socket's own copy of the listener's child-interrupt end (so it outlives the
  // listener); -1 otherwise.
  int parentInterrupt_ = -1;
  int recvTimeoutMs_ = 0;
  int sendTimeoutMs_ = 0;
  bool readFully_ = false;
  std::atomic<bool> interrupted_{false};
  bool interruptChildrenOn_ = false;
};

class DefaultISocketInterface : public ISocketInterface {
 public:
  std::string localIp(std::string unused) override;
  // A TCP SocketImpl.
  std::shared_ptr<ISocket> createClient() override;
  // A UDP SocketImpl.
  std::shared_ptr<ISocket> createServer() override;
};
