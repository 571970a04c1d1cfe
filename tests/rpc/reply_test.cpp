// How the Login service's clients take replies apart, both client kinds, against hand-written
// reply bytes.
#include <gtest/gtest.h>
#include <thrift/TApplicationException.h>
#include <thrift/async/TConcurrentClientSyncInfo.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TProtocolException.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Login.h"
#include "thrift/transport/reply_check.h"
#include "wire.h"

namespace {

using namespace rpc_test;
using apache::thrift::TApplicationException;
using apache::thrift::protocol::TProtocolException;

// Picks which generated client a test builds, LoginClient or LoginConcurrentClient. Each reply
// case runs against both, so its check has to hold for either.
enum class ClientKind { plain, concurrent };

// What follows the reply on the wire; every reply must be consumed exactly up to here.
const std::string kTrailer = hex("DE AD BE EF");

// The fields of a ClientBootInfo as the host sends them, hardwareVersion (field 9) optional.
std::string bootInfoFields(bool withHardwareVersion) {
  // The fields go out without the closing stop byte, so a caller can put other fields in front and
  // must close the struct itself, as bootInfoReply does.
  std::string bytes = field(kI32, 1) + i32(12) +           // id
                      field(kI32, 2) + i32(1) +            // source zrb20
                      field(kI32, 3) + i32(0x00100000) +   // archiveSize
                      field(kI32, 4) + hex("FF FF FF FF") +  // archiveCRC32 0xFFFFFFFF
                      field(kString, 5) + lstr("0123456789abcdef") +
                      field(kString, 6) + lstr("{\"v\":1}") +
                      field(kString, 7) + lstr("2.1.0") +
                      field(kI32, 8) + i32(0);             // error noterror
  // Leaving field 9 out altogether, not sending it empty, is what lets a test tell an absent value
  // from an empty one through __isset.
  if (withHardwareVersion) {
    bytes += field(kString, 9) + lstr("81.0.0.0.0.0.0");
  }
  return bytes;
}

// A getbootinfo reply whose result (field 0) is a ClientBootInfo with the given fields.
std::string bootInfoReply(std::int32_t seqid, const std::string& fields) {
  // The first stop ends the ClientBootInfo and the second ends the result record around it. The
  // fields passed in must not carry a stop of their own, or the struct would end early and the
  // bytes after it would be read as something else.
  return message("getbootinfo", kReply, seqid) + field(kStruct, 0) + fields + stop() + stop();
}

// Passes only if the call throws a TProtocolException of type INVALID_DATA. An exception of
// another class, such as TApplicationException, is not caught here and leaves the test body, where
// gtest reports it as a failure.
void expectInvalidData(const std::function<void()>& call) {
  try {
    call();
    ADD_FAILURE() << "no exception";
  } catch (const TProtocolException& error) {
    EXPECT_EQ(error.getType(), TProtocolException::INVALID_DATA) << error.what();
  }
}

// Checks the text as well as the type, because the message names the method whose result was
// missing.
void expectMissingResult(const std::function<void()>& call, const std::string& text) {
  try {
    call();
    ADD_FAILURE() << "no exception";
  } catch (const TApplicationException& error) {
    EXPECT_EQ(error.getType(), TApplicationException::MISSING_RESULT);
    EXPECT_EQ(std::string(error.what()), text);
  }
}

// One reply and what the call must make of it. The reply is a function, not fixed bytes, since the
// sequence id depends on the client kind, and the check takes the LoginIf interface so that the
// same code drives both kinds.
struct ReplyCase {
  // Ends up in the gtest test name with punctuation and spaces turned into underscores, so it must
  // stay unique after that change.
  const char* name;
  // The reply's bytes for the sequence id the call expects.
  std::function<std::string(std::int32_t seqid)> reply;
  // Makes the call and checks its outcome.
  std::function<void(LOGIN::LoginIf&)> check;
  // False when the call stops partway through the reply.
  bool consumesReply = true;
};

// Builds the table afresh on each call. A check should make exactly one client call, because the
// test feeds one reply, numbered for the first call of a new client.
std::vector<ReplyCase> replyCases() {
  std::vector<ReplyCase> cases;

  cases.push_back({"normal reply with hardwareVersion",
                   [](std::int32_t seqid) { return bootInfoReply(seqid, bootInfoFields(true)); },
                   [](LOGIN::LoginIf& client) {
                     LOGIN::ClientBootInfo boot;
                     client.getbootinfo(boot, LOGIN::ClientLoadingInfo());
                     EXPECT_EQ(boot.id, 12);
                     EXPECT_EQ(boot.source, LOGIN::ClientBootingSource::zrb20);
                     EXPECT_EQ(boot.archiveSize, 0x00100000);
                     // The wire type is a signed i32, so the bytes FF FF FF FF arrive as -1.
                     // Casting to uint32_t gives back the checksum 0xFFFFFFFF without losing a
                     // bit.
                     EXPECT_EQ(boot.archiveCRC32, -1);
                     EXPECT_EQ(static_cast<std::uint32_t>(boot.archiveCRC32), 0xFFFFFFFFu);
                     EXPECT_EQ(boot.md5, "0123456789abcdef");
                     EXPECT_EQ(boot.versionFile, "{\"v\":1}");
                     EXPECT_EQ(boot.romVersion, "2.1.0");
                     EXPECT_EQ(boot.error, LOGIN::DownloadError::noterror);
                     EXPECT_EQ(boot.hardwareVersion, "81.0.0.0.0.0.0");
                     // The flag is set from the field's presence on the wire, and the next case
                     // checks the opposite with the same reply minus field 9.
                     EXPECT_TRUE(boot.__isset.hardwareVersion);
                     EXPECT_TRUE(boot.__isset.md5);
                   }});

  cases.push_back({"hardwareVersion absent",
                   [](std::int32_t seqid) { return bootInfoReply(seqid, bootInfoFields(false)); },
                   [](LOGIN::LoginIf& client) {
                     LOGIN::ClientBootInfo boot;
                     client.getbootinfo(boot, LOGIN::ClientLoadingInfo());
                     EXPECT_EQ(boot.id, 12);
                     EXPECT_EQ(boot.romVersion, "2.1.0");
                     // The string alone can't show that the field was absent, since an empty one
                     // would look the same; the __isset flag on the next line does.
                     EXPECT_EQ(boot.hardwareVersion, "");
                     EXPECT_FALSE(boot.__isset.hardwareVersion);
                     EXPECT_TRUE(boot.__isset.romVersion);
                   }});

  // An exception message carries the TApplicationException record instead of a result: field 1 is
  // the text and field 2 the type, where 1 is UNKNOWN_METHOD.
  cases.push_back({"exception reply surfaces the service's message and type",
                   [](std::int32_t seqid) {
                     return message("getbootinfo", kException, seqid) + field(kString, 1) +
                            lstr("no offer today") + field(kI32, 2) + i32(1) + stop();
                   },
                   [](LOGIN::LoginIf& client) {
                     LOGIN::ClientBootInfo boot;
                     // A value unlike the default 0, so that both an overwrite and a reset of the
                     // struct would show in the check after the call.
                     boot.id = 42;
                     try {
                       client.getbootinfo(boot, LOGIN::ClientLoadingInfo());
                       ADD_FAILURE() << "no exception";
                     } catch (const TApplicationException& error) {
                       EXPECT_EQ(std::string(error.what()), "no offer today");
                       EXPECT_EQ(error.getType(), TApplicationException::UNKNOWN_METHOD);
                     }
                     EXPECT_EQ(boot.id, 42);  // the result variable is left as it was
                   }});

  cases.push_back({"reply for another method name",
                   [](std::int32_t seqid) {
                     // Correctly spelled: a reply for some other method.
                     return message("requestDownload", kReply, seqid) + field(kStruct, 0) +
                            field(kI32, 2) + i32(9000) + stop() + stop();
                   },
                   [](LOGIN::LoginIf& client) {
                     LOGIN::DownloadServiceInfo service;
                     expectInvalidData([&] {
                       client.requesetDownload(service, LOGIN::DownloadRequestInfo());
                     });
                     // The reply holds a complete result with 9000 in it; a port still at 0 shows
                     // that the reply was turned down without filling the caller's struct.
                     EXPECT_EQ(service.port, 0);
                   }});

  // Both types come with a full, well-formed boot info, so the message type is the only thing the
  // client can object to.
  for (int type : {kCall, kOneway}) {
    cases.push_back({type == kCall ? "message type call instead of reply"
                                   : "message type oneway instead of reply",
                     [type](std::int32_t seqid) {
                       // The type is captured by value because this lambda runs long after the
                       // loop variable is gone.
                       return message("getbootinfo", type, seqid) + field(kStruct, 0) +
                              bootInfoFields(true) + stop() + stop();
                     },
                     [](LOGIN::LoginIf& client) {
                       LOGIN::ClientBootInfo boot;
                       expectInvalidData(
                           [&] { client.getbootinfo(boot, LOGIN::ClientLoadingInfo()); });
                       // The reply says id 12, so 0 means the body was not decoded into the
                       // struct.
                       EXPECT_EQ(boot.id, 0);
                     }});
  }

  cases.push_back({"missing result",
                   [](std::int32_t seqid) {
                     // Only the stop byte follows the header: a valid but empty result record,
                     // with no field 0 for the return value.
                     return message("getbootinfo", kReply, seqid) + stop();
                   },
                   [](LOGIN::LoginIf& client) {
                     LOGIN::ClientBootInfo boot;
                     expectMissingResult(
                         [&] { client.getbootinfo(boot, LOGIN::ClientLoadingInfo()); },
                         "getbootinfo failed: unknown result");
                   }});

  cases.push_back({"result field with another wire type",
                   [](std::int32_t seqid) {
                     // Field 0 is there but holds the i32 3 where a struct is expected. The client
                     // skips it and so ends as if no result had been sent.
                     return message("getbootinfo", kReply, seqid) + field(kI32, 0) + i32(3) +
                            stop();
                   },
                   [](LOGIN::LoginIf& client) {
                     LOGIN::ClientBootInfo boot;
                     expectMissingResult(
                         [&] { client.getbootinfo(boot, LOGIN::ClientLoadingInfo()); },
                         "getbootinfo failed: unknown result");
                   }});

  cases.push_back({"struct field with another wire type is skipped",
                   [](std::int32_t seqid) {
                     // md5 (field 5, a string) arrives as an i32.
                     return bootInfoReply(seqid, field(kI32, 1) + i32(12) + field(kI32, 5) +
                                                     i32(77) + field(kString, 7) + lstr("2.1.0"));
                   },
                   [](LOGIN::LoginIf& client) {
                     LOGIN::ClientBootInfo boot;
                     client.getbootinfo(boot, LOGIN::ClientLoadingInfo());
                     // The i32 77 must be skipped by the type on the wire, four bytes, not read as
                     // a string length. That romVersion behind it still decodes shows the reader
                     // kept its place.
                     EXPECT_EQ(boot.md5, "");
                     EXPECT_FALSE(boot.__isset.md5);
                     EXPECT_EQ(boot.id, 12);
                     EXPECT_EQ(boot.romVersion, "2.1.0");
                   }});

  // Skipping is tried at both levels. The unknown struct comes before field 0, so the client has
  // to walk through its string and its stop to find the real result.
  cases.push_back({"unknown fields are ignored",
                   [](std::int32_t seqid) {
                     // Field 99 (string) inside ClientBootInfo; field 7 (a struct holding a
                     // string) in the result record.
                     return message("getbootinfo", kReply, seqid) + field(kStruct, 7) +
                            field(kString, 1) + lstr("extra") + stop() + field(kStruct, 0) +
                            field(kString, 99) + lstr("future") + bootInfoFields(true) + stop() +
                            stop();
                   },
                   [](LOGIN::LoginIf& client) {
                     LOGIN::ClientBootInfo boot;
                     client.getbootinfo(boot, LOGIN::ClientLoadingInfo());
                     EXPECT_EQ(boot.id, 12);
                     EXPECT_EQ(boot.hardwareVersion, "81.0.0.0.0.0.0");
                   }});

  cases.push_back({"enum values without a name are kept",
                   [](std::int32_t seqid) {
                     // Neither 9 nor 7 has a name in its enum; the numbers must come through
                     // unchanged, not be rejected or replaced by a default.
                     return bootInfoReply(seqid, field(kI32, 2) + i32(9) + field(kI32, 8) + i32(7));
                   },
                   [](LOGIN::LoginIf& client) {
                     LOGIN::ClientBootInfo boot;
                     client.getbootinfo(boot, LOGIN::ClientLoadingInfo());
                     EXPECT_EQ(static_cast<int>(boot.source), 9);
                     EXPECT_EQ(static_cast<int>(boot.error), 7);
                   }});

  // The same empty record that is a missing result for other methods is a success here, as a void
  // method has no field 0 to wait for.
  cases.push_back({"void method takes an empty reply",
                   [](std::int32_t seqid) { return message("NotifyConnected", kReply, seqid) + stop(); },
                   [](LOGIN::LoginIf& client) { client.NotifyConnected(); }});

  cases.push_back({"bool method fails on an empty reply",
                   [](std::int32_t seqid) { return message("isHiddenWifi", kReply, seqid) + stop(); },
                   [](LOGIN::LoginIf& client) {
                     expectMissingResult([&] { client.isHiddenWifi(); },
                                         "isHiddenWifi failed: unknown result");
                   }});

  cases.push_back({"i32 and bool results",
                   [](std::int32_t seqid) {
                     return message("ping", kReply, seqid) + field(kI32, 0) + i32(-3) + stop();
                   },
                   [](LOGIN::LoginIf& client) { EXPECT_EQ(client.ping("x"), -3); }});

  cases.push_back({"nesting beyond the recursion limit",
                   [](std::int32_t seqid) {
                     // An unknown field 50 holding 100 structs inside each other.
                     std::string nested;
                     // Each header opens a struct inside the one before, 100 levels below field
                     // 50. The 101 stops then close those and field 50's own struct, so the bytes
                     // are well formed and depth alone can make the call fail.
                     for (int level = 0; level < 100; ++level) nested += field(kStruct, 1);
                     for (int level = 0; level < 101; ++level) nested += stop();
                     return bootInfoReply(seqid, field(kStruct, 50) + nested);
                   },
                   [](LOGIN::LoginIf& client) {
                     LOGIN::ClientBootInfo boot;
                     try {
                       client.getbootinfo(boot, LOGIN::ClientLoadingInfo());
                       ADD_FAILURE() << "no exception";
                     } catch (const TProtocolException& error) {
                       // The exception leaves the rest of the reply unread in the pipe, which is
                       // why this case sets consumesReply to false.
                       EXPECT_EQ(error.getType(), TProtocolException::DEPTH_LIMIT);
                     }
                   },
                   false});

  return cases;
}

struct ReplyParam {
  ClientKind kind;
  ReplyCase item;
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ReplyParam.
// It makes failure output name the client kind and case.
void PrintTo(const ReplyParam& c, std::ostream* out) {
  *out << (c.kind == ClientKind::plain ? "plain " : "concurrent ") << c.item.name;
}

class Replies : public testing::TestWithParam<ReplyParam> {};

// Each test has its own pipe and client. The reply must be fed before the check runs, because the
// call reads its answer from the pipe before it returns.
TEST_P(Replies, DecodeAsTheCallExpects) {
  const ReplyParam& param = GetParam();
  auto pipe = std::make_shared<MemoryPipe>();
  // Both client kinds read through this wrapper, so the expected outcomes describe the generated
  // client and the reply check together.
  auto protocol =
      rpc::withReplyCheck(std::make_shared<apache::thrift::protocol::TBinaryProtocol>(pipe));
  std::unique_ptr<LOGIN::LoginIf> client;
  std::int32_t seqid = 0;
  if (param.kind == ClientKind::plain) {
    client = std::make_unique<LOGIN::LoginClient>(protocol);
    seqid = 0x00ABCDEF;  // the plain client sends 0 and does not look at the reply's id
  } else {
    client = std::make_unique<LOGIN::LoginConcurrentClient>(
        protocol, std::make_shared<apache::thrift::async::TConcurrentClientSyncInfo>());
    // The concurrent client matches replies to calls by sequence id. A new sync info starts
    // counting from the beginning, so the single call made here gets the first id.
    seqid = kFirstConcurrentSeqid;
  }
  pipe->feed(param.item.reply(seqid) + kTrailer);
  param.item.check(*client);
  if (param.item.consumesReply) {
    // Anything more than the trailer means part of the reply was left for the next call to trip
    // over; anything less means the client read past its end.
    EXPECT_EQ(pipe->unread(), kTrailer);
  }
}

// Crosses every case with both kinds, plain first: 15 cases give 30 parameters. Each case is
// copied, since the table it comes from is a temporary.
std::vector<ReplyParam> replyParams() {
  std::vector<ReplyParam> params;
  for (ClientKind kind : {ClientKind::plain, ClientKind::concurrent}) {
    for (const ReplyCase& item : replyCases()) {
      params.push_back({kind, item});
    }
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(BothClientKinds, Replies, testing::ValuesIn(replyParams()),
                         [](const testing::TestParamInfo<ReplyParam>& info) {
                           // The prefix keeps the two runs of a case apart, as gtest requires
                           // unique names. "missing result" becomes plain_missing_result and
                           // concurrent_missing_result.
                           std::string name =
                               info.param.kind == ClientKind::plain ? "plain_" : "concurrent_";
                           for (const char* c = info.param.item.name; *c; ++c) {
                             // gtest allows only letters, digits and underscores here. The cast
                             // matters because isalnum is undefined for negative values, which a
                             // plain char can hold.
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

}  // namespace
