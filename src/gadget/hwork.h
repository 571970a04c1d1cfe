// The protocol engine: one record per device (16 at most), the bring-up of a device that the
// host-USB layer opened, requests (queued to the device's send thread, or written at once on the
// caller's thread) matched with the device's answers, and the dispatch of every received frame:
// answers to their requests, data to endpoints (huser.h), events to the device's event thread.
//
// Records and their threads live from the first bring-up of a number to the library stop: a
// record is free (id -1) or up (id = number); its send and event threads poll while it is free and
// serve the next bring-up of the same number.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <deque>
#include <set>
#include <vector>

#include "gadget/comb.h"
#include "gadget/gbase.h"
#include "gadget/gmem.h"
#include "gadget/gprim.h"
#include "gadget/huser.h"
#include "gadget/usbio.h"

extern "C" {

// The four endpoint tables of a device record.
enum { HWORK_TABLE_SOCKET = 0, HWORK_TABLE_FILE = 1, HWORK_TABLE_COMMAND = 2, HWORK_TABLE_LOOP = 3, HWORK_TABLES = 4 };

// Text fields are kept terminated: a field of n bytes holds at most n - 1 characters.
typedef struct hwork_sysinfo {
  uint32_t link;  // 1 when the device's network is connected
  char hwver[32];
  char swver[16];
  char devip[16];
  char hstip[16];
  char mac[16];
  char sn[32];          // from the HID interface, not from the device
  uint32_t capability;  // 1 when the device daemon answers DEVDINFO
} hwork_sysinfo;

typedef struct hwork_req hwork_req;

typedef struct hwork_dev {
  std::atomic<int> id{-1};  // -1 free (also before the first start), else the device number
  int number;           // the number its threads serve
  int slot;             // the host-USB slot that carries it
  uint32_t generation;  // of the slot's channel when brought up: older reports are dropped
  bool prepared;        // locks, waits, tables and threads made (at its first bring-up)

  tsklet_t* send_thread;
  wait_t* send_wait;
  spin_t* queue_lock;  // guards queue and queue_count
  std::deque<hwork_req*> queue;
  std::atomic<int> queue_count;
  std::atomic<int> send_running;  // cleared: the send thread leaves the queue alone
  spin_t* await_lock;             // guards awaiting
  std::vector<hwork_req*> awaiting;
  spin_t* req_lock;  // guards requests and every request's reference count
  std::set<hwork_req*> requests;
  std::atomic<uint32_t> sid;

  spin_t* rx_lock;  // held by the dispatcher while it feeds the reassemblers; by the take-down
  uint16_t expected_sequence;
  hwork_table tables[HWORK_TABLES];

  tsklet_t* event_thread;
  wait_t* event_wait;
  spin_t* event_lock;  // guards event_head, event_tail
  comb_msg* event_head;
  comb_msg* event_tail;
  comb_t* event_comb;

  spin_t* info_lock;  // guards info
  hwork_sysinfo info;
  std::atomic<int> connected;  // the connect events were distributed
} hwork_dev;

// Starts the engine: pools and device table (records are prepared at their first bring-up).
// 0; GBASE_EFAULT (nothing left made).
int hwork_start(void);
// The library's stop begins: from here on every request fails at once (GBASE_EFAULT), also one
// already waiting for its answer or to be sent, every other wait made with hwork_wait ends, and
// every create of an endpoint is refused (the tables read the stop's flag); then every endpoint of
// every device breaks (hwork_table_shut).
// A bring-up in progress gives up. Listeners are not told. Idempotent; hwork_stop calls it too.
void hwork_stop_begin(void);
// Stops every device thread and endpoint (each endpoint's callback is waited for), then frees
// every request and record, and the pools. Only after the host-USB threads are stopped.
void hwork_stop(void);
// 1 from hwork_stop_begin until the next start.
int hwork_stopping(void);
// A wait of the library that the stop ends: as wait_wait_timeout, but GBASE_EFAULT at once when
// the stop has begun, also when it begins during the wait (then whatever was posted is left to
// the caller to judge).
int hwork_wait(wait_t* wait, int ms);

// Runs one whole EVENT message on the device's event thread (gevent.h).
void hevt_process(hwork_dev* device, const comb_msg* message);

// The record of `number` when it is up, else null. Records stay allocated until hwork_stop, so the
// pointer stays valid; the device may go down at any time (then requests fail).
hwork_dev* hwork_dev_get(int number);
// The device-table mutex: held across a bring-up and across a take-down.
mutx_t* hwork_dev_mutex(void);

// Brings device `number` up on `slot` (the caller holds the device-table mutex): prepares the
// record, asks SYSINFO (up to sysinfo_attempts times; all failing leaves the cache empty and the
// bring-up goes on) and clears the system flags. The record, or null (it stays free).
hwork_dev* hwork_dev_new(int number, int slot);
// Takes a device down (the caller holds the device-table mutex): frees the record, breaks every
// socket endpoint, discards half-joined messages and queued events.
void hwork_dev_del(int number);

// A queued request of `payload` bytes with headers of `header_size`, and, when `result` and
// `result_size` are given, a wait for its answer, whose payload goes to `result`. Null on failure
// (logged). Fill it with hwork_req_fill, then hwork_req_submit; with a result, hwork_req_wait.
hwork_req* hwork_req_new(hwork_dev* device, int payload, int header_size, void* result, int result_size);
// A request written at once on the caller's thread (hwork_req_write_direct, then
// hwork_req_free_direct).
hwork_req* hwork_req_new_direct(hwork_dev* device, int payload, int header_size);
// Writes the frames of the request's chain: type, sid, total = `size`, the flags and handle given,
// and `size` bytes of `payload`. 0; GBASE_EINVAL when `size` is not the request's payload size
// or `payload` is null with a size.
int hwork_req_fill(hwork_req* request, int type, uint16_t sid, uint16_t flags, uint32_t handle, const void* payload,
                   int size);
// The usbio_xmit result on the device's slot; a negative one distributes USB_SEND_ERR.
int hwork_req_write_direct(hwork_dev* device, hwork_req* request);
void hwork_req_free_direct(hwork_dev* device, hwork_req* request);

// Queues the request (at the head for SOCKOPEN, SOCKCLOSE and the Wi-Fi connection) and returns
// once the send thread has written it: 0. GBASE_EFAULT when the request is gone or the send thread
// did not take it within submit_slice_ms (then USB_SUB_TIMEOUT is distributed and the request is
// freed), and when the library's stop began before the send thread took it (the request is freed,
// nothing is distributed). A request without a result is freed by a successful submit.
int hwork_req_submit(hwork_dev* device, hwork_req* request, int at_head);
// Waits up to `ms` for the answer and frees the request: 0 with the answer in the result buffer
// (copied up to the answer's own length, the rest of the buffer zeroed); GBASE_ETIMEDOUT or
// GBASE_EFAULT, with USB_RES_TIMEOUT distributed; GBASE_EFAULT at once, without the event, when
// the library's stop begins before the answer came. The buffer is not touched after a failure.
int hwork_req_wait(hwork_dev* device, hwork_req* request, int ms);

// Makes the answer to this SOCKOPEN or FILEOPEN request give `user` its key (the answer's handle)
// before the waiter wakes, so data the device sends right after its answer is not lost. Only the
// request's own user is ever bound, and none once the library's stop has begun. Call before the
// submit.
void hwork_req_bind(hwork_req* request, hwork_user* user);

// The next sid of the device.
uint16_t hwork_next_sid(hwork_dev* device);

// A received report of `length` bytes from `slot`, whose channel had `generation` when the report
// was read. Runs on the receive-queue thread.
void hwork_dispatch(int slot, uint32_t generation, const uint8_t* frame, int length);

}  // extern "C"
