/*
 * Files the name of each outgoing call under its sequence id and compares it with the reply's
 * header. readMessageBegin_virt only notes a mismatch; readStructBegin_virt raises it, so a
 * reply's body must be read after its header and before the next one. One mutex guards the table
 * and the note, and it is not held while the inner protocol reads or writes, so a waiting reader
 * cannot block a writer.
 */
#include "thrift/transport/reply_check.h"

#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransport.h>

#include <utility>

namespace rpc {

using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TProtocolException;

ReplyCheckProtocol::ReplyCheckProtocol(std::shared_ptr<TProtocol> inner)
    : TProtocolDecorator(inner), inner_(std::move(inner)) {}

uint32_t ReplyCheckProtocol::writeMessageBegin_virt(const std::string& name,
                                                    TMessageType messageType, int32_t seqid) {
  if (messageType == apache::thrift::protocol::T_CALL) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Filed before the header is written, so a reply cannot overtake its entry. A plain client's
    // next call replaces what a failed one left under id 0.
    outstanding_[seqid] = name;
  }
  return inner_->writeMessageBegin(name, messageType, seqid);
}

uint32_t ReplyCheckProtocol::readMessageBegin_virt(std::string& name, TMessageType& messageType,
                                                   int32_t& seqid) {
  const uint32_t bytes = inner_->readMessageBegin(name, messageType, seqid);
  std::lock_guard<std::mutex> lock(mutex_);
  // A note belongs to one header; an old one left here would fail the wrong message.
  rejection_.clear();
  auto call = outstanding_.find(seqid);
  // With {0: "ping"} as the whole table, a reply with id 7 is paired with "ping"; with a second
  // call outstanding it would match nothing.
  if (call == outstanding_.end() && outstanding_.size() == 1 && outstanding_.begin()->first == 0) {
    call = outstanding_.begin();
  }
  if (call == outstanding_.end()) {
    return bytes;
  }
  const std::string expected = std::move(call->second);
  outstanding_.erase(call);
  // The call is already off the table here, so an exception reply settles it as well.
  if (messageType == apache::thrift::protocol::T_EXCEPTION) {
    return bytes;
  }
  if (messageType != apache::thrift::protocol::T_REPLY) {
    rejection_ = "message type " + std::to_string(static_cast<int>(messageType)) +
                 " where a reply to \"" + expected + "\" was due";
  } else if (name != expected) {
    rejection_ = "reply for \"" + name + "\" where a reply to \"" + expected + "\" was due";
  }
  return bytes;
}

uint32_t ReplyCheckProtocol::readStructBegin_virt(std::string& name) {
  std::string rejection;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Takes the note and clears it in one step, so the failure is raised once and later structs
    // are read normally.
    rejection.swap(rejection_);
  }
  if (rejection.empty()) {
    return inner_->readStructBegin(name);
  }
  inner_->skip(apache::thrift::protocol::T_STRUCT);
  inner_->readMessageEnd();
  inner_->getTransport()->readEnd();
  throw TProtocolException(TProtocolException::INVALID_DATA, rejection);
}

std::shared_ptr<TProtocol> withReplyCheck(std::shared_ptr<TProtocol> protocol) {
  if (!protocol || std::dynamic_pointer_cast<ReplyCheckProtocol>(protocol)) {
    return protocol;
  }
  return std::make_shared<ReplyCheckProtocol>(std::move(protocol));
}

}  // namespace rpc
