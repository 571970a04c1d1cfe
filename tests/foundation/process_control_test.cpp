// Process control against a helper program built with the tests: the argument vector, working
// folder, descriptors and signal state a child starts with; finding, probing and killing; the
// errors a failed start reports.
#include "foundation/process_control.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/app_folders.h"
#include "foundation/files.h"
#include "foundation/folder_tree.h"
#include "foundation/paths.h"
#include "platform/process.h"
#include "support/log_capture.h"
#include "support/scoped_home.h"

namespace {

using testing_support::LogCapture;
using testing_support::ScopedHome;

const std::string kHelper = PROCESS_HELPER_PATH;

// Waits (real time, generously) until `done` holds.
template <class Done>
bool eventually(Done done) {
  for (int i = 0; i < 20000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

std::vector<std::string> reportOf(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs the helper's report mode and returns the report's lines.
std::vector<std::string> runReport(const std::string& exe, const std::string& workDir, const std::string& reportPath,
                                   const std::vector<std::string>& words) {
  std::vector<std::string> args = {"report", reportPath};
  args.insert(args.end(), words.begin(), words.end());
  const std::uint32_t pid = launchProcess(exe, workDir, args);
  EXPECT_NE(pid, 0u) << std::strerror(errno);
  EXPECT_TRUE(eventually([&] { return !processExists(pid); }));
  return reportOf(pathIsDir(workDir) && reportPath[0] != '/' ? pathJoin(workDir, reportPath) : reportPath);
}

TEST(ProcessControl, ChildGetsArgumentsFolderAndACleanStart) {
  ScopedHome home;
  LogCapture log(home.path("logs"));
  const std::string work = home.path("work dir");
  ASSERT_TRUE(pathFileMkdir(work));

  // What a child must not inherit: an ignored signal, a blocked one, a descriptor without
  // close-on-exec.
  struct sigaction ignore {}, oldPipe {}, oldUsr2 {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &oldPipe), 0);
  ASSERT_EQ(::sigaction(SIGUSR2, &ignore, &oldUsr2), 0);
  sigset_t block, oldMask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &oldMask), 0);
  const int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);

  const std::vector<std::string> words = {"with blanks", "", "quote\"inside", "tab\there", "sys"};
  const auto report = runReport(kHelper, work, "report.txt", words);

  ::close(leaky);
  ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  ::sigaction(SIGPIPE, &oldPipe, nullptr);
  ::sigaction(SIGUSR2, &oldUsr2, nullptr);

  const std::vector<std::string> expected = {
      "cwd=" + work, "argv0=" + kHelper, "arg=with blanks", "arg=", "arg=quote\"inside", "arg=tab\there",
      "arg=sys", "fds=0,1,2", "sigpipe=default", "sigusr2=default", "blocked=0000000000000000", "end"};
  EXPECT_EQ(report, expected);
  EXPECT_TRUE(log.waitForLine("CreateProcessW:\"" + kHelper + "\" report report.txt with blanks  quote\"inside"));
  EXPECT_TRUE(log.waitForLine(", " + work));
  EXPECT_TRUE(log.waitForLine("ProcessID:"));
}

TEST(ProcessControl, QuotedProgramAndTheCallersFolder) {
  ScopedHome home;
  ASSERT_EQ(::chdir(home.root().c_str()), 0);
  const auto report = runReport("  \"" + kHelper + "\"\r\n", "", "from-cwd.txt", {});
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report[0], "cwd=" + home.root());

  // A relative program path is taken from the caller's folder, not the child's.
  ASSERT_TRUE(path_copy_file(kHelper, home.path("helper-copy")));
  ASSERT_TRUE(pathFileMkdir(home.path("elsewhere")));
  const auto relative = runReport("helper-copy", home.path("elsewhere"), "r.txt", {});
  ASSERT_FALSE(relative.empty());
  EXPECT_EQ(relative[0], "cwd=" + home.path("elsewhere"));
  ASSERT_EQ(::chdir("/"), 0);
}

TEST(ProcessControl, FindProbeAndKill) {
  ScopedHome home;
  const std::string name = pathBaseName(kHelper);
  const std::uint32_t pid = launchProcess(kHelper, "", {"sleep", "60"});
  ASSERT_NE(pid, 0u);
  EXPECT_TRUE(processExists(pid));
  EXPECT_TRUE(eventually([&] { return getProcessExePath(pid) == kHelper; })) << getProcessExePath(pid);
  const auto found = findProcessesByName(name, true);
  EXPECT_NE(std::find(found.begin(), found.end(), pid), found.end());
  std::string upper = name;
  upper[0] = static_cast<char>(std::toupper(upper[0]));
  EXPECT_TRUE(findProcessesByName(upper, false).empty());
  EXPECT_TRUE(findProcessesByName(name.substr(0, name.size() - 1), false).empty());

  EXPECT_TRUE(killProcess(pid));
  EXPECT_FALSE(processExists(pid));
  EXPECT_FALSE(killProcess(pid));
  EXPECT_EQ(getProcessExePath(pid), "");
  const auto after = findProcessesByName(name, true);
  EXPECT_EQ(std::find(after.begin(), after.end(), pid), after.end());

  // Ids that name no process, or whole process groups as a signed id, are refused.
  EXPECT_FALSE(processExists(0));
  EXPECT_FALSE(killProcess(0));
  EXPECT_FALSE(killProcess(0xFFFFFFFFu));
  EXPECT_FALSE(killProcess(0x80000000u));
  EXPECT_FALSE(processExists(0xFFFFFFFFu));

  // The caller itself.
  const std::uint32_t self = static_cast<std::uint32_t>(::getpid());
  EXPECT_TRUE(processExists(self));
  EXPECT_EQ(getProcessExePath(self), getCurrentExePath());
  const auto withSelf = findProcessesByName(getCurrentExeName(), false);
  EXPECT_NE(std::find(withSelf.begin(), withSelf.end(), self), withSelf.end());
  const auto withoutSelf = findProcessesByName(getCurrentExeName(), true);
  EXPECT_EQ(std::find(withoutSelf.begin(), withoutSelf.end(), self), withoutSelf.end());
}

TEST(ProcessControl, AnEndedChildIsNotRunning) {
  ScopedHome home;
  const std::uint32_t pid = launchProcess(kHelper, "", {"exit", "3"});
  ASSERT_NE(pid, 0u);
  EXPECT_TRUE(eventually([&] { return !processExists(pid); }));
  const auto found = findProcessesByName(pathBaseName(kHelper), false);
  EXPECT_EQ(std::find(found.begin(), found.end(), pid), found.end());
  EXPECT_FALSE(killProcess(pid));
}

TEST(ProcessControl, ChildOnlyKillNeverHitsAnEndedOrForeignId) {
  ScopedHome home;
  const std::uint32_t child = launchProcess(kHelper, "", {"sleep", "60"});
  ASSERT_NE(child, 0u);
  EXPECT_TRUE(childProcessRunning(child));
  EXPECT_TRUE(killChildProcess(child));
  EXPECT_FALSE(childProcessRunning(child));
  EXPECT_FALSE(killChildProcess(child));

  // An ended child is reaped by any later query; its id is then never signalled.
  const std::uint32_t ended = launchProcess(kHelper, "", {"exit", "0"});
  ASSERT_NE(ended, 0u);
  EXPECT_TRUE(eventually([&] { return !childProcessRunning(ended); }));
  EXPECT_FALSE(killChildProcess(ended));

  // A running process that this one did not start: the parent of the test.
  const std::uint32_t parent = static_cast<std::uint32_t>(::getppid());
  EXPECT_TRUE(processExists(parent));
  EXPECT_FALSE(childProcessRunning(parent));
  EXPECT_FALSE(killChildProcess(parent));
  EXPECT_TRUE(processExists(parent));
  EXPECT_FALSE(killChildProcess(0));
}

TEST(ProcessControl, SessionOfAProcess) {
  ScopedHome home;
  const std::string own = getProcessSession(static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(own.rfind("uid:" + std::to_string(::getuid()), 0), 0u) << own;
  // A child stays in its parent's session.
  const std::uint32_t child = launchProcess(kHelper, "", {"sleep", "60"});
  ASSERT_NE(child, 0u);
  EXPECT_EQ(getProcessSession(child), own);
  EXPECT_TRUE(killProcess(child));
  EXPECT_EQ(getProcessSession(child), "");
  EXPECT_EQ(getProcessSession(0), "");
}

TEST(ProcessControl, FailedStartsSayWhy) {
  ScopedHome home;
  errno = 0;
  EXPECT_EQ(launchProcess(home.path("missing-program"), "", {}), 0u);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(startProcess(kHelper, home.path("missing-folder"), {"exit", "0"}));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(launchProcess("   ", "", {}), 0u);

  const std::string plain = home.path("not-executable");
  ASSERT_TRUE(writeFile(plain, "data", 4));
  EXPECT_EQ(launchProcess(plain, "", {}), 0u);
  EXPECT_EQ(errno, EACCES);
}

// A program file that is being written cannot start (ETXTBSY), and a running program cannot be
// copied over: the two sides of the installer's retry.
TEST(ProcessControl, BusyProgramFiles) {
  ScopedHome home;
  const std::string copy = home.path("busy-helper");
  ASSERT_TRUE(path_copy_file(kHelper, copy));
  const int writer = ::open(copy.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(launchProcess(copy, "", {"exit", "0"}), 0u);
  EXPECT_EQ(errno, ETXTBSY);
  ::close(writer);

  const std::uint32_t pid = launchProcess(copy, "", {"sleep", "60"});
  ASSERT_NE(pid, 0u);
  ASSERT_TRUE(eventually([&] { return getProcessExePath(pid) == copy; }));
  EXPECT_FALSE(path_copy_file(kHelper, copy));
  EXPECT_EQ(errno, ETXTBSY);

  // Once its file is replaced, the process is still found under the name and path it started with.
  ASSERT_EQ(::unlink(copy.c_str()), 0);
  EXPECT_EQ(getProcessExePath(pid), copy);
  const auto found = findProcessesByName("busy-helper", false);
  EXPECT_EQ(found, std::vector<std::uint32_t>{pid});
  EXPECT_TRUE(killProcess(pid));
  EXPECT_TRUE(path_copy_file(kHelper, copy));
}

// A program whose file name is longer than the 15 bytes the system keeps as the process's name
// is found by its whole name only, also once its file has been replaced.
TEST(ProcessControl, FindsLongNamesAndReplacedPrograms) {
  ScopedHome home;
  const std::string name = "helper-with-a-long-name.exe";
  const std::string copy = home.path(name);
  ASSERT_TRUE(path_copy_file(kHelper, copy));
  const std::uint32_t pid = launchProcess(copy, "", {"sleep", "60"});
  ASSERT_NE(pid, 0u);
  ASSERT_TRUE(eventually([&] { return getProcessExePath(pid) == copy; }));
  EXPECT_EQ(findProcessesByName(name, false), std::vector<std::uint32_t>{pid});
  EXPECT_TRUE(findProcessesByName(name.substr(0, 15), false).empty());
  EXPECT_EQ(findProcessesByNames({"other.exe", name}, false), std::vector<std::uint32_t>{pid});

  ASSERT_EQ(::unlink(copy.c_str()), 0);
  EXPECT_EQ(findProcessesByName(name, false), std::vector<std::uint32_t>{pid});
  EXPECT_TRUE(killProcess(pid));
  EXPECT_TRUE(findProcessesByName(name, false).empty());
}

// The look over a fake /proc: a process folder holds "comm" (the kept name and a line end) and the
// link "exe"; a missing file stands for a process that ended while the look went through the
// folder.
struct FakeProcess {
  std::string id;
  std::string comm;  // "" for none
  std::string exe;   // the link's target; "" for none
  std::string stat = {};  // "" for none
};

// The tree's "loadavg" (when it has one) with `lastStarted` as the id of the process started last.
void setFakeLastStarted(const std::string& proc, int lastStarted) {
  const std::string text = "0.00 0.01 0.05 1/123 " + std::to_string(lastStarted) + "\n";
  ASSERT_TRUE(writeFile(proc + "/loadavg", text.data(), static_cast<int>(text.size())));
}

// A process starts in the fake tree: its folder comes, and a "loadavg" in the tree names a new id
// as the one given out last.
void addFakeProcess(const std::string& proc, const FakeProcess& process) {
  const std::string loadavg = readString(proc + "/loadavg");
  if (!loadavg.empty()) {
    ASSERT_NO_FATAL_FAILURE(setFakeLastStarted(proc, std::atoi(loadavg.substr(loadavg.rfind(' ') + 1).c_str()) + 1));
  }
  const std::string folder = proc + "/" + process.id;
  ASSERT_TRUE(pathFileMkdir(folder));
  if (!process.comm.empty()) {
    ASSERT_TRUE(writeFile(folder + "/comm", process.comm.data(), static_cast<int>(process.comm.size())));
  }
  if (!process.exe.empty()) {
    ASSERT_EQ(::symlink(process.exe.c_str(), (folder + "/exe").c_str()), 0);
  }
  if (!process.stat.empty()) {
    ASSERT_TRUE(writeFile(folder + "/stat", process.stat.data(), static_cast<int>(process.stat.size())));
  }
}

// A process of the fake tree ends: its folder goes. A name file kept open before reads nothing
// from then on, as a real one's read fails (ESRCH) once its process has ended.
void endFakeProcess(const std::string& proc, const std::string& id) {
  ASSERT_EQ(::truncate((proc + "/" + id + "/comm").c_str(), 0), 0);
  ASSERT_TRUE(pathRemoveDir(proc + "/" + id));
}

// The process of the fake tree with the id of `now` ends, and its id goes to `now`: a new folder
// (made before the old one goes, so that it cannot get the old one's inode).
void reuseFakeId(const std::string& proc, const FakeProcess& now) {
  FakeProcess staged = now;
  staged.id = "staged";
  ASSERT_NO_FATAL_FAILURE(addFakeProcess(proc, staged));
  ASSERT_NO_FATAL_FAILURE(endFakeProcess(proc, now.id));
  ASSERT_EQ(::rename((proc + "/staged").c_str(), (proc + "/" + now.id).c_str()), 0);
}

// The process `id` of the fake tree starts another program in place: its name changes in the
// same file, and its executable's link points elsewhere.
void execFakeProcess(const std::string& proc, const FakeProcess& now) {
  const std::string folder = proc + "/" + now.id;
  const int comm = ::open((folder + "/comm").c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(comm, 0);
  ASSERT_EQ(::write(comm, now.comm.data(), now.comm.size()), static_cast<ssize_t>(now.comm.size()));
  ::close(comm);
  ASSERT_TRUE(::unlink((folder + "/exe").c_str()) == 0 || errno == ENOENT);
  ASSERT_EQ(::symlink(now.exe.c_str(), (folder + "/exe").c_str()), 0);
}

// How many descriptors this process has open.
std::size_t openDescriptors() {
  std::size_t count = 0;
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) return 0;
  while (const dirent* entry = ::readdir(fds)) count += entry->d_name[0] != '.';
  ::closedir(fds);
  return count;
}

using Pids = std::vector<platform::process::Pid>;
const std::string kApp = "Quorvane Zorbelle.exe";
const std::string kNewApp = "Quorvane Zub.exe";

TEST(ProcessControl, LookOverAFakeProcTree) {
  ScopedHome home;
  const std::string proc = home.path("proc");
  const std::vector<FakeProcess> processes = {
      {"101", "Quorvane Zorbel\n", "/opt/q/Quorvane Zorbelle.exe"},                  // name cut to 15 bytes
      {"102", "Quorvane Zorbel\n", "/opt/q/Quorvane Zorbelle.exe (deleted)"},        // its file replaced
      {"103", "Quorvane Zorbel\n", "/opt/q/Quorvane Zorbelle.exe.old"},              // same 15 bytes, other file
      {"104", "Quorvane Zub.ex\n", "/opt/q/bin/Quorvane Zub.exe"},                   // the second name
      {"105", "Quorvane Zorbel\n", ""},                                              // ended before its link
      {"106", "", ""},                                                                // ended before its name
      {"107", "renamed\n", "/opt/q/Quorvane Zorbelle.exe"},                         // renamed itself: not seen
      {"108", "Brellium.exe\n", "/home/u/app/Brellium.exe (deleted)"},               // a short name, replaced
      {"109", "Brellium.exe\n", "/home/u/app/Brellium.exe.new"},
      {"110", "Quorvane Zorbel\n", "Quorvane Zorbelle.exe"},                         // a bare name
      {"12345678901", "Brellium.exe\n", "/home/u/app/Brellium.exe"},                 // not a process id
      {"self", "Brellium.exe\n", "/home/u/app/Brellium.exe"},
  };
  for (const FakeProcess& process : processes) ASSERT_NO_FATAL_FAILURE(addFakeProcess(proc, process));
  const std::string app = kApp;
  const std::string newApp = kNewApp;
  using platform::process::findByExeNamesIn;
  EXPECT_EQ(findByExeNamesIn(proc, {app, newApp}), (Pids{101, 102, 104, 110}));
  EXPECT_EQ(findByExeNamesIn(proc, {app}), (Pids{101, 102, 110}));
  EXPECT_EQ(findByExeNamesIn(proc, {newApp}), (Pids{104}));
  EXPECT_EQ(findByExeNamesIn(proc, {"Brellium.exe"}), (Pids{108}));
  EXPECT_TRUE(findByExeNamesIn(proc, {"Quorvane Zorbel"}).empty());
  EXPECT_TRUE(findByExeNamesIn(proc, {""}).empty());
  EXPECT_TRUE(findByExeNamesIn(home.path("no-proc"), {app}).empty());
}

// A watch that keeps name files open between looks finds what a single look finds, on every
// look, whether all of them are kept, some, or none.
TEST(ProcessControl, WatchFindsWhatALookFinds) {
  ScopedHome home;
  const std::string proc = home.path("proc");
  std::vector<FakeProcess> processes = {
      {"101", "Quorvane Zorbel\n", "/opt/q/Quorvane Zorbelle.exe"},
      {"102", "Quorvane Zorbel\n", "/opt/q/Quorvane Zorbelle.exe (deleted)"},
      {"103", "Quorvane Zorbel\n", "/opt/q/Quorvane Zorbelle.exe.old"},
      {"104", "Quorvane Zub.ex\n", "/opt/q/bin/Quorvane Zub.exe"},
      {"105", "Quorvane Zorbel\n", ""},
      {"106", "", ""},
  };
  for (int i = 0; i < 20; ++i) processes.push_back({std::to_string(200 + i), "bash\n", "/usr/bin/bash"});
  for (const FakeProcess& process : processes) ASSERT_NO_FATAL_FAILURE(addFakeProcess(proc, process));
  const Pids expected = {101, 102, 104};
  ASSERT_EQ(platform::process::findByExeNamesIn(proc, {kApp, kNewApp}), expected);

  // Every process with a name file can have it kept (106 has none): 25 of them. A second round
  // with the id of the last started process in the tree, which spares the listing while it holds.
  for (const bool lastStartedKnown : {false, true}) {
    if (lastStartedKnown) {
      ASSERT_NO_FATAL_FAILURE(setFakeLastStarted(proc, 300));
    }
    for (const std::size_t maxKept : {std::size_t{0}, std::size_t{3}, std::size_t{512}}) {
      SCOPED_TRACE("at most " + std::to_string(maxKept) + " kept" + (lastStartedKnown ? ", loadavg" : ""));
      platform::process::ExeNameWatch watch(proc, maxKept);
      for (int look = 0; look < 3; ++look) {
        EXPECT_EQ(watch.find({kApp, kNewApp}), expected) << "look " << look;
        EXPECT_EQ(watch.keptFiles(), std::min<std::size_t>(maxKept, 25));
      }
    }
  }
}

// With a "loadavg" the folder is listed again only when a process started since the last listing
// (a folder that comes without a new id is not seen: a look that shows it listed the folder), or
// when some listed process's name file could not be kept; with a "loadavg" that names no id,
// every look lists it.
TEST(ProcessControl, WatchListsAgainOnlyWhenAProcessMayHaveStarted) {
  const FakeProcess app = {"402", "Quorvane Zorbel\n", "/opt/q/Quorvane Zorbelle.exe"};
  const struct {
    const char* loadavg;
    std::size_t maxKept;
    bool listsEveryLook;
  } cases[] = {
      {"0.00 0.01 0.05 1/123 400\n", 16, false},
      {"0.00 0.01 0.05 1/123 400\n", 1, true},  // the second process's file is not kept
      {"0.00 0.01 0.05 1/123\n", 16, true},
      {"0.00 0.01 0.05 1/123 4x\n", 16, true},
      {"", 16, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string("loadavg \"") + test.loadavg + "\", at most " + std::to_string(test.maxKept) + " kept");
    ScopedHome home;
    const std::string proc = home.path("proc");
    ASSERT_TRUE(pathFileMkdir(proc));
    ASSERT_NO_FATAL_FAILURE(addFakeProcess(proc, {"400", "sh\n", "/bin/sh"}));
    ASSERT_NO_FATAL_FAILURE(addFakeProcess(proc, {"401", "other\n", "/opt/q/other"}));
    ASSERT_TRUE(writeFile(proc + "/loadavg", test.loadavg, static_cast<int>(std::strlen(test.loadavg))));
    platform::process::ExeNameWatch watch(proc, test.maxKept);
    ASSERT_TRUE(watch.find({kApp}).empty());

    // Its folder comes without a new id.
    ASSERT_NO_FATAL_FAILURE(addFakeProcess(home.path("elsewhere"), app));
    ASSERT_EQ(::rename(home.path("elsewhere/402").c_str(), (proc + "/402").c_str()), 0);
    EXPECT_EQ(watch.find({kApp}), test.listsEveryLook ? Pids{402} : Pids{});
    if (test.listsEveryLook) continue;
    // A process started in place and one that ended are seen through the kept files alone.
    ASSERT_NO_FATAL_FAILURE(execFakeProcess(proc, {"400", "Quorvane Zorbel\n", "/opt/q/Quorvane Zorbelle.exe"}));
    ASSERT_NO_FATAL_FAILURE(endFakeProcess(proc, "401"));
    EXPECT_EQ(watch.find({kApp}), (Pids{400}));
    EXPECT_EQ(watch.keptFiles(), 1u);
    ASSERT_NO_FATAL_FAILURE(setFakeLastStarted(proc, 402));
    EXPECT_EQ(watch.find({kApp}), (Pids{400, 402}));
  }
}

// Between looks a process may start another program in place (same id, new name in the same
// file), end, or end and have its id reused by another process, which is read afresh.
void followProcessesBetweenLooks(bool lastStartedKnown) {
  ScopedHome home;
  const std::string proc = home.path("proc");
  if (lastStartedKnown) {
    ASSERT_TRUE(pathFileMkdir(proc));
    ASSERT_NO_FATAL_FAILURE(setFakeLastStarted(proc, 300));
  }
  const FakeProcess shell = {"301", "sh\n", "/bin/sh"};
  const FakeProcess app = {"302", "Quorvane Zorbel\n", "/opt/q/Quorvane Zorbelle.exe"};
  const FakeProcess other = {"303", "other\n", "/opt/q/other"};
  for (const FakeProcess& process : {shell, app, other}) ASSERT_NO_FATAL_FAILURE(addFakeProcess(proc, process));
  platform::process::ExeNameWatch watch(proc, 16);
  ASSERT_EQ(watch.find({kApp}), (Pids{302}));
  ASSERT_EQ(watch.keptFiles(), 3u);

  // 301 becomes the application in place.
  ASSERT_NO_FATAL_FAILURE(execFakeProcess(proc, {"301", "Quorvane Zorbel\n", "/opt/q/Quorvane Zorbelle.exe"}));
  EXPECT_EQ(watch.find({kApp}), (Pids{301, 302}));
  EXPECT_EQ(watch.keptFiles(), 3u);

  // 302 ends and its id goes to another program; 303 ends and its id goes to the application.
  ASSERT_NO_FATAL_FAILURE(endFakeProcess(proc, "302"));
  ASSERT_NO_FATAL_FAILURE(endFakeProcess(proc, "303"));
  ASSERT_NO_FATAL_FAILURE(addFakeProcess(proc, {"302", "other\n", "/opt/q/other"}));
  ASSERT_NO_FATAL_FAILURE(addFakeProcess(proc, {"303", "Quorvane Zub.ex\n", "/opt/q/Quorvane Zub.exe"}));
  EXPECT_EQ(watch.find({kApp, kNewApp}), (Pids{301, 303}));
  EXPECT_EQ(watch.keptFiles(), 3u);

  // A kernel thread is asked once it has outlived a look and not read again, until its id goes
  // to another process. (The flags field holds PF_KTHREAD.)
  const std::string kernelThreadStat = "304 (kworker/0:1-events) I 2 0 0 0 -1 69238880 0 0 0 0";
  ASSERT_NO_FATAL_FAILURE(addFakeProcess(proc, {"304", "kworker/0:1\n", "", kernelThreadStat}));
  EXPECT_EQ(watch.find({kApp, kNewApp}), (Pids{301, 303}));
  EXPECT_EQ(watch.find({kApp, kNewApp}), (Pids{301, 303}));
  ASSERT_NO_FATAL_FAILURE(execFakeProcess(proc, {"304", "Quorvane Zorbel\n", "/opt/q/Quorvane Zorbelle.exe"}));
  EXPECT_EQ(watch.find({kApp, kNewApp}), (Pids{301, 303})) << "a kernel thread's name is not read again";
  ASSERT_NO_FATAL_FAILURE(reuseFakeId(proc, {"304", "Quorvane Zorbel\n", "/opt/q/Quorvane Zorbelle.exe"}));
  EXPECT_EQ(watch.find({kApp, kNewApp}), (Pids{301, 303, 304}));
  ASSERT_NO_FATAL_FAILURE(endFakeProcess(proc, "304"));

  // Ended processes' files are closed.
  ASSERT_NO_FATAL_FAILURE(endFakeProcess(proc, "301"));
  ASSERT_NO_FATAL_FAILURE(endFakeProcess(proc, "303"));
  EXPECT_TRUE(watch.find({kApp, kNewApp}).empty());
  EXPECT_EQ(watch.keptFiles(), 1u);
}

TEST(ProcessControl, WatchFollowsProcessesBetweenLooks) {
  for (const bool lastStartedKnown : {false, true}) {
    SCOPED_TRACE(lastStartedKnown ? "with loadavg" : "without loadavg");
    followProcessesBetweenLooks(lastStartedKnown);
  }
}

// Over the system's /proc: a real process that starts another program in place is seen under
// its new name, one that ends is no longer seen, and the watch keeps no more descriptors than
// half the soft limit allows and closes all of them when it is destroyed.
TEST(ProcessControl, WatchOverTheSystemsProcesses) {
  ScopedHome home;
  const std::string before = home.path("exec-before.exe");
  const std::string after = home.path("exec-after-with-a-long-name.exe");
  ASSERT_TRUE(path_copy_file(kHelper, before));
  ASSERT_TRUE(path_copy_file(kHelper, after));
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit lowered = {std::min<rlim_t>(limit.rlim_cur, 64), limit.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const std::size_t openBefore = openDescriptors();
  {
    ProcessNameWatch watch;
    const std::uint32_t pid = launchProcess(before, home.root(), {"exec-when", "go", after, "sleep", "60"});
    ASSERT_NE(pid, 0u);
    EXPECT_TRUE(eventually([&] { return watch.find({"exec-before.exe"}, false) == std::vector<std::uint32_t>{pid}; }));
    EXPECT_TRUE(watch.find({"exec-after-with-a-long-name.exe"}, false).empty());
    ASSERT_TRUE(writeFile(home.path("go"), "", 0));
    EXPECT_TRUE(eventually([&] {
      return watch.find({"exec-after-with-a-long-name.exe"}, false) == std::vector<std::uint32_t>{pid};
    }));
    EXPECT_TRUE(watch.find({"exec-before.exe"}, false).empty());
    EXPECT_TRUE(killProcess(pid));
    EXPECT_TRUE(watch.find({"exec-after-with-a-long-name.exe"}, false).empty());
    // The name files kept, the /proc folder and its "loadavg".
    EXPECT_LE(openDescriptors(), openBefore + lowered.rlim_cur / 2 + 2);
  }
  EXPECT_EQ(openDescriptors(), openBefore);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
}

}  // namespace
