// Starting programs and finding, probing and stopping processes.
//
// Linux: programs start with posix_spawn from an argument vector, never through a shell, so an
// argument keeps its blanks. The child gets the caller's environment, default signal dispositions
// and an empty signal mask, and no descriptor from 3 up. Children started here are reaped by their
// process ids only (nothing else is waited for): once one has ended it no longer counts as
// running. Process ids are those of the system; 0 never names a process here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::process {

using Pid = std::uint32_t;

// Starts `exe` (an absolute path, or one relative to the current folder) with `args` after it in
// its argument vector (argv[0] is `exe`), in `workDir` (the caller's folder when empty). The new
// process id, or 0 with errno set: ENOENT for a missing program or folder, EACCES when it cannot
// be run, ETXTBSY when the file is open for writing (being copied over).
Pid spawn(const std::string& exe, const std::vector<std::string>& args, const std::string& workDir);

// The ids of the running processes whose executable's file name (the last component of its path,
// the system's " (deleted)" mark dropped) equals `name` byte for byte, in increasing order. Only
// processes whose executable this user may read are seen. Each look reads the name the system
// keeps for every process (the first 15 bytes of its program's file name) and the executable's
// link only of those whose name matches: a process that renamed itself, or was started through a
// link of another name, is not seen.
std::vector<Pid> findByExeName(const std::string& name);

// As findByExeName, for any of `names` (empty names are ignored), in one look.
std::vector<Pid> findByExeNames(const std::vector<std::string>& names);

// As findByExeNames over `procRoot`, a folder laid out as /proc (a folder per process id holding
// the file "comm" and the link "exe"); reaps no child. For tests, which run it over a fake tree.
std::vector<Pid> findByExeNamesIn(const std::string& procRoot, const std::vector<std::string>& names);

// Looks like findByExeNames for a thread that looks again and again (the daemon's watch of the
// sharing application), with the same results, at one system call per process and look at most:
// between looks it keeps the /proc folder and each process's name file ("comm") open and reads the
// name again in place. A process that starts another program in place shows the new name through
// the same file. An id reused since the last look is a new /proc entry (another inode), which the
// old file never shows (its read fails): its entry is opened afresh. A kernel thread, which never
// starts a program, is asked once (after it has outlived a look) and not read again.
//
// Listing the /proc folder is most of what a look costs, and a look lists it only when a process
// may have started since the last listing: the folder's "loadavg" names the id given out last
// (the system's /proc is trusted for that only when it is the process file system of this
// process's own namespace of ids; in a tree for tests, a "loadavg" file in it is used as given).
// While that id stays the same and every process of the last listing has its name file kept,
// those files alone tell what a listing would. Otherwise, and without such a file, every look
// lists the folder.
//
// At most `maxKept` name files stay open, and never more than half the soft RLIMIT_NOFILE; the
// processes beyond them are read with open, read and close as findByExeNames does. Every
// descriptor is close-on-exec and closed by the destructor. One thread at a time.
class ExeNameWatch {
 public:
  static constexpr std::size_t kDefaultMaxKept = 512;

  // Over the system's /proc; each look first reaps this process's ended children, as
  // findByExeNames does.
  ExeNameWatch();
  // Over `procRoot`, laid out as /proc (see findByExeNamesIn); reaps no child. For tests.
  ExeNameWatch(std::string procRoot, std::size_t maxKept);
  ~ExeNameWatch();
  ExeNameWatch(const ExeNameWatch&) = delete;
  ExeNameWatch& operator=(const ExeNameWatch&) = delete;

  // One look: as findByExeNames(names).
  std::vector<Pid> find(const std::vector<std::string>& names);

  // How many name files are open between looks now.
  std::size_t keptFiles() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The full path of the process's executable, " (deleted)" dropped; "" when there is no such
// process or it cannot be read.
std::string exePath(Pid pid);

// True while the process runs: false for ids of ended processes (zombies included) and for 0.
bool exists(Pid pid);

// Ends the process with SIGKILL. False when there is no such process or it may not be signalled.
// A child started by spawn is also reaped (waiting up to a second for it to end).
bool kill(Pid pid);

// True while `pid` is a child started by spawn that has not ended. An id whose child has ended
// (and so may have been reused by another process since) is never counted.
bool childRunning(Pid pid);

// Ends `pid` like kill, but only while it is a running child started by spawn: an id whose child
// has ended is never signalled, so a reused id cannot hit another program. False otherwise.
bool killChild(Pid pid);

// The login session of the process: "uid:<user id>", followed by "/session:<n>" where the system
// keeps the login session (the audit session id; absent on systems without it). "" when the process
// cannot be read.
std::string sessionOf(Pid pid);

// The calling process's id.
Pid self();

}  // namespace platform::process
