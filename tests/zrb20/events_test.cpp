// The device interface's reaction to device events, driven by events handed to its listener
// directly (no device): which loader callbacks run, in what order, and what they see.
#include <cctype>
#include <thread>

#include "support/fake_clock.h"
#include "zrb20_fixture.h"

namespace {

using namespace zrb20_testing;

class Events : public Zrb20Fixture {
 protected:
  void SetUp() override {
    Zrb20Fixture::SetUp();
    setPropertyInt("host_tls", 0);  // the connect task must not look for a device
    setPropertyBool("use_zrb20", false);
    start();
  }
  void TearDown() override {
    if (clock_) {
      clock_->advance(3600 * 1000);  // releases every sleeper before the real clock is back
      foundation::setClock(nullptr);
    }
    Zrb20Fixture::TearDown();
  }
  // Grace periods run on this clock from here on. Never destroyed: the shared queue's worker may
  // still be inside one of its waits when the test ends.
  testing_support::FakeClock& fakeClock() {
    static testing_support::FakeClock* const kept = new testing_support::FakeClock;
    clock_ = kept;
    foundation::setClock(clock_);
    return *clock_;
  }
  static void event(std::uint32_t id, std::uint32_t device = 0) {
    gbase_evt e{id, 0, device, 0, 0};
    zrb20::zrb20EventCallback(nullptr, &e);
  }
  static std::vector<std::string> callsNow() {
    drainSharedQueue();
    return Calls::get().list();
  }

  testing_support::FakeClock* clock_ = nullptr;
};

const std::string kUp = "connect:1 mainport=64301";
const std::string kGone = "connect:0 mainport=64301";

TEST_F(Events, NetworkEventsBeforeTheFirstConnectAreHeldBackAndOnlyTheLastDelivered) {
  event(GG_EVENTID_NET_DISCONNECT);
  event(GG_EVENTID_NET_CONNECTED);
  EXPECT_TRUE(callsNow().empty());
  EXPECT_TRUE(log.waitForLine("device not connect, cache net msg, connectd:1"));

  setPropertyInt("WIFI_errorcode", 7);
  event(GG_EVENTID_SYS_CONNECT);
  // "mainport" is stored by a task posted before both callbacks.
  EXPECT_EQ(callsNow(), (std::vector<std::string>{"net:1", kUp}));
  EXPECT_EQ(getPropertyInt("WIFI_errorcode", -1), 7) << "a held-back event does not clear the error";

  event(GG_EVENTID_NET_DISCONNECT);
  event(GG_EVENTID_NET_CONNECTED);
  EXPECT_EQ(callsNow(), (std::vector<std::string>{"net:1", kUp, "net:0", "net:1"}));
  EXPECT_EQ(getPropertyInt("WIFI_errorcode", -1), 0);
}

TEST_F(Events, ConnectClearsTheUsbErrorAndIsReportedOnce) {
  setPropertyInt("USB_errorcode", 5);
  event(GG_EVENTID_SYS_CONNECT);
  event(GG_EVENTID_SYS_CONNECT);
  EXPECT_EQ(callsNow(), std::vector<std::string>{kUp});
  EXPECT_EQ(getPropertyInt("USB_errorcode", -1), 0);
  EXPECT_TRUE(zrb20::flags().deviceUp);
  EXPECT_TRUE(log.waitForLine("dev has init, skip GG_EVENTID_SYS_CONNECT"));
  EXPECT_TRUE(log.waitForLine("zrb20 dev:0 event:GG_EVENTID_SYS_CONNECT 3 0 0"));
}

TEST_F(Events, EventsOfAnotherDeviceAreOnlyLogged) {
  event(GG_EVENTID_SYS_CONNECT, 1);
  event(GG_EVENTID_NET_CONNECTED, 1);
  EXPECT_TRUE(callsNow().empty());
  EXPECT_FALSE(zrb20::flags().deviceUp);
  EXPECT_TRUE(log.waitForLine("zrb20 dev:1 event:GG_EVENTID_NET_CONNECTED 11 0 0"));
}

// A disconnect without a grace period: "dev_timeout" 0, or any period after a factory reset.
TEST_F(Events, DisconnectIsFinalAtOnceWithoutAGracePeriod) {
  struct Case {
    const char* name;
    int devTimeout;
    bool factoryReset;
  };
  for (const Case& c : {Case{"no grace period", 0, false}, Case{"after a factory reset", 3000, true}}) {
    SCOPED_TRACE(c.name);
    uninitZRB20();
    start();
    setPropertyInt("dev_timeout", c.devTimeout);
    zrb20::flags().factoryResetDone = c.factoryReset;
    const std::size_t before = callsNow().size();
    event(GG_EVENTID_SYS_CONNECT);
    event(GG_EVENTID_SYS_DISCONNECT);
    const std::vector<std::string> calls = callsNow();
    ASSERT_EQ(calls.size(), before + 2);
    EXPECT_EQ(calls[before], kUp);
    EXPECT_EQ(calls[before + 1], kGone);
    EXPECT_FALSE(zrb20::flags().deviceUp);
  }
}

TEST_F(Events, ReturnWithinTheGracePeriodIsNotReported) {
  testing_support::FakeClock& clock = fakeClock();
  setPropertyInt("dev_timeout", 3000);
  event(GG_EVENTID_SYS_CONNECT);
  event(GG_EVENTID_SYS_DISCONNECT);
  clock.advance(2999);
  event(GG_EVENTID_SYS_CONNECT);
  clock.advance(10000);
  EXPECT_EQ(callsNow(), std::vector<std::string>{kUp});
  EXPECT_TRUE(zrb20::flags().deviceUp);
  EXPECT_TRUE(log.waitForLine("wait dev reconnect, skip GG_EVENTID_SYS_CONNECT"));
}

TEST_F(Events, NoReturnWithinTheGracePeriodReportsTheDeviceGone) {
  testing_support::FakeClock& clock = fakeClock();
  setPropertyInt("dev_timeout", 3000);
  event(GG_EVENTID_SYS_CONNECT);
  event(GG_EVENTID_SYS_DISCONNECT);
  clock.advance(1000);
  event(GG_EVENTID_SYS_DISCONNECT);  // within the period: only logged
  EXPECT_EQ(callsNow(), std::vector<std::string>{kUp});
  EXPECT_TRUE(zrb20::flags().deviceUp) << "up during the grace period";
  clock.advance(2000);
  EXPECT_EQ(Calls::get().waitFor(2), (std::vector<std::string>{kUp, kGone}));
  EXPECT_FALSE(zrb20::flags().deviceUp);
  EXPECT_TRUE(log.waitForLine("wait device reconnect timeout."));

  // The device is not reported up again in this start: one connect ends the old period, the next
  // is one too many.
  event(GG_EVENTID_SYS_CONNECT);
  event(GG_EVENTID_SYS_CONNECT);
  EXPECT_EQ(callsNow().size(), 2u);
  EXPECT_TRUE(log.waitForLine("wait dev reconnect, skip GG_EVENTID_SYS_CONNECT"));
  EXPECT_TRUE(log.waitForLine("dev has init, skip GG_EVENTID_SYS_CONNECT"));
}

TEST_F(Events, ASecondDropAfterABridgedOneStartsAFreshPeriod) {
  testing_support::FakeClock& clock = fakeClock();
  setPropertyInt("dev_timeout", 3000);
  event(GG_EVENTID_SYS_CONNECT);
  event(GG_EVENTID_SYS_DISCONNECT);
  event(GG_EVENTID_SYS_CONNECT);  // bridged: the first period ends here
  clock.advance(1000);
  event(GG_EVENTID_SYS_DISCONNECT);
  clock.advance(2500);  // past the end of the first period, within the second
  EXPECT_EQ(callsNow(), std::vector<std::string>{kUp});
  clock.advance(600);
  EXPECT_EQ(Calls::get().waitFor(2), (std::vector<std::string>{kUp, kGone}));
  EXPECT_FALSE(zrb20::flags().deviceUp);
}

// A grace period running when the interface stops belongs to that start: it neither reports to a
// stopped loader nor swallows the next start's first drop.
TEST_F(Events, AGracePeriodDoesNotOutliveAStop) {
  testing_support::FakeClock& clock = fakeClock();
  setPropertyInt("dev_timeout", 3000);
  event(GG_EVENTID_SYS_CONNECT);
  event(GG_EVENTID_SYS_DISCONNECT);
  uninitZRB20();
  clock.advance(5000);
  EXPECT_EQ(callsNow(), std::vector<std::string>{kUp});

  event(GG_EVENTID_SYS_CONNECT);
  event(GG_EVENTID_SYS_DISCONNECT);
  clock.setAutoAdvance(true);  // the start's retries of the HID open sleep on this clock
  start();
  clock.setAutoAdvance(false);
  event(GG_EVENTID_SYS_CONNECT);
  event(GG_EVENTID_SYS_DISCONNECT);
  clock.advance(3000);
  EXPECT_EQ(Calls::get().waitFor(3), (std::vector<std::string>{kUp, kUp, kGone}));
  EXPECT_FALSE(zrb20::flags().deviceUp);
}

TEST_F(Events, ACallbackSetWhileTheDeviceIsUpGetsOneCallWithTrue) {
  event(GG_EVENTID_SYS_CONNECT);
  event(GG_EVENTID_NET_CONNECTED);
  EXPECT_EQ(callsNow(), (std::vector<std::string>{kUp, "net:1"}));
  setZRB20ConnectCallback(Calls::onConnect);
  setZRB20NetCallback(Calls::onNet);
  EXPECT_EQ(callsNow(), (std::vector<std::string>{kUp, "net:1", kUp, "net:1"}));
}

TEST_F(Events, StopAndStartAgainTakesANewDeviceAndDisablingSocketsStays) {
  event(GG_EVENTID_SYS_CONNECT);
  disableZRB20Socket();
  EXPECT_EQ(zrb20Create(64301, 0, 0, nullptr, nullptr, false), 0u);
  uninitZRB20();
  EXPECT_FALSE(zrb20::flags().deviceUp);
  EXPECT_FALSE(zrb20::flags().initTried);
  EXPECT_EQ(zrb20::ownTaskQueue(), nullptr);

  start();
  event(GG_EVENTID_SYS_CONNECT);
  EXPECT_EQ(callsNow(), (std::vector<std::string>{kUp, kUp}));
  EXPECT_NE(zrb20::ownTaskQueue(), nullptr);
  EXPECT_EQ(zrb20Create(64301, 0, 0, nullptr, nullptr, false), 0u) << "link sockets stay disabled";
}

TEST_F(Events, DeviceCallsRefuseWhileTheDeviceIsNotUp) {
  EXPECT_EQ(getZRB20Port(64301), 64301);
  EXPECT_EQ(getZRB20HardwareVersion(), "");
  EXPECT_EQ(getZRB20SWID(), -1);
  std::string out = "kept";
  EXPECT_FALSE(getZRB20HostDevice(out));
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(zrb20Send(7, "x", 1, 64301), -1);
  EXPECT_EQ(zrb20Create(64301, 0, 0, nullptr, nullptr, false), 0u);
  setPropertyInt("host_tls", -1);
  EXPECT_FALSE(IsSupportTLS());
  EXPECT_EQ(getPropertyInt("host_tls", -2), -1) << "nothing stored";
}

// `shape`: A upper-case letter, a lower-case letter, 9 digit, _ digit or blank, h hex digit; any
// other character stands for itself.
bool hasShape(const std::string& text, const std::string& shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    bool ok = false;
    switch (shape[i]) {
      case 'A': ok = std::isupper(c); break;
      case 'a': ok = std::islower(c); break;
      case '9': ok = std::isdigit(c); break;
      case '_': ok = std::isdigit(c) || c == ' '; break;
      case 'h': ok = std::isxdigit(c) && !std::isupper(c); break;
      default: ok = c == static_cast<unsigned char>(shape[i]);
    }
    if (!ok) return false;
  }
  return true;
}

TEST(Zrb20Names, EventNamesAndFixedTexts) {
  EXPECT_STREQ(zrb20EventName(3), "GG_EVENTID_SYS_CONNECT");
  EXPECT_STREQ(zrb20EventName(0x10100), "GG_EVENTID_SOK_CREATE_ERR");
  EXPECT_STREQ(zrb20EventName(13), "");
  EXPECT_EQ(getZRB20PortName(64305), "zrb.conn.tls.port");
  EXPECT_EQ(getZRB20PortName(12345), "");
  EXPECT_EQ(getZRB20InterfaceVersion(), "1.0.4.16");
  // "build time:Mmm dd yyyy, hh:mm:ss, <40 hex digits> "
  EXPECT_TRUE(hasShape(getZRB20BuildTime(), "build time:Aaa _9 9999, 99:99:99, " + std::string(40, 'h') + " "))
      << getZRB20BuildTime();
  EXPECT_FALSE(isOsVersion10());
}

}  // namespace
