// The transports' ties to the device interface's link sockets.
#include "net/socket_zrb20.h"
#include "thrift/transport/my_socket_transport.h"
#include "thrift/transport/zrb_ssl_link_transport.h"
#include "zrb20/zrb20_socket_interface.h"

// Delegates to the constructor that takes a ready socket, so both kinds of socket get their
// priority and address in the same way.
MySocketTransport::MySocketTransport(const std::string& host, int port, int priority, bool useLinkSocket)
    : MySocketTransport(useLinkSocket ? std::make_shared<SocketZRB20Impl>(0, zrb20LinkSocketCalls())
                                      : createDefaultClientSocket(),
                        host, port, priority) {}

// Only supplies the link's socket calls; the longer constructor does the rest of the set-up.
ZRBSSLSocketTransport::ZRBSSLSocketTransport(const std::string& host, int port, int priority)
    : ZRBSSLSocketTransport(host, port, priority, zrb20LinkSocketCalls()) {}
