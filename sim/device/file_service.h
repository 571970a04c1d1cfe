// The device's file system for transfers: a table of virtual files set through the control
// socket, FILEOPEN (size 0: a pull, else a push of that size), FILEDATA both ways and FILECLOSE.
// A pull streams the file after a configurable delay (0: right behind the answer), paced by the
// link's backlog.
//
// Commands:
//   file      path (data(hex) [append] | size [seed])   sets a file (with "append": true, adds the data
//             to its end, for a file larger than one control line holds); the pattern is
//             (seed + 7 * i) & 0xFF
//   file_get  path       {size, crc, data(hex, first 4096 bytes)}
//   file_delay ms        the pause between a pull's answer and its data
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include <json/value.h>

#include "control.h"
#include "event_loop.h"
#include "link_service.h"

namespace zsim {

class FileService {
 public:
  FileService(EventLoop& loop, LinkService& service, std::function<std::size_t()> backlog);
  ~FileService();
  FileService(const FileService&) = delete;
  FileService& operator=(const FileService&) = delete;

  void addCommands(ControlServer& control);

  static constexpr std::size_t kMaxFile = 64 * 1024 * 1024;
  static constexpr std::size_t kStreamPiece = 16000;
  static constexpr std::size_t kMaxBacklog = 256;

 private:
  struct Open {
    std::string path;
    bool push = false;
    std::uint32_t size = 0;
    Bytes data;             // a push's bytes so far
    std::size_t sent = 0;   // a pull's bytes streamed
    bool overrun = false;   // the host sent more than it announced
    EventLoop::TimerId timer = 0;
  };

  bool onMessage(const Message& message);
  void stream(std::uint32_t handle);

  EventLoop& loop_;
  LinkService& service_;
  std::function<std::size_t()> backlog_;
  std::map<std::string, Bytes> files_;
  std::map<std::uint32_t, Open> open_;
  std::uint32_t nextHandle_ = 0x5000;
  int delayMs_ = 0;
};

}  // namespace zsim
