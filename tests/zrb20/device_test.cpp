// The device interface against the simulated device: ports, the TLS decision, the device's
// identity, the grace period on real unplugs, restarts, and a socket through the device.
#include <thread>

#include "net/socket.h"
#include "support/tcp_server.h"
#include "zrb20_fixture.h"

namespace {

using namespace zrb20_testing;

constexpr int kDevdInfo = 49;  // the daemon query's frame type
constexpr int kFileOpen = 20;

class Device : public Zrb20DeviceFixture {
 protected:
  void SetUp() override {
    Zrb20DeviceFixture::SetUp();
    setPropertyBool("use_zrb20", false);
  }
};

// The daemon query's option word, as the simulator received it last (hex, little-endian): the key
// takes the first 64 bytes, the service word the next 4.
std::string lastDevdOption(testing_support::DeviceSim& sim) {
  const std::vector<std::string> payloads = sim.receivedPayloads(kDevdInfo);
  return payloads.empty() || payloads.back().size() < 144 ? "" : payloads.back().substr(136, 8);
}

TEST_F(Device, PortsFollowTheDaemonWhenItAnswersAPortNumber) {
  EXPECT_EQ(getZRB20Port(64301), 64301) << "no device yet";
  setPropertyInt("host_tls", 0);
  devd("zrb.conn.port", "7001");
  devd("zrb.ctrl.port", "0");
  devd("zrb.hostinfo.port", "70000");
  devd("zrb.present.port", "abc");
  devd("zrb.client.ctrl.port", " 7020 trailing");
  devd("zrb.server.send.port", "7100");
  up();

  struct Case {
    int port;
    int expected;
    const char* option;  // "" when no query may be made
  };
  const Case cases[] = {
      {64301, 7001, "01000000"},  {64303, 64303, "01000000"}, {64304, 64304, "01000000"},
      {64302, 64302, "01000000"}, {20000, 7020, "01000000"},  {65000, 7100, "00000000"},
      {65001, 65001, "00000000"}, {64305, 64305, "01000000"},  // not known to the daemon
      {12345, 12345, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    sim.trace(true);
    EXPECT_EQ(getZRB20Port(c.port), c.expected);
    EXPECT_EQ(lastDevdOption(sim), c.option);
  }
  EXPECT_EQ(Calls::get().connects(), std::vector<std::string>{"connect:1 mainport=7001"});
}

TEST_F(Device, TlsDecisionFromTheDeviceConfiguration) {
  up();
  struct Case {
    const char* name;
    const char* netCfg;    // nullptr: leave the device's file as it is
    const char* hostConf;  // nullptr: as it is
    bool tls;
    int stored;  // "host_tls" afterwards
  };
  const Case cases[] = {
      {"no net.cfg: nothing stored", nullptr, nullptr, false, -1},
      {"host configuration disabled", "[net]\nhost_conf_enable=0\nwifi_psk=hunter2\n", nullptr, false, 0},
      {"enabled, no host.conf: nothing stored", "[net]\r\nhost_conf_enable = 1\r\n", nullptr, false, -1},
      {"tmp key", nullptr, "[host]\ntmp.zrb.dev.tls=1\n", true, 1},
      {"priv key alone", nullptr, "[host]\npriv.zrb.dev.tls=1\n", true, 1},
      {"tmp key wins", nullptr, "[host]\ntmp.zrb.dev.tls=0\npriv.zrb.dev.tls=1\n", false, 0},
      {"neither key: left open", nullptr, "[host]\nother=1\n[net]\ntmp.zrb.dev.tls=1\n", false, -1},
      {"not INI at all", nullptr, "\x01\x02garbage", false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.netCfg) file("/config/net.cfg", c.netCfg);
    if (c.hostConf) file("/config/host.conf", c.hostConf);
    setPropertyInt("host_tls", -1);
    EXPECT_EQ(IsSupportTLS(), c.tls);
    EXPECT_EQ(getPropertyInt("host_tls", -2), c.stored);
  }
  EXPECT_FALSE(log.contains("hunter2")) << "configuration files are not logged whole";

  // A decision taken is kept: the device is not asked again.
  setPropertyInt("host_tls", 1);
  sim.trace(true);
  EXPECT_TRUE(IsSupportTLS());
  EXPECT_EQ(received(kFileOpen), 0);
}

TEST_F(Device, MainPortIsStoredBeforeConnectAndFollowsALateTlsDecision) {
  devd("zrb.conn.port", "7001");
  devd("zrb.conn.tls.port", "7005");
  up();  // no configuration files yet: the decision stays open, the plain port is used
  EXPECT_EQ(Calls::get().connects(), std::vector<std::string>{"connect:1 mainport=7001"});
  EXPECT_EQ(getPropertyInt("host_tls", -2), -2) << "nothing stored";

  file("/config/net.cfg", "[net]\nhost_conf_enable=1\n");
  file("/config/host.conf", "[host]\ntmp.zrb.dev.tls=1\n");
  EXPECT_TRUE(IsSupportTLS());
  EXPECT_EQ(getPropertyInt("mainport", -1), 7005);
}

TEST_F(Device, SoftwareIdFromTheVersionFile) {
  setPropertyInt("host_tls", 0);
  up();
  const char* command = "cat /boot/version.xml | grep SWID";
  EXPECT_EQ(getZRB20SWID(), -1) << "no output";
  struct Case {
    const char* output;
    int swid;
  };
  // Read as a scan of SWID="%d" reads it: blanks and a sign before the digits, anything after them.
  for (const Case& c : {Case{"  <version SWID=\"12\" name=\"x\"/>\n", 12}, Case{"SWID=12\n", -1},
                        Case{"<version id=\"12\"/>\n", -1}, Case{"SWID=\"99999999999\"\n", -1},
                        Case{"SWID=\"7", 7}, Case{"SWID=\"7x\"", 7}, Case{"SWID=\" 8\"", 8},
                        Case{"SWID=\"\"", -1}, Case{"SWID=\"-2147483649\"", -1}, Case{"a SWID=\"-3\" b", -3}}) {
    SCOPED_TRACE(c.output);
    shell(command, c.output);
    EXPECT_EQ(getZRB20SWID(), c.swid);
  }
}

TEST_F(Device, HostDeviceIsParsedAndKeptOnceKnown) {
  setPropertyInt("host_tls", 0);
  up();
  const char* command = "cat /config/net.cfg | grep hostdevice=";
  std::string out = "kept";
  shell(command, "host=1\n");
  EXPECT_FALSE(getZRB20HostDevice(out));
  EXPECT_EQ(out, "kept");

  shell(command, "hostdevice=abc\r\nhostdevice=def\n");
  EXPECT_TRUE(getZRB20HostDevice(out));
  EXPECT_EQ(out, "abc");

  shell(command, "hostdevice=changed\n");
  sim.trace(true);
  EXPECT_TRUE(getZRB20HostDevice(out));
  EXPECT_EQ(out, "abc");
  EXPECT_EQ(sim.trace().size(), 0u) << "no shell command once known";
}

TEST_F(Device, IdentityQueries) {
  setPropertyInt("host_tls", 0);
  Json::Value info = cmd("sysinfo");
  info["hwver"] = "121.16.3";
  info["swver"] = "2.4.1";
  info["devip"] = "192.168.7.1";
  info["mac"] = "00:11:22:33:44";
  send(info);
  up();
  EXPECT_EQ(getZRB20HardwareVersion(), "121.16.3");
  EXPECT_TRUE(isZRB20HwVersion121_16());
  EXPECT_EQ(getZRB20Version(), "2.4.1");
  EXPECT_EQ(getZRB20DevIp(), "192.168.7.1");
  EXPECT_EQ(getZRB20Mac(), "00:11:22:33:44");
  EXPECT_FALSE(zrb20::flags().isHw270);
}

// Real unplugs through the library: a drop the device returns from within the grace period is
// not reported; one it does not return from is, also right after a bridged drop.
TEST_F(Device, GracePeriodOnRealUnplugs) {
  setPropertyInt("host_tls", 0);
  setPropertyInt("dev_timeout", 4000);  // generous: a replug must land within it under load
  up();
  const auto bridged = [this](std::size_t times) {
    return eventually([&] {
      std::size_t count = 0;
      for (const std::string& line : log.lines()) {
        if (line.find("wait dev reconnect, skip GG_EVENTID_SYS_CONNECT") != std::string::npos) ++count;
      }
      return count >= times;
    });
  };
  ASSERT_TRUE(sim.glitch(100));
  ASSERT_TRUE(bridged(1));
  std::this_thread::sleep_for(4200ms);  // past the end of the bridged period
  EXPECT_EQ(Calls::get().connects().size(), 1u) << "a bridged drop is not reported";
  EXPECT_TRUE(zrb20::flags().deviceUp);

  // Unplugged for good right after another bridged drop, while that period's timer would still
  // be pending: a fresh period starts and its end is reported.
  ASSERT_TRUE(sim.glitch(100));
  ASSERT_TRUE(bridged(2));
  ASSERT_TRUE(sim.unplug());
  EXPECT_EQ(Calls::get().waitForConnects(2),
            (std::vector<std::string>{"connect:1 mainport=64301", "connect:0 mainport=64301"}));
}

TEST_F(Device, UnplugWithoutGracePeriodIsReportedAtOnce) {
  setPropertyInt("host_tls", 0);
  setPropertyInt("dev_timeout", 0);
  up();
  ASSERT_TRUE(sim.unplug());
  EXPECT_EQ(Calls::get().waitForConnects(2).size(), 2u);
  EXPECT_TRUE(log.waitForLine("wait dev timeout is 0, Exit immediately"));
}

// A restart while no device was ever up must not leave the first listener behind.
TEST_F(Device, EachEventIsDeliveredOnceAfterARestart) {
  setPropertyInt("host_tls", 0);
  start();
  uninitZRB20();
  start();
  ASSERT_TRUE(sim.plug());
  EXPECT_EQ(Calls::get().waitForConnects(1).size(), 1u);
  drainSharedQueue();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(Calls::get().connects().size(), 1u);
  int connects = 0;
  for (const std::string& line : log.lines()) {
    if (line.find("zrb20 dev:0 event:GG_EVENTID_SYS_CONNECT") != std::string::npos) ++connects;
  }
  EXPECT_EQ(connects, 1);
  EXPECT_FALSE(log.contains("dev has init"));
}

TEST_F(Device, DefaultSocketsGoThroughTheDeviceWhenTheLinkIsUsed) {
  testing_support::TcpServer echo(true);
  setPropertyInt("host_tls", 0);
  setPropertyBool("use_zrb20", true);
  up();
  std::shared_ptr<ISocket> socket = createDefaultClientSocket();
  socket->setAddress("10.1.2.3", echo.port());  // the device connects to its own port
  ASSERT_TRUE(socket->open());
  const std::string hello = "hello through the device";
  ASSERT_EQ(socket->write(hello.data(), static_cast<unsigned>(hello.size())), hello.size());
  socket->setReadFully(true);
  std::string got(hello.size(), '\0');
  ASSERT_EQ(socket->read(got.data(), static_cast<unsigned>(got.size()), 20000), static_cast<int>(hello.size()));
  EXPECT_EQ(got, hello);

  std::thread unplug([this] {
    std::this_thread::sleep_for(100ms);
    sim.unplug();
  });
  char more[8];
  EXPECT_EQ(socket->read(more, sizeof more, 20000), 0) << "the unplug ends the read";
  unplug.join();
  socket->close();
}

}  // namespace
