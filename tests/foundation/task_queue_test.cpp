// Task queues: ordering, timers on the injected clock, synchronous calls, quitting (also from the
// worker itself), and the slow-task log lines.
#include "foundation/task_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/scoped_home.h"

namespace {

using testing_support::LogCapture;
using testing_support::ScopedFakeClock;
using testing_support::ScopedHome;

// Records what ran, in order, from any thread.
class Trace {
 public:
  void add(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(what);
  }
  std::vector<std::string> items() {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
  }
  std::function<void()> adder(const std::string& what) {
    return [this, what] { add(what); };
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> items_;
};

long countOf(Trace& trace, const std::string& what) {
  const auto items = trace.items();
  return std::count(items.begin(), items.end(), what);
}

// A task that holds the worker until the test opens it.
class Blocker {
 public:
  void post(ITaskQueue& queue) {
    queue.post([running = running_, released = released_] {
      running->set_value();
      released.wait();
    });
  }
  void waitRunning() { running_->get_future().wait(); }
  void open() { release_.set_value(); }

 private:
  std::shared_ptr<std::promise<void>> running_ = std::make_shared<std::promise<void>>();
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
};

// Waits until every task queued so far has run.
void drain(ITaskQueue& queue) { queue.syncCall([] {}); }

// Advances the fake clock and waits until the queue has run what came due. Two rounds: timers
// found due while the first round's task waits are queued behind it.
void advance(ScopedFakeClock& clock, ITaskQueue& queue, int ms) {
  ASSERT_TRUE(clock.waitForBlocked(1));
  clock.advance(ms);
  drain(queue);
  drain(queue);
}

TEST(TaskQueue, RunsTasksInPostingOrderOnItsWorker) {
  auto queue = createTaskQueue(false);
  Trace trace;
  for (int i = 0; i < 50; ++i) queue->post(trace.adder(std::to_string(i)));
  queue->post(trace.adder("with position"), __FILE__, __LINE__);
  EXPECT_EQ(queue->pendingTaskCount(), 51);
  std::atomic<bool> onWorker{false};
  queue->post([&] { onWorker = queue->isCurrentThread(); });
  queue->start();
  drain(*queue);
  const auto items = trace.items();
  ASSERT_EQ(items.size(), 51u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(items[i], std::to_string(i));
  EXPECT_TRUE(onWorker);
  EXPECT_FALSE(queue->isCurrentThread());
}

TEST(TaskQueue, PostOrReplaceKeepsThePlaceAndCancelTaskRemoves) {
  auto queue = createTaskQueue(false);
  Trace trace;
  std::int64_t id = 0;
  queue->post(trace.adder("a"));
  queue->postOrReplace(id, trace.adder("b1"));
  EXPECT_NE(id, 0);
  const std::int64_t first = id;
  queue->post(trace.adder("c"));
  queue->postOrReplace(id, trace.adder("b2"));
  EXPECT_EQ(id, first);
  std::int64_t doomed = 0;
  queue->postOrReplace(doomed, trace.adder("d"));
  EXPECT_TRUE(queue->cancelTask(doomed));
  EXPECT_FALSE(queue->cancelTask(doomed));
  queue->start();
  drain(*queue);
  EXPECT_EQ(trace.items(), (std::vector<std::string>{"a", "b2", "c"}));
  std::int64_t gone = first;  // already ran: a new task, with a new id
  queue->postOrReplace(gone, trace.adder("e"));
  EXPECT_NE(gone, first);
  drain(*queue);
  EXPECT_EQ(trace.items().back(), "e");
}

TEST(TaskQueueTimers, OneShotAndRepeatingOnTheInjectedClock) {
  ScopedFakeClock clock;
  auto queue = createTaskQueue(true);
  Trace trace;
  std::int64_t once = 0, repeat = 0, sameA = 0, sameB = 0;
  queue->startTimer(once, trace.adder("once"), 15000, true);
  queue->startTimer(repeat, trace.adder("tick"), 100, false);
  queue->startTimer(sameA, trace.adder("A"), 300, true);
  queue->startTimer(sameB, trace.adder("B"), 300, true);
  EXPECT_NE(once, 0);
  EXPECT_NE(once, repeat);

  advance(clock, *queue, 99);
  EXPECT_TRUE(trace.items().empty());
  advance(clock, *queue, 1);
  EXPECT_EQ(trace.items(), (std::vector<std::string>{"tick"}));
  advance(clock, *queue, 200);  // one pass finds the repeat due once, then A and B in start order
  EXPECT_EQ(trace.items(), (std::vector<std::string>{"tick", "tick", "A", "B"}));
  advance(clock, *queue, 14700);
  const auto items = trace.items();
  EXPECT_EQ(items.back(), "once");
  EXPECT_EQ(std::count(items.begin(), items.end(), "once"), 1);
  EXPECT_TRUE(queue->cancelTimer(repeat));
  EXPECT_EQ(repeat, 0);
  EXPECT_FALSE(queue->cancelTimer(once));  // a fired one-shot is gone
}

TEST(TaskQueueTimers, StartTimerRulesAndRestartModes) {
  ScopedFakeClock clock;
  auto queue = createTaskQueue(true);
  Trace trace;
  std::int64_t id = 0;
  queue->startTimer(id, trace.adder("old"), 100, true);
  const std::int64_t old = id;
  queue->startTimer(id, trace.adder("never"), 0, true);  // ms 0: nothing changes
  EXPECT_EQ(id, old);
  queue->startTimer(id, trace.adder("new"), 200, true);  // replaces the armed timer
  EXPECT_NE(id, old);
  advance(clock, *queue, 200);
  EXPECT_EQ(trace.items(), (std::vector<std::string>{"new"}));

  std::int64_t single = 0;
  queue->startTimer(single, trace.adder("r"), 100, true);
  EXPECT_TRUE(queue->restartTimer(single, 0, 1));  // now repeating, interval kept
  advance(clock, *queue, 100);
  advance(clock, *queue, 100);
  EXPECT_EQ(countOf(trace, "r"), 2);
  EXPECT_TRUE(queue->restartTimer(single, 500, 0));  // single-shot again, longer
  advance(clock, *queue, 499);
  EXPECT_EQ(countOf(trace, "r"), 2);
  advance(clock, *queue, 1);
  advance(clock, *queue, 500);
  EXPECT_EQ(countOf(trace, "r"), 3);
  EXPECT_FALSE(queue->restartTimer(single, 100, 2));
  EXPECT_FALSE(queue->restartTimer(12345, 100, 2));
}

TEST(TaskQueueTimers, CancelWhileItsFireTaskIsQueued) {
  ScopedFakeClock clock;
  auto queue = createTaskQueue(true);
  Trace trace;
  std::int64_t id = 0;
  queue->startTimer(id, trace.adder("timer"), 100, false);
  Blocker first, second;
  first.post(*queue);
  first.waitRunning();
  second.post(*queue);
  clock.advance(100);
  // The next pass finds the timer due and queues its fire task behind the second blocker.
  first.open();
  second.waitRunning();
  EXPECT_TRUE(queue->cancelTimer(id));
  EXPECT_EQ(id, 0);
  second.open();
  drain(*queue);
  clock.advance(1000);
  drain(*queue);
  EXPECT_TRUE(trace.items().empty());
}

TEST(TaskQueueTimers, TaskPostedBeforeATimerCameDueRunsFirst) {
  ScopedFakeClock clock;
  auto queue = createTaskQueue(true);
  Trace trace;
  std::int64_t id = 0;
  Blocker busy;
  busy.post(*queue);
  busy.waitRunning();
  queue->startTimer(id, trace.adder("timer"), 50, true);
  queue->post(trace.adder("task"));
  clock.advance(50);
  busy.open();
  drain(*queue);
  drain(*queue);
  EXPECT_EQ(trace.items(), (std::vector<std::string>{"task", "timer"}));
}

TEST(TaskQueueSync, InlineOnTheWorkerAndWaitingElsewhere) {
  auto queue = createTaskQueue(true);
  std::vector<int> order;
  queue->syncCall([&] {
    order.push_back(1);
    queue->syncCall([&] { order.push_back(2); });  // inline: no deadlock
    order.push_back(3);
  });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  std::atomic<int> calls{0};
  queue->syncCall([&] { ++calls; }, __FILE__, __LINE__);
  queue->syncCall([] { throw std::runtime_error("dropped"); });
  queue->syncCall([&] { ++calls; });
  EXPECT_EQ(calls, 2);
  queue->syncCall(nullptr);
}

TEST(TaskQueueSync, CallBlockedWhileAnotherThreadQuitsReturnsWithoutRunning) {
  auto queue = createTaskQueue(true);
  Blocker busy;
  busy.post(*queue);
  busy.waitRunning();
  std::atomic<bool> ran{false};
  std::promise<void> returned;
  std::thread caller([&] {
    queue->syncCall([&] { ran = true; });
    returned.set_value();
  });
  while (queue->pendingTaskCount() != 1) std::this_thread::yield();
  std::thread quitter([&] { queue->quit(); });
  // The queued call is dropped by quit and its caller released, while the worker is still busy.
  EXPECT_EQ(returned.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  busy.open();
  quitter.join();
  caller.join();
  EXPECT_FALSE(ran);
  queue->syncCall([&] { ran = true; });  // after quit: returns at once
  EXPECT_FALSE(ran);
}

TEST(TaskQueueLifetime, QuitDropsEverythingAndStaysQuit) {
  ScopedFakeClock clock;
  auto queue = createTaskQueue(false);
  Trace trace;
  std::int64_t timer = 0;
  queue->post(trace.adder("dropped"));
  queue->startTimer(timer, trace.adder("timer"), 10, false);
  queue->quit();
  EXPECT_EQ(queue->pendingTaskCount(), 0);
  EXPECT_TRUE(queue->waitForQuit(0));
  queue->post(trace.adder("late"));
  std::int64_t late = 0;
  queue->startTimer(late, trace.adder("late timer"), 10, true);
  EXPECT_EQ(late, 0);
  EXPECT_FALSE(queue->restartTimer(timer, 10, 1));
  queue->start();  // a worker that ends at once
  clock.advance(100);
  EXPECT_TRUE(trace.items().empty());
}

TEST(TaskQueueLifetime, WaitForQuitTimesOutOnTheInjectedClock) {
  ScopedFakeClock clock;
  auto queue = createTaskQueue(true);
  std::promise<bool> result;
  std::thread waiter([&] { result.set_value(queue->waitForQuit(5000)); });
  ASSERT_TRUE(clock.waitForBlocked(2));  // the idle worker and the waiter
  clock.advance(5000);
  EXPECT_FALSE(result.get_future().get());
  waiter.join();
}

// Promises set on a worker that the test cannot join are shared with it, so that the test may
// return while set_value() is still finishing on the worker.
using SharedPromise = std::shared_ptr<std::promise<void>>;

TEST(TaskQueueLifetime, LastReferenceDroppedInsideATask) {
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  {
    auto queue = createTaskQueue(true);
    ITaskQueue* raw = queue.get();
    // Hand the only reference to a task: when the task is destroyed on the worker, so is the queue.
    raw->post([held = std::move(queue), done] { done->set_value(); });
  }
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST(TaskQueueLifetime, QuitFromATaskEndsTheWorkerAfterIt) {
  auto queue = createTaskQueue(true);
  auto trace = std::make_shared<Trace>();
  auto quitReturned = std::make_shared<std::promise<void>>();
  auto returned = quitReturned->get_future();
  std::weak_ptr<ITaskQueue> weak = queue;
  queue->post([weak, trace, quitReturned] {
    if (auto self = weak.lock()) self->quit();
    trace->add("quit returned");
    quitReturned->set_value();
  });
  queue->post(trace->adder("dropped"));
  ASSERT_EQ(returned.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(queue->waitForQuit(0));
  EXPECT_EQ(trace->items(), (std::vector<std::string>{"quit returned"}));
}

TEST(TaskQueueLifetime, QueuedTasksHoldingTheLastOwner) {
  // quit() drops a queued task that holds the only owner: the queue must outlive its own quit.
  {
    auto queue = createTaskQueue(false);
    ITaskQueue* raw = queue.get();
    raw->post([held = std::move(queue)] {});
    raw->quit();
  }
  // Replacing such a task must not destroy the queue under its own mutex.
  {
    auto queue = createTaskQueue(false);
    ITaskQueue* raw = queue.get();
    std::int64_t id = 0;
    raw->postOrReplace(id, [held = std::move(queue)] {});
    auto done = std::async(std::launch::async, [raw, id]() mutable { raw->postOrReplace(id, [] {}); });
    EXPECT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  }
}

TEST(TaskQueueFaults, ThrowingTasksAndUnstartedQueues) {
  auto queue = createTaskQueue(true);
  std::atomic<int> after{0};
  queue->post([] { throw std::runtime_error("posted"); });
  queue->syncCall([&] {
    queue->syncCall([] { throw std::runtime_error("inline"); });  // dropped, the outer task goes on
    ++after;
  });
  queue->syncCall([&] { ++after; });  // the worker survived both
  EXPECT_EQ(after, 2);

  auto idle = createTaskQueue(false);
  bool ran = false;
  auto call = std::async(std::launch::async, [&] { idle->syncCall([&] { ran = true; }); });
  EXPECT_EQ(call.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(ran);
}

TEST(TaskQueueLog, SlowWaitsAndRunsAreLogged) {
  ScopedHome home;
  ScopedFakeClock clock;
  LogCapture log(home.path("log"));
  auto queue = createTaskQueue(false);
  queue->setSlowTaskThreshold(100);
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  queue->post([] {});                     // waits 250 ms in the queue
  queue->post([&clock] { clock.advance(1200); }, "C:\\src\\worker.cpp", 42);  // runs 1200 ms
  queue->post([&clock] { clock.advance(1200); });  // runs 1200 ms: below the fixed 1500 ms limit
  clock.advance(250);
  queue->start();
  drain(*queue);
  std::int64_t timer = 0;
  queue->startTimer(timer, [&clock] { clock.advance(300); }, 10, true, "/src/timers.cpp", 7);
  ASSERT_TRUE(clock.waitForBlocked(1));
  clock.advance(10);
  drain(*queue);
  drain(*queue);
  queue->syncCall([&clock] { clock.advance(150); }, "/long/path/sync.cpp", 9);
  log.stop();
  EXPECT_TRUE(log.contains("task wait dt: 250"));
  EXPECT_TRUE(log.contains("[worker.cpp:42] task call delay dt: 250"));
  EXPECT_TRUE(log.contains("[worker.cpp:42] task dt: 1200"));
  EXPECT_TRUE(log.contains("task wait dt: 1450"));
  EXPECT_FALSE(log.contains("]: task process time:"));
  EXPECT_TRUE(log.contains("timer task process time: 300, /src/timers.cpp:7"));
  EXPECT_TRUE(log.contains("[/long/path/sync.cpp:9] task dt: 150"));
}

TEST(SharedTaskQueue, IsOneStartedQueue) {
  auto a = getSharedTaskQueue();
  auto b = getSharedTaskQueue();
  EXPECT_EQ(a, b);
  std::atomic<bool> ran{false};
  a->syncCall([&] { ran = true; });
  EXPECT_TRUE(ran);
}

}  // namespace
