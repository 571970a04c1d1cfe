// The device interface's commands against the simulated device, with device 0 up and the
// interface's flags and own task queue in place. Waits are bounded generously.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>
#include <json/writer.h>

#include "foundation/task_queue.h"
#include "gadget/gbase.h"
#include "gadget/gevent.h"
#include "gadget/gmisc.h"
#include "support/device_sim.h"
#include "support/log_capture.h"
#include "support/scoped_home.h"
#include "tmp_state.h"
#include "zrb20/zrb20_state.h"

namespace zrb20_testing {

using namespace std::chrono_literals;

inline bool eventually(const std::function<bool()>& ready) {
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

inline std::string hexOf(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

inline std::string bytesOf(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// One LEDSET as the device recorded it.
struct LedSet {
  int led, mode, value, value2;
  bool operator==(const LedSet&) const = default;
};
inline void PrintTo(const LedSet& s, std::ostream* os) {
  *os << "(" << s.led << "," << s.mode << "," << s.value << "," << s.value2 << ")";
}

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    gbase_timing timing;
    gbase_timing_get(&timing);
    timing.scan_idle_ms = 20;
    timing.worker_poll_ms = 10;
    timing.queue_wait_ms = 20;
    timing.sysinfo_retry_ms = 10;
    timing.user_stop_wait_ms = 500;
    gbase_timing_set(&timing);
  }
  void TearDown() override {
    down();
    gbase_timing_set(nullptr);
  }

  // Device 0 up (with `hwver` as its hardware version when given), the interface started.
  void up(const std::string& hwver = "") {
    if (!hwver.empty()) {
      Json::Value info;
      info["cmd"] = "sysinfo";
      info["hwver"] = hwver;
      send(info);
    }
    ASSERT_EQ(gbase_init(), 0);
    const int before = connects.load();
    ASSERT_EQ(gbase_evt_register(onEvent, &connects), 0);
    ASSERT_TRUE(sim.plug());
    ASSERT_TRUE(eventually([&] { return connects.load() > before; }));
    queue = createTaskQueue(true, "zrb20own");
    tmpSetOwnTaskQueue(queue);
    zrb20::flags().initTried = true;
    zrb20::flags().deviceUp = true;
  }
  void down() {
    tmpSetOwnTaskQueue(nullptr);
    if (queue) queue->quit();
    queue.reset();
    zrb20::flags().initTried = false;
    zrb20::flags().deviceUp = false;
    zrb20::flags().isHw270 = false;
    zrb20::flags().factoryResetDone = false;
    gbase_shutdown();
    sim.unplug();
  }

  Json::Value send(const Json::Value& command) {
    Json::Value reply = sim.command(command);
    EXPECT_TRUE(reply["ok"].asBool()) << reply;
    return reply;
  }
  Json::Value device(bool clearLedSets = false) {
    Json::Value request;
    request["cmd"] = "device";
    request["clear_led_sets"] = clearLedSets;
    return send(request);
  }
  void setDeviceFile(const std::string& path, const std::string& data) {
    Json::Value request;
    request["cmd"] = "file";
    request["path"] = path;
    request["data"] = hexOf(data);
    send(request);
  }
  // The first 4096 bytes of a device file, and its size.
  std::string deviceFile(const std::string& path) { return bytesOf(fileGet(path)["data"].asString()); }
  int deviceFileSize(const std::string& path) { return fileGet(path)["size"].asInt(); }

  // The LEDSETs the device received up to now, once the own queue has run what was posted;
  // the record is emptied.
  std::vector<LedSet> ledSetsAfterQueue() {
    if (queue) queue->syncCall([] {});
    constexpr int kMarker = 99;
    gmisc_led_set(0, kMarker, 0, 0, 0);
    Json::Value sets;
    EXPECT_TRUE(eventually([&] {
      sets = device()["led_sets"];
      return !sets.empty() && sets[sets.size() - 1]["led"].asInt() == kMarker;
    }));
    device(true);
    std::vector<LedSet> out;
    for (const Json::Value& s : sets) {
      if (s["led"].asInt() == kMarker) break;
      out.push_back({s["led"].asInt(), s["mode"].asInt(), s["value"].asInt(), s["value2"].asInt()});
    }
    return out;
  }
  // The payload (hex) of the last whole message of `type` the simulator received; "" when none.
  std::string lastPayload(int type) {
    std::string found;
    for (const Json::Value& entry : sim.trace()) {
      if (entry["dir"].asString() == "in" && entry["kind"].asString() == "message" && entry["type"].asInt() == type) {
        found = entry["payload"].asString();
      }
    }
    return found;
  }

  testing_support::ScopedHome home;
  testing_support::LogCapture log{home.path("log")};
  testing_support::DeviceSim sim{home.path("sim")};
  std::shared_ptr<ITaskQueue> queue;
  std::atomic<int> connects{0};

 private:
  static void onEvent(void* context, const gbase_evt* event) {
    if (event->id == GG_EVENTID_SYS_CONNECT) static_cast<std::atomic<int>*>(context)->fetch_add(1);
  }
  Json::Value fileGet(const std::string& path) {
    Json::Value request;
    request["cmd"] = "file_get";
    request["path"] = path;
    return send(request);
  }
};

}  // namespace zrb20_testing
