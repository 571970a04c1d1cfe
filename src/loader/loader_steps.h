// The steps that the roles and the upgrade worker call from the loader's other modules (packages,
// install and daemon, drive watch, alive echo, controller queries, the attempt itself) and the
// device interface calls of the upgrade role, gathered in one table so each can be replaced: by the
// module that provides it, and by tests that script it. Set entries before the threads that call
// them start; they are read without a lock.
#pragma once

#include <functional>
#include <string>

#include "loader/loader_events.h"
#include "loader/upgrade_attempt.h"

class ClientSoftwareDownloader;
struct LoginResult;

// The USB identity of the first attached device, as the drive watch finds it.
struct DeviceUsbInfo {
  bool found = false;
  std::string drive;
  std::string serial;
  int productId = 0;
  int vendorId = 0;
};

struct LoaderSteps {
  // Packages and archives: "-x" unpacks packages, "extract:" an archive of an older client.
  std::function<bool(const std::string& package, const std::string& folder)> unpackPackage;
  std::function<bool(const std::string& archive, const std::string& folder)> extractArchive;

  // Installer and daemon roles.
  std::function<void(bool alsoStartUpgrade)> installLoader;
  std::function<void(bool waitMode)> runDaemon;

  // Alive-echo responder between launcher processes.
  std::function<void()> startAliveEcho;
  std::function<void()> stopAliveEcho;

  // Drive watch: the first attached device.
  std::function<DeviceUsbInfo()> findFirstDeviceUsbInfo;

  // Upgrade session: one attempt and its firmware and application steps, the controller steps
  // before it, the LED feedback listener.
  std::function<bool(ClientSoftwareDownloader&)> attempt;
  std::function<FirmwareOutcome(ClientSoftwareDownloader&, LoginResult&)> firmwareStep;
  std::function<bool(ClientSoftwareDownloader&, LoginResult&)> applicationStep;
  std::function<void()> checkUpgrade;
  std::function<void()> checkControllerCapabilities;
  LoaderEventListener onLoaderEventLed;

  // Device interface of the upgrade role.
  std::function<bool()> initDeviceLink;
  std::function<void()> uninitDeviceLink;
  std::function<void()> disableDeviceLinkSockets;
  std::function<void()> endDeviceLinkCalls;
  std::function<void(void (*)(bool))> setDeviceConnectCallback;
  std::function<void(void (*)(bool))> setDeviceNetCallback;
  std::function<bool()> isSupportTLS;
  std::function<int(int defaultPort)> devicePort;
};

// The process's table, filled with the real steps; tests replace entries.
LoaderSteps& loaderSteps();
