// The UI thread's loop on a thread of its own: quitting, stopping, waking and sleeping.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "support/ui_loop.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xthreadtimer.h"

namespace {

using testing_support::UiLoopThread;
using xKernel::xThreadMessage;

// Bounded real-time wait for a condition another thread makes true.
template <class Condition>
bool eventually(Condition condition, int realTimeoutMs = 10000) {
  // The limit is real time on the steady clock, so advancing the fixture's fake clock does not
  // shorten it. The condition is tested before the deadline, so one that already holds succeeds
  // even with a timeout of 0, and one that never holds gives false instead of hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A message posted with just the handler ends in onMessage and is counted; one posted with a
// member function runs that member instead. Both run on the UI thread while the test thread reads
// the results, hence the atomics.
class Calls : public xKernel::xMessageHandler {
 public:
  explicit Calls(xKernel::xThreadLocal* thread) : xMessageHandler(thread) {}
  bool onMessage(xThreadMessage*) override {
    ++received;
    return true;
  }
  int quitHere(xThreadMessage*) {
    m_pHostThread->postQuitMessage();
    return 0;
  }
  int stopHere(xThreadMessage*) {
    m_pHostThread->Stop();
    // Reached only if Stop() comes back. A Stop() that waited here for the loop to end would wait
    // for the very thread it runs on, and the flag would stay false.
    stopReturned = true;
    return 0;
  }
  std::atomic<int> received{0};
  std::atomic<bool> stopReturned{false};
};

// Members are destroyed in reverse order, so the thread object goes before the headless backend,
// the log capture and the fake clock. The handler takes the thread's address and so is declared
// after it.
class LoopThreadTest : public testing::Test {
 protected:
  testing_support::ScopedFakeClock clock;
  testing_support::ToolkitLogCapture log;
  testing_support::ScopedHeadlessBackend headless;
  xKernel::xThreadLocal thread{"ui"};
  Calls calls{&thread};
};

TEST_F(LoopThreadTest, AQuitMessageSetsTheExitCode) {
  UiLoopThread ui(thread);
  ASSERT_TRUE(ui.waitUntilRegistered());
  // The 7 is the quit message's first parameter and comes back as the loop's exit code through
  // join().
  ASSERT_TRUE(thread.postMessage(xKernel::kMessageQuit, 7));
  EXPECT_EQ(ui.join(), 7);
}

TEST_F(LoopThreadTest, AnyOtherQuitEndsWithZero) {
  UiLoopThread ui(thread);
  ASSERT_TRUE(ui.waitUntilRegistered());
  // postQuitMessage() takes no code, so the loop must report 0 for a quit asked for from inside a
  // handler.
  ASSERT_TRUE(thread.postMessage(10, 0, 0, &calls, &Calls::quitHere));
  EXPECT_EQ(ui.join(), 0);
}

TEST_F(LoopThreadTest, StopFromAnotherThreadReturnsOnceTheLoopHasEnded) {
  UiLoopThread ui(thread);
  ASSERT_TRUE(ui.waitUntilRegistered());
  thread.Stop();
  // These are read before join() on purpose: Stop() may return only when the loop has already
  // given up the queue and stored its exit code.
  EXPECT_FALSE(thread.isRunning());
  EXPECT_EQ(thread.queueOwner(), 0u);
  EXPECT_EQ(thread.exitCode(), 0);
  EXPECT_EQ(ui.join(), 0);
  // Posting to an ended thread fails; so does a second Stop, quietly.
  log.clear();
  EXPECT_FALSE(thread.postMessage(10, 0, 0, &calls));
  EXPECT_TRUE(log.contains("AllocThreadMessage fail!", xLogError));
  thread.Stop();
}

TEST_F(LoopThreadTest, StopOnTheUiThreadWarnsAndReturnsAtOnce) {
  UiLoopThread ui(thread);
  ASSERT_TRUE(ui.waitUntilRegistered());
  ASSERT_TRUE(thread.postMessage(10, 0, 0, &calls, &Calls::stopHere));
  EXPECT_EQ(ui.join(), 0);
  EXPECT_TRUE(calls.stopReturned);
  EXPECT_TRUE(log.contains("xThreadLocal::Stop() is called by self.", xLogWarning));
}

TEST_F(LoopThreadTest, AForeignHostFailsRegistration) {
  xKernel::xThreadLocal other("other");
  // With a host other than itself the thread refuses to register and its loop ends with -1. The
  // test goes straight to join(), since registration never happens.
  thread.m_pHostThread = &other;
  UiLoopThread ui(thread);
  EXPECT_EQ(ui.join(), -1);
  EXPECT_TRUE(log.contains("m_pHostThread MUST be this in registerCurrentThread.(0)", xLogError));
  EXPECT_EQ(thread.queueOwner(), 0u);
  // Put back before the test ends, because `other` is a local while the fixture's thread object
  // lives on and would keep a pointer to it.
  thread.m_pHostThread = &thread;
}

TEST_F(LoopThreadTest, AnIdleLoopSleepsUntilAPostArrives) {
  UiLoopThread ui(thread);
  ASSERT_TRUE(ui.waitUntilRegistered());
  // Once the loop has got ready to block, it runs no pass by itself.
  ASSERT_TRUE(headless.backend().waitForWaits(1));
  // Sampled after the loop has reported its first wait, so the start-up passes are already counted
  // and any increase in the next 200 ms would be a loop that spins.
  const std::uint64_t passes = thread.loopPasses();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(thread.loopPasses(), passes);
  ASSERT_TRUE(thread.postMessage(10, 0, 0, &calls));
  EXPECT_TRUE(eventually([&] { return calls.received.load() == 1; }));
  EXPECT_GT(thread.loopPasses(), passes);
}

TEST_F(LoopThreadTest, ANativeEventFromAnotherThreadWakesTheLoop) {
  UiLoopThread ui(thread);
  // Waiting for the loop to get ready to block makes the event arrive at an idle loop, not during
  // its start-up.
  ASSERT_TRUE(headless.backend().waitForWaits(1));
  headless.backend().pushEvent("late");
  EXPECT_TRUE(eventually([&] { return headless.backend().journal().size() == 2; }));
}

TEST_F(LoopThreadTest, ATimerDueOnTheFakeClockFiresAfterAdvanceAndWake) {
  struct Tick : xKernel::xTimerHandler {
    void onTick(xKernel::xThreadTimer*, int) { ++fired; }
    std::atomic<int> fired{0};
  } tick;
  xKernel::xThreadTimer timer;
  // No UI thread yet: the timer may be started here.
  timer.startSingleShot(2000, &tick, &Tick::onTick);
  UiLoopThread ui(thread);
  ASSERT_TRUE(headless.backend().waitForWaits(1));
  // Halfway to the 2000 ms the timer needs. The second reported wait shows that the loop has made
  // a pass at this time and gone idle again, so the zero below is a result and not just an early
  // look.
  clock.advance(1000);
  thread.wakeUp();
  ASSERT_TRUE(headless.backend().waitForWaits(2));
  EXPECT_EQ(tick.fired, 0);
  clock.advance(1000);
  thread.wakeUp();
  EXPECT_TRUE(eventually([&] { return tick.fired.load() == 1; }));
  // The loop has to end before `timer` and `tick` go out of scope, as it may still use both.
  thread.Stop();
  ui.join();
}

// Descriptors the program watches beside the window system's (a child's output, the stop signals):
// a readable one wakes the sleeping loop, its callback runs on the UI thread, and one unwatched
// from its own callback is not called again, readable as it stays.
TEST_F(LoopThreadTest, AWatchedDescriptorWakesTheLoopUntilUnwatched) {
  int drained[2];
  int kept[2];
  // O_NONBLOCK is what ends the draining loop below: on an empty pipe read() fails at once, where
  // a blocking one would hold up the UI thread.
  ASSERT_EQ(::pipe2(drained, O_CLOEXEC | O_NONBLOCK), 0);
  ASSERT_EQ(::pipe2(kept, O_CLOEXEC | O_NONBLOCK), 0);
  std::atomic<int> drainedCalls{0};
  std::atomic<int> keptCalls{0};
  std::atomic<std::thread::id> caller{};
  // Captured by reference, because the callback needs the id that watchDescriptor() returns only
  // after the callback has been handed over. It is assigned before the loop starts, so the
  // callback finds it set.
  int keptWatch = 0;
  // Before the loop runs, this thread may watch on its behalf.
  thread.watchDescriptor(drained[0], [&] {
    char byte;
    while (::read(drained[0], &byte, 1) == 1) {
    }
    caller = std::this_thread::get_id();
    ++drainedCalls;
  });
  keptWatch = thread.watchDescriptor(kept[0], [&] {
    ++keptCalls;
    thread.unwatchDescriptor(keptWatch);
  });
  UiLoopThread ui(thread);
  ASSERT_TRUE(headless.backend().waitForWaits(1));
  EXPECT_EQ(drainedCalls.load() + keptCalls.load(), 0) << "nothing readable yet";

  ASSERT_EQ(::write(kept[1], "k", 1), 1);
  ASSERT_EQ(::write(drained[1], "d", 1), 1);
  EXPECT_TRUE(eventually([&] { return drainedCalls.load() == 1 && keptCalls.load() == 1; }));
  EXPECT_NE(caller.load(), std::this_thread::get_id());

  // This second round, and the message after it, make the loop run again while `kept` still holds
  // its unread byte, which gives a watch that was not removed the chance to show itself.
  ASSERT_EQ(::write(drained[1], "d", 1), 1);
  EXPECT_TRUE(eventually([&] { return drainedCalls.load() == 2; }));
  ASSERT_TRUE(thread.postMessage(10, 0, 0, &calls));
  EXPECT_TRUE(eventually([&] { return calls.received.load() == 1; }));
  EXPECT_EQ(keptCalls.load(), 1) << "unwatched, though still readable";
  thread.Stop();
  ui.join();
  for (int fd : {drained[0], drained[1], kept[0], kept[1]}) ::close(fd);
}

TEST(LoopThreadLifetime, DestroyingARunningThreadObjectStopsItsLoop) {
  testing_support::ScopedHeadlessBackend headless;
  auto thread = std::make_unique<xKernel::xThreadLocal>("doomed");
  UiLoopThread ui(*thread);
  ASSERT_TRUE(ui.waitUntilRegistered());
  // The destructor has to end the loop by itself; join() then gives 0, as after a plain Stop().
  thread.reset();
  EXPECT_EQ(ui.join(), 0);
  EXPECT_EQ(xKernel::currentThread(), nullptr);
}

}  // namespace
