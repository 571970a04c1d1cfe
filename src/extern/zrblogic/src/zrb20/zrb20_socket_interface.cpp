/*
 * Hands out client and server sockets that share one table of device link calls, and gives the
 * device's IP address as the local one.
 */
#include "zrb20/zrb20_socket_interface.h"

#include "gadget/gbase.h"
#include "zrb20/ZRB20Interface.h"

const LinkSocketCalls& zrb20LinkSocketCalls() {
  static const LinkSocketCalls calls{zrb20Create, zrb20Send, zrb20Destroy, [] { return gbase_stopping() != 0; }};
  return calls;
}

std::string ZRB20SocketInterface::localIp(std::string /*unused*/) { return getZRB20DevIp(); }

std::shared_ptr<ISocket> ZRB20SocketInterface::createClient() {
  return std::make_shared<SocketZRB20Impl>(0, zrb20LinkSocketCalls());
}

std::shared_ptr<ISocket> ZRB20SocketInterface::createServer() {
  // The 1 here against createClient's 0 is the only difference between the two.
  return std::make_shared<SocketZRB20Impl>(1, zrb20LinkSocketCalls());
}
