// Debug heap reports and the pooled allocator's size classes, reuse, alignment and what it poisons.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "gadget/gmem.h"
#include "gadget/huser.h"
#include "log_capture.h"

namespace {

using gadget_testing::LogCapture;

bool aligned16(const void* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

TEST(DebugHeap, SizesAreRoundedToFourAndUserAreasAligned) {
  EXPECT_EQ(heap_mallocx(0, "t", 1), nullptr);
  for (size_t size : {1u, 5u, 8u, 13u, 100u, 4096u}) {
    auto* p = static_cast<unsigned char*>(heap_mallocx(size, "t", 1));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned16(p)) << size;
    // The whole rounded area is the caller's: filling it leaves the guards intact.
    std::memset(p, 0xA5, (size + 3) / 4 * 4);
    LogCapture log;
    heap_freex(p, "t", 2);
    EXPECT_EQ(log.count("overflow"), 0) << size;
  }
}

TEST(DebugHeap, CallocStrdupAndOverflowingCounts) {
  auto* zeros = static_cast<unsigned char*>(heap_callocx(10, 7, "t", 1));
  ASSERT_NE(zeros, nullptr);
  for (int i = 0; i < 70; ++i) EXPECT_EQ(zeros[i], 0);
  heap_freex(zeros, "t", 1);
  EXPECT_EQ(heap_callocx(SIZE_MAX / 2, 4, "t", 1), nullptr);
  char* copy = heap_strdupx("zudoduvud", "t", 1);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "zudoduvud");
  heap_freex(copy, "t", 1);
  EXPECT_EQ(heap_strdupx(nullptr, "t", 1), nullptr);
}

TEST(DebugHeap, DoubleFreeIsReportedWithoutReadingTheFreedBlock) {
  LogCapture log;
  void* p = heap_mallocx(24, "alloc_site", 10);
  heap_freex(p, "first_free", 11);
  heap_freex(p, "second_free", 12);  // AddressSanitizer aborts here if the block is read
  EXPECT_EQ(log.count("detect memory double free!\n"), 1);
  char expected[128];
  std::snprintf(expected, sizeof(expected), "Bad  INFO(0x%08lx,size unknown),AT(second_free,12)\n",
                reinterpret_cast<unsigned long>(p));
  EXPECT_EQ(log.count(expected), 1) << log.text();
}

TEST(DebugHeap, OverrunsAreReportedAndTheBlockKept) {
  struct Case {
    long offset;  // byte written, relative to the user area of 8 bytes
    const char* report;
  };
  for (const Case& c : {Case{8, " Hig memory overflow \n"}, Case{-1, "low memory overflow  \n"}}) {
    LogCapture log;
    auto* p = static_cast<unsigned char*>(heap_mallocx(8, "overrun_site", 20));
    const unsigned char saved = p[c.offset];
    p[c.offset] ^= 0xFF;
    heap_freex(p, "free_site", 21);
    EXPECT_EQ(log.count("detect memory leak/invalid!\n"), 1);
    char expected[160];
    std::snprintf(expected, sizeof(expected), "Bad  INFO(0x%08lx,%8u),AT(free_site,21),M(", reinterpret_cast<unsigned long>(p),
                  8u);
    EXPECT_EQ(log.count(expected), 1) << log.text();
    EXPECT_EQ(log.count(c.report), 1) << log.text();

    // Still allocated: listed by heap_show, and freeable once the guard is repaired.
    heap_show();
    EXPECT_EQ(log.count("detect memory leak/invalid!\n"), 2);
    p[c.offset] = saved;
    heap_freex(p, "free_site", 22);
    EXPECT_EQ(log.count("detect memory leak/invalid!\n"), 2);
  }
}

TEST(DebugHeap, ShowListsLiveBlocksAndTheirTotal) {
  LogCapture log;
  void* a = heap_mallocx(1000, "show_a", 1);
  void* b = heap_mallocx(24, "show_b", 2);
  heap_show();
  EXPECT_EQ(log.count(",AT(show_a,1)\n"), 1);
  EXPECT_EQ(log.count(",AT(show_b,2)\n"), 1);
  const std::string text = log.text();
  const size_t total = text.find("Total memory using(");
  ASSERT_NE(total, std::string::npos);
  const unsigned bytes = std::stoul(text.substr(total + 19));
  EXPECT_GE(bytes, 1024u);  // other live blocks of the process may add to it
  heap_freex(a, "t", 1);
  heap_freex(b, "t", 1);
}

struct PoolFixture : ::testing::Test {
  void SetUp() override { ASSERT_EQ(vmem_init(&pool, 4 * 1024 * 1024), 0); }
  void TearDown() override { vmem_exit(pool); }
  vmem_t* pool = nullptr;
};

TEST_F(PoolFixture, SizeClasses) {
  struct Case {
    size_t size;
    size_t capacity;
  };
  // Capacity = size rounded down to 8192 + the smallest class holding the rest; an exact multiple
  // of 8192 takes a whole 8192 class on top. 3856, not 3584, is a class.
  for (const Case& c : {Case{1, 64}, Case{64, 64}, Case{65, 128}, Case{513, 1024}, Case{1064, 1536},
                        Case{3584, 3856}, Case{3857, 4096}, Case{4097, 8192}, Case{8191, 8192}, Case{8192, 16384},
                        Case{9000, 9216}, Case{16384, 24576}}) {
    void* block = vmem_get(pool, c.size);
    ASSERT_NE(block, nullptr) << c.size;
    EXPECT_EQ(vmem_capacity(block), c.capacity) << c.size;
    EXPECT_TRUE(aligned16(block)) << c.size;
    std::memset(block, 0x5A, c.capacity);
  }
}

TEST_F(PoolFixture, ReturnedBlocksAreReusedAndEnlargedInPlaceOfNewOnes) {
  void* first = vmem_get(pool, 1064);
  ASSERT_NE(first, nullptr);
  vmem_put(pool, first);
  EXPECT_EQ(vmem_get(pool, 1100), first);
  vmem_put(pool, first);

  // The 1536-class list holds only a 1536 block: a request of 8192 + 1100 takes and enlarges it.
  void* enlarged = vmem_get(pool, 8192 + 1100);
  ASSERT_NE(enlarged, nullptr);
  EXPECT_EQ(vmem_capacity(enlarged), 8192u + 1536u);
  std::memset(enlarged, 1, 8192 + 1536);
  void* fresh = vmem_get(pool, 1100);  // the list is empty again: a new block
  EXPECT_EQ(vmem_capacity(fresh), 1536u);
  vmem_put(pool, enlarged);
  vmem_put(pool, fresh);

  // Free lists are sorted smallest first, so the smaller block serves a small request.
  EXPECT_EQ(vmem_get(pool, 1100), fresh);
}

// A block handed back a second time (its owner's stale pointer) is refused and reported with its
// address and tag; the pool lists it once, so it goes out again to one taker only.
TEST_F(PoolFixture, ABlockHandedBackTwiceIsRefusedAndReported) {
  LogCapture log;
  void* block = vmem_get(pool, 100);
  void* other = vmem_get(pool, 100);
  ASSERT_NE(block, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(vmem_put(pool, block), 0);
  EXPECT_EQ(vmem_put(pool, block), GBASE_EFAULT);
  char expected[96];
  std::snprintf(expected, sizeof expected, "Bug:vm block put twice(%p,tag=0x%x)\n", block, GBASE_TAG_VMEM);
  EXPECT_EQ(log.count(expected), 1) << log.text();
  EXPECT_EQ(vmem_put(pool, other), 0);

  const std::set<void*> taken = {vmem_get(pool, 100), vmem_get(pool, 100), vmem_get(pool, 100)};
  EXPECT_EQ(taken.size(), 3u) << "no block is handed out twice";
  EXPECT_EQ(taken.count(block), 1u);
  EXPECT_EQ(taken.count(other), 1u);
  // Taken again, the block is its new owner's to hand back.
  EXPECT_EQ(vmem_put(pool, block), 0);
  EXPECT_EQ(log.count("put twice"), 1);
}

TEST_F(PoolFixture, BadRequestsAreRefusedAndLogged) {
  LogCapture log;
  EXPECT_EQ(vmem_get(pool, 0), nullptr);
  EXPECT_EQ(vmem_get(nullptr, 10), nullptr);
  EXPECT_EQ(vmem_get(pool, VMEM_MAX_SIZE + 1), nullptr);
  EXPECT_EQ(log.count("err:invalid vmc="), 3);
  EXPECT_EQ(vmem_put(pool, nullptr), 0);
  EXPECT_EQ(vmem_put(nullptr, nullptr), 0);
  vmem_t* none = nullptr;
  EXPECT_EQ(vmem_init(&none, 0), GBASE_EINVAL);
  EXPECT_EQ(vmem_init(nullptr, 10), GBASE_EINVAL);
}

TEST(Pool, NominalSizeDoesNotLimitAndExitFreesHeldBlocks) {
  vmem_t* pool = nullptr;
  ASSERT_EQ(vmem_init(&pool, 4096), 0);
  std::vector<void*> blocks;
  for (int i = 0; i < 64; ++i) {
    void* block = vmem_get(pool, 1000);
    ASSERT_NE(block, nullptr) << i;
    blocks.push_back(block);
  }
  vmem_put(pool, blocks[0]);
  // The rest are still held: exit frees them too (LeakSanitizer would report them otherwise).
  vmem_exit(pool);
}

// A record that must outlive its pool (an endpoint its owner still holds after the library's
// stop) is taken out of it: the pool's exit leaves it alone, and it is freed on its own.
TEST(Pool, ADetachedBlockOutlivesItsPool) {
  vmem_t* pool = nullptr;
  ASSERT_EQ(vmem_init(&pool, 4096), 0);
  auto* kept = static_cast<unsigned char*>(vmem_get(pool, 200));
  void* other = vmem_get(pool, 200);
  ASSERT_NE(kept, nullptr);
  vmem_detach(pool, kept);
  vmem_put(pool, other);
  EXPECT_EQ(vmem_get(pool, 200), other) << "the pool goes on without the detached block";
  vmem_exit(pool);
  std::memset(kept, 0x3C, vmem_capacity(kept));  // AddressSanitizer reports it if the exit freed it
  EXPECT_EQ(kept[0], 0x3C);
  vmem_free_detached(kept);  // LeakSanitizer reports it if this did not free it
}

#if defined(__SANITIZE_ADDRESS__)
// Only a build with the address sanitizer can see a late use: the pool poisons what it holds.
TEST(PoolUnderAddressSanitizer, ALateUseOfABlockThePoolHoldsIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    void (*lateUse)(vmem_t* pool);
  };
  const Case cases[] = {
      {"the first byte of a block handed back",
       [](vmem_t* pool) {
         auto* block = static_cast<volatile unsigned char*>(vmem_get(pool, 100));
         vmem_put(pool, const_cast<unsigned char*>(block));
         block[0] = 1;
       }},
      {"the last byte of its capacity",
       [](vmem_t* pool) {
         auto* block = static_cast<volatile unsigned char*>(vmem_get(pool, 100));
         const size_t last = vmem_capacity(const_cast<unsigned char*>(block)) - 1;
         vmem_put(pool, const_cast<unsigned char*>(block));
         (void)block[last];
       }},
      {"an endpoint record released by its last owner",
       [](vmem_t* pool) {
         hwork_table table{};
         hwork_table_init(&table, pool, nullptr);
         hwork_user* user = hwork_user_open(&table, nullptr, nullptr);  // a reference for this owner
         hwork_user_destroy_this(&table, user);
         hwork_user_release(user);
         (void)*reinterpret_cast<volatile unsigned char*>(user);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vmem_t* pool = nullptr;
    ASSERT_EQ(vmem_init(&pool, 1 << 20), 0);
    EXPECT_DEATH(c.lateUse(pool), "use-after-poison");
    vmem_exit(pool);
  }

  // Handed out again, the whole block is its new owner's.
  vmem_t* pool = nullptr;
  ASSERT_EQ(vmem_init(&pool, 1 << 20), 0);
  void* block = vmem_get(pool, 100);
  vmem_put(pool, block);
  ASSERT_EQ(vmem_get(pool, 100), block);
  std::memset(block, 0x77, vmem_capacity(block));
  vmem_exit(pool);
}
#endif

}  // namespace
