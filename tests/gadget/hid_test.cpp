// The device link library's HID access: which interfaces it accepts, timed reads and writes, and
// unplugging, on interfaces the test serves through the simulated backend.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "fake_interface.h"
#include "gadget/hid.h"
#include "log_capture.h"
#include "platform/device_ids.h"
#include "platform/hid.h"
#include "support/fake_clock.h"
#include "support/scoped_home.h"

namespace {

using gadget_testing::Bytes;
using gadget_testing::descriptorText;
using gadget_testing::FakeInterface;
using gadget_testing::FakeSysfs;
using gadget_testing::linkReportDescriptor;
using gadget_testing::LogCapture;
using gadget_testing::ScopedEnv;
using namespace std::chrono_literals;

constexpr uint16_t kVendor = ZRB_USB_VENDOR_ID;
constexpr uint16_t kMain = device_ids::kMainProductId;

// Closes the record at the end of the scope.
struct Opened {
  hid_dev* record;
  ~Opened() { hid_close(record); }
};

struct AcceptCase {
  const char* name;
  uint16_t vendor, product, usagePage;
  int inputLength;
  bool accepted;
};

void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }

// The interface acceptance table; lengths count the report-id byte.
const AcceptCase kAcceptCases[] = {
    {"link", kVendor, kMain, 0xFFFF, 1024, true},
    {"familyProduct", kVendor, 0x0A05, 0xFFFF, 1024, true},
    {"lastFamilyProduct", kVendor, 0x0A0B, 0xFFFF, 1024, true},
    {"foreignProduct", kVendor, 0x0B01, 0xFFFF, 1024, false},
    {"foreignVendor", 0x3A1F, kMain, 0xFFFF, 1024, false},
    {"usagePage", kVendor, kMain, 0xFF00, 1024, false},
    {"dataBytesWithoutId", kVendor, kMain, 0xFFFF, 1025, false},  // 1024 data bytes + id byte
    {"short", kVendor, kMain, 0xFFFF, 1023, false},
    {"empty", kVendor, kMain, 0xFFFF, 0, false},
};

class Accept : public ::testing::TestWithParam<AcceptCase> {
 protected:
  testing_support::ScopedHome home;
  std::string folder = home.path("sim");
  ScopedEnv env{"ZORBELLE_SIM", folder};
};

TEST_P(Accept, SimulatedInterface) {
  const AcceptCase& c = GetParam();
  FakeInterface candidate(folder, "candidate", descriptorText(c.vendor, c.product, c.usagePage, c.inputLength));
  EXPECT_EQ(hid_accepts(c.vendor, c.product, c.usagePage, c.inputLength, kVendor, kMain), c.accepted ? 1 : 0);
  Opened opened{hid_open(kVendor, kMain, 0, 0)};
  EXPECT_EQ(opened.record != nullptr, c.accepted);
  if (opened.record) {
    EXPECT_EQ(hid_get_report_length(opened.record), 1024);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Accept, ::testing::ValuesIn(kAcceptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same rule over what the hidraw backend reads from a fake sysfs: the descriptor decides the
// length, so "with and without the id byte" is a property of the report descriptor.
TEST(AcceptHidraw, FakeSysfsTable) {
  testing_support::ScopedHome home;
  unsetenv("ZORBELLE_SIM");
  FakeSysfs sysfs(home.path("sys"));
  platform::hid::setSysfsRoot(sysfs.root());
  auto uevent = [](const char* id) { return std::string("HID_ID=") + id + "\nHID_UNIQ=SN\n"; };
  sysfs.addNode("hidraw0", uevent("0003:00003A1E:00000A01"), linkReportDescriptor(0xFFFF, 1023, true), "00");
  sysfs.addNode("hidraw1", uevent("0003:00003A1E:00000A07"), linkReportDescriptor(0xFFFF, 1023, true), "00");
  sysfs.addNode("hidraw2", uevent("0003:00003A1E:00000A01"), linkReportDescriptor(0xFFFF, 1024, true), "00");
  sysfs.addNode("hidraw3", uevent("0003:00003A1E:00000A01"), linkReportDescriptor(0xFFFF, 1023, false), "00");
  sysfs.addNode("hidraw4", uevent("0003:00003A1E:00000A01"), linkReportDescriptor(0xFFFF, 1024, false), "00");
  sysfs.addNode("hidraw5", uevent("0003:00003A1E:00000A01"), linkReportDescriptor(0xFF00, 1023, true), "00");
  sysfs.addNode("hidraw6", uevent("0003:00001234:00000A01"), linkReportDescriptor(0xFFFF, 1023, true), "00");
  sysfs.addNode("hidraw7", uevent("0003:00003A1E:00000B01"), linkReportDescriptor(0xFFFF, 1023, true), "00");

  std::set<std::string> accepted;
  for (const auto& info : platform::hid::enumerate()) {
    if (hid_accepts(info.vendorId, info.productId, info.usagePage, info.inputReportLength, kVendor, kMain)) {
      accepted.insert(info.path);
    }
  }
  platform::hid::setSysfsRoot("");
  // 0: the link; 1: a family product; 3: unnumbered 1023 data bytes also make 1024 with the id byte.
  EXPECT_EQ(accepted, (std::set<std::string>{"/dev/hidraw0", "/dev/hidraw1", "/dev/hidraw3"}));
}

class HidAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(hid_init(), 0);
    record = hid_open(kVendor, kMain, 0, 0);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(link->accept());
  }
  void TearDown() override { hid_close(record); }

  static Bytes report(uint8_t fill) {
    Bytes out(1024, fill);
    out[0] = 1;
    return out;
  }

  LogCapture log;
  testing_support::ScopedHome home;
  std::string folder = home.path("sim");
  ScopedEnv env{"ZORBELLE_SIM", folder};
  std::unique_ptr<FakeInterface> link =
      std::make_unique<FakeInterface>(folder, "link", descriptorText(kVendor, kMain, 0xFFFF, 1024, "ZB2024X0042"));
  hid_dev* record = nullptr;
};

TEST_F(HidAccess, OpenLogsAndKeepsTheSerial) {
  EXPECT_EQ(log.count("[hid_open 612] VID:0x3a1e PID:0xa01 UsagePage:0xffff"), 1);
  EXPECT_EQ(log.count("success,device_type(1),sn(ZB2024X0042)"), 1);
  char serial[64];
  hid_last_serial(serial, sizeof serial);
  EXPECT_STREQ(serial, "ZB2024X0042");
}

TEST_F(HidAccess, TimedReadReturnsZeroAndKeepsTheLaterReport) {
  Bytes buffer(1024);
  EXPECT_EQ(hid_read_timeout(record, buffer.data(), 1024, 0), 0);
  EXPECT_EQ(hid_read_timeout(record, buffer.data(), 1024, 30), 0);
  ASSERT_TRUE(link->send(report(0x42)));
  ASSERT_TRUE(link->send(report(0x43)));
  ASSERT_EQ(hid_read_timeout(record, buffer.data(), 1024, 10000), 1024);
  EXPECT_EQ(buffer, report(0x42));
  ASSERT_EQ(hid_read_timeout(record, buffer.data(), 1024, 10000), 1024);
  EXPECT_EQ(buffer, report(0x43));
}

TEST_F(HidAccess, ShortBufferIsRefusedWithoutReading) {
  ASSERT_TRUE(link->send(report(0x42)));
  Bytes buffer(1024);
  EXPECT_EQ(hid_read_timeout(record, buffer.data(), 1023, 1000), -1);
  ASSERT_EQ(hid_read_timeout(record, buffer.data(), 1024, 10000), 1024);
  EXPECT_EQ(buffer, report(0x42));
  EXPECT_EQ(hid_read_timeout(nullptr, buffer.data(), 1024, 0), GBASE_EINVAL);
  EXPECT_EQ(hid_get_report_length(nullptr), 0);
}

TEST_F(HidAccess, WriteSendsOneWholeReport) {
  const Bytes out = report(0x99);
  EXPECT_EQ(hid_write(record, out.data(), 1024), 1024);
  EXPECT_EQ(link->receive(), out);
  EXPECT_EQ(hid_write(record, nullptr, 1024), GBASE_EINVAL);
  EXPECT_EQ(hid_write(record, out.data(), 0), GBASE_EINVAL);
}

TEST_F(HidAccess, BlockedReaderSeesTheUnplugAsAnError) {
  auto reader = std::async(std::launch::async, [&] {
    Bytes buffer(1024);
    return hid_read_timeout(record, buffer.data(), 1024, -1);
  });
  std::this_thread::sleep_for(50ms);
  link->unplug();
  ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(reader.get(), -19);
  EXPECT_EQ(log.count("read overlappedresult failed 19"), 1);
  const Bytes out = report(1);
  EXPECT_EQ(hid_write(record, out.data(), 1024), -19);
  EXPECT_EQ(log.count("write failed 19"), 1);
}

// A failure is logged at the step it failed in: a wait that finds the interface gone fails the
// transfer, and a call on an interface already known gone cannot begin. (A wait that itself fails
// logs "wait failed"; nothing here makes one fail.)
TEST_F(HidAccess, EachFailureIsLoggedAtItsStep) {
  link->unplug();
  const Bytes out = report(1);
  Bytes buffer(1024);
  EXPECT_EQ(hid_write(record, out.data(), 1024), -19);
  EXPECT_EQ(log.count("write overlappedresult failed 19"), 1);
  EXPECT_EQ(hid_write(record, out.data(), 1024), -19);
  EXPECT_EQ(log.count("write failed 19"), 1);
  EXPECT_EQ(hid_read_timeout(record, buffer.data(), 1024, 1000), -19);
  EXPECT_EQ(log.count("ReadFile failed,19"), 1);
  EXPECT_EQ(log.count("read overlappedresult failed"), 0);
  EXPECT_EQ(log.count("wait failed"), 0);
}

// The peer stops reading: writes fill the socket, then one waits HID_WRITE_TIMEOUT_MS of the
// process clock and gives 0. The clock is fake, so the test decides when that time has passed.
TEST_F(HidAccess, WriteWithoutRoomGivesZeroAfterItsTimeOut) {
  testing_support::ScopedFakeClock clock;
  const Bytes out = report(0x77);
  std::atomic<int> written{0};
  auto writer = std::async(std::launch::async, [&] {
    for (int i = 0; i < 100000; ++i) {
      const int result = hid_write(record, out.data(), 1024);
      if (result != 1024) return result;
      ++written;
    }
    return 1;
  });
  // Time stands still until we move it: keep moving it until the stuck write gives up.
  while (writer.wait_for(20ms) != std::future_status::ready) clock.advance(HID_WRITE_TIMEOUT_MS);
  EXPECT_EQ(writer.get(), 0);
  EXPECT_GT(written.load(), 0);
  EXPECT_EQ(log.count("write wait timeout,4000"), 1);
  // Nothing was lost or half-written: every report the writer counted arrives whole.
  for (int i = 0; i < written; ++i) {
    const auto got = link->receive();
    ASSERT_TRUE(got.has_value()) << i;
    ASSERT_EQ(*got, out);
  }
  EXPECT_FALSE(link->receive(50).has_value());
}

TEST(HidOpen, RefusesVendorZeroAndLogsBlankSerialsAsType0) {
  LogCapture log;
  testing_support::ScopedHome home;
  const std::string folder = home.path("sim");
  ScopedEnv env("ZORBELLE_SIM", folder);
  EXPECT_EQ(hid_open(0, kMain, 0, 0), nullptr);
  EXPECT_EQ(log.count("new version delete cid open!"), 1);

  for (const char* serial : {"FFFFFFFFFFFFFFFF", "00000000000000001"}) {
    FakeInterface link(folder, "link", descriptorText(kVendor, kMain, 0xFFFF, 1024, serial));
    Opened opened{hid_open(kVendor, kMain, 0, 0)};
    ASSERT_NE(opened.record, nullptr);
    EXPECT_EQ(log.count(std::string("device_type(0),sn(") + serial + ")"), 1);
  }

  // A long serial is kept to 32 bytes.
  const std::string longSerial(100, 'S');
  FakeInterface link(folder, "link", descriptorText(kVendor, kMain, 0xFFFF, 1024, longSerial));
  Opened opened{hid_open(kVendor, kMain, 0, 0)};
  ASSERT_NE(opened.record, nullptr);
  char serial[64];
  hid_last_serial(serial, sizeof serial);
  EXPECT_EQ(std::string(serial), std::string(HID_SERIAL_KEEP, 'S'));
}

TEST(HidOpen, TakesTheNextInterfaceWhenTheTableIsFullOrNothingMatches) {
  testing_support::ScopedHome home;
  const std::string folder = home.path("sim");
  ScopedEnv env("ZORBELLE_SIM", folder);
  EXPECT_EQ(hid_open(kVendor, kMain, 0, 0), nullptr);  // nothing there

  // Enough interfaces that every opening finds one that takes its connection; the table holds
  // 32 records, so the 33rd opening finds no free one.
  std::vector<std::unique_ptr<FakeInterface>> interfaces;
  for (int i = 0; i < HID_MAX_RECORDS + 1; ++i) {
    interfaces.push_back(std::make_unique<FakeInterface>(folder, "if" + std::to_string(i),
                                                         descriptorText(kVendor, kMain, 0xFFFF, 1024)));
  }
  std::vector<hid_dev*> records;
  for (int i = 0; i < HID_MAX_RECORDS; ++i) {
    records.push_back(hid_open(kVendor, kMain, 0, 0));
    ASSERT_NE(records.back(), nullptr) << i;
  }
  EXPECT_EQ(hid_open(kVendor, kMain, 0, 0), nullptr);
  hid_close(records.back());
  records.back() = hid_open(kVendor, kMain, 0, 0);
  EXPECT_NE(records.back(), nullptr);
  for (hid_dev* record : records) hid_close(record);
}

}  // namespace

namespace {

// The udev rule the build generates names every product id of the family, each for hidraw nodes
// and with the uaccess tag.
TEST(UdevRule, GrantsEveryFamilyProduct) {
  const std::string rules = gadget_testing::readAll(ZRB_UDEV_RULES);
  ASSERT_FALSE(rules.empty());
  int lines = 0;
  for (uint16_t product : device_ids::kProductIds) {
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "SUBSYSTEM==\"hidraw\", KERNEL==\"hidraw*\", ATTRS{idVendor}==\"%04x\", "
                  "ATTRS{idProduct}==\"%04x\", TAG+=\"uaccess\"\n",
                  ZRB_USB_VENDOR_ID, product);
    EXPECT_NE(rules.find(expected), std::string::npos) << expected;
    ++lines;
  }
  EXPECT_EQ(lines, 11);
}

}  // namespace
