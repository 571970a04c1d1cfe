#include "thrift/zrb_controller_client.h"

#include <thrift/async/TConcurrentClientSyncInfo.h>

#include <utility>

#include "thrift/transport/reply_check.h"

CZrbControllerClient::CZrbControllerClient(
    std::shared_ptr<apache::thrift::protocol::TProtocol> protocol)
    : ZRB::ZRBControllerConcurrentClient(
          rpc::withReplyCheck(std::move(protocol)),
          std::make_shared<apache::thrift::async::TConcurrentClientSyncInfo>()) {}

CZrbControllerClient::~CZrbControllerClient() { Close(); }

void CZrbControllerClient::Close() {
  if (closeSent) {
    return;
  }
  // Set first: a send that fails halfway must not be repeated.
  closeSent = true;
  try {
    ZRB::ZRBControllerConcurrentClient::Close();
  } catch (...) {
    // The transport may be gone or the device may have hung up; nobody waits for this message.
  }
}
