// One Thrift server of the simulated host (loopback_server.h): each connection's thread reads calls
// (binary protocol, unframed, as the launcher's stacks send them; plain or TLS), lets the service's
// processor answer them into memory, and then sends, delays, withholds or mangles that answer as
// the call's scripted fault says. A muted connection is held without a word.
#pragma once

#include <openssl/ssl.h>
#include <thrift/TProcessor.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <json/value.h>

#include "call_faults.h"
#include "loopback_server.h"

namespace hsim {

// The call a connection is serving, shared with that connection's service handler: the handler
// reads the fault (slice and checksum faults are the handler's to apply) and fills `args`, which
// go into the request record.
struct CallContext {
  std::string service;
  int port = 0;
  std::string method;
  int call = 0;  // calls of this method on this server so far, this one included
  int connection = 0;  // this server's connections so far, this call's included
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
  // The fault for a whole connection (mute), if one is scripted; `connection` counts this server's
  // connections from 1.
  virtual std::optional<Fault> onConnect(const std::string& service, int connection) = 0;
  // Stores the record of a call once it has been answered (before the answer is sent).
  virtual void record(Json::Value entry) = 0;
};

class RpcServer : public LoopbackServer {
 public:
  // Makes the processor of one connection; its handler keeps `context` to see the current call.
  using ProcessorFactory = std::function<std::shared_ptr<apache::thrift::TProcessor>(CallContext& context)>;

  // With `tls` (not owned; it must outlive the server) every connection is TLS.
  RpcServer(std::string service, ProcessorFactory factory, CallHooks& hooks, SSL_CTX* tls = nullptr);
  ~RpcServer() override;

  // Largest request message the server reads; a longer one ends its connection.
  static constexpr int kMaxMessageBytes = 64 * 1024 * 1024;

 private:
  void serve(int fd) override;

  // Stores the record of one call ("connect" for a muted connection).
  void record(const CallContext& context, bool oneway, const std::string& fault);

  const ProcessorFactory factory_;
  CallHooks& hooks_;
  SSL_CTX* const tls_;
  std::atomic<int> connections_{0};
};

}  // namespace hsim
