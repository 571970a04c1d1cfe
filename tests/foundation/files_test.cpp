// File-system calls and whole files on a temporary HOME.
#include "foundation/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/scoped_home.h"

namespace {

using testing_support::ScopedHome;

void makeFile(const std::string& path, const std::string& content) {
  ASSERT_TRUE(writeFile(path, content.data(), static_cast<int>(content.size()))) << path;
}

mode_t modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(Files, ExistenceFolderAndSize) {
  ScopedHome home;
  const std::string file = home.path("five.bin");
  makeFile(file, "12345");
  EXPECT_TRUE(pathFileExist(file));
  EXPECT_FALSE(pathIsDir(file));
  EXPECT_TRUE(pathFileExist(home.root()));
  EXPECT_TRUE(pathIsDir(home.root()));
  EXPECT_FALSE(pathFileExist(home.path("missing")));
  EXPECT_FALSE(pathFileExist(""));
  EXPECT_EQ(pathFileSize(file), 5u);
  EXPECT_EQ(pathFileSize(home.path("missing")), 0u);
  EXPECT_EQ(pathFileSize(home.root()), 0u);
  ASSERT_EQ(::symlink(home.path("missing").c_str(), home.path("dangling").c_str()), 0);
  EXPECT_FALSE(pathFileExist(home.path("dangling")));
}

TEST(Files, MkdirCreatesParentsPrivately) {
  ScopedHome home;
  const std::string deep = home.path("one/two/three");
  EXPECT_TRUE(pathFileMkdir(deep));
  EXPECT_TRUE(pathIsDir(deep));
  EXPECT_EQ(modeOf(home.path("one")), 0700u);
  EXPECT_EQ(modeOf(deep), 0700u);
  EXPECT_TRUE(pathFileMkdir(deep));  // already there
  EXPECT_TRUE(pathFileMkdir(""));

  // A single relative name with a trailing separator ends up a folder and says so.
  ASSERT_EQ(::chdir(home.root().c_str()), 0);
  EXPECT_TRUE(pathFileMkdir("abc/"));
  EXPECT_TRUE(pathIsDir(home.path("abc")));

  // A file in the way is not a folder.
  makeFile(home.path("plain"), "x");
  EXPECT_FALSE(pathFileMkdir(home.path("plain")));
  EXPECT_FALSE(pathFileMkdir(home.path("plain/below")));
}

TEST(Files, RenameNeverReplaces) {
  ScopedHome home;
  const std::string a = home.path("a"), b = home.path("b");
  makeFile(a, "first");
  makeFile(b, "second");
  EXPECT_FALSE(pathRenameFile(a, b));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(readString(a), "first");
  EXPECT_EQ(readString(b), "second");

  EXPECT_TRUE(pathRenameFile(a, home.path("c")));
  EXPECT_FALSE(pathFileExist(a));
  EXPECT_EQ(readString(home.path("c")), "first");

  ASSERT_TRUE(pathFileMkdir(home.path("dir/inner")));
  EXPECT_TRUE(pathRenameFile(home.path("dir"), home.path("moved")));
  EXPECT_TRUE(pathIsDir(home.path("moved/inner")));
  EXPECT_FALSE(pathRenameFile(home.path("missing"), home.path("x")));
  EXPECT_EQ(errno, ENOENT);
}

TEST(Files, RenameAcrossFileSystemsCopiesFilesOnly) {
  ScopedHome home;
  struct stat here {}, there {};
  ASSERT_EQ(::stat(home.root().c_str(), &here), 0);
  if (::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  char pattern[] = "/dev/shm/zorbelle-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string other(pattern);

  const std::string source = home.path("tool");
  makeFile(source, "payload");
  ASSERT_EQ(::chmod(source.c_str(), 0700), 0);
  EXPECT_TRUE(pathRenameFile(source, other + "/tool"));
  EXPECT_FALSE(pathFileExist(source));
  EXPECT_EQ(readString(other + "/tool"), "payload");
  EXPECT_EQ(modeOf(other + "/tool"), 0700u);

  makeFile(source, "again");
  EXPECT_FALSE(pathRenameFile(source, other + "/tool"));  // still no replacing
  EXPECT_EQ(readString(source), "again");

  ASSERT_TRUE(pathFileMkdir(home.path("folder")));
  EXPECT_FALSE(pathRenameFile(home.path("folder"), other + "/folder"));
  EXPECT_EQ(errno, EXDEV);
  EXPECT_TRUE(pathIsDir(home.path("folder")));

  ::unlink((other + "/tool").c_str());
  ::rmdir(other.c_str());
}

TEST(Files, OpenFileRefusesFoldersAndCreatesPrivateCloseOnExecFiles) {
  ScopedHome home;
  errno = 0;
  EXPECT_EQ(open_file(home.root(), "rb"), nullptr);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(open_file(home.root(), "r+"), nullptr);
  EXPECT_EQ(open_file(home.path("x"), "q"), nullptr);

  FILE* file = open_file(home.path("new.txt"), "wb");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(::fcntl(::fileno(file), F_GETFD) & FD_CLOEXEC);
  std::fputs("hello", file);
  std::fclose(file);
  EXPECT_EQ(modeOf(home.path("new.txt")), 0600u);

  file = open_file(home.path("new.txt"), "ab");
  ASSERT_NE(file, nullptr);
  std::fputs(" world", file);
  std::fclose(file);
  EXPECT_EQ(readString(home.path("new.txt")), "hello world");
}

TEST(Files, FifosAreRefusedWithoutBlocking) {
  ScopedHome home;
  const std::string fifo = home.path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  errno = 0;
  EXPECT_EQ(open_file(fifo, "rb"), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(open_file(fifo, "wb"), nullptr);
  EXPECT_EQ(readFile(fifo).size, 0u);
  EXPECT_EQ(readString(fifo), "");
  EXPECT_EQ(pathFileSize(fifo), 0u);
  EXPECT_FALSE(writeFile(fifo, "x", 1));
}

TEST(Files, ReadWholeFiles) {
  ScopedHome home;
  makeFile(home.path("empty"), "");
  FileData empty = readFile(home.path("empty"));
  EXPECT_EQ(empty.size, 0u);
  EXPECT_EQ(empty.data, nullptr);

  const std::string five("ab\0de", 5);
  makeFile(home.path("five"), five);
  FileData data = readFile(home.path("five"));
  ASSERT_EQ(data.size, 5u);
  ASSERT_NE(data.data, nullptr);
  EXPECT_EQ(std::string(data.data.get(), data.size), five);
  FileData copy = data;
  data = FileData{};
  EXPECT_EQ(std::string(copy.data.get(), copy.size), five);  // the buffer is shared
  EXPECT_EQ(readString(home.path("five")), five);

  for (const std::string& bad : {home.path("missing"), home.root(), home.path("empty")}) {
    EXPECT_EQ(readFile(bad).size, 0u) << bad;
    EXPECT_EQ(readFile(bad).data, nullptr) << bad;
    EXPECT_EQ(readString(bad), "") << bad;
  }
}

TEST(Files, WriteFileFailsSafely) {
  ScopedHome home;
  const std::string path = home.path("keep.txt");
  makeFile(path, "precious");
  EXPECT_FALSE(writeFile(path, "xyz", -1));
  EXPECT_EQ(readString(path), "precious");  // not truncated
  EXPECT_FALSE(writeFile(path, nullptr, 3));
  EXPECT_EQ(readString(path), "precious");

  EXPECT_TRUE(writeFile(path, "", 0));
  EXPECT_TRUE(pathFileExist(path));
  EXPECT_EQ(pathFileSize(path), 0u);

  EXPECT_FALSE(writeFile("/dev/full", "data", 4));  // every write fails with "no space"
  EXPECT_FALSE(writeFile(home.root(), "data", 4));
  EXPECT_FALSE(writeFile(home.path("no/folder/file"), "data", 4));
}

TEST(Files, RemoveFileOnlyRemovesFiles) {
  ScopedHome home;
  makeFile(home.path("gone"), "x");
  EXPECT_TRUE(pathRemoveFile(home.path("gone")));
  EXPECT_FALSE(pathFileExist(home.path("gone")));
  EXPECT_FALSE(pathRemoveFile(home.path("gone")));
  ASSERT_TRUE(pathFileMkdir(home.path("folder")));
  EXPECT_FALSE(pathRemoveFile(home.path("folder")));
  EXPECT_TRUE(pathIsDir(home.path("folder")));
}

TEST(Files, CopyFileTimesCopiesAccessAndWriteTimes) {
  ScopedHome home;
  const std::string from = home.path("from"), to = home.path("to");
  makeFile(from, "a");
  makeFile(to, "b");
  const timespec old[2] = {{1000000000, 0}, {1100000000, 500}};
  ASSERT_EQ(::utimensat(AT_FDCWD, from.c_str(), old, 0), 0);
  copyFileTimes(from.c_str(), to.c_str());
  struct stat info {};
  ASSERT_EQ(::stat(to.c_str(), &info), 0);
  EXPECT_EQ(info.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(info.st_mtim.tv_sec, 1100000000);
  EXPECT_EQ(info.st_mtim.tv_nsec, 500);

  // A missing source or target changes nothing and does not create the target.
  copyFileTimes(home.path("missing").c_str(), to.c_str());
  copyFileTimes(from.c_str(), home.path("new").c_str());
  EXPECT_FALSE(pathFileExist(home.path("new")));
}

}  // namespace
