// Running apart from the machine (support/process_namespaces.h), seen from outside: a probe that
// runs apart does not see or end a program of the same user running beside it, what it leaves
// running ends with it, it ends as its tests did, and where user namespaces are forbidden it fails
// with one line that says so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "foundation/folder_tree.h"
#include "support/scoped_home.h"

namespace {

const std::string kProbe = APART_PROBE_PATH;
const std::string kHelper = PROCESS_HELPER_PATH;
constexpr int kBoundMs = 60000;  // a hang guard

// Everything the pipe gives until its writers have all closed it (or the bound passed).
std::string readToEnd(int fd) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return text + "<still open>";
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// Makes unshare fail with EPERM in this process and what it starts, as a kernel or container that
// forbids new namespaces does.
void forbidUnshare() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unshare, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    ::_exit(126);
}

struct ProbeRun {
  int status = -1;  // as waitpid gives it
  std::string out;
  std::string err;
};

struct ProbeOptions {
  bool alreadyApart = false;  // as a death test's re-run: the marker inherited
  bool unshareForbidden = false;
  int keptFd = -1;  // a descriptor the probe and what it starts inherit
};

ProbeRun runProbe(const std::vector<std::string>& words, const ProbeOptions& options = {}) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    if (options.keptFd >= 0) ::fcntl(options.keptFd, F_SETFD, 0);
    if (options.alreadyApart) ::setenv("ZRB_PROCESSES_APART", "1", 1);
    if (options.unshareForbidden) forbidUnshare();
    std::vector<char*> argv{const_cast<char*>(kProbe.c_str())};
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    ::execv(kProbe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  ProbeRun run;
  run.out = readToEnd(out[0]);
  run.err = readToEnd(err[0]);
  ::close(out[0]);
  ::close(err[0]);
  ::waitpid(pid, &run.status, 0);
  return run;
}

// A program of the same user running beside the suite, under a name of its own: a copy of the
// process helper, asleep. Ended and reaped when destroyed.
class Bystander {
 public:
  explicit Bystander(const std::string& path) : name_(path.substr(path.rfind('/') + 1)) {
    if (!path_copy_file(kHelper, path)) return;
    // Running counts from the exec: until then the child still bears the suite's name, and a look
    // for the bystander's would rightly find nothing. The pipe's write end closes with the exec.
    int started[2];
    if (::pipe2(started, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(started[0]);
      ::execl(path.c_str(), path.c_str(), "sleep", "600", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(started[1]);
    char byte;
    while (pid_ > 0 && ::read(started[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(started[0]);
  }
  ~Bystander() {
    if (!running()) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Bystander(const Bystander&) = delete;
  Bystander& operator=(const Bystander&) = delete;

  const std::string& name() const { return name_; }
  pid_t pid() const { return pid_; }
  // Running, not ended; once ended it is reaped, and its id is never used again.
  bool running() {
    if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) != 0) pid_ = -1;
    return pid_ > 0;
  }

 private:
  std::string name_;
  pid_t pid_ = -1;
};

class RunApart : public ::testing::Test {
 protected:
  testing_support::ScopedHome home_;
  Bystander bystander_{home_.path("bystander-" + std::to_string(::getpid()) + ".exe")};
};

TEST_F(RunApart, FindsAndEndsNoneOfTheProgramsBesideIt) {
  ASSERT_TRUE(bystander_.running());
  // Not apart, the probe sees the program: the name is found by a look of its own.
  const ProbeRun together = runProbe({"find", bystander_.name()}, {.alreadyApart = true});
  EXPECT_EQ(together.out, std::to_string(bystander_.pid()) + "\n");

  const ProbeRun look = runProbe({"find", bystander_.name()});
  EXPECT_EQ(look.status, 0) << look.err;
  EXPECT_EQ(look.out, "");
  const ProbeRun end = runProbe({"end", bystander_.name()});
  EXPECT_EQ(end.out, "0\n") << end.err;
  EXPECT_TRUE(bystander_.running());
}

// The parent, not the program's own id: a sanitizer's thread in the first process takes an id too.
// Parent 1 alone is also what an orphan outside shows (reparented to the machine's first process):
// the probe's PID namespace must not be ours.
TEST_F(RunApart, RunsUnderTheFirstProcessOfItsNamespaceWithTheUsersIds) {
  const ProbeRun run = runProbe({"ids"});
  const std::size_t end = run.out.find('\n');
  EXPECT_EQ(run.out.substr(0, end + 1),
            "parent 1 uid " + std::to_string(::getuid()) + " gid " + std::to_string(::getgid()) + "\n")
      << run.err;
  char ours[64] = {};
  ASSERT_GT(::readlink("/proc/self/ns/pid", ours, sizeof ours - 1), 0);
  const std::string theirs = end == std::string::npos ? "" : run.out.substr(end + 1);
  EXPECT_TRUE(theirs.rfind("pid:[", 0) == 0) << run.out;
  EXPECT_NE(theirs, std::string(ours) + "\n") << "the probe ran in our PID namespace";
}

TEST_F(RunApart, WhatItLeavesRunningEndsWithIt) {
  int held[2];
  ASSERT_EQ(::pipe2(held, O_CLOEXEC), 0);
  // The helper it leaves asleep holds the pipe's write end: the pipe ends once the helper has.
  const ProbeRun run = runProbe({"leave", kHelper, "sleep", "600"}, {.keptFd = held[1]});
  ::close(held[1]);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readToEnd(held[0]), "");
  ::close(held[0]);
}

TEST_F(RunApart, EndsAsItsTestsDid) {
  struct Case {
    std::vector<std::string> words;
    int status;
  };
  const Case cases[] = {
      {{"exit", "0"}, 0},
      {{"exit", "3"}, 3 << 8},
      {{"raise", std::to_string(SIGTERM)}, SIGTERM},
      {{"raise", std::to_string(SIGKILL)}, SIGKILL},
  };
  for (const Case& c : cases) {
    const ProbeRun run = runProbe(c.words);
    EXPECT_EQ(run.status, c.status) << c.words[0] << " " << c.words[1] << ": " << run.err;
  }
}

TEST_F(RunApart, ListingTheTestsStaysOutside) {
  const ProbeRun run = runProbe({"--gtest_list_tests", "find", bystander_.name()});
  EXPECT_EQ(run.out, std::to_string(bystander_.pid()) + "\n") << run.err;
}

TEST_F(RunApart, WhereUserNamespacesAreForbiddenItFailsWithOneLineThatSaysSo) {
  const ProbeRun run = runProbe({"end", bystander_.name()}, {.unshareForbidden = true});
  EXPECT_EQ(run.status, 1 << 8);
  EXPECT_EQ(run.out, "");
  ASSERT_FALSE(run.err.empty());
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_EQ(run.err.rfind("apart_probe runs in process namespaces of its own, but ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("user, PID and mount namespaces cannot be made (Operation not permitted)"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("kernel.unprivileged_userns_clone=1"), std::string::npos) << run.err;
  EXPECT_TRUE(bystander_.running());
}

}  // namespace
