// zrb-resgen run as the build runs it, on temporary folders.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/scoped_home.h"

// Starts the zrb-resgen program as a child process on folders made for the test, and judges it by
// its exit code, its error text and the source file it writes. The fixture lays out input files,
// passes the program a folder, an output path and a table name, then waits for it and collects the
// result. Input, output and captured errors share one home, so a second run within a test sees
// what the first one left unless the test removes it. The generated source is only searched or
// compared as text here, not compiled.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

struct ToolRun {
  // Stays -1 when the program could not be started or had to be killed at the deadline. A finished
  // child cannot give -1, so these cases match neither 0 nor 1.
  int exitCode = -1;
  std::string errors;  // what it wrote to standard error
};

std::string readText(const fs::path& path) {
  // A file that cannot be opened reads as an empty string, so the tests check the exit code before
  // they rely on the text.
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void writeText(const fs::path& path, const std::string& text) {
  // Lets a test name a file such as lang/english.ini without making lang first.
  fs::create_directories(path.parent_path());
  // The stream is a temporary, closed at the end of this statement, so the program started later
  // sees the whole file.
  std::ofstream(path, std::ios::binary) << text;
}

class ResgenTest : public ::testing::Test {
 protected:
  // The last part of this path shows up in the fault cases, which look for texts such as res/a.png
  // in the errors.
  fs::path folder() const { return fs::path(home_.path("res")); }
  fs::path output() const { return fs::path(home_.path("out/table.cpp")); }

  void addFile(const std::string& relative, const std::string& bytes = "x") {
    writeText(folder() / relative, bytes);
  }

  ToolRun run(const std::vector<std::string>& args) {
    // Lies beside res, not inside it, so that the tool does not meet it as one more input file.
    const std::string errorsPath = home_.path("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC matters when a test runs the tool more than once: a shorter error text would
    // otherwise keep the tail of the earlier one.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorsPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Owns the characters that argv points to. It is filled completely before the pointers are
    // taken, because growing the vector could move the strings.
    std::vector<std::string> words{ZRB_RESGEN_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Reports failure through its return value, not through errno. The path is used as it stands,
    // without a search through PATH.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ToolRun result;
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << argv[0];
      return result;
    }
    // A generous bound turns a hang into a failure.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    // WNOHANG makes waitpid give 0 while the child still runs, which lets the loop look at the
    // deadline between polls.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      // After the kill the child is waited for without WNOHANG, so it is reaped and no longer
      // writes files when the test goes on.
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "zrb-resgen did not end";
        return result;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Death by a signal is reported as 128 plus its number, as shells do: signal 11 gives 139. A
    // crash therefore cannot pass for the exit code 1 that the fault tests expect.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.errors = readText(errorsPath);
    return result;
  }

  // The third argument becomes the name of the function in the generated source, which is why a
  // test looks for "table()" there.
  ToolRun runOnFolder() { return run({folder().string(), output().string(), "table"}); }

 private:
  testing_support::ScopedHome home_;
};

TEST_F(ResgenTest, WritesEveryNameOfAFitFolder) {
  addFile("Settings/settings.xml");
  addFile("progress_bar_bg#DPI_100.9.png");
  addFile("lang/english.ini");
  addFile("icon.png");
  // english.ini gets its only name from this list, as the extension rule names no INI file.
  // icon.png ends up with two entries, #104 from here and IDB_PNG_ICON from the rule.
  writeText(folder() / "resources.list", "lang/english.ini IDR_INI_ENGLISH INI\nicon.png #104 PNG\n");

  const ToolRun result = runOnFolder();
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  const std::string source = readText(output());
  EXPECT_THAT(source, AllOf(HasSubstr("{\"IDR_XML_SETTINGS_SETTINGS\", \"XML\""),
                            HasSubstr("{\"IDB_PNG_PROGRESS_BAR_BG#DPI_100\", \"PNG\""),
                            HasSubstr("{\"IDR_INI_ENGLISH\", \"INI\""),
                            HasSubstr("{\"#104\", \"PNG\""), HasSubstr("{\"IDB_PNG_ICON\", \"PNG\""),
                            HasSubstr("const platform::resources::Table& table()")));
  // The list is no resource, and where the folder lies is not written down.
  EXPECT_THAT(source, AllOf(Not(HasSubstr("resources.list")), Not(HasSubstr(folder().string()))));
}

TEST_F(ResgenTest, TheSameFilesGiveTheSameSource) {
  // Each file holds its own name, so data attached to the wrong entry would change the output as
  // well.
  for (const char* name : {"b.png", "a/c.xml", "a.gif", "z.svg"}) addFile(name, name);
  ASSERT_EQ(runOnFolder().exitCode, 0);
  const std::string first = readText(output());

  // The same files made again in another order, with other times.
  fs::remove_all(folder());
  // Creation order is reversed to show that the output does not hang on the order in which a
  // folder is listed.
  for (const char* name : {"z.svg", "a.gif", "a/c.xml", "b.png"}) addFile(name, name);
  ASSERT_EQ(runOnFolder().exitCode, 0);
  EXPECT_EQ(readText(output()), first);
}

TEST_F(ResgenTest, AnEmptyFolderGivesAnEmptyTable) {
  fs::create_directories(folder());
  const ToolRun result = runOnFolder();
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  // C++ has no arrays of length zero, so an empty table is a null pointer with count 0.
  EXPECT_THAT(readText(output()), HasSubstr("Table table{nullptr, 0}"));
}

struct FaultCase {
  const char* what;
  std::vector<std::string> files;
  std::string list;                     // resources.list; none when empty
  std::vector<std::string> mentioned;   // each appears in the errors
};

TEST_F(ResgenTest, EachFaultFailsNamingItsFiles) {
  // A blank line in the list is skipped but counted: missing.ini stands on the second line and is
  // reported as resources.list:2:. Pairs such as Logo.png and logo.png need a file system that
  // tells case apart.
  const FaultCase cases[] = {
      {"nine-patch and plain picture of one name", {"a.png", "a.9.png"}, "",
       {"res/a.png as IDB_PNG_A PNG", "res/a.9.png as IDB_PNG_A PNG"}},
      {"names that differ in case only", {"Logo.png", "logo.png"}, "",
       {"res/Logo.png", "res/logo.png", "IDB_PNG_LOGO PNG"}},
      {"a list entry taking a rule's name", {"a.png", "b.ini"}, "b.ini idb_png_a png\n",
       {"res/a.png as IDB_PNG_A PNG", "res/b.ini as idb_png_a png"}},
      {"unknown extension", {"notes.txt"}, "", {"res/notes.txt", "nothing names it"}},
      {"empty base", {"lang/.c.9.png"}, "", {"res/lang/.c.9.png", "nothing names it"}},
      {"a blank", {"bad name.png"}, "", {"res/bad name.png", "[A-Za-z0-9_./#-]"}},
      {"a dollar", {"a$b.xml"}, "", {"res/a$b.xml"}},
      {"a non-ASCII letter", {"caf\xC3\xA9.png"}, "", {"res/caf\xC3\xA9.png"}},
      {"a list line of two fields", {"a.ini"}, "a.ini IDR_INI_A\n", {"resources.list:1:", "res/a.ini"}},
      {"a list line naming no file", {"a.png"}, "\nmissing.ini IDR_INI_X INI\n",
       {"resources.list:2:", "res/missing.ini"}},
      {"a list name outside the characters", {"a.ini"}, "a.ini IDR\"INI INI\n", {"resources.list:1:"}},
      {"every fault at once", {"one.txt", "two.txt", "x.gif", "x.9.png", "X.GIF"}, "",
       {"res/one.txt", "res/two.txt", "res/x.gif", "res/X.GIF"}},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one fixture, so files and output of the case before must go, or they would
    // add faults of their own.
    fs::remove_all(folder());
    fs::remove(output());
    fs::create_directories(folder());
    for (const std::string& file : c.files) addFile(file);
    if (!c.list.empty()) writeText(folder() / "resources.list", c.list);

    const ToolRun result = runOnFolder();
    EXPECT_EQ(result.exitCode, 1);
    for (const std::string& text : c.mentioned) EXPECT_THAT(result.errors, HasSubstr(text));
    EXPECT_FALSE(fs::exists(output()));
  }
}

TEST_F(ResgenTest, AFolderLinkIsAFault) {
  addFile("a.png");
  fs::create_directories(fs::path(folder()).parent_path() / "elsewhere");
  // A relative link target is resolved from the folder that holds the link, so this reaches
  // elsewhere beside res. The target exists, which leaves the link itself as the fault.
  fs::create_directory_symlink("../elsewhere", folder() / "linked");
  const ToolRun result = runOnFolder();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.errors, HasSubstr("res/linked"));
}

TEST_F(ResgenTest, AFailedRunLeavesTheEarlierSource) {
  addFile("a.png");
  ASSERT_EQ(runOnFolder().exitCode, 0);
  const std::string earlier = readText(output());

  // Clashes with a.png, since both give IDB_PNG_A, and turns the fit folder into a faulty one.
  addFile("a.9.png");
  EXPECT_EQ(runOnFolder().exitCode, 1);
  EXPECT_EQ(readText(output()), earlier);
}

TEST_F(ResgenTest, RefusesBadArguments) {
  addFile("a.png");
  // The last two calls differ from a good one only in the table name: one has hyphens, the other
  // starts with a digit, and neither is a C++ identifier.
  const std::vector<std::vector<std::string>> calls = {
      {},
      {folder().string()},
      {(folder() / "missing").string(), output().string()},
      {folder().string(), output().string(), "not-a-name"},
      {folder().string(), output().string(), "9lives"},
  };
  for (const auto& args : calls) {
    const ToolRun result = run(args);
    EXPECT_EQ(result.exitCode, 1) << ::testing::PrintToString(args);
    EXPECT_THAT(result.errors, HasSubstr("zrb-resgen: "));
    EXPECT_FALSE(fs::exists(output()));
  }
}

}  // namespace
