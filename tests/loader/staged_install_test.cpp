// The old layout's install under faults: a process killed at each step of an install into the
// application folder (during extraction, after it, between the moves, after the last one) leaves a
// folder that the next run's start turns into the old version or the new one, file for file; a
// staged file lost meanwhile puts the old version back; packages that cannot be put in place
// change nothing. Then the start of a run removes what earlier runs left, and nothing else.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "foundation/app_folders.h"
#include "foundation/checksums.h"
#include "foundation/files.h"
#include "foundation/paths.h"
#include "loader/app_install.h"
#include "loader/leftover_sweep.h"
#include "loader/staged_install.h"
#include "loader/zip_extract.h"
#include "support/folder_snapshot.h"
#include "support/forked_child.h"
#include "support/log_capture.h"
#include "support/scoped_home.h"
#include "zip_builder.h"

namespace loader_test {
namespace {

namespace fs = std::filesystem;
using testing_support::ForkedChild;
using testing_support::ScopedHome;
using testing_support::Snapshot;
using testing_support::snapshot;

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The application's program, as the launcher starts it.
const std::string kProgram = "Quorvane Zorbelle.exe";

// The package's files in the order they are packed (and moved: folders' files after the top's).
const std::vector<ZipEntry> kPackageFiles = {
    {"Quorvane Zorbelle.exe", "program v2"},
    {"data/readme.txt", "readme v2"},
    {"data/new.txt", "new in v2"},
    {"plugins/a/b.dll", "plugin v2"},
    {"z-last.txt", "last of v2"},
};

std::string manifestOf(const std::vector<ZipEntry>& files) {
  std::string list;
  for (const ZipEntry& file : files) {
    if (!list.empty()) list += ",";
    list += R"({"name":")" + file.name + R"(","size":)" + std::to_string(file.data.size()) + R"(,"md5":")" +
            calcMd5Hex(file.data.data(), static_cast<unsigned>(file.data.size())) + R"("})";
  }
  return R"({"version":"1.0.0.2","platform":{"win":[)" + list + "]}}";
}

// Where a process is killed, and what the folder is after the next run's start.
struct KillCase {
  const char* name;
  const char* step;  // nullptr: after a file entry of the extraction
  int index;
  bool journalWritten;
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

KillCase g_kill;

void killAtStep(const char* step, int index) {
  if (g_kill.step != nullptr && std::string(step) == g_kill.step && index == g_kill.index) ::raise(SIGKILL);
}

void killAtEntry(int filesWritten) {
  if (g_kill.step == nullptr && filesWritten == g_kill.index) ::raise(SIGKILL);
}

// The first `count` moves of the journal as an earlier launcher made them: in the journal's
// order, the program among them.
void moveAsAnEarlierLauncher(const std::string& folder, int count) {
  std::istringstream journal(readBytes(installJournalOf(folder)));
  for (std::string line; count > 0 && std::getline(journal, line);) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (fields[0] == "folder") fs::create_directories(folder + "/" + fields[1]);
    if (fields[0] != "file") continue;
    const std::string name = fields[4];
    if (fields[3] == "replace") {
      fs::create_directories(fs::path(replacedFolderOf(folder) + "/" + name).parent_path());
      fs::create_hard_link(folder + "/" + name, replacedFolderOf(folder) + "/" + name);
    }
    fs::rename(stagingFolderOf(folder) + "/" + name, folder + "/" + name);
    --count;
  }
}

// The application folder holding version 1 beside the launcher, its config, a file of the user's
// and a link that leads outside; a package of version 2.
class StagedInstall : public ::testing::Test {
 public:
  void SetUp() override {
    folder = getAppDir();
    fs::create_directories(home.path("outside"));
    writeBytes(home.path("outside/secret"), "outside");
    plantOldVersion();
    oldVersion = snapshot(folder);

    newVersion = oldVersion;
    for (const ZipEntry& file : kPackageFiles) newVersion[file.name] = file.data;
    newVersion["plugins"] = newVersion["plugins/a"] = "/";
    package = home.path("client.data");
    makePackage(kPackageFiles);
  }

  // The folder as version 1 has it (made anew when it holds something else).
  void plantOldVersion() {
    fs::remove_all(folder);
    fs::create_directories(folder + "/config");
    fs::create_directories(folder + "/data");
    writeBytes(folder + "/Brellium.exe", "launcher");
    writeBytes(folder + "/config/config.ini", "[Launcher]\n");
    writeBytes(folder + "/Quorvane Zorbelle.exe", "program v1");
    writeBytes(folder + "/data/readme.txt", "readme v1");
    writeBytes(folder + "/data/user-notes.txt", "the user's");
    fs::create_symlink(home.path("outside/secret"), folder + "/outside-link");
  }
  void makePackage(const std::vector<ZipEntry>& files) {
    writeZip(home.path("package.zip"), files);
    writeBytes(package, xzCompress(readBytes(home.path("package.zip"))));
  }
  bool install(const std::string& manifest = manifestOf(kPackageFiles)) {
    return installStaged(manifest, package, getTempDir(), folder);
  }
  // An install in a child process killed at `point`: the child's status.
  int installKilledAt(const KillCase& point) {
    g_kill = point;
    ForkedChild child([this](ForkedChild&) {
      staged_install_seam::setStepHook(killAtStep);
      zip_extract_seam::setEntryHook(killAtEntry);
      install();
      return 0;
    });
    return child.wait();
  }
  // No helper of an install is left beside the folder, and no temporary file of an extraction.
  void expectNoHelpers() {
    EXPECT_FALSE(exists(stagingFolderOf(folder)));
    EXPECT_FALSE(exists(replacedFolderOf(folder)));
    EXPECT_FALSE(exists(installJournalOf(folder)));
    for (const auto& [name, contents] : snapshot(folder)) EXPECT_EQ(name.find(".zbpart-"), std::string::npos) << name;
    EXPECT_EQ(readBytes(home.path("outside/secret")), "outside");
  }

  // Every entry of `cut` whole and one version's, and the program there only beside one version
  // whole; whether `cut` is one version whole.
  bool expectNoProgramBesideAMix(const Snapshot& cut) {
    std::set<std::string> names;
    for (const Snapshot& s : {cut, oldVersion, newVersion}) {
      for (const auto& [name, contents] : s) names.insert(name);
    }
    for (const std::string& name : names) {
      const std::string* entry = entryOf(cut, name);
      EXPECT_TRUE(sameEntry(entry, entryOf(oldVersion, name)) || sameEntry(entry, entryOf(newVersion, name)) ||
                  (entry == nullptr && name == kProgram))
          << name << " is of neither version";
    }
    const bool whole = cut == oldVersion || cut == newVersion;
    EXPECT_TRUE(whole || cut.count(kProgram) == 0) << "a program beside a mix of versions";
    return whole;
  }
  // The folder as a kill during the moves leaves it: this launcher's after its third move (the
  // program out), or an earlier launcher's after its second (the new program in).
  void cutShortDuringTheMoves(bool earlierLauncher) {
    plantOldVersion();
    ASSERT_EQ(installKilledAt(earlierLauncher ? KillCase{"", "journal", 0, true} : KillCase{"", "move", 3, true}),
              128 + SIGKILL);
    if (earlierLauncher) moveAsAnEarlierLauncher(folder, 2);
    ASSERT_EQ(exists(folder + "/" + kProgram), earlierLauncher);
    ASSERT_EQ(readBytes(folder + "/data/new.txt"), "new in v2");
  }
  static const std::string* entryOf(const Snapshot& s, const std::string& name) {
    const auto found = s.find(name);
    return found == s.end() ? nullptr : &found->second;
  }
  static bool sameEntry(const std::string* a, const std::string* b) {
    return a == nullptr ? b == nullptr : b != nullptr && *a == *b;
  }

  ScopedHome home;
  std::string folder;
  std::string package;
  Snapshot oldVersion;
  Snapshot newVersion;
};

TEST_F(StagedInstall, InstallsEveryFileAndKeepsWhatThePackageDoesNotName) {
  ASSERT_TRUE(install());
  EXPECT_EQ(snapshot(folder), newVersion);
  expectNoHelpers();
  EXPECT_TRUE(exists(package)) << "the caller removes the package";
  EXPECT_EQ(completePendingInstall(folder), PendingInstall::none);
}

class KilledInstall : public StagedInstall, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KilledInstall, NextRunStartLeavesTheOldOrTheNewVersionFileForFile) {
  ASSERT_EQ(installKilledAt(GetParam()), 128 + SIGKILL) << "the install was not stopped there";
  EXPECT_EQ(exists(installJournalOf(folder)), GetParam().journalWritten && std::string(GetParam().step) != "committed");
  if (!GetParam().journalWritten) {
    EXPECT_EQ(snapshot(folder), oldVersion) << "the folder is untouched";
  }

  // The next run's start.
  cleanUpAfterEarlierRuns();
  EXPECT_EQ(snapshot(folder), GetParam().journalWritten ? newVersion : oldVersion);
  expectNoHelpers();

  // An install that starts from there gets the whole new version.
  ASSERT_TRUE(install());
  EXPECT_EQ(snapshot(folder), newVersion);
  expectNoHelpers();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, KilledInstall,
    ::testing::Values(KillCase{"DuringExtraction", nullptr, 2, false}, KillCase{"AfterExtraction", "staged", 0, false},
                      KillCase{"JournalWritten", "journal", 0, true}, KillCase{"AfterFirstMove", "move", 1, true},
                      KillCase{"BetweenMoves", "move", 3, true}, KillCase{"AfterLastMove", "moved", 0, true},
                      KillCase{"JournalRemoved", "committed", 0, true}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

// Every point where a kill can stop an install (each file the extraction writes, each step),
// found by a rehearsal into a copy of the folder.
std::vector<KillCase> g_points;

void recordStep(const char* step, int index) { g_points.push_back(KillCase{"", step, index, true}); }
void recordEntry(int filesWritten) { g_points.push_back(KillCase{"", nullptr, filesWritten, false}); }

std::string describe(const KillCase& point) {
  return std::string(point.step != nullptr ? point.step : "extracted") + " " + std::to_string(point.index);
}

// Right after a kill at any point, every entry of the folder is whole and one version's, and the
// application's program stands in it only beside one version whole. The next start leaves the
// old or the new version.
TEST_F(StagedInstall, KilledAtAnyPointNoProgramStandsBesideAMixOfVersions) {
  const std::string rehearsal = home.path("rehearsal");
  fs::copy(folder, rehearsal, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  g_points.clear();
  staged_install_seam::setStepHook(recordStep);
  zip_extract_seam::setEntryHook(recordEntry);
  const bool rehearsed = installStaged(manifestOf(kPackageFiles), package, getTempDir(), rehearsal);
  staged_install_seam::setStepHook(nullptr);
  zip_extract_seam::setEntryHook(nullptr);
  ASSERT_TRUE(rehearsed);
  const std::vector<KillCase> points = g_points;
  ASSERT_EQ(std::count_if(points.begin(), points.end(),
                          [](const KillCase& p) { return p.step != nullptr && std::string(p.step) == "move"; }),
            static_cast<long>(kPackageFiles.size()));

  for (const KillCase& point : points) {
    SCOPED_TRACE(describe(point));
    plantOldVersion();
    ASSERT_EQ(installKilledAt(point), 128 + SIGKILL) << "the install was not stopped there";

    const Snapshot cut = snapshot(folder);
    const bool whole = expectNoProgramBesideAMix(cut);
    const bool journal = exists(installJournalOf(folder));
    EXPECT_TRUE(whole || journal) << "a mix without its journal";

    cleanUpAfterEarlierRuns();
    EXPECT_EQ(snapshot(folder), journal || cut == newVersion ? newVersion : oldVersion);
    expectNoHelpers();
  }
}

// An earlier launcher moved the program in its turn, not last: a journal it left with the new
// program beside a mix is finished.
TEST_F(StagedInstall, JournalOfAnEarlierLauncherIsFinished) {
  ASSERT_NO_FATAL_FAILURE(cutShortDuringTheMoves(true));
  EXPECT_EQ(completePendingInstall(folder), PendingInstall::completed);
  EXPECT_EQ(snapshot(folder), newVersion);
  expectNoHelpers();
}

// Cut short during the moves (by this launcher or an earlier one), a staged file lost: the undo
// takes the new program out first and puts the former one back last, so a kill at any point of
// it leaves no program beside a mix either, and the start after it has the old version.
TEST_F(StagedInstall, UndoKilledAtAnyPointLeavesNoProgramBesideAMix) {
  for (const bool earlierLauncher : {false, true}) {
    for (int backAt = 0;; ++backAt) {
      SCOPED_TRACE(std::string(earlierLauncher ? "earlier" : "this") + " launcher's journal, undo killed at back " +
                   std::to_string(backAt));
      ASSERT_LT(backAt, 20) << "the undo never ended";
      ASSERT_NO_FATAL_FAILURE(cutShortDuringTheMoves(earlierLauncher));
      ASSERT_TRUE(fs::remove(stagingFolderOf(folder) + "/z-last.txt"));
      g_kill = KillCase{"", "back", backAt, true};
      ForkedChild undo([this](ForkedChild&) {
        staged_install_seam::setStepHook(killAtStep);
        completePendingInstall(folder);
        return 0;
      });
      const int status = undo.wait();
      if (status != 128 + SIGKILL) {
        ASSERT_EQ(status, 0);
        EXPECT_EQ(snapshot(folder), oldVersion);
        expectNoHelpers();
        break;
      }
      expectNoProgramBesideAMix(snapshot(folder));
      EXPECT_EQ(completePendingInstall(folder), PendingInstall::putBack);
      EXPECT_EQ(snapshot(folder), oldVersion);
      expectNoHelpers();
    }
  }
}

// Killed between moves, and a staged file still to be moved is gone by the next start: the old
// version comes back (and the next install puts in the new one whole).
TEST_F(StagedInstall, LostStagedFilePutsTheOldVersionBack) {
  ASSERT_EQ(installKilledAt(KillCase{"", "move", 2, true}), 128 + SIGKILL);
  ASSERT_TRUE(fs::remove(stagingFolderOf(folder) + "/z-last.txt"));
  EXPECT_EQ(completePendingInstall(folder), PendingInstall::putBack);
  EXPECT_EQ(snapshot(folder), oldVersion);
  expectNoHelpers();
}

TEST_F(StagedInstall, UnreadableJournalIsDroppedWithItsHelpers) {
  fs::create_directories(stagingFolderOf(folder));
  writeBytes(stagingFolderOf(folder) + "/z-last.txt", "staged");
  for (const char* text : {"not a journal\n", "zorbelle install journal 1\nfile\t1\tx\tnew\t../escape\nend\n",
                           "zorbelle install journal 1\nfolder\tdata\n"}) {
    SCOPED_TRACE(text);
    writeBytes(installJournalOf(folder), text);
    EXPECT_EQ(completePendingInstall(folder), PendingInstall::failed);
    EXPECT_EQ(snapshot(folder), oldVersion);
    expectNoHelpers();
  }
}

// Packages that cannot be put in place change nothing in the folder and leave nothing beside it.
struct Refusal {
  const char* name;
  std::function<void(StagedInstall&)> arrange;
  const char* manifest = nullptr;  // nullptr: the package's own
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class RefusedInstall : public StagedInstall, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedInstall, ChangesNothing) {
  GetParam().arrange(*this);
  const Snapshot before = snapshot(folder);
  EXPECT_FALSE(install(GetParam().manifest ? std::string(GetParam().manifest) : manifestOf(kPackageFiles)));
  EXPECT_EQ(snapshot(folder), before);
  expectNoHelpers();
  EXPECT_TRUE(exists(package));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedInstall,
    ::testing::Values(
        // The last entry's stored data no longer matches its CRC-32: the first four are out
        // already when the extraction fails.
        Refusal{"CorruptZip",
                [](StagedInstall& t) {
                  std::vector<ZipEntry> files = kPackageFiles;
                  files.back().method = 0;
                  t.makePackage(files);
                  std::string zip = readBytes(t.home.path("package.zip"));
                  zip[zip.find("last of v2")] = 'L';
                  writeBytes(t.package, xzCompress(zip));
                }},
        Refusal{"NotAPackage", [](StagedInstall& t) { writeBytes(t.package, "neither xz nor zip"); }},
        Refusal{"FilesDifferFromTheManifest", [](StagedInstall&) {},
                R"({"platform":{"win":[{"name":"data/new.txt","size":9,"md5":"00000000000000000000000000000000"}]}})"},
        // Files that cannot be checked are not put in place either.
        Refusal{"ManifestWithoutAFileList", [](StagedInstall&) {}, R"({"version":"1.0.0.2","platform":{}})"},
        Refusal{"FileListThatIsNoList", [](StagedInstall&) {}, R"({"version":"1.0.0.2","platform":{"win":"all"}})"},
        Refusal{"EmptyFileList", [](StagedInstall&) {}, R"({"version":"1.0.0.2","platform":{"win":[]}})"},
        Refusal{"NoManifest", [](StagedInstall&) {}, ""},
        Refusal{"FileWhereAFolderGoes",
                [](StagedInstall& t) { writeBytes(t.folder + "/plugins", "a file of the user's"); }},
        Refusal{"LinkWhereAFolderGoes",
                [](StagedInstall& t) { fs::create_symlink(t.home.path("outside"), t.folder + "/plugins"); }},
        Refusal{"FolderWhereAFileGoes", [](StagedInstall& t) { fs::create_directories(t.folder + "/z-last.txt"); }}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// What earlier runs left, planted: each kind goes at the start of a run, and nothing else.
TEST_F(StagedInstall, StartOfARunRemovesEachKindOfLeftoverAndNothingElse) {
  testing_support::LogCapture log(home.path("log"));
  const std::string work = getInstallWorkDir();
  const std::string newRoot = getNewAppDir();
  // A process id that no process has any more.
  ForkedChild ended([](ForkedChild&) { return 0; });
  const std::string deadPid = std::to_string(ended.pid());
  ASSERT_EQ(ended.wait(), 0);

  const std::vector<std::string> leftovers = {
      work + "/client.data",
      work + "/client.data.kept",
      getTempDir() + "zbzipfile_tmp.zip",
      work + "/version_zrb20.json",
      work + "/app",
      stagingFolderOf(folder),
      replacedFolderOf(folder),
      folder + "/.zbpart-" + deadPid + "-3",
      folder + "/data/.zbpart-" + deadPid + "-4",
      newRoot + "/1.0.0.2.staging",
      newRoot + "/1.0.0.1.delete",
      newRoot + "/1.0.0.3.backup",
  };
  writeBytes(work + "/client.data", std::string(5000, 'p'));
  // A link with one of our names is removed itself, never what it leads to.
  fs::create_symlink(home.path("outside/secret"), work + "/client.data.kept");
  writeBytes(getTempDir() + "zbzipfile_tmp.zip", "partial archive");
  writeBytes(work + "/version_zrb20.json", "");
  fs::create_directories(work + "/app");
  fs::create_directories(stagingFolderOf(folder) + "/data");
  writeBytes(stagingFolderOf(folder) + "/data/readme.txt", "half of v2");
  fs::create_symlink(home.path("outside"), stagingFolderOf(folder) + "/into-outside");
  fs::create_directories(replacedFolderOf(folder));
  writeBytes(folder + "/.zbpart-" + deadPid + "-3", "cut short");
  writeBytes(folder + "/data/.zbpart-" + deadPid + "-4", "cut short");
  fs::create_directories(newRoot + "/1.0.0.2.staging/bin");
  fs::create_directories(newRoot + "/1.0.0.1/bin");
  writeBytes(newRoot + "/1.0.0.1/bin/app", "current version");
  fs::create_directories(newRoot + "/1.0.0.1.delete/bin");
  writeBytes(newRoot + "/1.0.0.1.delete/bin/app", "part of an old version");
  // A swap cut short after its new folder was complete: it is finished, not thrown away.
  fs::create_directories(newRoot + "/1.0.0.3.backup/bin");
  writeBytes(newRoot + "/1.0.0.3.backup/bin/app", "swapped in");
  // What must stay: names that are not ours, a part file of a process that runs (this one), a
  // device copy that is not empty.
  fs::create_directories(newRoot + "/notes.staging");
  writeBytes(folder + "/.zbpart-" + std::to_string(::getpid()) + "-1", "being written");
  writeBytes(folder + "/data/client.data", "a file the package does not name");
  const Snapshot appBefore = snapshot(folder);

  cleanUpAfterEarlierRuns();

  log.stop();
  for (const std::string& path : leftovers) {
    EXPECT_FALSE(exists(path)) << path;
    if (path.find("1.0.0.3.backup") == std::string::npos) {
      EXPECT_TRUE(log.contains("removed what an earlier run left: " + path)) << path;
    }
  }
  EXPECT_TRUE(log.contains("finished the swap an earlier run left: " + newRoot + "/1.0.0.3"));
  Snapshot appAfter = appBefore;
  appAfter.erase(".zbpart-" + deadPid + "-3");
  appAfter.erase("data/.zbpart-" + deadPid + "-4");
  EXPECT_EQ(snapshot(folder), appAfter);
  EXPECT_EQ(readBytes(newRoot + "/1.0.0.1/bin/app"), "current version");
  EXPECT_EQ(readBytes(newRoot + "/1.0.0.3/bin/app"), "swapped in");
  EXPECT_TRUE(fs::is_directory(newRoot + "/notes.staging"));
  EXPECT_EQ(readBytes(home.path("outside/secret")), "outside");
  EXPECT_TRUE(fs::exists(home.path("outside")));
  EXPECT_TRUE(fs::is_directory(work));

  // A device copy that is not empty is the next attempt's to overwrite.
  writeBytes(work + "/version_zrb20.json", "{}");
  cleanUpAfterEarlierRuns();
  EXPECT_EQ(readBytes(work + "/version_zrb20.json"), "{}");
}

}  // namespace
}  // namespace loader_test
