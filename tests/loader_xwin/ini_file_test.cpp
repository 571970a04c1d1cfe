// user.ini: reading rules, the written form the sharing application expects, atomic rewrites and
// the user-configuration functions.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "foundation/files.h"
#include "loader_xwin/ini_file.h"
#include "support/scoped_home.h"
#include "support/xlog_capture.h"

namespace {

// Runs IniFile and the user-configuration functions against a real user.ini in a scoped home
// folder. Tests put text there with writeText or start without a file, call Open, then SetValue,
// which writes the file before it returns. Results are checked as raw bytes, as values through
// valueOf, or through a second IniFile that knows only what was written. The log capture lives as
// long as the test, so messages from Open are seen too.
class IniFileTest : public testing::Test {
 protected:
  std::string folder() const { return home_.path("config/"); }
  std::string file() const { return folder() + "user.ini"; }
  void writeText(const std::string& text) {
    ASSERT_TRUE(pathFileMkdir(home_.path("config")));
    ASSERT_TRUE(writeFile(file(), text.data(), static_cast<int>(text.size())));
  }
  std::string valueOf(IniFile& ini, const std::string& section, const std::string& key) {
    std::string value = "<none>";
    ini.GetValue(section, key, value);
    return value;
  }

  testing_support::ScopedHome home_;
  testing_support::ToolkitLogCapture log_;
};

TEST_F(IniFileTest, ReadingRules) {
  // CRLF and LF endings are mixed on purpose. The first entry stands before any section and is
  // found under the empty name, and "[abc" opens a section without its closing bracket.
  writeText(
      "top = level\r\n"
      "[ Language ]\r\n"
      "strWebLanguage = English\n"
      "url = a/b\n"
      "//comment = x\n"
      "a/b = c\n"
      "x=y=z\n"
      "\tkey = tabbed\n"
      "no equals here\n"
      "url = a/c\n"
      "[abc\n"
      "k = v\n"
      "last = no line feed");
  IniFile ini;
  ASSERT_TRUE(ini.Open(folder(), "user.ini"));
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  // A slash ahead of the equals sign drops the line, so "a/b = c" is found neither as "a/b" nor as
  // "a", while "url = a/b" has its slash in the value and counts. "x=y=z" splits at the first
  // equals sign: key "x", value "y=z".
  const Case cases[] = {
      {"", "top", "level"},
      {"Language", "strWebLanguage", "English"},
      {"Language", "url", "a/c"},  // a repeated key keeps the last value
      {"Language", "//comment", "<none>"},
      {"Language", "a/b", "<none>"},
      {"Language", "a", "<none>"},
      {"Language", "x", "y=z"},
      {"Language", "\tkey", "tabbed"},  // only blanks are trimmed
      {"abc", "k", "v"},
      {"abc", "last", "no line feed"},
  };
  for (const Case& c : cases) EXPECT_EQ(valueOf(ini, c.section, c.key), c.value) << c.section << " / " << c.key;
}

TEST_F(IniFileTest, APathHoldingABracketRoundTrips) {
  {
    IniFile ini;
    // There is no file yet, so the result is not checked; the first SetValue creates it.
    ini.Open(folder(), "user.ini");
    ASSERT_TRUE(ini.SetValue("LogExportDir", "Path", "/home/u/logs [old]"));
    ASSERT_TRUE(ini.SetValue("ExitMode", "bExit", "false"));
  }
  // A new object has nothing in memory, so the values below can only come from the file.
  IniFile again;
  ASSERT_TRUE(again.Open(folder(), "user.ini"));
  EXPECT_EQ(valueOf(again, "LogExportDir", "Path"), "/home/u/logs [old]");
  EXPECT_EQ(valueOf(again, "ExitMode", "bExit"), "false") << "the bracket opened no section";
}

TEST_F(IniFileTest, SettingAValueWithoutAFileCreatesIt) {
  IniFile ini;
  // Open fails without a file but still fixes where SetValue will write.
  EXPECT_FALSE(ini.Open(folder(), "user.ini"));
  EXPECT_TRUE(log_.contains("Can not open file", 1));
  ASSERT_TRUE(ini.SetValue("ExitMode", "bAsk", "false"));
  // Exact bytes: CRLF line ends, blanks around the equals sign and an empty line closing the
  // section.
  EXPECT_EQ(readString(file()), "[ExitMode]\r\nbAsk = false\r\n\r\n");
}

// The file holds the user's paths: only the user reads it, whatever the umask.
TEST_F(IniFileTest, WritesMakePrivateFoldersAndAPrivateFile) {
  // Answers the permission bits, or -1 when the path cannot be examined, which equals no real
  // mode.
  const auto modeOf = [](const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
  };
  // With no umask the modes seen below are the ones the code asked for, not ones the environment
  // narrowed.
  const mode_t savedMask = ::umask(0);
  IniFile fresh;
  EXPECT_FALSE(fresh.Open(home_.path("Quorvane/Zorbelle/config/"), "user.ini"));
  // Kept for later instead of asserted here: a failing ASSERT leaves the test at once, and the
  // umask of the whole process would stay 0.
  const bool written = fresh.SetValue("ExitMode", "bAsk", "false");
  ::umask(savedMask);
  ASSERT_TRUE(written);
  // Each missing folder on the way is made private, not just the last one.
  EXPECT_EQ(modeOf(home_.path("Quorvane")), 0700);
  EXPECT_EQ(modeOf(home_.path("Quorvane/Zorbelle")), 0700);
  EXPECT_EQ(modeOf(home_.path("Quorvane/Zorbelle/config")), 0700);
  EXPECT_EQ(modeOf(home_.path("Quorvane/Zorbelle/config/user.ini")), 0600);

  // A file left readable by others becomes private with the next write.
  writeText("[S]\r\nk = old\r\n\r\n");
  ASSERT_EQ(::chmod(file().c_str(), 0644), 0);
  IniFile existing;
  ASSERT_TRUE(existing.Open(folder(), "user.ini"));
  ASSERT_TRUE(existing.SetValue("S", "k", "new"));
  EXPECT_EQ(modeOf(file()), 0600);
}

TEST_F(IniFileTest, LineBreaksAreRefusedAndChangeNothing) {
  IniFile ini;
  ini.Open(folder(), "user.ini");
  ASSERT_TRUE(ini.SetValue("S", "k", "v"));
  const std::string before = readString(file());
  // A break in the value, the key or the section name would be written as a line of its own; this
  // value would read back as a section "Injected".
  EXPECT_FALSE(ini.SetValue("S", "k", "v\n[Injected]"));
  EXPECT_FALSE(ini.SetValue("S", "k\r\nx", "v"));
  EXPECT_FALSE(ini.SetValue("S]\n[T", "k", "v"));
  EXPECT_EQ(readString(file()), before);
  EXPECT_EQ(valueOf(ini, "S", "k"), "v");
}

TEST_F(IniFileTest, AWriteFailingMidwayKeepsTheOldFileAndValues) {
  writeText("[S]\r\nk = old\r\n\r\n");
  IniFile ini;
  ASSERT_TRUE(ini.Open(folder(), "user.ini"));
  // A file-size limit fails the write part way, whatever the user's rights.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write fail with an error instead.
  const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  // The new text needs 213 bytes, so it is cut after 16. Only the soft limit is lowered, as an
  // ordinary process may raise that one again.
  limited.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const bool written = ini.SetValue("S", "k", std::string(200, 'n'));
  // Limit and signal handling belong to the whole process, so both are restored before any check
  // can leave the test.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previousHandler);
  EXPECT_FALSE(written);
  // The old text is 16 bytes too, so a rewrite in place could leave a file of the same length;
  // only comparing the content tells them apart.
  EXPECT_EQ(readString(file()), "[S]\r\nk = old\r\n\r\n");
  EXPECT_EQ(valueOf(ini, "S", "k"), "old");
}

TEST_F(IniFileTest, AnOverLongFileIsUnreadable) {
  // The entry in front takes 10 bytes, which puts the file 10 bytes over the bound.
  writeText("[S]\nk = v\n" + std::string(IniFile::kMaxFileBytes, '#'));
  IniFile ini;
  EXPECT_FALSE(ini.Open(folder(), "user.ini"));
  EXPECT_TRUE(log_.contains("larger than 1048576 bytes", 1));
  // The file is refused as a whole: even the well-formed entry at its start is not kept.
  EXPECT_EQ(valueOf(ini, "S", "k"), "<none>");
}

// What the sharing application stored must survive a file this program could not read.
TEST_F(IniFileTest, AFileThatCouldNotBeReadIsNeverOverwritten) {
  const std::string oversized = "[Keep]\nk = v\n" + std::string(IniFile::kMaxFileBytes, '#');
  {
    writeText(oversized);
    IniFile ini;
    EXPECT_FALSE(ini.Open(folder(), "user.ini"));
    // Drops what Open logged, so the message checked next comes from SetValue.
    log_.clear();
    EXPECT_FALSE(ini.SetValue("ExitMode", "bAsk", "false"));
    EXPECT_TRUE(log_.contains("could not be read", 1));
    EXPECT_EQ(readString(file()), oversized);
    // A refused value does not stay in memory either.
    EXPECT_EQ(valueOf(ini, "ExitMode", "bAsk"), "<none>");
  }
  {
    // A folder in the file's place opens but cannot be read, whoever runs the test.
    ASSERT_TRUE(pathRemoveFile(file()));
    ASSERT_TRUE(pathFileMkdir(file()));
    IniFile ini;
    EXPECT_FALSE(ini.Open(folder(), "user.ini"));
    EXPECT_FALSE(ini.SetValue("ExitMode", "bAsk", "false"));
    EXPECT_TRUE(pathIsDir(file()));
  }
  {
    // Once the file reads again, writing works again.
    IniFile ini;
    // The folder has to go first, since writeText cannot create a file where a folder stands.
    ASSERT_EQ(rmdir(file().c_str()), 0);
    writeText("[Keep]\r\nk = v\r\n\r\n");
    ASSERT_TRUE(ini.Open(folder(), "user.ini"));
    EXPECT_TRUE(ini.SetValue("ExitMode", "bAsk", "false"));
    IniFile again;
    ASSERT_TRUE(again.Open(folder(), "user.ini"));
    // The rewrite that added ExitMode carried the section it did not touch along.
    EXPECT_EQ(valueOf(again, "Keep", "k"), "v");
  }
}

TEST_F(IniFileTest, UserConfigWritesFailOnAnUnreadableFile) {
  const std::string oversized = "[Keep]\nk = v\n" + std::string(IniFile::kMaxFileBytes, '#');
  writeText(oversized);
  OpenUserConfig(folder());
  // The failed open shows here: the setters report false instead of starting a new file.
  EXPECT_FALSE(SetUserConfigBool("ExitMode", "bExit", true));
  EXPECT_FALSE(SetUserConfigString("LogExportDir", "Path", "/tmp"));
  // The open configuration is shared by the process and not owned by the fixture, so it must not
  // stay open for the next test.
  CloseUserConfig();
  EXPECT_EQ(readString(file()), oversized);
}

// The written order is the sharing application's hash order. h = h * 131 + byte (signed),
// unsigned 32-bit; bucket = (h & 0x7fffffff) % 100; within a bucket the newest entry first.
//   sections: "d" = 100 -> 0, "Language" = 478538200 -> 0 (added first, so after "d"),
//             "ExitMode" = 168688549 -> 49, "LogExportDir" = 2879865305 -> 57 (overflows a signed
//             32-bit h), "SharingScreen" = 1907365784 -> 84
//   [d]: "é" = C3 A9 as signed bytes -61, -87: -61 * 131 - 87 = -8078 = 4294959218 -> 70
//   [Language]: "Auto" = 148149059 -> 59, "strWebLanguage" = 1256331067 -> 67
//   [ExitMode]: "bExit" = 3248379952 -> 4, "bAsk" = 221443555 -> 55
//   [SharingScreen]: "ShareMethod" = 4274698280 -> 32, "bNoFrameMode" = 2214597289 -> 41
TEST_F(IniFileTest, TheWrittenFileEqualsTheGoldenText) {
  IniFile ini;
  ini.Open(folder(), "user.ini");
  // The order of these calls differs from the written one: Language comes first here but after "d"
  // in the file, and "strWebLanguage" is added before "Auto" but written after it. Writing in
  // insertion order would fail.
  ASSERT_TRUE(ini.SetValue("Language", "strWebLanguage", "Chinese_S"));
  ASSERT_TRUE(ini.SetValue("Language", "Auto", "0"));
  ASSERT_TRUE(ini.SetValue("SharingScreen", "bNoFrameMode", "true"));
  ASSERT_TRUE(ini.SetValue("SharingScreen", "ShareMethod", "1"));
  ASSERT_TRUE(ini.SetValue("ExitMode", "bAsk", "true"));
  ASSERT_TRUE(ini.SetValue("ExitMode", "bExit", "false"));
  ASSERT_TRUE(ini.SetValue("LogExportDir", "Path", "/home/u/[logs]"));
  ASSERT_TRUE(ini.SetValue("d", "\xc3\xa9", "x"));
  EXPECT_EQ(readString(file()), readString(ZRB_UI_TEST_DATA "/user_ini_golden.ini"));
}

TEST_F(IniFileTest, UserConfigFunctionsAnswerDefaultsWhenClosed) {
  // With nothing open the answer is true, the same as for a missing key.
  EXPECT_TRUE(GetUserConfigBool("ExitMode", "bExit"));
  EXPECT_FALSE(SetUserConfigString("ExitMode", "bExit", "false"));
  OpenUserConfig(folder());
  EXPECT_TRUE(GetUserConfigBool("ExitMode", "bExit")) << "missing key";
  ASSERT_TRUE(SetUserConfigBool("ExitMode", "bExit", false));
  EXPECT_FALSE(GetUserConfigBool("ExitMode", "bExit"));
  ASSERT_TRUE(SetUserConfigString("ExitMode", "bAsk", "True"));
  // A key that is present with any other text reads as false, unlike a missing key, which reads as
  // true.
  EXPECT_FALSE(GetUserConfigBool("ExitMode", "bAsk")) << "only exactly \"true\" is true";
  std::string value;
  EXPECT_TRUE(GetUserConfigString("ExitMode", "bAsk", value));
  EXPECT_EQ(value, "True");
  CloseUserConfig();
  // The stored "false" is out of reach after closing, so the default answers again.
  EXPECT_TRUE(GetUserConfigBool("ExitMode", "bExit"));
  EXPECT_FALSE(SetUserConfigString("ExitMode", "bExit", "false"));
  EXPECT_FALSE(GetUserConfigString("ExitMode", "bAsk", value));
}

}  // namespace
