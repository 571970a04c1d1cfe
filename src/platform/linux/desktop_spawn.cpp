// The desktop backend of a Linux session: programs from argument vectors, output bounded, children
// reaped.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/desktop.h"

extern char** environ;

namespace platform::desktop {

namespace {

class LinuxBackend : public Backend {
 public:
  RunResult run(const std::vector<std::string>& argv, std::size_t maxOutput, int waitMs) override;
  bool start(const std::vector<std::string>& argv) override;
  void reapFinished() override;
  ~LinuxBackend() override { reapFinished(); }

 private:
  void keep(pid_t pid);

  std::mutex mutex_;
  std::vector<pid_t> unreaped_;  // started and not waited for, or still running when their wait ended
};

// Reads the pipe to its end (the child's exit closes it), keeping at most maxOutput bytes, until
// `deadline` when one is given. False when the deadline passed first.
bool readOutput(int fd, std::size_t maxOutput, bool bounded, std::chrono::steady_clock::time_point deadline,
                RunResult& result) {
  char buffer[4096];
  for (;;) {
    int timeoutMs = -1;
    if (bounded) {
      const auto now = std::chrono::steady_clock::now();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      if (left.count() <= 0) return false;
      timeoutMs = static_cast<int>(left.count());
    }
    pollfd descriptor{fd, POLLIN, 0};
    const int ready = ::poll(&descriptor, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return ready == 0 ? false : true;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    const std::size_t room = maxOutput > result.output.size() ? maxOutput - result.output.size() : 0;
    const std::size_t kept = static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room;
    result.output.append(buffer, kept);
    if (kept < static_cast<std::size_t>(n)) result.truncated = true;
  }
}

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

}  // namespace

bool LinuxBackend::start(const std::vector<std::string>& argv) {
  reapFinished();
  if (argv.empty()) return false;
  const pid_t pid = spawn(argv, -1);
  if (pid < 0) return false;
  keep(pid);
  return true;
}

RunResult LinuxBackend::run(const std::vector<std::string>& argv, std::size_t maxOutput, int waitMs) {
  reapFinished();
  RunResult result;
  if (argv.empty()) return result;
  // Without output wanted, stdout goes nowhere: a program that a handler leaves running (a browser
  // started by xdg-open) must not hold our pipe open.
  const bool capture = maxOutput > 0;
  int pipeFds[2] = {-1, -1};
  if (capture && ::pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  const pid_t pid = spawn(argv, pipeFds[1]);
  if (capture) ::close(pipeFds[1]);
  if (pid < 0) {
    if (capture) ::close(pipeFds[0]);
    return result;
  }
  result.started = true;
  const bool bounded = waitMs >= 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bounded ? waitMs : 0);
  bool drained = true;
  if (capture) {
    drained = readOutput(pipeFds[0], maxOutput, bounded, deadline, result);
    ::close(pipeFds[0]);
  }
  // The pipe closes when the child ends (or hands it on); wait for the child itself in turn.
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, drained && !bounded ? 0 : WNOHANG);
    if (done == pid) {
      result.finished = true;
      result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return result;
    }
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 || !bounded || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  keep(pid);
  return result;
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
