// The reassembler: whole messages, joining by (sid, type), and everything a misbehaving device
// could send.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "gadget/comb.h"
#include "log_capture.h"

namespace {

using gadget_testing::LogCapture;
using Bytes = std::vector<uint8_t>;

// Encodes a frame by hand (independently of usbhdr_write): little-endian fields at offsets 0, 1,
// 2, 4, 8, 10, 12; with flag 0x0008 eight more header bytes (check fields, left 0 here: the
// reassembler does not verify them). Padded with 0xEE filler to `reportSize` when given.
Bytes frame(uint8_t type, uint16_t sid, uint32_t total, const Bytes& chunk, uint16_t flags = 0x0008,
            size_t reportSize = 0, size_t claimedChunk = SIZE_MAX) {
  const size_t headerSize = (flags & 0x0008) ? 24 : 16;
  // SIZE_MAX stands for the real chunk size; another value lets a frame claim bytes it does not
  // hold.
  const size_t chunkField = claimedChunk == SIZE_MAX ? chunk.size() : claimedChunk;
  Bytes out(headerSize, 0);
  out.reserve(std::max(headerSize + chunk.size(), reportSize));
  out[0] = 1;
  out[1] = type;
  out[2] = sid & 0xFF;
  out[3] = sid >> 8;
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(total >> (8 * i));
  out[8] = chunkField & 0xFF;
  out[9] = (chunkField >> 8) & 0xFF;
  out[10] = flags & 0xFF;
  out[11] = flags >> 8;
  out[12] = 0x78;  // handle 0x12345678
  out[13] = 0x56;
  out[14] = 0x34;
  out[15] = 0x12;
  out.insert(out.end(), chunk.begin(), chunk.end());
  // The filler lies outside the claimed chunk, so a reassembler that took its length from the
  // report size would return 0xEE bytes in the payload.
  if (out.size() < reportSize) out.resize(reportSize, 0xEE);
  return out;
}

// The step of 13 is odd, so values repeat only every 256 bytes. Bytes 1000 apart differ by 13000
// mod 256 = 200, which makes swapped or repeated 1000-byte chunks visible in a comparison.
Bytes pattern(size_t size, uint8_t seed) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(seed + i * 13);
  return out;
}

// The range is not checked: from + count must not exceed the size of bytes.
Bytes slice(const Bytes& bytes, size_t from, size_t count) {
  return Bytes(bytes.begin() + from, bytes.begin() + from + count);
}

struct CombFixture : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(vmem_init(&pool, 4 * 1024 * 1024), 0);
    ASSERT_EQ(comb_create(&comb, pool), 0);
  }
  void TearDown() override {
    // The comb was created on the pool, so it has to go before the pool does.
    comb_destroy(comb);
    vmem_exit(pool);
  }

  // Feeds one frame as an exact-size copy; returns the completed payload, or nothing.
  bool feed(const Bytes& bytes, Bytes* payload = nullptr, comb_msg** kept = nullptr) {
    comb_msg* message = comb_process(comb, bytes.data(), bytes.size());
    // Null covers both a frame stored for later and a refused one; tests tell them apart through
    // the log and comb_pending.
    if (!message) return false;
    if (payload) payload->assign(message->payload, message->payload + message->payload_length);
    // A caller that passes kept takes over the message and must release it. Otherwise it is
    // released here, which is why the payload is copied out first.
    if (kept) *kept = message;
    else comb_release(comb, message);
    return true;
  }

  vmem_t* pool = nullptr;
  comb_t* comb = nullptr;
};

TEST_F(CombFixture, SingleFrameMessageIsReturnedAtOnce) {
  comb_msg* message = nullptr;
  Bytes payload;
  ASSERT_TRUE(feed(frame(100, 9, 5, {1, 2, 3, 4, 5}, 0, 1024), &payload, &message));
  EXPECT_EQ(payload, (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(message->header_size, 16u);
  // 16 header bytes plus 5 of payload; the 1003 filler bytes of the 1024-byte report are not
  // counted.
  EXPECT_EQ(message->data_length, 21u);
  EXPECT_EQ(message->sid, 9);
  EXPECT_EQ(message->type, 100);
  EXPECT_EQ(message->data[1], 100) << "data starts with the frame's header";
  // The message is still held at this point, so the pending count leaves out completed messages.
  EXPECT_EQ(comb_pending(comb), 0u) << "never put in the pending list";
  comb_release(comb, message);
  EXPECT_TRUE(feed(frame(4, 1, 0, {}))) << "an empty message is whole too";
}

TEST_F(CombFixture, ThreeFramesJoinIntoOneMessage) {
  const Bytes payload = pattern(2500, 1);
  EXPECT_FALSE(feed(frame(4, 0x8001, 2500, slice(payload, 0, 1000), 0x0008, 1024)));
  EXPECT_FALSE(feed(frame(4, 0x8001, 2500, slice(payload, 1000, 1000), 0x0008, 1024)));
  EXPECT_GT(comb_pending(comb), 0u);
  comb_msg* message = nullptr;
  Bytes joined;
  // Each frame repeats the full total of 2500. This last one has 24 + 500 bytes of its own and 500
  // of filler, which must not reach the payload.
  ASSERT_TRUE(feed(frame(4, 0x8001, 2500, slice(payload, 2000, 500), 0x0008, 1024), &joined, &message));
  EXPECT_EQ(joined, payload);
  EXPECT_EQ(message->header_size, 24u);
  // The copied header's chunk field now holds the low 16 bits of the total: 2500 = 0x09C4.
  EXPECT_EQ(message->data[8], 0xC4);
  EXPECT_EQ(message->data[9], 0x09);
  EXPECT_EQ(comb_pending(comb), 0u);
  comb_release(comb, message);
}

// The messages finish in a different order from the one they started in, so joining by arrival
// would mix them. The third also uses the 16-byte header while the others use 24.
TEST_F(CombFixture, InterleavedMessagesAreJoinedBySidAndType) {
  const Bytes a = pattern(1500, 10);  // sid 1, SOCKDATA
  const Bytes b = pattern(1200, 20);  // sid 2, SOCKDATA
  const Bytes c = pattern(1100, 30);  // sid 1, FILEDATA: same sid, another type
  EXPECT_FALSE(feed(frame(4, 1, 1500, slice(a, 0, 1000))));
  EXPECT_FALSE(feed(frame(4, 2, 1200, slice(b, 0, 1000))));
  EXPECT_FALSE(feed(frame(22, 1, 1100, slice(c, 0, 1000), 0)));
  Bytes out;
  ASSERT_TRUE(feed(frame(4, 2, 1200, slice(b, 1000, 200)), &out));
  EXPECT_EQ(out, b);
  ASSERT_TRUE(feed(frame(22, 1, 1100, slice(c, 1000, 100), 0), &out));
  EXPECT_EQ(out, c);
  ASSERT_TRUE(feed(frame(4, 1, 1500, slice(a, 1000, 500)), &out));
  EXPECT_EQ(out, a);
  EXPECT_EQ(comb_pending(comb), 0u);
}

TEST_F(CombFixture, AnOverflowingChunkDiscardsThePartialMessageAndStartsANewOne) {
  LogCapture log;
  EXPECT_FALSE(feed(frame(4, 7, 1500, pattern(1000, 1))));
  // Fill would reach 24 + 1000 + 1000 = 2024, beyond the message's 24 + 1500 = 1524.
  const Bytes fresh = pattern(1800, 2);
  // The frame that does not fit is kept, not dropped: it opens a new message under its own total
  // of 1800, leaving 800 bytes to come.
  EXPECT_FALSE(feed(frame(4, 7, 1800, slice(fresh, 0, 1000))));
  EXPECT_EQ(log.count("invalid offset(1024+1000>1524),id(7,7) \n"), 1) << log.text();
  Bytes out;
  ASSERT_TRUE(feed(frame(4, 7, 1800, slice(fresh, 1000, 800)), &out));
  EXPECT_EQ(out, fresh) << "the new message holds only the new frames";
}

TEST_F(CombFixture, MalformedFramesAreDroppedWithALogLine) {
  LogCapture log;
  struct Case {
    Bytes bytes;
    const char* line;
  };
  // The usbhdr lines print total, chunk and type; the comb lines print bytes needed and bytes
  // given. A claimed chunk of 900 needs 24 + 900 = 924, but only 27 arrive. Type 100 is accepted
  // elsewhere in these tests, so 101 is the first value refused.
  const Case cases[] = {
      {frame(101, 1, 3, {1, 2, 3}), "invalid usbhdr buffer(3,3,101)\n"},
      {frame(255, 1, 3, {1, 2, 3}), "invalid usbhdr buffer(3,3,255)\n"},
      {frame(4, 1, 2, {1, 2, 3}), "invalid usbhdr buffer(2,3,4)\n"},  // total below chunk
      {frame(4, 1, 900, {1, 2, 3}, 0x0008, 0, 900), "invalid comb buffer(924,27)\n"},  // chunk past the end
      {Bytes{1, 4, 0, 0}, "invalid comb buffer(16,4)\n"},
      {slice(frame(4, 1, 3, {1, 2, 3}), 0, 20), "invalid comb buffer(24,20)\n"},  // checks flag, short header
  };
  // The log accumulates across the cases, so each expected line must be unique to its case for a
  // count of 1 to hold.
  for (const Case& c : cases) {
    EXPECT_FALSE(feed(c.bytes)) << c.line;
    EXPECT_EQ(log.count(c.line), 1) << c.line << "\n" << log.text();
  }
  EXPECT_EQ(comb_pending(comb), 0u);
  EXPECT_EQ(comb_process(comb, nullptr, 10), nullptr);
  EXPECT_EQ(comb_process(nullptr, cases[0].bytes.data(), cases[0].bytes.size()), nullptr);
}

TEST_F(CombFixture, HugeOrWrappingTotalsAreRefusedBeforeReservingMemory) {
  LogCapture log;
  // Adding the 24-byte header in 32 bits would wrap the first total to 23 and the second to 0,
  // both of which look small. The third equals the cap itself and goes over it once the header is
  // added.
  for (uint32_t total : {0xFFFFFFFFu, 0xFFFFFFE8u, static_cast<uint32_t>(COMB_PENDING_MAX)}) {
    EXPECT_FALSE(feed(frame(4, 3, total, pattern(1000, 3))));
    EXPECT_EQ(comb_pending(comb), 0u) << total;
  }
  EXPECT_EQ(log.count("comb over limit("), 3) << log.text();
}

TEST_F(CombFixture, LargeMessagesGrowAsTheirChunksArrive) {
  const size_t total = 300 * 1000;
  const Bytes payload = pattern(total, 5);
  EXPECT_FALSE(feed(frame(22, 4, total, slice(payload, 0, 1000))));
  EXPECT_LE(comb_pending(comb), 24 + COMB_INITIAL_RESERVE) << "the announced total is not reserved up front";
  Bytes out;
  for (size_t at = 1000; at < total; at += 1000) {
    // Only the frame at 299000 may complete the message; an earlier true would mean it was
    // returned short.
    const bool last = at + 1000 == total;
    EXPECT_EQ(feed(frame(22, 4, total, slice(payload, at, 1000)), &out), last) << at;
  }
  EXPECT_EQ(out, payload);
  EXPECT_EQ(comb_pending(comb), 0u);
}

TEST_F(CombFixture, PendingBytesAreCapped) {
  LogCapture log;
  // Each unfinished message of 1 MiB reserves 24 + 64 KiB; about a thousand of them reach the cap.
  const size_t perMessage = 24 + COMB_INITIAL_RESERVE;
  // The division rounds down, so this many messages fit and the next does not. It must stay below
  // 65536, because sid is cut to 16 bits and a repeated sid would join an existing message.
  const int fits = static_cast<int>(COMB_PENDING_MAX / perMessage);
  for (int sid = 0; sid < fits + 5; ++sid) {
    EXPECT_FALSE(feed(frame(4, static_cast<uint16_t>(sid), 1 << 20, pattern(1000, 1))));
  }
  EXPECT_LE(comb_pending(comb), COMB_PENDING_MAX);
  // Exact equality shows that the five refused frames reserved nothing, and that a 1000-byte chunk
  // does not grow the initial reservation.
  EXPECT_EQ(comb_pending(comb), fits * perMessage);
  EXPECT_EQ(log.count("comb over limit("), 5);
  // The return value is the number of partial messages discarded, not bytes.
  EXPECT_EQ(comb_flush(comb), fits);
  EXPECT_EQ(comb_pending(comb), 0u);
}

TEST_F(CombFixture, FlushDiscardsPartialMessages) {
  const Bytes a = pattern(1500, 1);
  EXPECT_FALSE(feed(frame(4, 1, 1500, slice(a, 0, 1000))));
  EXPECT_FALSE(feed(frame(100, 2, 3000, pattern(1000, 2))));
  EXPECT_EQ(comb_flush(comb), 2);
  EXPECT_EQ(comb_pending(comb), 0u);
  // The rest of a flushed message does not complete anything: it starts a message of its own.
  EXPECT_FALSE(feed(frame(4, 1, 1500, slice(a, 1000, 500))));
  // The 500 bytes fed after the flush are waiting for the other 1000 of their total, so one
  // partial message is left to discard.
  EXPECT_EQ(comb_flush(comb), 1);
}

// Either null argument is refused with GBASE_EINVAL, and comb stays null throughout. Destroying a
// null comb must be harmless, so cleanup after a failed create needs no check.
TEST(Comb, CreateChecksItsArguments) {
  comb_t* comb = nullptr;
  EXPECT_EQ(comb_create(&comb, nullptr), GBASE_EINVAL);
  vmem_t* pool = nullptr;
  ASSERT_EQ(vmem_init(&pool, 1024), 0);
  EXPECT_EQ(comb_create(nullptr, pool), GBASE_EINVAL);
  vmem_exit(pool);
  comb_destroy(nullptr);
}

}  // namespace
