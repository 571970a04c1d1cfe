// Replaces the loader's steps with recorders: each call becomes one line of a shared journal, in
// call order, from any thread; loader events are journalled too, so their order relative to the
// steps shows.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/app_folders.h"
#include "loader/loader_events.h"
#include "loader/loader_steps.h"
#include "own_app_names.h"

namespace loader_testing {

class StepJournal {
 public:
  // The value devicePort answers; extractArchive's result.
  int mainPort = 64301;
  bool extractResult = false;
  DeviceUsbInfo device;

  StepJournal() {
    loader_test::useOwnSharingAppNames();
    LoaderSteps& steps = loaderSteps();
    steps.unpackPackage = [this](const std::string& package, const std::string& folder) {
      add("unpackPackage(" + package + "," + folder + ")");
      return true;
    };
    steps.extractArchive = [this](const std::string& archive, const std::string& folder) {
      // The application folder depends on the root of the moment: journal it by its meaning.
      add("extractArchive(" + archive + "," + (folder == getAppDir() ? std::string("APP") : folder) + ")");
      return extractResult;
    };
    steps.installLoader = [this](bool alsoStart) {
      add(std::string("installLoader(") + (alsoStart ? "1" : "0") + ")");
    };
    steps.runDaemon = [this](bool waitMode) { add(std::string("runDaemon(") + (waitMode ? "1" : "0") + ")"); };
    steps.startAliveEcho = [this] { add("startAliveEcho"); };
    steps.stopAliveEcho = [this] { add("stopAliveEcho"); };
    steps.findFirstDeviceUsbInfo = [this] { return device; };
    steps.devicePort = [this](int defaultPort) {
      add("devicePort(" + std::to_string(defaultPort) + ")");
      return mainPort;
    };
    // The device link is never brought up for real in these tests.
    steps.initDeviceLink = [] { return true; };
    steps.uninitDeviceLink = [] {};
    steps.disableDeviceLinkSockets = [] {};
    steps.endDeviceLinkCalls = [] {};
    steps.setDeviceConnectCallback = [](void (*)(bool)) {};
    steps.setDeviceNetCallback = [](void (*)(bool)) {};
    steps.isSupportTLS = [] { return false; };
    setLoaderEventListener([this](LoaderEvent event, WorkState state) {
      add("event(" + std::to_string(static_cast<int>(event)) + "," + std::to_string(static_cast<int>(state)) + ")");
    });
  }
  ~StepJournal() { setLoaderEventListener(nullptr); }
  StepJournal(const StepJournal&) = delete;
  StepJournal& operator=(const StepJournal&) = delete;

  void add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
    changed_.notify_all();
  }

  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.swap(lines_);
    return out;
  }

  // Waits (real time, a generous bound against hangs) until a journal line equals `line`.
  bool waitFor(const std::string& line, int realTimeoutMs = 20000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [&] {
      for (const auto& seen : lines_) {
        if (seen == line) return true;
      }
      return false;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

}  // namespace loader_testing
