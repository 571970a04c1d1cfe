// The config.ini store: defaults and their write-back, value forms, exact names, the single load,
// the byte-order mark and the replace-by-rename save. Each test uses its own store over a config.ini
// under a temporary HOME; getConfigStore() is the same kind of object, shared by the process.
#include "foundation/config_store.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/app_folders.h"
#include "foundation/files.h"
#include "support/scoped_home.h"

namespace {

using testing_support::ScopedHome;

// prefix followed by the number. (Built by append: "literal" + std::string trips a false -Wrestrict
// of g++ 12 at -O3.)
std::string numbered(const char* prefix, std::size_t number) {
  std::string name(prefix);
  name.append(std::to_string(number));
  return name;
}

class Config : public ::testing::Test {
 protected:
  // home_ is already constructed when this body runs, so clearing the root makes the default
  // resolve under the temporary HOME. That default ends in a slash, so "config" is appended
  // directly.
  Config() {
    setAppRootPath("");
    folder_ = getAppRootPath() + "config";
    file_ = folder_ + "/config.ini";
  }
  ~Config() override { setAppRootPath(""); }

  // Replaces the whole file. A failed ASSERT here leaves only this helper, not the calling test.
  void writeIni(const std::string& content) {
    ASSERT_TRUE(pathFileMkdir(folder_));
    ASSERT_TRUE(writeFile(file_, content.data(), static_cast<int>(content.size())));
  }
  std::string ini() const { return readString(file_); }

  // Names in the config folder other than config.ini: left-over temporary files.
  std::vector<std::string> strayFiles() const {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list.
    if (DIR* listing = ::opendir(folder_.c_str())) {
      while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name != "config.ini") names.push_back(name);
      }
      ::closedir(listing);
    }
    return names;
  }

  ScopedHome home_;
  std::string folder_;
  std::string file_;
};

TEST_F(Config, ReadingWithoutWriteBackCreatesNoFile) {
  ConfigStore store;
  EXPECT_EQ(store.getConfigLong("log", "port", 514, false), 514);
  EXPECT_EQ(store.getConfigString("log", "server", "", false), "");
  EXPECT_FALSE(store.getConfigBool("debug", "romupgrade", false, false));
  // Loading makes the config folder, but without write-back no file.
  EXPECT_TRUE(pathIsDir(folder_));
  EXPECT_FALSE(pathFileExist(file_));
}

TEST_F(Config, DefaultsAreWrittenBackWhenAsked) {
  ConfigStore store;
  EXPECT_FALSE(store.getConfigBool("debug", "romupgrade", false, true));
  // SimpleIni's layout: the section line, then "key = value".
  EXPECT_EQ(ini(), "[debug]\nromupgrade = false\n");
  struct stat info {};
  ASSERT_EQ(::stat(file_.c_str(), &info), 0);
  // The saved file is readable and writable by its owner only.
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  EXPECT_EQ(store.getConfigLong("log", "port", 514, true), 514);
  EXPECT_EQ(store.getConfigString("debug", "protocol", "1.0.0.2", true), "1.0.0.2");
  // "protocol" joins the existing [debug] section although it was written after "port"; a new
  // section is set off by two blank lines.
  EXPECT_EQ(ini(), "[debug]\nromupgrade = false\nprotocol = 1.0.0.2\n\n\n[log]\nport = 514\n");
  // Written defaults are values from now on.
  EXPECT_EQ(store.getConfigLong("log", "port", 1, false), 514);
  EXPECT_TRUE(strayFiles().empty());
}

TEST_F(Config, BooleanForms) {
  struct Case {
    const char* value;
    int meaning;  // 1 true, 0 false, -1 not a boolean
  };
  const Case cases[] = {
      {"1", 1},  {"true", 1},  {"T", 1},    {"yes", 1}, {"Y", 1},   {"On", 1},     {"oN", 1},  {"0", 0},
      {"f", 0},  {"FALSE", 0}, {"no", 0},   {"N", 0},   {"off", 0}, {"OF", 0},     {"o", -1},  {"maybe", -1},
      {"2", -1}, {"-1", -1},   {"ox", -1},
  };
  std::string content = "[b]\n";
  // Each value gets a key numbered by its place in the table, "k0" for "1", "k1" for "true" and so
  // on.
  for (std::size_t i = 0; i < std::size(cases); ++i) content += numbered("k", i) + " = " + cases[i].value + "\n";
  writeIni(content);
  ConfigStore store;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string key = numbered("k", i);
    const Case& c = cases[i];
    if (c.meaning >= 0) {
      // The default passed is the opposite of the expected answer, so the answer can only come
      // from the file: "1" is asked for with default false. Write-back is on, yet a valid value
      // must stay as typed.
      EXPECT_EQ(store.getConfigBool("b", key, c.meaning == 0, true), c.meaning == 1) << c.value;
    } else {
      // Both defaults are tried, since one alone could agree with a wrong reading by chance.
      EXPECT_TRUE(store.getConfigBool("b", key, true, false)) << c.value;
      EXPECT_FALSE(store.getConfigBool("b", key, false, false)) << c.value;
    }
  }
  // Only values that are not booleans were replaced, and only when writing back was asked for.
  EXPECT_EQ(ini(), content);
  EXPECT_TRUE(store.getConfigBool("b", "k15", true, true));  // "maybe"
  EXPECT_NE(ini().find("k15 = true\n"), std::string::npos);
  // The opposite default no longer matters, because "true" has replaced "maybe".
  EXPECT_TRUE(store.getConfigBool("b", "k15", false, false));
}

TEST_F(Config, NumberForms) {
  struct Case {
    const char* value;
    long expected;  // 99 is the default
  };
  // A 1 followed by 63 zeros, far beyond what a long can hold, so the default must be returned.
  std::string tooLong(64, '0');  // 64 characters
  tooLong[0] = '1';
  // The number must fill the whole value: "12abc", "1.5" and "0x1g" give the default instead of
  // their leading digits. A sign and a hexadecimal prefix in either case are accepted, but "0x"
  // alone is not a number.
  const Case cases[] = {
      {"0x20", 32}, {"0X1f", 31},   {"-5", -5},     {"+7", 7},   {"12abc", 99}, {"0x", 99},
      {"abc", 99},  {"1.5", 99},    {"0x1g", 99},   {"007", 7},  {"", 99},
  };
  std::string content = "[n]\nlong = " + tooLong + "\n";
  for (std::size_t i = 0; i < std::size(cases); ++i) content += numbered("k", i) + " = " + cases[i].value + "\n";
  writeIni(content);
  ConfigStore store;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Present values are never written, parseable or not; the empty one counts as missing.
    EXPECT_EQ(store.getConfigLong("n", numbered("k", i), 99, std::string(cases[i].value) != ""),
              cases[i].expected)
        << cases[i].value;
  }
  EXPECT_EQ(store.getConfigLong("n", "long", 99, true), 99);
  // The texts stay as typed: "0X1f" is not rewritten as 31, nor "12abc" replaced by the default.
  // This differs from booleans, where an unreadable value is replaced when write-back is asked
  // for.
  const std::string after = ini();
  EXPECT_NE(after.find("long = " + tooLong + "\n"), std::string::npos);
  EXPECT_NE(after.find("k1 = 0X1f\n"), std::string::npos);
  EXPECT_NE(after.find("k4 = 12abc\n"), std::string::npos);
}

TEST_F(Config, EmptyValuesCountAsMissing) {
  writeIni("[log]\nserver =\nport =\n");
  ConfigStore store;
  EXPECT_EQ(store.getConfigString("log", "server", "none", false), "none");
  EXPECT_EQ(store.getConfigLong("log", "port", 514, false), 514);
  EXPECT_EQ(store.getConfigString("log", "server", "10.1.2.3", true), "10.1.2.3");
  // Saving writes the whole store, so the untouched empty "port" is kept, now in the "key = value"
  // layout with a space after the sign.
  EXPECT_EQ(ini(), "[log]\nserver = 10.1.2.3\nport = \n");
}

TEST_F(Config, NamesAreCaseSensitive) {
  writeIni("[Debug]\nRomUpgrade = true\n");
  ConfigStore store;
  EXPECT_FALSE(store.getConfigBool("debug", "romupgrade", false, false));
  EXPECT_FALSE(store.getConfigBool("Debug", "romupgrade", false, false));
  EXPECT_TRUE(store.getConfigBool("Debug", "RomUpgrade", false, false));
  // Names that differ only in case are different names, so this adds a second section and leaves
  // the first as it was.
  store.setConfigLong("debug", "romupgrade", 0);
  EXPECT_EQ(ini(), "[Debug]\nRomUpgrade = true\n\n\n[debug]\nromupgrade = 0\n");
}

TEST_F(Config, SetReplacesAndSaves) {
  writeIni("; kept comment\n[diagnose]\nautoupload = 0\nallowupload = 1\n");
  ConfigStore store;
  store.setConfigLong("diagnose", "autoupload", 1);
  EXPECT_EQ(store.getConfigLong("diagnose", "autoupload", -1, false), 1);
  // The comment at the top survives the rewrite, but is now set off from the section by two blank
  // lines.
  EXPECT_EQ(ini(), "; kept comment\n\n\n[diagnose]\nautoupload = 1\nallowupload = 1\n");
  // One below the smallest 32-bit integer, so cutting the value to 32 bits would show.
  store.setConfigLong("diagnose", "autoupload", -2147483649L);
  EXPECT_NE(ini().find("autoupload = -2147483649\n"), std::string::npos);
  EXPECT_TRUE(strayFiles().empty());
}

TEST_F(Config, LoadedOnceAndOverwrittenByTheNextWrite) {
  writeIni("[log]\nport = 600\n");
  ConfigStore store;
  EXPECT_EQ(store.getConfigLong("log", "port", 514, false), 600);
  writeIni("[log]\nport = 700\nserver = 10.0.0.9\n");  // another program edits the file
  // The store keeps what it loaded first; the edit on disk stays unseen.
  EXPECT_EQ(store.getConfigLong("log", "port", 514, false), 600);
  EXPECT_EQ(store.getConfigString("log", "server", "", false), "");
  store.setConfigLong("debug", "dl_max_speed", 5);
  // The save writes everything held in memory, so the other program's port 700 and its server are
  // lost.
  EXPECT_EQ(ini(), "[log]\nport = 600\n\n\n[debug]\ndl_max_speed = 5\n");
}

TEST_F(Config, ByteOrderMarkIsReadButNeverWritten) {
  writeIni("\xEF\xBB\xBF[log]\nserver = 192.168.1.20\n");
  ConfigStore store;
  EXPECT_EQ(store.getConfigString("log", "server", "", false), "192.168.1.20");
  store.setConfigLong("log", "port", 1514);
  EXPECT_EQ(ini(), "[log]\nserver = 192.168.1.20\nport = 1514\n");
}

// The mark's bytes anywhere but at the file's very start are part of a name or a value: what a
// load reads, a rewrite and the next load read too, key for key.
TEST_F(Config, AByteOrderMarkPastTheStartSurvivesARewrite) {
  const std::string mark = "\xEF\xBB\xBF";
  struct Entry {
    std::string section, key, value;  // value "" : the key must not be there
  };
  struct Case {
    const char* what;
    std::string file;
    std::vector<Entry> entries;
  };
  // Only a single mark at the very start is dropped. With two, the second belongs to the first
  // key's name. A mark before "[s]" stops that line from opening a section, so "b" stays in the
  // nameless section; with "=1" after it, the same text is a key.
  const Case cases[] = {
      {"after a line end, before a key", "\r" + mark + "a=1", {{"", mark + "a", "1"}, {"", "a", ""}}},
      {"two at the start", mark + mark + "a=1\n", {{"", mark + "a", "1"}, {"", "a", ""}}},
      {"at the very start", mark + "a=1\n[s]\nb=2\n", {{"", "a", "1"}, {"s", "b", "2"}}},
      {"in a value", "[s]\nv=x" + mark + "y\nw=" + mark + "\n", {{"s", "v", "x" + mark + "y"}, {"s", "w", mark}}},
      {"before a section line", "a=1\n" + mark + "[s]\nb=2\n", {{"", "a", "1"}, {"", "b", "2"}, {"s", "b", ""}}},
      {"before a key that reads as a section line without it",
       "\n" + mark + "[s]=1\nb=2\n",
       {{"", mark + "[s]", "1"}, {"", "b", "2"}, {"s", "b", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeIni(c.file);
    ConfigStore loaded;
    for (const Entry& entry : c.entries) {
      EXPECT_EQ(loaded.getConfigString(entry.section, entry.key, "", false), entry.value) << entry.key;
    }
    // Any change saves the whole store, which writes the entries just read back to disk.
    loaded.setConfigLong("debug", "dl_max_speed", 5);
    // Also matters for a key whose own name starts with the mark: were it the first thing in the
    // file, the next load would drop its mark and the key would change its name.
    EXPECT_NE(ini().rfind(mark, 0), 0u) << "written without a mark";

    // A new store is needed because the first one does not read the file again.
    ConfigStore reloaded;
    for (const Entry& entry : c.entries) {
      EXPECT_EQ(reloaded.getConfigString(entry.section, entry.key, "", false), entry.value) << entry.key;
    }
    EXPECT_EQ(reloaded.getConfigLong("debug", "dl_max_speed", -1, false), 5);
  }
}

TEST_F(Config, FailedSaveKeepsTheValueInMemory) {
  // A folder named config.ini: it reads as no file and cannot be replaced by a file.
  ASSERT_TRUE(pathFileMkdir(file_));
  ConfigStore store;
  store.setConfigLong("diagnose", "autoupload", 1);
  // The failed save is not reported to the caller, and the new value stays usable in this store.
  EXPECT_EQ(store.getConfigLong("diagnose", "autoupload", -1, false), 1);
  EXPECT_TRUE(pathIsDir(file_));
  // The temporary file of the failed replacement must be gone as well.
  EXPECT_TRUE(strayFiles().empty());
}

TEST_F(Config, OversizedFileReadsAsEmpty) {
  std::string content = "[a]\nk = 1\n";
  // One comment line of 1024 * 1024 characters plus its ends takes the file just over 1 MiB. "k =
  // 1" near the top is valid, so getting the default 5 shows that the whole file is ignored, not
  // cut short.
  content.append("; ").append(1024 * 1024, 'x').append("\n");
  writeIni(content);
  ConfigStore store;
  EXPECT_EQ(store.getConfigLong("a", "k", 5, false), 5);
}

TEST_F(Config, ConcurrentWritersAllLand) {
  ConfigStore store;
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    // Four threads write 20 keys each to sections of their own, and each call saves the file. If
    // two saves mixed or an older state landed last, some of the 80 values would be missing.
    writers.emplace_back([&store, t] {
      for (int i = 0; i < 20; ++i) store.setConfigLong(numbered("t", t), numbered("k", i), i);
    });
  }
  // All writers must be done before the file is read again.
  for (auto& writer : writers) writer.join();
  // Reads from disk, so the check covers the saved file and not just the shared memory.
  ConfigStore reread;
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(reread.getConfigLong(numbered("t", t), numbered("k", i), -1, false), i);
    }
  }
  EXPECT_TRUE(strayFiles().empty());
}

TEST_F(Config, ProcessWideStore) {
  writeIni("[log]\nport = 600\n");
  // The shared store loads only once in the process, so the file must be written before its first
  // use. A test in the same process that used it earlier would leave other values here.
  ConfigStore& store = getConfigStore();
  EXPECT_EQ(&store, &getConfigStore());
  EXPECT_EQ(store.getConfigLong("log", "port", 514, false), 600);
}

}  // namespace
