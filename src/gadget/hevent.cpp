// Listeners and the distribution of events. A listener is freed only when no thread is calling it:
// each call holds a reference, and a removed listener stays in the list, marked, until the last
// call returns. Its cancel waits for that call, unless it runs inside it.
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <new>

#include "gadget/gevent.h"
#include "gadget/glog.h"
#include "gadget/gmem.h"
#include "gadget/gmisc.h"
#include "gadget/hwork.h"
#include "gadget/usbhdr.h"

namespace {

// A listener record, from the debug heap (heap_show lists it under "hwork_event_register").
struct hwork_listener {
  int connectState[GBASE_MAX_DEVICES];
  int netState[GBASE_MAX_DEVICES];
  void* context = nullptr;
  gbase_evt_fn callback = nullptr;
  int calls = 0;    // calls in progress
  int cancels = 0;  // cancels waiting for those calls
  bool removed = false;
};

std::mutex g_lock;  // guards the list and every listener's fields
std::condition_variable g_callEnded;  // a call of a listener returned
std::list<hwork_listener*> g_listeners;

// The listener calls this thread is in, innermost first (a listener may cause another's call).
struct CallFrame {
  const hwork_listener* listener;
  const CallFrame* outer;
};
thread_local const CallFrame* t_calls = nullptr;

// Whether this very thread is inside a call of `listener`: its cancel cannot wait for that call.
bool inCallOf(const hwork_listener* listener) {
  for (const CallFrame* frame = t_calls; frame; frame = frame->outer) {
    if (frame->listener == listener) return true;
  }
  return false;
}

// Runs one call of the listener, counted (under g_lock before and after) and on this thread's
// frames, so that its cancel knows of it.
template <typename Call>
void callCounted(std::unique_lock<std::mutex>& lock, hwork_listener& listener, Call call) {
  ++listener.calls;
  lock.unlock();
  const CallFrame frame{&listener, t_calls};
  t_calls = &frame;
  call(listener);
  t_calls = frame.outer;
  lock.lock();
  --listener.calls;
  g_callEnded.notify_all();
}

hwork_listener* newListener() {
  void* memory = heap_mallocx(sizeof(hwork_listener), "hwork_event_register", __LINE__);
  return memory ? new (memory) hwork_listener : nullptr;
}

void freeListener(hwork_listener* listener, const char* tag, int line) {
  listener->~hwork_listener();
  heap_freex(listener, tag, line);
}

// Under g_lock: frees a removed listener that no call or cancel holds any more.
void collectLocked(std::list<hwork_listener*>::iterator it) {
  hwork_listener* listener = *it;
  if (listener->removed && listener->calls == 0 && listener->cancels == 0) {
    g_listeners.erase(it);
    freeListener(listener, "hwork_event_canceler", __LINE__);
  }
}

// Calls `callback` for each listener that `pick` (run under the lock) accepts, the lock released
// around each call.
template <typename Pick, typename Call>
void forEachListener(Pick pick, Call call) {
  std::unique_lock<std::mutex> lock(g_lock);
  for (auto it = g_listeners.begin(); it != g_listeners.end();) {
    hwork_listener* listener = *it;
    if (listener->removed || !pick(*listener)) {
      ++it;
      continue;
    }
    callCounted(lock, *listener, call);
    // The entry stays in the list while a call holds it, so `it` is still valid here.
    auto current = it++;
    collectLocked(current);
  }
}

}  // namespace

extern "C" {

const char* gbase_evt_name(uint32_t id) {
  switch (id) {
    case GG_EVENTID_SYS_READY: return "SYS_READY";
    case GG_EVENTID_SYS_REBOOTING: return "SYS_REBOOTING";
    case GG_EVENTID_SYS_DISCONNECT: return "SYS_DISCONNECT";
    case GG_EVENTID_SYS_CONNECT: return "SYS_CONNECT";
    case GG_EVENTID_NET_DISCONNECT: return "NET_DISCONNECT";
    case GG_EVENTID_NET_CONNECTED: return "NET_CONNECTED";
    case GG_EVENTID_NET_BANDWIDTH: return "NET_BANDWIDTH";
    case GG_EVENTID_ROM_START: return "ROM_START";
    case GG_EVENTID_ROM_CHECK: return "ROM_CHECK";
    case GG_EVENTID_ROM_INSTALL: return "ROM_INSTALL";
    case GG_EVENTID_KEYPAD: return "KEYPAD";
    case GG_EVENTID_SOCK: return "SOCK";
    case GG_EVENTID_USB_SEND_ERR: return "USB_SEND_ERR";
    case GG_EVENTID_USB_SUB_TIMEOUT: return "USB_SUB_TIMEOUT";
    case GG_EVENTID_USB_RES_TIMEOUT: return "USB_RES_TIMEOUT";
    case GG_EVENTID_SOK_CREATE_ERR: return "SOK_CREATE_ERR";
    default: return "unknow";
  }
}

int gbase_evt_register(gbase_evt_fn callback, void* context) {
  glog_write(GLOG_EVT, GLOG_NOTICE, "event register(%p)\n", reinterpret_cast<void*>(callback));
  if (!callback || !hwork_dev_mutex()) return GBASE_EFAULT;
  hwork_listener* listener = newListener();
  if (!listener) return GBASE_ENOMEM;
  for (int i = 0; i < GBASE_MAX_DEVICES; ++i) listener->connectState[i] = listener->netState[i] = -1;
  listener->context = context;
  listener->callback = callback;
  std::unique_lock<std::mutex> lock(g_lock);
  try {
    g_listeners.push_back(listener);
  } catch (const std::bad_alloc&) {
    freeListener(listener, "hwork_event_register", __LINE__);
    return GBASE_ENOMEM;
  }
  auto entry = std::prev(g_listeners.end());
  // The replay counts as a call (a cancel on another thread waits for it); it is not stored as the
  // listener's state, so the next real event reaches it too.
  callCounted(lock, *listener, [](hwork_listener& self) {
    for (int number = 0; number < GBASE_MAX_DEVICES; ++number) {
      hwork_dev* device = hwork_dev_get(number);
      if (!device || !device->connected.load()) continue;
      spin_lock(device->info_lock);
      const uint32_t link = device->info.link;
      spin_unlock(device->info_lock);
      const uint32_t ids[2] = {GG_EVENTID_SYS_CONNECT, link ? GG_EVENTID_NET_CONNECTED : GG_EVENTID_NET_DISCONNECT};
      for (uint32_t id : ids) {
        const gbase_evt event{id, 0, static_cast<uint32_t>(number), 0, 0};
        glog_write(GLOG_EVT, GLOG_NOTICE, "dev=%d,distribute event by regiser(evid=%d,evsz=%d)\n", number, id, 0);
        self.callback(self.context, &event);
      }
    }
  });
  collectLocked(entry);
  return GBASE_OK;
}

int gbase_evt_canceler(gbase_evt_fn callback) {
  glog_write(GLOG_EVT, GLOG_ERROR, "event unregister(%p)\n", reinterpret_cast<void*>(callback));
  if (!callback) return 0;
  std::unique_lock<std::mutex> lock(g_lock);
  const auto find = [callback](bool removed) {
    auto it = g_listeners.begin();
    while (it != g_listeners.end() &&
           ((*it)->callback != callback || (*it)->removed != removed || (removed && (*it)->calls == 0))) {
      ++it;
    }
    return it;
  };
  auto it = find(false);
  // None listed: one that another cancel removed may still be in a call, which this cancel too
  // outlasts.
  if (it == g_listeners.end()) it = find(true);
  if (it == g_listeners.end()) return 0;
  hwork_listener* listener = *it;
  listener->removed = true;
  // From inside its own call: that call finishes after this returns (and two such calls on two
  // threads must not wait for each other).
  if (inCallOf(listener)) return 0;
  // Its caller may free the context once this returns: a call on another thread ends first. The
  // entry stays listed (and `it` valid) while a call or a cancel holds it.
  ++listener->cancels;
  const auto start = std::chrono::steady_clock::now();
  while (listener->calls > 0) {
    if (g_callEnded.wait_for(lock, std::chrono::seconds(1), [&] { return listener->calls == 0; })) break;
    const long waitedMs = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    lock.unlock();
    glog_write(GLOG_EVT, GLOG_WARNING, "event unregister(%p): a call still running after %ld ms, waiting\n",
               reinterpret_cast<void*>(callback), waitedMs);
    lock.lock();
  }
  --listener->cancels;
  collectLocked(it);
  return 0;
}

void hevt_distribute(int device, const gbase_evt* event) {
  if (device < 0 || device >= GBASE_MAX_DEVICES || !event) return;
  const uint32_t id = event->id;
  forEachListener(
      [&](hwork_listener& listener) {
        int* state = nullptr;
        if (id == GG_EVENTID_SYS_DISCONNECT || id == GG_EVENTID_SYS_CONNECT) state = &listener.connectState[device];
        if (id == GG_EVENTID_NET_DISCONNECT || id == GG_EVENTID_NET_CONNECTED) state = &listener.netState[device];
        if (!state) return true;
        if (*state == static_cast<int>(id)) return false;
        *state = static_cast<int>(id);
        return true;
      },
      [&](hwork_listener& listener) {
        glog_write(GLOG_EVT, GLOG_NOTICE, "dev=%d,distribute event by call(%s,evid=%d,evsz=%d)\n", device,
                   gbase_evt_name(id), id, event->size);
        listener.callback(listener.context, event);
      });
}

void hevt_distribute_error(int device, uint32_t id) {
  if (device < 0 || device >= GBASE_MAX_DEVICES) return;
  const gbase_evt event{id, 0, static_cast<uint32_t>(device), 0, 0};
  forEachListener([](hwork_listener&) { return true; },
                  [&](hwork_listener& listener) {
                    glog_write(GLOG_WRK, GLOG_WARNING, "dev=%d,distribute event by call(%s,evid=0x%x,evsz=%d)\n", device,
                               gbase_evt_name(id), id, 0);
                    listener.callback(listener.context, &event);
                  });
}

void hevt_distribute_state(int device, int connected) {
  hwork_dev* record = hwork_dev_get(device);
  if (!record) return;
  uint32_t ids[2];
  if (connected) {
    spin_lock(record->info_lock);
    const uint32_t link = record->info.link;
    spin_unlock(record->info_lock);
    ids[0] = GG_EVENTID_SYS_CONNECT;
    ids[1] = link ? GG_EVENTID_NET_CONNECTED : GG_EVENTID_NET_DISCONNECT;
  } else {
    ids[0] = GG_EVENTID_NET_DISCONNECT;
    ids[1] = GG_EVENTID_SYS_DISCONNECT;
  }
  glog_write(GLOG_DEV, GLOG_ERROR, "dev=%d,distribute device %s,event(%d,%d)\n", device,
             connected ? "connect" : "disconnect", ids[0], ids[1]);
  record->connected.store(connected ? 1 : 0);
  for (uint32_t id : ids) {
    const gbase_evt event{id, 0, static_cast<uint32_t>(device), 0, 0};
    hevt_distribute(device, &event);
  }
}

void hevt_clear(void) {
  std::lock_guard<std::mutex> lock(g_lock);
  for (hwork_listener* listener : g_listeners) freeListener(listener, "hevt_clear", __LINE__);
  g_listeners.clear();
}

}  // extern "C"

namespace {

constexpr size_t kEventFixed = 20;      // id, size, two data words, one more word
constexpr size_t kReadyLength = 124;    // ... and the link state and the system information
constexpr size_t kReadyLinkOffset = 24;
constexpr size_t kReadyInfoOffset = 28;

uint32_t wordAt(const uint8_t* payload, size_t offset) {
  uint32_t value;
  memcpy(&value, payload + offset, sizeof value);
  return value;
}

uint16_t halfAt(const uint8_t* payload, size_t offset) {
  uint16_t value;
  memcpy(&value, payload + offset, sizeof value);
  return value;
}

void refreshSystemInformation(hwork_dev* device, const uint8_t* payload) {
  const uint8_t* info = payload + kReadyInfoOffset;
  spin_lock(device->info_lock);
  device->info.link = wordAt(payload, kReadyLinkOffset);
  gmisc_copy_text(device->info.hwver, sizeof device->info.hwver, info, 32);
  gmisc_copy_text(device->info.swver, sizeof device->info.swver, info + 32, 16);
  gmisc_copy_text(device->info.devip, sizeof device->info.devip, info + 48, 16);
  gmisc_copy_text(device->info.hstip, sizeof device->info.hstip, info + 64, 16);
  gmisc_copy_text(device->info.mac, sizeof device->info.mac, info + 80, 16);
  spin_unlock(device->info_lock);
}

void reportSocketBroken(hwork_dev* device, uint32_t handle, uint32_t error) {
  hwork_user* user = hwork_user_get(&device->tables[HWORK_TABLE_SOCKET], handle);
  if (!user) {
    glog_write(GLOG_EVT, GLOG_NOTICE, "dev=%d,socket(0x%x) no exist,no report\n", device->number, handle);
    return;
  }
  glog_write(GLOG_EVT, GLOG_ERROR, "dev=%d,report socket breaked(fd=0x%x,err=%d)\n", device->number, handle, error);
  hwork_user_break(user, 0);
  hwork_user_release(user);
}

const char* deviceEventName(uint32_t id) {
  return id <= GG_EVENTID_SOCK ? gbase_evt_name(id) : "unknow";
}

}  // namespace

extern "C" void hevt_process(hwork_dev* device, const comb_msg* message) {
  const int number = device->number;
  usbhdr header{};
  usbhdr_read(message->data, message->header_size, &header);
  const uint8_t* payload = message->payload;
  const size_t length = message->payload_length;
  // Fields are read only where the device sent them.
  if (length < kEventFixed) {
    glog_write(GLOG_EVT, GLOG_ERROR, "dev=%d,event too short(sid=%d,len=%u),dropped\n", number, header.sid,
               static_cast<unsigned>(length));
    return;
  }
  gbase_evt event{};
  event.id = wordAt(payload, 0);
  event.size = wordAt(payload, 4);
  event.device = static_cast<uint32_t>(number);
  const uint32_t first = wordAt(payload, 8);
  const uint32_t second = wordAt(payload, 12);
  glog_write(GLOG_EVT, GLOG_NOTICE, "dev=%d,event process(sid=%d,fd=0x%x,%s)\n", number, header.sid, header.handle,
             deviceEventName(event.id));
  switch (event.id) {
    case GG_EVENTID_SYS_READY:
      if (length < kReadyLength) {
        glog_write(GLOG_EVT, GLOG_ERROR, "dev=%d,event too short(sid=%d,len=%u),dropped\n", number, header.sid,
                   static_cast<unsigned>(length));
        return;
      }
      glog_write(GLOG_EVT, GLOG_NOTICE, "dev=%d,notify device system ready\n", number);
      refreshSystemInformation(device, payload);
      return;
    case GG_EVENTID_SYS_REBOOTING:
      glog_write(GLOG_EVT, GLOG_ERROR, "dev=%d,device system reboot\n", number);
      break;
    case GG_EVENTID_NET_DISCONNECT:
    case GG_EVENTID_NET_CONNECTED: {
      const bool up = event.id == GG_EVENTID_NET_CONNECTED;
      glog_write(GLOG_EVT, GLOG_NOTICE, up ? "dev=%d,device net connect\n" : "dev=%d,device net disconnect\n", number);
      spin_lock(device->info_lock);
      const bool changed = device->info.link != (up ? 1u : 0u);
      device->info.link = up ? 1 : 0;
      spin_unlock(device->info_lock);
      event.data1 = first;
      if (!changed) return;
      break;
    }
    case GG_EVENTID_NET_BANDWIDTH:
      glog_write(GLOG_EVT, GLOG_NOTICE, "dev=%d,device net bandwidth:%d\n", number, second);
      event.data2 = second;
      break;
    case GG_EVENTID_ROM_START:
    case GG_EVENTID_ROM_CHECK:
    case GG_EVENTID_ROM_INSTALL: {
      static const char* const lines[] = {"dev=%d,device rom upgrade start\n", "dev=%d,device rom upgrade check\n",
                                          "dev=%d,device rom upgrade install\n"};
      glog_write(GLOG_EVT, GLOG_NOTICE, lines[event.id - GG_EVENTID_ROM_START], number);
      event.data1 = first;
      break;
    }
    case GG_EVENTID_KEYPAD: {
      const uint16_t key = halfAt(payload, 8);
      const uint16_t state = halfAt(payload, 10);
      glog_write(GLOG_EVT, GLOG_NOTICE, "dev=%d,device keypad(%d,%d,%d)\n", number, key, state, second);
      event.data1 = static_cast<uint32_t>(key) | static_cast<uint32_t>(state) << 16;
      event.data2 = second;
      break;
    }
    case GG_EVENTID_SOCK: {
      const uint32_t extra = wordAt(payload, 16);
      glog_write(GLOG_EVT, GLOG_NOTICE, "dev=%d,sock event(fd=0x%x,sid=%d,err=%d,link=%d,%d)\n", number, header.handle,
                 header.sid, first, second, extra);
      if (second != 0) {
        glog_write(GLOG_EVT, GLOG_NOTICE, "dev=%d,socket(0x%x) create success,no report\n", number, header.handle);
      } else {
        reportSocketBroken(device, header.handle, first);
      }
      return;
    }
    case GG_EVENTID_BYODMODE_OPEN:
    case GG_EVENTID_BYODMODE_CLOSE:
    case GG_EVENTID_BYODMODE_DISABLE:
    case GG_EVENTID_BYODMODE_UNSUPPORT:
      glog_write(GLOG_EVT, GLOG_ERROR, "dev=%d,device byod_mode event:%d\n", number, event.id);
      break;
    default:
      if (event.id >= 0x11000 && event.id <= 0x11FFF) {
        glog_write(GLOG_EVT, GLOG_ERROR, "dev=%d,device neterr event:0x%x\n", number, event.id);
      }
      break;
  }
  hevt_distribute(number, &event);
}
