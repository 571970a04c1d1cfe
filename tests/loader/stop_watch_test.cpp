// The stop signals: once their handlers are installed a SIGTERM, SIGINT or SIGHUP only marks the
// process as asked to end (the first one is kept), the watch runs the role's stop once, and a
// program started afterwards gets the signals' default action back.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "loader/stop_watch.h"
#include "platform/stop_signals.h"
#include "support/link_timing.h"

extern char** environ;

namespace {

bool readable(int fd) {
  pollfd descriptor{fd, POLLIN, 0};
  return ::poll(&descriptor, 1, 0) == 1;
}

TEST(StopSignals, ASignalIsOnlyNotedAndTheWatchRunsTheStopOnce) {
  std::atomic<int> stops{0};
  {
    // Ended before any signal: its stop never runs.
    StopSignalWatch unused([&stops] { ++stops; });
  }
  ASSERT_TRUE(platform::stop_signals::install());
  EXPECT_TRUE(platform::stop_signals::install()) << "a second install changes nothing";
  ASSERT_GE(platform::stop_signals::fd(), 0);
  EXPECT_FALSE(readable(platform::stop_signals::fd()));
  EXPECT_EQ(platform::stop_signals::received(), 0);

  StopSignalWatch watch([&stops] { ++stops; });
  ASSERT_EQ(::raise(SIGTERM), 0);  // this process goes on
  EXPECT_TRUE(testing_support::eventually([&] { return stops.load() == 1; }));
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_EQ(platform::stop_signals::received(), SIGTERM) << "the first one is kept";
  EXPECT_TRUE(readable(platform::stop_signals::fd())) << "for every watcher, also a later one";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(stops.load(), 1);
}

TEST(StopSignals, AWatchStartedBeforeTheHandlersSeesALaterSignal) {
  std::atomic<int> stops{0};
  StopSignalWatch watch([&stops] { ++stops; });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the watch is waiting by now
  ASSERT_TRUE(platform::stop_signals::install());
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_TRUE(testing_support::eventually([&] { return stops.load() == 1; }));
}

TEST(StopSignals, AStartedProgramHasTheDefaultActionBack) {
  ASSERT_TRUE(platform::stop_signals::install());
  char shell[] = "sh";
  char option[] = "-c";
  char script[] = "kill -TERM $$; exit 0";
  char* argv[] = {shell, option, script, nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawnp(&pid, "sh", nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
