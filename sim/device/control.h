// The simulator's control socket "<folder>/control.sock": a stream socket that takes one JSON
// object per line, {"cmd": "<name>", ...}, and answers each with one line, {"ok": true, ...} or
// {"ok": false, "error": "<why>"}. Commands are registered by name, so each part of the
// simulator adds its own.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <json/value.h>

#include "event_loop.h"

namespace zsim {

class ControlServer {
 public:
  // Takes the request; returns the reply's fields. A reply holding "error" is a failure.
  using Command = std::function<Json::Value(const Json::Value& request)>;

  explicit ControlServer(EventLoop& loop) : loop_(loop) {}
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  void add(const std::string& name, Command command) { commands_[name] = std::move(command); }
  // Runs before every command: the simulator takes in what the host sent before it, so that a
  // command never overtakes a report already waiting (the loop may see both at once).
  void setBeforeCommand(std::function<void()> before) { before_ = std::move(before); }

  // Listens at `path`, which appears only once it accepts connections. "" or why not.
  std::string listen(const std::string& path);

  // Bounds: a request line (a longer one is answered "request line too long" once, whole), and the
  // replies waiting for a slow client.
  static constexpr std::size_t kMaxLine = 1024 * 1024;
  static constexpr std::size_t kMaxOutput = 64 * 1024 * 1024;

 private:
  struct Client {
    std::string input;
    std::string output;
    // A line over kMaxLine was answered; what comes up to its end is dropped.
    bool skippingLongLine = false;
  };

  void onListen();
  void onClient(int fd, short revents);
  std::string handle(const std::string& line);
  void closeClient(int fd);

  EventLoop& loop_;
  std::map<std::string, Command> commands_;
  std::function<void()> before_;
  std::map<int, Client> clients_;
  std::string path_;
  int listenFd_ = -1;
};

// The client side, for tests and scripts: a stream connection (close-on-exec) to the control socket
// at `path`; -1 when the path is too long or nobody listens there.
int connectToControl(const std::string& path);

}  // namespace zsim
