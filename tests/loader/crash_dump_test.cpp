#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/app_folders.h"
#include "foundation/files.h"
#include "foundation/paths.h"
#include "loader/crash_dumps.h"
#include "platform/crash.h"
#include "support/scoped_home.h"

namespace {

// A threadsafe death test runs the whole test again in a fresh child process up to the statement.
// The child must then keep the parent's temporary home (inherited through the environment) rather
// than make its own: the parent leaves this mark for it.
constexpr const char* kChildMark = "ZRB_CRASH_TEST_PARENT_HOME";

// Sets an environment variable for the lifetime of the object (inherited by death test children).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) saved_ = old;
    ::setenv(name, value.c_str(), 1);
    ::tzset();
  }
  ~ScopedEnv() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
    ::tzset();
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// AddressSanitizer catches SIGSEGV, SIGBUS and SIGFPE itself; chained after ours, it would end the
// child with exit status 1 instead of the signal. Its handlers stay out of the children started
// while this object lives.
std::optional<ScopedEnv> withoutSanitizerFaultHandlers() {
  const char* old = ::getenv("ASAN_OPTIONS");
  std::string options = old != nullptr && *old != '\0' ? std::string(old) + ":" : std::string();
  return std::optional<ScopedEnv>(std::in_place, "ASAN_OPTIONS",
                                  options + "handle_segv=0:handle_sigbus=0:handle_sigfpe=0");
}

// A real invalid write (not a raised signal): the page exists but may not be touched.
void writeToProtectedPage() {
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int*>(page) = 1;
}

// An exception that nobody catches; on another thread, because the death test catches exceptions
// thrown by its statement.
void throwUncaught() {
  std::thread([] { throw std::runtime_error("widget exploded"); }).join();
}

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

unsigned permissions(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

std::string localDumpName(std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  char name[300];
  const platform::crash::LocalTime time{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                        local.tm_hour,        local.tm_min,     local.tm_sec};
  return formatDumpName(getCurrentExeName().c_str(), time, name, sizeof(name)) ? name : "";
}

class CrashDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (::getenv(kChildMark) != nullptr) return;
    home_.emplace();
    mark_.emplace(kChildMark, home_->root());
    // A half-hour offset with no daylight saving: the dump's name must carry it.
    timeZone_.emplace("TZ", "<+0530>-5:30");
  }

  void TearDown() override {
    removeCrashHandler();
    timeZone_.reset();
    mark_.reset();
    home_.reset();
  }

  static std::string logFolder() { return pathJoin(getAppRootPath(), "log"); }

  // The only file in the log folder; fails the test when there is not exactly one.
  static std::string onlyDump() {
    const std::vector<std::string> files = filesIn(logFolder());
    EXPECT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
    return files.size() == 1 ? files[0] : std::string();
  }

  // Checks the dump's name against its pattern and the local time around the crash.
  static void expectDumpName(const std::string& name, std::time_t before, std::time_t after) {
    const std::string exe = getCurrentExeName();
    ASSERT_EQ(name.compare(0, exe.size() + 1, exe + "-"), 0) << name;
    EXPECT_THAT(name.substr(exe.size()), ::testing::MatchesRegex("-[0-9]{8}-[0-9]{6}[.]dmp"));
    EXPECT_LE(localDumpName(before), name);
    EXPECT_GE(localDumpName(after), name);
  }

  std::optional<testing_support::ScopedHome> home_;
  std::optional<ScopedEnv> mark_;
  std::optional<ScopedEnv> timeZone_;
};

TEST_F(CrashDumpTest, InvalidWriteLeavesOneNamedDumpAndDiesOfTheSignal) {
  const auto sanitizer = withoutSanitizerFaultHandlers();
  const std::time_t before = ::time(nullptr);
  EXPECT_EXIT(
      {
        installCrashHandler();
        writeToProtectedPage();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const std::time_t after = ::time(nullptr);

  const std::string name = onlyDump();
  expectDumpName(name, before, after);
  EXPECT_EQ(permissions(logFolder()), 0700u);
  EXPECT_EQ(permissions(pathJoin(logFolder(), name)), 0600u);
  const std::string report = readString(pathJoin(logFolder(), name));
  EXPECT_NE(report.find("signal: 11 SIGSEGV\n"), std::string::npos) << report;
  EXPECT_NE(report.find("address: 0x"), std::string::npos) << report;
  EXPECT_NE(report.find("backtrace:\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("exception:"), std::string::npos) << report;
}

TEST_F(CrashDumpTest, UncaughtExceptionLeavesOneDumpWithItsText) {
  const std::time_t before = ::time(nullptr);
  EXPECT_EXIT(
      {
        installCrashHandler();
        throwUncaught();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  const std::time_t after = ::time(nullptr);

  const std::string name = onlyDump();
  expectDumpName(name, before, after);
  const std::string report = readString(pathJoin(logFolder(), name));
  EXPECT_NE(report.find("signal: 6 SIGABRT\n"), std::string::npos) << report;
  EXPECT_NE(report.find("exception: uncaught exception of type std::runtime_error: widget exploded\n"),
            std::string::npos)
      << report;
}

TEST_F(CrashDumpTest, ReinstallingKeepsOneHandlerAndOneDump) {
  const auto sanitizer = withoutSanitizerFaultHandlers();
  EXPECT_EXIT(
      {
        installCrashHandler();
        installCrashHandler();
        writeToProtectedPage();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_NE(readString(pathJoin(logFolder(), onlyDump())).find("SIGSEGV"), std::string::npos);
}

TEST_F(CrashDumpTest, AfterRemovalACrashLeavesNoFile) {
  const auto sanitizer = withoutSanitizerFaultHandlers();
  EXPECT_EXIT(
      {
        installCrashHandler();
        removeCrashHandler();
        writeToProtectedPage();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_TRUE(pathIsDir(logFolder()));
  EXPECT_EQ(filesIn(logFolder()), std::vector<std::string>{});
}

TEST_F(CrashDumpTest, ADumpNeverReplacesAnEarlierOneOfTheSameSecond) {
  const auto sanitizer = withoutSanitizerFaultHandlers();
  // Earlier dumps under every name the crash can get within the next minute.
  ASSERT_TRUE(pathFileMkdir(logFolder()));
  const std::time_t start = ::time(nullptr);
  std::vector<std::string> earlier;
  for (int second = 0; second < 60; ++second) {
    earlier.push_back(localDumpName(start + second));
    ASSERT_TRUE(writeFile(pathJoin(logFolder(), earlier.back()), "earlier", 7));
  }
  EXPECT_EXIT(
      {
        installCrashHandler();
        writeToProtectedPage();
      },
      ::testing::KilledBySignal(SIGSEGV), "");

  // The death test's child runs this test's set-up again (a second later under load, it may add
  // earlier dumps of its own), so check the parent's files one by one rather than counting.
  for (const std::string& name : earlier) EXPECT_EQ(readString(pathJoin(logFolder(), name)), "earlier") << name;
  const std::vector<std::string> files = filesIn(logFolder());
  int reports = 0;
  for (const std::string& name : files) {
    const std::string content = readString(pathJoin(logFolder(), name));
    if (content == "earlier") continue;
    ++reports;
    EXPECT_NE(content.find("SIGSEGV"), std::string::npos) << name;
  }
  EXPECT_EQ(reports, 1);
}

struct NameCase {
  platform::crash::LocalTime time;
  const char* expected;
};

TEST(CrashDumpName, EveryFieldZeroPadded) {
  const NameCase cases[] = {
      {{2026, 3, 5, 7, 8, 9}, "Brellium.exe-20260305-070809.dmp"},
      {{2024, 12, 31, 23, 59, 59}, "Brellium.exe-20241231-235959.dmp"},
      {{2000, 1, 1, 0, 0, 0}, "Brellium.exe-20000101-000000.dmp"},
      {{999, 10, 10, 10, 10, 10}, "Brellium.exe-09991010-101010.dmp"},
      // "%.4d" gives a fifth digit rather than cutting the year.
      {{10000, 1, 2, 3, 4, 5}, "Brellium.exe-100000102-030405.dmp"},
  };
  for (const NameCase& c : cases) {
    char name[64];
    ASSERT_TRUE(formatDumpName("Brellium.exe", c.time, name, sizeof(name))) << c.expected;
    EXPECT_STREQ(name, c.expected);
  }
}

TEST(CrashDumpName, TooSmallABufferGivesAnEmptyName) {
  const platform::crash::LocalTime time{2026, 3, 5, 7, 8, 9};
  const std::string expected = "a.exe-20260305-070809.dmp";
  std::vector<char> name(expected.size() + 1, 'x');
  EXPECT_TRUE(formatDumpName("a.exe", time, name.data(), name.size()));
  EXPECT_EQ(std::string(name.data()), expected);
  EXPECT_FALSE(formatDumpName("a.exe", time, name.data(), expected.size()));
  EXPECT_STREQ(name.data(), "");
  EXPECT_FALSE(formatDumpName("a.exe", time, name.data(), 0));
}

TEST(CrashLocalTime, BreakDownAgreesWithTheCLibrary) {
  // Leap days of 2000 (divisible by 400) and 2024, the missing one of 2100, the epoch and a second
  // before it, a time past 2038.
  const std::int64_t instants[] = {0, -1, 951782399, 951868800, 1709164800, 1741158489, 4107456000, 4107542399,
                                   2500000000};
  const std::int64_t offsets[] = {0, 19800, -36000, 50400};
  for (std::int64_t utc : instants) {
    for (std::int64_t offset : offsets) {
      const std::time_t shifted = static_cast<std::time_t>(utc + offset);
      std::tm expected{};
      ASSERT_NE(::gmtime_r(&shifted, &expected), nullptr);
      const platform::crash::LocalTime got = platform::crash::breakDown(utc, offset);
      const std::string where = std::to_string(utc) + " " + std::to_string(offset);
      EXPECT_EQ(got.year, expected.tm_year + 1900) << where;
      EXPECT_EQ(got.month, expected.tm_mon + 1) << where;
      EXPECT_EQ(got.day, expected.tm_mday) << where;
      EXPECT_EQ(got.hour, expected.tm_hour) << where;
      EXPECT_EQ(got.minute, expected.tm_min) << where;
      EXPECT_EQ(got.second, expected.tm_sec) << where;
    }
  }
}

// The platform handler on its own, with a callback of the test's.
class CrashHandlerTest : public CrashDumpTest {
 protected:
  void SetUp() override {
    CrashDumpTest::SetUp();
    folder_ = pathJoin(getAppRootPath(), "reports");
    pathFileMkdir(folder_);
  }
  std::string folder_;
};

bool endsTheProcess(const char*, const char*, void*) { return true; }

bool passesOn(const char*, const char*, void*) { return false; }

struct SignalCase {
  int signo;
  const char* name;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class CrashSignalTest : public CrashHandlerTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(CrashSignalTest, IsNamedInTheReportAndEndsTheProcess) {
  const auto sanitizer = withoutSanitizerFaultHandlers();
  const int signo = GetParam().signo;
  EXPECT_EXIT(
      {
        auto handler = platform::crash::Handler::create(folder_, passesOn, nullptr);
        if (handler) ::raise(signo);
      },
      ::testing::KilledBySignal(signo), "");
  const std::vector<std::string> files = filesIn(folder_);
  ASSERT_EQ(files.size(), 1u);
  const std::string report = readString(pathJoin(folder_, files[0]));
  EXPECT_NE(report.find("signal: " + std::to_string(signo) + " " + GetParam().name + "\n"), std::string::npos)
      << report;
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashSignalTest,
                         ::testing::Values(SignalCase{SIGSEGV, "SIGSEGV"}, SignalCase{SIGBUS, "SIGBUS"},
                                           SignalCase{SIGFPE, "SIGFPE"}, SignalCase{SIGILL, "SIGILL"},
                                           SignalCase{SIGABRT, "SIGABRT"}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

TEST_F(CrashHandlerTest, ACallbackThatTakesTheCrashEndsTheProcessWithStatus1) {
  EXPECT_EXIT(
      {
        auto handler = platform::crash::Handler::create(folder_, endsTheProcess, nullptr);
        if (handler) std::abort();
      },
      ::testing::ExitedWithCode(1), "");
  const std::vector<std::string> files = filesIn(folder_);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(readString(pathJoin(folder_, files[0])).find("SIGABRT"), std::string::npos);
}

TEST_F(CrashHandlerTest, NoReportFileBeforeACrashAndASecondHandlerReplacesTheFirst) {
  auto first = platform::crash::Handler::create(folder_, passesOn, nullptr);
  ASSERT_TRUE(first);
  EXPECT_EQ(pathDirName(first->reportPath()), folder_);
  EXPECT_EQ(filesIn(folder_), std::vector<std::string>{}) << "made only by a crash";

  auto second = platform::crash::Handler::create(folder_, passesOn, nullptr);
  ASSERT_TRUE(second);
  EXPECT_NE(second->reportPath(), first->reportPath());
  first.reset();  // replaced already: leaves the second in place
  struct sigaction current {};
  ASSERT_EQ(::sigaction(SIGILL, nullptr, &current), 0);
  EXPECT_NE(current.sa_handler, SIG_DFL);

  second.reset();
  EXPECT_EQ(filesIn(folder_), std::vector<std::string>{});
  ASSERT_EQ(::sigaction(SIGILL, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_DFL);
}

// A crash that comes when the process has used up its descriptors still gets its report: one is
// held in reserve for it.
TEST_F(CrashHandlerTest, ACrashWithEveryDescriptorInUseStillLeavesItsReport) {
  EXPECT_EXIT(
      {
        auto handler = platform::crash::Handler::create(folder_, passesOn, nullptr);
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 64;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        while (::open("/dev/null", O_RDONLY) >= 0) {
        }
        if (handler && errno == EMFILE) std::abort();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  const std::vector<std::string> files = filesIn(folder_);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(readString(pathJoin(folder_, files[0])).find("signal: 6 SIGABRT"), std::string::npos);
}

TEST_F(CrashHandlerTest, EmptyReportsOfEndedProcessesAreRemovedByTheNextHandler) {
  // A process that has ended and been reaped: its id names nobody now.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const std::string endedId = std::to_string(ended);
  const std::string liveId = std::to_string(::getppid());
  const auto put = [this](const std::string& name, const std::string& text) {
    ASSERT_TRUE(writeFile(pathJoin(folder_, name), text.data(), static_cast<int>(text.size())));
  };
  put("crash-" + endedId + "-aaaaaa.dmp", "");             // left by a killed process: removed
  put("crash-" + endedId + "-bbbbbb.dmp", "report text");  // a written report is kept
  put("crash-" + liveId + "-cccccc.dmp", "");              // still in use by a running process
  put("crash-cccccc.dmp", "");                             // names no process
  put("crash-" + endedId + "-dddddd.txt", "");             // not a report

  auto handler = platform::crash::Handler::create(folder_, passesOn, nullptr);
  ASSERT_TRUE(handler);
  const std::string own = pathBaseName(handler->reportPath());
  EXPECT_EQ(own.rfind("crash-" + std::to_string(::getpid()) + "-", 0), 0u) << own;
  std::vector<std::string> expected = {"crash-" + endedId + "-bbbbbb.dmp", "crash-" + endedId + "-dddddd.txt",
                                       "crash-" + liveId + "-cccccc.dmp", "crash-cccccc.dmp"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(filesIn(folder_), expected);
}

TEST_F(CrashHandlerTest, AMissingFolderGivesNoHandler) {
  errno = 0;
  EXPECT_FALSE(platform::crash::Handler::create(pathJoin(folder_, "missing"), passesOn, nullptr));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(platform::crash::Handler::create(std::string(5000, 'a'), passesOn, nullptr));
  EXPECT_EQ(errno, ENAMETOOLONG);
}

}  // namespace
