// Stop signal -> process ended: SIGTERM, as a logout or `systemctl --user stop` sends it, until the
// process has ended, for the launcher's roles at rest:
// - the upgrade process ("Brellium.exe upgradeapp") without a device, once its worker waits for one
//   (its log shows the loader event "connect" "start" twice: the role's, then the worker's);
// - the daemon ("Brellium.exe sys") with nothing plugged in, once it logged "launcher started";
// beside the baseline measured in the same run: the stub sharing application (sim/stub_app), which
// does nothing but wait for the signal, once it recorded its start. Each iteration starts the
// program in a fresh temporary HOME, without a display and with the system's drive watch (no
// simulator), waits until it is at rest (not measured), sends SIGTERM and waits for the end, which
// must come with status 0. `max_ms` is the longest of the iterations.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "support/scoped_home.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Every wait's bound: it turns a hang into an error, never a figure.
constexpr auto kBound = 60s;
// How many lines of the program's log (or record) a failure prints.
constexpr int kLogLinesShown = 25;

const std::string kLogDir = ".config/Quorvane/Quorvane Zorbelle/log/";
const std::string kStubRecord = "stub-record.json";

// A program measured: how it is started, and the file under HOME that tells when it is at rest.
struct Program {
  std::string name;
  std::string exe;
  std::vector<std::string> args;
  std::string file;
  std::function<bool(const std::string& text)> atRest;  // given the file's text
  std::string rest;                                     // the moment awaited, for failure texts
};

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

const Program& upgradeProcess() {
  static const Program program{
      "the upgrade process", ZRB_LAUNCHER_EXE, {"upgradeapp"}, kLogDir + "upgrade-0.log",
      [](const std::string& log) { return countOf(log, "loader event:[connect] state:[start]") >= 2; },
      "its worker waiting for the device"};
  return program;
}

const Program& idleDaemon() {
  static const Program program{
      "the daemon", ZRB_LAUNCHER_EXE, {"sys"}, kLogDir + "deamon-0.log",
      [](const std::string& log) { return log.find("launcher started") != std::string::npos; },
      "\"launcher started\" in its log"};
  return program;
}

const Program& stubApplication() {
  static const Program program{"the stub application", ZRB_STUB_APP_EXE, {}, kStubRecord,
                               [](const std::string& record) { return !record.empty(); }, "its start recorded"};
  return program;
}

// A started program, followed through a pidfd; killed (SIGKILL) and reaped when it goes unless it
// was reaped before.
class Started {
 public:
  Started(const std::string& exe, const std::vector<std::string>& args, const std::string& folder)
      : pid_(bench::startProgram(exe, args, folder)) {
    // Through syscall: this C library's header declares pidfd_open without C linkage for C++.
    if (pid_ > 0) pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  }
  ~Started() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (pidfd_ >= 0) ::close(pidfd_);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  bool started() const { return pid_ > 0 && pidfd_ >= 0; }
  bool ended(std::chrono::milliseconds bound = 0ms) {
    pollfd end{pidfd_, POLLIN, 0};
    const auto deadline = Clock::now() + bound;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      const int ready = ::poll(&end, 1, static_cast<int>(std::max(left, 0ms).count()));
      if (ready >= 0 || errno != EINTR) return ready == 1;
    }
  }

  // Sends SIGTERM and waits for the end: `seconds` from the signal to then; "" when it ended with
  // status 0, else how it ended or that it did not.
  std::string stop(double& seconds) {
    const auto signalled = Clock::now();
    ::kill(pid_, SIGTERM);
    if (!ended(kBound)) return "it did not end within 60 s of SIGTERM";
    seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    if (WIFSIGNALED(status)) return "it was ended by signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) != 0) return "it ended with status " + std::to_string(WEXITSTATUS(status));
    return {};
  }

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool reaped_ = false;
};

// One start, rest and stop of `program`; "" or why no figure.
std::string stopOnce(const Program& program, double& seconds) {
  testing_support::ScopedHome home;
  // The stub records its start in this HOME, not beside its executable.
  ::setenv("ZORBELLE_STUB_RECORD", home.path(kStubRecord).c_str(), 1);
  Started started(program.exe, program.args, home.root());
  if (!started.started()) return program.name + " did not start";
  std::string problem;
  const auto atRest = [&] { return program.atRest(bench::readText(home.path(program.file))); };
  if (!bench::pollUntil([&] { return atRest() || started.ended(); }, 1ms, kBound)) {
    problem = program.name + " did not come to rest (" + program.rest + ") within 60 s";
  } else if (started.ended()) {
    problem = program.name + " ended before the signal, without " + program.rest;
  } else {
    problem = started.stop(seconds);
    if (!problem.empty()) problem = program.name + ": " + problem;
  }
  if (!problem.empty()) {
    const std::string text = bench::lastLines(bench::readText(home.path(program.file)), kLogLinesShown);
    std::fprintf(stderr, "---- last lines of %s\n%s", program.file.c_str(), text.c_str());
  }
  return problem;
}

void measureStop(benchmark::State& state, const Program& program) {
  // The upgrade process headless, not on the screen of whoever runs this; the machine's own drive
  // watch, no simulator's.
  ::unsetenv("DISPLAY");
  ::unsetenv("ZORBELLE_SIM");
  double longest = 0;
  for (auto _ : state) {
    double seconds = 0;
    const std::string problem = stopOnce(program, seconds);
    if (!problem.empty()) {
      state.SkipWithError(problem.c_str());
      break;
    }
    state.SetIterationTime(seconds);
    longest = std::max(longest, seconds);
  }
  state.counters["max_ms"] = longest * 1000;
}

void BM_stop_UpgradeProcessWaitingForTheDevice(benchmark::State& state) { measureStop(state, upgradeProcess()); }

void BM_stop_IdleDaemon(benchmark::State& state) { measureStop(state, idleDaemon()); }

void BM_stop_baseline_StubApplication(benchmark::State& state) { measureStop(state, stubApplication()); }

BENCHMARK(BM_stop_baseline_StubApplication)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_stop_UpgradeProcessWaitingForTheDevice)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_stop_IdleDaemon)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace
