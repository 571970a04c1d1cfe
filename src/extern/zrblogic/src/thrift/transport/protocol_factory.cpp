/*
 * Assembles RPC stacks from the bottom up: a byte transport, a small buffer, the binary protocol
 * and the reply check. createProtocol picks the byte transport from two properties, while
 * createTlsLinkTransport returns a bare one with no protocol on it. An interrupter is built from a
 * weak pointer, so the stack's lifetime rests with whoever holds the protocol.
 */
#include "thrift/transport/protocol_factory.h"

#include <cerrno>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "foundation/log.h"
#include "foundation/properties.h"
#include "thrift/transport/loopback_pair.h"
#include "thrift/transport/my_socket_transport.h"
#include "thrift/transport/reply_check.h"
#include "thrift/transport/tls_socket.h"

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TProtocol;
using apache::thrift::transport::TBufferedTransport;
using apache::thrift::transport::TTransport;

namespace {

constexpr const char* kTag = "NHLP";

// Every client gets its replies checked against its calls: without the check a generated client
// skips a reply of another method and reads whatever follows as its result.
std::shared_ptr<TProtocol> protocolOver(std::shared_ptr<TTransport> transport) {
  auto buffered = std::make_shared<TBufferedTransport>(std::move(transport), kRpcBufferBytes, kRpcBufferBytes);
  // The last two arguments are strict read and strict write: our messages carry the version word,
  // while a reply without one is still accepted. The reply check must be outermost, because the
  // client has to call it rather than the binary protocol.
  return rpc::withReplyCheck(
      std::make_shared<TBinaryProtocol>(buffered, kRpcSizeLimit, kRpcSizeLimit, false, true));
}

void store(std::shared_ptr<ITransportInterrupter>* out, std::shared_ptr<ITransportInterrupter> interrupter) {
  // With a null `out` the new interrupter is simply dropped, so the builders need no test of their
  // own.
  if (out != nullptr) *out = std::move(interrupter);
}

std::shared_ptr<TProtocol> tlsOverLink(const std::string& host, int port, int priority, int recvTimeoutMs,
                                       std::shared_ptr<ITransportInterrupter>* interrupterOut) {
  auto transport = std::make_shared<ZRBSSLSocketTransport>(host, port, priority);
  transport->setRecvTimeout(recvTimeoutMs);
  store(interrupterOut, std::make_shared<TransportInterrupterImpl>(std::weak_ptr<ZRBSSLSocketTransport>(transport), port));
  return protocolOver(transport);
}

std::shared_ptr<TProtocol> tlsOverTcp(const std::string& host, int port, int recvTimeoutMs,
                                      std::shared_ptr<ITransportInterrupter>* interrupterOut) {
  auto factory = getTlsSocketFactory();
  if (!factory) return {};
  // The stack owns its interrupt pair through the TLS socket's listener, so the descriptors live
  // exactly as long as the stack; the interrupter only refers to them.
  auto pair = std::make_shared<LoopbackPair>();
  // Made before the socket, which takes end 0 as its listener when it is created.
  if (!pair->make()) {
    logWrite('I', kTag, "interrupt socketpair failed! %d", errno);
    return {};
  }
  // This shared pointer reads as the address of end 0 but shares ownership of the whole pair.
  // Whoever holds the listener therefore keeps both ends open, and the last holder to go closes
  // them.
  std::shared_ptr<THRIFT_SOCKET> listener(pair, pair->endStorage(0));
  auto socket = factory->createSocket(host, port, listener);
  if (!socket) return {};
  // Bounds the TCP connect alone, to 1000 ms; waits after it follow the receive time-out.
  socket->setConnTimeout(kTlsConnectTimeoutMs);
  // Also bounds the handshake's wait for the host.
  if (recvTimeoutMs > 0) socket->setRecvTimeout(recvTimeoutMs);
  // Refers to the pair and not to the socket, because the wake-up goes in through a pair end. Once
  // the listener's last owner is gone the weak pointer can no longer be locked.
  store(interrupterOut, std::make_shared<TransportInterrupterImpl>(std::weak_ptr<LoopbackPair>(pair), port));
  return protocolOver(socket);
}

}  // namespace

std::shared_ptr<TProtocol> createPlainProtocol(const std::string& host, int port, int priority, int recvTimeoutMs,
                                               bool useLinkSocket,
                                               std::shared_ptr<ITransportInterrupter>* interrupterOut) {
  auto transport = std::make_shared<MySocketTransport>(host, port, priority, useLinkSocket);
  transport->setRecvTimeout(recvTimeoutMs);
  store(interrupterOut, std::make_shared<TransportInterrupterImpl>(std::weak_ptr<MySocketTransport>(transport), port));
  return protocolOver(transport);
}

std::shared_ptr<TProtocol> createProtocol(const std::string& host, int port, int priority, int recvTimeoutMs,
                                          bool useLinkSocket, std::shared_ptr<ITransportInterrupter>* interrupterOut) {
  // Tested first, so "use_zrb20" has no effect while "host_tls" is off; the plain stack then goes
  // by `useLinkSocket`.
  if (!getPropertyBool("host_tls", false)) {
    return createPlainProtocol(host, port, priority, recvTimeoutMs, useLinkSocket, interrupterOut);
  }
  if (getPropertyBool("use_zrb20", false)) return tlsOverLink(host, port, priority, recvTimeoutMs, interrupterOut);
  return tlsOverTcp(host, port, recvTimeoutMs, interrupterOut);
}

std::shared_ptr<ZRBSSLSocketTransport> createTlsLinkTransport(int port, int priority, int,
                                                              std::shared_ptr<ITransportInterrupter>* interrupterOut) {
  // The link connection is addressed by port, hence the empty host. A caller that wants a receive
  // time-out has to set it on the returned transport.
  auto transport = std::make_shared<ZRBSSLSocketTransport>(std::string(), port, priority);
  store(interrupterOut, std::make_shared<TransportInterrupterImpl>(std::weak_ptr<ZRBSSLSocketTransport>(transport), port));
  return transport;
}
