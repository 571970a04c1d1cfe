#include "rpc_server.h"

#include <sys/socket.h>

#include <thrift/TApplicationException.h>
#include <thrift/TConfiguration.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TProtocolDecorator.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransportException.h>
#include <thrift/transport/TVirtualTransport.h>

#include <cerrno>
#include <cstdio>

#include "tls.h"

namespace hsim {
namespace {

using apache::thrift::TApplicationException;
using apache::thrift::TConfiguration;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TProtocolDecorator;
using apache::thrift::transport::TBufferedTransport;
using apache::thrift::transport::TMemoryBuffer;
using apache::thrift::transport::TTransportException;

// A blocking connected socket as a Thrift transport. The server's stop shuts the socket down,
// which ends a pending read.
class FdTransport : public apache::thrift::transport::TVirtualTransport<FdTransport> {
 public:
  FdTransport(int fd, std::shared_ptr<TConfiguration> config) : TVirtualTransport(config), fd_(fd) {}

  bool isOpen() const override { return true; }

  uint32_t read(uint8_t* buffer, uint32_t length) {
    for (;;) {
      const ssize_t got = ::recv(fd_, buffer, length, 0);
      if (got >= 0) return static_cast<uint32_t>(got);  // 0: the peer closed; readAll reports it
      if (errno == EINTR) continue;
      throw TTransportException(TTransportException::UNKNOWN, "recv failed", errno);
    }
  }

  void write(const uint8_t* bytes, uint32_t length) {
    while (length > 0) {
      const ssize_t put = ::send(fd_, bytes, length, MSG_NOSIGNAL);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) throw TTransportException(TTransportException::UNKNOWN, "send failed", errno);
      bytes += put;
      length -= static_cast<uint32_t>(put);
    }
  }

 private:
  int fd_;
};

// Sees each call's header before the processor dispatches it.
class CallWatch : public TProtocolDecorator {
 public:
  using OnHeader = std::function<void(std::string& name, TMessageType type, int32_t seqid)>;
  CallWatch(std::shared_ptr<TProtocol> inner, OnHeader onHeader)
      : TProtocolDecorator(std::move(inner)), onHeader_(std::move(onHeader)) {}

  uint32_t readMessageBegin_virt(std::string& name, TMessageType& type, int32_t& seqid) override {
    const uint32_t size = TProtocolDecorator::readMessageBegin_virt(name, type, seqid);
    onHeader_(name, type, seqid);
    return size;
  }

 private:
  OnHeader onHeader_;
};

// A method name no service has: the processor then answers "unknown method" by itself, after
// skipping the arguments so the stream stays in step.
constexpr const char* kRefusedSuffix = " (refused by host-sim)";

std::string unknownMethodReply(const std::string& method, int32_t seqid) {
  auto buffer = std::make_shared<TMemoryBuffer>();
  TBinaryProtocol protocol(buffer);
  const TApplicationException error(TApplicationException::UNKNOWN_METHOD, "Invalid method name: '" + method + "'");
  protocol.writeMessageBegin(method, apache::thrift::protocol::T_EXCEPTION, seqid);
  error.write(&protocol);
  protocol.writeMessageEnd();
  return buffer->getBufferAsString();
}

// Sends a whole answer on the connection's own transport (so a secured connection stays secured).
void sendAll(apache::thrift::transport::TTransport& wire, const std::string& bytes) {
  if (bytes.empty()) return;
  try {
    wire.write(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    wire.flush();
  } catch (const TTransportException&) {
    // The peer is gone; the next read ends the connection.
  }
}

}  // namespace

RpcServer::RpcServer(std::string service, ProcessorFactory factory, CallHooks& hooks, SSL_CTX* tls)
    : LoopbackServer(std::move(service)), factory_(std::move(factory)), hooks_(hooks), tls_(tls) {}

RpcServer::~RpcServer() { stop(); }

void RpcServer::record(const CallContext& context, bool oneway, const std::string& fault) {
  Json::Value entry;
  entry["service"] = service();
  entry["port"] = port();
  entry["method"] = context.method;
  entry["call"] = context.call;
  entry["connection"] = context.connection;
  entry["oneway"] = oneway;
  entry["args"] = context.args;
  if (!fault.empty()) entry["fault"] = fault;
  hooks_.record(std::move(entry));
}

void RpcServer::serve(int fd) {
  auto config = std::make_shared<TConfiguration>(kMaxMessageBytes, kMaxMessageBytes);
  CallContext context;
  context.service = service();
  context.port = port();
  const int connection = ++connections_;
  context.connection = connection;
  if (const std::optional<Fault> fault = hooks_.onConnect(service(), connection)) {
    context.method = "connect";
    context.call = connection;
    // Recorded once the peer has sent its first bytes: from then on it waits for an answer.
    hold(fd, [&] { record(context, false, fault->kind); });
    ::shutdown(fd, SHUT_RDWR);
    return;
  }
  int32_t seqid = 0;
  TMessageType type = apache::thrift::protocol::T_CALL;
  auto onHeader = [&](std::string& name, TMessageType headerType, int32_t headerSeqid) {
    const auto [call, callOfAll] = countCall(name);
    context.method = name;
    context.call = call;
    context.args = Json::Value(Json::objectValue);
    context.fault = hooks_.onCall(service(), name, call, callOfAll);
    seqid = headerSeqid;
    type = headerType;
    if (context.fault && context.fault->kind == "unknown") name += kRefusedSuffix;
  };
  // Calls are read and answers written on one transport: a secured server only swaps this one.
  std::shared_ptr<apache::thrift::transport::TTransport> wire;
  if (tls_ != nullptr) {
    auto secured = std::make_shared<TlsTransport>(fd, tls_, config);
    if (!secured->handshake()) {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
    wire = secured;
  } else {
    wire = std::make_shared<FdTransport>(fd, config);
  }
  // Strict reads refuse the old header form, whose first word would be taken as a name length;
  // the limits bound what one length field can make the server allocate.
  auto input = std::make_shared<CallWatch>(
      std::make_shared<TBinaryProtocol>(std::make_shared<TBufferedTransport>(wire, config),
          kMaxMessageBytes, kMaxMessageBytes, true, true),
      onHeader);
  auto replyBuffer = std::make_shared<TMemoryBuffer>(config);
  auto output = std::make_shared<TBinaryProtocol>(replyBuffer);
  const std::shared_ptr<apache::thrift::TProcessor> processor = factory_(context);

  for (;;) {
    replyBuffer->resetBuffer();
    context.method.clear();
    try {
      if (!processor->process(input, output, nullptr)) break;
    } catch (const TTransportException&) {
      break;  // the peer closed, or the server is stopping
    } catch (const std::exception& error) {
      std::fprintf(stderr, "host-sim: %s server: %s\n", service().c_str(), error.what());
      break;
    }
    if (context.method.empty()) break;
    std::string reply = replyBuffer->getBufferAsString();
    const std::string kind = context.fault ? context.fault->kind : "";
    if (kind == "unknown") {
      reply = type == apache::thrift::protocol::T_ONEWAY ? "" : unknownMethodReply(context.method, seqid);
    }

    record(context, type == apache::thrift::protocol::T_ONEWAY, kind);

    if (kind == "close") break;
    if (kind == "drop") continue;
    if (kind == "delay" && !pause(context.fault->ms)) break;
    if (kind == "stall") {
      sendAll(*wire, reply.substr(0, reply.size() / 2));
      hold(fd);
      break;
    }
    sendAll(*wire, reply);
  }
  ::shutdown(fd, SHUT_RDWR);  // the peer sees the end now; the descriptor is closed when reaped
}

}  // namespace hsim
