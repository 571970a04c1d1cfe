/*
 * Opens, uses and closes byte-stream sockets on a device, and maps the 32-bit ids callers hold to
 * shared socket records. An open builds the record, registers a user in the device's socket table,
 * sends SOCKOPEN and takes an id only once the device has returned a handle. Sends and receives
 * look the id up, hold a reference on the user while they work and release it at the end. A
 * destroy first takes the record out of the slot table, so later calls with that id find nothing,
 * then removes the user and tells the device. One mutex guards the slot table and is not held
 * during device traffic.
 */
#include "gadget/ghigh.h"

#include <string.h>

#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "gadget/gevent.h"
#include "gadget/glog.h"
#include "gadget/gmem.h"
#include "gadget/gmisc.h"
#include "gadget/hwork.h"
#include "gadget/usbhdr.h"

namespace {

constexpr int kOpenPayload = 288;
constexpr int kResultSize = 264;
constexpr int kOpenWaitMs = 3000;
constexpr uint32_t kPriorityBit = 1u << 28;
// Ids: slot index + 1 in the low bits, the slot's generation above.
constexpr uint32_t kSlotBits = 11;
// Both the slot limit, 2047, and the mask that extracts the index part of an id. Index part 0 is
// never handed out, so id 0 stays invalid.
constexpr uint32_t kSlots = (1u << kSlotBits) - 1;

// Shared by the slot table and the calls in progress, so the record outlives its removal from the
// table until the last call lets go.
struct Socket {
  uint32_t tagFront = GBASE_TAG_SOCK_FRONT;
  // The handle the device answered SOCKOPEN with; 0 until then. It is separate from the id given
  // to the caller.
  uint32_t deviceHandle = 0;
  ghigh_open_args args{};
  int device = 0;
  void* context = nullptr;
  hwork_user* user = nullptr;  // one reference held until the destroy
  hwork_table* table = nullptr;  // the device record's: records live until the library stops
  uint32_t tagBack = GBASE_TAG_SOCK_BACK;
};

// The generation stays behind when the socket is removed, so the next socket in the slot gets a
// different id.
struct Slot {
  uint32_t generation = 0;
  std::shared_ptr<Socket> socket;
};

std::mutex g_mutex;
std::vector<Slot> g_slots;

// Takes the first free slot and grows the table only when all existing ones are in use. The first
// socket in slot 0 gets generation 1 and id (1 << 11) | 1 = 2049; after its destroy the next one
// there gets 4097. The generation has 21 bits and skips 0 when it wraps. Returns 0 when all 2047
// slots are taken.
uint32_t putSocket(std::shared_ptr<Socket> socket) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (size_t i = 0; i < kSlots; ++i) {
    if (i == g_slots.size()) g_slots.emplace_back();
    Slot& slot = g_slots[i];
    if (slot.socket) continue;
    slot.generation = (slot.generation + 1) & ((1u << (32 - kSlotBits)) - 1);
    if (slot.generation == 0) slot.generation = 1;
    slot.socket = std::move(socket);
    return (slot.generation << kSlotBits) | static_cast<uint32_t>(i + 1);
  }
  return 0;
}

// Looks up and removes in one locked step, so of two destroys racing on one id only one gets the
// record and the other gets null.
std::shared_ptr<Socket> takeSocket(ghigh_sock id) {
  const uint32_t index = id & kSlots;
  if (index == 0) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (index > g_slots.size()) return nullptr;
  Slot& slot = g_slots[index - 1];
  if (!slot.socket || slot.generation != id >> kSlotBits) return nullptr;
  std::shared_ptr<Socket> socket = slot.socket;
  if (socket->tagFront != GBASE_TAG_SOCK_FRONT || socket->tagBack != GBASE_TAG_SOCK_BACK) return nullptr;
  slot.socket.reset();
  return socket;
}

// A socket record from the debug heap (heap_show lists it under "_ghigh_create"); null when short
// of memory.
std::shared_ptr<Socket> newSocket() {
  void* memory = heap_mallocx(sizeof(Socket), "_ghigh_create", __LINE__);
  if (!memory) return nullptr;
  // The record is built by placement new in debug heap memory, so the deleter must run the
  // destructor itself and return the bytes with heap_freex; a plain delete would go to the wrong
  // allocator.
  const auto destroy = [](Socket* socket) {
    socket->tagFront = 0;
    socket->~Socket();
    heap_freex(socket, "_ghigh_destry", __LINE__);
  };
  try {
    return std::shared_ptr<Socket>(new (memory) Socket, destroy);
  } catch (const std::bad_alloc&) {
    return nullptr;  // the deleter has freed the record
  }
}

// The socket of `id` with its user acquired under the table's mutex, so a destroy that runs at
// the same time cannot free the user under the caller. Null when unknown.
std::shared_ptr<Socket> useSocket(ghigh_sock id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const uint32_t index = id & kSlots;
  if (index == 0 || index > g_slots.size()) return nullptr;
  Slot& slot = g_slots[index - 1];
  if (!slot.socket || slot.generation != id >> kSlotBits) return nullptr;
  // A zero from the acquire is treated like an unknown id, so a caller that gets a socket always
  // holds a reference, which it must release.
  if (hwork_user_acquire(slot.socket->user) == 0) return nullptr;
  return slot.socket;
}

// Words go in and out in host byte order; memcpy makes any offset valid whatever its alignment.
void putWord(uint8_t* data, size_t offset, uint32_t value) { memcpy(data + offset, &value, sizeof value); }
uint32_t wordAt(const uint8_t* data, size_t offset) {
  uint32_t value;
  memcpy(&value, data + offset, sizeof value);
  return value;
}

// SOCKOPEN for `user`. The device's handle, or 0.
uint32_t openOnDevice(hwork_dev* device, const ghigh_open_args& args, hwork_user* user, ghigh_recv_fn callback) {
  // Not initialised, so it may be read only after hwork_req_wait has returned GBASE_OK.
  uint8_t result[kResultSize];
  hwork_req* request = hwork_req_new(device, kOpenPayload, USBHDR_SIZE_CHECKED, result, kResultSize);
  if (!request) return 0;
  hwork_req_bind(request, user);
  uint8_t payload[kOpenPayload];
  // The filler takes the whole payload, so it must run before the words are placed at offsets 0 to
  // 20.
  gmisc_filler(payload, sizeof payload);
  putWord(payload, 0, 0);
  putWord(payload, 4, 0);
  putWord(payload, 8, args.port);
  // Only the low 8 bits go to the device: a kind of 0x10000001 is sent as 1, and its bit 28 is
  // used only when the user is opened.
  putWord(payload, 12, args.kind & 0xFF);
  putWord(payload, 16, 0);
  putWord(payload, 20, args.socket_type);
  const uint16_t sid = hwork_next_sid(device);
  hwork_req_fill(request, USBHDR_SOCKOPEN, sid, USBHDR_FLAG_CHECKS, 0, payload, kOpenPayload);
  glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,sock open(type=0x%x,port=%d,sid=%d, kind=%d, onrecv=%p)\n", device->number,
             args.kind, args.port, sid, 0, reinterpret_cast<void*>(callback));
  if (hwork_req_submit(device, request, 1) != GBASE_OK) {
    glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,submit req(sock open) failed\n", device->number);
    return 0;
  }
  if (hwork_req_wait(device, request, kOpenWaitMs) != GBASE_OK) {
    glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,sock open failed(Device not responding)\n", device->number);
    return 0;
  }
  // Word 0 of the answer is the new handle, with 0 meaning refusal; word 16 is then logged as the
  // error. Listeners are told here only of a refusal, not of a failed submit or a missing answer.
  const uint32_t handle = wordAt(result, 0);
  if (handle == 0) {
    hevt_distribute_error(device->number, GG_EVENTID_SOK_CREATE_ERR);
    glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,sock open failed(Address unreachable),err=%d\n", device->number,
               static_cast<int>(wordAt(result, 16)));
    return 0;
  }
  glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,sock open success(type=0x%x,port=%d,fd=0x%x,sid=%d)\n", device->number,
             args.kind, args.port, handle, sid);
  return handle;
}

// Serves both a destroy and an open that found no free slot. Failures are logged and not returned,
// because the caller drops the socket in either case. The device is looked up again by number, and
// nothing is sent when it is gone.
void closeOnDevice(const Socket& socket) {
  hwork_dev* device = hwork_dev_get(socket.device);
  glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,sock close(fd=0x%x)\n", socket.device, socket.deviceHandle);
  if (!device) return;
  uint8_t result[kResultSize];
  hwork_req* request = hwork_req_new(device, kOpenPayload, USBHDR_SIZE_CHECKED, result, kResultSize);
  if (!request) return;
  uint8_t payload[kOpenPayload];
  gmisc_filler(payload, sizeof payload);
  putWord(payload, 0, socket.deviceHandle);
  putWord(payload, 4, 0);
  putWord(payload, 8, 0);
  hwork_req_fill(request, USBHDR_SOCKCLOSE, hwork_next_sid(device), USBHDR_FLAG_CHECKS, socket.deviceHandle, payload,
                 kOpenPayload);
  if (hwork_req_submit(device, request, 1) != GBASE_OK) {
    glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,submit req(sock close) failed\n", socket.device);
    return;
  }
  if (hwork_req_wait(device, request, kOpenWaitMs) != GBASE_OK) {
    glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,result req(sock close) failed\n", socket.device);
    return;
  }
  if (wordAt(result, 0) == 0) {
    glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,sock close success(fd=0x%x)\n", socket.device, socket.deviceHandle);
  }
}

// The common checks on a socket whose user the caller holds (useSocket); releases it on failure.
bool usable(const std::shared_ptr<Socket>& socket, int& result) {
  // The device is checked first, so a socket that is also broken reports GBASE_ENODEV when its
  // device is gone. After a false return the reference is already released and the caller must not
  // release it again.
  if (!hwork_dev_get(socket->device)) {
    result = GBASE_ENODEV;
  } else if (hwork_user_broken(socket->user)) {
    result = GBASE_EIO;
  } else {
    return true;
  }
  hwork_user_release(socket->user);
  return false;
}

}  // namespace

extern "C" {

// Every failure once the record exists ends in the shared log line and GBASE_EFAULT, and the
// record frees itself with the last shared pointer. *out is written only on success.
int ghigh_create(ghigh_sock* out, const ghigh_open_args* args, void* context, ghigh_recv_fn callback) {
  if (!out || !args) return GBASE_EINVAL;
  std::shared_ptr<Socket> socket = newSocket();
  if (!socket) {
    glog_write(GLOG_APP, GLOG_ERROR, "alloc gh failed\n");
    return GBASE_ENOMEM;
  }
  socket->args = *args;
  socket->device = static_cast<int>(args->device);
  socket->context = context;
  // The range is tested on the unsigned value before the cast, so a number such as 0xFFFFFFFF
  // never reaches hwork_dev_get as -1.
  hwork_dev* device = args->device < GBASE_MAX_DEVICES ? hwork_dev_get(static_cast<int>(args->device)) : nullptr;
  // The socket table keys its users by a 16-bit port, though the frame carries 32 bits: a port
  // above 65535 would be cut to another port's key and meet that port's user, so it is refused
  // as the open of an unusable port is.
  if (device && args->port > 0 && args->port <= 0xFFFF) {
    hwork_table* table = &device->tables[HWORK_TABLE_SOCKET];
    socket->table = table;
    // The user must exist before SOCKOPEN is sent, because the request is bound to it.
    socket->user = hwork_user_open_socket(table, static_cast<uint16_t>(args->port), context,
                                          (args->kind & kPriorityBit) ? 1 : 0, (args->kind & 0xFF) == 1 ? 1 : 0,
                                          callback);
    if (!socket->user) {
      glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,create user failed\n", device->number);
    } else {
      socket->deviceHandle = openOnDevice(device, *args, socket->user, callback);
      if (socket->deviceHandle != 0) {
        const ghigh_sock id = putSocket(socket);
        if (id != 0) {
          *out = id;
          return GBASE_OK;
        }
        // The device has already opened its end, but without a free slot no id could ever close
        // it, so it is closed here.
        closeOnDevice(*socket);
      }
      // Removal from the table comes before the release, which gives up the reference that keeps
      // the pointer usable.
      hwork_user_destroy_this(table, socket->user);
      hwork_user_release(socket->user);
    }
  }
  glog_write(GLOG_APP, GLOG_ERROR, "sock open failed(devid=%d,type=0x%x,port=%d)\n", static_cast<int>(args->device),
             args->kind, args->port);
  return GBASE_EFAULT;
}

int ghigh_create2(ghigh_sock* out, const ghigh_open_args* args, void* context, ghigh_recv_fn callback) {
  return ghigh_create(out, args, context, callback);
}

void ghigh_destry(ghigh_sock id) {
  // Taking the record first stops new sends and receives on this id. Those already past useSocket
  // hold their own reference on the user, so the release below does not free it under them.
  const std::shared_ptr<Socket> socket = takeSocket(id);
  if (!socket) return;
  // Also after the device went away: a stale user must not take a later device's handle.
  hwork_user_destroy_this(socket->table, socket->user);
  // After the library's stop the device it was opened on is gone, even where a later start
  // brought up a device of the same number.
  if (!hwork_user_detached(socket->user)) closeOnDevice(*socket);
  hwork_user_release(socket->user);
  socket->deviceHandle = 0;
}

void ghigh_destry2(ghigh_sock id) { ghigh_destry(id); }

// Sends on the calling thread in one request. The device is fetched again after the checks because
// it may have gone in between, which then gives GBASE_ENODEV and not GBASE_ENOMEM.
int ghigh_send(ghigh_sock id, const uint8_t* data, int length, ghigh_done_fn done) {
  if (!data || length <= 0) return GBASE_EFAULT;
  const std::shared_ptr<Socket> socket = useSocket(id);
  if (!socket) return GBASE_EFAULT;
  int result = GBASE_OK;
  if (!usable(socket, result)) return result;
  hwork_user* user = socket->user;
  hwork_dev* device = hwork_dev_get(socket->device);
  hwork_req* request = device ? hwork_req_new_direct(device, length, USBHDR_SIZE_CHECKED) : nullptr;
  if (!request) {
    glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,alloc req(sock data) failed\n", socket->device);
    hwork_user_release(user);
    return device ? GBASE_ENOMEM : GBASE_ENODEV;
  }
  hwork_req_fill(request, USBHDR_SOCKDATA, hwork_next_sid(device), USBHDR_FLAG_CHECKS, socket->deviceHandle, data,
                 length);
  const int written = hwork_req_write_direct(device, request);
  hwork_req_free_direct(device, request);
  if (written < 0) glog_write(GLOG_DEV, GLOG_ERROR, "dev=%d,socketdata send failed,%d\n", socket->device, written);
  // Runs after the request is freed but with the user still held, and also for a failed write,
  // with the negative result. It is not called when an earlier check fails.
  if (done) done(socket->context, written);
  hwork_user_release(user);
  // The byte count reaches only the callback: a write result of 512 returns 0 here, while -5 is
  // returned as it is.
  return written >= 0 ? GBASE_OK : written;
}

int ghigh_send2(ghigh_sock id, const uint8_t* data, int length, ghigh_done_fn done) {
  return ghigh_send(id, data, length, done);
}

// The user's reference is held through the whole wait, so a destroy on another thread cannot free
// the user while this call sleeps on it.
int ghigh_recv(ghigh_sock id, uint8_t* buffer, int size, int ms) {
  if (!buffer || size <= 0) return GBASE_EFAULT;
  const std::shared_ptr<Socket> socket = useSocket(id);
  if (!socket) return GBASE_EFAULT;
  int result = GBASE_OK;
  if (!usable(socket, result)) return result;
  hwork_user* user = socket->user;
  result = hwork_user_recv(user, buffer, static_cast<size_t>(size), ms);
  hwork_user_release(user);
  return result;
}

int ghigh_stat(void) { return GBASE_EFAULT; }

}  // extern "C"
