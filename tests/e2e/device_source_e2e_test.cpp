// The sharing application taken from the device's own copy while the host serves another: the
// package is checked, installed and launched by the manifest the device gave with it, in the
// layout that package is, whatever the host's manifest names.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include "e2e/e2e_fixture.h"
#include "loader/app_install.h"
#include "thrift/net_file_client.h"
#include "login_types.h"

namespace e2e {
namespace {

class DeviceSourceManifest : public EndToEnd {
 protected:
  // Makes the stub's package of `layout` and `version` on the host and copies it, with its
  // manifest (changed by `edit` when given), onto the device as the device's own copy
  // ("/phone/bin/").
  void putOnTheDevice(const std::string& version, Layout layout,
                      const std::function<void(Json::Value&)>& edit = nullptr) {
    const bool versioned = layout == Layout::versioned;
    const std::string name = versioned ? "win_kx.data" : "win.data";
    const Json::Value made = serveStub(version, layout);
    const std::string local = home_.path("device-copy.data");
    auto client = createFileDownload("127.0.0.1", hostSim_.grant(name), local, made["size"].asInt());
    ASSERT_TRUE(client && client->connect());
    ASSERT_EQ(client->download(), made["size"].asInt());
    deviceFile("/phone/bin/" + name, readText(local));
    std::string manifest = made["manifest"].asString();
    if (edit) {
      Json::Value parsed;
      ASSERT_TRUE(Json::Reader().parse(manifest, parsed)) << manifest;
      edit(parsed);
      manifest = Json::writeString(Json::StreamWriterBuilder(), parsed);
    }
    deviceFile(std::string("/phone/bin/") + (versioned ? "version_kx.json" : "version.json"), manifest);
    ::unlink(local.c_str());
  }
  // The host serves the versioned package of `version` and sends the launcher to the device first.
  void hostServesFromTheDevice(const std::string& version) {
    serveStub(version, Layout::versioned);
    Json::Value boot;
    boot["cmd"] = "bootinfo";
    boot["platform"] = LOGIN::ClientPlatform::kxwindows;
    boot["id"] = 1;
    boot["file"] = "win_kx.data";
    boot["source"] = 1;  // the device
    host(boot);
  }
  // One plug of the whole device; the stub's record once the upgrade process ended.
  std::optional<StubRecord> plugAndRun() {
    EXPECT_TRUE(deviceSim_.plug());
    const auto launcher = runLauncher({"upgradeapp"});
    EXPECT_EQ(launcher->wait(), std::optional<int>(0)) << upgradeLog();
    std::optional<StubRecord> stub = waitForStub();
    EXPECT_TRUE(stub.has_value()) << "the application never started\n" << upgradeLog();
    return stub;
  }
  std::string upgradeLog() const { return readText(logDir() + "/upgrade-0.log"); }
  void expectNoInstallFailure() {
    const std::vector<std::string> events = loggedEvents(logDir(), "upgrade");
    EXPECT_EQ(std::count(events.begin(), events.end(), "launch/sucess"), 1) << ::testing::PrintToString(events);
    EXPECT_EQ(upgradeLog().find("install failed"), std::string::npos) << upgradeLog();
  }
};

// The device holds 1.0.0.3 while the host's manifest names 1.0.0.4: the device's copy goes into
// its own version folder and is launched from there.
TEST_F(DeviceSourceManifest, ADeviceOnAnotherVersionThanTheHostIsInstalledAndLaunched) {
  scriptDevice(false);
  putOnTheDevice("1.0.0.3", Layout::versioned);
  hostServesFromTheDevice("1.0.0.4");

  const std::optional<StubRecord> stub = plugAndRun();
  ASSERT_TRUE(stub.has_value());
  EXPECT_EQ(stub->exe, newAppProgram("1.0.0.3"));
  EXPECT_EQ(stub->cwd, newAppRoot() + "/1.0.0.3");
  EXPECT_EQ(readText(newAppRoot() + "/1.0.0.3/data/readme.txt"), "stub 1.0.0.3\n");
  EXPECT_NE(upgradeLog().find("pull pc-client-kx sucess!"), std::string::npos) << upgradeLog();
  EXPECT_TRUE(hostSim_.requestsOf("requesetDownload").empty()) << "the host was asked for the package";
  expectNoInstallFailure();
  stopStub(stub->pid);
}

// The host serves the new layout, the device only the old "win.data": the old package is installed
// into the application folder, the old layout's home, and launched from there.
TEST_F(DeviceSourceManifest, TheOldLayoutFallbackFromAHostOfTheNewLayoutIsInstalledAndLaunched) {
  scriptDevice(false);
  putOnTheDevice("1.0.0.3", Layout::classic);
  hostServesFromTheDevice("1.0.0.4");

  const std::optional<StubRecord> stub = plugAndRun();
  ASSERT_TRUE(stub.has_value());
  EXPECT_EQ(stub->exe, installedApp());
  EXPECT_EQ(stub->cwd, appDir());
  EXPECT_EQ(readText(appDir() + "/data/readme.txt"), "stub 1.0.0.3\n");
  EXPECT_NE(upgradeLog().find("pull pc-client-kx failed!,try pull old version"), std::string::npos) << upgradeLog();
  EXPECT_EQ(::access((newAppRoot() + "/1.0.0.4").c_str(), F_OK), -1) << "a folder of the host's version";
  expectNoInstallFailure();
  stopStub(stub->pid);
}

// An upgrade (another version is installed) from a device whose manifest gives no usable file list:
// the unpacked package could not be checked, so the device's copy is refused as the host's would
// be. The installed version stays as it was, nothing of the device's copy is left, nothing is
// launched, and the failure is reported.
TEST_F(DeviceSourceManifest, ADeviceManifestWithoutAFileListIsRefusedOnAnUpgrade) {
  scriptDevice(false);
  const std::string installed = newAppRoot() + "/1.0.0.2";
  std::filesystem::create_directories(installed + "/bin");
  std::ofstream(installed + "/bin/Quorvane Zub.exe") << "installed 1.0.0.2";
  putOnTheDevice("1.0.0.3", Layout::versioned, [](Json::Value& manifest) { manifest["platform"].removeMember("win"); });
  hostServesFromTheDevice("1.0.0.4");
  ASSERT_TRUE(deviceSim_.plug());

  const auto launcher = runLauncher({"upgradeapp"});
  const auto seen = [this](const char* event) {
    const std::vector<std::string> events = loggedEvents(logDir(), "upgrade");
    return std::find(events.begin(), events.end(), event) != events.end();
  };
  ASSERT_TRUE(waitUntil([&] { return seen("download_app/failed") || seen("launch/sucess"); })) << upgradeLog();
  // The session tries again by itself; the user's way out is the window's, here the stop signal.
  EXPECT_EQ(launcher->terminate(kStopHangGuard), std::optional<int>(0)) << upgradeLog();

  const std::optional<StubRecord> stub = readStubRecord(stubRecordPath());
  if (stub) stopStub(stub->pid);
  EXPECT_FALSE(stub.has_value()) << "the unchecked package was launched\n" << upgradeLog();
  EXPECT_FALSE(seen("launch/start"));
  EXPECT_TRUE(seen("download_app/failed"));
  EXPECT_NE(upgradeLog().find("check_version file version info fail ! strLocalPath:" + newAppRoot() + "/1.0.0.3"),
            std::string::npos)
      << upgradeLog();
  EXPECT_EQ(readText(installed + "/bin/Quorvane Zub.exe"), "installed 1.0.0.2");
  EXPECT_EQ(filesOfTheRun(), std::vector<std::string>{".local/share/Quorvane Zub/1.0.0.2/bin/Quorvane Zub.exe"});
}

}  // namespace
}  // namespace e2e
