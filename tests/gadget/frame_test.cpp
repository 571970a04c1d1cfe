// The frame writer against hand-derived golden frames, and the receive checks.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gadget/comb.h"
#include "gadget/usbhdr.h"
#include "gadget/usbio.h"
#include "log_capture.h"

namespace {

using gadget_testing::LogCapture;
using Bytes = std::vector<uint8_t>;

// Records every report the writer writes; can be told to fail from a given write on.
struct Link {
  std::mutex mutex;
  std::vector<Bytes> reports;
  // Zero-based index of the first write to refuse; any negative value means no write fails.
  int failFrom = -1;

  // Static, so it fits the plain function pointer usbio_init takes; the Link comes back through
  // the context pointer.
  static int write(void* context, const uint8_t* data, int length) {
    auto* link = static_cast<Link*>(context);
    std::lock_guard<std::mutex> lock(link->mutex);
    // A refused write is not recorded, so the count stays at failFrom and later writes fail too:
    // with failFrom 1, write 0 is kept, then all others return -1.
    if (link->failFrom >= 0 && static_cast<int>(link->reports.size()) >= link->failFrom) return -1;
    link->reports.emplace_back(data, data + length);
    return length;
  }
};

// Gives each test a fresh writer whose reports land in `link`. The link is a member, so it
// outlives the writer, which TearDown ends before the fixture is destroyed.
struct WriterFixture : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(usbio_init(&writer, USBHDR_LINK_SIZE, &link, &Link::write), 0);
    // The sequence counters belong to the process, not to the writer. Without this reset the
    // expected sequence numbers would depend on which tests ran before.
    usbio_reset_sequences();
  }
  void TearDown() override { usbio_exit(writer); }

  // Allocates, fills and sends one message; returns what usbio_xmit returned.
  int send(uint8_t type, uint16_t sid, uint16_t flags, uint32_t handle, const Bytes& payload) {
    // The header room must agree with the flags: 24 bytes with checks leave 1000 payload bytes in
    // a 1024-byte report, 16 bytes without leave 1008.
    usbio_buf* chain = usbio_alloc(writer, static_cast<int>(payload.size()),
                                   (flags & USBHDR_FLAG_CHECKS) ? USBHDR_SIZE_CHECKED : USBHDR_SIZE);
    // EXPECT, because the ASSERT macros return without a value and do not compile in a function
    // returning int.
    EXPECT_NE(chain, nullptr);
    // The lengths, CRC, sequence and header sum stay zero here; the library works them out while
    // filling and sending.
    usbhdr header{};
    header.version = USBHDR_VERSION;
    header.type = type;
    header.sid = sid;
    header.flags = flags;
    header.handle = handle;
    EXPECT_EQ(usbio_fill(chain, &header, payload.data(), payload.size()), 0);
    // The result is kept so that the chain can be freed first; the chain stays the caller's to
    // free, even after a failed send.
    const int result = usbio_xmit(writer, chain);
    usbio_free(writer, chain);
    return result;
  }

  Link link;
  usbio_t* writer = nullptr;
};

// Independent of the code under test: the sum of bytes 0..21 as signed bytes.
uint16_t signedSum(const uint8_t* frame) {
  int sum = 0;
  // The cast makes bytes from 0x80 up count as negative, so 0xF4 adds -12, not 244. Bytes 22 and
  // 23 hold the sum itself and are left out.
  for (int i = 0; i < 22; ++i) sum += static_cast<int8_t>(frame[i]);
  // A negative total wraps modulo 65536, so -1 becomes 0xFFFF.
  return static_cast<uint16_t>(sum);
}

Bytes pattern(size_t size) {
  Bytes out(size);
  // The values repeat only after 256 bytes, so chunks at offsets 0, 1000 and 2000 start with 0x03,
  // 0x5B and 0xB3, and a swapped or shifted chunk shows.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i * 7 + 3);
  return out;
}

// The top byte is widened to unsigned first: shifted as an int, a value from 0x80 up would reach
// the sign bit.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// SOCKDATA, sid 0x0102, handle 0x11223344, checks on, payload "123456789", first frame sent:
//   01                version
//   04                type SOCKDATA
//   02 01             sid 0x0102
//   09 00 00 00       total 9
//   09 00             chunk 9
//   08 00             flags 0x0008 (checks)
//   44 33 22 11       handle
//   26 39 F4 CB       CRC-32("123456789") = 0xCBF43926, the standard check value
//   00 00             sequence 0 (first frame of the process)
//   EA 00             header sum: 1+4+2+1+9+9+8 = 34; +0x44+0x33+0x22+0x11 = 34+68+51+34+17 = 204;
//                     +0x26+0x39 = 204+38+57 = 299; 0xF4 = -12, 0xCB = -53: 299-65 = 234 = 0x00EA
//   31 .. 39          "123456789"
const Bytes kGoldenSockData = {0x01, 0x04, 0x02, 0x01, 0x09, 0x00, 0x00, 0x00, 0x09, 0x00, 0x08,
                               0x00, 0x44, 0x33, 0x22, 0x11, 0x26, 0x39, 0xF4, 0xCB, 0x00, 0x00,
                               0xEA, 0x00, '1',  '2',  '3',  '4',  '5',  '6',  '7',  '8',  '9'};

TEST_F(WriterFixture, CheckedFrameMatchesGoldenBytes) {
  const Bytes payload = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // The return value counts whole reports: 33 bytes of frame still give 1024.
  EXPECT_EQ(send(USBHDR_SOCKDATA, 0x0102, USBHDR_FLAG_CHECKS, 0x11223344, payload), USBHDR_LINK_SIZE);
  ASSERT_EQ(link.reports.size(), 1u);
  ASSERT_EQ(link.reports[0].size(), static_cast<size_t>(USBHDR_LINK_SIZE));
  // Compares the 24 header bytes and 9 payload bytes only; what pads the rest of the report is not
  // pinned down.
  EXPECT_EQ(Bytes(link.reports[0].begin(), link.reports[0].begin() + kGoldenSockData.size()), kGoldenSockData);

  usbhdr header{};
  ASSERT_EQ(usbhdr_read(link.reports[0].data(), link.reports[0].size(), &header), 0);
  EXPECT_EQ(header.crc, 0xCBF43926u);
  EXPECT_EQ(header.header_sum, 0x00EA);
  EXPECT_STREQ(usbhdr_type_name(header.type), "SOCKDATA");
}

// LEDGET, sid 7, no checks, payload AA BB: a 16-byte header and the payload right after it.
//   01 0B 07 00 | 02 00 00 00 | 02 00 | 00 00 | 00 00 00 00 | AA BB
TEST_F(WriterFixture, PlainFrameMatchesGoldenBytes) {
  const Bytes golden = {0x01, 0x0B, 0x07, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAA, 0xBB};
  EXPECT_EQ(send(USBHDR_LEDGET, 7, 0, 0, {0xAA, 0xBB}), USBHDR_LINK_SIZE);
  ASSERT_EQ(link.reports.size(), 1u);
  EXPECT_EQ(Bytes(link.reports[0].begin(), link.reports[0].begin() + golden.size()), golden);
}

TEST_F(WriterFixture, LongMessageIsSplitIntoConsecutiveFrames) {
  // With 1000 payload bytes a frame, 2500 bytes need three frames: 1000, 1000 and 500.
  const Bytes payload = pattern(2500);
  // A first message takes sequence 0, so the long one starts at 1.
  send(USBHDR_SOCKDATA, 1, USBHDR_FLAG_CHECKS, 5, {0x00});
  EXPECT_EQ(send(USBHDR_SOCKDATA, 0x8001, USBHDR_FLAG_CHECKS, 0xA0B0C0D0, payload), 3 * USBHDR_LINK_SIZE);
  // An ASSERT, since the loop below indexes reports 1 to 3.
  ASSERT_EQ(link.reports.size(), 4u);

  const uint16_t chunks[] = {1000, 1000, 500};
  size_t offset = 0;
  for (int i = 0; i < 3; ++i) {
    const uint8_t* frame = link.reports[1 + i].data();
    SCOPED_TRACE(i);
    EXPECT_EQ(frame[0], 1);
    EXPECT_EQ(frame[1], USBHDR_SOCKDATA);
    EXPECT_EQ(le16(frame + 2), 0x8001);
    // Each frame carries the length of the whole message, not what is left of it.
    EXPECT_EQ(le32(frame + 4), 2500u);  // C4 09 00 00
    EXPECT_EQ(le16(frame + 8), chunks[i]);
    EXPECT_EQ(le16(frame + 10), 0x0008);
    EXPECT_EQ(le32(frame + 12), 0xA0B0C0D0u);
    // The CRC covers this frame's chunk alone, neither the padding nor the rest of the message.
    EXPECT_EQ(le32(frame + 16), static_cast<uint32_t>(::crc32(0, frame + 24, chunks[i])));
    EXPECT_EQ(le16(frame + 20), 1 + i);
    // The sum takes in the CRC and sequence bytes, so the writer has to set those before it
    // computes the sum.
    EXPECT_EQ(le16(frame + 22), signedSum(frame));
    EXPECT_EQ(0, std::memcmp(frame + 24, payload.data() + offset, chunks[i]));
    offset += chunks[i];
  }
}

TEST_F(WriterFixture, WrittenFramesPassTheChecksAndReassemble) {
  const Bytes payload = pattern(2500);
  send(USBHDR_SOCKDATA, 0x4242, USBHDR_FLAG_CHECKS, 7, payload);
  // Without checks a frame holds 1008 payload bytes, so 1500 bytes travel as 1008 and 492.
  send(USBHDR_EVENT, 0x4243, 0, 0, pattern(1500));
  vmem_t* pool = nullptr;
  comb_t* comb = nullptr;
  ASSERT_EQ(vmem_init(&pool, 1 << 20), 0);
  ASSERT_EQ(comb_create(&comb, pool), 0);
  uint16_t expected = 0;
  std::vector<Bytes> messages;
  for (const Bytes& report : link.reports) {
    // Plain frames have payload where the check fields would be, so only checked ones go through
    // the receive checks. The flag sits in the low byte of the field at offset 10.
    if (report[10] & USBHDR_FLAG_CHECKS) {
      EXPECT_EQ(usbio_check_header(report.data(), report.size()), 0);
      EXPECT_EQ(usbio_check_payload(report.data(), report.size()), 0);
      EXPECT_EQ(usbio_check_sequence(&expected, report.data(), report.size()), 0);
    }
    // Yields null until the frame that completes a message. The payload is copied out before the
    // message is released.
    if (comb_msg* message = comb_process(comb, report.data(), report.size())) {
      messages.emplace_back(message->payload, message->payload + message->payload_length);
      comb_release(comb, message);
    }
  }
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], payload);
  EXPECT_EQ(messages[1], pattern(1500));
  // The reassembler was created on the pool, so it goes first.
  comb_destroy(comb);
  vmem_exit(pool);
}

TEST_F(WriterFixture, ChainsFromSeveralThreadsAreNotInterleaved) {
  const int threads = 4;
  const int messages = 20;
  std::vector<std::thread> senders;
  for (int t = 0; t < threads; ++t) {
    senders.emplace_back([&, t] {
      // Sids are unique across threads (0-19, 100-119, 200-219, 300-319), so a foreign frame
      // within a group of three is noticed. 2100 bytes make three frames.
      for (int m = 0; m < messages; ++m) send(USBHDR_SOCKDATA, static_cast<uint16_t>(t * 100 + m), USBHDR_FLAG_CHECKS, 1, Bytes(2100, 1));
    });
  }
  // After the joins nothing writes any more, so the reports can be read without the mutex.
  for (auto& sender : senders) sender.join();
  ASSERT_EQ(link.reports.size(), static_cast<size_t>(threads * messages * 3));
  for (size_t i = 0; i < link.reports.size(); i += 3) {
    const uint16_t sid = le16(link.reports[i].data() + 2);
    EXPECT_EQ(le16(link.reports[i + 1].data() + 2), sid);
    EXPECT_EQ(le16(link.reports[i + 2].data() + 2), sid);
    // The sequence equals the report's index (0 to 239), which holds only if numbering and writing
    // happen in the same order across threads.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(le16(link.reports[i + k].data() + 20), i + k) << "sequence follows the wire order";
  }
}

TEST_F(WriterFixture, AFailedWriteEndsTheChain) {
  link.failFrom = 1;
  // The error replaces the byte count, although one of the three frames got through.
  EXPECT_EQ(send(USBHDR_SOCKDATA, 3, USBHDR_FLAG_CHECKS, 1, Bytes(2500, 9)), GBASE_EIO);
  EXPECT_EQ(link.reports.size(), 1u) << "the frame already written stays written";
  EXPECT_EQ(usbio_xmit(nullptr, nullptr), GBASE_EIO);
}

TEST_F(WriterFixture, SecondChannelSendsNoCrcAndCountsOnItsOwn) {
  send(USBHDR_SOCKDATA, 1, USBHDR_FLAG_CHECKS, 1, {1, 2, 3});  // first counter: 0
  // Built by hand because send() goes through usbio_xmit, the first channel.
  usbio_buf* chain = usbio_alloc(writer, 3, USBHDR_SIZE_CHECKED);
  usbhdr header{};
  header.version = 1;
  header.type = USBHDR_RAWDATA;
  header.sid = 9;
  header.flags = USBHDR_FLAG_CHECKS | USBHDR_FLAG_LOOP;
  header.handle = 2;
  const uint8_t payload[] = {1, 2, 3};
  ASSERT_EQ(usbio_fill(chain, &header, payload, 3), 0);
  EXPECT_EQ(usbio_xmit2(writer, chain), USBHDR_LINK_SIZE);
  usbio_free(writer, chain);
  const uint8_t* frame = link.reports[1].data();
  // The CRC field stays zero despite the checks flag, while the header sum is still filled in.
  EXPECT_EQ(le32(frame + 16), 0u);
  EXPECT_EQ(le16(frame + 20), 0) << "the second counter starts at 0 too";
  EXPECT_EQ(le16(frame + 22), signedSum(frame));
}

TEST_F(WriterFixture, AllocationAndFillBounds) {
  EXPECT_EQ(usbio_alloc(writer, -1, USBHDR_SIZE), nullptr);
  // 20 is neither of the two header sizes, 16 and 24.
  EXPECT_EQ(usbio_alloc(writer, 10, 20), nullptr);
  EXPECT_EQ(usbio_alloc(nullptr, 10, USBHDR_SIZE), nullptr);
  struct Case {
    int payload;
    int header;
    int frames;
  };
  // Frames are the payload divided by (1024 - header), rounded up, but at least one: 0 bytes still
  // take a frame, and 1001 / 1000 gives 2.
  for (const Case& c : {Case{0, 24, 1}, Case{1000, 24, 1}, Case{1001, 24, 2}, Case{1008, 16, 1}, Case{1009, 16, 2},
                        Case{3000, 24, 3}, Case{3001, 24, 4}}) {
    usbio_buf* chain = usbio_alloc(writer, c.payload, c.header);
    int frames = 0;
    for (usbio_buf* b = chain; b; b = b->next) ++frames;
    EXPECT_EQ(frames, c.frames) << c.payload << "/" << c.header;
    usbio_free(writer, chain);
  }
  usbio_buf* chain = usbio_alloc(writer, 1000, USBHDR_SIZE_CHECKED);
  usbhdr header{};
  header.flags = USBHDR_FLAG_CHECKS;
  // One byte more than the single 1000-byte frame can hold; the fill refuses instead of
  // truncating.
  const Bytes payload(1001, 0);
  EXPECT_EQ(usbio_fill(chain, &header, payload.data(), payload.size()), GBASE_EINVAL) << "chain too short";
  usbio_free(writer, chain);
  usbio_t* none = nullptr;
  // A link size of 24 is used up by the checked header and leaves no room for payload.
  EXPECT_EQ(usbio_init(&none, 24, nullptr, &Link::write), GBASE_EINVAL);
  EXPECT_EQ(usbio_init(&none, 1024, nullptr, nullptr), GBASE_EINVAL);
}

TEST(ReceiveChecks, HeaderAndPayloadMismatchesAreLoggedAndReported) {
  LogCapture log;
  Bytes frame = kGoldenSockData;
  // The padding is not zero, so the two checks below pass only if they stop at the 9-byte chunk.
  frame.resize(USBHDR_LINK_SIZE, 0x5A);
  EXPECT_EQ(usbio_check_header(frame.data(), frame.size()), 0);
  EXPECT_EQ(usbio_check_payload(frame.data(), frame.size()), 0);

  frame[24] = '0';  // payload no longer matches the CRC
  EXPECT_EQ(usbio_check_payload(frame.data(), frame.size()), 1);
  // The computed sum rises by one to 0xEB while the frame still carries 0xEA; the log line gives
  // them in that order.
  frame[12] = 0x45;  // handle changed: the header sum no longer matches
  EXPECT_EQ(usbio_check_header(frame.data(), frame.size()), 1);
  // Counted before the short-frame call below, which is a payload mismatch as well.
  EXPECT_EQ(log.count("datchk mismatch(F=0x8,"), 1) << log.text();
  EXPECT_EQ(log.count("hdrchk mismatch(F=0x8,0xeb,0xea),type=SOCKDATA,sid=258,tota=9,s=9,h=0x11223345\n"), 1)
      << log.text();

  // A chunk longer than what arrived is a mismatch, computed only over what arrived.
  EXPECT_EQ(usbio_check_payload(frame.data(), 30), 1);
  // One byte short of a checked header is an error code, distinct from the 1 that reports a
  // mismatch.
  EXPECT_EQ(usbio_check_header(frame.data(), 23), GBASE_EINVAL);
}

TEST(ReceiveChecks, SequenceGapsAreReported) {
  LogCapture log;
  Bytes frame = kGoldenSockData;
  // Patches only the sequence bytes and leaves the header sum stale, which does not affect the
  // sequence check.
  auto withSequence = [&](uint16_t sequence) {
    frame[20] = static_cast<uint8_t>(sequence);
    frame[21] = static_cast<uint8_t>(sequence >> 8);
    return frame.data();
  };
  uint16_t expected = 0;
  EXPECT_EQ(usbio_check_sequence(&expected, withSequence(7), frame.size()), 0) << "nothing expected yet";
  // The next expected number is the received one plus one.
  EXPECT_EQ(expected, 8);
  EXPECT_EQ(usbio_check_sequence(&expected, withSequence(0), frame.size()), 0);
  EXPECT_EQ(expected, 1) << "a received 0 restarts the count";
  EXPECT_EQ(usbio_check_sequence(&expected, withSequence(1), frame.size()), 0);
  EXPECT_EQ(usbio_check_sequence(&expected, withSequence(5), frame.size()), 1);
  // After a gap the count follows the received number, so one loss is reported once and frame 6
  // passes.
  EXPECT_EQ(expected, 6);
  EXPECT_EQ(usbio_check_sequence(&expected, withSequence(6), frame.size()), 0);
  // The log gives the received number, then the expected one: 5 came when 2 was due.
  EXPECT_EQ(log.count("seq mismatch(F=0x8,5,2),type=SOCKDATA,sid=258,tota=9,s=9,h=0x11223344\n"), 1) << log.text();
}

}  // namespace
