// The socket factory whose sockets go through the device link; installed as the default factory
// by initZRB20 when "use_zrb20" is set.
#pragma once

#include <memory>
#include <string>

#include "net/socket.h"
#include "net/socket_zrb20.h"

// The link-socket calls of the device interface.
const LinkSocketCalls& zrb20LinkSocketCalls();

class ZRB20SocketInterface : public ISocketInterface {
 public:
  // The device's IP address; "" when no device is up.
  std::string localIp(std::string unused) override;
  std::shared_ptr<ISocket> createClient() override;
  std::shared_ptr<ISocket> createServer() override;
};
