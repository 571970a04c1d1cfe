// Locks, mutexes, wait objects and task threads: the rules callers rely on.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "gadget/gprim.h"
#include "log_capture.h"
#include "support/fake_clock.h"
#include "support/link_timing.h"

namespace {

using gadget_testing::LogCapture;
using testing_support::eventually;
using namespace std::chrono_literals;

// The handle's tag is its first word: overwriting it makes a live record foreign.
template <typename Handle>
uint32_t swapTag(Handle* handle, uint32_t tag) {
  uint32_t old;
  // The word is copied with memcpy, so nothing here depends on how Handle is defined or on reading
  // it as another type. The old tag is returned so that the caller can put it back before using
  // the handle again.
  std::memcpy(&old, handle, sizeof(old));
  std::memcpy(handle, &tag, sizeof(tag));
  return old;
}

// Ownership is counted: two locks by this thread need two unlocks before the other thread gets in.
// The flag is set only after the second thread's spin_lock returns, so it shows the moment the
// lock really changed hands.
TEST(Spin, OwnerMayLockAgainWhileOthersWait) {
  spin_t* lock = nullptr;
  ASSERT_EQ(spin_create(&lock), 0);
  ASSERT_EQ(spin_lock(lock), 0);
  ASSERT_EQ(spin_lock(lock), 0);  // re-entry by the owner does not block

  std::atomic<bool> taken{false};
  std::thread other([&] {
    spin_lock(lock);
    taken = true;
    spin_unlock(lock);
  });
  // Sleeps like this one back a check that something has not happened. On a slow machine the other
  // thread may not have reached the lock yet, which weakens the check but cannot make it fail
  // wrongly.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(taken);
  spin_unlock(lock);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(taken) << "one unlock of two must keep the lock";
  spin_unlock(lock);
  EXPECT_TRUE(eventually([&] { return taken.load(); }));
  other.join();
  spin_destroy(lock);
}

TEST(Mutx, SecondLockBlocksEvenTheHolderAndAnotherThreadMayRelease) {
  mutx_t* mutex = nullptr;
  ASSERT_EQ(mutx_create(&mutex), 0);
  // Counts the holder's progress: 1 after its first lock, 2 once its second lock has returned.
  std::atomic<int> locks{0};
  std::thread holder([&] {
    mutx_lock(mutex);
    locks = 1;
    mutx_lock(mutex);  // blocks until someone else releases
    locks = 2;
    mutx_unlock(mutex);
  });
  // The unlock below must follow the first lock and meet the second, so the test first waits for
  // step 1.
  ASSERT_TRUE(eventually([&] { return locks.load() == 1; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(locks.load(), 1);
  EXPECT_EQ(mutx_unlock(mutex), 0);  // released by a thread that did not lock it
  EXPECT_TRUE(eventually([&] { return locks.load() == 2; }));
  holder.join();
  mutx_destroy(mutex);
}

TEST(Wait, PostsAreNotCounted) {
  wait_t* wait = nullptr;
  ASSERT_EQ(wait_create(&wait), 0);
  EXPECT_EQ(wait_wait_timeout(wait, 0), GBASE_ETIMEDOUT);
  EXPECT_EQ(wait_post(wait), 0);
  EXPECT_EQ(wait_post(wait), 0);
  // The two posts above left a single pending one: this wait takes it without blocking, and the
  // next finds nothing and times out.
  EXPECT_EQ(wait_wait_timeout(wait, 0), 0);
  EXPECT_EQ(wait_wait_timeout(wait, 0), GBASE_ETIMEDOUT);
  wait_destroy(wait);
}

TEST(Wait, TimedWaitRunsOnTheProcessClock) {
  testing_support::ScopedFakeClock clock;
  wait_t* wait = nullptr;
  ASSERT_EQ(wait_create(&wait), 0);

  std::atomic<int> result{1};
  // The result starts at 1, which stands for a wait that has not returned yet.
  std::thread waiter([&] { result = wait_wait_timeout(wait, 15000); });
  // The waiter has to be blocked before the clock moves; otherwise its 15000 ms could start from
  // the advanced time. Then 14999 ms must leave it waiting, and 1 ms more reaches the limit
  // exactly.
  ASSERT_TRUE(clock.waitForBlocked(1));
  clock.advance(14999);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(result.load(), 1) << "woke before its time-out";
  clock.advance(1);
  waiter.join();
  EXPECT_EQ(result.load(), GBASE_ETIMEDOUT);

  // An unbounded wait does not use the clock; a post from another thread ends it.
  std::thread poster([&] {
    // The pause lets the main thread block first. Should the post come earlier all the same, it
    // stays pending and the wait still returns 0.
    std::this_thread::sleep_for(20ms);
    wait_post(wait);
  });
  EXPECT_EQ(wait_wait(wait), 0);
  poster.join();
  wait_destroy(wait);
}

// A record that only looks like a handle: the operations must read its tag and nothing more.
struct ForeignRecord {
  // The log prints this without its leading zero, hence 0xbadf00d in the expected lines.
  uint32_t tag = 0x0BADF00D;
  // Gives a stray write somewhere to land inside the record, where the comparison at the end of
  // the test finds it.
  unsigned char rest[256] = {};
};

TEST(GuardTags, ForeignOrNullHandlesAreLoggedAndRefused) {
  LogCapture log;
  ForeignRecord record;
  auto* spin = reinterpret_cast<spin_t*>(&record);
  auto* mutex = reinterpret_cast<mutx_t*>(&record);
  auto* wait = reinterpret_cast<wait_t*>(&record);

  EXPECT_EQ(spin_lock(spin), GBASE_EFAULT);
  EXPECT_EQ(spin_unlock(spin), GBASE_EFAULT);
  spin_destroy(spin);
  EXPECT_EQ(mutx_lock(mutex), GBASE_EFAULT);
  EXPECT_EQ(mutx_unlock(mutex), GBASE_EFAULT);
  mutx_destroy(mutex);
  EXPECT_EQ(wait_post(wait), GBASE_EFAULT);
  EXPECT_EQ(wait_wait(wait), GBASE_EFAULT);
  EXPECT_EQ(wait_wait_timeout(wait, 10), GBASE_EFAULT);
  wait_destroy(wait);
  wait_destroy(nullptr);
  EXPECT_EQ(spin_lock(nullptr), GBASE_EFAULT);

  // The wait messages are matched only up to the parenthesis, as the handle's value follows. The
  // last entry comes from the null handle, whose tag is reported as 0x0.
  for (const char* line : {"spin lock invalid 0xbadf00d\n", "spin unlock invalid 0xbadf00d\n",
                           "spin destroy invalid 0xbadf00d\n", "mutx lock invalid 0xbadf00d\n",
                           "mutx unlock invalid 0xbadf00d\n", "mutx destroy invalid 0xbadf00d\n",
                           "wait post invalid handle(", "wait invalid handle(", "wait timeout invalid handle(",
                           "wait destroy invalid handle(", "spin lock invalid 0x0\n"}) {
    EXPECT_GE(log.count(line), 1) << line;
  }
  // A fresh record holds the initial values. The 4-byte tag and 256 single bytes leave no padding,
  // so memcmp compares nothing but initialised data.
  ForeignRecord untouched;
  EXPECT_EQ(0, std::memcmp(&record, &untouched, sizeof(record)));
}

// Each refused call is followed by a call with the right tag restored, whose outcome would differ
// if the refused one had changed the lock, the pending post or the record's lifetime.
TEST(GuardTags, WrongTagOnALiveHandleChangesNothing) {
  LogCapture log;
  mutx_t* mutex = nullptr;
  ASSERT_EQ(mutx_create(&mutex), 0);
  uint32_t tag = swapTag(mutex, 0);
  EXPECT_EQ(mutx_lock(mutex), GBASE_EFAULT);
  mutx_destroy(mutex);  // refused: the record stays usable
  swapTag(mutex, tag);
  std::atomic<bool> locked{false};
  std::thread other([&] {
    mutx_lock(mutex);
    locked = true;
  });
  EXPECT_TRUE(eventually([&] { return locked.load(); })) << "the refused lock must not have locked";
  other.join();
  // The mutex is still locked here, although the thread that locked it has ended. The refused
  // unlock must leave it so, which the next thread shows by blocking.
  tag = swapTag(mutex, 0);
  EXPECT_EQ(mutx_unlock(mutex), GBASE_EFAULT);
  swapTag(mutex, tag);
  std::atomic<bool> second{false};
  std::thread blocked([&] {
    mutx_lock(mutex);
    second = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(second) << "the refused unlock must not have released";
  mutx_unlock(mutex);
  EXPECT_TRUE(eventually([&] { return second.load(); }));
  blocked.join();
  // The last thread ended holding the mutex, so it is released from here before the destroy.
  mutx_unlock(mutex);
  mutx_destroy(mutex);

  wait_t* wait = nullptr;
  ASSERT_EQ(wait_create(&wait), 0);
  tag = swapTag(wait, 0);
  EXPECT_EQ(wait_post(wait), GBASE_EFAULT);
  swapTag(wait, tag);
  EXPECT_EQ(wait_wait_timeout(wait, 0), GBASE_ETIMEDOUT) << "the refused post must not be pending";
  // This post stays pending through a refused wait and a refused destroy; the wait after the tag
  // is restored must still find it.
  wait_post(wait);
  tag = swapTag(wait, 0);
  EXPECT_EQ(wait_wait_timeout(wait, 0), GBASE_EFAULT);
  wait_destroy(wait);
  swapTag(wait, tag);
  EXPECT_EQ(wait_wait_timeout(wait, 0), 0) << "the refused wait must not take the post";
  wait_destroy(wait);

  spin_t* spin = nullptr;
  ASSERT_EQ(spin_create(&spin), 0);
  tag = swapTag(spin, 0);
  EXPECT_EQ(spin_lock(spin), GBASE_EFAULT);
  swapTag(spin, tag);
  std::atomic<bool> spinTaken{false};
  // The check needs another thread: the owner may re-enter a spin lock, so locking again from here
  // would succeed even if the refused call had taken it.
  std::thread spinner([&] {
    spin_lock(spin);
    spinTaken = true;
    spin_unlock(spin);
  });
  EXPECT_TRUE(eventually([&] { return spinTaken.load(); }));
  spinner.join();
  spin_destroy(spin);

  EXPECT_GE(log.count("mutx lock invalid 0x0\n"), 1);
  EXPECT_GE(log.count("mutx unlock invalid 0x0\n"), 1);
  EXPECT_GE(log.count("spin lock invalid 0x0\n"), 1);
}

// Shared between a test and its probeTask thread. It lives on the test's stack, so the task must
// have finished with it before the test returns.
struct TaskProbe {
  std::atomic<int> runs{0};
  std::atomic<int> tid{0};
  std::atomic<int> nice{0};
  char name[16] = {};
  // Set once the fields above are written: only then may the test read them.
  std::atomic<bool> recorded{false};
  std::atomic<bool> release{false};
};

// Records what the thread sees of itself, then stays until released, so that a test decides when
// the function returns.
void probeTask(void* arg) {
  auto* probe = static_cast<TaskProbe*>(arg);
  probe->tid = static_cast<int>(::gettid());
  // On Linux, an id of 0 here means the calling thread, so this is the task's own nice value and
  // not one for the whole process.
  probe->nice = ::getpriority(PRIO_PROCESS, 0);
  ::pthread_getname_np(::pthread_self(), probe->name, sizeof(probe->name));
  probe->recorded = true;
  while (!probe->release) std::this_thread::sleep_for(1ms);
  // Counted as the last step, so a destroy that returned too early would leave the test reading 0.
  probe->runs++;
}

TEST(Tsklet, RunsTheFunctionAndDestroyWaitsForIt) {
  TaskProbe probe;
  tsklet_t* task = nullptr;
  ASSERT_EQ(tsklet_create(&task, probeTask, &probe, 131072, 0), 0);
  const int tid = tsklet_tid(task);
  EXPECT_NE(tid, 0) << "the id is known when the create returns";
  ASSERT_TRUE(eventually([&] { return probe.recorded.load(); }));
  EXPECT_NE(probe.tid.load(), static_cast<int>(::gettid()));
  EXPECT_EQ(tid, probe.tid.load());
  EXPECT_STREQ(probe.name, "gtsklet");
  // The destroy below blocks the main thread until the function returns, so the release has to
  // come from a thread of its own.
  std::thread releaser([&] {
    std::this_thread::sleep_for(30ms);
    probe.release = true;
  });
  tsklet_destroy(task);
  EXPECT_EQ(probe.runs.load(), 1) << "destroy returned before the function did";
  releaser.join();
}

TEST(Tsklet, DestroyAfterTheThreadEndedReturns) {
  TaskProbe probe;
  probe.release = true;
  tsklet_t* task = nullptr;
  ASSERT_EQ(tsklet_create_named(&task, "probe", probeTask, &probe, 0, 0), 0);
  // A count of 1 says the function has done its last step; the thread itself may still be ending
  // when the destroy is called.
  ASSERT_TRUE(eventually([&] { return probe.runs.load() == 1; }));
  tsklet_destroy(task);
  EXPECT_STREQ(probe.name, "probe");
  tsklet_destroy(nullptr);
}

// What is left of a thread once its function has returned: the end of its thread-local objects,
// here held until the test lets it go.
struct HeldEnd {
  std::atomic<bool>* release = nullptr;
  std::atomic<bool>* ended = nullptr;
  ~HeldEnd() {
    // Without a release flag there is nothing to wait for, and ended is not set either.
    if (!release) return;
    while (!release->load()) std::this_thread::sleep_for(1ms);
    // The last access to the test's data: once the test sees it, the ThreadEnd may go out of
    // scope.
    ended->store(true);
  }
};

struct ThreadEnd {
  std::atomic<bool> release{false};
  std::atomic<bool> ended{false};
};

void holdsItsEnd(void* arg) {
  auto* end = static_cast<ThreadEnd*>(arg);
  // Constructed when this thread first gets here, and destroyed after the function has returned,
  // which is when ~HeldEnd runs.
  static thread_local HeldEnd held;
  held.release = &end->release;
  held.ended = &end->ended;
}

// After the function has returned, a destroy waits for the thread's end at most thread_join_ms:
// a thread that ends in time is joined; one held up past it is logged and left to end alone.
TEST(Tsklet, DestroyWaitsForTheThreadsEndOnlySoLongOnceItsFunctionReturned) {
  struct Case {
    const char* what;
    int joinMs;
    bool held;
  };
  for (const Case& c : {Case{"ends in time", 60000, false}, Case{"held at its end", 50, true}}) {
    SCOPED_TRACE(c.what);
    // The current timings are read first so that only the join limit changes.
    gbase_timing timing;
    gbase_timing_get(&timing);
    timing.thread_join_ms = c.joinMs;
    gbase_timing_set(&timing);
    LogCapture log;
    ThreadEnd end;
    end.release = !c.held;
    tsklet_t* task = nullptr;
    ASSERT_EQ(tsklet_create_named(&task, "heldend", holdsItsEnd, &end, 0, 0), 0);
    tsklet_destroy(task);
    gbase_timing_set(nullptr);
    // An ended thread has been through ~HeldEnd, so the flag tells a join (true) from a thread
    // left behind (false).
    EXPECT_EQ(end.ended.load(), !c.held) << "joined once ended, or left before";
    EXPECT_EQ(log.count("thread(heldend) not ended 50 ms after its function returned, left to end alone\n"),
              c.held ? 1 : 0);
    // The thread left behind still points into this iteration's ThreadEnd, so it is let go and
    // waited for before that goes out of scope.
    end.release = true;
    ASSERT_TRUE(eventually([&] { return end.ended.load(); }));
  }
}

TEST(Tsklet, ArgumentsAreChecked) {
  tsklet_t* task = nullptr;
  EXPECT_EQ(tsklet_create(nullptr, probeTask, nullptr, 0, 0), GBASE_EINVAL);
  EXPECT_EQ(tsklet_create(&task, nullptr, nullptr, 0, 0), GBASE_EINVAL);
}

TEST(Tsklet, PriorityIsAppliedBestEffortAndUnknownValuesKeepTheDefault) {
  // A new thread starts with its creator's nice value on Linux, so expectations are relative to it
  // and capped at 19, the highest. From a base of 0 the cases expect 0, 10 and 5; from 12 they
  // expect 12, 19 and 17.
  const int base = ::getpriority(PRIO_PROCESS, 0);
  struct Case {
    int priority;
    int expectedNice;
  };
  // Lowering needs no privilege; 5 is not a priority and leaves the creator's value.
  for (const Case& c : {Case{5, base}, Case{-2, std::min(base + 10, 19)}, Case{-1, std::min(base + 5, 19)}}) {
    TaskProbe probe;
    probe.release = true;
    tsklet_t* task = nullptr;
    ASSERT_EQ(tsklet_create(&task, probeTask, &probe, 0, c.priority), 0);
    tsklet_destroy(task);
    // Read after the destroy, which waits for the function, so the value has been written.
    EXPECT_EQ(probe.nice.load(), c.expectedNice) << "priority " << c.priority;
  }
}

struct SelfDestroying {
  // Hands the record to the thread, which may be running before the create has returned and the
  // test knows the pointer. The thread polls until it is set.
  std::atomic<tsklet_t*> self{nullptr};
  std::atomic<bool> done{false};
};

void destroyItself(void* arg) {
  auto* state = static_cast<SelfDestroying*>(arg);
  while (!state->self.load()) std::this_thread::sleep_for(1ms);
  tsklet_destroy(state->self.load());
  state->done = true;
}

// The test makes no destroy call of its own: the record belongs to the thread once it has been
// handed over, and done tells that the destroy came back to its caller.
TEST(Tsklet, AThreadMayDestroyItsOwnRecord) {
  SelfDestroying state;
  tsklet_t* task = nullptr;
  ASSERT_EQ(tsklet_create(&task, destroyItself, &state, 0, 0), 0);
  state.self = task;
  EXPECT_TRUE(eventually([&] { return state.done.load(); }));
  // The record is gone; AddressSanitizer reports any later touch by the thread's own ending.
  std::this_thread::sleep_for(50ms);
}

}  // namespace
