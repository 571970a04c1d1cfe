// The device simulator, driven through its control socket and checked through the HID layer the
// launcher uses: plug, unplug and glitch as the host sees them, frames in both directions against
// hand-derived bytes, and the answer faults.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <json/writer.h>

#include "gadget/hid.h"
#include "gadget/usbhdr.h"
#include "gadget/usbio.h"
#include "log_capture.h"
#include "platform/device_ids.h"
#include "platform/hid.h"
#include "platform/volumes.h"
#include "control.h"
#include "support/device_sim.h"
#include "support/link_timing.h"
#include "support/scoped_home.h"

namespace {

using gadget_testing::LogCapture;
using testing_support::DeviceSim;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

Json::Value request(const char* cmd, std::initializer_list<std::pair<const char*, Json::Value>> fields = {}) {
  Json::Value out;
  out["cmd"] = cmd;
  for (const auto& [key, value] : fields) out[key] = value;
  return out;
}

// Collects change notifications for a test to wait on.
struct Changes {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<platform::hid::Change, std::string>> seen;

  platform::hid::ChangeCallback callback() {
    return [this](platform::hid::Change change, const std::string& path) {
      std::lock_guard<std::mutex> lock(mutex);
      seen.emplace_back(change, path);
      changed.notify_all();
    };
  }
  bool waitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, 20s, [&] { return seen.size() >= count; });
  }
};

class SimDevice : public ::testing::Test {
 protected:
  void TearDown() override { hid_close(record); }

  // Opens the link and waits until the simulator has taken the connection.
  void open() {
    record = hid_open(ZRB_USB_VENDOR_ID, device_ids::kMainProductId, 0, 0);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(testing_support::eventually([&] { return sim.command("status")["interfaces"][0]["connected"].asBool(); }))
        << "the simulator never saw the connection";
  }

  Bytes readReport(int ms = 10000) {
    Bytes report(1024);
    const int got = hid_read_timeout(record, report.data(), 1024, ms);
    report.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return report;
  }

  LogCapture log;
  testing_support::ScopedHome home;
  DeviceSim sim{home.path("sim")};
  hid_dev* record = nullptr;
};

// The interface of `path` among those the HID layer lists; fails the test when it is not there.
platform::hid::DeviceInfo listed(const std::vector<platform::hid::DeviceInfo>& found, const std::string& path) {
  for (const platform::hid::DeviceInfo& info : found) {
    if (info.path == path) return info;
  }
  ADD_FAILURE() << path << " is not listed";
  return {};
}

TEST_F(SimDevice, PlugPresentsTheShippedInterfacesAndUnplugRemovesThem) {
  EXPECT_TRUE(platform::hid::enumerate().empty());
  ASSERT_TRUE(sim.plug());
  const auto found = platform::hid::enumerate();
  ASSERT_EQ(found.size(), 2u);
  const platform::hid::DeviceInfo link = listed(found, sim.folder() + "/hid/link.sock");
  EXPECT_EQ(link.vendorId, ZRB_USB_VENDOR_ID);
  EXPECT_EQ(link.productId, device_ids::kMainProductId);
  EXPECT_EQ(link.usagePage, 0xFFFF);
  EXPECT_EQ(link.inputReportLength, 1024);
  EXPECT_EQ(link.outputReportLength, 1024);
  // The control interface, as the HID communication library opens it: usage page 0xFF02, usage 0.
  const platform::hid::DeviceInfo control = listed(found, sim.folder() + "/hid/rc8.sock");
  EXPECT_EQ(control.vendorId, ZRB_USB_VENDOR_ID);
  EXPECT_EQ(control.productId, device_ids::kMainProductId);
  EXPECT_EQ(control.serial, link.serial);
  EXPECT_EQ(control.usagePage, 0xFF02);
  EXPECT_EQ(control.usage, 0);
  EXPECT_EQ(control.inputReportLength, 1024);
  EXPECT_EQ(control.interfaceNumber, 1);
  open();
  EXPECT_EQ(log.count("device_type(1)"), 1);

  // A second opener is turned away while the first holds the interface.
  auto second = platform::hid::open(link.path);
  ASSERT_NE(second, nullptr);
  Bytes buffer(1024);
  EXPECT_EQ(second->read(buffer.data(), buffer.size(), 10000), -ENODEV);

  EXPECT_FALSE(sim.plug()) << "plugging twice is refused";
  ASSERT_TRUE(sim.unplug());
  EXPECT_TRUE(platform::hid::enumerate().empty());
  EXPECT_EQ(hid_open(ZRB_USB_VENDOR_ID, device_ids::kMainProductId, 0, 0), nullptr);
}

TEST_F(SimDevice, PlugWithoutRc8PresentsTheLinkInterfaceAlone) {
  EXPECT_FALSE(sim.command(request("plug", {{"rc8", "no"}}))["ok"].asBool());
  Json::Value interfaces(Json::arrayValue);
  interfaces.append(Json::Value(Json::objectValue));
  EXPECT_FALSE(sim.command(request("plug", {{"rc8", false}, {"interfaces", interfaces}}))["ok"].asBool())
      << "the list says which interfaces there are";
  EXPECT_TRUE(platform::hid::enumerate().empty());

  ASSERT_TRUE(sim.plugWithoutRc8());
  const auto found = platform::hid::enumerate();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, sim.folder() + "/hid/link.sock");
  EXPECT_EQ(platform::volumes::listMounts().size(), 1u) << "with its drive";
  // A glitch brings back what was plugged.
  ASSERT_TRUE(sim.glitch(100));
  EXPECT_TRUE(testing_support::eventually([&] { return platform::hid::enumerate().size() == 1; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(platform::hid::enumerate().size(), 1u);
}

TEST_F(SimDevice, AnInterfaceAlreadyOpenIsNotOpenedAgain) {
  ASSERT_TRUE(sim.plug());
  open();
  // A second record would receive the same reports as the first.
  EXPECT_EQ(hid_open(ZRB_USB_VENDOR_ID, device_ids::kMainProductId, 0, 0), nullptr);
  hid_close(record);
  record = nullptr;
  // The simulator turns away a second opener: reopen once it has seen the first one go.
  ASSERT_TRUE(testing_support::eventually([&] { return !sim.command("status")["interfaces"][0]["connected"].asBool(); }));
  open();
}

// A control connection of the test's own, for commands written while the simulator is held
// stopped. Taken before the plug, its commands are handled before the interfaces' connections when
// the simulator finds both waiting.
class StoppedControl {
 public:
  explicit StoppedControl(DeviceSim& sim) : sim_(sim), fd_(zsim::connectToControl(sim.folder() + "/control.sock")) {}
  ~StoppedControl() {
    resume();  // on every path
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  // Stops the simulator and waits (up to 20 s) until it is stopped.
  bool stop() {
    if (::kill(sim_.pid(), SIGSTOP) != 0) return false;
    stopped_ = true;
    return testing_support::eventually([&] {
      std::ifstream in("/proc/" + std::to_string(sim_.pid()) + "/stat");
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const std::size_t end = text.rfind(')');
      return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'T';
    });
  }
  void resume() {
    if (stopped_) ::kill(sim_.pid(), SIGCONT);
    stopped_ = false;
  }
  // Writes one command line, lets a stopped simulator go on, and waits up to 20 s for the reply;
  // true when it says ok.
  bool exchange(const std::string& line) {
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return false;
    resume();
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (replies_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd entry{fd_, POLLIN, 0};
      char buffer[4096];
      if (::poll(&entry, 1, 100) == 1) {
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        replies_.append(buffer, static_cast<std::size_t>(got));
      }
    }
    const std::size_t newline = replies_.find('\n');
    lastReply_ = newline == std::string::npos ? "" : replies_.substr(0, newline);
    replies_.erase(0, newline == std::string::npos ? replies_.size() : newline + 1);
    return lastReply_.find("\"ok\":true") != std::string::npos;
  }
  // The reply line the last exchange read ("" when none came).
  const std::string& lastReply() const { return lastReply_; }

 private:
  DeviceSim& sim_;
  int fd_;
  bool stopped_ = false;
  std::string replies_;
  std::string lastReply_;
};

// A report the device sends once the host's open has returned reaches the host, even when the
// simulator's loop sees the command before the connection: the simulator is held stopped while the
// host opens and the command is written, so it finds both waiting at once.
TEST_F(SimDevice, AReportSentRightAfterTheOpenReachesTheHost) {
  StoppedControl control(sim);
  ASSERT_TRUE(control.connected());
  ASSERT_TRUE(control.exchange("{\"cmd\":\"status\"}\n"));
  ASSERT_TRUE(sim.plug());

  ASSERT_TRUE(control.stop());
  std::unique_ptr<platform::hid::Device> rc8 = platform::hid::open(sim.folder() + "/hid/rc8.sock");
  ASSERT_TRUE(control.exchange("{\"cmd\":\"rc8_send\",\"uid\":30,\"data\":\"01020304\"}\n"));
  ASSERT_NE(rc8, nullptr);
  Bytes report(1024);
  ASSERT_GT(rc8->read(report.data(), report.size(), 10000), 8);
  EXPECT_EQ(Bytes(report.begin() + 4, report.begin() + 8), (Bytes{1, 2, 3, 4}));
}

// The same after a close and an open again at once: the report goes to the new open, not to the
// connection the host has closed, which the simulator finds waiting together with the new one. So
// too when the host closed and opened again more than once meanwhile: it goes to the last open.
TEST_F(SimDevice, AReportSentRightAfterAReopenReachesTheNewOpen) {
  StoppedControl control(sim);
  ASSERT_TRUE(control.connected());
  ASSERT_TRUE(control.exchange("{\"cmd\":\"status\"}\n"));
  ASSERT_TRUE(sim.plug());
  const std::string path = sim.folder() + "/hid/rc8.sock";
  std::unique_ptr<platform::hid::Device> rc8 = platform::hid::open(path);
  ASSERT_NE(rc8, nullptr);
  ASSERT_TRUE(testing_support::eventually([&] { return sim.command("status")["interfaces"][1]["connected"].asBool(); }));

  for (const int reopens : {1, 2, 3}) {
    SCOPED_TRACE(reopens);
    ASSERT_TRUE(control.stop());
    for (int i = 0; i < reopens; ++i) {
      rc8.reset();
      rc8 = platform::hid::open(path);
      ASSERT_NE(rc8, nullptr);
    }
    ASSERT_TRUE(control.exchange("{\"cmd\":\"rc8_send\",\"uid\":30,\"data\":\"01020304\"}\n"));
    Bytes report(1024);
    ASSERT_GT(rc8->read(report.data(), report.size(), 10000), 8);
    EXPECT_EQ(Bytes(report.begin() + 4, report.begin() + 8), (Bytes{1, 2, 3, 4}));
    EXPECT_TRUE(sim.command("status")["interfaces"][1]["connected"].asBool());
  }
}

// A request whose answer takes several reports and one after it, written just before a close and
// an open again: the answer is lost with the closed connection, the request after it is still
// handled, and the new open stays served without a piece of that answer.
TEST_F(SimDevice, AnAnswerOfAClosedOpenNeitherReachesNorEndsTheNewOpen) {
  StoppedControl control(sim);
  ASSERT_TRUE(control.connected());
  ASSERT_TRUE(control.exchange("{\"cmd\":\"status\"}\n"));
  ASSERT_TRUE(sim.plug());
  ASSERT_TRUE(sim.command(request("rc8_answer", {{"uid", 2}, {"msg", 0x77}, {"payload_size", 3000}}))["ok"].asBool());
  const std::string path = sim.folder() + "/hid/rc8.sock";
  std::unique_ptr<platform::hid::Device> rc8 = platform::hid::open(path);
  ASSERT_NE(rc8, nullptr);
  ASSERT_TRUE(testing_support::eventually([&] { return sim.command("status")["interfaces"][1]["connected"].asBool(); }));

  ASSERT_TRUE(control.stop());
  // uid 2, first and last piece, 16 bytes: the header of message 0x77.
  Bytes ask(1024, 0);
  const uint8_t head[] = {0xC8, (2 << 3) | 0x03, 16, 0, 0x77, 0};
  std::memcpy(ask.data(), head, sizeof head);
  ASSERT_EQ(rc8->write(ask.data(), ask.size(), 10000), 1024);
  ask[4] = 0x78;  // answered by nobody
  ASSERT_EQ(rc8->write(ask.data(), ask.size(), 10000), 1024);
  rc8.reset();
  rc8 = platform::hid::open(path);
  ASSERT_NE(rc8, nullptr);
  ASSERT_TRUE(control.exchange("{\"cmd\":\"status\"}\n"));
  EXPECT_TRUE(sim.command("status")["interfaces"][1]["connected"].asBool());
  ASSERT_TRUE(control.exchange("{\"cmd\":\"rc8_send\",\"uid\":30,\"data\":\"01020304\"}\n"));
  Bytes report(1024);
  ASSERT_GT(rc8->read(report.data(), report.size(), 10000), 8);
  EXPECT_EQ(report[1], (30 << 3) | 0x03) << "the first report on the new open is the one sent to it";
  EXPECT_EQ(Bytes(report.begin() + 4, report.begin() + 8), (Bytes{1, 2, 3, 4}));
  const Json::Value log = sim.command(request("rc8_log"))["log"];
  ASSERT_EQ(log.size(), 2u) << log;
  EXPECT_EQ(log[0]["msg"].asInt(), 0x77);
  EXPECT_EQ(log[1]["msg"].asInt(), 0x78);
}

TEST_F(SimDevice, PlugsInterfacesAsScripted) {
  Json::Value second;
  second["name"] = "other";
  second["product"] = 0x0A05;
  second["usage_page"] = 0xFF00;
  second["input_length"] = 64;
  second["serial"] = "X1";
  Json::Value interfaces(Json::arrayValue);
  interfaces.append(second);
  const Json::Value reply = sim.command(request("plug", {{"interfaces", interfaces}}));
  ASSERT_TRUE(reply["ok"].asBool()) << reply;
  const auto found = platform::hid::enumerate();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, sim.folder() + "/hid/other.sock");
  EXPECT_EQ(found[0].vendorId, ZRB_USB_VENDOR_ID);  // unset fields keep the link's values
  EXPECT_EQ(found[0].productId, 0x0A05);
  EXPECT_EQ(found[0].usagePage, 0xFF00);
  EXPECT_EQ(found[0].inputReportLength, 64);
  EXPECT_EQ(found[0].serial, "X1");
  EXPECT_EQ(hid_open(ZRB_USB_VENDOR_ID, device_ids::kMainProductId, 0, 0), nullptr) << "usage page and length refuse it";
}

TEST_F(SimDevice, ChangeNotificationsFollowPlugGlitchAndUnplug) {
  using platform::hid::Change;
  using Seen = std::vector<std::pair<Change, std::string>>;
  struct Case {
    const char* device;
    bool control;  // the control interface beside the link
  };
  for (const Case& c : {Case{"the link interface alone", false}, Case{"the whole device", true}}) {
    SCOPED_TRACE(c.device);
    std::vector<std::string> paths = {sim.folder() + "/hid/link.sock"};
    if (c.control) paths.push_back(sim.folder() + "/hid/rc8.sock");
    const std::size_t perChange = paths.size();
    Changes changes;
    auto watch = platform::hid::watchChanges(changes.callback());
    ASSERT_NE(watch, nullptr);

    // One notification per interface and change: plug, the glitch's removal and arrival, unplug.
    ASSERT_TRUE(c.control ? sim.plug() : sim.plugWithoutRc8());
    ASSERT_TRUE(changes.waitFor(perChange));
    ASSERT_TRUE(sim.glitch(100));
    ASSERT_TRUE(changes.waitFor(3 * perChange));
    ASSERT_TRUE(sim.unplug());
    ASSERT_TRUE(changes.waitFor(4 * perChange));
    watch.reset();

    // The interfaces of one change may come in either order.
    Seen expected;
    Seen seen = changes.seen;
    for (Change change : {Change::Arrival, Change::Removal, Change::Arrival, Change::Removal}) {
      for (const std::string& path : paths) expected.emplace_back(change, path);
    }
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t at = 0; at < seen.size(); at += perChange) {
      const auto first = seen.begin() + static_cast<std::ptrdiff_t>(at);
      std::sort(first, first + static_cast<std::ptrdiff_t>(perChange),
                [](const auto& a, const auto& b) { return a.second < b.second; });
    }
    EXPECT_EQ(seen, expected);
  }
}

TEST_F(SimDevice, BlockedReaderSeesTheUnplugAndAGlitchedDeviceOpensAgain) {
  // The link interface alone: its removal and arrival are the only changes.
  ASSERT_TRUE(sim.plugWithoutRc8());
  open();
  auto reader = std::async(std::launch::async, [&] {
    Bytes buffer(1024);
    return hid_read_timeout(record, buffer.data(), 1024, -1);
  });
  std::this_thread::sleep_for(50ms);
  Changes changes;
  auto watch = platform::hid::watchChanges(changes.callback());
  ASSERT_NE(watch, nullptr);
  ASSERT_TRUE(sim.glitch(200));
  ASSERT_EQ(reader.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(reader.get(), -19);
  hid_close(record);
  record = nullptr;

  ASSERT_TRUE(changes.waitFor(2));  // removal, then the arrival after the glitch
  EXPECT_EQ(changes.seen[1].first, platform::hid::Change::Arrival);
  open();
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int modeOf(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

TEST_F(SimDevice, PlugsTheDriveWithItsFilesAndUnplugRemovesIt) {
  const std::string source = home.path("tool");
  std::ofstream(source, std::ios::binary) << "#!/bin/sh\n";
  ASSERT_EQ(::chmod(source.c_str(), 0750), 0);
  Json::Value volume;
  volume["name"] = "ZRBDISK";
  volume["product_id_text"] = " ZRB31 Disk ";
  volume["serial"] = "S_1";
  volume["files"]["Version.ini"] = "[Version]\n";
  volume["files"]["data/a/b.txt"] = "hello";
  volume["copies"]["bin/Brellium.exe"] = source;
  const Json::Value reply = sim.command(request("plug", {{"volume", volume}}));
  ASSERT_TRUE(reply["ok"].asBool()) << reply;

  const std::string root = sim.folder() + "/volumes/ZRBDISK";
  EXPECT_EQ(modeOf(root), 0700);
  EXPECT_EQ(fileText(root + "/Version.ini"), "[Version]\n");
  EXPECT_EQ(fileText(root + "/data/a/b.txt"), "hello");
  EXPECT_EQ(modeOf(root + "/data/a/b.txt"), 0600);
  EXPECT_EQ(fileText(root + "/bin/Brellium.exe"), "#!/bin/sh\n");
  EXPECT_EQ(modeOf(root + "/bin/Brellium.exe"), 0750) << "a copy keeps its mode";
  // One key=value line each, ids as 0x and four lower-case hex digits: the link interface's
  // vendor 0x3A1E and product 0x0A01; the texts exactly as given; then this plug's mark.
  const std::string identityText = fileText(root + ".identity");
  EXPECT_EQ(identityText.substr(0, identityText.find("plug=")),
            "product_id_text= ZRB31 Disk \nvendor=0x3a1e\nproduct=0x0a01\nserial=S_1\n");
  EXPECT_NE(identityText.find("\nplug="), std::string::npos) << identityText;

  // What the launcher's volume layer makes of it.
  const auto mounts = platform::volumes::listMounts();
  ASSERT_EQ(mounts.size(), 1u);
  EXPECT_EQ(mounts[0].path, root);
  platform::volumes::Identity identity;
  ASSERT_TRUE(platform::volumes::readIdentity(root, identity));
  EXPECT_EQ(identity.productIdText, " ZRB31 Disk ");
  EXPECT_TRUE(identity.usb);
  EXPECT_EQ(identity.vendorId, ZRB_USB_VENDOR_ID);
  EXPECT_EQ(identity.productId, device_ids::kMainProductId);
  EXPECT_EQ(identity.serial, "S_1");
  EXPECT_EQ(platform::hid::enumerate().size(), 2u) << "one plug brings up the interfaces and the drive";

  ASSERT_TRUE(sim.unplug());
  EXPECT_FALSE(std::filesystem::exists(root + ".identity"));
  EXPECT_FALSE(std::filesystem::exists(root));
  EXPECT_TRUE(platform::volumes::listMounts().empty());
  EXPECT_TRUE(platform::hid::enumerate().empty());
}

TEST_F(SimDevice, DefaultAndAbsentDrivesAndTheGlitch) {
  const std::string root = sim.folder() + "/volumes/ZORBELLE";
  ASSERT_TRUE(sim.plug());
  // The defaults: the link interface's serial, the disk's product id text.
  const std::string identityText = fileText(root + ".identity");
  EXPECT_EQ(identityText.substr(0, identityText.find("plug=")),
            "product_id_text=ZRB30 Disk\nvendor=0x3a1e\nproduct=0x0a01\nserial=ZB2026A0000001\n");
  EXPECT_TRUE(std::filesystem::is_empty(root));
  const std::vector<platform::volumes::Mount> before = platform::volumes::listMounts();
  ASSERT_EQ(before.size(), 1u);

  // Long enough that the drive is surely still away when looked at right after.
  ASSERT_TRUE(sim.glitch(3000));
  EXPECT_FALSE(std::filesystem::exists(root)) << "a glitch takes the drive away";
  EXPECT_TRUE(testing_support::eventually([&] { return platform::volumes::listMounts().size() == 1; }))
      << "and brings it back";
  const std::vector<platform::volumes::Mount> after = platform::volumes::listMounts();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].path, before[0].path);
  EXPECT_NE(after[0].generation, before[0].generation) << "a new plug, even at the same path";
  ASSERT_TRUE(sim.unplug());

  Json::Value absent;
  absent["absent"] = true;
  ASSERT_TRUE(sim.command(request("plug", {{"volume", absent}}))["ok"].asBool());
  EXPECT_EQ(platform::hid::enumerate().size(), 2u);
  EXPECT_TRUE(platform::volumes::listMounts().empty());
}

TEST_F(SimDevice, RefusesDrivesThatReachOutsideTheirFolder) {
  const std::string outside = home.path("outside");
  std::ofstream(outside) << "x";
  auto withFile = [](const std::string& path) {
    Json::Value volume;
    volume["files"][path] = "x";
    return volume;
  };
  auto withCopy = [](const std::string& path, const std::string& source) {
    Json::Value volume;
    volume["copies"][path] = source;
    return volume;
  };
  Json::Value badName, lineBreak, absentText, notObject = "ZORBELLE";
  badName["name"] = "../up";
  lineBreak["product_id_text"] = "ZRB30\nserial=forged";
  absentText["absent"] = "yes";
  const Json::Value bad[] = {
      withFile("../escape"), withFile("a/../../escape"), withFile("/tmp/escape"), withFile("a//b"),
      withFile("./a"), withFile(""), withCopy("a", "relative/source"), withCopy("../a", outside),
      badName, lineBreak, absentText, notObject,
  };
  for (const Json::Value& volume : bad) {
    const Json::Value reply = sim.command(request("plug", {{"volume", volume}}));
    EXPECT_FALSE(reply["ok"].asBool()) << volume;
    EXPECT_TRUE(reply["error"].isString()) << volume;
  }
  // A copy that cannot be read fails the plug and leaves nothing plugged.
  const Json::Value missing = sim.command(request("plug", {{"volume", withCopy("a", home.path("missing"))}}));
  EXPECT_FALSE(missing["ok"].asBool());
  EXPECT_TRUE(platform::hid::enumerate().empty());
  EXPECT_TRUE(platform::volumes::listMounts().empty());
  EXPECT_FALSE(std::filesystem::exists(sim.folder() + "/volumes/ZORBELLE"));
  EXPECT_EQ(fileText(outside), "x");
  EXPECT_TRUE(sim.plug());
}

// Independent of the codec: the sum of bytes 0..21, each a signed byte.
uint16_t signedSum(const uint8_t* frame) {
  int sum = 0;
  for (int i = 0; i < 22; ++i) sum += static_cast<int8_t>(frame[i]);
  return static_cast<uint16_t>(sum);
}

TEST_F(SimDevice, TracesTheHostsFramesAndTheirChecks) {
  ASSERT_TRUE(sim.plug());
  open();
  // LEDSET (10 = 0x0A, a frame the simulator does not answer), sid 0x1234, no payload, no checks:
  // a 16-byte header, then filler.
  Bytes plain(1024, 0);
  const uint8_t plainHeader[] = {0x01, 0x0A, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::memcpy(plain.data(), plainHeader, sizeof plainHeader);
  ASSERT_EQ(hid_write(record, plain.data(), 1024), 1024);

  // SOCKDATA (4), sid 7, total 3, chunk 3, flags 0x0008, handle 0x11223344, CRC-32("abc") =
  // 0x352441C2, sequence 5; header sum: 1+4+7+3+3+8+0x44+0x33+0x22+0x11 = 196, crc bytes
  // C2 41 24 35 as signed -62+65+36+53 = 92, sequence 5: 293 = 0x0125.
  Bytes checked(1024, 0xEE);
  const uint8_t checkedHeader[] = {0x01, 0x04, 0x07, 0x00, 0x03, 0, 0, 0, 0x03, 0x00, 0x08, 0x00,
                                   0x44, 0x33, 0x22, 0x11, 0xC2, 0x41, 0x24, 0x35, 0x05, 0x00, 0x25, 0x01,
                                   'a',  'b',  'c'};
  std::memcpy(checked.data(), checkedHeader, sizeof checkedHeader);
  ASSERT_EQ(signedSum(checked.data()), 0x0125);
  ASSERT_EQ(hid_write(record, checked.data(), 1024), 1024);
  checked[24] = 'A';  // the same frame with its payload changed: the CRC no longer matches
  ASSERT_EQ(hid_write(record, checked.data(), 1024), 1024);

  Json::Value frames;
  testing_support::eventually([&] { return (frames = sim.trace()).size() >= 6; });
  ASSERT_EQ(frames.size(), 6u) << frames;  // each frame, then the message it completes
  EXPECT_EQ(frames[0]["kind"].asString(), "frame");
  EXPECT_EQ(frames[0]["name"].asString(), "LEDSET");
  EXPECT_EQ(frames[0]["sid"].asInt(), 0x1234);
  EXPECT_FALSE(frames[0].isMember("crc_ok"));
  EXPECT_EQ(frames[1]["kind"].asString(), "message");
  EXPECT_EQ(frames[1]["total"].asInt(), 0);
  EXPECT_EQ(frames[2]["name"].asString(), "SOCKDATA");
  EXPECT_EQ(frames[2]["handle"].asUInt(), 0x11223344u);
  EXPECT_EQ(frames[2]["seq"].asInt(), 5);
  EXPECT_TRUE(frames[2]["header_ok"].asBool());
  EXPECT_TRUE(frames[2]["crc_ok"].asBool());
  EXPECT_EQ(frames[3]["crc"].asUInt(), 0x352441C2u);
  EXPECT_TRUE(frames[4]["header_ok"].asBool());
  EXPECT_FALSE(frames[4]["crc_ok"].asBool());
  EXPECT_EQ(sim.trace(true).size(), 6u);
  EXPECT_EQ(sim.trace().size(), 0u) << "clear empties the trace";
}

TEST_F(SimDevice, JoinsAMessageTheLibrarySendsInThreeFrames) {
  ASSERT_TRUE(sim.plug());
  open();
  usbio_t* writer = nullptr;
  ASSERT_EQ(usbio_init(&writer, 1024, record,
                       [](void* context, const uint8_t* data, int length) {
                         return hid_write(static_cast<hid_dev*>(context), data, length);
                       }),
            0);
  Bytes payload(2500);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 13 + 1);
  usbio_buf* chain = usbio_alloc(writer, 2500, USBHDR_SIZE_CHECKED);
  ASSERT_NE(chain, nullptr);
  usbhdr header{};
  header.version = 1;
  header.type = USBHDR_SOCKDATA;
  header.sid = 77;
  header.flags = USBHDR_FLAG_CHECKS;
  header.handle = 3;
  ASSERT_EQ(usbio_fill(chain, &header, payload.data(), payload.size()), 0);
  EXPECT_EQ(usbio_xmit(writer, chain), 3 * 1024);
  usbio_free(writer, chain);
  usbio_exit(writer);

  Json::Value frames;
  testing_support::eventually([&] { return (frames = sim.trace()).size() >= 4; });
  ASSERT_EQ(frames.size(), 4u) << frames;
  const int chunks[] = {1000, 1000, 500};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(frames[i]["chunk"].asInt(), chunks[i]);
    EXPECT_TRUE(frames[i]["crc_ok"].asBool());
    EXPECT_TRUE(frames[i]["header_ok"].asBool());
    EXPECT_EQ(frames[i]["seq"].asInt(), frames[0]["seq"].asInt() + i);
  }
  EXPECT_EQ(frames[3]["kind"].asString(), "message");
  EXPECT_EQ(frames[3]["total"].asInt(), 2500);
  EXPECT_EQ(frames[3]["crc"].asUInt(), static_cast<uint32_t>(::crc32(0, payload.data(), 2500)));
}

TEST_F(SimDevice, InjectedFramesArriveAsHandDerivedBytes) {
  ASSERT_TRUE(sim.plug());
  open();
  ASSERT_TRUE(sim.command(request("inject", {{"type", 100}, {"sid", 9}, {"payload", "0102"}}))["ok"].asBool());
  ASSERT_TRUE(sim.command(request("inject", {{"type", 4}, {"flags", 8}, {"handle", 5}, {"payload", "616263"}}))["ok"].asBool());
  ASSERT_TRUE(sim.command(request("inject", {{"type", 4}, {"flags", 8}, {"handle", 5}, {"payload", "616263"}}))["ok"].asBool());

  // EVENT (100 = 0x64), sid 9, total 2, chunk 2, no flags, no handle, then the payload.
  const Bytes event = readReport();
  ASSERT_EQ(event.size(), 1024u);
  const Bytes eventHead = {0x01, 0x64, 0x09, 0x00, 0x02, 0, 0, 0, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0x01, 0x02};
  EXPECT_EQ(Bytes(event.begin(), event.begin() + 18), eventHead);

  // SOCKDATA with checks, the device's first checked frame since it was plugged: sequence 0.
  // Header sum: 1+4+3+3+8+5 = 24, CRC bytes C2 41 24 35 signed = 92: 116 = 0x0074.
  const Bytes first = readReport();
  const Bytes firstHead = {0x01, 0x04, 0, 0, 0x03, 0, 0, 0, 0x03, 0, 0x08, 0, 0x05, 0, 0, 0,
                           0xC2, 0x41, 0x24, 0x35, 0x00, 0x00, 0x74, 0x00, 'a', 'b', 'c'};
  ASSERT_EQ(first.size(), 1024u);
  EXPECT_EQ(Bytes(first.begin(), first.begin() + 27), firstHead);
  // The next one carries sequence 1, and its sum is one more.
  const Bytes second = readReport();
  ASSERT_EQ(second.size(), 1024u);
  EXPECT_EQ(second[20], 0x01);
  EXPECT_EQ(second[22], 0x75);

  // A large message is cut into 1008-byte chunks without checks: 1008 + 1008 + 484 = 2500.
  ASSERT_TRUE(sim.command(request("inject", {{"type", 4}, {"handle", 5}, {"payload", std::string(5000, 'a')}}))["ok"].asBool());
  for (int chunk : {1008, 1008, 484}) {
    const Bytes frame = readReport();
    ASSERT_EQ(frame.size(), 1024u);
    EXPECT_EQ(frame[8] | frame[9] << 8, chunk);
    EXPECT_EQ(frame[4] | frame[5] << 8, 2500);
  }
}

TEST_F(SimDevice, AnswersCanBeDroppedDelayedAndCorrupted) {
  ASSERT_TRUE(sim.plug());
  open();
  auto answer = [&](int type, int sid) {
    return sim.command(request("inject", {{"type", type}, {"sid", sid}, {"flags", USBHDR_FLAG_RESULT}}))["ok"].asBool();
  };

  // Drop one SYSINFO answer: the first goes, the second arrives.
  ASSERT_TRUE(sim.command(request("drop", {{"type", 30}, {"count", 1}}))["ok"].asBool());
  ASSERT_TRUE(answer(30, 1));
  ASSERT_TRUE(answer(30, 2));
  Bytes frame = readReport();
  ASSERT_EQ(frame.size(), 1024u);
  EXPECT_EQ(frame[1], 30);
  EXPECT_EQ(frame[2], 2) << "the answer with sid 1 was dropped";

  // Delay SYSCLR answers: an event sent after one overtakes it.
  ASSERT_TRUE(sim.command(request("delay", {{"type", 31}, {"ms", 1500}}))["ok"].asBool());
  ASSERT_TRUE(answer(31, 3));
  ASSERT_TRUE(sim.command(request("inject", {{"type", 100}}))["ok"].asBool());
  frame = readReport();
  ASSERT_EQ(frame.size(), 1024u);
  EXPECT_EQ(frame[1], 100);
  frame = readReport();
  ASSERT_EQ(frame.size(), 1024u);
  EXPECT_EQ(frame[1], 31);
  EXPECT_EQ(frame[2], 3);

  // Corrupt: the first payload byte goes out inverted after the CRC was computed.
  ASSERT_TRUE(sim.command("corrupt")["ok"].asBool());
  ASSERT_TRUE(sim.command(request("inject", {{"type", 4}, {"flags", 8}, {"handle", 5}, {"payload", "616263"}}))["ok"].asBool());
  frame = readReport();
  ASSERT_EQ(frame.size(), 1024u);
  EXPECT_EQ(frame[24], 0x61 ^ 0xFF);
  EXPECT_EQ(usbio_check_payload(frame.data(), frame.size()), 1);
  EXPECT_EQ(usbio_check_header(frame.data(), frame.size()), 0);

  // Nothing else is on its way.
  EXPECT_EQ(readReport(100).size(), 0u);
}

TEST_F(SimDevice, RefusesMalformedCommandsAndStaysUsable) {
  const Json::Value bad[] = {
      request("nosuch"),
      request("glitch"),
      request("glitch", {{"ms", -1}}),
      request("drop", {{"type", 101}}),
      request("delay", {{"type", 30}}),
      request("inject", {{"type", 4}, {"payload", "abc"}}),
      request("inject", {{"type", 4}, {"payload", "zz"}}),
      request("plug", {{"interfaces", "link"}}),
      request("plug", {{"interfaces", Json::Value(Json::arrayValue)}}),
      request("event"),
      request("event", {{"id", 3}, {"length", 4097}}),
      request("sysinfo", {{"hwver", std::string(33, 'v')}}),
      request("sysinfo", {{"mac", std::string(17, '0')}}),
      request("sysinfo", {{"answer_length", 265}}),
      request("message", {{"type", 101}}),
      request("message", {{"type", 34}, {"size", -1}}),
  };
  for (const Json::Value& command : bad) {
    const Json::Value reply = sim.command(command);
    EXPECT_FALSE(reply["ok"].asBool()) << command;
    EXPECT_TRUE(reply["error"].isString()) << command;
  }
  Json::Value badName;
  badName["name"] = "../escape";
  Json::Value list(Json::arrayValue);
  list.append(badName);
  EXPECT_FALSE(sim.command(request("plug", {{"interfaces", list}}))["ok"].asBool());
  EXPECT_TRUE(sim.plug());
}

// A line over the bound gets one answer, however the simulator's reads split it, and the next
// command is answered as usual.
TEST_F(SimDevice, ALineOverTheBoundIsAnsweredOnceWhateverItsReads) {
  StoppedControl control(sim);
  ASSERT_TRUE(control.connected());
  const std::string tooLong(zsim::ControlServer::kMaxLine + 1, 'x');
  // Its end comes only once the refusal was sent.
  EXPECT_FALSE(control.exchange(tooLong));
  EXPECT_NE(control.lastReply().find("request line too long"), std::string::npos) << control.lastReply();
  EXPECT_TRUE(control.exchange("xx\n{\"cmd\":\"status\"}\n")) << control.lastReply();
  // Whole in one write, ending in a line of its own.
  EXPECT_FALSE(control.exchange("{\"cmd\":\"status\",\"pad\":\"" + tooLong + "\"}\n"));
  EXPECT_NE(control.lastReply().find("request line too long"), std::string::npos) << control.lastReply();
  EXPECT_TRUE(control.exchange("{\"cmd\":\"status\"}\n")) << control.lastReply();
}

// A file larger than one control line holds is set in pieces.
TEST_F(SimDevice, AFileSetInPiecesReadsBackWhole) {
  const std::string first = "0102", second = "a0b0c0";
  const auto set = [&](const std::string& data, bool append) {
    const Json::Value set = request("file", {{"path", "/phone/bin/big"}, {"data", data}, {"append", append}});
    return sim.command(set)["ok"].asBool();
  };
  ASSERT_TRUE(set("ffff", false));
  ASSERT_TRUE(set(first, false));  // replaces what was there
  ASSERT_TRUE(set(second, true));
  const Json::Value file = sim.command(request("file_get", {{"path", "/phone/bin/big"}}));
  EXPECT_EQ(file["size"].asInt(), 5);
  EXPECT_EQ(file["data"].asString(), first + second);
}

}  // namespace
