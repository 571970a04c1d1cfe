// The device's second HID interface ("rc8", usage page 0xFF02, report id 0xC8): the RC8 report
// framing (its own implementation, so the host's is checked against an independent one), messages
// routed by uid, the 16-byte message header on Linux-protocol uids, and the behaviour behind them:
// canned answers by (uid, msg), the capability record on uid 31, generic values (msg 699), file
// pulls and pushes (msgs 640-642, 596-598), device events on uid 7, and faults. Out of the box it
// has generic value 32 (its base information) and file type 13 "host.conf".
//
// Commands:
//   rc8_answer   uid msg [value extra param payload(hex) payload_size times]   canned answer
//                (payload_size fills a pattern; times: how many requests it serves, -1 all)
//   rc8_capability  record(hex, 16 bytes)
//   rc8_generic  key record(hex, 258 bytes)
//   rc8_file     type name (data(hex) | size [seed])   a file the host may pull
//   rc8_pushed   type name    the file the host pushed: {size, crc, data(hex, first 4096 bytes)}
//   rc8_event    id [data(hex) size count]   device event(s) on uid 7 (size overrides the size field)
//   rc8_send     uid data(hex) [count]   raw message(s) on a uid, no header (tunnel and stream data)
//   rc8_rfile    path (data(hex) | size [seed]) [unsized]   a file of the device's file system
//                (msgs 512-517, debug twins 1547-1552 on uid 6; unsized: its open reports size 0)
//   rc8_rfile_get  path   {size, crc, data(hex, first 4096 bytes)}; error when absent
//   rc8_rhandles   {open: file handles open now, opened: handles handed out in all}
//   rc8_mcu      on [dump(hex) | dump_size] [greeting_mismatch] [crc_off]   the microcontroller protocol on
//                uid 0 (6-byte header: u8 id, u8 length, u16 p1, u16 p2): id 0 echoes the greeting,
//                69/71/70 give the log dump (size, chunks, CRC-16), 11/12 write and read a flash;
//                canned answers by (0, id) put their value in p1 and extra in p2; fault wrong_msg
//                sends a message of id + 1 first. Logged as {uid 0, msg id, p1, p2, size, bytes}.
//   rc8_flash    address size   {data(hex)} of the MCU flash (unwritten bytes 0xFF)
// The shell (msg 534, twin 1546) knows "ls -l DIR > FILE" (DIR may be single-quoted) and "rm
// FILE"; any other command succeeds without effect.
//   rc8_fault    kind [msg count ms delta skip]   kinds: drop, delay, duplicate, late, wrong_msg,
//                wrong_session, length_off, framing, zero_block, huge_block, crc; msg -1: any;
//                skip: matching messages that pass untouched before the fault applies
//   rc8_log      [clear]    the requests received: {uid, msg, session, length, param, value, extra, size,
//                bytes(hex: the message as received, header first, its first 256 bytes)}
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "control.h"
#include "event_loop.h"
#include "platform/hid.h"

namespace zsim {

using Bytes = std::vector<std::uint8_t>;

inline constexpr const char* kRc8Interface = "rc8";

class Rc8Device {
 public:
  // `sendReport` hands one report to the interface; false when it could not take it.
  Rc8Device(EventLoop& loop, std::function<bool(const Bytes&)> sendReport);
  ~Rc8Device();

  // The interface as shipped (report length 1024; 64 for the small variant).
  static platform::hid::DeviceInfo interfaceInfo(int reportLength = 1024);

  void addCommands(ControlServer& control);
  // A fresh connection: report length of the plugged interface; reassembly and transfers reset.
  void reset(int reportLength);
  void onReport(const Bytes& report);

  static constexpr std::size_t kMaxMessage = 16 + 65520;
  static constexpr std::size_t kMaxLog = 10000;
  static constexpr std::size_t kLoggedBytes = 256;
  static constexpr int kMaxEvents = 1000;
  static constexpr std::size_t kFlashSize = 1024 * 1024;

 private:
  struct Header {
    std::uint16_t msg = 0, session = 0, length = 0, param = 0;
    std::uint32_t value = 0, extra = 0;
  };
  struct Answer {
    std::int32_t value = 0;
    std::uint32_t extra = 0;
    std::uint16_t param = 0;
    Bytes payload;
    int times = -1;
  };
  struct Fault {
    std::string kind;
    int msg = -1;
    int count = 1;
    int ms = 0;
    int delta = 1;
    int skip = 0;
  };
  struct Transfer {
    int type = 0;
    std::string name;
    bool push = false;
    Bytes data;
    std::size_t offset = 0;
  };
  struct RemoteFile {
    Bytes data;
    bool unsized = false;
  };
  struct OpenFile {
    std::string path;
    std::size_t position = 0;
  };
  struct Assembly {
    Bytes data;
    int expected = 0;
    bool active = false;
  };

  void onMessage(int uid, const Bytes& message);
  void onRequest(int uid, const Header& request, const Bytes& payload);
  // Builds the reply for a request; false when the device stays silent.
  bool handle(int uid, const Header& request, const Bytes& payload, Header& reply, Bytes& replyPayload);
  void reply(int uid, Header header, Bytes payload, std::uint16_t requestMsg);
  // The device file system and its shell; false when `msg` is none of theirs.
  bool handleFiles(std::uint16_t msg, const Header& request, const Bytes& payload, Header& reply, Bytes& out);
  void runShell(const std::string& command, Header& reply);
  void onMcu(const Bytes& message);
  void sendMessage(int uid, const Bytes& message);
  std::optional<Fault> takeFault(const std::string& kind, std::uint16_t msg);
  static Bytes encode(const Header& header, const Bytes& payload);

  EventLoop& loop_;
  std::function<bool(const Bytes&)> sendReport_;
  int reportLength_ = 1024;
  std::map<int, Assembly> assembly_;
  std::map<std::pair<int, int>, std::deque<Answer>> answers_;
  Bytes capability_ = Bytes(16, 0);
  std::map<std::uint32_t, Bytes> generic_;
  std::map<std::pair<int, std::string>, Bytes> files_;
  std::map<std::pair<int, std::string>, Bytes> pushed_;
  std::map<std::uint32_t, Transfer> transfers_;
  std::uint32_t nextHandle_ = 1;
  std::map<std::string, RemoteFile> rfiles_;
  std::map<std::int32_t, OpenFile> rhandles_;
  std::int32_t nextRHandle_ = 3;
  bool mcu_ = false;
  bool greetingMismatch_ = false;
  bool crcOff_ = false;
  Bytes dump_;
  std::size_t dumpPosition_ = 0;
  Bytes flash_;
  std::vector<Fault> faults_;
  std::optional<std::pair<int, Bytes>> late_;  // a reply held back until the next one
  std::vector<EventLoop::TimerId> timers_;
  Json::Value log_ = Json::Value(Json::arrayValue);
};

}  // namespace zsim
