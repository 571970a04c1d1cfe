// The reassembler: joins received frames (usbhdr.h) into whole messages, keyed by (sid, type).
// Frames come from the device and are not trusted: every size is checked against the bytes
// received, a message's memory grows as its chunks arrive rather than by what its first frame
// announces, and the bytes held for unfinished messages are capped.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "gadget/gbase.h"
#include "gadget/gmem.h"

extern "C" {

// Cap on the bytes one reassembler holds for unfinished messages; a message that would need more
// (or announces a larger total) is dropped with a log line.
#define COMB_PENDING_MAX ((size_t)64 * 1024 * 1024)
// Bytes reserved for an unfinished message's payload before more of it has arrived.
#define COMB_INITIAL_RESERVE ((size_t)64 * 1024)

// A whole message: `data` is a copy of its first frame's header (`header_size` bytes, its chunk
// field set to the low 16 bits of the total) followed by the payload.
typedef struct comb_msg {
  struct comb_msg* next;
  struct comb_msg* prev;
  uint8_t* data;
  size_t data_length;     // header_size + total
  uint8_t* payload;       // data + header_size
  size_t payload_length;  // total
  uint16_t sid;
  uint8_t type;
  size_t fill;            // bytes of data filled so far
  size_t header_size;     // 16 or 24
  size_t room;            // bytes of data the block can hold
} comb_msg;

typedef struct gbase_comb comb_t;

// A reassembler drawing its messages from `pool` (which must outlive it). 0; GBASE_EINVAL for a
// null out or pool; GBASE_ENOMEM.
int comb_create(comb_t** out, vmem_t* pool);
// Discards unfinished messages and frees the reassembler. Null is ignored.
void comb_destroy(comb_t* comb);

// Takes one received frame of `received` bytes (filler included). Returns the message it
// completes, to be handed back with comb_release, or null: the frame was stored as part of an
// unfinished message, or it was dropped (too short for its header and chunk, total below chunk,
// type above 100, over the cap: logged; pool exhausted: not logged). A chunk that would overrun
// its message discards that message and starts a new one with itself.
comb_msg* comb_process(comb_t* comb, const uint8_t* frame, size_t received);
// Hands a message back to the pool. Null is ignored.
void comb_release(comb_t* comb, comb_msg* message);
// Discards every unfinished message (a device was taken down); returns how many.
int comb_flush(comb_t* comb);
// Bytes held for unfinished messages.
size_t comb_pending(const comb_t* comb);

}  // extern "C"
