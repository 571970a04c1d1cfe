// The fixture's stop of a child process: a child that does not end on SIGTERM (a stuck server or
// window manager) is killed and reaped instead of hanging the test.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>

#include "support/x_server.h"

extern char** environ;

namespace {

TEST(StopChild, AChildDeafToTermIsKilledAndReaped) {
  // SIGTERM blocked in the child: it stays pending through exec and never ends the child.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  posix_spawnattr_setsigmask(&attributes, &blocked);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  const char* argv[] = {"sleep", "60", nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "sleep", nullptr, &attributes, const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attributes);
  ASSERT_EQ(spawned, 0);
  const pid_t child = pid;

  const auto start = std::chrono::steady_clock::now();
  testing_support::stopChild(pid);
  const auto took = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(pid, 0);
  EXPECT_LT(took, std::chrono::seconds(30));  // bounded, not the child's minute
  // Reaped: no such child is left.
  errno = 0;
  EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
