// Device commands against the device simulator: each command's frame type and payload offsets,
// the answers they read, shell command output and loop channels.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <json/writer.h>

#include "gadget/gbase.h"
#include "gadget/gevent.h"
#include "gadget/ghigh.h"
#include "gadget/gmisc.h"
#include "gadget/hwork.h"
#include "gadget/usbhdr.h"
#include "held_callback.h"
#include "link_fixture.h"
#include "support/tcp_server.h"

namespace {

using gadget_testing::HeldContext;
using gadget_testing::HoldSteps;
using gadget_testing::LinkFixture;
using gadget_testing::cmd;
using gadget_testing::eventually;
using gadget_testing::fieldHex;
using gadget_testing::hexOfBytes;
using gadget_testing::kBound;

class Commands : public LinkFixture {};

TEST_F(Commands, EachCommandSendsItsFieldsAndReadsItsAnswer) {
  up();
  std::string wifi(112, '\0'), diag(264, '\0');
  for (std::size_t i = 0; i < wifi.size(); ++i) wifi[i] = static_cast<char>(i * 3 + 1);
  for (std::size_t i = 0; i < diag.size(); ++i) diag[i] = static_cast<char>(255 - i);
  Json::Value device = cmd("device");
  device["errflag"] = 17;
  device["upgrade_check"] = 7;
  device["wifi_info"] = hexOfBytes(wifi);
  device["wifi_diag"] = hexOfBytes(diag);
  send(device);
  Json::Value devd = cmd("devd");
  devd["key"] = "login_port";
  devd["value"] = "38200";
  devd["retval"] = 2;
  send(devd);

  struct Case {
    const char* name;
    int type;
    // Offset in the request's payload and the bytes expected there (hex, derived by hand: numbers
    // little-endian, texts zero-padded to their field).
    std::vector<std::pair<std::size_t, std::string>> fields;
    std::function<void()> run;  // calls the command and checks its results
  };
  const std::vector<Case> cases = {
      {"led set", 10, {{4, "02000000"}, {8, "03000000"}, {12, "04030201"}, {16, "05000000"}},
       [] { EXPECT_EQ(gmisc_led_set(0, 2, 3, 0x01020304, 5), 0); }},
      {"led get", 11, {{4, "02000000"}, {8, "000000000000000000000000"}},
       [] {
         int mode = -1, value = -1, value2 = -1;
         EXPECT_EQ(gmisc_led_get(0, 2, &mode, &value, &value2), 0);
         EXPECT_EQ(mode, 3);
         EXPECT_EQ(value, 0x01020304);
         EXPECT_EQ(value2, 5);
       }},
      {"upgrade", 12, {{0, fieldHex("/tmp/fw.bin", 64)}}, [] { EXPECT_EQ(gmisc_upgrade(0, "/tmp/fw.bin"), 0); }},
      {"upgrade check", 52, {{0, fieldHex("/tmp/fw.bin", 64)}},
       [] {
         int verdict = -1;
         EXPECT_EQ(gmisc_upgrade_check(0, "/tmp/fw.bin", &verdict), 0);
         EXPECT_EQ(verdict, 7);
       }},
      {"error flag", 45, {},
       [] {
         int flag = -1;
         EXPECT_EQ(gmisc_errflag_get(0, &flag), 0);
         EXPECT_EQ(flag, 17);
       }},
      {"daemon query", 49, {{0, fieldHex("login_port", 64)}, {64, "03000000"}, {68, "04000000"}},
       [] {
         char out[128];
         memset(out, 'x', sizeof out);
         EXPECT_EQ(gmisc_devdinfo(0, "login_port", 3, 4, out), 2) << "the daemon's own return value";
         EXPECT_STREQ(out, "38200");
       }},
      {"environment set", 47, {{0, "01000000"}, {4, fieldHex("LANG", 64)}, {68, fieldHex("C.UTF-8", 128)}},
       [] { EXPECT_EQ(gmisc_env_set(0, 1, "LANG", "C.UTF-8"), 0); }},
      {"environment get", 48, {{0, "01000000"}, {4, fieldHex("LANG", 64)}, {68, std::string(256, '0')}},
       [this] {
         // The set was direct: make sure the device has it before asking.
         ASSERT_TRUE(eventually([&] { return sim.command(cmd("device"))["env"].size() == 1; }));
         char out[128];
         EXPECT_EQ(gmisc_env_get(0, 1, "LANG", out), 0);
         EXPECT_STREQ(out, "C.UTF-8");
       }},
      {"reboot", 13, {{0, "1e000000"}}, [] { EXPECT_EQ(gmisc_reboot(0, 30), 0); }},
      {"factory reset", 46, {}, [] { EXPECT_EQ(gmisc_factory_reset(0), 0); }},
      {"boot to RAM", 32, {{0, "00000080"}}, [] { EXPECT_EQ(gmisc_bootram(0), 0); }},
      {"wifi info", 40, {{0, "ffffffffffffffff"}},
       [&wifi] {
         uint8_t out[112];
         EXPECT_EQ(gmisc_wifiinfo(0, out), 0);
         EXPECT_EQ(std::string(reinterpret_cast<char*>(out), sizeof out), wifi);
       }},
      {"wifi on", 41, {}, [] { EXPECT_EQ(gmisc_wificonn_set(0, 5), 0); }},
      {"wifi off", 42, {}, [] { EXPECT_EQ(gmisc_wificonn_set(0, 0), 0); }},
      {"wifi diagnosis", 43, {{0, "ffffffffffffffff"}},
       [&diag] {
         uint8_t out[264];
         EXPECT_EQ(gmisc_wifidiag_get(0, out), 0);
         EXPECT_EQ(std::string(reinterpret_cast<char*>(out), sizeof out), diag);
       }},
      {"byod set", 50, {{0, "02000000"}}, [] { EXPECT_EQ(gmisc_byodmode_set(0, 2), 0); }},
      {"byod get", 51, {}, [] { EXPECT_EQ(gmisc_byodmode_get(0), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
    std::string payload;
    ASSERT_TRUE(eventually([&] { return !(payload = lastPayload(c.type)).empty(); }));
    EXPECT_EQ(payload.size(), 2u * 280) << "every command carries a 280-byte payload";
    for (const auto& [offset, hex] : c.fields) EXPECT_EQ(payload.substr(2 * offset, hex.size()), hex) << offset;
  }

  const Json::Value state = sim.command(cmd("device"));
  EXPECT_EQ(state["reboots"][0].asInt(), 30);
  EXPECT_EQ(state["factory_resets"].asInt(), 1);
  EXPECT_EQ(state["upgrades"][0].asString(), "/tmp/fw.bin");
  EXPECT_EQ(state["sysset"][0].asUInt(), 0x80000000u);
  ASSERT_EQ(state["wifi"].size(), 2u);
  EXPECT_EQ(state["wifi"][0].asInt(), 1);
  EXPECT_EQ(state["wifi"][1].asInt(), 0);
  EXPECT_EQ(state["byod"][0].asInt(), 2);
}

TEST_F(Commands, RefusalsAndFailuresLeaveOutputsAlone) {
  // Before the first start no record is up (the records used to read as device 0 there).
  EXPECT_EQ(gmisc_led_set(0, 1, 1, 1, 1), GBASE_ENODEV) << "library not started";
  EXPECT_EQ(gmisc_mac(0, nullptr), GBASE_EFAULT);
  up();
  EXPECT_EQ(gmisc_led_set(1, 1, 1, 1, 1), GBASE_ENODEV);
  EXPECT_EQ(gmisc_errflag_get(16, nullptr), GBASE_ENODEV);
  EXPECT_EQ(gmisc_upgrade(0, ""), GBASE_EINVAL);
  EXPECT_EQ(gmisc_upgrade_check(0, nullptr, nullptr), GBASE_EINVAL);
  EXPECT_EQ(gmisc_runcmd(0, nullptr, 0, ""), GBASE_EINVAL);
  EXPECT_EQ(gmisc_get_location(0), -1);
  EXPECT_EQ(gmisc_hid_scan_dev(), -1);

  // A device that does not answer: the queued command fails and its outputs keep their values.
  Json::Value drop = cmd("drop");
  drop["type"] = 11;
  drop["count"] = 1;
  send(drop);
  int mode = -7, value = -7, value2 = -7;
  EXPECT_EQ(gmisc_led_get(0, 1, &mode, &value, &value2), GBASE_EFAULT);
  EXPECT_EQ(mode, -7);
  EXPECT_EQ(value, -7);
  EXPECT_EQ(value2, -7);
  EXPECT_EQ(log.count("dev=0,result req(led get) failed"), 1);

  // A key longer than its field goes out cut to 63 characters.
  const std::string longKey(80, 'k');
  char out[128];
  EXPECT_EQ(gmisc_devdinfo(0, longKey.c_str(), 0, 0, out), -1) << "the simulator's answer for an unknown key";
  EXPECT_EQ(lastPayload(49).substr(0, 128), hexOfBytes(std::string(63, 'k')) + "00");
}

TEST_F(Commands, DaemonQueryNeedsTheDaemonCapability) {
  Json::Value info = cmd("sysinfo");
  info["capability"] = 0;
  send(info);
  up();
  EXPECT_EQ(gmisc_devdinfo(0, "login_port", 0, 0, nullptr), GBASE_EFAULT);
  EXPECT_EQ(lastPayload(49), "") << "nothing was sent";
  EXPECT_EQ(log.count("dev=0,[devdinfo] devd unable"), 1);
}

TEST_F(Commands, ShellOutputIsCopiedAndCutAtTheBuffer) {
  up();
  Json::Value shell = cmd("shell");
  shell["command"] = "cat /config/host.conf";
  shell["output"] = "host=10.0.0.2\nport=38200\n";
  send(shell);
  std::vector<char> out(64, 'x');
  EXPECT_EQ(gmisc_runcmd(0, out.data(), static_cast<int>(out.size()), "cat /config/host.conf"), 0);
  EXPECT_STREQ(out.data(), "host=10.0.0.2\nport=38200\n");
  // SYSCMD: u32 0 at 0, the command in a 128-byte field at 4.
  EXPECT_EQ(lastPayload(33).substr(0, 2 * 132), "00000000" + fieldHex("cat /config/host.conf", 128));

  // Longer than the buffer: cut at size - 1 and terminated; the cut ends the wait.
  std::vector<char> small(8, 'x');
  EXPECT_EQ(gmisc_runcmd(0, small.data(), 8, "cat /config/host.conf"), 0);
  EXPECT_EQ(std::string(small.data(), 8), std::string("host=10\0", 8));

  // Output spread over many frames arrives whole.
  shell["command"] = "dmesg";
  std::string big(5000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  shell["output"] = big;
  send(shell);
  std::vector<char> large(8192, 'x');
  EXPECT_EQ(gmisc_runcmd(0, large.data(), 8192, "dmesg"), 0);
  EXPECT_EQ(std::string(large.data()), big);

  // A buffer of 1 byte: only the write is awaited.
  char one = 'x';
  EXPECT_EQ(gmisc_runcmd(0, &one, 1, "dmesg"), 0);
  EXPECT_EQ(one, 'x');
}

struct LoopSink {
  std::mutex mutex;
  std::condition_variable changed;
  std::string received;
  int doneResult = 0;
  static void onData(void* context, const uint8_t* data, int length) {
    auto* self = static_cast<LoopSink*>(context);
    if (!data || length <= 0) return;
    std::lock_guard<std::mutex> lock(self->mutex);
    self->received.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    self->changed.notify_all();
  }
  static void onDone(void* context, int result) { static_cast<LoopSink*>(context)->doneResult = result; }
};

TEST_F(Commands, LoopChannelEchoes) {
  up();
  LoopSink sink;
  const uint8_t data[] = "ping";
  EXPECT_EQ(gmisc_loop_send(0, 9, data, 4, nullptr), GBASE_ENODEV) << "never opened";
  EXPECT_EQ(gmisc_loop_open(0, 0, &sink, LoopSink::onData), GBASE_EFAULT);
  ASSERT_EQ(gmisc_loop_open(0, 9, &sink, LoopSink::onData), 0);
  std::string message(2500, '\0');
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>(i * 13);
  EXPECT_EQ(gmisc_loop_send(0, 9, reinterpret_cast<const uint8_t*>(message.data()), static_cast<int>(message.size()),
                            LoopSink::onDone),
            0);
  EXPECT_GT(sink.doneResult, 0) << "the completion saw the write";
  {
    std::unique_lock<std::mutex> lock(sink.mutex);
    ASSERT_TRUE(sink.changed.wait_for(lock, kBound, [&] { return sink.received.size() >= message.size(); }));
    EXPECT_EQ(sink.received, message);
  }
  // The loop frames went out as three checked frames with the loop flag, chunks 1000, 1000, 500.
  std::vector<int> chunks;
  for (const Json::Value& entry : sim.trace()) {
    if (entry["dir"].asString() == "in" && entry["kind"].asString() == "frame" && entry["type"].asInt() == 0) {
      EXPECT_EQ(entry["flags"].asInt(), 0x0009);
      EXPECT_EQ(entry["handle"].asInt(), 9);
      chunks.push_back(entry["chunk"].asInt());
    }
  }
  EXPECT_EQ(chunks, (std::vector<int>{1000, 1000, 500}));
  EXPECT_EQ(gmisc_loop_close(0, 9), 0);
  EXPECT_EQ(gmisc_loop_send(0, 9, data, 4, nullptr), GBASE_ENODEV);
}

// The library's stop while a loop callback holds inside (a slow consumer): the pools, locks and
// reassemblers that callback's thread still uses go only after it has returned.
// A loop callback that pulls a device file on its first message, as a callback asking the device
// something would.
struct PullingCallback {
  HoldSteps* steps;
  int result = 1;
  static void callback(void* context, const uint8_t* data, int length) {
    if (!data || length <= 0) return;
    auto* self = static_cast<PullingCallback*>(context);
    self->steps->note("pull begins");
    self->result = gmisc_file_pull2(0, "/data/none", nullptr, [](void*, const uint8_t*, int) {});
    self->steps->note("pull returned");
  }
};

void countAnswerTimeouts(void* context, const gbase_evt* event) {
  if (event->id == GG_EVENTID_USB_RES_TIMEOUT) static_cast<std::atomic<int>*>(context)->fetch_add(1);
}

// The stop comes while a callback waits for an answer the device never sends: the stop ends that
// wait at once (the request fails, and not by its time-out), waits for the callback, and frees the
// request and the file endpoint it bound only after the callback has returned.
TEST_F(Commands, TheStopEndsTheAnswerWaitACallbackIsInAndFreesTheRequestAfterIt) {
  up();
  std::atomic<int> timeouts{0};
  ASSERT_EQ(gbase_evt_register(countAnswerTimeouts, &timeouts), 0);
  Json::Value drop = cmd("drop");
  drop["type"] = USBHDR_FILEOPEN;
  send(drop);
  HoldSteps steps;
  PullingCallback context{&steps};
  ASSERT_EQ(gmisc_loop_open(0, 9, &context, PullingCallback::callback), 0);
  const uint8_t data[] = "ping";
  ASSERT_EQ(gmisc_loop_send(0, 9, data, 4, nullptr), 0);
  ASSERT_TRUE(eventually([&] { return !sim.receivedPayloads(USBHDR_FILEOPEN).empty(); })) << "the open was sent";

  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    gbase_shutdown();
    steps.note("stop returned");
    stopped = true;
  });
  EXPECT_TRUE(eventually([&] { return stopped.load(); }));
  stopper.join();
  EXPECT_EQ(steps.steps(), (std::vector<std::string>{"pull begins", "pull returned", "stop returned"}));
  EXPECT_EQ(context.result, GBASE_EFAULT);
  EXPECT_EQ(log.count("req(FILEOPEN) sid="), 1);
  EXPECT_EQ(log.count("cut short, the link stops"), 1);
  EXPECT_EQ(timeouts.load(), 0) << "the stop is not an answer's time-out";
  EXPECT_EQ(hwork_user_threads(), 0);
}

// A socket callback that, woken by the stop's break, runs shell commands with and without
// output, opens a loop channel and pushes and pulls files, as an owner tidying up on the device
// would; with `afterTakeDown`, only once the stop has taken the device's record down (it waits for
// this callback after that).
struct CommandsOnBreak {
  bool afterTakeDown = false;
  std::string pushFrom;  // a local file of the test's own, not empty
  std::string pullInto;  // a local path of the test's own
  std::atomic<bool> done{false};
  std::vector<std::pair<std::string, int>> results;  // each call's name and result, in order
  static void callback(void* context, const uint8_t* data, int length) {
    auto* self = static_cast<CommandsOnBreak*>(context);
    if (data || length != 0) return;
    if (self->afterTakeDown && !eventually([] { return hwork_dev_get(0) == nullptr; })) {
      self->done = true;  // leaves the results empty: the test fails on them
      return;
    }
    const auto note = [self](const char* name, int result) { self->results.emplace_back(name, result); };
    char out[64];
    for (int i = 0; i < 5; ++i) {
      note("shell command with output", gmisc_runcmd(0, out, sizeof out, "cat /proc/uptime"));
      note("shell command", gmisc_runcmd(0, nullptr, 0, "sync"));
    }
    note("loop open", gmisc_loop_open(0, 12, self, [](void*, const uint8_t*, int) {}));
    const uint8_t bytes[] = "firmware";
    note("push", gmisc_file_push(0, "/data/pushed", self->pushFrom.c_str()));
    note("push2", gmisc_file_push2(0, "/data/pushed", bytes, sizeof bytes));
    note("pull", gmisc_file_pull(0, self->pullInto.c_str(), "/data/pulled"));
    note("pull2", gmisc_file_pull2(0, "/data/pulled", nullptr, [](void*, const uint8_t*, int) {}));
    self->done = true;
  }

  // Every call above failing as stopped.
  static std::vector<std::pair<std::string, int>> allStopped() {
    std::vector<std::pair<std::string, int>> expected;
    for (int i = 0; i < 5; ++i) {
      expected.emplace_back("shell command with output", GBASE_EFAULT);
      expected.emplace_back("shell command", GBASE_EFAULT);
    }
    for (const char* name : {"loop open", "push", "push2", "pull", "pull2"}) expected.emplace_back(name, GBASE_EFAULT);
    return expected;
  }
};

class CommandsInTheStop : public Commands {
 protected:
  void SetUp() override {
    Commands::SetUp();
    commands.pushFrom = home.path("firmware.bin");
    commands.pullInto = home.path("pulled.bin");
    std::ofstream(commands.pushFrom, std::ios::binary) << "firmware";
  }
  CommandsOnBreak commands;
};

// Once the library's stop has begun, a shell command fails as stopped (GBASE_EFAULT), whether its
// endpoint or its submit is the step refused, and so do a loop channel's open and every file push
// and pull. The stop is held at its first step (gbase_shutdown begins with it), so the device stays
// up as the stop's break found it.
TEST_F(CommandsInTheStop, CommandsFromACallbackTheStopWokeFailAsStopped) {
  up();
  testing_support::TcpServer server(true);
  const ghigh_open_args args{1, static_cast<uint32_t>(server.port()), 0, 1};
  ghigh_sock sock = 0;
  ASSERT_EQ(ghigh_create(&sock, &args, &commands, CommandsOnBreak::callback), 0);
  hwork_stop_begin();
  ASSERT_TRUE(eventually([&] { return commands.done.load(); }));
  EXPECT_EQ(commands.results, CommandsOnBreak::allStopped());
  ghigh_destry(sock);
}

// Later in the stop, once the device's record is taken down, they all still fail as stopped, not
// as "no such device" or as a file the device did not open.
TEST_F(CommandsInTheStop, CommandsLaterInTheStopStillFailAsStopped) {
  up();
  testing_support::TcpServer server(true);
  commands.afterTakeDown = true;
  const ghigh_open_args args{1, static_cast<uint32_t>(server.port()), 0, 1};
  ghigh_sock sock = 0;
  ASSERT_EQ(ghigh_create(&sock, &args, &commands, CommandsOnBreak::callback), 0);
  gbase_shutdown();
  ASSERT_TRUE(commands.done.load()) << "the stop waited for the callback";
  EXPECT_EQ(commands.results, CommandsOnBreak::allStopped());
  ghigh_destry(sock);
}

// A loop channel opened again once the stop has begun is refused, also while the channel the stop
// broke is still in its table: the caller must not take a dead channel for an opened one. The
// first create of the channel's endpoint comes as soon as gbase_stopping() says 1, before the stop
// has reached the tables (it breaks the channels a moment later): it is refused already. (It
// skips the open's log line, which would let the stop reach the tables first.)
TEST_F(Commands, ALoopOpenOnceTheStopHasBegunIsRefused) {
  up();
  int context = 0;
  ASSERT_EQ(gmisc_loop_open(0, 9, &context, [](void*, const uint8_t*, int) {}), 0);
  hwork_table* loops = &hwork_dev_get(0)->tables[HWORK_TABLE_LOOP];
  std::atomic<int> first{1};
  std::atomic<bool> watching{false};
  std::thread opener([&] {
    watching = true;
    const auto end = std::chrono::steady_clock::now() + kBound;
    while (!gbase_stopping() && std::chrono::steady_clock::now() < end) {
    }
    first = hwork_user_create(loops, 9, &context, [](void*, const uint8_t*, int) {});
  });
  while (!watching.load()) std::this_thread::yield();
  hwork_stop_begin();
  opener.join();
  EXPECT_EQ(first.load(), GBASE_EFAULT) << "the open id, at the stop's first step";
  EXPECT_EQ(gmisc_loop_open(0, 9, &context, [](void*, const uint8_t*, int) {}), GBASE_EFAULT) << "the open id";
  EXPECT_EQ(gmisc_loop_open(0, 10, &context, [](void*, const uint8_t*, int) {}), GBASE_EFAULT) << "a new id";
  EXPECT_EQ(gmisc_loop_close(0, 9), 0);
}

TEST_F(Commands, TheLinkStopWaitsForACallbackHeldInside) {
  up();
  HoldSteps steps;
  HeldContext context{&steps};
  ASSERT_EQ(gmisc_loop_open(0, 9, &context, HeldContext::callback), 0);
  const uint8_t data[] = "ping";
  ASSERT_EQ(gmisc_loop_send(0, 9, data, 4, nullptr), 0);
  ASSERT_TRUE(steps.waitInside());

  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    gbase_shutdown();
    steps.note("stop returned");
    stopped = true;
  });
  EXPECT_TRUE(eventually([&] { return stopped.load() || log.count("callback still running after") > 0; }));
  steps.letGo();
  stopper.join();
  EXPECT_EQ(steps.steps(), (std::vector<std::string>{"callback returned", "stop returned"}));
  EXPECT_EQ(hwork_user_threads(), 0);
}

}  // namespace
