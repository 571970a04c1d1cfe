// The window's surface of the loader: device and host type tables, the display topology decision
// and the display mode answers, the upload settings, the download progress before any download.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/app_folders.h"
#include "foundation/files.h"
#include "foundation/paths.h"
#include "foundation/properties.h"
#include "loader/loader_api.h"
#include "platform/display.h"
#include "support/log_capture.h"
#include "support/scoped_home.h"
#include "support/x_server.h"
#include "thrift/download_progress.h"
#include "zrb20/zrb20_fixture.h"

namespace {

using platform::display::layoutFor;
using platform::display::Output;
using platform::display::Topology;
using platform::display::topologyOf;

// A non-empty version decides alone; the configured type counts only when the version is empty.
// The longer prefix wins: "270.16" and "270.16.2" give newest, while "270.1" and "270.32.1" fall
// to third. The dot belongs to the prefix, so a bare "270" or "121" is unknown.
TEST(DeviceType, FromTheHardwareVersionElseFromTheConfiguredType) {
  struct Case {
    const char* version;
    const char* type;
    ZRBDeviceType expected;
  };
  // Type names are compared whole and by case, so "zrb30" and "Quorvane ZRB" both end as unknown.
  const std::vector<Case> cases = {
      {"270.16.2", "", ZRBDeviceType::newest},
      {"270.16", "ZRB20", ZRBDeviceType::newest},
      {"270.1", "", ZRBDeviceType::third},
      {"270.32.1", "", ZRBDeviceType::third},
      {"270.", "", ZRBDeviceType::third},
      {"81.2", "", ZRBDeviceType::first},
      {"121.16.1", "", ZRBDeviceType::second},
      {"121", "", ZRBDeviceType::unknown},
      {"270", "", ZRBDeviceType::unknown},
      {"99.1", "ZRB20", ZRBDeviceType::unknown},  // a version that fits no prefix: the type is not asked
      {" 81.2", "", ZRBDeviceType::unknown},
      {"", "ZRB30", ZRBDeviceType::third},
      {"", "ZRB20", ZRBDeviceType::first},
      {"", "ZRB31", ZRBDeviceType::newest},
      {"", "Quorvane ZRB", ZRBDeviceType::unknown},
      {"", "zrb30", ZRBDeviceType::unknown},
      {"", "", ZRBDeviceType::unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(deviceTypeOf(c.version, c.type), c.expected) << "version \"" << c.version << "\" type \"" << c.type << "\"";
  }
}

// The second call must see the emptied property: a device type taken from the configuration is not
// kept from the first call, unlike the host type tested further down.
TEST(DeviceType, WithoutADeviceTheConfiguredTypeCounts) {
  testing_support::ScopedHome home;
  setPropertyString("zrbtype", "ZRB30");
  EXPECT_EQ(getDeviceType(), ZRBDeviceType::third);
  setPropertyString("zrbtype", "");
  EXPECT_EQ(getDeviceType(), ZRBDeviceType::unknown);
}

// The name is searched for inside the text and by case. "Travix_new" also contains "Travix", so
// the longer name has to be tried first; "Travix_2" then still falls to travix. Empty text gives
// other, not unknown, which is kept for a device that could not be asked.
TEST(HostType, FromTheHostDeviceText) {
  const std::vector<std::pair<std::string, HostType>> cases = {
      {"", HostType::other},
      {"Travix", HostType::travix},
      {"Travix_new", HostType::travixNew},
      {"room Travix_new 2", HostType::travixNew},
      {"Travix_2", HostType::travix},
      {"travix", HostType::other},
      {"Other", HostType::other},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(hostTypeOf(text), expected) << text;
}

class DeviceQueries : public zrb20_testing::Zrb20DeviceFixture {
 protected:
  // Pairs the command that the host query sends with the line the simulated device answers. The
  // command text must be exactly the one the loader uses. The answer carries the key and a CR LF,
  // so an exact comparison such as the WiFi adapter one works only after both are stripped. The
  // tests call this before up().
  void hostDevice(const std::string& text) { shell("cat /config/net.cfg | grep hostdevice=", "hostdevice=" + text + "\r\n"); }
};

// Version 99.1.0 fits no prefix, while ZRB20 alone would give first. The unknown result therefore
// shows that the device's own version was used and that the configured type was not taken as a
// fallback.
TEST_F(DeviceQueries, TheDevicesVersionWinsOverTheConfiguredType) {
  Json::Value info = zrb20_testing::cmd("sysinfo");
  info["hwver"] = "99.1.0";
  send(info);
  setPropertyString("zrbtype", "ZRB20");
  up();
  EXPECT_EQ(getDeviceType(), ZRBDeviceType::unknown);
}

TEST_F(DeviceQueries, HostTypeIsUnknownUntilTheDeviceTellsThenCached) {
  // The device interface not started yet: the device cannot be asked.
  EXPECT_EQ(getHostType(), HostType::unknown);
  // Asked twice on purpose: a failed query must not be remembered, or the answer after up() would
  // stay unknown.
  EXPECT_EQ(getHostType(), HostType::unknown);
  hostDevice("Travix_new_A");
  up();
  EXPECT_EQ(getHostType(), HostType::travixNew);
  // With the device unplugged, travixNew can come only from the value kept by the call before.
  ASSERT_TRUE(sim.unplug());
  EXPECT_EQ(getHostType(), HostType::travixNew);
}

TEST_F(DeviceQueries, WiFiAdapterHostsMatchExactly) {
  EXPECT_FALSE(isHostNeedWiFiAdapter());  // no device: empty text
  hostDevice("Travix_B1");
  up();
  EXPECT_TRUE(isHostNeedWiFiAdapter());
}

TEST_F(DeviceQueries, WiFiAdapterHostsAreCaseSensitive) {
  hostDevice("travix_b1");
  up();
  EXPECT_FALSE(isHostNeedWiFiAdapter());
}

// Only active outputs count. Fewer than two give none, a shared origin gives clone, and a single
// differing origin is enough for extend. Sizes play no part: a and b differ in size but both start
// at 0,0, which makes them clones.
TEST(DisplayTopology, DecidedFromTheActiveOutputs) {
  const Output off{};
  const Output a{true, 0, 0, 1920, 1080};
  const Output b{true, 0, 0, 1280, 720};
  const Output right{true, 1920, 0, 1280, 720};
  const Output below{true, 0, 1080, 1280, 720};
  struct Case {
    const char* what;
    std::vector<Output> outputs;
    Topology expected;
  };
  const std::vector<Case> cases = {
      {"none", {}, Topology::none},
      {"one", {a}, Topology::none},
      {"one active of three", {a, off, off}, Topology::none},
      {"two at one origin", {a, b}, Topology::clone},
      {"three at one origin, one off", {a, off, b, a}, Topology::clone},
      {"side by side", {a, right}, Topology::extend},
      {"above each other", {a, below}, Topology::extend},
      {"two cloned and one beside", {a, b, right}, Topology::extend},
      {"an inactive output's origin is not looked at", {a, b, Output{false, 500, 0, 0, 0}}, Topology::clone},
  };
  for (const Case& c : cases) EXPECT_EQ(topologyOf(c.outputs), c.expected) << c.what;
}

// The result keeps the size and order of the input, so indexes still name the same outputs. For
// extend the next x grows by the width of each active output: the first goes to 0, the inactive
// one is skipped, and the third lands at 0 + 1920.
TEST(DisplayTopology, LayoutsPutActiveOutputsAtOneOriginOrSideBySide) {
  // The active outputs start away from 0 on one axis each, so a layout that merely copied the
  // positions would fail the checks below.
  const std::vector<Output> current = {{true, 1920, 0, 1920, 1080}, {false, 5, 5, 0, 0}, {true, 0, 300, 1280, 720}};
  const std::vector<Output> clone = layoutFor(current, true);
  const std::vector<Output> extend = layoutFor(current, false);
  ASSERT_EQ(clone.size(), 3u);
  ASSERT_EQ(extend.size(), 3u);
  EXPECT_EQ(topologyOf(clone), Topology::clone);
  EXPECT_EQ(topologyOf(extend), Topology::extend);
  EXPECT_EQ(clone[0].x, 0);
  EXPECT_EQ(clone[2].y, 0);
  EXPECT_EQ(extend[0].x, 0);
  EXPECT_EQ(extend[2].x, 1920);  // right of the first one's 1920 pixels
  EXPECT_EQ(extend[2].y, 0);
  EXPECT_EQ(extend[1].x, 5);  // inactive: left alone
}

// No X display: nothing is known and nothing applied, yet a valid mode is answered with true.
TEST(DisplayMode, AnswersWithoutADisplay) {
  testing_support::ScopedHome home;
  ::unsetenv("DISPLAY");
  testing_support::LogCapture log(home.path("log"));
  EXPECT_EQ(getDisplaySetting(), ZRBDisplayMode::unknown);
  // Only 1 and 2 are accepted; the values just outside that range and a negative one are refused.
  const std::vector<std::pair<int, bool>> cases = {{0, false}, {1, true}, {2, true}, {3, false}, {-1, false}};
  for (const auto& [mode, expected] : cases) EXPECT_EQ(setDisplayMode(static_cast<ZRBDisplayMode>(mode)), expected) << mode;
  log.stop();
  // Refused modes are logged as well as accepted ones, with the number as it was passed in.
  for (const char* line : {"setDisplayMode:eMode:0", "setDisplayMode:eMode:1", "setDisplayMode:eMode:2",
                           "setDisplayMode:eMode:3", "setDisplayMode:eMode:-1"}) {
    EXPECT_TRUE(log.contains(line)) << line;
  }
}

TEST(DisplayTopologyOnX, ASingleScreenIsReadAndIsNeitherCloneNorExtend) {
  testing_support::XServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  std::vector<Output> outputs;
  ASSERT_TRUE(platform::display::readOutputs(outputs));
  ASSERT_FALSE(outputs.empty());
  int active = 0;
  for (const Output& o : outputs) active += o.active ? 1 : 0;
  EXPECT_EQ(active, 1);
  bool clone = true;
  // One active output has nothing to be compared with, so the query reports failure instead of
  // choosing between clone and extend, and the display setting below becomes unknown.
  EXPECT_FALSE(platform::display::queryDisplayTopology(clone));
  EXPECT_EQ(getDisplaySetting(), ZRBDisplayMode::unknown);
}

class UploadSettings : public ::testing::Test {
 protected:
  std::string ini() { return pathJoin(getAppRootPath(), "config", "config.ini"); }
  void writeIni(const std::string& text) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(pathFileMkdir(pathJoin(getAppRootPath(), "config")));
    ASSERT_TRUE(writeFile(ini(), text.data(), static_cast<int>(text.size())));
  }
  testing_support::ScopedHome home;
};

TEST_F(UploadSettings, MissingKeysAreFalseAndNotWritten) {
  writeIni("[other]\nx=1\n");
  EXPECT_FALSE(getAllowUploadCfg());
  EXPECT_FALSE(getAutoUploadCfg());
  // The whole text is compared, so a read that stored default values for the missing keys would be
  // noticed.
  EXPECT_EQ(readString(ini()), "[other]\nx=1\n");
}

TEST_F(UploadSettings, OnlyOneIsTrue) {
  // A value counts as true only when it is 1; the 2 is read as false rather than as any non-zero
  // number.
  writeIni("[diagnose]\nallowupload=1\nautoupload=2\n");
  EXPECT_TRUE(getAllowUploadCfg());
  EXPECT_FALSE(getAutoUploadCfg());
  setAutoUploadCfg(true);
  EXPECT_TRUE(getAutoUploadCfg());
  setAutoUploadCfg(false);
  EXPECT_FALSE(getAutoUploadCfg());
  // Switching off keeps the key in the file with a false value instead of removing it.
  EXPECT_NE(readString(ini()).find("autoupload"), std::string::npos);
}

TEST_F(UploadSettings, AutoUploadIsSavedAtOnce) {
  // No file exists beforehand, so the setter has to create it together with its section.
  EXPECT_FALSE(pathFileExist(ini()));
  setAutoUploadCfg(true);
  const std::string text = readString(ini());
  EXPECT_NE(text.find("[diagnose]"), std::string::npos);
  EXPECT_NE(text.find("autoupload"), std::string::npos);
  EXPECT_TRUE(getAutoUploadCfg());
}

TEST(DownloadProgressQuery, UntouchedBeforeAnyDownload) {
  // The progress is state shared by the whole process, so an earlier test could have left numbers
  // in it.
  DownloadProgress::reset();
  // Distinct odd values make it visible that a false answer writes to none of the three.
  int total = 7, received = 8, extra = 9;
  EXPECT_FALSE(getDownloadProgress(total, received, extra));
  EXPECT_EQ(total, 7);
  EXPECT_EQ(received, 8);
  EXPECT_EQ(extra, 9);
  // Only two numbers are set; the third output still gets written, turning the 9 into 0.
  DownloadProgress::set(1000, 250);
  EXPECT_TRUE(getDownloadProgress(total, received, extra));
  EXPECT_EQ(total, 1000);
  EXPECT_EQ(received, 250);
  EXPECT_EQ(extra, 0);
}

TEST(LoaderApi, AnswersAndFlagsWithoutASession) {
  testing_support::ScopedHome home;
  testing_support::LogCapture log(home.path("log"));
  acceptRomUpgrade();
  rejectRomUpgrade();
  // The property is changed between the two calls, so the answer has to follow its present value.
  setPropertyBool("zrb_hardwarecode", true);
  EXPECT_TRUE(isSupportHardwareEncode());
  setPropertyBool("zrb_hardwarecode", false);
  EXPECT_FALSE(isSupportHardwareEncode());
  EXPECT_FALSE(isSupportVirtualDisplay());
  EXPECT_EQ(getSn(), "");
  EXPECT_EQ(getVersion(), "");
  EXPECT_FALSE(resetFactory());
  // The call fails, yet its start line is expected in the log below: the start is logged even when
  // no log can be fetched.
  EXPECT_FALSE(getUsbDiagnoseLog(home.path("diag.tar")));
  setResetScreenCapture(true);
  EXPECT_TRUE(resetScreenCapture());
  log.stop();
  for (const char* line : {"acceptRomUpgrade", "rejectRomUpgrade", "ResetScreenCapture:1",
                           "start download usb diagnose log..."}) {
    EXPECT_TRUE(log.contains(line)) << line;
  }
}

}  // namespace
