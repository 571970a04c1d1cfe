// The microcontroller protocol against the simulator's MCU mode: the greeting (also through the
// facade's channel type 2), the 6-byte header, replies of another id, chunked flash access and the
// log export checked with CRC-16.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/files.h"
#include "platform/device_ids.h"
#include "usbcom/rc8if_mcu.h"
#include "usbcom/rc8if_proxy.h"
#include "usbcom/sim_fixture.h"

namespace {

using namespace NS_USBCOM;
using usbcom_testing::hexOf;
using usbcom_testing::Rc8Sim;

class Mcu : public Rc8Sim {
 protected:
  void SetUp() override { plug(); }
  Json::Value mcuMode(Json::Value fields = Json::Value(Json::objectValue)) {
    fields["on"] = true;
    return command("rc8_mcu", fields);
  }
  std::unique_ptr<Rc8IfMcu> openMcu() {
    auto mcu = std::make_unique<Rc8IfMcu>(nullptr, kRc8ReportId, true);
    mcu->Timeouts().responseMs = 300;
    mcu->Timeouts().lockMs = 300;
    EXPECT_TRUE(mcu->Open(device_ids::kVendorId, 0, "", 0xFF02, 1, false, 0));
    takeLog();
    return mcu;
  }
  std::vector<Json::Value> entries(int id) {
    std::vector<Json::Value> found;
    for (const Json::Value& e : takeLog()) {
      if (e["msg"].asInt() == id) found.push_back(e);
    }
    return found;
  }
};

TEST_F(Mcu, FacadeTypeTwoGreetsTheDevice) {
  mcuMode();
  Rc8IfProxy proxy(nullptr, true);
  ASSERT_TRUE(proxy.OpenHID(kChannelMcu, device_ids::kVendorId, 0, "", 0xFF02, 1, false));
  EXPECT_EQ(trace.count("try to open mcu proto interface!"), 1);
  EXPECT_EQ(trace.count("open mcu proto interface success by info"), 1);
  const std::vector<Json::Value> hello = entries(0);
  ASSERT_EQ(hello.size(), 1u);
  // Header: id 0, length 32, p1 0, p2 0; then the 21-character greeting padded to 32 bytes.
  EXPECT_EQ(hello[0]["bytes"].asString(), "002000000000" + hexOf(kMcuGreeting) + std::string(22, '0'));
  EXPECT_TRUE(proxy.Close());
}

TEST_F(Mcu, AnotherGreetingClosesTheChannelAgain) {
  Json::Value f(Json::objectValue);
  f["greeting_mismatch"] = true;
  mcuMode(f);
  Rc8IfProxy proxy(nullptr, true);
  EXPECT_FALSE(proxy.OpenHID(kChannelMcu, device_ids::kVendorId, 0, "", 0xFF02, 1, false));
  EXPECT_EQ(trace.count("mcu drop recv Hello compare fail"), 1);
  EXPECT_EQ(trace.count("mcu interface open failed"), 1);
}

TEST_F(Mcu, RepliesOfAnotherIdAreDroppedAndLimitsHold) {
  mcuMode();
  auto mcu = openMcu();
  Json::Value a(Json::objectValue);
  a["uid"] = 0;
  a["msg"] = 52;
  a["value"] = 7;
  command("rc8_answer", a);
  Json::Value f(Json::objectValue);
  f["kind"] = "wrong_msg";
  f["msg"] = 52;
  command("rc8_fault", f);
  std::uint32_t id = 0;
  ASSERT_TRUE(mcu->GetDeviceFwId(id));
  EXPECT_EQ(id, 7u);
  EXPECT_EQ(trace.count("drop incorrect msg:35, cur_msg:34"), 1);
  EXPECT_EQ(mcu->GetLastError(), 0);

  const std::vector<std::uint8_t> big(0xD801);
  EXPECT_EQ(mcu->McuSend(30, 0, 0, big.data(), 0xD801), -1);
  mcu->Timeouts().responseMs = 100;
  EXPECT_FALSE(mcu->Paire(1));  // id 6: the device stays silent
  EXPECT_EQ(mcu->GetLastError(), 2);
  EXPECT_EQ(entries(30).size(), 0u);
}

TEST_F(Mcu, FlashTravelsIn54ByteChunks) {
  mcuMode();
  auto mcu = openMcu();
  std::vector<std::uint8_t> data(100);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
  EXPECT_EQ(mcu->MtdWrite(0, 0x10000, data, false), 100);
  const std::vector<Json::Value> writes = entries(11);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0]["p1"].asInt(), 1);
  EXPECT_EQ(writes[0]["p2"].asInt(), 0);
  EXPECT_EQ(writes[0]["size"].asInt(), 54);
  EXPECT_EQ(writes[1]["p1"].asInt(), 1);
  EXPECT_EQ(writes[1]["p2"].asInt(), 54);
  EXPECT_EQ(writes[1]["size"].asInt(), 46);
  Json::Value f(Json::objectValue);
  f["address"] = 0x10000;
  f["size"] = 100;
  EXPECT_EQ(command("rc8_flash", f)["data"].asString(),
            hexOf(std::string(reinterpret_cast<const char*>(data.data()), data.size())));

  std::vector<std::uint8_t> back(100);
  EXPECT_EQ(mcu->MtdRead(0, 0x10000, back, false), 100);
  EXPECT_EQ(back, data);
}

TEST_F(Mcu, LogExportChecksTheDumpWithCrc16) {
  Json::Value f(Json::objectValue);
  f["dump_size"] = 2000;
  const std::uint16_t deviceCrc = static_cast<std::uint16_t>(mcuMode(f)["crc16"].asUInt());
  auto mcu = openMcu();
  ASSERT_TRUE(mcu->LogExport(home.path("mcu.log"), 1000));
  EXPECT_EQ(readString(home.path("mcu.log")).size(), 2000u);
  std::vector<int> chunks;
  for (const Json::Value& e : entries(71)) chunks.push_back(e["p1"].asInt());
  EXPECT_EQ(chunks, (std::vector<int>{954, 954, 92}));
  EXPECT_EQ(trace.count("The crc is " + std::to_string(deviceCrc)), 1);
  EXPECT_EQ(mcu->GetLastError(), 0);

  f["crc_off"] = true;
  mcuMode(f);
  EXPECT_FALSE(mcu->LogExport(home.path("mcu2.log"), 1000));
  EXPECT_EQ(trace.count("The crc cal is"), 1);
  EXPECT_EQ(mcu->GetLastError(), 2);
}

// Records what the forwarders pass on.
class McuEnvRecorder : public Rc8IfMcu {
 public:
  McuEnvRecorder() : Rc8IfMcu(nullptr, kRc8ReportId, true) {}
  bool EnvSet(const std::string& name, const std::string& value, int type) override {
    calls += name + "=" + value + " " + std::to_string(type) + ";";
    return true;
  }
  std::string calls;
};

TEST(McuUserEnv, ForwardersReachTheObjectsOwnEnvSet) {
  McuEnvRecorder mcu;
  Rc8If& io = mcu;
  EXPECT_TRUE(io.UserEnvSet("a", "1"));
  EXPECT_TRUE(io.UserEnvSetLarge("b", "2"));
  EXPECT_EQ(mcu.calls, "a=1 1;b=2 1;");
}

}  // namespace
