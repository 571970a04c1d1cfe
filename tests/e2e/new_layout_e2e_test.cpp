// The road of the new application's layout, run for real: the whole device plugged in (its
// control interface says the host serves the new application), the upgrade process downloads
// "win_kx.data", checks it, installs it into the folder of its version and starts "bin/<program>"
// from there; later plugs find that folder current, or replace it with the next version's.
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_fixture.h"
#include "login_types.h"
#include "support/folder_snapshot.h"

namespace e2e {
namespace {

using testing_support::Snapshot;
using testing_support::snapshot;

class NewLayoutRoad : public EndToEnd, public ::testing::WithParamInterface<LoginCase> {
 protected:
  // One plug of the whole device: the upgrade process runs to its end, which it reaches once it
  // started the application; the stub's record, checked to be the program of `version` run from
  // its version folder without arguments. The stub keeps running.
  std::optional<StubRecord> plugAndRun(const std::string& version) {
    ::unlink(stubRecordPath().c_str());
    EXPECT_TRUE(deviceSim_.plug());
    const auto launcher = runLauncher({"upgradeapp"});
    EXPECT_EQ(launcher->wait(), std::optional<int>(0)) << upgradeLog();
    std::optional<StubRecord> stub = waitForStub();
    EXPECT_TRUE(stub.has_value()) << "the application never started\n" << upgradeLog();
    if (!stub) return stub;
    EXPECT_TRUE(processAlive(stub->pid));
    EXPECT_EQ(stub->exe, newAppProgram(version));
    EXPECT_EQ(stub->cwd, newAppRoot() + "/" + version);
    EXPECT_EQ(stub->args, std::vector<std::string>{});
    return stub;
  }
  // Ends the stub and takes the device out, as a user leaving the room.
  void stopAndUnplug(const std::optional<StubRecord>& stub) {
    if (stub) stopStub(stub->pid);
    EXPECT_TRUE(deviceSim_.unplug());
  }
  // What the new application's root holds, the stub's bytes written as "<stub>" (so that a
  // mismatch prints short).
  Snapshot newAppFolders() const {
    Snapshot folders = snapshot(newAppRoot());
    const std::string stub = readText(stubExe());
    for (auto& [path, contents] : folders) {
      if (contents == stub) contents = "<stub>";
    }
    return folders;
  }
  // newAppFolders() when it holds the one version folder of `version`, the stub's package.
  static Snapshot versionFolderAlone(const std::string& version) {
    return {{version, "/"},
            {version + "/bin", "/"},
            {version + "/bin/Quorvane Zub.exe", "<stub>"},
            {version + "/data", "/"},
            {version + "/data/readme.txt", "stub " + version + "\n"}};
  }
  // The runs left the one version folder of `version` and nothing else but the stub's record
  // (logs and configuration aside): no package, no staging folder, no other version.
  void expectInstalledAlone(const std::string& version) {
    EXPECT_EQ(newAppFolders(), versionFolderAlone(version));
    const std::string folder = ".local/share/Quorvane Zub/" + version;
    EXPECT_EQ(filesOfTheRun(), (std::vector<std::string>{folder + "/bin/Quorvane Zub.exe", folder + "/data/readme.txt",
                                                         "stub-record.json"}));
  }
  std::string upgradeLog() const { return readText(logDir() + "/upgrade-0.log"); }
  // How many calls the host recorded of `service`.
  int callsTo(const std::string& service) {
    const Json::Value calls = hostSim_.requests();
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const Json::Value& call) {
      return call["service"].asString() == service;
    }));
  }
  // Expects the package's grant asked over the Login the device chose, and the package fetched
  // from the server that grant gives: a Thrift file server, or a TLS byte stream.
  void expectDownloadedOverTheChosenLogin() {
    const Json::Value grants = hostSim_.requestsOf("requesetDownload");
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants[0]["service"].asString(), GetParam().tls ? "login_tls" : "login");
    EXPECT_EQ(grants[0]["args"]["platform"].asInt(), LOGIN::ClientPlatform::kxwindows);
    EXPECT_EQ(callsTo("stream") > 0, GetParam().tls);
    EXPECT_EQ(callsTo("file") > 0, !GetParam().tls);
  }
};

// The first plug downloads the package (from the server the device's Login chose), checks it,
// installs it into the folder of its version and launches the program from there; the next plug
// finds that folder current and launches it as it is, without a download.
TEST_P(NewLayoutRoad, InstallsIntoTheVersionFolderAndLaunchesItThenTheNextPlugLaunchesItUnchanged) {
  scriptDevice(GetParam().tls);
  serveStub("1.0.0.3", Layout::versioned);

  stopAndUnplug(plugAndRun("1.0.0.3"));
  expectInstalledAlone("1.0.0.3");
  EXPECT_EQ(::access(newAppProgram("1.0.0.3").c_str(), X_OK), 0);
  expectDownloadedOverTheChosenLogin();
  EXPECT_EQ(upgradeLog().find("software nochange."), std::string::npos);

  const Snapshot installed = newAppFolders();
  hostSim_.requests(true);
  stopAndUnplug(plugAndRun("1.0.0.3"));
  EXPECT_EQ(newAppFolders(), installed);
  EXPECT_TRUE(hostSim_.requestsOf("requesetDownload").empty()) << "downloaded again";
  EXPECT_EQ(callsTo("stream") + callsTo("file"), 0);
  EXPECT_NE(upgradeLog().find("software nochange."), std::string::npos) << upgradeLog();
  const std::vector<std::string> events = loggedEvents(logDir(), "upgrade");
  EXPECT_EQ(std::count(events.begin(), events.end(), "download_app/start"), 1) << ::testing::PrintToString(events);
  EXPECT_EQ(std::count(events.begin(), events.end(), "launch/sucess"), 2) << ::testing::PrintToString(events);
}

// The host serves the next version: it goes into a folder of its own and is launched from there,
// and the former version's folder is gone.
TEST_P(NewLayoutRoad, TheNextVersionReplacesTheFormerVersionFolder) {
  scriptDevice(GetParam().tls);
  serveStub("1.0.0.3", Layout::versioned);
  stopAndUnplug(plugAndRun("1.0.0.3"));
  ASSERT_EQ(newAppFolders(), versionFolderAlone("1.0.0.3"));

  serveStub("1.0.0.4", Layout::versioned);
  hostSim_.requests(true);
  stopAndUnplug(plugAndRun("1.0.0.4"));
  expectInstalledAlone("1.0.0.4");
  expectDownloadedOverTheChosenLogin();
}

INSTANTIATE_TEST_SUITE_P(Login, NewLayoutRoad,
                         ::testing::Values(LoginCase{"Plain", false}, LoginCase{"Tls", true}),
                         [](const ::testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e

