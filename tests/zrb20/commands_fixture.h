// The device interface started against the simulated device, with what the device recorded of
// the commands: LED sets in order, files, upgrades and resets.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "gadget/gmisc.h"
#include "zrb20_fixture.h"

namespace zrb20_testing {

using testing_support::hexOfBytes;

inline std::string bytesOf(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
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

class Commands : public Zrb20DeviceFixture {
 protected:
  // The interface started with the device up; `hwver` its hardware version when given.
  void upWith(const std::string& hwver) {
    Json::Value info = cmd("sysinfo");
    info["hwver"] = hwver;
    send(info);
    up();
  }

  Json::Value device(bool clearLedSets = false) {
    Json::Value request = cmd("device");
    request["clear_led_sets"] = clearLedSets;
    return send(request);
  }
  // The first 4096 bytes of a device file, and its size.
  std::string deviceFile(const std::string& path) { return bytesOf(fileGet(path)["data"].asString()); }
  int deviceFileSize(const std::string& path) { return fileGet(path)["size"].asInt(); }

  // The LEDSETs the device received up to now, once the interface's own queue has run what was
  // posted to it; the record is emptied.
  std::vector<LedSet> ledSetsAfterQueue() {
    if (auto queue = zrb20::ownTaskQueue()) queue->syncCall([] {});
    constexpr int kMarker = 99;  // sent last, straight to the device: everything before it has arrived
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
    const std::vector<std::string> payloads = sim.receivedPayloads(type);
    return payloads.empty() ? "" : payloads.back();
  }

 private:
  Json::Value fileGet(const std::string& path) {
    Json::Value request = cmd("file_get");
    request["path"] = path;
    return send(request);
  }
};

}  // namespace zrb20_testing
