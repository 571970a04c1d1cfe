// The device interface started for one test: the loader's two callbacks recorded (with the
// "mainport" each connect call saw), the log captured, the library's waits shortened. Tests that
// need a device add the simulator (Zrb20DeviceFixture).
#pragma once

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include "foundation/app_folders.h"
#include "foundation/log.h"
#include "foundation/properties.h"
#include "foundation/task_queue.h"
#include "gadget/gbase.h"
#include "support/device_sim.h"
#include "support/link_timing.h"
#include "support/log_capture.h"
#include "support/log_tail.h"
#include "support/scoped_home.h"
#include "zrb20/ZRB20Interface.h"
#include "zrb20/zrb20_state.h"

namespace zrb20_testing {

using namespace std::chrono_literals;
inline constexpr auto kBound = testing_support::kEventuallyBound;
using testing_support::eventually;
using testing_support::fastTiming;

// What the loader's callbacks were called with, in order: "connect:1 mainport=64301", "net:0".
class Calls {
 public:
  static Calls& get() {
    static Calls* calls = new Calls;
    return *calls;
  }
  static void onConnect(bool up) {
    get().add("connect:" + std::string(up ? "1" : "0") + " mainport=" + std::to_string(getPropertyInt("mainport", -1)));
  }
  static void onNet(bool up) { get().add(std::string("net:") + (up ? "1" : "0")); }
  // Forgets the calls of an earlier test of this process.
  void clear() {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.clear();
  }

  std::vector<std::string> list() {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }
  // The connect calls alone.
  std::vector<std::string> connects() {
    std::lock_guard<std::mutex> guard(lock_);
    return connectsLocked();
  }
  // Waits (bounded) until `count` connect calls were made; the connect calls then.
  std::vector<std::string> waitForConnects(std::size_t count) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, kBound, [&] { return connectsLocked().size() >= count; });
    return connectsLocked();
  }
  // Waits (bounded) until `count` calls were made; the calls then.
  std::vector<std::string> waitFor(std::size_t count) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, kBound, [&] { return calls_.size() >= count; });
    return calls_;
  }

 private:
  std::vector<std::string> connectsLocked() const {
    std::vector<std::string> out;
    for (const std::string& call : calls_) {
      if (call.rfind("connect:", 0) == 0) out.push_back(call);
    }
    return out;
  }
  void add(std::string call) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(std::move(call));
    changed_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
};

// Runs every task posted to the shared task queue so far.
inline void drainSharedQueue() {
  getSharedTaskQueue()->syncCall([] {});
}

class Zrb20Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const gbase_timing timing = fastTiming();
    gbase_timing_set(&timing);
    Calls::get().clear();
    setZRB20ConnectCallback(Calls::onConnect);
    setZRB20NetCallback(Calls::onNet);
  }
  void TearDown() override {
    // Before the stop, whose lines would push out what led to the failure.
    if (HasFailure()) printLogsOfFailure();
    if (started_) uninitZRB20();
    gbase_shutdown();
    gbase_timing_set(nullptr);
  }
  // initZRB20, then waits until the library start was tried.
  void start() {
    started_ = true;
    ASSERT_TRUE(initZRB20());
    ASSERT_TRUE(eventually([] { return zrb20::flags().initTried.load(); }));
  }

  // The program log (the interface's own lines) and the library's log, for a failed test.
  virtual void printLogsOfFailure() {
    flushLogStorage(2000);
    testing_support::printLogTails({{"program log", {log.fileOf(1)}},
                                    {"device link log", testing_support::rotatedLogFiles(getLogDir() + "/zrb20.log")}});
  }

  testing_support::ScopedHome home;
  testing_support::LogCapture log{home.path("log")};
  bool started_ = false;
};

inline Json::Value cmd(const char* name) {
  Json::Value out;
  out["cmd"] = name;
  return out;
}

// The simulator, made before the fixture's log capture starts its thread and ended after it
// stopped: the simulator sets ZORBELLE_SIM, and a setenv beside that thread's getenv (the log's
// local time) can crash it.
struct SimulatorFirst {
  testing_support::ScopedHome simHome;
  testing_support::DeviceSim sim{simHome.path("sim")};
};

class Zrb20DeviceFixture : protected SimulatorFirst, public Zrb20Fixture {
 protected:
  // Starts the interface with the simulated device plugged and waits for connect(true).
  void up() {
    ASSERT_TRUE(sim.plug());
    start();
    ASSERT_EQ(Calls::get().waitForConnects(1).size(), 1u);
  }
  Json::Value send(const Json::Value& command) {
    Json::Value reply = sim.command(command);
    EXPECT_TRUE(reply["ok"].asBool()) << reply;
    return reply;
  }
  void devd(const std::string& key, const std::string& value) {
    Json::Value request = cmd("devd");
    request["key"] = key;
    request["value"] = value;
    send(request);
  }
  void shell(const std::string& command, const std::string& output) {
    Json::Value request = cmd("shell");
    request["command"] = command;
    request["output"] = output;
    send(request);
  }
  void file(const std::string& path, const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text) {
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    Json::Value request = cmd("file");
    request["path"] = path;
    request["data"] = hex;
    send(request);
  }
  // The simulator's view too: whether the host holds its interfaces open.
  void printLogsOfFailure() override {
    Zrb20Fixture::printLogsOfFailure();
    std::cout << "---- simulator status: " << sim.command("status") << std::endl;
  }
  // Messages of a frame type the simulator received from the host so far.
  int received(int type) { return static_cast<int>(sim.receivedPayloads(type).size()); }
};

}  // namespace zrb20_testing
