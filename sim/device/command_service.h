// The device's command set: LEDs (recorded), environment variables, the device daemon's
// key-value table, error flag, upgrade check, Wi-Fi information and diagnosis, reboot, factory
// reset, BYOD, SYSSET; shell commands answered from a table of canned outputs (nothing is ever
// run); loop frames echoed back.
//
// Commands:
//   device   [errflag upgrade_check wifi_info(hex, 112 bytes) wifi_diag(hex, 264 bytes)
//            clear_led_sets]
//            sets the answers; replies with what the host did: {leds: [{led, mode, value,
//            value2}] (the last state of each), led_sets: [{led, mode, value, value2}] (every
//            LEDSET in order, the first 10000; clear_led_sets empties it after the reply),
//            env: [{type, name, value}], upgrades: [path], reboots: [timeout],
//            factory_resets, byod: [state], sysset: [mask], wifi: [on]}
//   devd     key [value retval]   a daemon table entry (value up to 127 bytes; retval default 0);
//            a key not in the table answers retval -1 and an empty value
//   shell    command [output]     the output of a command (up to 1 MiB), sent as command-output
//            messages ending in a 0 byte; an unknown command answers a lone 0 byte
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "control.h"
#include "link_service.h"

namespace zsim {

class CommandService {
 public:
  explicit CommandService(LinkService& service);
  CommandService(const CommandService&) = delete;
  CommandService& operator=(const CommandService&) = delete;

  void addCommands(ControlServer& control);

  // The frame type of command output (device to host).
  static constexpr std::uint8_t kOutputType = 34;
  static constexpr std::size_t kMaxOutput = 1024 * 1024;

 private:
  struct Led {
    std::uint32_t mode = 0, value = 0, value2 = 0;
  };
  struct Daemon {
    std::string value;
    std::int32_t retval = 0;
  };

  bool onMessage(const Message& message);
  Json::Value onDevice(const Json::Value& request);
  Json::Value onDevd(const Json::Value& request);
  Json::Value onShell(const Json::Value& request);

  LinkService& service_;
  static constexpr std::size_t kMaxLedSets = 10000;
  std::map<std::uint32_t, Led> leds_;
  std::vector<std::pair<std::uint32_t, Led>> ledSets_;
  std::map<std::pair<std::uint32_t, std::string>, std::string> env_;
  std::map<std::string, Daemon> daemon_;
  std::map<std::string, std::string> shell_;
  std::uint32_t errflag_ = 0;
  std::uint32_t upgradeCheck_ = 0;
  Bytes wifiInfo_ = Bytes(112, 0);
  Bytes wifiDiag_ = Bytes(264, 0);
  std::vector<std::string> upgrades_;
  std::vector<std::uint32_t> reboots_;
  std::vector<std::uint32_t> byod_;
  std::vector<std::uint32_t> sysset_;
  std::vector<int> wifi_;
  int factoryResets_ = 0;
};

}  // namespace zsim
