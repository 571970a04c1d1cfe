// The upgrade process ("Brellium.exe upgradeapp") run for real against the plugged simulators:
// login through the device (plain and TLS), download, verification, install and launch of the
// stub application; the device unplugged during the download; a package that fails its check.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_fixture.h"

namespace e2e {
namespace {

using Events = std::vector<std::string>;

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The events of a whole successful run: the connect is started by the role, its worker and the
// login step in turn; then the download, the launch and the exit.
const Events kInstalledAndLaunched = {"connect/start",       "connect/start", "connect/start",
                                      "connect/sucess",      "download_app/start", "download_app/sucess",
                                      "launch/start",        "launch/sucess", "loaderexit/none"};

class UpgradeAppRun : public EndToEnd, public ::testing::WithParamInterface<LoginCase> {
 protected:
  // Asserts the stub runs as installed, from the application folder, without arguments, and
  // stops it.
  void expectStubRunningAndStop() {
    const std::optional<StubRecord> stub = waitForStub();
    ASSERT_TRUE(stub.has_value()) << "the application never started";
    EXPECT_TRUE(processAlive(stub->pid));
    EXPECT_EQ(stub->exe, installedApp());
    EXPECT_EQ(stub->cwd, appDir());
    EXPECT_EQ(stub->args, std::vector<std::string>{});
    stopStub(stub->pid);
  }
};

TEST_P(UpgradeAppRun, LogsInDownloadsVerifiesInstallsAndLaunches) {
  scriptDevice(GetParam().tls);
  serveStub("1.0.0.3");
  ASSERT_TRUE(deviceSim_.plugWithoutRc8());

  const auto launcher = runLauncher({"upgradeapp"});
  EXPECT_EQ(launcher->wait(), std::optional<int>(0));

  EXPECT_EQ(loggedEvents(logDir(), "upgrade"), kInstalledAndLaunched);
  // The installed program is the stub, byte for byte, and may be run; the package's other file
  // is beside it.
  EXPECT_EQ(readText(installedApp()), readText(stubExe()));
  EXPECT_EQ(::access(installedApp().c_str(), X_OK), 0);
  EXPECT_EQ(readText(appDir() + "/data/readme.txt"), "stub 1.0.0.3\n");
  expectStubRunningAndStop();

  // The login went to the server the device's TLS decision chose.
  const Json::Value calls = hostSim_.requests();
  int plain = 0, tls = 0;
  for (const Json::Value& call : calls) {
    if (call["method"].asString() != "checkversion") continue;
    (call["service"].asString() == "login_tls" ? tls : plain) += 1;
  }
  EXPECT_EQ(tls, GetParam().tls ? 1 : 0);
  EXPECT_EQ(plain, GetParam().tls ? 0 : 1);
  EXPECT_EQ(hostSim_.requestsOf("requesetDownload").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Login, UpgradeAppRun,
                         ::testing::Values(LoginCase{"Plain", false}, LoginCase{"Tls", true}),
                         [](const ::testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

// Unplugged while the package downloads: nothing is installed and nothing starts; plugged in
// again, the next run installs and launches as if nothing had happened.
TEST_F(EndToEnd, UnplugDuringTheDownloadInstallsNothingAndTheNextRunDoes) {
  {
    // Every slice of the file server comes late, so the download is surely under way at the unplug.
    const auto launcher = runUpgradeMidDownload();
    ASSERT_NE(launcher, nullptr);
    ASSERT_TRUE(deviceSim_.unplug());
    // Without the device the upgrade process ends by itself.
    EXPECT_TRUE(launcher->wait().has_value());
  }
  const Events events = loggedEvents(logDir(), "upgrade");
  EXPECT_NE(std::find(events.begin(), events.end(), "download_app/start"), events.end());
  EXPECT_EQ(std::find(events.begin(), events.end(), "download_app/sucess"), events.end());
  EXPECT_EQ(std::find(events.begin(), events.end(), "launch/start"), events.end());
  EXPECT_FALSE(exists(installedApp()));
  EXPECT_FALSE(exists(appDir() + "/data/readme.txt"));
  EXPECT_FALSE(readStubRecord(stubRecordPath()).has_value());

  EXPECT_TRUE(hostSim_.command("faults_clear")["ok"].asBool());
  ASSERT_TRUE(deviceSim_.plugWithoutRc8());
  const auto again = runLauncher({"upgradeapp"});
  EXPECT_EQ(again->wait(), std::optional<int>(0));
  EXPECT_EQ(readText(installedApp()), readText(stubExe()));
  const std::optional<StubRecord> stub = waitForStub();
  ASSERT_TRUE(stub.has_value());
  EXPECT_EQ(stub->exe, installedApp());
  stopStub(stub->pid);
}

// Unplugged while the application of the new layout downloads over TLS through the device: the
// device that reported its disconnect is asked for nothing more, and the upgrade process ends by
// itself, with its own status, once the device's reconnect wait ran out.
TEST_F(EndToEnd, UnplugDuringTheTlsDownloadOfTheNewLayoutEndsTheProcessByItself) {
  scriptDevice(true);
  serveStub("1.0.0.1", Layout::versioned);
  // Half the package, then nothing: the download is surely under way at the unplug.
  ASSERT_TRUE(faultEveryCall("stream", "connect", "stall"));
  ASSERT_TRUE(deviceSim_.plug());  // with its control interface: the new layout
  const auto launcher = runLauncher({"upgradeapp"});
  ASSERT_TRUE(waitUntil([&] { return hostSim_.requestsOf("connect").size() > 0; })) << "the download never began";
  ASSERT_TRUE(deviceSim_.unplug());
  const std::optional<int> status = launcher->wait();
  const std::string log = readText(logDir() + "/upgrade-0.log");
  EXPECT_EQ(status, std::optional<int>(0)) << log;
  EXPECT_EQ(log.find("force exit"), std::string::npos) << log;
  const std::size_t disconnect = log.find("GG_EVENTID_SYS_DISCONNECT");
  ASSERT_NE(disconnect, std::string::npos) << log;
  EXPECT_EQ(log.find("pull file", disconnect), std::string::npos) << log;
}

// Unplugged while the upgrade process waits for the device's answer to a pull: when the device's
// reconnect wait runs out, the exit ends that pull at once and the process ends by itself.
TEST_F(EndToEnd, UnplugDuringAPullFromTheDeviceEndsTheProcessByItself) {
  const auto launcher = runUpgradeMidDevicePull();
  ASSERT_NE(launcher, nullptr);
  ASSERT_TRUE(deviceSim_.unplug());
  const std::optional<int> status = launcher->wait();
  const std::string log = readText(logDir() + "/upgrade-0.log");
  EXPECT_EQ(status, std::optional<int>(0)) << log;
  EXPECT_EQ(log.find("force exit"), std::string::npos) << log;
}

// A package whose bytes are not those its manifest lists (same size, other bytes) is downloaded
// but never installed or run, however often the upgrade process tries again.
TEST_F(EndToEnd, CorruptPackageIsNeverInstalled) {
  scriptDevice(false);
  const Json::Value package = serveStub();
  Json::Value corrupt;
  corrupt["cmd"] = "file";
  corrupt["name"] = "corrupt.data";
  corrupt["size"] = package["size"];
  host(corrupt);
  Json::Value boot;
  boot["cmd"] = "bootinfo";
  boot["id"] = 1;
  boot["file"] = "corrupt.data";
  boot["versionFile"] = package["manifest"];
  host(boot);
  ASSERT_TRUE(deviceSim_.plugWithoutRc8());

  const auto launcher = runLauncher({"upgradeapp"});
  const auto rejected = [&] {
    return readText(logDir() + "/upgrade-0.log").find("verify package win.data failed") != std::string::npos;
  };
  ASSERT_TRUE(waitUntil(rejected)) << readText(logDir() + "/upgrade-0.log");
  // Its own retry comes too before anything is looked at.
  EXPECT_TRUE(waitUntil([&] { return hostSim_.requestsOf("requesetDownload").size() >= 2 || !launcher->running(); }));
  launcher->stop();

  const Events events = loggedEvents(logDir(), "upgrade");
  EXPECT_EQ(std::find(events.begin(), events.end(), "launch/start"), events.end());
  EXPECT_FALSE(exists(installedApp()));
  EXPECT_FALSE(exists(appDir() + "/data/readme.txt"));
  EXPECT_FALSE(readStubRecord(stubRecordPath()).has_value());
}

}  // namespace
}  // namespace e2e
