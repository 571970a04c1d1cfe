// The endpoints' promise (huser.h) in every order that two or three threads can take on one key:
// each round makes a table over a pool of its own, perhaps a user of the key (with or without a
// callback, a message handed to it), then releases threads together, each doing one operation
// after a short random pause, and checks what the promise says: one user per key, no callback once
// a destroy of its user has returned (the first owner's context is freed right after any such
// destroy, so a late callback reads freed memory), every thread ended, the table empty. The round
// ends as the library's stop does (the table's exit, then its pool's), and a reference held across
// it is closed afterwards. A record freed twice or left behind shows under the address and leak
// sanitizers.
//
// ZRB_PAIR_ROUNDS sets the rounds of each case (default kDefaultRounds), ZRB_PAIR_SEED the seed
// (printed by every case, so a failure repeats).
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gadget/comb.h"
#include "gadget/gmem.h"
#include "gadget/huser.h"
#include "gadget/usbhdr.h"
#include "log_capture.h"
#include "released_together.h"
#include "support/eventually.h"

namespace {

using gadget_testing::pauseFor;
using testing_support::eventually;

constexpr uint32_t kKey = 0x5A;
constexpr int kDefaultRounds = 60;
constexpr long kMaxPauseNs = 30000;

// A message's first byte: what the callback does with it.
enum : uint8_t { kPlain = 1, kDestroyOwnKey = 2 };

struct Round;
std::atomic<Round*> g_round{nullptr};

// An owner's context: the callback writes into it.
struct Context {
  int calls = 0;
};

struct Round {
  hwork_table table{};
  vmem_t* pool = nullptr;
  // The context of the user made before the operations: freed by the first destroy of the round
  // that returns. Compared, never read, once freed.
  Context* first = nullptr;
  std::atomic<Context*> firstOwned{nullptr};
  std::atomic<bool> firstFreed{false};
  std::atomic<int> late{0};

  void freeFirst() {
    if (Context* context = firstOwned.exchange(nullptr)) {
      firstFreed = true;
      delete context;
    }
  }
  bool lateFor(void* context) const { return context == first && firstFreed.load(); }
};

void callback(void* context, const uint8_t* data, int length) {
  Round* round = g_round.load();
  if (round->lateFor(context)) {
    round->late.fetch_add(1);
    return;
  }
  ++static_cast<Context*>(context)->calls;
  if (!data || length < 2) return;
  pauseFor(data[1] * 1000L);  // a callback at work
  if (data[0] == kDestroyOwnKey) hwork_user_destroy(&round->table, kKey);
  if (round->lateFor(context)) {
    round->late.fetch_add(1);
    return;
  }
  ++static_cast<Context*>(context)->calls;
}

// One thread's part of a round.
struct Slot {
  long pause = 0;
  comb_msg* message = nullptr;  // made before the round; delivered, or handed back when no user takes it
  Context* context = nullptr;   // for a create with a callback; freed once the round has ended
  hwork_user* held = nullptr;   // acquired before the round, when the operation holds a user
  bool heldFirst = false;       // that user is the one made before the operations
  int result = 0;
};

struct Operation {
  const char* name;
  void (*run)(Round& round, Slot& slot);
  bool creates = false;   // its result is 0 while the table is open
  bool closes = false;    // the table takes no user afterwards
  bool holds = false;     // holds a reference to the user made before the round (or, without one, to the
                          // user it finds)
  bool pastStop = false;  // keeps it across the round's stop and closes it afterwards
};

void deliver(Round& round, Slot& slot) {
  hwork_user* user = hwork_user_get(&round.table, kKey);
  if (user) {
    hwork_user_deliver(user, slot.message);
    hwork_user_release(user);
  } else {
    comb_release(round.table.comb, slot.message);
  }
  slot.message = nullptr;
}

const Operation kOperations[] = {
    {.name = "Create",
     .run =
         [](Round& round, Slot& slot) {
           slot.result = hwork_user_create(&round.table, kKey, slot.context, callback);
         },
     .creates = true},
    {.name = "CreatePlain",
     .run = [](Round& round, Slot& slot) { slot.result = hwork_user_create(&round.table, kKey, nullptr, nullptr); },
     .creates = true},
    {.name = "Destroy",
     .run =
         [](Round& round, Slot&) {
           hwork_user_destroy(&round.table, kKey);
           round.freeFirst();
         }},
    {.name = "DestroyThis",
     .run =
         [](Round& round, Slot& slot) {
           if (!slot.held) slot.held = hwork_user_get(&round.table, kKey);
           if (!slot.held) return;
           hwork_user_destroy_this(&round.table, slot.held);
           if (slot.heldFirst) round.freeFirst();
         },
     .holds = true},
    {.name = "DestroyFromCallback",
     .run =
         [](Round& round, Slot& slot) {
           slot.message->payload[0] = kDestroyOwnKey;
           deliver(round, slot);
         }},
    {.name = "Deliver", .run = deliver},
    {.name = "Receive",
     .run =
         [](Round& round, Slot&) {
           if (hwork_user* user = hwork_user_get(&round.table, kKey)) {
             uint8_t buffer[8];
             hwork_user_recv(user, buffer, sizeof buffer, 1);
             hwork_user_release(user);
           }
         }},
    {.name = "Close",
     .run =
         [](Round& round, Slot&) {
           hwork_table_close(&round.table);
           round.freeFirst();
         },
     .closes = true},
    {.name = "Stop",
     .run =
         [](Round& round, Slot&) {
           hwork_table_shut(&round.table);
           hwork_table_close(&round.table);
           round.freeFirst();
         },
     .closes = true},
    {.name = "CloseAfterStop",
     .run =
         [](Round& round, Slot& slot) {
           // Reads a part of what waits, as an owner without a callback would; its close comes after
           // the round's stop.
           if (!slot.held) slot.held = hwork_user_get(&round.table, kKey);
           uint8_t byte;
           if (slot.held) hwork_user_recv(slot.held, &byte, 1, 0);
         },
     .holds = true,
     .pastStop = true},
};
constexpr int kOperationCount = static_cast<int>(sizeof kOperations / sizeof kOperations[0]);

int envInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

// A whole message of `length` bytes (at least 2) from the round's pool, joined by its table's
// reassembler: first byte kPlain, second a pause of the callback in microseconds.
comb_msg* makeMessage(Round& round, uint16_t sid, size_t length, uint8_t pauseUs) {
  constexpr size_t kRoom = 1024 - USBHDR_SIZE;
  std::vector<uint8_t> frame(1024, 0);
  frame[USBHDR_SIZE] = kPlain;
  frame[USBHDR_SIZE + 1] = pauseUs;
  comb_msg* whole = nullptr;
  for (size_t offset = 0; offset < length; offset += kRoom) {
    usbhdr header{};
    header.version = USBHDR_VERSION;
    header.type = 34;
    header.sid = sid;
    header.total = static_cast<uint32_t>(length);
    header.chunk = static_cast<uint16_t>(std::min(kRoom, length - offset));
    header.handle = kKey;
    usbhdr_write(frame.data(), &header);
    whole = comb_process(round.table.comb, frame.data(), frame.size());
    frame[USBHDR_SIZE] = frame[USBHDR_SIZE + 1] = 0;
  }
  return whole;
}

// What broke the promise, counted over a case's rounds.
struct Findings {
  int usersLeft = 0;      // a user of the key outlived a destroy of the key that came after everything
  int lateCallbacks = 0;  // a callback ran, or still ran, once a destroy of its user had returned
  int threadsLeft = 0;    // a user's thread had not ended once every user was destroyed
  int tableLeft = 0;      // the table still listed a user then
  int refused = 0;        // a create failed although no close was among the operations
  bool any() const { return usersLeft || lateCallbacks || threadsLeft || tableLeft || refused; }
};

std::ostream& operator<<(std::ostream& out, const Findings& f) {
  return out << "users left " << f.usersLeft << ", late callbacks " << f.lateCallbacks << ", threads left "
             << f.threadsLeft << ", table not empty " << f.tableLeft << ", creates refused " << f.refused;
}

using Case = std::vector<int>;  // indexes into kOperations, one per thread

class UserPairs : public ::testing::TestWithParam<Case> {
 protected:
  gadget_testing::LogCapture log;
};

TEST_P(UserPairs, KeepThePromise) {
  const Case& operations = GetParam();
  const int rounds = envInt("ZRB_PAIR_ROUNDS", kDefaultRounds);
  const int anySeed = static_cast<int>(std::random_device()() & 0x7FFFFFFF);
  const unsigned seed = static_cast<unsigned>(envInt("ZRB_PAIR_SEED", anySeed));
  std::printf("seed %u (ZRB_PAIR_SEED), %d rounds (ZRB_PAIR_ROUNDS)\n", seed, rounds);
  std::fflush(stdout);
  std::mt19937 random(seed);
  bool closes = false;
  for (int index : operations) closes = closes || kOperations[index].closes;

  const int threadsBefore = hwork_user_threads();
  gadget_testing::ReleasedTogether threads(operations.size());
  Findings findings;
  for (int number = 0; number < rounds; ++number) {
    Round round;
    ASSERT_EQ(vmem_init(&round.pool, 1 << 20), 0);
    ASSERT_EQ(hwork_table_init(&round.table, round.pool), 0);
    g_round = &round;

    // Before the operations: none, a user with a callback or one without, handed one message.
    const int first = static_cast<int>(random() % 3);
    std::vector<Slot> slots(operations.size());
    uint16_t sid = 1;
    for (Slot& slot : slots) {
      slot.pause = static_cast<long>(random() % kMaxPauseNs);
      slot.message = makeMessage(round, sid++, 16, static_cast<uint8_t>(random() % 20));
      slot.context = new Context;
    }
    if (first != 0) {
      round.first = new Context;
      round.firstOwned = round.first;
      ASSERT_EQ(hwork_user_create(&round.table, kKey, round.first, first == 1 ? callback : nullptr), 0);
      hwork_user* user = hwork_user_get(&round.table, kKey);
      ASSERT_NE(user, nullptr);
      for (size_t i = 0; i < slots.size(); ++i) {
        if (!kOperations[operations[i]].holds) continue;
        hwork_user_acquire(user);
        slots[i].held = user;
        slots[i].heldFirst = true;
      }
      hwork_user_deliver(user, makeMessage(round, sid++, 3000, static_cast<uint8_t>(random() % 20)));
      hwork_user_release(user);
    }

    std::vector<std::function<void()>> calls;
    for (size_t i = 0; i < slots.size(); ++i) {
      calls.push_back([&round, &slot = slots[i], &operation = kOperations[operations[i]]] {
        pauseFor(slot.pause);
        operation.run(round, slot);
      });
    }
    threads.run(calls);

    // An owner's destroy after everything: no user of the key outlives it.
    bool bad = false;
    hwork_user_destroy(&round.table, kKey);
    round.freeFirst();
    for (int again = 0; again < 4; ++again) {
      hwork_user* left = hwork_user_get(&round.table, kKey);
      if (!left) break;
      if (again == 0) ++findings.usersLeft;
      bad = true;
      hwork_user_release(left);
      hwork_user_destroy(&round.table, kKey);
    }
    if (!eventually([&] { return hwork_user_threads() == threadsBefore; })) {
      ++findings.threadsLeft;
      bad = true;
    }
    if (round.table.head) {
      ++findings.tableLeft;
      bad = true;
    }
    if (round.late.load() > 0) {
      ++findings.lateCallbacks;
      bad = true;
    }
    for (size_t i = 0; i < slots.size(); ++i) {
      if (!closes && kOperations[operations[i]].creates && slots[i].result != 0) {
        ++findings.refused;
        bad = true;
      }
      if (slots[i].message) comb_release(round.table.comb, slots[i].message);
      delete slots[i].context;
      if (slots[i].held && !kOperations[operations[i]].pastStop) hwork_user_release(slots[i].held);
    }
    if (bad) {
      const char* const firsts[] = {"none", "with a callback", "without one"};
      std::printf("round %d (first user: %s) broke the promise\n", number, firsts[first]);
    }

    // The library's stop, then the owners that held their users across it.
    hwork_table_exit(&round.table);
    vmem_exit(round.pool);
    for (size_t i = 0; i < slots.size(); ++i) {
      if (!slots[i].held || !kOperations[operations[i]].pastStop) continue;
      hwork_user_destroy_this(&round.table, slots[i].held);
      hwork_user_release(slots[i].held);
    }
    g_round = nullptr;
  }
  EXPECT_FALSE(findings.any()) << findings << " (rounds with each, of " << rounds << "; seed " << seed << ")";
}

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (int a = 0; a < kOperationCount; ++a) {
    for (int b = a; b < kOperationCount; ++b) cases.push_back({a, b});
  }
  const auto index = [](const char* name) {
    for (int i = 0; i < kOperationCount; ++i) {
      if (std::strcmp(kOperations[i].name, name) == 0) return i;
    }
    std::abort();
  };
  const char* const triples[][3] = {
      {"Create", "Create", "Destroy"},          {"Create", "Destroy", "Destroy"},
      {"Create", "DestroyFromCallback", "Destroy"}, {"DestroyThis", "Destroy", "Deliver"},
      {"Create", "Stop", "DestroyThis"},        {"CreatePlain", "Receive", "Stop"},
      {"Create", "Close", "CloseAfterStop"},
  };
  for (const auto& triple : triples) cases.push_back({index(triple[0]), index(triple[1]), index(triple[2])});
  return cases;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (int index : info.param) name += (name.empty() ? "" : "_") + std::string(kOperations[index].name);
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryOrder, UserPairs, ::testing::ValuesIn(allCases()), caseName);

}  // namespace
