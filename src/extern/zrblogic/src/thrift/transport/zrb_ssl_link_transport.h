// TLS through the device link. The library's TLS socket talks to one end of a local socket pair;
// a proxy thread moves the bytes from the other end to the link socket (through a send thread),
// and the link's receive callback writes the device's bytes back into it. Two more pairs carry
// wake-ups: one ends the TLS socket's waits, one ends the proxy thread.
//
// One connection per transport: open, use from one thread, close. interrupt() may come from any
// thread at any time, also before open (the open then fails) and while close runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <thrift/transport/TVirtualTransport.h>

#include "net/socket_zrb20.h"

class ZrbSSLSocket;
struct SSLLinkContext;
struct LinkWakeUps;

class ZRBSSLSocketTransport : public apache::thrift::transport::TVirtualTransport<ZRBSSLSocketTransport> {
 public:
  // A client connection to `port` on the device over the device interface's link sockets. Host
  // and priority are not used (the link socket always opens with priority 0).
  ZRBSSLSocketTransport(const std::string& host, int port, int priority);
  // The same over other link-socket calls (a test's).
  ZRBSSLSocketTransport(const std::string& host, int port, int priority, LinkSocketCalls calls);
  ~ZRBSSLSocketTransport() override;  // closes

  // A connection is present (open() succeeded and close() has not run).
  bool isOpen() const override;
  // Makes the pairs, the TLS socket and the link socket and starts the proxy. The TLS handshake
  // runs on the first read or write (failures: ZrbSSLException there). Throws TTransportException
  // NOT_OPEN when a part cannot be made, INTERRUPTED "socket Interrupt before open" after an
  // earlier interrupt(), BAD_ARGS while a connection is present. Nothing stays open on failure.
  void open() override;
  // Sends the TLS close, lets the proxy hand everything already written to the link, then stops
  // the threads and destroys the link socket. The hand-over is bounded by kCloseFlushMs: what a
  // slow link has not taken by then is dropped, so close returns after that bound plus at most one
  // link send in progress. Harmless when not open.
  void close() override;
  // Ends every wait of the connection (TLS read/write: TTransportException INTERRUPTED); before
  // open, makes the next open fail. The connection is dead afterwards; close it.
  void interrupt();

  // Data operations forward to the TLS socket; NOT_OPEN "Cannot close base TTransport." when not open.
  bool peek() override;
  uint32_t read(uint8_t* buf, uint32_t len);
  uint32_t readAll(uint8_t* buf, uint32_t len);
  void write(const uint8_t* buf, uint32_t len);
  const uint8_t* borrow(uint8_t* buf, uint32_t* len);
  void consume(uint32_t len);
  uint32_t readEnd() override { return 0; }
  uint32_t writeEnd() override { return 0; }
  void flush() override {}  // the TLS socket writes through

  int port() const { return port_; }
  // Milliseconds a TLS read (and the handshake) may wait for the peer before it fails with
  // TTransportException TIMED_OUT; 0 (the default) waits without limit. Takes effect at open().
  void setRecvTimeout(int ms) { recvTimeoutMs_ = ms > 0 ? ms : 0; }

  // How long a received block may wait for room in the local pair before the connection is
  // interrupted (the TLS side is not reading; nothing received later is delivered, so reads end
  // INTERRUPTED; the same at once when the link stops, LinkSocketCalls::stopping), and how long
  // close waits for written bytes to be handed to the link.
  // Milliseconds of the process clock.
  static constexpr int kDeliverBoundMs = 10000;
  static constexpr int kCloseFlushMs = 3000;

 private:
  ZrbSSLSocket& tls();

  const int port_;
  const LinkSocketCalls calls_;
  std::unique_ptr<SSLLinkContext> context_;  // owning thread only
  std::mutex mutex_;                          // guards wakeUps_ and interruptBeforeOpen_ decisions
  std::shared_ptr<LinkWakeUps> wakeUps_;      // present while a connection is
  std::atomic<bool> closed_{false};
  std::atomic<bool> interrupted_{false};
  std::atomic<bool> interruptBeforeOpen_{false};
  int recvTimeoutMs_ = 0;
};
