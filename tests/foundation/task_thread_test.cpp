// Task threads: start and stop rules, the id published at start, waits, and thread names.
#include "foundation/task_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/scoped_home.h"

namespace {

using testing_support::LogCapture;
using testing_support::ScopedFakeClock;
using testing_support::ScopedHome;

// A body that runs until its thread is stopped.
IThreadImpl::Body untilStopped() {
  return [](IThreadShadow* self) { self->wait(nullptr, 0); };
}

// The calling thread's name as the system keeps it.
std::string ownThreadName() {
  // /proc files report no size, so this one is read by line.
  FILE* file = std::fopen("/proc/thread-self/comm", "r");
  char line[64] = {};
  const bool read = file != nullptr && std::fgets(line, sizeof line, file) != nullptr;
  if (file != nullptr) std::fclose(file);
  std::string name = read ? line : "";
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// The two ways to make a task thread: each starts with its flags clear and no id, runs its body
// once on start, and the thread has the name given or, made from a body alone, its starter's.
struct Making {
  const char* name;
  std::function<std::shared_ptr<IThreadImpl>(IThreadImpl::Body)> make;
  const char* threadName;  // nullptr: the starter's
};

void PrintTo(const Making& making, std::ostream* os) { *os << making.name; }

class TaskThreadMaking : public ::testing::TestWithParam<Making> {};

TEST_P(TaskThreadMaking, KeepsTheBodyAndStartsClear) {
  std::atomic<int> runs{0};
  std::promise<std::string> named;
  auto thread = GetParam().make([&](IThreadShadow* self) {
    if (runs.fetch_add(1) == 0) named.set_value(ownThreadName());
    self->wait(nullptr, 0);
  });
  ASSERT_NE(thread, nullptr);
  EXPECT_FALSE(thread->isRunning());
  EXPECT_FALSE(thread->isStopping());
  EXPECT_EQ(thread->threadId(), 0u);
  EXPECT_EQ(runs.load(), 0) << "the body runs only once started";

  ASSERT_TRUE(thread->start());
  std::future<std::string> name = named.get_future();
  if (name.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    thread->stop();
    FAIL() << "the body never ran";
  }
  EXPECT_EQ(name.get(), GetParam().threadName ? GetParam().threadName : ownThreadName());
  thread->stop();
  EXPECT_EQ(runs.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, TaskThreadMaking,
    ::testing::Values(
        Making{"Named", [](IThreadImpl::Body body) { return IThreadImpl::create(std::move(body), "worker"); }, "worker"},
        Making{"BodyAlone", [](IThreadImpl::Body body) { return IThreadImpl::create(std::move(body)); }, nullptr}),
    [](const ::testing::TestParamInfo<Making>& info) { return std::string(info.param.name); });

TEST(TaskThread, StartsOnceAndNeverAgainAfterStop) {
  auto thread = IThreadImpl::create(untilStopped(), "worker");
  EXPECT_FALSE(thread->isRunning());
  EXPECT_TRUE(thread->start());
  EXPECT_TRUE(thread->isRunning());
  EXPECT_FALSE(thread->start());
  thread->stop();
  EXPECT_FALSE(thread->isRunning());
  EXPECT_TRUE(thread->isStopping());
  EXPECT_FALSE(thread->start());
}

TEST(TaskThread, IdIsPublishedBeforeStartReturns) {
  std::promise<std::uint32_t> seen;
  auto thread = IThreadImpl::create(
      [&](IThreadShadow* self) {
        EXPECT_TRUE(self->isCurrentThread());
        seen.set_value(currentThreadId());
        self->wait(nullptr, 0);
      },
      "worker");
  EXPECT_EQ(thread->threadId(), 0u);
  EXPECT_FALSE(thread->isCurrentThread());
  ASSERT_TRUE(thread->start());
  const std::uint32_t id = thread->threadId();
  EXPECT_NE(id, 0u);
  EXPECT_EQ(seen.get_future().get(), id);
  EXPECT_FALSE(thread->isCurrentThread());
  thread->stop();
  EXPECT_FALSE(thread->isCurrentThread());
}

TEST(TaskThread, StopWakesWaitAndLogsOnlyWhenRunning) {
  ScopedHome home;
  // Lines that earlier tests of this process left queued go to a capture of their own first.
  { LogCapture earlier(home.path("earlier")); }
  LogCapture log(home.path("log"));
  {
    auto idle = IThreadImpl::create(untilStopped(), "idle");
    idle->stop();  // never started: nothing to do, nothing to log
  }
  std::atomic<int> result{-1};
  auto thread = IThreadImpl::create([&](IThreadShadow* self) { result = self->wait([] { return false; }, 0) ? 1 : 0; },
                                    "waiter");
  ASSERT_TRUE(thread->start());
  const unsigned id = thread->threadId();
  thread->stop();
  EXPECT_EQ(result, 1);
  log.stop();
  const auto lines = log.lines();
  int clearLines = 0;
  for (const auto& line : lines) {
    if (line.find("clear task thread:") != std::string::npos) ++clearLines;
  }
  EXPECT_EQ(clearLines, 2);
  EXPECT_TRUE(log.contains("clear task thread:" + std::to_string(id) + "..."));
  EXPECT_TRUE(log.contains("clear task thread:" + std::to_string(id) + " ok."));
}

TEST(TaskThread, TimedWaitEndsOnPredicateOrTimeOnTheProcessClock) {
  ScopedFakeClock clock;
  std::promise<bool> first;
  auto thread = IThreadImpl::create([&](IThreadShadow* self) {
    first.set_value(self->wait([] { return false; }, 15000));
    self->wait(nullptr, 0);
  }, "waiter");
  ASSERT_TRUE(thread->start());
  ASSERT_TRUE(clock.waitForBlocked(1));
  clock.advance(14999);
  auto result = first.get_future();
  EXPECT_EQ(result.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
  clock.advance(1);
  EXPECT_FALSE(result.get());
  thread->stop();

  std::promise<bool> second;
  auto ready = IThreadImpl::create([&](IThreadShadow* self) { second.set_value(self->wait([] { return true; }, 15000)); },
                                   "ready");
  ASSERT_TRUE(ready->start());
  EXPECT_TRUE(second.get_future().get());
  ready->stop();
}

TEST(TaskThread, EveryStopReturnsOnlyAfterTheThreadEnded) {
  std::atomic<bool> ended{false};
  auto thread = IThreadImpl::create([&](IThreadShadow* self) {
    self->wait(nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a slow way out
    ended = true;
  }, "slow-stop");
  ASSERT_TRUE(thread->start());
  std::atomic<int> endedWhenReturned{0};
  std::vector<std::thread> stoppers;
  for (int i = 0; i < 3; ++i) {
    stoppers.emplace_back([&] {
      thread->stop();
      if (ended) ++endedWhenReturned;
    });
  }
  for (auto& stopper : stoppers) stopper.join();
  EXPECT_EQ(endedWhenReturned, 3);
}

TEST(TaskThread, BodyMayDropTheLastOwner) {
  // Shared with the thread: the test may return while set_value() finishes there.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  {
    auto holder = std::make_shared<std::shared_ptr<IThreadImpl>>();
    *holder = IThreadImpl::create([holder, done](IThreadShadow*) {
      holder->reset();  // the thread's own reference keeps the object alive
      done->set_value();
    }, "self-drop");
    ASSERT_TRUE((*holder)->start());
  }
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST(ThreadName, IsCutToTheSystemLimitAndLogged) {
  ScopedHome home;
  LogCapture log(home.path("log"));
  const std::string longName = "worker-" + std::string(600, 'n');
  std::string comm;
  std::thread named([&] {
    setCurrentThreadName(longName.c_str());
    // /proc files report no size, so this one is read by line.
    FILE* file = std::fopen("/proc/thread-self/comm", "r");
    char line[64] = {};
    if (file != nullptr && std::fgets(line, sizeof line, file) != nullptr) comm = line;
    if (file != nullptr) std::fclose(file);
  });
  named.join();
  EXPECT_EQ(comm, longName.substr(0, 15) + "\n");
  EXPECT_TRUE(log.waitForLine("Thread:" + longName));
}

}  // namespace
