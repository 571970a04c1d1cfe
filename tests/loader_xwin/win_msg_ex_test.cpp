// Data messages from worker threads: payload copies, handler ranges, order, idle-loop delivery,
// dead handlers and the end of posting after Clear.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loader_xwin/win_msg_ex.h"
#include "support/ui_loop.h"
#include "support/xlog_capture.h"
#include "xwindow/kernel/xlog.h"

namespace {

// Bounded real-time wait for what another thread does (a hang becomes a failure).
template <class Condition>
bool eventually(Condition condition, int realTimeoutMs = 10000) {
  // The steady clock is not moved by changes of the system time, so the bound holds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
  while (!condition()) {
    // Checked only after the condition has failed, so a condition that already holds succeeds even
    // with a timeout of 0.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Holds copies of the fields, so a test can look at a delivery after the message itself is gone.
struct Delivery {
  std::string by;
  std::uint32_t id;
  std::int32_t wParam;
  std::string payload;
};

class Recorder : public xKernel::xMessageHandler {
 public:
  Recorder(xKernel::xThreadLocal* thread, std::string name) : xMessageHandler(thread), name_(std::move(name)) {}

  int onData(pMsgObjectEx* message) {
    // In the idle-loop test the station's thread adds deliveries while the test thread polls them,
    // so both sides take the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    deliveries_.push_back({name_, message->id, message->wParam,
                           std::string(message->payload.begin(), message->payload.end())});
    return 0;
  }
  std::vector<Delivery> deliveries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return deliveries_;
  }

 private:
  std::string name_;
  mutable std::mutex mutex_;
  std::vector<Delivery> deliveries_;
};

// The main station's pass: one data message, then the toolkit's own; busy while either waits.
class DataStation : public xKernel::xThreadLocal {
 public:
  DataStation() : xThreadLocal("data-station") {}
  // Stops the station while it is still a DataStation; in the base destructor, virtual calls would
  // no longer reach the override below.
  ~DataStation() override { Stop(); }
  bool processOneMessage() override {
    // The result is kept and the base call stands first in the "||", so the toolkit's message is
    // handled in every pass, even when more data messages wait.
    const bool more = ProcessWinMsgEx();
    return xThreadLocal::processOneMessage() || more;
  }
};

class WinMsgExTest : public testing::Test {
 protected:
  // loop_ is built before the body runs, so its thread exists when it is passed on. The destructor
  // body likewise clears the queue before loop_ goes away.
  WinMsgExTest() : loop_([] { return std::make_unique<DataStation>(); }) { InitWinMsgEx(&loop_.thread()); }
  ~WinMsgExTest() override { ClearWinMsgEx(); }

  testing_support::UiLoop loop_;
};

TEST_F(WinMsgExTest, PayloadIsAPrivateCopyAndALengthWithoutDataCarriesNone) {
  Recorder recorder(&loop_.thread(), "r");
  ASSERT_TRUE(RegisterWinMsgExHandler(100, 199, &recorder, &Recorder::onData));
  char buffer[] = "abcde";
  ASSERT_TRUE(PostWinMsgEx(100, 1, 0, 5, buffer));
  // Changes the caller's buffer between posting and delivery; a payload that only pointed to it
  // would arrive as "zzzzz".
  std::memcpy(buffer, "zzzzz", 5);
  // A length of 5 without data, then data with a length of 0: both are accepted and both arrive
  // with an empty payload.
  ASSERT_TRUE(PostWinMsgEx(101, 2, 0, 5, nullptr));
  ASSERT_TRUE(PostWinMsgEx(102, 3, 0, 0, buffer));
  loop_.runUntilIdle();
  const std::vector<Delivery> got = recorder.deliveries();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].payload, "abcde");
  EXPECT_EQ(got[1].payload, "");
  EXPECT_EQ(got[2].payload, "");
}

TEST_F(WinMsgExTest, RegistrationsAreKeyedByHandlerFunctionAndRange) {
  Recorder recorder(&loop_.thread(), "r");
  EXPECT_TRUE(RegisterWinMsgExHandler(100, 199, &recorder, &Recorder::onData));
  // Same handler, function and range as before, so it is refused. The next call differs only in
  // its range and counts as a separate registration.
  EXPECT_FALSE(RegisterWinMsgExHandler(100, 199, &recorder, &Recorder::onData));
  EXPECT_TRUE(RegisterWinMsgExHandler(150, 250, &recorder, &Recorder::onData));
  ASSERT_TRUE(PostWinMsgEx(160, 0, 0, 0, nullptr));  // in both ranges
  ASSERT_TRUE(PostWinMsgEx(120, 0, 0, 0, nullptr));  // in the first
  ASSERT_TRUE(PostWinMsgEx(300, 0, 0, 0, nullptr));  // in none: dropped
  loop_.runUntilIdle();
  std::vector<std::uint32_t> ids;
  for (const Delivery& d : recorder.deliveries()) ids.push_back(d.id);
  // 160 lies in 100-199 and in 150-250, so the same handler gets it twice; 120 arrives once and
  // 300 not at all.
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{160, 160, 120}));

  UnregisterWinMsgExHandler(150, 250, &recorder, &Recorder::onData);
  ASSERT_TRUE(PostWinMsgEx(160, 0, 0, 0, nullptr));
  loop_.runUntilIdle();
  // Only the first range is left, so this 160 adds one delivery to the earlier three.
  EXPECT_EQ(recorder.deliveries().size(), 4u);
}

TEST_F(WinMsgExTest, OneMessagePerPassInPostingOrder) {
  Recorder recorder(&loop_.thread(), "r");
  ASSERT_TRUE(RegisterWinMsgExHandler(1, 10, &recorder, &Recorder::onData));
  std::thread worker([] {
    for (int i = 1; i <= 3; ++i) PostWinMsgEx(5, i, 0, 0, nullptr);
  });
  // Joining first puts all three messages in the queue before any is taken, so the return values
  // below are predictable.
  worker.join();
  // The result tells whether more messages wait after this one: true with two left, true with one,
  // false with none. An empty queue also gives false.
  EXPECT_TRUE(ProcessWinMsgEx());
  EXPECT_EQ(recorder.deliveries().size(), 1u);
  EXPECT_TRUE(ProcessWinMsgEx());
  EXPECT_FALSE(ProcessWinMsgEx()) << "none left after the third";
  std::vector<std::int32_t> order;
  for (const Delivery& d : recorder.deliveries()) order.push_back(d.wParam);
  EXPECT_EQ(order, (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_FALSE(ProcessWinMsgEx());
}

// Posters never wait for their messages: each is delivered as taken (state 1), not synchronous,
// and the table of waiting posters stays empty throughout.
TEST_F(WinMsgExTest, NoPosterWaitsForItsMessage) {
  // Records the message's state and the wait count from inside the handler, where a waiting poster
  // would show up.
  struct Seen : xKernel::xMessageHandler {
    using xMessageHandler::xMessageHandler;
    int onData(pMsgObjectEx* message) {
      states.push_back(message->state);
      synchronous.push_back(message->synchronous);
      waits.push_back(WinMsgExWaitCount());
      return 0;
    }
    std::vector<int> states;
    std::vector<bool> synchronous;
    std::vector<std::size_t> waits;
  } seen(&loop_.thread());
  ASSERT_TRUE(RegisterWinMsgExHandler(1, 2, &seen, &Seen::onData));
  std::thread worker([] {
    PostWinMsgEx(1, 0, 0, 2, "hi");
    PostWinMsgEx(2, 0, 0, 0, nullptr);
  });
  worker.join();
  // Both messages are still queued here, and neither has left an entry for a waiting poster.
  EXPECT_EQ(WinMsgExWaitCount(), 0u);
  loop_.runUntilIdle();
  EXPECT_EQ(seen.states, (std::vector<int>{1, 1}));
  EXPECT_EQ(seen.synchronous, (std::vector<bool>{false, false}));
  EXPECT_EQ(seen.waits, (std::vector<std::size_t>{0, 0}));
  EXPECT_EQ(WinMsgExWaitCount(), 0u);
}

TEST_F(WinMsgExTest, ADestroyedHandlerIsSkipped) {
  Recorder kept(&loop_.thread(), "kept");
  auto gone = std::make_unique<Recorder>(&loop_.thread(), "gone");
  ASSERT_TRUE(RegisterWinMsgExHandler(1, 1, gone.get(), &Recorder::onData));
  ASSERT_TRUE(RegisterWinMsgExHandler(1, 1, &kept, &Recorder::onData));
  ASSERT_TRUE(PostWinMsgEx(1, 0, 0, 0, nullptr));
  // The handler dies between posting and delivery, so the message meets a registration whose
  // target no longer exists. The other handler in the same range must still get it.
  gone.reset();
  loop_.runUntilIdle();
  ASSERT_EQ(kept.deliveries().size(), 1u);
}

TEST_F(WinMsgExTest, PostingFailsBeforeInitAndAfterClear) {
  // The fixture has already initialised the queue, so clearing it restores the state before Init.
  ClearWinMsgEx();
  EXPECT_FALSE(PostWinMsgEx(1, 0, 0, 0, nullptr));
  EXPECT_TRUE(loop_.log().contains("PostMessageData fail!", xLogWarning));
  EXPECT_FALSE(ProcessWinMsgEx());
  InitWinMsgEx(&loop_.thread());
  EXPECT_TRUE(PostWinMsgEx(1, 0, 0, 0, nullptr));
  // The fixture's destructor calls Clear once more, so a repeated call has to be harmless.
  ClearWinMsgEx();
  EXPECT_FALSE(ProcessWinMsgEx()) << "Clear frees what was queued";
}

TEST_F(WinMsgExTest, ANullRecordIsLoggedAsAnError) {
  ProcessMessage(nullptr);
  EXPECT_TRUE(loop_.log().contains("ProcessMessage pMsgObjectEx is nullptr.", xLogError));
}

// A worker's post into a loop that sleeps in poll, with nothing else happening.
TEST(WinMsgExIdleLoop, AWorkersPostWakesAnIdleLoopAndIsDelivered) {
  testing_support::ScopedHeadlessBackend headless;
  DataStation station;
  testing_support::UiLoopThread runner(station);
  // The station runs on the runner's thread; handlers and messages are set up only once that
  // thread has registered.
  ASSERT_TRUE(runner.waitUntilRegistered());
  Recorder recorder(&station, "r");
  InitWinMsgEx(&station);
  ASSERT_TRUE(RegisterWinMsgExHandler(7, 7, &recorder, &Recorder::onData));
  // Let the loop settle into its wait first.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::thread worker([] {
    PostWinMsgEx(7, 1, 0, 2, "hi");
    PostWinMsgEx(7, 2, 0, 0, nullptr);
  });
  worker.join();
  // Nothing here drives the loop, so the deliveries can arrive only if the posts themselves wake
  // it.
  EXPECT_TRUE(eventually([&] { return recorder.deliveries().size() == 2; }));
  // Stop, join, then Clear: after the join no handler can still be running, so the queue is
  // cleared without racing the loop.
  station.Stop();
  runner.join();
  ClearWinMsgEx();
  const std::vector<Delivery> got = recorder.deliveries();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].payload, "hi");
  EXPECT_EQ(got[1].wParam, 2);
}

}  // namespace
