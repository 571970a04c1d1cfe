/*
 * Drives a simulator child process through JSON requests: each shorthand fills in a "cmd" field,
 * passes it to command() and picks one field out of the reply. An environment variable names the
 * simulator's folder for as long as the object lives. Received payloads are filtered from a trace
 * that is fetched without clearing it.
 */
#include "support/device_sim.h"

#include <cstdlib>

#ifndef ZRB_DEVICE_SIM_PATH
#error "ZRB_DEVICE_SIM_PATH must name the zorbelle-sim program"
#endif

namespace testing_support {

std::string hexOfBytes(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  // Unsigned, so that 0xff shifts to 15; a negative char would index before the table. Byte 0x3a
  // gives "3a".
  for (const unsigned char c : bytes) {
    text += digits[c >> 4];
    text += digits[c & 15];
  }
  return text;
}

DeviceSim::SimVariable::SimVariable(const std::string& folder) {
  // Stays empty when the variable was unset, which tells the destructor to unset it again.
  if (const char* old = std::getenv("ZORBELLE_SIM")) saved = old;
  ::setenv("ZORBELLE_SIM", folder.c_str(), 1);
}

DeviceSim::SimVariable::~SimVariable() {
  if (saved) {
    ::setenv("ZORBELLE_SIM", saved->c_str(), 1);
  } else {
    ::unsetenv("ZORBELLE_SIM");
  }
}

// variable_ is declared first, so it reads the folder before process_ takes the string by move.
DeviceSim::DeviceSim(std::string folder) : variable_(folder), process_(ZRB_DEVICE_SIM_PATH, std::move(folder)) {}

DeviceSim::~DeviceSim() = default;

bool DeviceSim::plug() { return command("plug")["ok"].asBool(); }

bool DeviceSim::plugWithoutRc8() {
  Json::Value request;
  request["cmd"] = "plug";
  request["rc8"] = false;
  return command(request)["ok"].asBool();
}

bool DeviceSim::unplug() { return command("unplug")["ok"].asBool(); }

bool DeviceSim::glitch(int ms) {
  Json::Value request;
  request["cmd"] = "glitch";
  request["ms"] = ms;
  return command(request)["ok"].asBool();
}

Json::Value DeviceSim::trace(bool clear) {
  Json::Value request;
  request["cmd"] = "trace";
  request["clear"] = clear;
  return command(request)["frames"];
}

}  // namespace testing_support

namespace testing_support {

std::vector<std::string> DeviceSim::receivedPayloads(int type) {
  std::vector<std::string> payloads;
  for (const Json::Value& entry : trace()) {
    if (entry["dir"].asString() == "in" && entry["kind"].asString() == "message" && entry["type"].asInt() == type) {
      payloads.push_back(entry["payload"].asString());
    }
  }
  return payloads;
}

}  // namespace testing_support
