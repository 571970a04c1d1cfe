// Application folders, the private temporary folder and the executable's names, on a temporary
// HOME.
#include "foundation/app_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "foundation/properties.h"
#include "platform/folders.h"
#include "support/scoped_home.h"

namespace {

using testing_support::ScopedHome;

// Calls the folder functions on real directories under a temporary HOME and checks on disk what
// they made. A snapshot helper reads type, mode and owner of a path without following links, and a
// guard object puts changed environment variables back. One fixture clears the application roots
// and the "tmp_path" property around each test, since these outlive a single test. The other
// points TMPDIR at a prepared folder, so that a test can block the usual temporary folder and see
// where the answer moves to.
struct Entry {
  mode_t mode = 0;
  uid_t owner = 0;
  bool isFolder = false;
  bool isLink = false;
};

// Uses lstat, so a link is reported as a link and not as what it points to. A path that cannot be
// read gives the default Entry, with mode 0 and both flags false, so a missing folder fails the
// isFolder checks.
Entry entryAt(const std::string& path) {
  struct stat info {};
  Entry entry;
  if (::lstat(path.c_str(), &info) != 0) return entry;
  // Keeps the permission, set-id and sticky bits and drops the file type, so a mode compares
  // directly with a value such as 0700.
  entry.mode = info.st_mode & 07777;
  entry.owner = info.st_uid;
  entry.isFolder = S_ISDIR(info.st_mode);
  entry.isLink = S_ISLNK(info.st_mode);
  return entry;
}

// Sets an environment variable for the lifetime of the object.
class ScopedVariable {
 public:
  // A null value removes the variable. The old value is copied before the change, because setenv
  // may invalidate the pointer from getenv; saved_ stays empty if the variable was not set, which
  // the destructor tells apart from an empty value.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (saved_) {
      ::setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// Each test starts from the defaults: no roots set, no "tmp_path".
class AppFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    setAppRootPath("");
    setNewAppRootPath("");
    setPropertyString("tmp_path", "");
  }
  // The same reset runs afterwards, so that no root under this test's temporary HOME reaches a
  // later test. home_ still exists here, as members are destroyed after TearDown.
  void TearDown() override { SetUp(); }

  ScopedHome home_;
};

TEST_F(AppFolders, DefaultRootsAreMadeUnderTheRoamingFolder) {
  const std::string roaming = home_.path(".config");
  const std::string root = roaming + "/Quorvane/Quorvane Zorbelle/";
  ASSERT_EQ(::rmdir(roaming.c_str()), 0);  // even the roaming folder itself is made

  // The getter itself makes the folders; the checks of each level below rely on this call.
  EXPECT_EQ(getAppRootPath(), root);
  for (const std::string& level : {roaming, roaming + "/Quorvane", roaming + "/Quorvane/Quorvane Zorbelle"}) {
    EXPECT_TRUE(entryAt(level).isFolder) << level;
    EXPECT_EQ(entryAt(level).mode, 0700u) << level;
  }
  EXPECT_EQ(getAppDir(), root + "app");
  EXPECT_EQ(getLogDir(), root + "log");
  EXPECT_TRUE(pathIsDir(root + "app"));
  EXPECT_TRUE(pathIsDir(root + "log"));

  // The default is not cached: a removed root is made again.
  ASSERT_EQ(::rmdir((root + "app").c_str()), 0);
  // rmdir takes only empty folders, so "app" and "log" must go before the root.
  ASSERT_EQ(::rmdir((root + "log").c_str()), 0);
  ASSERT_EQ(::rmdir(root.c_str()), 0);
  EXPECT_EQ(getAppRootPath(), root);
  EXPECT_TRUE(pathIsDir(root));

  // The new application's default sits beside it and is kept once worked out.
  const std::string newRoot = roaming + "/Quorvane/Quorvane Zub";
  // Asking for the new root only names it; the folder appears with getNewAppDir() below.
  EXPECT_EQ(getNewAppRootPath(), newRoot);
  EXPECT_FALSE(pathFileExist(newRoot));
  // Moving the old root shows that the new one, once worked out, no longer follows it.
  setAppRootPath(home_.path("elsewhere"));
  EXPECT_EQ(getNewAppRootPath(), newRoot);
  EXPECT_EQ(getNewAppDir(), newRoot);
  EXPECT_TRUE(pathIsDir(newRoot));
}

TEST_F(AppFolders, XdgVariablesAndTheirDefaults) {
  EXPECT_EQ(platform::folders::roamingDataDir(), home_.path(".config"));
  EXPECT_EQ(platform::folders::localDataDir(), home_.path(".local/share"));
  {
    // An unset variable and a relative path both lead back to the folders under HOME. Both
    // variables are restored at the end of this block, before the next value is tried.
    ScopedVariable config("XDG_CONFIG_HOME", nullptr);
    ScopedVariable data("XDG_DATA_HOME", "relative/is/ignored");
    EXPECT_EQ(platform::folders::roamingDataDir(), home_.root() + "/.config");
    EXPECT_EQ(platform::folders::localDataDir(), home_.root() + "/.local/share");
  }
  // The trailing slash of the value must not be doubled: "cfg/" gives "cfg/Quorvane/...".
  ScopedVariable config("XDG_CONFIG_HOME", home_.path("cfg/").c_str());
  EXPECT_EQ(getAppRootPath(), home_.path("cfg/Quorvane/Quorvane Zorbelle/"));
}

TEST_F(AppFolders, SetRootsAndNames) {
  EXPECT_EQ(getAppExeName(), "Quorvane Zorbelle.exe");
  EXPECT_EQ(getNewAppExeName(), "Quorvane Zub.exe");

  // A set root is returned unchanged; the folders below it lose the trailing separators.
  const std::string base = home_.path("x/y");
  // A backslash counts as a separator too: "x/y", "x/y/" and "x/y\" all give "x/y/app".
  for (const std::string& root : {base, base + "/", base + "\\"}) {
    setAppRootPath(root);
    EXPECT_EQ(getAppRootPath(), root);
    EXPECT_EQ(getAppDir(), base + "/app");
  }

  const std::string root = home_.path("Roaming/Quorvane/Quorvane Zorbelle");
  // Copying from the iterators widens each byte to one UTF-16 unit, which is right only for ASCII
  // paths. The call also makes the folder, as the next line checks.
  setAppNameW(std::u16string(root.begin(), root.end()), u"Quorvane Zorbelle.exe");
  EXPECT_TRUE(pathIsDir(root));
  EXPECT_EQ(getAppRootPath(), root);

  const std::string newRoot = home_.path("Local/Quorvane Zub");
  // The single unit U+00E9 must come back as the two UTF-8 bytes C3 A9.
  setNewAppNameW(std::u16string(newRoot.begin(), newRoot.end()), u"Zub \u00e9.exe");
  EXPECT_TRUE(pathIsDir(newRoot));
  EXPECT_EQ(getNewAppRootPath(), newRoot);
  EXPECT_EQ(getNewAppExeName(), "Zub \xC3\xA9.exe");
}

TEST_F(AppFolders, TempDirPrefersTheProperty) {
  struct Case {
    const char* property;
    const char* expected;
  };
  // A slash is added only when the value ends in neither kind of separator: "E:\t" becomes
  // "E:\t/", while "E:\t\" stays as it is.
  const Case cases[] = {{"E:\\t", "E:\\t/"}, {"E:\\t\\", "E:\\t\\"}, {"E:/t/", "E:/t/"}, {"/var/x", "/var/x/"}};
  for (const auto& c : cases) {
    setPropertyString("tmp_path", c.property);
    EXPECT_EQ(getTempDir(), c.expected) << c.property;
  }
  setPropertyString("tmp_path", "");
  EXPECT_EQ(getTempDir(), home_.path(".cache/Quorvane/tmp/"));

  // Temporary files ignore the property.
  setPropertyString("tmp_path", home_.root());
  const std::string first = getTempFileName();
  const std::string second = getTempFileName();
  const std::string folder = home_.path(".cache/Quorvane/tmp/");
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  ASSERT_EQ(first.rfind(folder + "qvt", 0), 0u) << first;
  EXPECT_EQ(first.size(), folder.size() + std::string("qvtXXXXXX.tmp").size());
  EXPECT_EQ(first.substr(first.size() - 4), ".tmp");
  EXPECT_NE(first, second);
  EXPECT_EQ(entryAt(first).mode, 0600u);
  EXPECT_TRUE(pathFileExist(first));
  EXPECT_EQ(pathFileSize(first), 0u);
}

TEST_F(AppFolders, LocalVersionsAreFoldersNamedByFourNumbers) {
  const std::string root = home_.path("zub");
  setNewAppRootPath(root);
  for (const char* folder : {"1.0.2.3", "1.0.2", "ver1.0.2.3", "10.20.30.40", "1.0.2.3.", "1..2.3", "2.0.0.x",
                             "0.0.0.0"}) {
    ASSERT_TRUE(pathFileMkdir(root + "/" + folder)) << folder;
  }
  // A plain file with a well-formed version name must not be listed.
  ASSERT_TRUE(writeFile(root + "/1.2.3.4", "x", 1));
  ASSERT_EQ(::symlink((root + "/1.0.2.3").c_str(), (root + "/9.9.9.9").c_str()), 0);

  // Both outputs start with old content to show that they are replaced, not added to.
  std::string dir = "stale";
  std::vector<std::string> versions = {"stale"};
  EXPECT_TRUE(get_local_kx_info(dir, versions));
  EXPECT_EQ(dir, root);
  // A link to a version folder counts as a folder.
  EXPECT_EQ(versions, (std::vector<std::string>{"0.0.0.0", "1.0.2.3", "10.20.30.40", "9.9.9.9"}));

  // A root that cannot be listed: a file is in its place.
  const std::string file = home_.path("plain");
  ASSERT_TRUE(writeFile(file, "x", 1));
  setNewAppRootPath(file);
  versions = {"stale"};
  // On failure the folder is still reported and the old list is emptied.
  EXPECT_FALSE(get_local_kx_info(dir, versions));
  EXPECT_EQ(dir, file);
  EXPECT_TRUE(versions.empty());
}

TEST_F(AppFolders, CurrentFolderAndExecutable) {
  // The system reports the current folder with links resolved, so the expected path is resolved as
  // well in case the temporary HOME lies behind a link.
  char* real = ::realpath(home_.root().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string expected = real;
  std::free(real);
  char* previous = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(home_.root().c_str()), 0);
  EXPECT_EQ(getCurrentDir(), expected);
  // A current folder that was removed cannot be read.
  ASSERT_TRUE(pathFileMkdir(home_.path("gone")));
  ASSERT_EQ(::chdir(home_.path("gone").c_str()), 0);
  ASSERT_EQ(::rmdir(home_.path("gone").c_str()), 0);
  EXPECT_EQ(getCurrentDir(), "");
  // The process must leave the removed folder, or later tests would run without a valid current
  // folder.
  ASSERT_EQ(::chdir(previous), 0);
  std::free(previous);

  // Ties the test to the name of the test executable; renaming that target means changing these
  // checks.
  EXPECT_EQ(getCurrentExeName(), "foundation_tests");
  const std::string exe = getCurrentExePath();
  EXPECT_EQ(exe.front(), '/');
  EXPECT_EQ(exe.substr(exe.size() - std::string("/foundation_tests").size()), "/foundation_tests");
}

// The private temporary folder against things that were put in its way.
class PrivateTemp : public ::testing::Test {
 protected:
  PrivateTemp() : tmpdir_("TMPDIR", home_.path("fallback").c_str()) {
    EXPECT_TRUE(pathFileMkdir(home_.path("fallback")));
  }

  std::string cache() const { return home_.path(".cache/Quorvane"); }
  std::string usual() const { return cache() + "/tmp"; }

  // Checks that the answer is a fresh private folder under $TMPDIR, kept for later calls.
  void expectFallback(const platform::folders::TempDir& answer) {
    EXPECT_NE(answer.path, usual());
    EXPECT_FALSE(answer.problem.empty());
    EXPECT_EQ(answer.path.rfind(home_.path("fallback/quorvane-"), 0), 0u) << answer.path;
    EXPECT_TRUE(entryAt(answer.path).isFolder);
    EXPECT_EQ(entryAt(answer.path).mode, 0700u);
    EXPECT_EQ(platform::folders::privateTempDir().path, answer.path);
    EXPECT_EQ(getTempDir(), answer.path + "/");
  }

  // Declared before tmpdir_, whose initialiser needs the path. Destruction runs the other way
  // round, so TMPDIR is restored before the home goes.
  ScopedHome home_;
  ScopedVariable tmpdir_;
};

TEST_F(PrivateTemp, MadePrivateUnderTheCacheFolder) {
  // Without ".cache" the call has to make the parent folder too.
  ASSERT_EQ(::rmdir(home_.path(".cache").c_str()), 0);
  const auto answer = platform::folders::privateTempDir();
  EXPECT_EQ(answer.path, usual());
  EXPECT_EQ(answer.problem, "");
  for (const std::string& level : {cache(), usual()}) {
    EXPECT_TRUE(entryAt(level).isFolder) << level;
    EXPECT_EQ(entryAt(level).mode, 0700u) << level;
    EXPECT_EQ(entryAt(level).owner, ::geteuid()) << level;
  }
}

TEST_F(PrivateTemp, ReadableFolderIsTightened) {
  ASSERT_TRUE(pathFileMkdir(usual()));
  // 0755 and 0750 let others read but not write, so the folders are accepted and tightened;
  // compare 0777 in a later test, which is refused.
  ASSERT_EQ(::chmod(usual().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(cache().c_str(), 0750), 0);
  EXPECT_EQ(platform::folders::privateTempDir().path, usual());
  EXPECT_EQ(entryAt(usual()).mode, 0700u);
  EXPECT_EQ(entryAt(cache()).mode, 0700u);
}

TEST_F(PrivateTemp, LinksAreRefused) {
  const std::string target = home_.path("elsewhere");
  ASSERT_TRUE(pathFileMkdir(target));  // private and ours: only being a link is wrong
  ASSERT_TRUE(pathFileMkdir(cache()));
  ASSERT_EQ(::symlink(target.c_str(), usual().c_str()), 0);
  expectFallback(platform::folders::privateTempDir());
  // The link is left in place, neither replaced nor removed.
  EXPECT_TRUE(entryAt(usual()).isLink);

  // A link one level up, at the maker's folder, is refused as well.
  ASSERT_EQ(::unlink(usual().c_str()), 0);
  ASSERT_EQ(::rmdir(cache().c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), cache().c_str()), 0);
  expectFallback(platform::folders::privateTempDir());
  // Nothing was made through the link in the folder it points to.
  EXPECT_FALSE(pathFileExist(target + "/tmp"));
}

TEST_F(PrivateTemp, FoldersOthersCanWriteOrOwnAreRefused) {
  ASSERT_TRUE(pathFileMkdir(usual()));
  ASSERT_EQ(::chmod(usual().c_str(), 0777), 0);
  expectFallback(platform::folders::privateTempDir());
  EXPECT_EQ(entryAt(usual()).mode, 0777u);  // refused, not repaired: links may already be inside

  ASSERT_EQ(::chmod(usual().c_str(), 0700), 0);
  // Once the usual folder is private again it is used again: a remembered fallback does not take
  // its place.
  EXPECT_EQ(platform::folders::privateTempDir().path, usual());
  // Giving a folder away needs privileges. Without them only this last ownership check is skipped;
  // the checks above have already run.
  if (::chown(usual().c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot give a folder away without root";
  expectFallback(platform::folders::privateTempDir());
}

TEST_F(PrivateTemp, AFileInTheWayIsRefused) {
  ASSERT_TRUE(pathFileMkdir(cache()));
  ASSERT_TRUE(writeFile(usual(), "x", 1));
  expectFallback(platform::folders::privateTempDir());
  EXPECT_EQ(getTempFileName().rfind(home_.path("fallback/quorvane-"), 0), 0u);
}

TEST_F(PrivateTemp, NeverEmptyWhenNothingCanBeMade) {
  ASSERT_TRUE(pathFileMkdir(cache()));
  ASSERT_TRUE(writeFile(usual(), "x", 1));
  // Overrides the fixture's TMPDIR with a folder that does not exist, so the usual place and the
  // fallback both fail.
  ScopedVariable tmpdir("TMPDIR", home_.path("missing").c_str());
  const auto answer = platform::folders::privateTempDir();
  // /dev/null is not a folder, so no file can be created below this path. Callers still get a
  // non-empty path, and getTempFileName() answers with an empty name.
  EXPECT_EQ(answer.path, "/dev/null/quorvane-tmp");
  EXPECT_FALSE(answer.problem.empty());
  EXPECT_EQ(getTempDir(), "/dev/null/quorvane-tmp/");
  EXPECT_EQ(getTempFileName(), "");
}

}  // namespace
