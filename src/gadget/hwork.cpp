#include "gadget/hwork.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <new>

#include "foundation/clock.h"
#include "gadget/gevent.h"
#include "gadget/glog.h"
#include "gadget/gmisc.h"
#include "gadget/hid.h"
#include "gadget/husb.h"
#include "gadget/usbhdr.h"

struct hwork_req {
  hwork_dev* device = nullptr;
  usbio_t* writer = nullptr;
  usbio_buf* chain = nullptr;
  int payload = 0;
  int type = -1;
  uint16_t sid = 0;
  uint8_t* result = nullptr;
  int resultSize = 0;
  wait_t* resultWait = nullptr;
  wait_t* sendWait = nullptr;
  int refs = 1;  // under the device's req_lock: no lock of its own, so no "ref spin create failed"
  bool answered = false;  // guarded by the device's await_lock
  std::atomic<bool> sent{false};  // the send thread has written the chain
  bool inSend = false;    // guarded by the device's queue_lock
  bool queued = false;    // guarded by the device's queue_lock
  hwork_user* bindUser = nullptr;  // a socket user the answer binds (one reference held)
};

namespace {

constexpr size_t kPoolNominal = 4194304;
constexpr int kMaxQueued = 256;
constexpr int kCommandOutputType = 34;

struct Engine {
  vmem_t* eventPool = nullptr;
  vmem_t* requestPool = nullptr;
  vmem_t* userPool = nullptr;
  vmem_t* sparePool = nullptr;
  mutx_t* mutex = nullptr;
  std::atomic<bool> stopping{false};
};

Engine g_engine;
hwork_dev g_devices[GBASE_MAX_DEVICES];

// A thread in hwork_wait, for the stop to wake.
struct StopWaiter {
  wait_t* wait;
  StopWaiter* prev;
  StopWaiter* next;
};

// Guards the list and the engine's stopping flag against it: a waiter either is listed before the
// stop posts to the list, or sees the flag.
std::mutex g_waitersLock;
StopWaiter* g_waiters = nullptr;

gbase_timing timing() {
  gbase_timing values;
  gbase_timing_get(&values);
  return values;
}

// Requests come from the engine's request pool: every command makes one, so the steady traffic
// reuses returned records instead of allocating.
hwork_req* newRequest() {
  void* memory = vmem_get(g_engine.requestPool, sizeof(hwork_req));
  return memory ? new (memory) hwork_req : nullptr;
}

void freeRequest(hwork_req* request) {
  usbio_free(request->writer, request->chain);
  if (request->resultWait) wait_destroy(request->resultWait);
  if (request->sendWait) wait_destroy(request->sendWait);
  if (request->bindUser) hwork_user_release(request->bindUser);
  request->~hwork_req();
  vmem_put(g_engine.requestPool, request);
}

bool acquireRequest(hwork_dev* device, hwork_req* request) {
  spin_lock(device->req_lock);
  const bool live = device->requests.count(request) != 0 && request->refs > 0;
  if (live) ++request->refs;
  spin_unlock(device->req_lock);
  return live;
}

void releaseRequest(hwork_dev* device, hwork_req* request) {
  spin_lock(device->req_lock);
  const bool last = --request->refs <= 0;
  if (last) device->requests.erase(request);
  spin_unlock(device->req_lock);
  if (last) freeRequest(request);
}

// Under nothing: takes the request out of the awaiting list unless an answer already did. Whether
// one did: its copy into the result buffer is then complete, and no answer touches it afterwards.
bool stopAwaiting(hwork_dev* device, hwork_req* request) {
  spin_lock(device->await_lock);
  const bool answered = request->answered;
  if (!answered) {
    auto it = std::find(device->awaiting.begin(), device->awaiting.end(), request);
    if (it != device->awaiting.end()) device->awaiting.erase(it);
  }
  spin_unlock(device->await_lock);
  return answered;
}

void sendThread(void* argument) {
  hwork_dev* device = static_cast<hwork_dev*>(argument);
  const gbase_timing values = timing();
  while (!g_engine.stopping.load()) {
    if (device->id.load() != device->number) {
      wait_wait_timeout(device->send_wait, values.worker_poll_ms);
      continue;
    }
    wait_wait_timeout(device->send_wait, values.queue_wait_ms);
    spin_lock(device->queue_lock);
    while (device->send_running.load() && !device->queue.empty() && !g_engine.stopping.load()) {
      hwork_req* request = device->queue.front();
      device->queue.pop_front();
      request->queued = false;
      request->inSend = true;
      spin_unlock(device->queue_lock);
      if (!acquireRequest(device, request)) {
        glog_write(GLOG_DEV, GLOG_ERROR, "req already free\n");
      } else {
        const int written = usbio_xmit(request->writer, request->chain);
        if (written < 0) {
          hevt_distribute_error(device->number, GG_EVENTID_USB_SEND_ERR);
          glog_write(GLOG_DEV, GLOG_ERROR, "host usb send failed\n");
        }
        request->sent.store(true);
        wait_post(request->sendWait);
        releaseRequest(device, request);
      }
      spin_lock(device->queue_lock);
      --device->queue_count;
    }
    spin_unlock(device->queue_lock);
  }
}

void eventThread(void* argument) {
  hwork_dev* device = static_cast<hwork_dev*>(argument);
  const gbase_timing values = timing();
  while (!g_engine.stopping.load()) {
    if (device->id.load() != device->number) {
      wait_wait_timeout(device->event_wait, values.worker_poll_ms);
      continue;
    }
    wait_wait_timeout(device->event_wait, values.queue_wait_ms);
    while (!g_engine.stopping.load()) {
      spin_lock(device->event_lock);
      comb_msg* message = device->event_head;
      if (message) {
        device->event_head = message->next;
        if (!device->event_head) device->event_tail = nullptr;
      }
      spin_unlock(device->event_lock);
      if (!message) break;
      hevt_process(device, message);
      comb_release(device->event_comb, message);
    }
  }
}

// Guards the making of a record's tables against the stop's break of every endpoint, so a table
// is either there for the break or never made.
std::mutex g_prepareLock;

// Locks, waits, tables and threads of a record, made at its first bring-up and kept.
bool prepare(hwork_dev* device) {
  std::lock_guard<std::mutex> lock(g_prepareLock);
  if (device->prepared) return true;
  if (g_engine.stopping.load()) return false;  // the bring-up gives up anyway
  bool ok = true;
  for (hwork_table& table : device->tables) {
    if (!table.lock && hwork_table_init(&table, g_engine.userPool, &g_engine.stopping) != GBASE_OK) ok = false;
  }
  if (ok && !device->event_lock) ok = spin_create(&device->event_lock) == GBASE_OK;
  if (ok && !device->event_wait) ok = wait_create(&device->event_wait) == GBASE_OK;
  if (ok && !device->event_comb) ok = comb_create(&device->event_comb, g_engine.eventPool) == GBASE_OK;
  if (ok && !device->info_lock) ok = spin_create(&device->info_lock) == GBASE_OK;
  if (ok && !device->rx_lock) ok = spin_create(&device->rx_lock) == GBASE_OK;
  if (!ok) glog_write(GLOG_EVT, GLOG_ERROR, "event init failed\n");
  if (ok && !device->queue_lock) ok = spin_create(&device->queue_lock) == GBASE_OK;
  if (ok && !device->await_lock) ok = spin_create(&device->await_lock) == GBASE_OK;
  if (ok && !device->req_lock) ok = spin_create(&device->req_lock) == GBASE_OK;
  if (ok && !device->send_wait) ok = wait_create(&device->send_wait) == GBASE_OK;
  if (!ok) glog_write(GLOG_DEV, GLOG_ERROR, "send init failed\n");
  device->prepared = ok;
  return ok;
}

bool startThreads(hwork_dev* device) {
  char name[16];
  if (device->event_thread) {
    glog_write(GLOG_EVT, GLOG_NOTICE, "dev=%d,reuse device event thread(0x%lx)\n", device->number,
               static_cast<unsigned long>(tsklet_tid(device->event_thread)));
  } else {
    snprintf(name, sizeof name, "gevent%d", device->number);
    if (tsklet_create_named(&device->event_thread, name, eventThread, device, 0, 0) != GBASE_OK) {
      device->event_thread = nullptr;
      glog_write(GLOG_EVT, GLOG_ERROR, "dev=%d,event thread create failed\n", device->number);
      return false;
    }
    glog_write(GLOG_EVT, GLOG_NOTICE, "dev=%d,create device event thread(0x%lx)\n", device->number,
               static_cast<unsigned long>(tsklet_tid(device->event_thread)));
  }
  device->send_running.store(1);
  if (device->send_thread) {
    glog_write(GLOG_DEV, GLOG_NOTICE, "dev=%d,reuse device send thread(0x%lx)\n", device->number,
               static_cast<unsigned long>(tsklet_tid(device->send_thread)));
  } else {
    snprintf(name, sizeof name, "gsend%d", device->number);
    if (tsklet_create_named(&device->send_thread, name, sendThread, device, 0, 1) != GBASE_OK) {
      device->send_thread = nullptr;
      glog_write(GLOG_DEV, GLOG_ERROR, "dev=%d,create hwork thread failed\n", device->number);
      return false;
    }
    glog_write(GLOG_DEV, GLOG_NOTICE, "dev=%d,create device send thread(0x%lx)\n", device->number,
               static_cast<unsigned long>(tsklet_tid(device->send_thread)));
  }
  return true;
}

// Under the device's rx_lock: every half-joined message and queued event of the device goes.
void discardReceived(hwork_dev* device) {
  for (hwork_table& table : device->tables) comb_flush(table.comb);
  comb_flush(device->event_comb);
  spin_lock(device->event_lock);
  while (comb_msg* message = device->event_head) {
    device->event_head = message->next;
    comb_release(device->event_comb, message);
  }
  device->event_tail = nullptr;
  spin_unlock(device->event_lock);
  device->expected_sequence = 0;
}

// Hands a data frame to the user its handle names, through the table's reassembler.
void deliverToTable(hwork_table& table, uint32_t handle, const uint8_t* frame, int length) {
  hwork_user* user = hwork_user_get(&table, handle);
  if (!user) return;
  comb_msg* message = comb_process(table.comb, frame, static_cast<size_t>(length));
  if (message) hwork_user_deliver(user, message);
  hwork_user_release(user);
}

void bindSocket(hwork_user* user, const uint8_t* payload, size_t length);

int matchAnswer(hwork_dev* device, const usbhdr& header, const uint8_t* payload, size_t length) {
  spin_lock(device->await_lock);
  for (auto it = device->awaiting.begin(); it != device->awaiting.end(); ++it) {
    hwork_req* request = *it;
    if (!acquireRequest(device, request)) continue;
    if (request->type == header.type && request->sid == header.sid) {
      request->answered = true;
      // Only the answer's own bytes: the rest of the caller's buffer must not keep stale data or
      // take the report's filler.
      // Bound before the opener wakes, so the first data after the answer finds its socket. Only
      // the open's own user: two opens of one port and kind must not share an endpoint.
      // An open holds its user until its wait ends and an unbound one is never sent: no ",no exist user".
      if (header.type == USBHDR_SOCKOPEN && request->bindUser) bindSocket(request->bindUser, payload, length);
      // The same for a pull: the device may stream right after its answer.
      if (header.type == USBHDR_FILEOPEN && request->bindUser && length >= 4) {
        uint32_t handle;
        memcpy(&handle, payload, 4);
        if (handle != 0) hwork_user_set_key(request->bindUser, handle);
      }
      const size_t copy = std::min(length, static_cast<size_t>(request->resultSize));
      memcpy(request->result, payload, copy);
      memset(request->result + copy, 0, static_cast<size_t>(request->resultSize) - copy);
      wait_post(request->resultWait);
      device->awaiting.erase(it);
      spin_unlock(device->await_lock);
      releaseRequest(device, request);
      return GBASE_OK;
    }
    releaseRequest(device, request);
  }
  spin_unlock(device->await_lock);
  glog_write(GLOG_DEV, GLOG_NOTICE, "dev=%d,result find failed(sid=%d,%s)\n", device->number, header.sid,
             usbhdr_type_name(header.type));
  return GBASE_EFAULT;
}

void bindSocket(hwork_user* user, const uint8_t* payload, size_t length) {
  if (length < 16) return;
  uint32_t handle, port, kind;
  memcpy(&handle, payload, 4);
  memcpy(&port, payload + 8, 4);
  memcpy(&kind, payload + 12, 4);
  if (handle == 0) return;  // refused
  glog_write(GLOG_DEV, GLOG_NOTICE, "port=%d,type=%d,handle=0x%p,user=0x%p\n", port, kind,
             reinterpret_cast<void*>(static_cast<uintptr_t>(handle)), static_cast<void*>(user));
  hwork_user_set_key(user, handle);
}

void dispatchLocked(hwork_dev* device, const usbhdr& header, const uint8_t* frame, int length) {
  const size_t headerSize = usbhdr_size(header.flags);
  const bool checks = (header.flags & USBHDR_FLAG_CHECKS) != 0;
  if (header.flags & USBHDR_FLAG_LOOP) {
    if (checks) {
      usbio_check_header(frame, static_cast<size_t>(length));
      usbio_check_payload(frame, static_cast<size_t>(length));
    }
    deliverToTable(device->tables[HWORK_TABLE_LOOP], header.handle, frame, length);
    return;
  }
  if (checks) {
    usbio_check_header(frame, static_cast<size_t>(length));
    usbio_check_payload(frame, static_cast<size_t>(length));
    const int gap = usbio_check_sequence(&device->expected_sequence, frame, static_cast<size_t>(length));
    if (gap == 1 && header.type == USBHDR_SOCKDATA) {
      if (hwork_user* user = hwork_user_get(&device->tables[HWORK_TABLE_SOCKET], header.handle)) {
        hwork_user_break(user, -1);
        hwork_user_release(user);
      }
    }
  }
  if (header.flags & USBHDR_FLAG_RESULT) {
    const uint8_t* payload = frame + headerSize;
    // The answer's own chunk, bounded by what was received.
    const size_t available = std::min<size_t>(header.chunk, static_cast<size_t>(length) - headerSize);
    matchAnswer(device, header, payload, available);
    return;
  }
  switch (header.type) {
    case USBHDR_SOCKDATA:
      deliverToTable(device->tables[HWORK_TABLE_SOCKET], header.handle, frame, length);
      break;
    case USBHDR_FILEDATA:
      deliverToTable(device->tables[HWORK_TABLE_FILE], header.handle, frame, length);
      break;
    case kCommandOutputType:
      deliverToTable(device->tables[HWORK_TABLE_COMMAND], header.handle, frame, length);
      break;
    case USBHDR_EVENT: {
      comb_msg* message = comb_process(device->event_comb, frame, static_cast<size_t>(length));
      if (!message) break;
      message->next = nullptr;
      spin_lock(device->event_lock);
      (device->event_tail ? device->event_tail->next : device->event_head) = message;
      device->event_tail = message;
      spin_unlock(device->event_lock);
      wait_post(device->event_wait);
      break;
    }
    default:
      glog_write(GLOG_DEV, GLOG_ERROR, "invalid type=%s\n", usbhdr_type_name(header.type));
      break;
  }
}

}  // namespace

extern "C" {

int hwork_start(void) {
  Engine& engine = g_engine;
  engine.stopping.store(false);
  for (int i = 0; i < GBASE_MAX_DEVICES; ++i) {
    g_devices[i].id.store(-1);
    g_devices[i].number = i;
  }
  if (vmem_init(&engine.eventPool, kPoolNominal) != GBASE_OK ||
      vmem_init(&engine.requestPool, kPoolNominal) != GBASE_OK ||
      vmem_init(&engine.userPool, kPoolNominal) != GBASE_OK ||
      vmem_init(&engine.sparePool, kPoolNominal) != GBASE_OK || mutx_create(&engine.mutex) != GBASE_OK) {
    hwork_stop();
    return GBASE_EFAULT;
  }
  return GBASE_OK;
}

void hwork_stop_begin(void) {
  {
    // From the flag on, every table refuses new endpoints, although the break below reaches the
    // tables only later: a create reads the flag (an atomic, not guarded by the table's lock) at the
    // step that lists its endpoint, so a step that comes after this store is refused, and one that
    // came before has listed its endpoint for the break to find.
    std::lock_guard<std::mutex> lock(g_waitersLock);
    if (g_engine.stopping.exchange(true)) return;
    glog_write(GLOG_WRK, GLOG_NOTICE, "stop begins: waiting requests end\n");
    for (StopWaiter* waiter = g_waiters; waiter; waiter = waiter->next) wait_post(waiter->wait);
  }
  // Every endpoint breaks before the stop waits for any callback or joins any thread: a callback or
  // listener waiting to receive on an endpoint the stop reaches later must not hold it.
  std::lock_guard<std::mutex> lock(g_prepareLock);
  for (hwork_dev& device : g_devices) {
    if (!device.prepared) continue;
    for (hwork_table& table : device.tables) hwork_table_shut(&table);
  }
}

int hwork_stopping(void) { return g_engine.stopping.load() ? 1 : 0; }

int hwork_wait(wait_t* wait, int ms) {
  StopWaiter waiter{wait, nullptr, nullptr};
  {
    std::lock_guard<std::mutex> lock(g_waitersLock);
    if (g_engine.stopping.load()) return GBASE_EFAULT;
    waiter.next = g_waiters;
    if (g_waiters) g_waiters->prev = &waiter;
    g_waiters = &waiter;
  }
  const int waited = wait_wait_timeout(wait, ms);
  std::lock_guard<std::mutex> lock(g_waitersLock);
  (waiter.prev ? waiter.prev->next : g_waiters) = waiter.next;
  if (waiter.next) waiter.next->prev = waiter.prev;
  return g_engine.stopping.load() ? GBASE_EFAULT : waited;
}

void hwork_stop(void) {
  Engine& engine = g_engine;
  hwork_stop_begin();
  for (hwork_dev& device : g_devices) {
    device.id.store(-1);
    if (device.send_wait) wait_post(device.send_wait);
    if (device.event_wait) wait_post(device.event_wait);
    tsklet_destroy(device.send_thread);
    tsklet_destroy(device.event_thread);
    device.send_thread = device.event_thread = nullptr;
  }
  // The tables close below while a callback may still hold a request (its waiter frees it; what
  // is left goes after every callback): the user a request binds goes back to its table first.
  for (hwork_dev& device : g_devices) {
    if (!device.req_lock) continue;
    spin_lock(device.req_lock);
    for (hwork_req* request : device.requests) {
      if (request->bindUser) hwork_user_release(request->bindUser);
      request->bindUser = nullptr;
    }
    spin_unlock(device.req_lock);
  }
  // Every endpoint of every device ends first (each close waits for its callbacks, however long
  // one runs): until then a callback may still use any table, request or lock of the library.
  for (hwork_dev& device : g_devices) {
    for (hwork_table& table : device.tables) hwork_table_close(&table);
  }
  for (hwork_dev& device : g_devices) {
    // No callback runs any more: what is left of the requests is nobody's.
    if (device.req_lock) {
      for (hwork_req* request : device.requests) freeRequest(request);
    }
    for (hwork_table& table : device.tables) hwork_table_exit(&table);
    device.requests.clear();
    device.queue.clear();
    device.awaiting.clear();
    device.queue_count.store(0);
    if (device.event_lock) discardReceived(&device);
    comb_destroy(device.event_comb);
    for (spin_t** lock : {&device.queue_lock, &device.await_lock, &device.req_lock, &device.rx_lock,
                          &device.event_lock, &device.info_lock}) {
      if (*lock) spin_destroy(*lock);
      *lock = nullptr;
    }
    for (wait_t** wait : {&device.send_wait, &device.event_wait}) {
      if (*wait) wait_destroy(*wait);
      *wait = nullptr;
    }
    device.event_comb = nullptr;
    device.prepared = false;
    device.connected.store(0);
    memset(&device.info, 0, sizeof device.info);
  }
  // Every endpoint thread has ended with its table: none can touch a pool from here on.
  for (vmem_t** pool : {&engine.eventPool, &engine.requestPool, &engine.userPool, &engine.sparePool}) {
    vmem_exit(*pool);
    *pool = nullptr;
  }
  if (engine.mutex) mutx_destroy(engine.mutex);
  engine.mutex = nullptr;
}

hwork_dev* hwork_dev_get(int number) {
  if (number < 0 || number >= GBASE_MAX_DEVICES) return nullptr;
  hwork_dev* device = &g_devices[number];
  return device->id.load() == number ? device : nullptr;
}

mutx_t* hwork_dev_mutex(void) { return g_engine.mutex; }

hwork_dev* hwork_dev_new(int number, int slot) {
  if (number < 0 || number >= GBASE_MAX_DEVICES) return nullptr;
  hwork_dev* device = &g_devices[number];
  if (device->id.load() == number) {
    glog_write(GLOG_DEV, GLOG_ERROR, "dev[%d] already exist\n", number);
    hwork_dev_del(number);
  }
  device->slot = slot;
  device->generation = husb_slot_generation(slot);
  if (!prepare(device) || !startThreads(device)) {
    glog_write(GLOG_DEV, GLOG_ERROR, "grou/event/send init failed\n");
    glog_write(GLOG_DEV, GLOG_ERROR, "dev=%d,new failed\n", number);
    device->id.store(-1);
    return nullptr;
  }
  spin_lock(device->rx_lock);
  discardReceived(device);
  spin_unlock(device->rx_lock);
  // A different device may come up under this number: nothing of the last one's is kept.
  spin_lock(device->info_lock);
  memset(&device->info, 0, sizeof device->info);
  spin_unlock(device->info_lock);
  device->id.store(number);

  const gbase_timing values = timing();
  bool informed = false;
  for (int attempt = 0; attempt < values.sysinfo_attempts && !informed; ++attempt) {
    if (!husb_slot_live(slot) || hwork_stopping()) {
      glog_write(GLOG_DEV, GLOG_ERROR, "dev=%d,new failed\n", number);
      device->id.store(-1);
      return nullptr;
    }
    hwork_sysinfo info;
    if (gmisc_sysinfo(device, &info) == GBASE_OK) {
      char serial[sizeof info.sn];
      hid_last_serial(serial, sizeof serial);
      spin_lock(device->info_lock);
      device->info = info;
      memcpy(device->info.sn, serial, sizeof serial);
      spin_unlock(device->info_lock);
      glog_write(GLOG_DEV, GLOG_NOTICE, "dev=%d,mac=%s,ip=%s,%s\n", number, info.mac, info.hstip, info.devip);
      glog_write(GLOG_DEV, GLOG_NOTICE, "dev=%d,ver=%s,%s,link=%d\n", number, info.hwver, info.swver, info.link);
      informed = true;
      break;
    }
    ::sleepMs(values.sysinfo_retry_ms);
  }
  if (!informed) glog_write(GLOG_DEV, GLOG_ERROR, "system getinfo failed\n");
  if (gmisc_sysclr(device, 0xFFFFFFFFu) != GBASE_OK) glog_write(GLOG_DEV, GLOG_WARNING, "system clear failed\n");
  glog_write(GLOG_DEV, GLOG_NOTICE, "dev=%d,device real new done\n", number);
  return device;
}

void hwork_dev_del(int number) {
  if (number < 0 || number >= GBASE_MAX_DEVICES) return;
  hwork_dev* device = &g_devices[number];
  device->id.store(-1);
  if (!device->prepared) return;
  spin_lock(device->rx_lock);
  discardReceived(device);
  spin_unlock(device->rx_lock);
  hwork_table_disable(&device->tables[HWORK_TABLE_SOCKET]);
}

// A request with its frames allocated on the device's writer; null (logged) when either fails.
static hwork_req* allocRequest(hwork_dev* device, int payload, int header_size) {
  if (!device || !device->prepared) return nullptr;
  usbio_t* writer = husb_writer(device->slot);
  hwork_req* request = newRequest();
  if (!request) {
    glog_write(GLOG_WRK, GLOG_ERROR, "vmem get req failed\n");
    return nullptr;
  }
  request->device = device;
  request->writer = writer;
  request->payload = payload;
  request->chain = writer ? usbio_alloc(writer, payload, header_size) : nullptr;
  if (!request->chain) {
    glog_write(GLOG_WRK, GLOG_ERROR, "husb alloc hw failed\n");
    freeRequest(request);
    return nullptr;
  }
  return request;
}

hwork_req* hwork_req_new(hwork_dev* device, int payload, int header_size, void* result, int result_size) {
  hwork_req* request = allocRequest(device, payload, header_size);
  if (!request) return nullptr;
  if (result && result_size > 0) {
    request->result = static_cast<uint8_t*>(result);
    request->resultSize = result_size;
    if (wait_create(&request->resultWait) != GBASE_OK) {
      glog_write(GLOG_WRK, GLOG_ERROR, "wait result failed\n");
      request->resultWait = nullptr;
      freeRequest(request);
      return nullptr;
    }
  }
  if (wait_create(&request->sendWait) != GBASE_OK) {
    glog_write(GLOG_WRK, GLOG_ERROR, "wait send failed\n");
    request->sendWait = nullptr;
    freeRequest(request);
    return nullptr;
  }
  bool listed = false;
  spin_lock(device->req_lock);
  try {
    device->requests.insert(request);
    listed = true;
  } catch (const std::bad_alloc&) {
  }
  spin_unlock(device->req_lock);
  if (!listed) {
    glog_write(GLOG_WRK, GLOG_ERROR, "vmem get req failed\n");
    freeRequest(request);
    return nullptr;
  }
  return request;
}

hwork_req* hwork_req_new_direct(hwork_dev* device, int payload, int header_size) {
  return allocRequest(device, payload, header_size);
}

int hwork_req_fill(hwork_req* request, int type, uint16_t sid, uint16_t flags, uint32_t handle, const void* payload,
                   int size) {
  if (!request || size != request->payload || size < 0) return GBASE_EINVAL;
  usbhdr header{};
  header.version = USBHDR_VERSION;
  header.type = static_cast<uint8_t>(type);
  header.sid = sid;
  header.flags = flags;
  header.handle = handle;
  request->type = type;
  request->sid = sid;
  if (!payload && size > 0) return GBASE_EINVAL;
  return usbio_fill(request->chain, &header, payload, static_cast<size_t>(size));
}

int hwork_req_write_direct(hwork_dev* device, hwork_req* request) {
  if (!device || !request) return GBASE_EFAULT;
  const int written = usbio_xmit(request->writer, request->chain);
  if (written < 0) hevt_distribute_error(device->number, GG_EVENTID_USB_SEND_ERR);
  return written;
}

void hwork_req_free_direct(hwork_dev*, hwork_req* request) {
  if (request) freeRequest(request);
}

int hwork_req_submit(hwork_dev* device, hwork_req* request, int at_head) {
  if (!device || !request || !acquireRequest(device, request)) return GBASE_EFAULT;
  bool queued = false;
  if (request->resultWait) {
    spin_lock(device->await_lock);
    try {
      device->awaiting.push_back(request);
      queued = true;
    } catch (const std::bad_alloc&) {
    }
    spin_unlock(device->await_lock);
  }
  bool wasEmpty = false;
  if (queued || !request->resultWait) {
    queued = false;
    spin_lock(device->queue_lock);
    wasEmpty = device->queue.empty();
    try {
      if (at_head) {
        device->queue.push_front(request);
      } else {
        device->queue.push_back(request);
      }
      ++device->queue_count;
      request->queued = true;
      queued = true;
    } catch (const std::bad_alloc&) {
    }
    spin_unlock(device->queue_lock);
  }
  if (!queued) {
    stopAwaiting(device, request);
    releaseRequest(device, request);
    releaseRequest(device, request);
    return GBASE_EFAULT;
  }
  while (device->queue_count.load() >= kMaxQueued && !hwork_stopping()) ::sleepMs(1);
  if (wasEmpty && wait_post(device->send_wait) != GBASE_OK) glog_write(GLOG_WRK, GLOG_ERROR, "wait post failed\n");

  const int slice = timing().submit_slice_ms;
  // Once the send thread has taken it, the request is waited for to the end, through the stop too:
  // the thread posts as soon as its write returns.
  bool taken = false;
  for (;;) {
    const int waited = taken ? wait_wait_timeout(request->sendWait, slice) : hwork_wait(request->sendWait, slice);
    if (request->sent.load()) {
      releaseRequest(device, request);
      if (!request->resultWait) releaseRequest(device, request);
      return GBASE_OK;
    }
    spin_lock(device->queue_lock);
    if (request->inSend) {
      spin_unlock(device->queue_lock);
      taken = true;
      continue;
    }
    auto it = std::find(device->queue.begin(), device->queue.end(), request);
    if (it != device->queue.end()) {
      device->queue.erase(it);
      --device->queue_count;
    }
    request->queued = false;
    spin_unlock(device->queue_lock);
    if (hwork_stopping()) {
      glog_write(GLOG_WRK, GLOG_ERROR, "req(%s) sid=%d not sent, the link stops\n", usbhdr_type_name(request->type),
                 request->sid);
    } else {
      hevt_distribute_error(device->number, GG_EVENTID_USB_SUB_TIMEOUT);
      glog_write(GLOG_WRK, GLOG_ERROR, "send wait timeout,%d\n", waited);
    }
    stopAwaiting(device, request);
    releaseRequest(device, request);
    releaseRequest(device, request);
    return GBASE_EFAULT;
  }
}

int hwork_req_wait(hwork_dev* device, hwork_req* request, int ms) {
  if (!device || !request || !acquireRequest(device, request)) return GBASE_EFAULT;
  if (!request->resultWait) {
    glog_write(GLOG_WRK, GLOG_ERROR, "No need wait result\n");
    releaseRequest(device, request);
    return GBASE_OK;
  }
  int waited = hwork_wait(request->resultWait, ms);
  // An answer copied in full counts, also one that came as the wait ended; no answer comes after.
  if (waited != GBASE_OK && stopAwaiting(device, request)) waited = GBASE_OK;
  if (waited != GBASE_OK && hwork_stopping()) {
    glog_write(GLOG_WRK, GLOG_ERROR, "req(%s) sid=%d cut short, the link stops\n", usbhdr_type_name(request->type),
               request->sid);
  } else if (waited != GBASE_OK) {
    hevt_distribute_error(device->number, GG_EVENTID_USB_RES_TIMEOUT);
    glog_write(GLOG_WRK, GLOG_ERROR, "req(%s) sid=%d result timeout,err=%d\n", usbhdr_type_name(request->type),
               request->sid, waited);
  }
  releaseRequest(device, request);
  releaseRequest(device, request);
  return waited;
}

void hwork_req_bind(hwork_req* request, hwork_user* user) {
  if (!request || !user) return;
  hwork_dev* device = request->device;
  // Under the lock the stop releases bound users with; once it has begun, nothing is bound.
  spin_lock(device->req_lock);
  if (!request->bindUser && !hwork_stopping() && hwork_user_acquire(user) > 0) request->bindUser = user;
  spin_unlock(device->req_lock);
}

uint16_t hwork_next_sid(hwork_dev* device) {
  return device ? static_cast<uint16_t>(device->sid.fetch_add(1) + 1) : 0;
}

void hwork_dispatch(int slot, uint32_t generation, const uint8_t* frame, int length) {
  if (slot < 0 || slot >= GBASE_MAX_DEVICES || !frame || length <= 0) return;
  hwork_dev* device = &g_devices[slot];
  if (device->id.load() != slot || !device->prepared) return;
  usbhdr header{};
  if (usbhdr_read(frame, static_cast<size_t>(length), &header) != 0) return;
  spin_lock(device->rx_lock);
  // A report read from a channel that has since gone belongs to no device any more.
  if (device->id.load() == slot && device->generation == generation) dispatchLocked(device, header, frame, length);
  spin_unlock(device->rx_lock);
}

}  // extern "C"
