// The login step against the host simulator: the connection passes over the login ports (on the
// injected clock where they wait), through the device simulator's link as the product runs it, the
// version check, the host's capabilities, the boot information request and how the RPC layer's
// failures (TLS, unknown methods, broken connections) become session errors.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/app_folders.h"
#include "foundation/files.h"
#include "foundation/paths.h"
#include "foundation/properties.h"
#include "loader/host_login.h"
#include "loader/loader_events.h"
#include "loader/loader_steps.h"
#include "loader/session_errors.h"
#include "loader/upgrade_session.h"
#include "support/fake_clock.h"
#include "support/host_sim.h"
#include "support/log_capture.h"
#include "support/scoped_home.h"
#include "transport/tls_server.h"
#include "zrb20/zrb20_fixture.h"

namespace {

using namespace std::chrono_literals;
using testing_support::HostSim;
using testing_support::ScopedFakeClock;

// Runs `call` on its own thread and waits for it, generously: a hang becomes a failure.
template <typename Result>
Result finish(std::future<Result>& pending) {
  if (pending.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "login still running";
    std::abort();  // a blocked thread cannot be recovered
  }
  return pending.get();
}

// A loopback port that refuses connections (bound, not listening) until listen() is called.
class HeldPort {
 public:
  HeldPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no loopback port";
    }
    port_ = ntohs(address.sin_port);
  }
  ~HeldPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;

  int port() const { return port_; }
  void listen() { ASSERT_EQ(::listen(fd_, 8), 0); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The loader events as the user interface gets them, with the process clock's time of each.
class TimedEvents {
 public:
  struct Seen {
    int event;
    int state;
    std::int64_t atMs;
    bool operator==(const Seen&) const = default;
  };

  TimedEvents() {
    setLoaderEventListener([this](LoaderEvent event, WorkState state) {
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back({static_cast<int>(event), static_cast<int>(state), foundation::clock().nowMs()});
    });
  }
  ~TimedEvents() { setLoaderEventListener(nullptr); }

  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  std::vector<std::pair<int, int>> pairs() {
    std::vector<std::pair<int, int>> out;
    for (const Seen& s : seen()) out.emplace_back(s.event, s.state);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

constexpr int kConnect = static_cast<int>(LoaderEvent::connect);
constexpr int kStart = static_cast<int>(WorkState::start);
constexpr int kSuccess = static_cast<int>(WorkState::sucess);
constexpr int kFailed = static_cast<int>(WorkState::failed);

std::string systemUser() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr ? entry->pw_name : "";
}

Json::Value answers(const char* checkversion, bool positioner = false) {
  Json::Value request;
  request["cmd"] = "answers";
  request["checkversion"] = checkversion;
  request["positioner"] = positioner;
  return request;
}

// ---- Connection passes on the injected clock (plain TCP, nothing listening) ----

TEST(ConnectionPasses, EachPassAfterTenSecondsReportsAndTheClientComesOnceTheHostListens) {
  testing_support::ScopedHome home;
  ScopedFakeClock clock;
  TimedEvents events;
  HeldPort main;
  HeldPort fallback;
  ClientSoftwareDownloader session("127.0.0.1", main.port());
  const std::int64_t startMs = clock.nowMs();

  auto pending = std::async(std::launch::async, [&] {
    return connectLoginServer(session, "127.0.0.1", main.port(), fallback.port());
  });
  // Every open fails at once and is followed by a 1000 ms wait: passes of four waits begin at 0,
  // 4, 8, ..., 24 s. The host starts listening 25 s in, during the second try of the 7th pass; the
  // third try makes the client.
  constexpr int kWaits = 26;
  for (int wait = 1; wait <= kWaits; ++wait) {
    ASSERT_TRUE(clock.waitForTimedWaits(static_cast<std::size_t>(wait)));
    if (wait == kWaits) main.listen();
    clock.advance(1000);
  }
  EXPECT_TRUE(finish(pending) != nullptr);

  EXPECT_EQ(clock.timedWaits(), std::vector<std::int64_t>(kWaits, 1000));
  // Passes beginning at 12, 16, 20 and 24 s report; those at 0, 4 and 8 s do not.
  std::vector<TimedEvents::Seen> expected;
  for (const std::int64_t at : {12000, 16000, 20000, 24000}) expected.push_back({kConnect, kFailed, startMs + at});
  EXPECT_EQ(events.seen(), expected);
}

TEST(ConnectionPasses, CancelDuringTheWaitEndsTheLoginAtOnce) {
  testing_support::ScopedHome home;
  ScopedFakeClock clock;
  TimedEvents events;
  HeldPort main;
  HeldPort fallback;
  loaderSteps().devicePort = [&](int) { return fallback.port(); };
  ClientSoftwareDownloader session("127.0.0.1", main.port());
  LoginResult login;
  const std::int64_t startMs = clock.nowMs();

  auto pending = std::async(std::launch::async, [&] { return loginStep(session, login); });
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  session.cancel();
  EXPECT_FALSE(finish(pending));

  EXPECT_EQ(clock.nowMs(), startMs) << "the wait ended on the cancel, not on its time";
  EXPECT_EQ(login.client, nullptr);
  EXPECT_EQ(session.getError(), session_error::kNoLogin);
  EXPECT_EQ(events.pairs(), (std::vector<std::pair<int, int>>{{kConnect, kStart}}));
}

// ---- Through the device simulator's link, as the product runs it ----

class LoginThroughDevice : public zrb20_testing::Zrb20DeviceFixture {
 protected:
  void sockmap(int port, int tcpPort) {
    Json::Value map = zrb20_testing::cmd("sockmap");
    map["type"] = 2;  // the link's ordinary (not device-local) sockets
    map["port"] = port;
    map["tcp_port"] = tcpPort;
    send(map);
  }
  // The ports of the sockets opened on the device so far (SOCKOPEN = 1, the port at bytes 8..11).
  std::vector<int> openedPorts() {
    std::vector<int> ports;
    for (const std::string& hex : sim.receivedPayloads(1)) {
      if (hex.size() < 24) continue;
      int port = 0;
      for (int i = 3; i >= 0; --i) port = port * 256 + std::stoi(hex.substr(16 + 2 * i, 2), nullptr, 16);
      ports.push_back(port);
    }
    return ports;
  }

  HostSim host_{home.path("host")};
};

TEST_F(LoginThroughDevice, FallbackPortAtTheFourthTryThenVersionCheckAndBootInformation) {
  setPropertyInt("host_tls", 0);
  Json::Value info = zrb20_testing::cmd("sysinfo");
  info["hwver"] = "121.16.3";
  info["swver"] = "2.4.1";
  info["mac"] = "00:11:22:33:44";
  send(info);
  devd("zrb.conn.port", "7001");
  devd("zrb.client.conn.port", "7060");
  up();
  HeldPort refused;
  sockmap(7001, refused.port());
  sockmap(7060, host_.loginPort());
  host_.command(answers("1.0.0.2", true));
  Json::Value boot;
  boot["cmd"] = "bootinfo";
  boot["id"] = 5;
  boot["romVersion"] = "3.1.0.0";
  boot["hardwareVersion"] = "121.16";
  ASSERT_TRUE(host_.command(boot)["ok"].asBool());
  sim.trace(true);

  ASSERT_EQ(getPropertyInt("mainport", 0), 7001);
  ClientSoftwareDownloader session("", getPropertyInt("mainport", 0));
  LoginResult login;
  auto pending = std::async(std::launch::async, [&] { return loginStep(session, login); });
  ASSERT_TRUE(finish(pending));

  EXPECT_EQ(openedPorts(), (std::vector<int>{7001, 7001, 7001, 7060}));
  EXPECT_EQ(session.getError(), session_error::kDone);
  ASSERT_NE(login.client, nullptr);

  const Json::Value checks = host_.requestsOf("checkversion");
  ASSERT_EQ(checks.size(), 1u);
  const Json::Value& sent = checks[0]["args"];
  EXPECT_EQ(sent["version"].asString(), "loader:1.0.5.14");
  EXPECT_EQ(sent["username"].asString(), systemUser());
  EXPECT_EQ(sent["systemName"].asString(), "1.0.4.16");
  EXPECT_EQ(sent["protocolVersion"].asString(), "1.0.0.2");
  EXPECT_TRUE(sent["silent"].asBool());

  // The positioner answer and the "121.16" hardware make the new client the one to boot.
  EXPECT_TRUE(login.supportsPositioner);
  EXPECT_TRUE(login.supportsNewClient);
  EXPECT_TRUE(getPropertyBool("host_support_positioner", false));
  const Json::Value boots = host_.requestsOf("getbootinfo");
  ASSERT_EQ(boots.size(), 1u);
  const Json::Value& asked = boots[0]["args"];
  EXPECT_EQ(asked["platform"].asInt(), 3);
  EXPECT_EQ(asked["hardwareVersion"].asString(), "121.16.3");
  EXPECT_EQ(asked["softVersion"].asString(), "2.4.1");
  EXPECT_EQ(asked["mac"].asString(), "00:11:22:33:44");
  EXPECT_EQ(login.bootInfo.id, 5);
  EXPECT_EQ(login.bootInfo.romVersion, "3.1.0.0");
  EXPECT_EQ(login.bootInfo.hardwareVersion, "121.16");
  EXPECT_FALSE(login.oldHost);
}

// ---- Version check, capabilities and failures, over plain TCP to the host simulator ----

class LoginOverTcp : public ::testing::Test {
 protected:
  void SetUp() override {
    loaderSteps().devicePort = [this](int) { return fallbackPort_; };
    host_.command(answers("1.0.0.2"));
  }

  // One login step to server:port (the fallback the same port); its result.
  bool login(const std::string& server, int port, LoginResult& result, SessionError& error) {
    fallbackPort_ = port;
    ClientSoftwareDownloader session(server, port);
    auto pending = std::async(std::launch::async, [&] { return loginStep(session, result); });
    const bool ok = finish(pending);
    error = session.getError();
    return ok;
  }
  bool login(LoginResult& result, SessionError& error) { return login("127.0.0.1", host_.loginPort(), result, error); }

  std::vector<bool> checkversionSilents() {
    std::vector<bool> out;
    for (const Json::Value& call : host_.requestsOf("checkversion")) out.push_back(call["args"]["silent"].asBool());
    return out;
  }

  testing_support::ScopedHome home_;
  HostSim host_{home_.path("host")};
  int fallbackPort_ = 0;
};

TEST_F(LoginOverTcp, VersionCheckTable) {
  struct Case {
    const char* answer;
    bool ok;
    SessionError error;
  };
  // The protocol is "1.0.0.2"; answers are compared byte by byte.
  const Case cases[] = {
      {"1.0.0.2", true, session_error::kDone},
      {"1.0.0.1", false, session_error::kHostTooOld},
      {"", false, session_error::kHostTooOld},
      {"1.0.0.3", false, session_error::kLoaderTooOld},
      {"2", false, session_error::kLoaderTooOld},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    host_.command(answers(c.answer));
    host_.requests(true);
    TimedEvents events;
    LoginResult result;
    SessionError error = 0;
    EXPECT_EQ(login(result, error), c.ok);
    EXPECT_EQ(error, c.error);
    // A mismatch is asked again without `silent`, so the host can show its notice; no boot
    // information is asked for then.
    EXPECT_EQ(checkversionSilents(), c.ok ? std::vector<bool>{true} : (std::vector<bool>{true, false}));
    EXPECT_EQ(host_.requestsOf("getbootinfo").size(), c.ok ? 1u : 0u);
    EXPECT_EQ(events.pairs(), (std::vector<std::pair<int, int>>{{kConnect, kStart}, {kConnect, kSuccess}}));
  }
}

TEST_F(LoginOverTcp, PlatformFollowsTheCapabilities) {
  struct Case {
    const char* name;
    bool pcucp;
    bool byod;
    bool positioner;  // the host's answer; this device is not a "121.16" one
    int platform;
  };
  const Case cases[] = {
      {"none", false, false, false, 0},
      {"pcucp", true, false, false, 3},
      {"byod", false, true, false, 3},
      {"positioner without the positioner hardware", false, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setPropertyBool("host_support_pcucp", c.pcucp);
    setPropertyBool("host_support_zrb_pc_byod", c.byod);
    host_.command(answers("1.0.0.2", c.positioner));
    host_.requests(true);
    LoginResult result;
    SessionError error = 0;
    ASSERT_TRUE(login(result, error));
    EXPECT_EQ(result.supportsPositioner, c.positioner);
    EXPECT_EQ(getPropertyBool("host_support_positioner", !c.positioner), c.positioner);
    EXPECT_EQ(result.supportsNewClient, c.platform == 3);
    const Json::Value boots = host_.requestsOf("getbootinfo");
    ASSERT_EQ(boots.size(), 1u);
    EXPECT_EQ(boots[0]["args"]["platform"].asInt(), c.platform);
  }
}

TEST_F(LoginOverTcp, HostFaultsTable) {
  Json::Value boot;
  boot["cmd"] = "bootinfo";
  boot["id"] = 9;
  boot["romVersion"] = "3.1.0.0";
  ASSERT_TRUE(host_.command(boot)["ok"].asBool());

  struct Case {
    const char* method;
    const char* kind;
    bool ok;
    SessionError error;
    bool oldHost;
  };
  const Case cases[] = {
      // The host predates getbootinfo: an old host, the device's application, no firmware.
      {"getbootinfo", "unknown", true, session_error::kHostTooOld, true},
      // No positioner query at the host: simply no positioner support.
      {"isSupportPositionerVersion", "unknown", true, session_error::kDone, false},
      {"getbootinfo", "close", false, session_error::kRpcFailed, false},
      {"checkversion", "close", false, session_error::kRpcFailed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.kind);
    Json::Value fault;
    fault["service"] = "login";
    fault["method"] = c.method;
    fault["kind"] = c.kind;
    ASSERT_TRUE(host_.fault(fault));
    LoginResult result;
    SessionError error = 0;
    EXPECT_EQ(login(result, error), c.ok);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(result.oldHost, c.oldHost);
    if (c.oldHost) {
      EXPECT_EQ(result.bootInfo.romVersion, "");
      EXPECT_EQ(result.bootInfo.error, LOGIN::DownloadError::noterror);
      EXPECT_EQ(result.bootInfo.source, LOGIN::ClientBootingSource::zrb20);
    } else if (c.ok) {
      EXPECT_EQ(result.bootInfo.romVersion, "3.1.0.0");
      EXPECT_EQ(result.bootInfo.id, 9);
      EXPECT_FALSE(result.supportsPositioner);
    }
    host_.command("faults_clear");
  }
}

// ---- A silent host: the receive time-out ----

TEST(LoginReceiveTimeOut, TenSecondsUnlessTheSettingIsShorter) {
  struct Case {
    const char* setting;  // nullptr: not set
    int expected;
  };
  const Case cases[] = {{nullptr, 10000}, {"300", 300}, {"9999", 9999}, {"10000", 10000},
                        {"60000", 10000}, {"0", 10000},  {"-5", 10000},  {"soon", 10000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting != nullptr ? c.setting : "unset");
    if (c.setting != nullptr) setPropertyString("login_timeout", c.setting);
    EXPECT_EQ(loginReceiveTimeoutMs(), c.expected);
  }
  setPropertyString("login_timeout", "");
}

// Where the host falls silent: a whole connection taken and never answered (over TLS not even the
// handshake), a call read and never answered, half an answer.
struct Silence {
  const char* method;  // "connect": the whole connection
  const char* kind;
  const char* lastCall;  // the last call the host saw; "" for none
};

const Silence kSilences[] = {
    {"connect", "mute", ""},
    {"isSupportPositionerVersion", "drop", "isSupportPositionerVersion"},
    {"checkversion", "drop", "checkversion"},
    {"getbootinfo", "stall", "getbootinfo"},
};

// Plain TCP and TLS over TCP (the parameter says TLS); the time-out shortened to 2 s: short for a
// test, yet long enough for the host on a loaded machine to shake hands and answer every call
// before the silent one (at 300 ms a loaded run once timed out on the first call, before the host
// had seen anything).
class SilentHostOverTcp : public LoginOverTcp, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    LoginOverTcp::SetUp();
    setPropertyBool("host_tls", tls());
  }
  void TearDown() override { setPropertyString("login_timeout", ""); }
  bool tls() const { return GetParam(); }
  const char* service() const { return tls() ? "login_tls" : "login"; }
  int port() { return tls() ? host_.loginTlsPort() : host_.loginPort(); }
  bool fault(const char* method, const char* kind) {
    Json::Value request;
    request["service"] = service();
    request["method"] = method;
    request["kind"] = kind;
    return host_.fault(request);
  }
  // The methods the host saw called, in order ("connect" for a muted connection).
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    for (const Json::Value& entry : host_.requests()) out.push_back(entry["method"].asString());
    return out;
  }

  testing_support::LogCapture log_{home_.path("log")};
};

TEST_P(SilentHostOverTcp, EverySilenceFailsTheLoginAsALostConnection) {
  setPropertyInt("login_timeout", 2000);
  for (const Silence& silence : kSilences) {
    SCOPED_TRACE(std::string(silence.method) + " " + silence.kind);
    host_.command("faults_clear");
    host_.requests(true);
    ASSERT_TRUE(fault(silence.method, silence.kind));
    TimedEvents events;
    LoginResult result;
    SessionError error = 0;
    EXPECT_FALSE(login("127.0.0.1", port(), result, error));
    EXPECT_EQ(error, session_error::kRpcFailed);
    // The connection was made; the silence is a failure of the attempt, reported by the session.
    EXPECT_EQ(events.pairs(), (std::vector<std::pair<int, int>>{{kConnect, kStart}, {kConnect, kSuccess}}));
    // Nothing more was asked on a connection that had gone silent.
    const std::vector<std::string> seen = calls();
    if (*silence.lastCall == '\0') {
      EXPECT_EQ(seen, std::vector<std::string>{"connect"});
    } else {
      ASSERT_FALSE(seen.empty());
      EXPECT_EQ(seen.back(), silence.lastCall);
    }
  }
  EXPECT_TRUE(log_.waitForLine(tls() ? "login error:THRIFT_POLL (timed out)" : "login error:No more data to read."));
}

INSTANTIATE_TEST_SUITE_P(Stacks, SilentHostOverTcp, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "TlsOverTcp" : "Plain");
                         });

// Over TLS alone: only TLS names what ended a wait (a plain stack reports a time-out and an
// interrupt alike), so only there the log shows that the cancel, not the time-out, ended it.
using SilentTlsHostOverTcp = SilentHostOverTcp;

TEST_P(SilentTlsHostOverTcp, ACancelDuringTheSilenceEndsTheLoginAtOnce) {
  // The product's time-out.
  ASSERT_TRUE(fault("checkversion", "drop"));
  ClientSoftwareDownloader session("127.0.0.1", port());
  fallbackPort_ = port();
  LoginResult result;
  auto pending = std::async(std::launch::async, [&] { return loginStep(session, result); });
  ASSERT_TRUE(zrb20_testing::eventually([&] { return host_.requestsOf("checkversion").size() == 1; }));
  session.cancel();
  EXPECT_FALSE(finish(pending));
  EXPECT_EQ(session.getError(), session_error::kRpcFailed);
  log_.stop();
  EXPECT_TRUE(log_.contains("login error:Interrupted"));
  EXPECT_FALSE(log_.contains("timed out"));
}

INSTANTIATE_TEST_SUITE_P(Stacks, SilentTlsHostOverTcp, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool>&) { return std::string("TlsOverTcp"); });

// ---- TLS failures ----

struct TlsCase {
  const char* name;
  std::optional<transport_testing::TlsServerOptions> server;  // empty: the host simulator's TLS Login
  const char* host;
  bool ok;
  SessionError error;
};

void PrintTo(const TlsCase& c, std::ostream* out) { *out << c.name; }

transport_testing::TlsServerOptions tlsServer(int maxVersion, const char* cipherList) {
  transport_testing::TlsServerOptions options;
  options.maxVersion = maxVersion;
  options.cipherList = cipherList;
  return options;
}

class LoginOverTls : public LoginOverTcp, public ::testing::WithParamInterface<TlsCase> {
 protected:
  testing_support::LogCapture log_{home_.path("log")};
};

TEST_P(LoginOverTls, SortsTlsFailuresByTheirCode) {
  setPropertyInt("host_tls", 1);
  const TlsCase& c = GetParam();
  std::optional<transport_testing::TlsServer> server;
  if (c.server) server.emplace(*c.server);
  LoginResult result;
  SessionError error = 0;
  EXPECT_EQ(login(c.host, server ? server->port() : host_.loginTlsPort(), result, error), c.ok);
  EXPECT_EQ(error, c.error);
  if (!c.ok) {
    EXPECT_TRUE(log_.waitForLine("SSL error:")) << "not sorted as a TLS failure";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginOverTls,
    ::testing::Values(
        TlsCase{"Accepted", std::nullopt, "127.0.0.1", true, session_error::kDone},
        // The certificate names 127.0.0.1 only: verification fails (code 134).
        TlsCase{"NameNotInCertificate", std::nullopt, "localhost", false, session_error::kTlsFailed},
        // The server's key is EC; RSA-signed suites alone leave nothing to agree on: the server's
        // handshake-failure alert (code 1040).
        TlsCase{"HandshakeFailureAlert", tlsServer(TLS1_2_VERSION, "ECDHE-RSA-AES128-GCM-SHA256"), "127.0.0.1",
                false, session_error::kTlsFailed},
        // A server below TLS 1.2 answers with another alert: a TLS failure of another code.
        TlsCase{"OtherAlert", tlsServer(TLS1_1_VERSION, ""), "127.0.0.1", false, session_error::kRpcFailed}),
    [](const ::testing::TestParamInfo<TlsCase>& info) { return std::string(info.param.name); });

// ---- The protocol version from config.ini (read once per process: one case per test) ----

struct ProtocolCase {
  const char* name;
  const char* configured;
  const char* expected;
};

void PrintTo(const ProtocolCase& c, std::ostream* out) { *out << c.name; }

class ProtocolFromConfig : public LoginOverTcp, public ::testing::WithParamInterface<ProtocolCase> {};

TEST_P(ProtocolFromConfig, IsSentAndChecked) {
  const std::string configured = GetParam().configured;
  const std::string expected = GetParam().expected;
  const std::string folder = pathJoin(getAppRootPath(), "config");
  ASSERT_TRUE(pathFileMkdir(folder));
  const std::string text = std::string("[debug]\nprotocol=") + configured + "\n";
  // Before anything reads config.ini: the store loads it once per process.
  ASSERT_TRUE(writeFile(pathJoin(folder, "config.ini"), text.data(), static_cast<int>(text.size())));
  host_.command(answers(expected.c_str()));
  LoginResult result;
  SessionError error = 0;
  EXPECT_TRUE(login(result, error));
  const Json::Value checks = host_.requestsOf("checkversion");
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0]["args"]["protocolVersion"].asString(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProtocolFromConfig,
                         ::testing::Values(ProtocolCase{"Empty", "", "1.0.0.2"},
                                           ProtocolCase{"Set", "1.0.0.7", "1.0.0.7"}),
                         [](const ::testing::TestParamInfo<ProtocolCase>& info) { return std::string(info.param.name); });

}  // namespace
