#include "gadget/husb.h"

#include <stdio.h>
#include <unistd.h>
#include <string.h>

#include <atomic>
#include <deque>
#include <memory>
#include <new>

#include "foundation/clock.h"
#include "gadget/gevent.h"
#include "gadget/glog.h"
#include "gadget/gmem.h"
#include "gadget/gprim.h"
#include "gadget/hid.h"
#include "gadget/hwork.h"
#include "platform/device_ids.h"
#include "platform/hid.h"

namespace {

constexpr size_t kPoolNominal = 1024 * 1024;
// Reports waiting for the dispatcher at most; beyond, readers pause and the HID layer keeps them.
constexpr int kMaxQueuedReports = 4096;

struct Channel {
  spin_t* lock = nullptr;  // held for a whole HID write and whenever `hid` changes
  hid_dev* hid = nullptr;  // null once closed
  int linkSize = 0;
  int slot = 0;
  uint32_t generation = 0;
  usbio_t* writer = nullptr;  // made at the slot's first use, kept until husb_free
  std::atomic<int> readerRunning{0};  // 1 running, 0 stop asked, -1 ended
  tsklet_t* reader = nullptr;
};

// A slot whose bring-up failed is free again at once; its reader may still hold the channel open.
enum class SlotState { Free, Found, Running };

struct Slot {
  int id = -1;
  SlotState state = SlotState::Free;
  Channel channel;
};

struct Report {
  Report* next;
  int length;
  int slot;
  uint32_t generation;
  uint8_t data[];
};

struct Context {
  spin_t* lock = nullptr;  // guards slot ids and states, `pre`
  Slot slots[GBASE_MAX_DEVICES];
  std::deque<int> pre;  // slots found and not yet brought up, in order
  vmem_t* pool = nullptr;
  std::atomic<int> running{0};
  tsklet_t* detect = nullptr;
  wait_t* detectWait = nullptr;  // wakes the detect thread early: a change, a closed channel, stop
  std::unique_ptr<platform::hid::ChangeWatch> watch;

  spin_t* queueLock = nullptr;  // guards the receive queue
  Report* queueHead = nullptr;
  Report* queueTail = nullptr;
  int queued = 0;
  wait_t* queueWait = nullptr;
  tsklet_t* queueThread = nullptr;
  std::atomic<int> queueRunning{0};
  bool queueClosed = false;  // guarded by queueLock: readers drop what they read (after an exit)
};

Context g_context;
bool g_made = false;
// Counts the calls for a scan (the start, a change notification, a closed channel). The detect
// thread compares it with the count it has answered, so a call that comes while it scans is never
// lost: each one gets a scan and scan_attempts failed ones before scanning waits again (the failed
// count restarts with each call, see detectThread).
std::atomic<uint32_t> g_scanCalls{0};
std::atomic<uint32_t> g_generation{0};

gbase_timing timing() {
  gbase_timing values;
  gbase_timing_get(&values);
  return values;
}

// The calling thread's id, for log lines (a thread's own record may not be stored yet).
unsigned long threadId() { return static_cast<unsigned long>(::gettid()); }

void wakeDetect() {
  if (g_context.detectWait) wait_post(g_context.detectWait);
}

void callScan() {
  g_scanCalls.fetch_add(1);
  wakeDetect();
}

// Takes the HID record out of the channel and closes it; the detect thread takes the slot down.
// At once, with no second's pause before it: until the record is closed the slot counts as live, so
// a device plugged back meanwhile would come up under another number, and a bring-up on it would
// hold the detect thread.
void closeChannel(Channel& channel) {
  spin_lock(channel.lock);
  hid_dev* hid = channel.hid;
  channel.hid = nullptr;
  spin_unlock(channel.lock);
  if (hid) {
    glog_write(GLOG_USB, GLOG_NOTICE, "HW=%d,close fd(%p)\n", channel.slot, static_cast<void*>(hid));
    hid_close(hid);
  }
  callScan();
}

int slotWrite(void* context, const uint8_t* data, int length) {
  Channel& channel = *static_cast<Channel*>(context);
  int total = 0;
  while (total < length) {
    spin_lock(channel.lock);
    hid_dev* hid = channel.hid;
    if (!hid) {
      spin_unlock(channel.lock);
      return GBASE_ENODEV;
    }
    const int written = hid_write(hid, data + total, length - total);
    spin_unlock(channel.lock);
    if (written < 0) {
      glog_write(GLOG_USB, GLOG_ERROR, "HW=%d,write(size=%d) failed=%d,close hw=%p\n", channel.slot, length, written,
                 static_cast<void*>(hid));
      // The reader sees this within one read slice and closes the channel.
      channel.readerRunning.store(0);
      return GBASE_EFAULT;
    }
    if (written == 0) {
      glog_write(GLOG_USB, GLOG_ERROR, "HW=%d,write ret=0 break,%u\n", channel.slot, static_cast<unsigned>(length));
      return GBASE_EIO;
    }
    total += written;
  }
  return total;
}

void readerThread(void* argument) {
  Channel& channel = *static_cast<Channel*>(argument);
  const int slice = timing().read_slice_ms;
  while (channel.readerRunning.load() > 0) {
    spin_lock(channel.lock);
    hid_dev* hid = channel.hid;  // only this thread closes it
    spin_unlock(channel.lock);
    if (!hid) break;
    bool full = false;
    spin_lock(g_context.queueLock);
    full = g_context.queued >= kMaxQueuedReports;
    spin_unlock(g_context.queueLock);
    Report* report = full ? nullptr
                          : static_cast<Report*>(vmem_get(g_context.pool, sizeof(Report) + static_cast<size_t>(channel.linkSize)));
    if (!report) {
      ::sleepMs(slice);
      continue;
    }
    const int got = hid_read_timeout(hid, report->data, channel.linkSize, slice);
    if (got > 0) {
      report->next = nullptr;
      report->length = got;
      report->slot = channel.slot;
      report->generation = channel.generation;
      spin_lock(g_context.queueLock);
      if (g_context.queueClosed) {
        // Nobody takes reports any more: reading goes on so the device is not stalled.
        spin_unlock(g_context.queueLock);
        vmem_put(g_context.pool, report);
        continue;
      }
      const bool wasEmpty = g_context.queueHead == nullptr;
      (g_context.queueTail ? g_context.queueTail->next : g_context.queueHead) = report;
      g_context.queueTail = report;
      ++g_context.queued;
      spin_unlock(g_context.queueLock);
      if (wasEmpty) wait_post(g_context.queueWait);
      continue;
    }
    vmem_put(g_context.pool, report);
    if (got < 0) {
      glog_write(GLOG_USB, GLOG_ERROR, "HW=%d,read failed,disable fd=%p,retval=%d\n", channel.slot,
                 static_cast<void*>(hid), got);
      break;
    }
  }
  closeChannel(channel);
  channel.readerRunning.store(-1);
  glog_write(GLOG_USB, GLOG_NOTICE, "HW=%d,read thread quit(0x%lx)\n", channel.slot, threadId());
}

void queueThread(void*) {
  const int wait = timing().queue_wait_ms;
  while (g_context.queueRunning.load() > 0) {
    spin_lock(g_context.queueLock);
    Report* report = g_context.queueHead;
    if (report) {
      g_context.queueHead = report->next;
      if (!g_context.queueHead) g_context.queueTail = nullptr;
      --g_context.queued;
    }
    spin_unlock(g_context.queueLock);
    if (!report) {
      wait_wait_timeout(g_context.queueWait, wait);
      continue;
    }
    hwork_dispatch(report->slot, report->generation, report->data, report->length);
    vmem_put(g_context.pool, report);
  }
  g_context.queueRunning.store(-1);
  glog_write(GLOG_USB, GLOG_ERROR, "usbbp thread quit(0x%lx)\n", threadId());
}

void freeSlot(int index) {
  spin_lock(g_context.lock);
  Slot& slot = g_context.slots[index];
  slot.id = -1;
  slot.state = SlotState::Free;
  for (auto it = g_context.pre.begin(); it != g_context.pre.end(); ++it) {
    if (*it == index) {
      g_context.pre.erase(it);
      break;
    }
  }
  spin_unlock(g_context.lock);
}

// Stops the slot's reader (it closes the channel on its way out) and waits for it.
void stopReader(Channel& channel) {
  if (!channel.reader) return;
  if (channel.readerRunning.load() > 0) channel.readerRunning.store(0);
  tsklet_destroy(channel.reader);
  channel.reader = nullptr;
}

// Every slot whose channel has closed goes: its device's disconnect events, the record freed.
void takeDownDeadSlots() {
  for (int index = 0; index < GBASE_MAX_DEVICES; ++index) {
    spin_lock(g_context.lock);
    const SlotState state = g_context.slots[index].state;
    spin_unlock(g_context.lock);
    if (state == SlotState::Free || husb_slot_live(index)) continue;
    stopReader(g_context.slots[index].channel);
    glog_write(GLOG_USB, GLOG_ERROR, "HW=%d,disconnect success\n", index);
    if (state == SlotState::Running) {
      hevt_distribute_state(index, 0);
      glog_write(GLOG_DEV, GLOG_ERROR, "dev=%d,change device %s,kind=%d\n", index, "disconnect", 0);
      mutx_lock(hwork_dev_mutex());
      hwork_dev_del(index);
      mutx_unlock(hwork_dev_mutex());
    }
    freeSlot(index);
  }
}

void addSlot(hid_dev* hid) {
  int index = -1;
  spin_lock(g_context.lock);
  for (int i = 0; i < GBASE_MAX_DEVICES; ++i) {
    if (g_context.slots[i].state == SlotState::Free) {
      index = i;
      g_context.slots[i].id = i;
      g_context.slots[i].state = SlotState::Found;
      break;
    }
  }
  spin_unlock(g_context.lock);
  if (index < 0) {
    glog_write(GLOG_USB, GLOG_ERROR, "alloc husb dev memory failed\n");
    hid_close(hid);
    return;
  }
  Channel& channel = g_context.slots[index].channel;
  stopReader(channel);  // a reader left from the slot's last device
  bool started = channel.lock || spin_create(&channel.lock) == GBASE_OK;
  if (started) {
    spin_lock(channel.lock);
    channel.hid = hid;
    channel.linkSize = hid_get_report_length(hid);
    channel.slot = index;
    channel.generation = g_generation.fetch_add(1) + 1;
    spin_unlock(channel.lock);
    started = channel.writer || usbio_init(&channel.writer, channel.linkSize, &channel, slotWrite) == GBASE_OK;
  }
  if (started) {
    channel.readerRunning.store(1);
    char name[16];
    snprintf(name, sizeof name, "gread%d", index);
    started = tsklet_create_named(&channel.reader, name, readerThread, &channel, 0, 1) == GBASE_OK;
    if (!started) channel.reader = nullptr;
  }
  if (!started) {
    glog_write(GLOG_USB, GLOG_ERROR, "HW=%d,fd(%p)start2 failed\n", index, static_cast<void*>(hid));
    if (channel.lock) {
      spin_lock(channel.lock);
      channel.hid = nullptr;
      spin_unlock(channel.lock);
    }
    hid_close(hid);
    freeSlot(index);
    return;
  }
  bool listed = false;
  spin_lock(g_context.lock);
  try {
    g_context.pre.push_back(index);
    listed = true;
  } catch (const std::bad_alloc&) {
  }
  spin_unlock(g_context.lock);
  if (!listed) {
    // Without its place in the list the slot is taken down as soon as its reader has closed it.
    glog_write(GLOG_USB, GLOG_ERROR, "alloc husb dev memory failed\n");
    channel.readerRunning.store(0);
    return;
  }
  glog_write(GLOG_USB, GLOG_NOTICE, "HW=%d,dev add2prelist(fd=%p)\n", index, static_cast<void*>(hid));
}

void logHardwareVersion(int number) {
  hwork_dev* device = hwork_dev_get(number);
  if (!device) return;
  char hwver[sizeof device->info.hwver];
  spin_lock(device->info_lock);
  memcpy(hwver, device->info.hwver, sizeof hwver);
  spin_unlock(device->info_lock);
  glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,hardware version(%s)\n", number, hwver);
  int parts[7] = {};
  sscanf(hwver, "%d.%d.%d.%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3], &parts[4], &parts[5], &parts[6]);
  glog_write(GLOG_WRK, GLOG_INFO, "dev=%d,hwver=%s->%d:%d:%d:%d:%d:%d:%d\n", number, hwver, parts[0], parts[1],
             parts[2], parts[3], parts[4], parts[5], parts[6]);
  glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,cid(setup=%d,trans=%d)\n", number, 0, 0);
}

void bringUpFirst() {
  spin_lock(g_context.lock);
  const int index = g_context.pre.front();
  g_context.pre.pop_front();
  g_context.slots[index].state = SlotState::Running;
  spin_unlock(g_context.lock);
  glog_write(GLOG_USB, GLOG_NOTICE, "HW=%d,dev add2runlist\n", index);
  glog_write(GLOG_USB, GLOG_INFO, "new version delete cid open!\n");
  glog_write(GLOG_USB, GLOG_ERROR, "HW=%d,connect success\n", index);
  glog_write(GLOG_DEV, GLOG_ERROR, "dev=%d,change device %s,kind=%d\n", index, "connect", 0);
  mutx_lock(hwork_dev_mutex());
  hwork_dev* device = hwork_dev_new(index, index);
  mutx_unlock(hwork_dev_mutex());
  if (device) {
    logHardwareVersion(index);
    hevt_distribute_state(index, 1);
    return;
  }
  glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,dev new2 failed\n", index);
  // Free at once: no device came up, so none goes down. Its channel stays open, its reports are
  // dropped for want of a device record, until the interface goes away or a new device takes the
  // slot (which stops its reader first).
  freeSlot(index);
}

void detectThread(void*) {
  const gbase_timing values = timing();
  uint32_t answered = g_scanCalls.load() - 1;  // the start calls for a scan
  bool scanning = false;
  int failedScans = 0;
  while (g_context.running.load() > 0) {
    takeDownDeadSlots();
    const uint32_t calls = g_scanCalls.load();
    if (calls != answered) {
      answered = calls;
      scanning = true;
      // Restarts with every call, found device or not: a count carried over would cut a later scan short.
      failedScans = 0;
    }
    hid_dev* found = nullptr;
    if (scanning) {
      found = hid_open(device_ids::kVendorId, device_ids::kMainProductId, 0, 0);
      if (found) {
        glog_write(GLOG_USB, GLOG_INFO, "husb_hid_open hardware switch on\n");
        scanning = false;
      } else if (++failedScans > values.scan_attempts) {
        scanning = false;
      }
    }
    if (found) {
      // A slot whose reader closed this very interface (which is why it opened again) goes first,
      // so the new device gets its number rather than the next one.
      takeDownDeadSlots();
      addSlot(found);
      continue;
    }
    spin_lock(g_context.lock);
    const bool idle = g_context.pre.empty();
    spin_unlock(g_context.lock);
    if (idle) {
      wait_wait_timeout(g_context.detectWait, values.scan_idle_ms);
      continue;
    }
    bringUpFirst();
  }
  g_context.running.store(-1);
  glog_write(GLOG_USB, GLOG_ERROR, "usb detect thread quit(0x%lx)\n", threadId());
}

// Stops the receive-queue thread and returns the reports it did not take. `close`: later reports
// are dropped by the readers.
void stopQueue(bool close) {
  Context& context = g_context;
  if (context.queueThread) {
    context.queueRunning.store(0);
    wait_post(context.queueWait);
    tsklet_destroy(context.queueThread);
    context.queueThread = nullptr;
  }
  spin_lock(context.queueLock);
  if (close) context.queueClosed = true;
  while (Report* report = context.queueHead) {
    context.queueHead = report->next;
    vmem_put(context.pool, report);
  }
  context.queueTail = nullptr;
  context.queued = 0;
  spin_unlock(context.queueLock);
}

void stopDetect() {
  Context& context = g_context;
  if (!context.detect) return;
  context.running.store(0);
  wakeDetect();
  tsklet_destroy(context.detect);
  context.detect = nullptr;
}

void onChange(platform::hid::Change, const std::string&) {
  glog_write(GLOG_USB, GLOG_INFO, "wnd_dect_dev_change in\n");
  callScan();
}

}  // namespace

extern "C" {

int husb_start(void) {
  Context& context = g_context;
  if (!g_made) {
    if (spin_create(&context.lock) != GBASE_OK) return GBASE_EFAULT;
    if (vmem_init(&context.pool, kPoolNominal) != GBASE_OK || wait_create(&context.detectWait) != GBASE_OK ||
        spin_create(&context.queueLock) != GBASE_OK || wait_create(&context.queueWait) != GBASE_OK) {
      husb_free();
      return GBASE_EFAULT;
    }
    g_made = true;
  }
  spin_lock(context.queueLock);
  context.queueClosed = false;
  spin_unlock(context.queueLock);
  context.queueRunning.store(1);
  if (tsklet_create_named(&context.queueThread, "grecvq", queueThread, nullptr, 0, 0) != GBASE_OK) {
    context.queueThread = nullptr;
    context.queueRunning.store(0);
    return GBASE_EFAULT;
  }
  int error = 0;
  try {
    context.watch = platform::hid::watchChanges(onChange, &error);
  } catch (...) {
    context.watch.reset();
  }
  // Without notifications the first scans still find a device already present.
  if (!context.watch) glog_write(GLOG_USB, GLOG_ERROR, "wnd_create_window failed \n");
  context.running.store(1);
  if (tsklet_create_named(&context.detect, "gdetect", detectThread, nullptr, 0, 0) != GBASE_OK) {
    context.detect = nullptr;
    context.running.store(0);
    husb_stop();
    return GBASE_EFAULT;
  }
  glog_write(GLOG_USB, GLOG_NOTICE, "create usb detect thread success(0x%lx)\n",
             static_cast<unsigned long>(tsklet_tid(context.detect)));
  return GBASE_OK;
}

void husb_stop(void) {
  Context& context = g_context;
  if (!g_made) return;
  glog_write(GLOG_USB, GLOG_ERROR, "husb close start\n");
  stopDetect();
  context.running.store(0);
  context.watch.reset();
  for (Slot& slot : context.slots) stopReader(slot.channel);
  stopQueue(false);
  spin_lock(context.lock);
  for (Slot& slot : context.slots) {
    slot.id = -1;
    slot.state = SlotState::Free;
  }
  context.pre.clear();
  spin_unlock(context.lock);
}

void husb_exit(void) {
  Context& context = g_context;
  if (!g_made) return;
  glog_write(GLOG_USB, GLOG_ERROR, "husb close start\n");
  stopQueue(true);
  context.watch.reset();
  stopDetect();
}

void husb_free(void) {
  Context& context = g_context;
  for (Slot& slot : context.slots) {
    usbio_exit(slot.channel.writer);
    slot.channel.writer = nullptr;
    if (slot.channel.lock) spin_destroy(slot.channel.lock);
    slot.channel.lock = nullptr;
  }
  if (context.queueWait) wait_destroy(context.queueWait);
  if (context.queueLock) spin_destroy(context.queueLock);
  if (context.detectWait) wait_destroy(context.detectWait);
  vmem_exit(context.pool);
  if (context.lock) spin_destroy(context.lock);
  context.queueWait = nullptr;
  context.queueLock = nullptr;
  context.detectWait = nullptr;
  context.pool = nullptr;
  context.lock = nullptr;
  g_made = false;
}

usbio_t* husb_writer(int slot) {
  if (slot < 0 || slot >= GBASE_MAX_DEVICES) return nullptr;
  return g_context.slots[slot].channel.writer;
}

int husb_slot_live(int slot) {
  if (slot < 0 || slot >= GBASE_MAX_DEVICES) return 0;
  Channel& channel = g_context.slots[slot].channel;
  if (!channel.lock) return 0;
  spin_lock(channel.lock);
  const bool live = channel.hid != nullptr;
  spin_unlock(channel.lock);
  return live ? 1 : 0;
}

uint32_t husb_slot_generation(int slot) {
  if (slot < 0 || slot >= GBASE_MAX_DEVICES) return 0;
  Channel& channel = g_context.slots[slot].channel;
  if (!channel.lock) return 0;
  spin_lock(channel.lock);
  const uint32_t generation = channel.generation;
  spin_unlock(channel.lock);
  return generation;
}

}  // extern "C"
