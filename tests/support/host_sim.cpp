/*
 * Drives a child simulator through JSON commands and computes on the test side the bytes its
 * generated files should hold. The constructor starts the process and asks for its ports once. The
 * other commands build a request with a "cmd" key, send it through command() and return the part
 * of the reply a test needs.
 */
#include "support/host_sim.h"

#include <stdexcept>

#if !defined(ZRB_HOST_SIM_PATH) || !defined(ZRB_TEST_PKI_DIR)
#error "ZRB_HOST_SIM_PATH must name the host-sim program and ZRB_TEST_PKI_DIR the test PKI"
#endif

namespace testing_support {

HostSim::HostSim(std::string folder)
    : process_(ZRB_HOST_SIM_PATH, std::move(folder),
               {"--tls-cert", ZRB_TEST_PKI_DIR "/host.pem", "--tls-key", ZRB_TEST_PKI_DIR "/host.key"}) {
  const Json::Value ports = process_.command("ports");
  loginPort_ = ports.get("login", 0).asInt();
  loginTlsPort_ = ports.get("login_tls", 0).asInt();
  controllerPort_ = ports.get("controller", 0).asInt();
  // Keys absent from the reply read as false or 0, so an incomplete answer ends here too. No
  // constructed HostSim ever has a port of 0.
  if (!ports.get("ok", false).asBool() || loginPort_ <= 0 || loginTlsPort_ <= 0 || controllerPort_ <= 0) {
    throw std::runtime_error("host-sim did not name its ports");
  }
}

Json::Value HostSim::makeFile(const std::string& name, std::size_t size, std::uint32_t seed) {
  Json::Value request;
  request["cmd"] = "file";
  request["name"] = name;
  request["size"] = static_cast<Json::UInt64>(size);
  request["seed"] = seed;
  return command(request);
}

int HostSim::grant(const std::string& name, bool stream) {
  Json::Value request;
  request["cmd"] = "grant";
  request["file"] = name;
  request["stream"] = stream;
  return command(request).get("port", 0).asInt();
}

bool HostSim::fault(const Json::Value& spec) {
  // Works on a copy, so the caller's spec stays as it was and a "cmd" it may carry is overwritten.
  Json::Value request = spec;
  request["cmd"] = "fault";
  return command(request).get("ok", false).asBool();
}

Json::Value HostSim::requests(bool clear) {
  Json::Value request;
  request["cmd"] = "requests";
  request["clear"] = clear;
  return command(request)["requests"];
}

Json::Value HostSim::requestsOf(const std::string& method) {
  Json::Value selected(Json::arrayValue);
  // Leaves `clear` at false, so filtering does not empty the record.
  for (const Json::Value& entry : requests()) {
    if (entry["method"].asString() == method) selected.append(entry);
  }
  return selected;
}

// Word k of the stream is the splitmix64 finaliser of (seed << 40) + k + 0x9E3779B97F4A7C15,
// laid out little-endian.
std::string patternBytes(std::size_t size, std::uint32_t seed) {
  std::string bytes;
  bytes.reserve(size);
  for (std::uint64_t word = 0; bytes.size() < size; ++word) {
    std::uint64_t z = (static_cast<std::uint64_t>(seed) << 40) + word + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    // The inner size test cuts the last word short: size 10 takes all 8 bytes of word 0 and the 2
    // lowest bytes of word 1.
    for (int i = 0; i < 8 && bytes.size() < size; ++i) bytes += static_cast<char>(z >> (8 * i));
  }
  return bytes;
}

}  // namespace testing_support
