// The exchange lock: across processes (a forked holder, killed while holding it) and across the
// threads of one process, with re-entry on the holding thread; and a refused lock through a whole
// exchange (status 1).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/device_ids.h"
#include "support/fake_clock.h"
#include "support/scoped_home.h"
#include "usbcom/exchange_lock.h"
#include "usbcom/sim_fixture.h"

namespace {

using NS_USBCOM::ExchangeLock;

// A child process that takes the lock `name`, tells the parent through a pipe and waits to be
// killed. The child touches nothing but the lock and the pipe.
class Holder {
 public:
  explicit Holder(const std::string& name) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      ExchangeLock lock;
      const char ok = lock.Open(name) && lock.Lock(5000) ? 'y' : 'n';
      (void)!write(fds[1], &ok, 1);
      for (;;) pause();
    }
    close(fds[1]);
    char answer = 0;
    held_ = read(fds[0], &answer, 1) == 1 && answer == 'y';
    close(fds[0]);
  }
  ~Holder() { kill(); }
  bool held() const { return held_; }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

TEST(ExchangeLock, NameCarriesIdsSerialAndInterface) {
  EXPECT_EQ(NS_USBCOM::exchangeLockName(0x3A1E, 0x0A01, "ZB20/26 x", 1), "usbcom_3a1e_0a01_ZB20_26_x_1");
  EXPECT_EQ(NS_USBCOM::exchangeLockName(0x3A1E, 0x0A01, std::string(100, 'a'), -1),
            "usbcom_3a1e_0a01_" + std::string(64, 'a') + "_-1");
}

TEST(ExchangeLock, AnotherProcessHoldsItUntilItDies) {
  testing_support::ScopedHome home;
  Holder holder("usbcom_test_lock");
  ASSERT_TRUE(holder.held());
  ExchangeLock lock;
  ASSERT_TRUE(lock.Open("usbcom_test_lock"));
  EXPECT_FALSE(lock.Lock(200));
  holder.kill();
  EXPECT_TRUE(lock.Lock(2000));  // the killed holder's lock went with it
  lock.Unlock();
}

TEST(ExchangeLock, ThreadsOfOneProcessNeverInterleaveAndTheHolderReenters) {
  testing_support::ScopedHome home;
  ExchangeLock a, b;  // two users of one interface in this process
  ASSERT_TRUE(a.Open("usbcom_threads"));
  ASSERT_TRUE(b.Open("usbcom_threads"));

  ASSERT_TRUE(a.Lock(100));
  ASSERT_TRUE(a.Lock(100));  // re-entry on the holding thread
  std::atomic<int> result{-1};
  std::thread other([&] { result = b.Lock(200) ? 1 : 0; });
  other.join();
  EXPECT_EQ(result.load(), 0);  // timed out
  a.Unlock();
  std::thread stillHeld([&] { result = b.Lock(100) ? 1 : 0; });
  stillHeld.join();
  EXPECT_EQ(result.load(), 0);  // one take is left
  a.Unlock();

  // Now a critical section run by many threads is never entered twice at once.
  std::atomic<int> inside{0}, overlaps{0}, done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      ExchangeLock& lock = t % 2 ? a : b;
      for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(lock.Lock(10000));
        if (inside.fetch_add(1) != 0) ++overlaps;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        inside.fetch_sub(1);
        lock.Unlock();
        ++done;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(done.load(), 80);
}

// A Close on one thread while another waits in Lock on the same object, whose end the closing
// thread has just set: the Close wakes the wait, which ends at once with false, whoever held the
// lock, and nothing stays held or in use.
TEST(ExchangeLock, CloseWakesAWaitThatEndsWithFalseAndLeavesNothingHeld) {
  constexpr auto kBound = std::chrono::seconds(20);
  const struct {
    const char* name;
    bool closingThreadHolds;  // else a thread of its own holds it meanwhile
    bool throughAnotherUser;  // that thread took it through a second object of the same name
  } cases[] = {
      {"the closing thread holds it", true, false},
      {"another thread holds it through the same object", false, false},
      {"another thread holds it through another user", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::ScopedHome home;
    testing_support::ScopedFakeClock clock;  // tells when the waiter waits
    // `other` stays open throughout, as the interface's other channels do: what the holder
    // leaves held stays held for everyone.
    ExchangeLock lock, other;
    ASSERT_TRUE(lock.Open("usbcom_close_wait"));
    ASSERT_TRUE(other.Open("usbcom_close_wait"));
    ExchangeLock& holderLock = c.throughAnotherUser ? other : lock;
    std::promise<void> held, release;
    std::future<void> holder;
    if (c.closingThreadHolds) {
      ASSERT_TRUE(lock.Lock(100));
    } else {
      holder = std::async(std::launch::async, [&] {
        EXPECT_TRUE(holderLock.Lock(100));
        held.set_value();
        EXPECT_EQ(release.get_future().wait_for(kBound), std::future_status::ready);
        holderLock.Unlock();
      });
      ASSERT_EQ(held.get_future().wait_for(kBound), std::future_status::ready);
    }
    std::atomic<bool> ended{false};
    std::future<bool> waiter = std::async(std::launch::async, [&] { return lock.Lock(-1, [&] { return ended.load(); }); });
    EXPECT_TRUE(clock.waitForBlocked(1, 20000));
    ended = true;
    lock.Close();
    if (waiter.wait_for(kBound) != std::future_status::ready) {
      // The waiter still uses this test's objects: they must not go.
      std::fprintf(stderr, "a Lock waiting on a closed object did not end within 20 s\n");
      std::abort();
    }
    release.set_value();
    EXPECT_FALSE(waiter.get());
    if (holder.valid()) holder.get();
    EXPECT_FALSE(lock.IsOpen());

    ExchangeLock after;  // nothing is left held for the next user
    ASSERT_TRUE(after.Open("usbcom_close_wait"));
    EXPECT_TRUE(after.Lock(0));
    after.Unlock();
  }
}

// One thread takes the lock through one user of the interface and closes another user of the same
// interface: its take stays, so no other thread gets the lock in the middle of its exchange, until
// it gives the take up.
TEST(ExchangeLock, ClosingAnotherUserKeepsThisThreadsTake) {
  testing_support::ScopedHome home;
  ExchangeLock taking, closing, other;
  for (ExchangeLock* lock : {&taking, &closing, &other}) ASSERT_TRUE(lock->Open("usbcom_two_users"));
  ASSERT_TRUE(taking.Lock(0));
  closing.Close();
  EXPECT_FALSE(std::async(std::launch::async, [&] { return other.Lock(0); }).get());
  taking.Unlock();
  EXPECT_TRUE(std::async(std::launch::async, [&] {
                const bool took = other.Lock(0);
                if (took) other.Unlock();
                return took;
              }).get());
}

// A thread holding the lock through one user of the interface takes it again through another,
// which is then closed (on that thread, or on another, the take then given up with Unlock): the
// first user's take stays until its Unlock, and then the lock is free.
TEST(ExchangeLock, ATakeAgainThroughAnotherUserGoesWithThatUser) {
  for (const bool closedElsewhere : {false, true}) {
    SCOPED_TRACE(closedElsewhere ? "closed on another thread" : "closed on the taking thread");
    testing_support::ScopedHome home;
    ExchangeLock first, second, other;
    for (ExchangeLock* lock : {&first, &second, &other}) ASSERT_TRUE(lock->Open("usbcom_take_again"));
    const auto otherTakes = [&] {
      return std::async(std::launch::async, [&] {
               const bool took = other.Lock(0);
               if (took) other.Unlock();
               return took;
             }).get();
    };
    ASSERT_TRUE(first.Lock(0));
    ASSERT_TRUE(second.Lock(0));
    if (closedElsewhere) {
      std::async(std::launch::async, [&] { second.Close(); }).get();
      EXPECT_FALSE(otherTakes());
    } else {
      second.Close();
    }
    second.Unlock();
    EXPECT_FALSE(otherTakes());
    first.Unlock();
    EXPECT_TRUE(otherTakes());
  }
}

// An Unlock or Close gives up only takes made through its own object, so the lock stays held
// while the holder still has a take through another user.
TEST(ExchangeLock, AUserGivesUpOnlyItsOwnTakes) {
  struct Row {
    const char* name;
    std::function<void(ExchangeLock& first, ExchangeLock& second)> steps;
  };
  const Row rows[] = {
      {"an unlock through a user that took nothing, then a close of the user that took",
       [](ExchangeLock& first, ExchangeLock& second) {
         ASSERT_TRUE(second.Lock(0));
         first.Unlock();
         ASSERT_TRUE(first.Lock(0));
         second.Close();
       }},
      {"the inner user closed and opened again, then its unlock",
       [](ExchangeLock& first, ExchangeLock& second) {
         ASSERT_TRUE(first.Lock(0));
         ASSERT_TRUE(second.Lock(0));
         second.Close();
         ASSERT_TRUE(second.Open("usbcom_own_takes"));
         second.Unlock();
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing_support::ScopedHome home;
    ExchangeLock first, second, other;
    for (ExchangeLock* lock : {&first, &second, &other}) ASSERT_TRUE(lock->Open("usbcom_own_takes"));
    row.steps(first, second);
    EXPECT_FALSE(std::async(std::launch::async, [&] { return other.Lock(0); }).get());
  }
}

// Whether the lock is free through `lock`, asked on a thread of its own, which holds nothing.
bool freeThrough(ExchangeLock& lock) {
  return std::async(std::launch::async, [&lock] {
           const bool took = lock.Lock(0);
           if (took) lock.Unlock();
           return took;
         }).get();
}

// A user opened again under another name while a thread holds the former lock through it: that
// thread still gives the former lock up through it, also once the new lock was taken through the
// same user, by another thread or by itself (then the newer lock goes first).
TEST(ExchangeLock, AFormerLockGoesWithItsHoldersTakesAfterAnOpenUnderAnotherName) {
  enum class Then { AnotherThreadExchangesAndTheHolderUnlocks, AnotherThreadExchangesAndTheHolderCloses,
                    TheHolderTakesTheNewLockTooAndUnlocksTwice };
  const std::pair<const char*, Then> rows[] = {
      {"another thread exchanges on the new lock, then the holder unlocks",
       Then::AnotherThreadExchangesAndTheHolderUnlocks},
      {"another thread exchanges on the new lock, then the holder closes",
       Then::AnotherThreadExchangesAndTheHolderCloses},
      {"the holder takes the new lock too and unlocks twice", Then::TheHolderTakesTheNewLockTooAndUnlocksTwice},
  };
  constexpr auto kBound = std::chrono::seconds(30);
  for (const auto& [name, then] : rows) {
    SCOPED_TRACE(name);
    testing_support::ScopedHome home;
    ExchangeLock user, formerOther, newOther;  // the others: users of the former and the new lock
    ASSERT_TRUE(user.Open("usbcom_former"));
    ASSERT_TRUE(formerOther.Open("usbcom_former"));
    ASSERT_TRUE(newOther.Open("usbcom_new"));
    std::promise<void> took, reopened, gaveUp, done;
    bool newerWentFirst = false;
    auto holder = std::async(std::launch::async, [&] {
      EXPECT_TRUE(user.Lock(0));
      took.set_value();
      if (reopened.get_future().wait_for(kBound) != std::future_status::ready) return;
      if (then == Then::AnotherThreadExchangesAndTheHolderUnlocks) user.Unlock();
      if (then == Then::AnotherThreadExchangesAndTheHolderCloses) user.Close();
      if (then == Then::TheHolderTakesTheNewLockTooAndUnlocksTwice) {
        EXPECT_TRUE(user.Lock(0));
        user.Unlock();
        newerWentFirst = !freeThrough(formerOther) && freeThrough(newOther);
        user.Unlock();
      }
      gaveUp.set_value();
      // Alive until the look below, so that no thread of the same id seems to hold the lock.
      done.get_future().wait_for(kBound);
    });
    ASSERT_EQ(took.get_future().wait_for(kBound), std::future_status::ready);
    ASSERT_TRUE(user.Open("usbcom_new"));
    if (then != Then::TheHolderTakesTheNewLockTooAndUnlocksTwice) {
      EXPECT_TRUE(freeThrough(user));
    }
    reopened.set_value();
    ASSERT_EQ(gaveUp.get_future().wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(freeThrough(formerOther)) << "the former lock is free once its holder gave its takes up";
    done.set_value();
    holder.get();
    if (then == Then::TheHolderTakesTheNewLockTooAndUnlocksTwice) {
      EXPECT_TRUE(newerWentFirst);
    }
  }
}

// A thread of the test's own that runs the steps given to it, one at a time, until it goes.
class StepThread {
 public:
  StepThread() : thread_([this] { loop(); }) {}
  ~StepThread() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  // Runs `step` on this thread and waits for it (a step that hangs fails the test and ends it).
  void run(std::function<void()> step) {
    std::packaged_task<void()> task(std::move(step));
    std::future<void> done = task.get_future();
    {
      std::lock_guard<std::mutex> guard(mutex_);
      steps_.push_back(std::move(task));
    }
    changed_.notify_all();
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      std::fprintf(stderr, "a step hung\n");
      std::abort();
    }
    done.get();
  }

 private:
  void loop() {
    for (;;) {
      std::packaged_task<void()> step;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || !steps_.empty(); });
        if (steps_.empty()) return;
        step = std::move(steps_.front());
        steps_.pop_front();
      }
      step();
    }
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::packaged_task<void()>> steps_;
  bool stopping_ = false;
  std::thread thread_;
};

// One user opened on lock A, then again on B and back, while two threads take and give up through
// it: each thread gives up only its own takes, last taken first, whichever lock each was of, and a
// close or the destroy, on whichever thread, gives up every take of both locks. After each step, the
// locks named are free (to a user of each on a thread that holds nothing) and the others held.
TEST(ExchangeLock, EachThreadUnlocksItsOwnTakesOfEveryLockAUserWasOpenOnAndACloseAllOfThem) {
  enum class Op { OpenA, OpenB, Lock, Unlock, Close, Destroy };
  struct Step {
    int thread;  // 0: the test's, which opens; 1 or 2: a step thread
    Op op;
    const char* freeAfter;
  };
  struct Row {
    const char* name;
    std::vector<Step> steps;
  };
  const Row rows[] = {
      {"takes of A, B and A again go back last first",
       {{1, Op::Lock, "B"}, {0, Op::OpenB, "B"}, {1, Op::Lock, ""}, {0, Op::OpenA, ""}, {1, Op::Lock, ""},
        {1, Op::Unlock, ""}, {1, Op::Unlock, "B"}, {1, Op::Unlock, "AB"}}},
      {"a close on the holder of both gives both up",
       {{1, Op::Lock, "B"}, {1, Op::Lock, "B"}, {0, Op::OpenB, "B"}, {1, Op::Lock, ""}, {1, Op::Close, "AB"}}},
      {"the destroy on the holder of both gives both up",
       {{1, Op::Lock, "B"}, {1, Op::Lock, "B"}, {0, Op::OpenB, "B"}, {1, Op::Lock, ""}, {1, Op::Destroy, "AB"}}},
      {"two holders, one lock each: the former's holder unlocks first",
       {{1, Op::Lock, "B"}, {0, Op::OpenB, "B"}, {2, Op::Lock, ""}, {2, Op::Lock, ""}, {1, Op::Unlock, "A"},
        {2, Op::Unlock, "A"}, {2, Op::Unlock, "AB"}}},
      {"two holders, one lock each: the new lock's holder unlocks first",
       {{1, Op::Lock, "B"}, {0, Op::OpenB, "B"}, {2, Op::Lock, ""}, {2, Op::Unlock, "B"}, {1, Op::Unlock, "AB"}}},
      {"two holders, one lock each: a close by the former's holder gives up both",
       {{1, Op::Lock, "B"}, {0, Op::OpenB, "B"}, {2, Op::Lock, ""}, {1, Op::Close, "AB"}, {2, Op::Close, "AB"}}},
      {"two holders, one lock each: a close by the new lock's holder gives up both",
       {{1, Op::Lock, "B"}, {0, Op::OpenB, "B"}, {2, Op::Lock, ""}, {2, Op::Close, "AB"}, {1, Op::Close, "AB"}}},
      {"two holders, one lock each: a close by a third thread gives up both",
       {{1, Op::Lock, "B"}, {0, Op::OpenB, "B"}, {2, Op::Lock, ""}, {0, Op::Close, "AB"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing_support::ScopedHome home;
    ExchangeLock a, b;
    ASSERT_TRUE(a.Open("usbcom_lock_a"));
    ASSERT_TRUE(b.Open("usbcom_lock_b"));
    auto user = std::make_unique<ExchangeLock>();
    ASSERT_TRUE(user->Open("usbcom_lock_a"));
    StepThread threads[2];
    int index = 0;
    for (const Step& step : row.steps) {
      SCOPED_TRACE("step " + std::to_string(index++));
      const auto act = [&] {
        switch (step.op) {
          case Op::OpenA: EXPECT_TRUE(user->Open("usbcom_lock_a")); break;
          case Op::OpenB: EXPECT_TRUE(user->Open("usbcom_lock_b")); break;
          case Op::Lock: EXPECT_TRUE(user->Lock(0)); break;
          case Op::Unlock: user->Unlock(); break;
          case Op::Close: user->Close(); break;
          case Op::Destroy: user.reset(); break;
        }
      };
      if (step.thread == 0) {
        act();
      } else {
        threads[step.thread - 1].run(act);
      }
      const std::string freeAfter = step.freeAfter;
      EXPECT_EQ(freeThrough(a), freeAfter.find('A') != std::string::npos) << "lock A";
      EXPECT_EQ(freeThrough(b), freeAfter.find('B') != std::string::npos) << "lock B";
    }
  }
}

// A thread takes the lock through a user and keeps it, alive or ended: no other thread takes it
// again through that user, not even new threads (which may get the ended one's id), until a close
// or the destroy of the user, on another thread, gives the take up.
TEST(ExchangeLock, AHoldIsItsThreadsAloneUntilItsUserCloses) {
  constexpr auto kBound = std::chrono::seconds(30);
  for (const bool holderEnds : {false, true}) {
    for (const bool destroy : {false, true}) {
      SCOPED_TRACE(std::string(holderEnds ? "the holder ended" : "the holder lives") + ", then " +
                   (destroy ? "the user is destroyed" : "the user is closed"));
      testing_support::ScopedHome home;
      auto user = std::make_unique<ExchangeLock>();
      ExchangeLock other;
      ASSERT_TRUE(user->Open("usbcom_thread_hold"));
      ASSERT_TRUE(other.Open("usbcom_thread_hold"));
      std::promise<bool> took;
      std::promise<void> release;
      std::thread holder([&] {
        took.set_value(user->Lock(0));
        if (!holderEnds) release.get_future().wait_for(kBound);
      });
      ASSERT_TRUE(took.get_future().get());
      if (holderEnds) holder.join();
      for (int i = 0; i < 20; ++i) {
        std::thread([&] {
          const bool took = user->Lock(0);
          EXPECT_FALSE(took) << "a new thread took the hold of another";
          if (took) user->Unlock();
        }).join();
      }
      EXPECT_FALSE(freeThrough(other));
      if (destroy) {
        user.reset();
      } else {
        user->Close();
      }
      EXPECT_TRUE(freeThrough(other));
      release.set_value();
      if (holder.joinable()) holder.join();
    }
  }
}

class LockedDevice : public usbcom_testing::Rc8Sim {};

TEST_F(LockedDevice, AnotherProcessHoldingTheInterfaceRefusesTheExchange) {
  plug();
  // The simulator's rc8 interface: family vendor, main product, its serial, interface 1.
  Holder holder(NS_USBCOM::exchangeLockName(device_ids::kVendorId, device_ids::kMainProductId, "ZB2026A0000001", 1));
  ASSERT_TRUE(holder.held());
  auto device = openDevice();
  std::uint8_t record[258];
  EXPECT_FALSE(device->GetDevGenericValue(32, record));
  EXPECT_EQ(device->GetLastError(), NS_USBCOM::kStatusLockRefused);
  EXPECT_EQ(trace.count("other process is communication now! lock sync timeout=1500"), 1);
  holder.kill();
  Json::Value f(Json::objectValue);
  f["key"] = 32;
  f["record"] = std::string(516, '0');
  command("rc8_generic", f);
  EXPECT_TRUE(device->GetDevGenericValue(32, record));
  EXPECT_EQ(device->GetLastError(), NS_USBCOM::kStatusOk);
}

}  // namespace
