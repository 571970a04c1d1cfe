/*
 * Puts two questions to the device's controller service and turns loader events into LED calls.
 * Both questions go through one retry loop, which makes a new protocol and connection per try and
 * runs the question as a callback whose result says whether to stop trying. Answers leave as
 * properties and a loader event rather than return values, so callers carry on whether or not the
 * controller replied. The property "zrb_led_ctrl" is shared: the display question sets it, and the
 * LED code may later turn it on.
 */
#include "loader/controller_queries.h"

#include <thrift/transport/TTransport.h>

#include <cinttypes>
#include <exception>
#include <string>

#include "foundation/clock.h"
#include "foundation/log.h"
#include "foundation/properties.h"
#include "loader/upgrade_app.h"
#include "thrift/transport/protocol_factory.h"
#include "thrift/zrb_controller_client.h"
#include "zrb20/ZRB20Interface.h"

namespace {

constexpr const char* kTag = "INSTALL";
constexpr int kStateUpgrading = 1;
constexpr int kStateNotReady = 2;
constexpr int kNotReadyAsks = 10;
constexpr int kLedPauseMs = 100;
constexpr int kDriverUpgradeEvent = 12;

using apache::thrift::protocol::TProtocol;

// The setter and makeProtocol share this one object through the reference; no lock guards it.
ControllerProtocolFactory& protocolFactory() {
  static ControllerProtocolFactory factory;
  return factory;
}

std::shared_ptr<TProtocol> makeProtocol() {
  if (const ControllerProtocolFactory& factory = protocolFactory()) return factory();
  // A controller that takes a connection and never answers must not hold the worker for good.
  return createPlainProtocol("127.0.0.1", getZRB20Port(kControllerPort), 0, kControllerBudgetMs, false, nullptr);
}

// A query's body: runs on a client of an open connection; true when the query is done.
using QueryBody = std::function<bool(CZrbControllerClient&)>;

// Runs `body` on a fresh connection until it is done, within the connection budget. False when it
// never got done (unreachable, out of tries or time, or the worker must end).
bool queryController(const QueryBody& body, bool logCloseFailure) {
  // The budget is checked between tries and never interrupts a body, so a long wait for a driver
  // upgrade may outlast it. Quick failures use up the 10 tries first: their pauses add up to about
  // 1000 ms, and the 2000 ms limit matters when connecting or asking is slow.
  const std::int64_t firstTry = foundation::clock().nowMs();
  for (int tries = 0; tries < kControllerTries; ++tries) {
    const std::int64_t elapsed = foundation::clock().nowMs() - firstTry;
    if (elapsed > kControllerBudgetMs) {
      logWrite('I', kTag, "try connect zrbctrl timeout, %lld", static_cast<long long>(elapsed));
      return false;
    }
    bool done = false;
    try {
      std::shared_ptr<TProtocol> protocol = makeProtocol();
      std::shared_ptr<apache::thrift::transport::TTransport> transport =
          protocol ? protocol->getTransport() : nullptr;
      if (transport) {
        bool open = false;
        try {
          transport->open();
          open = true;
        } catch (...) {
          logWrite('I', kTag, "connect zrb failed!");
        }
        if (open) {
          try {
            CZrbControllerClient client(protocol);
            // The result is stored before Close, so a Close that throws does not make an answered
            // query run again. If the body itself throws, done stays false and the next try starts
            // on a new connection.
            done = body(client);
            client.Close();
          } catch (...) {
            logWrite('I', kTag, "call zrb failed!");
          }
          try {
            transport->close();
          } catch (...) {
            if (logCloseFailure) logWrite('I', kTag, "transport close failed!");
          }
        }
      }
    } catch (...) {
      // A protocol that cannot be made counts as a failed try.
      logWrite('I', kTag, "connect zrb failed!");
    }
    if (done) return true;
    if (upgradeWorkerPause(kControllerPauseMs)) return false;
  }
  return false;
}

// Asks while the driver upgrade runs, until it ends or the worker must end.
void waitDriverUpgrade(CZrbControllerClient& client) {
  // There is no time limit here. A call that throws ends the wait through the catch in
  // askUpgradeState.
  while (!upgradeWorkerPause(kControllerPauseMs)) {
    const int state = client.GetUpgradeState();
    // Any answer but "running" and "not ready" is final.
    if (state != kStateUpgrading && state != kStateNotReady) {
      logWrite('I', kTag, "driver upgrade finish");
      return;
    }
  }
}

// Returns true to end the query and false to have queryController reconnect. Ten "not ready"
// answers take nine pauses, about 900 ms, plus 100 ms before the next connection, so the 2000 ms
// budget allows two or three such rounds, not ten.
bool askUpgradeState(CZrbControllerClient& client) {
  bool answered = false;
  try {
    int state = kStateNotReady;
    for (int ask = 0; ask < kNotReadyAsks; ++ask) {
      if (ask > 0 && upgradeWorkerPause(kControllerPauseMs)) return true;  // ending: ask no more
      state = client.GetUpgradeState();
      logWrite('I', kTag, "checkUpgrade, nUpgradeState:%d", state);
      if (state != kStateNotReady) break;
    }
    if (state == kStateNotReady) return false;
    // Set before the wait: if the link breaks during the upgrade, the query still counts as
    // answered and is not started over.
    answered = true;
    if (state == kStateUpgrading) {
      notifyLoaderEvent(kDriverUpgradeEvent, kStateUpgrading);
      setPropertyInt("dev_timeout", 0);
      waitDriverUpgrade(client);
    }
  } catch (...) {
    logWrite('I', kTag, "call zrb failed!");
  }
  return answered;
}

}  // namespace

bool isNewerDeviceModel() {
  const std::string type = getPropertyString("zrbtype", "");
  return type == "ZRB30" || type == "ZRB31" || type == "Quorvane ZRB";
}

void checkUpgrade() {
  try {
    if (!isNewerDeviceModel()) return;
    logWrite('I', kTag, "checkUpgrade...");
    queryController(askUpgradeState, true);
  } catch (...) {
    logWrite('E', kTag, "checkUpgrade failed");
  }
}

void checkControllerCapabilities() {
  bool hasDisplay = false;
  try {
    logWrite('I', kTag, "device type:[%s]", getPropertyString("zrbtype", "").c_str());
    if (!isNewerDeviceModel()) {
      setPropertyBool("zrb_hardwarecode", false);
      setPropertyBool("zrb_led_ctrl", true);
      return;
    }
    queryController(
        [&hasDisplay](CZrbControllerClient& client) {
          logWrite('I', kTag, "Query IsSupportDisplay...");
          const bool answer = client.IsSupportDisplay();
          logWrite('I', kTag, "Query IsSupportDisplay:%d", answer ? 1 : 0);
          // Reached only after a reply, so a failed call leaves the default of no display.
          hasDisplay = answer;
          return true;
        },
        false);
  } catch (...) {
    logWrite('E', kTag, "checkControllerCapabilities failed");
  }
  setPropertyBool("zrb_hardwarecode", hasDisplay);
  setPropertyBool("zrb_led_ctrl", !hasDisplay);
}

void onLoaderEventLed(LoaderEvent event, WorkState state) {
  try {
    const bool newer = isNewerDeviceModel();
    if (event == LoaderEvent::connect && state == WorkState::sucess) {
      setZRB20LedMode2(0, 1, newer ? 7000 : 1000);
    } else if (event == LoaderEvent::connect && state == WorkState::failed) {
      // Overrides a false left by checkControllerCapabilities on a model with a display, before
      // the LED calls below.
      if (newer) setPropertyBool("zrb_led_ctrl", true);
      setZRB20LedMode2(0, 0, 0);
      sleepMs(kLedPauseMs);
      setZRB20LedMode1(1, 1500, 1500);
    } else if (event == LoaderEvent::download_rom && state == WorkState::start) {
      // Older models show nothing when the download starts, yet the failure branch below applies
      // to them too.
      if (!newer) return;
      setPropertyBool("zrb_led_ctrl", true);
      setZRB20LedMode2(0, 0, 0);
      setZRB20LedMode0(3, 1);
    } else if (event == LoaderEvent::download_rom && state == WorkState::failed) {
      setZRB20LedMode2(0, 0, 0);
      sleepMs(kLedPauseMs);
      setZRB20LedMode1(1, 1500, 1500);
    }
  } catch (...) {
    logWrite('E', kTag, "LED feedback failed");
  }
}

void setControllerProtocolFactory(ControllerProtocolFactory factory) { protocolFactory() = std::move(factory); }
