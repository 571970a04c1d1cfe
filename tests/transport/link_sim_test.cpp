// TLS over the device link end to end: the device interface up against the device simulator,
// whose sockets lead to a local TLS server (the simulator's sockmap).
#include <unistd.h>

#include <chrono>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <thrift/transport/TTransportException.h>

#include "foundation/properties.h"
#include "support/loopback_listener.h"
#include "thrift/transport/protocol_factory.h"
#include "transport/tls_server.h"
#include "zrb20/zrb20_fixture.h"

namespace {

using apache::thrift::protocol::TProtocol;
using apache::thrift::transport::TTransportException;
using namespace std::chrono_literals;
using transport_testing::TlsServer;
using transport_testing::TlsServerOptions;

constexpr int kServicePort = 64400;

// The type of the TTransportException `call` ends with (-1: none), within a generous bound.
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
  if (result.wait_for(20s) != std::future_status::ready) {
    ADD_FAILURE() << "call still blocked";
    std::abort();  // a blocked thread cannot be recovered
  }
  return result.get();
}

class TlsOverSimulatedLink : public zrb20_testing::Zrb20DeviceFixture {
 protected:
  // The device up, its sockets to kServicePort leading to `server`, TLS over the link chosen.
  void connectTo(const TlsServer& server) {
    up();
    map(kServicePort, server.port());
    setPropertyBool("host_tls", true);
    setPropertyBool("use_zrb20", true);
  }
  // The device's sockets to `servicePort` lead to the local TCP port `tcpPort`.
  void map(int servicePort, int tcpPort) {
    Json::Value request = zrb20_testing::cmd("sockmap");
    request["type"] = 2;
    request["port"] = servicePort;
    request["tcp_port"] = tcpPort;
    send(request);
  }
  int openSockets() { return static_cast<int>(sim.command("sockets")["open"].size()); }
  static void call(TProtocol& protocol) {
    const uint8_t out = 1;
    protocol.getTransport()->write(&out, 1);
    protocol.getTransport()->flush();
    uint8_t in;
    protocol.getTransport()->readAll(&in, 1);
  }
};

TEST_F(TlsOverSimulatedLink, EchoesOneMebibyteInRandomChunks) {
  TlsServer server;
  connectTo(server);
  auto protocol = createProtocol("", kServicePort, 0, 0, false, nullptr);
  auto transport = protocol->getTransport();
  transport->open();
  ASSERT_TRUE(transport->isOpen());
  std::mt19937 random(17);
  std::vector<uint8_t> sent(1 << 20);
  for (auto& byte : sent) byte = static_cast<uint8_t>(random());
  std::vector<uint8_t> received(sent.size());
  std::size_t at = 0;
  while (at < sent.size()) {
    const std::size_t size = std::min<std::size_t>(sent.size() - at, 1 + random() % 40000);
    transport->write(sent.data() + at, static_cast<uint32_t>(size));
    transport->flush();
    transport->readAll(received.data() + at, static_cast<uint32_t>(size));
    at += size;
  }
  EXPECT_TRUE(received == sent);
  EXPECT_EQ(server.lastVersion(), TLS1_3_VERSION);
  transport->close();
  EXPECT_TRUE(zrb20_testing::eventually([&] { return openSockets() == 0; }));
}

TEST_F(TlsOverSimulatedLink, InterruptEndsABlockedRead) {
  TlsServerOptions silent;
  silent.echo = false;
  TlsServer server(silent);
  connectTo(server);
  std::shared_ptr<ITransportInterrupter> interrupter;
  auto protocol = createProtocol("", kServicePort, 0, 0, false, &interrupter);
  protocol->getTransport()->open();
  std::thread canceller([&] {
    std::this_thread::sleep_for(300ms);
    interrupter->interrupt();
  });
  EXPECT_EQ(endsWith([&] { call(*protocol); }), TTransportException::INTERRUPTED);
  canceller.join();
  protocol->getTransport()->close();
  EXPECT_TRUE(zrb20_testing::eventually([&] { return openSockets() == 0; }));
}

// The stack's time-out bounds the TLS waits through the link too: the handshake's wait for a host
// that took the connection (the kernel's backlog did) and says nothing, and a read after a
// handshake.
TEST_F(TlsOverSimulatedLink, ReceiveTimeOutEndsASilentHandshakeOrRead) {
  constexpr int kSilentServicePort = kServicePort + 1;
  TlsServerOptions quiet;
  quiet.echo = false;
  TlsServer neverAnswers(quiet);
  connectTo(neverAnswers);
  int silentPort = 0;
  const int neverAccepts = testing_support::listenOnLoopback(4, silentPort);
  ASSERT_GE(neverAccepts, 0);
  map(kSilentServicePort, silentPort);
  for (const int port : {kSilentServicePort, kServicePort}) {
    SCOPED_TRACE(port == kSilentServicePort ? "handshake" : "read");
    auto protocol = createProtocol("", port, 0, 200, false, nullptr);
    protocol->getTransport()->open();
    EXPECT_EQ(endsWith([&] { call(*protocol); }), TTransportException::TIMED_OUT);
    protocol->getTransport()->close();
  }
  EXPECT_TRUE(zrb20_testing::eventually([&] { return openSockets() == 0; }));
  ::close(neverAccepts);
}

TEST_F(TlsOverSimulatedLink, InterruptBeforeOpenLeavesNoLinkSocket) {
  TlsServer server;
  connectTo(server);
  std::shared_ptr<ITransportInterrupter> interrupter;
  auto protocol = createProtocol("", kServicePort, 0, 0, false, &interrupter);
  interrupter->interrupt();
  EXPECT_EQ(endsWith([&] { protocol->getTransport()->open(); }), TTransportException::INTERRUPTED);
  EXPECT_TRUE(zrb20_testing::eventually([&] { return openSockets() == 0; }));
}

TEST_F(TlsOverSimulatedLink, UnplugEndsABlockedRead) {
  TlsServerOptions silent;
  silent.echo = false;
  TlsServer server(silent);
  connectTo(server);
  auto protocol = createProtocol("", kServicePort, 0, 0, false, nullptr);
  protocol->getTransport()->open();
  std::thread unplugger([&] {
    std::this_thread::sleep_for(300ms);
    sim.unplug();
  });
  EXPECT_EQ(endsWith([&] { call(*protocol); }), TTransportException::INTERRUPTED);
  unplugger.join();
  protocol->getTransport()->close();
}

}  // namespace
