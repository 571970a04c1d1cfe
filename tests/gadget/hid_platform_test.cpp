// The platform HID layer: report descriptor parsing, the hidraw backend's enumeration over a fake
// sysfs tree (there is no HID hardware here, so its reads and writes are not exercised), and the
// simulated backend against interfaces the test serves itself.
#include <poll.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "fake_interface.h"
#include "platform/hid.h"
#include "support/forked_child.h"
#include "support/scoped_home.h"

namespace {

using gadget_testing::Bytes;
using gadget_testing::descriptorText;
using gadget_testing::FakeInterface;
using gadget_testing::FakeSysfs;
using gadget_testing::linkReportDescriptor;
using gadget_testing::ScopedEnv;
using namespace std::chrono_literals;

// ---- Report descriptors -------------------------------------------------------------------

struct DescriptorCase {
  const char* name;
  Bytes bytes;
  bool ok;
  uint16_t usagePage, usage;
  int input, output, feature;
  bool numbered;
};

void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << c.name; }

std::vector<DescriptorCase> descriptorCases() {
  return {
      // The link interface: report id 1 + 1023 data bytes = 1024 with the id byte.
      {"numbered1023", linkReportDescriptor(0xFFFF, 1023, true), true, 0xFFFF, 1, 1024, 1024, 0, true},
      // Report id 1 + 1024 data bytes = 1025.
      {"numbered1024", linkReportDescriptor(0xFFFF, 1024, true), true, 0xFFFF, 1, 1025, 1025, 0, true},
      // No report ids: the length still counts a (zero) id byte, 1024 + 1.
      {"unnumbered1024", linkReportDescriptor(0xFFFF, 1024, false), true, 0xFFFF, 1, 1025, 1025, 0, false},
      {"unnumbered1023", linkReportDescriptor(0xFF00, 1023, false), true, 0xFF00, 1, 1024, 1024, 0, false},
      // Keyboard-like: Usage Page 1 (05 01), Usage 6 (09 06), Collection; 8 x 1 bit + 1 x 8 bits input
      // = 2 bytes + id byte = 3; feature 2 x 8 bits = 2 + 1 = 3.
      {"keyboard",
       {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x75, 0x08, 0x95, 0x01, 0x81, 0x01,
        0x95, 0x02, 0xB1, 0x02, 0xC0},
       true, 0x0001, 0x0006, 3, 0, 3, false},
      // Two report ids: id 1 with 8 bytes, id 2 with 64 bytes: the longest wins, 64 + 1.
      {"tworeports",
       {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x85, 0x01, 0x95, 0x08, 0x81, 0x02, 0x85, 0x02, 0x95,
        0x40, 0x81, 0x02, 0xC0},
       true, 0xFF00, 0x0001, 65, 0, 0, true},
      // A four-byte usage (0B 01 00 FF FF) carries its page: 0xFFFF, usage 1, whatever the global page.
      {"extendedusage", {0x05, 0x01, 0x0B, 0x01, 0x00, 0xFF, 0xFF, 0xA1, 0x01, 0xC0}, true, 0xFFFF, 1, 0, 0, 0, false},
      // Push (A4) / pop (B4) restore the report size: 8 bits after the pop, so 4 x 8 = 4 + 1.
      {"pushpop",
       {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0xA4, 0x75, 0x10, 0xB4, 0x95, 0x04, 0x81, 0x02, 0xC0},
       true, 0xFF00, 1, 5, 0, 0, false},
      // A long item (FE size tag data...) is skipped.
      {"longitem", {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0xC0}, true, 0x000C, 1, 0, 0, 0, false},
      {"truncateditem", {0x06, 0x00, 0xFF, 0x96, 0xFF}, false, 0, 0, 0, 0, 0, false},
      {"truncatedlong", {0xFE, 0x05, 0x10, 0xAA}, false, 0, 0, 0, 0, 0, false},
      {"popwithoutpush", {0xB4}, false, 0, 0, 0, 0, 0, false},
      {"endwithoutcollection", {0xC0}, false, 0, 0, 0, 0, 0, false},
      {"reportidzero", {0x85, 0x00}, false, 0, 0, 0, 0, 0, false},
      // Report Size 0xFFFF (76 FF FF) x Count 0xFFFF (96 FF FF): beyond any transport.
      {"hugereport", {0x76, 0xFF, 0xFF, 0x96, 0xFF, 0xFF, 0x81, 0x02}, false, 0, 0, 0, 0, 0, false},
      {"toolong", Bytes(4097, 0x00), false, 0, 0, 0, 0, 0, false},
  };
}

class Descriptor : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(Descriptor, Summary) {
  const DescriptorCase& c = GetParam();
  // An exact-size copy, so the sanitizer sees any read past the end.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size()]);
  std::copy(c.bytes.begin(), c.bytes.end(), exact.get());
  platform::hid::DescriptorSummary summary;
  ASSERT_EQ(platform::hid::parseReportDescriptor(exact.get(), c.bytes.size(), summary), c.ok);
  if (!c.ok) return;
  EXPECT_EQ(summary.usagePage, c.usagePage);
  EXPECT_EQ(summary.usage, c.usage);
  EXPECT_EQ(summary.inputReportLength, c.input);
  EXPECT_EQ(summary.outputReportLength, c.output);
  EXPECT_EQ(summary.featureReportLength, c.feature);
  EXPECT_EQ(summary.numberedReports, c.numbered);
}

INSTANTIATE_TEST_SUITE_P(Cases, Descriptor, ::testing::ValuesIn(descriptorCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Descriptor, EveryPrefixOfTheLinkDescriptorIsHandled) {
  const Bytes full = linkReportDescriptor(0xFFFF, 1023, true);
  for (std::size_t length = 0; length <= full.size(); ++length) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[length + 1]);
    std::copy(full.begin(), full.begin() + static_cast<long>(length), exact.get());
    platform::hid::DescriptorSummary summary;
    platform::hid::parseReportDescriptor(exact.get(), length, summary);  // must not read past the end
  }
}

// ---- hidraw enumeration over a fake sysfs -------------------------------------------------

class HidrawSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::hid::setSysfsRoot(sysfs.root());
    unsetenv("ZORBELLE_SIM");
  }
  void TearDown() override { platform::hid::setSysfsRoot(""); }

  static std::string uevent(const char* id, const char* serial) {
    return std::string("DRIVER=hid-generic\nHID_ID=") + id + "\nHID_NAME=Quorvane Zorbelle\nHID_PHYS=usb-0000:00:14.0-1/input1\nHID_UNIQ=" +
           serial + "\nMODALIAS=hid:b0003g0001v00003A1Ep00000A01\n";
  }

  testing_support::ScopedHome home;
  FakeSysfs sysfs{home.path("sys")};
};

TEST_F(HidrawSysfs, DescribesEachNodeFromUeventDescriptorAndInterface) {
  sysfs.addNode("hidraw3", uevent("0003:00003A1E:00000A01", "ZB2024X0042"), linkReportDescriptor(0xFFFF, 1023, true), "01");
  // Bluetooth (bus 5): not a USB interface, so no interface number and no USB device strings.
  sysfs.addNode("hidraw4", uevent("0005:0000046D:0000B33F", ""), linkReportDescriptor(0x0001, 7, false), "");
  sysfs.writeUsbDeviceFile("manufacturer", "Quorvane\n");
  sysfs.writeUsbDeviceFile("product", "Zorbelle Room Kit\n");
  sysfs.writeUsbDeviceFile("bcdDevice", "0213\n");
  sysfs.writeUsbDeviceFile("serial", "USB-SERIAL\n");

  auto found = platform::hid::enumerate();
  ASSERT_EQ(found.size(), 2u);
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  const platform::hid::DeviceInfo& link = found[0];
  EXPECT_EQ(link.path, "/dev/hidraw3");
  EXPECT_EQ(link.vendorId, 0x3A1E);
  EXPECT_EQ(link.productId, 0x0A01);
  EXPECT_EQ(link.serial, "ZB2024X0042");
  EXPECT_EQ(link.usagePage, 0xFFFF);
  EXPECT_EQ(link.usage, 1);
  EXPECT_EQ(link.inputReportLength, 1024);
  EXPECT_EQ(link.outputReportLength, 1024);
  EXPECT_EQ(link.featureReportLength, 0);
  EXPECT_EQ(link.interfaceNumber, 1);
  EXPECT_EQ(link.manufacturer, "Quorvane");
  EXPECT_EQ(link.product, "Zorbelle Room Kit");
  EXPECT_EQ(link.releaseNumber, 0x0213);

  const platform::hid::DeviceInfo& other = found[1];
  EXPECT_EQ(other.path, "/dev/hidraw4");
  EXPECT_EQ(other.vendorId, 0x046D);
  EXPECT_EQ(other.productId, 0xB33F);
  EXPECT_EQ(other.serial, "");
  EXPECT_EQ(other.inputReportLength, 8);
  EXPECT_EQ(other.interfaceNumber, -1);
  EXPECT_EQ(other.manufacturer, "");
  EXPECT_EQ(other.releaseNumber, 0);

  // Described one at a time as it is now: a USB interface without HID_UNIQ takes the device's serial.
  std::ofstream(sysfs.hidDeviceFolder("hidraw3") + "/uevent") << uevent("0003:00003A1E:00000A01", "");
  platform::hid::DeviceInfo now;
  ASSERT_TRUE(platform::hid::describe("/dev/hidraw3", now));
  EXPECT_EQ(now.path, "/dev/hidraw3");
  EXPECT_EQ(now.serial, "USB-SERIAL");
  EXPECT_EQ(now.product, "Zorbelle Room Kit");
  EXPECT_FALSE(platform::hid::describe("/dev/hidraw9", now));
}

TEST_F(HidrawSysfs, LeavesOutNodesThatCannotBeDescribed) {
  sysfs.addNode("hidraw0", uevent("0003:00003A1E:00000A01", "A"), linkReportDescriptor(0xFFFF, 1023, true), "00");
  sysfs.addNode("hidraw1", uevent("garbage", "B"), linkReportDescriptor(0xFFFF, 1023, true), "00");
  sysfs.addNode("hidraw2", uevent("0003:00003A1E:00000A01", "C"), Bytes{0x06, 0xFF}, "00");  // cut descriptor
  sysfs.addNode("hidraw5", uevent("0003:00013A1E:00000A01", "D"), linkReportDescriptor(0xFFFF, 1023, true), "00");  // vendor > 16 bits

  const auto found = platform::hid::enumerate();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, "/dev/hidraw0");
}

TEST_F(HidrawSysfs, NoClassFolderMeansNoInterfaces) { EXPECT_TRUE(platform::hid::enumerate().empty()); }

// Each failure sysfs shows is told apart before the node is opened.
TEST_F(HidrawSysfs, OpeningANodeThatSysfsDoesNotDescribeFails) {
  sysfs.addNode("hidraw1", uevent("0003:00003A1E:00000A01", "A"), linkReportDescriptor(0xFFFF, 1023, true), "00");
  std::filesystem::remove(sysfs.hidDeviceFolder("hidraw1") + "/report_descriptor");
  sysfs.addNode("hidraw2", uevent("0003:00003A1E:00000A01", "B"), Bytes{0xC0}, "00");
  const struct {
    const char* path;
    int error;
  } cases[] = {
      {"/dev/hidraw9", -ENOENT},   // no such node
      {"/dev/mouse0", -ENOENT},    // not a hidraw node
      {"/dev/hidraw1", -ENODATA},  // no report descriptor
      {"/dev/hidraw2", -EBADMSG},  // a descriptor that makes no sense
  };
  for (const auto& c : cases) {
    int error = 0;
    EXPECT_EQ(platform::hid::open(c.path, &error, platform::hid::Claim::kShared), nullptr) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }
}

// The udev monitor's thread starts and stops through its eventfd (no event is expected here).
TEST(HidrawWatch, StartsAndStops) {
  unsetenv("ZORBELLE_SIM");
  int error = 0;
  auto watch = platform::hid::watchChanges([](platform::hid::Change, const std::string&) {}, &error);
  ASSERT_NE(watch, nullptr) << "no udev monitor (error " << error << ")";
  watch.reset();
}

// ---- The simulated backend ------------------------------------------------------------------

class SimBackend : public ::testing::Test {
 protected:
  testing_support::ScopedHome home;
  std::string folder = home.path("sim");
  ScopedEnv env{"ZORBELLE_SIM", folder};
};

TEST_F(SimBackend, EnumeratesInterfacesWithADescriptor) {
  FakeInterface link(folder, "link", descriptorText(0x3A1E, 0x0A03, 0xFFFF, 1024, "ZB-77"));
  FakeInterface other(folder, "keyboard", descriptorText(0x1234, 0x5678, 0x0001, 9));
  // A socket whose descriptor is missing is not an interface yet.
  FakeInterface half(folder, "half", descriptorText(1, 2, 3, 4));
  ASSERT_EQ(::unlink((folder + "/hid/half.desc").c_str()), 0);

  EXPECT_STREQ(platform::hid::backendName(), "sim");
  auto found = platform::hid::enumerate();
  ASSERT_EQ(found.size(), 2u);
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  EXPECT_EQ(found[1].path, link.socketPath());
  EXPECT_EQ(found[1].vendorId, 0x3A1E);
  EXPECT_EQ(found[1].productId, 0x0A03);
  EXPECT_EQ(found[1].serial, "ZB-77");
  EXPECT_EQ(found[1].usagePage, 0xFFFF);
  EXPECT_EQ(found[1].usage, 1);
  EXPECT_EQ(found[1].inputReportLength, 1024);
  EXPECT_EQ(found[1].interfaceNumber, 0);
  EXPECT_EQ(found[0].path, other.socketPath());
}

TEST_F(SimBackend, TimedReadLosesNothingAndWritesArrive) {
  FakeInterface link(folder, "link", descriptorText(0x3A1E, 0x0A01, 0xFFFF, 1024));
  auto device = platform::hid::open(link.socketPath());
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(link.accept());

  Bytes buffer(1024);
  EXPECT_EQ(device->read(buffer.data(), buffer.size(), 20), 0);  // nothing yet
  Bytes report(1024, 0x5A);
  report[0] = 1;
  ASSERT_TRUE(link.send(report));
  ASSERT_EQ(device->read(buffer.data(), buffer.size(), 10000), 1024);
  EXPECT_EQ(buffer, report);

  Bytes out(1024, 0xC3);
  out[0] = 1;
  EXPECT_EQ(device->write(out.data(), out.size(), 1000), 1024);
  EXPECT_EQ(link.receive(), out);
  EXPECT_EQ(device->getFeature(buffer.data(), 16), -EOPNOTSUPP);
}

// The test double's own promise: accepting again hangs up the connection accepted before, and the
// new one carries the reports. Before, the former connection stayed open, its descriptor lost.
TEST_F(SimBackend, TheFakeInterfaceHangsUpTheConnectionItAcceptedBefore) {
  FakeInterface link(folder, "link", descriptorText(0x3A1E, 0x0A01, 0xFFFF, 1024));
  auto first = platform::hid::open(link.socketPath());
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(link.accept());
  auto second = platform::hid::open(link.socketPath());
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(link.accept());

  Bytes buffer(1024);
  EXPECT_EQ(first->read(buffer.data(), buffer.size(), 10000), -ENODEV) << "hung up";
  Bytes report(1024, 0x3C);
  report[0] = 1;
  ASSERT_TRUE(link.send(report));
  ASSERT_EQ(second->read(buffer.data(), buffer.size(), 10000), 1024);
  EXPECT_EQ(buffer, report);
}

TEST_F(SimBackend, UnplugWakesABlockedReaderWithAnErrorAfterQueuedReports) {
  FakeInterface link(folder, "link", descriptorText(0x3A1E, 0x0A01, 0xFFFF, 1024));
  auto device = platform::hid::open(link.socketPath());
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(link.accept());

  Bytes last(1024, 0x11);
  ASSERT_TRUE(link.send(last));
  link.unplug();
  Bytes buffer(1024);
  // The report sent before the unplug still arrives; then the unplug is an error, every time.
  EXPECT_EQ(device->read(buffer.data(), buffer.size(), 10000), 1024);
  EXPECT_EQ(device->read(buffer.data(), buffer.size(), -1), -ENODEV);
  EXPECT_EQ(device->read(buffer.data(), buffer.size(), 0), -ENODEV);
  EXPECT_EQ(device->write(buffer.data(), buffer.size(), 0), -ENODEV);
}

TEST_F(SimBackend, BlockedReaderSeesUnplugFromAnotherThread) {
  FakeInterface link(folder, "link", descriptorText(0x3A1E, 0x0A01, 0xFFFF, 1024));
  auto device = platform::hid::open(link.socketPath());
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(link.accept());
  auto reader = std::async(std::launch::async, [&] {
    Bytes buffer(1024);
    return device->read(buffer.data(), buffer.size(), -1);
  });
  std::this_thread::sleep_for(50ms);  // let it block (the result is the same if it has not yet)
  link.unplug();
  ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(reader.get(), -ENODEV);
}

TEST_F(SimBackend, DescribesTheDeviceStrings) {
  FakeInterface link(folder, "link",
                     descriptorText(0x3A1E, 0x0A01, 0xFFFF, 1024, "ZB-1") +
                         "manufacturer=Quorvane\nproduct_name=Zorbelle Room Kit\nrelease=0x0213\n");
  platform::hid::DeviceInfo info;
  ASSERT_TRUE(platform::hid::describe(link.socketPath(), info));
  EXPECT_EQ(info.path, link.socketPath());
  EXPECT_EQ(info.serial, "ZB-1");
  EXPECT_EQ(info.manufacturer, "Quorvane");
  EXPECT_EQ(info.product, "Zorbelle Room Kit");
  EXPECT_EQ(info.releaseNumber, 0x0213);
  auto device = platform::hid::open(link.socketPath());
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->info().manufacturer, "Quorvane");
  EXPECT_FALSE(platform::hid::describe(folder + "/hid/none.sock", info));
}

// Claims between two opens of one interface: whether the second is let in while the first is open,
// and that it is once the first has closed.
TEST_F(SimBackend, ClaimsRefuseWhatTheyExclude) {
  using platform::hid::Claim;
  const struct {
    Claim first, second;
    bool secondOpens;
  } cases[] = {
      {Claim::kShared, Claim::kShared, true},        {Claim::kShared, Claim::kExclusive, false},
      {Claim::kExclusive, Claim::kShared, false},    {Claim::kExclusive, Claim::kExclusive, false},
      {Claim::kExclusive, Claim::kNone, true},       {Claim::kNone, Claim::kExclusive, true},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "first " << static_cast<int>(c.first) << ", second " << static_cast<int>(c.second));
    // An interface of its own: connections the test never accepts fill its backlog.
    FakeInterface link(folder, "link" + std::to_string(++round), descriptorText(0x3A1E, 0x0A01, 0xFFFF, 1024));
    auto first = platform::hid::open(link.socketPath(), nullptr, c.first);
    ASSERT_NE(first, nullptr);
    int error = 0;
    auto second = platform::hid::open(link.socketPath(), &error, c.second);
    EXPECT_EQ(second != nullptr, c.secondOpens);
    if (!c.secondOpens) {
      EXPECT_EQ(error, -EBUSY);
    }
    second.reset();
    first.reset();
    EXPECT_NE(platform::hid::open(link.socketPath(), nullptr, c.second), nullptr);
  }
}

// Another process's exclusive open shuts this one out until that process ends.
TEST_F(SimBackend, AnotherProcessesExclusiveOpenShutsOthersOut) {
  FakeInterface link(folder, "link", descriptorText(0x3A1E, 0x0A01, 0xFFFF, 1024));
  const std::string path = link.socketPath();
  testing_support::ForkedChild holder([&path](testing_support::ForkedChild& self) {
    auto device = platform::hid::open(path, nullptr, platform::hid::Claim::kExclusive);
    self.send(device ? 'y' : 'n');
    self.receive();  // held until killed
    return 0;
  });
  ASSERT_EQ(holder.receive(), 'y');
  int error = 0;
  EXPECT_EQ(platform::hid::open(path, &error, platform::hid::Claim::kShared), nullptr);
  EXPECT_EQ(error, -EBUSY);
  holder.kill();
  EXPECT_NE(platform::hid::open(path, &error, platform::hid::Claim::kExclusive), nullptr);
}

TEST_F(SimBackend, OpenFailsForMissingInterfaces) {
  int error = 0;
  EXPECT_EQ(platform::hid::open(folder + "/hid/none.sock", &error), nullptr);
  EXPECT_EQ(error, -ENOENT);
  EXPECT_EQ(platform::hid::open(folder + "/hid/none.txt", &error), nullptr);
  EXPECT_EQ(error, -ENOENT);
}

// Collects change notifications for a test to wait on.
struct Changes {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<platform::hid::Change, std::string>> seen;

  void add(platform::hid::Change change, const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    seen.emplace_back(change, path);
    changed.notify_all();
  }
  bool waitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return seen.size() >= count; });
  }
};

TEST_F(SimBackend, NotifiesPlugAndUnplug) {
  Changes changes;
  int error = 0;
  auto watch = platform::hid::watchChanges([&](auto change, const auto& path) { changes.add(change, path); }, &error);
  ASSERT_NE(watch, nullptr) << error;

  auto link = std::make_unique<FakeInterface>(folder, "link", descriptorText(0x3A1E, 0x0A01, 0xFFFF, 1024));
  const std::string path = link->socketPath();
  ASSERT_TRUE(changes.waitFor(1));
  link.reset();
  ASSERT_TRUE(changes.waitFor(2));
  watch.reset();

  std::lock_guard<std::mutex> lock(changes.mutex);
  ASSERT_EQ(changes.seen.size(), 2u) << "the descriptor and the temporary socket name make no notification";
  EXPECT_EQ(changes.seen[0], std::make_pair(platform::hid::Change::Arrival, path));
  EXPECT_EQ(changes.seen[1], std::make_pair(platform::hid::Change::Removal, path));
}

}  // namespace
