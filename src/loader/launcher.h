// The daemon's launcher: keeps the device drive that is plugged in, runs the four-state machine
// that decides what to start when the device arrives (nothing while the sharing application runs,
// the extraction of an older client, a newer launcher from the drive, or this executable as the
// upgrade process) and stops the upgrade process when the device goes. A thread ("AppWatch")
// watches the sharing application's process. Log tag "LAUNCHER", state changes "LOADER".
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "loader/drive_watch.h"

enum class LoaderState {
  STATE_IDLE = 1,
  STATE_LOADING = 2,
  STATE_RUNNING = 3,
  STATE_EXITING = 4,
};

enum class LoaderEvet {
  EVENT_CONNECTED = 0,
  EVENT_DISCONNECTED = 1,
  EVENT_APP_LAUNCHED = 2,
  EVENT_APP_LAUNCH_FAILED = 3,
  EVENT_LOAD_TIMEOUT = 4,
  EVENT_APP_EXIT = 5,
  EVENT_SKIP_LUNCH_APP = 6,
};

// "STATE_IDLE" ... ("UNKNOWN_STATE" for other values) and "EVENT_CONNECTED" ... ("UNKNOWN_EVENT").
std::string loaderStateName(LoaderState state);
std::string loaderEventName(LoaderEvet event);

// A table-driven state machine. Not locked: its owner serialises every call.
class LoaderStateMachine {
 public:
  using Action = std::function<void()>;
  struct Transition {
    LoaderState next;
    Action action;  // may be empty
  };
  using Table = std::map<LoaderState, std::map<LoaderEvet, Transition>>;

  void setTable(Table table) { table_ = std::move(table); }
  void setState(LoaderState state) { state_ = state; }
  LoaderState state() const { return state_; }
  // Without them values are printed as numbers.
  void setNameFunctions(std::function<std::string(LoaderState)> stateName,
                        std::function<std::string(LoaderEvet)> eventName);

  // Moves to the row's next state, then runs its action; an event the current state does not list
  // is only logged. An action may post further events: they run at once against the new state.
  void handleEvent(LoaderEvet event);

 private:
  std::string nameOf(LoaderState state) const;
  std::string nameOf(LoaderEvet event) const;

  LoaderState state_ = LoaderState::STATE_IDLE;
  Table table_;
  std::function<std::string(LoaderState)> stateName_;
  std::function<std::string(LoaderEvet)> eventName_;
};

// The launcher's thirteen transitions with the two actions it runs.
LoaderStateMachine::Table loaderTransitions(const LoaderStateMachine::Action& launch,
                                            const LoaderStateMachine::Action& stopUpgradeProcess);

// What the launcher relies on from outside; tests replace entries. Set before start; read without
// a lock.
struct LauncherHooks {
  // Starts a program; the process id, 0 when it could not start (default launchProcess).
  std::function<std::uint32_t(const std::string& exe, const std::string& workDir, const std::vector<std::string>& args)>
      startProcess;
  // The running launcher (default getCurrentExePath()).
  std::function<std::string()> ownExePath;
  // The four-number version of an executable, "" when it has none (default getFileVersion).
  std::function<std::string(const std::string& path)> fileVersion;
  // The login session of a process, "" when it cannot be read (default getProcessSession).
  std::function<std::string(std::uint32_t pid)> processSession;
  // The drive watch (defaults: startDriveWatch, stopDriveWatch, scanDeviceDrives).
  std::function<bool(DriveCallback)> startDriveWatch;
  std::function<void()> stopDriveWatch;
  std::function<bool()> scanDeviceDrives;
  // Ends the daemon once a newer launcher holds its lock (default stopDaemon). Runs on the
  // hand-over thread with the launcher's lock held: it may only signal, never stop the launcher.
  std::function<void()> stopDaemon;
};
LauncherHooks& launcherHooks();

class LoaderLogic {
 public:
  // An extraction that shows no running application within this time is dropped at the next
  // arrival.
  static constexpr std::int64_t kLoadTimeoutMs = 10000;
  // How long a newer launcher from the drive has to take the daemon's lock before this daemon
  // takes it back and stays.
  static constexpr std::int64_t kHandOverTimeoutMs = 60000;

  // The one instance, made on first use and never destroyed.
  static LoaderLogic& instance();

  // Builds the machine (state IDLE), starts the drive watch with onDriveChanged and the process
  // watch thread. Nothing more when started already.
  void start();
  // Stops and joins the drive watch, the process watch and a pending hand-over, and forgets the
  // device. Must not be called from the drive watch's callback.
  void stop();

  // The drive watch's callback.
  void onDriveChanged(bool added, const std::string& drive, const std::string& productName);
  // A device drive arrived: false (ignored) while one is listed already.
  bool addDevice(const std::string& drive, const std::string& productName);
  // A drive went away; posts DISCONNECTED only when it was the listed one.
  void removeDevice(const std::string& drive);
  void postEvent(LoaderEvet event);

  // The listed device's drive, "" when none.
  std::string currentDevice();
  LoaderState state();
  // The upgrade process (or the drive's launcher) started last; 0 when none or it has ended.
  std::uint32_t upgradeProcessId();

 private:
  LoaderLogic() = default;

  // The actions of the table; run with the mutex held.
  void launch();
  void stopUpgradeProcess();

  // This executable as the upgrade process, in its own folder; the id is kept.
  void startUpgradeProcess();
  // Starts the drive's newer launcher at `path`; false when it did not start (the daemon keeps
  // its lock then).
  bool handOverTo(const std::string& path);
  // Stops the daemon once the newer launcher holds the daemon lock; after kHandOverTimeoutMs
  // takes the lock back and starts the upgrade process for a device still waiting.
  void waitForHandOver();
  void watchAppProcess();
  // Waits up to `ms` on the process clock; false when stop was asked.
  bool pause(int ms);
  void joinThreads();

  std::recursive_mutex mutex_;  // the device list, the machine and the process id
  std::vector<std::pair<std::string, std::string>> devices_;  // {drive, USB serial}
  LoaderStateMachine machine_;
  std::uint32_t upgradePid_ = 0;
  std::atomic<std::int64_t> launchTimeMs_{0};

  std::mutex stopMutex_;  // guards stop_ for the waits
  std::condition_variable stopSignal_;
  bool stop_ = false;
  bool started_ = false;
  std::thread appWatch_;
  std::thread handOver_;
  std::atomic<bool> handingOver_{false};  // a newer launcher was started; waiting for its lock
  std::atomic<bool> handedOver_{false};   // it holds the lock: this daemon only ends
};

// The daemon's work between taking its lock and being told to stop: LoaderLogic::start, then the
// scan for a device plugged in before the daemon started.
void startLauncher();
void stopLauncher();
