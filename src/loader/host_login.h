// The login step of an upgrade attempt: connection passes over the login ports through the device
// link, the host's capabilities, the version check and the boot information that drives the
// firmware and application steps. Runs on the upgrade worker; a cancel of the session ends it.
#pragma once

#include <memory>
#include <string>

#include "Login.h"

class ClientSoftwareDownloader;

// What the login step leaves for the later steps of the attempt (the firmware step may replace
// the client).
struct LoginResult {
  std::shared_ptr<LOGIN::LoginClient> client;
  LOGIN::ClientLoadingInfo loadingInfo;
  LOGIN::ClientBootInfo bootInfo;
  bool supportsNewClient = false;
  bool supportsPositioner = false;
  bool oldHost = false;
};

// The longest a login connection waits for the host: a read of a Login call (or the TLS handshake)
// that gets nothing for this long fails the call as a lost connection.
inline constexpr int kLoginReceiveTimeoutMs = 10000;
// kLoginReceiveTimeoutMs, or the property "login_timeout" (ms) when that is shorter and above 0:
// the setting may shorten the wait (tests, diagnosis), never lengthen or remove it.
int loginReceiveTimeoutMs();

// Passes over the ports (`port` three times, then `fallbackPort`) until one opens; empty only when
// the session was cancelled. Every failed open (an exception while building the protocol counts as
// one) is followed by a 1000 ms wait that a cancel ends, and so is a pass in which no port had a
// protocol stack to open; passes are unlimited, and each pass that begins more than 10 s after the
// first posts (connect, failed). Times are on foundation::clock().
std::shared_ptr<LOGIN::LoginClient> connectLoginServer(ClientSoftwareDownloader& session,
                                                       const std::string& server, int port, int fallbackPort);
LOGIN::LoginInfo buildLoginInfo();
void fillDeviceInfo(LOGIN::DeviceInfo& out);
// The host's answer to isSupportPositionerVersion; false without a client or when the host refuses
// the call. Transport failures (TLS, a lost or silent connection) are thrown on.
bool checkPositionerSupport(LOGIN::LoginClient* client);
std::string clientPlatformName(int platform);
// The login part of an attempt. False when the attempt fails (the session's error says why).
bool loginStep(ClientSoftwareDownloader& session, LoginResult& result);
