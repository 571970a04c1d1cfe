// The system-information text: the formatter on chosen records, the Linux reader on a fake tree,
// the audio input devices from a scripted capture system and from ALSA without sound hardware, and
// the file written once per folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/files.h"
#include "loader_xwin/system_info.h"
#include "loader_xwin/system_info_linux.h"
#include "support/scoped_home.h"

namespace {

// The tests here compare system-information text with exact expected strings, and compare the
// records behind that text with scripted or fake sources. Hand-built records go straight to the
// formatter, while the reader runs on a small directory tree made of files and symlinks under a
// temporary home. Audio probing runs against scripted devices that answer from a table, then
// against the machine's real ALSA. Unreadable audio devices stay as empty optionals from the
// probing through to the formatter, so a device's position in the list is its index.
const std::string kStars = std::string(43, '*') + "\n";

// The driver name lands in the description field, which is printed as "Network Adapter
// Description".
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
  // wlan0 has two addresses but a single gateway, which the expected text repeats under each
  // address. eth1 has no addresses, so its block is expected to show one all-zero address and
  // subnet instead of leaving them out.
  full.adapters = {adapter("wlan0", "iwlwifi", {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xfe},
                           {{"192.168.1.20", "255.255.255.0"}, {"10.0.0.2", "255.0.0.0"}}, "192.168.1.1"),
                   adapter("eth1", "e1000e", {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}, {}, "0.0.0.0")};
  // The list is in index order but prints highest index first, so the USB microphone at index 1
  // comes before the HDA input at index 0. Numbers print in decimal: 0x0601 is 6 * 256 + 1 = 1537,
  // and 0x4444 is 17476.
  full.audioInputs = {AudioInputFacts{"HDA Intel PCH: ALC Analog", 0x0601, 0x000FFFFF, 2},
                      AudioInputFacts{"USB Audio: USB Mic", 0x0601, 0x00004444, 1}};
  full.volumeName = "/home";
  // One byte short of 5121 MB. The expected 5120 shows that the division by 1024 * 1024 cuts off
  // the remainder and does not round up.
  full.freeBytes = 5ull * 1024 * 1024 * 1024 + 1048575;

  // With no product name, CPU or video card, those labels disappear completely and the text starts
  // with the space before "32 bit". The i686 machine string gives 32, where x86_64 and aarch64
  // give 64.
  SystemFacts bare;
  bare.machine = "i686";
  bare.volumeName = "/";
  bare.freeBytes = 1048576;

  SystemFacts noAudioNoVideo = full;
  noAudioNoVideo.machine = "aarch64";
  noAudioNoVideo.videoCard.reset();
  noAudioNoVideo.audioInputs.clear();
  noAudioNoVideo.adapters.pop_back();

  // A device whose capabilities cannot be read leaves no lines; device 0's separator stays.
  SystemFacts unreadable = bare;
  // Index 1 is the one readable device, with an unreadable one on either side. The expected text
  // has a separator before its block and one after device 0, and nothing for index 2.
  unreadable.audioInputs = {std::nullopt, AudioInputFacts{"USB Audio: USB Mic", 0, 0x4000, 1}, std::nullopt};
  SystemFacts unreadableOnly = bare;
  unreadableOnly.audioInputs = {std::nullopt};

  // MAC bytes print as two uppercase hex digits joined by dashes, so 0x00 stays "00". The trailing
  // spaces after the MAC and after "Network Adapter IP:" are part of the format, since the
  // comparison is exact.
  const std::string wlan =
      "Network Adapter Name:wlan0\nNetwork Adapter Description:iwlwifi\nNetwork Adapter MAC:00-1A-2B-3C-4D-FE \n"
      "Network Adapter IP: \nIP Address:192.168.1.20\nSubnet address:255.255.255.0\nGateway:192.168.1.1\n"
      "IP Address:10.0.0.2\nSubnet address:255.0.0.0\nGateway:192.168.1.1\n";
  const std::string eth =
      "Network Adapter Name:eth1\nNetwork Adapter Description:e1000e\nNetwork Adapter MAC:AA-BB-CC-DD-EE-FF \n"
      "Network Adapter IP: \nIP Address:0.0.0.0\nSubnet address:0.0.0.0\nGateway:0.0.0.0\n";
  const std::string head = "System Info:Debian GNU/Linux 12 (bookworm) 64 bit \nCPU:Intel(R) Core(TM) i5\n";

  // Separators follow two patterns. The adapter section opens with one and adds one after each
  // adapter; the audio section puts one before each readable device and closes with one. Two
  // therefore meet in the first case, where the adapter section ends and the audio section begins.
  const std::vector<FormatCase> cases = {
      {"two adapters, two audio inputs (highest first)", full,
       head + "Video Card:8086:9a49 i915\n" + kStars + wlan + kStars + eth + kStars + kStars +
           "Audio Device:USB Audio: USB Mic\nDriver Version: 1537 \nFormats Supported: 17476 \n"
           "Number Of Channels Supported: 1 \n" +
           kStars +
           "Audio Device:HDA Intel PCH: ALC Analog\nDriver Version: 1537 \nFormats Supported: 1048575 \n"
           "Number Of Channels Supported: 2 \n" +
           kStars + "/home available space: 5120 MB \n"},
      {"unreadable devices: no lines of their own", unreadable,
       " 32 bit \n" + kStars +
           "Audio Device:USB Audio: USB Mic\nDriver Version: 0 \nFormats Supported: 16384 \n"
           "Number Of Channels Supported: 1 \n" +
           kStars + "/ available space: 1 MB \n"},
      {"device 0 unreadable alone: the closing separator only", unreadableOnly,
       " 32 bit \n" + kStars + "/ available space: 1 MB \n"},
      {"no audio section, no video, free space last", noAudioNoVideo,
       head + kStars + wlan + kStars + "/home available space: 5120 MB \n"},
      {"nothing known: bitness alone, then the free space", bare, " 32 bit \n/ available space: 1 MB \n"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.expected, FormatSystemInfo(c.facts));
  }
  // An empty adapter list gives no text at all, not even the opening separator.
  EXPECT_EQ("", CollectNetworkAdapters({}));
}

class SystemInfoReaderTest : public ::testing::Test {
 protected:
  // Paths are relative to the fake root, and parent directories are made first. The ASSERT macros
  // need a void function and return from this helper alone, so a failure here is recorded but does
  // not stop the calling test.
  void write(const std::string& relative, const std::string& text) {
    const std::string path = home_.path("root/" + relative);
    ASSERT_TRUE(pathFileMkdir(path.substr(0, path.rfind('/'))));
    ASSERT_TRUE(writeFile(path, text.data(), static_cast<int>(text.size()))) << relative;
  }
  // The target may dangle, because symlink() does not check it. The driver directories named by
  // the tests are never created, so the expected driver names can come only from the last part of
  // the link text.
  void link(const std::string& target, const std::string& relative) {
    const std::string path = home_.path("root/" + relative);
    ASSERT_TRUE(pathFileMkdir(path.substr(0, path.rfind('/'))));
    ASSERT_EQ(0, ::symlink(target.c_str(), path.c_str())) << relative;
  }

  testing_support::ScopedHome home_;
};

TEST_F(SystemInfoReaderTest, FakeTreeGivesItsFacts) {
  // PRETTY_NAME is the expected product name, without its quotes, although NAME comes before it.
  write("etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
  write("proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Fake CPU @ 2.40GHz\n\n"
                        "processor\t: 1\nmodel name\t: Fake CPU @ 2.40GHz\n");
  // This device sorts first but has a class starting with 0x06, so it must be passed over. The
  // next two start with 0x03, the PCI display class, and the expected video card is the first of
  // them, 0000:00:02.0.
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
  // Bit 0x8 in the Linux interface flags marks loopback. It is set in 0x9 and clear in the 0x1003
  // of the other two interfaces.
  write("sys/class/net/lo/flags", "0x9\n");
  write("sys/class/net/lo/ifindex", "1\n");
  write("sys/class/net/lo/address", "00:00:00:00:00:00\n");
  // Index 3 against fakewlan0's index 2, so the expected order differs from the alphabetical one
  // and holds only if adapters are sorted by ifindex.
  write("sys/class/net/fakeeth1/flags", "0x1003\n");
  write("sys/class/net/fakeeth1/ifindex", "3\n");
  write("sys/class/net/fakeeth1/address", "aa:bb:cc:dd:ee:ff\n");
  link("../../../bus/pci/drivers/e1000e", "sys/class/net/fakeeth1/device/driver");
  write("sys/class/net/fakewlan0/flags", "0x1003\n");
  write("sys/class/net/fakewlan0/ifindex", "2\n");
  write("sys/class/net/fakewlan0/address", "00:1a:2b:3c:4d:fe\n");
  link("../../../bus/pci/drivers/iwlwifi", "sys/class/net/fakewlan0/device/driver");
  // The kernel writes these addresses as little-endian hex: 0101A8C0 read backwards by byte is
  // C0.A8.01.01, or 192.168.1.1. The first fakewlan0 row has a zero gateway, so the reader must go
  // on to the default route with destination 00000000. fakeeth1 has no row and is expected to
  // report 0.0.0.0.
  write("proc/net/route",
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "fakewlan0\t0001A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n"
        "fakewlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n");
  const std::string report = home_.path("report") + "/";
  ASSERT_TRUE(pathFileMkdir(report));
  // The mount point expected for the report folder is the longest one that contains it as a path.
  // "/" also contains it but is shorter, and the entry ending in "x" is a sibling that merely
  // shares the leading characters.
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
  EXPECT_EQ(home_.root(), facts.volumeName);
  // Free space and machine type come from the running system, not from the fake tree, so no exact
  // value can be expected.
  EXPECT_GT(facts.freeBytes, 0u);
  EXPECT_FALSE(facts.machine.empty());
}

TEST_F(SystemInfoReaderTest, EmptyTreeKnowsNothingButStillNamesTheBitness) {
  // The root is a path that was never created, and the empty report folder leaves the volume name
  // empty.
  const SystemFacts facts = ReadSystemFacts(home_.path("nothing"), "");
  EXPECT_FALSE(facts.productName);
  EXPECT_FALSE(facts.cpuName);
  EXPECT_FALSE(facts.videoCard);
  EXPECT_TRUE(facts.adapters.empty());
  EXPECT_TRUE(facts.audioInputs.empty());
  EXPECT_EQ("", facts.volumeName);
  const std::string text = FormatSystemInfo(facts);
  // The whole text must be the bitness line, which also shows that an empty volume name drops the
  // free-space line. Either width is accepted because it depends on the machine running the test.
  EXPECT_TRUE(text == " 64 bit \n" || text == " 32 bit \n") << text;
}

TEST_F(SystemInfoReaderTest, WrittenOncePerFolderSecondCallFalseAndFileUntouched) {
  const std::string folder = home_.path("report") + "/";
  ASSERT_TRUE(pathFileMkdir(folder));
  ASSERT_TRUE(collectSystemInfo(folder));
  const std::string first = readString(folder + "SystemInfo.txt");
  EXPECT_NE(std::string::npos, first.find(" bit \n")) << first;
  EXPECT_NE(std::string::npos, first.find(" available space: ")) << first;
  // Replacing the contents makes a rewrite visible: a second call that wrote the report again
  // would destroy "kept", even if its text matched the first report.
  ASSERT_TRUE(writeFile(folder + "SystemInfo.txt", "kept", 4));
  EXPECT_FALSE(collectSystemInfo(folder));
  EXPECT_EQ("kept", readString(folder + "SystemInfo.txt"));
  // A folder that does not exist also gives false, so the return value alone does not tell
  // "already written" from "could not write".
  EXPECT_FALSE(collectSystemInfo(home_.path("missing") + "/"));
}

// A capture device that records the (rate, channels, bits) combinations of its table.
class ScriptedCaptureDevice : public CaptureDevice {
 public:
  using Combination = std::tuple<unsigned, unsigned, unsigned>;
  // The channel maximum is separate from the table: it is what maxChannels() reports and has no
  // effect on accepts().
  explicit ScriptedCaptureDevice(std::set<Combination> accepted, unsigned channels = 2)
      : accepted_(std::move(accepted)), channels_(channels) {}
  bool accepts(unsigned rate, unsigned channels, unsigned bits) override {
    return accepted_.count({rate, channels, bits}) > 0;
  }
  unsigned maxChannels() override { return channels_; }

 private:
  std::set<Combination> accepted_;
  unsigned channels_;
};

// Each rate owns four bits, in rising order of rate: mono 8, stereo 8, mono 16, stereo 16. For 48
// kHz, the fourth rate, stereo 16 is bit 3 * 4 + 3 = 15, or 0x8000. The microphone row sets bits
// 10 and 14, giving 0x4400. Five rates fill 20 bits, hence 0xFFFFF.
TEST(AudioInputsTest, FormatBitsFollowTheWaveFormatLayout) {
  std::set<ScriptedCaptureDevice::Combination> everything;
  for (unsigned rate : {11025u, 22050u, 44100u, 48000u, 96000u}) {
    for (unsigned channels : {1u, 2u}) {
      for (unsigned bits : {8u, 16u}) everything.insert({rate, channels, bits});
    }
  }
  struct Case {
    const char* label;
    std::set<ScriptedCaptureDevice::Combination> accepted;
    std::uint32_t bits;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, 0},
      {"11.025 kHz mono 8 bits", {{11025, 1, 8}}, 0x1},
      {"11.025 kHz stereo 8 bits", {{11025, 2, 8}}, 0x2},
      {"11.025 kHz mono 16 bits", {{11025, 1, 16}}, 0x4},
      {"11.025 kHz stereo 16 bits", {{11025, 2, 16}}, 0x8},
      {"22.05 kHz mono 8 bits", {{22050, 1, 8}}, 0x10},
      {"22.05 kHz stereo 16 bits", {{22050, 2, 16}}, 0x80},
      {"44.1 kHz mono 8 bits", {{44100, 1, 8}}, 0x100},
      {"44.1 kHz stereo 16 bits", {{44100, 2, 16}}, 0x800},
      {"48 kHz mono 8 bits", {{48000, 1, 8}}, 0x1000},
      {"48 kHz stereo 16 bits", {{48000, 2, 16}}, 0x8000},
      {"96 kHz mono 8 bits", {{96000, 1, 8}}, 0x10000},
      {"96 kHz stereo 16 bits", {{96000, 2, 16}}, 0x80000},
      {"a USB microphone: 16 bits mono at 44.1 and 48 kHz", {{44100, 1, 16}, {48000, 1, 16}}, 0x4400},
      {"rates, channel counts and sample sizes outside the layout",
       {{8000, 1, 16}, {16000, 2, 16}, {192000, 2, 16}, {48000, 4, 16}, {48000, 2, 24}, {48000, 2, 32}}, 0},
      {"everything", everything, 0xFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedCaptureDevice device(c.accepted);
    EXPECT_EQ(c.bits, waveFormatBits(device));
  }
}

// Devices by index with their names; `readable` says which can be opened.
class ScriptedCaptureSystem : public CaptureSystem {
 public:
  ScriptedCaptureSystem(std::vector<std::string> names, std::vector<bool> readable)
      : names_(std::move(names)), readable_(std::move(readable)) {}
  std::vector<std::string> deviceNames() override { return names_; }
  // The channel count is index + 1, so a result can be traced back to the device it came from.
  // Each device accepts just 48 kHz stereo 16 bits, which is format bit 0x8000.
  std::unique_ptr<CaptureDevice> open(std::size_t index) override {
    if (!readable_.at(index)) return nullptr;
    return std::make_unique<ScriptedCaptureDevice>(std::set<ScriptedCaptureDevice::Combination>{{48000, 2, 16}},
                                                   static_cast<unsigned>(index + 1));
  }
  unsigned driverVersion() override { return 0x0601; }

 private:
  std::vector<std::string> names_;
  std::vector<bool> readable_;
};

// An unreadable device keeps an empty slot in the result, so later devices are not shifted: Card C
// stays at index 2 and reports 3 channels. The formatter depends on this, as it places its closing
// separator by device 0.
TEST(AudioInputsTest, EveryDeviceByIndexTheUnreadableOnesEmpty) {
  ScriptedCaptureSystem system({"Card A: Mic", "Card B: Line", "Card C: Array"}, {true, false, true});
  const std::vector<std::optional<AudioInputFacts>> inputs = readAudioInputs(system);
  ASSERT_EQ(3u, inputs.size());
  ASSERT_TRUE(inputs[0]);
  EXPECT_EQ("Card A: Mic", inputs[0]->name);
  EXPECT_EQ(0x0601u, inputs[0]->driverVersion);
  EXPECT_EQ(0x8000u, inputs[0]->formats);
  EXPECT_EQ(1u, inputs[0]->channels);
  EXPECT_FALSE(inputs[1]);
  ASSERT_TRUE(inputs[2]);
  EXPECT_EQ("Card C: Array", inputs[2]->name);
  EXPECT_EQ(3u, inputs[2]->channels);

  ScriptedCaptureSystem none({}, {});
  EXPECT_TRUE(readAudioInputs(none).empty());
}

// The version packs major into the high byte and minor into the low one, so 5.15 becomes 0x050F,
// and later parts are ignored. The "k" prefix is optional. A missing minor number, or a major such
// as 300 that does not fit in a byte, gives 0.
TEST(AudioInputsTest, DriverVersionFromTheKernelText) {
  const std::vector<std::pair<std::string, unsigned>> cases = {
      {"Advanced Linux Sound Architecture Driver Version k6.1.0-18-amd64.\n", 0x0601},
      {"Advanced Linux Sound Architecture Driver Version 1.0.25.\n", 0x0100},
      {"Advanced Linux Sound Architecture Driver Version k5.15.0-91-generic.", 0x050F},
      {"Advanced Linux Sound Architecture Driver Version k6.", 0},
      {"Advanced Linux Sound Architecture Driver Version k300.1.0.", 0},
      {"", 0},
  };
  for (const auto& [text, version] : cases) EXPECT_EQ(version, alsaDriverVersion(text)) << text;
}

// The capture devices the kernel lists ("CC-DD: id : name : playback 1 : capture 1"); 0 without
// sound cards.
std::size_t kernelCaptureDevices() {
  std::ifstream pcm("/proc/asound/pcm");
  std::size_t count = 0;
  // A device that does both playback and capture has one line and counts once; playback-only lines
  // do not count. If the file cannot be opened, the first getline fails and the count stays 0.
  for (std::string line; std::getline(pcm, line);) count += line.find(": capture ") != std::string::npos ? 1 : 0;
  return count;
}

// ALSA as it is on this machine, sound hardware or not: its "null" device takes every format, a
// device that is not there opens as nothing, the listing matches the kernel's, and none of it
// prints anything on stderr.
TEST(AudioInputsTest, AlsaWithoutHardware) {
  // ALSA's library reports errors on stderr by default, so the capture has to begin before the
  // first ALSA call and end after the last failed open.
  testing::internal::CaptureStderr();
  const std::vector<std::optional<AudioInputFacts>> inputs = readAudioInputs(*alsaCaptureSystem());
  const std::unique_ptr<CaptureDevice> null = openAlsaCaptureDevice("null");
  const std::unique_ptr<CaptureDevice> noCard = openAlsaCaptureDevice("hw:99,0");
  const std::unique_ptr<CaptureDevice> unknown = openAlsaCaptureDevice("no_such_device");
  const std::string printed = testing::internal::GetCapturedStderr();

  // A fatal check, because the next lines dereference the pointer.
  ASSERT_TRUE(null);
  EXPECT_EQ(0xFFFFFu, waveFormatBits(*null));
  EXPECT_GE(null->maxChannels(), 2u);
  EXPECT_FALSE(noCard);
  EXPECT_FALSE(unknown);
  // Unreadable devices keep their slots, so the sizes can match even when a listed device is busy
  // or cannot be opened.
  EXPECT_EQ(kernelCaptureDevices(), inputs.size());
  EXPECT_EQ("", printed);
}

}  // namespace
