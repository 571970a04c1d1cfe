// The launcher's reaction to the device, with the daemon ("Brellium.exe sys") running against the
// host and device simulators and the sharing application (the stub) already installed at the
// version the host serves, so nothing needs updating:
// - plug-in -> upgrade process started (a process "Brellium.exe upgradeapp" exists);
// - plug-in -> sharing application launched (the stub has recorded its start);
// beside the baseline measured in the same run: plug-in -> the device's HID interface visible to
// this process. Each iteration plugs the device once; between iterations the application is
// stopped and the device unplugged, and the launcher is given time to notice (not measured).
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <json/reader.h>
#include <json/value.h>

#include "platform/hid.h"
#include "support/device_sim.h"
#include "support/host_sim.h"
#include "support/scoped_home.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Every wait's bound: it turns a hang into an error, never a figure.
constexpr auto kBound = 120s;

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls `ready` every `period` until it holds; false after kBound.
bool pollUntil(const std::function<bool()>& ready, std::chrono::microseconds period = 500us) {
  const auto end = Clock::now() + kBound;
  while (!ready()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(period);
  }
  return true;
}

// The ids of the processes whose command line is `exe` followed by `argument`.
std::vector<pid_t> processesRunning(const std::string& exe, const std::string& argument) {
  std::vector<pid_t> found;
  const std::string wanted = exe + '\0' + argument + '\0';
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    if (readText("/proc/" + std::to_string(pid) + "/cmdline") == wanted) found.push_back(static_cast<pid_t>(pid));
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
    if (!ok_) {
      state.SkipWithError(problem_.c_str());
      return 0;
    }
    const auto start = Clock::now();
    if (!device_->plug()) return fail(state, "plug failed");
    if (!pollUntil(reached)) return fail(state, "the awaited moment never came");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!settle()) return fail(state, "the launcher did not settle after the run");
    return seconds;
  }

  bool hidVisible() { return !platform::hid::enumerate().empty(); }
  bool upgradeProcessRunning() { return !processesRunning(ZRB_LAUNCHER_EXE, "upgradeapp").empty(); }
  bool applicationLaunched() { return stubPid() > 0; }

  ~Rig() { stopAll(); }

 private:
  Rig() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ::setenv("ZORBELLE_STUB_RECORD", record_.c_str(), 1);
    host_ = std::make_unique<testing_support::HostSim>(home_.path("host"));
    device_ = std::make_unique<testing_support::DeviceSim>(home_.path("sim"));
    ok_ = script() && startDaemon() && firstRun();
  }

  double fail(benchmark::State& state, const char* why) {
    state.SkipWithError(why);
    ok_ = false;
    problem_ = why;
    return 0;
  }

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
    problem_ = "the simulators refused the script";
    return hostCommand(answers) && hostCommand(package) && hostCommand(boot) && deviceCommand(sockmap);
  }

  bool startDaemon() {
    char* argv[] = {const_cast<char*>(ZRB_LAUNCHER_EXE), const_cast<char*>("sys"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, home_.root().c_str());
    const int error = ::posix_spawn(&daemon_, ZRB_LAUNCHER_EXE, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    problem_ = "the daemon did not start";
    if (error != 0) return false;
    const std::string log = home_.path(".config/Quorvane/Quorvane Zorbelle/log/deamon-0.log");
    return pollUntil([&] { return readText(log).find("launcher started") != std::string::npos; }, 10ms);
  }

  // The first plug installs the application; the runs measured afterwards find it up to date.
  bool firstRun() {
    problem_ = "the first run did not launch the application";
    return device_->plug() && pollUntil([this] { return applicationLaunched(); }, 10ms) && settle();
  }

  pid_t stubPid() {
    Json::Value value;
    const std::string text = readText(record_);
    if (text.empty() || !Json::Reader().parse(text, value)) return 0;
    return static_cast<pid_t>(value["pid"].asInt());
  }

  // Waits for the run to end (the application launched, or the upgrade process gone), stops the
  // application, unplugs and waits until the upgrade process is gone and the interface too.
  bool settle() {
    pollUntil([this] { return applicationLaunched(); }, 10ms);
    const pid_t stub = stubPid();
    if (stub > 0) {
      ::kill(stub, SIGTERM);
      pollUntil([stub] { return ::waitpid(stub, nullptr, WNOHANG) == stub || ::kill(stub, 0) != 0; }, 10ms);
    }
    ::unlink(record_.c_str());
    return device_->unplug() && pollUntil([this] { return !upgradeProcessRunning() && !hidVisible(); }, 10ms);
  }

  void stopAll() {
    const pid_t stub = stubPid();
    if (stub > 0) ::kill(stub, SIGKILL);
    for (const pid_t pid : processesRunning(ZRB_LAUNCHER_EXE, "upgradeapp")) ::kill(pid, SIGKILL);
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      if (!pollUntil([this] { return ::waitpid(daemon_, nullptr, WNOHANG) == daemon_; }, 10ms)) {
        ::kill(daemon_, SIGKILL);
      }
    }
    // Reaps whatever ended under this process.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }

  testing_support::ScopedHome home_;
  const std::string record_ = home_.path("stub-record.json");
  std::unique_ptr<testing_support::HostSim> host_;
  std::unique_ptr<testing_support::DeviceSim> device_;
  pid_t daemon_ = -1;
  bool ok_ = false;
  std::string problem_;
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

BENCHMARK(BM_PlugToHidInterfaceVisible_baseline)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_PlugToUpgradeProcessStarted)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_PlugToApplicationLaunched_NothingToUpdate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
