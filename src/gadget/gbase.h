// The device link library ("zudoduvud"): what all of its modules share. Result codes, the tags
// that guard every handle record, and device numbering.
//
// The library is a set of plain functions with C linkage, grouped by prefix:
//   glog.h    gbase_log_*          its own logger
//   gprim.h   spin_ mutx_ wait_ tsklet_   locks, waits and task threads
//   gmem.h    heap_ vmem_          debug heap and pooled allocator
//   usbhdr.h                       the frame header on the wire
//   usbio.h   usbio_               the frame writer
//   comb.h    comb_                the reassembler of received frames
// No function raises: failures are negative codes and log lines.
#pragma once

#include <stdint.h>

extern "C" {

// Results: 0 (or a non-negative count) is success; failures carry classic errno meanings.
enum {
  GBASE_OK = 0,
  GBASE_EIO = -5,         // broken channel, failed submit, a write that wrote nothing
  GBASE_ENOMEM = -12,     // a record, request or buffer could not be allocated
  GBASE_EFAULT = -14,     // bad or foreign handle, no answer, refused, send or start-up failed
  GBASE_ENODEV = -19,     // device number above 15, free slot, unknown socket or channel
  GBASE_EINVAL = -22,     // null pointer, empty string, zero size
  GBASE_ETIMEDOUT = -138  // a timed wait ran out
};

// The first 32-bit word of every handle record; operations check it before touching the record.
#define GBASE_TAG_SPIN 0x15926840u
#define GBASE_TAG_MUTX 0xAB892344u
#define GBASE_TAG_WAIT 0x89E5A744u
#define GBASE_TAG_VMEM 0xA9BB124Cu
#define GBASE_TAG_SOCK_FRONT 0xA62E9077u
#define GBASE_TAG_SOCK_BACK 0x85A9314Bu
#define GBASE_TAG_HEAP_FRONT 0x12345678u
#define GBASE_TAG_HEAP_BACK 0xABCDEF01u

// Stamped into the links of an unlinked list entry, so a stale use shows in a dump.
#define GBASE_UNLINKED_NEXT ((void*)(uintptr_t)0x100100)
#define GBASE_UNLINKED_PREV ((void*)(uintptr_t)0x200200)

// Devices are numbered 0..GBASE_MAX_DEVICES-1 (the index of the slot that found them).
#define GBASE_MAX_DEVICES 16

#define GBASE_VERSION_TEXT "1.3.1.58 for zudoduvud"

}  // extern "C"
