// The alive echo between real processes: a responder in a forked child answers probes while it
// runs, and stops answering when stopped, ended or hung, even after it answered once.
#include "loader/alive_echo.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "foundation/named_objects.h"
#include "loader/loader_steps.h"
#include "support/forked_child.h"
#include "support/scoped_home.h"

namespace {

using testing_support::ScopedHome;

// Generous bound for a probe that must succeed (it returns at the first answer); short one for a
// probe that must fail (it always takes its whole time-out).
constexpr int kAnsweredWithinMs = 20000;
constexpr int kNoAnswerMs = 300;

using Child = testing_support::ForkedChild;

// A launcher process: starts its responder, then on 's' stops it (answering 'd') and on 'x' ends.
int launcherBody(Child& self) {
  startAliveEcho();
  self.send('r');
  for (;;) {
    switch (self.receive(60000)) {
      case 's':
        stopAliveEcho();
        self.send('d');
        break;
      case 'x':
        return 0;
      default:
        return 1;
    }
  }
}

bool threadNamed(const std::string& name) {
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return false;
  bool found = false;
  while (dirent* entry = ::readdir(tasks)) {
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string line;
    if (std::getline(comm, line) && line == name) found = true;
  }
  ::closedir(tasks);
  return found;
}

TEST(AliveEcho, ChildProcessAnswersWhileItsResponderRunsThenNotStoppedNorEnded) {
  ScopedHome home;
  Child launcher(launcherBody);
  ASSERT_EQ(launcher.receive(), 'r');
  const std::uint32_t pid = launcher.pid();

  EXPECT_TRUE(probeAlive(pid, kAnsweredWithinMs));
  EXPECT_TRUE(probeAlive(pid, kAnsweredWithinMs)) << "a second probe is answered too";

  launcher.send('s');
  ASSERT_EQ(launcher.receive(), 'd') << "stopping returns";
  EXPECT_FALSE(probeAlive(pid, kNoAnswerMs)) << "stopped responder";

  launcher.send('x');
  ASSERT_EQ(launcher.wait(), 0);
  EXPECT_FALSE(probeAlive(pid, kNoAnswerMs)) << "ended process";
}

TEST(AliveEcho, ProcessWithoutResponderAndPidZeroAreNotAlive) {
  ScopedHome home;
  Child xTool([](Child& self) {
    self.send('r');
    self.receive(60000);
    return 0;
  });
  ASSERT_EQ(xTool.receive(), 'r');
  EXPECT_FALSE(probeAlive(xTool.pid(), kNoAnswerMs));
  EXPECT_FALSE(probeAlive(0, kNoAnswerMs));
}

// A launcher that answered once and then hangs: its answer event is still set from that answer,
// yet the next probe must not take it for a live one.
TEST(AliveEcho, ProcessThatAnsweredOnceThenHungIsNotAlive) {
  ScopedHome home;
  Child launcher(launcherBody);
  ASSERT_EQ(launcher.receive(), 'r');
  const std::uint32_t pid = launcher.pid();
  ASSERT_TRUE(probeAlive(pid, kAnsweredWithinMs));

  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(static_cast<pid_t>(pid), &status, WUNTRACED), static_cast<pid_t>(pid));
  ASSERT_TRUE(WIFSTOPPED(status));
  auto answer = createNamedEvent("__Alive_" + std::to_string(pid));
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->wait(1)) << "the earlier answer is still signalled";

  EXPECT_FALSE(probeAlive(pid, kNoAnswerMs));

  // Woken again, it answers again.
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGCONT), 0);
  EXPECT_TRUE(probeAlive(pid, kAnsweredWithinMs));
}

// The loader's table holds the real responder: this process answers while it runs, its thread is
// named, it stops when asked and can be started again.
TEST(AliveEcho, LoaderStepsStartAndStopThisProcessResponder) {
  ScopedHome home;
  const auto self = static_cast<std::uint32_t>(::getpid());
  EXPECT_FALSE(probeAlive(self, kNoAnswerMs)) << "not started yet";

  loaderSteps().startAliveEcho();
  loaderSteps().startAliveEcho();  // already running: nothing
  EXPECT_TRUE(probeAlive(self, kAnsweredWithinMs));
  EXPECT_TRUE(threadNamed("AliveEcho"));

  loaderSteps().stopAliveEcho();
  EXPECT_FALSE(threadNamed("AliveEcho")) << "the thread has ended";
  EXPECT_FALSE(probeAlive(self, kNoAnswerMs));
  loaderSteps().stopAliveEcho();  // not running: nothing

  loaderSteps().startAliveEcho();
  EXPECT_TRUE(probeAlive(self, kAnsweredWithinMs));
  loaderSteps().stopAliveEcho();
}

}  // namespace
