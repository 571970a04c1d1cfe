// A simulator program (zorbelle-sim, host-sim) run as a child process for one test, and its
// control socket "<folder>/control.sock" (one JSON object per line each way).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

namespace testing_support {

class SimProcess {
 public:
  // Starts `program --folder <folder>` followed by `arguments` (the folder is created 0700) and
  // connects to its control socket. Throws std::runtime_error when the program has not opened it within 20 s (the child
  // is killed first). The child gets SIGKILL when the test process dies.
  SimProcess(std::string program, std::string folder, std::vector<std::string> arguments = {});
  // Kills the program (SIGKILL) and reaps it, waiting at most 10 s.
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  const std::string& folder() const { return folder_; }
  pid_t pid() const { return pid_; }

  // Sends one command and waits up to 20 s for its reply. When no reply comes (time-out, the
  // program gone) the result is {"ok": false, "error": "<why>"}.
  Json::Value command(const Json::Value& request);
  // The same for a command without fields.
  Json::Value command(const char* name);

 private:
  void stop();
  std::optional<std::string> readLine(int timeoutMs);

  std::string program_;
  std::string folder_;
  pid_t pid_ = -1;
  int control_ = -1;
  std::string pending_;  // bytes received after the last full line
};

}  // namespace testing_support
