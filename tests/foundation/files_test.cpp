// File-system calls and whole files on a temporary HOME.
#include "foundation/files.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <sys/acl.h>
#include <sys/fanotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/folders.h"
#include "platform/posix_handles.h"
#include "support/forked_child.h"
#include "support/private_mount.h"
#include "support/replace_shapes.h"
#include "support/scoped_env.h"
#include "support/scoped_home.h"

namespace {

using testing_support::privateMount;
using testing_support::replacementShapes;
using testing_support::ScopedHome;
using testing_support::ShapeRow;
using testing_support::ShapeScene;

void makeFile(const std::string& path, const std::string& content) {
  ASSERT_TRUE(writeFile(path, content.data(), static_cast<int>(content.size()))) << path;
}

mode_t modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

struct stat statOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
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

// Our own files replaced whole, over every shape the path can have (each row says what the code did
// before): the file ends 0600, whatever it was.
TEST(Files, ReplaceFileContentsOverEveryShape) {
  ScopedHome home;
  for (const ShapeRow& row : replacementShapes()) {
    SCOPED_TRACE(row.name);
    const ShapeScene scene(home.path("shapes/" + std::string(row.name)), row.shape);
    const bool ok = scene.run([](const std::string& path) { return replaceFileContents(path, "new bytes"); });
    scene.expectAfter(ok, "new bytes", 0600, ShapeScene::Mode::kExactly);
  }
}

const FileReplacement::Copy kCopies[] = {FileReplacement::Copy::kUnnamedWherePossible, FileReplacement::Copy::kNamed};

const char* copyName(FileReplacement::Copy copy) {
  return copy == FileReplacement::Copy::kNamed ? "named copy" : "unnamed copy";
}

// The streamed replacement over every shape, with the copy of a file system that has O_TMPFILE and
// of one that has not, and either rule for the permission bits: the bytes come in pieces through
// fd() and write().
TEST(FileReplacement, StreamsOverEveryShapeWithEitherCopy) {
  ScopedHome home;
  using Permissions = FileReplacement::Permissions;
  for (const FileReplacement::Copy copy : kCopies) {
    for (const Permissions permissions : {Permissions::kKeepFormer, Permissions::kExactly}) {
      const bool exactly = permissions == Permissions::kExactly;
      const mode_t mode = exactly ? 0604 : 0666;
      for (const ShapeRow& row : replacementShapes()) {
        const std::string name = std::string(copyName(copy)) + (exactly ? ", exactly " : ", ") + row.name;
        SCOPED_TRACE(name);
        const ShapeScene scene(home.path("shapes/" + name), row.shape);
        const bool ok = scene.run([&](const std::string& path) {
          FileReplacement file(copy);
          if (!file.open(path, mode, permissions)) return false;
          return ::write(file.fd(), "streamed ", 9) == 9 && file.write("bytes", 5) && file.commit();
        });
        scene.expectAfter(ok, "streamed bytes", mode,
                          exactly ? ShapeScene::Mode::kExactly : ShapeScene::Mode::kFormerOrNew);
      }
    }
  }
}

// What open() refuses says why, naming the path (and where its link leads), with errno set.
TEST(FileReplacement, RefusalsNameThePathAndTheReason) {
  ScopedHome home;
  ASSERT_TRUE(pathFileMkdir(home.path("folder")));
  ASSERT_EQ(::mkfifo(home.path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("fifo", home.path("to-fifo").c_str()), 0);
  ASSERT_EQ(::symlink("loop", home.path("loop").c_str()), 0);
  struct Row {
    std::string path;
    int error;
    std::string message;
  };
  const std::vector<Row> rows = {
      {home.path("folder"), EISDIR, home.path("folder") + " is a folder: Is a directory"},
      {home.path("fifo"), EINVAL,
       home.path("fifo") + " is not a regular file (a FIFO, device or socket is never replaced): Invalid argument"},
      {home.path("to-fifo"), EINVAL,
       home.path("to-fifo") + " (a link to " + home.path("fifo") + ") is not a regular file"},
      {home.path("loop"), ELOOP, "cannot follow " + home.path("loop") + ": Too many levels of symbolic links"},
      {home.path("no/such/folder/file"), ENOENT,
       "cannot make a copy in " + home.path("no/such/folder") + ": No such file or directory"},
      {"", EINVAL, "no path to replace: Invalid argument"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    FileReplacement file;
    errno = 0;
    EXPECT_FALSE(file.open(row.path, 0600));
    EXPECT_EQ(errno, row.error);
    EXPECT_EQ(file.error().substr(0, row.message.size()), row.message);
    EXPECT_EQ(file.fd(), -1);
    EXPECT_FALSE(file.commit());
  }
  EXPECT_EQ(testing_support::folderNames(home.root()),
            (std::vector<std::string>{".cache", ".config", ".local", "fifo", "folder", "loop", "run", "to-fifo"}));
}

// A file this process may not write is refused as opening it for writing would be, also as root.
TEST(FileReplacement, AFileThatCannotBeWrittenIsRefused) {
  ScopedHome home;
  const std::string path = home.path("read-only");
  makeFile(path, "precious");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  std::async(std::launch::async, [&] {
    testing_support::WithoutPermissionOverride asAUser;
    FileReplacement file;
    errno = 0;
    EXPECT_FALSE(file.open(path, 0600));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(file.error(), path + " cannot be written: Permission denied");
  }).get();
  EXPECT_EQ(readString(path), "precious");
  EXPECT_EQ(modeOf(path), 0444u);
}

// A replacement that is not committed leaves the file as it was and nothing beside it; so does a
// process killed while it writes the copy (the copy without a name).
TEST(FileReplacement, WhatIsNotCommittedLeavesNothing) {
  ScopedHome home;
  const std::string folder = home.path("files"), path = folder + "/target";
  ASSERT_TRUE(pathFileMkdir(folder));
  for (const FileReplacement::Copy copy : kCopies) {
    SCOPED_TRACE(copyName(copy));
    makeFile(path, "precious");
    {
      FileReplacement dropped(copy);
      ASSERT_TRUE(dropped.open(path, 0600));
      ASSERT_TRUE(dropped.write("new", 3));
    }
    EXPECT_EQ(readString(path), "precious");
    EXPECT_EQ(testing_support::folderNames(folder), std::vector<std::string>{"target"});
  }

  makeFile(path, "precious");
  testing_support::ForkedChild killed([&](testing_support::ForkedChild& child) {
    FileReplacement file;
    if (!file.open(path, 0600) || !file.write("new", 3)) return 1;
    child.send('w');
    child.receive();  // killed while it waits here
    return 2;
  });
  ASSERT_EQ(killed.receive(), 'w');
  killed.kill();
  EXPECT_EQ(readString(path), "precious");
  EXPECT_EQ(testing_support::folderNames(folder), std::vector<std::string>{"target"});
}

// write() and commit() before any open() fail and say that nothing was opened.
TEST(FileReplacement, WithoutOpenThereIsNothingToWriteOrCommit) {
  FileReplacement file;
  errno = 0;
  EXPECT_FALSE(file.write("new", 3));
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(file.error(), "no replacement was opened: Bad file descriptor");
  errno = 0;
  EXPECT_FALSE(file.commit());
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(file.error(), "no replacement was opened: Bad file descriptor");
}

// A disk that fills up while the copy is written: the write fails, the copy goes, and the file stays
// as it was, with nothing beside it and no commit possible; also when the file is written in place.
TEST(FileReplacement, ACopyThatCannotTakeItsBytesLeavesTheFileAsItWas) {
  ScopedHome home;
  const std::string folder = home.path("files"), path = folder + "/target";
  ASSERT_TRUE(pathFileMkdir(folder));
  const std::string big(64 * 1024, 'x');
  auto attempt = [&](FileReplacement::Copy copy) {
    FileReplacement file(copy);
    if (!file.open(path, 0600)) return std::string("not opened: ") + file.error();
    {
      testing_support::FileSizeLimit full(4096);
      errno = 0;
      EXPECT_FALSE(file.write(big.data(), big.size()));
      EXPECT_EQ(errno, EFBIG);
    }
    const std::string error = file.error();
    EXPECT_EQ(file.fd(), -1);
    EXPECT_FALSE(file.commit());
    return error;
  };
  for (const FileReplacement::Copy copy : kCopies) {
    SCOPED_TRACE(copyName(copy));
    makeFile(path, "precious");
    EXPECT_EQ(attempt(copy), "cannot write the copy of " + path + ": File too large");
    EXPECT_EQ(readString(path), "precious");
    EXPECT_EQ(testing_support::folderNames(folder), std::vector<std::string>{"target"});
  }
  // The folder cannot be written: the copy is elsewhere, the file as it was.
  ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
  std::async(std::launch::async, [&] {
    testing_support::WithoutPermissionOverride asAUser;
    EXPECT_EQ(attempt(FileReplacement::Copy::kUnnamedWherePossible),
              "cannot write the copy of " + path + ": File too large");
  }).get();
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  EXPECT_EQ(readString(path), "precious");
  EXPECT_EQ(testing_support::folderNames(folder), std::vector<std::string>{"target"});
}

// Two replacements of one file at once, each with a copy of its own: the one committed first is
// the file, whole; the other's commit finds another file at the path than its open() did, and
// leaves it.
TEST(FileReplacement, TwoAtOnceLeaveTheFirstCommittedWhole) {
  ScopedHome home;
  const std::string folder = home.path("files"), path = folder + "/target";
  ASSERT_TRUE(pathFileMkdir(folder));
  for (const FileReplacement::Copy copy : kCopies) {
    SCOPED_TRACE(copyName(copy));
    FileReplacement one(copy), two(copy);
    ASSERT_TRUE(one.open(path, 0600));
    ASSERT_TRUE(two.open(path, 0600));
    ASSERT_TRUE(one.write("the first and longer", 20));
    ASSERT_TRUE(two.write("second", 6));
    EXPECT_TRUE(two.commit());
    EXPECT_EQ(readString(path), "second");
    errno = 0;
    EXPECT_FALSE(one.commit());
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(readString(path), "second");
    EXPECT_EQ(testing_support::folderNames(folder), std::vector<std::string>{"target"});
  }
}

// A file whose name is as long as a name may be: its copy's names fit too, so the replacement
// works, and it fails (if at all) before any bytes come.
TEST(FileReplacement, AFileWithTheLongestNameIsReplaced) {
  ScopedHome home;
  const std::string folder = home.path("files"), path = folder + "/" + std::string(NAME_MAX, 'n');
  ASSERT_TRUE(pathFileMkdir(folder));
  for (const FileReplacement::Copy copy : kCopies) {
    SCOPED_TRACE(copyName(copy));
    for (const bool exists : {false, true}) {
      SCOPED_TRACE(exists ? "former file" : "new file");
      if (exists) makeFile(path, "precious");
      FileReplacement file(copy);
      ASSERT_TRUE(file.open(path, 0600)) << file.error();
      ASSERT_TRUE(file.write("new", 3));
      EXPECT_TRUE(file.commit()) << file.error();
      EXPECT_EQ(readString(path), "new");
      EXPECT_EQ(testing_support::folderNames(folder), std::vector<std::string>{std::string(NAME_MAX, 'n')});
      ::unlink(path.c_str());
    }
  }
}

// The longest name of three-byte characters: the copy's name beside it is cut at a character's
// start, so it stays a name of whole characters (what a file system that checks names takes).
TEST(FileReplacement, ACopyBesideALongNameKeepsWholeCharacters) {
  ScopedHome home;
  std::string name;
  while (name.size() + 3 <= NAME_MAX) name += "\xE2\x82\xAC";
  const std::string folder = home.path("files"), path = folder + "/" + name;
  ASSERT_TRUE(pathFileMkdir(folder));
  makeFile(path, "precious");
  FileReplacement file(FileReplacement::Copy::kNamed);
  ASSERT_TRUE(file.open(path, 0600)) << file.error();
  std::vector<std::string> names = testing_support::folderNames(folder);
  ASSERT_EQ(names.size(), 2u);
  const std::string copy = names[0] == name ? names[1] : names[0];
  const std::string kept = copy.substr(0, copy.rfind('.'));
  EXPECT_EQ(kept.size() % 3, 0u) << copy;
  EXPECT_EQ(name.compare(0, kept.size(), kept), 0) << copy;
  ASSERT_TRUE(file.write("new", 3));
  EXPECT_TRUE(file.commit()) << file.error();
  EXPECT_EQ(readString(path), "new");
}

// Runs `body` on a thread of its own that meets permission bits as a user does (as the owner's
// rules too with `ownerToo`), also when the test runs as root.
template <class Body>
auto asAUser(Body body, bool ownerToo = false) {
  return std::async(std::launch::async, [&] {
           testing_support::WithoutPermissionOverride user(ownerToo);
           return body();
         }).get();
}

// Runs `body` on a thread of its own without `capability` in its effective set, root's other
// overrides kept.
template <class Body>
auto withoutCapability(int capability, Body body) {
  return std::async(std::launch::async, [&] {
           __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
           __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
           EXPECT_EQ(::syscall(SYS_capget, &header, data), 0);
           data[0].effective &= ~(1u << capability);
           EXPECT_EQ(::syscall(SYS_capset, &header, data), 0) << std::strerror(errno);
           return body();
         }).get();
}

// capget's error, 0 when it answers. The replacement asks capget whether it may give a copy the
// file's owner and, refused, writes in place: a test whose rows are root's says so first, not
// through a row's inode.
int capgetError() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  return ::syscall(SYS_capget, &header, data) == 0 ? 0 : errno;
}

// The user a forked child becomes to meet the rules as an ordinary user does, uid and gid both.
// Not the overflow id (65534): in a user namespace that maps a range, that id is also how an
// unmapped owner shows, and such an owner's file in a sticky folder is refused.
constexpr uid_t kOrdinaryUser = 4343;

// Who runs a replacement: this process; a thread of it without root's overrides (it meets
// permission bits and a sticky folder's rule as a user does, but keeps its uid); a thread of it
// without CAP_FOWNER alone (it meets a sticky folder's rule, but may give a file away); one without
// CAP_CHOWN alone (it may override a sticky folder, but not give its copy the file's owner); a
// forked child that is kOrdinaryUser (needs root).
enum class Runner { kThisProcess, kWithoutOverrides, kWithoutFowner, kWithoutChown, kOrdinaryUser };

const char* runnerName(Runner runner) {
  switch (runner) {
    case Runner::kThisProcess:
      return "this process";
    case Runner::kWithoutOverrides:
      return "without overrides";
    case Runner::kWithoutFowner:
      return "without CAP_FOWNER";
    case Runner::kWithoutChown:
      return "without CAP_CHOWN";
    case Runner::kOrdinaryUser:
      return "an ordinary user";
  }
  return "";
}

// What a replacement of `path` with "new bytes" gave: the folder's names right after open(), and
// the error (errno and message) of a failure; an ordinary user's child reports no message.
struct Replaced {
  bool ok = false;
  int error = 0;
  std::string message;
  std::vector<std::string> namesAfterOpen;
};

// Replaces `path` (in `folder`) with "new bytes" as `runner`. The ordinary user's copy for a write
// in place goes to `temporary`.
Replaced replaceAs(Runner runner, FileReplacement::Copy copy, const std::string& path, const std::string& folder,
                   const std::string& temporary) {
  Replaced result;
  if (runner == Runner::kOrdinaryUser) {
    // The child reports open()'s errno as its exit code, or waits after it for the folder to be
    // looked at and then exits 0 for a commit, 255 for a failure after open().
    testing_support::ForkedChild child([&](testing_support::ForkedChild& self) {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kOrdinaryUser, kOrdinaryUser, kOrdinaryUser) != 0 ||
          ::setresuid(kOrdinaryUser, kOrdinaryUser, kOrdinaryUser) != 0 ||
          ::setenv("TMPDIR", temporary.c_str(), 1) != 0) {
        return 254;
      }
      FileReplacement file(copy);
      errno = 0;
      if (!file.open(path, 0600)) return errno;
      self.send('o');
      self.receive();
      return file.write("new bytes", 9) && file.commit() ? 0 : 255;
    });
    if (child.receive() == 'o') {
      result.namesAfterOpen = testing_support::folderNames(folder);
      child.send('c');
    }
    const int code = child.wait();
    EXPECT_NE(code, 254) << "cannot become the ordinary user";
    result.ok = code == 0;
    result.error = code == 255 ? 0 : code;
    return result;
  }
  const auto replace = [&] {
    FileReplacement file(copy);
    errno = 0;
    const bool opened = file.open(path, 0600);
    result.error = errno;
    result.namesAfterOpen = testing_support::folderNames(folder);
    result.ok = opened && file.write("new bytes", 9) && file.commit();
    result.message = file.error();
  };
  if (runner == Runner::kThisProcess) {
    replace();
  } else if (runner == Runner::kWithoutOverrides) {
    asAUser(replace, true);
  } else {
    withoutCapability(runner == Runner::kWithoutFowner ? CAP_FOWNER : CAP_CHOWN, replace);
  }
  return result;
}

// A file in a sticky folder is replaced as the kernel lets it be opened for creating
// (fs.protected_regular at 2, for root too): where others may write the folder (its other or group
// bits), a file owned by neither us nor the folder's owner is refused before anything is made,
// whatever that setting. A file the folder lets only its owner or the folder's replace takes the
// bytes in place, its copy never named in the folder, unless the process may replace any file there
// and give its copy the file's owner (root: CAP_FOWNER and CAP_CHOWN): that one is renamed over, as
// our own is, so other names of the file keep the former bytes. A copy renamed over another user's
// file takes its owner where the process may give it away (CAP_CHOWN), its bits set first.
TEST(FileReplacement, AFileInAStickyFolderIsReplacedAsTheKernelLetsItBeOpened) {
  ScopedHome home;
  const std::string folder = home.path("sticky"), path = folder + "/target", temporary = home.path("tmp");
  ASSERT_TRUE(pathFileMkdir(folder));
  constexpr uid_t kPlanter = testing_support::kOtherOwner, kFolderOwner = testing_support::kOtherOwner + 1;
  if (::chown(folder.c_str(), kFolderOwner, kFolderOwner) != 0) {
    GTEST_SKIP() << "needs root to give the folder and the file other owners";
  }
  const int capget = capgetError();
  ASSERT_EQ(capget, 0) << "cannot ask the capabilities the rows depend on: capget: " << std::strerror(capget);
  // The ordinary user reaches the folder, and has a temporary folder for a copy without a name.
  ASSERT_EQ(::chmod(home.root().c_str(), 0755), 0);
  ASSERT_TRUE(pathFileMkdir(temporary));
  ASSERT_EQ(::chmod(temporary.c_str(), 01777), 0);
  enum class After { kRefused, kInPlace, kRenamed };
  enum class Owner { kPlanter, kFolderOwner, kRunner };
  struct Row {
    const char* name;
    mode_t folderMode;
    Owner fileOwner;
    After byRoot, byAUser;
  };
  const Row rows[] = {
      {"another user's, folder 01777", 01777, Owner::kPlanter, After::kRefused, After::kRefused},
      {"another user's, folder 01775", 01775, Owner::kPlanter, After::kRefused, After::kRefused},
      {"another user's, folder 01755", 01755, Owner::kPlanter, After::kRenamed, After::kInPlace},
      {"another user's, folder 0777", 0777, Owner::kPlanter, After::kRenamed, After::kRenamed},
      {"the folder owner's, folder 01777", 01777, Owner::kFolderOwner, After::kRenamed, After::kInPlace},
      {"our own, folder 01777", 01777, Owner::kRunner, After::kRenamed, After::kRenamed},
  };
  for (const FileReplacement::Copy copy : kCopies) {
    for (const Runner runner : {Runner::kThisProcess, Runner::kWithoutOverrides, Runner::kWithoutFowner,
                                Runner::kWithoutChown, Runner::kOrdinaryUser}) {
      const uid_t self = runner == Runner::kOrdinaryUser ? kOrdinaryUser : ::geteuid();
      for (const Row& row : rows) {
        SCOPED_TRACE(std::string(copyName(copy)) + ", " + runnerName(runner) + ", " + row.name);
        const After expected = runner == Runner::kThisProcess ? row.byRoot : row.byAUser;
        const uid_t owner = row.fileOwner == Owner::kPlanter       ? kPlanter
                            : row.fileOwner == Owner::kFolderOwner ? kFolderOwner
                                                                   : self;
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        makeFile(path, "precious");
        ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0646), 0);
        ASSERT_EQ(::link(path.c_str(), home.path("other-name").c_str()), 0);
        ASSERT_EQ(::chmod(folder.c_str(), row.folderMode), 0);
        const ino_t inode = statOf(path).st_ino;
        const Replaced replaced = replaceAs(runner, copy, path, folder, temporary);
        EXPECT_EQ(replaced.ok, expected != After::kRefused) << replaced.message;
        EXPECT_EQ(readString(path), replaced.ok ? "new bytes" : "precious");
        const struct stat after = statOf(path);
        // A copy that cannot be given away: renamed over another's file, it is the runner's, with
        // the owner's bits alone (else the former owner's group would gain what other gives).
        const bool givesAway = runner == Runner::kThisProcess || runner == Runner::kWithoutFowner;
        const bool runnersOwn = !givesAway && expected == After::kRenamed && owner != self;
        EXPECT_EQ(after.st_uid, runnersOwn ? self : owner);
        EXPECT_EQ(after.st_mode & 07777, runnersOwn ? 0600u : 0646u);
        if (expected == After::kRefused) {
          EXPECT_EQ(replaced.error, EACCES);
          if (runner != Runner::kOrdinaryUser) {
            EXPECT_EQ(replaced.message,
                      path + " is another user's file in a sticky folder others may write: Permission denied");
          }
        } else {
          EXPECT_EQ(after.st_ino == inode, expected == After::kInPlace) << "1: written in place";
          EXPECT_EQ(readString(home.path("other-name")), expected == After::kInPlace ? "new bytes" : "precious");
        }
        if (expected == After::kInPlace) {
          EXPECT_EQ(replaced.namesAfterOpen, std::vector<std::string>{"target"}) << "no copy named in the folder";
        }
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        EXPECT_EQ(testing_support::folderNames(folder), std::vector<std::string>{"target"});
        ASSERT_EQ(::unlink(path.c_str()), 0);
        ASSERT_EQ(::unlink(home.path("other-name").c_str()), 0);
      }
    }
  }
  EXPECT_EQ(testing_support::folderNames(temporary), std::vector<std::string>{});
}

// A setuid file written in place (a folder that cannot be written, or a sticky one) loses setuid,
// setgid and sticky, as a replaced one does: our own file also for a process whose own writes would
// keep them (CAP_FSETID); one of another owner that we may write but not chmod still takes the
// bytes, and our writes drop setuid (and setgid where the group may run it), as any user's do.
TEST(FileReplacement, ASetuidFileWrittenInPlaceLosesItsSetuidBits) {
  ScopedHome home;
  const std::string folder = home.path("shared"), path = folder + "/target";
  ASSERT_TRUE(pathFileMkdir(folder));
  const bool root = ::chown(folder.c_str(), testing_support::kOtherOwner + 1, testing_support::kOtherOwner + 1) == 0;
  constexpr uid_t kFolderOwner = testing_support::kOtherOwner + 1;
  struct Row {
    const char* name;
    bool othersFile;  // the file and the folder belong to others (needs root to set up)
    uid_t fileOwner;
    mode_t folderMode, fileMode, after;
  };
  const Row rows[] = {{"our own, folder 0555, file 07777", false, ::geteuid(), 0555, 07777, 0777},
                      {"another's, folder 0555, file 04666", true, testing_support::kOtherOwner, 0555, 04666, 0666},
                      {"another's, folder 0555, file 06676", true, testing_support::kOtherOwner, 0555, 06676, 0676},
                      {"the folder owner's, folder 01777, file 04666", true, kFolderOwner, 01777, 04666, 0666}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.othersFile && !root) continue;  // a row root alone can set up
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    makeFile(path, "precious");
    if (row.othersFile) {
      ASSERT_EQ(::chown(path.c_str(), row.fileOwner, row.fileOwner), 0);
    }
    ASSERT_EQ(::chmod(path.c_str(), row.fileMode), 0);
    ASSERT_EQ(::chmod(folder.c_str(), row.folderMode), 0);
    const std::string error = asAUser(
        [&] {
          FileReplacement file;
          const bool ok = file.open(path, 0600) && file.write("new bytes", 9) && file.commit();
          return ok ? std::string() : file.error();
        },
        row.othersFile);
    EXPECT_EQ(error, "");
    EXPECT_EQ(readString(path), "new bytes");
    EXPECT_EQ(modeOf(path), row.after);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    EXPECT_EQ(testing_support::folderNames(folder), std::vector<std::string>{"target"});
    ASSERT_EQ(::unlink(path.c_str()), 0);
  }
}

// Replacements written in place at once (a folder that cannot be written): the file ends as one of
// them whole, never a mix.
TEST(FileReplacement, WrittenInPlaceAtOnceLeaveOneWhole) {
  ScopedHome home;
  const std::string folder = home.path("locked"), path = folder + "/target";
  ASSERT_TRUE(pathFileMkdir(folder));
  makeFile(path, "precious");
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  constexpr int kAtOnce = 4;
  std::vector<std::string> bytes;
  for (int i = 0; i < kAtOnce; ++i) bytes.emplace_back(4 << 20, static_cast<char>('a' + i));
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::unique_ptr<FileReplacement>> files;
    asAUser([&] {
      for (const std::string& b : bytes) {
        files.push_back(std::make_unique<FileReplacement>());
        EXPECT_TRUE(files.back()->open(path, 0600) && files.back()->write(b.data(), b.size())) << files.back()->error();
      }
      return 0;
    });
    std::atomic<int> ready{0};
    std::vector<std::future<bool>> commits;
    for (auto& file : files) {
      commits.push_back(std::async(std::launch::async, [&ready, &file] {
        ++ready;
        while (ready < kAtOnce) std::this_thread::yield();
        return file->commit();
      }));
    }
    for (auto& commit : commits) EXPECT_TRUE(commit.get());
    const std::string after = readString(path);
    EXPECT_TRUE(std::find(bytes.begin(), bytes.end(), after) != bytes.end())
        << after.size() << " bytes, " << std::count(after.begin(), after.end(), after[0]) << " of them the first";
  }
  ::chmod(folder.c_str(), 0700);
}

// commit() puts the new bytes only where the path still names what open() found there: the same
// file under the same name, or still nothing. Whatever the path names since (a FIFO, a socket, a
// folder, another file, a link, even to the same file, or nothing) stays as it is: EAGAIN, nothing
// replaced or written, nothing left beside. The rename looks, and so does the write in place (a
// folder that cannot be written), whose descriptor would otherwise put bytes where no name shows
// them. The same file under its name again (a hard link put back) is replaced.
TEST(FileReplacement, ACommitGoesOnlyWhereThePathStillNamesWhatOpenFound) {
  ScopedHome home;
  const std::string folder = home.path("files"), path = folder + "/target";
  const std::string former = home.path("former"), other = home.path("other");
  ASSERT_TRUE(pathFileMkdir(folder));
  makeFile(other, "other");
  const auto putSocket = [&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool bound = path.size() < sizeof address.sun_path &&
                       ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
  };
  struct Row {
    const char* name;
    std::function<bool()> put;  // what the path names at the commit, the former file's name gone
    mode_t type;                // its type, 0 for nothing
    bool forNothing;            // also a row for a path that named nothing at open()
    bool replaced;
  };
  const Row rows[] = {
      {"a FIFO", [&] { return ::mkfifo(path.c_str(), 0644) == 0; }, S_IFIFO, true, false},
      {"a socket", putSocket, S_IFSOCK, true, false},
      {"a folder", [&] { return ::mkdir(path.c_str(), 0700) == 0; }, S_IFDIR, true, false},
      {"another file", [&] { return writeFile(path, "another", 7); }, S_IFREG, true, false},
      {"a link to another file", [&] { return ::symlink(other.c_str(), path.c_str()) == 0; }, S_IFLNK, true, false},
      {"a link to the same file", [&] { return ::symlink(former.c_str(), path.c_str()) == 0; }, S_IFLNK, false, false},
      {"nothing", [] { return true; }, 0, false, false},
      {"the same file under its name again", [&] { return ::link(former.c_str(), path.c_str()) == 0; }, S_IFREG,
       false, true},
  };
  // The rename with either copy, and the write in place.
  for (const auto& [copy, inPlace] : {std::pair{kCopies[0], false}, {kCopies[1], false}, {kCopies[0], true}}) {
    for (const Row& row : rows) {
      for (const bool exists : {true, false}) {
        if (!exists && (inPlace || !row.forNothing)) continue;
        SCOPED_TRACE(std::string(inPlace ? "in place" : copyName(copy)) + ", " + row.name +
                     (exists ? " for a file" : " for nothing"));
        if (exists) {
          makeFile(path, "precious");
          ASSERT_EQ(::link(path.c_str(), former.c_str()), 0);
        }
        ASSERT_EQ(::chmod(folder.c_str(), inPlace ? 0555 : 0700), 0);
        FileReplacement file(copy);
        asAUser([&] { EXPECT_TRUE(file.open(path, 0600) && file.write("new bytes", 9)) << file.error(); });
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        if (exists) {
          ASSERT_EQ(::unlink(path.c_str()), 0);
        }
        ASSERT_TRUE(row.put());
        ASSERT_EQ(::chmod(folder.c_str(), inPlace ? 0555 : 0700), 0);
        errno = 0;
        const bool ok = file.commit();
        const int error = errno;
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        EXPECT_EQ(ok, row.replaced) << file.error();
        if (row.replaced) {
          EXPECT_EQ(readString(path), "new bytes");
          EXPECT_EQ(readString(former), inPlace ? "new bytes" : "precious") << "1: written in place";
        } else {
          EXPECT_EQ(error, EAGAIN);
          EXPECT_EQ(file.error(), path + " changed since it was opened: Resource temporarily unavailable");
          struct stat now {};
          EXPECT_EQ(::lstat(path.c_str(), &now) == 0 ? now.st_mode & S_IFMT : 0, row.type);
          if (row.type == S_IFREG) {
            EXPECT_EQ(readString(path), "another");
          }
          if (exists) {
            EXPECT_EQ(readString(former), "precious");
          }
          EXPECT_EQ(readString(other), "other");
        }
        EXPECT_EQ(testing_support::folderNames(folder),
                  row.type != 0 ? std::vector<std::string>{"target"} : std::vector<std::string>{});
        if (row.type == S_IFDIR) {
          ASSERT_EQ(::rmdir(path.c_str()), 0);
        } else if (row.type != 0) {
          ASSERT_EQ(::unlink(path.c_str()), 0);
        }
        ::unlink(former.c_str());
      }
    }
  }
}

// A write in place looks at the path again after its last byte: another writer's rename over the
// path while the bytes go in (here when the copy's second block is read, held there by a fanotify
// permission event, which needs root) leaves that writer's file, and the commit fails with EAGAIN,
// saying that the new bytes went to the file the path named before (kept here under a second name).
TEST(FileReplacement, AWriteInPlaceLooksAtThePathAgainAfterItsLastByte) {
  ScopedHome home;
  const std::string folder = home.path("locked"), path = folder + "/target";
  const std::string former = home.path("former"), other = home.path("other");
  ASSERT_TRUE(pathFileMkdir(folder));
  makeFile(path, "precious");
  makeFile(other, "another writer's");
  ASSERT_EQ(::link(path.c_str(), former.c_str()), 0);
  platform::UniqueFd events(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC));
  if (events.get() < 0) GTEST_SKIP() << "needs fanotify permission events (root): " << std::strerror(errno);
  // The copy's folder, in the scratch home, is marked before the copy is made in it: newer kernels
  // ask about a file's reads only where a mark for them was there when it was opened.
  const std::string copies = platform::folders::unnamedFileDir();
  ASSERT_EQ(copies.rfind(home.root() + "/", 0), 0u) << copies << " is not the scratch home's";
  ASSERT_EQ(::fanotify_mark(events.get(), FAN_MARK_ADD, FAN_ACCESS_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, copies.c_str()),
            0)
      << copies << ": " << std::strerror(errno);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  const std::string bytes(3 * 65536, 'n');  // three blocks of the copy
  FileReplacement file;
  asAUser([&] { EXPECT_TRUE(file.open(path, 0600) && file.write(bytes.data(), bytes.size())) << file.error(); });
  ASSERT_EQ(::fanotify_mark(events.get(), FAN_MARK_ADD, FAN_ACCESS_PERM, file.fd(), nullptr), 0)
      << std::strerror(errno);
  auto commit = std::async(std::launch::async, [&] {
    errno = 0;
    const bool ok = file.commit();
    return std::pair{ok, errno};
  });
  // Allows the copy's reads, renaming the other file over the path at this process's second; true
  // once it did.
  const auto answer = [&] {
    bool renamed = false;
    for (int reads = 0; reads < 2;) {
      pollfd ready{events.get(), POLLIN, 0};
      alignas(fanotify_event_metadata) char buffer[4096];
      if (::poll(&ready, 1, 20000) != 1) return false;
      ssize_t length = ::read(events.get(), buffer, sizeof buffer);
      if (length <= 0) return false;
      for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer); FAN_EVENT_OK(event, length);
           event = FAN_EVENT_NEXT(event, length)) {
        if (event->pid == ::getpid() && ++reads == 2) renamed = ::rename(other.c_str(), path.c_str()) == 0;
        const fanotify_response allow{event->fd, FAN_ALLOW};
        if (::write(events.get(), &allow, sizeof allow) != static_cast<ssize_t>(sizeof allow)) return false;
        ::close(event->fd);
      }
    }
    return renamed;
  };
  const bool renamed = answer();
  events = platform::UniqueFd();  // every later read allowed
  const auto [ok, error] = commit.get();
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  ASSERT_TRUE(renamed) << "the other file not renamed over the path at the second read of the copy";
  EXPECT_FALSE(ok) << "a success, the bytes in a file the path no longer names";
  EXPECT_EQ(error, EAGAIN);
  EXPECT_EQ(file.error(), path + " changed since it was opened (the new bytes went to the file it named then): " +
                              std::strerror(EAGAIN));
  EXPECT_EQ(readString(path), "another writer's");
  EXPECT_EQ(readString(former), bytes);
  EXPECT_EQ(testing_support::folderNames(folder), std::vector<std::string>{"target"});
}

// A link in a sticky folder anyone may write (as /tmp) is followed only when it is ours or the
// folder owner's, as the kernel follows it (fs.protected_symlinks): a link another user planted
// there never sends the bytes into the file it names, not even for root, also when our own link
// leads to it. The refusal names the planted link.
TEST(FileReplacement, ALinkAnotherUserPlantedInAStickyFolderIsNotFollowed) {
  ScopedHome home;
  const std::string folder = home.path("shared"), secret = home.path("secret"), link = folder + "/target";
  const std::string ours = home.path("ours");  // our own link to `link`
  ASSERT_TRUE(pathFileMkdir(folder));
  constexpr uid_t kFolderOwner = testing_support::kOtherOwner + 1;
  if (::chown(folder.c_str(), kFolderOwner, kFolderOwner) != 0) {
    GTEST_SKIP() << "needs root to give the folder and the link other owners";
  }
  ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
  struct Row {
    const char* name;
    uid_t linkOwner;
    bool followed;
  };
  const Row rows[] = {
      {"another user's", testing_support::kOtherOwner, false},
      {"the folder owner's", kFolderOwner, true},
      {"our own", ::geteuid(), true},
  };
  ASSERT_EQ(::symlink(link.c_str(), ours.c_str()), 0);
  for (const Row& row : rows) {
    for (const auto& [dangling, path] : {std::pair{false, link}, {true, link}, {false, ours}}) {
      SCOPED_TRACE(std::string(row.name) + (dangling ? ", dangling" : "") + (path == ours ? ", through ours" : ""));
      ::unlink(secret.c_str());
      if (!dangling) makeFile(secret, "precious");
      ASSERT_EQ(::symlink(secret.c_str(), link.c_str()), 0);
      ASSERT_EQ(::lchown(link.c_str(), row.linkOwner, row.linkOwner), 0);
      FileReplacement file;
      errno = 0;
      const bool ok = file.open(path, 0600) && file.write("new", 3) && file.commit();
      EXPECT_EQ(ok, row.followed) << file.error();
      if (!row.followed) {
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(file.error(), "cannot follow " + path + ": " + link +
                                    " is another user's link in a sticky folder others may write: Permission denied");
      }
      EXPECT_EQ(readString(secret), row.followed ? "new" : dangling ? "" : "precious");
      EXPECT_EQ(pathFileExist(secret), row.followed || !dangling);
      EXPECT_EQ(testing_support::folderNames(folder), std::vector<std::string>{"target"});
      ASSERT_EQ(::unlink(link.c_str()), 0);
    }
  }
}

// The access ACL of `path` as text with numeric ids, entries separated by commas; "" without one.
std::string aclText(const std::string& path) {
  const acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
  if (acl == nullptr) return "";
  char* text = ::acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
  std::string out = text != nullptr ? text : "";
  ::acl_free(text);
  ::acl_free(acl);
  return out;
}

void setAcl(const std::string& path, acl_type_t type, const char* text) {
  const acl_t acl = ::acl_from_text(text);
  ASSERT_NE(acl, nullptr) << text;
  EXPECT_EQ(::acl_set_file(path.c_str(), type, acl), 0) << path << ": " << std::strerror(errno);
  ::acl_free(acl);
}

// Replaces `path` in place (its folder cannot be written) with `bytes` on a thread that meets
// permission bits as a user does: streamed with the former bits kept, or exactly 0600 as
// replaceFileContents does. With `limit`, the commit runs under a file size limit of 0, which
// refuses the first byte written in place. "" on success, else the error.
std::string replaceInPlace(const std::string& path, FileReplacement::Permissions permissions, const std::string& bytes,
                           bool limit) {
  return asAUser([&] {
    FileReplacement file;
    if (!file.open(path, 0600, permissions) || !file.write(bytes.data(), bytes.size())) return file.error();
    std::unique_ptr<testing_support::FileSizeLimit> full;
    if (limit) full = std::make_unique<testing_support::FileSizeLimit>(0);
    return file.commit() ? std::string() : file.error();
  });
}

// A write in place that fails before a byte of the file changes leaves the file's mode and ACL as
// they were too: they change only with the bytes. Rows: a setuid file streamed with its bits kept
// (they would lose setuid), and a 0644 file and one with a named ACL entry replaced exactly 0600
// (as replaceFileContents; the entry would go). Failures: a
// file system too full to reserve the room (a small tmpfs, filled, in a mount namespace of a child
// of its own), and the first byte refused (a file size limit of 0).
TEST(FileReplacement, AWriteInPlaceThatFailsLeavesTheModeAsItWas) {
  ScopedHome home;
  using Permissions = FileReplacement::Permissions;
  struct Row {
    const char* name;
    mode_t mode;  // the file's, with its ACL
    Permissions permissions;
    std::string acl;  // the file's access ACL, or "" for its mode alone
  };
  // A named entry for our own user: an id that every user namespace we may run in maps.
  const std::string named = "u::rw-,u:" + std::to_string(::geteuid()) + ":rw-,g::r--,m::rw-,o::r--";
  const Row rows[] = {{"setuid file, its bits kept", 04666, Permissions::kKeepFormer, ""},
                      {"0644 file, exactly 0600", 0644, Permissions::kExactly, ""},
                      {"a file with a named entry, exactly 0600", 0664, Permissions::kExactly, named}};
  const std::string bytes(32 * 1024, 'n');
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string folder = home.path("locked"), path = folder + "/target";
    ASSERT_TRUE(pathFileMkdir(folder));
    makeFile(path, "precious");
    ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
    if (!row.acl.empty()) setAcl(path, ACL_TYPE_ACCESS, row.acl.c_str());
    const std::string acl = aclText(path);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    EXPECT_EQ(replaceInPlace(path, row.permissions, bytes, true), "cannot write " + path + " in place: File too large");
    EXPECT_EQ(readString(path), "precious");
    EXPECT_EQ(modeOf(path), row.mode) << "the first byte refused";
    EXPECT_EQ(aclText(path), acl) << "the first byte refused";
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);

    // A small file system, full.
    const std::string disk = home.path("disk");
    ASSERT_TRUE(pathFileMkdir(disk));
    enum : int { kKept, kReplaced, kModeChanged, kBytesChanged, kSetUp, kNoMount, kAclChanged };
    testing_support::ForkedChild child([&](testing_support::ForkedChild&) -> int {
      if (!privateMount(disk, "tmpfs", "size=64k,mode=0700")) return kNoMount;
      const std::string full = disk + "/locked", target = full + "/target";
      if (!pathFileMkdir(full) || !writeFile(target, "precious", 8) || ::chmod(target.c_str(), row.mode) != 0) {
        return kSetUp;
      }
      if (!row.acl.empty()) {
        const acl_t acl = ::acl_from_text(row.acl.c_str());
        const bool set = acl != nullptr && ::acl_set_file(target.c_str(), ACL_TYPE_ACCESS, acl) == 0;
        ::acl_free(acl);
        if (!set) return kSetUp;
      }
      const std::string before = aclText(target);
      const std::string page(4096, 'f');
      const int filler = ::open((disk + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      while (filler >= 0 && ::write(filler, page.data(), page.size()) > 0) {
      }
      if (filler < 0 || ::close(filler) != 0 || ::chmod(full.c_str(), 0555) != 0) return kSetUp;
      if (replaceInPlace(target, row.permissions, bytes, false).empty()) return kReplaced;
      struct stat after {};
      if (::lstat(target.c_str(), &after) != 0 || (after.st_mode & 07777) != row.mode) return kModeChanged;
      if (aclText(target) != before) return kAclChanged;
      return readString(target) == "precious" ? kKept : kBytesChanged;
    });
    const int result = child.wait();
    if (result == kNoMount) GTEST_SKIP() << "mounting a tmpfs in a private mount namespace is not allowed here";
    EXPECT_EQ(result, kKept)
        << "1: replaced, 2: its mode changed, 3: its bytes changed, 4: not set up, 6: its ACL changed";
  }
}

// The copy's access ACL as its permission rule asks. A former file's is kept, its entries and the
// mask that gives the group bits: a group its ACL entry narrows gains nothing, and a named user keeps
// its entry; a former file without one gets none from the folder's default ACL either, which a copy
// made there inherits. A new file gets what opening it with the mode would give (the folder's
// default ACL, which the umask does not narrow). Exactly a mode gives that mode and no entry beyond,
// also to a file written in place (its folder cannot be written), which keeps its own ACL otherwise:
// a named entry left there with the mask cleared would come back with the owner's next chmod g+rw.
TEST(FileReplacement, TheCopysAccessAclIsTheOneItsPermissionRuleAsks) {
  ScopedHome home;
  using Permissions = FileReplacement::Permissions;
  // Named entries for our own user and group: ids that every user namespace we may run in maps.
  const std::string user = std::to_string(::geteuid()), group = std::to_string(::getegid());
  const std::string kDefault = "u::rwx,u:" + user + ":rwx,g::r-x,g:" + group + ":r--,m::rwx,o::---";
  const std::string kNarrowed = "u::rw-,u:" + user + ":rw-,g::---,g:" + group + ":r--,m::rw-,o::---";
  struct Row {
    const char* name;
    const char* folderDefault;  // the folder's default ACL, or null
    bool exists;
    const char* fileAcl;  // the former file's access ACL, or null for its mode 0640 alone
    Permissions permissions;
    mode_t mode;
    std::string after;
    mode_t afterMode;
  };
  const Row rows[] = {
      {"a file whose ACL narrows the group", nullptr, true, kNarrowed.c_str(), Permissions::kKeepFormer, 0600,
       "user::rw-,user:" + user + ":rw-,group::---,group:" + group + ":r--,mask::rw-,other::---", 0660},
      {"a file without one, in a folder with a default ACL", kDefault.c_str(), true, nullptr, Permissions::kKeepFormer,
       0600, "user::rw-,group::r--,other::---", 0640},
      {"a new file in a folder with a default ACL", kDefault.c_str(), false, nullptr, Permissions::kKeepFormer, 0666,
       "user::rw-,user:" + user + ":rwx,group::r-x,group:" + group + ":r--,mask::rw-,other::---", 0660},
      {"exactly 0604, a file whose ACL narrows the group", nullptr, true, kNarrowed.c_str(), Permissions::kExactly,
       0604, "user::rw-,group::---,other::r--", 0604},
      {"exactly 0600, a file in a folder with a default ACL", kDefault.c_str(), true, nullptr, Permissions::kExactly,
       0600, "user::rw-,group::---,other::---", 0600},
      {"exactly 0604, a new file in a folder with a default ACL", kDefault.c_str(), false, nullptr,
       Permissions::kExactly, 0604, "user::rw-,group::---,other::r--", 0604},
  };
  struct Way {
    const char* name;
    FileReplacement::Copy copy;
    bool inPlace;
  };
  const Way ways[] = {{copyName(kCopies[0]), kCopies[0], false},
                      {copyName(kCopies[1]), kCopies[1], false},
                      {"in place", kCopies[0], true}};
  for (const Way& way : ways) {
    for (const Row& row : rows) {
      if (way.inPlace && !row.exists) continue;  // only a former file is written in place
      SCOPED_TRACE(std::string(way.name) + ", " + row.name);
      const std::string folder = home.path(std::string("acl/") + way.name + "/" + row.name);
      const std::string path = folder + "/target";
      ASSERT_TRUE(pathFileMkdir(folder));
      if (row.exists) {
        makeFile(path, "precious");
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
      }
      if (row.fileAcl != nullptr) setAcl(path, ACL_TYPE_ACCESS, row.fileAcl);
      if (row.folderDefault != nullptr) setAcl(folder, ACL_TYPE_DEFAULT, row.folderDefault);
      const ino_t inode = row.exists ? statOf(path).st_ino : 0;
      ASSERT_EQ(::chmod(folder.c_str(), way.inPlace ? 0555 : 0700), 0);
      const auto replace = [&] {
        FileReplacement file(way.copy);
        const bool ok = file.open(path, row.mode, row.permissions) && file.write("new", 3) && file.commit();
        return ok ? std::string() : file.error();
      };
      // Root's overrides would let it make a copy beside.
      const std::string error = way.inPlace ? asAUser(replace) : replace();
      ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
      EXPECT_EQ(error, "");
      EXPECT_EQ(readString(path), "new");
      EXPECT_EQ(aclText(path), row.after);
      EXPECT_EQ(modeOf(path), row.afterMode);
      EXPECT_EQ(statOf(path).st_ino == inode, way.inPlace) << "1: written in place";
    }
  }
}

// The copy's owner and access ACL come from one file, the one open() examined, while the folder's
// owner exchanges the file at the path with another again and again: never one file's owner with
// the other's ACL. An open() during which the name changed fails, saying so. Rows: with /proc, the
// ACL read through the examined descriptor; without it (a tmpfs over /proc, in a mount namespace of
// a child of its own), through a descriptor opened by name and checked to be that file.
TEST(FileReplacement, OwnerAndAclComeFromOneFileWhileTheNameIsExchanged) {
  ScopedHome home;
  const std::string folder = home.path("exchanged"), path = folder + "/target", spare = folder + "/spare";
  ASSERT_TRUE(pathFileMkdir(folder));
  constexpr uid_t kFirst = testing_support::kOtherOwner, kSecond = testing_support::kOtherOwner + 1;
  makeFile(path, "first");
  makeFile(spare, "second");
  if (::chown(path.c_str(), kFirst, kFirst) != 0) GTEST_SKIP() << "needs root to give the files other owners";
  ASSERT_EQ(::chown(spare.c_str(), kSecond, kSecond), 0);
  ASSERT_EQ(::chmod(spare.c_str(), 0600), 0);
  setAcl(path, ACL_TYPE_ACCESS, "u::rw-,u:2222:rw-,g::---,m::rw-,o::---");
  const std::map<uid_t, std::string> aclOf = {{kFirst, aclText(path)}, {kSecond, aclText(spare)}};
  for (const bool proc : {true, false}) {
    SCOPED_TRACE(proc ? "with /proc" : "without /proc");
    enum : int { kOneFile, kNoMount, kMixed, kNeverChanged, kUnexpected };
    testing_support::ForkedChild child([&](testing_support::ForkedChild&) -> int {
      if (!proc && !privateMount("/proc", "tmpfs", "size=4k,mode=0555")) return kNoMount;
      std::atomic<bool> stop{false};
      std::thread exchanger([&] {
        while (!stop) ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE);
      });
      // Until an open() has met a change, and at least a few thousand times.
      int opened = 0, changed = 0, mixed = 0;
      std::string mix, unexpected;
      for (int i = 0; i < 50000 && (changed == 0 || i < 3000); ++i) {
        FileReplacement file(kCopies[i % 2]);
        errno = 0;
        if (!file.open(path, 0600)) {
          ++changed;
          const std::string expected = path + " changed while it was opened: Resource temporarily unavailable";
          if (errno != EAGAIN || file.error() != expected) unexpected = file.error();
          continue;
        }
        ++opened;
        struct stat copy {};
        std::string acl;
        if (::fstat(file.fd(), &copy) == 0) {
          if (const acl_t got = ::acl_get_fd(file.fd())) {
            char* text = ::acl_to_any_text(got, nullptr, ',', TEXT_NUMERIC_IDS);
            acl = text != nullptr ? text : "";
            ::acl_free(text);
            ::acl_free(got);
          }
        }
        const auto expected = aclOf.find(copy.st_uid);
        if (expected == aclOf.end() || expected->second != acl) {
          ++mixed;
          mix = "owner " + std::to_string(copy.st_uid) + " with " + acl;
        }
      }
      stop = true;
      exchanger.join();
      std::fprintf(stderr, "%d opened, %d changed, %d mixed (e.g. %s), unexpected: %s\n", opened, changed, mixed,
                   mix.c_str(), unexpected.c_str());
      return mixed > 0 ? kMixed : changed == 0 ? kNeverChanged : !unexpected.empty() ? kUnexpected : kOneFile;
    });
    const int result = child.wait();
    if (result == kNoMount) GTEST_SKIP() << "mounting over /proc in a private mount namespace is not allowed here";
    EXPECT_EQ(result, kOneFile) << "2: one file's owner with the other's ACL, 3: no change met, 4: another error";
  }
}

// On a file system without ACLs (a ramfs, in a mount namespace of a child of its own) the
// permission bits alone are kept or set, with either copy: a former file's, a new file's mode less
// the umask, exactly a mode.
TEST(FileReplacement, AFileSystemWithoutAclsTakesThePermissionBits) {
  ScopedHome home;
  using Permissions = FileReplacement::Permissions;
  const mode_t umask = testing_support::currentUmask();
  struct Row {
    const char* name;
    bool exists;  // a former file of mode 0640
    mode_t mode;
    Permissions permissions;
    mode_t after;
  };
  const Row rows[] = {
      {"a former file", true, 0600, Permissions::kKeepFormer, 0640},
      {"a former file, exactly 0604", true, 0604, Permissions::kExactly, 0604},
      {"a new file 0666", false, 0666, Permissions::kKeepFormer, static_cast<mode_t>(0666 & ~umask)},
      {"a new file, exactly 0604", false, 0604, Permissions::kExactly, 0604},
  };
  const std::string disk = home.path("disk"), path = disk + "/target";
  ASSERT_TRUE(pathFileMkdir(disk));
  for (const FileReplacement::Copy copy : kCopies) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(copyName(copy)) + ", " + row.name);
      enum : int { kReplaced, kNoMount, kHasAcls, kSetUp, kFailed, kBytes, kMode, kLeftBeside };
      testing_support::ForkedChild child([&](testing_support::ForkedChild&) -> int {
        if (!privateMount(disk, "ramfs", "mode=0700")) return kNoMount;
        errno = 0;
        if (::acl_get_file(disk.c_str(), ACL_TYPE_ACCESS) != nullptr || errno != ENOTSUP) return kHasAcls;
        if (row.exists && (!writeFile(path, "precious", 8) || ::chmod(path.c_str(), 0640) != 0)) return kSetUp;
        FileReplacement file(copy);
        if (!file.open(path, row.mode, row.permissions) || !file.write("new", 3) || !file.commit()) return kFailed;
        if (readString(path) != "new") return kBytes;
        struct stat after {};
        if (::lstat(path.c_str(), &after) != 0 || (after.st_mode & 07777) != row.after) return kMode;
        return testing_support::folderNames(disk) == std::vector<std::string>{"target"} ? kReplaced : kLeftBeside;
      });
      const int result = child.wait();
      if (result == kNoMount) GTEST_SKIP() << "mounting a ramfs in a private mount namespace is not allowed here";
      EXPECT_EQ(result, kReplaced)
          << "2: ACLs there, 3: not set up, 4: failed, 5: other bytes, 6: other mode, 7: a name left";
    }
  }
}

// Without /proc (a tmpfs over it, in a mount namespace of a child of its own) a former file's access
// ACL is read from the file examined through a descriptor of its own, opened for reading, or for
// writing where the file may only be written. (The copy has a name: naming a copy without one needs
// /proc or a permission override.) A /proc that shows only the process's own (hidepid, subset=pid)
// still has the descriptor's link, with either copy.
TEST(FileReplacement, WithoutProcAFormerFilesAccessAclIsKept) {
  ScopedHome home;
  // A named entry for our own group: the one id besides ours that a user namespace of a user
  // maps, so its ACL can be set there.
  const std::string named = "g:" + std::to_string(::getegid()) + ":rw-,g::---,m::rw-,o::---";
  struct Row {
    const char* name;
    std::string acl;
  };
  const Row rows[] = {{"a file we may read", "u::rw-," + named}, {"a file we may only write", "u::-w-," + named}};
  struct Proc {
    const char* name;
    const char* type;
    const char* options;
    bool there;  // /proc/thread-self is there
  };
  const Proc procs[] = {{"no /proc", "tmpfs", "size=4k,mode=0555", false},
                        {"a /proc of our own processes", "proc", "hidepid=invisible,subset=pid", true}};
  const std::string folder = home.path("files"), path = folder + "/target";
  ASSERT_TRUE(pathFileMkdir(folder));
  for (const Proc& proc : procs) {
    for (const FileReplacement::Copy copy : kCopies) {
      if (!proc.there && copy != FileReplacement::Copy::kNamed) continue;
      for (const Row& row : rows) {
        SCOPED_TRACE(std::string(proc.name) + ", " + copyName(copy) + ", " + row.name);
        makeFile(path, "precious");
        setAcl(path, ACL_TYPE_ACCESS, row.acl.c_str());
        const std::string before = aclText(path);
        enum : int { kReplaced, kNoMount, kProcAsItWas, kFailed };
        testing_support::ForkedChild child([&](testing_support::ForkedChild&) -> int {
          if (!privateMount("/proc", proc.type, proc.options)) return kNoMount;
          if (pathFileExist("/proc/thread-self/fd") != proc.there) return kProcAsItWas;
          return asAUser([&] {
            FileReplacement file(copy);
            return file.open(path, 0600) && file.write("new", 3) && file.commit() ? kReplaced : kFailed;
          });
        });
        const int result = child.wait();
        if (result == kNoMount) GTEST_SKIP() << "mounting over /proc in a private mount namespace is not allowed here";
        EXPECT_EQ(result, kReplaced) << "2: /proc not as the row has it, 3: failed";
        EXPECT_EQ(aclText(path), before);
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        EXPECT_EQ(readString(path), "new");
        EXPECT_EQ(testing_support::folderNames(folder), std::vector<std::string>{"target"});
      }
    }
  }
}

// Without a usable private temporary folder (its cache folder is a file here), a write in place
// puts its copy, which has no name, in $TMPDIR itself: no folder is made there for it, so none is
// left behind.
TEST(FileReplacement, AWriteInPlaceWithoutThePrivateFolderLeavesNothingInTheTemporaryFolder) {
  ScopedHome home;
  makeFile(home.path("not-a-folder"), "");
  ASSERT_TRUE(pathFileMkdir(home.path("tmp")));
  const testing_support::ScopedEnv cache("XDG_CACHE_HOME", home.path("not-a-folder"));
  const testing_support::ScopedEnv temporary("TMPDIR", home.path("tmp"));
  const std::string folder = home.path("locked"), path = folder + "/target";
  ASSERT_TRUE(pathFileMkdir(folder));
  makeFile(path, "precious");
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  for (const FileReplacement::Copy copy : kCopies) {
    SCOPED_TRACE(copyName(copy));
    const std::string error = asAUser([&] {
      FileReplacement file(copy);
      return file.open(path, 0600) && file.write("new bytes", 9) && file.commit() ? std::string() : file.error();
    });
    EXPECT_EQ(error, "");
    EXPECT_EQ(readString(path), "new bytes");
    EXPECT_EQ(testing_support::folderNames(home.path("tmp")), std::vector<std::string>{});
  }
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
}

// A new file takes the mode opening it with `mode` gives, under every umask, with either copy (each
// umask in a child of its own: it is the process's).
TEST(FileReplacement, ANewFileTakesTheModeOpeningItGivesUnderEveryUmask) {
  ScopedHome home;
  const std::string folder = home.path("new"), path = folder + "/target", opened = folder + "/opened";
  ASSERT_TRUE(pathFileMkdir(folder));
  for (const mode_t mask : {0000, 0022, 0027, 0077}) {
    for (const FileReplacement::Copy copy : kCopies) {
      SCOPED_TRACE(std::string(copyName(copy)) + ", umask " + std::to_string(mask));
      testing_support::ForkedChild child([&](testing_support::ForkedChild&) -> int {
        ::umask(mask);
        const int fd = ::open(opened.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return 1;
        ::close(fd);
        FileReplacement file(copy);
        return file.open(path, 0666) && file.write("new", 3) && file.commit() ? 0 : 2;
      });
      ASSERT_EQ(child.wait(), 0) << "1: the file to compare with not made, 2: not replaced";
      EXPECT_EQ(modeOf(path), modeOf(opened));
      ASSERT_EQ(::unlink(path.c_str()), 0);
      ASSERT_EQ(::unlink(opened.c_str()), 0);
    }
  }
}

// A thread with a file table of its own (unshare(CLONE_FILES)) replaces its own file: its
// descriptors are named through /proc/thread-self, as /proc/self/fd is the first thread's table,
// where the same numbers are other files (here a decoy with an ACL of its own).
TEST(FileReplacement, AThreadWithAFileTableOfItsOwnReplacesItsOwnFile) {
  ScopedHome home;
  const std::string folder = home.path("files"), path = folder + "/target", decoy = home.path("decoy");
  ASSERT_TRUE(pathFileMkdir(folder));
  makeFile(decoy, "decoy");
  setAcl(decoy, ACL_TYPE_ACCESS, ("u::rw-,g::r--,g:" + std::to_string(::getegid()) + ":rw-,m::rw-,o::r--").c_str());
  for (const FileReplacement::Copy copy : kCopies) {
    SCOPED_TRACE(copyName(copy));
    ::unlink(path.c_str());  // a new file for each row
    makeFile(path, "precious");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    // The numbers the thread's replacement will get hold the decoy in the first thread's table.
    std::vector<platform::UniqueFd> held;
    for (int i = 0; i < 4; ++i) held.emplace_back(::open(decoy.c_str(), O_RDONLY | O_CLOEXEC));
    const std::string error = std::async(std::launch::async, [&] {
                                if (::unshare(CLONE_FILES) != 0) return std::string("no file table of its own");
                                for (const platform::UniqueFd& fd : held) ::close(fd.get());  // in its own table
                                FileReplacement file(copy);
                                const bool ok = file.open(path, 0600) && file.write("new", 3) && file.commit();
                                return ok ? std::string() : file.error();
                              }).get();
    EXPECT_EQ(error, "");
    EXPECT_EQ(readString(path), "new");
    EXPECT_EQ(aclText(path), "user::rw-,group::---,other::---");
    EXPECT_EQ(readString(decoy), "decoy");
    EXPECT_EQ(testing_support::folderNames(folder), std::vector<std::string>{"target"});
  }
}

// The user a forked child becomes before it enters a user namespace of its own.
constexpr uid_t kNamespaceUser = 4242;

// Exit codes of a child that did not get into its user namespace.
enum : int { kNoUserNamespace = 240, kNotMapped = 241, kNotTheUser = 242 };

bool writeText(const std::string& file, const std::string& text) {
  const platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
  return fd.get() >= 0 && ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Runs `body` in a forked child (of a root test) that is kNamespaceUser, uid and gid, with no other
// group, in a user namespace of its own, as a sandbox or a rootless container sharing the host's
// /tmp runs a user: it maps kNamespaceUser and the ids in `alsoMapped` (uids and gids alike, each
// onto itself); every other id shows there as the overflow id. With `capabilities` the child keeps
// the full set a namespace gives its maker (over the ids it maps), else it has none. The child's
// exit code: the body's, or one of the codes above (kNoUserNamespace where they are refused). A
// copy written in place goes to `temporary`.
int inUserNamespace(const std::function<int()>& body, bool capabilities, const std::vector<id_t>& alsoMapped,
                    const std::string& temporary) {
  testing_support::ForkedChild child([&](testing_support::ForkedChild& self) -> int {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNamespaceUser, kNamespaceUser, kNamespaceUser) != 0 ||
        ::setresuid(kNamespaceUser, kNamespaceUser, kNamespaceUser) != 0 ||
        ::setenv("TMPDIR", temporary.c_str(), 1) != 0) {
      return kNotTheUser;
    }
    if (::unshare(CLONE_NEWUSER) != 0) return kNoUserNamespace;
    self.send('u');
    if (self.receive() != 'm') return kNotMapped;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    if (!capabilities && ::syscall(SYS_capset, &header, none) != 0) return kNotTheUser;
    return body();
  });
  if (child.receive() == 'u') {
    // The test, root where the namespace was made, writes its maps: several ids need that.
    std::string map = std::to_string(kNamespaceUser) + " " + std::to_string(kNamespaceUser) + " 1\n";
    for (const id_t id : alsoMapped) map += std::to_string(id) + " " + std::to_string(id) + " 1\n";
    const std::string proc = "/proc/" + std::to_string(child.pid());
    child.send(writeText(proc + "/uid_map", map) && writeText(proc + "/gid_map", map) ? 'm' : 'x');
  }
  return child.wait();
}

// A child's replacement of `path` with "new bytes" as an exit code: 0 committed, open()'s errno, or
// 100 + commit()'s errno; the message goes to stderr.
int replaceInChild(const std::string& path, FileReplacement::Copy copy = FileReplacement::Copy::kUnnamedWherePossible) {
  FileReplacement file(copy);
  errno = 0;
  const bool opened = file.open(path, 0600);
  const int code = !opened ? errno : file.write("new bytes", 9) && file.commit() ? 0 : 100 + errno;
  if (code != 0) std::fprintf(stderr, "in the user namespace: %s\n", file.error().c_str());
  return code;
}

// In a user namespace that does not map every id, each owner it does not map shows as the overflow
// id: root's /tmp and another user's file in it look alike there. Such an owner is no one we can
// match, neither us nor the folder's owner: a file or link another user put in a sticky folder
// others may write is refused, also for a process with the namespace's capabilities. Those count
// only over the ids the namespace maps: the folder owner's file is renamed over only when its owner
// and group are mapped, else written in place.
TEST(FileReplacement, InAUserNamespaceAnOwnerItDoesNotMapIsNoOneWeMatch) {
  ScopedHome home;
  const std::string folder = home.path("sticky"), path = folder + "/target", ours = home.path("ours");
  const std::string temporary = home.path("tmp");
  makeFile(ours, "precious");
  if (::chown(ours.c_str(), kNamespaceUser, kNamespaceUser) != 0) {
    GTEST_SKIP() << "needs root to give files other owners and to become another user";
  }
  const int capget = capgetError();
  ASSERT_EQ(capget, 0) << "cannot ask the capabilities the rows depend on: capget: " << std::strerror(capget);
  ASSERT_EQ(::chmod(home.root().c_str(), 0755), 0);
  ASSERT_TRUE(pathFileMkdir(folder));
  ASSERT_TRUE(pathFileMkdir(temporary));
  ASSERT_EQ(::chmod(temporary.c_str(), 01777), 0);
  constexpr id_t kOther = testing_support::kOtherOwner;
  enum class After { kRefused, kInPlace, kRenamed };
  struct Row {
    const char* name;
    uid_t folderOwner;
    mode_t folderMode;
    uid_t fileOwner;
    gid_t fileGroup;
    bool link;           // the path is the file owner's link to `ours`, our own file
    bool otherIsMapped;  // the namespace maps kOther too
    After withCapabilities, without;
  };
  const Row rows[] = {
      {"another user's file in root's /tmp", 0, 01777, kOther, kOther, false, false, After::kRefused,
       After::kRefused},
      {"another user's link in root's /tmp", 0, 01777, kOther, kOther, true, false, After::kRefused,
       After::kRefused},
      {"our own file in root's /tmp", 0, 01777, kNamespaceUser, kNamespaceUser, false, false, After::kRenamed,
       After::kRenamed},
      {"the folder owner's file, its group not mapped", kOther, 01777, kOther, 0, false, true, After::kInPlace,
       After::kInPlace},
      {"the folder owner's file, owner and group mapped", kOther, 01777, kOther, kOther, false, true,
       After::kRenamed, After::kInPlace},
      // A folder only the namespace's CAP_DAC_OVERRIDE lets us write: nothing of others' to refuse.
      {"root's file, its group mapped, in another's 01755 folder", kOther, 01755, 0, kOther, false, true,
       After::kInPlace, After::kInPlace},
  };
  for (const Row& row : rows) {
    for (const bool capabilities : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (capabilities ? ", with the namespace's capabilities" : ""));
      const After expected = capabilities ? row.withCapabilities : row.without;
      ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
      makeFile(ours, "precious");
      ASSERT_EQ(::chown(ours.c_str(), kNamespaceUser, kNamespaceUser), 0);
      if (row.link) {
        ASSERT_EQ(::symlink(ours.c_str(), path.c_str()), 0);
        ASSERT_EQ(::lchown(path.c_str(), row.fileOwner, row.fileGroup), 0);
      } else {
        makeFile(path, "precious");
        ASSERT_EQ(::chown(path.c_str(), row.fileOwner, row.fileGroup), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
      }
      ASSERT_EQ(::chown(folder.c_str(), row.folderOwner, row.folderOwner), 0);
      ASSERT_EQ(::chmod(folder.c_str(), row.folderMode), 0);
      const ino_t inode = statOf(path).st_ino;
      const std::vector<id_t> alsoMapped = row.otherIsMapped ? std::vector<id_t>{kOther} : std::vector<id_t>{};
      const int code = inUserNamespace([&] { return replaceInChild(path); }, capabilities, alsoMapped, temporary);
      if (code == kNoUserNamespace) GTEST_SKIP() << "user namespaces are refused here";
      ASSERT_LT(code, kNoUserNamespace) << "241: the maps not written, 242: not the user";
      const std::string file = row.link ? ours : path;
      if (expected == After::kRefused) {
        EXPECT_EQ(code, EACCES) << "100 + errno: committed";
        EXPECT_EQ(readString(file), "precious");
      } else {
        EXPECT_EQ(code, 0) << "errno of open(), or 100 + that of commit()";
        EXPECT_EQ(readString(file), "new bytes");
        EXPECT_EQ(statOf(file).st_ino == inode, expected == After::kInPlace) << "1: written in place";
        EXPECT_EQ(statOf(file).st_uid, row.fileOwner);
      }
      EXPECT_EQ(testing_support::folderNames(folder), std::vector<std::string>{"target"});
      ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
      ASSERT_EQ(::unlink(path.c_str()), 0);
    }
  }
  EXPECT_EQ(testing_support::folderNames(temporary), std::vector<std::string>{});
}

// In such a namespace a file's access ACL shows the entries of the ids it does not map with an id
// no one has (ACL_UNDEFINED_ID), which no file can be given: the copy gets the others, and the mask
// as it was, so the owning group gains nothing.
TEST(FileReplacement, InAUserNamespaceAclEntriesOfIdsItDoesNotMapAreDropped) {
  ScopedHome home;
  const std::string folder = home.path("mine"), path = folder + "/target";
  ASSERT_TRUE(pathFileMkdir(folder));
  if (::chown(folder.c_str(), kNamespaceUser, kNamespaceUser) != 0) {
    GTEST_SKIP() << "needs root to give files other owners and to become another user";
  }
  ASSERT_EQ(::chmod(home.root().c_str(), 0755), 0);
  const std::string mapped = std::to_string(kNamespaceUser), other = std::to_string(testing_support::kOtherOwner);
  for (const FileReplacement::Copy copy : kCopies) {
    SCOPED_TRACE(copyName(copy));
    makeFile(path, "precious");
    ASSERT_EQ(::chown(path.c_str(), kNamespaceUser, kNamespaceUser), 0);
    setAcl(path, ACL_TYPE_ACCESS,
           ("u::rw-,u:" + other + ":rw-,g::r--,g:" + mapped + ":rw-,g:" + other + ":r--,m::rw-,o::---").c_str());
    const int code = inUserNamespace([&] { return replaceInChild(path, copy); }, false, {}, home.path("tmp"));
    if (code == kNoUserNamespace) GTEST_SKIP() << "user namespaces are refused here";
    EXPECT_EQ(code, 0) << "errno of open(), or 100 + that of commit(); 241: the maps not written, 242: not the user";
    EXPECT_EQ(readString(path), "new bytes");
    EXPECT_EQ(aclText(path), "user::rw-,group::r--,group:" + mapped + ":rw-,mask::rw-,other::---");
    EXPECT_EQ(testing_support::folderNames(folder), std::vector<std::string>{"target"});
  }
}

// Runs `body` in a forked child that is root of a user namespace of its own mapping only this
// process's uid and gid (as `unshare -r`), for root and an ordinary user alike: every other id shows
// there as the overflow id. The child's exit code: the body's, or kNoUserNamespace or kNotMapped.
int asRootOfOwnUserNamespace(const std::function<int()>& body) {
  const std::string uidMap = "0 " + std::to_string(::geteuid()) + " 1\n";
  const std::string gidMap = "0 " + std::to_string(::getegid()) + " 1\n";
  testing_support::ForkedChild child([&](testing_support::ForkedChild&) -> int {
    if (::unshare(CLONE_NEWUSER) != 0) return kNoUserNamespace;
    if (!writeText("/proc/self/setgroups", "deny") || !writeText("/proc/self/uid_map", uidMap) ||
        !writeText("/proc/self/gid_map", gidMap)) {
      return kNotMapped;
    }
    return body();
  });
  return child.wait();
}

// An ACL entry of an id the user namespace does not map is left out only where that id gains
// nothing by it: a user then meets the group class (any group entry it may belong to, under the
// mask) or other, a member of a group other. An entry that withheld what those give cannot be kept:
// the replacement is refused (EPERM), saying which entry, with the file as it was and nothing
// beside it. Rows of ACLs with entries of kOtherOwner, which the namespace does not map.
TEST(FileReplacement, InAUserNamespaceADroppedAclEntryNeverWidens) {
  if (!testing_support::mayGiveFilesAway()) {
    GTEST_SKIP() << "needs an ACL entry of uid " << testing_support::kOtherOwner << ", which this process cannot name";
  }
  ScopedHome home;
  const std::string folder = home.path("mine"), path = folder + "/target";
  ASSERT_TRUE(pathFileMkdir(folder));
  const std::string other = std::to_string(testing_support::kOtherOwner);
  struct Row {
    const char* name;
    std::string acl;
    const char* refused;  // the kind of entry refused ("user", "group"), null where the replacement goes ahead
    const char* entry;    // what the refusal shows of it
    const char* could;    // what it says the id could get without it
    std::string after;    // the ACL replaced
  };
  const Row rows[] = {
      {"a user kept from what other gives", "u::rw-,u:" + other + ":---,g::r--,m::r--,o::r--", "user", "---",
       "r--", ""},
      {"a user kept from what the owning group gives", "u::rw-,u:" + other + ":r--,g::rw-,m::rw-,o::---", "user",
       "r--", "rw-", ""},
      {"a user kept out by the mask", "u::rw-,u:" + other + ":rw-,g::r--,m::---,o::r--", "user",
       "rw-, --- under the mask", "r--", ""},
      {"a group kept from what other gives", "u::rw-,g::r--,g:" + other + ":---,m::r--,o::r--", "group", "---",
       "r--", ""},
      {"a user given no less than the rest gives", "u::rw-,u:" + other + ":rw-,g::r--,m::rw-,o::r--", nullptr,
       nullptr, nullptr, "user::rw-,group::r--,mask::rw-,other::r--"},
      {"a group given no less than other gives", "u::rw-,g::rw-,g:" + other + ":r--,m::rw-,o::r--", nullptr,
       nullptr, nullptr, "user::rw-,group::rw-,mask::rw-,other::r--"},
  };
  for (const FileReplacement::Copy copy : kCopies) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(copyName(copy)) + ", " + row.name);
      makeFile(path, "precious");
      setAcl(path, ACL_TYPE_ACCESS, row.acl.c_str());
      const std::string before = aclText(path);
      const bool refused = row.refused != nullptr;
      const std::string refusal =
          !refused ? ""
                   : "the ACL entry of " + path + " for a " + row.refused + " this user namespace does not map (" +
                         row.entry + ") cannot be kept: without it, " +
                         (row.refused == std::string("user") ? "that user" : "its members") + " could get " +
                         row.could + ": " + std::strerror(EPERM);
      enum : int { kCommitted, kRefused, kOtherwise };
      const int code = asRootOfOwnUserNamespace([&] {
        FileReplacement file(copy);
        errno = 0;
        if (file.open(path, 0600) && file.write("new bytes", 9) && file.commit()) return kCommitted;
        if (errno == EPERM && file.error() == refusal) return kRefused;
        std::fprintf(stderr, "in the user namespace: %s\n", file.error().c_str());
        return kOtherwise;
      });
      if (code == kNoUserNamespace) GTEST_SKIP() << "user namespaces are refused here";
      EXPECT_EQ(code, refused ? kRefused : kCommitted)
          << "0: committed, 1: refused as the row says, 2: another failure, 241: the maps not written";
      EXPECT_EQ(readString(path), refused ? "precious" : "new bytes");
      EXPECT_EQ(aclText(path), refused ? before : row.after);
      EXPECT_EQ(testing_support::folderNames(folder), std::vector<std::string>{"target"});
      ASSERT_EQ(::unlink(path.c_str()), 0);
    }
  }
}

// Whether a process of `uid`, `gid` and `groups` may open `path` for reading, asked in a forked
// child (of a root test) that becomes that user.
bool mayRead(const std::string& path, uid_t uid, gid_t gid, std::vector<gid_t> groups) {
  testing_support::ForkedChild child([&](testing_support::ForkedChild&) -> int {
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(gid, gid, gid) != 0 ||
        ::setresuid(uid, uid, uid) != 0) {
      return 2;
    }
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.get() >= 0 ? 0 : 1;
  });
  return child.wait() == 0;
}

// A replacement whose copy cannot be given the former file's owner or group (not ours to give, or
// an id the user namespace does not map) gives no one more than before: neither the former owner,
// who would meet the copy's group class or other, nor the former group's members, nor our own
// group. Such a copy keeps only the owner's bits. A probe user is asked before and after.
TEST(FileReplacement, AnOwnerOrGroupTheCopyCannotBeGivenNeverWidens) {
  ScopedHome home;
  const std::string folder = home.path("mine"), path = folder + "/target", temporary = home.path("tmp");
  ASSERT_TRUE(pathFileMkdir(folder));
  if (::chown(folder.c_str(), kNamespaceUser, kNamespaceUser) != 0) {
    GTEST_SKIP() << "needs root to give files other owners and to become another user";
  }
  ASSERT_TRUE(pathFileMkdir(temporary));
  ASSERT_EQ(::chown(temporary.c_str(), kNamespaceUser, kNamespaceUser), 0);
  ASSERT_EQ(::chmod(home.root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  constexpr id_t kOther = testing_support::kOtherOwner;
  constexpr uid_t kProbe = 5555;
  makeFile(path, "readable");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(mayRead(path, kProbe, kProbe, {kProbe})) << "the probe user reaches the folder";
  struct Row {
    const char* name;
    bool inUserNamespace;  // else kNamespaceUser outside one, not in kOther's group
    uid_t owner;
    gid_t group;
    mode_t mode;
    uid_t probe;
    gid_t probeGroup;
  };
  const Row rows[] = {
      {"the owner unmapped, who had less than other", true, kOther, kNamespaceUser, 0064, kOther, kOther},
      {"the group unmapped, whose members had less than other", true, kNamespaceUser, kOther, 0604, kProbe, kOther},
      {"the group unmapped, our group had nothing", true, kNamespaceUser, kOther, 0640, kProbe, kNamespaceUser},
      {"a group we are not in, our group had nothing", false, kNamespaceUser, kOther, 0640, kProbe, kNamespaceUser},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    makeFile(path, "precious");
    ASSERT_EQ(::chown(path.c_str(), row.owner, row.group), 0);
    ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
    ASSERT_FALSE(mayRead(path, row.probe, row.probeGroup, {row.probeGroup}));
    int code = 0;
    if (row.inUserNamespace) {
      code = inUserNamespace([&] { return replaceInChild(path); }, false, {}, temporary);
      if (code == kNoUserNamespace) GTEST_SKIP() << "user namespaces are refused here";
    } else {
      testing_support::ForkedChild child([&](testing_support::ForkedChild&) -> int {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNamespaceUser, kNamespaceUser, kNamespaceUser) != 0 ||
            ::setresuid(kNamespaceUser, kNamespaceUser, kNamespaceUser) != 0) {
          return kNotTheUser;
        }
        return replaceInChild(path);
      });
      code = child.wait();
    }
    EXPECT_EQ(code, 0) << "errno of open(), or 100 + that of commit(); 241: the maps not written, 242: not the user";
    EXPECT_EQ(readString(path), "new bytes");
    EXPECT_FALSE(mayRead(path, row.probe, row.probeGroup, {row.probeGroup})) << "the probe user gained";
    ASSERT_EQ(::unlink(path.c_str()), 0);
  }
}

// A write in place of exactly a mode, in a user namespace, that fails before its first byte: the
// former ACL names an id the namespace does not map, so it cannot be put back, and the former mode
// without it would give the owning group what the mask gave. The file is left to its owner alone,
// and the failure says so.
TEST(FileReplacement, AWriteInPlaceWhoseFormerAclCannotBePutBackLeavesTheFileToItsOwner) {
  ScopedHome home;
  const std::string folder = home.path("locked"), path = folder + "/target", temporary = home.path("tmp");
  ASSERT_TRUE(pathFileMkdir(folder));
  ASSERT_TRUE(pathFileMkdir(temporary));
  makeFile(path, "precious");
  if (::chown(path.c_str(), kNamespaceUser, kNamespaceUser) != 0) {
    GTEST_SKIP() << "needs root to give files other owners and to become another user";
  }
  ASSERT_EQ(::chmod(home.root().c_str(), 0755), 0);
  ASSERT_EQ(::chown(temporary.c_str(), kNamespaceUser, kNamespaceUser), 0);
  const std::string other = std::to_string(testing_support::kOtherOwner);
  setAcl(path, ACL_TYPE_ACCESS, ("u::rw-,u:" + other + ":r--,g::---,m::r--,o::---").c_str());
  ASSERT_EQ(::chown(folder.c_str(), kNamespaceUser, kNamespaceUser), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);  // no new name: written in place
  const std::string bytes(32 * 1024, 'n');
  enum : int { kRefusedAsSaid = 1, kOtherwise = 2 };
  const int code = inUserNamespace(
      [&]() -> int {
        FileReplacement file;
        if (!file.open(path, 0600, FileReplacement::Permissions::kExactly) || !file.write(bytes.data(), bytes.size())) {
          return kOtherwise;
        }
        testing_support::FileSizeLimit noByte(0);
        if (file.commit()) return 0;
        std::fprintf(stderr, "in the user namespace: %s\n", file.error().c_str());
        return file.error().find("it is left to its owner alone") != std::string::npos ? kRefusedAsSaid : kOtherwise;
      },
      false, {}, temporary);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  if (code == kNoUserNamespace) GTEST_SKIP() << "user namespaces are refused here";
  EXPECT_EQ(code, kRefusedAsSaid) << "0: committed, 2: another failure, 241: the maps not written";
  EXPECT_EQ(readString(path), "precious");
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_FALSE(mayRead(path, 5555, kNamespaceUser, {kNamespaceUser})) << "the owning group gained";
}

}  // namespace
