#include "loader/host_login.h"

#include <array>
#include <cstdint>
#include <exception>
#include <utility>

#include <thrift/TApplicationException.h>
#include <thrift/transport/TSSLSocket.h>
#include <thrift/transport/TTransportException.h>

#include "foundation/app_folders.h"
#include "foundation/clock.h"
#include "foundation/config_store.h"
#include "foundation/log.h"
#include "foundation/properties.h"
#include "foundation/strings.h"
#include "loader/loader_events.h"
#include "loader/loader_steps.h"
#include "loader/session_errors.h"
#include "loader/upgrade_session.h"
#include "thrift/transport/protocol_factory.h"
#include "thrift/transport/tls_socket.h"
#include "thrift/transport/transport_interrupter.h"
#include "zrb20/ZRB20Interface.h"

using apache::thrift::TApplicationException;
using apache::thrift::transport::TSSLException;
using apache::thrift::transport::TTransportException;

namespace {

constexpr const char* kTag = "INSTALL";
constexpr const char* kLoaderVersion = "1.0.5.14";
constexpr const char* kDefaultProtocolVersion = "1.0.0.2";
constexpr int kFallbackServicePort = 60000;
constexpr int kFailedOpenWaitMs = 1000;
// A pass that begins later than this after the first tells the user the host is hard to reach.
constexpr std::int64_t kReportFailureAfterMs = 10000;
constexpr int kMainPortTries = 3;
// The peer's "handshake failure" alert (40).
constexpr int kTlsCodeHandshakeFailure = kTlsCodeAlertBase + 40;

enum class PortOutcome {
  connected,
  skipped,    // no protocol stack for the port: take the next one at once
  failed,     // the open failed: wait before the next port
  cancelled,  // opened, but the session was cancelled meanwhile
};

// One try on one port; `client` is set when connected.
PortOutcome tryPort(ClientSoftwareDownloader& session, const std::string& server, int port,
                    std::shared_ptr<LOGIN::LoginClient>& client) {
  std::shared_ptr<ITransportInterrupter> interrupter;
  std::shared_ptr<apache::thrift::protocol::TProtocol> protocol;
  try {
    protocol = createProtocol(server, port, 0, loginReceiveTimeoutMs(), false, &interrupter);
  } catch (const std::exception& e) {
    // The TLS set-up failed: as good as a port that did not open.
    logWrite('I', kTag, "login port %d: no protocol: %s", port, e.what());
    return PortOutcome::failed;
  }
  if (!protocol || !protocol->getTransport()) return PortOutcome::skipped;
  const auto transport = protocol->getTransport();
  try {
    transport->open();
  } catch (const std::exception& e) {
    logWrite('I', kTag, "login port %d: open failed: %s", port, e.what());
    return PortOutcome::failed;
  }
  if (!transport->isOpen()) {
    logWrite('I', kTag, "login port %d: open failed", port);
    return PortOutcome::failed;
  }
  if (!session.setInterrupter(interrupter)) {
    try {
      transport->close();
    } catch (...) {
      // Closing a connection nobody will use: nothing to do about a failure.
    }
    return PortOutcome::cancelled;
  }
  client = std::make_shared<LOGIN::LoginClient>(protocol);
  return PortOutcome::connected;
}

}  // namespace

int loginReceiveTimeoutMs() {
  const int configured = getPropertyInt("login_timeout", kLoginReceiveTimeoutMs);
  return configured > 0 && configured < kLoginReceiveTimeoutMs ? configured : kLoginReceiveTimeoutMs;
}

std::shared_ptr<LOGIN::LoginClient> connectLoginServer(ClientSoftwareDownloader& session, const std::string& server,
                                                       int port, int fallbackPort) {
  const std::int64_t startMs = getTickMs();
  std::array<int, kMainPortTries + 1> ports{};
  ports.fill(port);
  ports.back() = fallbackPort;
  for (;;) {
    if (getTickMs() - startMs > kReportFailureAfterMs) {
      notifyLoaderEvent(LoaderEvent::connect, WorkState::failed);
    }
    bool anyFailed = false;
    for (const int candidate : ports) {
      if (session.isCancelled()) return nullptr;
      std::shared_ptr<LOGIN::LoginClient> client;
      switch (tryPort(session, server, candidate, client)) {
        case PortOutcome::connected:
          return client;
        case PortOutcome::cancelled:
          return nullptr;
        case PortOutcome::skipped:
          break;
        case PortOutcome::failed:
          anyFailed = true;
          if (session.waitCancelled(kFailedOpenWaitMs)) return nullptr;
          break;
      }
    }
    // A pass in which no port even got as far as an open would otherwise spin.
    if (!anyFailed && session.waitCancelled(kFailedOpenWaitMs)) return nullptr;
  }
}

LOGIN::LoginInfo buildLoginInfo() {
  LOGIN::LoginInfo info;
  info.version = std::string("loader:") + kLoaderVersion;
  info.username = getSystemUserName();
  info.systemName = getZRB20InterfaceVersion();
  info.protocolVersion = getConfigStore().getConfigString("debug", "protocol", kDefaultProtocolVersion, false);
  if (info.protocolVersion.empty()) info.protocolVersion = kDefaultProtocolVersion;
  return info;
}

void fillDeviceInfo(LOGIN::DeviceInfo& out) {
  out.mac = getZRB20Mac();
  out.hardwareVersion = getZRB20HardwareVersion();
  out.softVersion = getZRB20Version();
  out.loaderVersion = getFileVersion(getCurrentExePath());
}

bool checkPositionerSupport(LOGIN::LoginClient* client) {
  if (client == nullptr) return false;
  logWrite('I', kTag, "isSupportPositionerVersion: begin");
  bool supported = false;
  try {
    supported = client->isSupportPositionerVersion();
  } catch (const TSSLException& e) {
    logWrite('I', kTag, "isSupportPositionerVersion TSSLException:%s", e.what());
    throw;
  } catch (const TTransportException& e) {
    // The connection is lost (or the host went silent): not an answer, and no later call on it
    // could be trusted to get its own.
    logWrite('I', kTag, "isSupportPositionerVersion error:%s", e.what());
    throw;
  } catch (const std::exception& e) {
    logWrite('I', kTag, "isSupportPositionerVersion error:%s", e.what());
    supported = false;
  } catch (...) {
    logWrite('I', kTag, "isSupportPositionerVersion other exception occur");
    supported = false;
  }
  logWrite('I', kTag, "isSupportPositionerVersion: end, bRet: %d", supported ? 1 : 0);
  return supported;
}

std::string clientPlatformName(int platform) {
  static const char* const kNames[] = {
      "LOGIN::ClientPlatform::windows", "LOGIN::ClientPlatform::zrb20",     "LOGIN::ClientPlatform::macos",
      "LOGIN::ClientPlatform::kxwindows", "LOGIN::ClientPlatform::kxmacos",
  };
  if (platform >= 0 && platform < static_cast<int>(std::size(kNames))) return kNames[platform];
  return formatToString("LOGIN::ClientPlatform::%d", platform);
}

namespace {

// The TLS failures that mean the host's certificate or handshake is refused, as opposed to a
// broken connection.
bool isTlsTrustFailure(int code) { return code == kTlsCodeVerifyFailed || code == kTlsCodeHandshakeFailure; }

// Steps 6 to 12 of the login: capabilities, version check, boot information. Throws what the RPCs
// throw; false when the version check fails (the error is set).
bool checkVersionAndBoot(ClientSoftwareDownloader& session, LoginResult& result) {
  result.supportsPositioner = checkPositionerSupport(result.client.get());
  setPropertyBool("host_support_positioner", result.supportsPositioner);
  const bool positionerType = isZRB20HwVersion121_16();
  result.supportsNewClient = getPropertyBool("host_support_pcucp", false) ||
                             (result.supportsPositioner && positionerType) ||
                             getPropertyBool("host_support_zrb_pc_byod", false);
  logWrite('I', kTag, "upgrade bIsSupportPositionerVer:%d bSupportNew:%d isPositionerType:%d",
           result.supportsPositioner ? 1 : 0, result.supportsNewClient ? 1 : 0, positionerType ? 1 : 0);
  const LOGIN::ClientPlatform::type platform =
      result.supportsNewClient ? LOGIN::ClientPlatform::kxwindows : LOGIN::ClientPlatform::windows;
  result.loadingInfo.platform = platform;

  const LOGIN::LoginInfo info = buildLoginInfo();
  logWrite('I', kTag, "appversion:[%s] username:[%s] system:[%s], protocol:[%s]", info.version.c_str(),
           info.username.c_str(), info.systemName.c_str(), info.protocolVersion.c_str());
  std::string answer;
  result.client->checkversion(answer, info, true);
  if (answer != info.protocolVersion) {
    // Asked again without `silent`, so the host shows its own notice; that answer decides.
    result.client->checkversion(answer, info, false);
    session.setError(answer < info.protocolVersion ? session_error::kHostTooOld : session_error::kLoaderTooOld);
    return false;
  }

  logWrite('I', kTag, "getbootinfo clientInfo begin .platform:[%d][%s]", static_cast<int>(platform),
           clientPlatformName(platform).c_str());
  result.client->getbootinfo(result.bootInfo, result.loadingInfo);
  logWrite('I', kTag, "getbootinfo clientInfo end .romVersion:[%s] hardwareVersion[%s] bootinfo.error:[%d]",
           result.bootInfo.romVersion.c_str(), result.bootInfo.hardwareVersion.c_str(),
           static_cast<int>(result.bootInfo.error));
  return true;
}

}  // namespace

bool loginStep(ClientSoftwareDownloader& session, LoginResult& result) {
  notifyLoaderEvent(LoaderEvent::connect, WorkState::start);
  const int fallbackPort = loaderSteps().devicePort(kFallbackServicePort);
  result.client = connectLoginServer(session, session.server(), session.port(), fallbackPort);
  if (!result.client) {
    session.setError(session_error::kNoLogin);
    return false;
  }
  session.setErrorQuiet(session_error::kDone);
  notifyLoaderEvent(LoaderEvent::connect, WorkState::sucess);

  result.bootInfo = LOGIN::ClientBootInfo();
  result.loadingInfo = LOGIN::ClientLoadingInfo();
  fillDeviceInfo(result.loadingInfo.deviceInfo);
  result.oldHost = false;

  try {
    if (!checkVersionAndBoot(session, result)) return false;
  } catch (const ZrbSSLException& e) {
    logWrite('I', kTag, "SSL error:%s, %d", e.what(), e.errorCode());
    session.setError(isTlsTrustFailure(e.errorCode()) ? session_error::kTlsFailed : session_error::kRpcFailed);
    return false;
  } catch (const TSSLException& e) {
    // A TLS failure without a code of ours: neither a refused certificate nor a refused handshake.
    logWrite('I', kTag, "SSL error:%s, %d", e.what(), 0);
    session.setError(session_error::kRpcFailed);
    return false;
  } catch (const TApplicationException& e) {
    logWrite('I', kTag, "TApplicationException error:%s, %d", e.what(), static_cast<int>(e.getType()));
    if (e.getType() == TApplicationException::UNKNOWN_METHOD) {
      // The host predates the call: go on as with an old host.
      session.setError(session_error::kHostTooOld);
      result.oldHost = true;
    }
  } catch (const std::exception& e) {
    logWrite('I', kTag, "login error:%s", e.what());
    session.setError(session_error::kRpcFailed);
    return false;
  } catch (...) {
    logWrite('I', kTag, "login error: unknown exception");
    session.setError(session_error::kRpcFailed);
    return false;
  }

  logWrite('I', kTag, "Rom version:[%s]", result.bootInfo.romVersion.c_str());
  if (result.oldHost) {
    // Nothing for the firmware step to decide, and the application comes from the device first.
    result.bootInfo.romVersion.clear();
    result.bootInfo.error = LOGIN::DownloadError::noterror;
    result.bootInfo.source = LOGIN::ClientBootingSource::zrb20;
  }
  return true;
}
