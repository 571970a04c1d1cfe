// The upgrade process run for real after faults: an install into the application folder cut short
// by a kill (the journal finishes it, or the old version is put back and installed anew) and what
// earlier runs left are dealt with before anything is checked or started; a full disk during the
// download, the decompression and the extraction ends with status 1, the old install as it was and
// the disk's used space as it was before the run.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_fixture.h"
#include "foundation/app_folders.h"
#include "loader/app_install.h"
#include "loader/staged_install.h"
#include "support/folder_snapshot.h"
#include "support/forked_child.h"
#include "thrift/net_file_client.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using testing_support::ForkedChild;
using testing_support::Snapshot;
using testing_support::snapshot;

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

void writeText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Where in `log` the first `text` is; npos when it is not there.
std::size_t positionIn(const std::string& log, const std::string& text) { return log.find(text); }

class InstallFaults : public EndToEnd {
 protected:
  // The host's package "win.data" as the upgrade process downloads it, into `path`.
  void fetchPackage(const Json::Value& made, const std::string& path) {
    const int port = hostSim_.grant("win.data");
    ASSERT_GT(port, 0);
    const auto client = createFileDownload("127.0.0.1", port, path, made["size"].asInt());
    ASSERT_TRUE(client && client->connect());
    ASSERT_EQ(client->download(), made["size"].asInt());
  }
  // An older installation in the old layout, beside the launcher and its "config" file.
  void plantOldInstall(const std::string& app) {
    writeText(app + "/Quorvane Zorbelle.exe", "program 1.0.0.4");
    writeText(app + "/data/readme.txt", "stub 1.0.0.4\n");
    writeText(app + "/Brellium.exe", "the launcher");
    writeText(app + "/config", "[Launcher]\nexecute=Quorvane Zorbelle.exe\n");
  }
};

// Killed after the first of the two moves (the program's comes last); with `loseStaged`, the
// staged program still to be moved is gone by the next run.
struct Interruption {
  const char* name;
  bool loseStaged;
};

void PrintTo(const Interruption& c, std::ostream* os) { *os << c.name; }

void killAfterFirstMove(const char* step, int index) {
  if (std::string(step) == "move" && index == 1) ::raise(SIGKILL);
}

class InterruptedInstall : public InstallFaults, public ::testing::WithParamInterface<Interruption> {};

TEST_P(InterruptedInstall, IsDealtWithBeforeAnythingStartsAndLeftoversGo) {
  scriptDevice(false);
  const Json::Value made = serveStub("1.0.0.5");
  plantOldInstall(appDir());
  const std::string package = home_.path("fetched.data");
  fetchPackage(made, package);
  {
    ForkedChild child([&](ForkedChild&) {
      staged_install_seam::setStepHook(killAfterFirstMove);
      installStaged(made["manifest"].asString(), package, getTempDir(), getAppDir());
      return 0;
    });
    ASSERT_EQ(child.wait(), 128 + SIGKILL);
  }
  ASSERT_TRUE(exists(installJournalOf(appDir())));
  // A mix of versions now, without a program that could start it: the new readme, the program
  // taken out, the new one still staged.
  ASSERT_EQ(readText(appDir() + "/data/readme.txt"), "stub 1.0.0.5\n");
  ASSERT_FALSE(exists(installedApp()));
  if (GetParam().loseStaged) {
    ASSERT_TRUE(fs::remove(stagingFolderOf(appDir()) + "/" + fs::path(installedApp()).filename().string()));
  }

  // What other runs left, and a link of one of our names that leads outside.
  const std::string work = getInstallWorkDir();
  writeText(home_.path("outside/file"), "outside");
  const std::vector<std::string> leftovers = {work + "/client.data", work + "/client.data.kept",
                                              getTempDir() + "zbzipfile_tmp.zip", work + "/version_zrb20.json",
                                              appDir() + "/data/.zbpart-999999999-1"};
  writeText(work + "/client.data", "part of a download");
  fs::create_symlink(home_.path("outside/file"), work + "/client.data.kept");
  writeText(getTempDir() + "zbzipfile_tmp.zip", "part of an archive");
  writeText(work + "/version_zrb20.json", "");
  writeText(appDir() + "/data/.zbpart-999999999-1", "part of a file");

  ASSERT_TRUE(deviceSim_.plugWithoutRc8());
  const auto launcher = runLauncher({"upgradeapp"});
  EXPECT_EQ(launcher->wait(), std::optional<int>(0));

  const std::string log = readText(logDir() + "/upgrade-0.log");
  const std::size_t dealtWith = positionIn(
      log, GetParam().loseStaged ? "the former files of " + appDir() + " are back"
                                 : "install journal: finished the install of 2 files into " + appDir());
  ASSERT_NE(dealtWith, std::string::npos) << log;
  EXPECT_LT(dealtWith, positionIn(log, "upgrade form host")) << "before anything is checked";
  for (const std::string& path : leftovers) {
    EXPECT_FALSE(exists(path)) << path;
    EXPECT_NE(positionIn(log, "removed what an earlier run left: " + path), std::string::npos) << path;
  }
  EXPECT_EQ(readText(home_.path("outside/file")), "outside");
  // Put back, the old version is downloaded and installed anew; finished, it is current.
  EXPECT_EQ(hostSim_.requestsOf("requesetDownload").size(), GetParam().loseStaged ? 1u : 0u);
  EXPECT_EQ(positionIn(log, "software nochange.") != std::string::npos, !GetParam().loseStaged);

  // The new version whole, the launcher's files untouched, nothing of the install left beside it.
  EXPECT_EQ(readText(installedApp()), readText(stubExe()));
  EXPECT_EQ(readText(appDir() + "/data/readme.txt"), "stub 1.0.0.5\n");
  EXPECT_EQ(readText(appDir() + "/Brellium.exe"), "the launcher");
  EXPECT_EQ(readText(appDir() + "/config"), "[Launcher]\nexecute=Quorvane Zorbelle.exe\n");
  for (const std::string& helper : {stagingFolderOf(appDir()), replacedFolderOf(appDir()), installJournalOf(appDir())}) {
    EXPECT_FALSE(exists(helper)) << helper;
  }
  const std::optional<StubRecord> stub = waitForStub();
  ASSERT_TRUE(stub.has_value());
  EXPECT_EQ(stub->exe, installedApp());
  stopStub(stub->pid);
}

INSTANTIATE_TEST_SUITE_P(Kill, InterruptedInstall,
                         ::testing::Values(Interruption{"JournalFinished", false}, Interruption{"OldPutBack", true}),
                         [](const ::testing::TestParamInfo<Interruption>& info) { return std::string(info.param.name); });

// The disk holding the application folders fills up at one step of the install.
enum class FullAt { download, decompression, extraction };

struct FullDiskCase {
  const char* name;
  FullAt at;
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

std::uint64_t usedBytes(const std::string& mount) {
  struct statvfs volume {};
  if (::statvfs(mount.c_str(), &volume) != 0) return 0;
  return static_cast<std::uint64_t>(volume.f_blocks - volume.f_bfree) * volume.f_frsize;
}

class FullDisk : public InstallFaults, public ::testing::WithParamInterface<FullDiskCase> {};

// The launcher runs in a private mount namespace of a child process, with its roaming and cache
// folders on a small tmpfs; the log and the launcher's own "config" folder lead outside it, so the
// disk holds only the application folders, the temporary folder and the work folder.
TEST_P(FullDisk, EndsWithStatusOneTheOldInstallAndTheUsedSpaceAsTheyWere) {
  scriptDevice(false);
  const Json::Value made = serveStub("1.0.0.5");
  // The archive inside the package, and what it unpacks to.
  Json::Value plain;
  plain["cmd"] = "package";
  plain["name"] = "plain.data";
  plain["version"] = "1.0.0.5";
  plain["xz"] = false;
  plain["copies"]["Quorvane Zorbelle.exe"] = stubExe();
  plain["files"]["data/readme.txt"] = "stub 1.0.0.5\n";
  const std::uint64_t packageBytes = made["size"].asUInt64();
  const std::uint64_t archiveBytes = host(plain)["size"].asUInt64();
  const std::uint64_t unpackedBytes = fs::file_size(stubExe()) + std::string("stub 1.0.0.5\n").size();
  std::uint64_t freeBytes = 0;
  switch (GetParam().at) {
    case FullAt::download: freeBytes = packageBytes / 2; break;
    case FullAt::decompression: freeBytes = packageBytes + archiveBytes / 2; break;
    case FullAt::extraction: freeBytes = packageBytes + archiveBytes + unpackedBytes / 2; break;
  }
  ASSERT_TRUE(deviceSim_.plugWithoutRc8());

  const std::string disk = home_.path("disk");
  const std::string appRoot = disk + "/config/Quorvane/Quorvane Zorbelle";
  const std::string outsideLog = home_.path("log-outside");
  const std::string report = home_.path("full-disk-report");
  fs::create_directories(disk);
  fs::create_directories(outsideLog);
  fs::create_directories(home_.path("config-outside"));

  enum : int { kDone = 0, kNoNamespace = 10 };
  ForkedChild child([&](ForkedChild&) -> int {
    if (::unshare(CLONE_NEWNS) != 0) return kNoNamespace;
    // Never mount before our mounts are private: nothing may reach the test machine's table.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kNoNamespace;
    if (::mount("zrbfull", disk.c_str(), "tmpfs", 0, "size=64m,mode=0700") != 0) return kNoNamespace;
    plantOldInstall(appRoot + "/app");
    fs::create_symlink(outsideLog, appRoot + "/log");
    fs::create_symlink(home_.path("config-outside"), appRoot + "/config");
    const std::uint64_t usedBefore = usedBytes(disk);
    const std::uint64_t size = (usedBefore + freeBytes + 4095) / 4096 * 4096;
    const std::string options = "size=" + std::to_string(size) + ",mode=0700";
    if (::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT, options.c_str()) != 0) return 21;
    const Snapshot before = snapshot(disk);

    int status = -1;
    {
      Child launcher(launcherExe(), {"upgradeapp"}, home_.root(),
                     {{"XDG_CONFIG_HOME", disk + "/config"},
                      {"XDG_CACHE_HOME", disk + "/cache"},
                      {"ZORBELLE_STUB_RECORD", stubRecordPath()}});
      status = launcher.wait().value_or(-1);
    }
    const Snapshot after = snapshot(disk);
    std::ofstream out(report);
    out << "status " << status << "\nused " << usedBefore << " " << usedBytes(disk) << "\n";
    // Folders the run made (the temporary and work folders) hold nothing and use no space.
    for (const auto& [name, contents] : after) {
      if (contents != "/" && (before.count(name) == 0 || before.at(name) != contents)) out << "new " << name << "\n";
    }
    for (const auto& [name, contents] : before) {
      if (after.count(name) == 0 || after.at(name) != contents) out << "changed " << name << "\n";
    }
    return kDone;
  });
  const int result = child.wait();
  if (result == kNoNamespace) GTEST_SKIP() << "mounting a tmpfs in a private mount namespace is not allowed here";
  ASSERT_EQ(result, kDone) << "the child's step that failed";

  const std::string text = readText(report);
  std::istringstream lines(text);
  std::string word;
  int status = 0;
  std::uint64_t usedBefore = 0, usedAfter = 0;
  lines >> word >> status >> word >> usedBefore >> usedAfter;
  EXPECT_EQ(status, 1) << text;
  EXPECT_EQ(usedAfter, usedBefore) << text;
  EXPECT_EQ(text.find("new "), std::string::npos) << text;
  EXPECT_EQ(text.find("changed "), std::string::npos) << text << "the old install changed";

  // The line that says so names the folder and, where known, the bytes it lacked.
  std::vector<std::string> parts;
  switch (GetParam().at) {
    case FullAt::download:
      parts = {"no space left in " + disk + "/cache/Quorvane/tmp/", "/qvinstall: " + std::to_string(packageBytes) +
                                                                         " bytes needed"};
      break;
    case FullAt::decompression: parts = {"no space left in " + disk + "/cache/Quorvane/tmp/\n"}; break;
    case FullAt::extraction:
      parts = {"no space left in " + appRoot + "/app.staging: " + std::to_string(unpackedBytes) + " bytes needed"};
      break;
  }
  std::istringstream log(readText(outsideLog + "/upgrade-0.log") );
  bool said = false;
  for (std::string line; !said && std::getline(log, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    line += "\n";  // so that a part can say where the line ends
    said = std::all_of(parts.begin(), parts.end(), [&](const std::string& part) { return line.find(part) != std::string::npos; });
  }
  EXPECT_TRUE(said) << parts[0] << "\n" << readText(outsideLog + "/upgrade-0.log");
  EXPECT_FALSE(readStubRecord(stubRecordPath()).has_value()) << "nothing was started";
}

INSTANTIATE_TEST_SUITE_P(Steps, FullDisk,
                         ::testing::Values(FullDiskCase{"Download", FullAt::download},
                                           FullDiskCase{"Decompression", FullAt::decompression},
                                           FullDiskCase{"Extraction", FullAt::extraction}),
                         [](const ::testing::TestParamInfo<FullDiskCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
