// The file server's client over the stack the factories build, against a peer whose reply does not
// answer the call: the call fails at once instead of skipping the reply and reading on.
#include <gtest/gtest.h>
#include <thrift/TApplicationException.h>
#include <thrift/protocol/TProtocolException.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "FileServer.h"
#include "foundation/properties.h"
#include "rpc/download_sink.h"
#include "rpc/wire.h"
#include "support/log_capture.h"
#include "support/scoped_home.h"
#include "support/silent_server.h"
#include "thrift/net_file_client.h"
#include "thrift/transport/protocol_factory.h"

namespace {

using namespace rpc_test;
using namespace std::chrono_literals;
using apache::thrift::TApplicationException;
using apache::thrift::protocol::TProtocolException;
using testing_support::SilentServer;

// The client's receive time-out, which a misread reply would wait out; kBound, longer, only turns
// a hang into a failure.
constexpr int kReceiveTimeoutMs = 10000;
constexpr auto kBound = 30s;

// Pairs a method's wire name with a lambda that calls it, because the name is needed twice: to
// build a reply that fits or misfits the call, and to label the failing pair in the trace.
struct Call {
  const char* method;
  std::function<void(Download::FileServerClient&)> make;
};

const Call kCalls[] = {
    {"getfileinfo",
     [](Download::FileServerClient& client) {
       Download::fileinfo info;
       client.getfileinfo(info);
     }},
    {"getdata",
     [](Download::FileServerClient& client) {
       Download::dataslice slice;
       client.getdata(slice, 0, 16);
     }},
    {"verify_upload", [](Download::FileServerClient& client) { client.verify_upload(7); }},
};

enum class Outcome { invalidData, serviceException };

struct BadReply {
  const char* name;
  // Takes the name of the method being called, since what makes a reply wrong depends on it: one
  // entry has to differ from that name, the others repeat it and go wrong elsewhere.
  std::function<std::string(const std::string& method)> bytes;
  Outcome outcome;
};

// Each reply is whole and would parse as the call's result if the check let it through.
const BadReply kReplies[] = {
    {"reply of another method",
     [](const std::string& method) {
       // The name must differ from the one called, so getdata is answered as getfileinfo, while
       // getfileinfo and verify_upload are answered as getdata.
       const std::string other = method == "getdata" ? "getfileinfo" : "getdata";
       return message(other, kReply, 0) + field(kBool, 0) + u8(1) + stop();
     },
     Outcome::invalidData},
    {"message type call",
     [](const std::string& method) { return message(method, kCall, 0) + field(kBool, 0) + u8(1) + stop(); },
     Outcome::invalidData},
    {"message type oneway",
     [](const std::string& method) { return message(method, kOneway, 0) + field(kBool, 0) + u8(1) + stop(); },
     Outcome::invalidData},
    {"exception",
     [](const std::string& method) {
       // Laid out as Thrift's own application exception: field 1 is the message, field 2 the type.
       // This one does answer the call, so its text has to reach the caller.
       return message(method, kException, 0) + field(kString, 1) + lstr("no such grant") + field(kI32, 2) +
              i32(TApplicationException::INTERNAL_ERROR) + stop();
     },
     Outcome::serviceException},
};

// How the call ended: "invalid data", "service: <message>", or what else it threw.
std::string endOf(const std::function<void()>& call) {
  // The call runs on its own thread so that a hang can be bounded. Exceptions become text inside
  // that thread, which lets the caller compare one string for every ending.
  auto result = std::async(std::launch::async, [&]() -> std::string {
    try {
      call();
    } catch (const TProtocolException& error) {
      if (error.getType() == TProtocolException::INVALID_DATA) return "invalid data";
      return std::string("protocol: ") + error.what();
    } catch (const TApplicationException& error) {
      return std::string("service: ") + error.what();
    } catch (const std::exception& error) {
      return std::string("other: ") + error.what();
    }
    return "no exception";
  });
  // A future from std::async waits for its thread when destroyed, so returning from here would
  // hang just as the call does; hence the abort.
  if (result.wait_for(kBound) != std::future_status::ready) {
    ADD_FAILURE() << "call still blocked";
    std::abort();  // a blocked thread cannot be recovered
  }
  return result.get();
}

// Sets host_tls to false before each test, so that the clients speak plainly to a peer that plays
// back fixed bytes, and replaces the value afterwards so that false does not stay behind for later
// tests.
class FileServerReplies : public testing::Test {
 protected:
  void SetUp() override { setPropertyBool("host_tls", false); }
  void TearDown() override { setPropertyString("host_tls", ""); }
};

TEST_F(FileServerReplies, AReplyThatDoesNotAnswerTheCallFailsItAtOnce) {
  for (const Call& call : kCalls) {
    for (const BadReply& reply : kReplies) {
      SCOPED_TRACE(std::string(call.method) + ": " + reply.name);
      // A new peer and a new connection for each of the twelve pairs, so bytes left over from one
      // bad reply cannot disturb the next.
      SilentServer peer(reply.bytes(call.method));
      auto protocol = createProtocol("127.0.0.1", peer.port(), 0, kReceiveTimeoutMs, false, nullptr);
      ASSERT_TRUE(protocol);
      protocol->getTransport()->open();
      Download::FileServerClient client(protocol);
      // No time is measured here. A call that waited out the receive time-out would throw a
      // transport exception, which endOf reports as "other: ...", and the comparison below would
      // fail.
      const std::string end = endOf([&] { call.make(client); });
      EXPECT_EQ(end, reply.outcome == Outcome::invalidData ? "invalid data" : "service: no such grant");
    }
  }
}

TEST_F(FileServerReplies, ADownloadAnsweredWithAnotherMethodsReplyEndsWithNothing) {
  testing_support::ScopedHome home;
  testing_support::LogCapture log(home.path("log"));
  // A well-formed getdata result: field 0 holds a struct whose field 2 is 100. The first stop ends
  // that struct, the second the result around it.
  SilentServer peer(message("getdata", kReply, 0) + field(kStruct, 0) + field(kI32, 2) + i32(100) + stop() +
                    stop());
  NetFileClientThrift client;
  client.setServer("127.0.0.1", peer.port());
  ASSERT_TRUE(client.connect());
  auto sink = std::make_shared<download_testing::RecordingSink>();
  client.setDataSource(sink);
  auto result = std::async(std::launch::async, [&] { return client.download(); });
  ASSERT_EQ(result.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(result.get(), 0);
  // A result of 0 does not tell why the download ended; this line shows that the mismatched name
  // ended it.
  EXPECT_TRUE(log.waitForLine("fileverify error! reply for \"getdata\" where a reply to \"getfileinfo\" was due"));
}

}  // namespace
