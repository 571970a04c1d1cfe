// The client of the device's controller service as the loader uses it: the service's concurrent
// client, with its own sync info and every reply checked against its call
// (thrift/transport/reply_check.h), whose oneway Close goes out at most once and always before the
// client goes away.
//
// Calls other than Close fail as the concurrent client does: transport errors, the service's
// TApplicationException, TProtocolException INVALID_DATA for a reply that does not answer the
// call; once a call has failed midway every later call that is not oneway fails with
// TTransportException before anything is sent. Close still goes out then.
#pragma once

#include <thrift/protocol/TProtocol.h>

#include <memory>

#include "ZRBController.h"

class CZrbControllerClient : public ZRB::ZRBControllerConcurrentClient {
 public:
  // `protocol` serves both directions; its transport is expected open.
  explicit CZrbControllerClient(std::shared_ptr<apache::thrift::protocol::TProtocol> protocol);

  // Sends Close unless one was sent already; never throws.
  ~CZrbControllerClient() override;

  CZrbControllerClient(const CZrbControllerClient&) = delete;
  CZrbControllerClient& operator=(const CZrbControllerClient&) = delete;

  // Sends the oneway Close the first time it is called (from here or from the destructor) and
  // never again, whether that send succeeded or not; a failed send (transport closed, interrupted,
  // device gone) is dropped. Never throws. Not locked: call it, and destroy the client, on the
  // thread that owns the client.
  void Close() override;

 private:
  bool closeSent = false;
};
