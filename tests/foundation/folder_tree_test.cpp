// Folder trees on a temporary HOME: refused removals, links that must not be followed, listings,
// sizes, the free-space rule, copies (trailing separators, execute bits, links, a full disk).
#include "foundation/folder_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "foundation/app_folders.h"
#include "foundation/files.h"
#include "foundation/paths.h"
#include "support/scoped_home.h"

namespace {

using testing_support::ScopedHome;

void makeFile(const std::string& path, const std::string& content) {
  ASSERT_TRUE(pathFileMkdir(pathDirName(path))) << path;
  ASSERT_TRUE(writeFile(path, content.data(), static_cast<int>(content.size()))) << path;
}

void makeLink(const std::string& target, const std::string& link) {
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
}

bool isLink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

mode_t modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Runs `body` in a forked child and returns its exit status (the child's expectations are turned
// into an exit code, as gtest failures in a child are not seen by the parent).
int inChild(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(FolderTree, RemovalRefusesRootsHomeAndXdgFolders) {
  ScopedHome home;
  const std::string canary = home.path(".config/canary");
  makeFile(canary, "keep");
  makeFile(home.path("top.txt"), "keep");
  const std::string h = home.root();
  // System folders are only judged, never handed to the removal: a regression must not wipe them.
  const std::vector<std::string> system = {"", "/", "\\", "//", "/tmp", "/tmp/", "/tmp/..", "/tmp/../", "/usr", "/tmp/./"};
  for (const std::string& path : system) EXPECT_TRUE(isRefusedForRemoval(path)) << '"' << path << '"';
  EXPECT_FALSE(isRefusedForRemoval(h + "/.config/canary-folder"));
  // Folders of the temporary home are safe to hand over for real.
  const std::vector<std::string> refused = {
      h, h + "/", h + "/.", h + "/x/..", h + "/.config", h + "/.config/./", h + "/.local/share", h + "/.cache",
      h + "/run", pathDirName(h) + "/" + pathBaseName(h) + "/.", h + "/missing",
  };
  for (const std::string& path : refused) EXPECT_FALSE(pathRemoveDir(path)) << '"' << path << '"';
  EXPECT_TRUE(isRefusedForRemoval(pathDirName(h)));
  EXPECT_EQ(readString(canary), "keep");
  EXPECT_EQ(readString(home.path("top.txt")), "keep");

  // A relative path is judged by the absolute path it names.
  ASSERT_EQ(::chdir(home.path(".config").c_str()), 0);
  EXPECT_FALSE(pathRemoveDir("."));
  EXPECT_FALSE(pathRemoveDir(".."));
  EXPECT_EQ(readString(canary), "keep");
  ASSERT_EQ(::chdir("/"), 0);
}

TEST(FolderTree, RemovalNeverFollowsLinks) {
  ScopedHome home;
  const std::string outside = home.path("outside");
  makeFile(outside + "/precious.txt", "keep");
  const std::string tree = home.path("tree");
  makeFile(tree + "/a.txt", "a");
  makeFile(tree + "/sub/deeper/b.txt", "b");
  makeLink(outside, tree + "/sub/to-outside");
  makeLink(outside + "/precious.txt", tree + "/file-link");
  makeLink("..", tree + "/sub/loop");  // a loop back to the tree
  makeLink(tree + "/nowhere", tree + "/dangling");
  ASSERT_EQ(::mkfifo((tree + "/fifo").c_str(), 0600), 0);

  EXPECT_TRUE(pathRemoveDir(tree + "/"));
  EXPECT_FALSE(exists(tree));
  EXPECT_EQ(readString(outside + "/precious.txt"), "keep");
  EXPECT_FALSE(pathRemoveDir(tree));  // gone already

  // A link given as the path is removed as a link, with or without a trailing separator.
  makeLink(outside, home.path("top-link"));
  EXPECT_TRUE(pathRemoveDir(home.path("top-link/")));
  EXPECT_FALSE(exists(home.path("top-link")));
  EXPECT_EQ(readString(outside + "/precious.txt"), "keep");

  // A regular file is not a tree.
  EXPECT_FALSE(pathRemoveDir(outside + "/precious.txt"));
  EXPECT_TRUE(exists(outside + "/precious.txt"));
}

TEST(FolderTree, ListingIsSortedAndSkipsZipAtTheTopOnly) {
  ScopedHome home;
  const std::string top = home.path("top");
  makeFile(top + "/b.txt", "b");
  makeFile(top + "/a.zip", "z");
  makeFile(top + "/sub/c.zip", "c");
  makeFile(top + "/sub/d.txt", "d");
  makeFile(top + "/logs.zip.old/e.txt", "e");
  makeFile(top + "/0.txt", "0");
  makeLink("..", top + "/sub/loop");
  std::vector<std::string> dirs = {"kept"};
  const std::vector<std::string> files = listFilesInDir(top + "/", &dirs, true);
  EXPECT_EQ(files, (std::vector<std::string>{top + "/0.txt", top + "/b.txt", top + "/sub/c.zip", top + "/sub/d.txt",
                                             top + "/sub/loop"}));
  EXPECT_EQ(dirs, (std::vector<std::string>{"kept", top + "/sub"}));

  const std::vector<std::string> all = listFilesInDir(top, nullptr, false);
  EXPECT_EQ(all.size(), 7u);
  EXPECT_TRUE(listFilesInDir(home.path("missing"), nullptr, false).empty());
  EXPECT_TRUE(listFilesInDir("", nullptr, false).empty());
  ASSERT_TRUE(pathFileMkdir(home.path("empty")));
  EXPECT_TRUE(listFilesInDir(home.path("empty"), nullptr, false).empty());
}

TEST(FolderTree, WalkVisitsFoldersAfterTheirContent) {
  ScopedHome home;
  const std::string top = home.path("w");
  makeFile(top + "/b/x.txt", "x");
  makeFile(top + "/a.txt", "a");
  makeLink(top, top + "/c-link");
  std::vector<std::string> seen;
  EXPECT_TRUE(pathWalkTree(top, [&](const std::string& path, bool isFolder) {
    seen.push_back((isFolder ? "D " : "F ") + path.substr(top.size()));
    return true;
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"F /a.txt", "F /b/x.txt", "D /b", "F /c-link", "D "}));

  // A false from the callback stops the walk, but the folder itself is still reported.
  seen.clear();
  EXPECT_FALSE(pathWalkTree(top, [&](const std::string& path, bool isFolder) {
    seen.push_back((isFolder ? "D " : "F ") + path.substr(top.size()));
    return isFolder;
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"F /a.txt", "D "}));
  EXPECT_FALSE(pathWalkTree(top + "/c-link", [](const std::string&, bool) { return true; }));
  EXPECT_FALSE(pathWalkTree(top, nullptr));
}

TEST(FolderTree, SpaceAddsRegularFilesOnly) {
  ScopedHome home;
  const std::string top = home.path("space");
  makeFile(top + "/one", std::string(10, 'x'));
  makeFile(top + "/sub/two", std::string(10, 'y'));
  makeFile(top + "/sub/three.zip", std::string(1000, 'z'));
  makeFile(home.path("big"), std::string(5000, 'b'));
  makeLink(home.path("big"), top + "/link-to-big");
  makeLink(home.root(), top + "/link-to-home");

  std::uint64_t total = 100;
  EXPECT_TRUE(get_file_space(top, total, true));
  EXPECT_EQ(total, 120u);
  total = 0;
  EXPECT_TRUE(get_file_space(top, total, false));
  EXPECT_EQ(total, 1020u);
  total = 100;
  EXPECT_FALSE(get_file_space(home.path("missing"), total, false));
  EXPECT_EQ(total, 100u);

  // Sizes beyond 32 bits are counted in full.
  const int fd = ::open(home.path("sparse").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, (off_t{5} << 30) + 7), 0);
  ::close(fd);
  ASSERT_TRUE(pathFileMkdir(home.path("five")));
  ASSERT_EQ(::rename(home.path("sparse").c_str(), home.path("five/sparse").c_str()), 0);
  total = 0;
  EXPECT_TRUE(get_file_space(home.path("five"), total, false));
  EXPECT_EQ(total, (std::uint64_t{5} << 30) + 7);
}

// Makes a sparse file of `size` bytes: it takes (almost) no room but counts with its full size.
void makeSparse(const std::string& path, std::uint64_t size) {
  ASSERT_TRUE(pathFileMkdir(pathDirName(path)));
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0) << "size " << size;
  ::close(fd);
}

TEST(FolderTree, OutOfSpaceComparesWithOneAndAHalfTimesTheData) {
  ScopedHome home;
  const std::string root = getAppRootPath();
  const std::string data = home.path("report");
  makeFile(pathJoin(root, "log", "a.log"), "log");
  makeFile(data + "/x.bin", "x");

  // Without a config folder the check cannot be made: not out of space.
  makeSparse(data + "/huge.bin", std::uint64_t{1} << 40);
  EXPECT_FALSE(is_file_out_space(data, ""));

  makeFile(pathJoin(root, "config", "config.ini"), "[a]\n");
  struct statvfs volume {};
  ASSERT_EQ(::statvfs(data.c_str(), &volume), 0);
  const std::uint64_t available = static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
  // Free space moves while other programs write: stay a quarter away from the line.
  makeSparse(data + "/huge.bin", available / 2);  // needs 3/4 of the free space
  EXPECT_FALSE(is_file_out_space(data, "ignored"));
  makeSparse(data + "/huge.bin", available);  // needs 1.5 times the free space
  EXPECT_TRUE(is_file_out_space(data, "ignored"));
  // ".zip" entries are not counted.
  ASSERT_EQ(::rename((data + "/huge.bin").c_str(), (data + "/huge.zip").c_str()), 0);
  EXPECT_FALSE(is_file_out_space(data, ""));

  // The free space of a path that does not exist yet is that of its nearest existing parent, but
  // the path itself must be listable.
  EXPECT_FALSE(is_file_out_space(data + "/not/yet", ""));
  EXPECT_FALSE(is_file_out_space("", ""));
}

TEST(FolderTree, CopyFileOntoFolderKeepsNameModeAndTimes) {
  ScopedHome home;
  const std::string src = home.path("src/tool.bin");
  makeFile(src, "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(::chmod(src.c_str(), 0755), 0);
  const timespec times[2] = {{1000000, 0}, {2000000, 500}};
  ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
  ASSERT_TRUE(pathFileMkdir(home.path("dst")));

  EXPECT_TRUE(path_copy(src, home.path("dst"), false));
  const std::string copy = home.path("dst/tool.bin");
  EXPECT_EQ(readString(copy), "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(modeOf(copy), 0700u);
  struct stat info {};
  ASSERT_EQ(::stat(copy.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 2000000);
  EXPECT_EQ(info.st_mtim.tv_nsec, 500);

  // An existing target is overwritten, and loses an execute bit the source does not have.
  const std::string plain = home.path("src/plain.txt");
  makeFile(plain, "new");
  ASSERT_EQ(::chmod(plain.c_str(), 0644), 0);
  EXPECT_TRUE(path_copy_file(plain, copy));
  EXPECT_EQ(readString(copy), "new");
  EXPECT_EQ(modeOf(copy), 0600u);

  EXPECT_FALSE(path_copy_file(home.path("src/missing"), home.path("dst/x")));
  EXPECT_FALSE(exists(home.path("dst/x")));
  ASSERT_EQ(::mkfifo(home.path("src/fifo").c_str(), 0600), 0);
  EXPECT_FALSE(path_copy_file(home.path("src/fifo"), home.path("dst/fifo")));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_FALSE(exists(home.path("dst/fifo")));
}

TEST(FolderTree, CopyTreeWithAndWithoutTrailingSeparators) {
  ScopedHome home;
  const std::string a = home.path("a");
  makeFile(a + "/x/y.txt", "y");
  makeFile(a + "/top.txt", "t");
  makeFile(a + "/skip.zip", "z");
  ASSERT_TRUE(pathFileMkdir(a + "/empty"));
  for (const std::string& source : {a, a + "/", a + "//", a + "\\"}) {
    SCOPED_TRACE(source);
    const std::string b = home.path("b");
    ASSERT_TRUE(path_copy(source, b, true));
    EXPECT_EQ(readString(b + "/x/y.txt"), "y");
    EXPECT_EQ(readString(b + "/top.txt"), "t");
    EXPECT_TRUE(pathIsDir(b + "/empty"));
    EXPECT_FALSE(exists(b + "/skip.zip"));
    EXPECT_EQ(listFilesInDir(b, nullptr, false).size(), 2u);
    EXPECT_FALSE(exists(home.path("bx")));
    ASSERT_TRUE(pathRemoveDir(b));
  }
  // An empty folder is a tree like any other.
  ASSERT_TRUE(pathFileMkdir(home.path("void")));
  EXPECT_TRUE(path_copy(home.path("void"), home.path("void-copy"), false));
  EXPECT_TRUE(pathIsDir(home.path("void-copy")));
  std::uint64_t total = 0;
  EXPECT_TRUE(get_file_space(home.path("void"), total, false));
  EXPECT_EQ(total, 0u);

  // A destination that is a file is refused.
  makeFile(home.path("file"), "f");
  EXPECT_FALSE(path_copy(a, home.path("file"), false));
  EXPECT_FALSE(path_copy_dir(a, home.path("file"), false));
  EXPECT_FALSE(path_copy_dir(home.path("missing"), home.path("c"), false));
}

TEST(FolderTree, CopyKeepsLinksAsLinksAndNeverWritesThroughOne) {
  ScopedHome home;
  const std::string a = home.path("a");
  makeFile(home.path("outside/secret.txt"), "outside");
  makeFile(a + "/real.txt", "real");
  makeLink(home.path("outside"), a + "/dir-link");
  makeLink("../outside/secret.txt", a + "/file-link");
  makeLink("..", a + "/loop");

  const std::string b = home.path("b");
  ASSERT_TRUE(pathFileMkdir(b));
  // A link already in a target's place is replaced, not written through.
  makeLink(home.path("outside/secret.txt"), b + "/real.txt");
  ASSERT_TRUE(path_copy_dir(a, b, false));
  EXPECT_EQ(readString(home.path("outside/secret.txt")), "outside");
  EXPECT_FALSE(isLink(b + "/real.txt"));
  EXPECT_EQ(readString(b + "/real.txt"), "real");
  EXPECT_TRUE(isLink(b + "/dir-link"));
  EXPECT_TRUE(isLink(b + "/loop"));
  EXPECT_TRUE(isLink(b + "/file-link"));
  EXPECT_EQ(listFilesInDir(b, nullptr, false).size(), 4u);
}

TEST(FolderTree, CopyThatRunsOutOfSpaceFailsAndCleansUp) {
  ScopedHome home;
  const std::string src = home.path("big.bin");
  makeFile(src, std::string(64 * 1024, 'b'));
  makeFile(home.path("existing.bin"), "old");
  const int status = inChild([&] {
    // The file-size limit stands in for a full disk: writes beyond it fail with EFBIG.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{10000, 10000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    if (path_copy_file(src, home.path("new.bin"))) return 11;
    if (errno != EFBIG) return 12;
    if (exists(home.path("new.bin"))) return 13;  // a partial copy this call made is removed
    if (path_copy_file(src, home.path("existing.bin"))) return 14;
    if (errno != EFBIG) return 15;
    if (!exists(home.path("existing.bin"))) return 16;  // not made by this copy: left in place
    ::mkdir(home.path("tree").c_str(), 0700);
    if (path_copy(home.root(), home.path("tree"), false)) return 17;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
