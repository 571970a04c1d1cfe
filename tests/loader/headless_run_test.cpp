#include "loader/headless_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "loader/loader_events.h"

namespace {

// Pairs posted through the hub -> the run's result afterwards (empty: still waiting). The session
// is retrying while `retrying` is true; the flag is read when each pair arrives.
TEST(HeadlessRun, EndsOnExitOrOnAFailureThatIsNotRetried) {
  struct Post {
    int event;
    int state;
    bool retrying;
  };
  struct Case {
    const char* name;
    std::vector<Post> posts;
    std::optional<int> result;
  };
  const std::vector<Case> cases = {
      {"exit", {{7, 0, false}}, 0},
      {"exit with any state", {{1, 1, false}, {7, 3, true}}, 0},
      {"progress only", {{1, 1, false}, {1, 2, false}, {2, 1, false}, {6, 2, false}, {12, 1, false}}, std::nullopt},
      {"failed state", {{1, 3, false}}, kHeadlessFailureStatus},
      {"download failed", {{2, 3, false}}, kHeadlessFailureStatus},
      {"error event 8", {{8, 0, false}}, kHeadlessFailureStatus},
      {"error event 9", {{9, 0, false}}, kHeadlessFailureStatus},
      {"error event 10", {{10, 0, false}}, kHeadlessFailureStatus},
      {"failure while retrying", {{1, 3, true}, {8, 0, true}}, std::nullopt},
      {"retrying, then exit", {{1, 3, true}, {7, 0, false}}, 0},
      {"retrying, then the last failure", {{1, 3, true}, {3, 3, false}}, kHeadlessFailureStatus},
      {"failure decides before a later exit", {{9, 0, false}, {7, 0, false}}, kHeadlessFailureStatus},
      {"abort is no failure", {{2, 4, false}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool retrying = false;
    HeadlessRun run([&retrying] { return retrying; });
    run.listen();
    for (const Post& post : c.posts) {
      retrying = post.retrying;
      notifyLoaderEvent(post.event, post.state);
    }
    EXPECT_EQ(run.result(), c.result);
  }
}

// wait() blocks until a pair from another thread ends the run, and a pair that came before the
// call is not lost.
TEST(HeadlessRun, WaitReturnsOnAPairFromAnotherThread) {
  {
    HeadlessRun run([] { return false; });
    run.listen();
    std::atomic<bool> waiting{false};
    std::thread poster([&] {
      while (!waiting.load()) std::this_thread::yield();
      notifyLoaderEvent(LoaderEvent::connect, WorkState::start);
      notifyLoaderEvent(LoaderEvent::loaderexit, WorkState::none);
    });
    waiting = true;
    EXPECT_EQ(run.wait(), 0);
    poster.join();
  }
  {
    HeadlessRun run([] { return false; });
    run.listen();
    notifyLoaderEvent(10, 0);
    EXPECT_EQ(run.wait(), kHeadlessFailureStatus);
  }
}

}  // namespace
