// The start-up read of the device's base information and host configuration over the HID control
// channel, against the simulated device: the capability properties it sets, the ids it opens by,
// and every failure leaving all three properties at 0.
#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/properties.h"
#include "platform/device_ids.h"
#include "support/device_sim.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/scoped_home.h"
#include "usbcom/rc8if_proxy.h"
#include "zrb20/ZRB20Interface.h"

namespace {

using testing_support::hexOfBytes;

// Generic value 32: byte 2 bit 0 virtual network; texts of 20 bytes from offset 10.
std::string baseRecord(bool vnet, const std::string& hwver) {
  std::string record(258, '\0');
  record[2] = vnet ? '\x01' : '\x00';
  record.replace(10, 8, "Zorbelle");
  record.replace(30, 3, "mac");
  record.replace(50, hwver.size(), hwver);
  record.replace(70, 5, "1.0.0");
  return record;
}

class BaseInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    // Left over from an earlier start: the read must reset them.
    for (const char* key : kFlags) setPropertyInt(key, 1);
    setPropertyInt("zrb_usb_vid", device_ids::kVendorId);
    setPropertyInt("zrb_usb_pid", device_ids::kMainProductId);
    setPropertyString("zrb_usb_sn", "ZB2026A0000001");
  }

  // The link interface and the control interface as the device ships it (usage page 0xFF02,
  // usage 0) with `reportLength` bytes per report.
  void plug(int reportLength = 1024) {
    Json::Value link(Json::objectValue);
    link["name"] = "link";
    Json::Value rc8(Json::objectValue);
    rc8["name"] = "rc8";
    rc8["usage_page"] = 0xFF02;
    rc8["usage"] = 0;
    rc8["input_length"] = reportLength;
    rc8["output_length"] = reportLength;
    rc8["interface"] = 1;
    Json::Value fields(Json::objectValue);
    fields["interfaces"].append(link);
    fields["interfaces"].append(rc8);
    send("plug", fields);
  }
  Json::Value send(const char* name, Json::Value fields = Json::Value(Json::objectValue)) {
    fields["cmd"] = name;
    Json::Value reply = sim.command(fields);
    EXPECT_TRUE(reply["ok"].asBool()) << name << ": " << reply;
    return reply;
  }
  void setBase(const std::string& record) {
    Json::Value f;
    f["key"] = 32;
    f["record"] = hexOfBytes(record);
    send("rc8_generic", f);
  }
  void setHostConf(const std::string& text) {
    Json::Value f;
    f["type"] = 13;
    f["name"] = "host.conf";
    f["data"] = hexOfBytes(text);
    send("rc8_file", f);
  }
  // The msgs of the requests the control interface received, in order.
  std::vector<int> requests() {
    Json::Value f;
    f["clear"] = true;
    std::vector<int> msgs;
    const Json::Value reply = send("rc8_log", f);
    for (const Json::Value& entry : reply["log"]) {
      if (entry.isMember("msg")) msgs.push_back(entry["msg"].asInt());
    }
    return msgs;
  }
  static std::vector<int> flags() {
    std::vector<int> out;
    for (const char* key : kFlags) out.push_back(getPropertyInt(key, -1));
    return out;
  }
  // Whether the control interface is free again (the adapter closed it).
  bool reopens() {
    auto again = std::make_unique<NS_USBCOM::Rc8IfProxy>(nullptr, true);
    const bool ok = again->OpenHID(NS_USBCOM::kChannelLinux, device_ids::kVendorId, 0, "", 0xFF02, 0, false);
    again->Close();
    return ok;
  }

  static constexpr const char* kFlags[] = {"zrb_support_vnet", "host_support_pcucp", "host_support_zrb_pc_byod"};
  testing_support::ScopedHome home;
  // Before the log's thread starts and after it ends: the simulator sets the environment.
  testing_support::DeviceSim sim{home.path("sim")};
  testing_support::LogCapture log{home.path("log")};
};

class BaseInfoRoad : public BaseInfo, public ::testing::WithParamInterface<int> {};

TEST_P(BaseInfoRoad, SetsAllThreeAndClosesTheChannel) {
  plug(GetParam());
  setBase(baseRecord(true, "270.32.0.1"));
  setHostConf("tmp.zrb.dev.pcucp=1\ntmp.zrb.dev.pcbyod=1\n");
  check_dev_base_info();
  EXPECT_EQ(flags(), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(requests(), (std::vector<int>{699, 640, 641, 642}));
  EXPECT_TRUE(reopens());
  log.stop();
  EXPECT_TRUE(log.contains("check_dev_base_info vid:0x3A1E pid:0xA01 sn:ZB2026A0000001"));
  EXPECT_TRUE(log.contains("GetHostConfInfo bSupportPCUCP:1 bSupportZrbPCByod:1"));
  EXPECT_TRUE(log.contains("I/USBCOM"));  // the library's trace reaches the program log
}

INSTANTIATE_TEST_SUITE_P(ReportLengths, BaseInfoRoad, ::testing::Values(1024, 64));

TEST_F(BaseInfo, PcByodNeedsHardware27032) {
  plug();
  setBase(baseRecord(false, "270.16.0.1"));
  setHostConf("tmp.zrb.dev.pcucp=0\ntmp.zrb.dev.pcbyod=1\n");
  check_dev_base_info();
  EXPECT_EQ(flags(), (std::vector<int>{0, 0, 0}));
}

TEST_F(BaseInfo, UnsetIdsOpenTheFamilysInterface) {
  plug();
  setPropertyInt("zrb_usb_vid", 0);
  setPropertyInt("zrb_usb_pid", 0);
  setPropertyString("zrb_usb_sn", "");
  check_dev_base_info();
  EXPECT_EQ(flags(), (std::vector<int>{0, 1, 0}));  // shipped: no virtual network, pcucp 1, pcbyod 0
}

TEST_F(BaseInfo, NoInterfaceLeavesAllAtZero) {
  testing_support::ScopedFakeClock clock;
  clock.setAutoAdvance(true);  // the three 500 ms pauses pass at once
  check_dev_base_info();
  EXPECT_EQ(flags(), (std::vector<int>{0, 0, 0}));
  log.stop();
  EXPECT_TRUE(log.contains("usbcom open fail,wait to retry open agin. iCount:3"));
  EXPECT_TRUE(log.contains("usbcom open: no HID control interface of the device is present"));
  EXPECT_TRUE(log.contains("check_dev_base_info open hid failed."));
}

TEST_F(BaseInfo, OtherSerialIsNotOpened) {
  plug();
  setPropertyString("zrb_usb_sn", "ZB2026A0000002");
  testing_support::ScopedFakeClock clock;
  clock.setAutoAdvance(true);
  check_dev_base_info();
  EXPECT_EQ(flags(), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(requests(), std::vector<int>{});
}

TEST_F(BaseInfo, UnreadableBaseInformationSkipsTheHostConfiguration) {
  plug();
  setBase(baseRecord(true, ""));  // no hardware version: not usable
  check_dev_base_info();
  EXPECT_EQ(flags(), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(requests(), std::vector<int>{699});
  EXPECT_TRUE(reopens());
  log.stop();
  EXPECT_TRUE(log.contains("check_dev_base_info get zrb dev base info failed."));
}

TEST_F(BaseInfo, MissingHostConfigurationKeepsItsTwoAtZero) {
  plug();
  setBase(baseRecord(true, "270.32.0.1"));
  Json::Value f;
  f["uid"] = 2;
  f["msg"] = 640;
  f["value"] = -2;
  send("rc8_answer", f);
  check_dev_base_info();
  EXPECT_EQ(flags(), (std::vector<int>{1, 0, 0}));
  log.stop();
  EXPECT_TRUE(log.contains("check_dev_base_info get host support PcUcp info fail"));
}

}  // namespace
