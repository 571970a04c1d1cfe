// A fixture for the upgrade role: a scripted attempt, a fake device link whose callbacks the test
// fires, the fake clock for the 15 s, 2 s and 500 ms waits, and a recorder of loader events.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/app_folders.h"
#include "foundation/strings.h"
#include "loader/loader_events.h"
#include "loader/loader_steps.h"
#include "loader/upgrade_app.h"
#include "loader/upgrade_session.h"
#include "own_app_names.h"
#include "support/fake_clock.h"
#include "support/scoped_home.h"
#include "thrift/net_file_client.h"

namespace loader_test {

using Pair = std::pair<int, int>;

inline Pair pairOf(LoaderEvent event, WorkState state) {
  return {static_cast<int>(event), static_cast<int>(state)};
}

inline const Pair kConnectStart = pairOf(LoaderEvent::connect, WorkState::start);
inline const Pair kConnectFailed = pairOf(LoaderEvent::connect, WorkState::failed);
inline const Pair kLoaderExit = pairOf(LoaderEvent::loaderexit, WorkState::none);
inline const Pair kCancelledEvent{10, 0};

// What reached the UI listener, with the session's retry flag as the listener saw it.
class EventRecorder {
 public:
  struct Seen {
    Pair pair;
    bool retrying;
  };

  void install() {
    setLoaderEventListener([this](LoaderEvent e, WorkState s) {
      const int value = static_cast<int>(e);
      const bool failure = s == WorkState::failed || value == 8 || value == 9 || value == 10;
      const bool retrying = failure && isRetryingUpgrade();
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back({{static_cast<int>(e), static_cast<int>(s)}, retrying});
      changed_.notify_all();
    });
  }

  std::vector<Pair> pairs() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Pair> out;
    for (const Seen& s : seen_) out.push_back(s.pair);
    return out;
  }
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  int count(const Pair& pair) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const Seen& s : seen_) n += s.pair == pair ? 1 : 0;
    return n;
  }
  // Waits (real time, a bound against hangs) until `pair` arrived `times` times.
  bool waitFor(const Pair& pair, int times = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      int n = 0;
      for (const Seen& s : seen_) n += s.pair == pair ? 1 : 0;
      return n >= times;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Seen> seen_;
};

// A gate an attempt blocks on until the test opens it (real time bound against hangs).
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  bool waitOpen() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
  }
  // Marks that someone arrived, and lets the test wait for that.
  void arrive() {
    std::lock_guard<std::mutex> lock(mutex_);
    arrived_ = true;
    cv_.notify_all();
  }
  bool waitArrived() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [this] { return arrived_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
  bool arrived_ = false;
};

// A download that blocks until stopped, as a real one waiting for the host's next slice.
class BlockingDownload : public NetFileClientSetup {
 public:
  bool connect() override { return true; }
  int download() override {
    std::unique_lock<std::mutex> lock(mutex_);
    started_ = true;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(20), [this] { return stopped_; });
    return 0;
  }
  bool upload() override { return false; }
  void stop() override {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    cv_.notify_all();
  }
  int reservedQuery() override { return 0; }
  void setReservedCallback(NetFileCallback) override {}
  void setSpeedLimit(int) override {}
  void setByteLimit(int) override {}
  bool writeFailed() override { return false; }

  bool waitStarted() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [this] { return started_; });
  }
  bool stopped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool started_ = false;
  bool stopped_ = false;
};

using Attempt = std::function<bool(ClientSoftwareDownloader&)>;

class UpgradeRoleTest : public ::testing::Test {
 public:
  void SetUp() override {
    useOwnSharingAppNames();
    events.install();
    LoaderSteps& steps = loaderSteps();
    steps.initDeviceLink = [this] {
      std::lock_guard<std::mutex> lock(mutex_);
      ++deviceLinkStarts;
      return true;
    };
    steps.uninitDeviceLink = [this] {
      std::lock_guard<std::mutex> lock(mutex_);
      ++deviceLinkStops;
    };
    steps.disableDeviceLinkSockets = [] {};
    steps.endDeviceLinkCalls = [] {};
    steps.setDeviceConnectCallback = [](void (*)(bool)) {};
    steps.setDeviceNetCallback = [](void (*)(bool)) {};
    steps.isSupportTLS = [] { return false; };
    // No device behind the fake link: its LEDs (and the listener's pauses) stay out of these tests.
    steps.onLoaderEventLed = nullptr;
    steps.attempt = [this](ClientSoftwareDownloader& session) {
      Attempt next;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::size_t index = std::min(attempts_.size() - 1, static_cast<std::size_t>(attemptsRun_));
        ++attemptsRun_;
        phasesSeen_.push_back(session.getPhase());
        next = attempts_[index];
      }
      return next(session);
    };
  }

  void TearDown() override {
    stopUpgradeApp();
    setLoaderEventListener(nullptr);
  }

  // The attempts in order; the last one repeats.
  void script(std::vector<Attempt> attempts) { attempts_ = std::move(attempts); }

  // Starts the role with the device and its host link already up.
  void startWithDeviceUp() {
    ASSERT_TRUE(startUpgradeApp(true));
    onDeviceConnectChanged(true);
    onDeviceNetworkChanged(true);
  }

  int attemptsRun() {
    std::lock_guard<std::mutex> lock(mutex_);
    return attemptsRun_;
  }
  std::vector<UpgradePhase> phasesSeen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return phasesSeen_;
  }
  int stops() {
    std::lock_guard<std::mutex> lock(mutex_);
    return deviceLinkStops;
  }

  testing_support::ScopedHome home;
  testing_support::ScopedFakeClock clock;
  EventRecorder events;
  int deviceLinkStarts = 0;
  int deviceLinkStops = 0;

 private:
  std::mutex mutex_;
  std::vector<Attempt> attempts_{[](ClientSoftwareDownloader& s) {
    s.setError(session_error::kHostTooOld);
    return false;
  }};
  int attemptsRun_ = 0;
  std::vector<UpgradePhase> phasesSeen_;
};

inline Attempt failWith(SessionError error) {
  return [error](ClientSoftwareDownloader& s) {
    s.setError(error);
    return false;
  };
}

inline Attempt succeed() {
  return [](ClientSoftwareDownloader& s) {
    s.setErrorQuiet(session_error::kDone);
    return true;
  };
}

}  // namespace loader_test
