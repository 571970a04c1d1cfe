#include "gadget/gprim.h"

#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "foundation/clock.h"
#include "gadget/glog.h"
#include "gadget/gmem.h"

struct gbase_spin {
  uint32_t tag;
  std::recursive_mutex mutex;
};

struct gbase_mutx {
  uint32_t tag;
  std::mutex mutex;
  std::condition_variable released;
  bool locked = false;
};

struct gbase_wait {
  uint32_t tag;
  std::mutex mutex;
  std::condition_variable posted;
  bool signalled = false;
};

struct gbase_tsklet {
  pthread_t thread{};
  std::atomic<int> tid{0};
  wait_t* exit = nullptr;
  void* arg = nullptr;
  tsklet_fn fn = nullptr;
  int priority = 0;
  char name[16] = {};
  // Held by the creator until `thread` is stored, so the new thread never sees it half-written.
  std::mutex startGate;
};

namespace {

// The tag word of a handle, or 0 for null; reading it is the only access before the check.
template <typename T>
uint32_t tagOf(const T* handle) {
  return handle ? handle->tag : 0;
}

std::atomic<tsklet_start_check> g_startCheck{nullptr};

thread_local tsklet_t* t_currentTask = nullptr;
thread_local bool t_destroyedItself = false;

void applyPriority(int priority) {
  if (priority < -2 || priority > 2) return;
  errno = 0;
  const int base = ::getpriority(PRIO_PROCESS, 0);
  if (base == -1 && errno != 0) return;
  // Each priority step is five nice steps; raising without privilege fails and is left at that.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), base - 5 * priority);
}

void trampoline(tsklet_t* task) {
  // The id first: the creator waits for it, holding the gate.
  task->tid.store(static_cast<int>(::gettid()));
  task->tid.notify_one();
  { std::lock_guard<std::mutex> gate(task->startGate); }
  ::pthread_setname_np(::pthread_self(), task->name);
  applyPriority(task->priority);
  t_currentTask = task;
  t_destroyedItself = false;
  task->fn(task->arg);
  t_currentTask = nullptr;
  // A function that destroyed its own record must not touch it again.
  if (!t_destroyedItself) wait_post(task->exit);
  // Nothing of the record is touched after the post: a destroy may free it from here on.
}

void* threadStart(void* task) {
  trampoline(static_cast<tsklet_t*>(task));
  return nullptr;
}

// Joins a thread whose function has returned (its exit is posted). What is left of it touches
// nothing of ours, so one that has not ended within thread_join_ms (a machine too busy to run it)
// is left to end on its own rather than hold its destroyer. The join is tried at growing intervals
// on the monotonic clock: a step of the real-time clock cannot stretch the limit, and the thread
// sanitizer follows this join (it does not follow the join that waits on a clock of its choice).
void joinEnded(tsklet_t* task) {
  gbase_timing timing;
  gbase_timing_get(&timing);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timing.thread_join_ms);
  std::chrono::steady_clock::duration interval = std::chrono::microseconds(20);
  for (;;) {
    // EBUSY: still ending; no other error can come of a thread of ours.
    if (::pthread_tryjoin_np(task->thread, nullptr) != EBUSY) return;
    const auto now = std::chrono::steady_clock::now();
    if (now >= limit) break;
    std::this_thread::sleep_for(std::min(interval, limit - now));
    interval = std::min<std::chrono::steady_clock::duration>(2 * interval, std::chrono::milliseconds(1));
  }
  glog_write(GLOG_MEM, GLOG_ERROR, "thread(%s) not ended %d ms after its function returned, left to end alone\n",
             task->name, timing.thread_join_ms);
  ::pthread_detach(task->thread);
}

}  // namespace

extern "C" {

int spin_create(spin_t** out) {
  if (!out) return GBASE_EINVAL;
  spin_t* lock = new (std::nothrow) spin_t;
  if (!lock) return GBASE_ENOMEM;
  lock->tag = GBASE_TAG_SPIN;
  *out = lock;
  return GBASE_OK;
}

void spin_destroy(spin_t* lock) {
  if (tagOf(lock) != GBASE_TAG_SPIN) {
    glog_write(GLOG_MEM, GLOG_ERROR, "spin destroy invalid 0x%x\n", tagOf(lock));
    return;
  }
  lock->tag = 0;
  delete lock;
}

int spin_lock(spin_t* lock) {
  if (tagOf(lock) != GBASE_TAG_SPIN) {
    glog_write(GLOG_MEM, GLOG_ERROR, "spin lock invalid 0x%x\n", tagOf(lock));
    return GBASE_EFAULT;
  }
  lock->mutex.lock();
  return GBASE_OK;
}

int spin_unlock(spin_t* lock) {
  if (tagOf(lock) != GBASE_TAG_SPIN) {
    glog_write(GLOG_MEM, GLOG_ERROR, "spin unlock invalid 0x%x\n", tagOf(lock));
    return GBASE_EFAULT;
  }
  lock->mutex.unlock();
  return GBASE_OK;
}

int mutx_create(mutx_t** out) {
  if (!out) return GBASE_EINVAL;
  mutx_t* mutex = new (std::nothrow) mutx_t;
  if (!mutex) return GBASE_ENOMEM;
  mutex->tag = GBASE_TAG_MUTX;
  *out = mutex;
  return GBASE_OK;
}

void mutx_destroy(mutx_t* mutex) {
  if (tagOf(mutex) != GBASE_TAG_MUTX) {
    glog_write(GLOG_MEM, GLOG_ERROR, "mutx destroy invalid 0x%x\n", tagOf(mutex));
    return;
  }
  mutex->tag = 0;
  delete mutex;
}

int mutx_lock(mutx_t* mutex) {
  if (tagOf(mutex) != GBASE_TAG_MUTX) {
    glog_write(GLOG_MEM, GLOG_ERROR, "mutx lock invalid 0x%x\n", tagOf(mutex));
    return GBASE_EFAULT;
  }
  std::unique_lock<std::mutex> lock(mutex->mutex);
  mutex->released.wait(lock, [mutex] { return !mutex->locked; });
  mutex->locked = true;
  return GBASE_OK;
}

int mutx_unlock(mutx_t* mutex) {
  if (tagOf(mutex) != GBASE_TAG_MUTX) {
    glog_write(GLOG_MEM, GLOG_ERROR, "mutx unlock invalid 0x%x\n", tagOf(mutex));
    return GBASE_EFAULT;
  }
  {
    std::lock_guard<std::mutex> lock(mutex->mutex);
    mutex->locked = false;
  }
  mutex->released.notify_one();
  return GBASE_OK;
}

int wait_create(wait_t** out) {
  if (!out) return GBASE_EINVAL;
  // A mutex and condition variable cannot fail to be made: wait_create never fails with "event init failed".
  void* memory = heap_mallocx(sizeof(wait_t), "wait_create", __LINE__);
  if (!memory) return GBASE_ENOMEM;
  wait_t* wait = new (memory) wait_t;
  wait->tag = GBASE_TAG_WAIT;
  *out = wait;
  return GBASE_OK;
}

void wait_destroy(wait_t* wait) {
  if (tagOf(wait) != GBASE_TAG_WAIT) {
    glog_write(GLOG_MEM, GLOG_ERROR, "wait destroy invalid handle(%p,0x%x)\n", static_cast<void*>(wait),
               tagOf(wait));
    return;
  }
  wait->tag = 0;
  wait->~wait_t();
  heap_freex(wait, "wait_destroy", __LINE__);
}

int wait_post(wait_t* wait) {
  if (tagOf(wait) != GBASE_TAG_WAIT) {
    glog_write(GLOG_MEM, GLOG_ERROR, "wait post invalid handle(%p,0x%x)\n", static_cast<void*>(wait),
               tagOf(wait));
    return GBASE_EFAULT;
  }
  std::lock_guard<std::mutex> lock(wait->mutex);
  wait->signalled = true;
  // Notified under the lock: a waiter that wakes may destroy the object as soon as it is free.
  wait->posted.notify_one();
  return GBASE_OK;
}

static int waitSignal(wait_t* wait, int ms) {
  std::unique_lock<std::mutex> lock(wait->mutex);
  if (!foundation::waitFor(lock, wait->posted, ms, [wait] { return wait->signalled; })) {
    return GBASE_ETIMEDOUT;
  }
  wait->signalled = false;
  return GBASE_OK;
}

int wait_wait(wait_t* wait) {
  if (tagOf(wait) != GBASE_TAG_WAIT) {
    glog_write(GLOG_MEM, GLOG_ERROR, "wait invalid handle(%p,0x%x)\n", static_cast<void*>(wait), tagOf(wait));
    return GBASE_EFAULT;
  }
  return waitSignal(wait, -1);
}

int wait_wait_timeout(wait_t* wait, int ms) {
  if (tagOf(wait) != GBASE_TAG_WAIT) {
    glog_write(GLOG_MEM, GLOG_ERROR, "wait timeout invalid handle(%p,0x%x)\n", static_cast<void*>(wait),
               tagOf(wait));
    return GBASE_EFAULT;
  }
  return waitSignal(wait, ms);
}

int tsklet_create_named(tsklet_t** out, const char* name, tsklet_fn fn, void* arg, int /*stack_size*/,
                        int priority) {
  if (!out || !fn) return GBASE_EINVAL;
  if (!name || !*name) name = "gtsklet";
  const tsklet_start_check check = g_startCheck.load();
  if (check && check(name) != 0) return GBASE_EFAULT;
  void* memory = heap_mallocx(sizeof(tsklet_t), "tsklet_create", __LINE__);
  if (!memory) return GBASE_ENOMEM;
  tsklet_t* task = new (memory) tsklet_t;
  task->fn = fn;
  task->arg = arg;
  task->priority = priority;
  ::strncpy(task->name, name, sizeof(task->name) - 1);
  if (wait_create(&task->exit) != GBASE_OK) {
    task->~tsklet_t();
    heap_freex(task, "tsklet_create", __LINE__);
    return GBASE_EFAULT;
  }
  bool started = false;
  {
    std::lock_guard<std::mutex> gate(task->startGate);
    started = ::pthread_create(&task->thread, nullptr, threadStart, task) == 0;
    // The id is the new thread's first store, so this wait ends as soon as the thread runs; after
    // it every caller (and the creator's own log line) sees the real id, never 0.
    if (started) task->tid.wait(0);
  }
  if (!started) {
    wait_destroy(task->exit);
    task->~tsklet_t();
    heap_freex(task, "tsklet_create", __LINE__);
    return GBASE_EFAULT;
  }
  *out = task;
  return GBASE_OK;
}

int tsklet_create(tsklet_t** out, tsklet_fn fn, void* arg, int stack_size, int priority) {
  return tsklet_create_named(out, "gtsklet", fn, arg, stack_size, priority);
}

void tsklet_destroy(tsklet_t* task) {
  if (!task) return;
  if (task == t_currentTask) {
    ::pthread_detach(task->thread);
    t_destroyedItself = true;
  } else {
    wait_wait(task->exit);
    joinEnded(task);
  }
  wait_destroy(task->exit);
  task->~tsklet_t();
  heap_freex(task, "tsklet_destroy", __LINE__);
}

int tsklet_tid(const tsklet_t* task) { return task ? task->tid.load() : 0; }

void tsklet_set_start_check(tsklet_start_check check) { g_startCheck.store(check); }

}  // extern "C"
