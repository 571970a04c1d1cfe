// Enumeration through the hidraw backend over fake sysfs trees (the serial filter, serial numbers
// read again, the device's strings), and opening: attempts, exclusive opens, what an open interface
// tells, and handles never shared between channels.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "gadget/fake_interface.h"
#include "platform/hid.h"
#include "support/fake_clock.h"
#include "support/scoped_home.h"
#include "usbcom/hid_channel.h"
#include "usbcom/hid_device.h"
#include "usbcom/trace_capture.h"

namespace {

using namespace NS_USBCOM;
using gadget_testing::Bytes;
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
    sysfs.writeUsbDeviceFile("manufacturer", "Quorvane\n");
    sysfs.writeUsbDeviceFile("product", "Zorbelle\n");
    sysfs.writeUsbDeviceFile("bcdDevice", "0100\n");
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
  EXPECT_EQ(rc8->Manufacturer(), "Quorvane");
  EXPECT_EQ(rc8->Product(), "Zorbelle");
  EXPECT_EQ(rc8->ReleaseNumber(), 0x0100);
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

// ---- Serial numbers read again ----

// The process clock; each sleep moves it on by its length, then runs `onSleep` with the count so far.
class SleepWatch : public testing_support::ScopedFakeClock {
 public:
  SleepWatch() { setAutoAdvance(true); }
  void sleepMs(int ms) override {
    FakeClock::sleepMs(ms);
    sleeps.push_back(ms);
    if (onSleep) onSleep(static_cast<int>(sleeps.size()));
  }
  std::vector<int> sleeps;
  std::function<void(int)> onSleep;
};

// The USB device's serial file as a case sets it: absent, unreadable (a folder in its place: any
// read of it fails), or with this text.
const std::string kAbsent = "(absent)";
const std::string kUnreadable = "(unreadable)";

struct SerialCase {
  const char* name;
  const char* id;                  // HID_ID of every node
  std::vector<std::string> uniq;   // HID_UNIQ of each node
  std::string usbSerial;           // the USB device's serial file at first
  int changeAt;  // the sleep after which the serial file holds `later`; -1 the nodes vanish; 0 never
  std::string later;
  int sleeps;
  std::vector<std::string> expected;  // each node's serial
};

void PrintTo(const SerialCase& c, std::ostream* os) { *os << c.name; }

class SerialRetries : public ::testing::TestWithParam<SerialCase> {
 protected:
  void SetUp() override {
    platform::hid::setSysfsRoot(sysfs.root());
    unsetenv("ZORBELLE_SIM");
  }
  void TearDown() override { platform::hid::setSysfsRoot(""); }

  // The folder of the USB device every node belongs to.
  std::string usbDevice() const {
    return std::filesystem::path(sysfs.hidDeviceFolder("hidraw0")).parent_path().parent_path().string();
  }
  void setUsbSerial(const std::string& text) {
    const std::string file = usbDevice() + "/serial";
    std::filesystem::remove_all(file);
    if (text == kUnreadable) {
      std::filesystem::create_directories(file);
    } else if (text != kAbsent) {
      sysfs.writeUsbDeviceFile("serial", text);
    }
  }

  testing_support::ScopedHome home;
  FakeSysfs sysfs{home.path("sys")};
  usbcom_testing::TraceCapture trace;
  SleepWatch clock;
};

TEST_P(SerialRetries, ReadAgainOnlyWhileUnreadableForTheMaker) {
  const SerialCase& c = GetParam();
  for (std::size_t i = 0; i < c.uniq.size(); ++i) {
    sysfs.addNode("hidraw" + std::to_string(i), std::string("HID_ID=") + c.id + "\nHID_UNIQ=" + c.uniq[i] + "\n",
                  linkReportDescriptor(0xFF02, 63, true), "0" + std::to_string(i));
  }
  setUsbSerial(c.usbSerial);
  clock.onSleep = [&](int count) {
    if (c.changeAt == -1 && count == 1) {
      for (std::size_t i = 0; i < c.uniq.size(); ++i) {
        std::filesystem::remove(sysfs.hidDeviceFolder("hidraw" + std::to_string(i)) + "/uevent");
      }
    } else if (count == c.changeAt) {
      setUsbSerial(c.later);
    }
  };
  unsigned vendor = 0, product = 0;
  ASSERT_EQ(std::sscanf(c.id, "0003:%x:%x", &vendor, &product), 2);
  const std::vector<RawHidDeviceInfo> found =
      rawHidEnumerate(static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product));
  ASSERT_EQ(found.size(), c.expected.size());
  for (const RawHidDeviceInfo& node : found) {
    const std::size_t index = static_cast<std::size_t>(node.path.back() - '0');
    ASSERT_LT(index, c.expected.size()) << node.path;
    EXPECT_EQ(node.serial, c.expected[index]) << node.path;
  }
  EXPECT_EQ(clock.sleeps, std::vector<int>(static_cast<std::size_t>(c.sleeps), kSerialRetryMs));
}

constexpr const char* kMaker = "0003:00003A1E:00000A01";

// The kernel fixes a node's serial number (HID_UNIQ, else the USB device's serial file) when the
// node appears: only a file that cannot be read is worth reading again.
INSTANTIATE_TEST_SUITE_P(
    Cases, SerialRetries,
    ::testing::Values(
        SerialCase{"present", kMaker, {"ZB1"}, kAbsent, 0, "", 0, {"ZB1"}},
        SerialCase{"fromTheUsbDevice", kMaker, {""}, "ZB9\n", 0, "", 0, {"ZB9"}},
        SerialCase{"emptyBesidePresent", kMaker, {"", "ZB1"}, kAbsent, 0, "", 0, {"", "ZB1"}},
        SerialCase{"emptyUsbSerialFile", kMaker, {""}, "\n", 0, "", 0, {""}},
        SerialCase{"unreadableUntilTheThirdReadAgain", kMaker, {""}, kUnreadable, 3, "ZB2\n", 3, {"ZB2"}},
        SerialCase{"unreadableThenAbsent", kMaker, {""}, kUnreadable, 2, kAbsent, 2, {""}},
        SerialCase{"neverReadable", kMaker, {""}, kUnreadable, 0, "", kSerialRetries, {""}},
        // Two interfaces wait out the same rounds, not one after the other.
        SerialCase{"twoInterfacesShareTheWaits", kMaker, {"", ""}, kUnreadable, 0, "", kSerialRetries, {"", ""}},
        SerialCase{"unreadableBesidePresent", kMaker, {"", "ZB1"}, kUnreadable, 1, "ZB4\n", 1, {"ZB4", "ZB1"}},
        // U+00FF first (C3 BF in UTF-8), or a bare 0xFF byte: an erased serial, read at once, is none.
        SerialCase{"erasedCharacter", kMaker, {"\xC3\xBF\xC3\xBF"}, kAbsent, 1, "ZB3\n", 0, {""}},
        SerialCase{"erasedByte", kMaker, {"\xFF\xFF"}, kAbsent, 1, "ZB3\n", 0, {""}},
        SerialCase{"erasedInTheUsbDevice", kMaker, {""}, "\xC3\xBF\xC3\xBF\n", 1, "ZB3\n", 0, {""}},
        SerialCase{"otherVendorReadOnce", "0003:0000046D:0000C077", {""}, kUnreadable, 1, "LATE\n", 0, {""}},
        SerialCase{"goneWhileWaiting", kMaker, {""}, kUnreadable, -1, "", 1, {""}}),
    [](const auto& info) { return std::string(info.param.name); });

// One interface, hidraw0 of the maker's product, whose serial number cannot be read at first.
// At the first wait `change(sysfs)` runs, or, `whileRead`, runs while the serial file is read
// again (the file then a pipe that the test feeds `text` only after the change). Gives the list;
// `sleeps` the waits made.
std::vector<RawHidDeviceInfo> enumerateChangedAtTheFirstWait(const std::function<void(FakeSysfs&)>& change,
                                                             bool whileRead, const std::string& text,
                                                             std::size_t& sleeps) {
  testing_support::ScopedHome home;
  FakeSysfs sysfs{home.path("sys")};
  platform::hid::setSysfsRoot(sysfs.root());
  unsetenv("ZORBELLE_SIM");
  SleepWatch clock;
  sysfs.addNode("hidraw0", std::string("HID_ID=") + kMaker + "\nHID_UNIQ=\n", linkReportDescriptor(0xFF02, 63, true),
                "01");
  const std::filesystem::path serial =
      std::filesystem::path(sysfs.hidDeviceFolder("hidraw0")).parent_path().parent_path() / "serial";
  std::filesystem::create_directories(serial);  // unreadable
  // The feeder waits for the read to open the pipe, makes the change, then gives the text.
  std::thread feeder;
  clock.onSleep = [&](int count) {
    if (count != 1) return;
    if (!whileRead) {
      change(sysfs);
      return;
    }
    std::filesystem::remove(serial);
    ASSERT_EQ(::mkfifo(serial.c_str(), 0600), 0);
    feeder = std::thread([&] {
      const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      int fd = -1;
      while (fd < 0 && std::chrono::steady_clock::now() < bound) {
        fd = ::open(serial.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO until a reader opens
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (fd < 0) return;
      change(sysfs);
      EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
      ::close(fd);
    });
  };
  std::vector<RawHidDeviceInfo> found = rawHidEnumerate(0x3A1E, 0x0A01);
  if (feeder.joinable()) feeder.join();
  platform::hid::setSysfsRoot("");
  sleeps = clock.sleeps.size();
  return found;
}

// A node whose serial number could not be read and that another device takes over (the number
// reused) during the wait, or while its serial number is read again: the listed interface is gone,
// it is left out of the list, and nothing of the newcomer is taken for it.
TEST(SerialRetriesTakenNode, TheNodeIsLeftOutAndTheNewcomersSerialNeverMixedIn) {
  const struct {
    const char* name;
    const char* newcomerFolder;  // its HID device folder, beside the old one
    const char* newcomerId;
    bool whileRead;  // taken over while the serial file is read
  } cases[] = {
      {"anotherProduct", "0003:3A1E:0A05.0009", "0003:00003A1E:00000A05", false},
      {"theSameProductPluggedAgain", "0003:3A1E:0A01.0009", kMaker, false},
      {"anotherProductWhileRead", "0003:3A1E:0A05.0009", "0003:00003A1E:00000A05", true},
      {"theSameProductPluggedAgainWhileRead", "0003:3A1E:0A01.0009", kMaker, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto takeOver = [&](FakeSysfs& sysfs) {
      const std::filesystem::path usbInterface = std::filesystem::path(sysfs.hidDeviceFolder("hidraw0")).parent_path();
      const std::filesystem::path newcomer = usbInterface / c.newcomerFolder;
      std::filesystem::create_directories(newcomer);
      std::ofstream(newcomer / "uevent") << "HID_ID=" << c.newcomerId << "\nHID_UNIQ=OTHER\n";
      const Bytes descriptor = linkReportDescriptor(0xFF02, 63, true);
      std::ofstream(newcomer / "report_descriptor", std::ios::binary)
          .write(reinterpret_cast<const char*>(descriptor.data()), static_cast<std::streamsize>(descriptor.size()));
      const std::filesystem::path link = sysfs.root() + "/class/hidraw/hidraw0/device";
      std::filesystem::remove(link);
      std::filesystem::create_symlink(newcomer, link);
    };
    std::size_t sleeps = 0;
    for (const RawHidDeviceInfo& node : enumerateChangedAtTheFirstWait(takeOver, c.whileRead, "NEWCOMER\n", sleeps)) {
      ADD_FAILURE() << node.path << " listed: product 0x" << std::hex << node.productId << ", serial \"" << node.serial
                    << "\"";
    }
    EXPECT_EQ(sleeps, 1u);  // gone: not waited for any more
  }
}

// A node whose serial number could not be read and that goes away (its sysfs entry removed, as
// the kernel does at an unplug) during the wait, or while its serial number is read again: it stays
// listed as it was, without a serial number, and is not waited for any more; its open fails.
TEST(SerialRetriesVanishedNode, TheNodeStaysListedAsItWas) {
  for (const bool whileRead : {false, true}) {
    SCOPED_TRACE(whileRead ? "while read" : "during the wait");
    auto vanish = [](FakeSysfs& sysfs) { std::filesystem::remove_all(sysfs.root() + "/class/hidraw/hidraw0"); };
    std::size_t sleeps = 0;
    const std::vector<RawHidDeviceInfo> found = enumerateChangedAtTheFirstWait(vanish, whileRead, "LATE\n", sleeps);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, "/dev/hidraw0");
    EXPECT_EQ(found[0].productId, 0x0A01);
    EXPECT_EQ(found[0].serial, "");
    EXPECT_EQ(sleeps, 1u);
  }
}

// A node of the maker's product (hidraw0, serial number "" in its uevent) that goes away, or that
// another product on another USB device takes over, while one of its files is read: at the first
// look (its serial file readable), or when its serial number is read again (unreadable at first).
// The file is a pipe that the test feeds its former text only after the change. Every node listed
// is the former one whole, nothing of the newcomer mixed in; read again, a node gone stays listed
// as it was and one taken over is left out; at the first look a node gone is not listed.
TEST(EnumerationChangedWhileRead, NoListedNodeMixesTwoDevices) {
  namespace fs = std::filesystem;
  const Bytes formerDescriptor = linkReportDescriptor(0xFF02, 63, true);
  const Bytes newcomerDescriptor = linkReportDescriptor(0xFFFF, 31, true);
  struct File {
    const char* path;  // from the HID device folder
    std::string text;  // the former text
  };
  const File files[] = {
      {"uevent", std::string("HID_ID=") + kMaker + "\nHID_UNIQ=\n"},
      {"report_descriptor", std::string(formerDescriptor.begin(), formerDescriptor.end())},
      {"../bInterfaceNumber", "01\n"},
      {"../../manufacturer", "Quorvane\n"},
      {"../../product", "Zorbelle\n"},
      {"../../serial", "FORMER\n"},
      {"../../bcdDevice", "0100\n"},
  };
  for (const File& file : files) {
    for (const bool again : {false, true}) {
      for (const bool takeOver : {false, true}) {
        SCOPED_TRACE(testing::Message() << file.path << (again ? ", read again" : ", first look")
                                        << (takeOver ? ", taken over" : ", gone"));
        testing_support::ScopedHome home;
        FakeSysfs sysfs{home.path("sys")};
        platform::hid::setSysfsRoot(sysfs.root());
        unsetenv("ZORBELLE_SIM");
        SleepWatch clock;
        sysfs.addNode("hidraw0", files[0].text, formerDescriptor, "01");
        const fs::path folder = sysfs.hidDeviceFolder("hidraw0");
        for (const File& usb : files) {
          if (std::string(usb.path).rfind("../../", 0) == 0) std::ofstream(folder / usb.path) << usb.text;
        }
        // Unreadable at the first look when it is read again.
        if (again) {
          fs::remove(folder / "../../serial");
          fs::create_directories(folder / "../../serial");
        }
        // The newcomer, another product on another USB device, every file of its own.
        const fs::path newcomer = sysfs.root() + "/devices/pci0000:00/usb1/1-2/1-2:1.0/0003:3A1E:0A05.0009";
        fs::create_directories(newcomer);
        std::ofstream(newcomer / "uevent") << "HID_ID=0003:00003A1E:00000A05\nHID_UNIQ=\n";
        std::ofstream(newcomer / "report_descriptor", std::ios::binary)
            .write(reinterpret_cast<const char*>(newcomerDescriptor.data()),
                   static_cast<std::streamsize>(newcomerDescriptor.size()));
        std::ofstream(newcomer / "../bInterfaceNumber") << "00\n";
        for (const char* name : {"manufacturer", "product"}) std::ofstream(newcomer / "../.." / name) << "Other\n";
        std::ofstream(newcomer / "../../serial") << "NEWCOMER\n";
        std::ofstream(newcomer / "../../bcdDevice") << "0200\n";
        auto change = [&] {
          const fs::path link = sysfs.root() + "/class/hidraw/hidraw0/device";
          if (!takeOver) {
            fs::remove_all(link.parent_path());
            return;
          }
          fs::remove(link);
          fs::create_symlink(newcomer, link);
        };
        // The feeder waits for the read to open the pipe, makes the change, then gives the text.
        std::thread feeder;
        auto arm = [&] {
          const fs::path pipe = folder / file.path;
          fs::remove_all(pipe);
          ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
          feeder = std::thread([&, pipe] {
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            int fd = -1;
            while (fd < 0 && std::chrono::steady_clock::now() < bound) {
              fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO until a reader opens
              if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (fd < 0) return;
            change();
            EXPECT_EQ(::write(fd, file.text.data(), file.text.size()), static_cast<ssize_t>(file.text.size()));
            ::close(fd);
          });
        };
        if (again) {
          clock.onSleep = [&](int count) {
            if (count == 1) arm();
          };
        } else {
          arm();
        }
        const std::vector<RawHidDeviceInfo> found = rawHidEnumerate(0x3A1E, 0x0A01);
        if (feeder.joinable()) feeder.join();
        platform::hid::setSysfsRoot("");
        for (const RawHidDeviceInfo& node : found) {
          EXPECT_EQ(node.path, "/dev/hidraw0");
          EXPECT_EQ(node.productId, 0x0A01);
          EXPECT_EQ(node.serial, again ? "" : "FORMER");
          EXPECT_EQ(node.manufacturer, "Quorvane");
          EXPECT_EQ(node.product, "Zorbelle");
          EXPECT_EQ(node.usagePage, 0xFF02);
          EXPECT_EQ(node.interfaceNumber, 1);
          EXPECT_EQ(node.releaseNumber, 0x0100);
        }
        if (again) {
          EXPECT_EQ(found.size(), takeOver ? 0u : 1u);
          EXPECT_EQ(clock.sleeps.size(), 1u);
        } else {
          // Taken over: listed as the look found it; its path now opens the newcomer, as after a
          // takeover right after the look (an open takes the node's own ids).
          EXPECT_EQ(found.size(), takeOver ? 1u : 0u);
          EXPECT_EQ(clock.sleeps.size(), 0u);
        }
      }
    }
  }
}

// The listing's exclusive flag: interfaces are described without being opened, so with either flag
// the list is the same, an interface another open holds alone is in it, and no claim is left.
TEST(RawEnumeration, TheExclusiveFlagOpensNothing) {
  testing_support::ScopedHome home;
  usbcom_testing::TraceCapture trace;
  gadget_testing::ScopedEnv sim("ZORBELLE_SIM", home.path("sim"));
  gadget_testing::FakeInterface idle(home.path("sim"), "idle", gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 64));
  gadget_testing::FakeInterface held(home.path("sim"), "held", gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFFFF, 64));
  std::unique_ptr<RawHidDevice> holder = rawHidOpen(held.socketPath(), true);
  ASSERT_TRUE(holder && holder->exclusive);
  std::vector<std::string> expected{idle.socketPath(), held.socketPath()};
  std::sort(expected.begin(), expected.end());
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    std::vector<std::string> paths;
    for (const RawHidDeviceInfo& node : rawHidEnumerate(0x3A1E, 0x0A01, exclusive)) paths.push_back(node.path);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(rawHidOpen(held.socketPath()), nullptr);  // still held alone
    std::unique_ptr<RawHidDevice> alone = rawHidOpen(idle.socketPath(), true);
    ASSERT_TRUE(alone);
    EXPECT_TRUE(alone->exclusive);
  }
}

// ---- Opening ----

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

// Two opens of one interface: whether the second gets in while the first is open (a refused open
// makes its four attempts; an exclusive one shares an interface another open shares), and that it
// does, alone when exclusive, once the first is closed.
TEST(HIDIorw, ExclusiveOpensShutOthersOut) {
  testing_support::ScopedHome home;
  testing_support::ScopedFakeClock clock;
  clock.setAutoAdvance(true);
  usbcom_testing::TraceCapture trace;
  gadget_testing::ScopedEnv sim("ZORBELLE_SIM", home.path("sim"));
  const struct {
    bool firstExclusive, secondExclusive, secondOpens;
  } cases[] = {{false, false, true}, {false, true, true}, {true, false, false}, {true, true, false}};
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "exclusive: first " << c.firstExclusive << ", second " << c.secondExclusive);
    // An interface of its own: connections the test never accepts fill its backlog.
    gadget_testing::FakeInterface rc8(home.path("sim"), "rc8_" + std::to_string(++round),
                                      gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 64));
    HIDIorw first, second;
    ASSERT_TRUE(first.Open(rc8.socketPath(), c.firstExclusive));
    trace.clear();
    EXPECT_EQ(second.Open(rc8.socketPath(), c.secondExclusive), c.secondOpens);
    EXPECT_EQ(trace.count("Unable to open the device"), c.secondOpens ? 0 : 4);
    EXPECT_FALSE(second.Alone());
    second.Close();
    first.Close();
    EXPECT_TRUE(second.Open(rc8.socketPath(), c.secondExclusive));
    EXPECT_EQ(second.Alone(), c.secondExclusive);
  }
}

// What GetInfo takes from the open interface into a HidInfo that enumeration filled: the device's
// strings as the open interface gives them (each one it lacks traced, and empty), and the report
// length; without an open interface nothing.
TEST(HIDIorw, InfoComesFromTheOpenInterface) {
  testing_support::ScopedHome home;
  usbcom_testing::TraceCapture trace;
  gadget_testing::ScopedEnv sim("ZORBELLE_SIM", home.path("sim"));
  const struct {
    const char* name;
    std::string serial, strings;  // the descriptor's serial and extra lines
    const char *manufacturer, *product, *expectedSerial;
    int failures;
  } cases[] = {
      {"all", "ZB7", "manufacturer=Quorvane\nproduct_name=Zorbelle\n", "Quorvane", "Zorbelle", "ZB7", 0},
      {"noStrings", "ZB7", "", "", "", "ZB7", 2},
      {"erasedSerial", "\xC3\xBF", "manufacturer=Quorvane\nproduct_name=Zorbelle\n", "Quorvane", "Zorbelle", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gadget_testing::FakeInterface rc8(home.path("sim"), c.name,
                                      gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 64, c.serial) + c.strings);
    RawHidDeviceInfo listed;
    listed.serial = "enumerated serial";
    listed.manufacturer = "enumerated maker";
    listed.product = "enumerated product";
    HidInfo info(listed);
    HIDIorw iorw;
    EXPECT_FALSE(iorw.GetInfo(info));  // not open yet: the record stays as it is
    EXPECT_EQ(info.SerialNumber(), "enumerated serial");
    trace.clear();
    ASSERT_TRUE(iorw.Open(rc8.socketPath()));
    ASSERT_TRUE(iorw.GetInfo(info));
    EXPECT_EQ(info.Manufacturer(), c.manufacturer);
    EXPECT_EQ(info.Product(), c.product);
    EXPECT_EQ(info.SerialNumber(), c.expectedSerial);
    EXPECT_EQ(info.ReportLength(), 64);
    EXPECT_EQ(trace.count("HidD_GetManufacturerString") + trace.count("HidD_GetProductString") +
                  trace.count("HidD_GetSerialNumberString"),
              c.failures);
  }
}

// Every Close is traced with the handle it closes, 0 when nothing was open; an open of a closed
// handle and the destructor of one close nothing and trace nothing.
TEST(HIDIorw, EveryCloseIsTraced) {
  testing_support::ScopedHome home;
  usbcom_testing::TraceCapture trace;
  gadget_testing::ScopedEnv sim("ZORBELLE_SIM", home.path("sim"));
  gadget_testing::FakeInterface rc8(home.path("sim"), "rc8", gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 64));
  const std::string close = "[NS_USBCOM::HIDIorw::Close()]:iorw close, handle:";
  const auto closes = [&] {
    std::vector<std::string> found;
    for (const std::string& line : trace.lines()) {
      if (line.rfind(close, 0) == 0) found.push_back(line.substr(close.size()));
    }
    return found;
  };
  { HIDIorw unopened; }
  EXPECT_EQ(closes(), std::vector<std::string>{});
  HIDIorw iorw;
  EXPECT_EQ(iorw.Handle(), 0);
  EXPECT_TRUE(iorw.Close());
  ASSERT_TRUE(iorw.Open(rc8.socketPath()));
  const std::string handle = std::to_string(iorw.Handle());
  EXPECT_NE(handle, "0");
  EXPECT_EQ(trace.count("iorw open, handle:" + handle), 1);
  EXPECT_TRUE(iorw.Close());
  EXPECT_TRUE(iorw.Close());
  EXPECT_EQ(closes(), (std::vector<std::string>{"0", handle, "0"}));
}

// A failed write is traced in the words of the step it failed in and gives -1: a wait that finds
// the interface gone fails the transfer, and a write on an interface already known gone cannot
// begin. (A wait that itself fails gives minus its error; nothing here makes one fail.)
TEST(HIDIorw, AFailedWriteIsTracedAtItsStep) {
  testing_support::ScopedHome home;
  usbcom_testing::TraceCapture trace;
  gadget_testing::ScopedEnv sim("ZORBELLE_SIM", home.path("sim"));
  gadget_testing::FakeInterface rc8(home.path("sim"), "rc8", gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 64));
  HIDIorw iorw;
  ASSERT_TRUE(iorw.Open(rc8.socketPath()));
  ASSERT_TRUE(rc8.accept());
  const std::vector<std::uint8_t> report(64, 0xC8);
  ASSERT_EQ(iorw.Write(report.data(), report.size()), 64);
  rc8.unplug();
  trace.clear();
  EXPECT_EQ(iorw.Write(report.data(), report.size()), -1);
  EXPECT_EQ(trace.count("hid write overlappedresult failed 19"), 1);
  EXPECT_EQ(iorw.Write(report.data(), report.size()), -1);
  EXPECT_EQ(trace.count("hid write failed,error=19"), 1);
  EXPECT_EQ(trace.count("wait failed"), 0);
  EXPECT_EQ(trace.lines().size(), 2u);
}

TEST(HIDIorw, LockKeepsOtherThreadsWaiting) {
  HIDIorw iorw;
  ASSERT_TRUE(iorw.Lock());
  ASSERT_TRUE(iorw.Lock());  // again on the holding thread
  std::atomic<bool> taken{false};
  std::thread other([&] {
    iorw.Lock();
    taken = true;
    iorw.Unlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a chance to take it too early
  EXPECT_FALSE(taken.load());
  iorw.Unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(taken.load());  // one take is left
  iorw.Unlock();
  other.join();
  EXPECT_TRUE(taken.load());
}

// Channels never share a handle: the registry has none to give and leaves each to close its own.
TEST(ChannelPipe, EveryChannelHoldsItsOwnHandle) {
  testing_support::ScopedHome home;
  gadget_testing::ScopedEnv sim("ZORBELLE_SIM", home.path("sim"));
  usbcom_testing::TraceCapture trace;
  gadget_testing::FakeInterface rc8(home.path("sim"), "rc8", gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 64));
  ChannelPipe& pipe = ChannelPipe::Instance();
  EXPECT_EQ(&pipe, &ChannelPipe::Instance());
  for (const std::string& path : {std::string(), std::string("/dev/hidraw0"), rc8.socketPath()}) {
    EXPECT_EQ(pipe.Find(path), nullptr) << path;
    EXPECT_TRUE(pipe.Release(path, std::make_shared<HIDIorw>())) << path;
  }

  HidChannelBasePrivate a(0xC8), b(0xC8);
  ASSERT_TRUE(a.OpenBase(rc8.socketPath(), false));
  ASSERT_TRUE(b.OpenBase(rc8.socketPath(), false));
  EXPECT_NE(a.Iorw(), b.Iorw());
  EXPECT_EQ(a.GetHidInfo()->Path(), rc8.socketPath());  // an empty HidInfo takes the path opened
  EXPECT_TRUE(a.Close());
  EXPECT_FALSE(a.Close());  // nothing open any more
  EXPECT_TRUE(b.IsOpen());
  // Without a path the HidInfo's is used.
  EXPECT_TRUE(a.OpenBase("", false));
  EXPECT_EQ(trace.count("path is null, use HidInfo path:" + rc8.socketPath()), 1);
}

}  // namespace
