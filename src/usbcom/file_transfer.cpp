// The block file transfer of Rc8IfLinux: pulls and pushes in fixed blocks on uid 2, checked with a
// CRC-32 over the whole file at the end.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "foundation/strings.h"
#include "usbcom/os.h"
#include "usbcom/rc8if_linux.h"
#include "usbcom/trace.h"

namespace NS_USBCOM {

namespace {

// The uid argument of each MsgSend and MsgRecv in the transfers below; a reply is awaited under
// the same uid and message number as its request.
constexpr int kFileUid = 2;
constexpr std::uint16_t kPullPrepare = 640, kPullRead = 641, kPullFinish = 642;
constexpr std::uint16_t kPushPrepare = 596, kPushWrite = 597, kPushFinish = 598;
// The name field is 16 bytes longer than the longest name accepted, so a name in the zeroed
// payload always has zero bytes after it.
constexpr int kNamePayload = 144;
constexpr int kMaxName = 128;
constexpr int kFinishPayload = 36;
// Bytes that follow the data area in each block. The first four hold the count of valid data
// bytes; a push sends the other sixteen as zeros and a pull does not read them.
constexpr int kTrailer = 20;
constexpr std::uint32_t kLargePullThreshold = 31744;  // pulls above it use 31K blocks
constexpr std::uint32_t kHostConfCap = 1024 * 1024;
// Bounds a push from memory: 40,960,000 bytes in 4096-byte blocks, 645,120,000 in 64512-byte ones.
// The source refuses the next block, which ends the push with kFileFailed.
constexpr int kMaxPushBlocksFromMemory = 10000;

// Block kinds and their data capacities.
int blockCapacity(int kind) {
  // Pulls use kinds 0 and 2, pushes 0 and 1. On the wire a block is its capacity plus kTrailer, so
  // kind 0 takes 4116 bytes however little data it carries.
  switch (kind) {
    case 0: return 4096;
    case 1: return 64512;
    case 2: return 31744;
    default: return 0;
  }
}

// Little-endian whatever the host's byte order: 10 27 00 00 (hex) gives 10000. Each byte is
// widened before its shift, so that a high top byte does not shift into the sign of an int.
std::uint32_t readU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void writeU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Returns a temporary, so callers that trace more than once keep it in a local for as long as they
// use its c_str().
std::string fn(const char* operation) { return std::string("NS_USBCOM::Rc8IfLinux::") + operation; }

}  // namespace

// ---- pull ----

bool Rc8IfLinux::FilePullPrepare(int type, const std::string& name, int& handle, std::uint32_t& size) {
  const std::string f = fn("FilePullPrepare");
  // Cleared first, so a failure before any reply leaves the handle at 0. PullIntoMemory tells that
  // apart from a negative handle sent by the device.
  handle = 0;
  size = 0;
  if (!Lock(f.c_str(), timeouts_.lockMs)) return false;
  bool ok = false;
  // A longer name is not cut: nothing is sent and the call fails, still passing through the Unlock
  // below.
  if (name.size() <= static_cast<std::size_t>(kMaxName)) {
    std::uint8_t payload[kNamePayload] = {};
    std::memcpy(payload, name.data(), name.size());
    if (MsgSend(kFileUid, kPullPrepare, 0, static_cast<std::uint32_t>(type), 0, payload, kNamePayload) == kNamePayload) {
      std::uint32_t value = 0, extra = 0;
      const int received = MsgRecv(kFileUid, kPullPrepare, nullptr, &value, &extra, nullptr, 0, timeouts_.pullPrepareMs);
      if (received < 0) {
        USBCOM_TRACE(4, f.c_str(), "file pull prapare failed, msg expect:%d, get:%d\n", kPullPrepare, -1);
      } else {
        // Stored even when it is refused, since the caller chooses its error code by the sign.
        // Only a positive handle counts as an open transfer.
        handle = static_cast<std::int32_t>(value);
        size = extra;
        ok = handle > 0;
        if (!ok) USBCOM_TRACE(4, f.c_str(), "file pull prapare failed, fd:%d\n", handle);
      }
    }
  }
  Unlock(ok);
  return ok;
}

int Rc8IfLinux::FilePullRead(int handle, std::uint8_t* buffer, int kind, const FileProgress& progress,
                             std::uint32_t size) {
  const std::string f = fn("FilePullRead");
  if (handle <= 0) {
    USBCOM_TRACE(4, f.c_str(), "file pull read failed, fd:%d\n", handle);
    return 1;
  }
  // Kind 1 is used for pushes only.
  if (kind != 0 && kind != 2) return kFileFailed;
  const int capacity = blockCapacity(kind);
  const int blockSize = capacity + kTrailer;
  std::vector<std::uint8_t> block(static_cast<std::size_t>(blockSize));
  std::uint32_t offset = 0;
  for (;;) {
    // Locked for one block at a time: the copy into the caller's buffer and the progress callback
    // run unlocked, so a slow callback does not hold up other users of the lock.
    if (!Lock(f.c_str(), timeouts_.lockMs)) return kFileFailed;
    bool ok = false;
    std::uint32_t valid = 0;
    // The request carries only the handle and the block kind, no offset, so a block cannot be
    // asked for again by position. It has no payload, hence 0 as the count of a complete send.
    if (MsgSend(kFileUid, kPullRead, 0, static_cast<std::uint32_t>(handle), static_cast<std::uint32_t>(kind), nullptr, 0) == 0) {
      std::uint32_t value = 0;
      const int received = MsgRecv(kFileUid, kPullRead, nullptr, &value, nullptr, block.data(), blockSize,
                                   timeouts_.responseMs);
      if (received < 0) {
        USBCOM_TRACE(4, f.c_str(), "read ret failed, msg expect:%d, get:%d\n", kPullRead, -1);
      } else if (static_cast<std::int32_t>(value) != 0) {
        USBCOM_TRACE(4, f.c_str(), "read ret failed, ret code:%d\n", static_cast<std::int32_t>(value));
      } else if (received != blockSize) {
        USBCOM_TRACE(4, f.c_str(), "read ret failed, block size:%d, expect:%d\n", received, blockSize);
      } else {
        valid = readU32(block.data() + capacity);
        if (valid > static_cast<std::uint32_t>(capacity)) valid = static_cast<std::uint32_t>(capacity);
        // The count comes from the device, so it is held to the block's capacity and then to what
        // is left of `size`, the length of `buffer`. A 10000-byte file in 4K blocks brings 4096,
        // 4096 and 1808 bytes. `offset` never passes `size`, so the subtraction cannot wrap.
        if (valid > size - offset) valid = size - offset;
        // A block that brings nothing before the end would repeat forever.
        ok = valid > 0 || offset == size;
        if (!ok) USBCOM_TRACE(4, f.c_str(), "read ret failed, empty block at %u of %u\n", offset, size);
      }
    }
    Unlock(ok);
    if (!ok) return kFileFailed;
    if (valid > 0) std::memcpy(buffer + offset, block.data(), valid);
    offset += valid;
    // An empty file still costs one exchange and reports 1.0, which avoids dividing 0 by 0. The
    // callback is asked after the last block too, so a false there gives kFileBroken although
    // every byte has arrived.
    if (progress && !progress(size == 0 ? 1.0f : static_cast<float>(offset) / static_cast<float>(size))) {
      USBCOM_TRACE(6, f.c_str(), "func progress return false, user interrupt");
      return kFileBroken;
    }
    if (offset >= size) return kFileOk;
  }
}

// Ends the transfer on the device and fetches its CRC. Returns 0 on success, 1 for a missing or
// unfitting reply, and kFileFailed when the request could not be made. `deviceCrc` is written only
// on success.
int Rc8IfLinux::FilePullFinish(int handle, std::uint32_t& deviceCrc, bool brokenOff) {
  const std::string f = fn("FilePullFinish");
  if (!channel_) {
    USBCOM_TRACE(4, f.c_str(), "channel rc8 sp is null");
    return kFileFailed;
  }
  // Takes the channel's lock directly, so each return from here on must release it with
  // MSG_Unlock.
  if (!channel_->MSG_Lock(timeouts_.responseMs)) {
    USBCOM_TRACE(4, f.c_str(), "lock failed");
    return kFileFailed;
  }
  USBCOM_TRACE(6, f.c_str(), "pull finish, fd:%d, is interrupt:%d", handle, brokenOff ? 1 : 0);
  if (MsgSend(kFileUid, kPullFinish, 0, static_cast<std::uint32_t>(handle), brokenOff ? 1u : 0u, nullptr, 0) != 0) {
    channel_->MSG_Unlock();
    return kFileFailed;
  }
  std::uint32_t value = 0;
  std::uint8_t payload[kFinishPayload] = {};
  const int received = MsgRecv(kFileUid, kPullFinish, nullptr, &value, nullptr, payload, kFinishPayload,
                               timeouts_.pullFinishMs);
  int result = 1;
  // The reply must repeat the handle and hold at least the four CRC bytes; otherwise the zeroed
  // payload would pass for a CRC of 0.
  if (received >= 4 && static_cast<std::int32_t>(value) == handle) {
    deviceCrc = readU32(payload);
    result = 0;
  } else {
    USBCOM_TRACE(4, f.c_str(), "pull finish failed, file return fd:%d, cur fd:%d\n",
                 received >= 0 ? static_cast<std::int32_t>(value) : 0, handle);
  }
  channel_->MSG_Unlock();
  return result;
}

// The whole pull into memory. `forceKind`: -1 into a string (prepare failure gives 1 or 10084),
// 1 for a host file (prepare failure 10086), 0 for a host file with 4K blocks only. `triedLarge`
// is set when the CRC failed after 31K blocks (the host-file pull then retries with 4K blocks).
int Rc8IfLinux::PullIntoMemory(const char* operation, int type, const std::string& name, std::string& out,
                               const FileProgress& progress, int forceKind, bool& triedLarge) {
  const std::string f = fn(operation);
  const bool intoFile = forceKind >= 0;
  triedLarge = false;
  // Stays empty on every failure: the bytes are gathered in `data` and moved to `out` only once
  // the CRC matches.
  out.clear();
  int handle = 0;
  std::uint32_t size = 0;
  if (!FilePullPrepare(type, name, handle, size)) {
    if (intoFile) return kFileFailed;
    // A negative handle has its own code. A zero handle, a failed exchange, a missed lock and a
    // name that is too long all give kFileNoMemory.
    return handle < 0 ? kFileNegativeHandle : kFileNoMemory;
  }
  USBCOM_TRACE(6, f.c_str(), "pull prepare, fd:%d, file type:%d, size:%d\n", handle, type, static_cast<int>(size));
  std::uint32_t deviceCrc = 0;
  const std::uint32_t cap = (type == 13 && name == "host.conf") ? kHostConfCap : maxPullBytes_;
  std::string data;
  // The size is the device's word, so it is checked against the cap before any memory is reserved
  // for it.
  bool allocated = size <= cap;
  if (allocated) {
    try {
      data.assign(size, '\0');
    } catch (const std::bad_alloc&) {
      allocated = false;
    }
  }
  if (!allocated) {
    USBCOM_TRACE(4, f.c_str(), "pull refused, size:%u above %u or no memory\n", size, cap);
    // The device has already opened the handle, so leaving here must still finish it, marked as
    // broken off. The CRC is not used.
    FilePullFinish(handle, deviceCrc, true);
    return kFileNoMemory;
  }
  // A size of 31744 still goes in 4K blocks (eight of them), while 31745 takes two 31K blocks
  // unless forceKind is 0.
  const int kind = forceKind == 0 ? 0 : (size <= kLargePullThreshold ? 0 : 2);
  const int read = FilePullRead(handle, reinterpret_cast<std::uint8_t*>(data.data()), kind, progress, size);
  // Sent whatever the read returned, so that a failed or cancelled pull does not leave its handle
  // open on the device.
  const int finished = FilePullFinish(handle, deviceCrc, read != 0);
  // Every read failure becomes kFileBroken, not just a cancel by the callback. It is tested before
  // `finished`, so the read's failure wins.
  if (read != 0) return kFileBroken;
  if (finished != 0) return kFileFailed;
  const std::uint32_t crc = osCrc32(data.data(), data.size(), 0);
  if (crc != deviceCrc) {
    USBCOM_TRACE(4, f.c_str(), "pull failed, crc verify failed! crc recived:%d, crc calculated:%d\n",
                 static_cast<int>(deviceCrc), static_cast<int>(crc));
    // Set only for 31K blocks: a mismatch after 4K blocks has no smaller block size to fall back
    // on.
    triedLarge = kind == 2;
    return kFileFailed;
  }
  out = std::move(data);
  return kFileOk;
}

// A pull into a string does not retry: the flag for a CRC failure after large blocks is dropped
// here.
int Rc8IfLinux::FilePull(int type, const std::string& name, std::string& out, FileProgress progress) {
  bool crcAfterLarge = false;
  return PullIntoMemory("FilePull", type, name, out, progress, -1, crcAfterLarge);
}

int Rc8IfLinux::PullToHostFile(int type, const std::string& name, const std::string& hostPath,
                               const FileProgress& progress, bool smallBlocksOnly) {
  const char* operation = smallBlocksOnly ? "FilePullRetry" : "FilePull";
  const std::string f = fn(operation);
  if (hostPath.empty()) {
    USBCOM_TRACE(6, f.c_str(), "file is null");
    return kFileNoName;
  }
  std::string data;
  bool crcAfterLarge = false;
  const int result = PullIntoMemory(operation, type, name, data, progress, smallBlocksOnly ? 0 : 1, crcAfterLarge);
  // Recurses once at most, as the second call has smallBlocksOnly set. It starts over with a new
  // prepare, so `progress` runs from the beginning again.
  if (result == kFileFailed && crcAfterLarge && !smallBlocksOnly) {
    return PullToHostFile(type, name, hostPath, progress, true);
  }
  if (result != kFileOk) return result;
  // The user's file is replaced only by the whole pull; a write that fails leaves it as it was
  // (but for an in-place write cut short, foundation/files.h). The block pull opens the host file
  // after the transfer and its check, so a path that cannot take it fails only here.
  OSFileReplacement file;
  if (!file.Open(hostPath)) {
    USBCOM_TRACE(3, f.c_str(), "host file:%s open faild!\n", hostPath.c_str());
    USBCOM_TRACE(3, f.c_str(), "%s", file.Error().c_str());
    return kFileNoMemory;
  }
  // Commit runs only after a full write; a short write and a failed commit give the same code.
  if (file.Write(data.data(), data.size()) != data.size() || !file.Commit()) {
    USBCOM_TRACE(3, f.c_str(), "%s", file.Error().c_str());
    return kFileShortWrite;
  }
  return kFileOk;
}

int Rc8IfLinux::FilePull(int type, const std::string& name, const char* hostPath, FileProgress progress) {
  // A null path becomes an empty one, which PullToHostFile answers with kFileNoName before
  // anything is sent.
  return PullToHostFile(type, name, hostPath ? hostPath : "", progress, false);
}

int Rc8IfLinux::FilePull(int type, const std::string& name, const std::u16string& hostPath, FileProgress progress) {
  return PullToHostFile(type, name, wideToUtf8(hostPath), progress, false);
}

// ---- push ----

bool Rc8IfLinux::FilePushPrepare(int type, int kind, const std::string* name, int& handle) {
  const std::string f = fn("FilePushPrepare");
  handle = 0;
  if (!Lock(f.c_str(), timeouts_.lockMs)) return false;
  bool ok = false;
  if (!name || name->size() <= static_cast<std::size_t>(kMaxName)) {
    std::uint8_t payload[kNamePayload] = {};
    if (name) std::memcpy(payload, name->data(), name->size());
    // Without a name, as in a push from a host file, the request has no payload and MsgSend must
    // return 0.
    const int length = name ? kNamePayload : 0;
    if (MsgSend(kFileUid, kPushPrepare, 0, static_cast<std::uint32_t>(type), static_cast<std::uint32_t>(kind),
                name ? payload : nullptr, length) == length) {
      std::uint32_t value = 0;
      const int received = MsgRecv(kFileUid, kPushPrepare, nullptr, &value, nullptr, nullptr, 0, timeouts_.responseMs);
      if (received < 0) {
        USBCOM_TRACE(4, f.c_str(), "file push prapare failed, msg expect:%d, get:%d\n", kPushPrepare, -1);
      } else {
        handle = static_cast<std::int32_t>(value);
        ok = handle > 0;
        if (!ok) USBCOM_TRACE(4, f.c_str(), "file push prapare failed, fd:%d\n", handle);
      }
    }
  }
  Unlock(ok);
  return ok;
}

// Sends what `next` supplies until `total` bytes are out. `next` fills at most the given capacity
// and returns the count: 0 at the end of the source, negative on failure. `crc` runs over the data
// bytes alone, without padding or trailer.
int Rc8IfLinux::FilePushWrite(int handle, const std::function<int(std::uint8_t*, int)>& next, std::uint64_t total,
                              int kind, const FileProgress& progress, std::uint32_t& crc) {
  const std::string f = fn("FilePushWrite");
  crc = 0;
  if (handle <= 0) {
    USBCOM_TRACE(4, f.c_str(), "file push write failed, fd:%d\n", handle);
    return 1;
  }
  if (kind != 0 && kind != 1) {
    USBCOM_TRACE(4, f.c_str(), "some error happen, buff nullptr");
    return kFileFailed;
  }
  const int capacity = blockCapacity(kind);
  const int blockSize = capacity + kTrailer;
  // Allocated without throwing, so that a lack of memory is returned as kFileFailed and PushFrom
  // can still finish the open handle.
  const std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(blockSize)]);
  if (!block) {
    if (kind == 0) {
      USBCOM_TRACE(4, f.c_str(), "FileBlock4K is null");
    } else {
      USBCOM_TRACE(4, f.c_str(), "block63K is null");
    }
    return kFileFailed;
  }
  std::uint64_t sent = 0;
  for (;;) {
    // Cleared each time, or a short last block would carry bytes of the block before it behind its
    // data.
    std::memset(block.get(), 0, static_cast<std::size_t>(blockSize));
    // The source is read before the lock is taken, so a slow disk does not keep the lock held.
    const int n = next(block.get(), capacity);
    if (n < 0 || n > capacity) return kFileFailed;
    // The count sits at the fixed offset `capacity`, not right behind the data. 5000 bytes in kind
    // 0 go as two blocks of 4116 bytes with counts 4096 and 904.
    writeU32(block.get() + capacity, static_cast<std::uint32_t>(n));
    crc = osCrc32(block.get(), static_cast<std::size_t>(n), crc);
    if (!Lock(f.c_str(), timeouts_.lockMs)) return kFileFailed;
    bool ok = false;
    if (MsgSend(kFileUid, kPushWrite, 0, static_cast<std::uint32_t>(handle), static_cast<std::uint32_t>(kind),
                block.get(), blockSize) == blockSize) {
      std::uint32_t value = 0;
      const int received = MsgRecv(kFileUid, kPushWrite, nullptr, &value, nullptr, nullptr, 0, timeouts_.responseMs);
      if (received < 0) {
        USBCOM_TRACE(4, f.c_str(), "write ret failed, msg expect:%d, get:%d\n", kPushWrite, -1);
      } else if (value != 0) {
        USBCOM_TRACE(4, f.c_str(), "write ret failed, ret code:%d\n", static_cast<std::int32_t>(value));
      } else {
        ok = true;
      }
    }
    Unlock(ok);
    if (!ok) return kFileFailed;
    sent += static_cast<std::uint64_t>(n);
    if (progress && !progress(total == 0 ? 1.0f : static_cast<float>(sent) / static_cast<float>(total))) {
      USBCOM_TRACE(6, f.c_str(), "func progress return false, user interrupt");
      return kFileBroken;
    }
    // Tested before the empty-block check below, so an empty host file succeeds after one block
    // with count 0.
    if (sent >= total) return kFileOk;
    if (n == 0) return kFileFailed;  // the source ended before its announced size
  }
}

int Rc8IfLinux::FilePushFinish(int handle, std::uint32_t crc, bool brokenOff) {
  const std::string f = fn("FilePushFinish");
  if (!channel_) {
    USBCOM_TRACE(4, f.c_str(), "channel rc8 sp is null");
    return kFileFailed;
  }
  if (!channel_->MSG_Lock(timeouts_.responseMs)) {
    USBCOM_TRACE(4, f.c_str(), "lock failed");
    return kFileFailed;
  }
  USBCOM_TRACE(6, f.c_str(), "push finish, fd:%d, is interrupt:%d, crc:%u\n", handle, brokenOff ? 1 : 0, crc);
  std::uint8_t payload[kFinishPayload] = {};
  // The CRC fills the first four bytes, little-endian; the rest of the payload stays zero.
  writeU32(payload, crc);
  if (MsgSend(kFileUid, kPushFinish, 0, static_cast<std::uint32_t>(handle), brokenOff ? 1u : 0u, payload,
              kFinishPayload) != kFinishPayload) {
    channel_->MSG_Unlock();
    return kFileFailed;
  }
  std::uint32_t value = 0;
  const int received = MsgRecv(kFileUid, kPushFinish, nullptr, &value, nullptr, nullptr, 0, timeouts_.pushFinishMs);
  // Kept when no reply comes. Otherwise the device's own value is returned, 0 meaning success, so
  // callers may see codes that are not among the kFile constants.
  int result = -1;
  if (received >= 0) {
    result = static_cast<std::int32_t>(value);
    if (result != 0) USBCOM_TRACE(4, f.c_str(), "push finish failed, retval:%d\n", result);
  }
  channel_->MSG_Unlock();
  return result;
}

int Rc8IfLinux::PushFrom(int type, const std::string* name, const std::function<int(std::uint8_t*, int)>& next,
                         std::uint64_t total, const FileProgress& progress) {
  const std::string f = fn("FilePush");
  // Type 0 goes in 64512-byte blocks, every other type in 4096-byte ones.
  const int kind = type == 0 ? 1 : 0;
  int handle = 0;
  if (!FilePushPrepare(type, kind, name, handle)) return kFileFailed;
  USBCOM_TRACE(6, f.c_str(), "push prepare, fd:%d, file type:%d\n", handle, type);
  std::uint32_t crc = 0;
  const int written = FilePushWrite(handle, next, total, kind, progress, crc);
  // Finishes the handle after a failed write as well, with the broken-off flag and a CRC of 0,
  // since the running CRC would cover only part of the file.
  const int finished = FilePushFinish(handle, written == 0 ? crc : 0, written != 0);
  // A write error outranks the result of the finish; after a complete write the device's answer
  // decides.
  return written != 0 ? written : finished;
}

int Rc8IfLinux::FilePush(int type, const std::string& data, const std::string& name, FileProgress progress) {
  // Empty data is refused here, unlike an empty host file, which is sent as one empty block.
  if (data.empty()) {
    USBCOM_TRACE(4, fn("FilePush").c_str(), "send data empty");
    return kFileNoName;
  }
  std::size_t offset = 0;
  int blocks = 0;
  auto next = [&](std::uint8_t* out, int capacity) {
    if (++blocks > kMaxPushBlocksFromMemory) return -1;
    // The last block takes what is left: 4097 bytes at capacity 4096 give 4096, then 1.
    const std::size_t n = std::min(static_cast<std::size_t>(capacity), data.size() - offset);
    std::memcpy(out, data.data() + offset, n);
    offset += n;
    return static_cast<int>(n);
  };
  return PushFrom(type, &name, next, data.size(), progress);
}

int Rc8IfLinux::FilePush(int type, const char* hostPath, FileProgress progress) {
  const std::string f = fn("FilePush");
  if (hostPath == nullptr || *hostPath == '\0') {
    USBCOM_TRACE(6, f.c_str(), "file is null");
    return kFileNoName;
  }
  // Opened before anything is sent, so a missing file leaves no transfer open on the device.
  OSFile file;
  // The size is fixed here as the push's total; a file that ends earlier when read makes
  // FilePushWrite fail.
  const long long size = file.Open(hostPath, "rb") ? file.Size() : -1;
  if (size < 0) {
    USBCOM_TRACE(3, f.c_str(), "host file:%s open faild!\n", hostPath);
    return kFileNoMemory;
  }
  auto next = [&](std::uint8_t* out, int capacity) {
    return static_cast<int>(file.Read(out, static_cast<std::size_t>(capacity)));
  };
  return PushFrom(type, nullptr, next, static_cast<std::uint64_t>(size), progress);
}

int Rc8IfLinux::FilePush(int type, const std::u16string& hostPath, FileProgress progress) {
  // Held in a local because FilePush works on the bare pointer until the transfer ends.
  const std::string path = wideToUtf8(hostPath);
  return FilePush(type, path.c_str(), progress);
}

}  // namespace NS_USBCOM
