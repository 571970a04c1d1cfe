// The frame writer: splits a message over link buffers (one per frame, each the size of a HID
// report), finishes their check fields and writes them back to back; and the checks a receiver
// applies to frames that carry check fields. Frame layout: usbhdr.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "gadget/gbase.h"
#include "gadget/usbhdr.h"

extern "C" {

// Writes `length` bytes (one whole report); returns the bytes written or a negative code.
typedef int (*usbio_write_fn)(void* context, const uint8_t* data, int length);

// One frame of a chain: `data` holds `length` (the link size) bytes, filled with pseudo-random
// bytes when allocated.
typedef struct usbio_buf {
  struct usbio_buf* next;
  uint8_t* data;
  int length;
} usbio_buf;

typedef struct gbase_usbio usbio_t;

// A writer for one slot, with its own buffer pool. `link_size` must exceed the 24-byte header and
// fit a 16-bit chunk. 0; GBASE_EINVAL for a null out or write function or a bad link size;
// GBASE_ENOMEM when the record cannot be allocated; GBASE_EFAULT when its mutex or pool cannot.
int usbio_init(usbio_t** out, int link_size, void* context, usbio_write_fn write);
// Frees the pool with every buffer, chains not yet freed included. Null is ignored.
void usbio_exit(usbio_t* writer);

// A chain of enough frames for `payload` bytes with headers of `header_size` (16 or 24): each
// frame carries link size - header size payload bytes, a payload of 0 takes one frame. Null for a
// bad argument or when the pool fails (buffers already taken are returned).
usbio_buf* usbio_alloc(usbio_t* writer, int payload, int header_size);
// Returns every buffer of the chain to the writer's pool. Null is ignored.
void usbio_free(usbio_t* writer, usbio_buf* chain);

// Writes `header` (type, sid, flags, handle as given; total = size; check fields 0) and the next
// chunk of `payload` into each frame of the chain, in chain order (an empty payload still gets
// its header in the first frame). 0; GBASE_EINVAL when the chain is too short for `size`.
int usbio_fill(usbio_buf* chain, const usbhdr* header, const void* payload, size_t size);

// Under the writer's mutex, for each frame until a null one or one of length 0: with
// USBHDR_FLAG_CHECKS computes the payload CRC, takes the next process-wide sequence number and
// sums the header, then writes the whole frame. Frames of one chain are never interleaved with
// another chain's. Returns the total bytes written; GBASE_EIO for a null writer or a failed write
// (frames already written stay written).
int usbio_xmit(usbio_t* writer, usbio_buf* chain);
// The same with a sequence counter of its own and no CRC (the crc field is sent as filled).
int usbio_xmit2(usbio_t* writer, usbio_buf* chain);

// For tests: the next frames of both counters carry sequence 0 again, as in a fresh process.
void usbio_reset_sequences(void);

// Receive checks for a frame with USBHDR_FLAG_CHECKS, `received` bytes long. Each logs its
// mismatch (module WRK, level 3) and returns 1, 0 when the frame passes, GBASE_EINVAL when
// `received` is shorter than a 24-byte header. They only report: the frame is processed anyway.
int usbio_check_header(const uint8_t* frame, size_t received);
// A chunk reaching past `received` counts as a mismatch; only received bytes are read.
int usbio_check_payload(const uint8_t* frame, size_t received);
// `expected` is the per-device expected sequence, 0 meaning none yet: a received 0 makes it 1
// without comparing; any other value is compared when `expected` is not 0, and `expected` becomes
// the received value + 1. Returns 1 for a gap (the caller breaks a SOCKDATA frame's socket).
int usbio_check_sequence(uint16_t* expected, const uint8_t* frame, size_t received);

}  // extern "C"
