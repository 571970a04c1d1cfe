// Enumeration through the hidraw backend over fake sysfs trees, the serial filter, and opening.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gadget/fake_interface.h"
#include "platform/hid.h"
#include "support/fake_clock.h"
#include "support/scoped_home.h"
#include "usbcom/hid_channel.h"
#include "usbcom/hid_device.h"
#include "usbcom/trace_capture.h"

namespace {

using namespace NS_USBCOM;
using gadget_testing::FakeSysfs;
using gadget_testing::linkReportDescriptor;

class Enumeration : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::hid::setSysfsRoot(sysfs.root());
    unsetenv("ZORBELLE_SIM");
    // Two interfaces of the main product (link and rc8), one of another family member, one
    // foreign device, one of the family vendor outside the family.
    sysfs.addNode("hidraw0", uevent("0003:00003A1E:00000A01", "ZB2024X0042"), linkReportDescriptor(0xFFFF, 1023, true), "00");
    sysfs.addNode("hidraw1", uevent("0003:00003A1E:00000A01", "ZB2024X0042"), linkReportDescriptor(0xFF02, 1023, true), "01");
    sysfs.addNode("hidraw2", uevent("0003:00003A1E:00000A05", "zb2024x0099"), linkReportDescriptor(0xFF02, 63, true), "01");
    sysfs.addNode("hidraw3", uevent("0003:0000046D:0000C077", ""), linkReportDescriptor(0x0001, 7, false), "00");
    sysfs.addNode("hidraw4", uevent("0003:00003A1E:00000FFF", "OTHER"), linkReportDescriptor(0xFF02, 63, true), "");
  }
  void TearDown() override { platform::hid::setSysfsRoot(""); }

  static std::string uevent(const char* id, const char* serial) {
    return std::string("DRIVER=hid-generic\nHID_ID=") + id + "\nHID_NAME=Zorbelle\nHID_UNIQ=" + serial + "\n";
  }

  testing_support::ScopedHome home;
  FakeSysfs sysfs{home.path("sys")};
  usbcom_testing::TraceCapture trace;
};

// The listed interface with `path`; null when not listed.
std::shared_ptr<HidInfo> byPath(const HidEnumIf& list, const std::string& path) {
  for (int i = 0; i < list.Count(); ++i) {
    if (list.At(i)->Path() == path) return list.At(i);
  }
  return nullptr;
}

TEST_F(Enumeration, ProductZeroTakesTheFamilyOnly) {
  HidEnumIf list;
  ASSERT_TRUE(list.Enum(0x3A1E, 0, ""));
  ASSERT_EQ(list.Count(), 3);
  const auto link = byPath(list, "/dev/hidraw0");
  const auto rc8 = byPath(list, "/dev/hidraw1");
  const auto other = byPath(list, "/dev/hidraw2");
  ASSERT_TRUE(link && rc8 && other);
  EXPECT_EQ(link->UsagePage(), 0xFFFF);
  EXPECT_EQ(link->InterfaceNumber(), 0);
  EXPECT_EQ(rc8->UsagePage(), 0xFF02);
  EXPECT_EQ(rc8->Usage(), 1);
  EXPECT_EQ(rc8->InterfaceNumber(), 1);
  EXPECT_EQ(rc8->SerialNumber(), "ZB2024X0042");
  EXPECT_EQ(rc8->ReportLength(), 0);  // known once opened
  EXPECT_EQ(other->ProductId(), 0x0A05);
  EXPECT_EQ(list.At(3), nullptr);
  EXPECT_EQ(list.At(-1), nullptr);
}

TEST_F(Enumeration, ExactProductAndVendorZero) {
  HidEnumIf list;
  ASSERT_TRUE(list.Enum(0x3A1E, 0x0FFF, ""));
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.At(0)->InterfaceNumber(), -1);  // not a USB interface folder
  EXPECT_FALSE(list.Enum(0, 0, ""));  // a vendor is required
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(trace.count("enum device none"), 1);
}

TEST_F(Enumeration, SerialMatchesIgnoringCase) {
  HidEnumIf list;
  ASSERT_TRUE(list.Enum(0x3A1E, 0, "ZB2024X0099"));
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.At(0)->ProductId(), 0x0A05);
  ASSERT_TRUE(list.Enum(0x3A1E, 0, "nobody"));  // interfaces exist, none with that serial
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(Enumeration, OpenByIdsPicksUsagePageAndUsage) {
  // The chosen interface is remembered even though its node cannot be opened here (no real
  // /dev/hidraw node behind the fake tree).
  HidChannel channel(0xC8, false);
  EXPECT_FALSE(channel.Open(0x3A1E, 0, "", 0xFFFF, 1, false));
  EXPECT_EQ(channel.GetHidInfo()->Path(), "/dev/hidraw0");
  EXPECT_FALSE(channel.Open(0x3A1E, 0, "zb2024x0042", 0xFF02, 1, false));
  EXPECT_EQ(channel.GetHidInfo()->Path(), "/dev/hidraw1");
  // Page 0 takes any page: the first listed interface.
  HidEnumIf list;
  list.Enum(0x3A1E, 0, "");
  EXPECT_FALSE(channel.Open(0x3A1E, 0, "", 0, 1, false));
  EXPECT_EQ(channel.GetHidInfo()->Path(), list.At(0)->Path());
  HidChannel none(0xC8, false);
  EXPECT_FALSE(none.Open(0x3A1E, 0, "", 0xFF02, 2, false));  // no usage 2
  EXPECT_EQ(none.GetHidInfo()->Path(), "");
}

TEST(HIDIorw, UnopenableInterfaceTakesFourAttempts) {
  testing_support::ScopedHome home;
  testing_support::ScopedFakeClock clock;
  clock.setAutoAdvance(true);
  usbcom_testing::TraceCapture trace;
  gadget_testing::ScopedEnv sim("ZORBELLE_SIM", home.path("sim"));
  HIDIorw iorw;
  const std::int64_t start = clock.nowMs();
  EXPECT_FALSE(iorw.Open(home.path("sim/hid/none.sock")));
  EXPECT_GE(clock.nowMs() - start, 30);
  EXPECT_EQ(trace.count("iorw open, handle:0"), 4);
  std::uint8_t buffer[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(iorw.Read(buffer, 8, 0), kNotOpen);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(iorw.Write(buffer, 8), kNotOpen);
}

TEST(HIDIorw, ShortReportsAreRefusedAtOpen) {
  testing_support::ScopedHome home;
  gadget_testing::ScopedEnv sim("ZORBELLE_SIM", home.path("sim"));
  gadget_testing::FakeInterface tiny(home.path("sim"), "tiny", gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 7));
  gadget_testing::FakeInterface fine(home.path("sim"), "fine", gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 8));
  HIDIorw iorw;
  EXPECT_FALSE(iorw.Open(tiny.socketPath()));
  ASSERT_TRUE(iorw.Open(fine.socketPath()));
  EXPECT_EQ(iorw.ReportLength(), 8);
  std::uint8_t small[7];
  EXPECT_EQ(iorw.Read(small, sizeof small, 0), -1);  // shorter than one report
}

}  // namespace
