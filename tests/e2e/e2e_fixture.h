// The end-to-end runs: the real launcher executable against the host and device simulators, each
// in its own process, in a temporary HOME that every child inherits. The fixture makes the test
// process the subreaper of everything it starts (so an application started by a launcher that has
// ended is still its to stop), and stops and reaps every such process on every path.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "support/device_sim.h"
#include "support/host_sim.h"
#include "support/scoped_home.h"

namespace e2e {

// A generous bound on every wait of these tests: it turns a hang into a failure.
inline constexpr std::chrono::seconds kBound{90};

// How long a role may take to end after SIGTERM before the test fails: a hang guard, it turns a
// hang into a failure. How soon a role ends is a benchmark figure (bench/stop_bench.cpp).
inline constexpr std::chrono::seconds kStopHangGuard{30};

// Polls `ready` every 20 ms until it holds (true) or `bound` of real time passed (false).
bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds bound = kBound);

// A program run as a child of the test: its environment is the test's plus `environment`, its
// working folder `folder`. Stopped (SIGTERM, then SIGKILL after 5 s) and reaped when destroyed.
class Child {
 public:
  // Throws std::runtime_error when the program cannot be started.
  Child(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder,
        const std::map<std::string, std::string>& environment = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Waits up to `bound` for the child to end; its exit status (128 + the signal when killed), or
  // nothing while it still runs.
  std::optional<int> wait(std::chrono::milliseconds bound = kBound);
  bool running();
  // SIGTERM, up to 5 s for it to end, then SIGKILL; reaps it. Nothing once it ended.
  void stop();
  // SIGTERM alone, as a logout sends it; the exit status once it ended within `bound`, nothing
  // while it still runs (then stop() or the destructor ends it).
  std::optional<int> terminate(std::chrono::milliseconds bound);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The processes whose parent is this one, other than `except`.
std::vector<pid_t> childrenOfThisProcess(const std::vector<pid_t>& except);
// Ends (SIGKILL) and reaps every child of this process but `except`, repeating while new ones
// appear (a dying launcher may start one more), for at most 10 s.
void endChildren(const std::vector<pid_t>& except);
// True while a process of that id exists and is not a zombie.
bool processAlive(pid_t pid);
// The live processes whose command line is exactly `exe` followed by the one word `argument`.
std::vector<pid_t> processesRunning(const std::string& exe, const std::string& argument);

// The whole file, "" when it cannot be read.
std::string readText(const std::string& path);

// What the stub sharing application recorded at start (sim/stub_app); empty before it did.
struct StubRecord {
  pid_t pid = 0;
  std::string cwd;
  std::string exe;
  std::vector<std::string> args;
};
std::optional<StubRecord> readStubRecord(const std::string& path);
// Stops the stub (SIGTERM; this process's child once its launcher ended) and reaps it; a test
// failure when it does not end.
void stopStub(pid_t pid);

// The layouts of the sharing application's package. The classic one, "win.data", holds the program
// "Quorvane Zorbelle.exe" at its top and is installed into the application folder; the versioned
// one, "win_kx.data", holds it as "bin/Quorvane Zub.exe" and is installed into a folder of its
// version under the new application's root. A device plugged with its control interface asks for
// the versioned one.
enum class Layout { classic, versioned };

// The Login a parameterised run goes through: the host's plain service, or (`tls`) its TLS one.
struct LoginCase {
  const char* name;
  bool tls;
};
inline void PrintTo(const LoginCase& c, std::ostream* out) { *out << c.name; }

// The loader events the launcher logged in the files of log channel `channel` under `logDir`,
// oldest first, as "event/state" ("connect/start", "launch/sucess").
std::vector<std::string> loggedEvents(const std::string& logDir, const std::string& channel);

// The simulators and the temporary HOME of one run, with the launcher's folders in it. DISPLAY is
// unset from here on, so the launchers run headless.
class EndToEnd : public ::testing::Test {
 protected:
  EndToEnd();
  ~EndToEnd() override;

  // The launcher executable and the stub application, as built.
  static std::string launcherExe();
  static std::string stubExe();

  // The launcher's folders in this HOME.
  std::string appRoot() const;  // "~/.config/Quorvane/Quorvane Zorbelle"
  // Writes the application root's "config/config.ini" with `text`.
  void writeConfig(const std::string& text) const;
  std::string appDir() const;   // its "app" folder, where the application is installed
  std::string logDir() const;
  std::string installedApp() const;  // appDir() + "/Quorvane Zorbelle.exe"
  // The new application's root, with a folder per installed version: "~/.local/share/Quorvane Zub".
  std::string newAppRoot() const;
  // The program of the versioned layout's `version` as installed: "<root>/<version>/bin/Quorvane Zub.exe".
  std::string newAppProgram(const std::string& version) const;
  // Where the stub records its start (ZORBELLE_STUB_RECORD of every launcher run here).
  std::string stubRecordPath() const;

  // Sends a command to the device simulator and expects it to succeed; its reply.
  Json::Value device(const Json::Value& command);
  Json::Value host(const Json::Value& command);
  // The device's daemon value `key`, a device file's text, a device socket port mapped to a host
  // port.
  void devd(const std::string& key, const std::string& value);
  void deviceFile(const std::string& path, const std::string& text);
  void sockmap(int devicePort, int hostPort);

  // Scripts the host's fault `kind` (with `ms` when above 0) on every call of `method` of
  // `service` from the next one on; false when the host does not take it.
  bool faultEveryCall(const std::string& service, const std::string& method, const std::string& kind, int ms = 0);
  // Scripts a device whose login port leads to the host's plain (or, with `tls`, its TLS) Login.
  void scriptDevice(bool tls);
  // Scripts the host: the protocol answer and, under id 1, the package of `layout` and `version`
  // holding the stub as its program and "data/readme.txt" ("stub <version>\n"); the versioned one
  // is the boot information of the new application's platform alone. The package's reply.
  Json::Value serveStub(const std::string& version = "1.0.0.1", Layout layout = Layout::classic);
  // Scripts the firmware question, after serveStub: the device runs firmware 2.4.17 on hardware
  // 3.1.0.2.0.0.7 (hardware upgrade id 0, the fifth field); the host serves 2.5.0 for "3.1.0.2"
  // hardware beside the package of id 1, an image "zrb20rom.data" whose header carries ids 0 and
  // 1. The image's reply (its "size" and "crc32").
  Json::Value serveFirmware();

  // Runs the launcher with `arguments`, working folder `folder` ("": HOME).
  std::unique_ptr<Child> runLauncher(const std::vector<std::string>& arguments, const std::string& folder = "");
  std::unique_ptr<Child> runLauncherFrom(const std::string& exe, const std::vector<std::string>& arguments);
  // The upgrade process with the device plugged in and every slice of the package 2 s late,
  // returned once it asked for the first slice; null (the failure added) when it did not.
  std::unique_ptr<Child> runUpgradeMidDownload();
  // The upgrade process with the device plugged in as the source of the package, returned once it
  // waits in the pull's open, which the device answers only 4 s late (far beyond the exit
  // watchdog's 1.5 s); null (the failure added) when it did not get there.
  std::unique_ptr<Child> runUpgradeMidDevicePull();

  // Waits until the stub recorded its start; the record.
  std::optional<StubRecord> waitForStub();
  // Waits until the events of `channel` hold `event` ("launch/sucess").
  bool waitForEvent(const std::string& channel, const std::string& event);
  // The files a run left in HOME, by path under HOME, beside what it keeps on purpose: its log
  // files ("*.log" in the log folder), the configuration folders (the application root's and the
  // application folder's "config"), the simulators' folders and the session's named objects. A
  // report of a crash, empty or not, counts.
  std::vector<std::string> filesOfTheRun() const;
  // One walk for filesOfTheRun; false when it ended early.
  bool walkFilesOfTheRun(const std::string& root, const std::vector<std::string>& kept,
                         std::vector<std::string>& files) const;

  testing_support::ScopedHome home_;
  testing_support::HostSim hostSim_{home_.path("host")};
  // Plugged without its control interface ("rc8"): the launcher then reads no host configuration
  // from the device and takes the road of the classic layout's application, the one the host
  // simulator serves.
  testing_support::DeviceSim deviceSim_{home_.path("sim")};
};

}  // namespace e2e
