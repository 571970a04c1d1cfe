/*
 * Starts, finds and stops processes by handing the work to platform::process. What is added here
 * is the clean-up of the program's name, the log lines around a start, and the removal of the
 * caller's own id from search results. The remaining functions pass their argument straight on.
 */
#include "foundation/process_control.h"

#include <cerrno>

#include "foundation/log.h"
#include "foundation/strings.h"
#include "platform/process.h"

namespace {

constexpr const char* kTag = "PAPI";

// The command line as the log shows it: the program in double quotes, then the arguments.
std::string commandLineText(const std::string& exe, const std::vector<std::string>& args) {
  // This text is for the log only. Arguments are not quoted, so one holding a blank looks like two
  // here, while spawn receives the vector itself.
  std::string line = "\"" + exe + "\"";
  for (const std::string& arg : args) line += " " + arg;
  return line;
}

}  // namespace

std::uint32_t launchProcess(std::string exe, std::string workDir, std::vector<std::string> args) {
  exe = trimString(exe);
  // The size test keeps a lone quote from counting as both ends of a pair. Blanks inside the
  // quotes stay, since trimming came first.
  if (exe.size() >= 2 && exe.front() == '"' && exe.back() == '"') exe = exe.substr(1, exe.size() - 2);
  if (exe.empty()) {
    // Reached for blank input and for an empty pair of quotes; errno is set by hand because spawn
    // is not called.
    errno = ENOENT;
    return 0;
  }
  const std::string line = commandLineText(exe, args);
  if (!workDir.empty()) {
    logWrite('I', kTag, "CreateProcessW:%s, %s", line.c_str(), workDir.c_str());
  } else {
    logWrite('I', kTag, "CreateProcessW:%s", line.c_str());
  }
  const std::uint32_t pid = platform::process::spawn(exe, args, workDir);
  // Returns without logging, so that errno still holds the reason spawn left for the caller.
  if (pid == 0) return 0;
  logWrite('I', kTag, "ProcessID:%u", pid);
  return pid;
}

bool startProcess(std::string exe, std::string workDir, std::vector<std::string> args) {
  return launchProcess(std::move(exe), std::move(workDir), std::move(args)) != 0;
}

std::vector<std::uint32_t> findProcessesByName(std::string name, bool excludeSelf) {
  return findProcessesByNames({name}, excludeSelf);
}

std::vector<std::uint32_t> findProcessesByNames(const std::vector<std::string>& names, bool excludeSelf) {
  std::vector<std::uint32_t> found = platform::process::findByExeNames(names);
  if (excludeSelf) std::erase(found, platform::process::self());
  return found;
}

// Constructor and destructor are defined here, where ExeNameWatch is a complete type; the header
// only declares it.
ProcessNameWatch::ProcessNameWatch() : watch_(std::make_unique<platform::process::ExeNameWatch>()) {}

ProcessNameWatch::~ProcessNameWatch() = default;

std::vector<std::uint32_t> ProcessNameWatch::find(const std::vector<std::string>& names, bool excludeSelf) {
  std::vector<std::uint32_t> found = watch_->find(names);
  if (excludeSelf) std::erase(found, platform::process::self());
  return found;
}

std::string getProcessExePath(std::uint32_t pid) { return platform::process::exePath(pid); }

bool processExists(std::uint32_t pid) { return platform::process::exists(pid); }

bool killProcess(std::uint32_t pid) { return platform::process::kill(pid); }

bool childProcessRunning(std::uint32_t pid) { return platform::process::childRunning(pid); }

bool killChildProcess(std::uint32_t pid) { return platform::process::killChild(pid); }

std::string getProcessSession(std::uint32_t pid) { return platform::process::sessionOf(pid); }
