// The launcher's reaction to the device, with the daemon ("Brellium.exe sys") running against the
// host and device simulators and the sharing application (the stub) already installed at the
// version the host serves, so nothing needs updating:
// - plug-in -> upgrade process started (a process "Brellium.exe upgradeapp" exists);
// - plug-in -> sharing application launched (the stub has recorded its start);
// - plug-in -> the window's first frame on screen (the window "Brellium" viewable, its title row's
//   background #F1F7FB read back from the X server), with plug-in -> upgrade process started of the
//   same plug beside it (`upgrade_started_ms`); the host answers that plug's version check 3 s
//   late, as the window closes at the launch;
// beside the baseline measured in the same run: plug-in -> the device's HID interface visible to
// this process. Everything runs on an X server of the benchmark's own (Xvfb), so the upgrade
// process shows its window there. Each iteration plugs the device once; between iterations the application is
// stopped, the device unplugged and the daemon given time to notice both (not measured), so that
// every plug meets an idle daemon, as a user's does.
//
// Only processes started under this one count: it is the subreaper of everything it starts, so
// another run's launcher or application on the machine is never taken for its own. The launcher
// itself starts nothing while a sharing application runs anywhere on the machine (as this user),
// and ignores a plug until it has noticed that one ended, so each plug waits until no other run's
// application is about and the daemon is idle; one that appears during a run makes its figure
// fail with that reason.
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <json/reader.h>
#include <json/value.h>

#include "bench_support.h"
#include "foundation/process_control.h"
#include "platform/hid.h"
#include "support/device_sim.h"
#include "support/host_sim.h"
#include "support/scoped_home.h"
#include "support/x_server.h"
#include "window_shot/window_shot.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Every wait's bound: it turns a hang into an error, never a figure.
constexpr auto kBound = 120s;
// How many lines of each launcher log a failure prints.
constexpr int kLogLinesShown = 25;
// What the daemon and the upgrade process log when a sharing application runs already, and what
// the daemon logs for a plug while it holds one for running.
constexpr const char* kSkipped = "App Running, skip";
constexpr const char* kPlugIgnored = "skip event:EVENT_CONNECTED";
// The main window's background, which its title row shows, read at the title row's top middle.
constexpr unsigned kTitleRowBackground = 0xF1F7FB;
constexpr int kTitleRowSampleY = 2;

bool pollUntil(const std::function<bool()>& ready, std::chrono::microseconds period = 500us) {
  return bench::pollUntil(ready, period, kBound);
}

// The parent's id from /proc/<pid>/stat; 0 when the process has ended.
pid_t parentOf(pid_t pid) {
  const std::string stat = bench::readText("/proc/" + std::to_string(pid) + "/stat");
  // The command name in parentheses may hold anything: the state and the parent follow the last ")".
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 4 > stat.size()) return 0;
  return static_cast<pid_t>(std::strtol(stat.c_str() + close + 4, nullptr, 10));
}

bool startedUnderThisProcess(pid_t pid) {
  const pid_t self = ::getpid();
  for (int depth = 0; depth < 64 && pid > 1; ++depth) {
    pid = parentOf(pid);
    if (pid == self) return true;
  }
  return false;
}

// The ids of the processes started under this one whose command line is `exe` then `argument`.
std::vector<pid_t> processesRunning(const std::string& exe, const std::string& argument) {
  std::vector<pid_t> found;
  const std::string wanted = exe + '\0' + argument + '\0';
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    if (bench::readText("/proc/" + std::to_string(pid) + "/cmdline") == wanted &&
        startedUnderThisProcess(static_cast<pid_t>(pid))) {
      found.push_back(static_cast<pid_t>(pid));
    }
  }
  ::closedir(proc);
  return found;
}

// The launcher, the simulators and the installed application, set up once for every benchmark.
class Rig {
 public:
  static Rig& get() {
    static Rig rig;  // its processes are stopped at exit
    return rig;
  }

  // Plugs the device and returns the time from the plug command to the moment `reached` held.
  double plugAndTime(const std::function<bool()>& reached, benchmark::State& state) {
    if (!problem_.empty()) {
      state.SkipWithError(problem_.c_str());
      return 0;
    }
    double seconds = 0;
    std::string problem = plugUntil(reached, 500us, seconds);
    if (problem.empty()) problem = settle();
    return problem.empty() ? seconds : fail(state, problem);
  }

  // Seconds from the last plug command to `moment`.
  double sincePlug(Clock::time_point moment) const {
    return std::chrono::duration<double>(moment - lastPlug_).count();
  }

  bool hidVisible() { return !platform::hid::enumerate().empty(); }
  // The host answers the next version check `ms` late, so the window of a run with nothing to
  // update stays up long enough to be seen (it closes at the launch).
  bool holdNextLogin(int ms) {
    Json::Value fault;
    fault["cmd"] = "fault";
    fault["service"] = "login";
    fault["method"] = "checkversion";
    fault["kind"] = "delay";
    fault["ms"] = ms;
    return hostCommand(fault);
  }
  // The window is viewable and shows its title row's background.
  bool firstFrameOnScreen() {
    if (!display_) return false;
    const window_shot::WindowId window = window_shot::findViewableWindow(display_.get(), window_shot::kLauncherTitle);
    window_shot::Placement placement;
    unsigned rgb = 0;
    return window != 0 && window_shot::placementOf(display_.get(), window, placement) &&
           window_shot::samplePixel(display_.get(), window, placement.width / 2, kTitleRowSampleY, rgb) &&
           rgb == kTitleRowBackground;
  }
  bool upgradeProcessRunning() { return !processesRunning(ZRB_LAUNCHER_EXE, "upgradeapp").empty(); }
  bool applicationLaunched() { return stubPid() > 0; }

  ~Rig() { stopAll(); }

 private:
  Rig() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ::setenv("ZORBELLE_STUB_RECORD", record_.c_str(), 1);
    // The X server sets DISPLAY for the launchers started from here on.
    xServer_ = std::make_unique<testing_support::XServer>();
    if (xServer_->running()) display_ = window_shot::openDisplay(xServer_->display());
    host_ = std::make_unique<testing_support::HostSim>(home_.path("host"));
    device_ = std::make_unique<testing_support::DeviceSim>(home_.path("sim"));
    problem_ = setUp();
    if (!problem_.empty()) showLogs();
  }

  // "" when the daemon runs and the application has been installed by a first plug.
  std::string setUp() {
    if (!display_) return "no X server of its own (Xvfb) to show the window on";
    if (!script()) return "the simulators refused the script";
    if (!startDaemon()) return "the daemon did not start";
    // The first plug installs the application; the runs measured afterwards find it up to date.
    double seconds = 0;
    std::string problem = plugUntil([this] { return applicationLaunched(); }, 10ms, seconds);
    if (problem.empty()) problem = settle();
    return problem.empty() ? std::string() : "the first plug: " + problem;
  }

  // Once no other run's sharing application is about and the daemon is idle, plugs the device and
  // waits until `reached` holds, polling every `period`; `seconds` from the plug command to then.
  // "" or why not.
  std::string plugUntil(const std::function<bool()>& reached, std::chrono::microseconds period, double& seconds) {
    std::string problem = waitUntilReadyToPlug();
    if (!problem.empty()) return problem;
    const std::size_t daemonLogged = daemonLog().size();
    const std::size_t upgradeLogged = upgradeLog().size();
    const auto start = Clock::now();
    lastPlug_ = start;
    if (!device_->plug()) return "the device simulator refused the plug";
    if (pollUntil(reached, period)) {
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      return {};
    }
    if (daemonLog().find(kSkipped, daemonLogged) != std::string::npos ||
        daemonLog().find(kPlugIgnored, daemonLogged) != std::string::npos ||
        upgradeLog().find(kSkipped, upgradeLogged) != std::string::npos) {
      return "the launcher skipped the launch: " + otherApplicationText();
    }
    return "the awaited moment did not come within 120 s of the plug";
  }

  // Sharing applications on the machine that this run did not start.
  std::vector<std::uint32_t> otherApplications() {
    std::vector<std::uint32_t> others = findProcessesByNames({"Quorvane Zorbelle.exe", "Quorvane Zub.exe"}, true);
    std::erase_if(others, [](std::uint32_t pid) { return startedUnderThisProcess(static_cast<pid_t>(pid)); });
    return others;
  }

  std::string otherApplicationText() {
    const std::vector<std::uint32_t> others = otherApplications();
    if (others.empty()) return "another run's sharing application ran on this machine for a while";
    return "another run's sharing application runs on this machine (process " + std::to_string(others.front()) +
           ", " + getProcessExePath(others.front()) + ")";
  }

  std::string waitUntilReadyToPlug() {
    const auto ready = [this] {
      const std::string state = daemonState(daemonLog());
      return otherApplications().empty() && (state.empty() || state == "STATE_IDLE");
    };
    if (pollUntil(ready, 100ms)) return {};
    if (otherApplications().empty()) return "the daemon did not become idle (it is in " + daemonState(daemonLog()) + ")";
    return otherApplicationText() + ", for 120 s: the launcher starts none while one runs";
  }

  double fail(benchmark::State& state, const std::string& why) {
    state.SkipWithError(why.c_str());
    problem_ = why;
    showLogs();
    return 0;
  }

  // The ends of the launcher's logs, on the error output: the figure failed, and the temporary
  // HOME holding them is removed at exit.
  void showLogs() {
    for (const char* log : {"deamon-0.log", "upgrade-0.log"}) {
      const std::string text = bench::readText(logDir() + "/" + log);
      std::fprintf(stderr, "---- last lines of %s\n%s", log, bench::lastLines(text, kLogLinesShown).c_str());
    }
  }

  std::string logDir() const { return home_.path(".config/Quorvane/Quorvane Zorbelle/log"); }

  bool hostCommand(const Json::Value& request) { return host_->command(request)["ok"].asBool(); }
  bool deviceCommand(const Json::Value& request) { return device_->command(request)["ok"].asBool(); }

  bool script() {
    Json::Value answers;
    answers["cmd"] = "answers";
    answers["checkversion"] = "1.0.0.2";
    Json::Value package;
    package["cmd"] = "package";
    package["name"] = "win.data";
    package["version"] = "1.0.0.1";
    package["copies"]["Quorvane Zorbelle.exe"] = ZRB_STUB_APP_EXE;
    Json::Value boot;
    boot["cmd"] = "bootinfo";
    boot["id"] = 1;
    boot["file"] = "win.data";
    Json::Value sockmap;
    sockmap["cmd"] = "sockmap";
    sockmap["type"] = 2;
    sockmap["port"] = 64301;
    sockmap["tcp_port"] = host_->loginPort();
    // The host's configuration as the device keeps it on its control interface: this host serves
    // the sharing application of the classic layout only.
    Json::Value hostConf;
    hostConf["cmd"] = "rc8_file";
    hostConf["type"] = 13;
    hostConf["name"] = "host.conf";
    hostConf["data"] = testing_support::hexOfBytes("tmp.zrb.dev.pcucp = 0\ntmp.zrb.dev.pcbyod = 0\n");
    return hostCommand(answers) && hostCommand(package) && hostCommand(boot) && deviceCommand(sockmap) &&
           deviceCommand(hostConf);
  }

  bool startDaemon() {
    daemon_ = bench::startProgram(ZRB_LAUNCHER_EXE, {"sys"}, home_.root());
    if (daemon_ < 0) return false;
    return pollUntil([&] { return daemonLog().find("launcher started") != std::string::npos; }, 10ms);
  }

  std::string daemonLog() const { return bench::readText(logDir() + "/deamon-0.log"); }
  std::string upgradeLog() const { return bench::readText(logDir() + "/upgrade-0.log"); }

  // The state the daemon's last logged change led to ("STATE_IDLE" ...); "" before any change.
  std::string daemonState(const std::string& log) const {
    const std::size_t change = log.rfind("state changed: ");
    if (change == std::string::npos) return {};
    const std::size_t arrow = log.find("--> ", change);
    const std::size_t end = log.find_first_of("\r\n", arrow);
    return arrow == std::string::npos ? std::string() : log.substr(arrow + 4, end - arrow - 4);
  }

  pid_t stubPid() {
    Json::Value value;
    const std::string text = bench::readText(record_);
    if (text.empty() || !Json::Reader().parse(text, value)) return 0;
    return static_cast<pid_t>(value["pid"].asInt());
  }

  // Ends the run: stops the application, unplugs, and waits until the upgrade process and the
  // interface are gone and the daemon, having noticed all of it, is idle again (so no late event
  // of this run meets the next plug). "" when settled, else what did not happen.
  std::string settle() {
    pollUntil([this] { return applicationLaunched(); }, 10ms);
    const pid_t stub = stubPid();
    if (stub > 0) {
      ::kill(stub, SIGTERM);
      if (!pollUntil([stub] { return ::waitpid(stub, nullptr, WNOHANG) == stub || ::kill(stub, 0) != 0; }, 10ms)) {
        return "the application did not stop";
      }
    }
    ::unlink(record_.c_str());
    if (!device_->unplug()) return "the device simulator refused the unplug";
    if (!pollUntil([this] { return !upgradeProcessRunning(); }, 10ms)) return "the upgrade process did not end";
    if (!pollUntil([this] { return !hidVisible(); }, 10ms)) return "the device's interface did not go";
    const auto daemonIdle = [this] {
      const std::string log = daemonLog();
      return daemonState(log) == "STATE_IDLE" && log.rfind("remove device") != std::string::npos &&
             log.rfind("remove device") > log.rfind("add new device");
    };
    if (!pollUntil(daemonIdle, 10ms)) {
      std::string why = "the daemon did not notice the unplug and return to STATE_IDLE (it is in " +
                        daemonState(daemonLog()) + ")";
      if (!otherApplications().empty()) why += "; " + otherApplicationText();
      return why;
    }
    return {};
  }

  void stopAll() {
    const pid_t stub = stubPid();
    if (stub > 0 && startedUnderThisProcess(stub)) ::kill(stub, SIGKILL);
    for (const pid_t pid : processesRunning(ZRB_LAUNCHER_EXE, "upgradeapp")) ::kill(pid, SIGKILL);
    bench::stopProgram(daemon_);
    // Reaps whatever ended under this process.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }

  testing_support::ScopedHome home_;
  const std::string record_ = home_.path("stub-record.json");
  std::unique_ptr<testing_support::XServer> xServer_;
  window_shot::DisplayHandle display_;
  Clock::time_point lastPlug_;
  std::unique_ptr<testing_support::HostSim> host_;
  std::unique_ptr<testing_support::DeviceSim> device_;
  pid_t daemon_ = -1;
  std::string problem_;  // why no figure can be taken; empty while all is well
};

void BM_PlugToHidInterfaceVisible_baseline(benchmark::State& state) {
  Rig& rig = Rig::get();
  for (auto _ : state) state.SetIterationTime(rig.plugAndTime([&rig] { return rig.hidVisible(); }, state));
}

void BM_PlugToUpgradeProcessStarted(benchmark::State& state) {
  Rig& rig = Rig::get();
  for (auto _ : state) state.SetIterationTime(rig.plugAndTime([&rig] { return rig.upgradeProcessRunning(); }, state));
}

void BM_PlugToApplicationLaunched_NothingToUpdate(benchmark::State& state) {
  Rig& rig = Rig::get();
  for (auto _ : state) state.SetIterationTime(rig.plugAndTime([&rig] { return rig.applicationLaunched(); }, state));
}

// One plug, two moments: the upgrade process started (a counter) and the first frame (the figure).
void BM_PlugToFirstFrameOnScreen(benchmark::State& state) {
  Rig& rig = Rig::get();
  double upgradeStarted = 0;
  for (auto _ : state) {
    std::optional<Clock::time_point> started;
    const auto reached = [&] {
      if (!started && rig.upgradeProcessRunning()) started = Clock::now();
      return rig.firstFrameOnScreen();
    };
    if (!rig.holdNextLogin(3000)) {
      state.SkipWithError("the host simulator refused the fault");
      break;
    }
    state.SetIterationTime(rig.plugAndTime(reached, state));
    if (started) upgradeStarted += rig.sincePlug(*started);
  }
  state.counters["upgrade_started_ms"] =
      benchmark::Counter(upgradeStarted * 1000, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_PlugToHidInterfaceVisible_baseline)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_PlugToUpgradeProcessStarted)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_PlugToApplicationLaunched_NothingToUpdate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_PlugToFirstFrameOnScreen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
