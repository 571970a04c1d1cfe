/*
 * Drives xThreadTimer with a clock that the tests move by hand and checks when its handler is
 * called, with which value, and whether the timer counts as active at that moment. A test arms a
 * timer with a handler, moves the clock through the UI loop, then compares what the handler
 * recorded. Handlers run while the loop is pumped, so nothing is recorded between two calls of
 * pass. The later tests bring in a second thread, to pin down which calls are refused there and
 * how a destroy waits for a call that is still running.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "support/ui_loop.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xthreadtimer.h"

namespace {

using testing_support::UiLoop;
using testing_support::eventually;
using xKernel::xThreadTimer;

// Records the user values of its calls and whether its timer ran during each.
class Ticks : public xKernel::xTimerHandler {
 public:
  void onTick(xThreadTimer* timer, int value) {
    values.push_back(value);
    activeInCall.push_back(timer->isActive());
    // The action runs last because it may destroy the timer, after which the pointer must not be
    // used. The value is pushed before it, so an action that looks at values.size() already counts
    // its own call.
    if (action) action(timer);
  }
  std::vector<int> values;
  std::vector<bool> activeInCall;
  std::function<void(xThreadTimer*)> action;
};

class TimerTest : public testing::Test {
 protected:
  // Moves the clock on and lets the loop run what became due.
  void pass(std::int64_t ms) {
    loop.advanceAndWake(ms);
    loop.runUntilIdle();
  }

  // Members are destroyed in reverse order, so the timer goes first, while its handler and the
  // loop still exist.
  UiLoop loop;
  Ticks ticks;
  xThreadTimer timer;
};

TEST_F(TimerTest, SingleShotCallsOnceAndIsInactiveInItsCall) {
  ASSERT_TRUE(timer.startSingleShot(2000, &ticks, &Ticks::onTick));
  EXPECT_TRUE(timer.isActive());
  pass(1999);
  EXPECT_TRUE(ticks.values.empty());
  pass(1);
  EXPECT_EQ(ticks.values, std::vector<int>{0});
  EXPECT_EQ(ticks.activeInCall, std::vector<bool>{false});
  pass(10000);
  EXPECT_EQ(ticks.values.size(), 1u);
  EXPECT_FALSE(timer.isActive());
}

TEST_F(TimerTest, StartTurnsARunningSingleShotIntoARepeatingTimer) {
  timer.startSingleShot(500, &ticks, &Ticks::onTick);
  // The three passes end at 300 ms, before the 500 ms of the single shot, so the three calls can
  // only come from the repeating start.
  timer.start(100, &ticks, &Ticks::onTick);
  pass(100);
  pass(100);
  pass(100);
  EXPECT_EQ(ticks.values.size(), 3u);
  EXPECT_EQ(ticks.activeInCall, (std::vector<bool>{true, true, true}));
}

TEST_F(TimerTest, StopInsideTheCallbackEndsARepeatingTimer) {
  ticks.action = [](xThreadTimer* t) { t->stop(); };
  timer.start(50, &ticks, &Ticks::onTick);
  pass(50);
  pass(500);
  EXPECT_EQ(ticks.values.size(), 1u);
  EXPECT_FALSE(timer.isActive());
}

TEST_F(TimerTest, ASingleShotMayStartItselfAgainFromItsCall) {
  ticks.action = [&](xThreadTimer* t) {
    // Calls one and two arm the timer again; the third sees a size of 3 and does not, so the last
    // two of the five passes stay silent.
    if (ticks.values.size() < 3) t->startSingleShot(30, &ticks, &Ticks::onTick);
  };
  timer.startSingleShot(30, &ticks, &Ticks::onTick);
  for (int i = 0; i < 5; ++i) pass(30);
  EXPECT_EQ(ticks.values.size(), 3u);
}

TEST_F(TimerTest, DestroyingARunningTimerEndsItAndFreesItsId) {
  auto doomed = std::make_unique<xThreadTimer>();
  doomed->start(100, &ticks, &Ticks::onTick);
  // The id is read while the timer exists, because it is needed after the reset.
  const unsigned id = doomed->timerId();
  ASSERT_NE(id, 0u);
  const std::size_t running = xKernel::runningTimerCount();
  doomed.reset();
  EXPECT_EQ(xKernel::runningTimerCount(), running - 1);
  xThreadTimer::OnTimeOut(id);  // a late time-out of the old id reaches nothing
  pass(1000);
  EXPECT_TRUE(ticks.values.empty());
}

TEST_F(TimerTest, UserValueGoesWithSingleShotsOnly) {
  timer.startSingleShotWithValue(20, 5, &ticks, &Ticks::onTick);
  pass(20);
  // A plain start reports 0; the 5 of the earlier single shot must not carry over.
  timer.start(20, &ticks, &Ticks::onTick);
  pass(20);
  EXPECT_EQ(ticks.values, (std::vector<int>{5, 0}));
}

TEST_F(TimerTest, ShortIntervalsRunAtTheSystemMinimum) {
  timer.start(3, &ticks, &Ticks::onTick);
  // 3 + 6 = 9 ms bring no call and the tenth does, so an interval of 3 runs as 10.
  pass(3);
  pass(6);
  EXPECT_TRUE(ticks.values.empty());
  pass(1);
  EXPECT_EQ(ticks.values.size(), 1u);
}

TEST_F(TimerTest, ALateRepeatingTimerFiresOnce) {
  timer.start(100, &ticks, &Ticks::onTick);
  pass(350);  // three intervals late
  EXPECT_EQ(ticks.values.size(), 1u);
  // The next interval counts from the late call at 350, not from the missed 300: nothing at 449, a
  // call at 450.
  pass(99);
  EXPECT_EQ(ticks.values.size(), 1u);
  pass(1);
  EXPECT_EQ(ticks.values.size(), 2u);
}

TEST_F(TimerTest, RefusedArgumentsStillReturnTrue) {
  // A bare nullptr carries no handler class, so the null handler and the null method below are
  // given their types explicitly.
  Ticks* noHandler = nullptr;
  EXPECT_TRUE(timer.start(0, &ticks, &Ticks::onTick));
  EXPECT_TRUE(timer.start(-5, &ticks, &Ticks::onTick));
  EXPECT_TRUE(timer.startSingleShot(10, noHandler, &Ticks::onTick));
  EXPECT_TRUE(timer.startSingleShotWithValue(10, 3, &ticks, static_cast<void (Ticks::*)(xThreadTimer*, int)>(nullptr)));
  EXPECT_FALSE(timer.isActive());
  pass(1000);
  EXPECT_TRUE(ticks.values.empty());
}

TEST_F(TimerTest, TimersFireInDeadlineOrderWithDistinctIds) {
  std::vector<std::unique_ptr<xThreadTimer>> timers;
  std::vector<int> order;
  struct Named : xKernel::xTimerHandler {
    void onTick(xThreadTimer*, int value) { order->push_back(value); }
    std::vector<int>* order;
  } handler;
  handler.order = &order;
  std::set<unsigned> ids;
  for (int i = 0; i < 4; ++i) {
    timers.push_back(std::make_unique<xThreadTimer>());
    // Delays are 40, 30, 20 and 10 ms for values 0 to 3. A single pass makes all four due, so
    // their order must come from the deadlines and not from the order of starting.
    timers.back()->startSingleShotWithValue(40 - 10 * i, i, &handler, &Named::onTick);
    ids.insert(timers.back()->timerId());
  }
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_EQ(ids.count(0), 0u);
  pass(100);
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1, 0}));
}

TEST_F(TimerTest, StartAndStopFromAnotherThreadAreRefused) {
  timer.start(100, &ticks, &Ticks::onTick);
  xThreadTimer other;
  std::thread([&] {
    // start returns true even when refused, so only isActive and the log show the refusal.
    EXPECT_TRUE(other.start(100, &ticks, &Ticks::onTick));
    timer.stop();
  }).join();
  EXPECT_FALSE(other.isActive());
  EXPECT_TRUE(timer.isActive());
  EXPECT_TRUE(loop.log().contains("xThreadTimer::start is called by another thread.", xLogError));
  EXPECT_TRUE(loop.log().contains("xThreadTimer::stop is called by another thread.", xLogError));
}

TEST_F(TimerTest, ATimerDestroyedOnAnotherThreadNeverFires) {
  auto doomed = std::make_unique<xThreadTimer>();
  doomed->start(100, &ticks, &Ticks::onTick);
  std::thread([&] { doomed.reset(); }).join();
  EXPECT_TRUE(loop.log().contains("is called by another thread.", xLogError));
  pass(500);
  EXPECT_TRUE(ticks.values.empty());
  EXPECT_EQ(xKernel::runningTimerCount(), 0u);
}

TEST_F(TimerTest, ADestroyOnAnotherThreadReturnsOnlyOnceTheRunningCallHasEnded) {
  auto doomed = std::make_unique<xThreadTimer>();
  std::atomic<bool> destroyed{false};
  std::thread destroyer;
  bool aliveToTheEndOfTheCall = false;
  ticks.action = [&](xThreadTimer* t) {
    destroyer = std::thread([&] {
      // The flag is set after reset returns, so a true value means that the destructor has
      // finished.
      doomed.reset();
      destroyed = true;
    });
    // Either the destroy waits for this call, as it must, or it has returned and freed the timer.
    ASSERT_TRUE(eventually([&] { return destroyed.load() || loop.log().contains("waits for the timer's call"); }));
    // The flag is tested first so that t is read only while the destroy has not returned.
    aliveToTheEndOfTheCall = !destroyed.load() && t->isActive();
  };
  doomed->start(100, &ticks, &Ticks::onTick);
  pass(100);
  // The join has to come after pass: inside the callback it would wait for a thread that is itself
  // waiting for the callback to end.
  destroyer.join();
  EXPECT_TRUE(destroyed.load());
  EXPECT_TRUE(aliveToTheEndOfTheCall);
  pass(500);  // and it never fires again
  EXPECT_EQ(ticks.values.size(), 1u);
  EXPECT_EQ(xKernel::runningTimerCount(), 0u);
}

TEST_F(TimerTest, ATimerDestroyedInItsOwnCallEndsThere) {
  auto doomed = std::make_unique<xThreadTimer>();
  ticks.action = [&](xThreadTimer*) { doomed.reset(); };
  doomed->start(100, &ticks, &Ticks::onTick);
  pass(100);
  EXPECT_EQ(doomed, nullptr);
  pass(500);
  EXPECT_EQ(ticks.values.size(), 1u);
  EXPECT_EQ(xKernel::runningTimerCount(), 0u);
}

}  // namespace
