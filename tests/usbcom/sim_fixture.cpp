#include "usbcom/sim_fixture.h"

#include "platform/device_ids.h"

namespace usbcom_testing {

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

std::unique_ptr<NS_USBCOM::Rc8IfLinux> Rc8Sim::openDevice(int responseMs) {
  auto device = std::make_unique<NS_USBCOM::Rc8IfLinux>(nullptr, NS_USBCOM::kRc8ReportId, true, nullptr);
  device->Timeouts().responseMs = responseMs;
  device->Timeouts().lockMs = 300;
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
  for (const Json::Value& entry : log) n += entry.isMember("msg") && entry["msg"].asInt() == msg ? 1 : 0;
  return n;
}

}  // namespace usbcom_testing
