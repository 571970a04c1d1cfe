// The UI thread's loop and its thread messages, driven on the test's own thread.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/task_thread.h"
#include "support/ui_loop.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xthreadtimer.h"

namespace {

using testing_support::UiLoop;
using xKernel::xThreadMessage;

// Notes every message it receives in the backend's journal as "message <id>[ <wparam>]".
class Receiver : public xKernel::xMessageHandler {
 public:
  // The receiver keeps only a reference to the backend, so the backend has to outlive it.
  explicit Receiver(xPlatform::HeadlessBackend& backend) : backend_(backend) {}

  bool onMessage(xThreadMessage* message) override {
    backend_.note("message " + std::to_string(message->id) + " " + std::to_string(message->wparam));
    return true;
  }
  // Leaves the wparam out of its note and returns 42, so both the journal and the result tell this
  // path apart from onMessage, whose true comes back as 1.
  int viaCallback(xThreadMessage* message) {
    backend_.note("callback " + std::to_string(message->id));
    return 42;
  }

 private:
  xPlatform::HeadlessBackend& backend_;
};

class LoopTest : public testing::Test {
 protected:
  // The body runs after the members below are built. A message still queued here would take the
  // first slot after a native event and shift the exact orders that the tests expect.
  LoopTest() { loop.runUntilIdle(); }  // registration's own message

  std::vector<std::string> journal() { return loop.backend().journal(); }
  bool post(std::uint32_t id, std::uintptr_t wparam = 0) { return loop.thread().postMessage(id, wparam, 0, &receiver); }

  // Declared before the receiver because the receiver is initialised from this loop's backend, and
  // so that the loop is destroyed after it.
  UiLoop loop;
  Receiver receiver{loop.backend()};
};

TEST_F(LoopTest, MessagesAreProcessedInPostingOrder) {
  ASSERT_TRUE(post(10, 1));
  ASSERT_TRUE(post(10, 2));
  ASSERT_TRUE(post(12, 3));
  loop.runUntilIdle();
  EXPECT_EQ(journal(), (std::vector<std::string>{"message 10 1", "message 10 2", "message 12 3"}));
}

// Posting id 5 succeeds, yet nothing reaches the receiver: the filter acts when the message is
// processed, not when it is posted.
TEST_F(LoopTest, SystemIdsAreIgnoredAndACallbackReplacesOnMessage) {
  ASSERT_TRUE(post(5));
  ASSERT_TRUE(loop.thread().postMessage(11, 0, 0, &receiver, &Receiver::viaCallback));
  ASSERT_TRUE(loop.thread().postMessage(13, 0, 0));  // no handler: dropped
  loop.runUntilIdle();
  EXPECT_EQ(journal(), (std::vector<std::string>{"callback 11"}));
}

TEST_F(LoopTest, ProcessingReturnsWhatTheReceiverSaid) {
  // Built on the stack and handed straight to DefaultProcessMessage, so no queue is involved and
  // the return value can be checked directly.
  xThreadMessage message;
  message.id = 11;
  message.handler = &receiver;
  message.callback = xThreadMessage::Callback(&receiver, &Receiver::viaCallback);
  EXPECT_EQ(loop.thread().DefaultProcessMessage(&message), 42);
  // With the callback cleared the handler is still set, so processing falls back to onMessage and
  // its true becomes 1.
  message.callback = {};
  EXPECT_EQ(loop.thread().DefaultProcessMessage(&message), 1);
  EXPECT_EQ(loop.thread().DefaultProcessMessage(nullptr), 0);
}

// Four messages wait beside two events. Each event is dispatched and translated, then lets one
// message through, which uses up messages 1 and 2. With no events left, 3 and 4 follow back to
// back.
TEST_F(LoopTest, OneToolkitMessageFollowsEachNativeEvent) {
  for (int i = 1; i <= 4; ++i) post(10, i);
  loop.backend().pushEvent("e1");
  loop.backend().pushEvent("e2");
  loop.runUntilIdle();
  EXPECT_EQ(journal(), (std::vector<std::string>{"dispatch e1", "translate e1", "message 10 1", "dispatch e2",
                                                 "translate e2", "message 10 2", "message 10 3", "message 10 4"}));
}

// The second argument of pushEvent is the result that dispatching reports. Only exactly 1
// suppresses translation; 0 and 2 both let it happen.
TEST_F(LoopTest, TranslationOnlyAfterADispatchThatDidNotReturnOne) {
  loop.backend().pushEvent("zero", 0);
  loop.backend().pushEvent("one", 1);
  loop.backend().pushEvent("two", 2);
  loop.runUntilIdle();
  EXPECT_EQ(journal(), (std::vector<std::string>{"dispatch zero", "translate zero", "dispatch one", "dispatch two",
                                                 "translate two"}));
}

TEST_F(LoopTest, HotKeysAreEmittedWithTheirIdAndParameter) {
  struct HotKeys : xKernel::xSlotHandler {
    int onHotKey(xSignal*, int id, void* lParam, int, void*) {
      seen.push_back({id, reinterpret_cast<std::intptr_t>(lParam)});
      return 0;
    }
    std::vector<std::pair<int, std::intptr_t>> seen;
  } hotKeys;
  loop.thread().hotKeySignal().connect(&hotKeys, &HotKeys::onHotKey);
  // The parameter holds 'C' (67) in the bits above the low 16 and 2 below, giving 4390914. The
  // slot receives it as a pointer and casts it back to an integer for comparison.
  loop.backend().pushHotKey(3, ('C' << 16) | 2);
  loop.runUntilIdle();
  EXPECT_EQ(hotKeys.seen, (std::vector<std::pair<int, std::intptr_t>>{{3, ('C' << 16) | 2}}));
  // Emitting the signal does not consume the event: it still goes through dispatch and translation
  // like an ordinary one.
  EXPECT_EQ(journal(), (std::vector<std::string>{"dispatch hotkey 3", "translate hotkey 3"}));
}

TEST_F(LoopTest, AMessageForADestroyedHandlerIsDropped) {
  auto gone = std::make_unique<Receiver>(loop.backend());
  // One message goes by onMessage and one by callback, so that both routes are shown to notice the
  // dead handler. Both are still queued when the receiver is destroyed, and each logs its own
  // warning.
  ASSERT_TRUE(loop.thread().postMessage(10, 0, 0, gone.get()));
  ASSERT_TRUE(loop.thread().postMessage(11, 0, 0, gone.get(), &Receiver::viaCallback));
  gone.reset();
  loop.runUntilIdle();
  EXPECT_TRUE(journal().empty());
  EXPECT_EQ(loop.log().count("its handler is gone", xLogWarning), 2);
}

// A posted quit does not take the message slot after the first event; it waits until both events
// are done. Its wparam becomes the exit code, and runUntilIdle reports the ended loop by returning
// false.
TEST_F(LoopTest, QuitComesAfterTheWaitingNativeEvents) {
  loop.backend().pushEvent("before1");
  loop.backend().pushEvent("before2");
  ASSERT_TRUE(loop.thread().postMessage(xKernel::kMessageQuit, 7));
  EXPECT_FALSE(loop.runUntilIdle());
  EXPECT_EQ(journal(), (std::vector<std::string>{"dispatch before1", "translate before1", "dispatch before2",
                                                 "translate before2"}));
  EXPECT_EQ(loop.thread().exitCode(), 7);
}

// Unlike a posted quit message, a native quit keeps its place among the events, so the one pushed
// behind it is never dispatched.
TEST_F(LoopTest, AQuitEventEndsTheLoopWithZero) {
  loop.backend().pushQuit();
  loop.backend().pushEvent("after");
  EXPECT_FALSE(loop.runUntilIdle());
  EXPECT_EQ(loop.thread().exitCode(), 0);
  EXPECT_TRUE(journal().empty());
}

TEST_F(LoopTest, TimersRunAfterTheWaitingNativeEventsEachFollowedByOneMessage) {
  struct Tick : xKernel::xTimerHandler {
    void onTick(xKernel::xThreadTimer*, int value) { backend->note("timer " + std::to_string(value)); }
    xPlatform::HeadlessBackend* backend;
  } tick;
  tick.backend = &loop.backend();
  // Declared after tick, so the timers are destroyed before the handler they point to.
  xKernel::xThreadTimer first, second;
  first.startSingleShotWithValue(10, 1, &tick, &Tick::onTick);
  second.startSingleShotWithValue(20, 2, &tick, &Tick::onTick);
  // One step to 20 makes both timers due before the loop runs. The event then lets message 1
  // through, timer 1 lets message 2 through, and timer 2 message 3.
  loop.clock().advance(20);
  for (int i = 1; i <= 3; ++i) post(10, i);
  loop.backend().pushEvent("e");
  loop.runUntilIdle();
  EXPECT_EQ(journal(), (std::vector<std::string>{"dispatch e", "translate e", "message 10 1", "timer 1",
                                                 "message 10 2", "timer 2", "message 10 3"}));
}

// Serves one item of its own queue at each call of processOneMessage, as an application keeps
// data messages outside the toolkit queue.
class OutsideQueueThread : public xKernel::xThreadLocal {
 public:
  // Serves the outside item first but returns only the base class's result. An item served here
  // therefore does not count as processed, and a pass without toolkit work is idle even if it
  // served one.
  bool processOneMessage() override {
    if (!outside.empty()) {
      served.push_back(outside.front());
      outside.pop_front();
    }
    const bool processed = xThreadLocal::processOneMessage();
    if (!processed) ++idleCalls;
    return processed;
  }
  std::deque<int> outside;
  std::vector<int> served;
  int idleCalls = 0;
};

TEST(LoopWakeUps, EachWakeUpGrantsOneIdlePass) {
  // Stays a non-owning pointer: the loop owns the object. The factory has to run inside UiLoop's
  // constructor, since the pointer is used right after it.
  OutsideQueueThread* thread = nullptr;
  UiLoop loop([&] {
    auto made = std::make_unique<OutsideQueueThread>();
    thread = made.get();
    return made;
  });
  thread->outside = {1, 2, 3, 4};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(thread->wakeUp());
  ASSERT_TRUE(loop.runUntilIdle());
  // The first pass processed registration's message and served item 1; three idle passes
  // followed, one per wake-up.
  EXPECT_EQ(thread->idleCalls, 3);
  // Item 1 went with registration's message and items 2, 3 and 4 with the three idle passes, so
  // the wake-ups were not merged into one.
  EXPECT_EQ(thread->served, (std::vector<int>{1, 2, 3, 4}));
  // Nothing owed: the next run is one idle pass that would wait.
  ASSERT_TRUE(loop.runUntilIdle());
  EXPECT_EQ(thread->idleCalls, 4);
}

TEST(LoopMessages, ThePoolKeepsTwentyRecords) {
  UiLoop loop;
  // These messages have no handler and are dropped, yet their records still return to the pool.
  // Posting all 25 before running keeps them in use together, more than the pool retains.
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(loop.thread().postMessage(10 + i));
  loop.runUntilIdle();
  EXPECT_EQ(xKernel::pooledMessageCount(), xKernel::kMessagePoolLimit);
}

TEST(LoopMessages, AnEmptyNameBecomesTheThreadId) {
  UiLoop loop([] { return std::make_unique<xKernel::xThreadLocal>(); });
  // Appended, not prefixed: g++ 12 takes "@" + a temporary string for an overlapping copy.
  const std::string expected = std::string("@") + std::to_string(currentThreadId());
  EXPECT_EQ(loop.thread().name(), expected);
  EXPECT_EQ(loop.thread().threadId(), currentThreadId());
}

TEST(LoopMessages, PostingWithoutARegisteredThreadFails) {
  testing_support::ToolkitLogCapture log;
  xKernel::xThreadLocal thread("unregistered");
  EXPECT_FALSE(thread.postMessage(10));
  // Counted before the direct AllocThreadMessage call below, so the single error belongs to
  // postMessage.
  EXPECT_EQ(log.count("AllocThreadMessage fail!", xLogError), 1);
  EXPECT_EQ(thread.AllocThreadMessage(false), nullptr);
}

TEST(LoopMessages, PostingAfterTheLoopEndedFails) {
  UiLoop loop;
  ASSERT_TRUE(loop.thread().postMessage(xKernel::kMessageQuit, 0));
  EXPECT_FALSE(loop.runUntilIdle());
  EXPECT_EQ(loop.thread().exitCode(), 0);
  EXPECT_FALSE(loop.thread().postMessage(10));
  EXPECT_TRUE(loop.log().contains("AllocThreadMessage fail!", xLogError));
  // Ending the loop also clears the current thread object, and later posts fail with the same
  // allocation error as on an unregistered thread.
  EXPECT_EQ(xKernel::currentThread(), nullptr);
}

TEST(LoopMessages, PostingToAQueueThatIsNotTheCurrentThreadObjectsFails) {
  UiLoop loop;
  testing_support::ToolkitLogCapture log;
  {
    // A newer thread object becomes current; the registered one's queue no longer takes posts.
    xKernel::xThreadLocal newer("newer");
    EXPECT_FALSE(loop.thread().postMessage(10));
    // The post is refused without the allocation error, which sets this case apart from a thread
    // that was never registered.
    EXPECT_FALSE(log.contains("AllocThreadMessage fail!"));
  }
}

TEST(LoopMessages, ProcessingOnAnotherThreadIsRefused) {
  UiLoop loop;
  Receiver receiver(loop.backend());
  xThreadMessage message;
  message.id = 10;
  message.handler = &receiver;
  // The message and its receiver are valid, so the calling thread is the only reason for the 0.
  // Joining at once keeps the captured locals alive and finishes the call before the log is read.
  std::thread([&] { EXPECT_EQ(loop.thread().DefaultProcessMessage(&message), 0); }).join();
  EXPECT_TRUE(loop.log().contains("DefaultProcessMessage is called by another thread.", xLogError));
  EXPECT_TRUE(loop.backend().journal().empty());
}

TEST(LoopMessages, AHandlerMadeBeforeAnyThreadObjectWarns) {
  // The capture has to exist before the handler, because the warning is raised during the
  // handler's construction. No UiLoop is made here, as it would bring a thread object with it.
  testing_support::ToolkitLogCapture log;
  xKernel::xMessageHandler handler;
  EXPECT_EQ(handler.m_pHostThread, nullptr);
  EXPECT_TRUE(log.contains("xMessageHandler should be construct after xThreadLocal launched.", xLogWarning));
  // Lacking a host thread does not stop the handler from being tracked as alive, while null is
  // simply reported as not alive.
  EXPECT_TRUE(xKernel::isAlive(&handler));
  EXPECT_FALSE(xKernel::isAlive(nullptr));
}

}  // namespace
