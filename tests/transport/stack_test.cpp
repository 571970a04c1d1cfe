// The protocol stacks the factories build, the plain transport's failures, and the interrupters of
// the plain and TLS-over-TCP stacks.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <thrift/protocol/TProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransportException.h>

#include "foundation/properties.h"
#include "net/socket_impl.h"
#include "net/socket_zrb20.h"
#include "thrift/transport/my_socket_transport.h"
#include "thrift/transport/protocol_factory.h"
#include "thrift/transport/reply_check.h"
#include "thrift/transport/tls_socket.h"
#include "transport/reused_descriptors.h"
#include "transport/tls_server.h"
#include "support/silent_server.h"

namespace {

using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TBufferedTransport;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;
using namespace std::chrono_literals;
using transport_testing::openDescriptors;
using transport_testing::ReusedDescriptors;
using transport_testing::TlsServer;
using transport_testing::TlsServerOptions;
using testing_support::SilentServer;

constexpr auto kWatchdog = 20s;

// Looks through the buffering that the factories put around the byte transport. Null when the
// protocol's transport is not a TBufferedTransport, which the casts in the tests then report as a
// failure.
std::shared_ptr<TTransport> byteTransport(const std::shared_ptr<TProtocol>& protocol) {
  auto buffered = std::dynamic_pointer_cast<TBufferedTransport>(protocol->getTransport());
  return buffered ? buffered->getUnderlyingTransport() : nullptr;
}

// The type of the TTransportException `call` ends with (-1: none, -2: another exception), within
// the watchdog.
template <typename Call>
int endsWith(Call call) {
  // The call needs its own thread so that the wait below can time out. Leaving early would not
  // help: the future of a std::async call blocks in its destructor until the call returns, so a
  // stuck call ends the process.
  auto result = std::async(std::launch::async, [&] {
    try {
      call();
    } catch (const TTransportException& e) {
      return static_cast<int>(e.getType());
    } catch (...) {
      return -2;
    }
    // The exception types are numbered from 0 up, so the negative results cannot be mistaken for
    // one, and a result of 0 or more means a TTransportException.
    return -1;
  });
  if (result.wait_for(kWatchdog) != std::future_status::ready) {
    ADD_FAILURE() << "call still blocked";
    std::abort();  // a blocked thread cannot be recovered
  }
  return result.get();
}

// Sends one byte and waits for one: the servers here never answer.
void exchangeOneByte(TProtocol& protocol) {
  const uint8_t out = 1;
  protocol.getTransport()->write(&out, 1);
  // The buffered transport holds the byte until the flush, and without it the peer would get
  // nothing. In a TLS stack this traffic also runs the handshake, so a failure there surfaces in
  // this function and not in open.
  protocol.getTransport()->flush();
  uint8_t in;
  protocol.getTransport()->readAll(&in, 1);
}

// Whether the open descriptors come back to `expected` (the server closes its end of the last
// connection on its own thread, a moment later).
bool eventuallySame(const std::set<int>& expected) {
  const auto end = std::chrono::steady_clock::now() + kWatchdog;
  // Compares the numbers themselves, not how many there are, so one descriptor closed and another
  // opened in its place under a different number does not pass.
  while (openDescriptors() != expected) {
    if (std::chrono::steady_clock::now() > end) {
      for (int fd : openDescriptors()) {
        if (expected.count(fd)) continue;
        // readlink adds no terminating zero; the zeroed buffer and the size less one keep the
        // target a valid string even when it is cut off or the link is already gone.
        char target[256] = {};
        (void)!readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
        ADD_FAILURE() << "still open: " << fd << " -> " << target;
      }
      for (int fd : expected) {
        if (!openDescriptors().count(fd)) ADD_FAILURE() << "closed meanwhile: " << fd;
      }
      return false;
    }
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Base for tests that choose a stack through the two properties. The factories read them when they
// build a protocol, so setKind has to come before the factory call; SetUp resets both because
// setKind leaves its values in place for the next test.
class Stacks : public ::testing::Test {
 protected:
  void SetUp() override {
    setPropertyString("host_tls", "");
    setPropertyString("use_zrb20", "");
  }
  void setKind(bool tls, bool link) {
    setPropertyBool("host_tls", tls);
    setPropertyBool("use_zrb20", link);
  }
};

enum class Kind { plain, tlsTcp, tlsLink };

// Tells the stacks apart by the class of their byte transport. An unknown or null transport fails
// the test through the EXPECT, even though tlsLink is still returned.
Kind kindOf(const std::shared_ptr<TProtocol>& protocol) {
  auto transport = byteTransport(protocol);
  if (std::dynamic_pointer_cast<MySocketTransport>(transport)) return Kind::plain;
  if (std::dynamic_pointer_cast<ZrbSSLSocket>(transport)) return Kind::tlsTcp;
  EXPECT_TRUE(std::dynamic_pointer_cast<ZRBSSLSocketTransport>(transport)) << "unknown byte transport";
  return Kind::tlsLink;
}

TEST_F(Stacks, FollowHostTlsAndUseZrb20) {
  struct Case {
    bool tls, link;
    Kind chosen;
  };
  // The link switch matters only together with TLS: false/true gives the plain stack just as
  // false/false does, and only true/true leads to the link transport.
  for (const Case& c : {Case{false, false, Kind::plain}, Case{false, true, Kind::plain},
                        Case{true, false, Kind::tlsTcp}, Case{true, true, Kind::tlsLink}}) {
    SCOPED_TRACE(std::to_string(c.tls) + "/" + std::to_string(c.link));
    setKind(c.tls, c.link);
    // Nothing has to listen on this port, because the protocol is built but not opened.
    auto protocol = createProtocol("127.0.0.1", 9, 0, 0, false, nullptr);
    ASSERT_TRUE(protocol);
    EXPECT_EQ(kindOf(protocol), c.chosen);
    EXPECT_TRUE(std::dynamic_pointer_cast<rpc::ReplyCheckProtocol>(protocol)) << "replies checked";
    EXPECT_FALSE(protocol->getTransport()->isOpen()) << "factories never open";
    // Built under the same switches, this one has to stay plain in all four cases, even where
    // createProtocol chooses TLS.
    auto plain = createPlainProtocol("127.0.0.1", 9, 0, 0, false, nullptr);
    EXPECT_EQ(kindOf(plain), Kind::plain);
    EXPECT_TRUE(std::dynamic_pointer_cast<rpc::ReplyCheckProtocol>(plain)) << "replies checked";
  }
}

TEST_F(Stacks, PlainStackSocketComesFromTheDefaultFactoryUnlessTheLinkIsAsked) {
  setKind(false, true);
  auto tcp = std::dynamic_pointer_cast<MySocketTransport>(byteTransport(createProtocol("127.0.0.1", 9, 0, 0, false, nullptr)));
  ASSERT_TRUE(tcp);
  EXPECT_TRUE(std::dynamic_pointer_cast<SocketImpl>(tcp->socket()));
  // Only the fifth argument differs from the call above. It is what moves a plain stack's socket
  // to the link; the use_zrb20 property, which is on for both calls, does not.
  auto link = std::dynamic_pointer_cast<MySocketTransport>(byteTransport(createProtocol("127.0.0.1", 9, 0, 0, true, nullptr)));
  ASSERT_TRUE(link);
  EXPECT_TRUE(std::dynamic_pointer_cast<SocketZRB20Impl>(link->socket()));
}

TEST_F(Stacks, AnInterrupterIsStoredOnlyWhenAskedAndReplacesTheOldOne) {
  for (bool tls : {false, true}) {
    setKind(tls, false);
    std::shared_ptr<ITransportInterrupter> interrupter = std::make_shared<TransportInterrupterImpl>(
        std::weak_ptr<MySocketTransport>(), 0);
    // The second reference keeps the first interrupter alive while the factory replaces it.
    // Otherwise its memory could be reused and the new object could have the same address, which
    // would make the comparison below meaningless.
    const auto old = interrupter;
    ASSERT_TRUE(createProtocol("127.0.0.1", 9, 0, 0, false, &interrupter));
    EXPECT_TRUE(interrupter);
    EXPECT_NE(interrupter, old);
    ASSERT_TRUE(createProtocol("127.0.0.1", 9, 0, 0, false, nullptr));
  }
  std::shared_ptr<ITransportInterrupter> link;
  auto transport = createTlsLinkTransport(64400, 0, 10000, &link);
  EXPECT_TRUE(transport && link);
  EXPECT_FALSE(transport->isOpen());
}

TEST_F(Stacks, PlainReadTimeOutEndsTheCallWithNoMoreData) {
  SilentServer server;
  auto protocol = createPlainProtocol("127.0.0.1", server.port(), 0, 200, false, nullptr);
  protocol->getTransport()->open();
  ASSERT_TRUE(protocol->getTransport()->isOpen());
  uint8_t byte;
  try {
    // The socket's 200 ms time-out makes the plain read return no bytes, and readAll turns a read
    // of zero bytes into END_OF_FILE. A time-out on this stack therefore looks the same as a peer
    // that closed.
    protocol->getTransport()->readAll(&byte, 1);
    ADD_FAILURE() << "read returned";
  } catch (const TTransportException& e) {
    EXPECT_EQ(e.getType(), TTransportException::END_OF_FILE);
    EXPECT_STREQ(e.what(), "No more data to read.");
  }
}

// The stack's time-out bounds the TLS socket's waits too: the handshake's wait for a host that
// took the connection and says nothing, and a read after a handshake.
TEST_F(Stacks, TlsOverTcpReceiveTimeOutEndsASilentHandshakeOrRead) {
  setKind(true, false);
  SilentServer neverSpeaksTls;
  TlsServerOptions quiet;
  quiet.echo = false;
  TlsServer neverAnswers(quiet);
  for (const int port : {neverSpeaksTls.port(), neverAnswers.port()}) {
    SCOPED_TRACE(port == neverSpeaksTls.port() ? "handshake" : "read");
    auto protocol = createProtocol("127.0.0.1", port, 0, 200, false, nullptr);
    // Stands outside the watched call because open has to succeed for both servers: it only
    // connects. With the first server the time-out then strikes in the handshake, with the second
    // in the read that follows it.
    protocol->getTransport()->open();
    EXPECT_EQ(endsWith([&] { exchangeOneByte(*protocol); }), TTransportException::TIMED_OUT);
  }
}

// A socket that takes only half of each write and records its close.
class HalfWriteSocket : public SocketImpl {
 public:
  HalfWriteSocket() : SocketImpl(0) {}
  bool isOpen() override { return !closed; }
  bool open() override { return true; }
  // For the 4 bytes the test writes this reports 2, a short write that the transport has to treat
  // as a failure and not as progress.
  unsigned write(const char*, unsigned length) override { return length / 2; }
  void close() override { closed = true; }
  bool closed = false;
};

TEST(MySocketTransportTest, NotOpenShortWriteAndCloseOnDestruction) {
  auto unopened = std::make_shared<MySocketTransport>("127.0.0.1", 9, 0, false);
  uint8_t buffer[4] = {};
  try {
    unopened->read(buffer, 4);
    ADD_FAILURE();
  } catch (const TTransportException& e) {
    EXPECT_EQ(e.getType(), TTransportException::NOT_OPEN);
    EXPECT_STREQ(e.what(), "Called read on non-open socket");
  }
  try {
    unopened->write(buffer, 4);
    ADD_FAILURE();
  } catch (const TTransportException& e) {
    EXPECT_EQ(e.getType(), TTransportException::NOT_OPEN);
    EXPECT_STREQ(e.what(), "Called write on non-open socket");
  }

  auto socket = std::make_shared<HalfWriteSocket>();
  {
    // The inner scope destroys the transport while the test still holds the socket, so the close
    // can be observed afterwards.
    MySocketTransport transport(socket, "127.0.0.1", 9, 0);
    transport.open();
    try {
      transport.write(buffer, 4);
      ADD_FAILURE();
    } catch (const TTransportException& e) {
      EXPECT_EQ(e.getType(), TTransportException::UNKNOWN);
      EXPECT_STREQ(e.what(), "Called write failed!");
    }
    // The failed write must leave the socket open; this also proves that the close seen below
    // comes from the destructor.
    EXPECT_FALSE(socket->closed);
  }
  EXPECT_TRUE(socket->closed) << "destroying the transport closes its socket";
}

TEST_F(Stacks, RefusesOversizeStringsAndContainersBeforeAllocating) {
  // Binary protocol: a string is a big-endian i32 length and its bytes; a list an element type
  // byte and an i32 count. 0x01000000 is 16 MiB, twice the limit; the bytes never follow.
  struct Case {
    const char* name;
    std::string bytes;
    bool list;
  };
  // The lengths are given explicitly because the bytes contain zeros: a string built from the bare
  // literal would end at the first one and send 1 byte instead of 4, or 2 instead of 5. The
  // leading 0x08 of the list is the element type i32.
  for (const Case& c : {Case{"string", std::string("\x01\x00\x00\x00", 4), false},
                        Case{"list", std::string("\x08\x01\x00\x00\x00", 5), true}}) {
    SCOPED_TRACE(c.name);
    SilentServer server(c.bytes);
    // The 2000 ms time-out keeps a missing limit check from hanging the test: the string read
    // would wait for its 16 MiB and then end with a transport exception, which is not caught here
    // and fails the test.
    auto protocol = createPlainProtocol("127.0.0.1", server.port(), 0, 2000, false, nullptr);
    protocol->getTransport()->open();
    try {
      if (c.list) {
        apache::thrift::protocol::TType type;
        uint32_t size = 0;
        protocol->readListBegin(type, size);
      } else {
        std::string text;
        protocol->readString(text);
      }
      ADD_FAILURE() << "accepted";
    } catch (const TProtocolException& e) {
      EXPECT_EQ(e.getType(), TProtocolException::SIZE_LIMIT);
    }
  }
}

// The three moments of an interrupt for the plain and TLS-over-TCP stacks.
class Interrupts : public Stacks, public ::testing::WithParamInterface<bool> {
 protected:
  bool tls() const { return GetParam(); }
  // The TLS stack reports an interrupt with its own type. The plain one only sees its read return
  // nothing, which readAll reports as the end of the data.
  int expectedEnd() const { return tls() ? TTransportException::INTERRUPTED : TTransportException::END_OF_FILE; }
  std::shared_ptr<TProtocol> make(int port, std::shared_ptr<ITransportInterrupter>& interrupter) {
    setKind(tls(), false);
    return createProtocol("127.0.0.1", port, 0, 0, false, &interrupter);
  }
};

TEST_P(Interrupts, DuringABlockedReadAndTwice) {
  TlsServerOptions silent;
  silent.echo = false;
  TlsServer tlsServer(silent);
  SilentServer plainServer;
  std::shared_ptr<ITransportInterrupter> interrupter;
  auto protocol = make(tls() ? tlsServer.port() : plainServer.port(), interrupter);
  auto transport = protocol->getTransport();
  transport->open();
  const uint8_t out = 1;
  transport->write(&out, 1);
  // The byte is sent before the watched call, so that the read is the only thing left for the
  // interrupt to end.
  transport->flush();
  std::thread canceller([&] {
    // Gives the read time to block. This is likely but not certain, which is why the check below
    // also accepts NOT_OPEN from the plain stack.
    std::this_thread::sleep_for(300ms);
    interrupter->interrupt();
    interrupter->interrupt();
  });
  const int ended = endsWith([&] {
    uint8_t in;
    transport->readAll(&in, 1);
  });
  // A plain socket interrupted before the read got to wait reports itself not open instead.
  if (tls() || ended != TTransportException::NOT_OPEN) {
    EXPECT_EQ(ended, expectedEnd());
  }
  canceller.join();
  // Any transport exception will do here. A result of -1 would mean that the interrupted stack
  // still exchanged data, and -2 that it failed with a foreign exception.
  EXPECT_EQ(endsWith([&] { exchangeOneByte(*protocol); }) >= 0, true) << "an interrupted stack stays finished";
}

TEST_P(Interrupts, BeforeOpen) {
  TlsServer tlsServer;
  SilentServer plainServer;
  std::shared_ptr<ITransportInterrupter> interrupter;
  auto protocol = make(tls() ? tlsServer.port() : plainServer.port(), interrupter);
  interrupter->interrupt();
  const int ended = endsWith([&] {
    protocol->getTransport()->open();
    // An open that returns normally but leaves the transport closed counts as NOT_OPEN, the same
    // as an open that throws it. For TLS the interrupt may show up in the open or in the exchange;
    // both give INTERRUPTED.
    if (!protocol->getTransport()->isOpen()) throw TTransportException(TTransportException::NOT_OPEN);
    exchangeOneByte(*protocol);
  });
  if (tls()) {
    EXPECT_EQ(ended, TTransportException::INTERRUPTED);
  } else {
    EXPECT_EQ(ended, TTransportException::NOT_OPEN);
  }
}

// The stack's descriptors are closed with it; their numbers go to new socket pairs (a wake-up is a
// send(), which a pipe would refuse), which an interrupter that outlived the stack must leave alone.
TEST_P(Interrupts, AfterTheStackIsGoneTouchesNoReusedDescriptor) {
  TlsServer tlsServer;
  SilentServer plainServer;
  // The servers run in this process: one of their threads may take a freed number before the
  // test does. Such a round proves nothing, so it is played again with a new stack.
  for (int round = 0; round < 10; ++round) {
    const auto before = openDescriptors();
    std::shared_ptr<ITransportInterrupter> interrupter;
    auto protocol = make(tls() ? tlsServer.port() : plainServer.port(), interrupter);
    protocol->getTransport()->open();
    std::set<int> stackFds;
    for (int fd : openDescriptors()) {
      if (!before.count(fd)) stackFds.insert(fd);
    }
    // Dropping the last reference has to destroy the whole stack although the interrupter lives
    // on. If the interrupter kept it alive, no number would be freed and the assertion below would
    // fail.
    protocol.reset();
    // The server's end of the connection may stay open: only the stack's own numbers count.
    std::set<int> closed;
    const auto after = openDescriptors();
    // For example, if the stack opened 6 and 7 and the server accepted on 8, all three are new
    // since the first snapshot. When 8 is still open after the reset, only 6 and 7 are to be taken
    // back.
    for (int fd : stackFds) {
      if (!after.count(fd)) closed.insert(fd);
    }
    ASSERT_FALSE(closed.empty());

    ReusedDescriptors refill(closed);
    // Leaving the round destroys the refill, which closes its pairs before the next round takes
    // its first snapshot.
    if (refill.reused() != closed) continue;
    interrupter->interrupt();
    interrupter->interrupt();
    EXPECT_TRUE(refill.written().empty()) << "a reused descriptor was written";
    return;
  }
  FAIL() << "the freed descriptor numbers could never all be taken back";
}

// The generator replaces the index in the test names, giving for example
// Kinds/Interrupts.BeforeOpen/Plain.
INSTANTIATE_TEST_SUITE_P(Kinds, Interrupts, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "TlsOverTcp" : "Plain");
                         });

TEST_F(Stacks, DroppingTheInterrupterLeavesTheTlsStackWorking) {
  TlsServer server;
  setKind(true, false);
  std::shared_ptr<ITransportInterrupter> interrupter;
  auto protocol = createProtocol("127.0.0.1", server.port(), 0, 0, false, &interrupter);
  protocol->getTransport()->open();
  EXPECT_TRUE(protocol->getTransport()->isOpen()) << "open as soon as connected";
  auto tlsSocket = std::dynamic_pointer_cast<ZrbSSLSocket>(byteTransport(protocol));
  ASSERT_TRUE(tlsSocket);
  // The descriptor has to be close-on-exec, so that a program started by this process does not
  // inherit the connection.
  EXPECT_NE(fcntl(tlsSocket->getSocketFD(), F_GETFD) & FD_CLOEXEC, 0);
  // Dropped before any data is sent, so the handshake as well as the echo must work without it.
  interrupter.reset();
  const std::string ping = "ping";
  protocol->getTransport()->write(reinterpret_cast<const uint8_t*>(ping.data()), 4);
  protocol->getTransport()->flush();
  uint8_t echo[4];
  protocol->getTransport()->readAll(echo, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(echo), 4), ping);
}

TEST_F(Stacks, TlsOverTcpOpenCloseCyclesLeaveNoDescriptorBehind) {
  TlsServer server;
  setKind(true, false);
  // Each cycle makes its own interrupter and waits for the echo, so what the interrupter and a
  // completed handshake open is part of what must be closed again.
  auto cycle = [&] {
    std::shared_ptr<ITransportInterrupter> interrupter;
    auto protocol = createProtocol("127.0.0.1", server.port(), 0, 0, false, &interrupter);
    protocol->getTransport()->open();
    const uint8_t byte = 7;
    protocol->getTransport()->write(&byte, 1);
    protocol->getTransport()->flush();
    uint8_t echo;
    protocol->getTransport()->readAll(&echo, 1);
    protocol->getTransport()->close();
  };
  // Counted while the server holds no connection.
  auto serverIdle = [&](int connections) {
    // The server's count of finished connections only grows, so the caller passes the total so
    // far: 1 after the first cycle, 101 after a hundred more. A server that falls behind makes
    // this return false once the watchdog time is over.
    const auto end = std::chrono::steady_clock::now() + kWatchdog;
    while (server.finishedConnections() < connections && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(5ms);
    }
    return server.finishedConnections() == connections;
  };
  // Runs once before the baseline is taken, so that descriptors opened on first use and then kept
  // do not count as leaks.
  cycle();
  ASSERT_TRUE(serverIdle(1));
  const auto before = openDescriptors();
  for (int round = 0; round < 100; ++round) cycle();
  ASSERT_TRUE(serverIdle(101));
  EXPECT_TRUE(eventuallySame(before));
}

}  // namespace
