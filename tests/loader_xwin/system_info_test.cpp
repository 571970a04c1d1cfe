// The system-information text: the formatter on chosen records, the Linux reader on a fake tree,
// and the file written once per folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/files.h"
#include "loader_xwin/system_info.h"
#include "loader_xwin/system_info_linux.h"
#include "support/scoped_home.h"

namespace {

const std::string kStars = std::string(43, '*') + "\n";

NetworkAdapterFacts adapter(std::string name, std::string driver, std::vector<unsigned char> mac,
                            std::vector<std::pair<std::string, std::string>> addresses, std::string gateway) {
  NetworkAdapterFacts facts;
  facts.name = std::move(name);
  facts.description = std::move(driver);
  facts.mac = std::move(mac);
  facts.addresses = std::move(addresses);
  facts.gateway = std::move(gateway);
  return facts;
}

struct FormatCase {
  const char* label;
  SystemFacts facts;
  std::string expected;
};

TEST(SystemInfoFormatTest, TextFollowsTheRecord) {
  SystemFacts full;
  full.productName = "Debian GNU/Linux 12 (bookworm)";
  full.machine = "x86_64";
  full.cpuName = "Intel(R) Core(TM) i5";
  full.videoCard = "8086:9a49 i915";
  full.adapters = {adapter("wlan0", "iwlwifi", {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xfe},
                           {{"192.168.1.20", "255.255.255.0"}, {"10.0.0.2", "255.0.0.0"}}, "192.168.1.1"),
                   adapter("eth1", "e1000e", {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}, {}, "0.0.0.0")};
  full.audioInputs = {"ALC Analog", "USB Mic"};
  full.volumeName = "/home";
  full.freeBytes = 5ull * 1024 * 1024 * 1024 + 1048575;

  SystemFacts bare;
  bare.machine = "i686";
  bare.volumeName = "/";
  bare.freeBytes = 1048576;

  SystemFacts noAudioNoVideo = full;
  noAudioNoVideo.machine = "aarch64";
  noAudioNoVideo.videoCard.reset();
  noAudioNoVideo.audioInputs.clear();
  noAudioNoVideo.adapters.pop_back();

  const std::string wlan =
      "Network Adapter Name:wlan0\nNetwork Adapter Description:iwlwifi\nNetwork Adapter MAC:00-1A-2B-3C-4D-FE \n"
      "Network Adapter IP: \nIP Address:192.168.1.20\nSubnet address:255.255.255.0\nGateway:192.168.1.1\n"
      "IP Address:10.0.0.2\nSubnet address:255.0.0.0\nGateway:192.168.1.1\n";
  const std::string eth =
      "Network Adapter Name:eth1\nNetwork Adapter Description:e1000e\nNetwork Adapter MAC:AA-BB-CC-DD-EE-FF \n"
      "Network Adapter IP: \nIP Address:0.0.0.0\nSubnet address:0.0.0.0\nGateway:0.0.0.0\n";
  const std::string head = "System Info:Debian GNU/Linux 12 (bookworm) 64 bit \nCPU:Intel(R) Core(TM) i5\n";

  const std::vector<FormatCase> cases = {
      {"two adapters, two audio inputs (highest first)", full,
       head + "Video Card:8086:9a49 i915\n" + kStars + wlan + kStars + eth + kStars + kStars +
           "Audio Device:USB Mic\nDriver Version: 0 \nFormats Supported: 0 \nNumber Of Channels Supported: 0 \n" +
           kStars +
           "Audio Device:ALC Analog\nDriver Version: 0 \nFormats Supported: 0 \nNumber Of Channels Supported: 0 \n" +
           kStars + "/home available space: 5120 MB \n"},
      {"no audio section, no video, free space last", noAudioNoVideo,
       head + kStars + wlan + kStars + "/home available space: 5120 MB \n"},
      {"nothing known: bitness alone, then the free space", bare, " 32 bit \n/ available space: 1 MB \n"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.expected, FormatSystemInfo(c.facts));
  }
  EXPECT_EQ("", CollectNetworkAdapters({}));
}

class SystemInfoReaderTest : public ::testing::Test {
 protected:
  void write(const std::string& relative, const std::string& text) {
    const std::string path = home_.path("root/" + relative);
    ASSERT_TRUE(pathFileMkdir(path.substr(0, path.rfind('/'))));
    ASSERT_TRUE(writeFile(path, text.data(), static_cast<int>(text.size()))) << relative;
  }
  void link(const std::string& target, const std::string& relative) {
    const std::string path = home_.path("root/" + relative);
    ASSERT_TRUE(pathFileMkdir(path.substr(0, path.rfind('/'))));
    ASSERT_EQ(0, ::symlink(target.c_str(), path.c_str())) << relative;
  }

  testing_support::ScopedHome home_;
};

TEST_F(SystemInfoReaderTest, FakeTreeGivesItsFacts) {
  write("etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
  write("proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Fake CPU @ 2.40GHz\n\n"
                        "processor\t: 1\nmodel name\t: Fake CPU @ 2.40GHz\n");
  write("sys/bus/pci/devices/0000:00:01.0/class", "0x060400\n");
  write("sys/bus/pci/devices/0000:00:01.0/vendor", "0x8086\n");
  write("sys/bus/pci/devices/0000:00:01.0/device", "0x1111\n");
  write("sys/bus/pci/devices/0000:00:02.0/class", "0x030000\n");
  write("sys/bus/pci/devices/0000:00:02.0/vendor", "0x8086\n");
  write("sys/bus/pci/devices/0000:00:02.0/device", "0x9a49\n");
  link("../../../bus/pci/drivers/i915", "sys/bus/pci/devices/0000:00:02.0/driver");
  write("sys/bus/pci/devices/0000:01:00.0/class", "0x030200\n");
  write("sys/bus/pci/devices/0000:01:00.0/vendor", "0x10de\n");
  write("sys/bus/pci/devices/0000:01:00.0/device", "0x1c82\n");
  write("sys/class/net/lo/flags", "0x9\n");
  write("sys/class/net/lo/ifindex", "1\n");
  write("sys/class/net/lo/address", "00:00:00:00:00:00\n");
  write("sys/class/net/fakeeth1/flags", "0x1003\n");
  write("sys/class/net/fakeeth1/ifindex", "3\n");
  write("sys/class/net/fakeeth1/address", "aa:bb:cc:dd:ee:ff\n");
  link("../../../bus/pci/drivers/e1000e", "sys/class/net/fakeeth1/device/driver");
  write("sys/class/net/fakewlan0/flags", "0x1003\n");
  write("sys/class/net/fakewlan0/ifindex", "2\n");
  write("sys/class/net/fakewlan0/address", "00:1a:2b:3c:4d:fe\n");
  link("../../../bus/pci/drivers/iwlwifi", "sys/class/net/fakewlan0/device/driver");
  write("proc/net/route",
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "fakewlan0\t0001A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n"
        "fakewlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n");
  write("proc/asound/pcm", "00-00: ALC Analog : ALC Analog : playback 1 : capture 1\n"
                           "00-03: HDMI 0 : HDMI 0 : playback 1\n"
                           "01-00: USB Audio : USB Mic : capture 1\n");
  const std::string report = home_.path("report") + "/";
  ASSERT_TRUE(pathFileMkdir(report));
  write("proc/self/mounts", "/dev/sda1 / ext4 rw 0 0\n"
                            "tmpfs " + home_.root() + "x tmpfs rw 0 0\n"
                            "tmpfs " + home_.root() + " tmpfs rw 0 0\n"
                            "tmpfs /proc proc rw 0 0\n");

  const SystemFacts facts = ReadSystemFacts(home_.path("root"), report);
  EXPECT_EQ("Debian GNU/Linux 12 (bookworm)", facts.productName.value_or("<none>"));
  EXPECT_EQ("Fake CPU @ 2.40GHz", facts.cpuName.value_or("<none>"));
  EXPECT_EQ("8086:9a49 i915", facts.videoCard.value_or("<none>"));
  ASSERT_EQ(2u, facts.adapters.size());
  EXPECT_EQ("fakewlan0", facts.adapters[0].name);  // by interface index, loopback left out
  EXPECT_EQ("iwlwifi", facts.adapters[0].description);
  EXPECT_EQ((std::vector<unsigned char>{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xfe}), facts.adapters[0].mac);
  EXPECT_EQ("192.168.1.1", facts.adapters[0].gateway);
  EXPECT_EQ("fakeeth1", facts.adapters[1].name);
  EXPECT_EQ("e1000e", facts.adapters[1].description);
  EXPECT_EQ("0.0.0.0", facts.adapters[1].gateway);
  EXPECT_EQ((std::vector<std::string>{"ALC Analog", "USB Mic"}), facts.audioInputs);
  EXPECT_EQ(home_.root(), facts.volumeName);
  EXPECT_GT(facts.freeBytes, 0u);
  EXPECT_FALSE(facts.machine.empty());
}

TEST_F(SystemInfoReaderTest, EmptyTreeKnowsNothingButStillNamesTheBitness) {
  const SystemFacts facts = ReadSystemFacts(home_.path("nothing"), "");
  EXPECT_FALSE(facts.productName);
  EXPECT_FALSE(facts.cpuName);
  EXPECT_FALSE(facts.videoCard);
  EXPECT_TRUE(facts.adapters.empty());
  EXPECT_TRUE(facts.audioInputs.empty());
  EXPECT_EQ("", facts.volumeName);
  const std::string text = FormatSystemInfo(facts);
  EXPECT_TRUE(text == " 64 bit \n" || text == " 32 bit \n") << text;
}

TEST_F(SystemInfoReaderTest, WrittenOncePerFolderSecondCallFalseAndFileUntouched) {
  const std::string folder = home_.path("report") + "/";
  ASSERT_TRUE(pathFileMkdir(folder));
  ASSERT_TRUE(collectSystemInfo(folder));
  const std::string first = readString(folder + "SystemInfo.txt");
  EXPECT_NE(std::string::npos, first.find(" bit \n")) << first;
  EXPECT_NE(std::string::npos, first.find(" available space: ")) << first;
  ASSERT_TRUE(writeFile(folder + "SystemInfo.txt", "kept", 4));
  EXPECT_FALSE(collectSystemInfo(folder));
  EXPECT_EQ("kept", readString(folder + "SystemInfo.txt"));
  EXPECT_FALSE(collectSystemInfo(home_.path("missing") + "/"));
}

}  // namespace
