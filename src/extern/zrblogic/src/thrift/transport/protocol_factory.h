// The RPC protocol stacks: Thrift's binary protocol, with every reply checked against its call
// (reply_check.h), over a 512/512-byte buffered transport over one of three byte
// transports, chosen by the properties "host_tls" and "use_zrb20" (read at every call, default
// false):
//   host_tls off                -> MySocketTransport (TCP, or the device link when the default
//                                  socket factory is the link's or `useLinkSocket`)
//   host_tls on, use_zrb20 off  -> TLS over TCP to host:port (host name or address verified)
//   host_tls on, use_zrb20 on   -> ZRBSSLSocketTransport (TLS over the device link to `port`)
// None of them is opened: the caller opens the protocol's transport and checks isOpen(). The
// protocol refuses strings and containers above kRpcSizeLimit (TProtocolException SIZE_LIMIT), so
// no peer makes us allocate what it asks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <thrift/protocol/TProtocol.h>

#include "thrift/transport/transport_interrupter.h"
#include "thrift/transport/zrb_ssl_link_transport.h"

inline constexpr std::uint32_t kRpcBufferBytes = 512;
// Above the 2 MiB download slices and the largest manifest.
inline constexpr std::int32_t kRpcSizeLimit = 8 * 1024 * 1024;
inline constexpr int kTlsConnectTimeoutMs = 1000;

// The stack for host:port as described above. `recvTimeoutMs` (0: none) bounds every wait for the
// peer on each stack: a plain read that gets nothing in that time returns 0 (the call fails "No
// more data to read."), a TLS read or handshake fails TTransportException TIMED_OUT.
// `useLinkSocket` applies to the plain stack only; `priority` to the plain one's socket.
// When `interrupterOut` is not null it receives (replacing what it held) an interrupter for the
// stack. Empty when the TLS-over-TCP stack's interrupt pair cannot be made; a TLS factory that
// cannot be made throws its exception.
std::shared_ptr<apache::thrift::protocol::TProtocol> createProtocol(
    const std::string& host, int port, int priority, int recvTimeoutMs, bool useLinkSocket,
    std::shared_ptr<ITransportInterrupter>* interrupterOut);

// Always the plain stack, whatever "host_tls" says (the device's own controller service).
std::shared_ptr<apache::thrift::protocol::TProtocol> createPlainProtocol(
    const std::string& host, int port, int priority, int recvTimeoutMs, bool useLinkSocket,
    std::shared_ptr<ITransportInterrupter>* interrupterOut);

// A bare, unopened TLS-over-link transport to `port` (for TLS byte streams); `timeoutMs` is not
// used. `interrupterOut` as above.
std::shared_ptr<ZRBSSLSocketTransport> createTlsLinkTransport(int port, int priority, int timeoutMs,
                                                              std::shared_ptr<ITransportInterrupter>* interrupterOut);
