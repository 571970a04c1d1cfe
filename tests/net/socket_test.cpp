/*
 * Runs SocketImpl against real loopback sockets. A Listener supplies the port, connectTo opens a
 * client to it and keeps the accepted descriptor in a Connection, and the test then drives that
 * raw end with system calls while checking what the client reports. Reads without a time-out run
 * on a second thread under a watchdog, and must be released before the test can leave. The last
 * tests cover datagrams and replacing the default factory, which has to be put back afterwards.
 */
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "net/socket_impl.h"

namespace {

using namespace std::chrono_literals;

// Turns a hang into a failure; never a speed bound.
constexpr auto kWatchdog = 30s;
constexpr int kGenerousMs = 10000;

// A plain loopback TCP listener on an ephemeral port, independent of the code under test.
class Listener {
 public:
  // The zeroed address asks for port 0, so the kernel picks a free one at bind; getsockname then
  // reads back the number that clients need.
  explicit Listener(int backlog = 4) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, backlog), 0);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  // Closes the listening descriptor only; those returned by acceptOne belong to the caller.
  ~Listener() { ::close(fd_); }
  int port() const { return port_; }
  // The next connection's descriptor, or -1 after kGenerousMs.
  int acceptOne() {
    pollfd p{fd_, POLLIN, 0};
    // Anything but 1 means a time-out (0) or an error (-1). Polling first keeps accept4 from
    // blocking without limit.
    if (poll(&p, 1, kGenerousMs) != 1) return -1;
    return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port that was free a moment ago (the code under test binds only to a given port).
int freeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding to port 0 makes the kernel choose; the number has to be read back before the
  // descriptor is closed.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Owns the raw server end. A test that closes it early must set server to -1, or the destructor
// would close that number again, by then perhaps another open descriptor.
struct Connection {
  std::shared_ptr<ISocket> client;
  int server = -1;
  ~Connection() {
    if (server >= 0) ::close(server);
  }
};

// One thread can do both halves: the kernel completes the connection from the listen queue, so
// open returns before acceptOne is called.
void connectTo(Listener& listener, Connection& c) {
  c.client = std::make_shared<SocketImpl>(0);
  c.client->setAddress("127.0.0.1", listener.port());
  ASSERT_TRUE(c.client->open());
  c.server = listener.acceptOne();
  ASSERT_GE(c.server, 0);
}

// Expects a single send to take everything, which suits the few bytes used here. MSG_NOSIGNAL
// makes a closed peer a failed assertion instead of a SIGPIPE that ends the program.
void sendAll(int fd, const std::string& bytes) {
  ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

TEST(TcpSocket, ReadFullyGathersSplitInputWithoutOverrun) {
  Listener listener;
  Connection c;
  connectTo(listener, c);
  c.client->setReadFully(true);
  // Ten bytes for the request and four guard bytes, which must still be G after the read.
  char buffer[14];
  std::memset(buffer, 'G', sizeof buffer);
  std::thread peer([&] {
    sendAll(c.server, "abcd");
    std::this_thread::sleep_for(50ms);
    sendAll(c.server, "efghijXY");  // two bytes beyond the request stay in the stream
  });
  // The first four bytes must not end the read; six of the next eight complete the ten, leaving XY
  // for the read below.
  EXPECT_EQ(c.client->read(buffer, 10, kGenerousMs), 10);
  peer.join();
  EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
  EXPECT_EQ(std::string(buffer + 10, 4), "GGGG");
  EXPECT_EQ(c.client->read(buffer, 10, 100), 2);  // time-out after the rest: partial result
  EXPECT_EQ(std::string(buffer, 2), "XY");
}

TEST(TcpSocket, ReadFullyTimeOutReturnsBytesSoFar) {
  Listener listener;
  Connection c;
  connectTo(listener, c);
  c.client->setReadFully(true);
  sendAll(c.server, "1234");
  char buffer[10];
  // Unlike an interrupt, a time-out leaves the socket open.
  EXPECT_EQ(c.client->read(buffer, 10, 100), 4);
  EXPECT_TRUE(c.client->isOpen());
}

// Bytes sent just before the peer closes are delivered, then the end of stream reads as 0.
TEST(TcpSocket, PeerCloseWithBufferedDataDeliversTheData) {
  for (bool fully : {false, true}) {
    SCOPED_TRACE(fully ? "readFully" : "plain read");
    Listener listener;
    Connection c;
    connectTo(listener, c);
    c.client->setReadFully(fully);
    sendAll(c.server, "hello");
    ::close(c.server);
    c.server = -1;
    ASSERT_TRUE(c.client->waitReadable(kGenerousMs));
    char buffer[10];
    // Ten bytes are asked for and five exist. With readFully set, the peer's close has to end the
    // gathering, and the five bytes still count.
    EXPECT_EQ(c.client->read(buffer, 10, kGenerousMs), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(c.client->read(buffer, 10, kGenerousMs), 0);
  }
}

// A peer that closes with our bytes unread resets the connection: the wait then sees a hang-up
// and an error along with the data, and the data still comes first.
TEST(TcpSocket, DataBeforeResetIsDelivered) {
  Listener listener;
  Connection c;
  connectTo(listener, c);
  ASSERT_EQ(c.client->write("unread", 6), 6u);
  char unused[1];
  std::this_thread::sleep_for(50ms);  // let "unread" land in the peer's queue
  // Peeking proves the data has arrived without consuming it; if the peer read it all, its close
  // would be an orderly one.
  ASSERT_EQ(recv(c.server, unused, 1, MSG_PEEK), 1);
  sendAll(c.server, "hello");
  ::close(c.server);  // unread input: the close resets
  c.server = -1;
  // Gives the reset time to reach the client before it reads.
  std::this_thread::sleep_for(100ms);
  char buffer[10];
  EXPECT_EQ(c.client->read(buffer, 10, kGenerousMs), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(c.client->read(buffer, 10, kGenerousMs), 0);
}

TEST(TcpSocket, InterruptFromAnotherThreadEndsBlockedRead) {
  Listener listener;
  Connection c;
  connectTo(listener, c);
  auto reader = std::async(std::launch::async, [&] {
    char buffer[8];
    return c.client->read(buffer, sizeof buffer, 0);  // no time-out set: waits without limit
  });
  // Lets the reader block first, since that is the case under test; a read begun after the
  // interrupt also returns 0, as the last check shows.
  std::this_thread::sleep_for(50ms);
  c.client->interrupt();
  if (reader.wait_for(kWatchdog) != std::future_status::ready) {
    // The future's destructor waits for the reader, so FAIL could not leave the test while the
    // read is blocked.
    shutdown(c.server, SHUT_RDWR);  // unblock the reader before failing
    reader.wait();
    FAIL() << "interrupt did not end the read";
  }
  EXPECT_EQ(reader.get(), 0);
  EXPECT_FALSE(c.client->isOpen());
  char buffer[4];
  EXPECT_EQ(c.client->read(buffer, sizeof buffer, 10), 0);  // stays unusable
}

TEST(TcpSocket, ConnectToFullBacklogListenerFails) {
  Listener listener(0);  // never accepts
  // Keeps each client alive, so that its place in the listen queue stays taken. Even with a
  // backlog of 0 the kernel may accept a connection or so, hence up to 32 attempts until one
  // fails.
  std::vector<std::shared_ptr<ISocket>> clients;
  bool failed = false;
  for (int i = 0; i < 32 && !failed; ++i) {
    auto s = std::make_shared<SocketImpl>(0);
    s->setAddress("127.0.0.1", listener.port());
    failed = !s->open();
    clients.push_back(s);
  }
  EXPECT_TRUE(failed);
}

TEST(TcpSocket, WriteToResetPeerFailsWithoutSignal) {
  Listener listener;
  Connection c;
  connectTo(listener, c);
  // Lingering switched on with zero seconds makes close drop the connection with a reset instead
  // of an orderly end.
  linger reset{1, 0};
  setsockopt(c.server, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(c.server);  // sends a reset
  c.server = -1;
  std::string chunk(4096, 'x');
  unsigned result = 0;
  // Writes may still succeed until the reset is noticed, so it tries for about half a second (100
  // times 5 ms).
  for (int i = 0; i < 100; ++i) {
    result = c.client->write(chunk.data(), static_cast<unsigned>(chunk.size()));
    if (result != chunk.size()) break;
    std::this_thread::sleep_for(5ms);
  }
  // Either 0 or -1 seen as unsigned counts as failure. A SIGPIPE would have ended the program
  // before this line.
  EXPECT_TRUE(result == 0u || result == 0xFFFFFFFFu) << result;
}

TEST(TcpSocket, FailuresReportedByResults) {
  SocketImpl byName(0);
  byName.setAddress("localhost", 9);  // host names are not resolved
  EXPECT_FALSE(byName.open());
  SocketImpl udp(1);
  EXPECT_FALSE(udp.listen());
  Listener listener;
  Connection c;
  connectTo(listener, c);
  // An empty write returns 0 without harming the connection; the peer then receiving exactly
  // "ping" shows that the x was not sent.
  EXPECT_EQ(c.client->write("x", 0), 0u);
  EXPECT_EQ(c.client->write("ping", 4), 4u);
  char buffer[4];
  ASSERT_EQ(recv(c.server, buffer, 4, MSG_WAITALL), 4);
  EXPECT_EQ(std::string(buffer, 4), "ping");
}

TEST(TcpSocket, AcceptedSocketKnowsPeerAndChildInterruptEndsItsRead) {
  const int port = freeLoopbackPort();
  SocketImpl server(0);
  // Switched on before the accept whose socket interruptChildren must reach later.
  server.setInterruptChildren(true);
  server.setLocalAddress("127.0.0.1", port);
  ASSERT_TRUE(server.listen());
  auto client = std::make_shared<SocketImpl>(0);
  client->setAddress("127.0.0.1", port);
  ASSERT_TRUE(client->open());
  auto child = server.accept(kGenerousMs);
  ASSERT_TRUE(child);
  EXPECT_EQ(child->address(), "127.0.0.1");
  auto reader = std::async(std::launch::async, [&] {
    char buffer[8];
    return child->read(buffer, sizeof buffer, 0);
  });
  std::this_thread::sleep_for(50ms);
  // Must end the child's read and close the child, while the listening server stays open.
  server.interruptChildren();
  if (reader.wait_for(kWatchdog) != std::future_status::ready) {
    client->interrupt();
    client.reset();
    reader.wait();
    FAIL() << "interruptChildren did not end the read";
  }
  EXPECT_EQ(reader.get(), 0);
  EXPECT_FALSE(child->isOpen());
  EXPECT_TRUE(server.isOpen());
}

TEST(UdpSocket, WriteSendsDatagramToAddress) {
  int rx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(rx, reinterpret_cast<sockaddr*>(&a), &len);
  DefaultISocketInterface factory;
  auto udp = factory.createServer();
  EXPECT_EQ(udp->type(), 1);
  udp->setAddress("127.0.0.1", ntohs(a.sin_port));
  ASSERT_TRUE(udp->open());
  EXPECT_EQ(udp->write("one", 3), 3u);
  pollfd p{rx, POLLIN, 0};
  // Waits for the datagram first, so a lost one fails the test instead of blocking recv.
  ASSERT_EQ(poll(&p, 1, kGenerousMs), 1);
  char buffer[16];
  EXPECT_EQ(recv(rx, buffer, sizeof buffer, 0), 3);
  EXPECT_EQ(std::string(buffer, 3), "one");
  ::close(rx);
}

// Hands out type 1 sockets where the built-in factory gives type 0, so the type alone tells which
// factory served a call.
class CountingFactory : public ISocketInterface {
 public:
  std::string localIp(std::string) override { return "10.0.0.1"; }
  std::shared_ptr<ISocket> createClient() override {
    ++clients;
    return std::make_shared<SocketImpl>(1);
  }
  std::shared_ptr<ISocket> createServer() override { return nullptr; }
  int clients = 0;
};

TEST(DefaultFactory, ReplacedAndRestored) {
  auto counting = std::make_shared<CountingFactory>();
  setDefaultSocketInterface(counting);
  EXPECT_EQ(createDefaultClientSocket()->type(), 1);
  EXPECT_EQ(counting->clients, 1);
  // Null brings the built-in factory back, which also keeps this counter out of tests that run
  // later.
  setDefaultSocketInterface(nullptr);
  auto socket = createDefaultClientSocket();
  ASSERT_TRUE(socket);
  EXPECT_EQ(socket->type(), 0);
  EXPECT_NE(dynamic_cast<SocketImpl*>(socket.get()), nullptr);
}

}  // namespace
