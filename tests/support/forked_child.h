// A forked process running `body` with two pipes to talk to the test, one byte at a time: the
// child reads the test's bytes with `receive` and reports with `send`. Its exit code is the
// body's result. For tests of objects shared between processes (named events and mutexes).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>

namespace testing_support {

class ForkedChild {
 public:
  explicit ForkedChild(const std::function<int(ForkedChild&)>& body) {
    int down[2], up[2];
    if (::pipe2(down, O_CLOEXEC) != 0 || ::pipe2(up, O_CLOEXEC) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(down[1]);
      ::close(up[0]);
      in_ = down[0];
      out_ = up[1];
      ::_exit(body(*this));
    }
    ::close(down[0]);
    ::close(up[1]);
    in_ = up[0];
    out_ = down[1];
  }
  ~ForkedChild() {
    if (pid_ > 0) kill();
    ::close(in_);
    ::close(out_);
  }
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  void send(char c) { (void)!::write(out_, &c, 1); }
  // The next byte from the other side; 0 when nothing came within a generous bound.
  char receive(int timeoutMs = 20000) {
    pollfd p{in_, POLLIN, 0};
    char c = 0;
    if (::poll(&p, 1, timeoutMs) == 1 && ::read(in_, &c, 1) == 1) return c;
    return 0;
  }
  // Waits for the child's end; its exit code, or 128 + signal.
  int wait() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void kill() {
    ::kill(pid_, SIGKILL);
    wait();
  }

 private:
  pid_t pid_ = 0;
  int in_ = -1;
  int out_ = -1;
};

}  // namespace testing_support
