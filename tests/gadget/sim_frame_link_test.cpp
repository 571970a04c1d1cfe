// The simulator's frame layer in process: how it joins the host's frames (which it must not trust)
// and how it applies answer faults and its own sequence counter.
#include <cstring>

#include <gtest/gtest.h>

#include "event_loop.h"
#include "frame_link.h"

namespace {

using zsim::Bytes;
using zsim::FrameLink;
using zsim::Message;

// A 1024-byte report with a 16-byte header written field by field (little-endian), then `chunk`.
Bytes frame(uint8_t type, uint16_t sid, uint32_t total, const Bytes& chunk, uint8_t version = 1) {
  Bytes out(1024, 0xA5);
  out[0] = version;
  out[1] = type;
  out[2] = static_cast<uint8_t>(sid);
  out[3] = static_cast<uint8_t>(sid >> 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(total >> (8 * i));
  out[8] = static_cast<uint8_t>(chunk.size());
  out[9] = static_cast<uint8_t>(chunk.size() >> 8);
  out[10] = out[11] = 0;              // flags
  out[12] = out[13] = out[14] = out[15] = 0;  // handle
  std::copy(chunk.begin(), chunk.end(), out.begin() + 16);
  return out;
}

Bytes bytes(size_t size, uint8_t seed) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
  return out;
}

Bytes slice(const Bytes& data, size_t from, size_t size) {
  return Bytes(data.begin() + static_cast<long>(from), data.begin() + static_cast<long>(from + size));
}

struct LinkFixture : ::testing::Test {
  LinkFixture() {
    link.setReceiver([this](const Message& message) { received.push_back(message); });
  }

  zsim::EventLoop loop;
  std::vector<Bytes> sent;
  FrameLink link{loop, 1024, [this](const Bytes& report) {
                   sent.push_back(report);
                   return true;
                 }};
  std::vector<Message> received;
};

TEST_F(LinkFixture, JoinsInterleavedMessages) {
  const Bytes first = bytes(1500, 1), second = bytes(1200, 2);
  link.onReport(frame(4, 1, 1500, slice(first, 0, 1008)));
  link.onReport(frame(4, 2, 1200, slice(second, 0, 1008)));
  link.onReport(frame(4, 1, 1500, slice(first, 1008, 492)));
  link.onReport(frame(4, 2, 1200, slice(second, 1008, 192)));
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].sid, 1);
  EXPECT_EQ(received[0].payload, first);
  EXPECT_EQ(received[1].sid, 2);
  EXPECT_EQ(received[1].payload, second);
}

TEST_F(LinkFixture, AChunkThatOverrunsItsMessageStartsANewOne) {
  const Bytes a = bytes(60, 3), b = bytes(60, 4), c = bytes(40, 5);
  link.onReport(frame(22, 3, 100, a));
  link.onReport(frame(22, 3, 100, b));  // 60 + 60 > 100: the first is discarded
  link.onReport(frame(22, 3, 100, c));
  ASSERT_EQ(received.size(), 1u);
  Bytes expected = b;
  expected.insert(expected.end(), c.begin(), c.end());
  EXPECT_EQ(received[0].payload, expected);
}

TEST_F(LinkFixture, FramesThatBreakTheirSizesAreTracedAndDropped) {
  struct Case {
    Bytes report;
    const char* why;
  };
  Bytes longChunk = frame(4, 1, 2000, bytes(10, 1));
  longChunk[8] = 0xF8;  // chunk 1016: past the end of a 1024-byte report after a 16-byte header
  longChunk[9] = 0x03;
  const Case cases[] = {
      {Bytes(10, 1), "short"},
      {frame(4, 1, 3, bytes(3, 1), 2), "version"},
      {longChunk, "chunk"},
      {frame(101, 1, 3, bytes(3, 1)), "sizes"},
      {frame(4, 1, 2, bytes(3, 1)), "sizes"},           // total below chunk
      {frame(4, 1, 0x7FFFFFFF, bytes(3, 1)), "total"},  // far beyond any message
  };
  for (const Case& c : cases) link.onReport(c.report);
  EXPECT_TRUE(received.empty());
  const Json::Value trace = link.trace(false);
  ASSERT_EQ(trace.size(), std::size(cases));
  for (Json::ArrayIndex i = 0; i < trace.size(); ++i) {
    EXPECT_EQ(trace[i]["kind"].asString(), "bad") << i;
    EXPECT_EQ(trace[i]["why"].asString(), cases[i].why) << i;
  }
}

TEST_F(LinkFixture, UnfinishedMessagesAreCapped) {
  // Each announces 16 MiB and sends one chunk; four fill the 64 MiB cap, the fifth is refused.
  for (uint16_t sid = 1; sid <= 5; ++sid) link.onReport(frame(4, sid, FrameLink::kMaxMessage, bytes(8, 1)));
  const Json::Value trace = link.trace(false);
  ASSERT_EQ(trace.size(), 6u);  // every frame, and the refusal after the fifth
  EXPECT_EQ(trace[4]["kind"].asString(), "frame");
  EXPECT_EQ(trace[5]["kind"].asString(), "bad");
  EXPECT_EQ(trace[5]["why"].asString(), "pending");
}

TEST_F(LinkFixture, DropsTheCountedAnswersAndRestartsItsSequenceWhenReset) {
  link.dropAnswers(30, 2);
  Message answer;
  answer.type = 30;
  answer.flags = 0x0020 | 0x0008;
  for (uint16_t sid = 1; sid <= 3; ++sid) {
    answer.sid = sid;
    link.send(answer);
  }
  Message request = answer;
  request.flags = 0x0008;  // not an answer: never dropped
  link.send(request);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0][2], 3);
  EXPECT_EQ(sent[0][20], 0);  // the device's own sequence starts at 0
  EXPECT_EQ(sent[1][20], 1);

  link.reset();
  link.send(request);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2][20], 0);
}

}  // namespace
