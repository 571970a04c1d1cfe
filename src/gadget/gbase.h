// The device link library ("zudoduvud"): what all of its modules share. Result codes, the tags
// that guard every handle record, and device numbering.
//
// The library is a set of plain functions with C linkage, grouped by prefix:
//   glog.h    gbase_log_*          its own logger
//   gprim.h   spin_ mutx_ wait_ tsklet_   locks, waits and task threads
//   gmem.h    heap_ vmem_          debug heap and pooled allocator
//   usbhdr.h                       the frame header on the wire
//   usbio.h   usbio_               the frame writer
//   comb.h    comb_                the reassembler of received frames
//   hid.h     hid_                 HID access
//   husb.h    husb_                host USB: detect thread, slot readers, receive queue
//   hwork.h   hwork_               protocol engine: device records, requests, dispatch
//   huser.h   hwork_user_          endpoints that receive a device's data
//   gevent.h  gbase_evt_           device events and listeners
//   gmisc.h   gmisc_               device commands
// No function raises: failures are negative codes and log lines.
#pragma once

#include <stdint.h>

extern "C" {

// Results: 0 (or a non-negative count) is success; failures carry classic errno meanings.
enum {
  GBASE_OK = 0,
  GBASE_EIO = -5,         // broken channel, failed submit, a write that wrote nothing
  GBASE_ENOMEM = -12,     // a record, request or buffer could not be allocated
  GBASE_EFAULT = -14,     // bad or foreign handle, no answer, refused, send or start-up failed
  GBASE_ENODEV = -19,     // device number above 15, free slot, unknown socket or channel
  GBASE_EINVAL = -22,     // null pointer, empty string, zero size
  GBASE_ETIMEDOUT = -138  // a timed wait ran out
};

// The first 32-bit word of every handle record; operations check it before touching the record.
#define GBASE_TAG_SPIN 0x15926840u
#define GBASE_TAG_MUTX 0xAB892344u
#define GBASE_TAG_WAIT 0x89E5A744u
#define GBASE_TAG_VMEM 0xA9BB124Cu
#define GBASE_TAG_SOCK_FRONT 0xA62E9077u
#define GBASE_TAG_SOCK_BACK 0x85A9314Bu
#define GBASE_TAG_HEAP_FRONT 0x12345678u
#define GBASE_TAG_HEAP_BACK 0xABCDEF01u

// Stamped into the links of an unlinked list entry, so a stale use shows in a dump.
#define GBASE_UNLINKED_NEXT ((void*)(uintptr_t)0x100100)
#define GBASE_UNLINKED_PREV ((void*)(uintptr_t)0x200200)

// Devices are numbered 0..GBASE_MAX_DEVICES-1 (the index of the slot that found them).
#define GBASE_MAX_DEVICES 16

#define GBASE_VERSION_TEXT "1.3.1.58 for zudoduvud"

// Starts the library: the logger (with the settings given to gbase_log_* so far), the engine and
// the host-USB threads. 0, also when already started; GBASE_EFAULT when a part could not be
// started (everything made is undone and the logger reset, so the caller may retry). The first
// success registers gbase_shutdown to run at process exit.
int gbase_init(void);

// The product's stop: ends the receive queue (frames the devices still send are dropped), the
// change watch and the detect thread. The library stays started, so gbase_init returns 0 without
// starting anything; devices, their threads and endpoints stay as they are (commands still write,
// answers no longer arrive). Nothing when not started.
void gbase_exit(void);

// Stops everything gbase_init started and every thread started since (detect, change watch,
// slot readers, receive queue, per-device send and event threads, endpoint threads), closes the
// devices and frees the library's state, so that gbase_init starts afresh. Listeners are dropped.
// For tests and process exit: callers must have finished every call into the library, and no
// listener or endpoint callback may be blocked waiting for this thread. From its start every
// request fails at once, also one a callback already waits in (gmisc.h); then, before it waits for
// anything, every endpoint of every device breaks as when the device goes away (a receive wait on
// any of them ends with an error at once) and no new one is made. Endpoint callbacks still
// running are waited for, however long they take: the pools, requests, locks and reassemblers they
// use go only once every endpoint thread of every device has ended. An endpoint its owner still
// holds across the stop (a socket not yet destroyed, say) is left broken and empty: its later
// close or release frees only what it holds and touches nothing the stop freed, and its id does
// nothing to a device of a later gbase_init (ghigh_send and ghigh_recv refuse it, ghigh_destry
// sends no close). Nothing when not started.
void gbase_shutdown(void);

// Begins the stop that gbase_shutdown finishes, and only that: every request fails at once (also
// one already waiting for its answer), every transfer's, shell command's and endpoint's wait ends,
// and every endpoint breaks and no new one is made; nothing is freed or joined, so a call still in
// progress on another thread returns safely. For a process's exit, before it waits for the threads
// that may be in the library; the library stays stopping until gbase_shutdown and the next
// gbase_init. Nothing when not started.
void gbase_stop_begin(void);

// 1 once gbase_stop_begin or gbase_shutdown has begun (until the next gbase_init). The stop waits
// for every endpoint callback, so a callback that waits for something outside the library asks
// this and gives up.
int gbase_stopping(void);

// The waits and pauses the library is built around, in milliseconds (counts where named so).
// Tests shorten them; the defaults are the product's.
typedef struct gbase_timing {
  int read_slice_ms;       // 50: a slot reader's wait for one report
  int scan_idle_ms;        // 100: the detect thread's pause when there is nothing to do
  int scan_attempts;       // 50: failed scans before scanning waits for a change notification
  int worker_poll_ms;      // 50: a free device's send and event threads look again this often
  int queue_wait_ms;       // 100: the receive-queue, send, event and endpoint threads' waits
  int submit_slice_ms;     // 3000: a queued request not taken by the send thread within this fails
  int sysinfo_wait_ms;     // 500: the answer to SYSINFO
  int sysinfo_attempts;    // 51: SYSINFO tries during a bring-up
  int sysinfo_retry_ms;    // 100: pause between SYSINFO tries
  int sysclr_wait_ms;      // 1000: the answer to SYSCLR
  int user_stop_wait_ms;   // 1000: a destroy waiting for an endpoint's callback logs this often
  int thread_join_ms;      // 3000: tsklet_destroy's wait for a thread's end after its function returned
} gbase_timing;

// The current values.
void gbase_timing_get(gbase_timing* out);
// Replaces the values (null restores the defaults); values below 1 are taken as 1. Call while the
// library is stopped.
void gbase_timing_set(const gbase_timing* timing);

}  // extern "C"
