// Socket figures: how long a read blocked on a TCP socket takes to return after another thread
// interrupts it, beside a bare condition-variable wake-up between two threads.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "net/socket_impl.h"

namespace {

using Clock = std::chrono::steady_clock;

// A connected client socket; the accepted end stays open, so a read has nothing to return.
struct Connection {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int accepted = -1;
  std::shared_ptr<ISocket> client = std::make_shared<SocketImpl>(0);
  bool ok = false;
  Connection() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    client->setAddress("127.0.0.1", ntohs(address.sin_port));
    if (!client->open()) return;
    accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ok = accepted >= 0;
  }
  ~Connection() {
    if (accepted >= 0) ::close(accepted);
    ::close(listener);
  }
};

void Socket_tcpReadInterrupt(benchmark::State& state) {
  for (auto _ : state) {
    Connection connection;
    if (!connection.ok) {
      state.SkipWithError("no connection");
      return;
    }
    Clock::time_point returned;
    std::thread reader([&] {
      char byte;
      connection.client->read(&byte, 1, 0);
      returned = Clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the reader is blocked by now
    const Clock::time_point interrupted = Clock::now();
    connection.client->interrupt();
    reader.join();
    state.SetIterationTime(std::chrono::duration<double>(returned - interrupted).count());
  }
}
BENCHMARK(Socket_tcpReadInterrupt)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// Baseline: one thread waiting on a condition variable, woken by another.
void Socket_baseline_conditionWake(benchmark::State& state) {
  for (auto _ : state) {
    std::mutex lock;
    std::condition_variable changed;
    bool woken = false;
    Clock::time_point returned;
    std::thread waiter([&] {
      std::unique_lock<std::mutex> guard(lock);
      changed.wait(guard, [&] { return woken; });
      returned = Clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const Clock::time_point signalled = Clock::now();
    {
      std::lock_guard<std::mutex> guard(lock);
      woken = true;
    }
    changed.notify_one();
    waiter.join();
    state.SetIterationTime(std::chrono::duration<double>(returned - signalled).count());
  }
}
BENCHMARK(Socket_baseline_conditionWake)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
