// Locks, mutexes, wait objects and task threads of the device link library. Every handle starts
// with its tag (gbase.h); an operation given a handle with a wrong tag logs an "invalid" line
// (module MEM, level 3) and leaves the handle's object alone, returning GBASE_EFAULT where it has a
// result.
#pragma once

#include "gadget/gbase.h"

extern "C" {

typedef struct gbase_spin spin_t;
typedef struct gbase_mutx mutx_t;
typedef struct gbase_wait wait_t;
typedef struct gbase_tsklet tsklet_t;

// Lock for short critical sections; the thread that holds it may take it again (each lock needs
// its unlock).
int spin_create(spin_t** out);  // 0; GBASE_ENOMEM; GBASE_EINVAL for a null out
void spin_destroy(spin_t* lock);
int spin_lock(spin_t* lock);    // 0 once held
int spin_unlock(spin_t* lock);  // 0

// Binary semaphore: a second lock blocks even on the thread that holds it, and any thread may
// unlock. Unlocking a mutex that is not locked leaves it unlocked.
int mutx_create(mutx_t** out);  // 0; GBASE_ENOMEM; GBASE_EINVAL for a null out
void mutx_destroy(mutx_t* mutex);
int mutx_lock(mutx_t* mutex);    // 0 once held; waits without limit
int mutx_unlock(mutx_t* mutex);  // 0

// Auto-reset event, created not signalled: a post is remembered until one waiter takes it, and
// several posts before a wait wake one waiter once (posts are not counted). Timed waits run on
// the process clock (foundation::clock()).
int wait_create(wait_t** out);  // 0; GBASE_ENOMEM; GBASE_EINVAL for a null out
void wait_destroy(wait_t* wait);
int wait_post(wait_t* wait);  // 0; GBASE_EFAULT
int wait_wait(wait_t* wait);  // 0 once posted (no time limit); GBASE_EFAULT
// Waits at most `ms` milliseconds (0 only takes a pending post): 0 posted, GBASE_ETIMEDOUT,
// GBASE_EFAULT for a bad handle. A negative `ms` waits without limit.
int wait_wait_timeout(wait_t* wait, int ms);

// A thread with an exit signal. `priority` is -2 (lowest) .. 2 (highest), applied best effort as
// the thread's nice value (raising needs privileges and is skipped without them); any other value
// leaves the default. `stack_size` is accepted and not applied. The thread is named "gtsklet".
typedef void (*tsklet_fn)(void* arg);
// 0 once the thread runs and its id is known; GBASE_EINVAL for a null out or function;
// GBASE_ENOMEM; GBASE_EFAULT when the thread could not be started.
int tsklet_create(tsklet_t** out, tsklet_fn fn, void* arg, int stack_size, int priority);
// As tsklet_create, with a thread name (at most 15 characters are kept).
int tsklet_create_named(tsklet_t** out, const char* name, tsklet_fn fn, void* arg, int stack_size,
                        int priority);
// From another thread: waits (without limit) for the function to return, then up to
// thread_join_ms (gbase.h, 3000 ms) for the thread to end, and frees the record; a thread not ended
// by then touches nothing of the record any more and is logged and left to end on its own.
// Stopping a thread means clearing the flag its loop tests, waking it, then this call. From the
// thread itself: frees the record and lets the thread end on its own. Null is ignored.
void tsklet_destroy(tsklet_t* task);
// The kernel thread id of the task: known when the create returns.
int tsklet_tid(const tsklet_t* task);

// For tests of what a refused thread leaves: `check` is asked (with the thread's name) before
// each task thread starts, and a non-zero answer fails the create with GBASE_EFAULT as a system
// without room for another thread would. Null restores the normal start.
typedef int (*tsklet_start_check)(const char* name);
void tsklet_set_start_check(tsklet_start_check check);

}  // extern "C"
