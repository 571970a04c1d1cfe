// Debug heap: one process allocation per block, laid out as
//   [HeapBlock fields ... front guard][user area, size bytes][back guard]
// with the header padded so that the user area is 16-byte aligned.
#include <stdlib.h>
#include <string.h>

#include <cstddef>
#include <mutex>

#include "gadget/glog.h"
#include "gadget/gmem.h"
#include "gadget/gprim.h"

namespace {

// Node of a circular doubly linked list, placed at the start of each allocation. The tag pointer
// is stored without copying the text, so the string passed in must outlive the block.
struct HeapBlock {
  HeapBlock* next;
  HeapBlock* prev;
  uint32_t size;
  uint32_t sizeCheck;  // ~size: a size overwritten by an underrun is not trusted to find the back guard
  const char* tag;
  int32_t line;
};

// Rounds the fields plus the four-byte front guard up to a multiple of 16. With 8-byte pointers
// the struct takes 40 bytes: 40 + 4 + 15 = 59, 59 / 16 = 3, so the header is 48 bytes and the
// guard fills bytes 44 to 47.
constexpr size_t kHeader = (sizeof(HeapBlock) + sizeof(uint32_t) + 15) / 16 * 16;
static_assert(alignof(std::max_align_t) >= 16, "malloc must return 16-byte aligned memory");

// Sentinel linked to itself, so linking and unlinking need no case for an empty list. It has no
// user area or guards, so loops must stop on reaching it.
HeapBlock g_head = {&g_head, &g_head, 0, 0, nullptr, 0};
mutx_t* g_mutex = nullptr;
std::once_flag g_mutexOnce;

unsigned char* userOf(HeapBlock* block) { return reinterpret_cast<unsigned char*>(block) + kHeader; }

// The guard sits directly below the user area, where an underrun hits it first. memcpy avoids
// reading it through a cast pointer.
uint32_t frontGuard(HeapBlock* block) {
  uint32_t value;
  ::memcpy(&value, userOf(block) - sizeof(value), sizeof(value));
  return value;
}

void setFrontGuard(HeapBlock* block, uint32_t value) {
  ::memcpy(userOf(block) - sizeof(value), &value, sizeof(value));
}

bool sizeTrusted(HeapBlock* block) { return block->sizeCheck == ~block->size; }

// Returns 0 without touching memory when the size fails its check, since the guard's position
// depends on that size.
uint32_t backGuard(HeapBlock* block) {
  uint32_t value = 0;
  if (sizeTrusted(block)) ::memcpy(&value, userOf(block) + block->size, sizeof(value));
  return value;
}

void setBackGuard(HeapBlock* block, uint32_t value) {
  ::memcpy(userOf(block) + block->size, &value, sizeof(value));
}

const char* text(const char* preferred, const char* fallback) {
  if (preferred) return preferred;
  return fallback ? fallback : "";
}

// Logs one block; true when both guards are intact.
bool reportBlock(HeapBlock* block, const char* tag, int line) {
  const unsigned long address = reinterpret_cast<unsigned long>(userOf(block));
  const uint32_t front = frontGuard(block);
  const uint32_t back = backGuard(block);
  const bool frontOk = front == GBASE_TAG_HEAP_FRONT;
  const bool backOk = sizeTrusted(block) && back == GBASE_TAG_HEAP_BACK;
  if (frontOk && backOk) {
    glog_write(GLOG_MEM, GLOG_ERROR, "Good INFO(0x%08lx,%8u),AT(%s,%d)\n", address, block->size,
               text(block->tag, nullptr), block->line);
    return true;
  }
  glog_write(GLOG_MEM, GLOG_ERROR, "detect memory leak/invalid!\n");
  // With both guards bad the stored size and tag are not printed; otherwise the message names the
  // damaged side.
  if (!frontOk && !backOk) {
    glog_write(GLOG_MEM, GLOG_ERROR, "Bad  INFO(0x%08lx,size unknown),AT(%s,%d),M(0x%08x,0x%08x)\n", address,
               text(tag, nullptr), line, front, back);
  } else {
    glog_write(GLOG_MEM, GLOG_ERROR, "Bad  INFO(0x%08lx,%8u),AT(%s,%d),M(0x%08x,0x%08x)%s%s\n", address,
               block->size, text(tag, block->tag), line, front, back, frontOk ? " " : "low memory overflow ",
               backOk ? " " : "Hig memory overflow ");
  }
  return false;
}

// Created on first use, so the heap needs no start call; call_once keeps two first callers from
// creating two mutexes.
mutx_t* heapMutex() {
  std::call_once(g_mutexOnce, [] { mutx_create(&g_mutex); });
  return g_mutex;
}

// The live block whose user area is `user`, or null; compares addresses only, so a freed block
// is never read. Call with the heap mutex held.
HeapBlock* findLive(const void* user) {
  for (HeapBlock* block = g_head.next; block != &g_head; block = block->next) {
    if (userOf(block) == user) return block;
  }
  return nullptr;
}

}  // namespace

extern "C" {

// Rounds the size up to a multiple of 4: a request for 5 bytes is stored as 8, and the back guard
// starts at offset 8. The upper limit keeps the rounded size within 32 bits. Size 0 gives null.
void* heap_mallocx(size_t size, const char* tag, int line) {
  if (size == 0 || size > UINT32_MAX - 3) return nullptr;
  const size_t rounded = (size + 3) & ~static_cast<size_t>(3);
  auto* block = static_cast<HeapBlock*>(::malloc(kHeader + rounded + sizeof(uint32_t)));
  if (!block) return nullptr;
  block->size = static_cast<uint32_t>(rounded);
  block->sizeCheck = ~block->size;
  block->tag = tag;
  block->line = line;
  // Both guards are in place before the block is linked, so heap_show on another thread cannot
  // meet a half-built block.
  setFrontGuard(block, GBASE_TAG_HEAP_FRONT);
  setBackGuard(block, GBASE_TAG_HEAP_BACK);
  mutx_t* mutex = heapMutex();
  mutx_lock(mutex);
  block->prev = g_head.prev;
  block->next = &g_head;
  g_head.prev->next = block;
  g_head.prev = block;
  mutx_unlock(mutex);
  return userOf(block);
}

// The division refuses a product that would wrap around size_t. A zero count or size reaches
// heap_mallocx as 0 and gives null.
void* heap_callocx(size_t count, size_t size, const char* tag, int line) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void* user = heap_mallocx(count * size, tag, line);
  if (user) ::memset(user, 0, count * size);
  return user;
}

char* heap_strdupx(const char* source, const char* tag, int line) {
  if (!source) return nullptr;
  const size_t length = ::strlen(source) + 1;
  auto* copy = static_cast<char*>(heap_mallocx(length, tag, line));
  if (copy) ::memcpy(copy, source, length);
  return copy;
}

// Looks the pointer up in the live list before reading anything near it. A block with a damaged
// guard or size is reported and stays linked and allocated, so heap_show still lists it.
void heap_freex(void* user, const char* tag, int line) {
  if (!user) return;
  mutx_t* mutex = heapMutex();
  mutx_lock(mutex);
  HeapBlock* block = findLive(user);
  if (!block) {
    // The block is gone (or never was ours): its memory must not be read.
    glog_write(GLOG_MEM, GLOG_ERROR, "detect memory double free!\n");
    glog_write(GLOG_MEM, GLOG_ERROR, "Bad  INFO(0x%08lx,size unknown),AT(%s,%d)\n",
               reinterpret_cast<unsigned long>(user), text(tag, nullptr), line);
    mutx_unlock(mutex);
    return;
  }
  if (frontGuard(block) != GBASE_TAG_HEAP_FRONT || !sizeTrusted(block) ||
      backGuard(block) != GBASE_TAG_HEAP_BACK) {
    reportBlock(block, tag, line);
    mutx_unlock(mutex);
    return;
  }
  setFrontGuard(block, 0);
  setBackGuard(block, 0);
  block->prev->next = block->next;
  block->next->prev = block->prev;
  // The links get marker values while the mutex is still held; once unlinked, no other thread can
  // find the block, so the free can run outside the lock.
  block->next = static_cast<HeapBlock*>(GBASE_UNLINKED_NEXT);
  block->prev = static_cast<HeapBlock*>(GBASE_UNLINKED_PREV);
  mutx_unlock(mutex);
  ::free(block);
}

// Always moves: allocates anew, copies the smaller of the two sizes, then passes the old block to
// heap_freex, even when the result is null.
void* heap_reallocx(void* user, size_t size, const char* tag, int line) {
  glog_write(GLOG_MEM, GLOG_ERROR, "Do not use,this call danger\n");
  void* replacement = heap_mallocx(size, tag, line);
  if (replacement && user) {
    mutx_t* mutex = heapMutex();
    // The lock spans lookup and copy, so another thread cannot free the old block in between.
    mutx_lock(mutex);
    HeapBlock* block = findLive(user);
    if (block && sizeTrusted(block)) ::memcpy(replacement, user, block->size < size ? block->size : size);
    mutx_unlock(mutex);
  }
  heap_freex(user, tag, line);
  return replacement;
}

void heap_show(void) {
  mutx_t* mutex = heapMutex();
  mutx_lock(mutex);
  uint32_t total = 0;
  for (HeapBlock* block = g_head.next; block != &g_head; block = block->next) {
    // Damaged blocks are listed but left out of the total.
    if (reportBlock(block, nullptr, 0)) total += block->size;
  }
  mutx_unlock(mutex);
  glog_write(GLOG_MEM, GLOG_ERROR, "\nTotal memory using(%u=%uKB)\n", total, total / 1024);
}

}  // extern "C"
