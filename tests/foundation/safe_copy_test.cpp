// The checked file copy and the folder swap: results, leftovers, and every state of an interrupted
// swap laid out on disk, with a failing rename injected at each step.
#include "foundation/safe_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "foundation/checksums.h"
#include "foundation/files.h"
#include "foundation/folder_tree.h"
#include "foundation/paths.h"
#include "support/scoped_home.h"

namespace {

using testing_support::ScopedHome;

void makeFile(const std::string& path, const std::string& content) {
  ASSERT_TRUE(pathFileMkdir(pathDirName(path))) << path;
  ASSERT_TRUE(writeFile(path, content.data(), static_cast<int>(content.size()))) << path;
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::uint32_t crcOf(const std::string& text) {
  return calc_crc32(0, reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size()));
}

TEST(SafeCopy, CopiesThroughJourneyAndChecksTheCrc) {
  ScopedHome home;
  const std::string content(10000, 'q');  // more than two chunks
  const std::string src = home.path("src.bin");
  makeFile(src, content);
  ASSERT_EQ(::chmod(src.c_str(), 0700), 0);
  const std::string dst = home.path("out/dst.bin");
  ASSERT_TRUE(pathFileMkdir(home.path("out")));

  EXPECT_TRUE(pathSafeCopyFile(src, dst, 0));
  EXPECT_EQ(readString(dst), content);
  EXPECT_FALSE(exists(dst + ".__journey"));
  struct stat info {};
  ASSERT_EQ(::stat(dst.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A wrong checksum leaves the target as it was.
  makeFile(src, "changed");
  EXPECT_FALSE(pathSafeCopyFile(src, dst, crcOf("changed") ^ 1));
  EXPECT_EQ(readString(dst), content);
  EXPECT_FALSE(exists(dst + ".__journey"));

  // The right checksum replaces an existing target.
  EXPECT_TRUE(pathSafeCopyFile(src, dst, crcOf("changed")));
  EXPECT_EQ(readString(dst), "changed");

  // Onto a folder: inside it, under the source's name.
  EXPECT_TRUE(pathSafeCopyFile(src, home.path("out"), 0));
  EXPECT_EQ(readString(home.path("out/src.bin")), "changed");

  // An empty file copies (its CRC-32 is 0, like the "take the source's" value).
  makeFile(home.path("empty"), "");
  EXPECT_TRUE(pathSafeCopyFile(home.path("empty"), home.path("out/empty"), 0));
  EXPECT_TRUE(exists(home.path("out/empty")));
}

TEST(SafeCopy, MissingSourceOrUnwritableTargetCreatesNothing) {
  ScopedHome home;
  EXPECT_FALSE(pathSafeCopyFile(home.path("missing"), home.path("dst"), 0));
  EXPECT_FALSE(exists(home.path("dst")));
  EXPECT_FALSE(exists(home.path("dst.__journey")));
  EXPECT_FALSE(pathSafeCopyFile("", home.path("dst"), 0));

  // The target is a folder inside the destination folder: the final step fails.
  makeFile(home.path("src"), "data");
  ASSERT_TRUE(pathFileMkdir(home.path("out/src/inner")));
  EXPECT_FALSE(pathSafeCopyFile(home.path("src"), home.path("out"), 0));
  EXPECT_TRUE(pathIsDir(home.path("out/src/inner")));
  EXPECT_FALSE(exists(home.path("out/src.__journey")));

  // A leftover journey file that is a link is replaced, never written through.
  makeFile(home.path("victim"), "keep");
  ASSERT_EQ(::symlink(home.path("victim").c_str(), home.path("dst.__journey").c_str()), 0);
  EXPECT_TRUE(pathSafeCopyFile(home.path("src"), home.path("dst"), 0));
  EXPECT_EQ(readString(home.path("victim")), "keep");
  EXPECT_EQ(readString(home.path("dst")), "data");
}

TEST(SafeCopy, FullDiskLeavesTargetAndNoJourney) {
  ScopedHome home;
  makeFile(home.path("big"), std::string(64 * 1024, 'b'));
  makeFile(home.path("dst"), "old");
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{10000, 10000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    if (pathSafeCopyFile(home.path("big"), home.path("dst"), 0)) ::_exit(11);
    if (errno != EFBIG) ::_exit(12);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readString(home.path("dst")), "old");
  EXPECT_FALSE(exists(home.path("dst.__journey")));
}

// The swap's folders: each holds a file "id" naming its content.
class Swap : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = home_.path("app");
    backup_ = dir_ + ".backup";
    old_ = dir_ + ".delete";
    fresh_ = home_.path("prepared");
  }
  void TearDown() override { safe_copy_seam::setRenameFunction(nullptr); }

  void folder(const std::string& path, const std::string& id) {
    makeFile(path + "/id", id);
    makeFile(path + "/sub/file", id);
  }
  std::string idOf(const std::string& path) const { return exists(path) ? readString(path + "/id") : "-"; }
  // The ids found at (dir, backup, delete), "-" where nothing is.
  std::vector<std::string> state() const { return {idOf(dir_), idOf(backup_), idOf(old_)}; }
  void layOut(const std::vector<std::string>& ids) {
    ASSERT_TRUE(!exists(dir_) || pathRemoveDir(dir_));
    ASSERT_TRUE(!exists(backup_) || pathRemoveDir(backup_));
    ASSERT_TRUE(!exists(old_) || pathRemoveDir(old_));
    if (ids[0] != "-") folder(dir_, ids[0]);
    if (ids[1] != "-") folder(backup_, ids[1]);
    if (ids[2] != "-") folder(old_, ids[2]);
  }

  ScopedHome home_;
  std::string dir_, backup_, old_, fresh_;
};

// Renames that fail at a chosen call (counted from 1), or at every call from then on.
int gRenameCalls = 0;
int gFailAt = 0;
bool gFailAfter = false;
bool failingRename(const std::string& from, const std::string& to) {
  ++gRenameCalls;
  if (gRenameCalls == gFailAt || (gFailAfter && gRenameCalls > gFailAt)) {
    errno = EIO;
    return false;
  }
  return pathRenameFile(from, to);
}
void failRenames(int at, bool after) {
  gRenameCalls = 0;
  gFailAt = at;
  gFailAfter = after;
  safe_copy_seam::setRenameFunction(failingRename);
}

TEST_F(Swap, RestoreStateTable) {
  struct Case {
    std::vector<std::string> before;
    bool result;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {{"old", "new", "-"}, true, {"new", "-", "-"}},
      {{"-", "new", "-"}, true, {"new", "-", "-"}},
      {{"-", "new", "stale"}, true, {"new", "-", "stale"}},  // the leftover waits for a later call
      {{"old", "new", "stale"}, true, {"new", "-", "-"}},
      {{"old", "-", "-"}, false, {"old", "-", "-"}},
      {{"old", "-", "stale"}, false, {"old", "-", "-"}},
      {{"-", "-", "old"}, false, {"old", "-", "-"}},  // the folder moved aside comes back
      {{"-", "-", "-"}, false, {"-", "-", "-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.before));
    layOut(c.before);
    EXPECT_EQ(pathRestoreDir(dir_), c.result);
    EXPECT_EQ(state(), c.after);
  }
  EXPECT_FALSE(pathRestoreDir(""));
  EXPECT_FALSE(pathRestoreDir("."));
  EXPECT_FALSE(pathRestoreDir("/"));
}

TEST_F(Swap, MoveReplacesOrCreatesTheFolder) {
  folder(dir_, "old");
  folder(fresh_, "new");
  EXPECT_TRUE(pathMoveDir(fresh_, dir_));
  EXPECT_EQ(state(), (std::vector<std::string>{"new", "-", "-"}));
  EXPECT_FALSE(exists(fresh_));

  ASSERT_TRUE(pathRemoveDir(dir_));
  folder(fresh_, "newer");
  EXPECT_TRUE(pathMoveDir(fresh_ + "/", dir_ + "/"));
  EXPECT_EQ(state(), (std::vector<std::string>{"newer", "-", "-"}));

  EXPECT_FALSE(pathMoveDir(home_.path("missing"), dir_));
  EXPECT_EQ(state(), (std::vector<std::string>{"newer", "-", "-"}));
}

TEST_F(Swap, MoveFinishesAPendingSwapFirst) {
  layOut({"old", "pending", "-"});
  folder(fresh_, "new");
  EXPECT_TRUE(pathMoveDir(fresh_, dir_));
  EXPECT_EQ(state(), (std::vector<std::string>{"new", "-", "-"}));

  // When the pending swap cannot be finished, nothing is thrown away.
  layOut({"old", "pending", "-"});
  folder(fresh_, "new");
  failRenames(1, true);
  EXPECT_FALSE(pathMoveDir(fresh_, dir_));
  EXPECT_EQ(state(), (std::vector<std::string>{"old", "pending", "-"}));
  EXPECT_EQ(idOf(fresh_), "new");
}

// Every starting state of a move, with the rename of each step failing once, then with every
// rename from that step on failing: the installed folder is always somewhere, and a later call
// without faults ends with the new content in place and no ".backup" or ".delete" left.
TEST_F(Swap, InjectedRenameFailuresNeverLoseTheInstalledFolder) {
  const std::vector<std::vector<std::string>> starts = {
      {"old", "-", "-"}, {"-", "-", "-"}, {"old", "-", "stale"}, {"old", "pending", "-"}, {"-", "pending", "-"},
  };
  for (const auto& start : starts) {
    for (int step = 1; step <= 6; ++step) {
      for (const bool after : {false, true}) {
        SCOPED_TRACE(::testing::PrintToString(start) + " step " + std::to_string(step) + (after ? " onwards" : ""));
        safe_copy_seam::setRenameFunction(nullptr);
        layOut(start);
        if (exists(fresh_)) {
          ASSERT_TRUE(pathRemoveDir(fresh_));
        }
        folder(fresh_, "new");
        failRenames(step, after);
        const bool moved = pathMoveDir(fresh_, dir_);
        const int calls = gRenameCalls;
        const auto now = state();
        const bool hadFolder = start[0] != "-" || start[1] != "-";
        if (moved) {
          EXPECT_EQ(now[0], "new");
        }
        // One failed rename: the folder stays in its place.
        if (!after && start[0] != "-") {
          EXPECT_NE(now[0], "-");
        }
        // Neither the new content nor everything that was installed is lost.
        const std::vector<std::string> places = {now[0], now[1], now[2], idOf(fresh_)};
        const auto holds = [&](const std::string& id) {
          return id != "-" && std::find(places.begin(), places.end(), id) != places.end();
        };
        EXPECT_TRUE(holds("new"));
        if (hadFolder && now[0] != "new") {
          EXPECT_TRUE(holds(start[0]) || holds(start[1]));
        }

        // Without faults, the move (or the swap it left pending) completes and cleans up.
        safe_copy_seam::setRenameFunction(nullptr);
        if (exists(fresh_)) {
          EXPECT_TRUE(pathMoveDir(fresh_, dir_));
        } else if (exists(backup_)) {
          EXPECT_TRUE(pathRestoreDir(dir_));
        }
        if (exists(old_)) {
          EXPECT_FALSE(pathRestoreDir(dir_));
        }
        EXPECT_EQ(state(), (std::vector<std::string>{"new", "-", "-"}));
        if (step > calls) break;  // the fault was never reached: later steps add nothing
      }
    }
  }
}

}  // namespace
