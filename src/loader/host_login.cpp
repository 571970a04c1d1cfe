#include "loader/host_login.h"

#include "loader/session_errors.h"
#include "loader/upgrade_session.h"

// Placeholder until the login module lands.
std::shared_ptr<LOGIN::LoginClient> connectLoginServer(ClientSoftwareDownloader&, const std::string&, int, int) {
  return nullptr;
}
LOGIN::LoginInfo buildLoginInfo() { return {}; }
void fillDeviceInfo(LOGIN::DeviceInfo&) {}
bool checkPositionerSupport(LOGIN::LoginClient*) { return false; }
std::string clientPlatformName(int) { return {}; }
bool loginStep(ClientSoftwareDownloader& session, LoginResult&) {
  session.setError(session_error::kReserved14);
  return false;
}
