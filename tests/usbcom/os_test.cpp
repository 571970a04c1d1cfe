// The OS layer: the bounded queue, the worker thread and the checksums.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "support/fake_clock.h"
#include "usbcom/os.h"

namespace {

using NS_USBCOM::OSMessageQ;

TEST(OSMessageQ, HoldsItsCapacityAndCutsLongMessages) {
  OSMessageQ queue(10, 0x8000);
  const std::vector<std::uint8_t> big(40000, 0x5A);
  EXPECT_EQ(queue.Send(big.data(), 40000, 0), 0x8000 + 15);  // 32783: size + 15
  for (int i = 1; i < 10; ++i) EXPECT_EQ(queue.Send("abc", 3, 0), 3);
  EXPECT_EQ(queue.Remaining(), 0);
  EXPECT_EQ(queue.Send("abc", 3, 0), 0);  // full: the 11th is refused without waiting
  std::vector<std::uint8_t> out(50000);
  EXPECT_EQ(queue.Recv(out.data(), static_cast<int>(out.size()), 0), 32783);
  EXPECT_EQ(queue.Pending(), 9);
}

TEST(OSMessageQ, ShortBufferTakesThePrefixAndLosesTheRest) {
  OSMessageQ queue(4, 200);
  std::vector<std::uint8_t> message(100);
  for (int i = 0; i < 100; ++i) message[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  queue.Send(message.data(), 100, 0);
  queue.Send("z", 1, 0);
  std::uint8_t out[16];
  EXPECT_EQ(queue.Recv(out, 16, 0), 16);
  EXPECT_EQ(std::memcmp(out, message.data(), 16), 0);
  EXPECT_EQ(queue.Recv(out, 16, 0), 1);  // the next message, not the other 84 bytes
  EXPECT_EQ(out[0], 'z');
}

TEST(OSMessageQ, TimedReceiveRunsOnTheProcessClock) {
  testing_support::ScopedFakeClock clock;
  OSMessageQ queue(2, 16);
  std::uint8_t out[16];
  EXPECT_EQ(queue.Recv(out, 16, 0), 0);  // no wait at all
  std::atomic<int> result{-1};
  std::thread receiver([&] { result = queue.Recv(out, 16, 20); });
  ASSERT_TRUE(clock.waitForBlocked(1));
  clock.advance(19);
  EXPECT_EQ(result.load(), -1);
  clock.advance(1);
  receiver.join();
  EXPECT_EQ(result.load(), 0);
}

TEST(OSMessageQ, WaitingReceiverGetsALaterMessage) {
  OSMessageQ queue(2, 16);
  std::uint8_t out[16];
  std::thread sender([&] { queue.Send("hello", 5, 0); });
  EXPECT_EQ(queue.Recv(out, 16, -1), 5);
  sender.join();
}

class CountingThread : public NS_USBCOM::OSThread {
 public:
  CountingThread() : OSThread("count") {}
  ~CountingThread() override { CloseThread(); }
  std::atomic<int> rounds{0};
  std::atomic<int> starts{0}, stops{0};

 protected:
  bool Main() override {
    ++rounds;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }
  void OnStart() override { ++starts; }
  void OnStop() override { ++stops; }
};

TEST(OSThread, RunsUntilClosedAndIsJoined) {
  CountingThread thread;
  ASSERT_TRUE(thread.Start());
  while (thread.rounds.load() < 3) std::this_thread::yield();
  EXPECT_TRUE(thread.CloseThread());
  EXPECT_FALSE(thread.HasThread());
  const int after = thread.rounds.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(thread.rounds.load(), after);
  EXPECT_EQ(thread.starts.load(), 1);
  EXPECT_EQ(thread.stops.load(), 1);
}

TEST(OSThread, BodyReturningFalseEndsTheThread) {
  NS_USBCOM::OSThread thread("once");
  std::atomic<int> calls{0};
  ASSERT_TRUE(thread.Start([&] {
    ++calls;
    return false;
  }));
  while (thread.IsRunning()) std::this_thread::yield();
  thread.CloseThread();
  EXPECT_EQ(calls.load(), 1);
}

TEST(OsChecksums, KnownValuesAndChaining) {
  const char* text = "123456789";
  EXPECT_EQ(NS_USBCOM::osCrc32(text, 9, 0), 0xCBF43926u);
  EXPECT_EQ(NS_USBCOM::osCrc32(text + 4, 5, NS_USBCOM::osCrc32(text, 4, 0)), 0xCBF43926u);
  EXPECT_EQ(NS_USBCOM::osCrc32(text, 0, 0), 0u);
  // CRC-16/CCITT-FALSE of "123456789" (start 0xFFFF) is 0x29B1; the result is its inverse.
  EXPECT_EQ(NS_USBCOM::osCrc16(text, 9, 0xFFFF), static_cast<std::uint16_t>(~0x29B1));
}

TEST(OsRandom, SeedRepeatsTheSequenceWithinRange) {
  NS_USBCOM::osSrand(77);
  std::vector<int> first;
  for (int i = 0; i < 20; ++i) first.push_back(NS_USBCOM::osRand());
  NS_USBCOM::osSrand(77);
  for (int i = 0; i < 20; ++i) {
    const int value = NS_USBCOM::osRand();
    EXPECT_EQ(value, first[static_cast<std::size_t>(i)]);
    EXPECT_GE(value, 0);
    EXPECT_LE(value, 32767);
  }
}

}  // namespace
