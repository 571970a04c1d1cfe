// The handlers behind the simulated host's three services. One handler per connection: it sees
// the connection's current call (and its fault) through the CallContext and records the call's
// arguments there.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "FileServer.h"
#include "Login.h"
#include "ZRBController.h"
#include "rpc_server.h"

namespace hsim {

class HostSimulator;

// The file behind one download grant, and what was uploaded to it.
struct FileGrant {
  std::string name;
  std::shared_ptr<const std::string> bytes;
  std::mutex mutex;
  std::string uploaded;  // guarded by mutex
  // Uploads beyond this are dropped (verify_upload then fails).
  static constexpr std::size_t kMaxUpload = 256 * 1024 * 1024;
};

// `tls`: the Login server is the TLS one, whose download grants are TLS byte streams.
std::shared_ptr<apache::thrift::TProcessor> makeLoginProcessor(HostSimulator& host, CallContext& context, bool tls);
std::shared_ptr<apache::thrift::TProcessor> makeFileProcessor(std::shared_ptr<FileGrant> grant, CallContext& context);
std::shared_ptr<apache::thrift::TProcessor> makeControllerProcessor(HostSimulator& host, CallContext& context);

}  // namespace hsim
