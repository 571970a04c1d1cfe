// Runs the host simulator (host-sim) as a child process for one test and talks to its control
// socket (commands in sim/host/host.h, faults in sim/host/call_faults.h).
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "support/sim_process.h"

namespace testing_support {

class HostSim {
 public:
  // Starts host-sim on `folder` (created 0700; give it one under the test's ScopedHome), its TLS
  // servers with the test PKI's "host" certificate (127.0.0.1, under root1), and reads its ports. Throws std::runtime_error when it does not start or does not name its ports.
  explicit HostSim(std::string folder);

  const std::string& folder() const { return process_.folder(); }
  pid_t pid() const { return process_.pid(); }

  // Sends one command; see SimProcess::command.
  Json::Value command(const Json::Value& request) { return process_.command(request); }
  Json::Value command(const char* name) { return process_.command(name); }

  // The loopback ports of the Login (plain and TLS) and controller servers.
  int loginPort() const { return loginPort_; }
  int loginTlsPort() const { return loginTlsPort_; }
  int controllerPort() const { return controllerPort_; }

  // Makes the file `name` of patternBytes(size, seed) on the simulator; its reply
  // ({name, size, crc32, md5}), "ok" false on failure.
  Json::Value makeFile(const std::string& name, std::size_t size, std::uint32_t seed = 1);
  // Starts a file server for `name`, or with `stream` a TLS byte-stream server; its port, or 0.
  int grant(const std::string& name, bool stream = false);
  // Adds a fault ({"service", "method", "call", "kind", ...}); true when accepted.
  bool fault(const Json::Value& spec);
  // The calls recorded so far (a JSON array), emptied afterwards when `clear` is set.
  Json::Value requests(bool clear = false);
  // The recorded calls of one method, in order.
  Json::Value requestsOf(const std::string& method);

 private:
  SimProcess process_;
  int loginPort_ = 0;
  int loginTlsPort_ = 0;
  int controllerPort_ = 0;
};

// The bytes host-sim's "file" command makes for (size, seed), written out here independently.
std::string patternBytes(std::size_t size, std::uint32_t seed);

}  // namespace testing_support
