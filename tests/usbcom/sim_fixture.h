// A test with the device simulator running and its second interface ("rc8") plugged beside the
// link interface, the library's trace collected, and the library's waits on a clock that stands
// still: a reply is waited for until it comes, however slowly a loaded machine delivers it, and a
// wait runs out only when the test says that nothing will end it (runOut).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <json/value.h>

#include "support/device_sim.h"
#include "support/fake_clock.h"
#include "support/scoped_home.h"
#include "usbcom/exchange_lock.h"
#include "usbcom/rc8if_linux.h"
#include "usbcom/trace_capture.h"

namespace usbcom_testing {

// Turns a hang into a failure; never a speed bound.
inline constexpr auto kHangBound = std::chrono::seconds(30);

// The process clock of these tests. Sleeps move it on by their own length; otherwise it stands
// still. A wait that need not wait (ready, or its time already up) is no wait: it is neither counted
// nor blocks. A wait that nothing ends within kHangBound of real time fails the test and runs out.
class StillClock : public testing_support::ScopedFakeClock {
 public:
  StillClock() { setAutoAdvance(true); }
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::int64_t deadlineMs,
                 const std::function<bool()>& ready) override;
};

class Rc8Sim : public ::testing::Test {
 protected:
  // Plugs the interfaces; `reportLength` of the rc8 interface (1024 or 64), its `usage` (the
  // device ships with 0, the library's own tests open it by 1).
  void plug(int reportLength = 1024, int usage = 1);
  // Opens an Rc8IfLinux on the rc8 interface, with the library's own time-outs.
  std::unique_ptr<NS_USBCOM::Rc8IfLinux> openDevice();

  // Sends a command built from `fields` plus "cmd"; asserts it succeeded; returns the reply.
  Json::Value command(const char* name, Json::Value fields = Json::Value(Json::objectValue));
  // The simulator's request log (emptied).
  Json::Value takeLog();
  // Requests in the log with this msg.
  static int countMsg(const Json::Value& log, int msg);
  // Requests with this msg the device has received since its log was last emptied (left as it is).
  int received(int msg);

  // Runs `call` on a thread of its own and gives its result. For a call that waits for what will
  // not come (a reply the device does not send, a lock another thread keeps): `waits` times, once
  // `quiet()` holds (nothing more is on its way for the wait the call is in or is about to begin)
  // and the call is waiting, the clock jumps to the end of that wait, which runs out. Between the
  // jumps the clock stands still, so the call's other waits end only by what they wait for.
  template <class Call>
  auto runOut(Call call, const std::function<bool()>& quiet, int waits = 1) -> decltype(call()) {
    std::size_t begun = clock.timedWaits().size();
    auto result = std::async(std::launch::async, std::move(call));
    for (int i = 0; i < waits; ++i) {
      if (!waitingAfter(begun, quiet, result)) {
        ADD_FAILURE() << "the call did not wait for what was not coming (wait " << i + 1 << " of " << waits << ")";
        break;
      }
      const std::vector<std::int64_t> all = clock.timedWaits();
      begun = all.size();
      clock.advance(all.back());
    }
    return result.get();
  }
  template <class Call>
  auto runOut(Call call) -> decltype(call()) {
    return runOut(std::move(call), [] { return true; });
  }

  StillClock clock;
  testing_support::ScopedHome home;
  testing_support::DeviceSim sim{home.path("sim")};
  TraceCapture trace{7};

 private:
  // Polls until `quiet()` holds and the clock holds a waiter in a wait begun after the first
  // `begun`; false when the call ended first or after kHangBound.
  template <class Result>
  bool waitingAfter(std::size_t begun, const std::function<bool()>& quiet, const std::future<Result>& call) {
    const auto end = std::chrono::steady_clock::now() + kHangBound;
    bool calm = false;
    while (std::chrono::steady_clock::now() < end) {
      if (call.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) return false;
      calm = calm || quiet();
      if (calm && clock.waitForBlocked(1, 0) && clock.timedWaits().size() > begun) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
};

using testing_support::hexOfBytes;

// Another user of the exchange lock `name` in this process, which takes it on a thread of its own
// and holds it until it goes.
class HeldElsewhere {
 public:
  explicit HeldElsewhere(const std::string& name);
  ~HeldElsewhere();
  HeldElsewhere(const HeldElsewhere&) = delete;
  HeldElsewhere& operator=(const HeldElsewhere&) = delete;

  // True once the thread holds the lock (false when it could not take it within kHangBound).
  bool held() const { return held_; }

 private:
  NS_USBCOM::ExchangeLock lock_;
  std::promise<void> letGo_;
  std::future<void> holder_;
  bool held_ = false;
};

}  // namespace usbcom_testing
