// A device link library started against the device simulator with device 0 up, for the tests of
// the library's services. Waits are bounded generously; the library's own waits are shortened.
#pragma once

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/writer.h>

#include "gadget/gbase.h"
#include "gadget/gevent.h"
#include "log_capture.h"
#include "support/device_sim.h"
#include "support/link_timing.h"
#include "support/log_tail.h"
#include "support/scoped_home.h"

namespace gadget_testing {

using testing_support::DeviceSim;
using namespace std::chrono_literals;

inline constexpr auto kBound = testing_support::kEventuallyBound;
using testing_support::eventually;
using testing_support::fastTiming;

// The names of this process's threads.
inline std::vector<std::string> threadNames() {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      names.push_back(name);
    }
    ::closedir(dir);
  }
  return names;
}

using testing_support::hexOfBytes;

// A text in a zeroed field of `field` bytes, as hex.
inline std::string fieldHex(const std::string& text, std::size_t field) {
  std::string bytes = text;
  bytes.resize(field, '\0');
  return hexOfBytes(bytes);
}

class LinkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const gbase_timing timing = fastTiming();
    gbase_timing_set(&timing);
  }
  void TearDown() override {
    // Before the stop, whose lines would push out what led to the failure.
    if (HasFailure()) {
      testing_support::printLogTails(
          {{"device link log", testing_support::rotatedLogFiles(log.folder() + "/gadget.log")}});
      std::cout << "---- simulator status: " << sim.command("status") << std::endl;
    }
    gbase_shutdown();
    gbase_timing_set(nullptr);
  }

  static void onEvent(void* context, const gbase_evt* event) {
    if (event->id == GG_EVENTID_SYS_CONNECT) static_cast<std::atomic<int>*>(context)->fetch_add(1);
  }
  void up() {
    ASSERT_EQ(gbase_init(), 0);
    ASSERT_EQ(gbase_evt_register(onEvent, &connects), 0);
    ASSERT_TRUE(sim.plug());
    ASSERT_TRUE(eventually([&] { return connects.load() > 0; }));
  }
  Json::Value send(const Json::Value& command) {
    Json::Value reply = sim.command(command);
    EXPECT_TRUE(reply["ok"].asBool()) << reply;
    return reply;
  }
  // The payload (hex) of the last whole message of `type` the simulator received; "" when none.
  std::string lastPayload(int type) {
    const std::vector<std::string> payloads = sim.receivedPayloads(type);
    return payloads.empty() ? "" : payloads.back();
  }

  gadget_testing::LogCapture log;
  testing_support::ScopedHome home;
  DeviceSim sim{home.path("sim")};
  std::atomic<int> connects{0};
};

inline Json::Value cmd(const char* name) {
  Json::Value out;
  out["cmd"] = name;
  return out;
}


}  // namespace gadget_testing
