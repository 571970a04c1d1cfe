// Runs the device simulator (zorbelle-sim) as a child process for one test and talks to its
// control socket (one JSON object per line each way; commands in sim/device/simulator.h).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "support/sim_process.h"

namespace testing_support {

// Bytes as the simulator's commands take them: lower-case hexadecimal text.
std::string hexOfBytes(const std::string& bytes);

class DeviceSim {
 public:
  // Starts the simulator on `folder` (created 0700; give it one under the test's ScopedHome) and
  // points ZORBELLE_SIM at that folder in this process. Throws std::runtime_error when the
  // simulator has not opened its control socket within 20 s (the child is killed first).
  explicit DeviceSim(std::string folder);
  // Kills the simulator (SIGKILL), reaps it (waiting at most 10 s) and restores ZORBELLE_SIM.
  ~DeviceSim();
  DeviceSim(const DeviceSim&) = delete;
  DeviceSim& operator=(const DeviceSim&) = delete;

  const std::string& folder() const { return process_.folder(); }
  pid_t pid() const { return process_.pid(); }

  // Sends one command and waits up to 20 s for its reply. When no reply comes (time-out, the
  // simulator gone) the result is {"ok": false, "error": "<why>"}.
  Json::Value command(const Json::Value& request) { return process_.command(request); }
  // The same for a command without fields.
  Json::Value command(const char* name) { return process_.command(name); }

  // Shorthands: true when the reply says ok.
  bool plug();  // the device as shipped: link and control ("rc8") interfaces, the drive
  bool plugWithoutRc8();  // the same without the control interface
  bool unplug();
  bool glitch(int ms);
  // The simulator's frame trace (a JSON array), emptied afterwards when `clear` is set.
  Json::Value trace(bool clear = false);
  // The payloads (hex) of the whole messages of frame `type` the simulator received from the host,
  // oldest first (from the trace, which keeps a message's payload up to its first 512 bytes).
  std::vector<std::string> receivedPayloads(int type);

 private:
  // Set before the process starts, restored after it is gone.
  struct SimVariable {
    explicit SimVariable(const std::string& folder);
    ~SimVariable();
    std::optional<std::string> saved;
  };

  SimVariable variable_;
  SimProcess process_;
};

}  // namespace testing_support
