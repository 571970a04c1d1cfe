// The device link library started against the device simulator: bring-up, take-down and replug,
// requests and answers, events and listeners, endpoints, and the full stop. Waits are bounded
// generously; the library's own waits are shortened through its timing values.
#include <dirent.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/writer.h>

#include "gadget/gbase.h"
#include "gadget/gevent.h"
#include "gadget/gmisc.h"
#include "gadget/huser.h"
#include "gadget/hwork.h"
#include "gadget/usbhdr.h"
#include "fake_interface.h"
#include "gadget/husb.h"
#include "held_callback.h"
#include "link_fixture.h"
#include "platform/device_ids.h"
#include "log_capture.h"
#include "support/device_sim.h"
#include "support/scoped_home.h"

namespace {

using gadget_testing::eventually;
using gadget_testing::kBound;
using gadget_testing::LogCapture;
using gadget_testing::threadNames;
using testing_support::DeviceSim;
using namespace std::chrono_literals;

Json::Value request(const char* cmd, std::initializer_list<std::pair<const char*, Json::Value>> fields = {}) {
  Json::Value out;
  out["cmd"] = cmd;
  for (const auto& [key, value] : fields) out[key] = value;
  return out;
}

int currentTid() { return static_cast<int>(::syscall(SYS_gettid)); }

// The names of the threads the library started, sorted. Each thread it starts (and the HID
// layer's watch) names itself at once; the threads that keep the program's own name are the
// test's, and a race detector's, whose background thread takes its name from the thread that
// started it, so these are left out.
std::vector<std::string> libraryThreadNames() {
  std::ifstream comm("/proc/self/comm");
  std::string program;
  std::getline(comm, program);
  std::vector<std::string> names;
  for (std::string& name : threadNames()) {
    if (name != program) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Seen {
  uint32_t id;
  uint32_t device;
  int tid;
  bool operator==(const Seen& other) const { return id == other.id && device == other.device; }
};

// A listener that records what it is given, for a test to wait on.
class Recorder {
 public:
  static void callback(void* context, const gbase_evt* event) {
    auto* self = static_cast<Recorder*>(context);
    std::function<void(const gbase_evt&)> hook;
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->seen_.push_back({event->id, event->device, currentTid()});
      hook = self->hook_;
    }
    self->changed_.notify_all();
    if (hook) hook(*event);
  }

  void setHook(std::function<void(const gbase_evt&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
  }

  // Waits until `id` has been seen `count` times in all.
  bool waitFor(uint32_t id, int count = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kBound, [&] { return countLocked(id) >= count; });
  }
  int count(uint32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return countLocked(id);
  }
  std::vector<uint32_t> ids() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint32_t> out;
    for (const Seen& seen : seen_) out.push_back(seen.id);
    return out;
  }
  // The connect and network events only.
  std::vector<uint32_t> states() {
    std::vector<uint32_t> out;
    for (uint32_t id : ids()) {
      if (id == GG_EVENTID_SYS_CONNECT || id == GG_EVENTID_SYS_DISCONNECT || id == GG_EVENTID_NET_CONNECTED ||
          id == GG_EVENTID_NET_DISCONNECT) {
        out.push_back(id);
      }
    }
    return out;
  }
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.clear();
  }

 private:
  int countLocked(uint32_t id) const {
    int found = 0;
    for (const Seen& seen : seen_) found += seen.id == id ? 1 : 0;
    return found;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Seen> seen_;
  std::function<void(const gbase_evt&)> hook_;
};

// A second listener function, so two listeners can be told apart by callback.
void otherCallback(void* context, const gbase_evt* event) { Recorder::callback(context, event); }

std::string cached(int (*getter)(int, char*), int size) {
  std::vector<char> out(static_cast<std::size_t>(size), 'x');
  if (getter(0, out.data()) != 0) return "<not up>";
  EXPECT_EQ(out.back() == '\0' || std::strlen(out.data()) < out.size(), true);
  return std::string(out.data(), strnlen(out.data(), out.size()));
}

// Messages the simulator received, by type, in order.
std::vector<int> receivedTypes(DeviceSim& sim) {
  std::vector<int> types;
  for (const Json::Value& entry : sim.trace()) {
    if (entry["dir"].asString() == "in" && entry["kind"].asString() == "message") types.push_back(entry["type"].asInt());
  }
  return types;
}

int countEntries(const std::string& folder) {
  int count = 0;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) count += entry->d_name[0] == '.' ? 0 : 1;
    ::closedir(dir);
  }
  return count;
}

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    gbase_timing timing = gadget_testing::fastTiming();
    timing.sysinfo_wait_ms = 500;
    timing.sysclr_wait_ms = 2000;
    gbase_timing_set(&timing);
  }
  void TearDown() override {
    gbase_shutdown();
    gbase_timing_set(nullptr);
  }

  void start() {
    ASSERT_EQ(gbase_init(), 0);
    ASSERT_EQ(gbase_evt_register(Recorder::callback, &events), 0);
  }
  // Plugs the device and waits for it to be up as device 0.
  void plugAndWait(int connects = 1) {
    ASSERT_TRUE(sim.plug());
    ASSERT_TRUE(events.waitFor(GG_EVENTID_SYS_CONNECT, connects));
    ASSERT_NE(hwork_dev_get(0), nullptr);
  }
  Json::Value send(const Json::Value& command) {
    Json::Value reply = sim.command(command);
    EXPECT_TRUE(reply["ok"].asBool()) << reply;
    return reply;
  }
  // Sends ROM_START as a marker and waits for it: everything the device sent before has been handled.
  void sync() {
    const int before = events.count(GG_EVENTID_ROM_START);
    send(request("event", {{"id", GG_EVENTID_ROM_START}}));
    ASSERT_TRUE(events.waitFor(GG_EVENTID_ROM_START, before + 1));
  }

  LogCapture log;
  testing_support::ScopedHome home;
  DeviceSim sim{home.path("sim")};
  Recorder events;
};

TEST_F(Engine, PlugBringsUpDeviceZeroWithItsSystemInformation) {
  send(request("sysinfo", {{"hwver", "3.1.0.2.0.0.7"}, {"mac", "02A1B2C3D4E5"}, {"devip", "10.1.2.3"},
                           {"hstip", "10.1.2.40"}, {"swver", "2.4.17"}, {"link", 1}}));
  start();
  EXPECT_EQ(gbase_init(), 0) << "a second start changes nothing";
  plugAndWait();
  ASSERT_TRUE(events.waitFor(GG_EVENTID_NET_CONNECTED));
  EXPECT_EQ(events.states(), (std::vector<uint32_t>{GG_EVENTID_SYS_CONNECT, GG_EVENTID_NET_CONNECTED}));
  for (const Seen& seen : events.seen()) EXPECT_EQ(seen.device, 0u);

  EXPECT_EQ(cached(gmisc_mac, 16), "02A1B2C3D4E5");
  EXPECT_EQ(cached(gmisc_devip, 16), "10.1.2.3");
  EXPECT_EQ(cached(gmisc_hstip, 16), "10.1.2.40");
  EXPECT_EQ(cached(gmisc_swver, 16), "2.4.17");
  EXPECT_EQ(cached(gmisc_hwver, 32), "3.1.0.2.0.0.7");
  EXPECT_EQ(cached(gmisc_sn, 32), "ZB2026A0000001") << "the serial comes from the HID interface";
  EXPECT_EQ(gmisc_mac(16, nullptr), GBASE_EFAULT);
  EXPECT_EQ(gmisc_mac(1, nullptr), GBASE_EFAULT);

  // SYSINFO, then SYSCLR, each answered. A SYSINFO answered later than its wait (a loaded
  // machine) is tried again, so repeats are allowed, one for each time-out.
  const Json::Value trace = sim.trace();
  std::vector<int> in, answered;
  for (const Json::Value& entry : trace) {
    if (entry["kind"].asString() != "frame") continue;
    if (entry["dir"].asString() == "in") in.push_back(entry["type"].asInt());
    if (entry["dir"].asString() == "out" && (entry["flags"].asInt() & USBHDR_FLAG_RESULT)) {
      answered.push_back(entry["type"].asInt());
    }
  }
  EXPECT_EQ(answered, in);
  const int sysinfoSent = static_cast<int>(std::count(in.begin(), in.end(), USBHDR_SYSINFO));
  EXPECT_EQ(sysinfoSent, 1 + log.count("req(SYSINFO) sid=")) << "a repeat only after a time-out";
  in.erase(std::unique(in.begin(), in.end()), in.end());
  EXPECT_EQ(in, (std::vector<int>{USBHDR_SYSINFO, USBHDR_SYSCLR}));
  EXPECT_EQ(log.count("dev=0,device real new done"), 1);
}

TEST_F(Engine, UnplugTakesDownAndAQuickReplugIsDeviceZeroOnTheSameThreads) {
  start();
  plugAndWait();
  hwork_dev* device = hwork_dev_get(0);
  const int sendTid = tsklet_tid(device->send_thread);
  const int eventTid = tsklet_tid(device->event_thread);
  EXPECT_NE(sendTid, 0);
  EXPECT_NE(eventTid, 0);
  // The log names each new thread by its id, read right after the create.
  char created[64];
  std::snprintf(created, sizeof created, "dev=0,create device send thread(0x%x)", static_cast<unsigned>(sendTid));
  EXPECT_EQ(log.count(created), 1);
  std::snprintf(created, sizeof created, "dev=0,create device event thread(0x%x)", static_cast<unsigned>(eventTid));
  EXPECT_EQ(log.count(created), 1);

  ASSERT_TRUE(sim.unplug());
  ASSERT_TRUE(events.waitFor(GG_EVENTID_SYS_DISCONNECT));
  EXPECT_EQ(events.states(), (std::vector<uint32_t>{GG_EVENTID_SYS_CONNECT, GG_EVENTID_NET_CONNECTED,
                                                    GG_EVENTID_NET_DISCONNECT, GG_EVENTID_SYS_DISCONNECT}));
  // A scan racing the unplug may catch the vanishing interface and try to bring it up; that
  // bring-up fails and leaves the number free.
  EXPECT_TRUE(eventually([] { return hwork_dev_get(0) == nullptr && gmisc_mac(0, nullptr) == GBASE_EFAULT; }));

  // Back well within a second: the dead channel is taken down before the next scan.
  plugAndWait(2);
  ASSERT_TRUE(sim.glitch(150));
  ASSERT_TRUE(events.waitFor(GG_EVENTID_SYS_CONNECT, 3));
  ASSERT_TRUE(events.waitFor(GG_EVENTID_NET_CONNECTED, 3));
  EXPECT_EQ(events.states(), (std::vector<uint32_t>{GG_EVENTID_SYS_CONNECT, GG_EVENTID_NET_CONNECTED,
                                                    GG_EVENTID_NET_DISCONNECT, GG_EVENTID_SYS_DISCONNECT,
                                                    GG_EVENTID_SYS_CONNECT, GG_EVENTID_NET_CONNECTED,
                                                    GG_EVENTID_NET_DISCONNECT, GG_EVENTID_SYS_DISCONNECT,
                                                    GG_EVENTID_SYS_CONNECT, GG_EVENTID_NET_CONNECTED}));
  for (const Seen& seen : events.seen()) EXPECT_EQ(seen.device, 0u) << "event " << seen.id;
  EXPECT_EQ(events.count(GG_EVENTID_SYS_DISCONNECT), 2);
  EXPECT_EQ(tsklet_tid(device->send_thread), sendTid);
  EXPECT_EQ(tsklet_tid(device->event_thread), eventTid);
  // A scan that races the unplug may open the vanishing interface once more (its bring-up then
  // fails), so reuses are counted at least.
  EXPECT_EQ(log.count("dev=0,create device send thread"), 1);
  EXPECT_EQ(log.count("dev=0,create device event thread"), 1);
  EXPECT_GE(log.count("dev=0,reuse device send thread"), 2);
  EXPECT_GE(log.count("dev=0,reuse device event thread"), 2);
}

// Requests come from the engine's request pool: a freed request's record is the next one's. (A
// record from the process allocator would not come back at once under the address sanitizer.)
TEST_F(Engine, AFreedRequestsRecordServesTheNextRequest) {
  start();
  plugAndWait();
  hwork_dev* device = hwork_dev_get(0);
  hwork_req* first = hwork_req_new_direct(device, 10, USBHDR_SIZE);
  ASSERT_NE(first, nullptr);
  hwork_req_free_direct(device, first);
  hwork_req* second = hwork_req_new_direct(device, 10, USBHDR_SIZE);
  EXPECT_EQ(second, first);
  hwork_req_free_direct(device, second);
}

TEST_F(Engine, ARequestWhoseAnswerNeverComesFailsWithItsEvent) {
  start();
  plugAndWait();
  send(request("drop", {{"type", USBHDR_SYSCLR}, {"count", 1}}));
  gbase_timing timing;
  gbase_timing_get(&timing);
  timing.sysclr_wait_ms = 100;
  gbase_timing_set(&timing);
  hwork_dev* device = hwork_dev_get(0);
  // Counted from here: the bring-up's own requests may have timed out on a loaded machine.
  const int timeouts = events.count(GG_EVENTID_USB_RES_TIMEOUT);
  const int sysclrTimeouts = log.count("req(SYSCLR) sid=");
  EXPECT_EQ(gmisc_sysclr(device, 1), GBASE_EFAULT);
  ASSERT_TRUE(events.waitFor(GG_EVENTID_USB_RES_TIMEOUT, timeouts + 1));
  EXPECT_EQ(log.count("req(SYSCLR) sid="), sysclrTimeouts + 1);
  timing.sysclr_wait_ms = 5000;
  gbase_timing_set(&timing);
  EXPECT_EQ(gmisc_sysclr(device, 2), 0) << "the next one is answered";
  EXPECT_EQ(events.count(GG_EVENTID_USB_RES_TIMEOUT), timeouts + 1);
}

TEST_F(Engine, ASysinfoNeverAnsweredStillBringsTheDeviceUp) {
  gbase_timing timing;
  gbase_timing_get(&timing);
  timing.sysinfo_wait_ms = 20;
  timing.sysinfo_retry_ms = 5;
  gbase_timing_set(&timing);
  send(request("drop", {{"type", USBHDR_SYSINFO}}));
  start();
  plugAndWait();
  ASSERT_TRUE(events.waitFor(GG_EVENTID_NET_DISCONNECT));
  EXPECT_EQ(events.states(), (std::vector<uint32_t>{GG_EVENTID_SYS_CONNECT, GG_EVENTID_NET_DISCONNECT}))
      << "no information: the link counts as down";
  EXPECT_EQ(log.count("system getinfo failed"), 1);
  int sysinfo = 0;
  for (int type : receivedTypes(sim)) sysinfo += type == USBHDR_SYSINFO ? 1 : 0;
  EXPECT_EQ(sysinfo, 51);
  EXPECT_EQ(log.count("req(SYSINFO) sid="), 51);
  // The SYSCLR after them may time out as well on a loaded machine.
  EXPECT_EQ(events.count(GG_EVENTID_USB_RES_TIMEOUT), 51 + log.count("req(SYSCLR) sid="));
  EXPECT_EQ(cached(gmisc_mac, 16), "");
}

TEST_F(Engine, ASocketOpenOvertakesQueuedRequests) {
  start();
  plugAndWait();
  hwork_dev* device = hwork_dev_get(0);
  sim.trace(true);
  device->send_running.store(0);  // the send thread leaves the queue alone
  auto submit = [device](int type, int at_head) {
    const bool checked = type == USBHDR_SOCKOPEN;
    const int size = checked ? 288 : 280;
    hwork_req* req = hwork_req_new(device, size, checked ? USBHDR_SIZE_CHECKED : USBHDR_SIZE, nullptr, 0);
    if (!req) return -1;
    std::vector<uint8_t> payload(static_cast<std::size_t>(size), 0);
    hwork_req_fill(req, type, hwork_next_sid(device), checked ? USBHDR_FLAG_CHECKS : 0, 0, payload.data(), size);
    return hwork_req_submit(device, req, at_head);
  };
  std::vector<std::future<int>> queued;
  for (int i = 0; i < 10; ++i) queued.push_back(std::async(std::launch::async, submit, USBHDR_LEDGET, 0));
  ASSERT_TRUE(eventually([&] { return device->queue_count.load() == 10; }));
  auto open = std::async(std::launch::async, submit, USBHDR_SOCKOPEN, 1);
  ASSERT_TRUE(eventually([&] { return device->queue_count.load() == 11; }));
  device->send_running.store(1);
  wait_post(device->send_wait);
  ASSERT_EQ(open.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(open.get(), 0);
  for (auto& result : queued) {
    ASSERT_EQ(result.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(result.get(), 0);
  }
  std::vector<int> expected(11, USBHDR_LEDGET);
  expected[0] = USBHDR_SOCKOPEN;
  EXPECT_TRUE(eventually([&] { return receivedTypes(sim).size() >= expected.size(); }));
  EXPECT_EQ(receivedTypes(sim), expected);
}

TEST_F(Engine, ARequestTheSendThreadNeverTakesIsWithdrawn) {
  start();
  plugAndWait();
  gbase_timing timing;
  gbase_timing_get(&timing);
  timing.submit_slice_ms = 50;
  gbase_timing_set(&timing);
  hwork_dev* device = hwork_dev_get(0);
  device->send_running.store(0);
  sim.trace(true);
  // Counted from here: the bring-up's own requests may have timed out on a loaded machine.
  const int timeouts = events.count(GG_EVENTID_USB_RES_TIMEOUT);
  EXPECT_EQ(gmisc_sysclr(device, 4), GBASE_EFAULT);
  EXPECT_EQ(device->queue_count.load(), 0) << "taken out of the queue";
  ASSERT_TRUE(events.waitFor(GG_EVENTID_USB_SUB_TIMEOUT));
  EXPECT_EQ(events.count(GG_EVENTID_USB_RES_TIMEOUT), timeouts) << "no answer was awaited";
  device->send_running.store(1);
  timing.submit_slice_ms = 3000;
  gbase_timing_set(&timing);
  EXPECT_EQ(gmisc_sysclr(device, 8), 0);
  EXPECT_EQ(receivedTypes(sim), std::vector<int>{USBHDR_SYSCLR}) << "the withdrawn one never left";
}

// Answers are copied up to their own length and the rest of the result zeroed (the report's
// filler behind a short answer is not data); text fields that fill their whole width are cut to
// keep their terminator.
TEST_F(Engine, AnswersAndTextFieldsAreTakenOnlyAsFarAsTheDeviceSentThem) {
  // 70 payload bytes: the status (20), link (24), hardware version (28..59) and 10 bytes of the
  // software version (60..69); the addresses and the MAC lie beyond the answer.
  send(request("sysinfo", {{"hwver", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"}, {"swver", "2.4.17.1234"},
                           {"answer_length", 70}}));
  start();
  plugAndWait();
  EXPECT_EQ(cached(gmisc_swver, 16), "2.4.17.123");
  EXPECT_EQ(cached(gmisc_devip, 16), "");
  EXPECT_EQ(cached(gmisc_mac, 16), "");
  EXPECT_EQ(cached(gmisc_hwver, 32), "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234") << "32 characters keep 31 and the end";

  // The same rule for SYS_READY: a 16-character MAC fills its field.
  send(request("sysinfo", {{"mac", "0123456789ABCDEF"}}));
  send(request("event", {{"id", GG_EVENTID_SYS_READY}}));
  sync();
  EXPECT_EQ(cached(gmisc_mac, 16), "0123456789ABCDE");
}

TEST_F(Engine, EventsShorterThanTheirFieldsAreDropped) {
  send(request("sysinfo", {{"mac", "02A1B2C3D4E5"}}));
  start();
  plugAndWait();
  ASSERT_TRUE(events.waitFor(GG_EVENTID_NET_CONNECTED));
  send(request("sysinfo", {{"mac", "0299AABBCCDD"}}));
  send(request("event", {{"id", GG_EVENTID_NET_DISCONNECT}, {"length", 19}}));
  send(request("event", {{"id", GG_EVENTID_SYS_READY}, {"length", 123}}));
  sync();
  EXPECT_EQ(events.count(GG_EVENTID_NET_DISCONNECT), 0);
  EXPECT_EQ(cached(gmisc_mac, 16), "02A1B2C3D4E5");
  EXPECT_EQ(log.count("event too short"), 2);

  send(request("event", {{"id", GG_EVENTID_NET_DISCONNECT}, {"length", 20}}));
  send(request("event", {{"id", GG_EVENTID_SYS_READY}, {"length", 124}}));
  sync();
  EXPECT_EQ(events.count(GG_EVENTID_NET_DISCONNECT), 1);
  EXPECT_EQ(cached(gmisc_mac, 16), "0299AABBCCDD");
}

TEST_F(Engine, NetworkEventsAreNotRepeatedAndANewListenerIsToldOnItsOwnThread) {
  start();
  plugAndWait();
  ASSERT_TRUE(events.waitFor(GG_EVENTID_NET_CONNECTED));
  send(request("event", {{"id", GG_EVENTID_NET_DISCONNECT}}));
  send(request("event", {{"id", GG_EVENTID_NET_CONNECTED}, {"data1", 7}}));
  send(request("event", {{"id", GG_EVENTID_NET_CONNECTED}, {"data1", 7}}));
  send(request("event", {{"id", GG_EVENTID_NET_DISCONNECT}}));
  sync();
  // The states alone: a bring-up whose SYSINFO answer comes later than its wait (a loaded machine)
  // adds a time-out event and a retry, which is not what this test is about.
  EXPECT_EQ(events.states(), (std::vector<uint32_t>{GG_EVENTID_SYS_CONNECT, GG_EVENTID_NET_CONNECTED,
                                                    GG_EVENTID_NET_DISCONNECT, GG_EVENTID_NET_CONNECTED,
                                                    GG_EVENTID_NET_DISCONNECT}));

  Recorder late;
  int registeringTid = 0;
  std::thread([&] {
    registeringTid = currentTid();
    EXPECT_EQ(gbase_evt_register(otherCallback, &late), 0);
  }).join();
  // The listener is live from the moment it is added, so an event the engine sends meanwhile may
  // reach it on the engine's thread; the replay is what ran on the registering thread.
  std::vector<Seen> replay;
  for (const Seen& seen : late.seen()) {
    if (seen.tid == registeringTid) replay.push_back(seen);
  }
  ASSERT_EQ(replay.size(), 2u) << "given before the register call returned";
  EXPECT_EQ(replay[0].id, GG_EVENTID_SYS_CONNECT);
  EXPECT_EQ(replay[1].id, GG_EVENTID_NET_DISCONNECT);

  // The replay is not the listener's state: the next real change reaches it too.
  send(request("event", {{"id", GG_EVENTID_NET_CONNECTED}}));
  ASSERT_TRUE(late.waitFor(GG_EVENTID_NET_CONNECTED));
  ASSERT_TRUE(events.waitFor(GG_EVENTID_NET_CONNECTED, 3));
  EXPECT_NE(late.seen().back().tid, registeringTid);
  gbase_evt_canceler(otherCallback);
}

// A listener that holds inside its call of ROM_CHECK until the test lets it go, then touches its
// context once more, as a real listener storing what it was told would.
struct HeldListener {
  gadget_testing::HoldSteps* steps;
  bool cancelItself = false;
  int calls = 0;

  static void callback(void* context, const gbase_evt* event) {
    if (event->id != GG_EVENTID_ROM_CHECK) return;
    auto* self = static_cast<HeldListener*>(context);
    gadget_testing::HoldSteps* steps = self->steps;
    if (self->cancelItself) {
      gbase_evt_canceler(callback);
      steps->note("own cancel returned");
    }
    steps->holdInside();
    ++self->calls;
    steps->note("call returned");
  }
};

// The owner frees a listener's context once its cancel returns: a call running on the event thread
// is waited for, also by a second cancel of the same callback meanwhile; from inside its own call
// the cancel returns at once.
TEST_F(Engine, AListenerCancelReturnsOnlyOnceItsRunningCallHasReturned) {
  start();
  plugAndWait();
  {
    gadget_testing::HoldSteps steps;
    HeldListener own{&steps, true};
    steps.letGo();
    ASSERT_EQ(gbase_evt_register(HeldListener::callback, &own), 0);
    send(request("event", {{"id", GG_EVENTID_ROM_CHECK}}));
    ASSERT_TRUE(eventually([&] { return steps.steps().size() == 2; }));
    EXPECT_EQ(steps.steps(), (std::vector<std::string>{"own cancel returned", "call returned"}));
  }

  gadget_testing::HoldSteps steps;
  auto* context = new HeldListener{&steps};
  ASSERT_EQ(gbase_evt_register(HeldListener::callback, context), 0);
  send(request("event", {{"id", GG_EVENTID_ROM_CHECK}}));
  ASSERT_TRUE(steps.waitInside());
  const int cancels = log.count("event unregister(");
  std::thread first([&] {
    gbase_evt_canceler(HeldListener::callback);
    steps.note("first cancel returned");
  });
  EXPECT_TRUE(eventually([&] { return log.count("event unregister(") > cancels; }));
  gadget_testing::SecondCaller second([&] { return log.count("a call still running after"); },
                                     [&] {
                                       gbase_evt_canceler(HeldListener::callback);
                                       steps.note("second cancel returned");
                                       delete context;
                                     });
  EXPECT_TRUE(second.returnedOrWaits());
  steps.letGo();
  first.join();
  second.join();
  const std::vector<std::string> order = steps.steps();
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order.front(), "call returned");
  sync();  // the event thread came back through the removed listener's record
  EXPECT_EQ(events.count(GG_EVENTID_ROM_CHECK), 2);
}

struct EndOfStream {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> lengths;
  static void callback(void* context, const uint8_t* data, int length) {
    auto* self = static_cast<EndOfStream*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->lengths.push_back(data ? 1000000 + length : length);
    self->changed.notify_all();
  }
};

TEST_F(Engine, AnUnplugWakesBlockedSocketReadersWithTheEnd) {
  start();
  plugAndWait();
  hwork_dev* device = hwork_dev_get(0);
  hwork_table* sockets = &device->tables[HWORK_TABLE_SOCKET];
  ASSERT_EQ(hwork_user_create_socket(sockets, 5001, nullptr, 0, 0, nullptr), 0);
  EndOfStream ended;
  ASSERT_EQ(hwork_user_create_socket(sockets, 5002, &ended, 0, 1, EndOfStream::callback), 0);
  hwork_user* reader = hwork_user_get_socket(sockets, 5001, 0);
  ASSERT_NE(reader, nullptr);
  auto blocked = std::async(std::launch::async, [reader] {
    uint8_t buffer[64];
    return hwork_user_recv(reader, buffer, sizeof buffer, -1);
  });
  EXPECT_EQ(blocked.wait_for(50ms), std::future_status::timeout);

  ASSERT_TRUE(sim.unplug());
  ASSERT_EQ(blocked.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(blocked.get(), GBASE_EIO);
  {
    std::unique_lock<std::mutex> lock(ended.mutex);
    ASSERT_TRUE(ended.changed.wait_for(lock, kBound, [&] { return !ended.lengths.empty(); }));
    EXPECT_EQ(ended.lengths, std::vector<int>{0}) << "one end-of-stream call, without data";
  }
  hwork_user_release(reader);
  hwork_user_destroy_socket(sockets, 5001, 0);
  hwork_user_destroy_socket(sockets, 5002, 1);
}

TEST_F(Engine, AnOpenAnswerBindsTheSocketAndASockEventBreaksIt) {
  start();
  plugAndWait();
  hwork_dev* device = hwork_dev_get(0);
  hwork_table* sockets = &device->tables[HWORK_TABLE_SOCKET];
  EndOfStream ended;
  hwork_user* opened = hwork_user_open_socket(sockets, 6000, &ended, 0, 0, EndOfStream::callback);
  ASSERT_NE(opened, nullptr);
  // The open's request, whose answer comes from the test rather than from the device.
  send(request("drop", {{"type", USBHDR_SOCKOPEN}, {"count", 1}}));
  uint8_t result[264];
  hwork_req* open = hwork_req_new(device, 288, USBHDR_SIZE_CHECKED, result, sizeof result);
  ASSERT_NE(open, nullptr);
  hwork_req_bind(open, opened);
  std::vector<uint8_t> payload(288, 0);
  ASSERT_EQ(hwork_req_fill(open, USBHDR_SOCKOPEN, 9, USBHDR_FLAG_CHECKS, 0, payload.data(), 288), 0);
  ASSERT_EQ(hwork_req_submit(device, open, 1), 0);
  ASSERT_TRUE(eventually([&] {
    for (const Json::Value& entry : sim.trace()) {
      if (entry["kind"].asString() == "dropped" && entry["type"].asInt() == USBHDR_SOCKOPEN) return true;
    }
    return false;
  })) << "the device's own answer is out of the way";
  // SOCKOPEN answer: handle 0x1234 at 0, port 6000 (0x1770) at 8, kind 0 at 12, little-endian.
  send(request("inject", {{"type", USBHDR_SOCKOPEN}, {"sid", 9}, {"flags", USBHDR_FLAG_RESULT},
                          {"payload", "34120000000000007017000000000000"}}));
  ASSERT_EQ(hwork_req_wait(device, open, 5000), 0);
  EXPECT_EQ(hwork_user_key(opened), 0x1234u) << "bound before the opener woke";
  EXPECT_EQ(log.count("port=6000,type=0,handle="), 1);

  send(request("event", {{"id", GG_EVENTID_SOCK}, {"handle", 0x1234}, {"data1", 5}, {"data2", 0}}));
  {
    std::unique_lock<std::mutex> lock(ended.mutex);
    ASSERT_TRUE(ended.changed.wait_for(lock, kBound, [&] { return !ended.lengths.empty(); }));
    EXPECT_EQ(ended.lengths, std::vector<int>{0});
  }
  sync();
  EXPECT_EQ(events.count(GG_EVENTID_SOCK), 0) << "socket states are not given to listeners";
  EXPECT_EQ(log.count("report socket breaked(fd=0x1234,err=5)"), 1);
  hwork_user_destroy_this(sockets, opened);
  hwork_user_release(opened);
}

TEST_F(Engine, AMessageCutByAnUnplugIsNotJoinedToTheNextWithItsSid) {
  start();
  plugAndWait();
  hwork_dev* device = hwork_dev_get(0);
  hwork_table* commands = &device->tables[HWORK_TABLE_COMMAND];
  ASSERT_EQ(hwork_user_create(commands, 0x4242, nullptr, nullptr), 0);
  // 2500 bytes take three frames of up to 1008; only the first leaves before the unplug.
  send(request("message", {{"type", 34}, {"sid", 777}, {"handle", 0x4242}, {"size", 2500}, {"seed", 1}, {"frames", 1}}));
  sync();
  ASSERT_TRUE(sim.unplug());
  ASSERT_TRUE(events.waitFor(GG_EVENTID_SYS_DISCONNECT));
  plugAndWait(2);

  send(request("message", {{"type", 34}, {"sid", 777}, {"handle", 0x4242}, {"size", 2500}, {"seed", 9}}));
  hwork_user* user = hwork_user_get(commands, 0x4242);
  ASSERT_NE(user, nullptr);
  std::vector<uint8_t> received(2600, 0);
  std::size_t got = 0;
  const auto end = std::chrono::steady_clock::now() + kBound;
  while (got < 2500 && std::chrono::steady_clock::now() < end) {
    const int n = hwork_user_recv(user, received.data() + got, 2500 - got, 100);
    ASSERT_GE(n, 0);
    got += static_cast<std::size_t>(n);
  }
  ASSERT_EQ(got, 2500u);
  for (std::size_t i = 0; i < 2500; ++i) {
    ASSERT_EQ(received[i], static_cast<uint8_t>((9 + 7 * i) & 0xFF)) << "byte " << i;
  }
  sync();
  EXPECT_EQ(hwork_user_recv(user, received.data(), received.size(), 0), 0) << "nothing else arrived";
  hwork_user_release(user);
  hwork_user_destroy(commands, 0x4242);
}

// Refuses every event thread, as a system out of threads would: a bring-up that must start one
// fails.
int refuseEventThreads(const char* name) { return std::strncmp(name, "gevent", 6) == 0 ? 1 : 0; }

// A slot whose bring-up failed is free at once, though its reader still holds the interface open:
// the next device found takes that slot, and so device number 0 (its reader, which held the
// failed device, is stopped first), and nothing is taken down for the device that never came up.
TEST_F(Engine, ASlotWhoseBringUpFailedIsFreeAtOnce) {
  start();
  tsklet_set_start_check(refuseEventThreads);
  ASSERT_TRUE(sim.plug());
  ASSERT_TRUE(eventually([&] { return log.count("dev=0,dev new2 failed") > 0; }));
  tsklet_set_start_check(nullptr);
  EXPECT_EQ(log.count("HW=0,dev add2prelist"), 1);

  // A second device, played by the test, found by the scan its arrival asks for.
  gadget_testing::FakeInterface second(sim.folder(), "second",
                                       gadget_testing::descriptorText(device_ids::kVendorId, device_ids::kMainProductId,
                                                                      ZRB_USB_LINK_USAGE_PAGE, 1024, "SN0002"));
  ASSERT_TRUE(eventually([&] { return log.count("dev add2prelist") >= 2; }));
  EXPECT_EQ(log.count("HW=0,dev add2prelist"), 2) << "the second device took the failed device's slot";
  // Its bring-up begins once the detect thread has looked for dead slots again.
  ASSERT_TRUE(eventually([&] { return log.count("HW=0,dev add2runlist") >= 2; }));
  EXPECT_EQ(log.count("disconnect success"), 0) << "no device that never came up is taken down";
  EXPECT_EQ(events.count(GG_EVENTID_SYS_DISCONNECT), 0);
}

// The stop may come at any point of a bring-up (before the device is found, as its record and
// tables are made, while SYSINFO waits, as its threads start, once it is up): the bring-up gives
// up, and the stop ends every thread it started. The stops are spread over twice the time a
// bring-up takes on this build (the middle of a few measured first), so that on a slow build (a
// race detector's, a loaded machine) they reach the late steps too.
TEST_F(Engine, AStopAtAnyPointOfABringUpEndsEveryThread) {
  using Clock = std::chrono::steady_clock;
  const std::vector<std::string> before = libraryThreadNames();
  ASSERT_TRUE(sim.plug());
  std::vector<Clock::duration> bringUps;
  for (int measured = 0; measured < 5; ++measured) {
    events.clear();
    const Clock::time_point started = Clock::now();
    start();
    ASSERT_TRUE(events.waitFor(GG_EVENTID_SYS_CONNECT));
    bringUps.push_back(Clock::now() - started);
    gbase_shutdown();
    ASSERT_TRUE(eventually([&] { return libraryThreadNames() == before; }))
        << "stopped once up: " << ::testing::PrintToString(libraryThreadNames());
  }
  // The middle one: a bring-up slowed by a passing burst of load does not thin out the early stops.
  std::sort(bringUps.begin(), bringUps.end());
  const auto bringUp = std::chrono::duration_cast<std::chrono::microseconds>(bringUps[bringUps.size() / 2]);
  const int upBefore = log.count("device real new done");

  constexpr int kStops = 40;
  for (int stop = 0; stop <= kStops; ++stop) {
    const auto delay = 2 * bringUp * stop / kStops;
    ASSERT_EQ(gbase_init(), 0);
    std::this_thread::sleep_for(delay);
    gbase_shutdown();
    EXPECT_TRUE(eventually([&] { return libraryThreadNames() == before; }))
        << "stopped " << delay.count() << " us after the start: " << ::testing::PrintToString(libraryThreadNames());
  }
  EXPECT_GT(log.count("device real new done"), upBefore)
      << "some stops came once the device was up (a bring-up took " << bringUp.count() << " us)";
}

TEST_F(Engine, TwentyPlugCyclesLeaveNoThreadOrDescriptorBehindAndTheStopEndsEveryThread) {
  const std::vector<std::string> before = libraryThreadNames();
  start();
  plugAndWait();
  ASSERT_TRUE(sim.unplug());
  ASSERT_TRUE(events.waitFor(GG_EVENTID_SYS_DISCONNECT));
  // Measured once the last device's reader has gone.
  // Both counts steady over 100 ms, so a thread still ending is not counted in.
  int fds = -1;
  std::size_t threads = 0;
  ASSERT_TRUE(eventually([&] {
    const int now = countEntries("/proc/self/fd");
    const std::size_t nowThreads = libraryThreadNames().size();
    std::this_thread::sleep_for(100ms);
    const bool steady = now == countEntries("/proc/self/fd") && now == fds &&
                        nowThreads == libraryThreadNames().size() && nowThreads == threads;
    fds = now;
    threads = nowThreads;
    return steady;
  }));

  for (int cycle = 2; cycle <= 21; ++cycle) {
    plugAndWait(cycle);
    ASSERT_TRUE(sim.unplug());
    ASSERT_TRUE(events.waitFor(GG_EVENTID_SYS_DISCONNECT, cycle));
  }
  // A slot reader ends with its channel; give the last one time to be joined.
  EXPECT_TRUE(eventually([&] {
    return libraryThreadNames().size() == threads && countEntries("/proc/self/fd") == fds;
  })) << libraryThreadNames().size() << " threads (" << threads << "), " << countEntries("/proc/self/fd")
      << " fds (" << fds << ")";

  plugAndWait(22);
  gbase_shutdown();
  EXPECT_TRUE(eventually([&] { return libraryThreadNames() == before; }))
      << ::testing::PrintToString(libraryThreadNames()) << " were " << ::testing::PrintToString(before);
  EXPECT_EQ(gbase_evt_register(otherCallback, &events), GBASE_EFAULT) << "listeners need a started library";
  EXPECT_EQ(gbase_init(), 0) << "the library starts again after a full stop";
}

}  // namespace
