// The upgrade process ("Brellium.exe upgradeapp") run for real against a host that falls silent,
// through the device (plain and TLS): a silent call fails its attempt after the login's receive
// time-out (shortened here through config.ini's [debug] "login_timeout") and the next attempt
// completes the run; a host that takes the login connection and never says a word keeps the
// process trying until it is told to go (the device unplugged), and then it exits cleanly.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_fixture.h"

namespace e2e {
namespace {

using Events = std::vector<std::string>;

class SilentHostRun : public EndToEnd, public ::testing::WithParamInterface<LoginCase> {
 protected:
  const char* loginService() const { return GetParam().tls ? "login_tls" : "login"; }

  bool fault(const char* method, const char* kind, bool every) {
    Json::Value request;
    request["service"] = loginService();
    request["method"] = method;
    request["kind"] = kind;
    request["every"] = every;
    return hostSim_.fault(request);
  }

  std::string upgradeLog() const { return readText(logDir() + "/upgrade-0.log"); }
};

TEST_P(SilentHostRun, ASilentVersionCheckFailsItsAttemptAndTheNextOneCompletes) {
  scriptDevice(GetParam().tls);
  serveStub("1.0.0.3");
  writeConfig("[debug]\nlogin_timeout=1000\n");
  ASSERT_TRUE(fault("checkversion", "drop", false));
  ASSERT_TRUE(deviceSim_.plugWithoutRc8());

  const auto launcher = runLauncher({"upgradeapp"});
  EXPECT_EQ(launcher->wait(), std::optional<int>(0));

  // The failed attempt is reported ("download failed", as every failure of an attempt), and the
  // session's own retry logs in again and goes all the way.
  const Events expected = {"connect/start",      "connect/start",       "connect/start", "connect/sucess",
                           "download_app/failed", "connect/start",       "connect/sucess", "download_app/start",
                           "download_app/sucess", "launch/start",        "launch/sucess", "loaderexit/none"};
  const std::string log = upgradeLog();
  EXPECT_EQ(loggedEvents(logDir(), "upgrade"), expected) << log;
  EXPECT_NE(log.find("login timeout:1000ms"), std::string::npos);
  EXPECT_NE(log.find("err:5"), std::string::npos);
  const Json::Value checks = hostSim_.requestsOf("checkversion");
  ASSERT_EQ(checks.size(), 2u);
  for (const Json::Value& check : checks) EXPECT_EQ(check["service"].asString(), loginService());

  const std::optional<StubRecord> stub = waitForStub();
  ASSERT_TRUE(stub.has_value()) << "the application never started";
  EXPECT_EQ(stub->exe, installedApp());
  stopStub(stub->pid);
}

TEST_P(SilentHostRun, AHostThatNeverAnswersIsTriedAgainUntilTheDeviceGoes) {
  scriptDevice(GetParam().tls);
  serveStub();
  writeConfig("[debug]\nlogin_timeout=1000\n");
  ASSERT_TRUE(fault("connect", "mute", true));
  ASSERT_TRUE(deviceSim_.plugWithoutRc8());

  const auto launcher = runLauncher({"upgradeapp"});
  // Each attempt's connection is taken and never answered: failed, reported, tried again.
  ASSERT_TRUE(waitUntil([&] { return hostSim_.requestsOf("connect").size() >= 2; })) << upgradeLog();
  ASSERT_TRUE(waitForEvent("upgrade", "download_app/failed")) << upgradeLog();
  ASSERT_TRUE(deviceSim_.unplug());
  // A clean exit: the exit watchdog, which ends a process whose exit hangs, would make it 255.
  EXPECT_EQ(launcher->wait(), std::optional<int>(0));

  const Events events = loggedEvents(logDir(), "upgrade");
  EXPECT_EQ(std::find(events.begin(), events.end(), "launch/start"), events.end());
  EXPECT_NE(upgradeLog().find("device disconnected, exit"), std::string::npos) << upgradeLog();
  EXPECT_FALSE(readStubRecord(stubRecordPath()).has_value());
}

INSTANTIATE_TEST_SUITE_P(Login, SilentHostRun, ::testing::Values(LoginCase{"Plain", false}, LoginCase{"Tls", true}),
                         [](const ::testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
