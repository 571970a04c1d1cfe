// The bytes every client call puts on the wire, against bytes written out by hand.
#include <gtest/gtest.h>
#include <thrift/protocol/TBinaryProtocol.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FileServer.h"
#include "Login.h"
#include "thrift/transport/reply_check.h"
#include "thrift/zrb_controller_client.h"
#include "wire.h"

namespace {

using namespace rpc_test;

// The three clients on one memory pipe, the protocol stack as the factories build it.
struct Peers {
  // Members are initialised in this order, and each needs the ones before it: the protocol wraps
  // the pipe, the clients use the protocol.
  std::shared_ptr<MemoryPipe> pipe = std::make_shared<MemoryPipe>();
  std::shared_ptr<apache::thrift::protocol::TProtocol> protocol =
      rpc::withReplyCheck(std::make_shared<apache::thrift::protocol::TBinaryProtocol>(pipe));
  LOGIN::LoginClient login{protocol};
  Download::FileServerClient files{protocol};
  // Its destructor sends Close if none went out before. That happens when Peers dies at the end of
  // the test, after the written bytes were compared, so no expected string has to include it.
  CZrbControllerClient controller{protocol};
};

// A default software_version: three i32 zeros, four empty strings.
std::string defaultSoftwareVersion() {
  // Each field is a type byte, a two-byte id and the value, so field 1 here is 08 00 01 followed
  // by four zero bytes. Values at their default are still written, and stop() ends the struct.
  return field(kI32, 1) + i32(0) + field(kI32, 2) + i32(0) + field(kI32, 3) + i32(0) +
         field(kString, 4) + lstr("") + field(kString, 5) + lstr("") + field(kString, 6) +
         lstr("") + field(kString, 7) + lstr("") + stop();
}

// A default LoginInfo: strings 1 to 6 empty, 7 a default software_version, 8 empty, 9 false.
std::string defaultLoginInfo() {
  std::string bytes;
  // Ids 1 to 6 differ only in the id bytes; an empty string is a length of zero with nothing after
  // it.
  for (int id = 1; id <= 6; ++id) {
    bytes += field(kString, id) + lstr("");
  }
  // The nested struct brings its own stop, so field 8 follows it directly. The stop at the end
  // closes LoginInfo itself.
  return bytes + field(kStruct, 7) + defaultSoftwareVersion() + field(kString, 8) + lstr("") +
         field(kBool, 9) + u8(0) + stop();
}

struct CallCase {
  const char* name;
  // Makes one client call and checks what it returns; the bytes sent are checked later by the test
  // body.
  std::function<void(Peers&)> call;
  // Fed to the pipe before the call: the reply a call waits for, or for a oneway call a stray
  // message that must stay unread.
  std::string reply;
  // Also decides what must be left in the pipe: the whole stray message for a oneway call, nothing
  // for the others.
  bool oneway;
  std::string expected;
};
// googletest finds this by argument lookup. Without it a failing case would be shown as a dump of
// the struct's raw bytes.
void PrintTo(const CallCase& c, std::ostream* out) { *out << c.name; }

std::vector<CallCase> callCases() {
  std::vector<CallCase> cases;

  cases.push_back({
      "checkversion",
      [](Peers& peers) {
        LOGIN::LoginInfo info;
        // Fourteen characters, hence the length 00 00 00 0E before the text in the expected bytes.
        info.version = "loader:1.0.0.1";
        info.username = "ann";
        info.systemName = "2.3";
        info.protocolVersion = "1.0.0.2";
        std::string verdict;
        peers.login.checkversion(verdict, info, true);
        // Shows that the reply was read through to its result, which travels as field 0 of the
        // reply record.
        EXPECT_EQ(verdict, "ok");
      },
      message("checkversion", kReply, 0) + field(kString, 0) + lstr("ok") + stop(),
      false,
      // 80 01 00 01 = strict version, call; name length 12; sequence id 0.
      hex("80 01 00 01 00 00 00 0C") + "checkversion" + hex("00 00 00 00") +
          // field 1 (struct LoginInfo): fields 1 to 4 as set, the rest at their defaults.
          hex("0C 00 01") +
          hex("0B 00 01 00 00 00 0E") + "loader:1.0.0.1" +
          hex("0B 00 02 00 00 00 03") + "ann" +
          hex("0B 00 03 00 00 00 03") + "2.3" +
          hex("0B 00 04 00 00 00 07") + "1.0.0.2" +
          hex("0B 00 05 00 00 00 00") + hex("0B 00 06 00 00 00 00") +
          hex("0C 00 07") + defaultSoftwareVersion() +
          hex("0B 00 08 00 00 00 00") + hex("02 00 09 00") + hex("00") +
          // field 2 (bool silent) true, then the argument record's stop.
          hex("02 00 02 01") + hex("00"),
  });

  cases.push_back({
      "checkversion not silent still sends field 2",
      [](Peers& peers) {
        std::string verdict;
        // The false flag is not left out: it goes as 02 00 02 00, a bool field with id 2 and value
        // 0.
        peers.login.checkversion(verdict, LOGIN::LoginInfo(), false);
      },
      message("checkversion", kReply, 0) + field(kString, 0) + lstr("") + stop(),
      false,
      message("checkversion", kCall, 0) + field(kStruct, 1) + defaultLoginInfo() +
          hex("02 00 02 00") + stop(),
  });

  cases.push_back({
      "getbootinfo with nested structs",
      [](Peers& peers) {
        LOGIN::ClientLoadingInfo info;
        info.clientInfo.version = "v";
        info.clientInfo.client_version.major_version = 1;
        info.clientInfo.client_version.minor_version = 2;
        // Four different bytes make the byte order visible: the wire must carry 01 02 03 04,
        // highest byte first.
        info.clientInfo.client_version.build_number = 0x01020304;
        // The last of the seven fields of software_version, while the three strings before it stay
        // empty and are still sent.
        info.clientInfo.client_version.sn = "S";
        // This flag belongs to LoginInfo, where it is field 9, and is not the silent argument of
        // checkversion, which is field 2 of that call's record.
        info.clientInfo.silent = true;
        info.platform = LOGIN::ClientPlatform::zrb20;
        info.deviceInfo.mac = "00:11";
        info.deviceInfo.hardwareVersion = "81.0.0.0.0.0.0";
        info.deviceInfo.softVersion = "3.2";
        info.deviceInfo.loaderVersion = "L1";
        LOGIN::ClientBootInfo boot;
        // The reply ends in two stops, one for the empty ClientBootInfo and one for the result
        // record around it.
        peers.login.getbootinfo(boot, info);
      },
      // Reply: field 0 an empty ClientBootInfo.
      message("getbootinfo", kReply, 0) + field(kStruct, 0) + stop() + stop(),
      false,
      hex("80 01 00 01 00 00 00 0B") + "getbootinfo" + hex("00 00 00 00") +
          // field 1: ClientLoadingInfo; its field 1: LoginInfo.
          hex("0C 00 01") + hex("0C 00 01") +
          hex("0B 00 01 00 00 00 01") + "v" +
          hex("0B 00 02 00 00 00 00") + hex("0B 00 03 00 00 00 00") +
          hex("0B 00 04 00 00 00 00") + hex("0B 00 05 00 00 00 00") +
          hex("0B 00 06 00 00 00 00") +
          // LoginInfo field 7: software_version, the second nesting level.
          hex("0C 00 07") +
          hex("08 00 01 00 00 00 01") + hex("08 00 02 00 00 00 02") +
          hex("08 00 03 01 02 03 04") +
          hex("0B 00 04 00 00 00 00") + hex("0B 00 05 00 00 00 00") +
          hex("0B 00 06 00 00 00 00") + hex("0B 00 07 00 00 00 01") + "S" + hex("00") +
          hex("0B 00 08 00 00 00 00") + hex("02 00 09 01") + hex("00") +
          // ClientLoadingInfo field 2: platform zrb20 = 1.
          hex("08 00 02 00 00 00 01") +
          // field 3: DeviceInfo.
          hex("0C 00 03") +
          hex("0B 00 01 00 00 00 05") + "00:11" +
          hex("0B 00 02 00 00 00 0E") + "81.0.0.0.0.0.0" +
          hex("0B 00 03 00 00 00 03") + "3.2" +
          hex("0B 00 04 00 00 00 02") + "L1" + hex("00") +
          // end of ClientLoadingInfo, end of the argument record.
          hex("00") + hex("00"),
  });

  cases.push_back({
      "getbootinfo with a default ClientLoadingInfo",
      [](Peers& peers) {
        LOGIN::ClientBootInfo boot;
        // The platform goes out as 0 even though nobody set it. Three stops end the message: for
        // DeviceInfo, for ClientLoadingInfo and for the argument record.
        peers.login.getbootinfo(boot, LOGIN::ClientLoadingInfo());
      },
      message("getbootinfo", kReply, 0) + field(kStruct, 0) + stop() + stop(),
      false,
      message("getbootinfo", kCall, 0) + field(kStruct, 1) +
          field(kStruct, 1) + defaultLoginInfo() +
          field(kI32, 2) + i32(0) +
          field(kStruct, 3) + field(kString, 1) + lstr("") + field(kString, 2) + lstr("") +
          field(kString, 3) + lstr("") + field(kString, 4) + lstr("") + stop() +
          stop() + stop(),
  });

  cases.push_back({
      "requesetDownload keeps its spelling",
      [](Peers& peers) {
        LOGIN::DownloadRequestInfo request;
        // Enums travel as i32, so zrb20 is sent as 00 00 00 01.
        request.platform = LOGIN::ClientPlatform::zrb20;
        request.type = LOGIN::DownloadMethod::thrift;
        request.id = 77;
        request.version = "81.0.0.0.0.0.0";
        LOGIN::DownloadServiceInfo service;
        // The misspelled method name is part of the wire format: its 16 letters are sent as they
        // stand after the length 00 00 00 10. Correcting the spelling would change the message.
        peers.login.requesetDownload(service, request);
      },
      message("requesetDownload", kReply, 0) + field(kStruct, 0) + stop() + stop(),
      false,
      hex("80 01 00 01 00 00 00 10") + "requesetDownload" + hex("00 00 00 00") +
          hex("0C 00 01") +
          hex("08 00 01 00 00 00 01") +  // platform zrb20
          hex("08 00 02 00 00 00 00") +  // type thrift
          hex("08 00 03 00 00 00 4D") +  // id 77
          hex("0B 00 04 00 00 00 0E") + "81.0.0.0.0.0.0" + hex("00") + hex("00"),
  });

  cases.push_back({
      "ping with an empty id",
      [](Peers& peers) { EXPECT_EQ(peers.login.ping(""), 5); },
      message("ping", kReply, 0) + field(kI32, 0) + i32(5) + stop(),
      false,
      // "ping" = 70 69 6E 67; field 1 string of length 0; stop.
      hex("80 01 00 01 00 00 00 04 70 69 6E 67 00 00 00 00 0B 00 01 00 00 00 00 00"),
  });

  cases.push_back({
      "NotifyConnected has an empty argument record",
      [](Peers& peers) { peers.login.NotifyConnected(); },
      message("NotifyConnected", kReply, 0) + stop(),
      false,
      hex("80 01 00 01 00 00 00 0F") + "NotifyConnected" + hex("00 00 00 00 00"),
  });

  cases.push_back({
      "close is oneway",
      [](Peers& peers) { peers.login.close(); },
      message("close", kReply, 0) + stop(),
      true,
      hex("80 01 00 04 00 00 00 05") + "close" + hex("00 00 00 00 00"),
  });

  cases.push_back({
      "reportNetState is oneway with a struct",
      [](Peers& peers) { peers.login.reportNetState(LOGIN::Placeholder()); },
      message("reportNetState", kReply, 0) + stop(),
      true,
      hex("80 01 00 04 00 00 00 0E") + "reportNetState" + hex("00 00 00 00") +
          hex("0C 00 01 00") + hex("00"),
  });

  cases.push_back({
      "getdata with size 0",
      [](Peers& peers) {
        Download::dataslice slice;
        // The offset 0x100000 is sent as 00 10 00 00, and the size of 0 is written like any other
        // value.
        peers.files.getdata(slice, 0x100000, 0);
        EXPECT_EQ(slice.offset, 0x100000);
        EXPECT_TRUE(slice.data.empty());
        // Tells data that arrived empty from data that was not in the reply, which the empty
        // string alone cannot do.
        EXPECT_TRUE(slice.__isset.data);
      },
      message("getdata", kReply, 0) + field(kStruct, 0) + field(kI32, 1) + i32(0x100000) +
          field(kI32, 2) + i32(0) + field(kI32, 3) + i32(0) + field(kString, 4) + lstr("") +
          stop() + stop(),
      false,
      hex("80 01 00 01 00 00 00 07") + "getdata" + hex("00 00 00 00") +
          hex("08 00 01 00 10 00 00") + hex("08 00 02 00 00 00 00") + hex("00"),
  });

  cases.push_back({
      "verify_upload sends the CRC as a signed i32",
      [](Peers& peers) {
        // Thrift's i32 is signed, so a CRC above 0x7FFFFFFF has to be cast. 0xFFFFFFFF becomes -1,
        // and its bits reach the wire unchanged as FF FF FF FF.
        EXPECT_TRUE(peers.files.verify_upload(static_cast<int32_t>(0xFFFFFFFFu)));
      },
      message("verify_upload", kReply, 0) + field(kBool, 0) + u8(1) + stop(),
      false,
      hex("80 01 00 01 00 00 00 0D") + "verify_upload" + hex("00 00 00 00") +
          hex("08 00 01 FF FF FF FF") + hex("00"),
  });

  cases.push_back({
      "fileverify with a default verify",
      [](Peers& peers) { EXPECT_FALSE(peers.files.fileverify(Download::verify())); },
      message("fileverify", kReply, 0) + field(kBool, 0) + u8(0) + stop(),
      false,
      hex("80 01 00 01 00 00 00 0A") + "fileverify" + hex("00 00 00 00") + hex("0C 00 01") +
          hex("08 00 01 00 00 00 00 08 00 02 00 00 00 00 08 00 03 00 00 00 00 00") + hex("00"),
  });

  cases.push_back({
      "upload of zero bytes is oneway",
      [](Peers& peers) { peers.files.upload(""); },
      message("upload", kReply, 0) + stop(),
      true,
      hex("80 01 00 04 00 00 00 06") + "upload" + hex("00 00 00 00") +
          hex("0B 00 01 00 00 00 00") + hex("00"),
  });

  cases.push_back({
      "Close is oneway with sequence id 0",
      [](Peers& peers) { peers.controller.Close(); },
      message("Close", kReply, 0) + stop(),
      true,
      // "Close" = 43 6C 6F 73 65.
      hex("80 01 00 04 00 00 00 05 43 6C 6F 73 65 00 00 00 00 00"),
  });

  cases.push_back({
      "StartAudio sends its fields in order",
      [](Peers& peers) { peers.controller.StartAudio("10.0.0.2", 5004, 5005, "key"); },
      message("StartAudio", kReply, kFirstConcurrentSeqid) + stop(),
      false,
      // The controller's first call takes the sync info's first id, 0x7FFFFFF5.
      hex("80 01 00 01 00 00 00 0A") + "StartAudio" + hex("7F FF FF F5") +
          hex("0B 00 01 00 00 00 08") + "10.0.0.2" +
          hex("08 00 02 00 00 13 8C") +  // 5004
          hex("08 00 03 00 00 13 8D") +  // 5005
          hex("0B 00 04 00 00 00 03") + "key" + hex("00"),
  });

  cases.push_back({
      "MuteAudio false sends bool false",
      [](Peers& peers) { peers.controller.MuteAudio(false); },
      message("MuteAudio", kReply, kFirstConcurrentSeqid) + stop(),
      false,
      hex("80 01 00 01 00 00 00 09") + "MuteAudio" + hex("7F FF FF F5") + hex("02 00 01 00") +
          hex("00"),
  });

  return cases;
}

class CallBytes : public testing::TestWithParam<CallCase> {};

TEST_P(CallBytes, MatchHandWrittenBytes) {
  const CallCase& item = GetParam();
  Peers peers;
  // The call runs on this thread, so its reply has to be in the pipe before it starts; a call that
  // waits for a reply and finds none fails with a transport error.
  peers.pipe->feed(item.reply);
  item.call(peers);
  // Both sides go through PrintToString so that a mismatch is shown with control bytes escaped in
  // a readable form.
  EXPECT_EQ(testing::PrintToString(peers.pipe->written()), testing::PrintToString(item.expected));
  // A oneway call returns after the flush and leaves whatever the peer sent unread.
  EXPECT_EQ(peers.pipe->unread(), item.oneway ? item.reply : std::string());
}

INSTANTIATE_TEST_SUITE_P(AllServices, CallBytes, testing::ValuesIn(callCases()),
                         [](const testing::TestParamInfo<CallCase>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c) {
                             // Test names may hold only letters, digits and underscores, so
                             // "getdata with size 0" becomes getdata_with_size_0. Names must stay
                             // different after this change, too. The cast is needed because
                             // isalnum is undefined for negative char values.
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

// The byte helpers themselves, against fully written-out bytes.
TEST(WireHelpers, MatchTheBinaryLayout) {
  // Many expected strings above are built with these helpers, so the helpers need a check that
  // does not use them to build its own expectation.
  EXPECT_EQ(message("ping", kCall, 0), hex("80 01 00 01 00 00 00 04 70 69 6E 67 00 00 00 00"));
  // A negative sequence id is written in two's complement: -2 is FF FF FF FE.
  EXPECT_EQ(message("x", kOneway, -2), hex("80 01 00 04 00 00 00 01 78 FF FF FF FE"));
  // An id with two different bytes shows that the high byte comes first, which ids below 256 could
  // not.
  EXPECT_EQ(field(kString, 0x0102) + lstr("ab"), hex("0B 01 02 00 00 00 02 61 62"));
  EXPECT_EQ(i32(0x7FFFFFF5), hex("7F FF FF F5"));
}

}  // namespace
