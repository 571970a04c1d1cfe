/*
 * Test helpers for the usbcom library: waits on a clock that stands still, commands to the device
 * simulator, and a lock kept busy from a second thread. The fixture's requests to the simulator go
 * through command(), which records a refused request as a test failure and still returns the
 * reply. Both the clock and the lock holder are bounded by kHangBound of real time, so a wait that
 * nothing ends shows up as a failed test.
 */
#include "usbcom/sim_fixture.h"

#include "platform/device_ids.h"

namespace usbcom_testing {

bool StillClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::int64_t deadlineMs,
                           const std::function<bool()>& ready) {
  if (ready()) return true;
  const std::int64_t begun = nowMs();
  if (deadlineMs <= begun) return false;
  const auto hangAt = std::chrono::steady_clock::now() + kHangBound;
  bool hung = false;
  // True on a hang too, so that the base wait comes back; `hung` tells the two apart. ready() is
  // asked first, so a condition met late still counts as met.
  auto readyOrHung = [&] {
    if (ready()) return true;
    hung = std::chrono::steady_clock::now() > hangAt;
    return hung;
  };
  if (FakeClock::waitUntil(lock, cv, deadlineMs, readyOrHung) && !hung) return true;
  if (hung) {
    ADD_FAILURE() << "a wait of " << (deadlineMs == foundation::kNoDeadline ? -1 : deadlineMs - begun)
                  << " ms that nothing ended";
    // Bring the clock to the deadline, so the caller sees its time used up. A wait without a
    // deadline has no point to jump to.
    if (deadlineMs != foundation::kNoDeadline && deadlineMs > nowMs()) advance(deadlineMs - nowMs());
  }
  return ready();
}

void Rc8Sim::plug(int reportLength, int usage) {
  Json::Value link(Json::objectValue);
  link["name"] = "link";
  Json::Value rc8(Json::objectValue);
  rc8["name"] = "rc8";
  rc8["usage_page"] = 0xFF02;
  rc8["usage"] = usage;
  rc8["input_length"] = reportLength;
  rc8["output_length"] = reportLength;
  rc8["interface"] = 1;
  Json::Value fields(Json::objectValue);
  fields["interfaces"].append(link);
  fields["interfaces"].append(rc8);
  command("plug", fields);
}

std::unique_ptr<NS_USBCOM::Rc8IfLinux> Rc8Sim::openDevice() {
  auto device = std::make_unique<NS_USBCOM::Rc8IfLinux>(nullptr, NS_USBCOM::kRc8ReportId, true, nullptr);
  EXPECT_TRUE(device->Open(device_ids::kVendorId, 0, "", 0xFF02, 1, false, 0));
  return device;
}

Json::Value Rc8Sim::command(const char* name, Json::Value fields) {
  fields["cmd"] = name;
  Json::Value reply = sim.command(fields);
  EXPECT_TRUE(reply["ok"].asBool()) << name << ": " << reply.toStyledString();
  return reply;
}

Json::Value Rc8Sim::takeLog() {
  Json::Value fields(Json::objectValue);
  fields["clear"] = true;
  return command("rc8_log", fields)["log"];
}

int Rc8Sim::countMsg(const Json::Value& log, int msg) {
  int n = 0;
  // Without the isMember test an entry with no "msg" would read as 0 and be counted for message 0.
  for (const Json::Value& entry : log) n += entry.isMember("msg") && entry["msg"].asInt() == msg ? 1 : 0;
  return n;
}

int Rc8Sim::received(int msg) { return countMsg(command("rc8_log")["log"], msg); }

HeldElsewhere::HeldElsewhere(const std::string& name) {
  if (!lock_.Open(name)) return;
  std::promise<bool> taken;
  std::future<bool> took = taken.get_future();
  std::shared_future<void> letGo = letGo_.get_future().share();
  holder_ = std::async(std::launch::async, [this, &taken, letGo] {
    const bool ok = lock_.Lock(0);
    taken.set_value(ok);
    letGo.wait_for(kHangBound);
    if (ok) lock_.Unlock();
  });
  held_ = took.wait_for(kHangBound) == std::future_status::ready && took.get();
}

HeldElsewhere::~HeldElsewhere() {
  letGo_.set_value();
  // No thread was started if the lock could not be opened. Otherwise wait until it has unlocked,
  // since it uses lock_ through `this`.
  if (holder_.valid()) holder_.wait();
}

}  // namespace usbcom_testing
