// Loader events reaching the UI thread: order, early pairs, re-entrant handlers.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "loader_xwin/loader_event_queue.h"
#include "support/fake_loader_api.h"
#include "support/ui_loop.h"

namespace {

using Pair = std::pair<int, int>;

// Checks how LoaderEventQueue carries pairs of event and state from the posting thread to a
// processor run by the UI loop. Pairs wait in the queue until attach names the thread and the
// processor, running the loop delivers them, and detach ends delivery. Received records them as
// plain numbers. Its processor captures this, so the object must stay where it is until detach.
struct Received {
  std::vector<Pair> pairs;
  LoaderEventQueue::Processor processor() {
    return [this](LoaderEvent event, WorkState state) {
      pairs.emplace_back(static_cast<int>(event), static_cast<int>(state));
    };
  }
};

TEST(LoaderEventQueue, PairsQueuedBeforeTheStationRunsArriveInOrderOnceAttached) {
  testing_support::UiLoop loop;
  LoaderEventQueue queue;
  // A quick role: the worker posts its whole life before the window exists.
  queue.QueueLoaderEvent(LoaderEvent::launch, WorkState::start);
  queue.QueueLoaderEvent(LoaderEvent::launch, WorkState::sucess);
  queue.QueueLoaderEvent(LoaderEvent::loaderexit, WorkState::none);
  loop.runUntilIdle();
  // Running the loop delivered nothing, as no processor is attached; the three pairs are still
  // waiting.
  EXPECT_EQ(queue.pendingCount(), 3u);

  Received received;
  queue.attach(&loop.thread(), received.processor());
  loop.runUntilIdle();
  // launch is 6 and loaderexit 7; none, start and sucess are 0, 1 and 2.
  EXPECT_EQ(received.pairs, (std::vector<Pair>{{6, 1}, {6, 2}, {7, 0}}));
  queue.detach();
}

TEST(LoaderEventQueue, TenPairsFromTwoThreadsKeepTheirOrderAndTheFirstDrainTakesAll) {
  testing_support::UiLoop loop;
  LoaderEventQueue queue;
  Received received;
  queue.attach(&loop.thread(), received.processor());
  loop.runUntilIdle();

  // Thread A posts states 1..5 of event 2, thread B of event 3.
  auto poster = [&queue](LoaderEvent event) {
    // The states serve as sequence numbers here, so each thread's order can be checked afterwards.
    for (int state = 1; state <= 5; ++state) queue.QueueLoaderEvent(event, static_cast<WorkState>(state));
  };
  std::thread a(poster, LoaderEvent::download_app);
  std::thread b(poster, LoaderEvent::download_rom);
  // Both threads end before the loop runs, so all ten pairs are waiting when the first drain
  // happens.
  a.join();
  b.join();

  while (received.pairs.empty()) ASSERT_TRUE(loop.thread().processOneMessage());
  EXPECT_EQ(received.pairs.size(), 10u) << "the first 1271 drains every queued pair";
  loop.runUntilIdle();
  ASSERT_EQ(received.pairs.size(), 10u) << "later 1271s find the list empty";
  // The two threads may interleave in any way; only the order within each event is fixed, so each
  // has its own counter.
  int nextA = 1;
  int nextB = 1;
  for (const Pair& pair : received.pairs) {
    if (pair.first == 2) {
      EXPECT_EQ(pair.second, nextA++);
    } else {
      EXPECT_EQ(pair.second, nextB++);
    }
  }
  // Each counter ends one past 5, so no pair was lost or doubled.
  EXPECT_EQ(nextA, 6);
  EXPECT_EQ(nextB, 6);
  queue.detach();
}

TEST(LoaderEventQueue, AProcessorThatCausesAnotherEventDoesNotDeadlock) {
  testing_support::UiLoop loop;
  LoaderEventQueue queue;
  std::vector<Pair> pairs;
  queue.attach(&loop.thread(), [&](LoaderEvent event, WorkState state) {
    pairs.emplace_back(static_cast<int>(event), static_cast<int>(state));
    // This queues from inside the processor, so the queue must not hold a plain lock while calling
    // it. Only connect does so, which ends the chain after one extra pair.
    if (event == LoaderEvent::connect) queue.QueueLoaderEvent(LoaderEvent::loaderexit, WorkState::none);
  });
  queue.QueueLoaderEvent(LoaderEvent::connect, WorkState::failed);
  queue.QueueLoaderEvent(LoaderEvent::launch, WorkState::start);
  loop.runUntilIdle();
  // The extra pair lands behind launch, which was already waiting.
  EXPECT_EQ(pairs, (std::vector<Pair>{{1, 3}, {6, 1}, {7, 0}}));
  queue.detach();
}

TEST(LoaderEventQueue, DetachDropsWaitingPairsAndStopsPosting) {
  testing_support::UiLoop loop;
  LoaderEventQueue queue;
  Received received;
  queue.attach(&loop.thread(), received.processor());
  queue.QueueLoaderEvent(LoaderEvent::connect, WorkState::start);
  // The loop has not run since the pair was queued, so it is still undelivered here.
  queue.detach();
  loop.runUntilIdle();
  EXPECT_TRUE(received.pairs.empty());
  // Queuing after detach is allowed, but the old processor must not hear of it.
  queue.QueueLoaderEvent(LoaderEvent::connect, WorkState::start);
  loop.runUntilIdle();
  EXPECT_TRUE(received.pairs.empty());
}

TEST(LoaderEventQueue, TheListenerForwardsPairsInjectedOnALoaderThread) {
  testing_support::UiLoop loop;
  testing_support::FakeLoaderApi api;
  testing_support::ScopedLoaderApi scoped(api);
  Received received;
  loaderApi().setLoaderEventListener(&OnLoaderEvent);
  std::thread worker([&api] { api.inject(LoaderEvent::install, WorkState::sucess); });
  // The worker is done before attach, so its pair has to wait in the shared queue.
  worker.join();
  loaderEventQueue().attach(&loop.thread(), received.processor());
  loop.runUntilIdle();
  EXPECT_EQ(received.pairs, (std::vector<Pair>{{5, 2}}));
  // The shared queue outlives this test, while the loop and the recorder are locals it would still
  // refer to.
  loaderEventQueue().detach();
  loaderApi().setLoaderEventListener(nullptr);
}

}  // namespace
