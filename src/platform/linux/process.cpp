#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

#include "platform/posix_handles.h"

extern char** environ;

namespace platform::process {
namespace {

constexpr const char* kDeletedMark = " (deleted)";
// How much of a program's file name the system keeps as the process's name ("comm").
constexpr std::size_t kCommandNameBytes = 15;
// How long kill waits for its own child to end before leaving the reaping to a later call.
constexpr int kReapAfterKillMs = 1000;

// Children started by spawn that have not been reaped yet. Never destroyed: threads may start or
// reap children while the process exits.
struct Tracked {
  std::mutex mutex;
  std::set<pid_t> pids;
};
Tracked& trackedChildren() {
  static Tracked* children = new Tracked;
  return *children;
}

bool isUsablePid(Pid pid) { return pid != 0 && pid <= static_cast<Pid>(INT_MAX); }

// Reaps `pid` when it is a tracked child that has ended. True when it was one (and is gone now).
bool reapIfEnded(pid_t pid) {
  const pid_t result = ::waitpid(pid, nullptr, WNOHANG);
  return result == pid || (result < 0 && errno == ECHILD);
}

// Reaps every tracked child that has ended, so that none of them lingers as a zombie.
void reapEnded() {
  std::lock_guard<std::mutex> lock(trackedChildren().mutex);
  for (auto it = trackedChildren().pids.begin(); it != trackedChildren().pids.end();) {
    it = reapIfEnded(*it) ? trackedChildren().pids.erase(it) : std::next(it);
  }
}

std::string withoutDeletedMark(std::string path) {
  const std::string mark = kDeletedMark;
  if (path.size() > mark.size() && path.compare(path.size() - mark.size(), mark.size(), mark) == 0) {
    path.resize(path.size() - mark.size());
  }
  return path;
}

// The target of the link at `link`, relative to the folder `folder` (AT_FDCWD: the current one);
// "" when it cannot be read.
std::string readLink(const std::string& link, int folder = AT_FDCWD) {
  for (std::size_t size = 512; size <= 65536; size *= 2) {
    std::string buffer(size, '\0');
    const ssize_t n = ::readlinkat(folder, link.c_str(), buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
  }
  return {};
}

// The process's id from its /proc entry's name (1 to 10 digits); 0 when the name is no usable id.
Pid processId(const char* name) {
  std::uint64_t id = 0;
  std::size_t digits = 0;
  for (; name[digits] != '\0'; ++digits) {
    if (digits == 10 || name[digits] < '0' || name[digits] > '9') return 0;
    id = id * 10 + static_cast<std::uint64_t>(name[digits] - '0');
  }
  return id <= static_cast<std::uint64_t>(INT_MAX) ? static_cast<Pid>(id) : 0;
}

// The name in a "comm" file's text (the name and a line end); "" for an empty or failed read
// (`bytes` < 1).
std::string nameOfCommText(const char* text, ssize_t bytes) {
  if (bytes <= 0) return {};
  const std::size_t length = static_cast<std::size_t>(bytes);
  return std::string(text, text[length - 1] == '\n' ? length - 1 : length);
}

// How many name files a watch keeps open at most: `wanted`, and no more than half the soft limit
// of descriptors, so that the rest of the process always has room.
std::size_t keptFilesBound(std::size_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return wanted;
  return std::min<std::size_t>(wanted, static_cast<std::size_t>(limit.rlim_cur / 2));
}

// The process's state letter from /proc/<pid>/stat ('Z' for a zombie); 0 when it cannot be read.
char stateOf(Pid pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buffer[512];
  const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) return 0;
  const std::string text(buffer, static_cast<std::size_t>(n));
  // The command name in parentheses may hold anything, ")" included: the state follows the last.
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

// True when the process `id` under the /proc folder `procFolder` is a kernel thread (its "stat"
// flags hold PF_KTHREAD); false also when that cannot be read.
bool isKernelThread(int procFolder, const char* id) {
  constexpr unsigned long kKernelThreadFlag = 0x00200000;  // PF_KTHREAD
  UniqueFd file(::openat(procFolder, (std::string(id) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return false;
  char buffer[512];
  const ssize_t n = ::read(file.get(), buffer, sizeof buffer - 1);
  if (n <= 0) return false;
  buffer[n] = '\0';
  // The name in parentheses may hold anything: the fields after the last ")" are the state, the
  // parent, the group, the session, the terminal, its group and then the flags.
  const char* field = std::strrchr(buffer, ')');
  for (int skipped = 0; field != nullptr && skipped < 7; ++skipped) field = std::strchr(field + 1, ' ');
  if (field == nullptr) return false;
  char* end = nullptr;
  const unsigned long flags = std::strtoul(field + 1, &end, 10);
  return end != field + 1 && (flags & kKernelThreadFlag) != 0;
}

// The id of the process started last, from a "loadavg" file's last field (the system's
// /proc/loadavg: "0.00 0.01 0.05 1/123 4567"); 0 when it cannot be read.
Pid lastStartedId(int loadavg) {
  char text[128];
  const ssize_t bytes = ::pread(loadavg, text, sizeof text - 1, 0);
  if (bytes <= 0) return 0;
  std::size_t end = static_cast<std::size_t>(bytes);
  while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  text[end] = '\0';
  const char* last = std::strrchr(text, ' ');
  return last == nullptr ? 0 : processId(last + 1);
}

// Opens the "loadavg" of the /proc folder `procFolder` when its last started id tells, for the
// listing of that folder, whether a process started: the folder and the file are the system's
// process file system, of this process's own namespace of ids (its "self" is this process); none
// otherwise.
UniqueFd openLoadavgOfOwnProcesses(int procFolder) {
  struct statfs folderSystem {};
  if (::fstatfs(procFolder, &folderSystem) != 0 || folderSystem.f_type != PROC_SUPER_MAGIC) return UniqueFd();
  if (readLink("self", procFolder) != std::to_string(::getpid())) return UniqueFd();
  UniqueFd loadavg(::openat(procFolder, "loadavg", O_RDONLY | O_CLOEXEC));
  struct statfs fileSystem {};
  // A file laid over it (a container's own figures) may not follow the system's ids.
  if (loadavg.get() < 0 || ::fstatfs(loadavg.get(), &fileSystem) != 0 || fileSystem.f_type != PROC_SUPER_MAGIC) {
    return UniqueFd();
  }
  return loadavg;
}

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

}  // namespace

Pid spawn(const std::string& exe, const std::vector<std::string>& args, const std::string& workDir) {
  if (exe.empty()) {
    errno = ENOENT;
    return 0;
  }
  reapEnded();
  // A relative program path means the caller's folder, not the child's working folder.
  std::string program = exe;
  if (program[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return 0;
    program = std::string(cwd) + "/" + program;
  }

  SpawnSetup setup;
  int rc = 0;
  if (!workDir.empty()) rc = ::posix_spawn_file_actions_addchdir_np(&setup.actions, workDir.c_str());
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&setup.attributes, &all);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(&setup.attributes, &none);
  if (rc == 0) rc = ::posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (rc != 0) {
    errno = rc;
    return 0;
  }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  std::lock_guard<std::mutex> lock(trackedChildren().mutex);
  rc = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (rc != 0) {
    errno = rc;
    return 0;
  }
  trackedChildren().pids.insert(pid);
  return static_cast<Pid>(pid);
}

std::vector<Pid> findByExeName(const std::string& name) { return findByExeNames({name}); }

std::vector<Pid> findByExeNames(const std::vector<std::string>& names) {
  reapEnded();
  return findByExeNamesIn("/proc", names);
}

std::vector<Pid> findByExeNamesIn(const std::string& procRoot, const std::vector<std::string>& names) {
  return ExeNameWatch(procRoot, 0).find(names);
}

struct ExeNameWatch::State {
  struct KeptFile {
    UniqueFd file;
    ino_t entry;         // the inode of the process's /proc entry: a reused id gets a new one
    std::uint64_t look;  // the last look whose listing held the process
    bool asked = false;  // whether it was asked if it is a kernel thread
    bool kernelThread = false;
  };

  State(std::string root, std::size_t bound, bool system)
      : procRoot(std::move(root)), maxKept(keptFilesBound(bound)), ofTheSystem(system) {}

  // Opens the /proc folder (and what tells whether a process started) at the first look.
  bool open() {
    if (proc) return true;
    proc.reset(::opendir(procRoot.c_str()));
    if (!proc) return false;
    const int folder = ::dirfd(proc.get());
    loadavg = ofTheSystem ? openLoadavgOfOwnProcesses(folder)
                          : UniqueFd(::openat(folder, "loadavg", O_RDONLY | O_CLOEXEC));
    return true;
  }

  // The name read again through a kept file; nullopt when its process has ended (a kept file's
  // read fails with ESRCH then) and for a kernel thread, which never starts a program and so is
  // not read again. A process is asked whether it is a kernel thread only once it has outlived a
  // look: most short-lived ones never are.
  std::optional<std::string> keptName(int procFolder, const char* id, KeptFile& known) {
    known.look = look;
    if (!known.asked) {
      known.asked = true;
      known.kernelThread = isKernelThread(procFolder, id);
    }
    if (known.kernelThread) return std::string();
    char text[64];
    const ssize_t bytes = ::pread(known.file.get(), text, sizeof text, 0);
    if (bytes <= 0) return std::nullopt;
    return nameOfCommText(text, bytes);
  }

  // The name the system keeps for process `pid` (its entry `id`, of inode `entry`, in the /proc
  // folder `procFolder`): the first kCommandNameBytes of its program's file name, unless it
  // renamed itself; "" when it has ended, and for a kernel thread, which has no executable.
  std::string commandName(int procFolder, const char* id, Pid pid, ino_t entry) {
    const auto kept = files.find(pid);
    if (kept != files.end() && kept->second.entry == entry) {
      if (std::optional<std::string> name = keptName(procFolder, id, kept->second)) return *name;
    }
    // Unknown, or ended (the id may name a new process by now): look the id up afresh.
    if (kept != files.end()) files.erase(kept);
    UniqueFd file(::openat(procFolder, (std::string(id) + "/comm").c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return {};
    char text[64];
    const ssize_t bytes = ::pread(file.get(), text, sizeof text, 0);
    if (bytes > 0) {
      if (files.size() < maxKept) {
        files.emplace(pid, KeptFile{std::move(file), entry, look});
      } else {
        everyListedKept = false;
      }
    }
    return nameOfCommText(text, bytes);
  }

  // True when the processes of the last listing are all there are now, but for ended ones: no
  // process started since (the id of the last one started is the same), and every process listed
  // then has its name file kept, which shows a new program started in place and fails once its
  // process has ended. (Ids would have to go round the whole range in one look to repeat it.)
  bool listingStillHolds(Pid lastStarted) const {
    return lastStarted != 0 && lastStarted == listedAfter && everyListedKept;
  }

  // Closes the name files of processes the last look did not list: they have ended.
  void dropUnlisted() {
    std::erase_if(files, [this](const auto& entry) { return entry.second.look != look; });
  }

  const std::string procRoot;
  const std::size_t maxKept;
  const bool ofTheSystem;
  std::unique_ptr<DIR, int (*)(DIR*)> proc{nullptr, ::closedir};
  UniqueFd loadavg;             // tells the id of the process started last; -1 when it cannot
  Pid listedAfter = 0;          // the id of the process started last before the last listing
  bool everyListedKept = false;
  std::unordered_map<Pid, KeptFile> files;
  std::uint64_t look = 0;
};

ExeNameWatch::ExeNameWatch() : state_(std::make_unique<State>("/proc", kDefaultMaxKept, true)) {}

ExeNameWatch::ExeNameWatch(std::string procRoot, std::size_t maxKept)
    : state_(std::make_unique<State>(std::move(procRoot), maxKept, false)) {}

ExeNameWatch::~ExeNameWatch() = default;

std::size_t ExeNameWatch::keptFiles() const { return state_->files.size(); }

namespace {

// True when the process `id`, named `command` by the system, runs a program of one of `names`.
// Only a process whose command name can be one of the wanted ones is asked for its executable's
// link, so other programs are spared the permission check that reading it takes (it fails for
// other users' processes, and security modules may log it).
bool runsOneOf(int procFolder, const char* id, const std::string& command, const std::vector<std::string>& commandNames,
               const std::vector<std::string>& names) {
  if (std::find(commandNames.begin(), commandNames.end(), command) == commandNames.end()) return false;
  const std::string path = withoutDeletedMark(readLink(std::string(id) + "/exe", procFolder));
  if (path.empty()) return false;  // ended since, or not ours to read
  const std::string file = path.substr(path.rfind('/') + 1);
  return std::find(names.begin(), names.end(), file) != names.end();
}

}  // namespace

std::vector<Pid> ExeNameWatch::find(const std::vector<std::string>& names) {
  State& state = *state_;
  if (state.ofTheSystem) reapEnded();
  std::vector<Pid> found;
  std::vector<std::string> commandNames;
  for (const std::string& name : names) {
    if (!name.empty()) commandNames.push_back(name.substr(0, kCommandNameBytes));
  }
  if (commandNames.empty() || !state.open()) return found;
  ++state.look;
  const int procFolder = ::dirfd(state.proc.get());
  // Read before the listing: a process started while it runs changes it for the next look.
  const Pid lastStarted = state.loadavg.get() < 0 ? 0 : lastStartedId(state.loadavg.get());
  if (state.listingStillHolds(lastStarted)) {
    // Listing /proc is most of a look's cost: the kept files alone tell the same.
    for (auto kept = state.files.begin(); kept != state.files.end();) {
      const std::string id = std::to_string(kept->first);
      const std::optional<std::string> command = state.keptName(procFolder, id.c_str(), kept->second);
      if (!command) {
        kept = state.files.erase(kept);
        continue;
      }
      if (runsOneOf(procFolder, id.c_str(), *command, commandNames, names)) found.push_back(kept->first);
      ++kept;
    }
  } else {
    ::rewinddir(state.proc.get());  // lists the processes of now again
    state.listedAfter = lastStarted;
    state.everyListedKept = true;
    while (const dirent* entry = ::readdir(state.proc.get())) {
      const Pid pid = processId(entry->d_name);
      if (pid == 0) continue;
      const std::string command = state.commandName(procFolder, entry->d_name, pid, entry->d_ino);
      if (runsOneOf(procFolder, entry->d_name, command, commandNames, names)) found.push_back(pid);
    }
    state.dropUnlisted();
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string exePath(Pid pid) {
  if (!isUsablePid(pid)) return {};
  return withoutDeletedMark(readLink("/proc/" + std::to_string(pid) + "/exe"));
}

bool exists(Pid pid) {
  if (!isUsablePid(pid)) return false;
  reapEnded();
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  const char state = stateOf(pid);
  return state != 'Z' && state != 'X';
}

namespace {

// Waits up to kReapAfterKillMs for a signalled tracked child to end and reaps it. Called with the
// children's mutex held.
void reapAfterKill(std::set<pid_t>::iterator child) {
  for (int waited = 0; waited < kReapAfterKillMs; ++waited) {
    if (reapIfEnded(*child)) {
      trackedChildren().pids.erase(child);
      return;
    }
    const timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
}

}  // namespace

bool kill(Pid pid) {
  // 0 and ids that turn negative as a pid_t would signal whole process groups: never.
  if (!isUsablePid(pid)) {
    errno = ESRCH;
    return false;
  }
  if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0) return false;
  std::lock_guard<std::mutex> lock(trackedChildren().mutex);
  const auto it = trackedChildren().pids.find(static_cast<pid_t>(pid));
  if (it != trackedChildren().pids.end()) reapAfterKill(it);
  return true;
}

bool childRunning(Pid pid) {
  if (!isUsablePid(pid)) return false;
  reapEnded();
  std::lock_guard<std::mutex> lock(trackedChildren().mutex);
  return trackedChildren().pids.count(static_cast<pid_t>(pid)) != 0;
}

bool killChild(Pid pid) {
  if (!isUsablePid(pid)) {
    errno = ESRCH;
    return false;
  }
  // Checked and signalled under the children's lock: an unreaped child's id cannot be reused.
  std::lock_guard<std::mutex> lock(trackedChildren().mutex);
  const auto it = trackedChildren().pids.find(static_cast<pid_t>(pid));
  if (it == trackedChildren().pids.end() || reapIfEnded(*it)) {
    if (it != trackedChildren().pids.end()) trackedChildren().pids.erase(it);
    errno = ESRCH;
    return false;
  }
  if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0) return false;
  reapAfterKill(it);
  return true;
}

std::string sessionOf(Pid pid) {
  if (!isUsablePid(pid)) return {};
  const std::string folder = "/proc/" + std::to_string(pid);
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return {};
  std::string session = "uid:" + std::to_string(info.st_uid);
  const int fd = ::open((folder + "/sessionid").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char buffer[32];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    const std::string id = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    // 4294967295 is the system's "no login session".
    if (!id.empty() && id.size() <= 10 && std::all_of(id.begin(), id.end(), ::isdigit) && id != "4294967295") {
      session += "/session:" + id;
    }
  }
  return session;
}

Pid self() { return static_cast<Pid>(::getpid()); }

}  // namespace platform::process
