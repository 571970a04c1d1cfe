/*
 * Turns a message into a chain of link-sized frames and sends it through a caller-supplied write
 * function, and checks frames on arrival. The order of calls is usbio_alloc, usbio_fill, then
 * usbio_xmit or usbio_xmit2, then usbio_free. Filling leaves the check fields 0; they are stamped
 * during the send, under the writer's mutex, so sequence numbers follow the write order within a
 * chain. The two sequence counters are shared by all writers in the process, while mutex and
 * buffer pool belong to one writer.
 */
#include "gadget/usbio.h"

#include <string.h>
#include <time.h>

#include <atomic>

#include "gadget/glog.h"
#include "gadget/gmem.h"
#include "gadget/gprim.h"

struct gbase_usbio {
  mutx_t* mutex;
  vmem_t* pool;
  int linkSize;
  void* context;
  usbio_write_fn write;
};

namespace {

// Rounded up to a multiple of 16, so the frame bytes start at a 16-byte offset in the pool block:
// a 24-byte struct gives 32.
constexpr size_t kBufHeader = (sizeof(usbio_buf) + 15) / 16 * 16;
constexpr size_t kPoolNominal = 32 * 1024;

std::atomic<uint32_t> g_sequence{0};
std::atomic<uint32_t> g_sequence2{0};

// Filler only has to vary; any cheap generator will do.
uint8_t nextFiller() {
  thread_local uint64_t state = 0;
  if (state == 0) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Xorshift never leaves state 0, so the seed must not be 0. The low bit is set, and XOR with
    // the even address of an aligned variable keeps it.
    state = (static_cast<uint64_t>(now.tv_nsec) << 1 | 1) ^ reinterpret_cast<uintptr_t>(&state);
  }
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return static_cast<uint8_t>(state >> 32);
}

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Stamps the check fields of one frame that carries them.
void finishChecks(uint8_t* data, int length, std::atomic<uint32_t>& counter, bool withCrc) {
  // The chunk is clamped to the buffer, so the CRC cannot read past it. The length must be at
  // least 24 or the room would wrap; usbio_init ensures this by refusing smaller link sizes.
  if (withCrc) {
    size_t chunk = get16(data + USBHDR_OFF_CHUNK);
    const size_t room = static_cast<size_t>(length) - USBHDR_SIZE_CHECKED;
    if (chunk > room) chunk = room;
    put32(data + USBHDR_OFF_CRC, usbhdr_crc32(data + USBHDR_SIZE_CHECKED, chunk));
  }
  // The sum covers bytes 0 to 21, so CRC and sequence must be in place before it is taken. The
  // counter's low 16 bits are sent, so 65535 is followed by 0.
  put16(data + USBHDR_OFF_SEQUENCE, static_cast<uint16_t>(counter.fetch_add(1)));
  put16(data + USBHDR_OFF_HEADER_SUM, usbhdr_header_sum(data));
}

int transmit(usbio_t* writer, usbio_buf* chain, std::atomic<uint32_t>& counter, bool withCrc) {
  if (!writer) return GBASE_EIO;
  int total = 0;
  mutx_lock(writer->mutex);
  for (usbio_buf* buf = chain; buf && buf->length > 0; buf = buf->next) {
    if (get16(buf->data + USBHDR_OFF_FLAGS) & USBHDR_FLAG_CHECKS) {
      finishChecks(buf->data, buf->length, counter, withCrc);
    }
    // A negative result ends the send, while a short count is merely added to the total. The
    // frame's sequence number is already taken by then, so a failed write uses it up.
    const int written = writer->write(writer->context, buf->data, buf->length);
    if (written < 0) {
      mutx_unlock(writer->mutex);
      return GBASE_EIO;
    }
    total += written;
  }
  mutx_unlock(writer->mutex);
  return total;
}

void logCheck(const char* what, const usbhdr& header, uint32_t computed, uint32_t received) {
  glog_write(GLOG_WRK, GLOG_ERROR, "%s mismatch(F=0x%x,0x%x,0x%x),type=%s,sid=%d,tota=%d,s=%d,h=0x%x\n", what,
             header.flags, computed, received, usbhdr_type_name(header.type), header.sid,
             static_cast<int>(header.total), header.chunk, header.handle);
}

bool readChecked(const uint8_t* frame, size_t received, usbhdr& header) {
  return frame && received >= USBHDR_SIZE_CHECKED && usbhdr_read(frame, received, &header) == 0;
}

}  // namespace

extern "C" {

int usbio_init(usbio_t** out, int link_size, void* context, usbio_write_fn write) {
  // The upper limit of 65559 leaves 65535 payload bytes after a 24-byte header, the most the chunk
  // field can hold. A 16-byte header leaves more room, which is why usbio_fill tests the chunk
  // again.
  if (!out || !write || link_size <= USBHDR_SIZE_CHECKED || link_size > 0xFFFF + USBHDR_SIZE_CHECKED) {
    return GBASE_EINVAL;
  }
  auto* writer = static_cast<usbio_t*>(heap_callocx(1, sizeof(usbio_t), "usbio_init", __LINE__));
  if (!writer) return GBASE_ENOMEM;
  if (mutx_create(&writer->mutex) != GBASE_OK) {
    heap_freex(writer, "usbio_init", __LINE__);
    return GBASE_EFAULT;
  }
  if (vmem_init(&writer->pool, kPoolNominal) != GBASE_OK) {
    mutx_destroy(writer->mutex);
    heap_freex(writer, "usbio_init", __LINE__);
    return GBASE_EFAULT;
  }
  writer->linkSize = link_size;
  writer->context = context;
  writer->write = write;
  *out = writer;
  return GBASE_OK;
}

void usbio_exit(usbio_t* writer) {
  if (!writer) return;
  vmem_exit(writer->pool);
  mutx_destroy(writer->mutex);
  heap_freex(writer, "usbio_exit", __LINE__);
}

usbio_buf* usbio_alloc(usbio_t* writer, int payload, int header_size) {
  if (!writer || payload < 0 || (header_size != USBHDR_SIZE && header_size != USBHDR_SIZE_CHECKED)) {
    return nullptr;
  }
  usbio_buf* chain = nullptr;
  // Wider than int, so that adding the header size to a payload near INT_MAX cannot overflow.
  long long remaining = payload;
  for (;;) {
    auto* buf = static_cast<usbio_buf*>(vmem_get(writer->pool, kBufHeader + writer->linkSize));
    if (!buf) {
      usbio_free(writer, chain);
      return nullptr;
    }
    buf->data = reinterpret_cast<uint8_t*>(buf) + kBufHeader;
    buf->length = writer->linkSize;
    // The whole buffer gets filler now; usbio_fill overwrites just header and chunk, so the tail
    // of a short frame goes out as filler.
    for (int i = 0; i < buf->length; ++i) buf->data[i] = nextFiller();
    buf->next = chain;
    chain = buf;
    // With link size 1024 and a 24-byte header, each frame takes 1000 bytes: a payload of 2500
    // goes 2500, 1500, 500 and stops at three frames, and exactly 1000 fits in one.
    if (remaining + header_size <= writer->linkSize) return chain;
    remaining = remaining + header_size - writer->linkSize;
  }
}

void usbio_free(usbio_t* writer, usbio_buf* chain) {
  if (!writer) return;
  while (chain) {
    // The link is read first, because once the block is back in the pool another thread may take
    // it.
    usbio_buf* next = chain->next;
    vmem_put(writer->pool, chain);
    chain = next;
  }
}

int usbio_fill(usbio_buf* chain, const usbhdr* header, const void* payload, size_t size) {
  if (!chain || !header || (size > 0 && !payload) || size > UINT32_MAX) return GBASE_EINVAL;
  // The header size comes from the flags, so it must match the one given to usbio_alloc. With
  // 1024-byte links, 2008 bytes take two frames with 16-byte headers but three with 24-byte ones,
  // and the missing third fails the loop after two frames were written.
  const size_t headerSize = usbhdr_size(header->flags);
  const auto* source = static_cast<const uint8_t*>(payload);
  size_t remaining = size;
  usbio_buf* buf = chain;
  do {
    if (!buf || static_cast<size_t>(buf->length) <= headerSize) return GBASE_EINVAL;
    const size_t room = static_cast<size_t>(buf->length) - headerSize;
    const size_t chunk = remaining < room ? remaining : room;
    if (chunk > 0xFFFF) return GBASE_EINVAL;
    usbhdr frame = *header;
    // Each frame repeats the size of the whole message, while chunk is its own share: 2500 bytes
    // in three checked 1024-byte frames give total 2500 and chunks 1000, 1000, 500.
    frame.total = static_cast<uint32_t>(size);
    frame.chunk = static_cast<uint16_t>(chunk);
    frame.crc = 0;
    frame.sequence = 0;
    frame.header_sum = 0;
    usbhdr_write(buf->data, &frame);
    if (chunk > 0) ::memcpy(buf->data + headerSize, source, chunk);
    source += chunk;
    remaining -= chunk;
    buf = buf->next;
  } while (remaining > 0);
  return GBASE_OK;
}

int usbio_xmit(usbio_t* writer, usbio_buf* chain) { return transmit(writer, chain, g_sequence, true); }

int usbio_xmit2(usbio_t* writer, usbio_buf* chain) { return transmit(writer, chain, g_sequence2, false); }

// The counters are reset one after the other without a writer's mutex, so a send running meanwhile
// may number its frames from either side of the reset.
void usbio_reset_sequences(void) {
  g_sequence.store(0);
  g_sequence2.store(0);
}

int usbio_check_header(const uint8_t* frame, size_t received) {
  usbhdr header{};
  if (!readChecked(frame, received, header)) return GBASE_EINVAL;
  const uint16_t computed = usbhdr_header_sum(frame);
  if (computed == header.header_sum) return 0;
  logCheck("hdrchk", header, computed, header.header_sum);
  return 1;
}

int usbio_check_payload(const uint8_t* frame, size_t received) {
  usbhdr header{};
  if (!readChecked(frame, received, header)) return GBASE_EINVAL;
  const size_t available = received - USBHDR_SIZE_CHECKED;
  // A chunk of 1000 in a 524-byte frame has 500 bytes available. The CRC then covers those 500 for
  // the log line, and the frame counts as a mismatch whatever the CRC says.
  const bool complete = header.chunk <= available;
  const uint32_t computed =
      usbhdr_crc32(frame + USBHDR_SIZE_CHECKED, complete ? header.chunk : available);
  if (complete && computed == header.crc) return 0;
  logCheck("datchk", header, computed, header.crc);
  return 1;
}

int usbio_check_sequence(uint16_t* expected, const uint8_t* frame, size_t received) {
  usbhdr header{};
  if (!expected || !readChecked(frame, received, header)) return GBASE_EINVAL;
  // Sequence 0 marks a restarted or wrapped counter, so it is accepted whatever was expected.
  if (header.sequence == 0) {
    *expected = 1;
    return 0;
  }
  // Expecting 5 and receiving 7 is a gap, and 8 is expected next, so one loss is reported once.
  // After 65535 the expectation wraps to 0, and the following frame is not compared.
  const bool gap = *expected != 0 && header.sequence != *expected;
  if (gap) {
    glog_write(GLOG_WRK, GLOG_ERROR, "seq mismatch(F=0x%x,%d,%d),type=%s,sid=%d,tota=%d,s=%d,h=0x%x\n",
               header.flags, header.sequence, *expected, usbhdr_type_name(header.type), header.sid,
               static_cast<int>(header.total), header.chunk, header.handle);
  }
  *expected = static_cast<uint16_t>(header.sequence + 1);
  return gap ? 1 : 0;
}

}  // extern "C"
