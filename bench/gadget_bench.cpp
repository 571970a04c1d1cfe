// Device link figures through the device simulator, each beside a baseline measured in the same
// run on the simulator's own transport (a SEQPACKET socket pair moving 1024-byte messages):
// - link socket throughput: bytes echoed through a link socket to a TCP echo server behind the
//   simulator, beside the same bytes echoed over a bare socket pair in 1024-byte messages (the
//   frame format carries at most 1000 payload bytes per 1024-byte report, so the ratio is at most
//   1000/1024);
// - round trip of a small queued request (LED get), beside a 1024-byte ping-pong on the pair;
// - push and pull of 3 MiB, beside 3 MiB moved one way over the pair.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "support/loopback_listener.h"
#include "gadget/gbase.h"
#include "gadget/ghigh.h"
#include "gadget/glog.h"
#include "gadget/gmisc.h"
#include "support/device_sim.h"

namespace {

constexpr int kMessage = 1024;
constexpr std::size_t kEchoBytes = 4u << 20;
constexpr std::size_t kFileBytes = 3u << 20;

// A TCP echo server on 127.0.0.1, one thread per connection.
class EchoServer {
 public:
  EchoServer() {
    listen_ = testing_support::listenOnLoopback(8, port_);
    if (listen_ < 0) bench::setupFailed("no loopback echo server");
    acceptor_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::thread([fd] {
          std::vector<char> buffer(65536);
          for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) {
            for (ssize_t sent = 0; sent < got;) {
              const ssize_t wrote = ::send(fd, buffer.data() + sent, static_cast<size_t>(got - sent), MSG_NOSIGNAL);
              if (wrote <= 0) break;
              sent += wrote;
            }
          }
          ::close(fd);
        }).detach();
      }
    });
    acceptor_.detach();  // lives as long as the process, like the simulator
  }
  int port() const { return port_; }

 private:
  int listen_ = -1;
  int port_ = 0;
  std::thread acceptor_;
};

// The simulator with device 0 up, started once per run in a scratch folder. At the end of the run
// the simulator is stopped and the folder removed; the library stops after them, at exit.
struct Link {
  bench::ScratchFolder scratch;
  std::unique_ptr<testing_support::DeviceSim> sim;
  EchoServer echo;

  Link() {
    sim = std::make_unique<testing_support::DeviceSim>(scratch.path() + "/sim");
    // The library's own lines (the reads that fail as the simulator goes at the end) go to a file
    // of the run, not among the figures.
    gbase_log_open(GLOG_TARGET_FILE, (scratch.path() + "/gadget.log").c_str());
    if (gbase_init() != 0 || !sim->plug()) bench::setupFailed("the link library or the simulator did not start");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (gmisc_mac(0, nullptr) != 0) {
      if (std::chrono::steady_clock::now() > end) bench::setupFailed("device 0 did not come up within 20 s");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Json::Value file;
    file["cmd"] = "file";
    file["path"] = "/tmp/bench";
    file["size"] = static_cast<Json::UInt64>(kFileBytes);
    if (!sim->command(file)["ok"].asBool()) bench::setupFailed("the simulator refused the test file");
  }
};

Link& link() {
  static Link instance;
  return instance;
}

// Bytes a link socket's callback has received.
struct Counter {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t bytes = 0;
  static void callback(void* context, const uint8_t* data, int length) {
    auto* self = static_cast<Counter*>(context);
    if (!data || length <= 0) return;
    std::lock_guard<std::mutex> lock(self->mutex);
    self->bytes += static_cast<std::size_t>(length);
    self->changed.notify_all();
  }
};

void LinkSocket_Echo(benchmark::State& state) {
  Link& l = link();
  Counter counter;
  ghigh_open_args args{1, static_cast<uint32_t>(l.echo.port()), 0, 1};
  ghigh_sock sock = 0;
  if (ghigh_create(&sock, &args, &counter, Counter::callback) != 0) {
    state.SkipWithError("socket open failed");
    return;
  }
  const std::vector<uint8_t> piece(16000, 0x5A);
  std::size_t expected = 0;
  for (auto _ : state) {
    for (std::size_t sent = 0; sent < kEchoBytes; sent += piece.size()) {
      ghigh_send(sock, piece.data(), static_cast<int>(piece.size()), nullptr);
    }
    expected += kEchoBytes;
    std::unique_lock<std::mutex> lock(counter.mutex);
    counter.changed.wait(lock, [&] { return counter.bytes >= expected; });
  }
  ghigh_destry(sock);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kEchoBytes));
}

// The baseline's pair: one end echoes on its own thread.
struct Pair {
  int ends[2] = {-1, -1};
  std::thread echo;
  Pair() {
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) bench::setupFailed("no socket pair");
  }
  void startEcho() {
    echo = std::thread([this] {
      char buffer[kMessage];
      for (ssize_t got; (got = ::read(ends[1], buffer, sizeof buffer)) > 0;) {
        if (::write(ends[1], buffer, static_cast<size_t>(got)) != got) return;
      }
    });
  }
  ~Pair() {
    ::shutdown(ends[0], SHUT_RDWR);
    if (echo.joinable()) echo.join();
    ::close(ends[0]);
    ::close(ends[1]);
  }
};

void LinkSocket_Echo_baseline_seqpacket(benchmark::State& state) {
  Pair pair;
  pair.startEcho();
  const std::size_t messages = kEchoBytes / kMessage;
  std::vector<char> message(kMessage, 0x5A);
  for (auto _ : state) {
    std::thread reader([&] {
      char buffer[kMessage];
      for (std::size_t got = 0; got < messages; ++got) {
        if (::read(pair.ends[0], buffer, sizeof buffer) <= 0) return;
      }
    });
    for (std::size_t sent = 0; sent < messages; ++sent) {
      if (::write(pair.ends[0], message.data(), kMessage) != kMessage) break;
    }
    reader.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kEchoBytes));
}

void Request_RoundTrip_LedGet(benchmark::State& state) {
  link();
  int mode, value, value2;
  for (auto _ : state) {
    if (gmisc_led_get(0, 1, &mode, &value, &value2) != 0) {
      state.SkipWithError("LED get failed");
      return;
    }
  }
}

void Request_RoundTrip_baseline_seqpacket(benchmark::State& state) {
  Pair pair;
  pair.startEcho();
  char message[kMessage] = {};
  for (auto _ : state) {
    if (::write(pair.ends[0], message, kMessage) != kMessage || ::read(pair.ends[0], message, kMessage) != kMessage) {
      state.SkipWithError("pair failed");
      return;
    }
  }
}

void File_Push3MiB(benchmark::State& state) {
  link();
  const std::vector<uint8_t> data(kFileBytes, 0xA5);
  for (auto _ : state) {
    if (gmisc_file_push2(0, "/tmp/pushed", data.data(), static_cast<int>(data.size())) != 0) {
      state.SkipWithError("push failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileBytes));
}

void File_Pull3MiB(benchmark::State& state) {
  link();
  for (auto _ : state) {
    std::size_t bytes = 0;
    if (gmisc_file_pull2(0, "/tmp/bench", &bytes, [](void* context, const uint8_t*, int length) {
          *static_cast<std::size_t*>(context) += static_cast<std::size_t>(length);
        }) != 0) {
      state.SkipWithError("pull failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileBytes));
}

void File_3MiB_baseline_seqpacket(benchmark::State& state) {
  Pair pair;
  const std::size_t messages = kFileBytes / kMessage;
  std::vector<char> message(kMessage, 0x5A);
  for (auto _ : state) {
    std::thread reader([&] {
      char buffer[kMessage];
      for (std::size_t got = 0; got < messages; ++got) {
        if (::read(pair.ends[1], buffer, sizeof buffer) <= 0) return;
      }
    });
    for (std::size_t sent = 0; sent < messages; ++sent) {
      if (::write(pair.ends[0], message.data(), kMessage) != kMessage) break;
    }
    reader.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileBytes));
}

}  // namespace

BENCHMARK(LinkSocket_Echo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LinkSocket_Echo_baseline_seqpacket)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Request_RoundTrip_LedGet)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Request_RoundTrip_baseline_seqpacket)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(File_Push3MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(File_Pull3MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(File_3MiB_baseline_seqpacket)->Unit(benchmark::kMillisecond)->UseRealTime();
