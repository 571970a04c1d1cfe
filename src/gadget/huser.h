// Endpoints ("users"): where a device's socket, file, command-output and loop data ends. Each
// device record has four tables of them; a user is found by the handle its frames carry, holds
// whole messages in a receive list, and, when its owner gave a callback, runs a receive thread
// that hands them over one by one. Users are reference-counted: the receive-queue thread, the
// user's thread and its owner use one at the same time.
//
// The owner's side of a callback: when a destroy of the user returns (hwork_user_destroy, its
// socket and _this forms, hwork_table_exit, and what is built on them), the callback is not
// running and will not be called again, so the owner may free the context and every buffer it
// handed over. This holds for every destroy, also a second one of the same key or user while the
// first still waits, but one: see the own callback's destroy below. The destroy waits as long as
// the callback takes (a slow one is logged, never abandoned), so a callback must not wait for
// anything its destroyer holds; in particular two callbacks must never destroy each other's users
// (each destroy would wait for the other callback for ever; such a pair is logged as an error).
//
// A destroy of the user's own key (or port and kind) called from its callback returns at once in
// every case: it stops the live user of the key, if any, and waits for no callback, neither its
// own nor another user's of the key (which may be waiting for this one in turn, as when a channel
// closed from its callback is opened again and closed from the new user's callback). A user so
// stopped while its callback runs leaves its table only once the callback has returned, so every
// other destroy of it or its key meanwhile still waits for that callback. A destroy from any other
// thread, or from the callback of a user of another key, waits for every user of the key.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "gadget/comb.h"
#include "gadget/gbase.h"
#include "gadget/gprim.h"

extern "C" {

// Called on the user's receive thread with (context, payload, length) for each message, and once
// with (context, null, code) when the user breaks: 0 the channel ended (the device reported it or
// went away), -1 data was lost (a sequence gap, or the receive list passed its cap). Not called
// for a break that its owner's destroy caused.
typedef void (*hwork_user_fn)(void* context, const uint8_t* data, int length);

// Bytes a user may hold undelivered; a message beyond it breaks the user with -1.
#define HWORK_USER_BUFFER_MAX ((size_t)64 * 1024 * 1024)

typedef struct hwork_user hwork_user;

typedef struct hwork_table {
  spin_t* lock;
  hwork_user* head;  // creation order
  hwork_user* tail;
  hwork_user* records = nullptr;  // guarded by lock: every record that went into the table and is not yet freed
  comb_t* comb;      // joins this table's frames (fed by the receive-queue thread only)
  vmem_t* pool;      // the user pool: the users' records and their messages come from it
  std::atomic<int> threads{0};  // receive threads of its users not yet ended (they use the lock and comb)
  std::atomic<int> working{0};  // creates and destroys under way (they too use the lock and comb)
  bool closing = false;         // guarded by lock: hwork_table_shut or _close began, creates are refused
  const std::atomic<bool>* stopping = nullptr;  // the library's stop flag, or null: set, creates are refused
} hwork_table;

// Makes the lock and the reassembler (`pool` outlives the table). `stopping` (may be null) is the
// flag of the library's stop: from the moment it is set every create is refused, as once
// hwork_table_shut has begun, though the stop shuts the table only later. 0; GBASE_EFAULT.
int hwork_table_init(hwork_table* table, vmem_t* pool, const std::atomic<bool>* stopping);
// Refuses new users (creates fail with GBASE_EFAULT), destroys every user (as hwork_user_destroy
// does) and waits until every receive thread of the table has ended (also one whose user was
// destroyed from its own callback) and every create or destroy under way has returned, a create
// that keeps the live user of its key included (it holds that user until it returns). The lock
// and reassembler stay, for references still held. Not from a callback of the table's users.
void hwork_table_close(hwork_table* table);
// hwork_table_close, then frees the lock and reassembler. Users their owners still hold are
// emptied and detached first (hwork_user_detached), their records taken out of the pool
// (vmem_detach): their release needs nothing of the table or the pool once the exit has returned.
// Neither a release nor hwork_user_destroy_this may overlap the exit (it frees the lock they take):
// the owner makes them before it begins or after it returned.
void hwork_table_exit(hwork_table* table);

// A user for a file, command or loop handle. 0 (also when one with the key exists: it is kept,
// with its own context and callback, also against a create of the key at the same moment: the
// lookup and the append are one step); GBASE_EINVAL for key 0; GBASE_EFAULT, also once
// hwork_table_shut or _close has begun or the table's stop flag is set, whether or not a user of
// the key is still in the table.
int hwork_user_create(hwork_table* table, uint32_t key, void* context, hwork_user_fn callback);
// A socket user found by (port, kind), shared by every create of the pair. Same results;
// GBASE_EINVAL for port 0. An open's answer never binds it (sockets use hwork_user_open_socket):
// its key is set only through hwork_user_set_key.
int hwork_user_create_socket(hwork_table* table, uint16_t port, void* context, int priority, int kind,
                             hwork_user_fn callback);

// A socket user of its own for one open, never shared with another open of the same port and
// kind: the device's answer to that open binds it (hwork_req_bind). Returned with a reference for
// the caller (drop it with hwork_user_release after hwork_user_destroy_this); null on failure.
hwork_user* hwork_user_open_socket(hwork_table* table, uint16_t port, void* context, int priority, int kind,
                                   hwork_user_fn callback);
// A file, command or loop user without a key yet (key 0 finds nothing), for an answer to bind
// (hwork_req_bind). Returned with a reference for the caller; null on failure.
hwork_user* hwork_user_open(hwork_table* table, void* context, hwork_user_fn callback);
// Stops this very user, as hwork_user_destroy does; when another destroy stops it already (or
// did), waits for its callback as well. The caller's own reference stays to be released.
void hwork_user_destroy_this(hwork_table* table, hwork_user* user);

// The user with this key, or with this port and kind, acquired (hand it back with
// hwork_user_release); null when none (key 0 and port 0 find nothing).
hwork_user* hwork_user_get(hwork_table* table, uint32_t key);
hwork_user* hwork_user_get_socket(hwork_table* table, uint16_t port, int kind);
// Takes another reference; returns the count after (0: the user is already being freed and was not
// taken).
int hwork_user_acquire(hwork_user* user);
// Drops a reference; the last one frees the user. Returns the count after.
int hwork_user_release(hwork_user* user);

// Stops the user with this key (or port and kind) and its thread: waits until its callback has
// returned (logging every user_stop_wait_ms that it still runs), then unlinks it and drops the
// table's reference. Messages not yet taken are discarded. A user of the key that another destroy
// is stopping is waited for too (it stays in the table, passed over by lookups and creates, until
// its callback has ended). From the callback of a user of the same key it waits for nothing (see
// above). Nothing when none matches.
void hwork_user_destroy(hwork_table* table, uint32_t key);
void hwork_user_destroy_socket(hwork_table* table, uint16_t port, int kind);

// The library's stop, before it waits for anything: refuses new users (creates fail with
// GBASE_EFAULT, as during hwork_table_close) and breaks every user with code 0, as when the device
// goes away, so every receive wait ends with GBASE_EIO and every receive thread wakes at once.
// Users stay until they are destroyed (hwork_table_close).
void hwork_table_shut(hwork_table* table);

// Breaks every user of the table with code 0 (the device went away): each wakes its waiters and
// its thread, which reports the end to its callback and ends. Users stay until their owners
// destroy them.
void hwork_table_disable(hwork_table* table);

// Breaks one user with `code` (0 or -1, see hwork_user_fn); the first break's code is kept, and it
// is the code the callback gets (the mark and the code are set in one step).
void hwork_user_break(hwork_user* user, int code);

// From the dispatcher: appends a whole message (taken over: it goes back to the table's pool) to
// the user's receive list and wakes the user. A broken user drops it; a user over
// HWORK_USER_BUFFER_MAX drops it and breaks with -1.
void hwork_user_deliver(hwork_user* user, comb_msg* message);

// Sets the key of a socket user (the device's answer to its open).
void hwork_user_set_key(hwork_user* user, uint32_t key);
uint32_t hwork_user_key(const hwork_user* user);
int hwork_user_broken(const hwork_user* user);
// 1 once the library's stop freed the user's table while its owner still held it: the user is
// broken and empty, and only its owner's release is left to do (acquire gives 0, a destroy does
// nothing).
int hwork_user_detached(const hwork_user* user);
void* hwork_user_context(const hwork_user* user);

// For an owner without a callback: copies up to `size` bytes from the receive list, waiting once,
// up to `ms` milliseconds (negative: without limit, 0: not at all), when the list runs dry; a
// message taken only in part keeps its rest for the next call. Returns the bytes copied (0 when
// nothing came); GBASE_EIO when the user is broken, also when the break wakes the wait before
// anything was copied (data still queued is not handed out after a break); GBASE_EFAULT for a null user or buffer or a zero size.
int hwork_user_recv(hwork_user* user, uint8_t* buffer, size_t size, int ms);

// Endpoint threads still running, of every table.
int hwork_user_threads(void);

// For tests of a create that meets the close or the stop: `pause` is called on the creating thread
// just before the create takes the table's lock to put its new user in. Null: no call.
typedef void (*hwork_user_list_pause)(void);
void hwork_user_set_list_pause(hwork_user_list_pause pause);

}  // extern "C"
