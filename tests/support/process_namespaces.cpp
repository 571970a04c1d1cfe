#include "support/process_namespaces.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace testing_support {
namespace {

constexpr const char* kApartVariable = "ZRB_PROCESSES_APART";

std::string programName = "this program";

// One line on stderr, then the end of this process: the test fails and says why.
[[noreturn]] void refuse(const std::string& what, int error, const std::string& remedy) {
  const std::string line = programName + " runs in process namespaces of its own, but " + what + " (" +
                           std::strerror(error) + "): " + remedy + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  ::_exit(1);
}

std::string remedyForUnshare(int error) {
  switch (error) {
    case ENOSPC:
      return "the limit of user, PID or mount namespaces is reached; raise it "
             "(sysctl -w user.max_user_namespaces=15000, likewise max_pid_namespaces, "
             "max_mnt_namespaces)";
    case EINVAL:
      return "the kernel needs user and PID namespaces (CONFIG_USER_NS, CONFIG_PID_NS), and the "
             "program must make them before it starts a thread";
    case EUSERS:
      return "run the suite from fewer nested user namespaces";
    default:
      return "allow unprivileged user namespaces (sysctl -w kernel.unprivileged_userns_clone=1 "
             "where the kernel has it; sysctl -w kernel.apparmor_restrict_unprivileged_userns=0 "
             "under AppArmor; in a container, a seccomp profile that lets unshare and clone make "
             "user namespaces)";
  }
}

bool writeWhole(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int error = errno;
  ::close(fd);
  errno = error;
  return written;
}

// The user and group keep their ids inside. A user namespace made without privilege may map only
// its maker's ids, and its group map only once setgroups is denied.
void mapUserOntoItself(uid_t uid, gid_t gid) {
  const std::string remedy = "the kernel refused to map the user into the new user namespace";
  if (!writeWhole("/proc/self/setgroups", "deny")) refuse("/proc/self/setgroups cannot be written", errno, remedy);
  if (!writeWhole("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n"))
    refuse("/proc/self/uid_map cannot be written", errno, remedy);
  if (!writeWhole("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
    refuse("/proc/self/gid_map cannot be written", errno, remedy);
}

// An ordinary user holds every capability in the namespace it made; the tests run without them,
// as they would outside.
void dropCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capset, &header, none) != 0)
    refuse("its capabilities cannot be dropped", errno, "the kernel refused capset");
}

// Ends this process the way `status` says another one ended.
[[noreturn]] void endAs(int status) {
  if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
  const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);  // the tests' process already dumped its core, if any
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  ::sigaction(signal, &byDefault, nullptr);
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::kill(::getpid(), signal);
  ::_exit(128 + signal);
}

// The first process of the new PID namespace: mounts the namespace's own /proc, starts the tests'
// process and reaps every process orphaned inside until the tests end. Returns only in the tests'
// process.
void beTheFirstProcess(int statusOut, uid_t uid) {
  // The outer process waits for this one; should it be killed, everything inside goes with it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    refuse("its mounts cannot be made private", errno, "the kernel refused to change mount propagation");
  if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
    refuse("a /proc of its own cannot be mounted", errno,
           "a /proc partly hidden by other mounts (as in many containers) forbids it; run the suite "
           "where /proc is whole, e.g. a container with an unmasked /proc");

  const pid_t tests = ::fork();
  if (tests < 0) refuse("the tests' process cannot start", errno, "fork failed");
  if (tests == 0) {
    ::close(statusOut);
    if (uid != 0) dropCapabilities();
    return;
  }
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(-1, &status, 0);
    if (ended == tests) {
      (void)!::write(statusOut, &status, sizeof status);
      ::_exit(0);  // the kernel ends whatever is left inside
    }
    if (ended < 0 && errno != EINTR) ::_exit(1);
  }
}

bool onlyListsTests(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) return true;
  }
  return false;
}

}  // namespace

void runApartFromTheMachine(int argc, char** argv) {
  if (std::getenv(kApartVariable) != nullptr || onlyListsTests(argc, argv)) return;
  ::setenv(kApartVariable, "1", 1);
  if (argc > 0) {
    programName = argv[0];
    programName.erase(0, programName.rfind('/') + 1);
  }

  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID) != 0) {
    const int error = errno;
    refuse("user, PID and mount namespaces cannot be made", error, remedyForUnshare(error));
  }
  mapUserOntoItself(uid, gid);

  int statusPipe[2];
  if (::pipe2(statusPipe, O_CLOEXEC) != 0) refuse("a pipe cannot be made", errno, "pipe2 failed");
  const pid_t first = ::fork();
  if (first < 0) refuse("the namespaces' first process cannot start", errno, "fork failed");
  if (first == 0) {
    ::close(statusPipe[0]);
    beTheFirstProcess(statusPipe[1], uid);
    return;  // in the tests' process
  }
  ::close(statusPipe[1]);
  int firstStatus = 0;
  while (::waitpid(first, &firstStatus, 0) < 0 && errno == EINTR) {
  }
  int testsStatus = 0;
  const bool told = ::read(statusPipe[0], &testsStatus, sizeof testsStatus) == sizeof testsStatus;
  endAs(told ? testsStatus : firstStatus);
}

}  // namespace testing_support
