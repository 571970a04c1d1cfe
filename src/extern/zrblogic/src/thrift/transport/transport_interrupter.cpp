/*
 * Ends a blocked call in a protocol stack from another thread while holding only weak references
 * to that stack. Each constructor fills one of the three references and leaves the others empty,
 * so interrupt() can try all three in turn and wakes at most the one target the object was made
 * for.
 */
#include "thrift/transport/transport_interrupter.h"

#include <cerrno>

#include "foundation/log.h"
#include "thrift/transport/loopback_pair.h"
#include "thrift/transport/my_socket_transport.h"
#include "thrift/transport/zrb_ssl_link_transport.h"

namespace {
constexpr const char* kTag = "NHLP";
}

TransportInterrupterImpl::TransportInterrupterImpl(std::weak_ptr<LoopbackPair> interruptPair, int port)
    : interruptPair_(std::move(interruptPair)), port_(port) {
  // Locked only to log the descriptor; -1 stands for a pair that is already gone.
  auto pair = interruptPair_.lock();
  logWrite('I', kTag, "TransportInterrupterImpl port:%d, fd:%d", port_, pair ? pair->end(1) : -1);
}

TransportInterrupterImpl::TransportInterrupterImpl(std::weak_ptr<MySocketTransport> transport, int port)
    : socketTransport_(std::move(transport)), port_(port) {}

TransportInterrupterImpl::TransportInterrupterImpl(std::weak_ptr<ZRBSSLSocketTransport> transport, int port)
    : linkTransport_(std::move(transport)), port_(port) {}

void TransportInterrupterImpl::interrupt() {
  // Each strong reference keeps its target alive (and its descriptors open) until the wake-up is
  // written; a target already gone yields none and is skipped.
  if (auto pair = interruptPair_.lock()) {
    if (!sendWakeUp(pair->end(1), 1)) {
      logWrite('I', kTag, "interrupt failed, port:%d, fd:%d, %d", port_, pair->end(1), errno);
    }
  }
  if (auto transport = linkTransport_.lock()) transport->interrupt();
  if (auto transport = socketTransport_.lock()) {
    // A live transport may hold no socket, and then there is nothing to wake.
    if (transport->socket()) transport->socket()->interrupt();
  }
}
