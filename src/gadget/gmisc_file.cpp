#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <condition_variable>
#include <mutex>
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "foundation/clock.h"
#include "foundation/files.h"
#include "gadget/glog.h"
#include "gadget/gmisc.h"
#include "gadget/hwork.h"
#include "gadget/usbhdr.h"

namespace {

constexpr int kPayload = 280;
constexpr int kResultSize = 264;
constexpr int kFileWaitMs = 5000;
constexpr int kPushBlock = 4032;  // four 1008-byte frames
constexpr int kPush2Piece = 1008;

uint32_t wordAt(const uint8_t* data, size_t offset) {
  uint32_t value;
  memcpy(&value, data + offset, sizeof value);
  return value;
}
void putWord(uint8_t* data, size_t offset, uint32_t value) { memcpy(data + offset, &value, sizeof value); }

int transferWaitMs(uint64_t size) {
  const uint64_t ms = (size / 1048576) * 2000 + 5000;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Sends a 280-byte queued request and waits for its answer. 0; negative.
int exchange(hwork_dev* device, int type, uint32_t handle, const uint8_t* payload, uint8_t* result, int ms,
             const char* failSubmit, const char* failResult, hwork_user* bind = nullptr) {
  hwork_req* request = hwork_req_new(device, kPayload, USBHDR_SIZE, result, kResultSize);
  if (!request) return GBASE_ENOMEM;
  if (bind) hwork_req_bind(request, bind);
  hwork_req_fill(request, type, hwork_next_sid(device), 0, handle, payload, kPayload);
  if (hwork_req_submit(device, request, 0) != GBASE_OK) {
    glog_write(GLOG_WRK, GLOG_ERROR, failSubmit, device->number);
    return GBASE_EFAULT;
  }
  if (hwork_req_wait(device, request, ms) != GBASE_OK) {
    glog_write(GLOG_WRK, GLOG_ERROR, failResult, device->number);
    return GBASE_EFAULT;
  }
  return GBASE_OK;
}

// A device that is not up: GBASE_ENODEV, or, once the library's stop has begun, GBASE_EFAULT (later
// in the stop the device's record is taken down, and a transfer still fails as stopped).
int notUp() { return hwork_stopping() ? GBASE_EFAULT : GBASE_ENODEV; }

// FILEOPEN on device `number`, through `*device` (its record, null when it is not up). The device's
// handle (0: not opened) and, through `size`, the size it announced. `bind` is given its key by the
// answer, before the device can stream.
uint32_t openFile(int number, hwork_dev** device, uint32_t* size, const char* path, hwork_user* bind) {
  // Unreachable: callers pass their own size and a checked path ("dev=%d,hwork file open invalid args(%p,%p)\n").
  glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,file open(%.63s,%u)\n", number, path, *size);
  *device = hwork_dev_get(number);
  if (!*device) {
    glog_write(GLOG_WRK, GLOG_ERROR, "hwork file open find dev failed(%d)\n", number);
    return 0;
  }
  uint8_t payload[kPayload];
  gmisc_filler(payload, sizeof payload);
  putWord(payload, 0, 0);
  putWord(payload, 4, *size);
  const size_t length = strnlen(path, 63);
  memcpy(payload + 8, path, length);
  memset(payload + 8 + length, 0, 64 - length);
  uint8_t result[kResultSize];
  if (exchange(*device, USBHDR_FILEOPEN, 0, payload, result, kFileWaitMs, "dev=%d,submit req(file open) failed\n",
               "dev=%d,result req(file open) failed\n", bind) != GBASE_OK) {
    return 0;
  }
  const uint32_t handle = wordAt(result, 0);
  if (handle == 0) return 0;
  *size = wordAt(result, 4);
  glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,file open success(%.63s,%u,fd=0x%x)\n", number, path, *size, handle);
  return handle;
}

// One FILEDATA message with data; returns once the send thread wrote it. `length` or GBASE_EFAULT.
int writeFile(hwork_dev* device, uint32_t handle, const uint8_t* data, int length) {
  hwork_req* request = hwork_req_new(device, length, USBHDR_SIZE, nullptr, 0);
  if (!request) return GBASE_EFAULT;
  hwork_req_fill(request, USBHDR_FILEDATA, hwork_next_sid(device), USBHDR_FLAG_FILEDATA, handle, data, length);
  if (hwork_req_submit(device, request, 0) != GBASE_OK) {
    glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,submit req(file data) failed\n", device->number);
    return GBASE_EFAULT;
  }
  return length;
}

// FILEDATA without data: the device confirms it has everything. 0; GBASE_EFAULT.
int endPush(hwork_dev* device, uint32_t handle, int ms) {
  uint8_t payload[kPayload];
  gmisc_filler(payload, sizeof payload);
  putWord(payload, 0, handle);
  putWord(payload, 4, 0);
  uint8_t result[kResultSize];
  if (exchange(device, USBHDR_FILEDATA, handle, payload, result, ms, "dev=%d,submit req(file data) failed\n",
               "dev=%d,result req(file data) failed\n") != GBASE_OK) {
    return GBASE_EFAULT;
  }
  if (wordAt(result, 0) != handle) {
    glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,file data failed(fd=0x%x)\n", device->number, handle);
    return GBASE_EFAULT;
  }
  return GBASE_OK;
}

int closeFile(hwork_dev* device, uint32_t handle) {
  if (handle == 0) return GBASE_EINVAL;
  glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,file close(fd=0x%x)\n", device->number, handle);
  uint8_t payload[kPayload];
  gmisc_filler(payload, sizeof payload);
  putWord(payload, 0, handle);
  uint8_t result[kResultSize];
  if (exchange(device, USBHDR_FILECLOSE, handle, payload, result, kFileWaitMs, "dev=%d,submit req(file close) failed\n",
               "dev=%d,result req(file close) failed\n") != GBASE_OK) {
    return GBASE_EFAULT;
  }
  if (wordAt(result, 0) != 0) {
    glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,file close failed(fd=0x%x)\n", device->number, handle);
    return GBASE_EFAULT;
  }
  glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,file close success(fd=0x%x)\n", device->number, handle);
  return GBASE_OK;
}

// A pull in progress, fed on the file user's thread.
constexpr uint64_t kUnknownSize = UINT64_MAX;

struct Pull {
  std::mutex mutex;  // guards expected and received against the caller
  std::condition_variable sized;  // expected became known
  wait_t* done = nullptr;
  int fd = -1;
  gmisc_sink_fn sink = nullptr;
  void* context = nullptr;
  uint64_t expected = kUnknownSize;  // until the caller has the open's answer
  uint64_t received = 0;
  bool writeFailed = false;
};

void onPullData(void* context, const uint8_t* data, int length) {
  auto* pull = static_cast<Pull*>(context);
  if (!data || length <= 0) return;
  std::unique_lock<std::mutex> lock(pull->mutex);
  // Data can overtake the opener: hold it until the announced size is known (the opener is
  // woken by the same answer), so the bound below always holds.
  foundation::waitFor(lock, pull->sized, kFileWaitMs, [&] { return pull->expected != kUnknownSize; });
  if (pull->expected == kUnknownSize) return;
  // Bounded by the announced size: the device cannot make us write more than it said.
  const uint64_t room = pull->expected > pull->received ? pull->expected - pull->received : 0;
  const size_t take = static_cast<size_t>(std::min<uint64_t>(room, static_cast<uint64_t>(length)));
  if (take < static_cast<size_t>(length)) {
    glog_write(GLOG_WRK, GLOG_ERROR, "file data beyond its size(%d,%llu),dropped\n", length,
               static_cast<unsigned long long>(room));
  }
  if (take == 0) return;
  if (pull->fd >= 0) {
    for (size_t written = 0; written < take;) {
      const ssize_t wrote = ::write(pull->fd, data + written, take - written);
      if (wrote <= 0) {
        pull->writeFailed = true;
        break;
      }
      written += static_cast<size_t>(wrote);
    }
  }
  if (pull->sink) pull->sink(pull->context, data, static_cast<int>(take));
  pull->received += take;
  if (pull->received >= pull->expected) wait_post(pull->done);
}

// A pull into the local file `fd` (gmisc_file_pull) or, with fd -1, into `sink` (gmisc_file_pull2).
int pull(int number, const char* devicePath, int fd, void* context, gmisc_sink_fn sink) {
  hwork_dev* device = hwork_dev_get(number);
  if (!device) return notUp();
  Pull* state = new (std::nothrow) Pull;
  if (!state) {
    glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,hfile alloc failed\n", number);
    return GBASE_EFAULT;
  }
  state->fd = fd;
  state->sink = sink;
  state->context = context;
  if (wait_create(&state->done) != GBASE_OK) {
    glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,hfile wait create failed\n", number);
    delete state;
    return GBASE_EFAULT;
  }
  hwork_table* table = &device->tables[HWORK_TABLE_FILE];
  int result = GBASE_EFAULT;
  // The user exists before the open, and the answer gives it its handle: nothing the device
  // streams right after answering is lost.
  hwork_user* user = hwork_user_open(table, state, onPullData);
  if (!user) {
    glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,hwork file user create failed\n", number);
  } else {
    uint32_t size = 0;
    hwork_dev* opened = nullptr;
    const uint32_t handle = openFile(number, &opened, &size, devicePath, user);
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->expected = handle == 0 ? 0 : size;
    }
    state->sized.notify_all();
    if (handle == 0 || size == 0) {
      glog_write(GLOG_WRK, GLOG_ERROR,
                 fd >= 0 ? "dev=%d,hwork open %.63s failed,%u\n" : "dev=%d,hwork open %.63s failed,fsize=%u\n", number,
                 devicePath, size);
    } else {
      result = hwork_wait(state->done, transferWaitMs(size));
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->writeFailed) result = GBASE_EFAULT;
      }
    }
    hwork_user_destroy_this(table, user);
    hwork_user_release(user);
    if (handle != 0 && closeFile(opened, handle) != GBASE_OK) {
      glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,hwork close(0x%x) failed\n", number, handle);
    }
  }
  wait_destroy(state->done);
  delete state;
  return result;
}

}  // namespace

extern "C" {

int gmisc_file_push2(int number, const char* devicePath, const uint8_t* data, int size) {
  if (!data || size <= 0 || !devicePath || !*devicePath) return GBASE_EINVAL;
  glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,file push(%p,%d->%.63s)\n", number, static_cast<const void*>(data), size,
             devicePath);
  hwork_dev* device = nullptr;
  uint32_t announced = static_cast<uint32_t>(size);
  const uint32_t handle = openFile(number, &device, &announced, devicePath, nullptr);
  if (handle == 0) {
    glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,hwork open %.63s failed\n", number, devicePath);
    return hwork_stopping() ? GBASE_EFAULT : GBASE_EIO;
  }
  for (int offset = 0; offset < size; offset += kPush2Piece) {
    const int piece = std::min(kPush2Piece, size - offset);
    if (writeFile(device, handle, data + offset, piece) != piece) {
      glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,hwork write fd=0x%x,size=%d,%d failed\n", number, handle, size, offset);
      break;
    }
  }
  const int result = endPush(device, handle, transferWaitMs(static_cast<uint64_t>(size)));
  if (result != GBASE_OK) {
    glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,wait write fd=0x%x,size=%d failed\n", number, handle, size);
  } else {
    glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,file push data success fd=0x%x,filesize=%d(->%.63s)\n", number, handle,
               size, devicePath);
  }
  if (closeFile(device, handle) != GBASE_OK) {
    glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,hwork close(0x%x) failed\n", number, handle);
  } else {
    glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,file push2 success(%.63s,handle=0x%x)\n", number, devicePath, handle);
  }
  return result;
}

int gmisc_file_push(int number, const char* devicePath, const char* localPath) {
  if (!devicePath || !*devicePath || !localPath || !*localPath) return GBASE_EINVAL;
  glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,file push(%s->%.63s)\n", number, localPath, devicePath);
  const int fd = ::open(localPath, O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
      static_cast<uint64_t>(info.st_size) > UINT32_MAX) {
    glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,fopen %s failed\n", number, localPath);
    if (fd >= 0) ::close(fd);
    return GBASE_EINVAL;
  }
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  hwork_dev* device = nullptr;
  uint32_t announced = static_cast<uint32_t>(size);
  const uint32_t handle = openFile(number, &device, &announced, devicePath, nullptr);
  int result = GBASE_EFAULT;
  if (handle == 0) {
    glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,hwork open %.63s failed\n", number, devicePath);
  } else {
    std::vector<uint8_t> block(kPushBlock);
    for (uint64_t sent = 0; sent < size;) {
      const ssize_t got = ::read(fd, block.data(), block.size());
      if (got <= 0 || writeFile(device, handle, block.data(), static_cast<int>(got)) != got) {
        glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,hwork write fd=0x%x,size=%d failed\n", number, handle,
                   static_cast<int>(got));
        break;
      }
      sent += static_cast<uint64_t>(got);
    }
    if (endPush(device, handle, transferWaitMs(size)) != GBASE_OK) {
      glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,wait write fd=0x%x,size=%llu failed\n", number, handle,
                 static_cast<unsigned long long>(size));
    } else {
      glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,file push data success fd=0x%x,filesize=%llu(%s->%.63s)\n", number,
                 handle, static_cast<unsigned long long>(size), localPath, devicePath);
      result = GBASE_OK;
    }
    if (closeFile(device, handle) != GBASE_OK) {
      glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,hwork close(0x%x) failed\n", number, handle);
    } else {
      // No "fp=": the local file is read through a descriptor, with no stream pointer to show.
      glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,file push success(%s->%.63s,handle=0x%x)\n", number, localPath,
                 devicePath, handle);
    }
  }
  ::close(fd);
  return result;
}

int gmisc_file_pull(int number, const char* localPath, const char* devicePath) {
  if (!localPath || !*localPath || !devicePath || !*devicePath) return GBASE_EINVAL;
  if (!hwork_dev_get(number)) return notUp();
  glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,file pull(%.63s->%s)\n", number, devicePath, localPath);
  // The bytes go to a copy that takes the local file's place only once every byte has come: a pull
  // that fails, refused, cut short or timed out, leaves the file as it was (not the bytes that came,
  // which could pass for all). Made before the device is asked, so a local path that cannot take
  // the file (a folder, a FIFO, device node or socket) fails first. A new file is 0666 less the
  // umask, as a file opened "wb".
  FileReplacement local;
  if (!local.open(localPath, 0666)) {
    glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,fopen %s failed\n", number, localPath);
    glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,%s\n", number, local.error().c_str());
    return GBASE_EINVAL;
  }
  int result = pull(number, devicePath, local.fd(), nullptr, nullptr);
  if (result == GBASE_OK && !local.commit()) {
    glog_write(GLOG_WRK, GLOG_ERROR, "dev=%d,pull into %s not kept: %s\n", number, localPath, local.error().c_str());
    result = GBASE_EINVAL;
  }
  return result;
}

int gmisc_file_pull2(int number, const char* devicePath, void* context, gmisc_sink_fn sink) {
  if (!devicePath || !*devicePath || !sink) return GBASE_EINVAL;
  glog_write(GLOG_WRK, GLOG_NOTICE, "dev=%d,file pull2(%.63s->buffer)\n", number, devicePath);
  return pull(number, devicePath, -1, context, sink);
}

}  // extern "C"
