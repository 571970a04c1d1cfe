// The library facade and the device adapter: the fixed results without a device, the adapter's
// road (open, base information, host configuration, close) against the simulated device at both
// report lengths with the requests as the device receives them, the parsing of both records, the
// open retries on the fake clock, and the trace sink's bound.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/device_ids.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "usbcom/hid_zrb_impl.h"
#include "usbcom/sim_fixture.h"

namespace {

using namespace NS_USBCOM;
using usbcom_testing::hexOfBytes;
using usbcom_testing::Rc8Sim;

constexpr std::uint16_t kUsagePage = 0xFF02;

// Two bytes as hex text, low byte first: 699 = 0x02BB gives "bb02". The braces make a string of
// exactly two characters, so a zero byte is kept. Values must fit in 16 bits.
std::string le16(unsigned v) { return hexOfBytes(std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}); }

// ---- facade ----

TEST(Rc8IfProxy, WithoutInterfaceEveryOperationGivesItsFixedResult) {
  Rc8IfProxy proxy(nullptr, true);
  // Preset, as `value` is further down, so that the test sees whether a call without an interface
  // writes to its output.
  std::string out = "kept";
  EXPECT_EQ(proxy.FilePull(13, "host.conf", out, nullptr), 10086);
  EXPECT_EQ(out, "kept");
  Record<258> record{};
  EXPECT_FALSE(proxy.GetDevGenericValue(32, record));
  EXPECT_EQ(proxy.BulkCrcCheck(1), -1);
  // There is no common failure value: the bulk transfers give 0 where the CRC check gives -1, so a
  // caller has to know each operation's own.
  EXPECT_EQ(proxy.BulkWrite({}), 0);
  EXPECT_EQ(proxy.BulkRead({}), 0);
  EXPECT_FALSE(proxy.Close());
  EXPECT_FALSE(proxy.IsSupportAEC());
  std::uint32_t value = 7;
  EXPECT_FALSE(proxy.GetBtStatus(0, value));
  EXPECT_EQ(value, 7u);
}

// Drives the adapter against the simulated device. The setters send commands that decide what the
// simulator will answer, and requests() reads back what it received, so a test can check both ends
// of a call.
class Adapter : public Rc8Sim {
 protected:
  // The rc8 interface as the device ships it (usage 0).
  void plugShipped(int reportLength = 1024) { plug(reportLength, 0); }
  // Replaces the record behind generic value 32, the one GetZrbBaseInfo asks for. It travels as
  // hex, so NULs and high bytes survive the JSON.
  void setGeneric(const std::string& record) {
    Json::Value f(Json::objectValue);
    f["key"] = 32;
    f["record"] = hexOfBytes(record);
    command("rc8_generic", f);
  }
  // Type 13 and this name are the pair that GetHostConfInfo pulls, so the text is what its next
  // call receives.
  void setHostConf(const std::string& text) {
    Json::Value f(Json::objectValue);
    f["type"] = 13;
    f["name"] = "host.conf";
    f["data"] = hexOfBytes(text);
    command("rc8_file", f);
  }
  std::unique_ptr<HidZrbImpl> openAdapter() {
    auto adapter = std::make_unique<HidZrbImpl>(device_ids::kVendorId, 0, "", kUsagePage);
    // EXPECT, because ASSERT cannot be used in a function that returns a value: after a failed
    // open the test goes on with an adapter that is not open.
    EXPECT_TRUE(adapter->Open());
    return adapter;
  }
  // Requests with a msg (the capability exchange has none).
  Json::Value requests() {
    Json::Value out(Json::arrayValue);
    for (const Json::Value& entry : takeLog()) {
      if (entry.isMember("msg")) out.append(entry);
    }
    return out;
  }

  // `home` comes from the base class and so exists before this member is built. Tests finish their
  // work on the adapter and call stop() before they look at the lines.
  testing_support::LogCapture log{home.path("log")};
};

TEST_F(Adapter, OtherChannelTypesAreRefusedAndKeepTheOpenInterface) {
  plugShipped();
  Rc8IfProxy proxy(nullptr, true);
  ASSERT_TRUE(proxy.OpenHID(kChannelLinux, device_ids::kVendorId, 0, "", kUsagePage, 0, false));
  EXPECT_FALSE(proxy.OpenHID(1, device_ids::kVendorId, 0, "", kUsagePage, 0, false));
  EXPECT_EQ(trace.count("interface open failed,not found suit channel type here"), 1);
  Record<258> record{};
  // Without an interface this read gives false, as in the facade test above, so success shows that
  // the refused call left the first interface in place.
  EXPECT_TRUE(proxy.GetDevGenericValue(32, record));
  EXPECT_TRUE(proxy.Close());
}

TEST_F(Adapter, FailedOpenKeepsTheObjectForClose) {
  plugShipped();
  Rc8IfProxy proxy(nullptr, true);
  EXPECT_FALSE(proxy.OpenHID(kChannelLinux, device_ids::kVendorId, 0, "", kUsagePage, 5, false));  // no usage 5
  EXPECT_EQ(trace.count("linux interface open failed"), 1);
  Rc8IfLinux unopened(nullptr, kRc8ReportId, true, nullptr);
  // The expected result comes from a channel that was never opened, not from a literal: closing
  // after a failed open must answer just as that channel does.
  EXPECT_EQ(proxy.Close(), unopened.Close());
}

// The parameter is the report length. The expected bytes do not mention it, because the device
// must receive the same messages at either length.
class AdapterRoad : public Adapter, public ::testing::WithParamInterface<int> {};

TEST_P(AdapterRoad, OpenBaseInformationHostConfigurationClose) {
  plugShipped(GetParam());
  auto adapter = openAdapter();
  ZrbBaseInfo base;
  ASSERT_TRUE(adapter->GetZrbBaseInfo(base));
  EXPECT_EQ(base.strDevName, "Zorbelle");
  EXPECT_EQ(base.strMac, "02:5A:00:00:00:01");
  EXPECT_EQ(base.strHwver, "270.32.0.1");
  EXPECT_EQ(base.strFwver, "1.0.0");
  HostConfInfo conf;
  ASSERT_TRUE(adapter->GetHostConfInfo(conf));
  EXPECT_TRUE(conf.bSupportPCUCP);       // shipped: pcucp = 1
  EXPECT_FALSE(conf.bSupportZrbPCByod);  // pcbyod = 0
  EXPECT_TRUE(adapter->Close());

  const Json::Value log = requests();
  // One request for the generic value and three for the file pull: prepare, read, finish. Opening
  // and closing add none that carries a msg.
  ASSERT_EQ(log.size(), 4u);
  // Each message below starts with a 16-byte little-endian header: msg, session, length and param
  // with two bytes each, then value and extra with four each. The prepare request adds its
  // 144-byte name field, which makes 160 bytes or 320 hex digits.
  for (const Json::Value& entry : log) EXPECT_EQ(entry["uid"].asInt(), 2);
  // Generic value 32: msg 699 = 0x02BB, the session the library drew, length 0, param 0,
  // value 32 = 0x20, extra 0xFFFFFFFF; no payload.
  EXPECT_EQ(log[0]["bytes"].asString(), "bb02" + le16(log[0]["session"].asUInt()) +
                                            "0000"
                                            "0000"
                                            "20000000"
                                            "ffffffff");
  // Pull prepare: msg 640 = 0x0280, length 144 = 0x0090, value = file type 13, extra 0, then the
  // 144-byte name field "host.conf" (68 6f 73 74 2e 63 6f 6e 66) zero-padded.
  EXPECT_EQ(log[1]["bytes"].asString(), "8002" + le16(log[1]["session"].asUInt()) +
                                            "9000"
                                            "0000"
                                            "0d000000"
                                            "00000000" +
                                            "686f73742e636f6e66" + std::string(2 * (144 - 9), '0'));
  // Pull read of the simulator's first handle (1) in 4 KiB blocks (kind 0): msg 641 = 0x0281.
  EXPECT_EQ(log[2]["bytes"].asString(), "8102" + le16(log[2]["session"].asUInt()) +
                                            "0000"
                                            "0000"
                                            "01000000"
                                            "00000000");
  // Pull finish, not broken off: msg 642 = 0x0282, value the handle, extra 0.
  EXPECT_EQ(log[3]["bytes"].asString(), "8202" + le16(log[3]["session"].asUInt()) +
                                            "0000"
                                            "0000"
                                            "01000000"
                                            "00000000");
}

// At 64 the 160-byte prepare request is longer than one report, so that run covers a message
// spread over several; at 1024 it fits into one.
INSTANTIATE_TEST_SUITE_P(ReportLengths, AdapterRoad, ::testing::Values(1024, 64));

TEST_F(Adapter, DeviceEventsAreDeclinedAndTheChannelGoesOn) {
  plugShipped();
  auto adapter = openAdapter();
  Json::Value f(Json::objectValue);
  f["id"] = 5;
  f["data"] = "aabb";
  command("rc8_event", f);
  // The channel traces after the sink's call: the adapter has had the event.
  ASSERT_TRUE(testing_support::eventually([&] { return trace.count("event ID:5 out") == 1; }));
  // The same event as raw bytes: id 5 and length 2, each 16 bits with the low byte first, then the
  // two data bytes.
  const std::uint8_t event[6] = {5, 0, 2, 0, 0xAA, 0xBB};
  EXPECT_FALSE(adapter->OnDeviceEvent(event, 6));
  ZrbBaseInfo base;
  // A declined event must not disturb the channel, so an ordinary request has to work after it.
  EXPECT_TRUE(adapter->GetZrbBaseInfo(base));
  EXPECT_TRUE(adapter->Close());
}

// ---- base information ----

std::string baseRecord(const std::string& name, const std::string& mac, const std::string& hw, const std::string& fw) {
  // Four text fields of 20 bytes each, at offsets 10, 30, 50 and 70. A shorter text is padded with
  // NULs, one of exactly 20 has no terminator, and a longer one would run into the next field. The
  // flag bytes before offset 10 stay 0.
  std::string record(258, '\0');
  record.replace(10, name.size(), name);
  record.replace(30, mac.size(), mac);
  record.replace(50, hw.size(), hw);
  record.replace(70, fw.size(), fw);
  return record;
}

TEST_F(Adapter, BaseInformationFlagsAndUnterminatedTexts) {
  plugShipped();
  // Fills each field to its last byte. A parser that looked for a NUL instead of stopping after 20
  // characters would run from the name on into the MAC.
  const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
  std::string record = baseRecord(twenty, twenty, twenty, twenty);
  record[2] = '\xFE';  // vnet is bit 0 only: off
  record[6] = '\x05';  // audio (bit 0) and BYOD (bit 2); positioner (bit 1) off
  record[9] = '\x80';  // a high bit of the same word, not read
  // The firmware version ends at byte 89, so reading past its field would bring a Z into strFwver.
  for (int i = 90; i < 258; ++i) record[static_cast<std::size_t>(i)] = 'Z';  // not read
  setGeneric(record);
  auto adapter = openAdapter();
  ZrbBaseInfo base;
  ASSERT_TRUE(adapter->GetZrbBaseInfo(base));
  EXPECT_EQ(base.strDevName, twenty);
  EXPECT_EQ(base.strMac, twenty);
  EXPECT_EQ(base.strHwver, twenty);
  EXPECT_EQ(base.strFwver, twenty);
  EXPECT_FALSE(base.bSupportVnet);
  EXPECT_TRUE(base.bSupportHardAudio);
  EXPECT_FALSE(base.bPositionerType);
  EXPECT_TRUE(base.bSupportHardByod);

  // Turns each of the four flags round: 0x01 sets vnet, and 0x02 sets the positioner while
  // clearing audio and BYOD. The adapter stays open, so the second call must read the device again
  // instead of reusing its first result.
  record[2] = '\x01';
  record[6] = '\x02';
  setGeneric(record);
  ASSERT_TRUE(adapter->GetZrbBaseInfo(base));
  EXPECT_TRUE(base.bSupportVnet);
  EXPECT_FALSE(base.bSupportHardAudio);
  EXPECT_TRUE(base.bPositionerType);
  EXPECT_FALSE(base.bSupportHardByod);
  adapter->Close();
}

TEST_F(Adapter, EmptyHardwareVersionFailsWithBothLines) {
  plugShipped();
  // Only the hardware version is empty; the other three texts are filled, so the failure can come
  // from that field alone.
  setGeneric(baseRecord("Zorbelle", "mac", "", "1.0"));
  auto adapter = openAdapter();
  ZrbBaseInfo base;
  EXPECT_FALSE(adapter->GetZrbBaseInfo(base));
  adapter->Close();
  log.stop();
  // The values are logged even though the call fails, which shows in the log which field was
  // empty.
  EXPECT_TRUE(
      log.contains("I/USBCOM") &&
      log.contains(
          "GetZrbBaseInfo strDevName:Zorbelle strFwver:1.0 strHwver: strMac:mac bPositionerType:0 bSupportHardAudio:0 "
          "bSupportHardByod:0 bSupportVnet:0 "));
  EXPECT_TRUE(log.contains("GetZrbBaseInfo Necessary information invaild, flag fail..."));
}

TEST_F(Adapter, UnreadableBaseInformationIsRetriedOnceAndLeavesTheRecord) {
  plugShipped();
  Json::Value f(Json::objectValue);
  f["uid"] = 2;
  f["msg"] = 699;
  f["value"] = -1;
  // Two bad answers use up the first read and its single retry, so the whole call fails.
  f["times"] = 2;
  command("rc8_answer", f);
  auto adapter = openAdapter();
  ZrbBaseInfo base;
  // A value the device would never send here, so any write to the record by the failed call would
  // show.
  base.strDevName = "before";
  EXPECT_FALSE(adapter->GetZrbBaseInfo(base));
  EXPECT_EQ(base.strDevName, "before");
  // Two requests are the first try and one retry; a third would mean that the adapter keeps
  // asking.
  EXPECT_EQ(countMsg(requests(), 699), 2);
  // One bad answer only: the retry reads the record.
  f["times"] = 1;
  command("rc8_answer", f);
  EXPECT_TRUE(adapter->GetZrbBaseInfo(base));
  EXPECT_EQ(base.strDevName, "Zorbelle");
  adapter->Close();
  log.stop();
  EXPECT_TRUE(log.contains("GetZrbBaseInfo fail, retry open agin."));
}

// ---- host configuration ----

TEST_F(Adapter, HostConfigurationTable) {
  // One file text and the two switches it must produce.
  struct Case {
    const char* what;
    std::string text;
    bool pcucp;
    bool pcbyod;
  };
  // Only a value that reads as decimal 1 turns a switch on: "1abc", "1 1" and a 1 before a CR
  // count, while "yes", 2 and 0x1 do not. 4294967297 is 2^32 + 1 and would become 1 if cut to 32
  // bits, so it must stay off. The NUL row gives its length because a plain literal would end at
  // the NUL: 20 bytes for the first line, 1 for the NUL and 21 for the second line make 42.
  const Case cases[] = {
      {"last line without LF", "tmp.zrb.dev.pcucp=0\ntmp.zrb.dev.pcbyod=1", false, true},
      {"CRLF lines", "tmp.zrb.dev.pcucp=1\r\ntmp.zrb.dev.pcbyod=1\r\n", true, true},
      {"blanks around key, equals and value", "   tmp.zrb.dev.pcucp   =   1   \n", true, false},
      {"TAB between equals and value", "tmp.zrb.dev.pcucp =\t1\n", true, false},
      {"TAB inside the key", "tmp.zrb.\tdev.pcbyod=1\n", false, true},
      {"yes", "tmp.zrb.dev.pcucp=yes\ntmp.zrb.dev.pcbyod=yes\n", false, false},
      {"2", "tmp.zrb.dev.pcucp=2\ntmp.zrb.dev.pcbyod=2\n", false, false},
      {"missing keys", "other=1\n", false, false},
      {"hexadecimal is not read", "tmp.zrb.dev.pcucp=0x1\n", false, false},
      {"beyond int", "tmp.zrb.dev.pcucp=4294967297\n", false, false},
      {"digits then text", "tmp.zrb.dev.pcucp=1abc\n", true, false},
      {"repeated key keeps the last",
       "tmp.zrb.dev.pcucp=1\ntmp.zrb.dev.pcucp=0\ntmp.zrb.dev.pcbyod=0\ntmp.zrb.dev.pcbyod=1\n", false, true},
      {"a section line", "[tmp]\ntmp.zrb.dev.pcucp=1\n", true, false},
      {"a NUL in the middle", std::string("tmp.zrb.dev.pcucp=1\n\0tmp.zrb.dev.pcbyod=1\n", 42), true, false},
      {"empty file", "", false, false},
      {"value with blanks inside", "tmp.zrb.dev.pcucp=1 1\n", true, false},
      {"only LF", "\n", false, false},
  };
  plugShipped();
  auto adapter = openAdapter();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All rows share one open adapter, so each call must fetch the file anew rather than keep an
    // earlier one.
    setHostConf(c.text);
    HostConfInfo conf;
    ASSERT_TRUE(adapter->GetHostConfInfo(conf));
    EXPECT_EQ(conf.bSupportPCUCP, c.pcucp);
    EXPECT_EQ(conf.bSupportZrbPCByod, c.pcbyod);
    // The same text goes straight to the parser. If only the checks above fail, the fault lies in
    // the transfer, for instance of the empty file or the NUL, and not in the parsing.
    const HostConfInfo direct = parseHostConf(c.text);
    EXPECT_EQ(direct.bSupportPCUCP, c.pcucp);
    EXPECT_EQ(direct.bSupportZrbPCByod, c.pcbyod);
  }
  adapter->Close();
}

TEST_F(Adapter, HostConfigurationLogsOnlyItsTwoKeys) {
  plugShipped();
  // The first line stands for a setting that must stay out of the log; the second is a key the
  // adapter does read.
  setHostConf("secret.token=hunter2\ntmp.zrb.dev.pcucp=1\n");
  auto adapter = openAdapter();
  HostConfInfo conf;
  ASSERT_TRUE(adapter->GetHostConfInfo(conf));
  adapter->Close();
  log.stop();
  // Also guards the next check, which would pass for nothing if no configuration line were logged
  // at all.
  EXPECT_TRUE(log.contains("tmp.zrb.dev.pcucp=1"));
  EXPECT_FALSE(log.contains("hunter2"));
}

TEST_F(Adapter, MissingHostConfigurationFailsAndLeavesTheRecord) {
  plugShipped();
  Json::Value f(Json::objectValue);
  f["uid"] = 2;
  // Message 640 is the prepare step of the pull, so the failure comes before any file data is
  // read.
  f["msg"] = 640;
  f["value"] = -2;  // the device has no such file
  command("rc8_answer", f);
  auto adapter = openAdapter();
  HostConfInfo conf;
  // Set to true beforehand, so a failed call that reset the record would be noticed.
  conf.bSupportPCUCP = true;
  EXPECT_FALSE(adapter->GetHostConfInfo(conf));
  EXPECT_TRUE(conf.bSupportPCUCP);
  adapter->Close();
}

TEST(KeyValueLines, TrimsBlanksOnlyAndKeepsCr) {
  std::map<std::string, std::string> out;
  // The CR is the last character of the first line, so the blank before it is not at the end and
  // stays: "b \r". A line without an equals sign or with nothing in it adds no entry, an empty key
  // is kept as "", and "c=d=e" splits at its first equals sign. That leaves three entries.
  parseKeyValueLines(" a = b \r\nno equals\n=empty key\nc=d=e\n\n", out);
  EXPECT_EQ(out.size(), 3u);
  EXPECT_EQ(out["a"], "b \r");
  EXPECT_EQ(out[""], "empty key");
  EXPECT_EQ(out["c"], "d=e");
  EXPECT_EQ(trimBlanks("   "), "");
  // A TAB is not a blank here, so the TABs at both ends also keep the blanks inside them.
  EXPECT_EQ(trimBlanks("\t x \t"), "\t x \t");
}

// ---- open ----

TEST_F(Adapter, ThreeOpenFailuresOnTheFakeClock) {
  plug(1024, 1);  // an interface, but not with the usage the adapter opens
  // The pauses between tries pass on the fake clock, so their length can be checked exactly and
  // without waiting for real.
  const std::int64_t start = clock.nowMs();
  // Built directly, since openAdapter() expects the open to succeed.
  HidZrbImpl adapter(device_ids::kVendorId, 0, "", kUsagePage);
  EXPECT_FALSE(adapter.Open());
  EXPECT_EQ(clock.nowMs() - start, 1500);  // three 500 ms pauses, the last one too
  log.stop();
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(log.contains("usbcom open fail,wait to retry open agin. iCount:" + std::to_string(i))) << i;
  }
  // Together with the loop above this pins the number of tries at exactly three.
  EXPECT_FALSE(log.contains("iCount:4"));
  EXPECT_FALSE(adapter.Close());  // never opened: the channel's own answer
}

TEST_F(Adapter, OpenFailureSaysWhy) {
  // Nothing is plugged in here, unlike in the test above, so the reason logged must be that the
  // interface is absent.
  HidZrbImpl adapter(device_ids::kVendorId, 0, "", kUsagePage);
  EXPECT_FALSE(adapter.Open());
  log.stop();
  EXPECT_TRUE(log.contains("usbcom open: no HID control interface of the device is present"));
}

TEST(OpenFailureHint, NamesTheFixForEachCause) {
  // An empty path means that no interface was found, so there is no system error to report and the
  // second argument is 0.
  EXPECT_EQ(hidOpenFailureHint("", 0), "no HID control interface of the device is present");
  // The error is handed over as a negative errno. Both permission errors must lead to the same
  // advice, naming the device node, the rules file and the directory it belongs in.
  for (int error : {EACCES, EPERM}) {
    const std::string hint = hidOpenFailureHint("/dev/hidraw3", -error);
    EXPECT_NE(hint.find("no permission to open /dev/hidraw3"), std::string::npos) << hint;
    EXPECT_NE(hint.find("70-zorbelle.rules"), std::string::npos) << hint;
    EXPECT_NE(hint.find("/etc/udev/rules.d/"), std::string::npos) << hint;
  }
  // Any other error gets no advice about rules, just the path and the system's own text.
  EXPECT_EQ(hidOpenFailureHint("/dev/hidraw3", -ENOENT),
            std::string("/dev/hidraw3 cannot be opened: ") + std::strerror(ENOENT));
}

// ---- trace sink ----

TEST(TraceSink, ReadsAtMost1023Characters) {
  testing_support::ScopedHome home;
  testing_support::LogCapture log(home.path("log"));
  // The trace hands over 1023 characters and the length the whole line had.
  auto text = std::make_unique<char[]>(1024);
  // 1023 characters and the NUL fill the buffer exactly, so trusting the length 1500 passed below
  // would read past its end.
  std::memset(text.get(), 'x', 1023);
  text[1023] = '\0';
  usbcomTraceSink(6, text.get(), 1500);
  usbcomTraceSink(4, "short", 5);
  usbcomTraceSink(4, "ends early", 900);  // the length overstates: the text's end holds
  log.stop();
  // The notice gives both numbers: the 1500 the line had and the 1023 that were printed.
  EXPECT_TRUE(log.contains("usbcom print log error, the msg length is too long, len: 1500 , print len 1023"));
  int cut = 0, shortLines = 0, early = 0;
  for (const std::string& line : log.lines()) {
    if (line.find("I/USBCOM") == std::string::npos) continue;
    // The message starts after the "]: " that ends the line's prefix; the 3 skips those
    // characters. Whole messages are compared, so one that was cut short or ran too far matches
    // none of the three.
    const std::string message = line.substr(line.find("]: ") + 3);
    cut += message == std::string(1023, 'x') ? 1 : 0;
    shortLines += message == "short" ? 1 : 0;
    early += message == "ends early" ? 1 : 0;
  }
  // Exactly one each: a text logged twice or split over several lines would fail. Levels 6 and 4
  // are both found among the I/USBCOM lines.
  EXPECT_EQ(cut, 1);
  EXPECT_EQ(shortLines, 1);
  EXPECT_EQ(early, 1);
}

}  // namespace
