// The endpoints' promise (huser.h) in every order that two or three threads can take on one key
// (and on one port and kind): each round makes a table over a pool of its own, perhaps a user of
// the key (with or without a callback, a message handed to it) and one of the port, then releases
// threads together, each doing one operation after a short random pause (a create pauses again
// just before the step that puts its user in the table; the stop pauses between its flag and its
// shut, as the library's does between its first steps, in half the rounds long enough for a create
// to start its receive thread meanwhile), and checks:
// - after the operations, a destroy of the key (and of the port and kind) leaves no user of it,
//   every receive thread ends and the table lists no user;
// - no callback once a destroy of its user has returned: every owner's context is freed right
//   after the owner's destroy that covers it, so a late callback reads freed memory (counted, and
//   shown by the address sanitizer);
// - the end a callback gets carries the code of the first break of its user (the stop's 0, a lost
//   message's -1; the lost-data break lands while the user's thread hands over a burst of
//   messages), and an owner's destroy or a close reports none;
// - a create fails with GBASE_EFAULT when the close or the stop (its flag) had begun before it was
//   called or before its pause at the step that puts its user in the table, and succeeds when no
//   close or stop is among the operations;
// - when the close (or the stop's close) returns and no other operation holds a user, no record of
//   the table is held any more but by the owners that keep theirs across the stop, and theirs only
//   by them: a create that keeps the user of its key and a receive thread are waited for (an
//   owner that destroys the user it holds releases it right after).
// The round ends as the library's stop does (the table's exit, then its pool's), and a reference
// held across it is closed afterwards. A record freed twice or left behind shows under the address
// and leak sanitizers.
//
// ZRB_PAIR_ROUNDS sets the rounds of each case (default kDefaultRounds), ZRB_PAIR_SEED the seed
// (printed by every case, so a failure repeats).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gadget/comb.h"
#include "gadget/gmem.h"
#include "gadget/gprim.h"
#include "gadget/huser.h"
#include "gadget/usbhdr.h"
#include "log_capture.h"
#include "released_together.h"
#include "support/eventually.h"

namespace {

using gadget_testing::pauseFor;
using testing_support::eventually;

constexpr uint32_t kKey = 0x5A;
constexpr uint16_t kPort = 4242;
constexpr int kKind = 1;
constexpr int kDefaultRounds = 60;
constexpr long kMaxPauseNs = 30000;
constexpr long kMaxStopPauseNs = 20000000;  // longer than a thread's start, also on a busy machine
constexpr int kBurst = 64;               // messages a lost-data break comes after
constexpr long kMaxBreakPauseNs = 5000;  // its pause once the user's thread hands them over

// A message's first byte: what the callback does with it.
enum : uint8_t { kPlain = 1, kDestroyOwnKey = 2 };

// Which creates and destroys a context's user answers to.
enum class Space { key, socket, own };

// An owner's context: the callback writes into it.
struct Context {
  std::atomic<int> calls{0};
  std::atomic<int> ends{0};
  std::atomic<int> endCode{0};  // of the first end
};

// A context of the round and when it may go: once a create handed it over (`made`, a tick of the
// round's clock), an owner's destroy of its space that began after that frees it.
struct Owned {
  Space space = Space::key;
  Context* context = nullptr;  // compared, never read, once `freed`
  std::atomic<long> made{LONG_MAX};
  std::atomic<bool> freed{false};
};

// A break of the user of `context` (of every user in the table: the stop's), with the ticks before
// it began and after it returned (LONG_MAX until then).
struct Break {
  const void* context = nullptr;
  bool everyUser = false;
  int code = 0;
  long began = 0;
  long ended = LONG_MAX;
};

// What broke the promise, counted over a case's rounds.
struct Findings {
  int usersLeft = 0;      // a user of the key outlived a destroy of the key that came after everything
  int lateCallbacks = 0;  // a callback ran, or still ran, once a destroy of its user had returned
  int threadsLeft = 0;    // a user's thread had not ended once every user was destroyed
  int tableLeft = 0;      // the table still listed a user then
  int refused = 0;        // a create failed although no close was among the operations
  int createdClosed = 0;  // a create succeeded although the close or the stop had begun before it
  int wrongEnds = 0;      // a callback got no end's code of its user's first break, or more than one end
  int heldPastClose = 0;  // a close returned while a record was still held, though no owner held one
  bool any() const {
    return usersLeft || lateCallbacks || threadsLeft || tableLeft || refused || createdClosed || wrongEnds ||
           heldPastClose;
  }
};

std::ostream& operator<<(std::ostream& out, const Findings& f) {
  return out << "users left " << f.usersLeft << ", late callbacks " << f.lateCallbacks << ", threads left "
             << f.threadsLeft << ", table not empty " << f.tableLeft << ", creates refused " << f.refused
             << ", creates after the close " << f.createdClosed << ", wrong ends " << f.wrongEnds
             << ", records held past a close " << f.heldPastClose;
}

struct Round {
  hwork_table table{};
  vmem_t* pool = nullptr;
  std::atomic<bool> stopping{false};  // the library's stop flag, as the table sees it
  std::atomic<long> clock{0};
  std::atomic<int> late{0};
  std::atomic<int> wrongEnds{0};
  std::atomic<int> holders{0};  // operations that hold (or may hold) a user now, but as owners across the stop
  std::atomic<int> handedOver{0};  // messages any callback got
  std::atomic<int> heldPastClose{0};
  std::vector<std::unique_ptr<Owned>> owned;  // filled before the operations start
  std::mutex breaksLock;
  std::vector<Break> breaks;
  std::mutex ownersLock;
  std::vector<hwork_user*> keptByOwners;  // one entry per reference an owner keeps across the stop

  long tick() { return clock.fetch_add(1) + 1; }

  Owned* own(Space space) {
    owned.push_back(std::make_unique<Owned>());
    owned.back()->space = space;
    owned.back()->context = new Context;
    return owned.back().get();
  }
  Owned* find(const void* context) {
    for (const auto& entry : owned) {
      if (entry->context == context) return entry.get();
    }
    return nullptr;
  }
  bool freedAlready(const void* context) {
    const Owned* entry = find(context);
    return entry && entry->freed.load();
  }

  // Notes a break about to be made; breakEnded stamps its end.
  size_t breakBegins(const void* context, bool everyUser, int code) {
    std::lock_guard<std::mutex> lock(breaksLock);
    breaks.push_back({context, everyUser, code, tick(), LONG_MAX});
    return breaks.size() - 1;
  }
  void breakEnded(size_t index) {
    std::lock_guard<std::mutex> lock(breaksLock);
    breaks[index].ended = tick();
  }

  // The end a context's callback got, against the breaks of its user: it is one of their codes,
  // and no break of another code had returned before the one of that code began.
  void checkEnds(const Owned& entry) {
    const Context& context = *entry.context;
    const int ends = context.ends.load();
    if (ends == 0) return;
    std::vector<Break> mine;
    {
      std::lock_guard<std::mutex> lock(breaksLock);
      for (const Break& b : breaks) {
        if (b.everyUser || b.context == entry.context) mine.push_back(b);
      }
    }
    const int code = context.endCode.load();
    bool explained = false;
    for (const Break& a : mine) {
      if (a.code != code) continue;
      const bool earlierOther =
          std::any_of(mine.begin(), mine.end(), [&](const Break& b) { return b.code != code && b.ended < a.began; });
      explained = explained || !earlierOther;
    }
    if (ends > 1 || !explained) {
      wrongEnds.fetch_add(1);
      std::printf("a callback got %d end(s), the first with %d, after %zu break(s)\n", ends, code, mine.size());
    }
  }

  void free(Owned& entry) {
    if (entry.freed.exchange(true)) return;
    checkEnds(entry);
    delete entry.context;
  }
  // An owner's destroy that began at `began` returned: every context of `space` (of any, without
  // one) that a create had handed over before is nobody's any more.
  void freeMadeBefore(long began, const Space* space) {
    for (const auto& entry : owned) {
      if ((!space || entry->space == *space) && entry->made.load() < began) free(*entry);
    }
  }
  void freeContextOf(const hwork_user* user) {
    if (Owned* entry = find(hwork_user_context(user))) free(*entry);
  }
  bool closing() {
    spin_lock(table.lock);
    const bool closed = table.closing;
    spin_unlock(table.lock);
    return closed || stopping.load();
  }
  // Notes a reference an owner keeps across the stop, before it stops counting as a holder.
  void keptByOwner(hwork_user* user) {
    std::lock_guard<std::mutex> lock(ownersLock);
    keptByOwners.push_back(user);
  }
  // Right after a close returned: with no operation holding a user but the owners that keep theirs
  // across the stop, no record is held but theirs, and theirs only by them.
  void checkNothingHeld() {
    if (holders.load() > 0) return;
    std::vector<hwork_user*> kept;
    {
      std::lock_guard<std::mutex> lock(ownersLock);
      kept = keptByOwners;
    }
    spin_lock(table.lock);
    const hwork_user* newest = table.records;
    spin_unlock(table.lock);
    // Records join the list at its head, and the owners keep the oldest (the key's first user, or
    // the only one made): any other still held stands before theirs.
    bool held = newest && std::find(kept.begin(), kept.end(), newest) == kept.end();
    for (hwork_user* user : kept) {
      const int references = hwork_user_acquire(user) - 1;
      hwork_user_release(user);
      held = held || references != std::count(kept.begin(), kept.end(), user);
    }
    if (held) heldPastClose.fetch_add(1);
  }
};

std::atomic<Round*> g_round{nullptr};

void callback(void* context, const uint8_t* data, int length) {
  Round* round = g_round.load();
  if (round->freedAlready(context)) {
    round->late.fetch_add(1);
    return;
  }
  auto* mine = static_cast<Context*>(context);
  if (!data) {
    if (mine->ends.fetch_add(1) == 0) mine->endCode = length;
    return;
  }
  mine->calls.fetch_add(1);
  round->handedOver.fetch_add(1);
  if (length < 2) return;
  pauseFor(data[1] * 1000L);  // a callback at work
  if (data[0] == kDestroyOwnKey) hwork_user_destroy(&round->table, kKey);
  if (round->freedAlready(context)) {
    round->late.fetch_add(1);
    return;
  }
  mine->calls.fetch_add(1);
}

// One thread's part of a round.
struct Slot {
  long pause = 0;
  long midPause = 0;             // the stop's, a lost-data break's, or a create's before it lists its user
  comb_msg* message = nullptr;   // made before the round; delivered, or handed back when no user takes it
  std::vector<comb_msg*> burst;  // for a lost-data break: handed to the user right before it
  Owned* owned = nullptr;        // its context, for an operation that creates with a callback
  hwork_user* held = nullptr;    // acquired before the round, when the operation holds a user
  bool closedBefore = false;     // the close or the stop had begun when its create began
  bool closedAtList = false;     // ... or when it paused just before the step that lists its user
  int result = 0;
};

struct Operation {
  const char* name;
  void (*run)(Round& round, Slot& slot);
  bool creates = false;   // its result is 0 while the table is open, GBASE_EFAULT once it closes
  bool closes = false;    // the table takes no user afterwards
  bool holds = false;     // holds a reference to the user made before the round (or, without one, to the
                          // user it finds): it releases it, or keeps it as an owner, before it returns
  bool pastStop = false;  // keeps it across the round's stop and closes it afterwards
  Space space = Space::key;  // what it works on (the port and kind: the round makes a user of them first)
  bool withContext = false;  // creates with a context of its own and a callback
  bool takesUsers = false;   // holds a user for a moment while it runs (looks one up, or opens its own)
  bool bursts = false;       // hands the user kBurst messages before it acts
  long maxMidPause = kMaxPauseNs;  // its midPause's bound in half the rounds (kMaxPauseNs in the others)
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

thread_local Slot* t_creating = nullptr;

// Called just before a create puts its user in the table: a create of the round pauses there, then
// notes whether the close or the stop had begun by then.
void pauseBeforeListing() {
  if (Slot* slot = t_creating) {
    pauseFor(slot->midPause);
    slot->closedAtList = g_round.load()->closing();
  }
}

// Runs a create, noting whether the close had begun before it and when it handed its context over.
void create(Round& round, Slot& slot, const std::function<int()>& call) {
  slot.closedBefore = round.closing();
  t_creating = &slot;
  slot.result = call();
  t_creating = nullptr;
  if (slot.result == 0 && slot.owned) slot.owned->made = round.tick();
}

constexpr Space kKeySpace = Space::key;
constexpr Space kSocketSpace = Space::socket;

const Operation kOperations[] = {
    {.name = "Create",
     .run =
         [](Round& round, Slot& slot) {
           create(round, slot, [&] { return hwork_user_create(&round.table, kKey, slot.owned->context, callback); });
         },
     .creates = true,
     .withContext = true},
    {.name = "CreatePlain",
     .run =
         [](Round& round, Slot& slot) {
           create(round, slot, [&] { return hwork_user_create(&round.table, kKey, nullptr, nullptr); });
         },
     .creates = true},
    {.name = "Destroy",
     .run =
         [](Round& round, Slot&) {
           const long began = round.tick();
           hwork_user_destroy(&round.table, kKey);
           round.freeMadeBefore(began, &kKeySpace);
         }},
    {.name = "DestroyThis",
     .run =
         [](Round& round, Slot& slot) {
           if (!slot.held) slot.held = hwork_user_get(&round.table, kKey);
           if (!slot.held) return;
           hwork_user_destroy_this(&round.table, slot.held);
           round.freeContextOf(slot.held);
           hwork_user_release(slot.held);
           slot.held = nullptr;
         },
     .holds = true},
    {.name = "DestroyFromCallback",
     .run =
         [](Round& round, Slot& slot) {
           slot.message->payload[0] = kDestroyOwnKey;
           deliver(round, slot);
         },
     .takesUsers = true},
    {.name = "Deliver", .run = deliver, .takesUsers = true},
    {.name = "Receive",
     .run =
         [](Round& round, Slot&) {
           if (hwork_user* user = hwork_user_get(&round.table, kKey)) {
             uint8_t buffer[8];
             hwork_user_recv(user, buffer, sizeof buffer, 1);
             hwork_user_release(user);
           }
         },
     .takesUsers = true},
    {.name = "Close",
     .run =
         [](Round& round, Slot&) {
           const long began = round.tick();
           hwork_table_close(&round.table);
           round.checkNothingHeld();
           round.freeMadeBefore(began, nullptr);
         },
     .closes = true},
    {.name = "Stop",
     .run =
         [](Round& round, Slot& slot) {
           // As the library's stop: its flag, then (after its other first steps) the shut.
           const size_t stop = round.breakBegins(nullptr, true, 0);
           const long began = round.tick();
           round.stopping = true;
           // A long pause gives a create time to start its thread meanwhile: it sleeps.
           if (slot.midPause > kMaxPauseNs) {
             std::this_thread::sleep_for(std::chrono::nanoseconds(slot.midPause));
           } else {
             pauseFor(slot.midPause);
           }
           hwork_table_shut(&round.table);
           round.breakEnded(stop);
           hwork_table_close(&round.table);
           round.checkNothingHeld();
           round.freeMadeBefore(began, nullptr);
         },
     .closes = true,
     .maxMidPause = kMaxStopPauseNs},
    {.name = "CloseAfterStop",
     .run =
         [](Round& round, Slot& slot) {
           // Reads a part of what waits, as an owner without a callback would; its close comes after
           // the round's stop.
           if (!slot.held) slot.held = hwork_user_get(&round.table, kKey);
           if (!slot.held) return;
           round.keptByOwner(slot.held);
           uint8_t byte;
           hwork_user_recv(slot.held, &byte, 1, 0);
         },
     .holds = true,
     .pastStop = true},
    {.name = "BreakLost",
     .run =
         [](Round& round, Slot& slot) {
           // As the dispatcher does on a sequence gap or a full receive list, here while the user's
           // thread hands over the messages that came just before.
           if (hwork_user* user = hwork_user_get(&round.table, kKey)) {
             const int before = round.handedOver.load();
             for (comb_msg* message : slot.burst) hwork_user_deliver(user, message);
             slot.burst.clear();
             // Until its thread hands them over (a user without a callback: a moment), then a little.
             const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
             while (round.handedOver.load() == before && std::chrono::steady_clock::now() < end) {
             }
             pauseFor(slot.midPause % kMaxBreakPauseNs);
             const size_t lost = round.breakBegins(hwork_user_context(user), false, -1);
             hwork_user_break(user, -1);
             round.breakEnded(lost);
             hwork_user_release(user);
           }
         },
     .takesUsers = true,
     .bursts = true},
    {.name = "CreateSocket",
     .run =
         [](Round& round, Slot& slot) {
           create(round, slot, [&] {
             return hwork_user_create_socket(&round.table, kPort, slot.owned->context, 0, kKind, callback);
           });
         },
     .creates = true,
     .space = Space::socket,
     .withContext = true},
    {.name = "DestroySocket",
     .run =
         [](Round& round, Slot&) {
           const long began = round.tick();
           hwork_user_destroy_socket(&round.table, kPort, kKind);
           round.freeMadeBefore(began, &kSocketSpace);
         },
     .space = Space::socket},
    {.name = "Open",
     .run =
         [](Round& round, Slot& slot) {
           // A user of its own (a file being opened): it takes a message, and its owner closes it.
           hwork_user* user = nullptr;
           create(round, slot, [&] {
             user = hwork_user_open(&round.table, slot.owned->context, callback);
             return user ? 0 : GBASE_EFAULT;
           });
           if (!user) return;
           hwork_user_deliver(user, slot.message);
           slot.message = nullptr;
           pauseFor(slot.pause);
           hwork_user_destroy_this(&round.table, user);
           round.free(*slot.owned);
           hwork_user_release(user);
         },
     .creates = true,
     .space = Space::own,
     .withContext = true,
     .takesUsers = true},
};
constexpr int kOperationCount = static_cast<int>(sizeof kOperations / sizeof kOperations[0]);

int envInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

// A whole message of `length` bytes from the round's pool, joined by its table's reassembler: first
// byte kPlain, second (when there is one) a pause of the callback in microseconds.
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

// An owner's destroy after everything (of the key, or of the port and kind): no user outlives it.
// True when one did.
bool userLeftAfterDestroy(Round& round, bool socket) {
  const auto get = [&] {
    return socket ? hwork_user_get_socket(&round.table, kPort, kKind) : hwork_user_get(&round.table, kKey);
  };
  const auto destroy = [&] {
    const long began = round.tick();
    socket ? hwork_user_destroy_socket(&round.table, kPort, kKind) : hwork_user_destroy(&round.table, kKey);
    const Space space = socket ? Space::socket : Space::key;
    round.freeMadeBefore(began, &space);
  };
  destroy();
  bool left = false;
  for (int again = 0; again < 4; ++again) {
    hwork_user* user = get();
    if (!user) break;
    left = true;
    hwork_user_release(user);
    destroy();
  }
  return left;
}

// Puts pauseBeforeListing in place for a case.
struct ListPause {
  ListPause() { hwork_user_set_list_pause(pauseBeforeListing); }
  ~ListPause() { hwork_user_set_list_pause(nullptr); }
  ListPause(const ListPause&) = delete;
  ListPause& operator=(const ListPause&) = delete;
};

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
  bool sockets = false;
  for (int index : operations) {
    closes = closes || kOperations[index].closes;
    sockets = sockets || kOperations[index].space == Space::socket;
  }

  const int threadsBefore = hwork_user_threads();
  gadget_testing::ReleasedTogether threads(operations.size());
  const ListPause listPause;
  Findings findings;
  for (int number = 0; number < rounds; ++number) {
    Round round;
    ASSERT_EQ(vmem_init(&round.pool, 1 << 20), 0);
    ASSERT_EQ(hwork_table_init(&round.table, round.pool, &round.stopping), 0);
    g_round = &round;

    // Before the operations: none, a user of the key with a callback or one without, handed one
    // message; and, for the socket operations, a user of the port and kind with a callback.
    // Every context is listed before the first callback can look the list up.
    const int first = static_cast<int>(random() % 3);
    std::vector<Slot> slots(operations.size());
    uint16_t sid = 1;
    for (size_t i = 0; i < slots.size(); ++i) {
      const Operation& operation = kOperations[operations[i]];
      slots[i].pause = static_cast<long>(random() % kMaxPauseNs);
      const long maxMidPause = random() % 2 ? operation.maxMidPause : kMaxPauseNs;
      slots[i].midPause = static_cast<long>(random() % maxMidPause);
      slots[i].message = makeMessage(round, sid++, 16, static_cast<uint8_t>(random() % 20));
      for (int m = 0; operation.bursts && m < kBurst; ++m) slots[i].burst.push_back(makeMessage(round, sid++, 1, 0));
      if (operation.withContext) slots[i].owned = round.own(operation.space);
      if (operation.holds) round.holders.fetch_add(1);
    }
    Owned* firstOwned = first != 0 ? round.own(Space::key) : nullptr;
    Owned* socketOwned = sockets ? round.own(Space::socket) : nullptr;
    if (first != 0) {
      Owned* owned = firstOwned;
      owned->made = 0;
      ASSERT_EQ(hwork_user_create(&round.table, kKey, owned->context, first == 1 ? callback : nullptr), 0);
      hwork_user* user = hwork_user_get(&round.table, kKey);
      ASSERT_NE(user, nullptr);
      for (size_t i = 0; i < slots.size(); ++i) {
        if (!kOperations[operations[i]].holds) continue;
        hwork_user_acquire(user);
        slots[i].held = user;
      }
      hwork_user_deliver(user, makeMessage(round, sid++, 3000, static_cast<uint8_t>(random() % 20)));
      hwork_user_release(user);
    }
    if (sockets) {
      Owned* owned = socketOwned;
      owned->made = 0;
      ASSERT_EQ(hwork_user_create_socket(&round.table, kPort, owned->context, 0, kKind, callback), 0);
      hwork_user* user = hwork_user_get_socket(&round.table, kPort, kKind);
      ASSERT_NE(user, nullptr);
      hwork_user_deliver(user, makeMessage(round, sid++, 16, static_cast<uint8_t>(random() % 20)));
      hwork_user_release(user);
    }

    std::vector<std::function<void()>> calls;
    for (size_t i = 0; i < slots.size(); ++i) {
      calls.push_back([&round, &slot = slots[i], &operation = kOperations[operations[i]]] {
        pauseFor(slot.pause);
        // Counted while it may hold a user (one that holds one from before the round, since then).
        if (operation.takesUsers) round.holders.fetch_add(1);
        operation.run(round, slot);
        if (operation.takesUsers || operation.holds) round.holders.fetch_sub(1);
      });
    }
    threads.run(calls);

    bool bad = false;
    if (userLeftAfterDestroy(round, false) || (sockets && userLeftAfterDestroy(round, true))) {
      ++findings.usersLeft;
      bad = true;
    }
    if (!eventually([&] { return hwork_user_threads() == threadsBefore; })) {
      ++findings.threadsLeft;
      bad = true;
    }
    if (round.table.head) {
      ++findings.tableLeft;
      bad = true;
    }
    for (size_t i = 0; i < slots.size(); ++i) {
      const Operation& operation = kOperations[operations[i]];
      if (operation.creates && !closes && slots[i].result != 0) {
        ++findings.refused;
        bad = true;
      }
      if (operation.creates && (slots[i].closedBefore || slots[i].closedAtList) && slots[i].result != GBASE_EFAULT) {
        ++findings.createdClosed;
        bad = true;
      }
      if (slots[i].message) comb_release(round.table.comb, slots[i].message);
      for (comb_msg* message : slots[i].burst) comb_release(round.table.comb, message);
      if (slots[i].held && !operation.pastStop) hwork_user_release(slots[i].held);
    }

    // The library's stop, then the owners that held their users across it.
    hwork_table_exit(&round.table);
    vmem_exit(round.pool);
    for (size_t i = 0; i < slots.size(); ++i) {
      if (!slots[i].held || !kOperations[operations[i]].pastStop) continue;
      hwork_user_destroy_this(&round.table, slots[i].held);
      hwork_user_release(slots[i].held);
    }
    // No callback runs any more: what is left is checked and freed.
    round.freeMadeBefore(LONG_MAX, nullptr);
    for (const auto& entry : round.owned) round.free(*entry);
    if (round.late.load() > 0) {
      ++findings.lateCallbacks;
      bad = true;
    }
    if (round.wrongEnds.load() > 0) {
      ++findings.wrongEnds;
      bad = true;
    }
    if (round.heldPastClose.load() > 0) {
      ++findings.heldPastClose;
      bad = true;
    }
    if (bad) {
      const char* const firsts[] = {"none", "with a callback", "without one"};
      std::printf("round %d (first user: %s) broke the promise\n", number, firsts[first]);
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
      {"Create", "Create", "Destroy"},
      {"Create", "Destroy", "Destroy"},
      {"Create", "DestroyFromCallback", "Destroy"},
      {"DestroyThis", "Destroy", "Deliver"},
      {"Create", "Stop", "DestroyThis"},
      {"CreatePlain", "Receive", "Stop"},
      {"Create", "Close", "CloseAfterStop"},
      {"BreakLost", "Stop", "Deliver"},
      {"Create", "BreakLost", "Stop"},
      {"CreateSocket", "DestroySocket", "Stop"},
      {"Open", "Create", "Close"},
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
