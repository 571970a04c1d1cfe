// Endpoints on their own: a table over a pool, messages made by the table's reassembler from
// hand-built frames, and the owner's side (receive, callback, destroy).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "gadget/comb.h"
#include "gadget/gmem.h"
#include "gadget/huser.h"
#include "gadget/gprim.h"
#include "gadget/usbhdr.h"
#include "held_callback.h"
#include "log_capture.h"
#include "released_together.h"
#include "support/link_timing.h"

namespace {

using gadget_testing::HeldContext;
using gadget_testing::HoldSteps;
using gadget_testing::LogCapture;
using testing_support::eventually;
using namespace std::chrono_literals;

constexpr int kRoom = 1008;  // payload bytes of a 1024-byte frame with a 16-byte header

class Endpoints : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vmem_init(&pool, 4 << 20), 0);
    ASSERT_EQ(hwork_table_init(&table, pool, &stopping), 0);
  }
  void TearDown() override {
    hwork_table_exit(&table);
    vmem_exit(pool);
  }

  // Feeds a whole message of `total` bytes, all `fill`, with `sid` and `handle`, through the
  // table's reassembler; returns it (null when the reassembler refused it).
  comb_msg* message(uint32_t handle, uint16_t sid, size_t total, uint8_t fill) {
    std::vector<uint8_t> frame(1024, fill);
    comb_msg* done = nullptr;
    size_t offset = 0;
    do {
      const size_t chunk = std::min<size_t>(kRoom, total - offset);
      usbhdr header{};
      header.version = USBHDR_VERSION;
      header.type = 34;
      header.sid = sid;
      header.total = static_cast<uint32_t>(total);
      header.chunk = static_cast<uint16_t>(chunk);
      header.handle = handle;
      usbhdr_write(frame.data(), &header);
      done = comb_process(table.comb, frame.data(), frame.size());
      offset += chunk;
    } while (offset < total);
    return done;
  }

  // Creates a user of `key` with the held callback and hands it one message; true once the
  // callback holds inside.
  bool holdInCallback(uint32_t key, HeldContext* context) {
    if (hwork_user_create(&table, key, context, HeldContext::callback) != 0) return false;
    hwork_user* user = hwork_user_get(&table, key);
    if (!user) return false;
    hwork_user_deliver(user, message(key, 1, 10, 1));
    hwork_user_release(user);
    return context->steps->waitInside();
  }

  LogCapture log;
  vmem_t* pool = nullptr;
  std::atomic<bool> stopping{false};  // the library's stop flag, as the table sees it
  hwork_table table{};
};

TEST_F(Endpoints, KeysAreCheckedAndAnExistingUserIsKept) {
  EXPECT_EQ(hwork_user_create(&table, 0, nullptr, nullptr), GBASE_EINVAL);
  EXPECT_EQ(hwork_user_create_socket(&table, 0, nullptr, 0, 0, nullptr), GBASE_EINVAL);
  int first = 1, second = 2;
  ASSERT_EQ(hwork_user_create(&table, 0x51, &first, nullptr), 0);
  ASSERT_EQ(hwork_user_create(&table, 0x51, &second, nullptr), 0);
  EXPECT_EQ(log.count("user(fd=0x51, "), 1);
  hwork_user* user = hwork_user_get(&table, 0x51);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(hwork_user_context(user), &first);
  hwork_user_release(user);
  EXPECT_EQ(hwork_user_get(&table, 0), nullptr);
  EXPECT_EQ(hwork_user_get(&table, 0x52), nullptr);
}

TEST_F(Endpoints, ReceiveTakesMessagesInPartsAndKeepsTheRest) {
  ASSERT_EQ(hwork_user_create(&table, 7, nullptr, nullptr), 0);
  hwork_user* user = hwork_user_get(&table, 7);
  ASSERT_NE(user, nullptr);
  hwork_user_deliver(user, message(7, 1, 3000, 0xA1));
  hwork_user_deliver(user, message(7, 2, 10, 0xB2));
  std::vector<uint8_t> buffer(2000);
  ASSERT_EQ(hwork_user_recv(user, buffer.data(), 2000, 0), 2000);
  EXPECT_EQ(buffer[1999], 0xA1);
  ASSERT_EQ(hwork_user_recv(user, buffer.data(), 2000, 0), 1010) << "the rest of the first and all of the second";
  EXPECT_EQ(buffer[999], 0xA1);
  EXPECT_EQ(buffer[1000], 0xB2);
  EXPECT_EQ(hwork_user_recv(user, buffer.data(), 2000, 0), 0);
  EXPECT_EQ(hwork_user_recv(user, nullptr, 2000, 0), GBASE_EFAULT);
  hwork_user_release(user);
}

// What a user holds undelivered is capped: one message more breaks it, and its owner learns of it.
TEST_F(Endpoints, AUserPastItsBufferCapBreaks) {
  ASSERT_EQ(hwork_user_create(&table, 9, nullptr, nullptr), 0);
  hwork_user* user = hwork_user_get(&table, 9);
  ASSERT_NE(user, nullptr);
  constexpr size_t kQuarter = HWORK_USER_BUFFER_MAX / 4;
  for (uint16_t sid = 1; sid <= 4; ++sid) {
    comb_msg* whole = message(9, sid, kQuarter, static_cast<uint8_t>(sid));
    ASSERT_NE(whole, nullptr);
    hwork_user_deliver(user, whole);
    ASSERT_FALSE(hwork_user_broken(user)) << "exactly at the cap is still fine";
  }
  hwork_user_deliver(user, message(9, 5, 1, 5));
  EXPECT_TRUE(hwork_user_broken(user));
  uint8_t byte = 0;
  EXPECT_EQ(hwork_user_recv(user, &byte, 1, 0), GBASE_EIO);
  EXPECT_EQ(log.count("receive buffer full, broken"), 1);
  hwork_user_release(user);
}

struct Calls {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> lengths;
  static void callback(void* context, const uint8_t* data, int length) {
    auto* self = static_cast<Calls*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->lengths.push_back(data ? length : -1000 + length);
    self->changed.notify_all();
  }
  bool waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, 20s, [&] { return lengths.size() >= count; });
  }
};

TEST_F(Endpoints, ACallbackGetsMessagesInOrderThenTheBreak) {
  Calls calls;
  ASSERT_EQ(hwork_user_create(&table, 11, &calls, Calls::callback), 0);
  hwork_user* user = hwork_user_get(&table, 11);
  ASSERT_NE(user, nullptr);
  hwork_user_deliver(user, message(11, 1, 1500, 1));
  hwork_user_deliver(user, message(11, 2, 20, 2));
  ASSERT_TRUE(calls.waitFor(2));
  hwork_user_break(user, -1);
  hwork_user_break(user, 0);  // the first break's code is the one reported
  ASSERT_TRUE(calls.waitFor(3));
  EXPECT_EQ(calls.lengths, (std::vector<int>{1500, 20, -1001}));
  hwork_user_release(user);
  hwork_user_destroy(&table, 11);
  EXPECT_EQ(hwork_user_get(&table, 11), nullptr);
}

TEST_F(Endpoints, DestroyingAUserWhoseThreadWaitsEndsItWithoutACall) {
  Calls calls;
  ASSERT_EQ(hwork_user_create_socket(&table, 4000, &calls, 0, 1, Calls::callback), 0);
  const int threads = hwork_user_threads();
  EXPECT_GE(threads, 1);
  hwork_user_destroy_socket(&table, 4000, 1);
  EXPECT_EQ(hwork_user_get_socket(&table, 4000, 1), nullptr);
  EXPECT_TRUE(testing_support::eventually([&] { return hwork_user_threads() < threads; }));
  EXPECT_EQ(hwork_user_threads(), threads - 1);
  EXPECT_TRUE(calls.lengths.empty());
  EXPECT_EQ(log.count("user real destroy"), 1);
}

// The owner frees the context as soon as the destroy returns: a callback held inside past the
// destroy's stop wait is waited for, and the destroy says that it waits.
TEST_F(Endpoints, ADestroyReturnsOnlyOnceTheCallbackHasReturned) {
  HoldSteps steps;
  auto* context = new HeldContext{&steps};
  ASSERT_TRUE(holdInCallback(21, context));

  std::atomic<bool> destroyed{false};
  std::thread owner([&] {
    hwork_user_destroy(&table, 21);
    steps.note("destroy returned");
    delete context;
    destroyed = true;
  });
  // Past the stop wait, the destroy has either returned (and the context is gone) or says it waits.
  EXPECT_TRUE(eventually([&] { return destroyed.load() || log.count("callback still running after") > 0; }));
  steps.letGo();
  owner.join();
  EXPECT_EQ(steps.steps(), (std::vector<std::string>{"callback returned", "destroy returned"}));
  // The thread may still hold the last reference for a moment after its callback.
  EXPECT_TRUE(eventually([&] { return log.count("user real destroy") == 1; }));
}

// True when `order` holds `first` before `then`.
bool comesBefore(const std::vector<std::string>& order, const std::string& first, const std::string& then) {
  const auto a = std::find(order.begin(), order.end(), first);
  const auto b = std::find(order.begin(), order.end(), then);
  return a != order.end() && b != order.end() && a < b;
}

// Two owners of one key: a destroy made after an earlier one (by another owner, or by the callback
// itself) stopped the user while its callback still runs waits for that callback too, so either
// owner may free the context once its own destroy returns. Meanwhile lookups pass the user over.
TEST_F(Endpoints, ADestroyOfAKeyAnotherDestroyStoppedWaitsForTheCallbackToo) {
  struct Case {
    const char* firstBy;
    bool fromCallback;
  };
  const Case cases[] = {{"another owner", false}, {"the callback itself", true}};
  int destroyed = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.firstBy);
    HoldSteps steps;
    auto* context = new HeldContext{&steps};
    context->test = &table;
    if (test.fromCallback) {
      context->beforeHold = [](HeldContext* self) {
        hwork_user_destroy(static_cast<hwork_table*>(self->test), 23);
        self->steps->note("first destroy returned");
      };
    }
    ASSERT_TRUE(holdInCallback(23, context));
    std::thread first;
    if (!test.fromCallback) {
      first = std::thread([&] {
        hwork_user_destroy(&table, 23);
        steps.note("first destroy returned");
      });
    }
    const auto found = [&] {
      hwork_user* found = hwork_user_get(&table, 23);
      hwork_user_release(found);
      return found != nullptr;
    };
    EXPECT_TRUE(eventually([&] { return !found(); })) << "the first destroy stopped it";
    gadget_testing::SecondCaller second([&] { return log.count("callback still running after"); },
                                       [&] {
                                         hwork_user_destroy(&table, 23);
                                         steps.note("second destroy returned");
                                         delete context;
                                       });
    EXPECT_TRUE(second.returnedOrWaits());
    steps.letGo();
    if (first.joinable()) first.join();
    second.join();
    const std::vector<std::string> order = steps.steps();
    EXPECT_TRUE(comesBefore(order, "callback returned", "second destroy returned")) << ::testing::PrintToString(order);
    if (!test.fromCallback) {
      EXPECT_TRUE(comesBefore(order, "callback returned", "first destroy returned")) << ::testing::PrintToString(order);
    }
    ++destroyed;
    EXPECT_TRUE(eventually([&] { return log.count("user real destroy") == destroyed; }));
    EXPECT_EQ(table.head, nullptr) << "it left the table once its callback had ended";
  }
}

// An owner's context that the callback writes into: reached after its owner freed it, it shows
// under the address sanitizer.
struct OwnerContext {
  int calls = 0;
  static void callback(void* context, const uint8_t* data, int) {
    if (data) ++static_cast<OwnerContext*>(context)->calls;
  }
};

// Two owners create one key at the same moment, then each destroys it and frees its context once
// its own destroy has returned. The second create keeps the first user: after one destroy no user
// of the key is left, so a message that comes between the two destroys reaches nobody.
TEST_F(Endpoints, TwoCreatesOfOneKeyAtOnceMakeOneUser) {
  struct Form {
    const char* name;
    int (*create)(hwork_table* table, void* context);
    void (*destroy)(hwork_table* table);
    hwork_user* (*get)(hwork_table* table);
  };
  const Form forms[] = {
      {"by key", [](hwork_table* t, void* c) { return hwork_user_create(t, 0x71, c, OwnerContext::callback); },
       [](hwork_table* t) { hwork_user_destroy(t, 0x71); }, [](hwork_table* t) { return hwork_user_get(t, 0x71); }},
      {"socket by port and kind",
       [](hwork_table* t, void* c) { return hwork_user_create_socket(t, 6001, c, 0, 1, OwnerContext::callback); },
       [](hwork_table* t) { hwork_user_destroy_socket(t, 6001, 1); },
       [](hwork_table* t) { return hwork_user_get_socket(t, 6001, 1); }},
  };
  constexpr int kRounds = 300;
  const int threads = hwork_user_threads();
  gadget_testing::ReleasedTogether owners(2);
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    int left = 0;
    for (int round = 0; round < kRounds; ++round) {
      auto* first = new OwnerContext;
      auto* second = new OwnerContext;
      int created[2] = {1, 1};
      owners.run({[&] { created[0] = form.create(&table, first); }, [&] { created[1] = form.create(&table, second); }});
      ASSERT_EQ(created[0], 0);
      ASSERT_EQ(created[1], 0);
      if (round % 2) std::swap(first, second);  // either owner may close first
      form.destroy(&table);
      delete first;
      if (hwork_user* found = form.get(&table)) {
        ++left;
        hwork_user_deliver(found, message(0x71, static_cast<uint16_t>(round + 1), 10, 1));
        hwork_user_release(found);
      }
      form.destroy(&table);
      delete second;
    }
    EXPECT_EQ(left, 0) << "rounds (of " << kRounds << ") with a user left after one destroy";
    EXPECT_TRUE(eventually([&] { return hwork_user_threads() == threads; }));
    EXPECT_EQ(table.head, nullptr);
  }
}

// A callback that notes whether it ran, or was still running, once a destroy of its user had
// returned.
struct LateCallbacks {
  std::atomic<bool> destroyReturned{false};
  std::atomic<int> late{0};
  static void callback(void* context, const uint8_t* data, int) {
    auto* self = static_cast<LateCallbacks*>(context);
    if (!data) return;
    bool late = self->destroyReturned.load();
    gadget_testing::pauseFor(2000);  // as a callback that does some work
    late = late || self->destroyReturned.load();
    if (late) ++self->late;
  }
};

// A user made and handed a message just before two destroys of its key come, the second while the
// first stops the user, so its thread may not have begun its loop yet: once either destroy has
// returned, the callback is not running and never begins. The first destroy comes after a random
// pause, so the rounds meet the thread's start at every step of that destroy.
TEST_F(Endpoints, OnceEitherOfTwoDestroysAtOnceReturnedTheCallbackNeverRuns) {
  constexpr uint32_t kKey = 0x72;
  constexpr int kRounds = 1000;
  std::mt19937 random(20261215);
  LateCallbacks check;
  const int threads = hwork_user_threads();
  gadget_testing::ReleasedTogether destroyers(2);
  for (int round = 0; round < kRounds; ++round) {
    check.destroyReturned = false;
    const long pause = static_cast<long>(random() % 50000);
    ASSERT_EQ(hwork_user_create(&table, kKey, &check, LateCallbacks::callback), 0);
    hwork_user* user = hwork_user_get(&table, kKey);
    ASSERT_NE(user, nullptr);
    hwork_user_deliver(user, message(kKey, static_cast<uint16_t>(round + 1), 10, 1));
    hwork_user_release(user);
    destroyers.run({[&] {
                      gadget_testing::pauseFor(pause);
                      hwork_user_destroy(&table, kKey);
                      check.destroyReturned = true;
                    },
                    [&] {
                      // Once the first destroy has marked the user stopping (lookups pass it over).
                      for (;;) {
                        hwork_user* found = hwork_user_get(&table, kKey);
                        hwork_user_release(found);
                        if (!found || check.destroyReturned.load()) break;
                      }
                      hwork_user_destroy(&table, kKey);
                      check.destroyReturned = true;
                    }});
  }
  EXPECT_EQ(check.late.load(), 0) << "callbacks (in " << kRounds << " rounds) that ran after a destroy had returned";
  EXPECT_TRUE(eventually([&] { return hwork_user_threads() == threads; }));
  EXPECT_EQ(table.head, nullptr);
}

// A user of one key whose callback destroys that key: before it holds, after it, or both.
struct KeyUser {
  hwork_table* table;
  uint32_t key;
  std::string name;
  HoldSteps* hold;   // this callback's own hold
  HoldSteps* order;  // every step of the test
  bool destroyBeforeHold;
  bool destroyAfterHold;

  void ownDestroy() {
    hwork_user_destroy(table, key);
    order->note(name + "'s own destroy returned");
  }
  static void callback(void* context, const uint8_t* data, int length) {
    auto* self = static_cast<KeyUser*>(context);
    if (!data || length <= 0) return;
    if (self->destroyBeforeHold) self->ownDestroy();
    self->hold->holdInside();
    if (self->destroyAfterHold) self->ownDestroy();
    self->order->note(self->name + "'s callback returned");
  }
};

// A destroy of its own key from a user's callback waits for no callback of the key: not for an
// older user of the key that another destroy stopped (its owner's, or the older user's own from
// its callback), nor for a newer user whose callback runs, whether the newer one destroys the key
// from its callback too or is stopped by the older one's destroy. An owner's destroy of the key
// still returns only after both callbacks.
TEST_F(Endpoints, ADestroyOfItsOwnKeyFromACallbackWaitsForNoOtherUserOfTheKey) {
  struct Case {
    const char* name;
    bool ownerStopsOlder;     // else the older user's callback destroys the key before it holds
    bool newerDestroysFirst;  // else the older user's later destroy stops the newer, live, user
  };
  const Case cases[] = {
      {"older stopped by its owner, newer destroys its key", true, true},
      {"older stopped by its own callback, newer destroys its key", false, true},
      {"older stopped by its owner, its own destroy stops the newer", true, false},
  };
  constexpr uint32_t kKey = 0x61;
  int freed = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    HoldSteps order, olderHold, newerHold;
    KeyUser older{&table, kKey, "older", &olderHold, &order, !test.ownerStopsOlder, true};
    KeyUser newer{&table, kKey, "newer", &newerHold, &order, test.newerDestroysFirst, false};
    const auto deliver = [&](KeyUser* user) {
      ASSERT_EQ(hwork_user_create(&table, kKey, user, KeyUser::callback), 0);
      hwork_user* found = hwork_user_get(&table, kKey);
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(hwork_user_context(found), user);
      hwork_user_deliver(found, message(kKey, 1, 10, 1));
      hwork_user_release(found);
    };
    const auto waitLines = [&] { return log.count("callback still running after"); };
    std::atomic<bool> ownerReturned{false};
    std::thread owner;
    const auto ownerDestroys = [&] {
      owner = std::thread([&] {
        hwork_user_destroy(&table, kKey);
        order.note("the owner's destroy returned");
        ownerReturned = true;
      });
    };

    deliver(&older);
    ASSERT_TRUE(olderHold.waitInside());
    if (test.ownerStopsOlder) ownerDestroys();
    ASSERT_TRUE(eventually([&] {
      hwork_user* found = hwork_user_get(&table, kKey);
      hwork_user_release(found);
      return found == nullptr;
    })) << "the older user is stopping";

    // The newer user's own destroy returns while the older user's callback still holds.
    deliver(&newer);
    if (!newerHold.waitInside()) gadget_testing::endStuck("the newer user's own destroy waits for the older user");
    if (!test.ownerStopsOlder) ownerDestroys();
    const int linesBefore = waitLines();
    EXPECT_TRUE(eventually([&] { return ownerReturned.load() || waitLines() >= linesBefore + 2; }));

    // The older user's own destroy, after its hold, finds the newer user stopping or stops it; either
    // way it returns while the newer user's callback still holds.
    olderHold.letGo();
    const auto olderReturned = [&] {
      const std::vector<std::string> steps = order.steps();
      return std::find(steps.begin(), steps.end(), "older's callback returned") != steps.end();
    };
    if (!eventually(olderReturned)) {
      gadget_testing::endStuck("the older user's own destroy waits for the newer user");
    }
    EXPECT_EQ(hwork_user_get(&table, kKey), nullptr) << "no user of the key is live";
    const int linesAfterOlder = waitLines();
    EXPECT_TRUE(eventually([&] { return ownerReturned.load() || waitLines() >= linesAfterOlder + 2; }));
    newerHold.letGo();
    owner.join();

    const std::vector<std::string> steps = order.steps();
    SCOPED_TRACE(::testing::PrintToString(steps));
    if (test.newerDestroysFirst) {
      EXPECT_TRUE(comesBefore(steps, "newer's own destroy returned", "older's callback returned"));
    }
    EXPECT_TRUE(comesBefore(steps, "older's own destroy returned", "older's callback returned"));
    EXPECT_TRUE(comesBefore(steps, "older's callback returned", "newer's callback returned"));
    EXPECT_TRUE(comesBefore(steps, "older's callback returned", "the owner's destroy returned"));
    EXPECT_TRUE(comesBefore(steps, "newer's callback returned", "the owner's destroy returned"));
    EXPECT_EQ(log.count("destroy each other"), 0);
    freed += 2;
    EXPECT_TRUE(eventually([&] { return log.count("user real destroy") == freed; }));
    EXPECT_EQ(table.head, nullptr) << "both left the table once their callbacks had ended";
  }
}

// A create under way when the table's close begins (here held at its thread's start until then)
// comes to put its user in after the close looked: it is refused there, its thread ends without a
// callback, and the close ends with nothing left.
hwork_table* g_closingTable = nullptr;
std::atomic<bool> g_startAsked{false};

int startOnceClosing(const char*) {
  g_startAsked = true;
  const auto closing = [] {
    spin_lock(g_closingTable->lock);
    const bool closing = g_closingTable->closing;
    spin_unlock(g_closingTable->lock);
    return closing;
  };
  return eventually(closing) ? 0 : 1;
}

TEST_F(Endpoints, AUserCreatedAsTheTableClosesIsRefusedAndLeavesNothing) {
  HoldSteps steps;
  HeldContext context{&steps};
  g_closingTable = &table;
  g_startAsked = false;  // a repeated run must wait for its own create
  tsklet_set_start_check(startOnceClosing);
  std::atomic<int> created{1};
  std::thread creator([&] { created = hwork_user_create(&table, 0x44, &context, HeldContext::callback); });
  EXPECT_TRUE(eventually([] { return g_startAsked.load(); })) << "the create is under way";
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    hwork_table_close(&table);
    closed = true;
  });
  creator.join();
  tsklet_set_start_check(nullptr);
  EXPECT_EQ(created.load(), GBASE_EFAULT);
  EXPECT_TRUE(eventually([&] { return closed.load(); })) << "the close waits for a user nobody stops";
  if (!closed.load()) hwork_user_destroy(&table, 0x44);  // lets the close end
  closer.join();
  EXPECT_EQ(table.head, nullptr);
  EXPECT_EQ(steps.steps(), std::vector<std::string>{}) << "the refused user's callback never ran";
  EXPECT_EQ(log.count("user real destroy"), 1);
  EXPECT_EQ(hwork_user_create(&table, 0x45, nullptr, nullptr), GBASE_EFAULT) << "a closed table takes no user";
  EXPECT_EQ(log.count("user create refused, table closing"), 2);
  EXPECT_EQ(log.count("user create refused, the link stops"), 0);
}

// Users of keys 0x61 (with a callback), 0x62 (without) and of port 4100 kind 1, for the creates
// that come after a stop has begun.
void makeThreeUsers(hwork_table* table, Calls* calls) {
  ASSERT_EQ(hwork_user_create(table, 0x61, calls, Calls::callback), 0);
  ASSERT_EQ(hwork_user_create_socket(table, 4100, calls, 0, 1, Calls::callback), 0);
  ASSERT_EQ(hwork_user_create(table, 0x62, nullptr, nullptr), 0);
}

// Every form of create over the users of makeThreeUsers and beside them: those that were not
// refused with GBASE_EFAULT (what they made is destroyed again).
std::vector<std::string> createsNotRefused(hwork_table* table, Calls* other) {
  const auto opened = [table](hwork_user* user) {
    if (!user) return GBASE_EFAULT;
    hwork_user_destroy_this(table, user);
    hwork_user_release(user);
    return GBASE_OK;
  };
  const std::pair<const char*, std::function<int()>> forms[] = {
      {"a key still in the table", [&] { return hwork_user_create(table, 0x61, other, Calls::callback); }},
      {"one without a callback", [&] { return hwork_user_create(table, 0x62, nullptr, nullptr); }},
      {"a port and kind", [&] { return hwork_user_create_socket(table, 4100, other, 0, 1, Calls::callback); }},
      {"a new key", [&] { return hwork_user_create(table, 0x63, other, Calls::callback); }},
      {"a new port", [&] { return hwork_user_create_socket(table, 4101, other, 0, 0, Calls::callback); }},
      {"an open", [&] { return opened(hwork_user_open(table, other, Calls::callback)); }},
      {"a socket's open", [&] { return opened(hwork_user_open_socket(table, 4100, other, 0, 1, Calls::callback)); }},
  };
  std::vector<std::string> made;
  for (const auto& [form, create] : forms) {
    if (create() != GBASE_EFAULT) made.push_back(form);
  }
  return made;
}

// Once the stop has begun (hwork_table_shut), a create is refused whether its key is new or still
// names a user the stop broke and left in the table: that user is dead, and a create that reported
// it as made would hand its caller a channel that never carries anything.
TEST_F(Endpoints, OnceTheStopHasBegunEveryCreateIsRefused) {
  Calls kept;
  makeThreeUsers(&table, &kept);
  hwork_table_shut(&table);
  ASSERT_TRUE(kept.waitFor(2)) << "both were broken by the stop";

  Calls other;
  EXPECT_EQ(createsNotRefused(&table, &other), std::vector<std::string>{});

  hwork_user* user = hwork_user_get(&table, 0x61);
  ASSERT_NE(user, nullptr) << "the broken user stays until it is destroyed";
  EXPECT_EQ(hwork_user_context(user), &kept);
  EXPECT_TRUE(hwork_user_broken(user));
  hwork_user_release(user);
  hwork_table_close(&table);
  EXPECT_EQ(kept.lengths, (std::vector<int>{-1000, -1000}));
  EXPECT_TRUE(other.lengths.empty());
}

// The library's stop sets its flag first and shuts its tables a moment later: from the flag on,
// every create is refused already, as after the shut, while the users it finds are not yet broken.
TEST_F(Endpoints, OnceTheLibrarysStopFlagIsSetEveryCreateIsRefused) {
  Calls kept;
  makeThreeUsers(&table, &kept);
  stopping = true;

  Calls other;
  EXPECT_EQ(createsNotRefused(&table, &other), std::vector<std::string>{});
  EXPECT_EQ(log.count("user create refused, the link stops"), 7) << "the flag refused each, not a close";
  EXPECT_EQ(log.count("user create refused, table closing"), 0);
  hwork_user* user = hwork_user_get(&table, 0x61);
  ASSERT_NE(user, nullptr);
  EXPECT_FALSE(hwork_user_broken(user)) << "the shut breaks it, not the flag";
  hwork_user_release(user);
  hwork_table_close(&table);
  EXPECT_TRUE(kept.lengths.empty()) << "the close reports no end";
  EXPECT_TRUE(other.lengths.empty());
}

// A create that finds a live user of its key holds that user until it returns: the table's close
// waits for such a create as for any other under way, so once the close has returned no create
// holds a record (the library's stop frees the table's lock right after, and the create's release
// takes it). The close comes at random steps of the create.
TEST_F(Endpoints, TheCloseWaitsForACreateThatKeepsTheUserOfItsKey) {
  constexpr int kRounds = 3000;
  std::mt19937 random(std::random_device{}());
  gadget_testing::ReleasedTogether threads(2);
  int heldPastClose = 0;
  for (int round = 0; round < kRounds; ++round) {
    hwork_table closing{};
    ASSERT_EQ(hwork_table_init(&closing, pool, nullptr), 0);
    ASSERT_EQ(hwork_user_create(&closing, 0x71, nullptr, nullptr), 0);
    const long createPause = static_cast<long>(random() % 4000);
    const long closePause = static_cast<long>(random() % 4000);
    bool held = false;
    threads.run({[&] {
                   gadget_testing::pauseFor(createPause);
                   hwork_user_create(&closing, 0x71, nullptr, nullptr);
                 },
                 [&] {
                   gadget_testing::pauseFor(closePause);
                   hwork_table_close(&closing);
                   spin_lock(closing.lock);
                   held = closing.records != nullptr;
                   spin_unlock(closing.lock);
                 }});
    heldPastClose += held ? 1 : 0;
    hwork_table_exit(&closing);
  }
  EXPECT_EQ(heldPastClose, 0) << "rounds (of " << kRounds << ") whose close returned while a create held a user";
}

// The callback gets the first break's code, even when the break lands while the user's thread is
// busy handing messages over: a break with -1 (data lost) must never reach it as 0 (an orderly end).
// The mark and the code were once two steps, and a thread between them read the mark with no code.
struct BreakCodes {
  std::atomic<int> ends{0};
  std::atomic<int> wrongCodes{0};
  static void callback(void* context, const uint8_t* data, int length) {
    auto* self = static_cast<BreakCodes*>(context);
    if (data) return;
    if (length != -1) self->wrongCodes.fetch_add(1);
    self->ends.fetch_add(1);
  }
};

TEST_F(Endpoints, TheCallbackGetsTheFirstBreaksCodeWhateverItIsDoing) {
  constexpr int kUsers = 16;
  constexpr int kRounds = 150;
  constexpr int kMessages = 100;
  std::mt19937 random(std::random_device{}());
  gadget_testing::ReleasedTogether threads(kUsers);
  int wrong = 0;
  for (int round = 0; round < kRounds && wrong == 0; ++round) {
    std::vector<BreakCodes> contexts(kUsers);
    std::vector<hwork_user*> users(kUsers);
    std::vector<std::vector<comb_msg*>> messages(kUsers);
    std::vector<long> pauses(kUsers);
    for (int i = 0; i < kUsers; ++i) {
      const uint32_t key = 0x100 + i;
      ASSERT_EQ(hwork_user_create(&table, key, &contexts[i], BreakCodes::callback), 0);
      users[i] = hwork_user_get(&table, key);
      ASSERT_NE(users[i], nullptr);
      for (int m = 0; m < kMessages; ++m) messages[i].push_back(message(key, static_cast<uint16_t>(m + 1), 8, 1));
      pauses[i] = static_cast<long>(random() % 20000);
    }
    // Each user gets its messages, then the break while its thread is still handing them over.
    std::vector<std::function<void()>> breaks;
    for (int i = 0; i < kUsers; ++i) {
      breaks.push_back([&, i] {
        for (comb_msg* each : messages[i]) hwork_user_deliver(users[i], each);
        gadget_testing::pauseFor(pauses[i]);
        hwork_user_break(users[i], -1);
      });
    }
    threads.run(breaks);
    for (int i = 0; i < kUsers; ++i) {
      ASSERT_TRUE(eventually([&] { return contexts[i].ends.load() == 1; })) << "user " << i << " reported its end";
      wrong += contexts[i].wrongCodes.load();
      hwork_user_release(users[i]);
      hwork_user_destroy(&table, 0x100 + i);
    }
  }
  EXPECT_EQ(wrong, 0) << "a break with -1 reached the callback with another code";
}

// A destroy from the user's own callback returns at once; the table's exit still waits for that
// thread, which releases its record into the table after the callback.
TEST_F(Endpoints, ADestroyFromItsOwnCallbackReturnsAndTheTableExitWaitsForItsThread) {
  HoldSteps steps;
  HeldContext context{&steps};
  context.test = &table;
  context.beforeHold = [](HeldContext* self) {
    hwork_user_destroy(static_cast<hwork_table*>(self->test), 22);
    self->steps->note("own destroy returned");
  };
  const int threads = hwork_user_threads();
  ASSERT_TRUE(holdInCallback(22, &context));
  EXPECT_EQ(hwork_user_get(&table, 22), nullptr) << "unlinked by its own destroy";

  std::atomic<bool> exited{false};
  std::thread stopper([&] {
    hwork_table_exit(&table);
    steps.note("exit returned");
    exited = true;
  });
  EXPECT_TRUE(eventually([&] { return exited.load() || log.count("user threads still running after") > 0; }));
  steps.letGo();
  stopper.join();
  EXPECT_EQ(steps.steps(), (std::vector<std::string>{"own destroy returned", "callback returned", "exit returned"}));
  EXPECT_EQ(hwork_user_threads(), threads);
  EXPECT_EQ(log.count("user real destroy"), 1);
}

// A user whose receive thread cannot start is freed by its create. Until then no other thread may
// have reached it: the seam looks into the table (as the receive-queue thread, a second create or
// a close would) and takes what it finds.
hwork_table* g_refusedTable = nullptr;
hwork_user* g_foundWhileStarting = nullptr;

int refuseAndLook(const char*) {
  spin_lock(g_refusedTable->lock);
  if (hwork_user* user = g_refusedTable->head) {
    if (hwork_user_acquire(user) > 0) g_foundWhileStarting = user;
  }
  spin_unlock(g_refusedTable->lock);
  return 1;
}

TEST_F(Endpoints, AUserWhoseThreadCannotStartIsNeverSeenAndLeavesNothing) {
  struct Create {
    const char* form;
    bool (*refused)(hwork_table* table, void* context);  // the create failed as it should
  };
  const Create creates[] = {
      {"by key", [](hwork_table* t, void* c) { return hwork_user_create(t, 0x31, c, HeldContext::callback) == GBASE_EFAULT; }},
      {"socket", [](hwork_table* t, void* c) {
         return hwork_user_create_socket(t, 5000, c, 0, 1, HeldContext::callback) == GBASE_EFAULT;
       }},
      {"open", [](hwork_table* t, void* c) { return hwork_user_open(t, c, HeldContext::callback) == nullptr; }},
      {"open socket", [](hwork_table* t, void* c) {
         return hwork_user_open_socket(t, 5001, c, 0, 0, HeldContext::callback) == nullptr;
       }},
  };
  HoldSteps steps;
  HeldContext context{&steps};
  const int threads = hwork_user_threads();
  g_refusedTable = &table;
  tsklet_set_start_check(refuseAndLook);
  for (const Create& create : creates) {
    g_foundWhileStarting = nullptr;
    EXPECT_TRUE(create.refused(&table, &context)) << create.form;
    EXPECT_EQ(g_foundWhileStarting, nullptr) << create.form << ": reachable before its thread ran";
    if (g_foundWhileStarting) hwork_user_release(g_foundWhileStarting);
    EXPECT_EQ(table.head, nullptr) << create.form;
    EXPECT_EQ(hwork_user_threads(), threads) << create.form;
  }
  tsklet_set_start_check(nullptr);
  EXPECT_EQ(log.count("thread user create failed"), 4);
  ASSERT_EQ(hwork_user_create(&table, 0x31, &context, HeldContext::callback), 0) << "threads start again";
  EXPECT_EQ(hwork_user_threads(), threads + 1);
}

}  // namespace
