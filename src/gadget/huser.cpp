#include "gadget/huser.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>

#include "gadget/glog.h"
#include "gadget/gmem.h"

namespace {

// A user's break state besides the codes of hwork_user_fn.
constexpr int kIntact = INT_MIN;
constexpr int kStoppedByOwner = INT_MIN + 1;  // a destroy, or a new user given up: never reported

}  // namespace

struct hwork_user {
  hwork_user* next = nullptr;
  hwork_user* prev = nullptr;
  bool linked = false;
  hwork_table* table = nullptr;
  vmem_t* pool = nullptr;  // the record's own: the table's pool, until the record is detached
  std::atomic<uint32_t> key{0};
  bool socket = false;
  uint16_t port = 0;
  int kind = 0;
  int priority = 0;
  int refs = 1;  // under the table lock: no lock of its own, so no "ref spin create failed"
  bool stopping = false;  // guarded by the table lock: a destroy began; lookups and creates pass it over
  bool leavesWithThread = false;  // guarded by the table lock: its thread takes it out of the table
  bool threadLeft = false;        // guarded by the table lock: its thread has made that choice
  hwork_user* recordNext = nullptr;  // guarded by the table lock: the table's list of records
  hwork_user* recordPrev = nullptr;
  bool recorded = false;
  // Set when its table went with the library's stop while the owner still held it: from then on
  // only the owner's release touches it, and `refs` is guarded by g_detachedLock.
  std::atomic<bool> detached{false};

  tsklet_t* thread = nullptr;
  std::atomic<bool> threadStored{false};  // `thread` is written: the thread may free the user
  std::atomic<bool> running{false};
  std::atomic<int> threadState{-1};  // -1 once the thread has left its loop: no callback any more
  wait_t* ended = nullptr;           // posted then

  spin_t* listLock = nullptr;
  comb_msg* head = nullptr;  // guarded by listLock, with tail, headOffset and buffered
  comb_msg* tail = nullptr;
  size_t headOffset = 0;  // bytes of the first message already taken by hwork_user_recv
  size_t buffered = 0;
  wait_t* wait = nullptr;

  void* context = nullptr;
  hwork_user_fn callback = nullptr;
  // kIntact, or the first break's code: the mark and the code are one value, so the receive thread
  // never sees the one without the other.
  std::atomic<int> breakState{kIntact};
  // Set while this user's callback waits in a destroy of that user: two callbacks that destroy
  // each other's users can never return, and are logged.
  std::atomic<hwork_user*> awaiting{nullptr};
};

namespace {

bool isBroken(const hwork_user* user) { return user->breakState.load() != kIntact; }

// Breaks the user with `code` unless an earlier break came first.
void markBroken(hwork_user* user, int code) {
  int expected = kIntact;
  user->breakState.compare_exchange_strong(expected, code);
}

std::atomic<int> g_threads{0};
std::mutex g_detachedLock;
std::atomic<hwork_user_list_pause> g_listPause{nullptr};

// The user whose callback this thread runs: its destroy from there must not wait for itself.
thread_local hwork_user* t_ownUser = nullptr;

void unlinkLocked(hwork_table* table, hwork_user* user) {
  if (!user->linked) return;
  (user->prev ? user->prev->next : table->head) = user->next;
  (user->next ? user->next->prev : table->tail) = user->prev;
  user->next = static_cast<hwork_user*>(GBASE_UNLINKED_NEXT);
  user->prev = static_cast<hwork_user*>(GBASE_UNLINKED_PREV);
  user->linked = false;
}

void appendLocked(hwork_table* table, hwork_user* user) {
  user->next = nullptr;
  user->prev = table->tail;
  (table->tail ? table->tail->next : table->head) = user;
  table->tail = user;
  user->linked = true;
}

void recordLocked(hwork_table* table, hwork_user* user) {
  user->recordPrev = nullptr;
  user->recordNext = table->records;
  if (table->records) table->records->recordPrev = user;
  table->records = user;
  user->recorded = true;
}

void forgetLocked(hwork_table* table, hwork_user* user) {
  if (!user->recorded) return;
  (user->recordPrev ? user->recordPrev->recordNext : table->records) = user->recordNext;
  if (user->recordNext) user->recordNext->recordPrev = user->recordPrev;
  user->recordNext = user->recordPrev = nullptr;
  user->recorded = false;
}

// Drops one reference under the table lock; the last one takes the user out of the table and its
// list of records. Returns the count after: at 0 the caller frees it (freeUser, without the lock).
int dropLocked(hwork_table* table, hwork_user* user) {
  const int count = --user->refs;
  if (count <= 0) {
    unlinkLocked(table, user);
    forgetLocked(table, user);
  }
  return count;
}

// Hands the undelivered messages back to the table's reassembler (their pool's owner).
void discardMessages(hwork_user* user) {
  if (user->listLock) spin_lock(user->listLock);
  while (user->head) {
    comb_msg* message = user->head;
    user->head = message->next;
    comb_release(user->table->comb, message);
  }
  user->tail = nullptr;
  user->buffered = 0;
  user->headOffset = 0;
  if (user->listLock) spin_unlock(user->listLock);
}

// User records come from the table's pool (the user pool): a shell command, a file transfer and
// a socket each make one.
hwork_user* newUser(hwork_table* table) {
  void* memory = vmem_get(table->pool, sizeof(hwork_user));
  if (!memory) return nullptr;
  hwork_user* user = new (memory) hwork_user;
  user->pool = table->pool;
  return user;
}

// The record's memory back: to its pool, or, detached, to the process.
void disposeUser(hwork_user* user) {
  vmem_t* pool = user->pool;
  const bool detached = user->detached.load();
  user->~hwork_user();
  if (detached) {
    vmem_free_detached(user);
  } else {
    vmem_put(pool, user);
  }
}

// Frees a user whose last reference is gone and that no table lists any more.
void freeUser(hwork_user* user) {
  // From the user's own thread this detaches it; from elsewhere the thread has already ended.
  tsklet_destroy(user->thread);
  // A detached user's messages went back before its pool did.
  if (!user->detached.load()) discardMessages(user);
  if (user->wait) wait_destroy(user->wait);
  if (user->ended) wait_destroy(user->ended);
  if (user->listLock) spin_destroy(user->listLock);
  glog_write(GLOG_WRK, GLOG_NOTICE, "user real destroy (%p) done\n", static_cast<void*>(user));
  disposeUser(user);
}

comb_msg* popMessage(hwork_user* user) {
  spin_lock(user->listLock);
  comb_msg* message = user->head;
  if (message) {
    user->head = message->next;
    if (!user->head) user->tail = nullptr;
    user->buffered -= message->payload_length - user->headOffset;
    user->headOffset = 0;
  }
  spin_unlock(user->listLock);
  return message;
}

void receiveThread(void* argument) {
  hwork_user* user = static_cast<hwork_user*>(argument);
  hwork_table* table = user->table;
  while (!user->threadStored.load()) std::this_thread::yield();
  t_ownUser = user;
  gbase_timing timing;
  gbase_timing_get(&timing);
  for (;;) {
    user->threadState.store(0);
    const int breakCode = user->breakState.load();
    if (breakCode != kIntact) {
      // A destroy (or a create giving up its new user) clears `running` before it breaks the user:
      // that break is not reported.
      if (user->running.load()) user->callback(user->context, nullptr, breakCode);
      break;
    }
    if (!user->running.load()) break;
    wait_wait_timeout(user->wait, timing.queue_wait_ms);
    while (user->running.load() && !isBroken(user)) {
      comb_msg* message = popMessage(user);
      if (!message) break;
      user->callback(user->context, message->payload, static_cast<int>(message->payload_length));
      comb_release(user->table->comb, message);
    }
  }
  user->threadState.store(-1);
  wait_post(user->wait);  // a break's one post may have woken this thread: pass it on to a receive
  wait_post(user->ended);
  t_ownUser = nullptr;
  // The thread holds a reference of its own, so it never fails to find its user: no "thread exit1(%p)".
  glog_write(GLOG_WRK, GLOG_NOTICE, "thread exit2(%p)\n", static_cast<void*>(user));
  // A destroy that waited for no callback left it in the table until now, with the table's
  // reference.
  spin_lock(table->lock);
  user->threadLeft = true;
  if (user->leavesWithThread) {
    unlinkLocked(table, user);
    --user->refs;
  }
  spin_unlock(table->lock);
  hwork_user_release(user);
  g_threads.fetch_sub(1);
  table->threads.fetch_sub(1);  // the last touch of the table: its exit may free it from here on
}

// Counts a create or destroy under way in its table, from before it looks at the table until its
// last touch of it: the table's close outlasts it.
class TableWork {
 public:
  explicit TableWork(hwork_table* table) : table_(table) { table_->working.fetch_add(1); }
  ~TableWork() { table_->working.fetch_sub(1); }
  TableWork(const TableWork&) = delete;
  TableWork& operator=(const TableWork&) = delete;

 private:
  hwork_table* table_;
};

hwork_user* findLocked(hwork_table* table, bool socket, uint32_t key, uint16_t port, int kind);

// A create's log line: the user it made, or (`reused`) the live one of its key that it kept.
void logCreate(bool reused, bool socket, uint32_t key, uint16_t port, int kind, const void* user) {
  if (socket) {
    glog_write(GLOG_WRK, GLOG_NOTICE,
               reused ? "user(port=%d,socket type =%d %p)live,reuse\n" : "user create (port=%d,socket type=%d,%p)\n",
               port, kind, user);
  } else {
    glog_write(GLOG_WRK, GLOG_NOTICE, reused ? "user(fd=0x%x, %p)live,reuse\n" : "user create (0x%x,%p)\n", key, user);
  }
}

// Why a create is refused, if it is.
enum class Refusal { none, tableClosing, linkStopping };

// Under the table lock: creates are refused once the table closes or the library's stop begins
// (whose steps close the tables too).
Refusal refusalLocked(const hwork_table* table) {
  if (table->stopping && table->stopping->load()) return Refusal::linkStopping;
  return table->closing ? Refusal::tableClosing : Refusal::none;
}

void logRefused(Refusal refusal) {
  glog_write(GLOG_WRK, GLOG_ERROR, refusal == Refusal::tableClosing ? "user create refused, table closing\n"
                                                                    : "user create refused, the link stops\n");
}

// Drops the creator's reference to a new user that never went into the table (refused, or another
// create of its key came first). Nothing can reach it: its thread, if any, leaves without a
// callback and frees it, or else this frees it.
void discardUnlisted(hwork_user* user) {
  user->running.store(false);
  markBroken(user, kStoppedByOwner);
  wait_post(user->wait);
  hwork_user_release(user);
}

// Whether a create shares the user of its key (or port and kind) or makes one of its own.
enum class Sharing { byKey, own };

// Puts a new user in the table: 0, or GBASE_EFAULT (the user, with the reference made for the
// caller of a Sharing::own create, is given up). With Sharing::byKey a live user of the same key
// found meanwhile is kept instead, and the new one is discarded.
int createUser(hwork_table* table, hwork_user* user, Sharing sharing) {
  const TableWork work(table);
  spin_lock(table->lock);
  const Refusal early = refusalLocked(table);
  spin_unlock(table->lock);
  if (early != Refusal::none) {
    logRefused(early);
    disposeUser(user);
    return GBASE_EFAULT;
  }
  if (spin_create(&user->listLock) != GBASE_OK) {
    glog_write(GLOG_WRK, GLOG_ERROR, "spin buff create failed\n");
    disposeUser(user);
    return GBASE_EFAULT;
  }
  if (wait_create(&user->wait) != GBASE_OK) {
    glog_write(GLOG_WRK, GLOG_ERROR, "wait buff create failed\n");
    spin_destroy(user->listLock);
    disposeUser(user);
    return GBASE_EFAULT;
  }
  user->table = table;
  if (user->callback) {
    if (wait_create(&user->ended) != GBASE_OK) {
      glog_write(GLOG_WRK, GLOG_ERROR, "wait buff create failed\n");
      freeUser(user);
      return GBASE_EFAULT;
    }
    // The thread holds a reference of its own, so its record outlives whichever side ends last.
    // It starts before the user is put in the table: until then no other thread can reach the
    // record, so a refused start frees it directly, and whoever finds it finds its thread stored.
    user->refs += 1;
    user->running.store(true);
    // A callback may run from here until the thread leaves its loop: a destroy that comes before
    // the thread has begun waits for it like any other.
    user->threadState.store(0);
    g_threads.fetch_add(1);
    table->threads.fetch_add(1);
    if (tsklet_create_named(&user->thread, "guser", receiveThread, user, 0, 0) != GBASE_OK) {
      glog_write(GLOG_WRK, GLOG_ERROR, "thread user create failed\n");
      g_threads.fetch_sub(1);
      table->threads.fetch_sub(1);
      user->thread = nullptr;
      freeUser(user);
      return GBASE_EFAULT;
    }
    user->threadStored.store(true);
  }
  // The lookup of a shared key and the append are one step: of two creates of one key at the same
  // time, the second finds the first's user and keeps it. What the log says is read before the
  // user is in the table, where a destroy may free it (the creator holds no reference of its own).
  const bool socket = user->socket;
  const uint32_t key = user->key.load();
  const uint16_t port = user->port;
  const int kind = user->kind;
  if (const hwork_user_list_pause pause = g_listPause.load()) pause();
  // The table may have closed, or the library begun its stop, since the check above: this step
  // reads both again, so a create whose step comes after the beginning of either is refused.
  spin_lock(table->lock);
  const Refusal refusal = refusalLocked(table);
  const bool refused = refusal != Refusal::none;
  hwork_user* existing = !refused && sharing == Sharing::byKey ? findLocked(table, socket, key, port, kind) : nullptr;
  const bool listed = !refused && !existing;
  if (listed) {
    appendLocked(table, user);
    recordLocked(table, user);  // only a listed user can be held by an owner across the table's exit
  }
  spin_unlock(table->lock);
  if (refused) {
    logRefused(refusal);
    if (sharing == Sharing::own) hwork_user_release(user);  // the reference made for the caller
    discardUnlisted(user);
    return GBASE_EFAULT;
  }
  logCreate(existing != nullptr, socket, key, port, kind, existing ? static_cast<void*>(existing) : static_cast<void*>(user));
  if (existing) discardUnlisted(user);
  return GBASE_OK;
}

bool matches(const hwork_user* user, bool socket, uint32_t key, uint16_t port, int kind) {
  return socket ? (user->socket && user->port == port && user->kind == kind) : user->key.load() == key;
}

// The first matching user that no destroy is stopping.
hwork_user* findLocked(hwork_table* table, bool socket, uint32_t key, uint16_t port, int kind) {
  for (hwork_user* user = table->head; user; user = user->next) {
    if (!user->stopping && matches(user, socket, key, port, kind)) return user;
  }
  return nullptr;
}

hwork_user* findLiveLocked(hwork_table* table) {
  for (hwork_user* user = table->head; user; user = user->next) {
    if (!user->stopping) return user;
  }
  return nullptr;
}

bool callbackMayRun(const hwork_user* user) {
  return user->thread && user->threadState.load() != -1 && user != t_ownUser;
}

// The first matching user that another destroy is stopping while its callback may still run,
// acquired.
hwork_user* takeStoppingLocked(hwork_table* table, bool socket, uint32_t key, uint16_t port, int kind) {
  for (hwork_user* user = table->head; user; user = user->next) {
    if (user->stopping && user->refs > 0 && callbackMayRun(user) && matches(user, socket, key, port, kind)) {
      ++user->refs;
      return user;
    }
  }
  return nullptr;
}

// The caller's destroy stops this user; its stopUser ends the work counted here.
void beginStopLocked(hwork_table* table, hwork_user* user) {
  user->stopping = true;
  table->working.fetch_add(1);
}

// A create's first look for a live user of its key: GBASE_EFAULT once the table closes or the
// library's stop begins (also when such a user is left in the table, broken by the stop), else 0
// with that user acquired, or none.
int lookBeforeCreate(hwork_table* table, bool socket, uint32_t key, uint16_t port, int kind, hwork_user** existing) {
  spin_lock(table->lock);
  const Refusal refusal = refusalLocked(table);
  const bool closing = refusal != Refusal::none;
  *existing = closing ? nullptr : findLocked(table, socket, key, port, kind);
  if (*existing) ++(*existing)->refs;
  spin_unlock(table->lock);
  if (closing) logRefused(refusal);
  return closing ? GBASE_EFAULT : GBASE_OK;
}

hwork_user* getUser(hwork_table* table, bool socket, uint32_t key, uint16_t port, int kind) {
  if (!table || !table->lock || (socket ? port == 0 : key == 0)) return nullptr;
  spin_lock(table->lock);
  hwork_user* user = findLocked(table, socket, key, port, kind);
  if (user) ++user->refs;
  spin_unlock(table->lock);
  return user;
}

enum class CallbackWait { untilEnded, none };
void stopUser(hwork_table* table, hwork_user* user, CallbackWait wait);
void awaitCallbackEnd(hwork_user* user);

void destroyUser(hwork_table* table, bool socket, uint32_t key, uint16_t port, int kind) {
  if (!table || !table->lock) return;
  const TableWork work(table);
  // From the callback of a user of this very key, which goes on after the destroy: it waits for no
  // callback of the key, since another user's may in turn be waiting for this one's (two
  // callbacks closing one key as it is opened again would never return).
  const hwork_user* self = t_ownUser;
  const bool ownKey = self && self->table == table && matches(self, socket, key, port, kind);
  spin_lock(table->lock);
  hwork_user* user = findLocked(table, socket, key, port, kind);
  if (user) beginStopLocked(table, user);
  spin_unlock(table->lock);
  if (user) stopUser(table, user, ownKey ? CallbackWait::none : CallbackWait::untilEnded);
  if (ownKey) return;
  // Other destroys of the key may still wait for their users' callbacks: so does this one.
  for (;;) {
    spin_lock(table->lock);
    hwork_user* other = takeStoppingLocked(table, socket, key, port, kind);
    spin_unlock(table->lock);
    if (!other) break;
    awaitCallbackEnd(other);
    hwork_user_release(other);
  }
}

// Stops a user that the caller's destroy marked (beginStopLocked): its thread ends, then it leaves
// the table and the table's reference goes. Without waiting (and from its own callback, which goes
// on), a user whose thread still runs is left to that thread to take out of the table once its
// callback has returned; other destroys of it meanwhile find it and wait.
void stopUser(hwork_table* table, hwork_user* user, CallbackWait wait) {
  if (user->socket) {
    glog_write(GLOG_WRK, GLOG_NOTICE, "user destroy (port=%d directio=%d,%p)\n", user->port, user->kind,
               static_cast<void*>(user));
  } else {
    glog_write(GLOG_WRK, GLOG_NOTICE, "user destroy (0x%x,%p)\n", user->key.load(), static_cast<void*>(user));
  }
  user->running.store(false);
  markBroken(user, kStoppedByOwner);
  wait_post(user->wait);  // the thread's wait, or an owner blocked in hwork_user_recv
  if (user == t_ownUser || wait == CallbackWait::none) {
    spin_lock(table->lock);
    const bool threadTakesIt = user->thread && !user->threadLeft;
    int count = 1;
    if (threadTakesIt) {
      user->leavesWithThread = true;
    } else {
      unlinkLocked(table, user);
      count = dropLocked(table, user);
    }
    spin_unlock(table->lock);
    if (count <= 0) freeUser(user);
    table->working.fetch_sub(1);
    return;
  }
  awaitCallbackEnd(user);
  spin_lock(table->lock);
  unlinkLocked(table, user);
  const int count = dropLocked(table, user);
  spin_unlock(table->lock);
  if (count <= 0) freeUser(user);
  table->working.fetch_sub(1);  // the last touch of the table
}

// Until the user's thread has left its loop. The owner frees what the callback uses once the
// destroy returns, so a callback that runs long is waited for, never left running. Nothing for a
// user without a thread, or from its own callback.
void awaitCallbackEnd(hwork_user* user) {
  if (!user->thread || t_ownUser == user) return;
  gbase_timing timing;
  gbase_timing_get(&timing);
  hwork_user* self = t_ownUser;  // set: this thread runs that user's callback
  if (self) self->awaiting.store(user);
  bool pairLogged = false;
  long waitedMs = 0;
  while (user->threadState.load() != -1) {
    if (self && !pairLogged && user->awaiting.load() == self) {
      glog_write(GLOG_WRK, GLOG_ERROR, "user(%p) and user(%p) destroy each other from their callbacks: neither returns\n",
                 static_cast<void*>(self), static_cast<void*>(user));
      pairLogged = true;
    }
    if (wait_wait_timeout(user->ended, timing.user_stop_wait_ms) == GBASE_OK) continue;
    waitedMs += timing.user_stop_wait_ms;
    if (user->threadState.load() != -1) {
      glog_write(GLOG_WRK, GLOG_WARNING, "user(%p) callback still running after %ld ms, waiting\n",
                 static_cast<void*>(user), waitedMs);
    }
  }
  if (self) self->awaiting.store(nullptr);
  wait_post(user->ended);  // one post wakes one waiter: pass it on to a second destroy
}

}  // namespace

extern "C" {

int hwork_table_init(hwork_table* table, vmem_t* pool, const std::atomic<bool>* stopping) {
  table->head = table->tail = nullptr;
  table->records = nullptr;
  table->pool = pool;
  table->lock = nullptr;
  table->comb = nullptr;
  table->closing = false;
  table->stopping = stopping;
  if (spin_create(&table->lock) != GBASE_OK) return GBASE_EFAULT;
  if (comb_create(&table->comb, pool) != GBASE_OK) {
    spin_destroy(table->lock);
    table->lock = nullptr;
    return GBASE_EFAULT;
  }
  return GBASE_OK;
}

void hwork_table_close(hwork_table* table) {
  if (!table->lock) return;
  spin_lock(table->lock);
  table->closing = true;
  spin_unlock(table->lock);
  // Every user goes, also one that a create begun before the close puts in the table meanwhile.
  const auto stopLiveUsers = [table] {
    for (;;) {
      spin_lock(table->lock);
      hwork_user* user = findLiveLocked(table);
      if (user) beginStopLocked(table, user);
      spin_unlock(table->lock);
      if (!user) return;
      stopUser(table, user, CallbackWait::untilEnded);
    }
  };
  stopLiveUsers();
  // Threads whose users were destroyed from their own callbacks still release into the table,
  // other destroys may still wait for their users' callbacks, and creates may still be under way.
  // Real time: a test's clock that stands still must not hold the stop.
  gbase_timing timing;
  gbase_timing_get(&timing);
  const auto start = std::chrono::steady_clock::now();
  auto nextReport = start + std::chrono::milliseconds(timing.user_stop_wait_ms);
  const auto busy = [table] { return table->threads.load() > 0 || table->working.load() > 0; };
  while (busy()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stopLiveUsers();
    const auto now = std::chrono::steady_clock::now();
    if (now < nextReport || !busy()) continue;
    nextReport = now + std::chrono::milliseconds(timing.user_stop_wait_ms);
    const long waitedMs = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
    glog_write(GLOG_WRK, GLOG_WARNING, "table(%p) %d user threads still running after %ld ms, waiting (%d creates and destroys)\n",
               static_cast<void*>(table), table->threads.load(), waitedMs, table->working.load());
  }
  // A user without a thread that the last create put in just now.
  stopLiveUsers();
}

void hwork_table_exit(hwork_table* table) {
  if (!table->lock) return;
  hwork_table_close(table);
  // Users their owners still hold (the close broke them) outlive the table, its reassembler and its
  // pool: their messages go back now, and from here on their release touches nothing of the table.
  spin_lock(table->lock);
  while (hwork_user* user = table->records) {
    forgetLocked(table, user);
    discardMessages(user);
    std::lock_guard<std::mutex> detachedLock(g_detachedLock);
    vmem_detach(user->pool, user);  // the pool goes with the library's stop; the record stays
    user->pool = nullptr;
    user->detached.store(true);
    user->table = nullptr;
  }
  spin_unlock(table->lock);
  comb_destroy(table->comb);
  spin_destroy(table->lock);
  table->comb = nullptr;
  table->lock = nullptr;
}

int hwork_user_create(hwork_table* table, uint32_t key, void* context, hwork_user_fn callback) {
  if (!table || !table->lock) return GBASE_EFAULT;
  if (key == 0) return GBASE_EINVAL;
  const TableWork work(table);  // also while it holds the user it keeps
  hwork_user* existing = nullptr;
  if (lookBeforeCreate(table, false, key, 0, 0, &existing) != GBASE_OK) return GBASE_EFAULT;
  if (existing) {
    logCreate(true, false, key, 0, 0, existing);
    hwork_user_release(existing);
    return GBASE_OK;
  }
  hwork_user* user = newUser(table);
  if (!user) return GBASE_ENOMEM;
  user->key.store(key);
  user->context = context;
  user->callback = callback;
  return createUser(table, user, Sharing::byKey);
}

int hwork_user_create_socket(hwork_table* table, uint16_t port, void* context, int priority, int kind,
                             hwork_user_fn callback) {
  if (!table || !table->lock) return GBASE_EFAULT;
  if (port == 0) return GBASE_EINVAL;
  kind = kind == 1 ? 1 : 0;
  const TableWork work(table);  // also while it holds the user it keeps
  hwork_user* existing = nullptr;
  if (lookBeforeCreate(table, true, 0, port, kind, &existing) != GBASE_OK) return GBASE_EFAULT;
  if (existing) {
    logCreate(true, true, 0, port, kind, existing);
    hwork_user_release(existing);
    return GBASE_OK;
  }
  hwork_user* user = newUser(table);
  if (!user) return GBASE_ENOMEM;
  user->socket = true;
  user->port = port;
  user->kind = kind;
  user->priority = priority;
  user->context = context;
  user->callback = callback;
  return createUser(table, user, Sharing::byKey);
}

hwork_user* hwork_user_open_socket(hwork_table* table, uint16_t port, void* context, int priority, int kind,
                                   hwork_user_fn callback) {
  if (!table || !table->lock || port == 0) return nullptr;
  hwork_user* user = newUser(table);
  if (!user) return nullptr;
  user->socket = true;
  user->port = port;
  user->kind = kind == 1 ? 1 : 0;
  user->priority = priority;
  user->context = context;
  user->callback = callback;
  // The owner's reference is taken before the user is visible to anyone else.
  ++user->refs;
  return createUser(table, user, Sharing::own) == GBASE_OK ? user : nullptr;
}

hwork_user* hwork_user_open(hwork_table* table, void* context, hwork_user_fn callback) {
  if (!table || !table->lock) return nullptr;
  hwork_user* user = newUser(table);
  if (!user) return nullptr;
  user->context = context;
  user->callback = callback;
  ++user->refs;
  return createUser(table, user, Sharing::own) == GBASE_OK ? user : nullptr;
}

void hwork_user_destroy_this(hwork_table* table, hwork_user* user) {
  if (!table || !table->lock || !user || user->detached.load()) return;
  spin_lock(table->lock);
  const bool mine = user->linked && user->table == table && !user->stopping;
  if (mine) beginStopLocked(table, user);
  spin_unlock(table->lock);
  if (mine) {
    stopUser(table, user, CallbackWait::untilEnded);
  } else {
    // Stopped by another destroy (the table's close, or one at the same time), perhaps still in
    // its callback: this destroy too returns only after it. The caller's reference keeps the record.
    awaitCallbackEnd(user);
  }
}

hwork_user* hwork_user_get(hwork_table* table, uint32_t key) { return getUser(table, false, key, 0, 0); }

hwork_user* hwork_user_get_socket(hwork_table* table, uint16_t port, int kind) {
  return getUser(table, true, 0, port, kind == 1 ? 1 : 0);
}

int hwork_user_acquire(hwork_user* user) {
  if (!user || user->detached.load()) return 0;  // its library stopped: it serves nobody any more
  spin_lock(user->table->lock);
  const int count = user->refs > 0 ? ++user->refs : 0;
  spin_unlock(user->table->lock);
  return count;
}

int hwork_user_release(hwork_user* user) {
  if (!user) return 0;
  if (user->detached.load()) {
    std::unique_lock<std::mutex> lock(g_detachedLock);
    const int count = --user->refs;
    lock.unlock();
    if (count <= 0) freeUser(user);
    return count;
  }
  hwork_table* table = user->table;
  spin_lock(table->lock);
  const int count = dropLocked(table, user);
  spin_unlock(table->lock);
  if (count <= 0) freeUser(user);
  return count;
}

void hwork_user_destroy(hwork_table* table, uint32_t key) {
  if (key != 0) destroyUser(table, false, key, 0, 0);
}

void hwork_user_destroy_socket(hwork_table* table, uint16_t port, int kind) {
  if (port != 0) destroyUser(table, true, 0, port, kind == 1 ? 1 : 0);
}

void hwork_user_break(hwork_user* user, int code) {
  if (!user) return;
  markBroken(user, code);
  wait_post(user->wait);
}

void hwork_table_shut(hwork_table* table) {
  if (!table || !table->lock) return;
  spin_lock(table->lock);
  table->closing = true;
  for (hwork_user* user = table->head; user; user = user->next) hwork_user_break(user, 0);
  spin_unlock(table->lock);
}

void hwork_table_disable(hwork_table* table) {
  if (!table || !table->lock) return;
  spin_lock(table->lock);
  for (hwork_user* user = table->head; user; user = user->next) {
    glog_write(GLOG_WRK, GLOG_NOTICE, "user disable (%p)\n", static_cast<void*>(user));
    hwork_user_break(user, 0);
  }
  spin_unlock(table->lock);
  // No 10 ms sleep after the breaks: each break wakes its user's thread, and this runs on the
  // detect thread.
}

void hwork_user_deliver(hwork_user* user, comb_msg* message) {
  if (!user || !message) return;
  bool overflow = false;
  bool dropped = true;
  spin_lock(user->listLock);
  if (!isBroken(user)) {
    if (user->buffered + message->payload_length > HWORK_USER_BUFFER_MAX) {
      overflow = true;
    } else {
      message->next = nullptr;
      message->prev = user->tail;
      (user->tail ? user->tail->next : user->head) = message;
      user->tail = message;
      user->buffered += message->payload_length;
      dropped = false;
    }
  }
  spin_unlock(user->listLock);
  if (dropped) {
    comb_release(user->table->comb, message);
    if (overflow) {
      glog_write(GLOG_WRK, GLOG_ERROR, "user(fd=0x%x,%p) receive buffer full, broken\n", user->key.load(),
                 static_cast<void*>(user));
      hwork_user_break(user, -1);
    }
    return;
  }
  wait_post(user->wait);
}

void hwork_user_set_key(hwork_user* user, uint32_t key) {
  if (user) user->key.store(key);
}

uint32_t hwork_user_key(const hwork_user* user) { return user ? user->key.load() : 0; }

int hwork_user_broken(const hwork_user* user) { return user && isBroken(user) ? 1 : 0; }

int hwork_user_detached(const hwork_user* user) { return user && user->detached.load() ? 1 : 0; }

void* hwork_user_context(const hwork_user* user) { return user ? user->context : nullptr; }

int hwork_user_recv(hwork_user* user, uint8_t* buffer, size_t size, int ms) {
  if (!user || !buffer || size == 0) return GBASE_EFAULT;
  size_t copied = 0;
  bool waited = false;
  for (;;) {
    if (isBroken(user)) {
      if (waited) wait_post(user->wait);  // a break posts once: pass it on to another waiter
      return copied > 0 ? static_cast<int>(copied) : GBASE_EIO;
    }
    spin_lock(user->listLock);
    while (copied < size && user->head) {
      comb_msg* message = user->head;
      const size_t take = std::min(size - copied, message->payload_length - user->headOffset);
      memcpy(buffer + copied, message->payload + user->headOffset, take);
      copied += take;
      user->headOffset += take;
      user->buffered -= take;
      if (user->headOffset == message->payload_length) {
        user->head = message->next;
        if (!user->head) user->tail = nullptr;
        user->headOffset = 0;
        comb_release(user->table->comb, message);
      }
    }
    spin_unlock(user->listLock);
    if (copied == size || waited || ms == 0) break;
    wait_wait_timeout(user->wait, ms);
    waited = true;
  }
  return static_cast<int>(copied);
}

int hwork_user_threads(void) { return g_threads.load(); }

void hwork_user_set_list_pause(hwork_user_list_pause pause) { g_listPause.store(pause); }

}  // extern "C"
