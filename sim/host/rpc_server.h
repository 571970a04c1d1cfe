// One Thrift server of the simulated host: a listening socket on an ephemeral 127.0.0.1 port, an
// accept thread, and one thread per connection that reads calls (binary protocol, unframed, as
// the launcher's plain stack sends them), lets the service's processor answer them into memory,
// and then sends, delays, withholds or mangles that answer as the call's scripted fault says.
#pragma once

#include <thrift/TProcessor.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <json/value.h>

#include "call_faults.h"

namespace hsim {

// The call a connection is serving, shared with that connection's service handler: the handler
// reads the fault (slice and checksum faults are the handler's to apply) and fills `args`, which
// go into the request record.
struct CallContext {
  std::string service;
  int port = 0;
  std::string method;
  int call = 0;  // calls of this method on this server so far, this one included
  std::optional<Fault> fault;
  Json::Value args{Json::objectValue};
};

// What a server asks of the simulator around every call.
class CallHooks {
 public:
  virtual ~CallHooks() = default;
  // The fault for this call, if one is scripted. `call` counts calls of `method` on this server,
  // `callOfAll` every call on this server; both from 1.
  virtual std::optional<Fault> onCall(const std::string& service, const std::string& method, int call,
                                      int callOfAll) = 0;
  // Stores the record of a call once it has been answered (before the answer is sent).
  virtual void record(Json::Value entry) = 0;
};

class RpcServer {
 public:
  // Makes the processor of one connection; its handler keeps `context` to see the current call.
  using ProcessorFactory = std::function<std::shared_ptr<apache::thrift::TProcessor>(CallContext& context)>;

  RpcServer(std::string service, ProcessorFactory factory, CallHooks& hooks);
  // stop().
  ~RpcServer();
  RpcServer(const RpcServer&) = delete;
  RpcServer& operator=(const RpcServer&) = delete;

  // Listens on 127.0.0.1 at an ephemeral port and starts accepting. "" or why not.
  std::string start();
  int port() const { return port_; }
  const std::string& service() const { return service_; }

  // Ends every connection (their pending reads and stalls end at once) and joins the threads.
  void stop();

  // Largest request message the server reads; a longer one ends its connection.
  static constexpr int kMaxMessageBytes = 64 * 1024 * 1024;

 private:
  struct Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void acceptLoop();
  void serve(Connection& connection);
  // Waits up to `ms` of real time; false when the server is stopping.
  bool pause(int ms);
  // Holds a stalled connection until its peer closes it or the server stops.
  void hold(int fd);
  void reapFinished();

  const std::string service_;
  const ProcessorFactory factory_;
  CallHooks& hooks_;
  int listenFd_ = -1;
  int port_ = 0;
  std::thread acceptThread_;

  std::mutex mutex_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  std::map<std::string, int> calls_;  // by method name; "*" counts all
  std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace hsim
