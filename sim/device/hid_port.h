// One simulated HID interface: its descriptor file and listening SEQPACKET socket in the
// simulator folder (layout: platform/sim/hid_sim_layout.h), and the one host connection it serves.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "event_loop.h"
#include "platform/hid.h"

namespace zsim {

using Bytes = std::vector<std::uint8_t>;

class HidPort {
 public:
  struct Callbacks {
    std::function<void(const Bytes& report)> report;  // a report from the host
    std::function<void()> connected;                  // the host opened the interface
    std::function<void()> disconnected;               // the host closed it (or we unplugged)
  };

  // `info.path` is ignored; the name must pass sim_layout::isValidName.
  HidPort(EventLoop& loop, std::string folder, std::string name, platform::hid::DeviceInfo info, Callbacks callbacks);
  ~HidPort();  // unplugs
  HidPort(const HidPort&) = delete;
  HidPort& operator=(const HidPort&) = delete;

  const std::string& name() const { return name_; }
  const platform::hid::DeviceInfo& info() const { return info_; }
  bool plugged() const { return listenFd_ >= 0; }
  bool connected() const { return connFd_ >= 0; }

  // Writes the descriptor (temporary name, then renamed), then makes the socket appear under its
  // final name already listening. "" on success, else why not.
  std::string plug();
  // Closes the connection (the host reads end of stream) and removes the socket, then the
  // descriptor. Reports still queued for the host are lost, as on a real unplug.
  void unplug();

  // Queues one report for the host (first finishing each connection the host has closed, unless
  // the report answers one of its reports, and taking the connection still waiting to be accepted
  // after them); false when nobody is connected or the queue is full. An answer goes only to the
  // connection its report came on: false once that one is gone.
  bool send(const Bytes& report);
  // Reports waiting for the host.
  std::size_t queued() const { return queue_.size(); }
  // Hands every report the host has sent so far to the callback: those of a connection it closed
  // (which is then dropped) and of the open waiting behind it, as send() takes it.
  void takeWaitingReports();

  // Reports queued for the host at most; beyond, send() refuses.
  static constexpr std::size_t kMaxQueued = 4096;

 private:
  void onListen();
  void onConnection(short revents);
  // Whether the host has closed the connection (reports it sent before may still wait in it).
  bool peerClosed() const;
  // Hands the reports waiting in the connection to the callback; drops it at its end (the host
  // closed it).
  void readReports();
  // A report from the host to the callback; what the callback sends meanwhile goes to the
  // connection the report came on.
  void deliver(const Bytes& report);
  void flush();
  void dropConnection();

  EventLoop& loop_;
  std::string folder_;
  std::string name_;
  platform::hid::DeviceInfo info_;
  Callbacks callbacks_;
  int listenFd_ = -1;
  int connFd_ = -1;
  std::deque<Bytes> queue_;
  bool answering_ = false;  // a report's callback runs
};

}  // namespace zsim
