// The problem-report worker against a stand-in upload service over real HTTPS (the test PKI): what
// the archives hold, what the service receives, the codes, messages and payloads of every outcome,
// and that no report file stays behind on any path, an exit mid-upload included.
//
// config.ini is read once per process, so each test writes its [diagnose] section before anything
// reads settings (CTest runs every test in its own process).
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/app_folders.h"
#include "foundation/files.h"
#include "loader/crash_dumps.h"
#include "loader_xwin/feedback_upload.h"
#include "loader_xwin/feedback_worker.h"
#include "report_fixtures.h"
#include "support/fake_loader_api.h"
#include "support/scoped_home.h"

namespace {

using report_test::folderEntries;
using report_test::UploadServer;
using report_test::zipEntryNames;

// One call to the message sink. Tests compare whole lists of these, so the order of the messages
// and the payload count as much as the codes.
struct Message {
  std::uint32_t id;
  std::int32_t code;
  std::string payload;
  bool operator==(const Message& other) const {
    return id == other.id && code == other.code && payload == other.payload;
  }
};

// Lets a failed comparison print the messages as readable text, for example {1, 6, ""}.
std::ostream& operator<<(std::ostream& out, const Message& message) {
  return out << "{" << message.id << ", " << message.code << ", \"" << message.payload << "\"}";
}

// Polls every 5 ms until the condition holds. The deadline is looked at after a failed try, so the
// condition is evaluated at least once even with a timeout of 0. The steady clock keeps a change
// of the system time from shortening or stretching the wait.
template <class Condition>
bool eventually(Condition condition, int timeoutMs = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Goes into a report as it stands and is compared byte for byte with the report's
// FeedbackInfo.txt, final newline included.
const std::string kInfoText = "FeedbcakInfo:\nThe window froze\nContact information:me@example.com\n";

// Shared ground for the worker tests: a temporary home, a fake loader API, and a sink that records
// each message with the name of the thread that posted it. The sink and the limits are set through
// free functions and outlive a test object, so SetUp installs them and TearDown puts them back.
class FeedbackWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = getAppRootPath();
    // The sink may run on the worker's thread while the test thread reads the lists, so both
    // vectors are changed under the mutex. They grow together: posters_[i] belongs to
    // messages_[i].
    feedback_seam::setMessageSink([this](std::uint32_t id, std::int32_t code, const std::string& payload) {
      char thread[16] = {};
      // Linux limits a thread name to 16 bytes including the terminator, so this buffer holds any
      // name.
      pthread_getname_np(pthread_self(), thread, sizeof thread);
      std::lock_guard<std::mutex> lock(mutex_);
      messages_.push_back({id, code, payload});
      posters_.push_back(thread);
    });
    UploadLimits limits;
    limits.connectTimeoutMs = 10000;
    setUploadLimits(limits);
  }
  // The sink captures this fixture, so it has to be cleared before the fixture's members are
  // destroyed.
  void TearDown() override {
    feedback_seam::setMessageSink(nullptr);
    feedback_seam::setOutOfSpaceCheck(nullptr);
    setUploadLimits(UploadLimits{});
  }

  // Creates the parent folders, then the file. The path needs a slash: without one, rfind gives
  // npos and the whole path would be made a folder. A failed ASSERT here leaves this helper but
  // not the test that called it.
  void write(const std::string& path, const std::string& text) {
    ASSERT_TRUE(pathFileMkdir(path.substr(0, path.rfind('/'))));
    ASSERT_TRUE(writeFile(path, text.data(), static_cast<int>(text.size()))) << path;
  }
  // The program's own folders a report copies, and [diagnose] (before anything reads settings).
  void makeProgramFolders(const std::string& url) {
    write(root_ + "log/app.log", "log line\n");
    write(root_ + "log/sub/more.log", "more\n");
    write(root_ + "config/config.ini",
          "[diagnose]\nuploadurl=" + url + "\nuploadcafile=" + report_test::pkiFile("root1") + "\n");
  }
  // Four paths for three files: the two shot.png collide by name once copied into one folder, and
  // gone/vanished.png is never created. A report must rename the one and skip the other.
  std::vector<std::string> pictures() {
    write(home_.path("a/shot.png"), "first shot");
    write(home_.path("b/shot.png"), "second shot");
    write(home_.path("c/photo.jpg"), "photo");
    return {home_.path("a/shot.png"), home_.path("gone/vanished.png"), home_.path("b/shot.png"),
            home_.path("c/photo.jpg")};
  }
  FeedbackInfo report(int type, bool attachLogs, const std::string& exportDir) {
    FeedbackInfo info;
    info.type = type;
    info.attachLogs = attachLogs;
    info.exportDir = exportDir;
    info.infoText = kInfoText;
    info.summary = "Screen freezes after plugging in";
    return info;
  }
  // Returns a copy taken under the lock, so a caller can compare it while the worker may still be
  // posting.
  std::vector<Message> messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  // Nothing of any report stays in the temporary folder.
  void expectNoReportLeft() { EXPECT_EQ(std::vector<std::string>{}, folderEntries(root_ + "tmp/feedback")); }

  // The order of these members matters. They are built top down and destroyed bottom up, so the
  // temporary home exists before the rest, and api_ outlives scopedApi_, which is constructed from
  // it.
  testing_support::ScopedHome home_;
  testing_support::FakeLoaderApi api_;
  testing_support::ScopedLoaderApi scopedApi_{api_};
  std::string root_;
  std::mutex mutex_;
  std::vector<Message> messages_;
  std::vector<std::string> posters_;  // the name of the thread that posted each message
};

// ---- What a report holds ----

struct ArchiveCase {
  const char* label;
  bool attachLogs;
};

// GoogleTest looks for a PrintTo beside the type. Without it a failing case would be shown as raw
// bytes instead of its label.
void PrintTo(const ArchiveCase& c, std::ostream* out) { *out << c.label; }

class ReportArchiveTest : public FeedbackWorkerTest, public ::testing::WithParamInterface<ArchiveCase> {};

TEST_P(ReportArchiveTest, FolderFirstThenItsFilesLogsOnlyWhenAttachedPicturesRenamedAndSkipped) {
  makeProgramFolders("");
  // The running program's crash handler, in the log folder the report copies: a process that has
  // not crashed has no report file there to be packed.
  installCrashHandler();
  struct HandlerGuard {
    // Runs on every way out of the test, including the early return of a failed ASSERT.
    ~HandlerGuard() { removeCrashHandler(); }
  } handlerGuard;
  std::string id, folder, archive;
  // An ASSERT, because everything below depends on the id, folder and archive filled in by this
  // call.
  ASSERT_EQ(2, createNewFeedbackPath(id, folder, archive, kInfoText, GetParam().attachLogs, false, pictures()));
  // Searching backwards from position 0 can match only at the start, so this is a "starts with"
  // test.
  EXPECT_EQ(0u, id.rfind("[Quorvane Zub]_", 0)) << id;
  EXPECT_EQ(root_ + "tmp/feedback/" + id, folder);
  EXPECT_EQ(folder + ".zip", archive);

  // The whole list is compared, so the order in the archive is checked too: the folder's own
  // entry, then its contents sorted by byte value, capitals before small letters.
  std::vector<std::string> expected = {id + "/", id + "/FeedbackInfo.txt", id + "/SystemInfo.txt"};
  if (GetParam().attachLogs) {
    expected.insert(expected.end(), {id + "/config/", id + "/config/config.ini", id + "/log/", id + "/log/app.log",
                                     id + "/log/sub/", id + "/log/sub/more.log"});
  }
  // The first shot.png keeps its name and the second gets " (2)". The renamed one sorts first
  // because a space (0x20) comes before a dot (0x2E).
  expected.insert(expected.end(), {id + "/photo.jpg", id + "/shot (2).png", id + "/shot.png"});
  EXPECT_EQ(expected, zipEntryNames(archive));
  for (const auto& entry : report_test::readZipEntries(archive)) {
    EXPECT_TRUE(entry.utf8Flag) << entry.name;
    EXPECT_TRUE(entry.dataOk) << entry.name;
  }
  // The unpacked folder is still there beside the archive at this point; createNewFeedbackPath
  // leaves its removal to a later step.
  EXPECT_EQ(kInfoText, readString(folder + "/FeedbackInfo.txt"));
  EXPECT_EQ("first shot", readString(folder + "/shot.png"));
  EXPECT_EQ("second shot", readString(folder + "/shot (2).png"));

  // The device's log is asked for only where the program's logs went.
  const std::vector<std::string> calls = api_.calls();
  const bool askedForDeviceLog =
      std::find(calls.begin(), calls.end(), "getUsbDiagnoseLog " + folder + "/log/syslog.tar") != calls.end();
  EXPECT_EQ(GetParam().attachLogs, askedForDeviceLog);
  // Says something only for the case without logs: there the log folder must not even exist empty.
  EXPECT_FALSE(pathFileExist(folder + "/log") && !GetParam().attachLogs);
}

// The labels become part of the test names, where GoogleTest wants letters and digits, hence no
// spaces in them.
INSTANTIATE_TEST_SUITE_P(Cases, ReportArchiveTest,
                         ::testing::Values(ArchiveCase{"withLogs", true}, ArchiveCase{"withoutLogs", false}),
                         [](const auto& info) { return std::string(info.param.label); });

// "[Quorvane Zub]_20yy" and six "-n" numbers without leading zeros (month to millisecond).
bool IsFeedbackIdShape(const std::string& id) {
  const std::string prefix = "[Quorvane Zub]_20";
  if (id.rfind(prefix, 0) != 0) return false;
  size_t at = prefix.size();
  // The two year digits after the fixed "20". The loop moves both the count and the position, so
  // at ends on the first dash.
  for (int i = 0; i < 2; ++i, ++at) {
    if (at >= id.size() || !std::isdigit(static_cast<unsigned char>(id[at]))) return false;
  }
  for (int group = 0; group < 6; ++group) {
    if (at >= id.size() || id[at] != '-') return false;
    // Steps over the dash and remembers where the group's digits begin.
    const size_t start = ++at;
    while (at < id.size() && std::isdigit(static_cast<unsigned char>(id[at]))) ++at;
    // Rejects an empty group and a leading zero but lets a single 0 through: "-0" is fine for
    // midnight, "-07" is not.
    if (at == start || (id[start] == '0' && at - start > 1)) return false;
  }
  // Anything after the sixth group makes the id invalid.
  return at == id.size();
}

TEST_F(FeedbackWorkerTest, IdIsPrefixAndLocalTimeWithoutLeadingZerosFolderUnderTheRoot) {
  const std::string id = MakeFeedbackId("");
  EXPECT_TRUE(IsFeedbackIdShape(id)) << id;
  EXPECT_EQ(0u, MakeFeedbackId("pre").rfind("pre_", 0));
  // The returned path ends in a slash, and the call also creates the folder, as the next check
  // shows.
  EXPECT_EQ(root_ + "tmp/feedback/x/", MakeFeedbackTempPath("x", ""));
  EXPECT_TRUE(pathIsDir(root_ + "tmp/feedback/x"));
  // A second argument takes the place of "feedback" under tmp; an empty id gives an empty path.
  EXPECT_EQ(root_ + "tmp/other/x/", MakeFeedbackTempPath("x", "other"));
  EXPECT_EQ("", MakeFeedbackTempPath("", ""));
}

// ---- Upload outcomes ----

enum class Address { server, plainHttp, empty };

// One way an upload can end. A connection and a request are told apart because a rejected
// certificate still costs a connection, while the request must never be sent over it.
struct UploadCase {
  const char* label;
  const char* leaf;   // the server's certificate
  const char* mode;
  bool allowUpload;
  Address address;
  int code;
  std::uint32_t messageId;
  bool requestArrives;
  bool anyConnection;
};

void PrintTo(const UploadCase& c, std::ostream* out) { *out << c.label; }

class UploadOutcomeTest : public FeedbackWorkerTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(UploadOutcomeTest, CodeMessageAndWhatTheServiceGot) {
  const UploadCase& c = GetParam();
  // The plain-HTTP case passes an empty certificate name to the server.
  UploadServer server(c.address == Address::plainHttp ? "" : c.leaf, c.mode, home_.path("server"));
  std::string url = server.url();
  if (c.address == Address::empty) url = "";
  makeProgramFolders(url);
  api_.allowUpload = c.allowUpload;
  // A silent service is given up after a short stall.
  UploadLimits limits = uploadLimits();
  // The limits are read first and then changed, so the connect timeout from SetUp stays in force.
  limits.stallSeconds = 1;
  setUploadLimits(limits);

  FeedbackInfo info = report(1, true, "");
  info.pictures = pictures();
  // Runs the whole report on this thread, so the messages are complete once it returns and no
  // waiting is needed.
  EXPECT_EQ(c.code, RunFeedbackProcess(info));
  // Two messages in each case: {0, 1} at the start, then the outcome, whose code equals the return
  // value.
  EXPECT_EQ((std::vector<Message>{{0, 1, ""}, {c.messageId, c.code, ""}}), messages());

  const std::string request = server.request();
  if (c.requestArrives) {
    // The uploaded name begins with the first ten characters of the summary: "Screen freezes after
    // plugging in" gives "Screen fre", then a plus sign and the report's id.
    const std::size_t fileLine = request.find("file file Screen fre+[Quorvane Zub]_");
    ASSERT_NE(std::string::npos, fileLine) << request;
    const std::size_t fileEnd = request.find('\n', fileLine);
    // The file line holds a time-based name and the archive's size, which differ from run to run.
    // It is cut out, newline included, so the rest can be compared exactly.
    const std::string withoutFileLine = request.substr(0, fileLine) + request.substr(fileEnd + 1);
    EXPECT_EQ("POST /upload\nexpect none\npart project - Quorvane Zub\npart action - Windows\n"
              "part subAction - Problem\npart submit - Submit\n",
              withoutFileLine);
    EXPECT_NE(std::string::npos, request.find(".zip ", fileLine)) << request;
    // One connection in all: neither an error status nor a redirect nor silence may lead to a
    // second attempt.
    EXPECT_EQ(1, server.connections());
  } else {
    EXPECT_EQ("", request);
  }
  // Checked in one direction only; a case that allows a connection does not demand one here.
  if (!c.anyConnection) {
    EXPECT_EQ(0, server.connections());
  }
  expectNoReportLeft();
}

// Code 7 goes with a completed upload, 2 with uploads not allowed, both under message id 4. The
// other cases fail with code 6 under id 1, from bad certificates to a missing address.
INSTANTIATE_TEST_SUITE_P(
    Cases, UploadOutcomeTest,
    ::testing::Values(
        UploadCase{"accepted", "host", "ok", true, Address::server, 7, 4, true, true},
        UploadCase{"uploadsNotAllowed", "host", "ok", false, Address::server, 2, 4, false, false},
        UploadCase{"rogueCa", "rogue", "ok", true, Address::server, 6, 1, false, true},
        UploadCase{"wrongName", "other", "ok", true, Address::server, 6, 1, false, true},
        UploadCase{"expired", "expired", "ok", true, Address::server, 6, 1, false, true},
        UploadCase{"status500", "host", "status500", true, Address::server, 6, 1, true, true},
        UploadCase{"redirect302NotFollowed", "host", "redirect302", true, Address::server, 6, 1, true, true},
        UploadCase{"silentService", "host", "silent", true, Address::server, 6, 1, true, true},
        UploadCase{"tenMiBAnswer", "host", "big", true, Address::server, 7, 4, true, true},
        UploadCase{"plainHttpAddress", "", "ok", true, Address::plainHttp, 6, 1, false, false},
        UploadCase{"noAddress", "host", "ok", true, Address::empty, 6, 1, false, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(FeedbackWorkerTest, LongAnswerIsReadWholeButOnlyItsStartKept) {
  UploadServer server("host", "big", home_.path("server"));
  makeProgramFolders(server.url());
  write(home_.path("report/archive.zip"), "not really a zip");
  const std::atomic<bool> abort{false};
  EXPECT_TRUE(uploadFileUseLibcurlByHttps(home_.path("report/archive.zip"), "", home_.path("report"), "Suggest", abort));
  // Exactly 64 * 1024 bytes of the long answer are kept in log.txt, in the folder given as the
  // third argument.
  EXPECT_EQ(65536u, pathFileSize(home_.path("report/log.txt")));
  // The trailing 16 is the length of "not really a zip".
  EXPECT_NE(std::string::npos, server.request().find("file file archive.zip 16\n")) << server.request();
  EXPECT_NE(std::string::npos, server.request().find("part subAction - Suggest\n")) << server.request();
}

// ---- Export ----

TEST_F(FeedbackWorkerTest, ExportWithoutLogsHoldsLogsTheUploadedArchiveDoesNot) {
  UploadServer server("host", "ok", home_.path("server"));
  makeProgramFolders(server.url());
  api_.allowUpload = true;
  const std::string exportDir = home_.path("export") + "/";
  ASSERT_TRUE(pathFileMkdir(exportDir));

  EXPECT_EQ(7, RunFeedbackProcess(report(1, false, exportDir)));
  const std::vector<std::string> exported = folderEntries(exportDir);
  ASSERT_EQ(1u, exported.size());
  const std::string exportFile = exportDir + exported[0];
  EXPECT_EQ((std::vector<Message>{{0, 1, ""}, {4, 7, exportFile}}), messages());

  // Drops the four characters of ".zip". The export bears the report's id as its name, and the
  // entries in both archives start with that id.
  const std::string id = exported[0].substr(0, exported[0].size() - 4);
  const std::vector<std::string> uploaded = zipEntryNames(server.uploadPath());
  const std::vector<std::string> kept = zipEntryNames(exportFile);
  // Here membership is enough; the exact list and order are covered by ReportArchiveTest.
  auto holds = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  EXPECT_TRUE(holds(uploaded, id + "/FeedbackInfo.txt"));
  EXPECT_FALSE(holds(uploaded, id + "/log/"));
  EXPECT_FALSE(holds(uploaded, id + "/config/"));
  EXPECT_TRUE(holds(kept, id + "/log/"));
  EXPECT_TRUE(holds(kept, id + "/log/app.log"));
  EXPECT_TRUE(holds(kept, id + "/config/config.ini"));
  EXPECT_TRUE(holds(kept, id + "/FeedbackInfo.txt"));
  // Zipped after the upload, the export also carries the service's answer.
  EXPECT_FALSE(holds(uploaded, id + "/log.txt"));
  EXPECT_TRUE(holds(kept, id + "/log.txt"));
  expectNoReportLeft();
}

TEST_F(FeedbackWorkerTest, FailedUploadWithExportReportsTheExportPath) {
  UploadServer server("host", "status500", home_.path("server"));
  makeProgramFolders(server.url());
  api_.allowUpload = true;
  const std::string exportDir = home_.path("export");  // no trailing separator
  ASSERT_TRUE(pathFileMkdir(exportDir));

  EXPECT_EQ(6, RunFeedbackProcess(report(1, true, exportDir)));
  const std::vector<std::string> exported = folderEntries(exportDir);
  ASSERT_EQ(1u, exported.size());
  // The export folder was given without a final slash, and the reported path has exactly one put
  // in. The code stays that of the failed upload, while the payload still tells where the export
  // is.
  EXPECT_EQ((std::vector<Message>{{0, 1, ""}, {1, 6, exportDir + "/" + exported[0]}}), messages());
  expectNoReportLeft();
}

// Stands in for the real space check and ignores both of its paths, so the failure does not depend
// on the disk the tests run on.
bool alwaysOutOfSpace(const std::string&, const std::string&) { return true; }

struct ExportFailureCase {
  const char* label;
  bool uploadSucceeds;
  bool outOfSpace;
  int code;
};

void PrintTo(const ExportFailureCase& c, std::ostream* out) { *out << c.label; }

class ExportFailureTest : public FeedbackWorkerTest, public ::testing::WithParamInterface<ExportFailureCase> {};

TEST_P(ExportFailureTest, NoExportFileAndTheRightCode) {
  const ExportFailureCase& c = GetParam();
  UploadServer server("host", "ok", home_.path("server"));
  makeProgramFolders(server.url());
  // Doubles as the switch for the upload: with false the server is up but no upload is allowed.
  api_.allowUpload = c.uploadSucceeds;
  std::string exportDir = home_.path("export") + "/";
  ASSERT_TRUE(pathFileMkdir(exportDir));
  if (c.outOfSpace) {
    feedback_seam::setOutOfSpaceCheck(&alwaysOutOfSpace);
  } else {
    // A folder that cannot be: its parent is a file.
    write(home_.path("export/blocker"), "a file");
    exportDir = home_.path("export/blocker/inside/");
  }

  EXPECT_EQ(c.code, RunFeedbackProcess(report(1, false, exportDir)));
  // A failed export turns the outcome into id 1 with an empty payload, even where the upload
  // itself went through.
  EXPECT_EQ((std::vector<Message>{{0, 1, ""}, {1, c.code, ""}}), messages());
  const std::vector<std::string> left = folderEntries(home_.path("export"));
  // The blocker file is the test's own, so it alone may remain.
  EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"blocker"});
  expectNoReportLeft();
}

// A failed export gives 11 after an upload and 12 without one. Lack of space gives 13 in both
// situations.
INSTANTIATE_TEST_SUITE_P(Cases, ExportFailureTest,
                         ::testing::Values(ExportFailureCase{"afterUpload", true, false, 11},
                                           ExportFailureCase{"withoutUpload", false, false, 12},
                                           ExportFailureCase{"noSpace", false, true, 13},
                                           ExportFailureCase{"noSpaceAfterUpload", true, true, 13}),
                         [](const auto& info) { return std::string(info.param.label); });

// The diagnose folder joins the report without replacing what the report holds already; without
// that folder the collection fails.
TEST_F(FeedbackWorkerTest, TheDiagnoseCopyKeepsTheReportsOwnFiles) {
  struct Case {
    const char* label;
    bool diagnoseThere;
  };
  // The program's folder is shared: the case without it comes first.
  for (const Case& c : {Case{"no diagnose folder", false}, Case{"diagnose folder", true}}) {
    SCOPED_TRACE(c.label);
    const std::string folder = home_.path(std::string("report ") + c.label) + "/";
    // The same name exists on both sides in the second case, with different text, so an overwrite
    // would show.
    write(folder + "log/diagnose/kept.txt", "the report's own");
    if (c.diagnoseThere) {
      write(root_ + "log/diagnose/kept.txt", "newer");
      write(root_ + "log/diagnose/new.txt", "added");
      write(root_ + "log/diagnose/sub/deep.txt", "deep");
    }
    // The return value follows the diagnose folder's presence, but the report's own file must
    // survive either way.
    EXPECT_EQ(c.diagnoseThere, collectUserFiles(folder, kInfoText, false, true, true));
    EXPECT_EQ("the report's own", readString(folder + "log/diagnose/kept.txt"));
    // An empty string is what readString gives for a file that is not there.
    EXPECT_EQ(c.diagnoseThere ? "added" : "", readString(folder + "log/diagnose/new.txt"));
    EXPECT_EQ(c.diagnoseThere ? "deep" : "", readString(folder + "log/diagnose/sub/deep.txt"));
  }
}

// ---- Failures before the upload leave nothing behind ----

TEST_F(FeedbackWorkerTest, NoReportFolderIsCode3) {
  // A file occupies the path that has to become a folder, so no folder can be created below it.
  write(root_ + "tmp", "a file where the temporary folder goes");
  makeProgramFolders("");
  EXPECT_EQ(3, RunFeedbackProcess(report(1, true, "")));
  EXPECT_EQ((std::vector<Message>{{0, 1, ""}, {1, 3, ""}}), messages());
  // The failure must leave the obstacle as it was, not clear it away.
  EXPECT_EQ("a file where the temporary folder goes", readString(root_ + "tmp"));
}

TEST_F(FeedbackWorkerTest, MissingLogFolderIsCode4AndTheFolderGoes) {
  // Writes the settings alone, without makeProgramFolders, so the log folder that the report
  // should copy does not exist.
  write(root_ + "config/config.ini", "[diagnose]\n");
  EXPECT_EQ(4, RunFeedbackProcess(report(1, true, home_.path("export"))));
  EXPECT_EQ((std::vector<Message>{{0, 1, ""}, {1, 4, ""}}), messages());
  expectNoReportLeft();
}

TEST_F(FeedbackWorkerTest, ZipFailureIsCode5AndThePartialArchiveGoes) {
  makeProgramFolders("");
  // Incompressible pictures, each below the file-size limit, whose archive is not.
  std::mt19937 random(7);
  std::vector<std::string> pictureFiles;
  for (int i = 0; i < 4; ++i) {
    // Each picture is 48 KiB and passes the 100 KiB limit set below; four make 192 KiB, and random
    // bytes hardly shrink, so it is the archive that hits the limit. The fixed seed keeps the data
    // the same on every run.
    std::string data(48 * 1024, '\0');
    for (char& byte : data) byte = static_cast<char>(random());
    pictureFiles.push_back(home_.path("pictures/p" + std::to_string(i) + ".png"));
    write(pictureFiles.back(), data);
  }
  FeedbackInfo info = report(1, false, "");
  info.pictures = pictureFiles;
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved));
  rlimit small = saved;
  // Only the soft limit is lowered, so the process may raise it again afterwards. With SIGXFSZ
  // ignored, a write past the limit returns an error instead of ending the process.
  small.rlim_cur = 100 * 1024;
  ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
  // The code is kept and checked after the limit is restored, so the limit covers nothing but the
  // run itself.
  const int code = RunFeedbackProcess(info);
  ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &saved));
  EXPECT_EQ(5, code);
  EXPECT_EQ((std::vector<Message>{{0, 1, ""}, {1, 5, ""}}), messages());
  expectNoReportLeft();
}

// ---- The queue and the exit step ----

TEST_F(FeedbackWorkerTest, StartedReportRunsOnTheFeedbackThread) {
  makeProgramFolders("");
  FeedbackInfo info = report(2, false, "");
  StartFeedback(info);
  ASSERT_TRUE(eventually([this] { return messages().size() == 2; }));
  EXPECT_EQ((std::vector<Message>{{0, 1, ""}, {4, 2, ""}}), messages());
  {
    // posters_ is read directly rather than through a copying helper, so the lock is taken here.
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ((std::vector<std::string>{"feedback", "feedback"}), posters_);
  }
  // Checked before StopFeedback, so the report must already be gone when its last message is
  // posted.
  expectNoReportLeft();
  StopFeedback();
  // After the exit step nothing runs any more.
  StartFeedback(info);
  // A message that must not come cannot be waited for, so the test allows 200 ms for one to
  // appear.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(2u, messages().size());
}

TEST_F(FeedbackWorkerTest, ExitMidUploadAbortsAndRemovesTheReport) {
  UploadServer server("host", "silent", home_.path("server"));
  makeProgramFolders(server.url());
  api_.allowUpload = true;
  FeedbackInfo info = report(1, true, home_.path("export"));
  ASSERT_TRUE(pathFileMkdir(home_.path("export")));
  StartFeedback(info);
  // The service has the whole request and keeps silent: the upload waits for its answer.
  ASSERT_TRUE(eventually([&] { return !server.request().empty(); }));

  const auto start = std::chrono::steady_clock::now();
  // The checks below do not wait, so StopFeedback must return only after the worker has posted its
  // last message and cleaned up.
  StopFeedback();
  // Shows that the upload was broken off; the shortened stall limit of UploadOutcomeTest is not
  // set here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ((std::vector<Message>{{0, 1, ""}, {1, 6, ""}}), messages());
  // An aborted upload has code 6 like any failed one, but unlike
  // FailedUploadWithExportReportsTheExportPath it leaves no export, although one was asked for.
  EXPECT_EQ(std::vector<std::string>{}, folderEntries(home_.path("export")));
  expectNoReportLeft();
}

}  // namespace
