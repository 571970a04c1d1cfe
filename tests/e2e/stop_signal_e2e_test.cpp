// The launcher's roles ended by SIGTERM at their busy moments, as a logout or `systemctl --user
// stop` ends them: each ends with status 0 (within the hang guard, 30 s) and leaves nothing of its
// run behind but its logs: no temporary or partial file, no install begun, no report of a crash
// that did not happen.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_fixture.h"

namespace e2e {
namespace {

class StopSignal : public EndToEnd {
 protected:
  int countOf(const std::string& event) {
    const std::vector<std::string> events = loggedEvents(logDir(), "upgrade");
    return static_cast<int>(std::count(events.begin(), events.end(), event));
  }

  // Ends the launcher by SIGTERM and expects the clean end: status 0, nothing left behind, nothing
  // installed or started.
  void expectCleanEnd(Child& launcher) {
    EXPECT_EQ(launcher.terminate(kStopHangGuard), std::optional<int>(0)) << readText(logDir() + "/upgrade-0.log");
    EXPECT_EQ(filesOfTheRun(), std::vector<std::string>{});
    EXPECT_FALSE(readStubRecord(stubRecordPath()).has_value()) << "nothing was started";
  }
};

// Started without the device: the worker waits for it.
TEST_F(StopSignal, UpgradeProcessWaitingForTheDevice) {
  const auto launcher = runLauncher({"upgradeapp"});
  // The role's connect, then its worker's: the worker waits for the device now.
  ASSERT_TRUE(waitUntil([&] { return countOf("connect/start") >= 2; })) << readText(logDir() + "/upgrade-0.log");
  expectCleanEnd(*launcher);
}

// The package is on its way, each slice of it late.
TEST_F(StopSignal, UpgradeProcessMidDownload) {
  const auto launcher = runUpgradeMidDownload();
  ASSERT_NE(launcher, nullptr);
  expectCleanEnd(*launcher);
  EXPECT_EQ(countOf("download_app/sucess"), 0);
}

// Every slice says it holds more than it does: the download fails and the session tries again and
// again.
TEST_F(StopSignal, UpgradeProcessRetryingAHostThatSendsBadSizes) {
  scriptDevice(false);
  serveStub();
  ASSERT_TRUE(faultEveryCall("file", "getdata", "size_over_data"));
  ASSERT_TRUE(deviceSim_.plugWithoutRc8());
  const auto launcher = runLauncher({"upgradeapp"});
  ASSERT_TRUE(waitUntil([&] { return hostSim_.requestsOf("requesetDownload").size() >= 2; }))
      << readText(logDir() + "/upgrade-0.log");
  expectCleanEnd(*launcher);
}

// The package comes from the device, which is slow to answer the pull's open: the stop ends the
// pull the worker waits in at once, so the process ends by itself, not by its exit watchdog.
TEST_F(StopSignal, UpgradeProcessPullingFromASlowDevice) {
  const auto launcher = runUpgradeMidDevicePull();
  ASSERT_NE(launcher, nullptr);
  expectCleanEnd(*launcher);
  EXPECT_EQ(readText(logDir() + "/upgrade-0.log").find("force exit"), std::string::npos);
}

// The daemon with no device plugged in: waiting for one.
TEST_F(StopSignal, DaemonIdle) {
  const auto daemon = runLauncher({"sys"});
  ASSERT_TRUE(waitUntil([&] { return readText(logDir() + "/deamon-0.log").find("launcher started") != std::string::npos; }))
      << readText(logDir() + "/deamon-0.log");
  EXPECT_EQ(daemon->terminate(kStopHangGuard), std::optional<int>(0)) << readText(logDir() + "/deamon-0.log");
  EXPECT_EQ(filesOfTheRun(), std::vector<std::string>{});
  EXPECT_NE(readText(logDir() + "/deamon-0.log").find("stop signal 15: the role stops"), std::string::npos);
}

}  // namespace
}  // namespace e2e
