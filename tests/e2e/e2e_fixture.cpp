/*
 * Runs the launcher as a child process against a simulated host and a simulated device, and
 * gathers what the run leaves: logged events, the stub's record and the files in the home folder.
 * A test first scripts the simulators with JSON commands, then starts the launcher, then polls for
 * results with waitUntil(), so that waits have a bound. Processes are followed through /proc,
 * because those a launcher starts can outlive it; the fixture adopts such orphans and kills them
 * when it is destroyed.
 */
#include "e2e/e2e_fixture.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <json/reader.h>
#include <json/writer.h>

#include "login_types.h"

extern char** environ;

namespace e2e {

using namespace std::chrono_literals;

// A file that cannot be opened reads as empty text. Callers build on that: a vanished process, a
// record not yet written and an absent log file all show up as "".
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {

// Field 4 (the parent) and field 3 (the state) of /proc/<pid>/stat; the name in field 2 may hold
// blanks and parentheses, so the fields are read after its last ')'.
bool readStat(pid_t pid, pid_t& parent, char& state) {
  const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  // For "42 (my (x) app) S 7 ..." the rest is " S 7 ...", which gives state 'S' and parent 7.
  std::istringstream rest(stat.substr(close + 1));
  long ppid = 0;
  if (!(rest >> state >> ppid)) return false;
  parent = static_cast<pid_t>(ppid);
  return true;
}

}  // namespace

// Checks before it looks at the clock, so even a bound of zero makes one check. The bound can be
// overrun by one pause and one check, as a slow `ready` is not interrupted.
bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// ---- Child ----

Child::Child(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder,
             const std::map<std::string, std::string>& environment) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    // A variable given in `environment` replaces the inherited one; keeping both would leave it
    // open which of the two the child reads.
    if (environment.count(name) == 0) variables.push_back(text);
  }
  for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only now that `variables` is complete: a later push_back could move the
  // strings and leave `envp` dangling. The same holds for `words` and `argv`.
  for (std::string& text : variables) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Changes the folder in the child alone; the test process stays where it is.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  const int error = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // Throwing here means the destructor does not run, so stop() is not called for a process that
  // was never started.
  if (error != 0) throw std::runtime_error("cannot start " + program);
}

Child::~Child() { stop(); }

// The exit status, or nothing when the child still runs at the end of the bound. The status is
// kept, because a child can be reaped only once and later calls must answer the same.
std::optional<int> Child::wait(std::chrono::milliseconds bound) {
  if (status_) return status_;
  waitUntil(
      [this] {
        int status = 0;
        // 0 (still running) and -1 (for instance reaped elsewhere) both count as "not ended", so
        // the poll goes on until the bound.
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        // A child ended by a signal is told as a shell does it: SIGTERM (15) gives 143, SIGKILL
        // (9) gives 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      bound);
  return status_;
}

// The zero bound still makes one check, which reaps a child that has ended and stores its status.
bool Child::running() { return !wait(0ms).has_value(); }

void Child::stop() {
  // Once the child is reaped, its pid may belong to another process, so it must not be signalled
  // again.
  if (status_ || pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  if (wait(5s)) return;
  ::kill(pid_, SIGKILL);
  wait(10s);
}

// Unlike stop(), this does not go on to SIGKILL: a child that ignores SIGTERM gives an empty
// result, which lets a test see the hang. The destructor still ends it later.
std::optional<int> Child::terminate(std::chrono::milliseconds bound) {
  if (status_ || pid_ <= 0) return status_;
  ::kill(pid_, SIGTERM);
  return wait(bound);
}

// ---- Processes ----

namespace {

// The ids of the processes in /proc that `wanted` accepts.
std::vector<pid_t> processesWhere(const std::function<bool(pid_t)>& wanted) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Takes only names that are numbers to their end: "self" has no digits at all, and "12x" would
    // stop at the 'x'.
    if (end == entry->d_name || *end != '\0') continue;
    if (wanted(static_cast<pid_t>(pid))) found.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
  return found;
}

}  // namespace

// Direct children, including orphans handed to this process as their subreaper. Zombies are listed
// too, which endChildren() needs in order to reap them.
std::vector<pid_t> childrenOfThisProcess(const std::vector<pid_t>& except) {
  const pid_t self = ::getpid();
  return processesWhere([&](pid_t pid) {
    pid_t parent = 0;
    char state = 0;
    return readStat(pid, parent, state) && parent == self &&
           std::find(except.begin(), except.end(), pid) == except.end();
  });
}

std::vector<pid_t> processesRunning(const std::string& exe, const std::string& argument) {
  // /proc gives the command line with a NUL after each word. Comparing the whole text accepts just
  // those processes that have `argument` as their single argument.
  const std::string wanted = exe + '\0' + argument + '\0';
  return processesWhere([&](pid_t pid) {
    return processAlive(pid) && readText("/proc/" + std::to_string(pid) + "/cmdline") == wanted;
  });
}

void endChildren(const std::vector<pid_t>& except) {
  waitUntil(
      [&] {
        // Works in rounds: killing a child can hand its own children to this process, and the next
        // round finds those. A child not yet dead at the waitpid is reaped in a later round. After
        // 10 s it gives up without failing the test.
        const std::vector<pid_t> children = childrenOfThisProcess(except);
        for (const pid_t pid : children) {
          ::kill(pid, SIGKILL);
          ::waitpid(pid, nullptr, WNOHANG);
        }
        return childrenOfThisProcess(except).empty();
      },
      10s);
}

// A process that ended but was not reaped keeps its /proc entry in state 'Z', so the entry's
// existence alone does not mean it runs.
bool processAlive(pid_t pid) {
  pid_t parent = 0;
  char state = 0;
  return pid > 0 && readStat(pid, parent, state) && state != 'Z' && state != 'X';
}

std::optional<StubRecord> readStubRecord(const std::string& path) {
  const std::string text = readText(path);
  Json::Value value;
  // A record still being written is empty or does not parse; it counts as absent, so waitForStub()
  // can simply poll again.
  if (text.empty() || !Json::Reader().parse(text, value) || !value.isObject()) return std::nullopt;
  StubRecord record;
  record.pid = static_cast<pid_t>(value["pid"].asInt());
  record.cwd = value["cwd"].asString();
  record.exe = value["exe"].asString();
  for (const Json::Value& arg : value["args"]) record.args.push_back(arg.asString());
  return record;
}

void stopStub(pid_t pid) {
  ::kill(pid, SIGTERM);
  // The waitpid reaps the stub if it is a child of this process. If it still belongs to a running
  // launcher, waitpid fails and the state in /proc decides.
  EXPECT_TRUE(waitUntil([pid] {
    ::waitpid(pid, nullptr, WNOHANG);
    return !processAlive(pid);
  })) << "the stub did not end on SIGTERM";
}

std::vector<std::string> loggedEvents(const std::string& logDir, const std::string& channel) {
  // "<channel>-<index>.log", index 0 the oldest.
  std::vector<std::string> events;
  // A row with "/NOTIFY(" and "loader event:[launch] state:[start]" becomes "launch/start".
  const std::string kEvent = "loader event:[";
  const std::string kState = "] state:[";
  for (int index = 0; index < 10; ++index) {
    std::istringstream text(readText(logDir + "/" + channel + "-" + std::to_string(index) + ".log"));
    std::string row;
    while (std::getline(text, row)) {
      if (row.find("/NOTIFY(") == std::string::npos) continue;
      const std::size_t event = row.find(kEvent);
      const std::size_t state = row.find(kState, event);
      const std::size_t end = row.find(']', state + kState.size());
      // The three searches are tested together before a result is used; a row cut short, as when
      // the log is read during a write, is skipped.
      if (event == std::string::npos || state == std::string::npos || end == std::string::npos) continue;
      const std::size_t from = event + kEvent.size();
      events.push_back(row.substr(from, state - from) + "/" +
                       row.substr(state + kState.size(), end - state - kState.size()));
    }
  }
  return events;
}

// ---- The fixture ----

EndToEnd::EndToEnd() {
  // Whatever a launcher starts stays ours to stop, even after the launcher ended.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // No display: the window roles run headless, as these runs expect, whatever the test's
  // environment holds. A run that wants the window starts its own server after this.
  ::unsetenv("DISPLAY");
}

// This body runs before the members are destroyed, so both simulators still exist here and are
// spared by their pids.
EndToEnd::~EndToEnd() { endChildren({hostSim_.pid(), deviceSim_.pid()}); }

std::string EndToEnd::launcherExe() { return ZRB_LAUNCHER_EXE; }
std::string EndToEnd::stubExe() { return ZRB_STUB_APP_EXE; }

std::string EndToEnd::appRoot() const { return home_.path(".config/Quorvane/Quorvane Zorbelle"); }

// Creates the folders itself, so it can be called before the launcher has ever run, and replaces a
// configuration already there.
void EndToEnd::writeConfig(const std::string& text) const {
  const std::string folder = appRoot() + "/config";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/config.ini") << text;
}
std::string EndToEnd::appDir() const { return appRoot() + "/app"; }
std::string EndToEnd::logDir() const { return appRoot() + "/log"; }
std::string EndToEnd::installedApp() const { return appDir() + "/Quorvane Zorbelle.exe"; }
std::string EndToEnd::newAppRoot() const { return home_.path(".local/share/Quorvane Zub"); }
// The versioned layout keeps each version in a folder of its own under newAppRoot(), so several
// can be installed side by side; the classic layout has one program, in appDir().
std::string EndToEnd::newAppProgram(const std::string& version) const {
  return newAppRoot() + "/" + version + "/bin/Quorvane Zub.exe";
}
std::string EndToEnd::stubRecordPath() const { return home_.path("stub-record.json"); }

// A refused command fails the test but does not end it: the reply is returned all the same. A
// reply without "ok" reads as false and so counts as refused.
Json::Value EndToEnd::device(const Json::Value& command) {
  Json::Value reply = deviceSim_.command(command);
  EXPECT_TRUE(reply["ok"].asBool()) << command << reply;
  return reply;
}

Json::Value EndToEnd::host(const Json::Value& command) {
  Json::Value reply = hostSim_.command(command);
  EXPECT_TRUE(reply["ok"].asBool()) << command << reply;
  return reply;
}

void EndToEnd::devd(const std::string& key, const std::string& value) {
  Json::Value request;
  request["cmd"] = "devd";
  request["key"] = key;
  request["value"] = value;
  device(request);
}

void EndToEnd::deviceFile(const std::string& path, const std::string& text) {
  // In pieces well inside the simulator's bound on a control line (hex doubles the size): a
  // package grows with the build's debug information.
  constexpr std::size_t kPiece = 128 * 1024;
  std::size_t at = 0;
  // Runs at least once, so an empty text still sends its one command. A text of 300000 bytes goes
  // in three pieces, of 131072, 131072 and 37856 bytes, the last two with "append".
  do {
    Json::Value request;
    request["cmd"] = "file";
    request["path"] = path;
    request["data"] = testing_support::hexOfBytes(text.substr(at, kPiece));
    if (at > 0) request["append"] = true;
    device(request);
    at += kPiece;
  } while (at < text.size());
}

void EndToEnd::sockmap(int devicePort, int hostPort) {
  Json::Value request;
  request["cmd"] = "sockmap";
  request["type"] = 2;  // the link's ordinary (not device-local) sockets
  request["port"] = devicePort;
  request["tcp_port"] = hostPort;
  device(request);
}

// The fault applies to each call of the method, not just the next. A delay of 0 is left out of the
// command. Returns false when the simulator does not take the fault, which callers must check.
bool EndToEnd::faultEveryCall(const std::string& service, const std::string& method, const std::string& kind,
                              int ms) {
  Json::Value fault;
  fault["service"] = service;
  fault["method"] = method;
  fault["kind"] = kind;
  if (ms > 0) fault["ms"] = ms;
  fault["every"] = true;
  return hostSim_.fault(fault);
}

void EndToEnd::scriptDevice(bool tls) {
  // The device's default login ports (64301 plain, 64305 TLS) lead to the host simulator's.
  sockmap(64301, hostSim_.loginPort());
  sockmap(64305, hostSim_.loginTlsPort());
  // Both ports are mapped in either mode; only the configuration files differ. In plain mode
  // host.conf is not written and net.cfg turns its use off.
  if (tls) {
    deviceFile("/config/net.cfg", "[net]\nhost_conf_enable=1\n");
    deviceFile("/config/host.conf", "[host]\ntmp.zrb.dev.tls=1\n");
  } else {
    deviceFile("/config/net.cfg", "[net]\nhost_conf_enable=0\n");
  }
}

Json::Value EndToEnd::serveStub(const std::string& version, Layout layout) {
  const bool versioned = layout == Layout::versioned;
  const std::string name = versioned ? "win_kx.data" : "win.data";
  Json::Value answers;
  answers["cmd"] = "answers";
  answers["checkversion"] = "1.0.0.2";
  host(answers);
  Json::Value package;
  package["cmd"] = "package";
  package["name"] = name;
  package["version"] = version;
  package["copies"][versioned ? "bin/Quorvane Zub.exe" : "Quorvane Zorbelle.exe"] = stubExe();
  package["files"]["data/readme.txt"] = "stub " + version + "\n";
  // This reply, not that of the boot information, is what the caller gets: tests read the
  // package's "size" and "manifest" from it.
  Json::Value made = host(package);
  Json::Value boot;
  boot["cmd"] = "bootinfo";
  // Only the versioned package names a platform; the classic one is announced without.
  if (versioned) boot["platform"] = LOGIN::ClientPlatform::kxwindows;
  boot["id"] = 1;
  boot["file"] = name;
  host(boot);
  return made;
}

Json::Value EndToEnd::serveFirmware() {
  Json::Value info;
  info["cmd"] = "sysinfo";
  info["hwver"] = "3.1.0.2.0.0.7";
  info["swver"] = "2.4.17";
  device(info);
  Json::Value appBoot;
  appBoot["cmd"] = "bootinfo";
  appBoot["id"] = 1;
  appBoot["file"] = "win.data";
  appBoot["romVersion"] = "2.5.0";
  appBoot["hardwareVersion"] = "3.1.0.2";
  host(appBoot);
  Json::Value firmware;
  firmware["cmd"] = "firmware";
  firmware["name"] = "zrb20rom.data";
  firmware["hw_id"] = 0;
  firmware["sw_id"] = 1;
  firmware["size"] = 70000;
  Json::Value image = host(firmware);
  Json::Value romBoot;
  romBoot["cmd"] = "bootinfo";
  romBoot["platform"] = 1;  // the device's own platform
  romBoot["id"] = 2;
  romBoot["file"] = "zrb20rom.data";
  romBoot["romVersion"] = "2.5.0";
  romBoot["hardwareVersion"] = "3.1.0.2";
  host(romBoot);
  return image;
}

// The caller owns the child, and dropping the result stops the launcher. The record path passed in
// the environment is the one waitForStub() reads. An empty `folder` means the home folder.
std::unique_ptr<Child> EndToEnd::runLauncher(const std::vector<std::string>& arguments, const std::string& folder) {
  return std::make_unique<Child>(launcherExe(), arguments, folder.empty() ? home_.root() : folder,
                                 std::map<std::string, std::string>{{"ZORBELLE_STUB_RECORD", stubRecordPath()}});
}

std::unique_ptr<Child> EndToEnd::runLauncherFrom(const std::string& exe, const std::vector<std::string>& arguments) {
  return std::make_unique<Child>(exe, arguments, home_.root(),
                                 std::map<std::string, std::string>{{"ZORBELLE_STUB_RECORD", stubRecordPath()}});
}

// Returns a launcher whose download has begun and is held up by a 2 s delay on each "getdata"
// call. On a failed setup the test is already marked failed and the result is null, so callers
// must check it before use.
std::unique_ptr<Child> EndToEnd::runUpgradeMidDownload() {
  scriptDevice(false);
  serveStub();
  // The fault is set before the plug and the launch, so that the first piece is slow already.
  if (!faultEveryCall("file", "getdata", "delay", 2000) || !deviceSim_.plugWithoutRc8()) {
    ADD_FAILURE() << "the slow host or the device could not be set up";
    return nullptr;
  }
  std::unique_ptr<Child> launcher = runLauncher({"upgradeapp"});
  if (!waitUntil([&] { return hostSim_.requestsOf("getdata").size() > 0; })) {
    ADD_FAILURE() << "the download never began";
    return nullptr;
  }
  return launcher;
}

// The counterpart of runUpgradeMidDownload() for a package that comes from the device: it returns
// while the pull waits on a slow file open, or null with the test marked failed.
std::unique_ptr<Child> EndToEnd::runUpgradeMidDevicePull() {
  scriptDevice(false);
  serveStub();
  // Sent after serveStub(), whose own boot information names no source; this one repeats its id
  // and file and adds the device as source.
  Json::Value boot;
  boot["cmd"] = "bootinfo";
  boot["id"] = 1;
  boot["file"] = "win.data";
  boot["source"] = 1;  // the device
  host(boot);
  // The boot information comes late, so the device is made slow only once the login is past the
  // device's configuration files, which the device's file service serves too.
  if (!faultEveryCall("login", "getbootinfo", "delay", 2000) || !deviceSim_.plugWithoutRc8()) {
    ADD_FAILURE() << "the slow host or the device could not be set up";
    return nullptr;
  }
  std::unique_ptr<Child> launcher = runLauncher({"upgradeapp"});
  const auto logged = [&](const char* text) {
    return readText(logDir() + "/upgrade-0.log").find(text) != std::string::npos;
  };
  // From this log line on, the 2 s delay of the host's answer is the time in which the device must
  // be made slow.
  if (!waitUntil([&] { return logged("getbootinfo clientInfo begin"); })) {
    ADD_FAILURE() << "the login never asked for the boot information";
    return nullptr;
  }
  constexpr int kFileOpen = 20;
  // The opens made for the configuration files are counted first, so only a count above this one
  // can mean the pull.
  const std::size_t opens = deviceSim_.receivedPayloads(kFileOpen).size();
  Json::Value slow;
  slow["cmd"] = "delay";
  slow["type"] = kFileOpen;
  slow["ms"] = 4000;
  device(slow);
  // The log line comes before the open, but the log is written behind.
  if (!waitUntil([&] { return deviceSim_.receivedPayloads(kFileOpen).size() > opens && logged("pull file..."); })) {
    ADD_FAILURE() << "the pull never began: " << readText(logDir() + "/upgrade-0.log");
    return nullptr;
  }
  return launcher;
}

// Empty when no complete record appears within the default bound of waitUntil(); the caller
// decides whether that is a failure.
std::optional<StubRecord> EndToEnd::waitForStub() {
  std::optional<StubRecord> record;
  waitUntil([&] { return (record = readStubRecord(stubRecordPath())).has_value(); });
  return record;
}

// Paths relative to the home folder, sorted so that a test can compare the whole list. Logs,
// configuration and the folders in `kept` are left out. Folders themselves are not listed, so an
// empty one does not show.
std::vector<std::string> EndToEnd::filesOfTheRun() const {
  const std::string root = home_.root() + "/";
  const std::vector<std::string> kept = {home_.path("sim"), home_.path("host"), home_.path("run"),
                                         appRoot() + "/config", appDir() + "/config"};
  std::vector<std::string> files;
  // A folder the ending run removes meanwhile ends a walk early: walk again.
  bool complete = false;
  for (int walk = 0; walk < 3 && !complete; ++walk) {
    // Drops what a broken-off walk had gathered; otherwise the next walk would list those files
    // twice.
    files.clear();
    complete = walkFilesOfTheRun(root, kept, files);
  }
  if (!complete) ADD_FAILURE() << "the home folder could not be walked to its end";
  std::sort(files.begin(), files.end());
  return files;
}

bool EndToEnd::walkFilesOfTheRun(const std::string& root, const std::vector<std::string>& kept,
                                 std::vector<std::string>& files) const {
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(home_.root(), error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::string path = it->path().string();
    // A file the ending run removes meanwhile is no error.
    std::error_code gone;
    // Uses an error code of its own: `error` controls the loop, and a single vanished file would
    // end the walk.
    const bool isFolder = it->is_directory(gone);
    // The added "/" keeps neighbours apart: with "/h/sim" kept, "/h/sim/a" is left out but
    // "/h/sim2" is not.
    const bool keptPath = std::any_of(kept.begin(), kept.end(), [&](const std::string& folder) {
      return path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0;
    });
    if (keptPath) {
      // Skips the whole folder at once instead of testing each path in it.
      if (isFolder) it.disable_recursion_pending();
      continue;
    }
    if (isFolder) continue;
    // Only ".log" files directly in the log folder are passed over; another file there is
    // reported.
    const bool log = it->path().parent_path() == logDir() && it->path().extension() == ".log";
    if (!log) files.push_back(path.substr(root.size()));
  }
  return !error;
}

// Waits for `event` in the "event/state" form of loggedEvents(), for instance "launch/start". The
// logs are read anew at each check, and an event logged before the call counts too.
bool EndToEnd::waitForEvent(const std::string& channel, const std::string& event) {
  return waitUntil([&] {
    const std::vector<std::string> events = loggedEvents(logDir(), channel);
    return std::find(events.begin(), events.end(), event) != events.end();
  });
}

}  // namespace e2e
