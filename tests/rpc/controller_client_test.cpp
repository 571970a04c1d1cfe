// The device controller's client: Close at most once, and the concurrent client's replies reaching
// their callers when they arrive out of order.
#include "thrift/zrb_controller_client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thrift/TApplicationException.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include <algorithm>
#include <climits>
#include <future>
#include <memory>
#include <string>

#include "wire.h"

namespace {

using namespace rpc_test;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TTransportException;

// The whole oneway Close message: "Close" = 43 6C 6F 73 65, sequence id 0, empty record.
const std::string kCloseMessage = hex("80 01 00 04 00 00 00 05 43 6C 6F 73 65 00 00 00 00 00");

struct Controller {
  std::shared_ptr<MemoryPipe> pipe = std::make_shared<MemoryPipe>();
  std::unique_ptr<CZrbControllerClient> client =
      std::make_unique<CZrbControllerClient>(std::make_shared<TBinaryProtocol>(pipe));

  int closesSent() const { return countOf(pipe->written(), kCloseMessage); }
};

TEST(ControllerClose, SentOnceAcrossCallsAndDestruction) {
  Controller controller;
  controller.client->Close();
  controller.client->Close();
  EXPECT_EQ(controller.pipe->written(), kCloseMessage);
  controller.client.reset();
  EXPECT_EQ(controller.closesSent(), 1);
}

TEST(ControllerClose, DestructionAloneSendsOne) {
  Controller controller;
  controller.client.reset();
  EXPECT_EQ(controller.pipe->written(), kCloseMessage);
}

TEST(ControllerClose, StillSentOnceAfterACallFailedMidway) {
  Controller controller;
  // No reply arrives: the call fails after sending, which leaves the client unusable.
  EXPECT_THROW(controller.client->GetUpgradeState(), TTransportException);
  const std::size_t sentSoFar = controller.pipe->written().size();
  try {
    controller.client->IsSupportDisplay();
    ADD_FAILURE() << "no exception";
  } catch (const TTransportException& error) {
    EXPECT_NE(std::string(error.what()).find("unusable"), std::string::npos) << error.what();
  }
  EXPECT_EQ(controller.pipe->written().size(), sentSoFar);  // refused before sending

  // Close takes no sequence id and still goes out, once.
  controller.client->Close();
  controller.client.reset();
  EXPECT_EQ(controller.closesSent(), 1);
  EXPECT_EQ(controller.pipe->written().substr(sentSoFar), kCloseMessage);
}

TEST(ControllerClose, FailedSendIsSilentAndNotRepeated) {
  Controller controller;
  controller.pipe->setWritesFail(true);
  EXPECT_NO_THROW(controller.client->Close());
  controller.pipe->setWritesFail(false);
  controller.client->Close();
  controller.client.reset();
  EXPECT_EQ(controller.closesSent(), 0);
}

TEST(ControllerCalls, UpgradeStateComesBackUnchanged) {
  for (std::int32_t state : {0, 1, 2, -1, INT_MIN, INT_MAX}) {
    Controller controller;
    controller.pipe->feed(message("GetUpgradeState", kReply, kFirstConcurrentSeqid) +
                          field(kI32, 0) + i32(state) + stop());
    EXPECT_EQ(controller.client->GetUpgradeState(), state);
  }
}

TEST(ControllerCalls, ReplyWithAnIdNobodyWaitsForFails) {
  Controller controller;
  controller.pipe->feed(message("IsSharing", kReply, 5) + field(kBool, 0) + u8(1) + stop());
  try {
    controller.client->IsSharing();
    ADD_FAILURE() << "no exception";
  } catch (const apache::thrift::TApplicationException& error) {
    EXPECT_EQ(std::string(error.what()), "server sent a bad seqid");
  }
}

// The device's end of a socket pair: reads calls with an empty argument record, sends replies.
class FakeDevice {
 public:
  explicit FakeDevice(int fd) : fd_(fd) {}
  ~FakeDevice() { ::close(fd_); }
  FakeDevice(const FakeDevice&) = delete;
  FakeDevice& operator=(const FakeDevice&) = delete;

  struct Call {
    std::string name;
    int type = 0;
    std::int32_t seqid = 0;
  };

  // One message: 80 01 00 type, i32 name length, name, i32 sequence id, stop.
  Call readCall() {
    Call call;
    const std::string head = readExactly(8);
    if (head.size() != 8) return call;
    call.type = static_cast<unsigned char>(head[3]);
    call.name = readExactly(static_cast<std::size_t>(beI32(head.substr(4))));
    call.seqid = beI32(readExactly(4));
    EXPECT_EQ(readExactly(1), stop());
    return call;
  }

  void send(const std::string& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }

 private:
  static std::int32_t beI32(const std::string& bytes) {
    std::uint32_t value = 0;
    for (char c : bytes.substr(0, 4)) value = (value << 8) | static_cast<unsigned char>(c);
    return static_cast<std::int32_t>(value);
  }

  // Waits at most 20 s for the bytes, so a client that never sends fails the test.
  std::string readExactly(std::size_t count) {
    std::string bytes;
    while (bytes.size() < count) {
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, 20000) != 1) {
        ADD_FAILURE() << "the client sent nothing";
        return bytes;
      }
      char buffer[256];
      const std::size_t want = std::min(sizeof buffer, count - bytes.size());
      const ssize_t got = ::recv(fd_, buffer, want, 0);
      if (got <= 0) {
        ADD_FAILURE() << "the client hung up";
        return bytes;
      }
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }

  int fd_;
};

// The controller client over a socket pair, the stack a real connection uses: binary over
// buffered over a socket. Reads give up after 20 s so that a lost reply fails the test.
struct Connected {
  std::unique_ptr<FakeDevice> device;
  std::unique_ptr<CZrbControllerClient> client;

  Connected() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
      ADD_FAILURE() << "socketpair failed";
      return;
    }
    device = std::make_unique<FakeDevice>(fds[1]);
    auto socket = std::make_shared<apache::thrift::transport::TSocket>(fds[0]);
    socket->setRecvTimeout(20000);
    auto buffered = std::make_shared<apache::thrift::transport::TBufferedTransport>(socket);
    client = std::make_unique<CZrbControllerClient>(std::make_shared<TBinaryProtocol>(buffered));
  }
};

std::string goodReply(const FakeDevice::Call& call) {
  if (call.name == "GetUpgradeState") {
    return message(call.name, kReply, call.seqid) + field(kI32, 0) + i32(-7) + stop();
  }
  return message(call.name, kReply, call.seqid) + field(kBool, 0) + u8(1) + stop();
}

TEST(ControllerConcurrency, OutOfOrderRepliesReachTheirCallers) {
  Connected connected;
  ASSERT_TRUE(connected.client);
  CZrbControllerClient& client = *connected.client;
  for (int round = 0; round < 5; ++round) {
    auto upgrade = std::async(std::launch::async, [&] { return client.GetUpgradeState(); });
    auto display = std::async(std::launch::async, [&] { return client.IsSupportDisplay(); });
    const FakeDevice::Call first = connected.device->readCall();
    const FakeDevice::Call second = connected.device->readCall();
    ASSERT_NE(first.name, second.name);
    EXPECT_EQ(first.type, kCall);
    EXPECT_NE(first.seqid, second.seqid);
    // The later call is answered first.
    connected.device->send(goodReply(second));
    connected.device->send(goodReply(first));
    EXPECT_EQ(upgrade.get(), -7);
    EXPECT_TRUE(display.get());
  }
  connected.client.reset();
  const FakeDevice::Call close = connected.device->readCall();
  EXPECT_EQ(close.name, "Close");
  EXPECT_EQ(close.type, kOneway);
  EXPECT_EQ(close.seqid, 0);
}

TEST(ControllerConcurrency, BadReplySetAsideFailsItsOwnCall) {
  Connected connected;
  ASSERT_TRUE(connected.client);
  CZrbControllerClient& client = *connected.client;
  auto upgrade = std::async(std::launch::async, [&] { return client.GetUpgradeState(); });
  auto display = std::async(std::launch::async, [&] { return client.IsSupportDisplay(); });
  const FakeDevice::Call first = connected.device->readCall();
  const FakeDevice::Call second = connected.device->readCall();
  ASSERT_NE(first.name, second.name);
  // The later call's reply comes first, with message type call instead of reply; whichever thread
  // reads it, the failure belongs to that later call. The client is unusable afterwards, so the
  // earlier call fails as well, with the library's transport error.
  const std::string bad = goodReply(second);
  connected.device->send(bad.substr(0, 3) + u8(kCall) + bad.substr(4));
  connected.device->send(goodReply(first));

  auto expectInvalidData = [](auto& future) {
    try {
      future.get();
      ADD_FAILURE() << "no exception";
    } catch (const TProtocolException& error) {
      EXPECT_EQ(error.getType(), TProtocolException::INVALID_DATA);
    }
  };
  auto expectDeadClient = [](auto& future) {
    EXPECT_THROW(future.get(), TTransportException);
  };
  if (second.name == "GetUpgradeState") {
    expectInvalidData(upgrade);
    expectDeadClient(display);
  } else {
    expectInvalidData(display);
    expectDeadClient(upgrade);
  }
  connected.client.reset();
  EXPECT_EQ(connected.device->readCall().name, "Close");
}

}  // namespace
