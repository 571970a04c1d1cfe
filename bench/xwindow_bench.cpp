// Toolkit kernel figures, each beside a baseline measured in the same run:
// - a thread message posted from another thread until its handler ran (the answer comes back
//   through an eventfd), beside a bare eventfd ping-pong between the same two threads;
// - 1,000 timers started, fired and stopped, beside a std::priority_queue of the same deadlines.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <queue>
#include <thread>
#include <vector>

#include "foundation/clock.h"
#include "xwindow/kernel/xthreadlocal.h"
#include "xwindow/kernel/xthreadtimer.h"
#include "xwindow/platform/backend.h"

namespace {

// The counter starts at 0 and is not in semaphore mode, so one read takes the whole count. Failure
// aborts, and callers need no check.
int makeEventFd() {
  const int fd = ::eventfd(0, EFD_CLOEXEC);
  if (fd < 0) std::abort();
  return fd;
}

void raise(int fd) {
  const std::uint64_t one = 1;
  // An eventfd takes writes of exactly eight bytes and adds the value to its counter.
  if (::write(fd, &one, sizeof one) != sizeof one) std::abort();
}

// Blocks until `fd` is raised and takes the count.
void await(int fd) {
  pollfd descriptor{fd, POLLIN, 0};
  // Anything but one ready descriptor, such as a poll interrupted by a signal, waits again.
  while (::poll(&descriptor, 1, -1) != 1) {
  }
  std::uint64_t count = 0;
  // Reading sets the counter back to 0, so two raises before one await would count as a single
  // wake-up.
  if (::read(fd, &count, sizeof count) != sizeof count) std::abort();
}

class Answerer : public xKernel::xMessageHandler {
 public:
  Answerer(xKernel::xThreadLocal* thread, int answerFd) : xMessageHandler(thread), answerFd_(answerFd) {}
  int answer(xKernel::xThreadMessage*) {
    raise(answerFd_);
    return 0;
  }

 private:
  int answerFd_;
};

void Loop_postUntilHandled(benchmark::State& state) {
  xPlatform::registerHeadlessBackend();
  xPlatform::selectBackend("headless");
  const int answerFd = makeEventFd();
  {
    // The inner scope destroys the handler and the thread object before the descriptor is closed
    // and the backend released.
    xKernel::xThreadLocal thread("bench-ui");
    Answerer answerer(&thread, answerFd);
    std::thread ui([&] {
      ::pthread_setname_np(::pthread_self(), "bench-ui");
      thread.exec();
    });
    while (!thread.isRunning()) std::this_thread::yield();
    for (auto _ : state) {
      if (!thread.postMessage(10, 0, 0, &answerer, &Answerer::answer)) std::abort();
      // Waiting here keeps one message in flight at a time, so a round is a full trip and not a
      // queue filling up.
      await(answerFd);
    }
    thread.Stop();
    ui.join();
  }
  ::close(answerFd);
  xPlatform::releaseBackend();
}

void Loop_baseline_eventfdPingPong(benchmark::State& state) {
  const int pingFd = makeEventFd();
  const int pongFd = makeEventFd();
  std::atomic<bool> stopping{false};
  std::thread echo([&] {
    ::pthread_setname_np(::pthread_self(), "bench-echo");
    for (;;) {
      await(pingFd);
      if (stopping) return;
      raise(pongFd);
    }
  });
  for (auto _ : state) {
    raise(pingFd);
    await(pongFd);
  }
  // The flag is set before the raise, so the echo thread sees it on waking. Without that last
  // raise it would stay in a poll with no time-out and the join would never return.
  stopping = true;
  raise(pingFd);
  echo.join();
  ::close(pingFd);
  ::close(pongFd);
}

// Part of the work runs on the other thread while this one sleeps, so wall time is used instead of
// this thread's CPU time.
BENCHMARK(Loop_postUntilHandled)->UseRealTime();
BENCHMARK(Loop_baseline_eventfdPingPong)->UseRealTime();

constexpr int kTimers = 1000;

class Counter : public xKernel::xTimerHandler {
 public:
  void onTick(xKernel::xThreadTimer*, int) { ++ticks; }
  long ticks = 0;
};

void Timers_startFireStop1000(benchmark::State& state) {
  Counter counter;
  std::vector<std::unique_ptr<xKernel::xThreadTimer>> timers;
  for (int i = 0; i < kTimers; ++i) timers.push_back(std::make_unique<xKernel::xThreadTimer>());
  for (auto _ : state) {
    // 7919 and 1000 share no factor, so the 1,000 delays are all different, from 10 to 1,009 ms in
    // scattered order: 10, 929, 848 and so on.
    for (int i = 0; i < kTimers; ++i) timers[i]->start(10 + (i * 7919) % 1000, &counter, &Counter::onTick);
    // 2,000 ms ahead is past the longest delay of 1,009 ms, so the timers count as due without any
    // real waiting.
    const std::int64_t later = foundation::clock().nowMs() + 2000;
    for (int i = 0; i < kTimers; ++i) xKernel::runOneDueTimer(later);
    for (auto& timer : timers) timer->stop();
  }
  // The total must come to 1,000 ticks a round; a figure from timers that did not fire would mean
  // nothing.
  if (counter.ticks != static_cast<long>(state.iterations()) * kTimers) std::abort();
}

void Timers_baseline_priorityQueue1000(benchmark::State& state) {
  // std::greater puts the earliest deadline on top, the order in which timers fall due.
  std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>> deadlines;
  long popped = 0;
  for (auto _ : state) {
    const std::int64_t now = foundation::clock().nowMs();
    // The delays follow the same formula as in the timer benchmark, so both handle the same
    // spread.
    for (int i = 0; i < kTimers; ++i) deadlines.push(now + 10 + (i * 7919) % 1000);
    while (!deadlines.empty()) {
      benchmark::DoNotOptimize(deadlines.top());
      deadlines.pop();
      ++popped;
    }
  }
  benchmark::DoNotOptimize(popped);
}

BENCHMARK(Timers_startFireStop1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Timers_baseline_priorityQueue1000)->Unit(benchmark::kMicrosecond);

}  // namespace
