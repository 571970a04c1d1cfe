// Download throughput of 64 MiB from the host simulator, each path beside a raw socket copy of the
// same bytes over the same path in the same run:
// - plain TCP: the file service's client (2 MiB slices), beside the bytes read from a bare
//   loopback TCP socket;
// - TLS over TCP: the TLS byte-stream client over a stand-in link whose sockets are loopback TCP
//   connections, beside the same bare TCP copy;
// - TLS through the device simulator: the TLS byte-stream client over the device link to the
//   simulator's socket map, beside the bytes read raw from a link socket mapped to a local server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "support/loopback_listener.h"
#include "foundation/properties.h"
#include "gadget/gbase.h"
#include "net/socket_zrb20.h"
#include "support/device_sim.h"
#include "support/host_sim.h"
#include "support/link_timing.h"
#include "support/scoped_home.h"
#include "thrift/file_translate_ssl_client.h"
#include "thrift/net_file_client.h"
#include "thrift/transport/transport_interrupter.h"
#include "thrift/transport/zrb_ssl_link_transport.h"
#include "transport/fake_link.h"
#include "zrb20/ZRB20Interface.h"
#include "zrb20/zrb20_socket_interface.h"

namespace {

constexpr std::size_t kFileBytes = 64u << 20;
constexpr int kStreamLinkPort = 64400;
constexpr int kRawLinkPort = 64401;

// Takes every byte and only counts them, so the figures are the transfer's alone.
class CountingSink : public IDataSource {
 public:
  int read(std::string&, int) override { return 0; }
  int readInto(void*, int) override { return 0; }
  int write(const void*, int length) override {
    size_ += length;
    return length;
  }
  int size() override { return size_; }
  bool close() override { return true; }
  bool seek(int, int) override { return false; }
  bool atEnd() override { return false; }
  int reservedValue() override { return 0; }
  void reset() override { size_ = 0; }

 private:
  int size_ = 0;
};

// Sends `bytes` whole to each connection on 127.0.0.1, then closes it.
class RawServer {
 public:
  explicit RawServer(const std::string& bytes) : bytes_(bytes) {
    listen_ = testing_support::listenOnLoopback(8, port_);
    if (listen_ < 0) bench::setupFailed("no loopback server");
    thread_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0 || stop_) {
          if (fd >= 0) ::close(fd);
          return;
        }
        for (std::size_t sent = 0; sent < bytes_.size();) {
          const ssize_t n = ::send(fd, bytes_.data() + sent, bytes_.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<std::size_t>(n);
        }
        ::close(fd);
      }
    });
  }
  ~RawServer() {
    stop_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    thread_.join();
    ::close(listen_);
  }
  int port() const { return port_; }

 private:
  const std::string& bytes_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The host simulator with the 64 MiB file served plainly and as a TLS stream, the same bytes from a
// raw server, and (made on first use) the device interface up against the device simulator with
// its socket map leading to the stream and to the raw server.
struct Setup {
  testing_support::ScopedHome home;
  testing_support::HostSim host{home.path("host")};
  std::string bytes = testing_support::patternBytes(kFileBytes, 3);
  RawServer raw{bytes};
  int filePort = 0;
  int streamPort = 0;
  std::unique_ptr<testing_support::DeviceSim> device;

  Setup() {
    if (!host.makeFile("big", kFileBytes, 3)["ok"].asBool()) bench::setupFailed("the host simulator made no test file");
    filePort = host.grant("big");
    streamPort = host.grant("big", true);
    if (filePort <= 0 || streamPort <= 0) bench::setupFailed("the host simulator granted no download");
  }
  ~Setup() {
    if (device) {
      uninitZRB20();
      gbase_shutdown();
      device.reset();
    }
  }

  static std::atomic<bool>& linkUp() {
    static std::atomic<bool> up{false};
    return up;
  }
  void bringUpDevice() {
    if (device) return;
    device = std::make_unique<testing_support::DeviceSim>(home.path("device"));
    setZRB20ConnectCallback([](bool connected) { linkUp() = connected; });
    if (!device->plug() || !initZRB20() || !testing_support::eventually([] { return linkUp().load(); })) {
      bench::setupFailed("the device link did not come up");
    }
    for (const auto& [linkPort, tcpPort] : {std::pair{kStreamLinkPort, streamPort}, std::pair{kRawLinkPort, raw.port()}}) {
      Json::Value map;
      map["cmd"] = "sockmap";
      map["type"] = 2;
      map["port"] = linkPort;
      map["tcp_port"] = tcpPort;
      if (!device->command(map)["ok"].asBool()) bench::setupFailed("the device simulator refused the socket map");
    }
  }
};

// Made on first use; ended by main after the run, before the process exits.
std::optional<Setup> current;

Setup& setup() {
  if (!current) current.emplace();
  return *current;
}

void finish(benchmark::State& state, std::size_t bytes) {
  if (bytes != kFileBytes) state.SkipWithError("short transfer");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFileBytes));
}

// The whole file from a bare socket reading up to 64 KiB at a time.
std::size_t rawTcpCopy(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::size_t got = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    std::vector<char> buffer(65536);
    for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return got;
}

void BM_PlainTcp_RawSocketCopy_baseline(benchmark::State& state) {
  Setup& s = setup();
  std::size_t got = 0;
  for (auto _ : state) got = rawTcpCopy(s.raw.port());
  finish(state, got);
}

void BM_PlainTcp_FileServiceDownload(benchmark::State& state) {
  Setup& s = setup();
  setPropertyBool("host_tls", false);
  std::size_t got = 0;
  for (auto _ : state) {
    NetFileClientThrift client;
    client.setServer("127.0.0.1", s.filePort);
    client.setDataSource(std::make_shared<CountingSink>());
    if (!client.connect()) state.SkipWithError("connect failed");
    got = static_cast<std::size_t>(client.download());
  }
  finish(state, got);
}

void BM_TlsOverTcp_RawSocketCopy_baseline(benchmark::State& state) { BM_PlainTcp_RawSocketCopy_baseline(state); }

void BM_TlsOverTcp_StreamDownload(benchmark::State& state) {
  Setup& s = setup();
  std::size_t got = 0;
  for (auto _ : state) {
    FileTranslateSSLClient client([](int port, std::shared_ptr<ITransportInterrupter>* interrupter) {
      auto transport = std::make_shared<ZRBSSLSocketTransport>("", port, 0, transport_testing::FakeLink::calls());
      *interrupter = std::make_shared<TransportInterrupterImpl>(std::weak_ptr<ZRBSSLSocketTransport>(transport), port);
      return transport;
    });
    client.setServer("127.0.0.1", s.streamPort);
    client.setByteLimit(static_cast<int>(kFileBytes));
    client.setDataSource(std::make_shared<CountingSink>());
    if (!client.connect()) state.SkipWithError("connect failed");
    got = static_cast<std::size_t>(client.download());
  }
  finish(state, got);
}

void BM_TlsDeviceSim_RawLinkSocketCopy_baseline(benchmark::State& state) {
  Setup& s = setup();
  s.bringUpDevice();
  std::size_t got = 0;
  for (auto _ : state) {
    SocketZRB20Impl socket(0, zrb20LinkSocketCalls());
    socket.setAddress("", kRawLinkPort);
    got = 0;
    if (socket.open()) {
      std::vector<char> buffer(65536);
      for (int n; got < kFileBytes && (n = socket.read(buffer.data(), static_cast<unsigned>(buffer.size()), 10000)) > 0;) {
        got += static_cast<std::size_t>(n);
      }
    }
    socket.close();
  }
  finish(state, got);
}

void BM_TlsDeviceSim_StreamDownload(benchmark::State& state) {
  Setup& s = setup();
  s.bringUpDevice();
  std::size_t got = 0;
  for (auto _ : state) {
    FileTranslateSSLClient client;
    client.setServer("127.0.0.1", kStreamLinkPort);
    client.setByteLimit(static_cast<int>(kFileBytes));
    client.setDataSource(std::make_shared<CountingSink>());
    if (!client.connect()) state.SkipWithError("connect failed");
    got = static_cast<std::size_t>(client.download());
  }
  finish(state, got);
}

BENCHMARK(BM_PlainTcp_RawSocketCopy_baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PlainTcp_FileServiceDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TlsOverTcp_RawSocketCopy_baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TlsOverTcp_StreamDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TlsDeviceSim_RawLinkSocketCopy_baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_TlsDeviceSim_StreamDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  const int status = bench::runBenchmarks(argc, argv);
  // The simulators run for the whole run and are ended before the process exits.
  current.reset();
  return status;
}
