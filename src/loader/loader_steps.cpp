/*
 * Builds the process's one table of loader steps, with each entry bound to the real function, and
 * hands it out by reference. The first loaderSteps call fills it through makeDefaultSteps; later
 * calls return the same object, so a replaced entry is what later readers get.
 */
#include "loader/loader_steps.h"

#include "zrb20/ZRB20Interface.h"
#include "foundation/log.h"
#include "loader/alive_echo.h"
#include "loader/app_install.h"
#include "loader/controller_queries.h"
#include "loader/drive_watch.h"
#include "loader/firmware_step.h"
#include "loader/install_control.h"
#include "loader/packages.h"
#include "loader/upgrade_session.h"

namespace {

// An entry left out here stays an empty std::function, and calling it throws
// std::bad_function_call, so a new step needs its line here too.
LoaderSteps makeDefaultSteps() {
  LoaderSteps steps;
  steps.unpackPackage = unpackPackage;
  steps.extractArchive = extractArchive;
  steps.installLoader = installLoader;
  steps.runDaemon = [](bool waitForOld) { runDaemon(waitForOld); };
  steps.startAliveEcho = startAliveEcho;
  steps.stopAliveEcho = stopAliveEcho;
  steps.findFirstDeviceUsbInfo = findFirstDeviceUsbInfo;
  steps.attempt = runUpgradeAttempt;
  steps.firmwareStep = firmwareStep;
  steps.applicationStep = applicationStep;
  steps.checkUpgrade = checkUpgrade;
  steps.checkControllerCapabilities = checkControllerCapabilities;
  steps.onLoaderEventLed = onLoaderEventLed;
  steps.initDeviceLink = [] { return initZRB20(); };
  steps.uninitDeviceLink = [] { uninitZRB20(); };
  steps.disableDeviceLinkSockets = [] { disableZRB20Socket(); };
  steps.endDeviceLinkCalls = [] { endZRB20Calls(); };
  steps.setDeviceConnectCallback = [](void (*callback)(bool)) { setZRB20ConnectCallback(callback); };
  steps.setDeviceNetCallback = [](void (*callback)(bool)) { setZRB20NetCallback(callback); };
  steps.isSupportTLS = [] { return IsSupportTLS(); };
  steps.devicePort = [](int defaultPort) { return getZRB20Port(defaultPort); };
  return steps;
}

}  // namespace

LoaderSteps& loaderSteps() {
  // Built once even when two threads ask at the same time; that guarantee does not cover later
  // changes to entries.
  static LoaderSteps steps = makeDefaultSteps();
  return steps;
}
