// The whole road as a user meets it: the launcher run from a downloaded copy installs itself and
// starts its daemon; plugging the device in makes the daemon start the upgrade process, which logs
// in through the device, installs the stub application and launches it; unplugging stops the
// upgrade process. And an older device, whose drive holds "Version.ini" and the client's archive:
// the daemon has the client extracted and started instead.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_fixture.h"

namespace e2e {
namespace {

bool contains(const std::vector<std::string>& events, const std::string& event) {
  return std::find(events.begin(), events.end(), event) != events.end();
}

class Road : public EndToEnd {
 protected:
  // How often `text` occurs in the daemon's log.
  int daemonLogCount(const std::string& text) const {
    const std::string log = readText(logDir() + "/deamon-0.log");
    int count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }
  std::string installedLauncher() const { return appDir() + "/Brellium.exe"; }

  // Copies the launcher as a user's download would be and runs it without an argument, the
  // installer; waits for it to end.
  void install() {
    const std::string downloads = home_.path("Downloads");
    std::filesystem::create_directories(downloads);
    const std::string copy = downloads + "/Brellium.exe";
    std::filesystem::copy_file(launcherExe(), copy);
    const auto installer = std::make_unique<Child>(copy, std::vector<std::string>{}, downloads,
                                                   std::map<std::string, std::string>{
                                                       {"ZORBELLE_STUB_RECORD", stubRecordPath()}});
    EXPECT_TRUE(installer->wait().has_value()) << "the installer did not end";
  }
};

TEST_F(Road, InstallDaemonPlugUpgradeLaunchThenUnplugStopsTheUpgradeProcess) {
  scriptDevice(true);
  serveStub("1.0.0.4");
  install();

  // Installed, started at logon, and the daemon runs from the installed copy.
  EXPECT_EQ(readText(installedLauncher()), readText(launcherExe()));
  const std::string autostart = readText(home_.path(".config/autostart/StartLoad.desktop"));
  EXPECT_NE(autostart.find("Exec=\"" + installedLauncher() + "\" \"sys\"\n"), std::string::npos) << autostart;
  ASSERT_TRUE(waitUntil([&] { return processesRunning(installedLauncher(), "daemon").size() == 1; }));

  ASSERT_TRUE(deviceSim_.plugWithoutRc8());
  const std::optional<StubRecord> stub = waitForStub();
  ASSERT_TRUE(stub.has_value()) << readText(logDir() + "/deamon-0.log") << readText(logDir() + "/upgrade-0.log");
  EXPECT_TRUE(processAlive(stub->pid));
  EXPECT_EQ(stub->exe, installedApp());
  EXPECT_EQ(stub->cwd, appDir());
  EXPECT_EQ(readText(installedApp()), readText(stubExe()));
  EXPECT_EQ(readText(appDir() + "/data/readme.txt"), "stub 1.0.0.4\n");
  // The upgrade process logged in over TLS, downloaded, installed and launched.
  const std::vector<std::string> events = loggedEvents(logDir(), "upgrade");
  for (const char* event : {"connect/sucess", "download_app/sucess", "launch/sucess", "loaderexit/none"}) {
    EXPECT_TRUE(contains(events, event)) << event << ::testing::PrintToString(events);
  }
  EXPECT_FALSE(contains(events, "download_app/failed"));
  EXPECT_GE(hostSim_.requestsOf("checkversion").size(), 1u);
  // The daemon saw the application start.
  EXPECT_TRUE(waitUntil([&] {
    return readText(logDir() + "/deamon-0.log").find("EVENT_APP_LAUNCHED") != std::string::npos;
  }));
  stopStub(stub->pid);
  EXPECT_TRUE(waitUntil([&] { return daemonLogCount("--EVENT_APP_EXIT-->") == 1; }));

  // Plugged in again with a download that stalls half-way: the upgrade process is under way when
  // the device goes, and does not outlive it.
  ASSERT_TRUE(deviceSim_.unplug());
  ::unlink(stubRecordPath().c_str());
  ASSERT_TRUE(faultEveryCall("stream", "connect", "stall"));
  serveStub("1.0.0.5");
  hostSim_.requests(true);
  ASSERT_TRUE(deviceSim_.plugWithoutRc8());
  ASSERT_TRUE(waitUntil([&] { return hostSim_.requestsOf("connect").size() > 0; })) << readText(logDir() + "/deamon-0.log");
  ASSERT_FALSE(processesRunning(installedLauncher(), "upgradeapp").empty());
  ASSERT_TRUE(deviceSim_.unplug());
  EXPECT_TRUE(waitUntil([&] { return processesRunning(installedLauncher(), "upgradeapp").empty(); }));
  // The daemon saw the device go while the upgrade process was under way (and stops it then).
  EXPECT_TRUE(waitUntil([&] { return daemonLogCount("STATE_LOADING --EVENT_DISCONNECTED-->") == 1; }))
      << readText(logDir() + "/deamon-0.log");
  EXPECT_FALSE(readStubRecord(stubRecordPath()).has_value());
  EXPECT_EQ(readText(appDir() + "/data/readme.txt"), "stub 1.0.0.4\n") << "the installed version stays in place";
  // The daemon stays for the next plug.
  EXPECT_EQ(processesRunning(installedLauncher(), "daemon").size(), 1u);
}

// Writes a zip at `path` holding the stub as "Quorvane Zorbelle.exe" (mode 0755, made on Unix).
bool writeClientArchive(const std::string& path, const std::string& program) {
  zipFile archive = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (archive == nullptr) return false;
  zip_fileinfo info{};
  info.external_fa = (0100755u) << 16;
  const bool ok = zipOpenNewFileInZip4_64(archive, "Quorvane Zorbelle.exe", &info, nullptr, 0, nullptr, 0, nullptr,
                                          Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                          Z_DEFAULT_STRATEGY, nullptr, 0, (3u << 8) | 20u, 0, 0) == ZIP_OK &&
                  zipWriteInFileInZip(archive, program.data(), static_cast<unsigned>(program.size())) == ZIP_OK &&
                  zipCloseFileInZip(archive) == ZIP_OK;
  return zipClose(archive, nullptr) == ZIP_OK && ok;
}

TEST_F(Road, OlderDeviceHasItsClientExtractedAndStarted) {
  const std::string archive = home_.path("client.zip");
  ASSERT_TRUE(writeClientArchive(archive, readText(stubExe())));
  const auto daemon = runLauncher({"sys"});
  ASSERT_TRUE(waitUntil([&] { return readText(logDir() + "/deamon-0.log").find("launcher started") != std::string::npos; }));

  Json::Value plug;
  plug["cmd"] = "plug";
  plug["rc8"] = false;
  plug["volume"]["files"]["Version.ini"] = "[version]\nversion=1.0.0.1\n";
  plug["volume"]["copies"]["data"] = archive;
  device(plug);

  const std::optional<StubRecord> stub = waitForStub();
  ASSERT_TRUE(stub.has_value()) << readText(logDir() + "/deamon-0.log") << readText(logDir() + "/upgrade-0.log");
  EXPECT_EQ(stub->exe, installedApp());
  EXPECT_EQ(stub->cwd, appDir());
  EXPECT_EQ(readText(installedApp()), readText(stubExe()));
  // Extracted from the drive: the host was never asked.
  EXPECT_TRUE(hostSim_.requestsOf("checkversion").empty());
  EXPECT_TRUE(contains(loggedEvents(logDir(), "upgrade"), "launch/sucess"));
  stopStub(stub->pid);
}

}  // namespace
}  // namespace e2e
