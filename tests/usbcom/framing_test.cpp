// The RC8 report framing: golden reports written out by hand, the receive edge cases, scrambling
// with supplied tables and a randomised round trip over the three report lengths.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "usbcom/rc8_framing.h"

namespace {

using namespace NS_USBCOM;
using Bytes = std::vector<std::uint8_t>;

// A framer wired to vectors: reports written and messages delivered are kept.
struct Wired {
  // The callbacks capture `this`, and the framer is given raw pointers into `recv` and `send`. A
  // Wired must therefore stay where it was built, and the two vectors must not be resized.
  // `capacity` bounds the reassembled message, not a single report.
  explicit Wired(int L, int capacity = 70000) : recv(static_cast<std::size_t>(capacity)), send(1024) {
    rc8CtrlInit(
        c,
        [this](int uid, const std::uint8_t* m, int n, int) {
          // The bytes are copied out, so feeding further reports cannot change a message already
          // kept.
          delivered.push_back({uid, Bytes(m, m + n)});
          return n;
        },
        [this](int, const std::uint8_t* r, int n, int) {
          // The count is of reports already accepted: with `failAfter` at 1 the first report is
          // kept and the second write returns -1. A refused report is not recorded.
          if (failAfter >= 0 && static_cast<int>(reports.size()) >= failAfter) return -1;
          reports.emplace_back(r, r + n);
          return n;
        },
        0xC8, L, true);
    rc8CtrlSetRecvBuffer(c, recv.data(), capacity);
    rc8CtrlSetSendBuffer(c, send.data(), 1024);
  }
  // The null uid slot sends a complete message to the delivery callback; a test that wants it left
  // in the buffer calls rc8CtrlRecv itself.
  int feed(const Bytes& report) { return rc8CtrlRecv(c, report.data(), static_cast<int>(report.size()), nullptr); }

  struct Delivered {
    int uid;
    Bytes data;
  };
  HID_RC8_Ctrl c;
  Bytes recv, send;
  std::vector<Bytes> reports;
  std::vector<Delivered> delivered;
  // Negative means that no write fails.
  int failAfter = -1;
};

// A report built by hand: id, flags, little-endian (index << 10 | length), payload, zero fill to L.
Bytes report(int L, std::uint8_t flags, int index, const Bytes& payload, std::uint8_t id = 0xC8, int lengthField = -1) {
  // The payload may be at most L - 4 bytes, since the copy below does not check the space left
  // after the header.
  Bytes r(static_cast<std::size_t>(L), 0);
  // An explicit `lengthField` makes the header disagree with the payload, such as 70 over 60 real
  // bytes, to exercise the receiver's length check.
  const int length = lengthField < 0 ? static_cast<int>(payload.size()) : lengthField;
  // Six bits of index above ten bits of length fill the 16-bit word exactly; a length above 1023
  // would spill into the index.
  const int word = ((index & 63) << 10) | length;
  r[0] = id;
  r[1] = flags;
  r[2] = static_cast<std::uint8_t>(word & 0xFF);
  r[3] = static_cast<std::uint8_t>(word >> 8);
  std::copy(payload.begin(), payload.end(), r.begin() + 4);
  return r;
}

// Because 7 is odd, any 256 consecutive bytes all differ, after which the pattern repeats. Lost or
// swapped report payloads therefore show up in a comparison, except where they lie a multiple of
// 256 bytes apart.
Bytes pattern(int n, int seed = 0) {
  Bytes b(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + seed);
  return b;
}

TEST(Rc8Send, GoldenReports) {
  Wired w(64);
  const Bytes data = pattern(120);
  ASSERT_EQ(rc8CtrlSend(w.c, data.data(), 120, 2, nullptr, 0), 120);
  ASSERT_EQ(w.reports.size(), 2u);
  // uid 2 -> flags 0x10; first report: 0x10|first = 0x11, word 60 = 3C 00.
  EXPECT_EQ(w.reports[0], report(64, 0x11, 0, Bytes(data.begin(), data.begin() + 60)));
  // second: 0x10|last = 0x12, word (1 << 10) | 60 = 0x043C = 3C 04.
  Bytes second = w.reports[1];
  EXPECT_EQ(Bytes(second.begin(), second.begin() + 4), (Bytes{0xC8, 0x12, 0x3C, 0x04}));
  EXPECT_EQ(Bytes(second.begin() + 4, second.end()), Bytes(data.begin() + 60, data.end()));

  w.reports.clear();
  // 60 bytes fill a 64-byte report exactly, so one report carries both the first and last flags
  // and no empty one follows.
  ASSERT_EQ(rc8CtrlSend(w.c, data.data(), 60, 0, nullptr, 0), 60);
  ASSERT_EQ(w.reports.size(), 1u);
  EXPECT_EQ(Bytes(w.reports[0].begin(), w.reports[0].begin() + 4), (Bytes{0xC8, 0x03, 0x3C, 0x00}));

  w.reports.clear();
  // An empty message still needs one report, or the receiver would never learn of it; null data is
  // accepted with length 0.
  ASSERT_EQ(rc8CtrlSend(w.c, nullptr, 0, 31, nullptr, 0), 0);
  ASSERT_EQ(w.reports.size(), 1u);
  // uid 31 -> 0xF8, first and last -> 0xFB, length 0.
  EXPECT_EQ(Bytes(w.reports[0].begin(), w.reports[0].begin() + 4), (Bytes{0xC8, 0xFB, 0x00, 0x00}));
}

TEST(Rc8Send, PrefixFillsTheFirstReportFirst) {
  Wired w(64);
  const Bytes prefix = pattern(16, 100);
  const Bytes data = pattern(100);
  // The result counts data only: 100, not the 116 bytes that went out with the prefix.
  ASSERT_EQ(rc8CtrlSend(w.c, data.data(), 100, 1, prefix.data(), 16), 100);
  ASSERT_EQ(w.reports.size(), 2u);
  Bytes first(prefix);
  first.insert(first.end(), data.begin(), data.begin() + 44);
  EXPECT_EQ(w.reports[0], report(64, 0x09, 0, first));  // 60 bytes: 16 prefix + 44 data
  Bytes second = w.reports[1];
  // The 56 data bytes left after the first 44 travel under index 1; the prefix is not repeated.
  EXPECT_EQ(second[2] | (second[3] << 8), (1 << 10) | 56);
}

TEST(Rc8Send, FailedWriteReportsTheDataHandedOver) {
  Wired w(64);
  w.failAfter = 1;
  const Bytes data = pattern(200);
  // The first report took 60 bytes and the second was refused, so the caller gets a short count
  // rather than -1.
  EXPECT_EQ(rc8CtrlSend(w.c, data.data(), 200, 1, nullptr, 0), 60);
  EXPECT_EQ(w.c.counters.sendFailures, 1);
  HID_RC8_Ctrl bare;
  rc8CtrlInit(bare, nullptr, nullptr, 0xC8, 64, false);
  EXPECT_EQ(rc8CtrlSend(bare, data.data(), 10, 1, nullptr, 0), -1);  // no buffer, no write function
  // The uid occupies the top five bits of the flags byte, so 31 is the largest that fits.
  EXPECT_EQ(rc8CtrlSend(w.c, data.data(), 10, 32, nullptr, 0), -1);  // no such uid
}

TEST(Rc8Send, IndexWrapsAfter63AndTheReceiverFollows) {
  Wired tx(8);
  const Bytes data = pattern(65 * 4);  // 65 reports of 4 bytes
  ASSERT_EQ(rc8CtrlSend(tx.c, data.data(), static_cast<int>(data.size()), 3, nullptr, 0), 260);
  ASSERT_EQ(tx.reports.size(), 65u);
  // The upper six bits of byte 3 are the index; its low two bits belong to the length.
  EXPECT_EQ(tx.reports[64][3] >> 2, 0);  // index 64 carries 0
  Wired rx(8);
  for (std::size_t i = 0; i + 1 < tx.reports.size(); ++i) EXPECT_EQ(rx.feed(tx.reports[i]), 0) << i;
  // This report has index 0 without the first flag, yet it continues the message because 63 came
  // just before. The same header earlier in a message is a restart, as in
  // `index_zero_without_first_restarts`.
  EXPECT_EQ(rx.feed(tx.reports[64]), 260);
  ASSERT_EQ(rx.delivered.size(), 1u);
  EXPECT_EQ(rx.delivered[0].uid, 3);
  EXPECT_EQ(rx.delivered[0].data, data);
}

// One receive case: reports fed in order, the code each gives, what is delivered at the end.
struct RecvCase {
  const char* name;
  std::vector<Bytes> reports;
  // One code for each report; the test indexes this by report number, so it must not be shorter.
  std::vector<int> codes;
  std::vector<Bytes> delivered;
  int capacity = 70000;
};

void PrintTo(const RecvCase& c, std::ostream* os) { *os << c.name; }

// The cases separate errors that spare the partial message from those that lose it. A wrong id or
// another uid is refused and the message still completes at 70 bytes. A gap or a new first report
// drops the partial, and that new first report is lost too: only the third report delivers its 10
// bytes. An index 0 without the first flag starts over with its own 60 bytes, so 10 more again
// make 70. With a 64-byte buffer, 60 bytes fit but 70 do not, and nothing of that message is
// delivered.
std::vector<RecvCase> recvCases() {
  const int L = 64;
  // `a` fills a 64-byte report and `b` does not, so the joined message is 70 bytes.
  const Bytes a = pattern(60), b = pattern(10, 9);
  Bytes ab(a);
  ab.insert(ab.end(), b.begin(), b.end());
  // uid 2: first 0x11, middle 0x10, last 0x12, whole 0x13; uid 3 whole 0x1B.
  return {
      {"two_reports", {report(L, 0x11, 0, a), report(L, 0x12, 1, b)}, {0, 70}, {ab}},
      {"wrong_report_id_keeps_message",
       {report(L, 0x11, 0, a), report(L, 0x12, 1, b, 0x20), report(L, 0x12, 1, b)},
       {0, kRc8ErrReportId, 70},
       {ab}},
      {"four_bytes_is_short", {Bytes{0xC8, 0x13, 0x00, 0x00}}, {kRc8ErrShort}, {}},
      {"length_beyond_report", {report(L, 0x13, 0, a, 0xC8, 70)}, {kRc8ErrLength}, {}},
      {"other_uid_in_progress",
       {report(L, 0x11, 0, a), report(L, 0x1B, 0, b), report(L, 0x12, 1, b)},
       {0, kRc8ErrOtherUid, 70},
       {ab}},
      {"new_first_drops_partial",
       {report(L, 0x11, 0, a), report(L, 0x13, 0, b), report(L, 0x13, 0, b)},
       {0, kRc8ErrIndex, 10},
       {b}},
      {"gap_drops_partial", {report(L, 0x11, 0, a), report(L, 0x12, 2, b)}, {0, kRc8ErrIndex}, {}},
      {"no_first_flag", {report(L, 0x12, 0, b)}, {kRc8ErrNoStart}, {}},
      {"index_zero_without_first_restarts",
       {report(L, 0x11, 0, a), report(L, 0x10, 0, a), report(L, 0x12, 1, b)},
       {0, kRc8ErrRestart, 70},
       {ab}},
      {"longer_than_buffer_dropped_whole",
       {report(L, 0x11, 0, a), report(L, 0x12, 1, b), report(L, 0x13, 0, b)},
       {0, kRc8ErrOverflow, 10},
       {b},
       64},
      {"empty_message", {report(L, 0x13, 0, {})}, {0}, {Bytes{}}},
  };
}

class Rc8Recv : public ::testing::TestWithParam<RecvCase> {};

TEST_P(Rc8Recv, Codes) {
  const RecvCase& c = GetParam();
  Wired w(64, c.capacity);
  for (std::size_t i = 0; i < c.reports.size(); ++i) EXPECT_EQ(w.feed(c.reports[i]), c.codes[i]) << "report " << i;
  // Fatal on a mismatch, because the loop below indexes both lists.
  ASSERT_EQ(w.delivered.size(), c.delivered.size());
  for (std::size_t i = 0; i < c.delivered.size(); ++i) EXPECT_EQ(w.delivered[i].data, c.delivered[i]);
}

// The case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Rc8Recv, ::testing::ValuesIn(recvCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// With a uid slot the caller gets the uid and length back and reads the message from the receive
// buffer; the callback is not run.
TEST(Rc8Recv, UidSlotLeavesTheMessageInTheBuffer) {
  Wired w(64);
  const Bytes b = pattern(10);
  const Bytes r = report(64, 0x1B, 0, b);
  int uid = -1;
  EXPECT_EQ(rc8CtrlRecv(w.c, r.data(), 64, &uid), 10);
  EXPECT_EQ(uid, 3);
  EXPECT_EQ(Bytes(w.recv.begin(), w.recv.begin() + 10), b);
  EXPECT_TRUE(w.delivered.empty());
}

TEST(Rc8Recv, ErrorTexts) {
  EXPECT_STREQ(rc8CtrlErrorText(0), "none error");
  EXPECT_STREQ(rc8CtrlErrorText(-3), "report id unexpect");
  EXPECT_STREQ(rc8CtrlErrorText(-4), "msg undefined");
  // An unknown code falls back to the same text as -4.
  EXPECT_STREQ(rc8CtrlErrorText(-77), "msg undefined");
}

class Scrambling : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 128; ++i) tables.key[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    // The high byte is nonzero on purpose of the check: only the low byte may enter the sum, so
    // entry k acts as k.
    for (int i = 0; i < 168; ++i) tables.addend[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(0x100 + i);
    rc8SetScrambleTables(&tables);
  }
  // The tables are set globally by pointer and die with the fixture; left in place, they would
  // dangle and affect tests that expect none.
  void TearDown() override { rc8SetScrambleTables(nullptr); }
  Rc8ScrambleTables tables{};
};

TEST_F(Scrambling, LearnedFromThePeerPerUid) {
  Wired w(64);
  // Peer sends on uid 2 scrambled (flags 0x13 | 0x04). Payload byte i at packet 0, uid 2:
  // k = K[2 + i] = 2 + i, a = low byte of A[(0 + k) % 168] = k; out = (in ^ k) + k.
  const Bytes plain{0x00, 0x01, 0xFF};
  Bytes scrambled;
  for (int i = 0; i < 3; ++i) {
    const int k = 2 + i;
    scrambled.push_back(static_cast<std::uint8_t>(((plain[static_cast<std::size_t>(i)] ^ k) + k) & 0xFF));
  }
  EXPECT_EQ(scrambled, (Bytes{0x04, 0x05, 0xFF}));  // (0^2)+2, (1^3)+3, (0xFF^4)+4
  // The receive must precede the sends below: bit 0x04 in this report is what switches uid 2 to
  // scrambled sending.
  EXPECT_EQ(w.feed(report(64, 0x17, 0, scrambled)), 3);
  ASSERT_EQ(w.delivered.size(), 1u);
  EXPECT_EQ(w.delivered[0].data, plain);

  ASSERT_EQ(rc8CtrlSend(w.c, plain.data(), 3, 2, nullptr, 0), 3);
  ASSERT_EQ(rc8CtrlSend(w.c, plain.data(), 3, 3, nullptr, 0), 3);
  EXPECT_EQ(w.reports[0], report(64, 0x17, 0, scrambled));  // uid 2 scrambled now
  EXPECT_EQ(w.reports[1], report(64, 0x1B, 0, plain));      // uid 3 not
}

TEST(Rc8Recv, ScrambledReportWithoutTablesIsRefused) {
  Wired w(64);
  EXPECT_EQ(w.feed(report(64, 0x17, 0, pattern(5))), kRc8ErrScrambled);
  EXPECT_TRUE(w.delivered.empty());
  // A refused report must not mark its uid as scrambled.
  EXPECT_EQ(w.c.scrambleMask, 0u);
}

TEST(Rc8RoundTrip, RandomSizesOverEachReportLength) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> size(0, 70000);
  for (int L : {8, 64, 1024}) {
    // One pair serves all sizes of a report length, so state left behind by one message would
    // upset the next.
    Wired tx(L), rx(L);
    // L - 4 just fills one report and L - 3 spills one byte into a second; 65536 exceeds 16 bits,
    // and 70000 exactly fills the receive buffer. At L = 8 that last size takes 17500 reports,
    // wrapping the index many times.
    std::vector<int> sizes{0, 1, L - 4, L - 3, 65536, 70000};
    for (int i = 0; i < 6; ++i) sizes.push_back(size(random));
    for (int n : sizes) {
      const Bytes data = pattern(n, n);
      const int uid = n % 32;
      tx.reports.clear();
      rx.delivered.clear();
      ASSERT_EQ(rc8CtrlSend(tx.c, data.data(), n, uid, nullptr, 0), n);
      // Rounds n / (L - 4) up: for L = 64, 60 bytes give 119 / 60 = 1 and 61 give 120 / 60 = 2.
      // Zero would give 0, but an empty message takes one report.
      const std::size_t expectedReports = n == 0 ? 1 : static_cast<std::size_t>((n + L - 5) / (L - 4));
      ASSERT_EQ(tx.reports.size(), expectedReports) << "L " << L << " n " << n;
      for (const Bytes& r : tx.reports) ASSERT_GE(rx.feed(r), 0);
      ASSERT_EQ(rx.delivered.size(), 1u) << "L " << L << " n " << n;
      EXPECT_EQ(rx.delivered[0].uid, uid);
      EXPECT_EQ(rx.delivered[0].data, data);
    }
  }
}

}  // namespace
