// Pooled allocator: one process allocation per block, [VmemBlock header][user area, capacity],
// kept on one of 16 size-class free lists while handed back and on the in-use list while out.
#include <sanitizer/asan_interface.h>  // its macros do nothing without the address sanitizer
#include <stdlib.h>
#include <string.h>

#include "gadget/glog.h"
#include "gadget/gmem.h"
#include "gadget/gprim.h"

namespace {

struct VmemBlock {
  uint32_t tag;
  uint32_t count;
  VmemBlock* next;
  VmemBlock* prev;
  uint32_t capacity;
  uint32_t handedBack;  // under the pool's lock: 1 while the pool holds it, 0 while it is out
};

constexpr size_t kHeader = (sizeof(VmemBlock) + 15) / 16 * 16;
constexpr int kClassCount = 16;
constexpr uint32_t kClasses[kClassCount] = {64,   128,  192,  256,  320,  384,  448,  512,
                                            1024, 1536, 2048, 2560, 3072, 3856, 4096, 8192};
constexpr size_t kSpan = 8192;

struct List {
  VmemBlock* head = nullptr;
  VmemBlock* tail = nullptr;
};

}  // namespace

struct gbase_vmem {
  List free[kClassCount];
  List inUse;
  spin_t* lock;
  size_t nominal;
  size_t held;
  size_t takes;
};

namespace {

int classOf(size_t size) {
  if (size % kSpan == 0) return kClassCount - 1;
  const size_t rest = size % kSpan;
  int index = 0;
  while (kClasses[index] < rest) ++index;
  return index;
}

size_t capacityFor(size_t size) { return size / kSpan * kSpan + kClasses[classOf(size)]; }

VmemBlock* blockOf(const void* user) {
  return reinterpret_cast<VmemBlock*>(const_cast<unsigned char*>(static_cast<const unsigned char*>(user)) - kHeader);
}

void* userOf(VmemBlock* block) { return reinterpret_cast<unsigned char*>(block) + kHeader; }

// Under the address sanitizer the user area of a block the pool holds (handed back, or never
// handed out again) is poisoned, so a late use of it is reported as it would be after free().
void poisonUser(VmemBlock* block) { ASAN_POISON_MEMORY_REGION(userOf(block), block->capacity); }

void unpoisonUser(VmemBlock* block) { ASAN_UNPOISON_MEMORY_REGION(userOf(block), block->capacity); }

void unlink(List& list, VmemBlock* block) {
  if (block->prev) block->prev->next = block->next;
  else list.head = block->next;
  if (block->next) block->next->prev = block->prev;
  else list.tail = block->prev;
  block->next = static_cast<VmemBlock*>(GBASE_UNLINKED_NEXT);
  block->prev = static_cast<VmemBlock*>(GBASE_UNLINKED_PREV);
}

void insertBefore(List& list, VmemBlock* before, VmemBlock* block) {
  block->next = before;
  block->prev = before ? before->prev : list.tail;
  if (block->prev) block->prev->next = block;
  else list.head = block;
  if (before) before->prev = block;
  else list.tail = block;
}

// Keeps a free list sorted by capacity, smallest first.
void insertSorted(List& list, VmemBlock* block) {
  VmemBlock* before = list.head;
  while (before && before->capacity < block->capacity) before = before->next;
  insertBefore(list, before, block);
}

void freeAll(List& list, size_t& held) {
  VmemBlock* block = list.head;
  while (block) {
    VmemBlock* next = block->next;
    held -= block->capacity;
    unpoisonUser(block);
    ::free(block);
    block = next;
  }
  list = List{};
}

void logInvalid(const vmem_t* pool, size_t size) {
  glog_write(GLOG_MEM, GLOG_ERROR, "err:invalid vmc=%ld,size=%d\n", reinterpret_cast<long>(pool),
             static_cast<int>(size));
}

}  // namespace

extern "C" {

int vmem_init(vmem_t** out, size_t nominal) {
  if (!out || nominal == 0) return GBASE_EINVAL;
  auto* pool = static_cast<vmem_t*>(heap_callocx(1, sizeof(vmem_t), "vmem_init", __LINE__));
  if (!pool) return GBASE_ENOMEM;
  if (spin_create(&pool->lock) != GBASE_OK) {
    heap_freex(pool, "vmem_init", __LINE__);
    return GBASE_ENOMEM;
  }
  pool->nominal = nominal;
  *out = pool;
  return GBASE_OK;
}

void vmem_exit(vmem_t* pool) {
  if (!pool) return;
  spin_lock(pool->lock);
  for (List& list : pool->free) freeAll(list, pool->held);
  freeAll(pool->inUse, pool->held);
  spin_unlock(pool->lock);
  spin_destroy(pool->lock);
  heap_freex(pool, "vmem_exit", __LINE__);
}

void* vmem_get(vmem_t* pool, size_t size) {
  if (!pool || size == 0 || size > VMEM_MAX_SIZE) {
    logInvalid(pool, size);
    return nullptr;
  }
  const size_t needed = capacityFor(size);
  List& list = pool->free[classOf(size)];

  spin_lock(pool->lock);
  VmemBlock* block = list.head;
  while (block && block->capacity < size) block = block->next;
  if (!block) block = list.tail;  // the largest, enlarged below
  if (block) unlink(list, block);
  // The steady case, a returned block that fits, goes back out under this one hold of the lock.
  const bool fits = block && block->capacity >= size && block->tag == GBASE_TAG_VMEM;
  if (fits) {
    block->count++;
    pool->takes++;
    block->handedBack = 0;
    insertBefore(pool->inUse, pool->inUse.head, block);
  }
  spin_unlock(pool->lock);
  if (block) unpoisonUser(block);
  if (fits) return userOf(block);

  if (!block) {
    block = static_cast<VmemBlock*>(::malloc(needed + kHeader));
    if (!block) {
      glog_write(GLOG_MEM, GLOG_ERROR, "err:malloc failed size=%d\n", static_cast<int>(needed + kHeader));
      logInvalid(pool, size);
      return nullptr;
    }
    block->tag = GBASE_TAG_VMEM;
    block->count = 0;
    block->capacity = static_cast<uint32_t>(needed);
    spin_lock(pool->lock);
    pool->held += needed;
    spin_unlock(pool->lock);
  } else if (block->capacity < size) {
    auto* larger = static_cast<VmemBlock*>(::realloc(block, needed + kHeader));
    if (!larger) {
      glog_write(GLOG_MEM, GLOG_ERROR, "err:realloc failed size=%d\n", static_cast<int>(needed + kHeader));
      logInvalid(pool, size);
      // The old block is still valid: keep it in the pool rather than lose it.
      poisonUser(block);
      spin_lock(pool->lock);
      insertSorted(list, block);
      spin_unlock(pool->lock);
      return nullptr;
    }
    block = larger;
    spin_lock(pool->lock);
    pool->held += needed - block->capacity;
    spin_unlock(pool->lock);
    block->tag = GBASE_TAG_VMEM;
    block->capacity = static_cast<uint32_t>(needed);
  }
  if (block->tag != GBASE_TAG_VMEM) glog_write(GLOG_MEM, GLOG_ERROR, "Bug:invalid vm hdr\n");
  if (block->capacity < size) {
    glog_write(GLOG_MEM, GLOG_ERROR, "BUG:size invalid(%d,%d)\n", static_cast<int>(size),
               static_cast<int>(block->capacity));
  }

  spin_lock(pool->lock);
  block->count++;
  pool->takes++;
  block->handedBack = 0;
  insertBefore(pool->inUse, pool->inUse.head, block);
  spin_unlock(pool->lock);
  return userOf(block);
}

int vmem_put(vmem_t* pool, void* user) {
  if (!pool || !user) return GBASE_OK;
  VmemBlock* block = blockOf(user);
  if (block->tag != GBASE_TAG_VMEM) {
    glog_write(GLOG_MEM, GLOG_ERROR, "Bug:invalid vm hdr\n");
    return GBASE_OK;
  }
  spin_lock(pool->lock);
  if (block->handedBack) {
    // Its links are a free list's now: unlinking it from the in-use list would break both.
    spin_unlock(pool->lock);
    glog_write(GLOG_MEM, GLOG_ERROR, "Bug:vm block put twice(%p,tag=0x%x)\n", user, block->tag);
    return GBASE_EFAULT;
  }
  block->handedBack = 1;
  // Poisoned before it is listed: from then on another thread may take it and unpoison it.
  poisonUser(block);
  block->count++;
  unlink(pool->inUse, block);
  insertSorted(pool->free[classOf(block->capacity)], block);
  spin_unlock(pool->lock);
  return GBASE_OK;
}

void vmem_detach(vmem_t* pool, void* user) {
  if (!pool || !user) return;
  VmemBlock* block = blockOf(user);
  if (block->tag != GBASE_TAG_VMEM) {
    glog_write(GLOG_MEM, GLOG_ERROR, "Bug:invalid vm hdr\n");
    return;
  }
  spin_lock(pool->lock);
  unlink(pool->inUse, block);
  pool->held -= block->capacity;
  spin_unlock(pool->lock);
}

void vmem_free_detached(void* user) {
  if (!user) return;
  VmemBlock* block = blockOf(user);
  if (block->tag != GBASE_TAG_VMEM) {
    glog_write(GLOG_MEM, GLOG_ERROR, "Bug:invalid vm hdr\n");
    return;
  }
  block->tag = 0;
  ::free(block);
}

size_t vmem_capacity(const void* user) { return user ? blockOf(user)->capacity : 0; }

}  // extern "C"
