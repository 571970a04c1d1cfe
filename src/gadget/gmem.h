// The device link library's allocators, both reporting to the library logger (module MEM,
// level 3).
//
// Debug heap (heap_*): each block carries the caller's tag text and line and a guard word on
// either side of the user area; every live block sits in one list, so double frees, overruns and
// leaks are reported. User areas are aligned to 16 bytes and their size is rounded up to a
// multiple of 4.
//
// Pooled allocator (vmem_*): blocks handed back are kept in 16 size classes and handed out again;
// nothing returns to the process allocator before vmem_exit. A block's capacity is the request
// rounded down to a multiple of 8192 plus the smallest class that holds the rest (a non-zero
// multiple of 8192 takes the 8192 class on top): 1064 -> 1536, 9000 -> 9216, 8192 -> 16384.
// User areas are aligned to 16 bytes. In a build with the address sanitizer the user area of every
// block the pool holds (handed back, not yet handed out again) is poisoned: a use of a block after
// its vmem_put is reported ("use-after-poison") as a use after free() would be. A block handed out
// again is the next owner's, so a stale pointer to it is then no longer caught.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "gadget/gbase.h"

extern "C" {

// `tag` is kept by pointer: pass a string literal (the library passes its function names).
void* heap_mallocx(size_t size, const char* tag, int line);  // null for size 0 or no memory
void* heap_callocx(size_t count, size_t size, const char* tag, int line);  // zero-filled; null on overflow
// Not for use: copies min(old, new) bytes into a new block and frees the old one even when the
// new allocation failed (then null).
void* heap_reallocx(void* block, size_t size, const char* tag, int line);
char* heap_strdupx(const char* text, const char* tag, int line);  // null for a null text
// Frees a live block with intact guards. A block not in the list (double free) is only logged;
// a block with a damaged guard is logged and stays allocated. Null is ignored.
void heap_freex(void* block, const char* tag, int line);
// Logs every live block and the total of the good ones.
void heap_show(void);

typedef struct gbase_vmem vmem_t;

// `nominal` is recorded, never used to refuse a request. 0; GBASE_EINVAL for a null out or a zero
// size; GBASE_ENOMEM.
int vmem_init(vmem_t** out, size_t nominal);
// Frees every block, those still held by callers included, and the pool. Null is ignored.
void vmem_exit(vmem_t* pool);
// A block of capacity at least `size`, reusing a returned one of the same class where it can
// (enlarging it when it is too small). Null for a null pool, a zero size, a size above
// VMEM_MAX_SIZE, or no memory.
void* vmem_get(vmem_t* pool, size_t size);
// Hands a block back to its pool; 0. Null pool or block is ignored; a pointer without the block
// tag is logged and ignored. A block the pool already holds (handed back twice, in any build) is
// refused with GBASE_EFAULT and logged with its address and tag, and the pool stays as it was.
int vmem_put(vmem_t* pool, void* block);
// The capacity of a block from vmem_get.
size_t vmem_capacity(const void* block);
// Takes a block that is out (from vmem_get, not handed back) out of its pool for good, for a
// record that must outlive the pool: vmem_exit no longer frees it; free it with
// vmem_free_detached, never with vmem_put. Null pool or block is ignored.
void vmem_detach(vmem_t* pool, void* block);
void vmem_free_detached(void* block);

#define VMEM_MAX_SIZE ((size_t)0x7FFFE000)

}  // extern "C"
