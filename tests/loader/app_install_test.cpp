// The application step against the host simulator (its Login and file servers, grants and faults)
// and, where the package comes from the device, the device simulator: where the package comes
// from, every failure and its session error, the install folder and what installing leaves in it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <json/reader.h>
#include <json/writer.h>

#include "Login.h"
#include "foundation/app_folders.h"
#include "foundation/files.h"
#include "foundation/folder_tree.h"
#include "foundation/paths.h"
#include "foundation/properties.h"
#include "foundation/safe_copy.h"
#include "loader/app_install.h"
#include "loader/loader_events.h"
#include "loader/session_errors.h"
#include "loader/upgrade_attempt.h"
#include "loader/upgrade_session.h"
#include "session_fixture.h"
#include "support/link_timing.h"
#include "support/folder_snapshot.h"
#include "support/host_sim.h"
#include "support/log_capture.h"
#include "support/scoped_home.h"
#include "thrift/download_progress.h"
#include "thrift/net_file_client.h"
#include "thrift/transport/protocol_factory.h"
#include "zrb20/zrb20_fixture.h"
#include "zrb20/zrb20_state.h"
#include "gadget/usbhdr.h"

namespace {

using loader_test::EventRecorder;
using loader_test::pairOf;
using testing_support::HostSim;
using testing_support::LogCapture;
using testing_support::patternBytes;
using testing_support::ScopedHome;

const char* const kHardware = "81.0.0.0.0.0.0";
const loader_test::Pair kDownloadStart = pairOf(LoaderEvent::download_app, WorkState::start);
const loader_test::Pair kDownloadDone = pairOf(LoaderEvent::download_app, WorkState::sucess);

// What the tests change of the login step's outcome.
struct LoginOptions {
  int platform = LOGIN::ClientPlatform::windows;
  bool newClient = false;
  bool positioner = false;
  std::string hardware = kHardware;
  bool tls = false;  // the Login server over TLS (set "host_tls" too)
};

Json::Value parse(const std::string& text) {
  Json::Value value;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  reader->parse(text.data(), text.data() + text.size(), &value, &errors);
  return value;
}

std::string write(const Json::Value& value) { return Json::writeString(Json::StreamWriterBuilder(), value); }

// The application's files in a package: the launch target and a file in a subfolder.
Json::Value appFiles(const std::string& exe, const std::string& tag) {
  Json::Value files;
  files[exe] = "program " + tag;
  files["data/readme.txt"] = "readme " + tag;
  return files;
}

std::string newExePath() { return pathJoin("bin", getNewAppExeName()); }

// The host simulator and a session; the test builds the login step's outcome with a Login client
// of its own on the simulator's plain Login server.
class HostSide {
 public:
  explicit HostSide(const ScopedHome& home) : host(home.path("host")) {}

  // A package `name` of `version` made on the host; its reply (with the manifest).
  Json::Value package(const std::string& name, const std::string& version, const Json::Value& files) {
    Json::Value request;
    request["cmd"] = "package";
    request["name"] = name;
    request["version"] = version;
    request["files"] = files;
    Json::Value reply = host.command(request);
    EXPECT_TRUE(reply["ok"].asBool()) << reply;
    return reply;
  }
  // What getbootinfo answers, for every platform: id, file and the given overrides.
  void bootinfo(int id, const std::string& file, Json::Value spec = Json::Value(Json::objectValue)) {
    spec["cmd"] = "bootinfo";
    spec["id"] = id;
    spec["file"] = file;
    Json::Value reply = host.command(spec);
    EXPECT_TRUE(reply["ok"].asBool()) << reply;
  }
  void downloadAnswer(int id, const std::string& file, int error) {
    Json::Value request;
    request["cmd"] = "download";
    request["id"] = id;
    request["file"] = file;
    request["error"] = error;
    EXPECT_TRUE(host.command(request)["ok"].asBool());
  }
  // The login step's outcome: a client on the Login server (plain unless the options say TLS) and
  // the boot information it fetched for the options' platform.
  LoginResult login(const LoginOptions& options = {}) {
    LoginResult result;
    auto protocol = options.tls ? createProtocol("127.0.0.1", host.loginTlsPort(), 0, 20000, false, nullptr)
                                : createPlainProtocol("127.0.0.1", host.loginPort(), 0, 20000, false, nullptr);
    protocol->getTransport()->open();
    result.client = std::make_shared<LOGIN::LoginClient>(protocol);
    result.loadingInfo.platform = static_cast<LOGIN::ClientPlatform::type>(options.platform);
    result.loadingInfo.deviceInfo.hardwareVersion = options.hardware;
    result.supportsNewClient = options.newClient;
    result.supportsPositioner = options.positioner;
    result.client->getbootinfo(result.bootInfo, result.loadingInfo);
    return result;
  }
  int downloadRequests() { return static_cast<int>(host.requestsOf("requesetDownload").size()); }

  HostSim host;
};

class AppInstall : public ::testing::Test {
 public:
  AppInstall() {
    events.install();
    session->setInstallDir(getAppDir());
  }
  ~AppInstall() override {
    setLoaderEventListener(nullptr);
    // The property store is the process's: a test run after this one must not talk TLS, nor
    // reinstall an unchanged version.
    setPropertyBool("host_tls", false);
    setPropertyBool("software_upgrade", false);
  }

  // A fresh session (the next attempt), installing into the application folder.
  void newSession(const std::string& server = "127.0.0.1") {
    session = std::make_unique<ClientSoftwareDownloader>(server, 0);
    session->setInstallDir(getAppDir());
  }
  bool run(LoginResult& login) { return applicationStep(*session, login); }
  // Publishes "win.data" of `version` as what the host serves under id 1.
  Json::Value serveApp(const std::string& version = "1.0.0.1", const std::string& tag = "v1") {
    Json::Value made = side.package("win.data", version, appFiles(getAppExeName(), tag));
    side.bootinfo(1, "win.data");
    return made;
  }

  ScopedHome home;
  HostSide side{home};
  LogCapture log{home.path("log")};
  EventRecorder events;
  std::unique_ptr<ClientSoftwareDownloader> session = std::make_unique<ClientSoftwareDownloader>("127.0.0.1", 0);
};

TEST_F(AppInstall, InstallsTheHostsPackageIntoTheApplicationFolder) {
  const int size = serveApp()["size"].asInt();
  LoginResult login = side.login();
  ASSERT_TRUE(run(login));
  int total = 0, received = 0, extra = 0;
  ASSERT_TRUE(getDownloadProgress(total, received, extra));
  EXPECT_EQ(total, size);
  EXPECT_EQ(received, size);
  EXPECT_EQ(session->getError(), session_error::kDone);
  EXPECT_EQ(session->getPhase(), UpgradePhase::application);
  EXPECT_EQ(session->getInstallDir(), getAppDir());
  EXPECT_EQ(readString(pathJoin(getAppDir(), getAppExeName())), "program v1");
  EXPECT_EQ(readString(pathJoin(getAppDir(), "data/readme.txt")), "readme v1");
  EXPECT_FALSE(getPropertyBool("need_use_new_pclient", true));
  EXPECT_EQ(events.pairs(), (std::vector<loader_test::Pair>{kDownloadStart, kDownloadDone}));

  const Json::Value requests = side.host.requestsOf("requesetDownload");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["args"]["platform"].asInt(), 0);
  EXPECT_EQ(requests[0]["args"]["type"].asInt(), 0);
  EXPECT_EQ(requests[0]["args"]["id"].asInt(), 1);
  EXPECT_EQ(requests[0]["args"]["version"].asString(), "");
  // The work folder lives in the private temporary folder.
  EXPECT_EQ(getClientPackagePath().rfind(getTempDir(), 0), 0u);
  EXPECT_EQ(pathBaseName(getInstallWorkDir()), "qvinstall");
  log.stop();
  EXPECT_TRUE(log.contains("upgrade form host"));
  EXPECT_TRUE(log.contains("install time:"));
}

// The whole attempt: the login step's outcome is what the application step works with.
TEST_F(AppInstall, AttemptLogsInThenInstalls) {
  Json::Value answers;
  answers["cmd"] = "answers";
  answers["checkversion"] = "1.0.0.2";
  ASSERT_TRUE(side.host.command(answers)["ok"].asBool());
  serveApp();
  ClientSoftwareDownloader attempt("127.0.0.1", side.host.loginPort());
  attempt.setInstallDir(getAppDir());
  ASSERT_TRUE(runUpgradeAttempt(attempt));
  EXPECT_EQ(attempt.getError(), session_error::kDone);
  EXPECT_EQ(attempt.getPhase(), UpgradePhase::application);
  EXPECT_EQ(readString(pathJoin(attempt.getInstallDir(), getAppExeName())), "program v1");
}

TEST_F(AppInstall, UnchangedVersionIsNotDownloadedUnlessAReinstallIsAsked) {
  serveApp();
  LoginResult first = side.login();
  ASSERT_TRUE(run(first));

  newSession();
  LoginResult second = side.login();
  const int eventsBefore = static_cast<int>(events.pairs().size());
  ASSERT_TRUE(run(second));
  EXPECT_EQ(side.downloadRequests(), 1) << "nothing changed: no second download";
  EXPECT_EQ(static_cast<int>(events.pairs().size()), eventsBefore);
  EXPECT_EQ(session->getInstallDir(), getAppDir());

  // The same version again when "software_upgrade" asks for it: the files are written anew (each
  // one is renamed into place, so it gets a new inode).
  const std::string readme = pathJoin(getAppDir(), "data/readme.txt");
  struct stat before {};
  ASSERT_EQ(::stat(readme.c_str(), &before), 0);
  setPropertyBool("software_upgrade", true);
  newSession();
  LoginResult third = side.login();
  ASSERT_TRUE(run(third));
  EXPECT_EQ(side.downloadRequests(), 2);
  EXPECT_EQ(events.count(kDownloadDone), 2);
  EXPECT_EQ(readString(readme), "readme v1");
  struct stat after {};
  ASSERT_EQ(::stat(readme.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "reinstalled";
  EXPECT_EQ(session->getInstallDir(), getAppDir());
  log.stop();
  EXPECT_TRUE(log.contains("software nochange."));
}

TEST_F(AppInstall, OldLayoutKeepsTheLauncherAndItsConfig) {
  const std::string appDir = getAppDir();
  ASSERT_TRUE(pathFileMkdir(pathJoin(appDir, "config")));
  ASSERT_TRUE(writeFile(pathJoin(appDir, "Brellium.exe"), "launcher", 8));
  ASSERT_TRUE(writeFile(pathJoin(appDir, "config/config.ini"), "[a]\n", 4));
  ASSERT_TRUE(writeFile(pathJoin(appDir, getAppExeName()), "program v0", 10));
  serveApp("1.0.0.2", "v2");
  LoginResult login = side.login();
  ASSERT_TRUE(run(login));
  EXPECT_EQ(readString(pathJoin(appDir, "Brellium.exe")), "launcher");
  EXPECT_EQ(readString(pathJoin(appDir, "config/config.ini")), "[a]\n");
  EXPECT_EQ(readString(pathJoin(appDir, getAppExeName())), "program v2");
  EXPECT_FALSE(pathFileExist(pathAppend(appDir, ".backup")));
  EXPECT_FALSE(pathFileExist(pathAppend(appDir, ".staging")));
}

// A package whose size, CRC-32 and MD5 match its manifest but whose zip is damaged inside (its last
// entry): nothing of it reaches the application folder or the work folder, and nothing is left.
TEST_F(AppInstall, CorruptArchiveInsideAMatchingPackageChangesNothing) {
  const std::string appDir = getAppDir();
  ASSERT_TRUE(pathFileMkdir(pathJoin(appDir, "config")));
  ASSERT_TRUE(pathFileMkdir(pathJoin(appDir, "data")));
  ASSERT_TRUE(writeFile(pathJoin(appDir, "Brellium.exe"), "launcher", 8));
  ASSERT_TRUE(writeFile(pathJoin(appDir, "config/config.ini"), "[a]\n", 4));
  ASSERT_TRUE(writeFile(pathJoin(appDir, getAppExeName()), "program v1", 10));
  ASSERT_TRUE(writeFile(pathJoin(appDir, "data/readme.txt"), "readme v1", 9));
  const testing_support::Snapshot before = testing_support::snapshot(appDir);
  Json::Value request;
  request["cmd"] = "package";
  request["name"] = "win.data";
  request["version"] = "1.0.0.2";
  request["files"] = appFiles(getAppExeName(), "v2");
  request["damaged"] = true;
  ASSERT_TRUE(side.host.command(request)["ok"].asBool());
  side.bootinfo(1, "win.data");
  LoginResult login = side.login();
  EXPECT_FALSE(run(login));
  EXPECT_EQ(session->getError(), session_error::kInstallFailed);
  EXPECT_EQ(testing_support::snapshot(appDir), before);
  EXPECT_TRUE(testing_support::snapshot(getInstallWorkDir()).empty()) << "no package, no staging, no second install";
  EXPECT_FALSE(pathFileExist(pathAppend(appDir, ".staging")));
  EXPECT_FALSE(pathFileExist(pathAppend(appDir, ".journal")));
  log.stop();
  EXPECT_TRUE(log.contains("extract failed!"));
}

// Installing into the application folder fails (a file stands where the package has a folder):
// the work folder's "app" takes the application and is where it is started from.
TEST_F(AppInstall, InstallFallsBackToTheWorkFolder) {
  ASSERT_TRUE(writeFile(pathJoin(getAppDir(), "data"), "in the way", 10));
  serveApp();
  LoginResult login = side.login();
  ASSERT_TRUE(run(login));
  EXPECT_EQ(session->getInstallDir(), getRetryInstallDir());
  EXPECT_EQ(pathDirName(getRetryInstallDir()), getInstallWorkDir());
  EXPECT_EQ(readString(pathJoin(session->getInstallDir(), getAppExeName())), "program v1");
  EXPECT_EQ(readString(pathJoin(getAppDir(), "data")), "in the way");
  log.stop();
  EXPECT_TRUE(log.contains("install failed, retry tmp..."));
  EXPECT_TRUE(log.contains("install tmp finish, 1"));
}

// The new layout: a folder per version; the new one is complete before the others go.
class NewLayout : public AppInstall {
 protected:
  void SetUp() override {
    root = getNewAppDir();
    ASSERT_TRUE(pathFileMkdir(pathJoin(root, "1.0.0.1")));
    ASSERT_TRUE(writeFile(pathJoin(root, "1.0.0.1/old.txt"), "old", 3));
    ASSERT_TRUE(pathFileMkdir(pathJoin(root, "notes")));
  }
  Json::Value serveNew(const std::string& version, const std::string& tag) {
    Json::Value made = side.package("win_kx.data", version, appFiles(newExePath(), tag));
    side.bootinfo(1, "win_kx.data");
    return made;
  }
  // The host's boot information gives `manifest` as the new application's version file.
  void serveVersionFile(const Json::Value& manifest) {
    Json::Value spec;
    spec["versionFile"] = write(manifest);
    side.bootinfo(1, "win_kx.data", spec);
  }
  LoginResult newLogin() {
    LoginOptions options;
    options.platform = LOGIN::ClientPlatform::kxwindows;
    options.newClient = true;
    return side.login(options);
  }
  std::string root;
};

TEST_F(NewLayout, InstallsIntoTheVersionFolderThenRemovesTheOthers) {
  serveNew("1.0.0.2", "v2");
  LoginResult login = newLogin();
  ASSERT_TRUE(run(login));
  const std::string folder = pathJoin(root, "1.0.0.2");
  EXPECT_EQ(session->getInstallDir(), folder);
  EXPECT_TRUE(getPropertyBool("need_use_new_pclient", false));
  EXPECT_EQ(readString(pathJoin(folder, newExePath())), "program v2");
  EXPECT_FALSE(pathFileExist(pathJoin(root, "1.0.0.1")));
  EXPECT_TRUE(pathIsDir(pathJoin(root, "notes"))) << "not a version folder";
  EXPECT_FALSE(pathFileExist(pathAppend(folder, ".staging")));
  const Json::Value requests = side.host.requestsOf("requesetDownload");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["args"]["platform"].asInt(), 3);
  log.stop();
  EXPECT_TRUE(log.contains("pre remove strPathTemp:" + pathJoin(root, "1.0.0.1")));
}

TEST_F(NewLayout, UnchangedVersionFolderIsLaunchedAsItIs) {
  serveNew("1.0.0.1", "v1");
  LoginResult first = newLogin();
  ASSERT_TRUE(run(first));
  newSession();
  LoginResult second = newLogin();
  ASSERT_TRUE(run(second));
  EXPECT_EQ(side.downloadRequests(), 1);
  EXPECT_EQ(session->getInstallDir(), pathJoin(root, "1.0.0.1"));
  EXPECT_TRUE(pathFileExist(pathJoin(session->getInstallDir(), newExePath())));
}

// An older version folder is left when a run is killed between the swap and the removal: the
// next run that finds the current version installed removes it.
TEST_F(NewLayout, UnchangedVersionRemovesOtherVersionFolders) {
  serveNew("1.0.0.2", "v2");
  LoginResult first = newLogin();
  ASSERT_TRUE(run(first));
  ASSERT_TRUE(pathFileMkdir(pathJoin(root, "1.0.0.1/bin")));
  ASSERT_TRUE(writeFile(pathJoin(root, "1.0.0.1/bin/part"), "old", 3));
  newSession();
  LoginResult second = newLogin();
  ASSERT_TRUE(run(second));
  EXPECT_EQ(side.downloadRequests(), 1) << "nothing changed";
  EXPECT_FALSE(pathFileExist(pathJoin(root, "1.0.0.1")));
  EXPECT_EQ(readString(pathJoin(root, "1.0.0.2", newExePath())), "program v2");
  EXPECT_TRUE(pathIsDir(pathJoin(root, "notes")));
}

TEST_F(NewLayout, SameVersionReinstallReplacesTheFolderWhole) {
  serveNew("1.0.0.1", "v1");
  setPropertyBool("software_upgrade", true);
  LoginResult login = newLogin();
  ASSERT_TRUE(run(login));
  const std::string folder = pathJoin(root, "1.0.0.1");
  EXPECT_EQ(session->getInstallDir(), folder);
  EXPECT_EQ(readString(pathJoin(folder, newExePath())), "program v1");
  EXPECT_FALSE(pathFileExist(pathJoin(folder, "old.txt"))) << "the folder was swapped, not merged";
  EXPECT_FALSE(pathFileExist(pathAppend(folder, ".delete")));
}

// The swap cannot be made: the installed versions stay as they were.
TEST_F(NewLayout, FailedSwapKeepsTheInstalledVersions) {
  serveNew("1.0.0.2", "v2");
  safe_copy_seam::setRenameFunction([](const std::string&, const std::string&) { return false; });
  LoginResult login = newLogin();
  const bool ok = run(login);
  safe_copy_seam::setRenameFunction(nullptr);
  // The new version goes into the work folder instead; the installed versions stay.
  EXPECT_TRUE(ok);
  EXPECT_EQ(session->getInstallDir(), getRetryInstallDir());
  EXPECT_EQ(readString(pathJoin(getRetryInstallDir(), newExePath())), "program v2");
  EXPECT_EQ(readString(pathJoin(root, "1.0.0.1/old.txt")), "old");
  EXPECT_FALSE(pathFileExist(pathJoin(root, "1.0.0.2.staging")));
  EXPECT_FALSE(pathFileExist(pathJoin(root, "1.0.0.2"))) << "no empty version folder left";
}

TEST_F(NewLayout, VersionThatIsNotAFolderNameIsRejected) {
  Json::Value made = serveNew("1.0.0.2", "v2");
  Json::Value manifest = parse(made["manifest"].asString());
  for (const char* version : {"../x", "1.0.0", "1.0.0.2/..", ""}) {
    SCOPED_TRACE(version);
    manifest["version"] = version;
    serveVersionFile(manifest);
    newSession();
    LoginResult login = newLogin();
    EXPECT_FALSE(run(login));
    EXPECT_TRUE(session->hadUnusableSource());
    EXPECT_EQ(side.downloadRequests(), 0);
  }
  EXPECT_FALSE(pathFileExist(pathJoin(pathDirName(root), "x")));
  EXPECT_TRUE(pathIsDir(pathJoin(root, "1.0.0.1")));
}

// The host declares a newer version whose manifest lists no file: it checks nothing, so it is
// refused before any download, and the working version stays.
TEST_F(NewLayout, NewerVersionWithAnEmptyFileListIsRefusedBeforeTheDownload) {
  serveNew("1.0.0.1", "v1");
  LoginResult first = newLogin();
  ASSERT_TRUE(run(first));
  Json::Value manifest = parse(serveNew("1.0.0.2", "v2")["manifest"].asString());
  manifest["platform"]["win"] = Json::Value(Json::arrayValue);
  serveVersionFile(manifest);
  newSession();
  LoginResult second = newLogin();
  EXPECT_FALSE(run(second));
  EXPECT_EQ(session->getError(), session_error::kBadVersionFile);
  EXPECT_EQ(side.downloadRequests(), 1) << "only the first install downloaded";
  EXPECT_EQ(readString(pathJoin(root, "1.0.0.1", newExePath())), "program v1");
  EXPECT_FALSE(pathFileExist(pathJoin(root, "1.0.0.2")));
}

// A version whose package holds no program, or the program as an empty file, is installed, but it
// never takes the place of the versions that can be started: they stay, on the install and on every
// run after it.
TEST_F(NewLayout, CurrentVersionWithoutAProgramKeepsTheOthers) {
  serveNew("1.0.0.1", "v1");
  LoginResult first = newLogin();
  ASSERT_TRUE(run(first));
  Json::Value withoutProgram;
  withoutProgram["data/readme.txt"] = "readme";
  Json::Value emptyProgram = appFiles(newExePath(), "v3");
  emptyProgram[newExePath()] = "";
  struct Row {
    const char* name;
    const char* version;
    Json::Value files;
    std::string installed;  // a file the version's folder holds once installed
  };
  const Row rows[] = {{"no program", "1.0.0.2", withoutProgram, "data/readme.txt"},
                      {"an empty program", "1.0.0.3", emptyProgram, newExePath()}};
  int downloads = 1;
  for (const Row& row : rows) {
    side.package("win_kx.data", row.version, row.files);
    side.bootinfo(1, "win_kx.data");
    ++downloads;
    for (const char* when : {"install", "unchanged"}) {
      SCOPED_TRACE(std::string(row.name) + ", " + when);
      newSession();
      LoginResult login = newLogin();
      EXPECT_TRUE(run(login));
      EXPECT_TRUE(pathFileExist(pathJoin(root, row.version, row.installed)));
      EXPECT_EQ(readString(pathJoin(root, "1.0.0.1", newExePath())), "program v1");
      EXPECT_EQ(side.downloadRequests(), downloads);
    }
  }
}

// The current version's program reaches a file only through a link: the folder the link leads
// into may be one of those to remove, so the link is no program of the current version's own and
// every other version stays. Reached on the unchanged path: the check of the installed files
// follows links.
struct LinkedProgram {
  const char* name;
  // Rearranges `root` (1.0.0.2 installed whole, nothing else) so that 1.0.0.2's program is reached
  // through a link into 1.0.0.1.
  std::function<void(const std::string& root)> arrange;
};

void PrintTo(const LinkedProgram& c, std::ostream* os) { *os << c.name; }

class NewLayoutLinks : public NewLayout, public ::testing::WithParamInterface<LinkedProgram> {};

TEST_P(NewLayoutLinks, ALinkedProgramKeepsTheOthers) {
  serveNew("1.0.0.2", "v2");
  LoginResult first = newLogin();
  ASSERT_TRUE(run(first));
  ASSERT_FALSE(pathFileExist(pathJoin(root, "1.0.0.1")));
  GetParam().arrange(root);
  ASSERT_EQ(readString(pathJoin(root, "1.0.0.2", newExePath())), "program v2");
  newSession();
  LoginResult second = newLogin();
  EXPECT_TRUE(run(second));
  EXPECT_EQ(side.downloadRequests(), 1) << "nothing changed";
  EXPECT_TRUE(pathIsDir(pathJoin(root, "1.0.0.1")));
  EXPECT_EQ(readString(pathJoin(root, "1.0.0.2", newExePath())), "program v2") << "the launch target is reachable";
}

void moveTo(const std::string& from, const std::string& to) {
  ASSERT_TRUE(pathFileMkdir(pathDirName(to)));
  ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0) << from;
}

void linkTo(const std::string& target, const std::string& link) {
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, NewLayoutLinks,
    ::testing::Values(
        LinkedProgram{"ProgramIsALink",
                      [](const std::string& root) {
                        const std::string program = pathJoin(root, "1.0.0.2", newExePath());
                        moveTo(program, pathJoin(root, "1.0.0.1", newExePath()));
                        linkTo(pathJoin("../../1.0.0.1", newExePath()), program);
                      }},
        LinkedProgram{"ProgramFolderIsALink",
                      [](const std::string& root) {
                        moveTo(pathJoin(root, "1.0.0.2/bin"), pathJoin(root, "1.0.0.1/bin"));
                        linkTo("../1.0.0.1/bin", pathJoin(root, "1.0.0.2/bin"));
                      }},
        LinkedProgram{"VersionFolderIsALink",
                      [](const std::string& root) {
                        moveTo(pathJoin(root, "1.0.0.2"), pathJoin(root, "1.0.0.1"));
                        linkTo("1.0.0.1", pathJoin(root, "1.0.0.2"));
                      }}),
    [](const ::testing::TestParamInfo<LinkedProgram>& info) { return std::string(info.param.name); });

// One failure of the host source each, and the session error it leaves.
struct HostFailure {
  const char* name;
  std::function<void(AppInstall&, LoginResult&)> arrange;
  SessionError error;
  std::string server = "127.0.0.1";
};

void PrintTo(const HostFailure& failure, std::ostream* os) { *os << failure.name; }

class HostErrors : public AppInstall, public ::testing::WithParamInterface<HostFailure> {};

TEST_P(HostErrors, Table) {
  const HostFailure& failure = GetParam();
  newSession(failure.server);
  serveApp();
  LoginResult login = side.login();
  failure.arrange(*this, login);
  EXPECT_FALSE(run(login));
  EXPECT_EQ(session->getError(), failure.error);
  EXPECT_FALSE(pathFileExist(pathJoin(getAppDir(), getAppExeName()))) << "nothing installed";
  struct stat package {};
  EXPECT_FALSE(::stat(getClientPackagePath().c_str(), &package) == 0 && S_ISREG(package.st_mode))
      << "no package, whole or cut short, is left";
  // Only a package that passed every check is announced as ready to install.
  EXPECT_EQ(events.count(kDownloadDone), failure.error == session_error::kInstallFailed ? 1 : 0);
}

void bootError(AppInstall& test, LoginResult& login, int error) {
  Json::Value spec;
  spec["error"] = error;
  test.side.bootinfo(1, "win.data", spec);
  login.client->getbootinfo(login.bootInfo, login.loadingInfo);
}

std::string editedManifest(AppInstall& test, const std::function<void(Json::Value&)>& edit) {
  Json::Value manifest = parse(test.side.package("win.data", "1.0.0.1", appFiles(getAppExeName(), "v1"))["manifest"].asString());
  edit(manifest);
  return write(manifest);
}

void useVersionFile(AppInstall& test, LoginResult& login, const std::string& text) {
  Json::Value spec;
  spec["versionFile"] = text;
  test.side.bootinfo(1, "win.data", spec);
  login.client->getbootinfo(login.bootInfo, login.loadingInfo);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostErrors,
    ::testing::Values(
        HostFailure{"SoftwareNotFound", [](AppInstall& t, LoginResult& l) { bootError(t, l, 4); },
                    session_error::kSoftwareNotFound},
        HostFailure{"OtherBootError", [](AppInstall& t, LoginResult& l) { bootError(t, l, 3); },
                    session_error::kHostRefused},
        HostFailure{"DownloadRefused", [](AppInstall& t, LoginResult&) { t.side.downloadAnswer(1, "win.data", 3); },
                    session_error::kHostRefused},
        HostFailure{"CacheRenewedTwice",
                    [](AppInstall& t, LoginResult&) {
                      t.side.downloadAnswer(1, "win.data", 5);
                      t.side.bootinfo(2, "win.data");
                      t.side.downloadAnswer(2, "win.data", 5);
                    },
                    session_error::kCacheRenewed},
        // Nothing listens on 127.0.0.2 (the grant's server is on 127.0.0.1).
        HostFailure{"ConnectFails", [](AppInstall&, LoginResult&) {}, session_error::kDownloadConnect, "127.0.0.2"},
        HostFailure{"ShortDownload",
                    [](AppInstall&, LoginResult& l) { l.bootInfo.archiveSize += 10; },
                    session_error::kShortDownload},
        HostFailure{"WriteError",
                    [](AppInstall&, LoginResult&) { ASSERT_TRUE(pathFileMkdir(getClientPackagePath())); },
                    session_error::kWriteFailed},
        HostFailure{"BadMd5",
                    [](AppInstall& t, LoginResult& l) {
                      useVersionFile(t, l, editedManifest(t, [](Json::Value& m) {
                                       m["platform"]["archive"][0]["md5"] = std::string(32, 'a');
                                     }));
                    },
                    session_error::kBadPackage},
        // A list that names no file checks nothing: nothing is downloaded.
        HostFailure{"EmptyFileList",
                    [](AppInstall& t, LoginResult& l) {
                      useVersionFile(t, l, editedManifest(t, [](Json::Value& m) {
                                       m["platform"]["win"] = Json::Value(Json::arrayValue);
                                     }));
                    },
                    session_error::kBadVersionFile},
        HostFailure{"UnusableVersionFile",
                    [](AppInstall& t, LoginResult& l) { useVersionFile(t, l, "not a version file"); },
                    session_error::kBadVersionFile},
        // A file that matches its manifest entry but is no package at all.
        HostFailure{"InstallImpossible",
                    [](AppInstall& t, LoginResult& l) {
                      const Json::Value made = t.side.host.makeFile("junk", 3000, 5);
                      const std::string text = editedManifest(t, [&made](Json::Value& m) {
                        m["platform"]["archive"][0]["crc32"] = made["crc32"];
                        m["platform"]["archive"][0]["md5"] = made["md5"];
                        m["platform"]["archive"][0]["size"] = made["size"];
                      });
                      Json::Value spec;
                      spec["versionFile"] = text;
                      t.side.bootinfo(1, "junk", spec);
                      l.client->getbootinfo(l.bootInfo, l.loadingInfo);
                    },
                    session_error::kInstallFailed},
        // The host renews its cache and its new version file gives no file list: the package
        // matches its entry, but its unpacked files cannot be checked, in either folder.
        HostFailure{"RenewedVersionFileWithoutAFileList",
                    [](AppInstall& t, LoginResult&) {
                      t.side.downloadAnswer(1, "win.data", 5);
                      Json::Value renewed;
                      renewed["versionFile"] =
                          editedManifest(t, [](Json::Value& m) { m["platform"].removeMember("win"); });
                      t.side.bootinfo(2, "win.data", renewed);
                    },
                    session_error::kInstallFailed},
        HostFailure{"Cancelled", [](AppInstall& t, LoginResult&) { t.session->cancel(); },
                    session_error::kCancelled}),
    [](const ::testing::TestParamInfo<HostFailure>& info) { return std::string(info.param.name); });

TEST_F(AppInstall, CacheRenewalIsAskedAgainWithTheNewIdAndTheHardwareVersion) {
  serveApp();
  LoginResult login = side.login();
  side.downloadAnswer(1, "win.data", 5);  // the host renewed its cache: id 1 is gone
  side.bootinfo(2, "win.data");
  ASSERT_TRUE(run(login));
  EXPECT_EQ(login.bootInfo.id, 2);
  const Json::Value requests = side.host.requestsOf("requesetDownload");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["args"]["id"].asInt(), 1);
  EXPECT_EQ(requests[1]["args"]["id"].asInt(), 2);
  EXPECT_EQ(requests[1]["args"]["version"].asString(), kHardware);
  EXPECT_EQ(readString(pathJoin(getAppDir(), getAppExeName())), "program v1");
  log.stop();
  EXPECT_TRUE(log.contains("retry requesetDownload id:[2] bootinfo.error:0"));
}

TEST_F(AppInstall, CancelDuringTheDownloadStopsIt) {
  serveApp();
  Json::Value stall;
  stall["service"] = "file";
  stall["method"] = "getfileinfo";
  stall["kind"] = "delay";
  stall["ms"] = 600000;  // far beyond the test's time-out: only the cancel can end the download
  ASSERT_TRUE(side.host.fault(stall));
  LoginResult login = side.login();
  std::atomic<bool> downloading{false};
  std::thread canceller([this, &downloading] {
    // Cancel once the file server holds the download's first request, not before it started.
    downloading = testing_support::eventually([this] { return !side.host.requestsOf("getfileinfo").empty(); });
    session->cancel();
  });
  const bool ok = run(login);
  canceller.join();
  EXPECT_TRUE(downloading);
  EXPECT_FALSE(ok);
  EXPECT_EQ(session->getError(), session_error::kCancelled);
}

TEST_F(AppInstall, TlsFailureOfTheDownloadRequest) {
  serveApp();
  LoginResult login = side.login();
  // TLS to a name the host's certificate does not carry: the handshake of the first call fails.
  setPropertyBool("host_tls", true);
  auto protocol = createProtocol("localhost", side.host.loginTlsPort(), 0, 20000, false, nullptr);
  ASSERT_TRUE(protocol);
  protocol->getTransport()->open();
  login.client = std::make_shared<LOGIN::LoginClient>(protocol);
  EXPECT_FALSE(run(login));
  EXPECT_EQ(session->getError(), session_error::kTlsFailed);
  log.stop();
  EXPECT_TRUE(log.contains("SSL error:"));
}

// The host renewed its cache and the connection breaks under TLS in one of the renewal's two
// calls (the host closes it without TLS's close): a failure of the renewal, which the session
// retries (5), not the TLS failure of the first request (18), after which it gives up.
class CacheRenewalOverTls : public AppInstall, public ::testing::WithParamInterface<const char*> {};

TEST_P(CacheRenewalOverTls, ABrokenRenewalIsARetriedRequestFailure) {
  serveApp();
  setPropertyBool("host_tls", true);
  LoginOptions options;
  options.tls = true;
  LoginResult login = side.login(options);
  side.downloadAnswer(1, "win.data", 5);
  side.bootinfo(2, "win.data");
  Json::Value cut;
  cut["service"] = "login_tls";
  cut["method"] = GetParam();
  cut["call"] = 2;  // the renewal's: the login made the first getbootinfo, the step the first request
  cut["kind"] = "close";
  ASSERT_TRUE(side.host.fault(cut));
  EXPECT_FALSE(run(login));
  EXPECT_EQ(session->getError(), session_error::kRpcFailed);
  EXPECT_TRUE(isRetryableError(session->getError()));
  EXPECT_EQ(side.host.requestsOf(GetParam()).size(), 2u) << "the call was cut";
  EXPECT_EQ(events.count(kDownloadStart), 0);
  log.stop();
  EXPECT_TRUE(log.contains("retry requesetDownload error:SSL_")) << "a TLS failure";
  EXPECT_FALSE(log.contains("SSL error:")) << "sorted as the first request's";
}

INSTANTIATE_TEST_SUITE_P(Calls, CacheRenewalOverTls, ::testing::Values("getbootinfo", "requesetDownload"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Which source is asked, in which order, and what is left when they fail (no device here, so
// every device source fails).
struct SourceCase {
  const char* name;
  int source;
  bool positioner;
  const char* hardware;
  bool hostWorks;
  std::vector<std::string> order;  // "host", "device"
  bool ok;
  SessionError error;
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class SourceOrder : public AppInstall, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(SourceOrder, Table) {
  const SourceCase& c = GetParam();
  Json::Value spec;
  spec["source"] = c.source;
  if (!c.hostWorks) spec["error"] = 4;
  side.package("win.data", "1.0.0.1", appFiles(getAppExeName(), "v1"));
  side.bootinfo(1, "win.data", spec);
  LoginOptions options;
  options.positioner = c.positioner;
  options.hardware = c.hardware;
  LoginResult login = side.login(options);
  session->setErrorQuiet(session_error::kDone);  // as the login step leaves it
  EXPECT_EQ(run(login), c.ok);
  EXPECT_EQ(session->getError(), c.error);
  log.stop();
  std::vector<std::string> order;
  for (const std::string& line : log.lines()) {
    if (line.find("upgrade form host") != std::string::npos) order.push_back("host");
    if (line.find("upgrade from zub device") != std::string::npos) order.push_back("device");
  }
  EXPECT_EQ(order, c.order);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SourceOrder,
    ::testing::Values(
        SourceCase{"HostServes", 0, false, kHardware, true, {"host"}, true, session_error::kDone},
        SourceCase{"HostFailsThenDevice", 0, false, kHardware, false, {"host", "device"}, false,
                   session_error::kSoftwareNotFound},
        SourceCase{"DeviceOnly", 1, false, kHardware, true, {"device"}, false, session_error::kDone},
        SourceCase{"DeviceFailsThenHostWithPositioner", 1, true, kHardware, true, {"device", "host"}, true,
                   session_error::kDone},
        SourceCase{"PositionerDeviceWithoutHostSupportAsksTheDevice", 0, false, "121.16.0.1", true, {"device"},
                   false, session_error::kDone},
        SourceCase{"PositionerDeviceWithHostSupportAsksTheHost", 0, true, "121.16.0.1", true, {"host"}, true,
                   session_error::kDone}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

TEST_F(AppInstall, VerifyDownloadedFileStreamsAndComparesSizeCrcAndMd5) {
  const Json::Value made = side.host.makeFile("f", 10000, 9);
  const std::string path = home.path("f.bin");
  const std::string bytes = patternBytes(10000, 9);
  ASSERT_TRUE(writeFile(path, bytes.data(), static_cast<int>(bytes.size())));
  const std::uint32_t crc = made["crc32"].asUInt();
  std::string md5 = made["md5"].asString();
  std::string upper = md5;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);

  EXPECT_TRUE(verifyDownloadedFile(path, 10000, crc, md5));
  EXPECT_TRUE(verifyDownloadedFile(path, 10000, crc, upper));
  EXPECT_FALSE(verifyDownloadedFile(path, 10001, crc, md5));
  EXPECT_FALSE(verifyDownloadedFile(path, 9999, crc, md5));
  EXPECT_FALSE(verifyDownloadedFile(path, 10000, crc ^ 1, md5));
  std::string wrongMd5 = md5;
  wrongMd5[0] = wrongMd5[0] == '0' ? '1' : '0';
  EXPECT_FALSE(verifyDownloadedFile(path, 10000, crc, wrongMd5));
  EXPECT_FALSE(verifyDownloadedFile("", 10000, crc, md5));
  EXPECT_FALSE(verifyDownloadedFile(home.path("missing"), 10000, crc, md5));
  EXPECT_FALSE(verifyDownloadedFile(home.root(), 0, 0, ""));
  log.stop();
  EXPECT_TRUE(log.contains("recv file size error! 10000 != 10001"));
  EXPECT_TRUE(log.contains("crc error!"));
  EXPECT_TRUE(log.contains("md5 error!"));
}

TEST(AppInstallNames, VersionFolderNames) {
  for (const char* good : {"1.0.0.1", "10.20.30.40", "0.0.0.0", "123456789.1.1.1"}) {
    EXPECT_TRUE(isVersionFolderName(good)) << good;
  }
  for (const char* bad : {"", "../x", "1.0.0", "1.0.0.1.", ".1.0.0.1", "1..0.1", "1.0.0.a", "1.0.0.1/..",
                          "1.0.0.1 ", "1234567890.1.1.1", "1.0.0.-1"}) {
    EXPECT_FALSE(isVersionFolderName(bad)) << bad;
  }
}

TEST_F(AppInstall, DownloadToFileNeedsARunningSession) {
  side.host.makeFile("rom", 500, 3);
  const int port = side.host.grant("rom");
  ASSERT_GT(port, 0);
  EXPECT_FALSE(downloadToFile("127.0.0.1", port, getRomImagePath(), 500)) << "no role session to stop it";
  EXPECT_FALSE(pathFileExist(getRomImagePath()));
}

// The package comes from the device.
class DeviceSource : public zrb20_testing::Zrb20DeviceFixture {
 protected:
  void SetUp() override {
    Zrb20DeviceFixture::SetUp();
    session.setInstallDir(getAppDir());
    up();
  }
  // Puts the host's package `name` and its manifest (changed by `editManifest` when given) on the
  // device as `deviceName` and `versionFile`.
  void onDevice(const std::string& name, const std::string& deviceName, const std::string& versionFile,
                const std::string& version, const std::string& exe,
                const std::function<void(Json::Value&)>& editManifest = nullptr) {
    const Json::Value made = side.package(name, version, appFiles(exe, "dev"));
    const int port = side.host.grant(name);
    ASSERT_GT(port, 0);
    const std::string local = home.path("fetched.data");
    auto client = createFileDownload("127.0.0.1", port, local, made["size"].asInt());
    ASSERT_TRUE(client && client->connect());
    ASSERT_EQ(client->download(), made["size"].asInt());
    file("/phone/bin/" + deviceName, readString(local));
    Json::Value manifest = parse(made["manifest"].asString());
    if (editManifest) editManifest(manifest);
    file("/phone/bin/" + versionFile, write(manifest));
  }
  LoginResult deviceLogin(bool newClient) {
    side.bootinfo(1, "none", [] {
      Json::Value spec;
      spec["source"] = 1;
      return spec;
    }());
    LoginOptions options;
    options.newClient = newClient;
    options.platform = newClient ? LOGIN::ClientPlatform::kxwindows : LOGIN::ClientPlatform::windows;
    LoginResult login = side.login(options);
    session.setErrorQuiet(session_error::kDone);
    return login;
  }

  HostSide side{home};
  ClientSoftwareDownloader session{"127.0.0.1", 0};
};

TEST_F(DeviceSource, OldLayoutPackageIsPulledVerifiedAndInstalled) {
  onDevice("win.data", "win.data", "version.json", "1.0.0.3", getAppExeName());
  LoginResult login = deviceLogin(false);
  ASSERT_TRUE(applicationStep(session, login));
  EXPECT_EQ(session.getError(), session_error::kDone);
  EXPECT_EQ(session.getInstallDir(), getAppDir());
  EXPECT_EQ(readString(pathJoin(getAppDir(), getAppExeName())), "program dev");
  EXPECT_EQ(side.downloadRequests(), 0) << "the host is not asked";

  // Again: nothing changed, nothing pulled.
  ClientSoftwareDownloader again("127.0.0.1", 0);
  again.setInstallDir(getAppDir());
  LoginResult second = deviceLogin(false);
  ASSERT_TRUE(applicationStep(again, second));
  log.stop();
  EXPECT_TRUE(log.contains("software nochange."));
}

TEST_F(DeviceSource, NewLayoutPackageGoesIntoItsVersionFolder) {
  const std::string root = getNewAppDir();
  ASSERT_TRUE(pathFileMkdir(pathJoin(root, "1.0.0.1")));
  onDevice("win_kx.data", "win_kx.data", "version_kx.json", "1.0.0.3", newExePath());
  LoginResult login = deviceLogin(true);
  ASSERT_TRUE(applicationStep(session, login));
  EXPECT_EQ(session.getInstallDir(), pathJoin(root, "1.0.0.3"));
  EXPECT_TRUE(getPropertyBool("need_use_new_pclient", false));
  EXPECT_EQ(readString(pathJoin(root, "1.0.0.3", newExePath())), "program dev");
  EXPECT_FALSE(pathFileExist(pathJoin(root, "1.0.0.1")));
  log.stop();
  EXPECT_TRUE(log.contains("pull pc-client-kx sucess!"));
}

TEST_F(DeviceSource, UnusableDeviceCopyIsNotedAndSetsNoError) {
  file("/phone/bin/version.json", "{not json");
  LoginResult login = deviceLogin(false);
  EXPECT_FALSE(applicationStep(session, login));
  EXPECT_EQ(session.getError(), session_error::kDone);
  EXPECT_TRUE(session.hadUnusableSource());
}

// The device's new-layout version names no version folder: the old layout is tried instead, and
// nothing is made outside the new application's folder.
TEST_F(DeviceSource, DeviceVersionThatIsNotAFolderNameIsRejected) {
  onDevice("win_kx.data", "win_kx.data", "version_kx.json", "../x", newExePath());
  LoginResult login = deviceLogin(true);
  EXPECT_FALSE(applicationStep(session, login));
  EXPECT_TRUE(session.hadUnusableSource());
  EXPECT_FALSE(pathFileExist(pathJoin(pathDirName(getNewAppDir()), "x")));
  log.stop();
  EXPECT_TRUE(log.contains("pull pc-client-kx failed!,try pull old version"));
  EXPECT_TRUE(log.contains("pull version file failed!"));
}

// The device's new-layout manifest lists no file: it is refused before the package is pulled, on a
// first install and on an upgrade alike; no version folder is made and the installed one stays.
TEST_F(DeviceSource, NewLayoutManifestWithAnEmptyFileListIsRefusedBeforeThePull) {
  const std::string root = getNewAppDir();
  onDevice("win_kx.data", "win_kx.data", "version_kx.json", "1.0.0.3", newExePath(),
           [](Json::Value& m) { m["platform"]["win"] = Json::Value(Json::arrayValue); });
  for (const bool upgrade : {false, true}) {
    SCOPED_TRACE(upgrade ? "upgrade" : "first install");
    if (upgrade) {
      ASSERT_TRUE(pathFileMkdir(pathJoin(root, "1.0.0.1/bin")));
      ASSERT_TRUE(writeFile(pathJoin(root, "1.0.0.1", newExePath()), "program v1", 10));
    }
    ClientSoftwareDownloader attempt("127.0.0.1", 0);
    attempt.setInstallDir(getAppDir());
    LoginResult login = deviceLogin(true);
    EXPECT_FALSE(applicationStep(attempt, login));
    EXPECT_TRUE(attempt.hadUnusableSource());
    EXPECT_FALSE(pathFileExist(pathJoin(root, "1.0.0.3")));
  }
  EXPECT_EQ(readString(pathJoin(root, "1.0.0.1", newExePath())), "program v1");
  log.stop();
  EXPECT_FALSE(log.contains("software nochange."));
  EXPECT_FALSE(log.contains("need load archive")) << "nothing pulled";
}

// The device reported its disconnect and is in its grace period (still counted as up) when the
// application step turns to it: nothing is pulled from it until the period ends, by its return (then
// the package is pulled and installed), by its loss or by a cancel (then nothing is pulled).
struct GraceEnd {
  const char* name;
  std::function<void(ClientSoftwareDownloader&)> end;
  bool installed;
};
void PrintTo(const GraceEnd& c, std::ostream* os) { *os << c.name; }

class DeviceInItsGracePeriod : public DeviceSource, public ::testing::WithParamInterface<GraceEnd> {
 protected:
  void TearDown() override {
    zrb20::flags().waitingReconnect = false;
    DeviceSource::TearDown();
  }
};

TEST_P(DeviceInItsGracePeriod, IsAskedForNothingUntilThePeriodEnds) {
  onDevice("win.data", "win.data", "version.json", "1.0.0.3", getAppExeName());
  LoginResult login = deviceLogin(false);
  const int opens = received(USBHDR_FILEOPEN);
  zrb20::flags().waitingReconnect = true;
  std::thread ending([&] {
    // The period ends whatever is seen, so a failure here cannot leave the step waiting.
    EXPECT_TRUE(log.waitForLine("device disconnected, wait for its reconnect"));
    EXPECT_EQ(received(USBHDR_FILEOPEN), opens);
    GetParam().end(session);
  });
  const bool installed = applicationStep(session, login);
  ending.join();
  EXPECT_EQ(installed, GetParam().installed);
  EXPECT_EQ(pathFileExist(pathJoin(getAppDir(), getAppExeName())), GetParam().installed);
  if (!GetParam().installed) {
    EXPECT_EQ(received(USBHDR_FILEOPEN), opens);
  }
  log.stop();
  EXPECT_EQ(log.contains("pull file..."), GetParam().installed);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, DeviceInItsGracePeriod,
    ::testing::Values(GraceEnd{"Back", [](ClientSoftwareDownloader&) { zrb20::flags().waitingReconnect = false; }, true},
                      GraceEnd{"Gone", [](ClientSoftwareDownloader&) { zrb20::flags().deviceUp = false; }, false},
                      GraceEnd{"Cancelled", [](ClientSoftwareDownloader& s) { s.cancel(); }, false}),
    [](const ::testing::TestParamInfo<GraceEnd>& info) { return std::string(info.param.name); });

}  // namespace
