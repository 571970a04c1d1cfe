// The upgrade role against a host that falls silent, through the device simulator's link as the
// product runs it (plain and TLS through the device): each silent call fails its attempt after the
// login's receive time-out as a lost connection does (error 5, "download failed"), the session
// tries again every 500 ms, and an exit during the silence ends the wait at once.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "foundation/properties.h"
#include "loader/loader_events.h"
#include "loader/loader_steps.h"
#include "loader/upgrade_app.h"
#include "session_fixture.h"
#include "support/host_sim.h"
#include "zrb20/zrb20_fixture.h"

namespace {

using loader_test::EventRecorder;
using loader_test::Pair;
using loader_test::pairOf;
using testing_support::HostSim;

constexpr int kLoginPort = 7001;
constexpr int kFallbackLoginPort = 7060;

const Pair kStart = pairOf(LoaderEvent::connect, WorkState::start);
const Pair kLoggedIn = pairOf(LoaderEvent::connect, WorkState::sucess);
const Pair kDownloadFailed = pairOf(LoaderEvent::download_app, WorkState::failed);
const Pair kCancelled{10, 0};

// Where the host falls silent: the login connection taken and never answered (over TLS not even
// the handshake), a call read and never answered, half an answer.
struct Silence {
  const char* name;
  const char* method;  // "connect": the whole connection
  const char* kind;
};

struct SilentCase {
  bool tls;
  Silence silence;
};

void PrintTo(const SilentCase& c, std::ostream* out) {
  *out << (c.tls ? "tls " : "plain ") << c.silence.name;
}

std::string caseName(const ::testing::TestParamInfo<SilentCase>& info) {
  return std::string(info.param.tls ? "Tls" : "Plain") + info.param.silence.name;
}

std::vector<SilentCase> allCases() {
  const Silence silences[] = {
      {"Connection", "connect", "mute"},
      {"Checkversion", "checkversion", "drop"},
      {"HalfBootInformation", "getbootinfo", "stall"},
      {"DownloadRequest", "requesetDownload", "drop"},
  };
  std::vector<SilentCase> cases;
  for (const bool tls : {false, true}) {
    for (const Silence& silence : silences) cases.push_back({tls, silence});
  }
  return cases;
}

class SilentHost : public zrb20_testing::Zrb20DeviceFixture, public ::testing::WithParamInterface<SilentCase> {
 protected:
  void SetUp() override {
    Zrb20DeviceFixture::SetUp();
    loader_test::useOwnSharingAppNames();
    events_.install();
    LoaderSteps& steps = loaderSteps();
    // The device's controller and LEDs play no part here.
    steps.checkUpgrade = [] {};
    steps.checkControllerCapabilities = [] {};
    steps.onLoaderEventLed = nullptr;
    const bool tls = GetParam().tls;
    steps.isSupportTLS = [tls] {
      setPropertyBool("host_tls", tls);
      return tls;
    };
    devd("zrb.conn.port", std::to_string(kLoginPort));
    devd("zrb.client.conn.port", std::to_string(kFallbackLoginPort));
    const int hostPort = tls ? host_.loginTlsPort() : host_.loginPort();
    for (const int port : {kLoginPort, kFallbackLoginPort}) {
      Json::Value map = zrb20_testing::cmd("sockmap");
      map["type"] = 2;  // the link's ordinary (not device-local) sockets
      map["port"] = port;
      map["tcp_port"] = hostPort;
      send(map);
    }
    serveAPackage();
    Json::Value fault;
    fault["service"] = tls ? "login_tls" : "login";
    fault["method"] = silence().method;
    fault["kind"] = silence().kind;
    fault["every"] = true;
    ASSERT_TRUE(host_.fault(fault));
  }

  void TearDown() override {
    if (roleStarted_) stopUpgradeApp();
    setLoaderEventListener(nullptr);
    setPropertyString("login_timeout", "");
    Zrb20DeviceFixture::TearDown();
  }

  const Silence& silence() const { return GetParam().silence; }

  // The host answers the version check and offers a package, so an attempt that is not stopped
  // by the silence gets as far as the download request.
  void serveAPackage() {
    Json::Value answers;
    answers["cmd"] = "answers";
    answers["checkversion"] = "1.0.0.2";
    ASSERT_TRUE(host_.command(answers)["ok"].asBool());
    Json::Value package;
    package["cmd"] = "package";
    package["name"] = "win.data";
    package["version"] = "1.0.0.3";
    package["files"]["readme.txt"] = "1.0.0.3\n";
    ASSERT_TRUE(host_.command(package)["ok"].asBool());
    Json::Value boot;
    boot["cmd"] = "bootinfo";
    boot["id"] = 1;
    boot["file"] = "win.data";
    ASSERT_TRUE(host_.command(boot)["ok"].asBool());
  }

  // Plugs the device in and starts the role on it.
  void start() {
    ASSERT_TRUE(sim.plug());
    roleStarted_ = true;
    ASSERT_TRUE(startUpgradeApp(true));
  }

  // Waits until the host has met the silent call `times` times.
  bool silentCallsReach(std::size_t times) {
    return zrb20_testing::eventually([&] { return host_.requestsOf(silence().method).size() >= times; });
  }

  // What ended a silent wait, as the log names it: the time-out, or the interrupt of a cancel.
  const char* timeOutMark() const { return GetParam().tls ? "(timed out)" : "zrb20 wait data timeout!"; }
  const char* interruptMark() const { return GetParam().tls ? "error:Interrupted" : "zrb20 wait data interrupt!"; }

  // Whether the log shows the exit's interrupt ending the silent call. The host has met the call
  // before the client waits for the answer: after a half answer the plain client may still be
  // taking it when the exit comes, and its interrupted socket then refuses the next read at once,
  // before any wait (the TLS stack reports both orders as interrupted).
  bool endedByTheInterrupt() const {
    if (log.contains(interruptMark())) return true;
    return !GetParam().tls && log.contains("login error:Called read on non-open socket");
  }

  HostSim host_{home.path("host")};
  EventRecorder events_;
  bool roleStarted_ = false;
};

TEST_P(SilentHost, EachSilenceFailsTheAttemptAfterTheTimeOutAndTheSessionTriesAgain) {
  setPropertyInt("login_timeout", 300);
  start();
  // The first attempt and two retries met the silence.
  ASSERT_TRUE(silentCallsReach(3));
  ASSERT_TRUE(events_.waitFor(kDownloadFailed, 2));
  stopUpgradeApp();

  const std::vector<EventRecorder::Seen> seen = events_.seen();
  // Role, worker, then each attempt: its login made, its failure after the silence.
  const std::vector<Pair> expected = {kStart, kStart, kStart, kLoggedIn, kDownloadFailed,
                                      kStart, kLoggedIn, kDownloadFailed};
  ASSERT_GE(seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(seen[i].pair, expected[i]) << "event " << i;
    // Every failure is posted while the session repeats the attempt by itself.
    if (seen[i].pair == kDownloadFailed) {
      EXPECT_TRUE(seen[i].retrying) << "event " << i;
    }
  }
  EXPECT_EQ(seen.back().pair, kCancelled) << "the exit ends the session";
  EXPECT_TRUE(log.waitForLine("err:5"));
  EXPECT_TRUE(log.waitForLine(timeOutMark()));
}

TEST_P(SilentHost, AnExitDuringTheSilenceEndsTheWaitAtOnce) {
  // The product's time-out: the exit must not wait for it.
  start();
  ASSERT_TRUE(silentCallsReach(1));
  stopUpgradeApp();  // cancels the session, whose interrupter ends the wait

  EXPECT_EQ(events_.count(kDownloadFailed), 0);
  ASSERT_FALSE(events_.pairs().empty());
  EXPECT_EQ(events_.pairs().back(), kCancelled);
  log.stop();
  EXPECT_TRUE(endedByTheInterrupt());
  EXPECT_FALSE(log.contains(timeOutMark()));
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentHost, ::testing::ValuesIn(allCases()), caseName);

}  // namespace
