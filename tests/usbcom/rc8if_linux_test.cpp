// The device kind for Linux devices beyond the message protocol: its pure operations against the
// simulated device, the uid 6 debug message set and the user-environment forwarders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/link_timing.h"
#include "usbcom/sim_fixture.h"

namespace {

using namespace NS_USBCOM;
using usbcom_testing::Rc8Sim;

// Each test opens the simulated device, queues the reply it wants with answer(), calls one
// operation and then checks the out-arguments, the last error or the request log.
class LinuxOps : public Rc8Sim {
 protected:
  void SetUp() override { plug(); }
  void answer(int uid, int msg, std::int64_t value, std::uint32_t extra, const std::string& payloadHex) {
    Json::Value f(Json::objectValue);
    f["uid"] = uid;
    f["msg"] = msg;
    f["value"] = static_cast<Json::Int64>(value);
    f["extra"] = extra;
    f["payload"] = payloadHex;
    // One answer serves one request, so a call made after the queued answers are used up gets no
    // reply.
    f["times"] = 1;
    command("rc8_answer", f);
  }
  // Two hex digits make one byte, so zeros(29) is 58 characters; with the three bytes of a text
  // that fills 32 bytes.
  static std::string zeros(int bytes) { return std::string(static_cast<std::size_t>(bytes) * 2, '0'); }
};

TEST_F(LinuxOps, VersionOfTwoTextsLandsAtOffsetsZeroAndSixtyFour) {
  auto device = openDevice();
  // "1.0" and "2.0", each NUL-padded to 32 bytes.
  answer(1, 256, 0, 0, "312e30" + zeros(29) + "322e30" + zeros(29));
  Record<1344> version;
  // A non-zero fill makes it visible that the operation clears the whole record and not just the
  // bytes it copies. The second text sits at offset 32 in the reply but at 64 in the record.
  version.fill(0xEE);
  ASSERT_TRUE(device->GetVersion(version));
  EXPECT_STREQ(reinterpret_cast<const char*>(version.data()), "1.0");
  EXPECT_STREQ(reinterpret_cast<const char*>(version.data() + 64), "2.0");
  EXPECT_EQ(version[1343], 0);  // zeroed first
  EXPECT_EQ(device->GetLastError(), 0);

  answer(1, 256, 0, 0, "6162636465");  // another length: copied whole
  ASSERT_TRUE(device->GetVersion(version));
  // The sixth byte compared is the zero after the five copied ones, so the text stays terminated.
  EXPECT_EQ(std::memcmp(version.data(), "abcde\0", 6), 0);

  // No reply: the version's own time-out runs out.
  EXPECT_FALSE(runOut([&] { return device->GetVersion(version); }, [&] { return received(256) == 3; }));
  EXPECT_EQ(clock.timedWaits().back(), 5000);
  EXPECT_EQ(device->GetLastError(), 2);
}

TEST_F(LinuxOps, ResetNeedsNoReply) {
  auto device = openDevice();
  takeLog();
  EXPECT_TRUE(device->Reset(3));
  // Nothing comes back to wait for: the request reaches the device on its own time.
  Json::Value log(Json::arrayValue);
  ASSERT_TRUE(testing_support::eventually([&] {
    // takeLog() hands over what has arrived and leaves the log empty, so each poll appends its
    // share to the local array.
    for (const Json::Value& e : takeLog()) log.append(e);
    return !log.empty();
  }));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["uid"].asInt(), 2);
  EXPECT_EQ(log[0]["msg"].asInt(), 523);
  EXPECT_EQ(log[0]["value"].asInt(), 3);
}

TEST_F(LinuxOps, FeatureAndSettingsBitSets) {
  auto device = openDevice();
  // Ids 0, 9 and 511: byte 0 bit 0, byte 1 bit 1, byte 63 bit 7.
  answer(2, 542, 0, 0, "0102" + zeros(61) + "80");
  // An id is byte times 8 plus bit, so byte 63 bit 7 gives 63 * 8 + 7 = 511. The starting 42 must
  // be gone afterwards, which shows the list is replaced and not extended.
  FeatureList features{42};
  ASSERT_TRUE(device->GetFeatures(features));
  EXPECT_EQ(features, (FeatureList{0, 9, 511}));

  // The length is right here, so the negative value alone makes the call fail.
  answer(2, 542, -1, 0, zeros(64));  // refused: the list stays
  EXPECT_FALSE(device->GetFeatures(features));
  EXPECT_EQ(features, (FeatureList{0, 9, 511}));

  // Ids 0 and 7 (byte 0 = 0x81) and 255 (byte 31 bit 7); extra 77.
  answer(2, 552, 0, 77, "81" + zeros(30) + "80");
  FeatureList settings;
  std::uint32_t extra = 0;
  ASSERT_TRUE(device->GetSettings(settings, extra));
  EXPECT_EQ(settings, (FeatureList{0, 7, 255}));
  EXPECT_EQ(extra, 77u);

  // Settings take 32 bytes; with 31 the call fails without passing on the new extra of 78.
  answer(2, 552, 0, 78, zeros(31));  // one byte short
  EXPECT_FALSE(device->GetSettings(settings, extra));
  EXPECT_EQ(extra, 77u);
  EXPECT_EQ(device->GetLastError(), 2);
}

TEST_F(LinuxOps, IdleStatusNeedsStatusZero) {
  auto device = openDevice();
  answer(2, 570, 0, 5, "");
  std::uint32_t status = 0;
  ASSERT_TRUE(device->GetIdleStatus(4, status));
  EXPECT_EQ(status, 5u);
  Json::Value log = takeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["value"].asInt(), 4);

  // The value field decides success and extra carries the status; with value 1 the 6 in extra is
  // not stored and status keeps 5.
  answer(2, 570, 1, 6, "");
  EXPECT_FALSE(device->GetIdleStatus(4, status));
  EXPECT_EQ(status, 5u);
}

TEST_F(LinuxOps, DebugMessageSetFollowsTheCapabilityRecord) {
  auto device = openDevice();
  EXPECT_EQ(device->DebugRoute(675).uid, 2);
  EXPECT_EQ(device->DebugRoute(675).msg, 675);
  Json::Value f(Json::objectValue);
  f["record"] = "40000000000000000000000000000000";  // byte 0 bit 6
  command("rc8_capability", f);
  ASSERT_TRUE(device->Capacity());
  struct Case {
    std::uint16_t normal;
    int uid;
    std::uint16_t msg;
  };
  // 699 is the case without a debug counterpart: it stays on uid 2 with its own number even when
  // the capability bit is set.
  for (const Case& c : {Case{675, 6, 1554}, Case{534, 6, 1546}, Case{512, 6, 1547}, Case{517, 6, 1552},
                        Case{520, 6, 1536}, Case{544, 6, 1539}, Case{547, 6, 1542}, Case{550, 6, 1545},
                        Case{699, 2, 699}}) {
    const Rc8IfLinux::Route route = device->DebugRoute(c.normal);
    EXPECT_EQ(route.uid, c.uid) << c.normal;
    EXPECT_EQ(route.msg, c.msg) << c.normal;
  }
}

// Records what the forwarders pass on to the environment slots.
class EnvRecorder : public Rc8IfLinux {
 public:
  EnvRecorder() : Rc8IfLinux(nullptr, kRc8ReportId, true, nullptr) {}
  bool EnvGet(const std::string& name, std::string& value, int type, int timeoutMs) override {
    calls += "get " + name + " " + std::to_string(type) + " " + std::to_string(timeoutMs) + ";";
    value = "v";
    return true;
  }
  bool EnvSet(const std::string& name, const std::string& value, int type) override {
    calls += "set " + name + "=" + value + " " + std::to_string(type) + ";";
    return false;
  }
  bool EnvGetLarge(const std::string& name, std::string& value, int type, int delayMs) override {
    calls += "getLarge " + name + " " + std::to_string(type) + " " + std::to_string(delayMs) + ";";
    value = "large";
    return true;
  }
  bool EnvSetLarge(const std::string& name, const std::string& value, int type) override {
    calls += "setLarge " + name + "=" + value + " " + std::to_string(type) + ";";
    return true;
  }
  std::string calls;
};

TEST(Rc8IfLinuxUserEnv, ForwardersUseTheUserEnvironmentThroughTheObjectsOwnSlots) {
  EnvRecorder device;
  // Calls go through the base reference, so the forwarders must reach the overrides by virtual
  // dispatch for anything to be recorded.
  Rc8If& io = device;
  std::string value;
  EXPECT_TRUE(io.UserEnvGet("a", value));
  EXPECT_EQ(value, "v");
  EXPECT_FALSE(io.UserEnvSet("b", "1"));  // the EnvSet result comes back
  EXPECT_TRUE(io.UserEnvGetLarge("c", value));
  EXPECT_EQ(value, "large");
  EXPECT_TRUE(io.UserEnvSetLarge("d", "2"));
  // All four pass type 1; the plain get adds a time-out of -1 and the large get a delay of 0.
  EXPECT_EQ(device.calls, "get a 1 -1;set b=1 1;getLarge c 1 0;setLarge d=2 1;");
}

}  // namespace
