// Interrupt latencies of the RPC stacks: the time from interrupt() on another thread to the end of
// a read blocked on a silent peer, for the plain stack, TLS over TCP and TLS over a stand-in link
// (TCP playing the device link), each beside the baseline of the bare TCP socket's own interrupt.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <thrift/transport/TTransportException.h>

#include "bench_support.h"
#include "foundation/properties.h"
#include "net/socket_impl.h"
#include "thrift/transport/protocol_factory.h"
#include "thrift/transport/zrb_ssl_link_transport.h"
#include "transport/fake_link.h"
#include "transport/tls_server.h"

namespace {

using apache::thrift::transport::TTransport;
using Clock = std::chrono::steady_clock;

// Accepts connections and holds them without a word.
class SilentServer {
 public:
  SilentServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 from the zeroed address lets the kernel pick a free port, and getsockname reads back
    // which one, so this order matters: bind, then listen, then the query.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || pipe2(stop_, O_CLOEXEC) != 0) {
      bench::setupFailed("no silent loopback server");
    }
    port_ = ntohs(address.sin_port);
    // Started last, because the loop uses the listener and the stop pipe as soon as it runs.
    thread_ = std::thread([this] {
      for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        poll(fds, 2, -1);
        // The stop pipe is looked at before the listener, so a wake-up meant only to stop never
        // reaches a blocking accept4.
        if (fds[1].revents != 0) break;
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // Keeping the descriptor open is what makes the peer silent: closing it would give the
        // client end of file and end its read without an interrupt.
        if (fd >= 0) held_.push_back(fd);
      }
      for (int fd : held_) ::close(fd);
    });
  }
  // The byte wakes the poll, which has no timeout. The join comes before the closes because the
  // thread uses these descriptors until it returns.
  ~SilentServer() {
    (void)!::write(stop_[1], "x", 1);
    thread_.join();
    ::close(listener_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  // Touched by the accept thread alone, so it needs no lock. It grows by one per connection, to 50
  // in a run of 50 iterations, until the server stops.
  std::vector<int> held_;
  std::thread thread_;
};

// Runs `blockedRead` on a thread, lets it block, then times `interrupt` until the read has ended.
template <typename Read, typename Interrupt>
double interruptLatency(Read blockedRead, Interrupt interrupt) {
  std::atomic<bool> ended{false};
  // A plain variable is enough: the reader writes it and the caller reads it only after join,
  // which orders the two.
  Clock::time_point endedAt;
  std::thread reader([&] {
    try {
      // An interrupted read may end by throwing, and an exception leaving the thread function
      // would terminate the process.
      blockedRead();
    } catch (...) {
    }
    // Taken on the reader itself, so the thread's exit and the join stay out of the figure.
    endedAt = Clock::now();
    ended = true;
  });
  // Time for the reader to reach its blocking call; it passes before the clock starts, so it is
  // not measured.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto start = Clock::now();
  interrupt();
  reader.join();
  return std::chrono::duration<double>(endedAt - start).count();
}

// The byte is written and flushed first, then readAll waits for an answer the silent peer does not
// send, so the call stays blocked until the interrupt.
void oneByteCall(TTransport& transport) {
  const uint8_t out = 1;
  transport.write(&out, 1);
  transport.flush();
  uint8_t in;
  transport.readAll(&in, 1);
}

void BM_Interrupt_baseline_TcpSocket(benchmark::State& state) {
  SilentServer server;
  // Each iteration connects anew, so none starts on a socket that was already interrupted.
  for (auto _ : state) {
    SocketImpl socket(0);
    socket.setAddress("127.0.0.1", server.port());
    if (!socket.open()) {
      state.SkipWithError("the socket did not connect");
      return;
    }
    char byte;
    state.SetIterationTime(interruptLatency([&] { socket.read(&byte, 1, -1); }, [&] { socket.interrupt(); }));
  }
}

void BM_Interrupt_PlainStack(benchmark::State& state) {
  SilentServer server;
  // Set before createProtocol and not left to a default, as the TLS benchmark in the same process
  // sets it to true.
  setPropertyBool("host_tls", false);
  for (auto _ : state) {
    std::shared_ptr<ITransportInterrupter> interrupter;
    auto protocol = createProtocol("127.0.0.1", server.port(), 0, 0, false, &interrupter);
    protocol->getTransport()->open();
    state.SetIterationTime(
        interruptLatency([&] { oneByteCall(*protocol->getTransport()); }, [&] { interrupter->interrupt(); }));
  }
}

void BM_Interrupt_TlsOverTcpStack(benchmark::State& state) {
  transport_testing::TlsServerOptions silent;
  // Without the echo the byte sent gets no reply, which keeps readAll blocked.
  silent.echo = false;
  transport_testing::TlsServer server(silent);
  setPropertyBool("host_tls", true);
  setPropertyBool("use_zrb20", false);
  for (auto _ : state) {
    std::shared_ptr<ITransportInterrupter> interrupter;
    auto protocol = createProtocol("127.0.0.1", server.port(), 0, 0, false, &interrupter);
    protocol->getTransport()->open();
    state.SetIterationTime(
        interruptLatency([&] { oneByteCall(*protocol->getTransport()); }, [&] { interrupter->interrupt(); }));
  }
}

void BM_Interrupt_TlsOverStandInLink(benchmark::State& state) {
  transport_testing::TlsServerOptions silent;
  silent.echo = false;
  transport_testing::TlsServer server(silent);
  for (auto _ : state) {
    auto transport = std::make_shared<ZRBSSLSocketTransport>("", server.port(), 0, transport_testing::FakeLink::calls());
    // Holds the transport weakly, so the local shared pointer must keep it alive until the
    // interrupt is done.
    TransportInterrupterImpl interrupter(std::weak_ptr<ZRBSSLSocketTransport>(transport), server.port());
    transport->open();
    state.SetIterationTime(interruptLatency([&] { oneByteCall(*transport); }, [&] { interrupter.interrupt(); }));
    // The reader has been joined inside interruptLatency, so no read is running when this closes.
    transport->close();
  }
}

// Manual time reports only the measured latency, not the connecting or the 20 ms wait. The fixed
// count bounds the run: 50 iterations sleep about 1 s in all, whereas a count chosen from
// microsecond figures would be far larger.
BENCHMARK(BM_Interrupt_baseline_TcpSocket)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);
BENCHMARK(BM_Interrupt_PlainStack)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);
BENCHMARK(BM_Interrupt_TlsOverTcpStack)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);
BENCHMARK(BM_Interrupt_TlsOverStandInLink)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

}  // namespace
