// The device commands of the interface against the simulated device: the LED mode/selector table
// as the device records it, the LED switch, firmware push and upgrade, factory reset, diagnose log,
// file pulls (also into every shape of local path) and the device file pulls with their argument
// order, and the hardware version test.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands_fixture.h"
#include "foundation/files.h"
#include "foundation/properties.h"
#include "gadget/gmisc.h"
#include "gadget/usbhdr.h"
#include "support/replace_shapes.h"
#include "thrift/device_file_pull.h"
#include "zrb20/ZRB20Interface.h"
#include "zrb20/zrb20_state.h"

namespace {

using zrb20_testing::Calls;
using zrb20_testing::cmd;
using zrb20_testing::Commands;
using zrb20_testing::LedSet;

// The switch-off sequence every LED command starts with.
std::vector<LedSet> clearing(bool hw270) {
  std::vector<LedSet> sets{{1, 0, 0, 0}, {0, 0, 0, 0}};
  if (hw270) sets.push_back({4, 0, 0, 0});
  for (const LedSet s : {LedSet{1, 2, 0, 0}, LedSet{0, 2, 0, 0}, LedSet{1, 1, 0, 0}, LedSet{0, 1, 0, 0}})
    sets.push_back(s);
  return sets;
}

TEST_F(Commands, LedModeSelectorTable) {
  struct Case {
    const char* what;
    bool hw270;
    std::function<void()> call;
    std::vector<LedSet> lit;  // after the switch-off
  };
  const std::vector<Case> cases = {
      {"mode 0, selector 3, 270", true, [] { setZRB20LedMode0(3, 1); }, {{4, 0, 1, 0}}},
      {"mode 0, selector 3", false, [] { setZRB20LedMode0(3, 1); }, {{0, 0, 1, 0}, {1, 0, 1, 0}}},
      {"mode 0, selector 2, 270", true, [] { setZRB20LedMode0(2, 5); }, {{4, 0, 5, 0}}},
      {"mode 0, selector 2", false, [] { setZRB20LedMode0(2, 5); }, {{0, 0, 5, 0}, {1, 0, 5, 0}}},
      {"mode 0, selector 0", false, [] { setZRB20LedMode0(0, 7); }, {{0, 0, 7, 0}}},
      {"mode 0, selector 9", true, [] { setZRB20LedMode0(9, 7); }, {{1, 0, 7, 0}}},
      {"mode 0, value 0", false, [] { setZRB20LedMode0(2, 0); }, {}},
      {"mode 1, selector 3", false, [] { setZRB20LedMode1(3, 1500, 1500); }, {{1, 1, 1500, 1500}}},
      {"mode 1, selector 2, 270", true, [] { setZRB20LedMode1(2, 3, 4); }, {{0, 1, 3, 4}, {1, 1, 3, 4}}},
      {"mode 1, selector 0, value 0", false, [] { setZRB20LedMode1(0, 0, 0); }, {{0, 1, 0, 0}}},
      {"mode 1, selector 5", false, [] { setZRB20LedMode1(5, 2, 9); }, {{1, 1, 2, 9}}},
      {"mode 2, value 0", false, [] { setZRB20LedMode2(0, 0, 0); }, {}},
      {"mode 2, selector 0", false, [] { setZRB20LedMode2(0, 9, 100); }, {{0, 2, 9, 100}}},
      {"mode 2, selector 2", false, [] { setZRB20LedMode2(2, 9, 100); }, {{0, 2, 9, 100}, {1, 2, 9, 100}}},
      {"mode 2, selector 3, 270", true, [] { setZRB20LedMode2(3, 9, 100); }, {{1, 2, 9, 100}}},
      {"mode 2, selector -1", false, [] { setZRB20LedMode2(-1, 255, 1); }, {{1, 2, 255, 1}}},
  };
  up();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zrb20::flags().isHw270 = c.hw270;
    c.call();
    std::vector<LedSet> expected = clearing(c.hw270);
    expected.insert(expected.end(), c.lit.begin(), c.lit.end());
    EXPECT_EQ(ledSetsAfterQueue(), expected);
  }
}

TEST_F(Commands, StartReadsTheCapabilitiesOverTheControlInterface) {
  // The link interface and the control interface as the device ships them.
  Json::Value link(Json::objectValue);
  link["name"] = "link";
  Json::Value control(Json::objectValue);
  control["name"] = "rc8";
  control["usage_page"] = 0xFF02;
  control["usage"] = 0;
  control["interface"] = 1;
  Json::Value plug = cmd("plug");
  plug["interfaces"].append(link);
  plug["interfaces"].append(control);
  send(plug);
  setPropertyInt("zrb_support_vnet", 1);  // from an earlier start
  start();
  ASSERT_EQ(Calls::get().waitForConnects(1).size(), 1u);
  // As shipped: no virtual network, pcucp = 1, pcbyod = 0.
  EXPECT_EQ(getPropertyInt("zrb_support_vnet", -1), 0);
  EXPECT_EQ(getPropertyInt("host_support_pcucp", -1), 1);
  EXPECT_EQ(getPropertyInt("host_support_zrb_pc_byod", -1), 0);
  log.stop();
  EXPECT_TRUE(log.contains("GetHostConfInfo bSupportPCUCP:1 bSupportZrbPCByod:0"));
}

TEST_F(Commands, LedsStayUntouchedWithoutLedControlOrDevice) {
  up();
  setPropertyBool("zrb_led_ctrl", false);
  setZRB20LedMode0(0, 1);
  setZRB20LedMode1(0, 1, 1);
  setZRB20LedMode2(0, 1, 1);
  clearZRB20Leds();
  EXPECT_EQ(ledSetsAfterQueue(), std::vector<LedSet>{});

  setPropertyBool("zrb_led_ctrl", true);
  zrb20::flags().deviceUp = false;  // posted, dropped when it runs
  setZRB20LedMode0(0, 1);
  clearZRB20Leds();
  EXPECT_EQ(ledSetsAfterQueue(), std::vector<LedSet>{});
}

TEST_F(Commands, FirmwareIsPushedThenInstalledAndTheDeviceCountsAsGone) {
  up();
  std::string image(5000, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 13 + 1);
  const std::string rom = home.path("ZRB20.rom");
  ASSERT_TRUE(writeFile(rom, image.data(), static_cast<int>(image.size())));
  EXPECT_TRUE(upgradeZRB20Rom(rom));
  EXPECT_FALSE(zrb20::flags().deviceUp.load());
  EXPECT_EQ(deviceFile("/tmp/back/ZRB20.rom"), image.substr(0, 4096));
  EXPECT_EQ(deviceFileSize("/tmp/back/ZRB20.rom"), 5000);
  Json::Value record;
  ASSERT_TRUE(zrb20_testing::eventually([&] { return (record = device())["upgrades"].size() == 1u; }));
  EXPECT_EQ(record["upgrades"][0].asString(), "/tmp/back/ZRB20.rom");
  log.stop();
  EXPECT_TRUE(log.contains("gmisc_upgrade sucess!"));
}

TEST_F(Commands, MissingFirmwareImageFailsAndStillLeavesTheDeviceGone) {
  up();
  EXPECT_FALSE(upgradeZRB20Rom(home.path("absent.rom")));
  EXPECT_FALSE(zrb20::flags().deviceUp.load());
  EXPECT_EQ(device()["upgrades"].size(), 0u);
  // Not up any more: refused at once.
  EXPECT_FALSE(upgradeZRB20Rom(home.path("absent.rom")));
  log.stop();
  EXPECT_TRUE(log.contains("read rom file failed! " + home.path("absent.rom")));
  EXPECT_TRUE(log.contains("device not init. skip upgrade..."));
}

TEST_F(Commands, RefusedPushFailsBeforeTheUpgradeAndLeavesTheDeviceGone) {
  up();
  const std::string rom = home.path("ZRB20.rom");
  ASSERT_TRUE(writeFile(rom, "image", 5));
  Json::Value drop;
  drop["cmd"] = "drop";
  drop["type"] = 20;  // FILEOPEN: the device never answers the open
  drop["count"] = 1;
  send(drop);
  EXPECT_FALSE(upgradeZRB20Rom(rom));
  EXPECT_FALSE(zrb20::flags().deviceUp.load());
  EXPECT_EQ(device()["upgrades"].size(), 0u);
  log.stop();
  EXPECT_TRUE(log.contains("ZRB20 upgrade failed! gmisc_file_push2 failed!"));
}

TEST_F(Commands, FactoryResetArmsTheFinalDisconnect) {
  up();
  zrb20::flags().deviceUp = false;
  EXPECT_FALSE(resetZRB20Factory(0));
  EXPECT_FALSE(zrb20::flags().factoryResetDone.load());
  zrb20::flags().deviceUp = true;
  EXPECT_TRUE(resetZRB20Factory(0));
  EXPECT_TRUE(zrb20::flags().factoryResetDone.load());
  // A direct command: the device handles it after the call returned.
  EXPECT_TRUE(zrb20_testing::eventually([&] { return device()["factory_resets"].asInt() == 1; }));
}

TEST_F(Commands, DiagnoseLogRunsTheCommandAndPullsTheArchive) {
  up();
  file("/tmp/log/syslog.tar", "archive bytes");
  const std::string local = home.path("syslog.tar");
  EXPECT_TRUE(zrbGetUsbDiagnoseLog(local));
  EXPECT_EQ(readString(local), "archive bytes");
  const std::string command =
      "dmesg > /tmp/log/serial.log && tar -cvf /tmp/log/syslog.tar /tmp/log/* /data/tombstones/*";
  EXPECT_NE(lastPayload(33).find(zrb20_testing::hexOfBytes(command)), std::string::npos);  // SYSCMD
  log.stop();
  EXPECT_TRUE(log.contains("zrbGetUsbDiagnoseLog ret = [0]"));
}

TEST_F(Commands, FilePullOutcomes) {
  up();
  file("/data/a.bin", std::string(70000, 'a'));
  const std::string local = home.path("a.bin");
  EXPECT_TRUE(pullZRB20File("/data/a.bin", local));
  EXPECT_EQ(readString(local), std::string(70000, 'a'));

  EXPECT_FALSE(pullZRB20File("/data/absent", home.path("absent")));
  EXPECT_FALSE(pullZRB20File("/data/a.bin", home.path("")));  // a folder
  // A device node is never written to nor replaced, and the device is not asked.
  int before = received(USBHDR_FILEOPEN);
  EXPECT_FALSE(pullZRB20File("/data/a.bin", "/dev/full"));
  EXPECT_EQ(received(USBHDR_FILEOPEN), before);

  // A pull that fails leaves the file as it was.
  ASSERT_TRUE(writeFile(local, "precious", 8));
  EXPECT_FALSE(pullZRB20File("/data/absent", local));
  EXPECT_EQ(readString(local), "precious");

  // A device that reported its disconnect (still counted as up in its grace period) is not asked.
  const int opens = received(USBHDR_FILEOPEN);
  zrb20::flags().waitingReconnect = true;
  EXPECT_TRUE(isZRB20AwaitingReconnect());
  EXPECT_FALSE(pullZRB20File("/data/a.bin", home.path("b.bin")));
  EXPECT_FALSE(pathFileExist(home.path("b.bin")));
  EXPECT_EQ(received(USBHDR_FILEOPEN), opens);
  zrb20::flags().waitingReconnect = false;

  zrb20::flags().deviceUp = false;
  EXPECT_FALSE(pullZRB20File("/data/a.bin", home.path("b.bin")));
  EXPECT_FALSE(pathFileExist(home.path("b.bin")));
  log.stop();
  EXPECT_TRUE(log.contains("device disconnected, [/data/a.bin] not pulled"));
  EXPECT_TRUE(log.contains("open file [" + home.path("") + "] failed!"));
  EXPECT_TRUE(log.contains("open file [/dev/full] failed!"));
}

// A pull into every shape the local path can have: a link is followed, a folder or special file is
// refused before the device is asked, a new file gets 0600 less the umask, a former file keeps its
// permission bits (never setuid) and owner, a writable file in a folder that cannot be written takes
// the bytes in place, and a file another user put in a sticky folder is refused.
TEST_F(Commands, FilePullIntoEveryShapeOfLocalPath) {
  up();
  const std::string bytes(70000, 'a');
  file("/data/a.bin", bytes);
  for (const testing_support::ShapeRow& row : testing_support::replacementShapes()) {
    SCOPED_TRACE(row.name);
    const testing_support::ShapeScene scene(home.path("shapes/" + std::string(row.name)), row.shape);
    const int opens = received(USBHDR_FILEOPEN);
    const bool ok = scene.run([](const std::string& path) { return pullZRB20File("/data/a.bin", path); });
    scene.expectAfter(ok, bytes, 0600);
    if (!row.replaced) {
      EXPECT_EQ(received(USBHDR_FILEOPEN), opens) << "refused before the device is asked";
    }
  }
}

TEST_F(Commands, DeviceFilePullsTakeNameThenLocalPath) {
  up();
  file("/phone/bin/setup.exe", "the installer");
  file("/phone/bin/version.json", "{\"v\":1}");
  file("/phone/bin/version_kx.json", "{\"kx\":1}");
  const std::string local = home.path("setup.exe");
  EXPECT_TRUE(pullDeviceBinFile("setup.exe", local));
  EXPECT_EQ(readString(local), "the installer");
  EXPECT_TRUE(pullDeviceVersionFile(home.path("v.json"), false));
  EXPECT_EQ(readString(home.path("v.json")), "{\"v\":1}");
  EXPECT_TRUE(pullDeviceVersionFile(home.path("kx.json"), true));
  EXPECT_EQ(readString(home.path("kx.json")), "{\"kx\":1}");
  log.stop();
  EXPECT_TRUE(log.contains("I/INSTALL") && log.contains("recv totalsize:13, use time:"));
}

TEST_F(Commands, WithoutDeviceNothingIsPulledOrMatched) {
  EXPECT_FALSE(pullDeviceBinFile("setup.exe", home.path("setup.exe")));
  EXPECT_FALSE(pullDeviceVersionFile(home.path("v.json"), true));
  EXPECT_FALSE(checkDeviceHardwareVersion(false, ""));
  EXPECT_FALSE(checkDeviceHardwareVersion(true, ""));
  EXPECT_FALSE(pathFileExist(home.path("setup.exe")));
}

struct VersionCase {
  bool prefixMode;
  const char* prefix;
  bool match;
};
struct VersionDevice {
  const char* hwver;
  std::vector<VersionCase> cases;
};
void PrintTo(const VersionDevice& d, std::ostream* os) { *os << d.hwver; }

// One device per process: the interface keeps the hardware version once read.
class HardwareVersion : public Commands, public ::testing::WithParamInterface<VersionDevice> {};

TEST_P(HardwareVersion, Table) {
  upWith(GetParam().hwver);
  for (const VersionCase& c : GetParam().cases) {
    EXPECT_EQ(checkDeviceHardwareVersion(c.prefixMode, c.prefix), c.match) << c.prefixMode << " " << c.prefix;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, HardwareVersion,
    ::testing::Values(
        VersionDevice{"81.0.0.0.0.0.0",
                      {{false, "", true}, {false, "anything", true}, {true, "81.0.0", true}, {true, "", false}}},
        VersionDevice{"81.0.0.0.0.0.1", {{false, "", false}}}, VersionDevice{"81.0.0.0.0.0.00", {{false, "", false}}},
        VersionDevice{"121.16.0.1",
                      {{true, "121.16", true},
                       {true, "121.16.9", true},
                       {true, "121.1", false},
                       {true, "", false},
                       {false, "", false}}},
        VersionDevice{"121.1", {{true, "121.1", true}, {true, "121.16", false}}}));

}  // namespace
