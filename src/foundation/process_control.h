// Starting the launcher's other roles and the sharing application, finding processes by their
// executable's name, and stopping them. Strings are UTF-8. The running executable's own path and
// name are getCurrentExePath and getCurrentExeName (foundation/app_folders.h).
//
// Programs start from an argument vector, never through a shell: an argument holding blanks
// reaches the program as one argument. Log tag "PAPI". Any thread may call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::process {
class ExeNameWatch;
}

// Starts `exe` with `args` in `workDir` (the caller's folder when empty). `exe` is trimmed of
// blanks, tabs and line ends, and of one pair of surrounding double quotes. Logs the attempt and
// the new id. The new process id, or 0 with errno set (nothing logged): ENOENT for a missing
// program or working folder, EACCES, and ETXTBSY while the program file is being written (retry
// once the copy is done).
std::uint32_t launchProcess(std::string exe, std::string workDir, std::vector<std::string> args);

// launchProcess gave a process id.
bool startProcess(std::string exe, std::string workDir, std::vector<std::string> args);

// Ids of the running processes whose executable's file name equals `name` exactly (letter case
// counts), in increasing order; the caller's own id left out with `excludeSelf`. Children of this
// process that have ended are never listed.
std::vector<std::uint32_t> findProcessesByName(std::string name, bool excludeSelf);

// As findProcessesByName for processes running any of `names`, found in one look.
std::vector<std::uint32_t> findProcessesByNames(const std::vector<std::string>& names, bool excludeSelf);

// findProcessesByNames for a thread that looks again and again (the daemon's watch of the sharing
// application), with the same results at a fraction of the cost: it keeps the processes' name
// files open between looks, all of them closed when the watch is destroyed. One thread at a time.
class ProcessNameWatch {
 public:
  ProcessNameWatch();
  ~ProcessNameWatch();
  ProcessNameWatch(const ProcessNameWatch&) = delete;
  ProcessNameWatch& operator=(const ProcessNameWatch&) = delete;

  // One look: as findProcessesByNames(names, excludeSelf).
  std::vector<std::uint32_t> find(const std::vector<std::string>& names, bool excludeSelf);

 private:
  std::unique_ptr<platform::process::ExeNameWatch> watch_;
};

// The full path of the process's executable; "" when it has ended or cannot be read.
std::string getProcessExePath(std::uint32_t pid);

// True while the process runs (an ended child of ours is not running); false for 0.
bool processExists(std::uint32_t pid);

// True while `pid` is a program this process started that has not ended. Once it has ended the
// id is never counted again (it may name another process by then).
bool childProcessRunning(std::uint32_t pid);

// Ends `pid` at once (SIGKILL) only while it is a running program this process started; false
// otherwise. Safe against reused ids.
bool killChildProcess(std::uint32_t pid);

// The login session of the process ("uid:1000/session:3", or "uid:1000" where the system keeps no
// login session); "" when it cannot be read.
std::string getProcessSession(std::uint32_t pid);

// Ends the process at once (SIGKILL). False when there is no such process, for 0, or when this
// user may not stop it.
bool killProcess(std::uint32_t pid);
