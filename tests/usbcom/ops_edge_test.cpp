// The device operations with rules of their own: record layouts, the debug message set, named
// environment replies, chunked values, hooks on tunnel and stream uids, counts from the device,
// and what is refused before anything is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/device_ids.h"
#include "support/link_timing.h"
#include "usbcom/sim_fixture.h"

namespace {

using namespace NS_USBCOM;
using usbcom_testing::hexOfBytes;
using usbcom_testing::Rc8Sim;

std::string zeros(std::size_t bytes) { return std::string(bytes * 2, '0'); }
std::string hexText(const std::string& text, std::size_t field) { return hexOfBytes(text) + zeros(field - text.size()); }

class Ops : public Rc8Sim {
 protected:
  void SetUp() override { plug(); }

  // `times` -1: every request of that msg from now on.
  void answer(int uid, int msg, std::int64_t value, std::uint32_t extra = 0, const std::string& hex = "",
              int times = 1) {
    Json::Value f(Json::objectValue);
    f["uid"] = uid;
    f["msg"] = msg;
    f["value"] = static_cast<Json::Int64>(value);
    f["extra"] = extra;
    f["payload"] = hex;
    f["times"] = times;
    command("rc8_answer", f);
  }
  Json::Value only(int msg) {
    const Json::Value log = takeLog();
    for (const Json::Value& e : log) {
      if (e.isMember("msg") && e["msg"].asInt() == msg) return e;
    }
    return Json::Value();
  }
  // The request's bytes after the 16-byte header, as hex.
  static std::string payloadHex(const Json::Value& entry) { return entry["bytes"].asString().substr(32); }
};

TEST(OpsFormats, TimeRecordAndDateCommand) {
  std::tm t{};
  t.tm_year = 124;
  t.tm_mon = 0;
  t.tm_mday = 1;
  t.tm_hour = 8;
  t.tm_min = 30;
  t.tm_sec = 15;
  // Nine little-endian i32: 15, 30, 8, 1, 0, 124, 0, 0, 0.
  const Record<36> r = deviceTimeRecord(t);
  const std::uint8_t expected[36] = {15, 0, 0, 0, 30, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 124, 0, 0, 0};
  EXPECT_EQ(std::memcmp(r.data(), expected, 36), 0);

  std::tm march{};
  march.tm_year = 124;
  march.tm_mon = 2;
  march.tm_mday = 2;
  march.tm_hour = 8;
  march.tm_min = 30;
  march.tm_sec = 15;
  EXPECT_EQ(shellDateCommand(march), "date -s 030208302024.15");

  EXPECT_EQ(shellQuote("a b"), "'a b'");
  EXPECT_EQ(shellQuote("x'; rm -rf /'"), "'x'\\''; rm -rf /'\\'''");
}

TEST_F(Ops, SetDevTimeFollowsTheDebugMessageSet) {
  auto d = openDevice();
  answer(2, 675, 0);
  ASSERT_TRUE(d->SetDevTime(124, 0, 1, 8, 30, 15));
  Json::Value r = only(675);
  EXPECT_EQ(r["uid"].asInt(), 2);
  EXPECT_EQ(payloadHex(r), "0f0000001e0000000800000001000000000000007c000000000000000000000000000000");

  Json::Value f(Json::objectValue);
  f["record"] = "40000000000000000000000000000000";  // byte 0 bit 6: the debug set on uid 6
  command("rc8_capability", f);
  ASSERT_TRUE(d->Capacity());
  answer(6, 1554, 0);
  EXPECT_TRUE(d->SetDevTime(124, 0, 1, 8, 30, 15));
  r = only(1554);
  EXPECT_EQ(r["uid"].asInt(), 6);
}

TEST_F(Ops, ShellRefusesWhatDoesNotFitAndTestTrafficIsBounded) {
  auto d = openDevice();
  takeLog();
  EXPECT_FALSE(d->Shell(300, std::string(1024, 'x')));
  answer(2, 534, 0);
  EXPECT_TRUE(d->Shell(300, std::string(1023, 'x')));
  EXPECT_EQ(only(534)["size"].asInt(), 1024);  // the command and its NUL

  EXPECT_TRUE(d->SendCountData(3, 5));
  EXPECT_FALSE(d->SendCountData(10001, 5));
  Json::Value r;
  ASSERT_TRUE(testing_support::eventually([&] {
    r = only(0);
    return !r.isNull();
  }));
  EXPECT_EQ(r["uid"].asInt(), 5);
  EXPECT_EQ(payloadHex(r), "656565");
  EXPECT_FALSE(d->DeleteDevFile(1, std::string(128, 'p')));  // would be cut: refused
}

TEST_F(Ops, NamedEnvironmentLayoutsAndReplies) {
  auto d = openDevice();
  // 31 characters: msg 519, value at 32; 32 characters: msg 566, value at 128.
  answer(2, 519, 0);
  ASSERT_TRUE(d->EnvSet(std::string(31, 'n'), "v", 1));
  std::string hex = payloadHex(only(519));
  EXPECT_EQ(hex.substr(64, 2), "76");
  answer(2, 566, 0);
  ASSERT_TRUE(d->EnvSet(std::string(32, 'n'), "v", 1));
  EXPECT_EQ(payloadHex(only(566)).substr(256, 2), "76");

  // A 1056-byte reply of the short layout is taken for a short name, never for a long one.
  std::string value;
  answer(2, 518, 0, 0, hexText("abc", 32) + hexText("42", 1024));
  ASSERT_TRUE(d->EnvGet("abc", value, 1, 300));
  EXPECT_EQ(value, "42");
  answer(2, 565, 0, 0, hexText(std::string(40, 'l'), 128) + hexText("7", 928));
  EXPECT_FALSE(d->EnvGet(std::string(40, 'l'), value, 1, 300));
  // Another name: refused.
  answer(2, 518, 0, 0, hexText("abd", 32) + hexText("43", 2016));
  EXPECT_FALSE(d->EnvGet("abc", value, 1, 300));
  EXPECT_EQ(value, "42");

  // By index: 10 bytes, extra 6, the caller takes 4.
  answer(2, 518, 0, 6, "00010203040506070809");
  std::uint8_t buffer[16] = {};
  int length = 4;
  ASSERT_TRUE(d->EnvGet(7u, buffer, length, 0, 0));
  EXPECT_EQ(length, 4);
  EXPECT_EQ(buffer[3], 3);
  EXPECT_EQ(buffer[4], 0);

  // The log level: decimal text in environment 17.
  answer(2, 519, 0);
  EXPECT_TRUE(d->LogSetLevel(5));
  const Json::Value r = only(519);
  EXPECT_EQ(r["value"].asInt(), 17);
  EXPECT_EQ(payloadHex(r).substr(0, 34), hexOfBytes("syslog.log_level") + "00");
  EXPECT_EQ(payloadHex(r).substr(64, 4), "3500");
}

TEST_F(Ops, FeatureSetsAndAttachedEnvironmentRefusals) {
  auto d = openDevice();
  answer(2, 580, 0);
  ASSERT_TRUE(d->SetFeatures({0, 9, 511}));
  EXPECT_EQ(payloadHex(only(580)), "0102" + zeros(61) + "80");
  EXPECT_FALSE(d->SetFeatures({512}));
  std::string value;
  EXPECT_EQ(d->GetAttachDevEnv(std::string(32, 'a'), value, 1, 300), -3);
  EXPECT_EQ(d->SetAttachDevEnv(std::string(32, 'a'), "v", 1, 0), -3);
  EXPECT_EQ(trace.count("not support get, name length >= 32"), 1);
  EXPECT_TRUE(takeLog().empty());
  answer(2, 682, 7);
  EXPECT_EQ(d->SetAttachDevEnv("a", "v", 1, 0), 7);
}

// The formatted shell command: the payload is the text the format gives and its NUL; a command
// longer than the device's 1023 characters is refused before anything is sent.
TEST_F(Ops, ShellFormatsItsCommand) {
  auto d = openDevice();
  Rc8If& base = *d;
  const std::string x1000(1000, 'x'), y23(23, 'y');
  struct Row {
    const char* name;
    std::function<bool()> call;
    std::string payload;  // hex of the text and its NUL, when short enough to be logged whole
    int size;             // payload bytes; -1: refused
  };
  const std::vector<Row> rows = {
      {"words", [&] { return d->Shell(300, "ls -l %s > %s", "/data", "/tmp/l"); },
       hexOfBytes("ls -l /data > /tmp/l") + "00", 21},
      {"numbers through the interface", [&] { return base.Shell(300, "echo %d%% %05.1f %x", 42, 3.14159, 255u); },
       hexOfBytes("echo 42% 003.1 ff") + "00", 18},
      {"1023 characters", [&] { return d->Shell(300, "%s%s", x1000.c_str(), y23.c_str()); }, "", 1024},
      {"1024 characters", [&] { return d->Shell(300, "%s%s!", x1000.c_str(), y23.c_str()); }, "", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.size >= 0) answer(2, 534, 0);
    takeLog();
    EXPECT_EQ(row.call(), row.size >= 0);
    const Json::Value sent = only(534);
    if (row.size < 0) {
      EXPECT_TRUE(sent.isNull());
      continue;
    }
    ASSERT_FALSE(sent.isNull());
    EXPECT_EQ(sent["size"].asInt(), row.size);
    if (!row.payload.empty()) {
      EXPECT_EQ(payloadHex(sent), row.payload);
    }
  }
}

TEST_F(Ops, ClockShellTestPullAndLargeValues) {
  auto d = openDevice();
  answer(2, 534, 0);
  ASSERT_TRUE(d->SyncTime());
  EXPECT_EQ(payloadHex(only(534)).substr(0, 16), hexOfBytes("date -s "));

  EXPECT_EQ(d->TestFilePull(13, "host.conf", nullptr, nullptr), kFileNoName);
  EXPECT_TRUE(takeLog().empty());
  EXPECT_EQ(d->TestFilePull(13, "host.conf", home.path("host.conf").c_str(), nullptr), kFileOk);

  // 1024-byte reports: the whole large layout in one message each way.
  answer(2, 571, 0, 0, hexText("big", 1024) + hexText("value", 16384));
  std::string value;
  ASSERT_TRUE(d->EnvGetLarge("big", value, 1, 0));
  EXPECT_EQ(value, "value");
  EXPECT_EQ(only(571)["size"].asInt(), 17408);
  answer(2, 571, 0, 0, hexText("other", 1024) + hexText("value", 16384));
  EXPECT_FALSE(d->EnvGetLarge("big", value, 1, 0));

  int level = 0;
  answer(2, 518, 0, 0, hexText("syslog.log_level", 32) + hexText("6", 2016));
  ASSERT_TRUE(d->LogGetLevel(level));
  EXPECT_EQ(level, 6);
}

class Ops64 : public Ops {
 protected:
  void SetUp() override { plug(64); }
};

TEST_F(Ops64, LargeValuesTravelInChunksOnSmallReports) {
  auto d = openDevice();
  for (int msg : {576, 577, 577, 578}) answer(2, msg, 0);
  const std::string value(5000, 'v');
  ASSERT_TRUE(d->EnvSetLarge("big", value, 1));
  const Json::Value log = takeLog();
  std::vector<int> msgs;
  for (const Json::Value& e : log) {
    if (!e.isMember("msg")) continue;
    msgs.push_back(e["msg"].asInt());
    EXPECT_EQ(e["size"].asInt(), 3076);
    EXPECT_EQ(payloadHex(e).substr(0, 8), "88130000");  // total 5000
  }
  EXPECT_EQ(msgs, (std::vector<int>{576, 577, 577, 578}));

  // Read back: two full chunks, then a short reply ends the run; the closing reply names the total.
  auto chunk = [](std::uint32_t total, const std::string& name, char fill) {
    std::string hex;
    for (int i = 0; i < 4; ++i) hex += hexOfBytes(std::string(1, static_cast<char>((total >> (8 * i)) & 0xFF)));
    return hex + hexText(name, 1024) + hexOfBytes(std::string(2048, fill));
  };
  answer(2, 573, 0, 0, chunk(0, "big", 'a'));
  answer(2, 574, 0, 0, chunk(0, "big", 'b'));
  answer(2, 574, 0, 0, "00");
  answer(2, 575, 0, 0, chunk(4096, "big", 0));
  std::string back;
  ASSERT_TRUE(d->EnvGetLarge("big", back, 1, 0));
  EXPECT_EQ(back, std::string(2048, 'a') + std::string(2048, 'b'));

  // A device that keeps sending full chunks with nothing in them is not waited on for ever.
  answer(2, 573, 0, 0, chunk(0, "big", 'a'));
  answer(2, 574, 0, 0, chunk(0, "big", 0), -1);
  back = "kept";
  EXPECT_FALSE(d->EnvGetLarge("big", back, 1, 0));
  EXPECT_EQ(back, "kept");
}

TEST_F(Ops, FlashRepliesAreCheckedAgainstWhatTheDeviceAnnounces) {
  auto d = openDevice();
  answer(3, 772, 0, 120, zeros(100));
  std::uint8_t buffer[200];
  EXPECT_EQ(d->MtdRead(1, 0, buffer, false), -1);
  answer(3, 772, 0, 100, zeros(100));
  EXPECT_EQ(d->MtdRead(1, 0, buffer, false), 100);

  Record<3548> info;
  info.fill(0xEE);
  answer(3, 768, 0, 0, zeros(199));
  EXPECT_FALSE(d->MtdGetInfo(info));
  EXPECT_EQ(info[0], 0);
  // The maker's vendor id at offset 32 (0x3A1E, little-endian).
  answer(3, 768, 0, 0, zeros(32) + "1e3a" + zeros(166));
  EXPECT_TRUE(d->MtdGetInfo(info));
  answer(3, 768, 0, 0, zeros(32) + "1e3b" + zeros(166));
  EXPECT_FALSE(d->MtdGetInfo(info));

  answer(3, 779, 5);
  EXPECT_EQ(d->BulkCrcCheck(1), 5);
  EXPECT_EQ(trace.count("bulk crc check failed, retval:5"), 1);
}

TEST_F(Ops, OutputsFromStatusAndExtra) {
  auto d = openDevice();
  std::int32_t channel = -7;
  answer(2, 560, 0, 11);
  ASSERT_TRUE(d->WifiGetChannel(channel));
  EXPECT_EQ(channel, 11);
  answer(2, 560, 3, 12);
  EXPECT_FALSE(d->WifiGetChannel(channel));
  EXPECT_EQ(channel, 11);
  bool connected = false;
  answer(2, 560, 0, 5);
  ASSERT_TRUE(d->WifiNetStatus(connected));
  EXPECT_TRUE(connected);

  std::int32_t status = 0;
  answer(9, 2342, -2);
  EXPECT_FALSE(d->BtGetAdapterStatus(1, status));
  EXPECT_EQ(status, -1);
  bool on = true;
  answer(2, 538, 0, 0);
  ASSERT_TRUE(d->BtGetSetting(1, on));
  EXPECT_FALSE(on);
  bool hdmi = true;
  answer(2, 664, 0, 2);
  ASSERT_TRUE(d->GetHDMIOutPut(hdmi));
  EXPECT_FALSE(hdmi);

  std::uint16_t identifier = 5;
  answer(2, 630, 0, 0x12345);
  ASSERT_TRUE(d->SoftphoneAddIn(identifier, 1, Record<160>{}));
  EXPECT_EQ(identifier, 0x2345);
}

TEST_F(Ops, AudioSettingsPayloadsAndReadings) {
  auto d = openDevice();
  answer(2, 601, 0);
  ASSERT_TRUE(d->AudioSetNoiseShield(7));
  const Json::Value r = only(601);
  EXPECT_EQ(r["size"].asInt(), 513);
  EXPECT_EQ(payloadHex(r), "0207000000" + zeros(235));  // the simulator logs the first 256 bytes
  std::int32_t gain = 0;
  answer(2, 602, 0, 0, "0010000000" + zeros(508));
  ASSERT_TRUE(d->AudioGetMicGain(gain));
  EXPECT_EQ(gain, 16);
  std::int32_t state = 0;
  answer(2, 586, 0, 0, "0200000001000000");
  ASSERT_TRUE(d->GetMicMute(2, state));
  EXPECT_EQ(state, 1);
}

TEST_F(Ops, RecordsThatMustComeBackUnchanged) {
  auto d = openDevice();
  std::uint8_t param[4] = {9, 0, 0, 0};
  answer(2, 530, 0, 0, "08010203");
  EXPECT_FALSE(d->CameraGetParam(param, 300));
  answer(2, 530, 0, 0, "09010203");
  ASSERT_TRUE(d->CameraGetParam(param, 300));
  EXPECT_EQ(param[3], 3);

  Record<86> info{};
  info[1] = 0x34;
  info[2] = 0x12;
  answer(2, 655, 0, 0,
         "00"
         "3512" +
             zeros(83));
  EXPECT_FALSE(d->UpdateSophoneInfo(info));
  answer(2, 655, 0, 0,
         "00"
         "3412" +
             zeros(83));
  EXPECT_TRUE(d->UpdateSophoneInfo(info));

  answer(2, 556, 0, 4);
  EXPECT_FALSE(d->ContactSetCurrent(Record<300>{}, 5));
  EXPECT_EQ(only(556)["value"].asInt(), 4);
}

// Runs `call` on a record of N bytes made from `bytes`, and hands what it left in it back.
template <std::size_t N, class Call>
std::function<bool(std::vector<std::uint8_t>&)> onRecord(Call call) {
  return [call](std::vector<std::uint8_t>& bytes) {
    Record<N> record;
    std::copy_n(bytes.begin(), N, record.begin());
    const bool ok = call(record);
    bytes.assign(record.begin(), record.end());
    return ok;
  };
}

// A reply that the status refuses leaves the caller's record as it was (or as the operation
// zeroed it first); an accepted one fills it.
TEST_F(Ops, RefusedRepliesLeaveTheCallersRecordAlone) {
  auto d = openDevice();
  struct Row {
    const char* name;
    int uid, msg;
    std::int64_t refused;  // a status the operation does not accept
    std::size_t size;      // the record's and the reply's bytes
    bool zeroedFirst;
    std::function<bool(std::vector<std::uint8_t>&)> call;
  };
  const std::vector<Row> rows = {
      {"GetRoiSegmentInfos", 2, 659, 1, 256, false,
       onRecord<256>([&](Record<256>& r) { return d->GetRoiSegmentInfos(r); })},
      {"GetRoiSegmentInfosExt", 8, 659, 1, 256, false,
       onRecord<256>([&](Record<256>& r) { return d->GetRoiSegmentInfosExt(3, r); })},
      {"GetMicVideoBind", 2, 652, 1, 64, false, onRecord<64>([&](Record<64>& r) {
         bool flag = false;
         return d->GetMicVideoBind(1, r, flag);
       })},
      {"BtGet by address", 2, 538, -1, 44, true, onRecord<44>([&](Record<44>& r) { return d->BtGet(Record<6>{}, r); })},
      {"BtGetfeatures", 2, 20, -1, 8, false, onRecord<8>([&](Record<8>& r) { return d->BtGetfeatures(r); })},
      {"BtGenGetProperty", 9, 2336, -1, 432, false,
       onRecord<432>([&](Record<432>& r) { return d->BtGenGetProperty(1, Record<20>{}, r); })},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string reply = hexOfBytes(std::string(row.size, '\x55'));
    std::vector<std::uint8_t> record(row.size, 0xAB);
    answer(row.uid, row.msg, row.refused, 0, reply);
    EXPECT_FALSE(row.call(record));
    EXPECT_EQ(record, std::vector<std::uint8_t>(row.size, row.zeroedFirst ? 0x00 : 0xAB));
    answer(row.uid, row.msg, 0, 0, reply);
    EXPECT_TRUE(row.call(record));
    EXPECT_EQ(record, std::vector<std::uint8_t>(row.size, 0x55));
  }
}

TEST_F(Ops, CountsFromTheDeviceAreBoundedByTheRequest) {
  auto d = openDevice();
  // Two sensors asked; the device claims 5: only what was asked for is taken.
  answer(2, 710, 5, 0,
         "03000000"
         "0a000000"
         "09000000"
         "0b000000");
  std::vector<SensorValue> values;
  ASSERT_TRUE(d->GetDeviceSensorValue({3, 9}, values));
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[1].value, 11u);
  answer(2, 710, 1, 0,
         "03000000"
         "0a000000"
         "09000000"
         "0b000000");
  values.clear();
  ASSERT_TRUE(d->GetDeviceSensorValue({3, 9}, values));
  EXPECT_EQ(values.size(), 1u);

  // 102 contacts fit one message (134 + 102 x 640 = 65414 bytes); 103 do not and nothing is sent.
  answer(2, 719, 0);
  EXPECT_TRUE(d->ContactSyncSetData(1, {}, std::vector<Record<640>>(102), 300));
  EXPECT_EQ(only(719)["size"].asInt(), 65414);
  EXPECT_FALSE(d->ContactSyncSetData(1, {}, std::vector<Record<640>>(103), 300));
  EXPECT_TRUE(takeLog().empty());

  Record<6168> record{}, result{};
  answer(2, 712, 5, 0, "01180000" + zeros(6164));  // raw size 6145
  EXPECT_FALSE(d->VerifyTlsInfoData(record, result, 300));
  answer(2, 712, 5, 0, "00180000" + zeros(6164));  // 6144
  EXPECT_TRUE(d->VerifyTlsInfoData(record, result, 300));
  // A reply shorter than the size field: the rest of the field reads as zeros.
  answer(2, 712, 5, 0, "0118");  // 6145
  EXPECT_FALSE(d->VerifyTlsInfoData(record, result, 300));
  answer(2, 712, 5, 0, "0018");  // 6144
  EXPECT_TRUE(d->VerifyTlsInfoData(record, result, 300));

  auto csr = std::make_unique<Record<4116>>();
  answer(2, 712, 2, 0, zeros(4116));
  EXPECT_FALSE(d->GetTlsCsr(*csr, 300));
  EXPECT_EQ(trace.count("get tls csr failed, retval:1, wparam:2"), 1);
}

// Counts what reaches it.
class Counter : public RawDataHandler {
 public:
  int OnData(const std::uint8_t*, int size) override {
    ++messages;
    return size;
  }
  std::atomic<int> messages{0};
};

class TtyCounter : public OSMessageH {
 public:
  int OnMessage(const std::uint8_t*, int size, int) override {
    ++messages;
    return size;
  }
  std::atomic<int> messages{0};
};

TEST_F(Ops, ReplacedNetworkHookIsUnhookedBeforeItGoes) {
  auto d = openDevice();
  Counter first, second;
  answer(2, 544, 0);
  ASSERT_TRUE(d->NetSetup(true, &first, 300));
  answer(2, 544, 0);
  ASSERT_TRUE(d->NetSetup(true, &second, 300));  // the first wrapper is released here
  EXPECT_EQ(trace.count("last handle not remove before"), 1);
  Json::Value f(Json::objectValue);
  f["uid"] = 30;
  f["data"] = "01020304";
  command("rc8_send", f);
  EXPECT_TRUE(testing_support::eventually([&] { return second.messages.load() == 1; }));
  EXPECT_EQ(first.messages.load(), 0);

  answer(2, 544, 0);
  ASSERT_TRUE(d->NetSetup(false, nullptr, 300));
  EXPECT_EQ(trace.count("not found hid raw handle"), 0);
  answer(2, 544, 0);
  ASSERT_TRUE(d->NetSetup(false, nullptr, 300));  // nothing left to unhook
  EXPECT_EQ(trace.count("not found hid raw handle"), 1);
}

TEST_F(Ops, AudioDumpHookAndItsRefusal) {
  auto d = openDevice();
  Counter audio;
  answer(2, 551, 0);
  ASSERT_TRUE(d->AudioDumpStart(&audio));
  Json::Value f(Json::objectValue);
  f["uid"] = 28;
  f["data"] = "aabb";
  f["count"] = 3;
  command("rc8_send", f);
  EXPECT_TRUE(testing_support::eventually([&] { return audio.messages.load() == 3; }));
  // No answer to the stop: false, and the hook is gone all the same.
  EXPECT_FALSE(runOut([&] { return d->AudioDumpStop(nullptr); }, [&] { return received(551) == 2; }));
  command("rc8_send", f);
  // They arrive, and nothing takes them any more.
  ASSERT_TRUE(testing_support::eventually([&] { return trace.count("m_MQ_Qrecv[28]=") == 3; }));
  EXPECT_EQ(audio.messages.load(), 3);

  // uid 28 taken by someone else: refused before anything is sent.
  TtyCounter other;
  ASSERT_TRUE(d->Channel()->MSG_Hook(28, &other, true));
  takeLog();
  EXPECT_FALSE(d->AudioDumpStart(&audio));
  EXPECT_EQ(trace.count("Hook audio data failed!"), 1);
  EXPECT_EQ(countMsg(takeLog(), 551), 0);
  d->Channel()->MSG_Hook(28, &other, false);
}

// Stopping the dump is one exchange under one hold of the lock: one release, one status, one
// 1 ms sleep (the still clock moves only by sleeps).
TEST_F(Ops, AudioDumpStopSleepsOnce) {
  auto d = openDevice();
  Counter audio;
  answer(2, 551, 0);
  ASSERT_TRUE(d->AudioDumpStart(&audio));
  answer(2, 551, 0);
  const std::int64_t before = clock.nowMs();
  ASSERT_TRUE(d->AudioDumpStop(nullptr));
  EXPECT_EQ(clock.nowMs() - before, 1);
  EXPECT_EQ(d->GetLastError(), 0);
  auto other = openDevice();
  EXPECT_TRUE(other->BeforePassThough()) << "the lock is free again";
  other->AfterPassThough();
}

TEST_F(Ops, SerialConsoleHookFollowsTheSetup) {
  auto d = openDevice();
  TtyCounter tty;
  // No answer: the handler comes off again.
  EXPECT_EQ(runOut([&] { return d->TtySetup(true, &tty, 0); }, [&] { return received(520) == 1; }), 0);
  EXPECT_TRUE(d->Channel()->MSG_Hook(29, &tty, true));  // the place is free
  EXPECT_TRUE(d->Channel()->MSG_Hook(29, &tty, false));
  answer(2, 520, 0);
  EXPECT_EQ(d->TtySetup(true, &tty, 0), 1);
  EXPECT_FALSE(d->Channel()->MSG_Hook(29, &tty, true));  // installed
  answer(2, 520, 0);
  EXPECT_EQ(d->TtySetup(false, &tty, 0), 1);
  EXPECT_TRUE(d->Channel()->MSG_Hook(29, &tty, true));
  d->Channel()->MSG_Hook(29, &tty, false);
}

// A serial console handler freed before the interface: the interface takes it out of the channel
// as it goes, so the channel (shared here, and outliving it) never reaches the freed handler.
TEST_F(Ops, SerialConsoleHookLeavesWithTheInterface) {
  auto channel = std::make_shared<HidChannelRc8>(nullptr, kRc8ReportId, true);
  auto d = std::make_unique<Rc8IfLinux>(nullptr, kRc8ReportId, true, channel);
  ASSERT_TRUE(d->Open(device_ids::kVendorId, 0, "", 0xFF02, 1, false, 0));
  auto tty = std::make_unique<TtyCounter>();
  answer(2, 520, 0);
  ASSERT_EQ(d->TtySetup(true, tty.get(), 0), 1);
  tty.reset();
  d.reset();
  TtyCounter other;
  EXPECT_TRUE(channel->MSG_Hook(29, &other, true)) << "the place is free again";
  EXPECT_TRUE(channel->MSG_Hook(29, &other, false));
  channel.reset();  // lets go of every hook still installed
}

// Turning the console off takes out the handler that turning it on put in, whatever handler the
// caller names then: once that handler is freed, console data must not reach it.
TEST_F(Ops, SerialConsoleOffTakesOutWhatOnPutIn) {
  auto d = openDevice();
  TtyCounter other;
  for (OSMessageH* named : {static_cast<OSMessageH*>(nullptr), static_cast<OSMessageH*>(&other)}) {
    SCOPED_TRACE(named ? "off naming another handler" : "off naming none");
    auto first = std::make_unique<TtyCounter>();
    answer(2, 520, 0);
    ASSERT_EQ(d->TtySetup(true, first.get(), 0), 1);
    answer(2, 520, 0);
    EXPECT_EQ(d->TtySetup(false, named, 0), 1);
    first.reset();
    const int unhooked = trace.count("m_MQ_Qrecv[29]=");
    Json::Value f(Json::objectValue);
    f["uid"] = 29;
    f["data"] = "0a0b0c";
    command("rc8_send", f);
    // Nothing hooked on uid 29 any more: the data takes the queue's way.
    EXPECT_TRUE(testing_support::eventually([&] { return trace.count("m_MQ_Qrecv[29]=") == unhooked + 1; }));
  }
  EXPECT_EQ(other.messages.load(), 0);
}

// The pass-through handler an interface set leaves the shared channel with it (a handler another
// interface set later stays); event 63 then finds no handler instead of a freed one.
TEST_F(Ops, PassThroughHandlerLeavesWithTheInterface) {
  auto channel = std::make_shared<HidChannelRc8>(nullptr, kRc8ReportId, true);
  auto open = [&] { return std::make_unique<Rc8IfLinux>(nullptr, kRc8ReportId, true, channel); };
  // The channel is opened once and shared as it is: an open again would close it first, and an
  // event sent while the device side still held the former connection would be lost.
  auto opener = open();
  ASSERT_TRUE(opener->Open(device_ids::kVendorId, 0, "", 0xFF02, 1, false, 0));
  Json::Value event(Json::objectValue);
  event["uid"] = 7;
  event["data"] = "3f00" "0400" "01020304";  // event 63, 4 bytes of data

  auto d = open();
  auto handler = std::make_unique<TtyCounter>();
  ASSERT_TRUE(d->SetPTEventHandle(handler.get()));
  handler.reset();
  d.reset();
  command("rc8_send", event);
  EXPECT_TRUE(testing_support::eventually([&] { return trace.count("hook msg uid[7] Recv failed") == 1; }));

  auto first = open();
  auto second = open();
  TtyCounter early, late;
  ASSERT_TRUE(first->SetPTEventHandle(&early));
  ASSERT_TRUE(second->SetPTEventHandle(&late));
  first.reset();
  command("rc8_send", event);
  EXPECT_TRUE(testing_support::eventually([&] { return late.messages.load() == 1; }));
  EXPECT_EQ(early.messages.load(), 0);
  second.reset();
  opener.reset();
  channel.reset();
}

// Interfaces sharing a channel set its pass-through handler, in turn, and go: the handler stays
// while the interface that set it last is there, whoever else set the same handler before it and
// goes first. The channel, outliving them, then reaches no handler but one its own caller set.
TEST_F(Ops, PassThroughHandlerStaysWhileItsLastSetterIsThere) {
  auto channel = std::make_shared<HidChannelRc8>(nullptr, kRc8ReportId, true);
  // Opened once and shared, as in PassThroughHandlerLeavesWithTheInterface.
  Rc8IfLinux opener(nullptr, kRc8ReportId, true, channel);
  ASSERT_TRUE(opener.Open(device_ids::kVendorId, 0, "", 0xFF02, 1, false, 0));
  Json::Value event(Json::objectValue);
  event["uid"] = 7;
  event["data"] = "3f00" "0400" "01020304";  // event 63, 4 bytes of data
  constexpr const char* kNoHandler = "hook msg uid[7] Recv failed";

  struct Reached {
    int handler, other;
  };
  const struct {
    const char* name;
    // Steps, space apart: who (interfaces A and B, or C, the channel's own caller) then what:
    // h sets the handler, o sets another one, - goes.
    const char* steps;
    Reached afterSteps;  // what one event reaches after the steps
    Reached afterAll;    // and after every interface went
  } cases[] = {
      {"both set one handler, the first goes", "Ah Bh A-", {1, 0}, {0, 0}},
      {"the second set another", "Ah Bo A-", {0, 1}, {0, 0}},
      {"the first set it again after the second, the second goes", "Ah Bh Ah B-", {1, 0}, {0, 0}},
      {"the last to set it goes first", "Ah Bh B-", {0, 0}, {0, 0}},
      {"the channel's caller set another", "Ah Co A-", {0, 1}, {0, 1}},
      {"the channel's caller set the same one", "Ah Ch A-", {1, 0}, {1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TtyCounter handler, other;
    std::unique_ptr<Rc8IfLinux> a = std::make_unique<Rc8IfLinux>(nullptr, kRc8ReportId, true, channel);
    std::unique_ptr<Rc8IfLinux> b = std::make_unique<Rc8IfLinux>(nullptr, kRc8ReportId, true, channel);
    for (const char* step = c.steps; step[0] && step[1]; step += step[2] ? 3 : 2) {
      OSMessageH* set = step[1] == 'h' ? &handler : &other;
      if (step[0] == 'C') {
        channel->SetPassthrough(set);
        continue;
      }
      std::unique_ptr<Rc8IfLinux>& who = step[0] == 'A' ? a : b;
      if (step[1] == '-') {
        who.reset();
      } else {
        ASSERT_TRUE(who->SetPTEventHandle(set));
      }
    }
    // One event, waited for until it reached a handler or found none.
    auto deliver = [&](Reached expected) {
      const int before = handler.messages + other.messages + trace.count(kNoHandler);
      command("rc8_send", event);
      ASSERT_TRUE(testing_support::eventually(
          [&] { return handler.messages + other.messages + trace.count(kNoHandler) == before + 1; }));
      EXPECT_EQ(handler.messages.load(), expected.handler);
      EXPECT_EQ(other.messages.load(), expected.other);
      handler.messages = 0;
      other.messages = 0;
    };
    deliver(c.afterSteps);
    a.reset();
    b.reset();
    deliver(c.afterAll);
    channel->SetPassthrough(nullptr);
  }
}

// On a channel with queues no update event reaches the wait: the channel's own hook takes every
// uid 7 message. So every wait fails at once, whatever its time-out, rather than hold the exchange
// lock, which other processes share, for its whole time (or until the close).
TEST_F(Ops, UpdateEventWaitFailsAtOnceOnAChannelWithQueues) {
  auto d = openDevice();
  for (const int timeoutMs : {0, 100, 3000, -1}) {
    SCOPED_TRACE(timeoutMs);
    d->Channel()->SetStatus(kStatusOk);
    const std::size_t waits = clock.timedWaits().size();
    Record<1548> event{};
    auto waiting = std::async(std::launch::async, [&] { return d->BulkRecvUpdateEvent(event, timeoutMs); });
    if (waiting.wait_for(usbcom_testing::kHangBound) != std::future_status::ready) {
      d->Close();
      waiting.get();
      FAIL() << "the wait still waited";
    }
    EXPECT_FALSE(waiting.get());
    EXPECT_EQ(d->GetLastError(), 2);
    EXPECT_EQ(clock.timedWaits().size(), waits);  // neither for the lock nor for the event
  }
}

TEST_F(Ops, TunnelsAndBulkDataTravelRaw) {
  auto d = openDevice();
  takeLog();
  // Raw data: no header of the library's own (the simulator reads the first 16 bytes as one).
  const std::string raw = "0123456789abcdef01";
  const ConstBytes data(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
  EXPECT_EQ(d->TtySend(data, 0, 0), 18);
  EXPECT_EQ(d->NetSend(data, 0), 18);
  EXPECT_EQ(d->BulkWrite(data), 18);
  Json::Value log(Json::arrayValue);
  ASSERT_TRUE(testing_support::eventually([&] {
    for (const Json::Value& e : takeLog()) log.append(e);
    return log.size() >= 3;
  }));
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["uid"].asInt(), 29);
  EXPECT_EQ(log[0]["bytes"].asString(), hexOfBytes(raw));
  EXPECT_EQ(log[1]["uid"].asInt(), 30);
  EXPECT_EQ(log[2]["uid"].asInt(), 3);
  EXPECT_EQ(log[2]["msg"].asInt(), 777);
  EXPECT_EQ(log[2]["size"].asInt(), 18);

  // What the device sends back on the tunnel uids waits in their queues.
  EXPECT_EQ(d->TtySend(data, 0, 0), 18);
  Json::Value f(Json::objectValue);
  f["uid"] = 29;
  f["data"] = "0a0b0c";
  command("rc8_send", f);
  std::uint8_t buffer[16] = {};
  EXPECT_EQ(d->TtyRecv(buffer, 2000), 3);
  EXPECT_EQ(buffer[2], 0x0c);
  // Nothing more: the reply time-out, not a wait without end.
  EXPECT_EQ(runOut([&] { return d->TtyRecv(buffer, 0); }), 0);
  EXPECT_EQ(clock.timedWaits().back(), 1000);
}

TEST_F(Ops, PassthroughSessionHoldsTheLock) {
  auto d = openDevice();
  auto other = openDevice();
  ASSERT_TRUE(d->BeforePassThough());
  // Another thread's session: six attempts against the held lock.
  bool taken = true;
  std::thread([&] { taken = other->BeforePassThough(); }).join();
  EXPECT_FALSE(taken);
  answer(2, 703, 0);
  const std::uint8_t data[3] = {1, 2, 3};
  EXPECT_TRUE(d->PassThough(data, 0));
  EXPECT_TRUE(d->AfterPassThough());
  std::thread([&] {
    taken = other->BeforePassThough();
    if (taken) other->AfterPassThough();
  }).join();
  EXPECT_TRUE(taken);
}

}  // namespace
