// The firmware step inside the upgrade role, against the host simulator: the real login over
// plain TCP, then the firmware decision, the user's question, the image download from the host's
// file server with its verification, and the hand-over to a scripted device. The application step
// is scripted: the tests only see whether it ran.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Login.h"
#include "foundation/files.h"
#include "foundation/paths.h"
#include "foundation/properties.h"
#include "loader/app_install.h"
#include "loader/firmware_step.h"
#include "loader/host_login.h"
#include "loader/loader_events.h"
#include "loader/loader_steps.h"
#include "loader/session_errors.h"
#include "loader/upgrade_app.h"
#include "loader/upgrade_attempt.h"
#include "loader/upgrade_session.h"
#include "session_fixture.h"
#include "support/host_sim.h"
#include "support/link_timing.h"
#include "support/log_capture.h"
#include "thrift/device_file_pull.h"
#include "thrift/transport/protocol_factory.h"

namespace {

// A fault of the host's Login service: `kind` on the calls of `method`.
Json::Value loginFault(const char* method, const char* kind) {
  Json::Value fault;
  fault["service"] = "login";
  fault["method"] = method;
  fault["kind"] = kind;
  return fault;
}

using loader_test::Pair;
using loader_test::pairOf;
using testing_support::HostSim;

const Pair kQuestion = pairOf(LoaderEvent::rom_need_upgrade, WorkState::none);
const Pair kRomStart = pairOf(LoaderEvent::download_rom, WorkState::start);
const Pair kRomDone = pairOf(LoaderEvent::download_rom, WorkState::sucess);
const Pair kRomFailed = pairOf(LoaderEvent::download_rom, WorkState::failed);
const Pair kInstallStart = pairOf(LoaderEvent::install, WorkState::start);
const Pair kLaunchStart = pairOf(LoaderEvent::launch, WorkState::start);
const Pair kHostTooOldEvent{8, 0};

const char* const kImage = "zrb20rom.data";
constexpr int kBootId = 7;

// ---- Pieces without a host ----

TEST(FirmwarePieces, ImageHeaderIdsAreBigEndianAtBytes92And96) {
  unsigned char header[kRomHeaderBytes] = {};
  // Bytes 92..95 = 00 00 01 02 -> 0x102 = 258; bytes 96..99 = FF FF FF FE -> -2 as signed.
  header[94] = 0x01;
  header[95] = 0x02;
  header[96] = 0xFF;
  header[97] = 0xFF;
  header[98] = 0xFF;
  header[99] = 0xFE;
  const std::optional<RomUpgradeIds> ids = readRomHeader(header, kRomHeaderBytes);
  ASSERT_TRUE(ids.has_value());
  EXPECT_EQ(ids->hardware, 258);
  EXPECT_EQ(ids->software, -2);
  // A short (or long) header is no header: nothing is read past what arrived.
  EXPECT_FALSE(readRomHeader(header, 99).has_value());
  EXPECT_FALSE(readRomHeader(header, 0).has_value());
  EXPECT_FALSE(readRomHeader(nullptr, kRomHeaderBytes).has_value());
}

TEST(FirmwarePieces, DeviceHardwareUpgradeIdIsTheFifthField) {
  EXPECT_EQ(getDeviceHwUpgradeId("270.32.1.0.3.0.0"), 3);
  EXPECT_EQ(getDeviceHwUpgradeId("270.32.1.0.12"), 12);
  EXPECT_EQ(getDeviceHwUpgradeId("81.0.0.0.0.0.0"), 0);
  EXPECT_FALSE(getDeviceHwUpgradeId("270.32.1.0").has_value());
  EXPECT_FALSE(getDeviceHwUpgradeId("270.32.1.0.").has_value());
  EXPECT_FALSE(getDeviceHwUpgradeId("270.32.1.0.x1").has_value());
  EXPECT_FALSE(getDeviceHwUpgradeId("270.32.1.0.-1").has_value());
  EXPECT_FALSE(getDeviceHwUpgradeId("270.32.1.0.1234567890").has_value());
  EXPECT_FALSE(getDeviceHwUpgradeId("").has_value());
}

TEST(FirmwarePieces, HardwareFitAndMinimumIds) {
  EXPECT_TRUE(hardwareVersionFits("270.32.1.0.1", true, "270.32"));
  EXPECT_TRUE(hardwareVersionFits("270.32.1.0.1", true, "270.32.9.9"));
  EXPECT_FALSE(hardwareVersionFits("270.32.1.0.1", true, "270.16"));
  EXPECT_FALSE(hardwareVersionFits("121.16.1", true, "121.1"));
  EXPECT_FALSE(hardwareVersionFits("270.32.1.0.1", true, ""));
  EXPECT_TRUE(hardwareVersionFits("81.0.0.0.0.0.0", false, ""));
  EXPECT_FALSE(hardwareVersionFits("270.32.1.0.1", false, "270.32"));

  EXPECT_EQ(minimumHwUpgradeId("270.16.0.0.0"), 1);
  EXPECT_EQ(minimumHwUpgradeId("121.16.3"), 1);
  EXPECT_EQ(minimumHwUpgradeId("270.32.1.0.1"), 2);
  EXPECT_FALSE(minimumHwUpgradeId("81.0.0.0.0.0.0").has_value());
  EXPECT_FALSE(minimumHwUpgradeId("270.3").has_value());
}

// downloadRom outside a running upgrade session: the answers it gives before any byte is fetched.
TEST(FirmwareDownload, AnswersWithoutARunningSession) {
  testing_support::ScopedHome home;
  HostSim host(home.path("host"));
  Json::Value firmware;
  firmware["cmd"] = "firmware";
  firmware["name"] = kImage;
  ASSERT_TRUE(host.command(firmware)["ok"].asBool());
  Json::Value boot;
  boot["cmd"] = "bootinfo";
  boot["id"] = kBootId;
  boot["file"] = kImage;
  boot["hardwareVersion"] = "270.32";
  ASSERT_TRUE(host.command(boot)["ok"].asBool());
  std::string hardware;
  firmwareDevice().hardwareVersion = [&hardware] { return hardware; };
  auto login = [&host] {
    auto protocol = createPlainProtocol("127.0.0.1", host.loginPort(), 0, 20000, false, nullptr);
    protocol->getTransport()->open();
    return std::make_shared<LOGIN::LoginClient>(protocol);
  };
  const std::string path = home.path("image");

  // No session to register the download with: a download nobody could stop is not run.
  hardware = "270.32.1.0.1";
  EXPECT_EQ(downloadRom(path, *login(), "127.0.0.1"), session_error::kShortDownload);
  EXPECT_FALSE(pathFileExist(path));
  // The host's image is for other hardware.
  hardware = "270.16.1.0.1";
  EXPECT_EQ(downloadRom(path, *login(), "127.0.0.1"), session_error::kBadPackage);
  // The host breaks the connection on the request.
  hardware = "270.32.1.0.1";
  ASSERT_TRUE(host.fault(loginFault("getbootinfo", "close")));
  EXPECT_EQ(downloadRom(path, *login(), "127.0.0.1"), session_error::kHostRefused);
  EXPECT_EQ(host.requestsOf("requesetDownload").size(), 2u) << "asked by the first two only";
}

// ---- In the upgrade role ----

// What the device answers and reports.
struct ScriptedDevice {
  std::string firmware = "1.0.0";
  std::string hardware = "270.32.1.0.1.0";
  int swid = 5;
  std::vector<bool> accepts{true};  // answers in order; the last repeats
};

// One attempt as the worker ran it.
struct AttemptSeen {
  bool ok = false;
  SessionError error = 0;
  UpgradePhase phase = UpgradePhase::none;
  std::vector<Pair> events;  // posted during the attempt
};

// A handed-over image as the device saw it at that moment.
struct Handover {
  std::string path;
  std::string bytes;
};

class FirmwareFlow : public loader_test::UpgradeRoleTest {
 public:
  void SetUp() override {
    UpgradeRoleTest::SetUp();
    setPropertyInt("host_tls", 0);
    setPropertyString("server", "127.0.0.1");
    setPropertyInt("mainport", host.loginPort());
    setPropertyInt("dev_timeout", 5);
    Json::Value answers;
    answers["cmd"] = "answers";
    answers["checkversion"] = "1.0.0.2";
    ASSERT_TRUE(host.command(answers)["ok"].asBool());

    LoaderSteps& steps = loaderSteps();
    const int loginPort = host.loginPort();
    steps.devicePort = [loginPort](int) { return loginPort; };
    steps.attempt = [this](ClientSoftwareDownloader& session) { return attempt(session); };
    steps.applicationStep = [this](ClientSoftwareDownloader& session, LoginResult& login) {
      bool alive = false;
      try {
        std::string id;
        if (login.client) login.client->ping(id);
        alive = login.client != nullptr;
      } catch (...) {
      }
      std::lock_guard<std::mutex> lock(mutex_);
      ++applicationRuns_;
      applicationClientAlive_ = alive;
      session.setErrorQuiet(session_error::kDone);
      return true;
    };
    FirmwareDevice& device = firmwareDevice();
    device.firmwareVersion = [this] { return scripted().firmware; };
    device.hardwareVersion = [this] { return scripted().hardware; };
    device.softwareId = [this] { return scripted().swid; };
    device.upgradeRom = [this](const std::string& path) {
      std::lock_guard<std::mutex> lock(mutex_);
      handovers_.push_back({path, readString(path)});
      const std::vector<bool>& answers = device_.accepts;
      return answers[std::min(answers.size(), handovers_.size()) - 1];
    };
  }

  // The host serves an image with these ids in its header, described by a boot information with
  // `romVersion` and `hardware` (for every platform).
  void serve(std::uint32_t imageHw, std::uint32_t imageSw, const std::string& romVersion = "2.0.0",
             const std::string& hardware = "270.32", Json::Value extra = Json::Value(Json::objectValue)) {
    Json::Value firmware;
    firmware["cmd"] = "firmware";
    firmware["name"] = kImage;
    firmware["hw_id"] = imageHw;
    firmware["sw_id"] = imageSw;
    firmware["size"] = 5000;
    Json::Value made = host.command(firmware);
    ASSERT_TRUE(made["ok"].asBool());
    imageSize = made["size"].asInt();
    extra["cmd"] = "bootinfo";
    extra["id"] = kBootId;
    extra["file"] = kImage;
    extra["romVersion"] = romVersion;
    extra["hardwareVersion"] = hardware;
    ASSERT_TRUE(host.command(extra)["ok"].asBool());
  }
  // What getUpgradeId answers; result 0 means the host does not know the ids.
  void hostIds(int result, int hw, int sw) {
    Json::Value answers;
    answers["cmd"] = "answers";
    answers["upgrade_id_result"] = result;
    answers["hw_upgrade_id"] = hw;
    answers["sw_upgrade_id"] = sw;
    ASSERT_TRUE(host.command(answers)["ok"].asBool());
  }

  // The next attempt starts at `phase` (none: the phase the session carried), with `answer`
  // given before the question (none: nobody answers).
  void nextAttempt(std::optional<UpgradePhase> phase, UserAction answer = UserAction::none) {
    std::lock_guard<std::mutex> lock(mutex_);
    phase_ = phase;
    answer_ = answer;
  }
  // Runs one more session (the first starts the role) and waits for its attempt.
  AttemptSeen runSession() {
    const std::size_t before = attemptsSeen();
    if (!started_) {
      started_ = true;
      startWithDeviceUp();
    } else {
      retryUpgrade();
    }
    return waitAttempt(before + 1);
  }
  AttemptSeen waitAttempt(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool done = changed_.wait_for(lock, std::chrono::seconds(60), [&] { return attempts_.size() >= count; });
    if (!done) {
      ADD_FAILURE() << "attempt did not end";
      return {};
    }
    return attempts_[count - 1];
  }
  std::size_t attemptsSeen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return attempts_.size();
  }
  int applicationRuns() {
    std::lock_guard<std::mutex> lock(mutex_);
    return applicationRuns_;
  }
  bool applicationClientAlive() {
    std::lock_guard<std::mutex> lock(mutex_);
    return applicationClientAlive_;
  }
  std::vector<Handover> handovers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return handovers_;
  }
  void setDevice(const ScriptedDevice& device) {
    std::lock_guard<std::mutex> lock(mutex_);
    device_ = device;
  }
  // Waits until the worker blocks on the clock (the question's 2 s wait), then lets it run out.
  void letQuestionWaitRunOut() {
    ASSERT_TRUE(clock.waitForBlocked(1));
    clock.advance(2000);
  }

  HostSim host{home.path("host")};
  testing_support::LogCapture log{home.path("log")};
  int imageSize = 0;

 private:
  ScriptedDevice scripted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_;
  }
  bool attempt(ClientSoftwareDownloader& session) {
    std::optional<UpgradePhase> phase;
    UserAction answer = UserAction::none;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      phase = phase_;
      answer = answer_;
    }
    if (phase) session.setPhase(*phase);
    if (answer == UserAction::accept) session.acceptUpgrade();
    if (answer == UserAction::reject) session.rejectUpgrade();
    const std::size_t before = events.pairs().size();
    AttemptSeen seen;
    seen.ok = runUpgradeAttempt(session);
    seen.error = session.getError();
    seen.phase = session.getPhase();
    const std::vector<Pair> all = events.pairs();
    seen.events.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    std::lock_guard<std::mutex> lock(mutex_);
    attempts_.push_back(seen);
    changed_.notify_all();
    return seen.ok;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  ScriptedDevice device_;
  std::optional<UpgradePhase> phase_ = UpgradePhase::none;
  UserAction answer_ = UserAction::none;
  std::vector<AttemptSeen> attempts_;
  std::vector<Handover> handovers_;
  int applicationRuns_ = 0;
  bool applicationClientAlive_ = false;
  bool started_ = false;
};

int countOf(const std::vector<Pair>& events, const Pair& pair) {
  return static_cast<int>(std::count(events.begin(), events.end(), pair));
}

// The decision, one session per row: what is asked, downloaded and handed over, and where the
// attempt goes on.
TEST_F(FirmwareFlow, DecisionTable) {
  struct Case {
    const char* name;
    std::string deviceHardware;
    std::string bootHardware;
    std::string romVersion;  // the device runs "1.0.0"
    int source;              // 0 daz, 1 zrb20
    bool forcedProperty;
    UpgradePhase phase;
    int idsResult;  // getUpgradeId's ret: above 0 the host's ids below count, else the header's
    int hostHw, hostSw;
    std::uint32_t imageHw, imageSw;
    UserAction answer;
    // Expected:
    bool asked;
    bool handedOver;
    bool ok;
    SessionError error;
    UpgradePhase phaseAfter;
    bool applicationRan;
  };
  const std::string dev = "270.32.1.0.1.0";  // hardware upgrade id 1; minimum image id 2; swid 5
  const UserAction none = UserAction::none, reject = UserAction::reject, accept = UserAction::accept;
  const UpgradePhase p0 = UpgradePhase::none, p1 = UpgradePhase::firmware, p2 = UpgradePhase::application;
  const SessionError done = session_error::kDone;
  const Case cases[] = {
      {"same version", dev, "270.32", "1.0.0", 0, false, p0, 1, 2, 6, 2, 6, none, false, false, true, done, p2, true},
      {"no romVersion", dev, "270.32", "", 0, false, p0, 1, 2, 6, 2, 6, none, false, false, true, done, p2, true},
      {"hardware differs", dev, "270.16", "2.0.0", 0, false, p0, 1, 2, 6, 2, 6, none, false, false, true, done, p2,
       true},
      {"host ids fit, rejected", dev, "270.32", "2.0.0", 0, false, p0, 1, 2, 6, 0, 0, reject, true, false, true, done,
       p2, true},
      {"host ids fit, accepted", dev, "270.32", "2.0.0", 0, false, p0, 1, 2, 6, 0, 0, accept, true, true, true, done,
       p1, false},
      {"forced, same version", dev, "270.32", "1.0.0", 0, true, p0, 1, 2, 6, 2, 6, none, false, true, true, done, p1,
       false},
      {"forced only with source 0", dev, "270.32", "1.0.0", 1, true, p0, 1, 2, 6, 2, 6, none, false, false, true,
       done, p2, true},
      {"phase 1 carried", dev, "270.32", "2.0.0", 0, false, p1, 1, 2, 6, 2, 6, none, false, true, true, done, p1,
       false},
      {"phase 2 carried", dev, "270.32", "2.0.0", 0, false, p2, 1, 2, 6, 2, 6, none, false, false, true, done, p2,
       true},
      {"host sw id below device", dev, "270.32", "2.0.0", 0, false, p0, 1, 2, 4, 2, 6, none, false, false, true, done,
       p2, true},
      {"host hw id below device", "81.0.0.0.3.0.0", "81.0.0", "2.0.0", 0, false, p0, 1, 2, 6, 2, 6, none, false,
       false, true, done, p2, true},
      {"header ids fit, rejected", dev, "270.32", "2.0.0", 0, false, p0, 0, 0, 0, 2, 6, reject, true, false, true,
       done, p2, true},
      {"header sw id below device", dev, "270.32", "2.0.0", 0, false, p0, 0, 0, 0, 2, 4, none, false, false, true,
       done, p2, true},
      {"header ids fit, accepted", dev, "270.32", "2.0.0", 0, false, p0, 0, 0, 0, 2, 6, accept, true, true, true,
       done, p1, false},
      {"too old, rejected", dev, "270.32", "2.0.0", 0, false, p0, 1, 1, 6, 0, 0, reject, true, false, false,
       session_error::kHostTooOld, p2, false},
      {"too old, ids do not fit", "270.16.0.0.1", "270.16", "2.0.0", 0, false, p0, 1, 0, 4, 0, 0, none, false, false,
       false, session_error::kHostTooOld, p2, false},
      {"81 hardware, rejected", "81.0.0.0.0.0.0", "81.0.0.0.0.0.0", "2.0.0", 0, false, p0, 1, 0, 6, 0, 0, reject,
       true, false, true, done, p2, true},
      {"no fifth field: ids cannot fit", "270.32.1.0", "270.32", "2.0.0", 0, false, p0, 1, 2, 6, 2, 6, none, false,
       false, true, done, p2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDevice device;
    device.hardware = c.deviceHardware;
    setDevice(device);
    setPropertyBool("rom_upgrade", c.forcedProperty);
    Json::Value extra;
    extra["source"] = c.source;
    serve(c.imageHw, c.imageSw, c.romVersion, c.bootHardware, extra);
    hostIds(c.idsResult, c.hostHw, c.hostSw);
    nextAttempt(c.phase, c.answer);
    const std::size_t handedBefore = handovers().size();
    const int applicationBefore = applicationRuns();

    const AttemptSeen seen = runSession();
    EXPECT_EQ(countOf(seen.events, kQuestion), c.asked ? 1 : 0);
    EXPECT_EQ(handovers().size() - handedBefore, c.handedOver ? 1u : 0u);
    EXPECT_EQ(countOf(seen.events, kInstallStart), c.handedOver ? 1 : 0);
    EXPECT_EQ(seen.ok, c.ok);
    EXPECT_EQ(seen.error, c.error);
    EXPECT_EQ(seen.phase, c.phaseAfter);
    EXPECT_EQ(applicationRuns() - applicationBefore, c.applicationRan ? 1 : 0);
  }
}

// Accepted: the image is fetched, verified, handed over as it is, and the session ends waiting for
// the device to restart.
TEST_F(FirmwareFlow, AcceptedUpgradeHandsTheImageOverAndEndsWithoutLaunch) {
  serve(2, 6);
  hostIds(0, 0, 0);
  startWithDeviceUp();
  ASSERT_TRUE(events.waitFor(kQuestion));
  confirmRomUpgrade(true);
  const AttemptSeen seen = waitAttempt(1);
  EXPECT_TRUE(seen.ok);
  EXPECT_EQ(seen.phase, UpgradePhase::firmware);
  const std::vector<Pair> expected{pairOf(LoaderEvent::connect, WorkState::start),
                                   pairOf(LoaderEvent::connect, WorkState::sucess),
                                   kQuestion,
                                   kRomStart,
                                   kRomDone,
                                   kInstallStart};
  EXPECT_EQ(seen.events, expected);

  const std::vector<Handover> handed = handovers();
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].path, getRomImagePath());
  ASSERT_EQ(static_cast<int>(handed[0].bytes.size()), imageSize);
  // The header as the simulator builds it: hardware id 2 and software id 6, big-endian.
  EXPECT_EQ(handed[0].bytes.substr(92, 8), std::string("\0\0\0\x02\0\0\0\x06", 8));

  // The driver ends the session: the device's coming disconnect is reported at once, nothing is
  // launched and the loader does not exit by itself.
  ASSERT_TRUE(testing_support::eventually([] { return getPropertyInt("dev_timeout", -1) == 0; }));
  EXPECT_EQ(events.count(kLaunchStart), 0);
  EXPECT_EQ(events.count(loader_test::kLoaderExit), 0);
  EXPECT_EQ(applicationRuns(), 0);
  onDeviceConnectChanged(false);
  EXPECT_EQ(events.count(loader_test::kLoaderExit), 1);

  // The requests for the firmware name its platform and the device's hardware.
  const Json::Value requests = host.requestsOf("requesetDownload");
  ASSERT_EQ(requests.size(), 2u);  // the header read and the image
  for (const Json::Value& request : requests) {
    EXPECT_EQ(request["args"]["platform"].asInt(), 1);
    EXPECT_EQ(request["args"]["type"].asInt(), 0);
    EXPECT_EQ(request["args"]["id"].asInt(), kBootId);
    EXPECT_EQ(request["args"]["version"].asString(), "270.32.1.0.1.0");
  }
  log.stop();
  EXPECT_TRUE(log.contains("check upgrade id:6, 5"));
  EXPECT_TRUE(log.contains("check HwUpgrade id:2, 1"));
  EXPECT_TRUE(log.contains("zrb20 hardware ver:270.32.1.0.1.0, hwupgradeId:2"));
  EXPECT_TRUE(log.contains("install zrb20: wait user confirm"));
  EXPECT_TRUE(log.contains("wait upgrade finish."));
}

TEST_F(FirmwareFlow, CancelDuringTheQuestionIs16WithItsEvent) {
  serve(2, 6);
  hostIds(1, 2, 6);
  startWithDeviceUp();
  ASSERT_TRUE(events.waitFor(kQuestion));
  currentUpgradeSession()->cancel();
  const AttemptSeen seen = waitAttempt(1);
  EXPECT_FALSE(seen.ok);
  EXPECT_EQ(seen.error, session_error::kCancelled);
  ASSERT_TRUE(events.waitFor(loader_test::kCancelledEvent));
  EXPECT_EQ(events.count(kRomStart), 0);
  EXPECT_TRUE(handovers().empty());
  EXPECT_EQ(applicationRuns(), 0);
}

// The host closes the connection on the keep-alive ping: the link is built again, the question is
// posted again and the answer then given goes on with the new link.
TEST_F(FirmwareFlow, HostLinkLostDuringTheQuestionIsRebuiltAndAsksAgain) {
  serve(2, 6);
  hostIds(1, 2, 6);
  ASSERT_TRUE(host.fault(loginFault("ping", "close")));
  startWithDeviceUp();
  ASSERT_TRUE(events.waitFor(kQuestion));
  letQuestionWaitRunOut();
  ASSERT_TRUE(events.waitFor(kQuestion, 2));
  confirmRomUpgrade(false);
  const AttemptSeen seen = waitAttempt(1);
  EXPECT_TRUE(seen.ok);
  EXPECT_EQ(seen.phase, UpgradePhase::application);
  EXPECT_EQ(countOf(seen.events, kQuestion), 2);
  EXPECT_EQ(countOf(seen.events, kRomStart), 0);
  EXPECT_EQ(applicationRuns(), 1);
  EXPECT_TRUE(applicationClientAlive()) << "the application step got the rebuilt link";
  log.stop();
  EXPECT_TRUE(log.contains("action:4"));
  EXPECT_TRUE(log.contains("user reject upgrade zrb20 rom."));
}

// The device refuses the image (13, reported as a firmware failure); the user's retry starts at
// the accepted phase: downloaded again without asking.
TEST_F(FirmwareFlow, RefusedImageIs13AndARetryDownloadsAgainWithoutAsking) {
  serve(2, 6);
  hostIds(1, 2, 6);
  ScriptedDevice device;
  device.accepts = {false, true};
  setDevice(device);
  nextAttempt(std::nullopt);
  startWithDeviceUp();
  ASSERT_TRUE(events.waitFor(kQuestion));
  confirmRomUpgrade(true);
  const AttemptSeen first = waitAttempt(1);
  EXPECT_FALSE(first.ok);
  EXPECT_EQ(first.error, session_error::kDeviceRefusedFirmware);
  ASSERT_TRUE(events.waitFor(kRomFailed));
  EXPECT_EQ(handovers().size(), 1u);

  retryUpgrade();
  const AttemptSeen second = waitAttempt(2);
  EXPECT_TRUE(second.ok);
  EXPECT_EQ(countOf(second.events, kQuestion), 0);
  EXPECT_EQ(countOf(second.events, kRomStart), 1);
  EXPECT_EQ(handovers().size(), 2u);
  EXPECT_EQ(events.count(kQuestion), 1);
  EXPECT_EQ(applicationRuns(), 0);
}

// Download and verification failures of an accepted upgrade: the image is never handed over.
TEST_F(FirmwareFlow, DownloadResultsMapToTheirCodes) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    SessionError error;
  };
  // Each attempt calls getbootinfo three times (login, id check, download) and requesetDownload
  // twice (id check, download); faults name the download's call by its number on the server.
  auto callOf = [this](const char* method, int inAttempt) {
    return static_cast<int>(host.requestsOf(method).size()) + inAttempt;
  };
  auto addFault = [this](const char* method, int call, const char* kind) {
    Json::Value fault = loginFault(method, kind);
    fault["call"] = call;
    ASSERT_TRUE(host.fault(fault));
  };
  auto downloadAnswer = [this](int error) {
    Json::Value request;
    request["cmd"] = "download";
    request["id"] = kBootId;
    request["file"] = kImage;
    request["error"] = error;
    ASSERT_TRUE(host.command(request)["ok"].asBool());
  };
  const Case cases[] = {
      {"cache renewed", [&] { downloadAnswer(5); }, session_error::kCacheRenewed},
      {"other answer error", [&] { downloadAnswer(3); }, session_error::kHostRefused},
      {"request threw", [&] { addFault("requesetDownload", callOf("requesetDownload", 2), "close"); },
       session_error::kHostRefused},
      {"wrong CRC-32 and MD5", [&] { addFault("getbootinfo", callOf("getbootinfo", 3), "bad_crc"); },
       session_error::kBadPackage},
      {"wrong MD5 only",
       [&] {
         Json::Value extra;
         extra["md5"] = "00000000000000000000000000000000";
         serve(2, 6, "2.0.0", "270.32", extra);
       },
       session_error::kBadPackage},
      {"wrong size",
       [&] {
         Json::Value extra;
         extra["archiveSize"] = 4000;
         serve(2, 6, "2.0.0", "270.32", extra);
       },
       session_error::kBadPackage},
      {"no size", [&] {
         Json::Value extra;
         extra["archiveSize"] = 0;
         serve(2, 6, "2.0.0", "270.32", extra);
       },
       session_error::kBadPackage},
  };
  hostIds(1, 2, 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serve(2, 6);
    c.arrange();
    nextAttempt(UpgradePhase::firmware);
    const AttemptSeen seen = runSession();
    EXPECT_FALSE(seen.ok);
    EXPECT_EQ(seen.error, c.error);
    EXPECT_EQ(countOf(seen.events, kRomStart), 1);
    EXPECT_EQ(countOf(seen.events, kRomDone), 0);
    EXPECT_TRUE(handovers().empty());
    ASSERT_TRUE(host.command("faults_clear")["ok"].asBool());
  }
}

}  // namespace
