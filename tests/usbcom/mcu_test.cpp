// The microcontroller protocol against the simulator's MCU mode: the greeting (also through the
// facade's channel type 2), the 6-byte header, replies of another id, chunked flash access and the
// log export checked with CRC-16.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "foundation/files.h"
#include "platform/device_ids.h"
#include "support/eventually.h"
#include "support/replace_shapes.h"
#include "usbcom/rc8if_mcu.h"
#include "usbcom/rc8if_proxy.h"
#include "usbcom/sim_fixture.h"

namespace {

using namespace NS_USBCOM;
using usbcom_testing::hexOfBytes;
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
    EXPECT_TRUE(mcu->Open(device_ids::kVendorId, 0, "", 0xFF02, 1, false, 0));
    takeLog();
    return mcu;
  }
  // The device answers the next request `msg` once, on uid 0, without payload.
  void answerOnce(int msg) {
    Json::Value a(Json::objectValue);
    a["uid"] = 0;
    a["msg"] = msg;
    a["times"] = 1;
    command("rc8_answer", a);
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
  EXPECT_EQ(hello[0]["bytes"].asString(), "002000000000" + hexOfBytes(kMcuGreeting) + std::string(22, '0'));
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
  // Id 6: the device stays silent.
  EXPECT_FALSE(runOut([&] { return mcu->Paire(1); }, [&] { return received(6) == 1; }));
  EXPECT_EQ(mcu->GetLastError(), 2);
  EXPECT_EQ(entries(30).size(), 0u);
}

// A receive without limit (any time-out below 1, the lowest too) waits once, with no deadline: a
// reply of another id ends it with -1 as the used-up time-out does, and the close ends it with -1
// traced as the close. Before, the time-out became 1 ms: a wait of 1 ms that the close did not end,
// and after a dropped reply another 1 ms wait, on a clock that stands still.
TEST_F(Mcu, AReceiveWithoutLimitEndsAfterWhatItDropsOrTheClose) {
  mcuMode();
  for (const int timeoutMs : {0, -1, std::numeric_limits<int>::min()}) {
    SCOPED_TRACE(timeoutMs);
    auto mcu = openMcu();
    trace.clear();

    // Id 52 answered where 53 is awaited.
    answerOnce(52);
    ASSERT_EQ(mcu->McuSend(52, 0, 0, nullptr, 0), 0);
    const auto receive = [&] { return mcu->McuRecv(53, nullptr, nullptr, nullptr, 0, timeoutMs); };
    auto dropped = std::async(std::launch::async, receive);
    if (dropped.wait_for(usbcom_testing::kHangBound) != std::future_status::ready) {
      ADD_FAILURE() << "the receive without limit still waits after the reply it dropped";
      mcu->Close();
    }
    EXPECT_EQ(dropped.get(), -1);
    EXPECT_EQ(trace.count("McuRecv()]:drop incorrect msg:34, cur_msg:35"), 1);
    EXPECT_EQ(trace.count("McuRecv()]:notice, recv timeout!"), 1);

    // Nothing answers: the wait has no deadline, and the close ends it.
    const std::size_t timed = clock.timedWaits().size();
    auto closed = std::async(std::launch::async, receive);
    ASSERT_TRUE(clock.waitForBlocked(1));
    const std::vector<std::int64_t> waits = clock.timedWaits();
    EXPECT_EQ(waits.size(), timed) << "a wait without deadline";
    if (waits.size() > timed) clock.advance(waits.back());  // a bounded wait the close would not end
    mcu->Close();
    if (closed.wait_for(usbcom_testing::kHangBound) != std::future_status::ready) {
      ADD_FAILURE() << "the close did not end the receive without limit";
    }
    EXPECT_EQ(closed.get(), -1);
    EXPECT_EQ(trace.count("McuRecv()]:notice, recv ended, the channel stopped receiving! proto:0x0 cur_msg:0x35"), 1);
  }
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
            hexOfBytes(std::string(reinterpret_cast<const char*>(data.data()), data.size())));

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

// Read on its own, the dump is one exchange under the lock: the state says whether the buffer was
// filled, and with the lock held by another user nothing is asked of the device.
TEST_F(Mcu, FlashlogReadIsOneExchangeUnderTheLock) {
  Json::Value f(Json::objectValue);
  f["dump_size"] = 2000;
  mcuMode(f);
  auto mcu = openMcu();
  std::vector<std::uint8_t> data(2000);
  // The state a failed exchange leaves, which the read replaces.
  EXPECT_FALSE(runOut([&] { return mcu->Paire(1); }, [&] { return received(6) == 1; }));
  ASSERT_EQ(mcu->GetLastError(), 2);
  EXPECT_EQ(mcu->FlashlogRead(data), 2000);
  EXPECT_EQ(mcu->GetLastError(), 0);
  EXPECT_EQ(entries(71).size(), 3u);

  const std::shared_ptr<HidInfo> info = mcu->Channel()->GetHidInfo();
  const usbcom_testing::HeldElsewhere other(
      exchangeLockName(info->VendorId(), info->ProductId(), info->SerialNumber(), info->InterfaceNumber()));
  ASSERT_TRUE(other.held());
  EXPECT_EQ(runOut([&] { return mcu->FlashlogRead(data); }), 0);
  EXPECT_EQ(entries(71).size(), 0u);
}

TEST_F(Mcu, LogExportSaysWhenItsFileCannotBeWritten) {
  Json::Value f(Json::objectValue);
  f["dump_size"] = 2000;
  mcuMode(f);
  auto mcu = openMcu();
  const std::string folder = home.path("taken");
  std::filesystem::create_directories(folder + "/inside");
  EXPECT_FALSE(mcu->LogExport(folder, 1000));
  EXPECT_EQ(trace.count("LogExport()]:save file:" + folder + " open faild!"), 1);
  EXPECT_EQ(trace.count("LogExport()]:" + folder + " is a folder: Is a directory"), 1);
  EXPECT_EQ(mcu->GetLastError(), 2);
  EXPECT_TRUE(takeLog().empty()) << "refused before the device is asked: no dump begun";
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/inside"));
}

// The dump exported into every shape the host path can have (each row says what the export did
// before): the same facility as the other pulls, so the same outcomes; a refused path is found
// before the device is asked (before, after the dump's size was asked, so the dump had to be ended).
TEST_F(Mcu, LogExportIntoEveryShapeOfHostPath) {
  Json::Value f(Json::objectValue);
  f["dump_size"] = 2000;
  mcuMode(f);
  auto mcu = openMcu();
  ASSERT_TRUE(mcu->LogExport(home.path("plain.log"), 1000));
  const std::string bytes = readString(home.path("plain.log"));
  ASSERT_EQ(bytes.size(), 2000u);
  for (const testing_support::ShapeRow& row : testing_support::replacementShapes()) {
    SCOPED_TRACE(row.name);
    const testing_support::ShapeScene scene(home.path("shapes/" + std::string(row.name)), row.shape);
    takeLog();
    trace.clear();
    const bool ok = scene.run([&](const std::string& path) { return mcu->LogExport(path, 1000); });
    scene.expectAfter(ok, bytes, 0666);
    const Json::Value log = takeLog();
    if (row.replaced) {
      EXPECT_EQ(countMsg(log, 69), 1);
      EXPECT_EQ(countMsg(log, 70), 1) << "the dump is ended";
    } else {
      EXPECT_TRUE(log.empty()) << "refused before the device is asked";
      EXPECT_EQ(trace.count("LogExport()]:save file:" + scene.path() + " open faild!"), 1);
      EXPECT_EQ(trace.count(scene.named() + " is "), 1) << "the reason, naming the path";
    }
  }
}

// Request fields of the message operations (p1, p2, payload size), a reply that must be taken and
// one that must be refused, written from the protocol's table.
struct McuRow {
  const char* name;
  std::function<bool(Rc8IfMcu&)> call;
  int id, p1, p2, size;
  int okP1, okSize;    // the reply's p1 (st) and payload bytes that make it succeed
  int badP1, badSize;  // and that must fail it (badSize -1: no refusal row)
};

TEST_F(Mcu, MessageOperationsCarryTheirFields) {
  mcuMode();
  auto mcu = openMcu();
  using M = Rc8IfMcu;
  const std::vector<McuRow> rows = {
      {"BtCtrl", [](M& m) { return m.BtCtrl(3, 0x1234); }, 21, 3, 0x1234, 0, 0, 0, -1, 0},
      {"BtCtrl address", [](M& m) { return m.BtCtrl(3, Record<6>{}, 9); }, 21, 3, 9, 6, 0, 0, -2, 0},
      {"BtSetExtInfo", [](M& m) { return m.BtSetExtInfo(Record<43>{}); }, 21, 8, 0, 43, 0, 0, -1, 0},
      {"BtGet address", [](M& m) { Record<44> r; return m.BtGet(Record<6>{}, r); }, 20, 0, 1, 6, 0, 44, 0, 43},
      {"BtGet item", [](M& m) { Record<353> r; return m.BtGet(2, r); }, 20, 2, 0, 0, 0, 1, -1, 1},
      {"BtGetSetting", [](M& m) { bool on; return m.BtGetSetting(5, on); }, 20, 4, 5, 0, 0, 1, 0, 2},
      {"BtGetfeatures", [](M& m) { Record<8> r; return m.BtGetfeatures(r); }, 20, 3, 0, 0, 0, 8, 0, 7},
      {"SetDeviceLedColor", [](M& m) { return m.SetDeviceLedColor(4); }, 40, 4, 0xFFFF, 0, 0, 0, 0, -1},
      {"SetSlaveLedColor", [](M& m) { return m.SetSlaveLedColor(2, 4); }, 40, 4, 2, 0, 0, 0, 0, -1},
      {"RemoteMmiGetFocus", [](M& m) { return m.RemoteMmiGetFocus(1, 2, 3); }, 29, 3, 0, 12, 0, 0, 1, 0},
      {"RemoteMmiGetList", [](M& m) { Record<164> l; return m.RemoteMmiGetList(l); }, 29, 1, 0, 0, 0, 164, 0, 163},
      {"CallAllocCid", [](M& m) { Record<4> c; return m.CallAllocCid(5, 6, c); }, 58, 5, 6, 0, 0, 4, 1, 4},
      {"MtdErase", [](M& m) { return m.MtdErase(0, 0x20010, 4096); }, 10, 2, 0x10, 4, 0, 0, 0, -1},
      {"SetPeqParam",
       [](M& m) {
         std::uint32_t band = 1;
         std::int32_t frequency = 2, gain = 3, quality = 4;
         return m.SetPeqParam(band, frequency, gain, quality);
       },
       99, 1024, 257, 16, 1024, 0, 0, 0},
      {"ResetEx", [](M& m) { std::uint32_t r; return m.ResetEx(2, r, 0); }, 102, 2, 0, 0, 0, 0, 1, 0},
      {"GetBtStatus", [](M& m) { std::uint32_t s; return m.GetBtStatus(7, s); }, 104, 7, 0, 0, 0, 0, 1, 0},
      {"MicCalibRspGet", [](M& m) { std::uint8_t b[40]; return m.MicCalibRspGet(b); }, 95, 0, 0, 0, 0, 8, 0, 7},
      {"Paire", [](M& m) { return m.Paire(3); }, 6, 3, 0, 0, 0, 0, 0, -1},
      {"MtdFlush", [](M& m) { return m.MtdFlush(0, 0); }, 13, 0, 0, 0, 0, 0, 0, -1},
      {"MtdCheck", [](M& m) { std::uint32_t r; return m.MtdCheck(0, 0x30002, 16, 1, r); }, 14, 3, 2, 5, 0, 4, 0, 3},
      {"GetBattery", [](M& m) { Record<14> b; return m.GetBattery(b); }, 16, 0, 0, 0, 0, 14, 0, 13},
      {"BtGetHidDfuSupport", [](M& m) { bool s; return m.BtGetHidDfuSupport(s); }, 20, 512, 0, 0, 1, 0, 0, 0},
      {"DisplayCtrl", [](M& m) { return m.DisplayCtrl(2, 9, 0); }, 23, 2, 9, 0, 0, 0, -1, 0},
      {"DisplayGetBacklightLevel", [](M& m) { std::uint32_t v; return m.DisplayGetBacklightLevel(1, v); }, 22, 2, 0,
       0, 0, 0, -1, 0},
      {"RccSetCurrHidMode", [](M& m) { return m.RccSetCurrHidMode(4); }, 25, 4, 0, 0, 0, 0, -1, 0},
      {"RccGetCurrHidMode", [](M& m) { std::uint32_t v = 4; return m.RccGetCurrHidMode(v); }, 26, 4, 0, 0, 0, 0, -1,
       0},
      {"GetFeatures", [](M& m) { FeatureList f; return m.GetFeatures(f); }, 27, 0, 0, 0, 0, 64, 0, 0},
      {"MtdDevCheckDone", [](M& m) { std::uint32_t a = 0x10020; return m.MtdDevCheckDone(0, a); }, 28, 1, 0x20, 0, 0,
       0, 1, 0},
      {"RemoteMmiIsInFocus", [](M& m) { std::uint32_t f; return m.RemoteMmiIsInFocus(0, f); }, 29, 2, 0, 0, 0, 0, 1,
       0},
      {"RemoteMmiReleaseFocus", [](M& m) { return m.RemoteMmiReleaseFocus(1, 2); }, 29, 4, 0, 12, 0, 0, 1, 0},
      {"RemoteMmiSetAction", [](M& m) { return m.RemoteMmiSetAction(1, 2, 3, 4); }, 29, 5, 0, 16, 0, 0, 1, 0},
      {"Audio", [](M& m) { return m.Audio(5, 6); }, 30, 5, 6, 0, 0, 0, 0, -1},
      {"GetSettings", [](M& m) { FeatureList f; std::uint32_t e; return m.GetSettings(f, e); }, 31, 0, 0, 0, 0, 32, 0,
       33},
      {"GetIdleStatus", [](M& m) { std::uint32_t s; return m.GetIdleStatus(3, s); }, 33, 3, 0, 0, 0, 0, -1, 0},
      {"MtdSetRomInfo", [](M& m) { return m.MtdSetRomInfo(std::vector<std::uint8_t>(32)); }, 36, 32, 0, 32, 0, 0, 0,
       -1},
      {"MtdGetInfoExt", [](M& m) { Record<3548> r; return m.MtdGetInfoExt(r); }, 37, 0, 0, 0, 0, 28, 0, 27},
      {"ResetParam", [](M& m) { return m.ResetParam(1, 2); }, 38, 1, 2, 0, 0, 0, 0, -1},
      {"GetParamResetable", [](M& m) { bool r; return m.GetParamResetable(1, 2, r); }, 39, 1, 2, 0, 0, 0, 0, -1},
      {"GetEarMode", [](M& m) { std::uint32_t v; return m.GetEarMode(v); }, 42, 0, 0, 0, 0, 0, 0, -1},
      {"EnterFactoryMode", [](M& m) { return m.EnterFactoryMode(2); }, 43, 2, 0, 0, 0, 0, 0, -1},
      {"MicSwitch", [](M& m) { return m.MicSwitch(2); }, 44, 2, 0, 0, 0, 0, 0, -1},
      {"GetResetResult", [](M& m) { std::uint32_t r; return m.GetResetResult(5, r); }, 45, 5, 0, 0, 0, 0, 0, -1},
      {"BtIsSupportDataPassThough", [](M& m) { bool s; return m.BtIsSupportDataPassThough(s); }, 48, 0, 0, 0, 0, 4, 0,
       3},
      {"MtdSetFwupStart", [](M& m) { return m.MtdSetFwupStart(); }, 49, 0, 0, 0, 0, 0, 1, 0},
      {"MtdSetFwupEnd", [](M& m) { return m.MtdSetFwupEnd(); }, 50, 0, 0, 0, 0, 0, 1, 0},
      {"GetDeviceType", [](M& m) { Record<76> t; return m.GetDeviceType(t); }, 51, 0, 0, 0, 0, 76, 0, -1},
      {"GetDeviceEndpoint", [](M& m) { Record<44> e; return m.GetDeviceEndpoint(3, e); }, 53, 3, 0, 0, 0, 44, 0, -1},
      {"GetWearDetectData",
       [](M& m) {
         std::uint32_t first = 0, second = 0;
         std::uint8_t b[8];
         return m.GetWearDetectData(first, second, b);
       },
       54, 0, 0, 0, 0, 8, 0, -1},
      {"SoftphoneAddIn", [](M& m) { std::uint16_t id = 9; return m.SoftphoneAddIn(id, 1, Record<160>{}); }, 55, 1, 9,
       160, 0, 160, 1, 160},
      {"WearDetectCompensation", [](M& m) { return m.WearDetectCompensation(); }, 57, 0, 0, 0, 0, 0, 0, -1},
      {"GetHidModeSupportList", [](M& m) { Record<34> l; return m.GetHidModeSupportList(l); }, 59, 0, 0, 0, 0, 34, 0,
       35},
      {"CallSyncState", [](M& m) { return m.CallSyncState(Record<54>{}); }, 60, 0, 0, 54, 0, 54, 1, 54},
      {"CallGetState", [](M& m) { Record<54> s{}; return m.CallGetState(s); }, 61, 0, 0, 0, 0, 54, 0, 53},
      {"SetBtTxOnSwitch", [](M& m) { return m.SetBtTxOnSwitch(true); }, 62, 1, 0, 0, 0, 0, 0, -1},
      {"PassthoughReq", [](M& m) { Record<112> r; return m.PassthoughReq(r); }, 63, 0, 0, 0, 0, 112, -1, 112},
      {"SetSoftphoneSetting", [](M& m) { return m.SetSoftphoneSetting(7, Record<108>{}); }, 64, 7, 0, 0, 0, 0, 0, 1},
      {"RccSetEnable", [](M& m) { return m.RccSetEnable(true, 7); }, 65, 7, 1, 0, 0, 0, 1, 0},
      {"WearDetectAfterCompasationData", [](M& m) { std::uint8_t b[8]; return m.WearDetectAfterCompasationData(b); },
       66, 0, 0, 0, 0, 8, 0, 7},
      {"UpdateSophoneInfo", [](M& m) { return m.UpdateSophoneInfo(Record<86>{}); }, 67, 0, 0, 86, 0, 86, 1, 86},
      {"MtdSetRomUID", [](M& m) { return m.MtdSetRomUID(std::vector<std::uint8_t>{4, 3, 2, 1}); }, 72, 0x0102, 0x0304,
       0, 0, 0, 0, -1},
      {"MtdOffsetQuery",
       [](M& m) {
         const std::uint8_t data[3] = {0xA1, 0xA2, 0xA3};
         std::uint32_t o = 0, l = 0x20003;
         return m.MtdOffsetQuery(data, o, l);
       },
       73, 2, 3, 3, 0, 8, 0, 7},
      {"GetHeadSetBattery", [](M& m) { Record<14> b; return m.GetHeadSetBattery(b); }, 74, 0, 0, 0, 0, 14, 0, 13},
      {"GetHeadSetBatteryExt", [](M& m) { std::uint8_t b[8]; return m.GetHeadSetBatteryExt(b); }, 74, 0, 0, 0, 0, 8, 0,
       7},
      {"MicGainSet", [](M& m) { return m.MicGainSet(0, 2, 5, 0); }, 75, 2, 0, 4, 1, 0, 0, 0},
      {"MicGainGet", [](M& m) { std::int32_t g; return m.MicGainGet(0, 2, g); }, 76, 2, 0, 0, 0, 0, 0, -1},
      {"GetDeviceUpgradeInProcessing", [](M& m) { bool b; return m.GetDeviceUpgradeInProcessing(b); }, 80, 0, 0, 0, 0,
       0, 0, -1},
      {"MicCalibReqSet", [](M& m) { return m.MicCalibReqSet(std::vector<std::uint8_t>{5, 0}); }, 94, 0, 5, 0, 0, 0, 1,
       0},
      {"DeviceLedCtrl", [](M& m) { return m.DeviceLedCtrl(2, 1); }, 103, 2, 1, 0, 0, 0, 0, -1},
      {"EnvSet short", [](M& m) { return m.EnvSet("n", "v", 1); }, 4, 0, 0, 54, 0, 0, 0, -1},
      {"EnvSet index", [](M& m) { return m.EnvSet(9u, std::vector<std::uint8_t>(10), 7); }, 4, 7, 9, 10, 0, 0, 0, -1},
      {"EnvGet index", [](M& m) { std::uint8_t b[54]; int n = 54; return m.EnvGet(9u, b, n, 0, 7); }, 3, 7, 9, 0, 0, 54,
       0, -1},
  };
  auto answer = [&](int id, int p1, int p2, int size) {
    Json::Value a(Json::objectValue);
    a["uid"] = 0;
    a["msg"] = id;
    a["value"] = p1 & 0xFFFF;
    a["extra"] = p2;
    a["times"] = 1;
    a["payload"] = std::string(static_cast<std::size_t>(size) * 2, '0');
    command("rc8_answer", a);
  };
  for (const McuRow& row : rows) {
    SCOPED_TRACE(row.name);
    takeLog();
    answer(row.id, row.okP1, row.id == 99 ? 257 : 0, row.okSize);
    EXPECT_TRUE(row.call(*mcu));
    const std::vector<Json::Value> sent = entries(row.id);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["p1"].asInt(), row.p1);
    EXPECT_EQ(sent[0]["p2"].asInt(), row.p2);
    EXPECT_EQ(sent[0]["size"].asInt(), row.size);
    if (row.badSize >= 0) {
      answer(row.id, row.badP1, 0, row.badSize);
      EXPECT_FALSE(row.call(*mcu));
      EXPECT_EQ(mcu->GetLastError(), 2);
    }
  }
}

// What a reply carries back to the caller. Each reply is written out by hand from the message
// table: p1 and p2 little-endian u16, the payload bytes as hex.
struct McuReplyRow {
  const char* name;
  std::string request;  // the whole request as hex
  int id, p1, p2;
  std::string payload;
  // Runs the operation and writes what it handed out into `out`.
  std::function<bool(Rc8IfMcu&, std::string& out)> call;
  bool ok;
  std::string out;
};

std::string hex32(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

TEST_F(Mcu, RepliesReachTheCaller) {
  mcuMode();
  auto mcu = openMcu();
  using M = Rc8IfMcu;
  const std::string name128(128, 'n');
  const std::string name200(200, 'k');
  const std::vector<McuReplyRow> rows = {
      // Display status: request id 22 (16), no payload, p1 4 (04 00), p2 0. Reply payload 01, then
      // the status 0x12345678 as 78 56 34 12; p2 (5) is not it.
      {"DisplayGetStatus", "16" "00" "0400" "0000", 22, 0, 5, "0178563412",
       [](M& m, std::string& out) {
         std::uint32_t s = 0;
         const bool ok = m.DisplayGetStatus(1, s);
         out = hex32(s);
         return ok;
       },
       true, "12345678"},
      {"DisplayGetStatus without the status bytes", "160004000000", 22, 0, 5, "01",
       [](M& m, std::string&) {
         std::uint32_t s = 0;
         return m.DisplayGetStatus(1, s);
       },
       false, ""},
      // Request id 99 (63), 16 bytes (10), p1 1024 (00 04), p2 257 (01 01), the block 1, 2, 3, 4 as
      // little-endian i32. The block comes back as 5, 6, 7, -1.
      {"SetPeqParam", "63" "10" "0004" "0101" "01000000" "02000000" "03000000" "04000000", 99, 1024, 257,
       "05000000" "06000000" "07000000" "ffffffff",
       [](M& m, std::string& out) {
         std::uint32_t band = 1;
         std::int32_t frequency = 2, gain = 3, quality = 4;
         const bool ok = m.SetPeqParam(band, frequency, gain, quality);
         out = std::to_string(band) + " " + std::to_string(frequency) + " " + std::to_string(gain) + " " +
               std::to_string(quality);
         return ok;
       },
       true, "5 6 7 -1"},
      // Request id 34 (22), 129 bytes (81: the name and its NUL), p1 the name length 128 (80 00), p2
      // 0. The reply echoes the name and its NUL, then the value "v" (p2 = 1 byte).
      {"EnvGet long name", "22" "81" "8000" "0000" + hexOfBytes(name128) + "00", 34, 128, 1,
       hexOfBytes(name128) + "00" + "76",
       [name128](M& m, std::string& out) { return m.EnvGet(name128, out, 0, 0); }, true, "v"},
      // Request id 54 (36), nothing else. Reply p1 0x0102, p2 0x0304, eight bytes 11 to 18.
      {"GetWearDetectData", "36" "00" "0000" "0000", 54, 0x0102, 0x0304, "1112131415161718",
       [](M& m, std::string& out) {
         std::uint32_t first = 0, second = 0;
         std::uint8_t data[8] = {};
         const bool ok = m.GetWearDetectData(first, second, data);
         out = std::to_string(first) + " " + std::to_string(second) + " " +
               hexOfBytes(std::string(reinterpret_cast<const char*>(data), sizeof data));
         return ok;
       },
       true, "258 772 1112131415161718"},
      // A reply shorter than the eight bytes handed out: refused rather than padded with zeros.
      {"GetWearDetectData from a 1-byte reply", "36" "00" "0000" "0000", 54, 0x0102, 0x0304, "11",
       [](M& m, std::string&) {
         std::uint32_t first = 0, second = 0;
         std::uint8_t data[8] = {};
         return m.GetWearDetectData(first, second, data);
       },
       false, ""},
      // Request id 3, 54 bytes (36), p1 0, p2 0: the name "abc" NUL-padded to 54. The reply echoes
      // the name in its 16-byte field, then a value of all 36 bytes the short EnvSet writes.
      {"EnvGet short name, a 36-byte value", "03" "36" "0000" "0000" + hexOfBytes("abc") + std::string(51 * 2, '0'), 3,
       0, 0, hexOfBytes("abc") + std::string(13 * 2, '0') + hexOfBytes(std::string(36, 'v')) + "0000",
       [](M& m, std::string& out) { return m.EnvGet("abc", out, 0, 0); }, true, std::string(36, 'v')},
      // Request id 34 (22), 201 bytes (c9), p1 200 (c8 00). The reply names a value of 100 bytes
      // (p2) but ends 69 bytes after the echoed name and its NUL, at its 270 bytes.
      {"EnvGet long name, a value the reply cuts", "22" "c9" "c800" "0000" + hexOfBytes(name200) + "00", 34, 200, 100,
       hexOfBytes(name200) + "00" + hexOfBytes(std::string(69, 'w')),
       [name200](M& m, std::string& out) { return m.EnvGet(name200, out, 0, 0); }, false, ""},
      // Request id 73 (49), 3 bytes (03), the length 0x20003 as p1 2 (02 00) and p2 3 (03 00), the
      // data a1 a2 a3. Reply: offset 16, length 32 as two little-endian u32.
      {"MtdOffsetQuery", "49" "03" "0200" "0300" "a1a2a3", 73, 0, 0, "10000000" "20000000",
       [](M& m, std::string& out) {
         const std::uint8_t data[3] = {0xA1, 0xA2, 0xA3};
         std::uint32_t offset = 0, length = 0x20003;
         const bool ok = m.MtdOffsetQuery(data, offset, length);
         out = std::to_string(offset) + " " + std::to_string(length);
         return ok;
       },
       true, "16 32"},
  };
  for (const McuReplyRow& row : rows) {
    SCOPED_TRACE(row.name);
    Json::Value a(Json::objectValue);
    a["uid"] = 0;
    a["msg"] = row.id;
    a["value"] = row.p1;
    a["extra"] = row.p2;
    a["times"] = 1;
    a["payload"] = row.payload;
    command("rc8_answer", a);
    takeLog();
    std::string out;
    EXPECT_EQ(row.call(*mcu, out), row.ok);
    if (row.ok) {
      EXPECT_EQ(out, row.out);
    }
    const std::vector<Json::Value> sent = entries(row.id);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["bytes"].asString(), row.request);
  }
}

// Runs `call` on a record of N bytes made from `bytes`, and hands what it left in it back.
template <std::size_t N, class Call>
std::function<bool(Rc8IfMcu&, std::vector<std::uint8_t>&)> onRecord(Call call) {
  return [call](Rc8IfMcu& m, std::vector<std::uint8_t>& bytes) {
    Record<N> record;
    std::copy_n(bytes.begin(), N, record.begin());
    const bool ok = call(m, record);
    bytes.assign(record.begin(), record.end());
    return ok;
  };
}

// A reply the operation refuses (its status, too short, or what its payload says) leaves the
// caller's record as it was, or as the operation zeroed it first; the accepted one then fills it.
TEST_F(Mcu, RefusedRepliesLeaveTheCallersRecordAlone) {
  mcuMode();
  auto mcu = openMcu();
  using M = Rc8IfMcu;
  const auto fives = [](std::size_t bytes) { return std::string(bytes * 2, '5'); };
  struct Row {
    const char* name;
    int id;
    int refusedP1;
    std::string refused;  // payloads as hex
    int acceptedP1;
    std::string accepted;
    std::size_t size;  // the record's bytes
    bool zeroedFirst;
    std::function<bool(M&, std::vector<std::uint8_t>&)> call;
  };
  const std::vector<Row> rows = {
      {"BtGet by address, bad status", 20, -1, fives(44), 0, fives(44), 44, false,
       onRecord<44>([](M& m, Record<44>& r) { return m.BtGet(Record<6>{}, r); })},
      {"BtGetExtInfo, short", 20, 0, fives(42), 0, fives(43), 43, false,
       onRecord<43>([](M& m, Record<43>& r) { return m.BtGetExtInfo(Record<6>{}, r); })},
      {"BtGetfeatures, bad status", 20, -1, fives(8), 0, fives(8), 8, false,
       onRecord<8>([](M& m, Record<8>& r) { return m.BtGetfeatures(r); })},
      {"PassthoughReq, bad status", 63, -1, fives(112), 0, fives(112), 112, false,
       onRecord<112>([](M& m, Record<112>& r) { return m.PassthoughReq(r); })},
      {"CallAllocCid, status not 0", 58, 1, fives(4), 0, fives(4), 4, false,
       onRecord<4>([](M& m, Record<4>& r) { return m.CallAllocCid(5, 6, r); })},
      {"RemoteMmiGetList, short", 29, 0, fives(163), 0, fives(164), 164, false,
       onRecord<164>([](M& m, Record<164>& r) { return m.RemoteMmiGetList(r); })},
      {"MtdRead, short chunk", 12, 0, fives(53), 0, fives(54), 54, false,
       [](M& m, std::vector<std::uint8_t>& b) { return m.MtdRead(0, 0, b, false) == 54; }},
      // A count of entries (44 bytes each) the payload does not hold, then one it does.
      {"BtGet by item, bad status", 20, -1, "01" + fives(44), 0, "01" + fives(44), 353, true,
       onRecord<353>([](M& m, Record<353>& r) { return m.BtGet(2, r); })},
      {"BtGet by item, a missing entry", 20, 0, "02" + fives(44), 0, "01" + fives(44), 353, true,
       onRecord<353>([](M& m, Record<353>& r) { return m.BtGet(2, r); })},
      // The record's first two bytes are the call id (abab), which the reply must echo.
      {"CallGetState, another call", 61, 0, "acab" + fives(52), 0, "abab" + fives(52), 54, false,
       onRecord<54>([](M& m, Record<54>& r) { return m.CallGetState(r); })},
      // The second byte counts microphones (4 bytes each after the first 8).
      {"MicCalibRspGet, a missing microphone", 95, 0, "0002" + fives(6), 0, "0002" + fives(14), 40, false,
       [](M& m, std::vector<std::uint8_t>& b) { return m.MicCalibRspGet(b); }},
  };
  auto answer = [&](int id, int p1, const std::string& payload) {
    Json::Value a(Json::objectValue);
    a["uid"] = 0;
    a["msg"] = id;
    a["value"] = p1 & 0xFFFF;
    a["extra"] = 0;
    a["times"] = 1;
    a["payload"] = payload;
    command("rc8_answer", a);
  };
  const auto hexOf = [](const std::vector<std::uint8_t>& bytes) {
    return hexOfBytes(std::string(bytes.begin(), bytes.end()));
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const char rest = static_cast<char>(row.zeroedFirst ? 0x00 : 0xAB);
    std::vector<std::uint8_t> record(row.size, 0xAB);
    answer(row.id, row.refusedP1, row.refused);
    EXPECT_FALSE(row.call(*mcu, record));
    EXPECT_EQ(mcu->GetLastError(), 2);
    EXPECT_EQ(hexOf(record), hexOfBytes(std::string(row.size, rest)));
    answer(row.id, row.acceptedP1, row.accepted);
    EXPECT_TRUE(row.call(*mcu, record));
    EXPECT_EQ(hexOf(record), row.accepted + hexOfBytes(std::string(row.size - row.accepted.size() / 2, rest)));
  }
}

// Passthrough data arrives unasked (id 47) while the session's send on uid 0 is pending.
TEST_F(Mcu, PassthroughDataCarriesItsFirstParameter) {
  mcuMode();
  auto mcu = openMcu();
  const std::uint8_t data[3] = {1, 2, 3};
  ASSERT_EQ(mcu->McuSend(46, 4, 0, data, 3), 3);  // the device leaves it unanswered
  // Id 47 (2f), 5 bytes (05), p1 0x1234 (34 12), p2 0, then 01 to 05.
  Json::Value f(Json::objectValue);
  f["uid"] = 0;
  f["data"] = "2f" "05" "3412" "0000" "0102030405";
  command("rc8_send", f);
  std::uint8_t buffer[54] = {};
  std::uint32_t first = 0;
  ASSERT_TRUE(mcu->PassThoughRecv(buffer, first, 0));
  EXPECT_EQ(first, 0x1234u);
  EXPECT_EQ(hexOfBytes(std::string(reinterpret_cast<const char*>(buffer), 6)), "010203040500");

  std::uint8_t small[53] = {};
  EXPECT_FALSE(mcu->PassThoughRecv(small, first, 0));
  EXPECT_EQ(trace.count("passthough recv buff len > recv buf"), 1);
}

// The channel Channel() hands out may outlive the interface: the pass-through handler goes with
// the interface when the interface set it last, and one the channel's holder set later stays.
struct PassThroughCase {
  const char* name;
  bool holderSetsAnother;  // after the interface set its handler
  int handler, other;      // what an event reaches once the interface went
};
void PrintTo(const PassThroughCase& c, std::ostream* os) { *os << c.name; }

class McuPassThrough : public Mcu, public ::testing::WithParamInterface<PassThroughCase> {};

class EventCounter : public OSMessageH {
 public:
  int OnMessage(const std::uint8_t*, int size, int) override {
    ++messages;
    return size;
  }
  std::atomic<int> messages{0};
};

TEST_P(McuPassThrough, TheHandlerLeavesWithTheInterfaceThatSetItLast) {
  const PassThroughCase& c = GetParam();
  mcuMode();
  auto mcu = openMcu();
  std::shared_ptr<HidChannelRc8> channel = mcu->Channel();
  EventCounter handler, other;
  ASSERT_TRUE(mcu->SetPTEventHandle(&handler));
  if (c.holderSetsAnother) channel->SetPassthrough(&other);
  mcu.reset();
  constexpr const char* kNoHandler = "hook msg uid[7] Recv failed";
  Json::Value event(Json::objectValue);
  event["uid"] = 7;
  event["data"] = "3f00" "0400" "01020304";  // event 63, 4 bytes of data
  command("rc8_send", event);
  ASSERT_TRUE(testing_support::eventually(
      [&] { return handler.messages + other.messages + trace.count(kNoHandler) == 1; }));
  EXPECT_EQ(handler.messages.load(), c.handler);
  EXPECT_EQ(other.messages.load(), c.other);
  channel->SetPassthrough(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, McuPassThrough,
                         ::testing::Values(PassThroughCase{"setByTheInterface", false, 0, 0},
                                           PassThroughCase{"anotherSetByTheHolderLater", true, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Mcu, LongNamesAreReadAsTheDeviceEchoesThem) {
  mcuMode();
  auto mcu = openMcu();
  // Request header: id 34 (22), payload length 201 (c9: the name and its NUL), p1 the name length
  // 200 (c8 00), p2 0 (00 00); then the 200 characters and 00. The reply echoes the name and its
  // NUL, then the value "42" (p2 = 2 bytes).
  const std::string name(200, 'k');
  Json::Value a(Json::objectValue);
  a["uid"] = 0;
  a["msg"] = 34;
  a["extra"] = 2;
  a["payload"] = hexOfBytes(name) + "00" + "3432";
  command("rc8_answer", a);
  std::string value;
  ASSERT_TRUE(mcu->EnvGet(name, value, 0, 0));
  EXPECT_EQ(value, "42");
  const std::vector<Json::Value> sent = entries(34);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["bytes"].asString(), "22c9c8000000" + hexOfBytes(name) + "00");
}

TEST_F(Mcu, CertificateWriteTracesUnderItsOwnName) {
  mcuMode();
  auto mcu = openMcu();
  // The device leaves the partition list (id 8) unanswered.
  EXPECT_FALSE(runOut([&] { return mcu->MtdCertificateWrite(0, std::vector<std::uint8_t>(4, 1)); },
                      [&] { return received(8) == 1; }));
  EXPECT_EQ(trace.count("[NS_USBCOM::Rc8IfMcu::MtdCertificateWrite()]:mtd get info failed!"), 1);
  EXPECT_EQ(trace.count("MtdCertificateRead"), 0);
}

TEST_F(Mcu, DeviceCountsAreBounded) {
  mcuMode();
  auto mcu = openMcu();
  // An item list announcing two entries needs 1 + 2 x 44 bytes.
  Json::Value a(Json::objectValue);
  a["uid"] = 0;
  a["msg"] = 20;
  a["times"] = 1;
  a["payload"] = "02" + std::string(59 * 2, '0');
  command("rc8_answer", a);
  Record<353> info;
  EXPECT_FALSE(mcu->BtGet(1, info));
  a["payload"] = "02" + std::string(88 * 2, '0');
  command("rc8_answer", a);
  EXPECT_TRUE(mcu->BtGet(1, info));
  // A passthrough answer of -1 fails and says why.
  a["msg"] = 46;
  a["value"] = 0xFFFF;
  a["payload"] = "";
  command("rc8_answer", a);
  const std::uint8_t data[3] = {1, 2, 3};
  EXPECT_FALSE(mcu->PassThough(data, 4));
  EXPECT_EQ(trace.count("recv error, wparam:-1, retval:0, index:4"), 1);
}

TEST_F(Mcu, PartitionListAndTheCertificatePartition) {
  mcuMode();
  auto mcu = openMcu();
  // Two 20-byte entries: "boot", 4096 bytes at 0; "certificate", 256 bytes at 0x20000.
  auto entry = [](const std::string& name, std::uint32_t size, std::uint32_t address) {
    std::string e = hexOfBytes(name) + std::string((12 - name.size()) * 2, '0');
    for (std::uint32_t v : {size, address}) {
      for (int i = 0; i < 4; ++i) e += hexOfBytes(std::string(1, static_cast<char>((v >> (8 * i)) & 0xFF)));
    }
    return e;
  };
  Json::Value a(Json::objectValue);
  a["uid"] = 0;
  a["msg"] = 8;
  a["payload"] = entry("boot", 4096, 0) + entry("certificate", 256, 0x20000);
  command("rc8_answer", a);
  Record<3548> info;
  ASSERT_TRUE(mcu->MtdGetInfo(info));
  const std::vector<McuPartition> parts = mcuPartitions(info);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[1].name, "certificate");
  EXPECT_EQ(parts[1].size, 256u);
  EXPECT_EQ(parts[1].address, 0x20000u);
  EXPECT_EQ(parts[1].version, "1.0.0.0");
  EXPECT_EQ(info[32] | (info[33] << 8), device_ids::kVendorId);

  Json::Value erase(Json::objectValue);
  erase["uid"] = 0;
  erase["msg"] = 10;
  command("rc8_answer", erase);
  std::vector<std::uint8_t> certificate(100, 0x42);
  ASSERT_TRUE(mcu->MtdCertificateWrite(0, certificate));
  std::vector<std::uint8_t> back(100);
  ASSERT_TRUE(mcu->MtdCertificateRead(0, back));
  EXPECT_EQ(back, certificate);
  EXPECT_FALSE(mcu->MtdCertificateWrite(0, std::vector<std::uint8_t>(257, 1)));  // larger than the partition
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

// A heartbeat succeeds once it is sent, whether the device answers or not; one that never left
// (the exchange lock held elsewhere, the channel closed) fails.
TEST_F(Mcu, HeartBeatIsTrueOnceSent) {
  mcuMode();
  auto mcu = openMcu();
  answerOnce(56);
  EXPECT_TRUE(mcu->HeartBeat(0x1234, true)) << "answered";
  const std::vector<Json::Value> sent = entries(56);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["p1"].asInt(), 1);
  EXPECT_EQ(sent[0]["p2"].asInt(), 0x1234);

  EXPECT_TRUE(runOut([&] { return mcu->HeartBeat(2, false); }, [&] { return received(56) == 1; })) << "no reply";
  EXPECT_EQ(entries(56).size(), 1u);

  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    held = mcu->BeforePassThough();
    while (held && !release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (held) mcu->AfterPassThough();
  });
  ASSERT_TRUE(testing_support::eventually([&] { return held.load(); }));
  EXPECT_FALSE(runOut([&] { return mcu->HeartBeat(3, true); })) << "the lock is held elsewhere";
  release = true;
  holder.join();
  EXPECT_EQ(entries(56).size(), 0u) << "nothing was sent";

  ASSERT_TRUE(mcu->Close());
  EXPECT_FALSE(mcu->HeartBeat(4, true)) << "the channel is closed";
  EXPECT_EQ(entries(56).size(), 0u);
}

}  // namespace
