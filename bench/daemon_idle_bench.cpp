// What the daemon ("Brellium.exe sys") costs while it waits with nothing plugged in, watched for
// 30 s once it has started:
// - CPU time, as a share of one core;
// - wake-ups: context switches of all its threads, per second;
// - resident memory at the end;
// beside the same figures of a process that only sleeps ("sleep"), watched over the same 30 s.
// The daemon runs with the system's own drive watch (no simulator) in a temporary HOME; threads
// that end during the 30 s are not counted among the wake-ups. A window in which the daemon logged
// anything (it saw another run's sharing application, say) was not idle: it is watched again, up
// to three times.
#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "support/scoped_home.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kWatched = 30s;
constexpr int kWindows = 3;
// The daemon's own start (its first scan, its log) is over well within this.
constexpr auto kSettle = 3s;

struct Sample {
  std::int64_t cpuNs = 0;
  std::int64_t contextSwitches = 0;
  std::int64_t rssKib = 0;
};

// The value of a "<key>:  <number> ..." line of a /proc status file; nullopt when missing.
std::optional<std::int64_t> statusValue(const std::string& status, const std::string& key) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, key.size() + 1, key + ":") == 0) return std::strtoll(line.c_str() + key.size() + 1, nullptr, 10);
  }
  return std::nullopt;
}

// The process's figures now; nullopt when it has ended or cannot be read.
std::optional<Sample> sample(pid_t pid) {
  Sample now;
  clockid_t clock;
  timespec cpu{};
  if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &cpu) != 0) return std::nullopt;
  now.cpuNs = static_cast<std::int64_t>(cpu.tv_sec) * 1000000000 + cpu.tv_nsec;
  const std::string folder = "/proc/" + std::to_string(pid);
  const std::optional<std::int64_t> rss = statusValue(bench::readText(folder + "/status"), "VmRSS");
  if (!rss) return std::nullopt;
  now.rssKib = *rss;
  DIR* tasks = ::opendir((folder + "/task").c_str());
  if (tasks == nullptr) return std::nullopt;
  while (const dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    const std::string status = bench::readText(folder + "/task/" + task->d_name + "/status");
    now.contextSwitches += statusValue(status, "voluntary_ctxt_switches").value_or(0) +
                           statusValue(status, "nonvoluntary_ctxt_switches").value_or(0);
  }
  ::closedir(tasks);
  return now;
}

struct Figures {
  double cpuPercent = 0;
  double wakeUpsPerSecond = 0;
  double rssMib = 0;
};

Figures between(const Sample& start, const Sample& end, double seconds) {
  return {100.0 * static_cast<double>(end.cpuNs - start.cpuNs) / (seconds * 1e9),
          static_cast<double>(end.contextSwitches - start.contextSwitches) / seconds,
          static_cast<double>(end.rssKib) / 1024.0};
}

// The daemon and the sleeping process, started and watched together once per run.
struct IdleRun {
  Figures daemon;
  Figures sleeper;
  double seconds = 0;
  std::string problem;  // empty when both were measured

  IdleRun() {
    testing_support::ScopedHome home;
    ::unsetenv("ZORBELLE_SIM");  // the daemon of a real machine: the system's drive watch
    const pid_t daemonPid = bench::startProgram(ZRB_LAUNCHER_EXE, {"sys"}, home.root());
    const pid_t sleeperPid = bench::startProgram("/bin/sleep", {"3600"}, home.root());
    problem = watch(home, daemonPid, sleeperPid);
    bench::stopProgram(daemonPid);
    bench::stopProgram(sleeperPid);
  }

  std::string watch(const testing_support::ScopedHome& home, pid_t daemonPid, pid_t sleeperPid) {
    if (daemonPid < 0) return "the daemon did not start";
    if (sleeperPid < 0) return "/bin/sleep did not start";
    const std::string log = home.path(".config/Quorvane/Quorvane Zorbelle/log/deamon-0.log");
    if (!bench::pollUntil([&] { return bench::readText(log).find("launcher started") != std::string::npos; }, 10ms,
                          60s)) {
      return "the daemon did not log \"launcher started\" within 60 s";
    }
    std::this_thread::sleep_for(kSettle);
    std::string logged;
    for (int window = 0; window < kWindows; ++window) {
      const std::size_t logSize = bench::readText(log).size();
      const auto started = std::chrono::steady_clock::now();
      const std::optional<Sample> daemonStart = sample(daemonPid);
      const std::optional<Sample> sleeperStart = sample(sleeperPid);
      std::this_thread::sleep_for(kWatched);
      const std::optional<Sample> daemonEnd = sample(daemonPid);
      const std::optional<Sample> sleeperEnd = sample(sleeperPid);
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      if (!daemonStart || !daemonEnd) return "the daemon ended or could not be read while it was watched";
      if (!sleeperStart || !sleeperEnd) return "the sleeping process ended or could not be read while it was watched";
      logged = bench::readText(log).substr(logSize);
      if (!logged.empty()) continue;
      daemon = between(*daemonStart, *daemonEnd, seconds);
      sleeper = between(*sleeperStart, *sleeperEnd, seconds);
      return {};
    }
    return "the daemon was not left idle in any of 3 windows of 30 s; it logged: " + logged.substr(0, logged.find('\n'));
  }

  static const IdleRun& get() {
    static const IdleRun run;
    return run;
  }
};

void report(benchmark::State& state, const Figures IdleRun::*which) {
  const IdleRun& run = IdleRun::get();
  for (auto _ : state) {
    if (!run.problem.empty()) {
      state.SkipWithError(run.problem.c_str());
      return;
    }
    state.SetIterationTime(run.seconds);
  }
  const Figures& figures = run.*which;
  state.counters["cpu_pct"] = figures.cpuPercent;
  state.counters["wakeups_per_s"] = figures.wakeUpsPerSecond;
  state.counters["rss_MiB"] = figures.rssMib;
}

void BM_IdleDaemon_NothingPlugged(benchmark::State& state) { report(state, &IdleRun::daemon); }

void BM_IdleDaemon_baseline_SleepingProcess(benchmark::State& state) { report(state, &IdleRun::sleeper); }

BENCHMARK(BM_IdleDaemon_NothingPlugged)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_IdleDaemon_baseline_SleepingProcess)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace
