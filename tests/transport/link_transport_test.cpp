// TLS over the device link, with the link played by TCP connections to a local TLS server (the
// simulator's version is in link_sim_test.cpp).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <thrift/transport/TTransportException.h>

#include "support/fake_clock.h"
#include "support/link_timing.h"
#include "support/log_capture.h"
#include "support/scoped_home.h"
#include "support/thread_state.h"
#include "thrift/transport/transport_interrupter.h"
#include "thrift/transport/zrb_ssl_link_transport.h"
#include "transport/fake_link.h"
#include "transport/reused_descriptors.h"
#include "transport/tls_server.h"

namespace {

using apache::thrift::transport::TTransportException;
using namespace std::chrono_literals;
using testing_support::eventually;
using transport_testing::FakeLink;
using transport_testing::TlsServer;
using transport_testing::TlsServerOptions;

constexpr auto kWatchdog = 20s;

std::shared_ptr<ZRBSSLSocketTransport> makeTransport(int port) {
  return std::make_shared<ZRBSSLSocketTransport>("", port, 0, FakeLink::calls());
}

std::vector<uint8_t> randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

void ping(ZRBSSLSocketTransport& transport) {
  const uint8_t out[4] = {'p', 'i', 'n', 'g'};
  transport.write(out, sizeof out);
  uint8_t in[4] = {};
  transport.readAll(in, sizeof in);
  ASSERT_EQ(std::string(reinterpret_cast<char*>(in), 4), "ping");
}

// The type of the TTransportException `call` ends with (-1: none) within the watchdog.
template <typename Call>
int endsWith(Call call) {
  auto result = std::async(std::launch::async, [&] {
    try {
      call();
    } catch (const TTransportException& e) {
      return static_cast<int>(e.getType());
    }
    return -1;
  });
  if (result.wait_for(kWatchdog) != std::future_status::ready) {
    ADD_FAILURE() << "call still blocked";
    std::abort();  // a blocked thread cannot be recovered
  }
  return result.get();
}

int countDescriptors() { return static_cast<int>(transport_testing::openDescriptors().size()); }

class LinkTransport : public ::testing::Test {
 protected:
  void TearDown() override {
    link.failSends(false);
    link.delaySends(0);
    EXPECT_EQ(link.open(), 0) << "link sockets left open";
  }
  FakeLink& link = FakeLink::instance();
};

TEST_F(LinkTransport, EchoesOneMebibyteInRandomChunks) {
  TlsServer server;
  auto transport = makeTransport(server.port());
  transport->open();
  ASSERT_TRUE(transport->isOpen());
  const auto sent = randomBytes(1 << 20, 7);
  std::vector<uint8_t> received(sent.size());
  // One TLS connection is used by one thread: each chunk goes out and comes back in turn.
  std::mt19937 random(3);
  std::size_t at = 0;
  while (at < sent.size()) {
    const std::size_t size = std::min<std::size_t>(sent.size() - at, 1 + random() % 40000);
    transport->write(sent.data() + at, static_cast<uint32_t>(size));
    transport->readAll(received.data() + at, static_cast<uint32_t>(size));
    at += size;
  }
  EXPECT_TRUE(received == sent);
  transport->close();
  EXPECT_FALSE(transport->isOpen());
}

TEST_F(LinkTransport, DataOperationsBeforeOpenAreRefused) {
  auto transport = makeTransport(1);
  uint8_t byte = 0;
  try {
    transport->read(&byte, 1);
    ADD_FAILURE() << "read before open";
  } catch (const TTransportException& e) {
    EXPECT_EQ(e.getType(), TTransportException::NOT_OPEN);
    EXPECT_STREQ(e.what(), "Cannot close base TTransport.");
  }
  EXPECT_THROW(transport->write(&byte, 1), TTransportException);
  transport->close();  // harmless
  transport->close();
}

TEST_F(LinkTransport, InterruptBeforeOpenFailsTheOpenAndLeavesNoLinkSocket) {
  TlsServer server;
  auto transport = makeTransport(server.port());
  TransportInterrupterImpl interrupter(std::weak_ptr<ZRBSSLSocketTransport>(transport), server.port());
  interrupter.interrupt();
  const int created = link.created();
  const int destroyed = link.destroyed();
  try {
    transport->open();
    ADD_FAILURE() << "open after interrupt";
  } catch (const TTransportException& e) {
    EXPECT_EQ(e.getType(), TTransportException::INTERRUPTED);
    EXPECT_EQ(std::string(e.what()).rfind("socket Interrupt before open", 0), 0u) << e.what();
  }
  EXPECT_FALSE(transport->isOpen());
  EXPECT_EQ(link.created() - created, link.destroyed() - destroyed);
}

TEST_F(LinkTransport, InterruptEndsABlockedReadAndTwiceIsHarmless) {
  TlsServerOptions silent;
  silent.echo = false;
  TlsServer server(silent);
  auto transport = makeTransport(server.port());
  TransportInterrupterImpl interrupter(std::weak_ptr<ZRBSSLSocketTransport>(transport), server.port());
  transport->open();
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    interrupter.interrupt();
    interrupter.interrupt();
  });
  EXPECT_EQ(endsWith([&] {
              const uint8_t out = 1;
              transport->write(&out, 1);
              uint8_t in = 0;
              transport->readAll(&in, 1);
            }),
            TTransportException::INTERRUPTED);
  canceller.join();
  transport->close();
}

TEST_F(LinkTransport, CloseSaysWhetherAnInterruptCameFirst) {
  testing_support::ScopedHome home;
  testing_support::LogCapture log(home.path("log"));
  TlsServer interrupted;
  TlsServer plain;
  for (const TlsServer* server : {&interrupted, &plain}) {
    auto transport = makeTransport(server->port());
    transport->open();
    ping(*transport);
    if (server == &interrupted) transport->interrupt();
    transport->close();
  }
  log.stop();
  const std::string interruptedPort = std::to_string(interrupted.port());
  const std::string plainPort = std::to_string(plain.port());
  EXPECT_TRUE(log.contains("close before Interrupt, " + plainPort));
  EXPECT_FALSE(log.contains("close before Interrupt, " + interruptedPort));
  EXPECT_TRUE(log.contains("transport close. " + interruptedPort));
}

TEST_F(LinkTransport, AFailedLinkSendEndsAPendingRead) {
  TlsServer server;
  auto transport = makeTransport(server.port());
  transport->open();
  ping(*transport);
  link.failSends(true);
  EXPECT_EQ(endsWith([&] { ping(*transport); }), TTransportException::INTERRUPTED);
  transport->close();
}

TEST_F(LinkTransport, TheLinkSocketEndingEndsAPendingRead) {
  TlsServerOptions silent;
  silent.echo = false;
  TlsServer server(silent);
  auto transport = makeTransport(server.port());
  transport->open();
  std::thread breaker([&] {
    std::this_thread::sleep_for(200ms);
    link.breakAll();
  });
  EXPECT_EQ(endsWith([&] {
              const uint8_t out = 1;
              transport->write(&out, 1);
              uint8_t in = 0;
              transport->readAll(&in, 1);
            }),
            TTransportException::INTERRUPTED);
  breaker.join();
  transport->close();
}

// Bytes written just before close still reach the peer, and so does the TLS close, also over a
// slow link.
TEST_F(LinkTransport, CloseHandsTheWrittenBytesToTheLinkFirst) {
  TlsServerOptions silent;
  silent.echo = false;
  TlsServer server(silent);
  auto transport = makeTransport(server.port());
  transport->open();
  link.delaySends(1);
  const auto bytes = randomBytes(256 * 1024, 11);
  transport->write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  transport->close();
  const auto end = std::chrono::steady_clock::now() + kWatchdog;
  while (server.finishedConnections() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server.receivedBytes(), static_cast<long>(bytes.size()));
  EXPECT_EQ(server.finishedConnections(), 1);
}

// A link too slow to take the written bytes within the flush bound cannot hold close: the rest is
// given up (the unbounded close would take the link's pace times a thousand sends).
TEST_F(LinkTransport, CloseOverASlowLinkReturnsAfterItsFlushBound) {
  TlsServerOptions silent;
  silent.echo = false;
  TlsServer server(silent);
  auto transport = makeTransport(server.port());
  transport->open();
  const auto bytes = randomBytes(256 * 1024, 17);
  transport->write(bytes.data(), 1);  // the handshake, at the link's normal pace
  link.delaySends(200);               // 256 KiB in 1 KiB sends: about 50 s
  transport->write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  testing_support::ScopedFakeClock clock;
  std::atomic<bool> closed{false};
  std::thread time([&] {
    while (!closed) {
      clock.advance(ZRBSSLSocketTransport::kCloseFlushMs / 10);
      std::this_thread::sleep_for(20ms);
    }
  });
  EXPECT_EQ(endsWith([&] { transport->close(); }), -1);
  closed = true;
  time.join();
  EXPECT_FALSE(transport->isOpen());
  EXPECT_LT(server.receivedBytes(), static_cast<long>(bytes.size()));
}

// A TLS side that stops reading cannot hold the link's receive thread: after the bound the
// connection is interrupted, and no byte is silently dropped from the stream.
TEST_F(LinkTransport, AReceiveThatFindsNoRoomInterruptsTheConnection) {
  TlsServer server;
  auto transport = makeTransport(server.port());
  transport->open();
  ping(*transport);
  testing_support::ScopedFakeClock clock;
  const auto bytes = randomBytes(1 << 20, 13);
  std::atomic<bool> writerDone{false};
  std::thread writer([&] {
    try {
      transport->write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    } catch (const TTransportException&) {
    }
    writerDone = true;
  });
  // The echo fills the local pair (the TLS side is not reading) while time passes; keep time
  // passing a while after the write too, since the echo may still sit in the TCP buffers.
  const auto end = std::chrono::steady_clock::now() + kWatchdog;
  int afterWrite = 0;
  while (afterWrite < 100 && std::chrono::steady_clock::now() < end) {
    clock.advance(1000);
    std::this_thread::sleep_for(20ms);
    if (writerDone) ++afterWrite;
  }
  ASSERT_TRUE(writerDone);
  writer.join();
  std::vector<uint8_t> echo(bytes.size());
  // What was delivered before the hole is read, then the interrupt: nothing after the hole reaches
  // the TLS side (it would be a broken record, a TLS failure).
  const int ended = endsWith([&] { transport->readAll(echo.data(), static_cast<uint32_t>(echo.size())); });
  EXPECT_EQ(ended, TTransportException::INTERRUPTED);
  transport->close();
}

// The link's receive callback as the fake link runs it, watched: the thread it runs on and whether
// it is inside. The link's destroy waits for the callback (the fake link joins its reader), as
// the device link's does.
struct WatchedLink {
  static inline std::atomic<int> readerTid{0};
  static inline std::atomic<int> begun{0};
  static inline std::atomic<int> ended{0};
  static inline void (*callback)(void*, const std::uint8_t*, int) = nullptr;
  static inline std::atomic<bool> stopping{false};  // what the link says when asked whether it stops

  static void watched(void* context, const std::uint8_t* data, int length) {
    readerTid = static_cast<int>(::gettid());
    ++begun;
    callback(context, data, length);
    ++ended;
  }
  static std::uint32_t create(int port, int role, int priority, void* context,
                              void (*given)(void*, const std::uint8_t*, int), bool local) {
    callback = given;
    return FakeLink::calls().create(port, role, priority, context, watched, local);
  }
  static LinkSocketCalls calls() {
    const LinkSocketCalls fake = FakeLink::calls();
    return LinkSocketCalls{create, fake.send, fake.destroy, [] { return stopping.load(); }};
  }
  // The callback is inside and blocked in poll: the wait for room in the local pair.
  static bool waitsForRoom() {
    const int before = begun;
    if (before != ended + 1) return false;
    if (!testing_support::waitsInPoll(static_cast<std::uint32_t>(readerTid.load()))) return false;
    return begun == before && ended == before - 1;
  }
};

// A transport whose link receive callback waits for room that the TLS side (reading nothing) never
// makes, with time standing still so that the wait would never give up by itself.
struct AReceiveWaitingForRoom {
  TlsServer server;
  std::shared_ptr<ZRBSSLSocketTransport> transport =
      std::make_shared<ZRBSSLSocketTransport>("", server.port(), 0, WatchedLink::calls());
  std::optional<testing_support::ScopedFakeClock> clock;
  std::vector<uint8_t> bytes = randomBytes(1 << 20, 19);

  // Opens it and waits until the callback is blocked.
  bool start() {
    transport->open();
    ping(*transport);
    clock.emplace();
    transport->write(bytes.data(), static_cast<uint32_t>(bytes.size()));  // echoed into a pair nobody reads
    return eventually(WatchedLink::waitsForRoom);
  }
};

// The close ends that wait before it destroys the link socket, whose destroy waits for the callback.
TEST_F(LinkTransport, CloseEndsAReceiveThatWaitsForRoomBeforeItsDestroyWaitsForIt) {
  AReceiveWaitingForRoom held;
  ASSERT_TRUE(held.start());
  EXPECT_EQ(endsWith([&] { held.transport->close(); }), -1);
  EXPECT_EQ(WatchedLink::begun.load(), WatchedLink::ended.load()) << "the callback returned";
  EXPECT_FALSE(held.transport->isOpen());
}

// The link's stop waits for its receive callbacks: one that waits for room gives up once the link
// says it stops (only that can end it here), and the reader sees the interrupt.
TEST_F(LinkTransport, AReceiveThatWaitsForRoomGivesUpWhenTheLinkStops) {
  AReceiveWaitingForRoom held;
  ASSERT_TRUE(held.start());
  WatchedLink::stopping = true;
  EXPECT_TRUE(eventually([] { return WatchedLink::begun.load() == WatchedLink::ended.load(); }))
      << "the callback returned without a close";
  std::vector<uint8_t> echo(held.bytes.size());
  EXPECT_EQ(endsWith([&] { held.transport->readAll(echo.data(), static_cast<uint32_t>(echo.size())); }),
            TTransportException::INTERRUPTED);
  WatchedLink::stopping = false;
  held.transport->close();
}

// The transport's descriptors (its pairs and the link's) close with it; their numbers go to new
// socket pairs, which an interrupter that outlived the transport must leave alone.
TEST_F(LinkTransport, AnInterruptAfterTheTransportIsGoneTouchesNoReusedDescriptor) {
  TlsServer server;
  const auto before = transport_testing::openDescriptors();
  auto transport = makeTransport(server.port());
  TransportInterrupterImpl interrupter(std::weak_ptr<ZRBSSLSocketTransport>(transport), server.port());
  transport->open();
  ping(*transport);
  std::set<int> ownFds;
  for (int fd : transport_testing::openDescriptors()) {
    if (!before.count(fd)) ownFds.insert(fd);
  }
  transport.reset();
  // The server's end of the connection may still be open: only numbers now free count.
  std::set<int> freed;
  const auto after = transport_testing::openDescriptors();
  for (int fd : ownFds) {
    if (!after.count(fd)) freed.insert(fd);
  }
  ASSERT_GE(freed.size(), 6u) << "the three pairs at least";
  transport_testing::ReusedDescriptors refill(freed);
  ASSERT_EQ(refill.reused(), freed);
  interrupter.interrupt();
  interrupter.interrupt();
  EXPECT_TRUE(refill.written().empty()) << "a reused descriptor was written";
}

TEST_F(LinkTransport, InterruptRacingCloseIsSafe) {
  TlsServer server;
  for (int round = 0; round < 30; ++round) {
    auto transport = makeTransport(server.port());
    auto interrupter = std::make_shared<TransportInterrupterImpl>(std::weak_ptr<ZRBSSLSocketTransport>(transport), 1);
    transport->open();
    ping(*transport);
    std::atomic<bool> stop{false};
    std::thread canceller([&] {
      while (!stop) interrupter->interrupt();
    });
    std::this_thread::sleep_for(std::chrono::microseconds(round * 100));
    transport->close();
    transport.reset();  // the interrupter outlives the transport
    stop = true;
    canceller.join();
    interrupter->interrupt();
  }
}

TEST_F(LinkTransport, OpenCloseCyclesLeaveNoDescriptorBehind) {
  TlsServer server;
  auto cycle = [&] {
    auto transport = makeTransport(server.port());
    transport->open();
    ping(*transport);
    transport->close();
  };
  // Counted while the server holds no connection (it closes its end on its own thread).
  auto serverIdle = [&](int connections) {
    const auto end = std::chrono::steady_clock::now() + kWatchdog;
    while (server.finishedConnections() < connections && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(5ms);
    }
    return server.finishedConnections() == connections;
  };
  cycle();
  ASSERT_TRUE(serverIdle(1));
  const int before = countDescriptors();
  for (int round = 0; round < 100; ++round) cycle();
  ASSERT_TRUE(serverIdle(101));
  EXPECT_EQ(countDescriptors(), before);
}

}  // namespace
