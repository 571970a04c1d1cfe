// The message protocol against the simulated device: golden request bytes, the fault table with its
// exchange status, the largest reply, sessions and the capability exchange.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <string>
#include <thread>

#include "platform/device_ids.h"
#include "support/eventually.h"
#include "support/link_timing.h"
#include "usbcom/exchange_lock.h"
#include "usbcom/os.h"
#include "usbcom/usb_strings.h"
#include "usbcom/sim_fixture.h"

namespace {

using namespace NS_USBCOM;
using usbcom_testing::Rc8Sim;

constexpr int kMsg = 700;  // a msg the simulator answers only as scripted

class Protocol : public Rc8Sim {
 protected:
  void SetUp() override { plug(); }
  void answer(int msg, std::int64_t value, int payloadSize, int times = 1) {
    Json::Value f(Json::objectValue);
    f["uid"] = 2;
    f["msg"] = msg;
    f["value"] = static_cast<Json::Int64>(value);
    f["payload_size"] = payloadSize;
    f["times"] = times;
    command("rc8_answer", f);
  }
  void fault(const char* kind, int msg = -1, int ms = 0, int delta = 1) {
    Json::Value f(Json::objectValue);
    f["kind"] = kind;
    f["msg"] = msg;
    f["ms"] = ms;
    f["delta"] = delta;
    command("rc8_fault", f);
  }
};

TEST_F(Protocol, RequestHeaderAsTheDeviceSeesIt) {
  auto device = openDevice();
  answer(kMsg, 0, 0);
  std::uint16_t session = 0;
  ASSERT_EQ(device->MsgSend(2, kMsg, 0x1234, 0x89ABCDEF, 0x01020304, nullptr, 0, &session), 0);
  std::uint32_t value = 99;
  EXPECT_EQ(device->MsgRecv(2, kMsg, nullptr, &value, nullptr, nullptr, 0, 1000), 0);
  EXPECT_EQ(value, 0u);
  const Json::Value log = takeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["uid"].asInt(), 2);
  EXPECT_EQ(log[0]["msg"].asInt(), kMsg);
  EXPECT_EQ(log[0]["session"].asInt(), session);
  EXPECT_EQ(log[0]["param"].asInt(), 0x1234);
  EXPECT_EQ(static_cast<std::uint32_t>(log[0]["value"].asInt()), 0x89ABCDEFu);
  EXPECT_EQ(log[0]["extra"].asUInt(), 0x01020304u);
  EXPECT_EQ(log[0]["length"].asInt(), 0);
  EXPECT_EQ(log[0]["size"].asInt(), 0);
}

TEST(MsgHeader, GoldenBytes) {
  // msg 0x0280, session 0x1234, length 0x0090, param 0xBEEF, value 0x11223344, extra 0xFFFFFFFF,
  // each little-endian.
  MsgHeader h;
  h.msg = 0x0280;
  h.session = 0x1234;
  h.length = 0x90;
  h.param = 0xBEEF;
  h.value = 0x11223344;
  h.extra = 0xFFFFFFFF;
  std::uint8_t out[16];
  writeMsgHeader(h, out);
  const std::uint8_t golden[16] = {0x80, 0x02, 0x34, 0x12, 0x90, 0x00, 0xEF, 0xBE,
                                   0x44, 0x33, 0x22, 0x11, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(out, golden, 16), 0);
  const MsgHeader back = readMsgHeader(golden);
  EXPECT_EQ(back.msg, 0x0280);
  EXPECT_EQ(back.value, 0x11223344u);
}

TEST_F(Protocol, OversizedPayloadIsRefusedWithoutSending) {
  auto device = openDevice();
  std::vector<std::uint8_t> payload(65521);
  EXPECT_EQ(device->MsgSend(2, kMsg, 0, 0, 0, payload.data(), 65521), -1);
  EXPECT_EQ(takeLog().size(), 0u);
}

TEST_F(Protocol, ProviderWritesThePayloadIntoTheMessage) {
  auto device = openDevice();
  using Provider = Rc8IfLinux::PayloadProvider;
  struct Case {
    const char* name;
    Provider provider;
    int result;  // also the payload length the device sees; -1: nothing sent
  };
  const Case cases[] = {
      {"hello", [](std::uint8_t* area, int capacity, int& length) {
         if (capacity != 65520) return false;
         std::memcpy(area, "hello", 5);
         length = 5;
         return true;
       }, 5},
      {"empty", [](std::uint8_t*, int, int& length) { length = 0; return true; }, 0},
      {"whole_room", [](std::uint8_t* area, int capacity, int& length) {
         std::memset(area, 0x5A, static_cast<std::size_t>(capacity));
         length = capacity;
         return true;
       }, 65520},
      {"refused", [](std::uint8_t*, int, int& length) { length = 3; return false; }, -1},
      {"beyond_the_room", [](std::uint8_t*, int capacity, int& length) { length = capacity + 1; return true; }, -1},
      {"negative", [](std::uint8_t*, int, int& length) { length = -1; return true; }, -1},
      {"no_provider", Provider(), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint16_t session = 0;
    EXPECT_EQ(device->MsgSend(c.provider, 2, kMsg, 7, 8, 9, &session), c.result);
    if (c.result < 0) {
      EXPECT_EQ(takeLog().size(), 0u);
      continue;
    }
    ASSERT_TRUE(testing_support::eventually([&] { return received(kMsg) == 1; }));
    const Json::Value log = takeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["length"].asInt(), c.result);
    EXPECT_EQ(log[0]["size"].asInt(), c.result);
    EXPECT_EQ(log[0]["session"].asInt(), session);
    EXPECT_EQ(log[0]["param"].asInt(), 7);
    EXPECT_EQ(log[0]["value"].asInt(), 8);
    EXPECT_EQ(log[0]["extra"].asInt(), 9);
    if (c.result == 5) {
      EXPECT_EQ(log[0]["bytes"].asString().substr(32), "68656c6c6f");  // after the header
    }
  }
}

TEST_F(Protocol, LargestReplyArrivesWhole) {
  auto device = openDevice();
  std::string payload(65520, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 31 + 7);
  Json::Value f(Json::objectValue);
  f["uid"] = 2;
  f["msg"] = kMsg;
  f["payload"] = usbcom_testing::hexOfBytes(payload);
  command("rc8_answer", f);
  std::vector<std::uint8_t> reply(65520);
  std::uint16_t param = 0;
  std::uint32_t value = 0, extra = 0;
  ASSERT_TRUE(device->MsgGet(2, kMsg, &param, &value, &extra, reply.data(), 65520, 3000));
  EXPECT_EQ(std::memcmp(reply.data(), payload.data(), payload.size()), 0);
  EXPECT_EQ(device->GetLastError(), kStatusOk);
}

// One row of the fault table: the fault set before a MsgGet expecting 258 payload bytes.
struct FaultCase {
  const char* name;
  const char* fault;  // "" none
  int ms;
  int delta;
  int replyBytes;
  bool ok;
  int status;
  bool runsOut;  // nothing answers it: the wait for the reply runs out
  int arrivals;  // messages the host receives for the request before the next request goes
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FaultTable : public Protocol, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTable, MsgGet) {
  const FaultCase& c = GetParam();
  auto device = openDevice();
  answer(kMsg, 0, c.replyBytes);
  if (*c.fault) fault(c.fault, kMsg, c.ms, c.delta);
  std::vector<std::uint8_t> buffer(258);
  std::uint32_t value = 0;
  auto exchange = [&] { return device->MsgGet(2, kMsg, nullptr, &value, nullptr, buffer.data(), 258, 0); };
  if (c.runsOut) {
    // Quiet once the device has the request and the host has dropped every reply that came.
    EXPECT_EQ(runOut(exchange, [&] { return received(kMsg) == 1 && trace.count("drop incorrect msg") >= c.arrivals; }),
              c.ok);
  } else {
    EXPECT_EQ(exchange(), c.ok);
  }
  EXPECT_EQ(device->GetLastError(), c.status);
  // Whatever happened, the next exchange is clean: a late or duplicate reply is not taken for it.
  ASSERT_TRUE(testing_support::eventually([&] { return trace.count("m_MQ_Qrecv[2]=") >= c.arrivals; }));
  answer(kMsg + 1, 0, 4);
  std::uint8_t small[4];
  EXPECT_TRUE(device->MsgGet(2, kMsg + 1, nullptr, nullptr, nullptr, small, 4, 0));
  EXPECT_EQ(device->GetLastError(), kStatusOk);
}

// "late": the device holds the reply back until it answers the next request, so it arrives after
// the wait for it ran out, first thing in the next exchange.
INSTANTIATE_TEST_SUITE_P(
    Cases, FaultTable,
    ::testing::Values(FaultCase{"clean", "", 0, 1, 258, true, 0, false, 1},
                      FaultCase{"short_reply", "", 0, 1, 100, false, 2, false, 1},
                      FaultCase{"dropped", "drop", 0, 1, 258, false, 2, true, 0},
                      FaultCase{"delayed", "delay", 100, 1, 258, true, 0, false, 1},
                      FaultCase{"answered_after_the_time_out", "late", 0, 1, 258, false, 2, true, 0},
                      FaultCase{"duplicated", "duplicate", 0, 1, 258, true, 0, false, 2},
                      FaultCase{"wrong_msg", "wrong_msg", 0, 1, 258, false, 2, true, 1},
                      FaultCase{"wrong_session_unchecked", "wrong_session", 0, 1, 258, true, 0, false, 1},
                      FaultCase{"length_plus_one", "length_off", 0, 1, 258, false, 2, false, 1},
                      FaultCase{"length_minus_one", "length_off", 0, -1, 258, false, 2, false, 1},
                      FaultCase{"framing_error_before", "framing", 0, 1, 258, true, 0, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Protocol, MsgSetChecksTheReplyValue) {
  auto device = openDevice();
  const std::uint8_t payload[3] = {1, 2, 3};
  for (std::int64_t value : {0, 5, -1}) {
    answer(kMsg, value, 0);
    std::uint32_t v = 0;
    EXPECT_EQ(device->MsgSet(2, kMsg, nullptr, &v, nullptr, payload, 3, 0), value >= 0) << value;
    EXPECT_EQ(device->GetLastError(), value >= 0 ? 0 : 2);
  }
  const Json::Value log = takeLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["size"].asInt(), 3);
  EXPECT_EQ(log[0]["length"].asInt(), 3);
}

TEST_F(Protocol, SessionMatchingDropsALateReplyToAnEarlierRequest) {
  auto device = openDevice();
  NS_USBCOM::osSrand(20261212);  // a fixed seed: the two requests' sessions differ
  answer(kMsg, 1, 0);
  answer(kMsg, 2, 0);
  fault("late", kMsg);
  // First request: its reply is held back; the time-out passes.
  std::uint16_t first = 0;
  ASSERT_EQ(device->MsgSend(2, kMsg, 0, 0, 0, nullptr, 0, &first), 0);
  std::uint32_t value = 0;
  EXPECT_EQ(runOut([&] { return device->MsgRecv(2, kMsg, nullptr, &value, nullptr, nullptr, 0, 300, &first); },
                   [&] { return received(kMsg) == 1; }),
            -1);
  // Second request: the late reply (value 1) comes first and is dropped for its session.
  std::uint16_t second = 0;
  ASSERT_EQ(device->MsgSend(2, kMsg, 0, 0, 0, nullptr, 0, &second), 0);
  ASSERT_NE(second, first);
  EXPECT_EQ(device->MsgRecv(2, kMsg, nullptr, &value, nullptr, nullptr, 0, 1000, &second), 0);
  EXPECT_EQ(value, 2u);
  EXPECT_GE(trace.count("drop incorrect msg"), 1);
}

// The state letter of process `pid` as /proc tells it ('T' once stopped), '?' when unreadable.
char processState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t end = text.rfind(')');
  return end == std::string::npos || end + 2 >= text.size() ? '?' : text[end + 2];
}

// A receive without limit (any time-out below 1, the lowest too) waits once: a reply it drops
// (another msg, another session) ends it with -1 as the used-up time-out does, and the close ends
// it with -1 traced as the close. The simulator is held stopped until the receive waits and some
// time has passed, so the reply comes to a receive that has waited.
TEST_F(Protocol, AReceiveWithoutLimitEndsAfterWhatItDropsOrTheClose) {
  struct Row {
    const char* name;
    const char* fault;  // "": nothing answers, the channel closes
    const char* traced;
  };
  for (const int timeoutMs : {0, -1, std::numeric_limits<int>::min()}) {
    for (const Row& row : {Row{"another msg", "wrong_msg", "drop incorrect msg:2bd, cur_msg:2bc"},
                           Row{"another session", "wrong_session", "cur_session:"},
                           Row{"the close", "", "notice, recv ended, the channel stopped receiving"}}) {
      SCOPED_TRACE(row.name);
      SCOPED_TRACE(timeoutMs);
      trace.clear();
      auto device = openDevice();
      if (*row.fault) {
        answer(kMsg, 0, 0);
        fault(row.fault, kMsg);
      }
      const int timeOuts = trace.count("notice, recv timeout!");
      ASSERT_EQ(::kill(sim.pid(), SIGSTOP), 0);
      if (!testing_support::eventually([&] { return processState(sim.pid()) == 'T'; })) {
        ::kill(sim.pid(), SIGCONT);
        FAIL() << "the simulator did not stop";
      }
      std::uint16_t session = 0;
      const int sent = device->MsgSend(2, kMsg, 0, 0, 0, nullptr, 0, &session);
      auto waiting = std::async(std::launch::async, [&] {
        std::uint32_t value = 0;
        return device->MsgRecv(2, kMsg, nullptr, &value, nullptr, nullptr, 0, timeoutMs, &session);
      });
      const bool waited = clock.waitForBlocked(1);
      clock.advance(10);
      if (!*row.fault) device->Close();
      ASSERT_EQ(::kill(sim.pid(), SIGCONT), 0);
      EXPECT_EQ(sent, 0);
      EXPECT_TRUE(waited);
      if (waiting.wait_for(usbcom_testing::kHangBound) != std::future_status::ready) {
        ADD_FAILURE() << "the receive without limit still waits";
        device->Close();
      }
      EXPECT_EQ(waiting.get(), -1);
      EXPECT_EQ(trace.count(row.traced), 1);
      EXPECT_EQ(trace.count("notice, recv timeout!") - timeOuts, *row.fault ? 1 : 0);
    }
  }
}

// A request of a connection the host closed, still waiting in the simulator when the test scripts
// the next answer: the simulator takes the request in first, so the script goes to the next open's
// request, not to the closed one's. The simulator is held stopped while the request and the script
// wait together (the pause before it goes on only makes that likely; without it the order is the
// natural one).
TEST_F(Protocol, AScriptIsNeverTakenByARequestSentBeforeIt) {
  auto device = openDevice();
  ASSERT_EQ(::kill(sim.pid(), SIGSTOP), 0);
  if (!testing_support::eventually([&] { return processState(sim.pid()) == 'T'; })) {
    ::kill(sim.pid(), SIGCONT);
    FAIL() << "the simulator did not stop";
  }
  const int sent = device->MsgSend(2, kMsg, 0, 0, 0, nullptr, 0);
  device->Close();
  device.reset();
  auto scripted = std::async(std::launch::async, [&] { answer(kMsg, 7, 0); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(::kill(sim.pid(), SIGCONT), 0);
  scripted.get();
  EXPECT_EQ(sent, 0);
  auto next = openDevice();
  std::uint32_t value = 0;
  EXPECT_TRUE(next->MsgGet(2, kMsg, nullptr, &value, nullptr, nullptr, 0, 0));
  EXPECT_EQ(value, 7u);
}

// The interface closed and opened again at once is served, however the simulator's loop sees the
// close and the new open: in every other round it is held stopped meanwhile, so it finds both
// waiting together.
TEST_F(Protocol, AnInterfaceOpenedRightAfterItsCloseIsServed) {
  auto device = openDevice();
  for (int round = 0; round < 40 && !HasFailure(); ++round) {
    SCOPED_TRACE(round);
    const bool held = round % 2 == 0;
    if (held) {
      ASSERT_EQ(::kill(sim.pid(), SIGSTOP), 0);
      if (!testing_support::eventually([&] { return processState(sim.pid()) == 'T'; })) {
        ::kill(sim.pid(), SIGCONT);
        FAIL() << "the simulator did not stop";
      }
    }
    const bool closed = device->Close();
    const bool opened = device->Open(device_ids::kVendorId, 0, "", 0xFF02, 1, false, 0);
    if (held) {
      ASSERT_EQ(::kill(sim.pid(), SIGCONT), 0);
    }
    EXPECT_TRUE(closed);
    ASSERT_TRUE(opened);
    answer(kMsg, round, 0);
    std::uint32_t value = 0;
    EXPECT_TRUE(device->MsgGet(2, kMsg, nullptr, &value, nullptr, nullptr, 0, 0));
    EXPECT_EQ(value, static_cast<std::uint32_t>(round));
  }
  EXPECT_EQ(trace.count("recv thread ends"), 0);
}

TEST_F(Protocol, CapabilityRecordOnUid31) {
  auto device = openDevice();
  EXPECT_EQ(device->GetNewDbg(), 0);
  Json::Value f(Json::objectValue);
  f["record"] = "40000000000000000000000000000000";  // byte 0 bit 6: the debug message set
  command("rc8_capability", f);
  ASSERT_TRUE(device->Capacity());
  EXPECT_EQ(device->GetNewDbg(), 1);
  const Json::Value log = takeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["uid"].asInt(), 31);
  EXPECT_EQ(log[0]["size"].asInt(), 16);
}

TEST_F(Protocol, GenericValue32) {
  auto device = openDevice();
  std::string record(258, '\0');
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>(i);
  Json::Value f(Json::objectValue);
  f["key"] = 32;
  f["record"] = usbcom_testing::hexOfBytes(record);
  command("rc8_generic", f);
  std::uint8_t out[258] = {};
  ASSERT_TRUE(device->GetDevGenericValue(32, out));
  EXPECT_EQ(std::memcmp(out, record.data(), 258), 0);
  const Json::Value log = takeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["msg"].asInt(), 699);
  EXPECT_EQ(log[0]["value"].asInt(), 32);
  EXPECT_EQ(log[0]["extra"].asUInt(), 0xFFFFFFFFu);
  std::uint8_t untouched[258] = {};
  EXPECT_FALSE(device->GetDevGenericValue(33, untouched));  // the device has none: value -1
  EXPECT_EQ(device->GetLastError(), 2);
}

TEST_F(Protocol, SmallReportVariantCarriesTheSameMessages) {
  command("unplug");
  plug(64);
  auto device = openDevice();
  EXPECT_EQ(device->GetReportLen(), 64);
  answer(kMsg, 0, 5000);
  std::vector<std::uint8_t> buffer(5000);
  EXPECT_TRUE(device->MsgGet(2, kMsg, nullptr, nullptr, nullptr, buffer.data(), 5000, 0));
}

TEST_F(Protocol, LockRefusedByAnotherThreadSetsStatusOne) {
  auto device = openDevice();
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    ASSERT_TRUE(device->Channel()->MSG_Lock(1000));
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    device->Channel()->MSG_Unlock();
  });
  ASSERT_TRUE(testing_support::eventually([&] { return held.load(); }));
  std::uint8_t buffer[4];
  EXPECT_FALSE(runOut([&] { return device->MsgGet(2, kMsg, nullptr, nullptr, nullptr, buffer, 4, 0); }));
  EXPECT_EQ(device->GetLastError(), kStatusLockRefused);
  EXPECT_EQ(takeLog().size(), 0u);  // nothing was sent
  release = true;
  holder.join();
  answer(kMsg, 0, 4);
  EXPECT_TRUE(device->MsgGet(2, kMsg, nullptr, nullptr, nullptr, buffer, 4, 0));
}

}  // namespace

namespace {

class CountingSink : public NS_USBCOM::EventIf {
 public:
  bool OnDeviceEvent(const std::uint8_t* event, int size) override {
    if (size >= 4 && event[0] == 9) ++count;
    return true;
  }
  std::atomic<int> count{0};
};

class Events : public Rc8Sim {};

TEST_F(Events, FloodReachesTheSinkAndExchangesGoOn) {
  plug();
  CountingSink sink;
  NS_USBCOM::Rc8IfLinux device(&sink, NS_USBCOM::kRc8ReportId, true, nullptr);
  ASSERT_TRUE(device.Open(device_ids::kVendorId, 0, "", 0xFF02, 1, false, 0));
  Json::Value f(Json::objectValue);
  f["id"] = 9;
  f["data"] = std::string(200, 'a');
  f["count"] = 1000;
  command("rc8_event", f);
  // An event whose size field says more than it carries is refused, not read past its end.
  Json::Value lying(Json::objectValue);
  lying["id"] = 9;
  lying["data"] = "0102";
  lying["size"] = 1000;
  command("rc8_event", lying);
  Json::Value a(Json::objectValue);
  a["uid"] = 2;
  a["msg"] = 700;
  a["payload_size"] = 8;
  command("rc8_answer", a);
  std::uint8_t buffer[8];
  EXPECT_TRUE(device.MsgGet(2, 700, nullptr, nullptr, nullptr, buffer, 8, 0));
  // The events came before the answer and one reader hands out both in order: all are in by now.
  EXPECT_EQ(sink.count.load(), 1000);
  EXPECT_EQ(trace.count("Invalid event size:1000"), 1);
  EXPECT_FALSE(device.IsSupportAEC());  // no string descriptors on the simulator
}

TEST(UsbStrings, UnavailableWithoutAUsbDevice) {
  std::string out = "x";
  EXPECT_FALSE(NS_USBCOM::readUsbStringDescriptor("/dev/hidraw999", 33, out));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(NS_USBCOM::readUsbStringDescriptor("/tmp/sim/hid/rc8.sock", 33, out));
  EXPECT_FALSE(NS_USBCOM::readUsbStringDescriptor("/dev/hidraw0", 0, out));
}

}  // namespace

namespace {

class Shipped : public Rc8Sim {};

TEST_F(Shipped, BaseInformationAndHostConfigurationOutOfTheBox) {
  plug();
  auto device = openDevice();
  std::uint8_t record[258] = {};
  ASSERT_TRUE(device->GetDevGenericValue(32, record));
  EXPECT_STREQ(reinterpret_cast<const char*>(record + 10), "Zorbelle");
  EXPECT_STREQ(reinterpret_cast<const char*>(record + 50), "270.32.0.1");
  std::string conf;
  ASSERT_EQ(device->FilePull(13, "host.conf", conf, nullptr), NS_USBCOM::kFileOk);
  EXPECT_EQ(conf, "tmp.zrb.dev.pcucp = 1\ntmp.zrb.dev.pcbyod = 0\n");
}

}  // namespace

namespace {

class Collector : public NS_USBCOM::RawDataHandler {
 public:
  int OnData(const std::uint8_t*, int size) override {
    bytes += size;
    return size;
  }
  std::atomic<int> bytes{0};
};

class RawHooks : public Rc8Sim {};

TEST_F(RawHooks, ReplacingAHookUnhooksTheOldOneFromTheChannel) {
  plug();
  auto device = openDevice();
  Collector first, second;
  auto hookA = device->AddHidRawTrasn(28, &first);
  ASSERT_TRUE(device->Channel()->MSG_Hook(28, hookA.get(), true));
  auto hookB = device->AddHidRawTrasn(28, &second);
  EXPECT_EQ(trace.count("last handle not remove before"), 1);
  // The first hook is out of the channel, so the second can go in.
  EXPECT_TRUE(device->Channel()->MSG_Hook(28, hookB.get(), true));
  EXPECT_EQ(device->RemoveHidRawTrasn(28), hookB);
  EXPECT_EQ(device->RemoveHidRawTrasn(28), nullptr);
  EXPECT_EQ(trace.count("not found hid raw handle"), 1);
  EXPECT_TRUE(device->Channel()->MSG_Hook(28, hookB.get(), false));
  const std::uint8_t message[5] = {};
  EXPECT_EQ(hookB->OnMessage(message, 5, -1), 5);
  EXPECT_EQ(second.bytes.load(), 5);
  EXPECT_EQ(NS_USBCOM::HidRawTrans(nullptr).OnMessage(message, 5, -1), 0);
}

}  // namespace
