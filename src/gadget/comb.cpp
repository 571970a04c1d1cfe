/*
 * Joins chunked frames into complete messages through one doubly linked list of partly filled
 * blocks drawn from a pool. A frame passes the size checks in comb_process, then either becomes a
 * finished message at once or is matched by its key to a list entry, which is enlarged if needed,
 * filled, and unlinked when complete. The list and its byte count change together in append and
 * unlink, except where a grown block is put back by hand. No lock is taken here, so callers must
 * serialise calls on one reassembler.
 */
#include "gadget/comb.h"

#include <string.h>

#include "gadget/glog.h"
#include "gadget/usbhdr.h"

struct gbase_comb {
  vmem_t* pool;
  comb_msg* head;
  comb_msg* tail;
  size_t pending;  // sum of `room` over the unfinished messages
};

namespace {

// Rounded up to a multiple of 16 so the data behind the struct starts at an aligned offset: 72
// would become 80, and 80 stays 80.
constexpr size_t kMsgHeader = (sizeof(comb_msg) + 15) / 16 * 16;

void append(comb_t* comb, comb_msg* message) {
  message->next = nullptr;
  message->prev = comb->tail;
  if (comb->tail) comb->tail->next = message;
  else comb->head = message;
  comb->tail = message;
  // unlink subtracts the same field, so `room` must not change while the message is listed, or the
  // count drifts.
  comb->pending += message->room;
}

void unlink(comb_t* comb, comb_msg* message) {
  if (message->prev) message->prev->next = message->next;
  else comb->head = message->next;
  if (message->next) message->next->prev = message->prev;
  else comb->tail = message->prev;
  message->next = static_cast<comb_msg*>(GBASE_UNLINKED_NEXT);
  message->prev = static_cast<comb_msg*>(GBASE_UNLINKED_PREV);
  comb->pending -= message->room;
}

// A message block with `room` data bytes holding the frame's header and chunk; null when the pool
// is exhausted.
comb_msg* startMessage(comb_t* comb, const uint8_t* frame, const usbhdr& header, size_t headerSize,
                       size_t room) {
  auto* message = static_cast<comb_msg*>(vmem_get(comb->pool, kMsgHeader + room));
  if (!message) return nullptr;
  message->next = message->prev = nullptr;
  message->data = reinterpret_cast<uint8_t*>(message) + kMsgHeader;
  // The length comes from the announced total and may exceed `room`; the block then has to grow
  // before later chunks fit.
  message->data_length = headerSize + header.total;
  message->payload = nullptr;
  message->payload_length = 0;
  message->sid = header.sid;
  message->type = header.type;
  message->header_size = headerSize;
  message->room = room;
  ::memcpy(message->data, frame, headerSize + header.chunk);
  message->fill = headerSize + header.chunk;
  return message;
}

comb_msg* finish(comb_msg* message) {
  // The chunk field holds only 16 bits: a total of 70000 (0x11170) is stored as 0x1170, low byte
  // first. The full size is in payload_length.
  const auto total = static_cast<uint16_t>(message->data_length - message->header_size);
  message->data[USBHDR_OFF_CHUNK] = static_cast<uint8_t>(total);
  message->data[USBHDR_OFF_CHUNK + 1] = static_cast<uint8_t>(total >> 8);
  message->payload = message->data + message->header_size;
  message->payload_length = message->data_length - message->header_size;
  return message;
}

void logDropped(const comb_t* comb, const usbhdr& header, size_t wanted) {
  glog_write(GLOG_MEM, GLOG_ERROR, "comb over limit(%zu+%zu>%zu),id(%d,%d),tota=%u dropped\n", comb->pending,
             wanted, COMB_PENDING_MAX, header.sid, header.type, header.total);
}

// Gives `message` (not in the list) room for at least `needed` data bytes; the message that
// holds the data afterwards, or null when it had to be dropped.
comb_msg* grow(comb_t* comb, comb_msg* message, size_t needed, const usbhdr& header) {
  size_t room = message->room * 2;
  if (room < needed) room = needed;
  // The caller has already ruled out an overrun, so this cap never falls below `needed`. With
  // data_length 200016, a room of 65552 grows to 131104 and then to 200016, not 262208.
  if (room > message->data_length) room = message->data_length;
  if (comb->pending + room > COMB_PENDING_MAX) {
    logDropped(comb, header, room);
    vmem_put(comb->pool, message);
    return nullptr;
  }
  auto* larger = static_cast<comb_msg*>(vmem_get(comb->pool, kMsgHeader + room));
  if (!larger) {
    vmem_put(comb->pool, message);
    return nullptr;
  }
  ::memcpy(larger, message, sizeof(comb_msg));
  larger->data = reinterpret_cast<uint8_t*>(larger) + kMsgHeader;
  larger->room = room;
  ::memcpy(larger->data, message->data, message->fill);
  vmem_put(comb->pool, message);
  return larger;
}

}  // namespace

extern "C" {

int comb_create(comb_t** out, vmem_t* pool) {
  if (!out || !pool) return GBASE_EINVAL;
  // Only `pool` is set below; the empty list and the zero count rely on zeroed memory.
  auto* comb = static_cast<comb_t*>(heap_callocx(1, sizeof(comb_t), "comb_create", __LINE__));
  if (!comb) return GBASE_ENOMEM;
  comb->pool = pool;
  *out = comb;
  return GBASE_OK;
}

// Messages already handed out are not in the list, so they must be released before this call.
void comb_destroy(comb_t* comb) {
  if (!comb) return;
  comb_flush(comb);
  heap_freex(comb, "comb_destroy", __LINE__);
}

comb_msg* comb_process(comb_t* comb, const uint8_t* frame, size_t received) {
  if (!comb || !frame) return nullptr;
  usbhdr header{};
  if (usbhdr_read(frame, received, &header) != 0) {
    glog_write(GLOG_MEM, GLOG_ERROR, "invalid comb buffer(%d,%d)\n", static_cast<int>(usbhdr_size(
                   received >= USBHDR_SIZE ? frame[USBHDR_OFF_FLAGS] : 0)), static_cast<int>(received));
    return nullptr;
  }
  const size_t headerSize = usbhdr_size(header.flags);
  if (received < headerSize + header.chunk) {
    glog_write(GLOG_MEM, GLOG_ERROR, "invalid comb buffer(%d,%d)\n", static_cast<int>(headerSize + header.chunk),
               static_cast<int>(received));
    return nullptr;
  }
  if (header.total < header.chunk || header.type > USBHDR_MAX_TYPE) {
    glog_write(GLOG_MEM, GLOG_ERROR, "invalid usbhdr buffer(%d,%d,%d)\n", static_cast<int>(header.total),
               header.chunk, header.type);
    return nullptr;
  }

  // A single-frame message, an empty one included, never enters the list and does not count
  // towards the cap.
  if (header.chunk == header.total) {
    comb_msg* whole = startMessage(comb, frame, header, headerSize, headerSize + header.total);
    return whole ? finish(whole) : nullptr;
  }

  // A total no reassembler could ever hold is refused before anything is reserved for it.
  if (header.total > COMB_PENDING_MAX - headerSize) {
    logDropped(comb, header, headerSize + static_cast<size_t>(header.total));
    return nullptr;
  }

  comb_msg* message = comb->head;
  while (message && !(message->sid == header.sid && message->type == header.type)) message = message->next;

  // The limit is the first frame's total: with data_length 116 and fill 66, a chunk of 60 would
  // reach 126, so the old message goes and this frame starts afresh below.
  if (message && message->fill + header.chunk > message->data_length) {
    glog_write(GLOG_MEM, GLOG_ERROR, "invalid offset(%d+%d>%d),id(%d,%d) \n", static_cast<int>(message->fill),
               header.chunk, static_cast<int>(message->data_length), message->sid, header.sid);
    unlink(comb, message);
    vmem_put(comb->pool, message);
    message = nullptr;
  }

  if (!message) {
    size_t reserve = header.total < COMB_INITIAL_RESERVE ? header.total : COMB_INITIAL_RESERVE;
    if (reserve < header.chunk) reserve = header.chunk;
    const size_t room = headerSize + reserve;
    if (comb->pending + room > COMB_PENDING_MAX) {
      logDropped(comb, header, room);
      return nullptr;
    }
    message = startMessage(comb, frame, header, headerSize, room);
    if (message) append(comb, message);
    return nullptr;
  }

  const size_t needed = message->fill + header.chunk;
  if (needed > message->room) {
    // Saved first because unlink overwrites both links. Unlinking also takes the old room out of
    // `pending`, so grow checks the cap against the new room alone.
    comb_msg* before = message->prev;
    unlink(comb, message);
    message = grow(comb, message, needed, header);
    if (!message) return nullptr;
    // Back in its place, so the list keeps arrival order.
    message->prev = before;
    // After the unlink, the predecessor (or the head) already points at the old successor.
    message->next = before ? before->next : comb->head;
    if (message->prev) message->prev->next = message;
    else comb->head = message;
    if (message->next) message->next->prev = message;
    else comb->tail = message;
    comb->pending += message->room;
  }
  ::memcpy(message->data + message->fill, frame + headerSize, header.chunk);
  message->fill = needed;
  if (message->fill < message->data_length) return nullptr;
  // Ownership passes to the caller here, and the message's room stops counting as pending.
  unlink(comb, message);
  return finish(message);
}

void comb_release(comb_t* comb, comb_msg* message) {
  if (comb && message) vmem_put(comb->pool, message);
}

int comb_flush(comb_t* comb) {
  if (!comb) return 0;
  int count = 0;
  while (comb->head) {
    comb_msg* message = comb->head;
    unlink(comb, message);
    vmem_put(comb->pool, message);
    ++count;
  }
  return count;
}

// Counts reserved room, not received bytes: a 16-byte header and a first chunk of 100 out of
// 200000 count as 65552.
size_t comb_pending(const comb_t* comb) { return comb ? comb->pending : 0; }

}  // extern "C"
