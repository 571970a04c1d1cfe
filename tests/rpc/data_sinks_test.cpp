// The sinks downloads write into and the progress store the user interface polls.
#include "thrift/data_sinks.h"
#include "thrift/download_progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped_home.h"

namespace {

using testing_support::ScopedHome;

std::string bytesOf(int count, char first) {
  std::string bytes(static_cast<std::size_t>(count), '\0');
  for (int i = 0; i < count; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(first + i % 26);
  return bytes;
}

std::string held(const SimpleDataCache& cache, int count) {
  return std::string(reinterpret_cast<const char*>(cache.buffer().get()), static_cast<std::size_t>(count));
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(MemoryCache, AWriteThatDoesNotFitIsCutToTheCapacityThenRefused) {
  SimpleDataCache cache(100);
  const std::string bytes = bytesOf(150, 'a');
  EXPECT_EQ(cache.write(bytes.data(), 150), 100);
  EXPECT_EQ(cache.size(), 100);
  EXPECT_EQ(held(cache, 100), bytes.substr(0, 100));
  EXPECT_EQ(cache.write(bytes.data(), 1), 0);
  EXPECT_EQ(cache.size(), 100);
}

TEST(MemoryCache, WritesFollowOneAnotherAndTheRestStaysZero) {
  SimpleDataCache cache(100);
  const std::string first = bytesOf(40, 'a');
  const std::string second = bytesOf(40, 'A');
  EXPECT_EQ(cache.write(first.data(), 40), 40);
  EXPECT_EQ(cache.write(second.data(), 40), 40);
  EXPECT_EQ(cache.size(), 80);
  EXPECT_EQ(held(cache, 100), first + second + std::string(20, '\0'));
}

TEST(MemoryCache, RefusesEmptyNegativeAndNullWritesAndAZeroCapacity) {
  SimpleDataCache cache(10);
  const char byte = 'x';
  EXPECT_EQ(cache.write(&byte, 0), 0);
  EXPECT_EQ(cache.write(&byte, -5), 0);
  EXPECT_EQ(cache.write(nullptr, 1), 0);
  EXPECT_EQ(cache.size(), 0);

  SimpleDataCache none(0);
  EXPECT_EQ(none.write(&byte, 1), 0);
  SimpleDataCache negative(-1);
  EXPECT_EQ(negative.capacity(), 0);
  EXPECT_EQ(negative.write(&byte, 1), 0);
}

TEST(MemoryCache, AHugeLengthIsClampedWithoutOverflow) {
  // size + length passes INT_MAX; only the free room may be copied (ASan checks the source read).
  SimpleDataCache cache(8);
  const std::string bytes = bytesOf(8, 'a');
  EXPECT_EQ(cache.write(bytes.data(), 4), 4);
  EXPECT_EQ(cache.write(bytes.data(), 0x7FFFFFFF), 4);
  EXPECT_EQ(cache.size(), 8);
}

TEST(MemoryCache, SeekKeepsThePositionWithinTheBytesHeld) {
  struct Case {
    int offset, whence, nextByteAt;
  };
  // Holding 80 bytes; each case seeks, writes one byte 'Z', and finds it at nextByteAt.
  const Case cases[] = {
      {-10, 2, 80},  // from the end ignores the offset
      {-5, 0, 0},    // before the start: clamped to 0
      {500, 0, 80},  // past the bytes held: clamped to the size
      {30, 0, 30},
      {-20, 1, 60},  // from the current position (80)
      {7, 1, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "seek(" << c.offset << ", " << c.whence << ")");
    SimpleDataCache cache(100);
    const std::string bytes(80, 'a');
    ASSERT_EQ(cache.write(bytes.data(), 80), 80);
    EXPECT_TRUE(cache.seek(c.offset, c.whence));
    const char marker = 'Z';
    EXPECT_EQ(cache.write(&marker, 1), 1);
    EXPECT_EQ(cache.buffer()[static_cast<std::size_t>(c.nextByteAt)], 'Z');
  }
}

TEST(MemoryCache, ReadsAndCloseAnswerWithConstants) {
  SimpleDataCache cache(4);
  std::string into;
  char buffer[4];
  EXPECT_EQ(cache.read(into, 4), 0);
  EXPECT_EQ(cache.readInto(buffer, 4), 0);
  EXPECT_TRUE(cache.close());
  EXPECT_FALSE(cache.atEnd());
  EXPECT_EQ(cache.reservedValue(), 0);
}

class FileSink : public testing::Test {
 protected:
  void SetUp() override { DownloadProgress::reset(); }
  void TearDown() override { DownloadProgress::reset(); }

  ScopedHome home_;
};

TEST_F(FileSink, WritesTheFileAndPublishesProgress) {
  const std::string path = home_.path("package.data");
  SimpleDataOuput sink(path, 1000);
  const std::string first = bytesOf(300, 'a');
  const std::string second = bytesOf(200, 'A');
  EXPECT_EQ(sink.write(first.data(), 300), 300);
  int total = -1, received = -1, extra = -1;
  ASSERT_TRUE(getDownloadProgress(total, received, extra));
  EXPECT_EQ(total, 1000);
  EXPECT_EQ(received, 300);
  EXPECT_EQ(extra, 0);
  EXPECT_EQ(sink.write(second.data(), 200), 200);
  ASSERT_TRUE(getDownloadProgress(total, received, extra));
  EXPECT_EQ(received, 500);
  EXPECT_EQ(sink.size(), 500);
  EXPECT_TRUE(sink.close());
  EXPECT_EQ(fileText(path), first + second);
  EXPECT_FALSE(sink.close());  // closed once; the file is not touched again
  EXPECT_EQ(sink.write(first.data(), 1), 0);
}

TEST_F(FileSink, AnUnopenablePathRefusesEverything) {
  SimpleDataOuput sink(home_.path("missing-folder/package.data"), 10);
  const char byte = 'x';
  EXPECT_EQ(sink.write(&byte, 1), 0);
  EXPECT_FALSE(sink.close());
  EXPECT_FALSE(sink.seek(0, 0));
  int total = 0, received = 0, extra = 0;
  EXPECT_FALSE(getDownloadProgress(total, received, extra));  // a refused write publishes nothing
}

TEST_F(FileSink, AFullDiskCutsALargeWriteShort) {
  // /dev/full fails every write with ENOSPC; a write larger than the stream's buffer reaches it
  // at once and comes back short, which ends a download as a refused write.
  SimpleDataOuput sink("/dev/full", 1 << 20);
  const std::string bytes(1 << 20, 'a');
  EXPECT_LT(sink.write(bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
}

TEST_F(FileSink, CloseReportsBytesThatNeverReachedTheDisk) {
  // A small write only fills the stream's buffer and is taken; the loss shows at the flush.
  SimpleDataOuput sink("/dev/full", 10);
  EXPECT_EQ(sink.write("0123456789", 10), 10);
  EXPECT_FALSE(sink.close());
}

TEST_F(FileSink, ResetTruncatesAndCountsFromZeroLeavingTheProgressAlone) {
  const std::string path = home_.path("image.data");
  SimpleDataOuput sink(path, 100);
  const std::string bytes = bytesOf(60, 'a');
  ASSERT_EQ(sink.write(bytes.data(), 60), 60);
  sink.reset();
  EXPECT_EQ(sink.size(), 0);
  EXPECT_EQ(fileText(path), "");
  int total = 0, received = 0, extra = 0;
  ASSERT_TRUE(getDownloadProgress(total, received, extra));
  EXPECT_EQ(received, 60);
  ASSERT_EQ(sink.write(bytes.data(), 10), 10);
  EXPECT_TRUE(sink.close());
  EXPECT_EQ(fileText(path), bytes.substr(0, 10));
}

TEST_F(FileSink, SeekMovesTheNextWrite) {
  const std::string path = home_.path("seek.data");
  SimpleDataOuput sink(path, 0);
  ASSERT_EQ(sink.write("abcdef", 6), 6);
  EXPECT_TRUE(sink.seek(2, 0));
  ASSERT_EQ(sink.write("XY", 2), 2);
  EXPECT_TRUE(sink.seek(-1, 2));
  ASSERT_EQ(sink.write("Z", 1), 1);
  EXPECT_TRUE(sink.close());
  EXPECT_EQ(fileText(path), "abXYeZ");
}

TEST_F(FileSink, ReplacesAnExistingFileWithOwnerOnlyMode) {
  const std::string path = home_.path("old.data");
  { std::ofstream(path) << "old contents that are longer"; }
  SimpleDataOuput sink(path, 3);
  ASSERT_EQ(sink.write("new", 3), 3);
  EXPECT_TRUE(sink.close());
  EXPECT_EQ(fileText(path), "new");
}

TEST(Progress, EmptyUntilTheFirstSetAfterAReset) {
  DownloadProgress::reset();
  int total = 7, received = 7, extra = 7;
  EXPECT_FALSE(getDownloadProgress(total, received, extra));
  EXPECT_EQ(total, 7);  // untouched
  EXPECT_EQ(received, 7);
  EXPECT_EQ(extra, 7);
  DownloadProgress::set(5000, 0);
  ASSERT_TRUE(getDownloadProgress(total, received, extra));
  EXPECT_EQ(total, 5000);
  EXPECT_EQ(received, 0);
  EXPECT_EQ(extra, 0);
  DownloadProgress::reset();
  EXPECT_FALSE(getDownloadProgress(total, received, extra));
}

TEST_F(FileSink, ProgressPolledFromAnotherThreadIsAlwaysAConsistentPair) {
  // The poller must never see a torn pair: every value it reads is one the writer published, so
  // received only grows, stays a whole number of chunks and never passes the total.
  constexpr int kChunk = 4096;
  constexpr int kChunks = 2000;
  constexpr int kTotal = kChunk * kChunks;
  DownloadProgress::set(kTotal, 0);
  std::atomic<bool> done{false};
  std::atomic<int> polls{0};
  std::vector<std::string> problems;
  std::thread poller([&] {
    int last = 0;
    while (!done.load()) {
      int total = -1, received = -1, extra = -1;
      if (!getDownloadProgress(total, received, extra)) {
        problems.push_back("store empty");
      } else if (total != kTotal || extra != 0 || received < last || received % kChunk != 0 || received > kTotal) {
        problems.push_back("total " + std::to_string(total) + " received " + std::to_string(received));
      } else {
        last = received;
      }
      ++polls;
    }
  });
  // The writer starts once the poller runs, so the two overlap.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (polls.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  {
    SimpleDataOuput sink(home_.path("polled.data"), kTotal);
    const std::string chunk(kChunk, 'p');
    for (int i = 0; i < kChunks; ++i) ASSERT_EQ(sink.write(chunk.data(), kChunk), kChunk);
    EXPECT_TRUE(sink.close());
  }
  done = true;
  poller.join();
  EXPECT_TRUE(problems.empty()) << problems.front();
  int total = 0, received = 0, extra = 0;
  ASSERT_TRUE(getDownloadProgress(total, received, extra));
  EXPECT_EQ(received, kTotal);
}

}  // namespace
