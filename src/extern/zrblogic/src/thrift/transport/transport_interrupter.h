// Interrupters: handed out with each protocol stack, they end a call that is blocked in that
// stack from another thread, without owning the stack. An interrupter may outlive its stack; it
// then does nothing.
#pragma once

#include <memory>

class LoopbackPair;
class MySocketTransport;
class ZRBSSLSocketTransport;

class ITransportInterrupter {
 public:
  virtual ~ITransportInterrupter() = default;
  // Wakes whatever the stack is blocked in: the call fails (plain: END_OF_FILE "No more data to
  // read."; TLS: INTERRUPTED "Interrupted"), and so does every later call on that stack. Any
  // thread, any number of times, before, during or after the call. Never throws.
  // Its reference may become a link transport's last: the calling thread then runs that close.
  virtual void interrupt() = 0;
};

class TransportInterrupterImpl : public ITransportInterrupter {
 public:
  // TLS over TCP: the stack's interrupt pair (the TLS socket listens on end 0; one byte on end 1
  // wakes it). The stack owns the pair; dropping the interrupter neither closes nor signals it.
  TransportInterrupterImpl(std::weak_ptr<LoopbackPair> interruptPair, int port);
  // Plain stack: interrupts the transport's socket.
  TransportInterrupterImpl(std::weak_ptr<MySocketTransport> transport, int port);
  // TLS over the device link: the transport's own interrupt (also before it is opened).
  TransportInterrupterImpl(std::weak_ptr<ZRBSSLSocketTransport> transport, int port);

  void interrupt() override;

 private:
  std::weak_ptr<LoopbackPair> interruptPair_;
  std::weak_ptr<ZRBSSLSocketTransport> linkTransport_;
  std::weak_ptr<MySocketTransport> socketTransport_;
  int port_;
};
