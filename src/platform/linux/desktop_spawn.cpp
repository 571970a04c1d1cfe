// The desktop backend of a Linux session: programs from argument vectors, output bounded, children
// reaped.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

#include "platform/desktop.h"
#include "platform/posix_handles.h"

extern char** environ;

namespace platform::desktop {

namespace {

constexpr int kEndGraceMs = 500;

class LinuxBackend : public Backend {
 public:
  std::unique_ptr<WatchedProgram> startWatched(const std::vector<std::string>& argv, std::size_t maxOutput) override;
  bool start(const std::vector<std::string>& argv) override;
  void reapFinished() override;
  ~LinuxBackend() override { reapFinished(); }

 private:
  void keep(pid_t pid);

  std::mutex mutex_;
  std::vector<pid_t> unreaped_;  // started and not watched
};

// Starts argv with stdin and stderr on /dev/null, stdout on `outFd` (-1: /dev/null) and no other
// descriptor. The child's id, or -1 when the program could not start.
pid_t spawn(const std::vector<std::string>& argv, int outFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (outFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

class LinuxProgram : public WatchedProgram {
 public:
  LinuxProgram(pid_t pid, UniqueFd output, std::size_t maxOutput)
      : pid_(pid), output_(std::move(output)), end_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))),
        maxOutput_(maxOutput) {
    result_.started = true;
  }
  ~LinuxProgram() override {
    if (result_.finished) return;
    ::kill(pid_, SIGTERM);
    if (end_.get() >= 0) {
      pollfd descriptor{end_.get(), POLLIN, 0};
      if (::poll(&descriptor, 1, kEndGraceMs) <= 0) ::kill(pid_, SIGKILL);
    } else {
      ::kill(pid_, SIGKILL);
    }
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

  int outputFd() const override { return output_.get(); }
  int endFd() const override { return end_.get(); }

  bool collect() override {
    if (result_.finished) return true;
    readOutput();
    // Without a process descriptor the output's end stands for the program's: it is waited for.
    const bool mayBlock = end_.get() < 0 && output_.get() < 0;
    int status = 0;
    pid_t done = -1;
    do {
      done = ::waitpid(pid_, &status, mayBlock ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == 0) return false;
    // What it wrote before it ended is still in the pipe (a child of its own may hold it open).
    readOutput();
    output_.close();
    result_.finished = true;
    result_.exitStatus = done == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }

  const RunResult& result() const override { return result_; }

 private:
  // Reads what the pipe holds now, keeping at most maxOutput_ bytes; closes it at its end.
  void readOutput() {
    char buffer[4096];
    while (output_.get() >= 0) {
      const ssize_t n = ::read(output_.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return;  // EAGAIN: nothing more now
      if (n == 0) {
        output_.close();
        return;
      }
      const std::size_t room = maxOutput_ > result_.output.size() ? maxOutput_ - result_.output.size() : 0;
      const std::size_t kept = static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room;
      result_.output.append(buffer, kept);
      if (kept < static_cast<std::size_t>(n)) result_.truncated = true;
    }
  }

  pid_t pid_;
  UniqueFd output_;
  UniqueFd end_;
  std::size_t maxOutput_;
  RunResult result_;
};

}  // namespace

bool LinuxBackend::start(const std::vector<std::string>& argv) {
  reapFinished();
  if (argv.empty()) return false;
  const pid_t pid = spawn(argv, -1);
  if (pid < 0) return false;
  keep(pid);
  return true;
}

std::unique_ptr<WatchedProgram> LinuxBackend::startWatched(const std::vector<std::string>& argv,
                                                           std::size_t maxOutput) {
  reapFinished();
  if (argv.empty()) return nullptr;
  int pipeFds[2] = {-1, -1};
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
  UniqueFd readEnd(pipeFds[0]);
  UniqueFd writeEnd(pipeFds[1]);
  // The child's end blocks as a plain pipe does.
  ::fcntl(writeEnd.get(), F_SETFL, 0);
  const pid_t pid = spawn(argv, writeEnd.get());
  if (pid < 0) return nullptr;
  writeEnd.close();
  try {
    return std::make_unique<LinuxProgram>(pid, std::move(readEnd), maxOutput);
  } catch (...) {
    ::kill(pid, SIGKILL);
    keep(pid);
    return nullptr;
  }
}

void LinuxBackend::keep(pid_t pid) {
  std::lock_guard<std::mutex> lock(mutex_);
  unreaped_.push_back(pid);
}

void LinuxBackend::reapFinished() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = unreaped_.begin(); it != unreaped_.end();) {
    int status = 0;
    const pid_t done = ::waitpid(*it, &status, WNOHANG);
    it = done == 0 ? it + 1 : unreaped_.erase(it);
  }
}

Backend& linuxBackend() {
  static LinuxBackend backend;
  return backend;
}

}  // namespace platform::desktop
