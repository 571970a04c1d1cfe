#include "loader/alive_echo.h"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/clock.h"
#include "foundation/log.h"
#include "foundation/named_objects.h"
#include "foundation/strings.h"
#include "foundation/task_thread.h"

namespace {

constexpr int kAnswerWaitMs = 100;
constexpr int kAfterAnswerPauseMs = 10;

std::string requestName(std::uint32_t pid) { return formatToString("__AliveEchoReq_%u", pid); }
std::string answerName(std::uint32_t pid) { return formatToString("__Alive_%u", pid); }

// The responder of this process. `stop` is shared with the thread, so a thread that could not be
// woken and was let go still has its flag.
struct Responder {
  std::mutex mutex;
  std::shared_ptr<std::atomic<bool>> stop;
  std::thread thread;
};

Responder& responder() {
  static Responder* instance = new Responder;  // never destroyed: a let-go thread may outlive exit
  return *instance;
}

void runResponder(const std::shared_ptr<std::atomic<bool>>& stop) {
  logWrite('I', "LOADER", "start alive echo...");
  const auto pid = static_cast<std::uint32_t>(::getpid());
  auto request = createNamedEvent(requestName(pid));
  auto answer = createNamedEvent(answerName(pid));
  if (!request || !answer) {
    logWrite('E', "INSTALL", "create alive echo event failed!");
    return;
  }
  request->reset();
  while (!stop->load()) {
    // The untimed wait returns only when the event is set; stopAliveEcho sets it to wake us.
    request->wait(0);
    if (stop->load()) break;
    logWrite('I', "INSTALL", "echo alive");
    answer->set();
    request->reset();
    sleepMs(kAfterAnswerPauseMs);
  }
}

void aliveEchoThread(std::shared_ptr<std::atomic<bool>> stop) {
  setCurrentThreadName("AliveEcho");
  try {
    runResponder(stop);
  } catch (const std::exception& e) {
    logWrite('E', "INSTALL", "alive echo failed: %s", e.what());
  }
  logWrite('I', "LOADER", "exit alive echo thread.");
}

}  // namespace

void startAliveEcho() {
  Responder& state = responder();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.thread.joinable()) return;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  try {
    state.thread = std::thread(aliveEchoThread, stop);
    state.stop = stop;
  } catch (const std::exception& e) {
    logWrite('E', "LOADER", "alive echo not started: %s", e.what());
  }
}

void stopAliveEcho() {
  Responder& state = responder();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.thread.joinable()) return;
  state.stop->store(true);
  bool woken = false;
  try {
    // A handle of our own: the thread's handles are used by the thread alone.
    auto request = createNamedEvent(requestName(static_cast<std::uint32_t>(::getpid())));
    woken = request && request->set();
  } catch (const std::exception& e) {
    logWrite('E', "LOADER", "alive echo wake failed: %s", e.what());
  }
  if (woken) {
    state.thread.join();
  } else {
    logWrite('E', "LOADER", "alive echo not woken; it ends on its next request");
    state.thread.detach();
  }
  state.stop.reset();
}

namespace {

bool askAlive(std::uint32_t pid, int timeoutMs) {
  auto request = createNamedEvent(requestName(pid));
  auto answer = createNamedEvent(answerName(pid));
  if (!request || !answer) return false;
  // The answer stays set once given: clear it, or a process that answered once and hung since
  // would look alive to every later probe.
  if (!answer->reset()) return false;
  const std::int64_t start = getTickMs();
  while (getTickMs() - start < timeoutMs) {
    if (!request->set()) return false;
    if (answer->wait(kAnswerWaitMs)) return true;
  }
  return false;
}

}  // namespace

bool probeAlive(std::uint32_t pid, int timeoutMs) {
  if (pid == 0) return false;
  try {
    return askAlive(pid, timeoutMs);
  } catch (const std::exception& e) {
    logWrite('E', "INSTALL", "alive probe of %u failed: %s", pid, e.what());
    return false;
  }
}
