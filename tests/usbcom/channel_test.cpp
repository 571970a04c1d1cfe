// The RC8 channel over an interface played by the test (a simulator-folder socket served in
// process): routing by uid, hooks, the full queue, device events and the direct receive.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "foundation/named_objects.h"
#include "gadget/fake_interface.h"
#include "support/eventually.h"
#include "support/fake_clock.h"
#include "support/scoped_home.h"
#include "usbcom/hid_channel_rc8.h"
#include "usbcom/sim_fixture.h"
#include "usbcom/trace_capture.h"

namespace {

using namespace NS_USBCOM;
using gadget_testing::Bytes;
using gadget_testing::FakeInterface;
using gadget_testing::ScopedEnv;
using testing_support::eventually;

// A whole message in one 64-byte report: id 0xC8, flags uid << 3 | first | last, length.
Bytes oneReport(int uid, const Bytes& payload) {
  Bytes r(64, 0);
  r[0] = 0xC8;
  r[1] = static_cast<std::uint8_t>((uid << 3) | 0x03);
  r[2] = static_cast<std::uint8_t>(payload.size());
  std::copy(payload.begin(), payload.end(), r.begin() + 4);
  return r;
}

// The name of the exchange lock of the interface `channel` has open.
std::string lockNameOf(const HidChannel& channel) {
  const std::shared_ptr<HidInfo> info = channel.GetHidInfo();
  return exchangeLockName(info->VendorId(), info->ProductId(), info->SerialNumber(), info->InterfaceNumber());
}

class Sink : public EventIf {
 public:
  bool OnDeviceEvent(const std::uint8_t* event, int size) override {
    std::lock_guard<std::mutex> guard(mutex);
    events.emplace_back(event, event + size);
    return true;
  }
  std::size_t count() {
    std::lock_guard<std::mutex> guard(mutex);
    return events.size();
  }
  std::mutex mutex;
  std::vector<Bytes> events;
};

class Hook : public OSMessageH {
 public:
  int OnMessage(const std::uint8_t* message, int size, int) override {
    std::lock_guard<std::mutex> guard(mutex);
    got.emplace_back(message, message + size);
    return size;
  }
  int OnRelease() override { return ++released; }
  int OnSpare1() override {
    ADD_FAILURE() << "a channel called a spare hook";
    return -1;
  }
  int OnSpare2() override { return OnSpare1(); }
  int released = 0;
  std::size_t count() {
    std::lock_guard<std::mutex> guard(mutex);
    return got.size();
  }
  std::mutex mutex;
  std::vector<Bytes> got;
};

class Channel : public ::testing::Test {
 protected:
  void open(bool useQueues = true) { open(std::make_unique<HidChannelRc8>(&sink, kRc8ReportId, useQueues)); }
  void open(std::unique_ptr<HidChannelRc8> made) {
    channel = std::move(made);
    ASSERT_TRUE(channel->Open(device.socketPath(), false));
    ASSERT_TRUE(device.accept());
  }
  void TearDown() override {
    if (channel) channel->CloseChannel();
  }

  testing_support::ScopedHome home;
  ScopedEnv simEnv{"ZORBELLE_SIM", home.path("sim")};
  FakeInterface device{home.path("sim"), "rc8",
                       gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 64, "SN1")};
  usbcom_testing::TraceCapture trace{7};
  Sink sink;
  std::unique_ptr<HidChannelRc8> channel;
};

TEST_F(Channel, AnswersAreQueuedOnlyForAPendingSend) {
  open();
  EXPECT_EQ(channel->ReportLength(), 64);
  ASSERT_TRUE(device.send(oneReport(2, {1, 2, 3})));  // nobody asked: dropped
  ASSERT_TRUE(eventually([&] { return trace.count("m_MQ_Qrecv[2]=3") == 1; }));

  const std::uint8_t request[2] = {9, 9};
  ASSERT_EQ(channel->Send(2, request, 2), 2);
  const auto sent = device.receive();
  ASSERT_TRUE(sent.has_value());
  // The host's report: uid 2 first and last (0x13), length 2, then the bytes.
  EXPECT_EQ(Bytes(sent->begin(), sent->begin() + 6), (Bytes{0xC8, 0x13, 0x02, 0x00, 9, 9}));
  ASSERT_TRUE(device.send(oneReport(2, {4, 5})));
  std::uint8_t buffer[16];
  EXPECT_EQ(channel->Recv(2, buffer, sizeof buffer, 5000, true), 2);
  EXPECT_EQ(buffer[0], 4);
  EXPECT_EQ(channel->Recv(32, buffer, sizeof buffer, 10, true), -1);
}

TEST_F(Channel, HookComesFirstAndInvalidUidIsDropped) {
  open();
  Hook hook;
  ASSERT_TRUE(channel->MSG_Hook(5, &hook, true));
  EXPECT_FALSE(channel->MSG_Hook(5, &hook, true));  // the place is taken
  Hook other;
  EXPECT_FALSE(channel->MSG_Hook(5, &other, false));  // only the installed hook removes itself
  const std::uint8_t request[1] = {1};
  channel->Send(5, request, 1);
  ASSERT_TRUE(device.send(oneReport(5, {7})));
  ASSERT_TRUE(eventually([&] { return hook.count() == 1; }));
  std::uint8_t buffer[4];
  EXPECT_EQ(channel->Recv(5, buffer, 4, 50, true), 0);  // not queued
  EXPECT_TRUE(channel->MSG_Hook(5, &hook, false));

  const std::uint8_t message[3] = {1, 2, 3};
  EXPECT_EQ(channel->MSG_Done(40, message, 3), 0);
  EXPECT_EQ(trace.count("invalid uid=40,halt now!"), 1);
}

TEST_F(Channel, FullQueueHoldsTheReceiverThenDropsTheMessage) {
  testing_support::ScopedFakeClock clock;
  open();
  const std::uint8_t request[1] = {1};
  channel->Send(3, request, 1);
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(device.send(oneReport(3, {static_cast<std::uint8_t>(i)})));
  ASSERT_TRUE(clock.waitForBlocked(1));  // the receive thread waits for room for the 11th
  EXPECT_EQ(trace.count("Send failed"), 0);
  clock.advance(5000);
  ASSERT_TRUE(eventually([&] { return trace.count("m_MQ_Qrecv[3] Send failed, but continue") == 1; }));
  std::uint8_t buffer[4];
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(channel->Recv(3, buffer, 4, 1, false), 1);
    EXPECT_EQ(buffer[0], i);
  }
}

TEST_F(Channel, DeviceEventsReachTheSink) {
  open();
  // Event 5 with 2 data bytes: 05 00 02 00 aa bb.
  ASSERT_TRUE(device.send(oneReport(7, {0x05, 0x00, 0x02, 0x00, 0xAA, 0xBB})));
  // The trace line follows the sink's call: once it is there, so is the event.
  ASSERT_TRUE(eventually([&] { return trace.count("event ID:5 out") == 1; }));
  ASSERT_EQ(sink.count(), 1u);
  EXPECT_EQ(sink.events[0], (Bytes{0x05, 0x00, 0x02, 0x00, 0xAA, 0xBB}));
}

struct EventCase {
  const char* name;
  Bytes event;
  int result;
  bool reachesSink;
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

Bytes eventOf(int id, int sizeField, int dataBytes) {
  Bytes e(4 + static_cast<std::size_t>(dataBytes), 0x11);
  e[0] = static_cast<std::uint8_t>(id);
  e[1] = static_cast<std::uint8_t>(id >> 8);
  e[2] = static_cast<std::uint8_t>(sizeField);
  e[3] = static_cast<std::uint8_t>(sizeField >> 8);
  return e;
}

class Events : public ::testing::TestWithParam<EventCase> {};

TEST_P(Events, OnEvent) {
  const EventCase& c = GetParam();
  usbcom_testing::TraceCapture trace;
  Sink sink;
  HidChannelRc8 channel(&sink, kRc8ReportId, true);
  EXPECT_EQ(channel.OnEvent(c.event.data(), static_cast<int>(c.event.size())), c.result);
  EXPECT_EQ(sink.count(), c.reachesSink ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Events,
    ::testing::Values(EventCase{"three_bytes", Bytes{1, 0, 0}, -1, false},
                      EventCase{"four_bytes_no_data", eventOf(5, 0, 0), 4, true},
                      EventCase{"data_1544", eventOf(5, 1544, 1544), 1548, true},
                      EventCase{"data_1545", eventOf(5, 1545, 1545), -1, false},
                      EventCase{"size_beyond_message", eventOf(5, 100, 10), -1, false},
                      EventCase{"event_31", eventOf(31, 1, 1), 5, true},
                      EventCase{"passthrough_without_handler", eventOf(63, 2, 2), 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EventTrace, Event31IsNotTracedAndPassThroughGoesToItsHandler) {
  usbcom_testing::TraceCapture trace;
  Sink sink;
  HidChannelRc8 channel(&sink, kRc8ReportId, true);
  const Bytes e31 = eventOf(31, 0, 0);
  channel.OnEvent(e31.data(), 4);
  EXPECT_EQ(trace.count("event ID:"), 0);
  Hook passthrough;
  channel.SetPassthrough(&passthrough);
  const Bytes e63 = eventOf(63, 3, 3);
  EXPECT_EQ(channel.OnEvent(e63.data(), 7), 7);
  ASSERT_EQ(passthrough.count(), 1u);
  EXPECT_EQ(passthrough.got[0], (Bytes{0x11, 0x11, 0x11}));
  EXPECT_EQ(sink.count(), 1u);  // event 31 only
}

// A pass-through handler that runs the test's step inside its call, then counts the call.
class HeldHook : public OSMessageH {
 public:
  int OnMessage(const std::uint8_t*, int size, int) override {
    if (during) during();
    ++calls;
    return size;
  }
  std::function<void()> during;
  int calls = 0;
};

TEST(EventTrace, ReplacingThePassThroughHandlerWaitsForItsRunningCall) {
  for (const bool withNext : {false, true}) {
    SCOPED_TRACE(withNext ? "replaced" : "removed");
    usbcom_testing::TraceCapture trace;
    HidChannelRc8 channel(nullptr, kRc8ReportId, true);
    auto old = std::make_unique<HeldHook>();
    Hook next;
    std::atomic<bool> replaced{false};
    std::thread replacer;
    old->during = [&] {
      replacer = std::thread([&] {
        channel.SetPassthrough(withNext ? &next : nullptr);
        old.reset();  // once SetPassthrough returned, its caller may free the old handler
        replaced = true;
      });
      // Either SetPassthrough waits for this call, as it must, or it has returned and the handler is gone.
      ASSERT_TRUE(eventually([&] { return replaced.load() || trace.count("waits for the receive thread") > 0; }));
      EXPECT_FALSE(replaced.load()) << "the handler went while its call ran";
    };
    channel.SetPassthrough(old.get());
    const Bytes e63 = eventOf(63, 3, 3);
    EXPECT_EQ(channel.OnEvent(e63.data(), 7), 7);
    replacer.join();
    EXPECT_TRUE(replaced.load());
    EXPECT_EQ(channel.OnEvent(e63.data(), 7), withNext ? 7 : 0);
    EXPECT_EQ(next.count(), withNext ? 1u : 0u);
  }
}

TEST(EventTrace, APassThroughHandlerMayRemoveItselfInItsCall) {
  usbcom_testing::TraceCapture trace;
  HidChannelRc8 channel(nullptr, kRc8ReportId, true);
  HeldHook handler;
  handler.during = [&] { channel.SetPassthrough(nullptr); };
  channel.SetPassthrough(&handler);
  const Bytes e63 = eventOf(63, 3, 3);
  EXPECT_EQ(channel.OnEvent(e63.data(), 7), 7);
  EXPECT_EQ(channel.OnEvent(e63.data(), 7), 0);
  EXPECT_EQ(handler.calls, 1);
}

TEST_F(Channel, DirectReceiveWithoutQueues) {
  open(false);
  std::uint8_t buffer[16];
  ASSERT_TRUE(device.send(oneReport(4, {6, 7, 8})));
  EXPECT_EQ(channel->Recv(4, buffer, sizeof buffer, 2000, false), 3);
  EXPECT_EQ(buffer[2], 8);
  EXPECT_EQ(trace.count("MSG_Recv[4]=0"), 1);  // the channel's own receiver takes none
}

TEST_F(Channel, DirectReceiveIsRefusedWhileTheThreadReads) {
  open(true);
  class Probe : public HidChannelRc8 {
   public:
    using HidChannelRc8::HidChannelRc8;
    int direct(std::uint8_t* b, int n) { return MSG_RecvDirect(1, b, n, 10); }
  };
  channel->CloseChannel();
  Probe probe(nullptr, kRc8ReportId, true);
  ASSERT_TRUE(probe.Open(device.socketPath(), false));
  std::uint8_t buffer[8];
  EXPECT_EQ(probe.direct(buffer, 8), 0);
  EXPECT_EQ(trace.count("MUST not recv directly while using poll!"), 1);
  probe.CloseChannel();
}

// An exclusive open holds the interface alone and skips the exchange lock; one that found the
// interface shared shares it too, so it waits for the lock like every sharer.
TEST_F(Channel, AnExclusiveOpenOfASharedInterfaceTakesTheExchangeLock) {
  open(false);
  for (const bool othersOpen : {true, false}) {
    SCOPED_TRACE(othersOpen ? "another open shares the interface" : "the interface is free");
    if (!othersOpen) channel->CloseChannel();
    HidChannelRc8 exclusive(nullptr, kRc8ReportId, false);
    ASSERT_TRUE(exclusive.Open(device.socketPath(), true));
    EXPECT_EQ(exclusive.Exclusive(), !othersOpen);
    // Whether the exclusive channel gets the lock from another thread, the other sharer holding it
    // or not.
    const auto locksFromAnotherThread = [&exclusive] {
      bool locked = false;
      std::thread([&] {
        locked = exclusive.MSG_Lock(10);
        if (locked) exclusive.MSG_Unlock();
      }).join();
      return locked;
    };
    if (othersOpen) {
      ASSERT_TRUE(channel->MSG_Lock(10));
      EXPECT_FALSE(locksFromAnotherThread());
      channel->MSG_Unlock();
    }
    EXPECT_TRUE(locksFromAnotherThread());
    exclusive.CloseChannel();
  }
}

// The receive thread's first and last lines name the interface's descriptor.
TEST_F(Channel, ReceiveThreadNamesTheInterfaceDescriptor) {
  open();
  const int handle = channel->Iorw()->Handle();
  ASSERT_GT(handle, 0);
  const std::string prefix = "[NS_USBCOM::HidChannel::Main()]:hid recv thread ";
  const std::string suffix = ", handle:" + std::to_string(handle);
  const auto traced = [this](const std::string& line) {
    const std::vector<std::string> lines = trace.lines();
    return std::count(lines.begin(), lines.end(), line) == 1;
  };
  EXPECT_TRUE(eventually([&] { return traced(prefix + "start" + suffix); }));
  channel->CloseChannel();
  EXPECT_TRUE(traced(prefix + "finish" + suffix));
}

// A receive without time-out on a thread of its own: what came in `out`, and its result. Should it
// still wait after kHangBound, the channel's close lets it go and the test fails instead of hanging.
int recvWithoutTimeOut(HidChannel& channel, int uid, Bytes& out) {
  auto call = std::async(std::launch::async, [&] {
    std::uint8_t buffer[16];
    const int n = channel.Recv(uid, buffer, sizeof buffer, 0, false);
    out.assign(buffer, buffer + std::max(n, 0));
    return n;
  });
  if (call.wait_for(usbcom_testing::kHangBound) == std::future_status::ready) return call.get();
  ADD_FAILURE() << "the receive without time-out still waits";
  channel.CloseChannel();
  call.get();
  return -2;
}

// A home with the simulator's folder, and the HID library's trace caught, for each test.
class ChannelEnd : public ::testing::Test {
 protected:
  testing_support::ScopedHome home;
  ScopedEnv simEnv{"ZORBELLE_SIM", home.path("sim")};
  usbcom_testing::TraceCapture trace{7};

  // Closes begun so far: their first trace line, "hid close" (which their last, "hid close done",
  // contains too), counted in one look at the lines.
  int closesBegun() const {
    const std::vector<std::string> lines = trace.lines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("hid close") != std::string::npos && line.find("hid close done") == std::string::npos;
    }));
  }
};

// A receive without time-out ends when nothing more can come: the channel closed, or the receive
// thread ended because the interface failed. A reply that came before the end is handed out first.
TEST_F(ChannelEnd, ReceiveWithoutTimeOutEndsWithTheReceiveThread) {
  testing_support::ScopedFakeClock clock;  // shows the receiver waiting
  struct Row {
    const char* name;
    bool interfaceFails;  // else the channel closes
    bool replyFirst;      // else the receiver waits already
  };
  for (const Row& row : {Row{"fails-waiting", true, false}, Row{"fails-replied", true, true},
                         Row{"closes-waiting", false, false}, Row{"closes-replied", false, true}}) {
    SCOPED_TRACE(row.name);
    FakeInterface device{home.path("sim"), row.name, gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 64)};
    HidChannelRc8 channel(nullptr, kRc8ReportId, true);
    ASSERT_TRUE(channel.Open(device.socketPath(), false));
    ASSERT_TRUE(device.accept());
    const std::uint8_t request[1] = {1};
    ASSERT_EQ(channel.Send(2, request, 1), 1);
    const int queued = trace.count("m_MQ_Qrecv[2]=2");
    const int failed = trace.count("recv thread ends");
    const auto end = [&] {
      if (!row.interfaceFails) {
        channel.CloseChannel();
        return;
      }
      device.unplug();
      ASSERT_TRUE(eventually([&] { return trace.count("recv thread ends") == failed + 1; }));
    };
    Bytes got;
    if (row.replyFirst) {
      ASSERT_TRUE(device.send(oneReport(2, {4, 5})));
      ASSERT_TRUE(eventually([&] { return trace.count("m_MQ_Qrecv[2]=2") == queued + 1; }));
      end();
      EXPECT_EQ(recvWithoutTimeOut(channel, 2, got), 2);
      EXPECT_EQ(got, (Bytes{4, 5}));
    } else {
      auto waiting = std::async(std::launch::async, [&] { return recvWithoutTimeOut(channel, 2, got); });
      ASSERT_TRUE(clock.waitForBlocked(1));
      end();
      EXPECT_EQ(waiting.get(), 0);
    }
    // Nothing more: the next receive ends at once.
    EXPECT_EQ(recvWithoutTimeOut(channel, 2, got), 0);
    channel.CloseChannel();
  }
}

// A receive on a thread of its own, started by the test and asked for its result later.
class Receiver {
 public:
  Receiver(HidChannel& channel, int uid, int timeoutMs)
      : call_(std::async(std::launch::async, [&channel, uid, timeoutMs, this] {
          thread_ = static_cast<std::uint32_t>(::gettid());
          const int n = channel.Recv(uid, buffer_, sizeof buffer_, timeoutMs, false);
          got_.assign(buffer_, buffer_ + std::max(n, 0));
          return n;
        })) {}
  bool ended() { return call_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  // Whether its thread sleeps in the kernel's wait for a lock or condition (where a receive waits).
  bool sleeps() {
    std::ifstream call("/proc/self/task/" + std::to_string(thread_.load()) + "/syscall");
    long number = -1;
    return thread_.load() != 0 && (call >> number) && number == SYS_futex;
  }
  // Its result, or -2 when it was still waiting after kHangBound (the test fails then).
  int result() {
    if (call_.wait_for(usbcom_testing::kHangBound) != std::future_status::ready) {
      ADD_FAILURE() << "the receive still waits";
      return -2;
    }
    return call_.get();
  }
  const Bytes& got() const { return got_; }

 private:
  std::uint8_t buffer_[16] = {};
  std::atomic<std::uint32_t> thread_{0};
  Bytes got_;
  std::future<int> call_;
};

// Destroying a channel ends every receive that waits in it, with or without a time-out, and
// frees nothing before each of them has left the channel.
TEST_F(ChannelEnd, ADestroyWaitsUntilItsReceiversHaveLeft) {
  testing_support::ScopedFakeClock clock;  // shows the waiter waiting; moved on only a little
  struct Row {
    const char* name;
    std::vector<int> timeouts;  // one receiver each, all on uid 2
  };
  const std::vector<Row> rows = {{"without-time-out", {0}},
                                 {"timed", {5000}},
                                 {"two-without-time-out", {0, 0}},
                                 {"one-of-each", {0, 5000}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(round);
      FakeInterface device{home.path("sim"), row.name, gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 64)};
      auto channel = std::make_unique<HidChannelRc8>(nullptr, kRc8ReportId, true);
      ASSERT_TRUE(channel->Open(device.socketPath(), false));
      ASSERT_TRUE(device.accept());
      const std::uint8_t request[1] = {1};
      ASSERT_EQ(channel->Send(2, request, 1), 1);
      std::vector<std::unique_ptr<Receiver>> receivers;
      for (const int timeout : row.timeouts) receivers.push_back(std::make_unique<Receiver>(*channel, 2, timeout));
      ASSERT_TRUE(clock.waitForBlocked(static_cast<int>(receivers.size())));
      channel.reset();
      for (auto& receiver : receivers) EXPECT_EQ(receiver->result(), 0);
    }
  }
}

// What waits on a channel, where, and what ends it: a receive (without limit or timed) or a wait in
// MSG_Lock for the exchange lock that another process holds (played by a handle of the lock's
// named mutex of our own; without limit or timed) or another thread of this process holds through
// another user of the interface; on a thread of the test's own, or on the channel's receive thread
// (in a hook, as a pass-through handler waits); ended by a close, a destroy or an open again. The
// wait ends with nothing long before its time-out, also without one, before the end joins the
// receive thread; no lock stays held; and a destroy frees the channel only after the wait left.
TEST_F(ChannelEnd, EveryEndEndsEveryWaitOnEitherThread) {
  testing_support::ScopedFakeClock clock;  // shows the waiter waiting; moved on only a little
  enum class Wait { kRecv, kLockHeldByProcess, kLockHeldByThread };
  enum class End { kClose, kDestroy, kOpenAgain };
  struct Row {
    Wait wait;
    int timeoutMs;
  };
  const Row rows[] = {{Wait::kRecv, 0},
                      {Wait::kRecv, 3000},
                      {Wait::kLockHeldByProcess, -1},
                      {Wait::kLockHeldByProcess, 3000},
                      {Wait::kLockHeldByThread, -1}};
  constexpr int kHookUid = 5;
  for (const Row& row : rows) {
    for (const bool onReceiveThread : {false, true}) {
      for (const End end : {End::kClose, End::kDestroy, End::kOpenAgain}) {
        const std::string what = (testing::Message() << "wait " << static_cast<int>(row.wait) << ", time-out "
                                                     << row.timeoutMs << ", on the receive thread " << onReceiveThread
                                                     << ", end " << static_cast<int>(end))
                                     .GetString();
        SCOPED_TRACE(what);
        for (int round = 0; round < 5 && !::testing::Test::HasFailure(); ++round) {
          SCOPED_TRACE(round);
          FakeInterface device{home.path("sim"), "ends", gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 64)};
          std::promise<int> waited;  // the wait's result: bytes received, or 1 / 0 for a lock
          struct WaitingHook : OSMessageH {
            std::function<void()> wait;
            int OnMessage(const std::uint8_t*, int size, int) override {
              wait();
              return size;
            }
          } hook;  // outlives the channel it is installed in
          std::unique_ptr<HidChannelRc8> channel;
          hook.wait = [&] {
            if (row.wait == Wait::kRecv) {
              std::uint8_t buffer[16];
              waited.set_value(channel->Recv(2, buffer, sizeof buffer, row.timeoutMs, false));
            } else {
              waited.set_value(channel->MSG_Lock(row.timeoutMs) ? 1 : 0);
            }
          };
          channel = std::make_unique<HidChannelRc8>(nullptr, kRc8ReportId, true);
          ASSERT_TRUE(channel->Open(device.socketPath(), false));
          ASSERT_TRUE(device.accept());
          const std::string name = lockNameOf(*channel);
          ExchangeLock holder;
          winSimpleMutexImpl otherProcess;
          if (row.wait == Wait::kLockHeldByProcess) {
            ASSERT_TRUE(otherProcess.create(name));
            ASSERT_EQ(otherProcess.lock(1), 0);
          } else if (row.wait == Wait::kLockHeldByThread) {
            ASSERT_TRUE(holder.Open(name));
            ASSERT_TRUE(holder.Lock(0));
          }
          std::future<void> waiter;
          if (onReceiveThread) {
            ASSERT_TRUE(channel->MSG_Hook(kHookUid, &hook, true));
            ASSERT_TRUE(device.send(oneReport(kHookUid, {1})));
          } else {
            waiter = std::async(std::launch::async, hook.wait);
          }
          ASSERT_TRUE(clock.waitForBlocked(1));
          const std::int64_t begin = clock.nowMs();
          const int closes = closesBegun();
          auto ending = std::async(std::launch::async, [&] {
            switch (end) {
              case End::kClose:
                channel->CloseChannel();
                break;
              case End::kDestroy:
                channel.reset();
                break;
              case End::kOpenAgain:
                channel->Open(device.socketPath(), false);
                break;
            }
          });
          // A wait for another process's hold looks again every 5 ms of the clock: the clock moves
          // on, a little at a time, from the end's beginning (its first trace line) until the wait
          // and the end are over, however long the end takes to begin or the waiter to wake on a
          // busy machine. `endedAfter` and `overAfter`: the clock's time from then until the wait
          // ended and until the end was over; -1 while not seen.
          std::future<int> result = waited.get_future();
          const auto bound = std::chrono::steady_clock::now() + usbcom_testing::kHangBound;
          while (closesBegun() == closes && std::chrono::steady_clock::now() < bound) {
            std::this_thread::yield();
          }
          const bool endBegan = closesBegun() > closes;
          std::int64_t endedAfter = -1;
          std::int64_t overAfter = -1;
          while (endBegan && std::chrono::steady_clock::now() < bound) {
            if (endedAfter < 0 && result.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
              endedAfter = clock.nowMs() - begin;
            }
            if (endedAfter >= 0 && ending.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
              overAfter = clock.nowMs() - begin;
              break;
            }
            clock.advance(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          if (ending.wait_for(usbcom_testing::kHangBound) != std::future_status::ready ||
              result.wait_for(usbcom_testing::kHangBound) != std::future_status::ready) {
            // The end hangs, or the waiter still uses the channel: end the process rather than let
            // the test go on.
            std::fprintf(stderr, "a wait outlived or held up its channel's end (%s)\n", what.c_str());
            std::abort();
          }
          ending.get();
          if (waiter.valid()) waiter.get();
          EXPECT_EQ(result.get(), 0);
          EXPECT_TRUE(endBegan) << "the end wrote no \"hid close\"";
          EXPECT_GE(endedAfter, 0);
          EXPECT_LT(endedAfter, 1000);
          EXPECT_GE(overAfter, 0);
          EXPECT_LT(overAfter, 1000);
          holder.Unlock();
          otherProcess.unlock();
          ExchangeLock after;  // nothing is left held for the next user
          ASSERT_TRUE(after.Open(name));
          EXPECT_TRUE(after.Lock(0));
          after.Unlock();
          if (end == End::kOpenAgain) {
            ASSERT_TRUE(device.accept());
          }
          if (channel) channel->CloseChannel();
        }
      }
    }
  }
}

// Calls that enter the channel while another thread closes and opens it again: each works on the
// interface it took or fails as closed, and none uses what the close let go of or the open makes
// anew (the address and thread sanitizers see any such use). Callers of traced calls make a few a
// round (the test's interface reads nothing, so a connection's buffer must not fill, and the trace
// is kept); the others call without pause.
TEST_F(ChannelEnd, CallsBesideACloseAndOpenUseNothingTheCloseLetGo) {
  FakeInterface device{home.path("sim"), "rc8", gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 64)};
  HidChannelRc8 channel(nullptr, kRc8ReportId, true);
  ASSERT_TRUE(channel.Open(device.socketPath(), false));
  ASSERT_TRUE(device.accept());
  std::atomic<int> round{0};
  std::atomic<bool> done{false};
  Hook hook;
  const std::uint8_t request[1] = {1};
  std::uint8_t buffer[16];
  struct Call {
    std::function<void()> make;
    bool traced;  // then only a few a round
  };
  const Call calls[] = {
      {[&] {
         if (channel.MSG_Lock(0)) channel.MSG_Unlock();
       },
       false},
      {[&] { (void)(channel.IsOpen() + channel.ReportLength() + channel.Exclusive()); }, false},
      {[&] { channel.Send(2, request, 1); }, true},
      {[&] {
         channel.Recv(3, buffer, sizeof buffer, 1, true);
         channel.MSG_Hook(9, &hook, true);
         channel.MSG_Hook(9, &hook, false);
         channel.SetPassthrough(&hook, &hook);
         channel.RemovePassthrough(&hook);
         channel.GetIndexedFlag();
       },
       true},
  };
  std::vector<std::future<void>> callers;
  for (const Call& call : calls) {
    callers.push_back(std::async(std::launch::async, [&] {
      for (int seen = 0, made = 0; !done;) {
        if (round.load() != seen) {
          seen = round.load();
          made = 0;
        }
        if (!call.traced || made < 10) {
          ++made;
          call.make();
        } else {
          std::this_thread::yield();
        }
      }
    }));
  }
  for (int r = 1; r <= 500 && !::testing::Test::HasFailure(); ++r) {
    round = r;
    channel.CloseChannel();
    EXPECT_TRUE(channel.Open(device.socketPath(), false));
    EXPECT_TRUE(device.accept());
  }
  done = true;
  for (auto& caller : callers) caller.get();
  channel.CloseChannel();
}

// Closes on two threads at once, both released together: they are one close, and both return.
TEST_F(ChannelEnd, TwoClosesAtOnceAreOneClose) {
  FakeInterface device{home.path("sim"), "rc8", gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 64)};
  HidChannelRc8 channel(nullptr, kRc8ReportId, true);
  for (int round = 0; round < 100 && !::testing::Test::HasFailure(); ++round) {
    ASSERT_TRUE(channel.Open(device.socketPath(), false));
    ASSERT_TRUE(device.accept());
    std::atomic<int> ready{0};
    const auto close = [&] {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      channel.CloseChannel();
    };
    auto one = std::async(std::launch::async, close);
    auto other = std::async(std::launch::async, close);
    if (one.wait_for(usbcom_testing::kHangBound) != std::future_status::ready ||
        other.wait_for(usbcom_testing::kHangBound) != std::future_status::ready) {
      std::fprintf(stderr, "round %d: one of two closes at once never returned\n", round);
      std::abort();
    }
    EXPECT_FALSE(channel.IsOpen());
  }
}

// A take of the exchange lock made while the interface was shared, then the channel opened again
// alone (nobody else holds the interface now): the open's close gave the take up and the taker's
// MSG_Unlock afterwards takes nothing else, so another process gets the lock, before the close and
// after it.
TEST_F(ChannelEnd, ATakeMadeWhileSharedIsGivenUpAfterAnOpenAgainAlone) {
  FakeInterface device{home.path("sim"), "rc8", gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 64)};
  HidChannelRc8 channel(nullptr, kRc8ReportId, true);
  ASSERT_TRUE(channel.Open(device.socketPath(), false));
  ASSERT_TRUE(device.accept());
  const std::string name = lockNameOf(channel);
  std::promise<void> taken, reopened;
  auto taker = std::async(std::launch::async, [&] {
    const bool took = channel.MSG_Lock(0);
    taken.set_value();
    reopened.get_future().wait();
    channel.MSG_Unlock();
    return took;
  });
  taken.get_future().wait();
  ASSERT_TRUE(channel.Open(device.socketPath(), true));
  ASSERT_TRUE(device.accept());
  EXPECT_TRUE(channel.Exclusive());
  reopened.set_value();
  EXPECT_TRUE(taker.get());
  winSimpleMutexImpl otherProcess;  // another process of this user
  ASSERT_TRUE(otherProcess.create(name));
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "after the close" : "while open alone");
    if (closed) channel.CloseChannel();
    const int got = otherProcess.lock(1);
    EXPECT_EQ(got, 0);
    if (got == 0) otherProcess.unlock();
  }
}

// A close while a send waits for a device that takes nothing (its buffer is full), the send made on
// a thread of its own or by a hook on the channel's receive thread: the send gives up after the
// write wait it is in rather than try again and again, so the close, which waits for it, is not
// held up for long. Each give-up of a write wait is traced.
TEST_F(ChannelEnd, ACloseLetsASendTheDeviceDoesNotTakeGiveUp) {
  for (const bool onReceiveThread : {false, true}) {
    SCOPED_TRACE(onReceiveThread ? "a hook's send" : "a send of its own thread");
    FakeInterface device{home.path("sim"), "rc8", gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 64)};
    HidChannelRc8 channel(nullptr, kRc8ReportId, true);
    ASSERT_TRUE(channel.Open(device.socketPath(), false));
    ASSERT_TRUE(device.accept());
    const std::vector<std::uint8_t> message(60000, 0x55);
    std::promise<int> sent;
    struct SendingHook : OSMessageH {
      std::function<void()> send;
      int OnMessage(const std::uint8_t*, int size, int) override {
        send();
        return size;
      }
    } hook;
    hook.send = [&] { sent.set_value(channel.Send(2, message.data(), 60000)); };
    std::future<void> sender;
    if (onReceiveThread) {
      ASSERT_TRUE(channel.MSG_Hook(5, &hook, true));
      ASSERT_TRUE(device.send(oneReport(5, {1})));
    } else {
      sender = std::async(std::launch::async, hook.send);
    }
    const int before = trace.count("write wait timeout");
    ASSERT_TRUE(eventually([&] { return trace.count("write wait timeout") > before; }));
    channel.CloseChannel();
    EXPECT_LT(sent.get_future().get(), 60000);
    // The one it was in when the close came, and one more at most.
    EXPECT_LE(trace.count("write wait timeout") - before, 2);
    if (sender.valid()) sender.get();
    channel.MSG_Hook(5, &hook, false);
  }
}

struct CallingHook : OSMessageH {
  std::function<void()> call;
  int OnMessage(const std::uint8_t*, int size, int) override {
    call();
    return size;
  }
};

// The waits a hook may begin on the receive thread; each gives 0 when it ended with nothing.
struct ReceiveThreadWait {
  const char* name;
  int (*wait)(HidChannel& channel);
};
int lockWait(HidChannel& channel) { return channel.MSG_Lock(-1) ? 1 : 0; }
constexpr auto kLockWait = &lockWait;
const ReceiveThreadWait kReceiveThreadWaits[] = {
    {"receive without limit",
     [](HidChannel& c) {
       std::uint8_t buffer[16];
       return c.Recv(2, buffer, sizeof buffer, 0, false);
     }},
    {"timed receive",
     [](HidChannel& c) {
       std::uint8_t buffer[16];
       return c.Recv(2, buffer, sizeof buffer, 3000, false);
     }},
    {"exchange lock", kLockWait},
};

// A wait that begins on the channel's own receive thread (in a hook) while the channel closes ends
// at once rather than hold up the close, which joins that thread: a receive, with or without a
// time-out, and a wait for the exchange lock. The hook's call usually comes after the close moved
// the generation on and fails on entry; another user holds the lock for the rare call that comes
// between the close's first trace line and that move, which must wait and be ended by the close
// (a free lock it would take, rightly). The clock stands still, so only the end ends them.
TEST_F(ChannelEnd, AWaitBegunOnTheReceiveThreadWhileItsChannelClosesEndsAtOnce) {
  testing_support::ScopedFakeClock clock;
  for (const ReceiveThreadWait& row : kReceiveThreadWaits) {
    SCOPED_TRACE(row.name);
    FakeInterface device{home.path("sim"), "rc8", gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 64)};
    HidChannelRc8 channel(nullptr, kRc8ReportId, true);
    ASSERT_TRUE(channel.Open(device.socketPath(), false));
    ASSERT_TRUE(device.accept());
    ExchangeLock other;
    if (row.wait == kLockWait) {
      ASSERT_TRUE(other.Open(lockNameOf(channel)));
      ASSERT_TRUE(other.Lock(0));
    }
    const int closes = closesBegun();
    std::promise<void> entered;
    std::promise<int> waited;
    CallingHook hook;
    hook.call = [&] {
      entered.set_value();
      // The close has begun (its first trace line) before the wait does.
      while (closesBegun() == closes) std::this_thread::yield();
      waited.set_value(row.wait(channel));
    };
    ASSERT_TRUE(channel.MSG_Hook(5, &hook, true));
    ASSERT_TRUE(device.send(oneReport(5, {1})));
    // The close begins once the hook runs: begun before, it could stop the receive thread first.
    ASSERT_EQ(entered.get_future().wait_for(usbcom_testing::kHangBound), std::future_status::ready);
    auto closing = std::async(std::launch::async, [&] { channel.CloseChannel(); });
    std::future<int> result = waited.get_future();
    if (closing.wait_for(usbcom_testing::kHangBound) != std::future_status::ready ||
        result.wait_for(usbcom_testing::kHangBound) != std::future_status::ready) {
      std::fprintf(stderr, "%s: a wait begun on the receive thread held up its channel's close\n", row.name);
      std::abort();
    }
    EXPECT_EQ(result.get(), 0);
    other.Close();
    channel.MSG_Hook(5, &hook, false);
  }
}

// A channel whose open does one more thing after its base's, and whose framing does one more thing
// after it handed a report out (after the hook that report ran): the moments between, made long.
class StagedChannel : public HidChannelRc8 {
 public:
  using HidChannelRc8::HidChannelRc8;
  std::function<void()> beforeSetUp;    // once: the interface open, its framing not yet set up
  std::function<void()> afterOpen;      // once
  std::function<void()> afterDelivery;  // once

 protected:
  bool OnOpen(const std::string& path, bool exclusive) override {
    if (std::function<void()> run = std::exchange(beforeSetUp, nullptr)) run();
    const bool opened = HidChannelRc8::OnOpen(path, exclusive);
    if (std::function<void()> run = std::exchange(afterOpen, nullptr)) run();
    return opened;
  }
  int RAW_Recv(const std::uint8_t* report, int n) override {
    const int result = HidChannelRc8::RAW_Recv(report, n);
    if (std::function<void()> run = std::exchange(afterDelivery, nullptr)) run();
    return result;
  }
};

// A hook closes its own channel and then waits, after another thread began to open the channel
// again: the open the receive thread served is over, so the wait ends at once, and the open (which
// joins that thread) finishes. Another user holds the exchange lock, and the lock wait begins once
// the new open has its lock, so that it truly waits.
TEST_F(ChannelEnd, AWaitOnAReceiveThreadWhoseOpenIsOverEndsBesideANewOpen) {
  testing_support::ScopedFakeClock clock;
  for (const ReceiveThreadWait& row : kReceiveThreadWaits) {
    SCOPED_TRACE(row.name);
    FakeInterface device{home.path("sim"), "rc8", gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 64)};
    HidChannelRc8 channel(nullptr, kRc8ReportId, true);
    ASSERT_TRUE(channel.Open(device.socketPath(), false));
    ASSERT_TRUE(device.accept());
    ExchangeLock other;
    ASSERT_TRUE(other.Open(lockNameOf(channel)));
    std::promise<void> held, letGo;
    auto holder = std::async(std::launch::async, [&] {
      EXPECT_TRUE(other.Lock(0));
      held.set_value();
      letGo.get_future().wait_for(usbcom_testing::kHangBound);
      other.Unlock();
    });
    ASSERT_EQ(held.get_future().wait_for(usbcom_testing::kHangBound), std::future_status::ready);
    const int opens = trace.count("hid channel on open");
    std::promise<void> closed;
    std::promise<int> waited;
    CallingHook hook;
    hook.call = [&] {
      channel.CloseChannel();
      closed.set_value();
      while (trace.count("hid channel on open") == opens) std::this_thread::yield();
      if (row.wait != kLockWait) {
        waited.set_value(row.wait(channel));
        return;
      }
      // Until the new open has its lock, MSG_Lock fails without waiting; from then on it waits for
      // the held lock, and each such wait is a timed wait on the clock.
      const std::size_t waitsBefore = clock.timedWaits().size();
      int took = 0;
      while (took == 0 && clock.timedWaits().size() == waitsBefore) {
        took = channel.MSG_Lock(3000) ? 1 : 0;
        std::this_thread::yield();
      }
      waited.set_value(took);
    };
    ASSERT_TRUE(channel.MSG_Hook(5, &hook, true));
    ASSERT_TRUE(device.send(oneReport(5, {1})));
    ASSERT_EQ(closed.get_future().wait_for(usbcom_testing::kHangBound), std::future_status::ready);
    auto opening = std::async(std::launch::async, [&] { return channel.Open(device.socketPath(), false); });
    std::future<int> result = waited.get_future();
    if (result.wait_for(usbcom_testing::kHangBound) != std::future_status::ready ||
        opening.wait_for(usbcom_testing::kHangBound) != std::future_status::ready) {
      std::fprintf(stderr, "%s: a wait on the former receive thread held up the open again\n", row.name);
      std::abort();
    }
    EXPECT_EQ(result.get(), 0);
    EXPECT_TRUE(opening.get());
    ASSERT_TRUE(device.accept());
    letGo.set_value();
    holder.get();
    channel.MSG_Hook(5, &hook, false);
    channel.CloseChannel();
  }
}

// A channel whose receive thread starts only when the test lets it, after the open's wait for it
// ran out.
class LateStartChannel : public HidChannelRc8 {
 public:
  using HidChannelRc8::HidChannelRc8;
  std::shared_future<void> mayStart;

 protected:
  void OnStart() override {
    if (mayStart.valid()) mayStart.wait_for(usbcom_testing::kHangBound);
  }
};

// A receive thread that starts only after a close on another thread moved the generation (and
// before that close stops it) serves an open that is over: a timed wait its hook begins ends at
// once, rather than hold up the close, which joins the thread.
TEST_F(ChannelEnd, AWaitOnAReceiveThreadThatStartsAfterItsCloseBeganEndsAtOnce) {
  testing_support::ScopedFakeClock clock;
  FakeInterface device{home.path("sim"), "rc8", gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 64)};
  LateStartChannel channel(nullptr, kRc8ReportId, true);
  std::promise<void> mayStart;
  channel.mayStart = mayStart.get_future().share();
  ASSERT_TRUE(channel.Open(device.socketPath(), false));
  ASSERT_TRUE(device.accept());
  std::promise<int> waited;
  CallingHook hook;
  hook.call = [&] {
    std::uint8_t buffer[16];
    waited.set_value(channel.Recv(2, buffer, sizeof buffer, 3000, false));
  };
  ASSERT_TRUE(channel.MSG_Hook(5, &hook, true));
  ASSERT_TRUE(device.send(oneReport(5, {1})));  // read once the thread starts
  // Another user of the interface's lock stops the close at the lock's Close, after the generation
  // moved, for as long as its first look at its own end lasts: that look runs under the lock's
  // mutex, which the Close takes.
  ExchangeLock stall;
  ASSERT_TRUE(stall.Open(lockNameOf(channel)));
  std::promise<void> looking, letGo;
  const std::shared_future<void> letGoLater = letGo.get_future().share();
  auto staller = std::async(std::launch::async, [&] {
    bool first = true;
    const bool took = stall.Lock(-1, [&] {
      if (std::exchange(first, false)) {
        looking.set_value();
        letGoLater.wait_for(usbcom_testing::kHangBound);
      }
      return false;
    });
    if (took) stall.Unlock();
  });
  ASSERT_EQ(looking.get_future().wait_for(usbcom_testing::kHangBound), std::future_status::ready);
  // A receive without limit ends once the close moved the generation (or at once when it begins
  // after that).
  auto moved = std::async(std::launch::async, [&] {
    std::uint8_t buffer[16];
    return channel.Recv(2, buffer, sizeof buffer, 0, false);
  });
  auto closing = std::async(std::launch::async, [&] { return channel.CloseChannel(); });
  ASSERT_EQ(moved.wait_for(usbcom_testing::kHangBound), std::future_status::ready);
  mayStart.set_value();
  std::future<int> result = waited.get_future();
  if (result.wait_for(usbcom_testing::kHangBound) != std::future_status::ready) {
    std::fprintf(stderr, "a timed wait on a receive thread whose open is over held up the close\n");
    std::abort();
  }
  EXPECT_EQ(result.get(), 0);
  letGo.set_value();
  staller.get();
  closing.get();
  channel.MSG_Hook(5, &hook, false);
}

// A hook set before the open runs on the new receive thread while the open still finishes: the
// channel is open, so its wait for the free exchange lock takes it.
TEST_F(ChannelEnd, AHookRunAsTheOpenFinishesWaitsAsOnAnOpenChannel) {
  FakeInterface device{home.path("sim"), "rc8", gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 64)};
  StagedChannel channel(nullptr, kRc8ReportId, true);
  std::promise<bool> took;
  CallingHook hook;
  hook.call = [&] {
    const bool locked = channel.MSG_Lock(1000);
    if (locked) channel.MSG_Unlock();
    took.set_value(locked);
  };
  ASSERT_TRUE(channel.MSG_Hook(5, &hook, true));
  std::future<bool> result = took.get_future();
  channel.afterOpen = [&] {
    EXPECT_TRUE(device.accept() && device.send(oneReport(5, {1})));
    EXPECT_EQ(result.wait_for(usbcom_testing::kHangBound), std::future_status::ready);
  };
  ASSERT_TRUE(channel.Open(device.socketPath(), false));
  ASSERT_EQ(result.wait_for(usbcom_testing::kHangBound), std::future_status::ready);
  EXPECT_TRUE(result.get());
  channel.CloseChannel();
  channel.MSG_Hook(5, &hook, false);
}

// A hook closes its own channel (on the receive thread) and another thread opens it again while
// that receive thread is still on its way out: the new open has a receive thread, so a receive
// without limit waits for the reply.
TEST_F(ChannelEnd, AnOpenBesideTheReceiveThreadItsHookClosedReceivesWithoutLimit) {
  FakeInterface device{home.path("sim"), "rc8", gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 64)};
  StagedChannel channel(nullptr, kRc8ReportId, true);
  ASSERT_TRUE(channel.Open(device.socketPath(), false));
  ASSERT_TRUE(device.accept());
  std::promise<void> closed;
  CallingHook hook;
  hook.call = [&] {
    channel.CloseChannel();
    closed.set_value();
  };
  const int opens = trace.count("hid channel on open");
  channel.afterDelivery = [&] {
    // The thread leaves once the open on the other thread has begun, and a while later.
    while (trace.count("hid channel on open") == opens) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  };
  ASSERT_TRUE(channel.MSG_Hook(5, &hook, true));
  ASSERT_TRUE(device.send(oneReport(5, {1})));
  ASSERT_EQ(closed.get_future().wait_for(usbcom_testing::kHangBound), std::future_status::ready);
  ASSERT_TRUE(channel.MSG_Hook(5, &hook, false));
  ASSERT_TRUE(channel.Open(device.socketPath(), false));
  ASSERT_TRUE(device.accept());
  const std::uint8_t request[1] = {1};
  ASSERT_EQ(channel.Send(2, request, 1), 1);
  auto reply = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // once the receive waits
    return device.send(oneReport(2, {4, 5}));
  });
  Bytes got;
  EXPECT_EQ(recvWithoutTimeOut(channel, 2, got), 2);
  EXPECT_TRUE(reply.get());
  channel.CloseChannel();
}

// An open again from the channel's own receive thread (a hook) is refused: that thread could not
// start the new open's receive thread, so the channel would be open without one. The channel stays
// open and receives as before.
TEST_F(ChannelEnd, AnOpenFromTheReceiveThreadIsRefused) {
  FakeInterface device{home.path("sim"), "rc8", gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 64)};
  HidChannelRc8 channel(nullptr, kRc8ReportId, true);
  ASSERT_TRUE(channel.Open(device.socketPath(), false));
  ASSERT_TRUE(device.accept());
  std::promise<bool> opened;
  CallingHook hook;
  hook.call = [&] { opened.set_value(channel.Open(device.socketPath(), false)); };
  ASSERT_TRUE(channel.MSG_Hook(5, &hook, true));
  ASSERT_TRUE(device.send(oneReport(5, {1})));
  EXPECT_FALSE(opened.get_future().get());
  ASSERT_TRUE(channel.MSG_Hook(5, &hook, false));
  EXPECT_TRUE(channel.IsOpen());
  const std::uint8_t request[1] = {1};
  ASSERT_EQ(channel.Send(2, request, 1), 1);
  ASSERT_TRUE(device.send(oneReport(2, {4, 5})));
  Bytes got;
  EXPECT_EQ(recvWithoutTimeOut(channel, 2, got), 2);
  EXPECT_EQ(got, (Bytes{4, 5}));
  channel.CloseChannel();
}

// The same refusal of an open by ids leaves the channel as it was: shared, so that its exchanges
// still wait for the exchange lock that another user holds.
TEST_F(ChannelEnd, AnOpenByIdsFromTheReceiveThreadLeavesTheChannelAsItWas) {
  FakeInterface device{home.path("sim"), "rc8", gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 64)};
  HidChannelRc8 channel(nullptr, kRc8ReportId, true);
  ASSERT_TRUE(channel.Open(device.socketPath(), false));
  ASSERT_TRUE(device.accept());
  const usbcom_testing::HeldElsewhere other(lockNameOf(channel));
  ASSERT_TRUE(other.held());
  std::promise<bool> opened;
  CallingHook hook;
  hook.call = [&] { opened.set_value(channel.Open(0x3A1E, 0x0A01, "", 0xFF02, 1, true)); };
  ASSERT_TRUE(channel.MSG_Hook(5, &hook, true));
  ASSERT_TRUE(device.send(oneReport(5, {1})));
  EXPECT_FALSE(opened.get_future().get());
  ASSERT_TRUE(channel.MSG_Hook(5, &hook, false));
  EXPECT_TRUE(channel.IsOpen());
  EXPECT_FALSE(channel.Exclusive());
  const bool locked = channel.MSG_Lock(0);
  EXPECT_FALSE(locked) << "an exchange began while another user held the lock";
  if (locked) channel.MSG_Unlock();
  channel.CloseChannel();
}

// A send on another thread while an open again has the interface but has not set its framing up
// fails at once: it neither writes on that interface nor holds up the open. Once the open is
// done, sends go out.
TEST_F(ChannelEnd, ASendBesideAnOpenAgainFailsUntilTheOpenIsSetUp) {
  FakeInterface device{home.path("sim"), "rc8", gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 64)};
  StagedChannel channel(nullptr, kRc8ReportId, true);
  ASSERT_TRUE(channel.Open(device.socketPath(), false));
  ASSERT_TRUE(device.accept());
  const std::uint8_t request[1] = {1};
  int sentBeside = 0;
  channel.beforeSetUp = [&] {
    auto send = std::async(std::launch::async, [&] { return channel.Send(2, request, 1); });
    if (send.wait_for(usbcom_testing::kHangBound) != std::future_status::ready) {
      std::fprintf(stderr, "a send beside an open again never returned\n");
      std::abort();
    }
    sentBeside = send.get();
  };
  ASSERT_TRUE(channel.Open(device.socketPath(), false));
  ASSERT_TRUE(device.accept());
  EXPECT_LT(sentBeside, 0) << "the send went out on an interface whose framing was not set up";
  EXPECT_EQ(channel.Send(2, request, 1), 1);
  channel.CloseChannel();
}

// A channel whose framing holds one report (the `holdAt`th it reads) until the test lets it go.
class HoldingChannel : public HidChannelRc8 {
 public:
  using HidChannelRc8::HidChannelRc8;
  int holdAt = -1;
  std::promise<void> holding;
  std::shared_future<void> release;

 protected:
  int RAW_Recv(const std::uint8_t* report, int n) override {
    if (++reports_ == holdAt) {
      holding.set_value();
      release.wait_for(usbcom_testing::kHangBound);
    }
    return HidChannelRc8::RAW_Recv(report, n);
  }

 private:
  int reports_ = 0;  // the receive thread's own
};

// The receive thread waits for room in a full queue; a close, an open again or a destroy on
// another thread ends that wait, so that it is not held up by it: a wait begun before the end, and
// one begun just after the end moved the generation on (the report that finds the queue full held
// back until then). The clock stands still, so only the end ends the wait.
TEST_F(ChannelEnd, AnEndEndsTheReceiveThreadsWaitForQueueRoom) {
  testing_support::ScopedFakeClock clock;
  for (const bool late : {false, true}) {
    for (const char* end : {"close", "open again", "destroy"}) {
      SCOPED_TRACE(std::string(end) + (late ? ", the wait begun after it" : ", the wait begun before it"));
      FakeInterface device{home.path("sim"), "rc8", gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 64)};
      auto channel = std::make_unique<HoldingChannel>(nullptr, kRc8ReportId, true);
      HidChannel* const raw = channel.get();
      std::promise<void> release;
      channel->release = release.get_future().share();
      if (late) channel->holdAt = HidChannel::kQueueDepth + 1;
      std::future<void> holding = channel->holding.get_future();
      ASSERT_TRUE(channel->Open(device.socketPath(), false));
      ASSERT_TRUE(device.accept());
      const std::uint8_t request[1] = {1};
      ASSERT_EQ(channel->Send(3, request, 1), 1);
      for (int i = 0; i <= HidChannel::kQueueDepth; ++i) {
        ASSERT_TRUE(device.send(oneReport(3, {static_cast<std::uint8_t>(i)})));
      }
      std::future<int> moved;  // a receive without limit, which ends once the end moved the generation
      if (late) {
        ASSERT_EQ(holding.wait_for(usbcom_testing::kHangBound), std::future_status::ready);
        moved = std::async(std::launch::async, [raw] {
          std::uint8_t buffer[16];
          return raw->Recv(4, buffer, sizeof buffer, 0, false);
        });
        // Waiting (on the clock) before the end begins: its call came before a destroy, too.
        ASSERT_TRUE(clock.waitForBlocked(1));
      } else {
        ASSERT_TRUE(clock.waitForBlocked(1));  // the receive thread waits for room for the last
      }
      auto ending = std::async(std::launch::async, [&] {
        const std::string what = end;
        if (what == "close") {
          raw->CloseChannel();
        } else if (what == "open again") {
          EXPECT_TRUE(raw->Open(device.socketPath(), false));
        } else {
          channel.reset();
        }
      });
      if (late) {
        ASSERT_EQ(moved.wait_for(usbcom_testing::kHangBound), std::future_status::ready);
        release.set_value();
      }
      if (ending.wait_for(usbcom_testing::kHangBound) != std::future_status::ready) {
        std::fprintf(stderr, "%s: held up by the receive thread's wait for queue room\n", end);
        std::abort();
      }
      if (!late) release.set_value();
      if (channel) channel->CloseChannel();
    }
  }
}

// A wait for the exchange lock that a close or an open again ended, or a take asked beside an open
// again before its exchange lock is open, fails as on a closed channel: status 2, not the status 1
// of a lock another user held for the whole wait.
TEST_F(ChannelEnd, ALockThatAnEndStoppedIsNoRefusal) {
  testing_support::ScopedFakeClock clock;
  enum class Then { kClose, kOpenAgain, kBesideTheOpen, kRunOut };
  const std::pair<const char*, Then> rows[] = {
      {"the channel closes", Then::kClose},
      {"the channel opens again", Then::kOpenAgain},
      {"asked beside an open again, its lock not yet open", Then::kBesideTheOpen},
      {"the wait runs out", Then::kRunOut},
  };
  for (const auto& [name, then] : rows) {
    SCOPED_TRACE(name);
    FakeInterface device{home.path("sim"), "rc8", gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 64)};
    StagedChannel channel(nullptr, kRc8ReportId, true);
    ASSERT_TRUE(channel.Open(device.socketPath(), false));
    ASSERT_TRUE(device.accept());
    ExchangeLock other;
    ASSERT_TRUE(other.Open(lockNameOf(channel)));
    ASSERT_TRUE(other.Lock(0));
    bool locked = true;
    if (then == Then::kBesideTheOpen) {
      channel.beforeSetUp = [&] {
        locked = std::async(std::launch::async, [&] { return channel.MSG_Lock(3000); }).get();
      };
      ASSERT_TRUE(channel.Open(device.socketPath(), false));
      ASSERT_TRUE(device.accept());
    } else {
      const std::size_t waits = clock.timedWaits().size();
      auto waiter = std::async(std::launch::async, [&] { return channel.MSG_Lock(3000); });
      ASSERT_TRUE(clock.waitForTimedWaits(waits + 1));
      if (then == Then::kClose) channel.CloseChannel();
      if (then == Then::kOpenAgain) {
        ASSERT_TRUE(channel.Open(device.socketPath(), false));
        ASSERT_TRUE(device.accept());
      }
      if (then == Then::kRunOut) clock.advance(3000);
      ASSERT_EQ(waiter.wait_for(usbcom_testing::kHangBound), std::future_status::ready);
      locked = waiter.get();
    }
    EXPECT_FALSE(locked);
    EXPECT_EQ(channel.GetStatus(), then == Then::kRunOut ? kStatusLockRefused : kStatusFailed);
    other.Unlock();
    channel.CloseChannel();
  }
}

// Receives without time-out on one uid, more of them than messages in a burst: each message goes
// to one of them, and one that found a message taken by another goes on waiting instead of ending
// as if the channel had closed.
TEST_F(ChannelEnd, ReceiversOfOneUidEachTakeOneMessage) {
  FakeInterface device{home.path("sim"), "rc8", gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 64)};
  HidChannelRc8 channel(nullptr, kRc8ReportId, true);
  ASSERT_TRUE(channel.Open(device.socketPath(), false));
  ASSERT_TRUE(device.accept());
  const std::uint8_t request[1] = {1};
  ASSERT_EQ(channel.Send(2, request, 1), 1);
  constexpr int kReceivers = 8;
  constexpr int kBurst = 6;
  for (int round = 0; round < 20 && !::testing::Test::HasFailure(); ++round) {
    SCOPED_TRACE(round);
    std::vector<std::unique_ptr<Receiver>> receivers;
    for (int i = 0; i < kReceivers; ++i) receivers.push_back(std::make_unique<Receiver>(channel, 2, 0));
    // All of them asleep: the burst wakes them together.
    ASSERT_TRUE(eventually([&] {
      return std::all_of(receivers.begin(), receivers.end(), [](auto& r) { return r->sleeps(); });
    }));
    for (int i = 0; i < kBurst; ++i) ASSERT_TRUE(device.send(oneReport(2, {static_cast<std::uint8_t>(i), 0xEE})));
    // The burst is handed out; the rest wait on, and the next messages end their waits.
    ASSERT_TRUE(eventually([&] {
      return std::count_if(receivers.begin(), receivers.end(), [](auto& r) { return r->ended(); }) >= kBurst;
    }));
    for (int i = kBurst; i < kReceivers; ++i) {
      ASSERT_TRUE(device.send(oneReport(2, {static_cast<std::uint8_t>(i), 0xEE})));
    }
    std::vector<int> firstBytes;
    for (auto& receiver : receivers) {
      EXPECT_EQ(receiver->result(), 2);
      if (!receiver->got().empty()) firstBytes.push_back(receiver->got()[0]);
    }
    std::sort(firstBytes.begin(), firstBytes.end());
    EXPECT_EQ(firstBytes, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    if (::testing::Test::HasFailure()) channel.CloseChannel();  // lets any receiver still waiting go
  }
  channel.CloseChannel();
}

// An open whose receive thread cannot start leaves nothing that could end a receive without
// time-out but the close: such a receive ends at once instead.
TEST_F(ChannelEnd, WithoutAReceiveThreadAReceiveWithoutTimeOutEndsAtOnce) {
  FakeInterface device{home.path("sim"), "rc8", gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 64)};
  HidChannelRc8 channel(nullptr, kRc8ReportId, true);
  {
    // No thread of this process can be made while the default stack is larger than any mapping.
    pthread_attr_t saved;
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    pthread_attr_t huge;
    ASSERT_EQ(pthread_attr_init(&huge), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&huge, std::size_t{1} << 46), 0);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
    const bool opened = channel.Open(device.socketPath(), false);
    EXPECT_EQ(pthread_setattr_default_np(&saved), 0);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&saved);
    ASSERT_TRUE(opened);
  }
  ASSERT_TRUE(device.accept());
  EXPECT_EQ(trace.count("hid recv thread start"), 0);
  EXPECT_EQ(trace.count("Sync wait for status:1"), 1);
  const std::uint8_t request[1] = {1};
  ASSERT_EQ(channel.Send(2, request, 1), 1);
  Bytes got;
  EXPECT_EQ(recvWithoutTimeOut(channel, 2, got), 0);
  channel.CloseChannel();
}

// An open again of an open channel closes it first: a receive without time-out that waited before
// ends with nothing, though the channel receives again by the time it wakes, and the new open's
// receives work.
TEST_F(ChannelEnd, AnOpenAgainEndsAReceiveWithoutTimeOut) {
  testing_support::ScopedFakeClock clock;  // shows the receivers waiting
  FakeInterface device{home.path("sim"), "rc8", gadget_testing::descriptorText(0x3A1E, 0x0A01, 0xFF02, 64)};
  HidChannelRc8 channel(nullptr, kRc8ReportId, true);
  ASSERT_TRUE(channel.Open(device.socketPath(), false));
  ASSERT_TRUE(device.accept());
  const std::uint8_t request[1] = {1};
  for (int round = 0; round < 20 && !::testing::Test::HasFailure(); ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(channel.Send(2, request, 1), 1);
    std::vector<std::unique_ptr<Receiver>> receivers;
    for (const int timeout : {0, 0}) receivers.push_back(std::make_unique<Receiver>(channel, 2, timeout));
    ASSERT_TRUE(clock.waitForBlocked(2));
    ASSERT_TRUE(channel.Open(device.socketPath(), false));
    ASSERT_TRUE(device.accept());
    for (auto& receiver : receivers) EXPECT_EQ(receiver->result(), 0);
    ASSERT_EQ(channel.Send(2, request, 1), 1);
    ASSERT_TRUE(device.send(oneReport(2, {static_cast<std::uint8_t>(round), 0xEE})));
    Bytes got;
    EXPECT_EQ(recvWithoutTimeOut(channel, 2, got), 2);
    EXPECT_EQ(got, (Bytes{static_cast<std::uint8_t>(round), 0xEE}));
  }
  channel.CloseChannel();
}

TEST_F(Channel, ClosedChannelRefusesToSendOrLock) {
  channel = std::make_unique<HidChannelRc8>(&sink, kRc8ReportId, true);
  const std::uint8_t data[1] = {1};
  EXPECT_EQ(channel->Send(1, data, 1), -1);
  EXPECT_FALSE(channel->MSG_Lock(10));
  EXPECT_FALSE(channel->Open(std::string(), false));
  EXPECT_EQ(trace.count("open path is nullptr, open fail"), 1);
}

}  // namespace

namespace {

// A channel that shows what a subclass sees: its header room, its send queues, the messages of a
// direct receive and every report written.
class Subclass : public HidChannelRc8 {
 public:
  using HidChannelRc8::HidChannelRc8;
  int setup(int headerSize) { return MSG_Setup(headerSize); }
  OSMessageQ* sendQueue(int uid) { return SendQueue(uid); }
  std::vector<std::pair<int, Bytes>> received;
  std::atomic<int> reports{0};

 protected:
  bool MSG_Recv(int uid, const std::uint8_t* message, int size) override {
    received.emplace_back(uid, Bytes(message, message + size));
    return true;
  }
  int RAW_Send(const std::uint8_t* report, int n) override {
    ++reports;
    return HidChannelRc8::RAW_Send(report, n);
  }
};

TEST_F(Channel, HeaderRoomGrowsOnlyWhileClosedAndTheFramingFollows) {
  auto made = std::make_unique<Subclass>(&sink, kRc8ReportId, true);
  Subclass& sub = *made;
  struct Row {
    int asked;
    int inForce;
    bool newBuffers;
  };
  for (const Row& row : {Row{-1, 16, false}, Row{8, 16, false}, Row{16, 16, false}, Row{32, 32, true},
                         Row{24, 32, false}}) {
    SCOPED_TRACE(row.asked);
    const int setups = trace.count("mq setup");
    EXPECT_EQ(sub.setup(row.asked), row.inForce);
    EXPECT_EQ(trace.count("mq setup") - setups, row.newBuffers ? 1 : 0);
  }
  open(std::move(made));
  EXPECT_EQ(sub.setup(64), 32);  // open: the buffers stay
  EXPECT_EQ(trace.count("m_MQ_Hsize:64"), 0);
  // The framing works in the new buffers: a message goes out and its answer comes back whole.
  const Bytes request(100, 0x42);
  ASSERT_EQ(channel->Send(2, request.data(), 100), 100);
  EXPECT_EQ(sub.reports.load(), 2);  // 100 bytes in 64-byte reports, each through RAW_Send
  ASSERT_TRUE(device.receive().has_value());
  ASSERT_TRUE(device.receive().has_value());
  ASSERT_TRUE(device.send(oneReport(2, {4, 5, 6})));
  std::uint8_t buffer[8];
  EXPECT_EQ(channel->Recv(2, buffer, sizeof buffer, 5000, true), 3);
  EXPECT_EQ(buffer[2], 6);
}

TEST_F(Channel, DeletionLetsGoOfTheHooksStillInstalled) {
  open();
  Hook kept, removed;
  ASSERT_TRUE(channel->MSG_Hook(5, &kept, true));
  ASSERT_TRUE(channel->MSG_Hook(6, &removed, true));
  ASSERT_TRUE(channel->MSG_Hook(6, &removed, false));
  channel->CloseChannel();
  channel.reset();
  EXPECT_EQ(kept.released, 1);
  EXPECT_EQ(removed.released, 0);
  struct Plain : OSMessageH {
    int OnMessage(const std::uint8_t*, int size, int) override { return size; }
  } plain;
  EXPECT_EQ(plain.OnRelease(), -1);
  EXPECT_EQ(plain.OnSpare1(), -1);
  EXPECT_EQ(plain.OnSpare2(), -1);
  for (const char* line : {"MQDelete()]:Qrecv delete", "MQDelete()]:Qsend delete", "MQDelete()]:Qhook delete",
                           "MQDelete()]:buffer delete"}) {
    EXPECT_EQ(trace.count(line), 1) << line;
  }
}

TEST_F(Channel, BusySendQueuesAreResetWithTheReceiveQueues) {
  Subclass sub(&sink, kRc8ReportId, true);
  ASSERT_NE(sub.sendQueue(3), nullptr);
  EXPECT_EQ(sub.sendQueue(32), nullptr);
  ASSERT_EQ(sub.sendQueue(3)->Send("abc", 3, 0), 3);
  EXPECT_TRUE(sub.MQReset(true));
  EXPECT_EQ(trace.count("send MQ reset, proto:3, recv pending:1, send remaining:9"), 1);
  EXPECT_EQ(trace.count("MQ reset, proto:"), 1);  // idle queues are left alone
  EXPECT_EQ(sub.sendQueue(3)->Pending(), 0);
  ASSERT_EQ(sub.sendQueue(4)->Send("abc", 3, 0), 3);
  EXPECT_TRUE(sub.MQReset(false));  // all of them, untraced
  EXPECT_EQ(sub.sendQueue(4)->Pending(), 0);
  EXPECT_EQ(trace.count("MQ reset, proto:"), 1);
  Subclass without(&sink, kRc8ReportId, false);
  EXPECT_EQ(without.sendQueue(3), nullptr);
}

TEST_F(Channel, WithoutQueuesADirectReceiveAlsoHandsTheMessageToMSG_Recv) {
  auto made = std::make_unique<Subclass>(&sink, kRc8ReportId, false);
  Subclass& sub = *made;
  open(std::move(made));
  ASSERT_TRUE(device.send(oneReport(4, {6, 7, 8})));
  std::uint8_t buffer[16];
  EXPECT_EQ(channel->Recv(4, buffer, sizeof buffer, 2000, false), 3);
  ASSERT_EQ(sub.received.size(), 1u);
  EXPECT_EQ(sub.received[0].first, 4);
  EXPECT_EQ(sub.received[0].second, (Bytes{6, 7, 8}));
  EXPECT_EQ(trace.count("MSG_Recv[4]=1"), 1);
}

}  // namespace
