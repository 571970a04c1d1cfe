// Firmware offered and accepted: the upgrade role runs in this process (so the test can give the
// window's answer through the loader's API) against the host and device simulators; the image the
// host serves reaches the device, and nothing is launched.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_fixture.h"
#include "foundation/properties.h"
#include "gadget/gbase.h"
#include "loader/loader_api.h"
#include "loader/loader_events.h"
#include "loader/upgrade_app.h"
#include "support/link_timing.h"

namespace e2e {
namespace {

// The events as the window gets them, "event/state".
class WindowEvents {
 public:
  WindowEvents() {
    setLoaderEventListener([this](LoaderEvent event, WorkState state) {
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back(std::string(loaderEventText(static_cast<int>(event))) + "/" +
                      workStateText(static_cast<int>(state)));
      changed_.notify_all();
    });
  }
  ~WindowEvents() { setLoaderEventListener(nullptr); }

  bool waitFor(const std::string& event) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kBound, [&] { return std::count(seen_.begin(), seen_.end(), event) > 0; });
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> seen_;
};

class FirmwareRun : public EndToEnd {
 protected:
  FirmwareRun() {
    const gbase_timing timing = testing_support::fastTiming();
    gbase_timing_set(&timing);
  }
  ~FirmwareRun() override {
    stopUpgradeApp();
    gbase_shutdown();
    gbase_timing_set(nullptr);
  }
};

TEST_F(FirmwareRun, OfferedAcceptedAndHandedToTheDevice) {
  scriptDevice(false);
  serveStub();
  const Json::Value image = serveFirmware();
  ASSERT_TRUE(deviceSim_.plugWithoutRc8());

  WindowEvents events;
  ASSERT_TRUE(startUpgradeApp(true));
  ASSERT_TRUE(events.waitFor("rom_need_upgrade/none")) << ::testing::PrintToString(events.seen());
  acceptRomUpgrade();
  ASSERT_TRUE(events.waitFor("install/start")) << ::testing::PrintToString(events.seen());

  // The device is told to install the image (it restarts with it; the loader waits for that).
  Json::Value state;
  state["cmd"] = "device";
  Json::Value upgrades;
  ASSERT_TRUE(waitUntil([&] { return (upgrades = device(state)["upgrades"]).size() > 0; }));
  ASSERT_EQ(upgrades.size(), 1u);
  EXPECT_EQ(upgrades[0].asString(), "/tmp/back/ZRB20.rom");
  // What it installs is the host's image.
  Json::Value get;
  get["cmd"] = "file_get";
  get["path"] = "/tmp/back/ZRB20.rom";
  const Json::Value pushed = device(get);
  EXPECT_EQ(pushed["size"].asUInt64(), image["size"].asUInt64());
  EXPECT_EQ(pushed["crc"].asUInt(), image["crc32"].asUInt());

  // The image went in instead of the application: nothing was downloaded for it or launched.
  const std::vector<std::string> seen = events.seen();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "download_rom/sucess"), seen.end());
  EXPECT_EQ(std::find(seen.begin(), seen.end(), "install/failed"), seen.end());
  EXPECT_EQ(std::find(seen.begin(), seen.end(), "download_app/start"), seen.end());
  EXPECT_EQ(std::find(seen.begin(), seen.end(), "launch/start"), seen.end());
  EXPECT_FALSE(readStubRecord(stubRecordPath()).has_value());
}

}  // namespace
}  // namespace e2e
