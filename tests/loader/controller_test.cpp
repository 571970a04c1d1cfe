// The device controller queries: their connection budget on the fake clock (the host simulator's
// controller reached over plain TCP), the real path through the device simulator's socket map, the
// capability outcomes and the LED feedback as the simulated device records it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TVirtualTransport.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "foundation/properties.h"
#include "loader/controller_queries.h"
#include "loader/loader_events.h"
#include "loader/loader_steps.h"
#include "loader/upgrade_app.h"
#include "support/loopback_listener.h"
#include "support/fake_clock.h"
#include "support/host_sim.h"
#include "thrift/transport/protocol_factory.h"
#include "zrb20/ZRB20Interface.h"
#include "zrb20/commands_fixture.h"
#include "zrb20/zrb20_state.h"

namespace {

using namespace std::chrono_literals;
using testing_support::HostSim;
using zrb20_testing::cmd;
using zrb20_testing::LedSet;

constexpr int kDriverUpgradeEvent = 12;

// The methods the host's controller was called with, in order.
std::vector<std::string> controllerCalls(HostSim& host) {
  std::vector<std::string> out;
  for (const Json::Value& r : host.requests()) {
    if (r["service"].asString() == "controller") out.push_back(r["method"].asString());
  }
  return out;
}

// The methods called on each controller connection.
using CallsByConnection = std::vector<std::vector<std::string>>;

// The controller's calls once at least `count` arrived, one list per connection in the order the
// connections were made. The oneway Close may be recorded after the query ended, and even after
// the next connection's first calls: only each connection's own calls keep their order.
CallsByConnection controllerCallsByConnection(HostSim& host, std::size_t count) {
  std::map<int, std::vector<std::string>> byConnection;
  zrb20_testing::eventually([&] {
    byConnection.clear();
    std::size_t seen = 0;
    for (const Json::Value& r : host.requests()) {
      if (r["service"].asString() != "controller") continue;
      byConnection[r["connection"].asInt()].push_back(r["method"].asString());
      ++seen;
    }
    return seen >= count;
  });
  CallsByConnection calls;
  for (auto& [connection, methods] : byConnection) calls.push_back(std::move(methods));
  return calls;
}

std::vector<std::string> repeated(const std::string& method, int times) { return std::vector<std::string>(times, method); }

void setUpgradeState(HostSim& host, int state) {
  Json::Value answers = cmd("answers");
  answers["upgrade_state"] = state;
  ASSERT_TRUE(host.command(answers)["ok"].asBool());
}

// Pairs posted through the hub, recorded from the window's slot.
class Pairs {
 public:
  Pairs() {
    setLoaderEventListener([this](LoaderEvent e, WorkState s) {
      std::lock_guard<std::mutex> lock(mutex_);
      pairs_.emplace_back(static_cast<int>(e), static_cast<int>(s));
    });
  }
  ~Pairs() { setLoaderEventListener(nullptr); }
  std::vector<std::pair<int, int>> list() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pairs_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<int, int>> pairs_;
};

// --- The connection budget, on the fake clock: no device link, the controller over TCP. ---

class ControllerBudget : public ::testing::Test {
 protected:
  void SetUp() override {
    setPropertyString("zrbtype", "ZRB30");
    pump_ = std::thread([this] { pumpClock(); });
  }
  void TearDown() override {
    stop_ = true;
    pump_.join();
    setControllerProtocolFactory(nullptr);
  }
  // Every pause the code under test begins ends once the clock passed it: time moves only by the
  // pauses (and by what a test's factory adds).
  void pumpClock() {
    std::size_t seen = 0;
    while (!stop_) {
      if (!clock_.waitForTimedWaits(seen + 1, 20)) continue;
      const std::vector<std::int64_t> waits = clock_.timedWaits();
      for (; seen < waits.size(); ++seen) clock_.advance(waits[seen]);
    }
  }
  void useTcpPort(int port) {
    setControllerProtocolFactory([this, port] {
      ++factoryCalls_;
      return createPlainProtocol("127.0.0.1", port, 0, 0, false, nullptr);
    });
  }

  testing_support::ScopedHome home_;
  testing_support::LogCapture log_{home_.path("log")};
  testing_support::ScopedFakeClock clock_;
  std::atomic<bool> stop_{false};
  std::atomic<int> factoryCalls_{0};
  std::thread pump_;
};

// A port nothing answers on: bound, never listening, held for the test.
class RefusingPort {
 public:
  RefusingPort() { fd_ = testing_support::bindOnLoopback(SOCK_STREAM, port_); }
  ~RefusingPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(ControllerBudget, NotReadyTenTimesMakesANewConnectionUntilTheBudgetIsSpent) {
  HostSim host(home_.path("host"));
  setUpgradeState(host, 2);
  useTcpPort(host.controllerPort());
  const std::int64_t start = clock_.nowMs();
  checkUpgrade();
  // Each connection: 10 asks with 9 pauses between them, Close, then a 100 ms pause. Connections
  // begin at 0, 1000 and 2000 ms (not past the 2000 ms budget); the fourth try at 3000 ms is too late.
  std::vector<std::string> oneConnection = repeated("GetUpgradeState", 10);
  oneConnection.push_back("Close");
  EXPECT_EQ(controllerCallsByConnection(host, 3 * oneConnection.size()), CallsByConnection(3, oneConnection));
  EXPECT_EQ(factoryCalls_.load(), 3);
  EXPECT_EQ(clock_.nowMs() - start, 3000);
  log_.stop();
  EXPECT_TRUE(log_.contains("try connect zrbctrl timeout, 3000"));
  EXPECT_TRUE(log_.contains("checkUpgrade, nUpgradeState:2"));
}

TEST_F(ControllerBudget, UnreachableControllerIsGivenUpAfterTenTries) {
  RefusingPort refusing;
  useTcpPort(refusing.port());
  Pairs pairs;
  const std::int64_t start = clock_.nowMs();
  checkUpgrade();
  EXPECT_EQ(factoryCalls_.load(), 10);
  EXPECT_EQ(clock_.nowMs() - start, 1000);  // ten 100 ms pauses
  EXPECT_TRUE(pairs.list().empty());
  log_.stop();
  EXPECT_TRUE(log_.contains("connect zrb failed!"));
  EXPECT_FALSE(log_.contains("try connect zrbctrl timeout"));  // out of tries, not of time
}

TEST_F(ControllerBudget, SlowConnectsRunOutOfTime) {
  RefusingPort refusing;
  // Each try takes 700 ms of the clock before it fails.
  setControllerProtocolFactory([this, port = refusing.port()] {
    ++factoryCalls_;
    clock_.advance(700);
    return createPlainProtocol("127.0.0.1", port, 0, 0, false, nullptr);
  });
  setPropertyBool("zrb_hardwarecode", true);
  checkControllerCapabilities();
  // Tries at 0, 800 and 1600 ms; at 2400 ms the budget is spent.
  EXPECT_EQ(factoryCalls_.load(), 3);
  EXPECT_FALSE(getPropertyBool("zrb_hardwarecode", true));
  EXPECT_TRUE(getPropertyBool("zrb_led_ctrl", false));
}

TEST_F(ControllerBudget, NoProtocolCountsAsAFailedTry) {
  setControllerProtocolFactory([this] {
    ++factoryCalls_;
    return std::shared_ptr<apache::thrift::protocol::TProtocol>();
  });
  checkUpgrade();
  EXPECT_EQ(factoryCalls_.load(), 10);
}

// A connection that opens and then fails every read and write, as one the controller dropped.
class DroppedConnection : public apache::thrift::transport::TVirtualTransport<DroppedConnection> {
 public:
  bool isOpen() const override { return true; }
  void open() override {}
  void close() override {}
  uint32_t read(uint8_t*, uint32_t) { throw dropped(); }
  void write(const uint8_t*, uint32_t) { throw dropped(); }

 private:
  static apache::thrift::transport::TTransportException dropped() {
    return apache::thrift::transport::TTransportException(apache::thrift::transport::TTransportException::NOT_OPEN,
                                                          "dropped");
  }
};

// Each failed try of either query says so once, though the Close that follows fails too.
TEST_F(ControllerBudget, EachFailedTryIsLoggedOnce) {
  setControllerProtocolFactory([this] {
    ++factoryCalls_;
    return std::make_shared<apache::thrift::protocol::TBinaryProtocol>(std::make_shared<DroppedConnection>());
  });
  checkUpgrade();
  checkControllerCapabilities();
  EXPECT_EQ(factoryCalls_.load(), 20);
  log_.stop();
  const std::vector<std::string> lines = log_.lines();
  const auto failures = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("call zrb failed!") != std::string::npos;
  });
  EXPECT_EQ(failures, factoryCalls_.load());
}

TEST_F(ControllerBudget, OlderModelsNeverConnect) {
  setControllerProtocolFactory([this] {
    ++factoryCalls_;
    return std::shared_ptr<apache::thrift::protocol::TProtocol>();
  });
  for (const char* type : {"ZRB20", "", "zrb30", "ZRB30 ", "Quorvane"}) {
    SCOPED_TRACE(type);
    setPropertyString("zrbtype", type);
    EXPECT_FALSE(isNewerDeviceModel());
    setPropertyBool("zrb_hardwarecode", true);
    setPropertyBool("zrb_led_ctrl", false);
    checkUpgrade();
    checkControllerCapabilities();
    EXPECT_FALSE(getPropertyBool("zrb_hardwarecode", true));
    EXPECT_TRUE(getPropertyBool("zrb_led_ctrl", false));
  }
  EXPECT_EQ(factoryCalls_.load(), 0);
  for (const char* type : {"ZRB30", "ZRB31", "Quorvane ZRB"}) {
    setPropertyString("zrbtype", type);
    EXPECT_TRUE(isNewerDeviceModel()) << type;
  }
}

// --- Through the device: its controller port carried to the host simulator. ---

class ControllerOverDevice : public zrb20_testing::Commands {
 protected:
  static constexpr int kDevicePort = 64990;  // what the device publishes for its controller

  void SetUp() override {
    Commands::SetUp();
    setPropertyString("zrbtype", "ZRB30");
    setPropertyBool("zrb_led_ctrl", true);
  }
  // The device up, publishing its controller port, whose sockets lead to the host simulator.
  void upWithController() {
    Json::Value info = cmd("sysinfo");
    info["hwver"] = "121.3.0";
    send(info);
    up();
    devd("zrb.server.send.port", std::to_string(kDevicePort));
    Json::Value map = cmd("sockmap");
    map["type"] = 1;  // the device's loopback sockets
    map["port"] = kDevicePort;
    map["tcp_port"] = host_.controllerPort();
    send(map);
    ASSERT_EQ(getZRB20Port(kControllerPort), kDevicePort);
  }

  HostSim host_{home.path("host")};
};

TEST_F(ControllerOverDevice, ADriverUpgradeIsWaitedForUntilItFinishes) {
  upWithController();
  setUpgradeState(host_, 1);
  setPropertyInt("dev_timeout", 15);
  Pairs pairs;
  auto done = std::async(std::launch::async, checkUpgrade);
  // The upgrade keeps running for a few asks, then finishes.
  ASSERT_TRUE(zrb20_testing::eventually([&] { return controllerCalls(host_).size() >= 3; }));
  EXPECT_EQ(done.wait_for(0s), std::future_status::timeout);
  setUpgradeState(host_, 0);
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);

  std::vector<std::string> calls;
  ASSERT_TRUE(zrb20_testing::eventually([&] {
    calls = controllerCalls(host_);
    return !calls.empty() && calls.back() == "Close";
  }));
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.end() - 1), repeated("GetUpgradeState", calls.size() - 1));
  EXPECT_EQ(calls.back(), "Close");
  EXPECT_EQ(pairs.list(), (std::vector<std::pair<int, int>>{{kDriverUpgradeEvent, 1}}));
  EXPECT_EQ(getPropertyInt("dev_timeout", -1), 0);
  log.stop();
  EXPECT_TRUE(log.contains("checkUpgrade, nUpgradeState:1"));
  EXPECT_TRUE(log.contains("driver upgrade finish"));
}

TEST_F(ControllerOverDevice, ADriverUpgradeThatNeverEndsHoldsTheWorkerUntilExit) {
  upWithController();
  setUpgradeState(host_, 1);
  auto done = std::async(std::launch::async, checkUpgrade);
  ASSERT_TRUE(zrb20_testing::eventually([&] { return controllerCalls(host_).size() >= 3; }));
  EXPECT_EQ(done.wait_for(0s), std::future_status::timeout);
  // The role's exit hook; the device interface stays the fixture's to stop.
  loaderSteps().disableDeviceLinkSockets = [] {};
  loaderSteps().endDeviceLinkCalls = [] {};
  loaderSteps().uninitDeviceLink = [] {};
  stopUpgradeApp();
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
  log.stop();
  EXPECT_FALSE(log.contains("driver upgrade finish"));
}

TEST_F(ControllerOverDevice, NoUpgradeRunningIsOneAskAndClose) {
  upWithController();
  Pairs pairs;
  checkUpgrade();
  EXPECT_EQ(controllerCallsByConnection(host_, 2), (CallsByConnection{{"GetUpgradeState", "Close"}}));
  EXPECT_TRUE(pairs.list().empty());
}

TEST_F(ControllerOverDevice, ANewerModelWithADisplayHandsTheLedsToTheDeviceUntilAFailureOrFirmware) {
  upWithController();
  zrb20::flags().isHw270 = false;
  checkControllerCapabilities();
  EXPECT_EQ(controllerCallsByConnection(host_, 2), (CallsByConnection{{"IsSupportDisplay", "Close"}}));
  EXPECT_TRUE(getPropertyBool("zrb_hardwarecode", false));
  EXPECT_FALSE(getPropertyBool("zrb_led_ctrl", true));
  // While the device drives them, a successful connect leaves the LEDs alone.
  onLoaderEventLed(LoaderEvent::connect, WorkState::sucess);
  EXPECT_EQ(ledSetsAfterQueue(), std::vector<LedSet>{});

  onLoaderEventLed(LoaderEvent::connect, WorkState::failed);
  EXPECT_TRUE(getPropertyBool("zrb_led_ctrl", false));
  EXPECT_FALSE(ledSetsAfterQueue().empty());

  setPropertyBool("zrb_led_ctrl", false);
  onLoaderEventLed(LoaderEvent::download_rom, WorkState::start);
  EXPECT_TRUE(getPropertyBool("zrb_led_ctrl", false));
  EXPECT_FALSE(ledSetsAfterQueue().empty());
}

TEST_F(ControllerOverDevice, AnOlderModelNeverAsksTheController) {
  upWithController();
  setPropertyString("zrbtype", "ZRB20");
  setPropertyBool("zrb_led_ctrl", false);
  checkUpgrade();
  checkControllerCapabilities();
  EXPECT_TRUE(controllerCalls(host_).empty());
  EXPECT_FALSE(getPropertyBool("zrb_hardwarecode", true));
  EXPECT_TRUE(getPropertyBool("zrb_led_ctrl", false));
}

// The LED sets each event pair leads to, as the device records them.
TEST_F(ControllerOverDevice, LedFeedbackTable) {
  // Every LED command first switches everything off (device without the fourth LED): steady, blink
  // and timed modes of LEDs 1 and 0.
  const std::vector<LedSet> off = {{1, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 0, 0}, {0, 2, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}};
  auto then = [&off](std::vector<LedSet> lit) {
    std::vector<LedSet> sets = off;
    sets.insert(sets.end(), lit.begin(), lit.end());
    return sets;
  };
  // The red blink: blink value 0 lights nothing; LED 1 timed 1500/1500.
  std::vector<LedSet> failure = off;
  for (const LedSet& s : then({{1, 1, 1500, 1500}})) failure.push_back(s);

  std::vector<LedSet> firmware = off;
  for (const LedSet& s : then({{0, 0, 1, 0}, {1, 0, 1, 0}})) firmware.push_back(s);

  struct Case {
    const char* type;
    LoaderEvent event;
    WorkState state;
    std::vector<LedSet> sets;
  };
  const std::vector<Case> cases = {
      {"ZRB30", LoaderEvent::connect, WorkState::sucess, then({{0, 2, 1, 7000}})},
      {"ZRB20", LoaderEvent::connect, WorkState::sucess, then({{0, 2, 1, 1000}})},
      {"ZRB31", LoaderEvent::connect, WorkState::failed, failure},
      {"ZRB20", LoaderEvent::connect, WorkState::failed, failure},
      // All off (blink value 0), then steady value 1 on selector 3: LEDs 0 and 1 without the
      // fourth LED.
      {"Quorvane ZRB", LoaderEvent::download_rom, WorkState::start, firmware},
      {"ZRB20", LoaderEvent::download_rom, WorkState::start, {}},
      {"ZRB30", LoaderEvent::download_rom, WorkState::failed, failure},
      {"ZRB20", LoaderEvent::download_rom, WorkState::failed, failure},
      {"ZRB30", LoaderEvent::connect, WorkState::start, {}},
      {"ZRB30", LoaderEvent::download_app, WorkState::failed, {}},
      {"ZRB30", LoaderEvent::download_rom, WorkState::sucess, {}},
  };
  upWith("121.3.0");
  zrb20::flags().isHw270 = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + loaderEventText(static_cast<int>(c.event)) + " " +
                 workStateText(static_cast<int>(c.state)));
    setPropertyString("zrbtype", c.type);
    setPropertyBool("zrb_led_ctrl", true);
    onLoaderEventLed(c.event, c.state);
    EXPECT_EQ(ledSetsAfterQueue(), c.sets);
  }
}

}  // namespace
