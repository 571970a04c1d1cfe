// Faults scripted per call through the control socket, and the table that hands them out.
//
//   fault  service method call kind [ms] [bytes] [size_field] [every]
//     service     "login", "login_tls", "file" (every grant's server), "controller", or "stream"
//                 (every TLS stream grant; each connection is one "connect" call, see
//                 stream_server.h)
//     method      a method name, or "*" (or absent) for any call
//     call        the n-th matching call on one server, from 1; 0 (or absent) = the next one
//     every       true: every matching call from `call` on; otherwise the fault is used once
//   kinds, for any call:
//     delay       answer after `ms` milliseconds
//     drop        read the call, never answer it; the connection stays open
//     stall       send the first half of the answer, then nothing until the peer closes
//     close       read the call, then close the connection without answering
//     unknown     answer with the "unknown method" application exception, without running it
//     bad_crc     every checksum in the answer is wrong (slices, file info, boot information,
//                 verification verdicts)
//   kind for a whole connection of a Thrift server (service "login", "login_tls", "file" or
//   "controller", method "connect"; `call` counts that server's connections):
//     mute        take the connection and answer nothing, not even the TLS handshake (what
//                 arrives is dropped) until the peer closes it; recorded as a call "connect"
//                 once the peer's first bytes arrive (or it closes without any)
//   kinds for getdata:
//     short           fewer bytes than asked (`bytes`, default half), the size field saying so
//     size_over_data  the size field exceeds the data by `bytes` (default 1000)
//     over_ask        `bytes` (default 100) more bytes than asked, the size field saying so
//   `size_field` (getdata) replaces the slice's size field after the kind is applied.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

namespace hsim {

struct Fault {
  std::string kind;
  int ms = 0;
  int bytes = -1;  // -1: the kind's default
  std::optional<int> sizeField;
};

class FaultTable {
 public:
  // Adds the fault of a control request; "" or why it is refused.
  std::string add(const Json::Value& request);
  void clear();

  // The fault for a call, when one is scripted for it; a one-time fault is used up.
  std::optional<Fault> take(const std::string& service, const std::string& method, int call, int callOfAll);
  // The connection fault (mute) for the `connection`-th connection of a Thrift server, counted from 1.
  std::optional<Fault> takeForConnection(const std::string& service, int connection);

 private:
  struct Entry {
    std::string service;
    std::string method;  // "*" for any
    int call = 0;
    bool every = false;
    Fault fault;
  };

  // The fault of the first entry for which `numberFor` gives a number (the call's, as the entry
  // counts calls) that its `call` and `every` match; a one-time fault is used up.
  std::optional<Fault> takeFirst(const std::function<std::optional<int>(const Entry&)>& numberFor);

  std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace hsim
