// The device's own controller service, reached over the device link on the loopback address: the
// worker's two questions before the session (is a driver upgrade running, does the device have a
// display) and the LED feedback that follows the loader events.
#pragma once

#include <functional>
#include <memory>

#include <thrift/protocol/TProtocol.h>

#include "loader/loader_events.h"

// The controller's default service port; the device may publish another (getZRB20Port).
inline constexpr int kControllerPort = 65000;
// One query's connection budget: tries, milliseconds from the first try, pause after a failed try.
inline constexpr int kControllerTries = 10;
inline constexpr int kControllerBudgetMs = 2000;
inline constexpr int kControllerPauseMs = 100;

// True when the property "zrbtype" is exactly "ZRB30", "ZRB31" or "Quorvane ZRB".
bool isNewerDeviceModel();

// Newer models only: asks the controller for its upgrade state (up to 10 asks while it answers 2,
// "not ready"). An answer of 1 (a driver upgrade runs) posts (12, 1), sets "dev_timeout" to 0 and
// keeps asking every 100 ms until it answers anything but 1 or 2, or the worker must end. An
// unreachable controller (10 tries or 2000 ms) is given up on quietly. Worker thread; its pauses
// end at once on exit or retry. Never throws.
void checkUpgrade();

// Sets "zrb_hardwarecode" (the device has a display) and "zrb_led_ctrl" (its opposite: the loader
// drives the LEDs). Older models and an unreachable controller count as "no display". Worker
// thread; never throws.
void checkControllerCapabilities();

// The session's event listener: shows connection and firmware progress on the device's LEDs.
// Runs on the posting thread and may pause it twice for 100 ms (process clock).
void onLoaderEventLed(LoaderEvent event, WorkState state);

// How the queries reach the controller: a protocol whose transport is not yet open, or empty when
// none can be made. The default is the plain stack to 127.0.0.1 at the device's controller port.
// Tests replace it; an empty function brings the default back. Set before the worker starts.
using ControllerProtocolFactory = std::function<std::shared_ptr<apache::thrift::protocol::TProtocol>()>;
void setControllerProtocolFactory(ControllerProtocolFactory factory);
