// A protocol layer that holds every reply to the call it answers.
//
// The clients that `thrift -gen cpp` writes read on after a reply whose message type is not reply
// (both client kinds) or whose method name is not the call's (the plain client): they skip the
// body and then parse whatever follows as the result. Put this layer on top of a client's protocol
// and such a reply fails the call instead, with TProtocolException INVALID_DATA, once its body,
// message end and readEnd have been consumed, so the stream stays in step. Exception replies
// (message type 3) pass untouched whatever their name.
//
// Every client needs it: the factories that build protocol stacks put it on top, and
// CZrbControllerClient adds it itself. Adding it twice is harmless.
#pragma once

#include <thrift/protocol/TProtocolDecorator.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace rpc {

class ReplyCheckProtocol : public apache::thrift::protocol::TProtocolDecorator {
 public:
  explicit ReplyCheckProtocol(std::shared_ptr<apache::thrift::protocol::TProtocol> inner);

  // Remembers each call (message type 1) by sequence id; oneway messages expect no reply.
  uint32_t writeMessageBegin_virt(const std::string& name,
                                  apache::thrift::protocol::TMessageType messageType,
                                  int32_t seqid) override;

  // Matches a reply header with its call: by sequence id, or, when the id is unknown and the one
  // outstanding call carries id 0 (a plain client, which never looks at the reply's id), with
  // that call. A header that matches no call is passed on untouched: the concurrent client's
  // sync info reports an id nobody waits for. A header that fails the check is returned as read;
  // the call fails when its body is read (see readStructBegin_virt), so the failure reaches the
  // thread that owns the reply even when another thread read the header and set it aside.
  uint32_t readMessageBegin_virt(std::string& name,
                                 apache::thrift::protocol::TMessageType& messageType,
                                 int32_t& seqid) override;

  // After a header that failed the check, the next struct begin is that message's body: skips the
  // body, reads message end and readEnd, and throws TProtocolException INVALID_DATA.
  uint32_t readStructBegin_virt(std::string& name) override;

 private:
  std::shared_ptr<apache::thrift::protocol::TProtocol> inner_;

  // Writers and readers run on different threads under a concurrent client.
  std::mutex mutex_;
  // Calls waiting for their reply, by sequence id. A plain client only ever has id 0 here; a
  // concurrent client's ids are unique while outstanding, and once one of its calls fails the
  // client sends no further calls, so the table stays small.
  std::map<int32_t, std::string> outstanding_;
  // Why the last header read failed the check; empty when it did not.
  std::string rejection_;
};

// `protocol` with a ReplyCheckProtocol on top; returned unchanged when it already is one, and
// null stays null.
std::shared_ptr<apache::thrift::protocol::TProtocol> withReplyCheck(
    std::shared_ptr<apache::thrift::protocol::TProtocol> protocol);

}  // namespace rpc
