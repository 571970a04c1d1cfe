// A test with the device simulator running and its second interface ("rc8") plugged beside the
// link interface, and the library's trace collected.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <json/value.h>

#include "support/device_sim.h"
#include "support/scoped_home.h"
#include "usbcom/rc8if_linux.h"
#include "usbcom/trace_capture.h"

namespace usbcom_testing {

class Rc8Sim : public ::testing::Test {
 protected:
  // Plugs the interfaces; `reportLength` of the rc8 interface (1024 or 64), its `usage` (the
  // device ships with 0, the library's own tests open it by 1).
  void plug(int reportLength = 1024, int usage = 1);
  // Opens an Rc8IfLinux on the rc8 interface with short reply time-outs (real time).
  std::unique_ptr<NS_USBCOM::Rc8IfLinux> openDevice(int responseMs = 300);

  // Sends a command built from `fields` plus "cmd"; asserts it succeeded; returns the reply.
  Json::Value command(const char* name, Json::Value fields = Json::Value(Json::objectValue));
  // The simulator's request log (emptied).
  Json::Value takeLog();
  // Requests in the log with this msg.
  static int countMsg(const Json::Value& log, int msg);

  testing_support::ScopedHome home;
  testing_support::DeviceSim sim{home.path("sim")};
  TraceCapture trace{7};
};

using testing_support::hexOfBytes;

}  // namespace usbcom_testing
