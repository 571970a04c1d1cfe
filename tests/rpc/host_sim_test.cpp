// The host simulator as a peer the download and login tests can trust: the bytes it serves, the
// faults it promises, the packages and images it builds, and the record of what it was asked.
#include <gtest/gtest.h>
#include <lzma.h>
#include <unzip.h>

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/reader.h>

#include "FileServer.h"
#include "Login.h"
#include "foundation/checksums.h"
#include "thrift/transport/tls_socket.h"
#include "support/host_sim.h"
#include "support/scoped_home.h"

namespace {

using apache::thrift::TApplicationException;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TBufferedTransport;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransportException;
using testing_support::HostSim;
using testing_support::patternBytes;
using testing_support::ScopedHome;

// CRC-32 of the whole string, started from 0. Thrift integers are signed, so the tests cast the
// crc32 fields they receive to uint32 before comparing them with this.
std::uint32_t crcOf(const std::string& bytes) {
  return calc_crc32(0, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
}

// A plain client connection to a port of the simulator; reads give up after `receiveMs`.
template <class Client>
struct Connection {
  // Opens the connection at once, and a failure to connect throws out of the constructor. The long
  // default only bounds a hang; tests that expect silence pass a few hundred milliseconds to stay
  // quick.
  explicit Connection(int port, int receiveMs = 20000) {
    socket = std::make_shared<TSocket>("127.0.0.1", port);
    socket->setRecvTimeout(receiveMs);
    auto transport = std::make_shared<TBufferedTransport>(socket);
    transport->open();
    client = std::make_unique<Client>(std::make_shared<TBinaryProtocol>(transport));
  }
  std::shared_ptr<TSocket> socket;
  std::unique_ptr<Client> client;
};

using FileConnection = Connection<Download::FileServerClient>;
using LoginConnection = Connection<LOGIN::LoginClient>;

// The order of the members matters: host_ is built from a path of home_, so home_ must be declared
// first, and it is then also destroyed last.
class HostSimTest : public testing::Test {
 protected:
  ScopedHome home_;
  HostSim host_{home_.path("host")};
};

TEST_F(HostSimTest, ServesAFileInSlicesAndRecordsEachCall) {
  // An empty file, one smaller than a slice, and one that takes several slices: 10000 bytes arrive
  // as 4096, 4096 and 1808.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{10000}}) {
    SCOPED_TRACE(size);
    const std::string name = "file" + std::to_string(size);
    // The same size and seed go to makeFile below, so the expected bytes are known here without
    // asking the simulator for them.
    const std::string expected = patternBytes(size, 7);
    const Json::Value made = host_.makeFile(name, size, 7);
    ASSERT_TRUE(made["ok"].asBool());
    EXPECT_EQ(made["crc32"].asUInt(), crcOf(expected));
    const int port = host_.grant(name);
    ASSERT_GT(port, 0);
    // Empties the record, so that the exact count of getdata calls below covers this file alone
    // and not the sizes before it.
    host_.requests(true);

    FileConnection connection(port);
    Download::fileinfo info;
    connection.client->getfileinfo(info);
    EXPECT_EQ(info.size, static_cast<int32_t>(size));
    EXPECT_EQ(static_cast<std::uint32_t>(info.crc32), crcOf(expected));
    std::string received;
    // The offset moves by the size asked for, not the size received, so a short slice in the
    // middle would leave a gap and fail the final comparison. An empty slice ends the loop.
    for (int offset = 0;; offset += 4096) {
      Download::dataslice slice;
      connection.client->getdata(slice, offset, 4096);
      EXPECT_EQ(slice.offset, offset);
      EXPECT_EQ(slice.size, static_cast<int32_t>(slice.data.size()));
      EXPECT_EQ(static_cast<std::uint32_t>(slice.crc32), crcOf(slice.data));
      if (slice.size == 0) break;
      received += slice.data;
    }
    EXPECT_EQ(received, expected);

    const Json::Value calls = host_.requestsOf("getdata");
    // Rounds up to whole slices and adds the empty one: size 0 gives 0 + 1 = 1 call, size 1 gives
    // 1 + 1 = 2, size 10000 gives 3 + 1 = 4.
    ASSERT_EQ(calls.size(), (size + 4095) / 4096 + 1);  // the last one finds the end
    for (Json::ArrayIndex i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i]["args"]["offset"].asInt(), static_cast<int>(i) * 4096);
      EXPECT_EQ(calls[i]["args"]["size"].asInt(), 4096);
      // Calls are numbered per method: getfileinfo came first on this port, yet the first getdata
      // is number 1.
      EXPECT_EQ(calls[i]["call"].asInt(), static_cast<int>(i) + 1);
      EXPECT_EQ(calls[i]["port"].asInt(), port);
    }
  }
}

TEST_F(HostSimTest, HostileSlicesAreExactlyAsScripted) {
  const std::string file = patternBytes(1000, 3);
  ASSERT_TRUE(host_.makeFile("f", 1000, 3)["ok"].asBool());
  struct Case {
    const char* kind;
    // -1 leaves the amount to the simulator: "short" then sends half of the 200 bytes asked for,
    // and "size_over_data" claims 1000 more than it sends, 1200.
    int bytes;
    // The marker for "not set" has to lie outside the values under test, since -5 is itself a size
    // that the last case scripts.
    int sizeField;  // -1000: not set
    std::string data;
    int expectedSize;
  };
  // Each case asks getdata(100, 200), the first call on a new grant.
  const Case cases[] = {
      {"short", 10, -1000, file.substr(100, 10), 10},
      {"short", -1, -1000, file.substr(100, 100), 100},  // default: half
      {"size_over_data", -1, -1000, file.substr(100, 200), 1200},
      {"size_over_data", 5, -1000, file.substr(100, 200), 205},
      {"over_ask", 50, -1000, file.substr(100, 250), 250},
      {"bad_crc", -1, -1000, file.substr(100, 200), 200},
      {"short", 0, -5, "", -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.bytes << " " << c.sizeField);
    Json::Value fault;
    fault["service"] = "file";
    fault["method"] = "getdata";
    fault["call"] = 1;
    fault["kind"] = c.kind;
    fault["bytes"] = c.bytes;
    if (c.sizeField != -1000) fault["size_field"] = c.sizeField;
    ASSERT_TRUE(host_.fault(fault));
    // A new grant per case starts the count of calls again, so the fault set for call 1 meets the
    // first getdata below.
    FileConnection connection(host_.grant("f"));
    Download::dataslice slice;
    connection.client->getdata(slice, 100, 200);
    EXPECT_EQ(slice.data, c.data);
    EXPECT_EQ(slice.size, c.expectedSize);
    // The checksum is compared with the data as received, not with the size field. It must be
    // right even where the size lies, so that a client's size check is tested apart from its CRC
    // check.
    const bool crcRight = static_cast<std::uint32_t>(slice.crc32) == crcOf(slice.data);
    EXPECT_EQ(crcRight, std::string(c.kind) != "bad_crc");
    // The fault was used once: the next call is served plainly.
    connection.client->getdata(slice, 100, 200);
    EXPECT_EQ(slice.data, file.substr(100, 200));
  }
  EXPECT_FALSE(host_.fault(Json::Value(Json::objectValue)));  // no service, no kind
}

TEST_F(HostSimTest, OverAskPastTheEndStillSendsTheExtraBytes) {
  ASSERT_TRUE(host_.makeFile("f", 10, 3)["ok"].asBool());
  Json::Value fault;
  fault["service"] = "file";
  fault["method"] = "getdata";
  // Without a "call" entry the fault still meets the first call.
  fault["kind"] = "over_ask";
  fault["bytes"] = 6;
  ASSERT_TRUE(host_.fault(fault));
  FileConnection connection(host_.grant("f"));
  Download::dataslice slice;
  connection.client->getdata(slice, 0, 10);
  EXPECT_EQ(slice.size, 16);
  ASSERT_EQ(slice.data.size(), 16u);
  // The file has 10 bytes and 6 more are sent, 16 in all. What the extra ones contain is left
  // open, so the comparison stops at the end of the file.
  EXPECT_EQ(slice.data.substr(0, 10), patternBytes(10, 3));
}

TEST_F(HostSimTest, CallFaultsEndOrHoldTheCallAsScripted) {
  ASSERT_TRUE(host_.makeFile("f", 100, 1)["ok"].asBool());
  // Names no method, so the fault goes by the call number alone. ASSERT_TRUE returns from this
  // lambda and not from the test: a refused fault is reported, and the test runs on.
  auto faultAt = [&](const char* kind, int call) {
    Json::Value fault;
    fault["service"] = "file";
    fault["call"] = call;
    fault["kind"] = kind;
    fault["ms"] = 50;
    ASSERT_TRUE(host_.fault(fault));
  };
  Download::fileinfo info;
  {
    SCOPED_TRACE("unknown: an application exception, and the stream stays usable");
    faultAt("unknown", 1);
    FileConnection connection(host_.grant("f"));
    // Written as a try block rather than EXPECT_THROW because the type carried by the exception
    // has to be checked too.
    try {
      connection.client->getfileinfo(info);
      ADD_FAILURE() << "no exception";
    } catch (const TApplicationException& error) {
      EXPECT_EQ(error.getType(), TApplicationException::UNKNOWN_METHOD);
    }
    connection.client->getfileinfo(info);
    EXPECT_EQ(info.size, 100);
  }
  {
    SCOPED_TRACE("close at call 2");
    faultAt("close", 2);
    FileConnection connection(host_.grant("f"));
    connection.client->getfileinfo(info);
    EXPECT_THROW(connection.client->getfileinfo(info), TTransportException);
  }
  for (const char* kind : {"drop", "stall"}) {
    SCOPED_TRACE(kind);
    faultAt(kind, 1);
    // The short time-out keeps a call without an answer from waiting the default 20 seconds.
    // TTransportException covers both a time-out and a connection that ended.
    FileConnection connection(host_.grant("f"), 300);
    EXPECT_THROW(connection.client->getfileinfo(info), TTransportException);
  }
  {
    SCOPED_TRACE("delay: the answer still comes");
    faultAt("delay", 1);
    FileConnection connection(host_.grant("f"));
    connection.client->getfileinfo(info);
    EXPECT_EQ(info.size, 100);
  }
  // One each for unknown, close, drop, stall and delay makes 5. Calls served plainly have no
  // "fault" member, so they add nothing to the sum.
  int faulted = 0;
  for (const Json::Value& entry : host_.requests()) faulted += entry.isMember("fault") ? 1 : 0;
  EXPECT_EQ(faulted, 5);
}

TEST_F(HostSimTest, LoginGrantsTheBootInformationsPackage) {
  Json::Value request;
  request["cmd"] = "package";
  request["name"] = "win.data";
  request["version"] = "2.3.4.5";
  request["files"]["bin/app.txt"] = "application";
  request["files"]["notes.txt"] = "";
  const Json::Value package = host_.command(request);
  ASSERT_TRUE(package["ok"].asBool()) << package["error"].asString();

  Json::Value boot;
  boot["cmd"] = "bootinfo";
  boot["platform"] = 0;
  // This id links the steps of the test: the boot information hands it out, and the download
  // request further down sends it back to be granted a port for the package.
  boot["id"] = 42;
  boot["file"] = "win.data";
  ASSERT_TRUE(host_.command(boot)["ok"].asBool());
  Json::Value gone;
  gone["cmd"] = "download";
  gone["id"] = 43;
  // Scripts a refusal for id 43, which the client sees below as cache_invalidation. Id 44 is not
  // set up at all and comes back as software_not_found.
  gone["error"] = 5;
  ASSERT_TRUE(host_.command(gone)["ok"].asBool());

  LoginConnection login(host_.loginPort());
  LOGIN::ClientLoadingInfo loading;
  loading.platform = LOGIN::ClientPlatform::windows;
  loading.deviceInfo.hardwareVersion = "270.16.1.0.1";
  LOGIN::ClientBootInfo info;
  login.client->getbootinfo(info, loading);
  EXPECT_EQ(info.id, 42);
  EXPECT_EQ(info.error, LOGIN::DownloadError::noterror);

  // The manifest describes the package, and the package holds the files.
  Json::Value manifest;
  ASSERT_TRUE(Json::Reader().parse(info.versionFile, manifest));
  EXPECT_EQ(manifest["version"].asString(), "2.3.4.5");
  const Json::Value& entry = manifest["platform"]["archive"][0];
  EXPECT_EQ(entry["name"].asString(), "win.data");
  EXPECT_EQ(entry["size"].asInt(), info.archiveSize);
  EXPECT_EQ(entry["crc32"].asUInt(), static_cast<std::uint32_t>(info.archiveCRC32));
  // Compared without regard to case, because both sides are hexadecimal text and the case of the
  // digits carries no meaning.
  EXPECT_TRUE(equalsIgnoreCase(entry["md5"].asString(), info.md5));
  ASSERT_EQ(manifest["platform"]["win"].size(), 2u);
  EXPECT_EQ(manifest["platform"]["win"][0]["name"].asString(), "bin/app.txt");
  EXPECT_EQ(manifest["platform"]["win"][0]["size"].asInt(), 11);
  EXPECT_TRUE(equalsIgnoreCase(manifest["platform"]["win"][0]["md5"].asString(), calcMd5Hex("application", 11)));

  LOGIN::DownloadRequestInfo ask;
  ask.id = 42;
  LOGIN::DownloadServiceInfo grant;
  login.client->requesetDownload(grant, ask);
  ASSERT_EQ(grant.error, LOGIN::DownloadError::noterror);
  ASSERT_GT(grant.port, 0);
  // Kept aside because the two refused requests below reuse grant and overwrite its port, while
  // the record is checked against this one at the end.
  const int grantedPort = grant.port;
  FileConnection files(grant.port);
  Download::dataslice slice;
  // Asks for 1 MiB, more than the package holds, so a single slice brings all of it; the size
  // check that follows confirms this.
  files.client->getdata(slice, 0, 1 << 20);
  ASSERT_EQ(slice.size, info.archiveSize);
  EXPECT_EQ(crcOf(slice.data), static_cast<std::uint32_t>(info.archiveCRC32));
  EXPECT_TRUE(equalsIgnoreCase(calcMd5Hex(slice.data.data(), static_cast<unsigned>(slice.data.size())), info.md5));

  // xz around a zip whose entry holds the file's bytes.
  std::string zip(1 << 16, '\0');
  std::size_t inPos = 0, outPos = 0;
  std::uint64_t memoryLimit = UINT64_MAX;
  // Decodes in a single call, so the 64 KiB output must hold the whole zip, or the result is not
  // LZMA_OK. The limit of UINT64_MAX switches the memory check off, and outPos ends up as the
  // number of bytes written.
  ASSERT_EQ(lzma_stream_buffer_decode(&memoryLimit, 0, nullptr, reinterpret_cast<const std::uint8_t*>(slice.data.data()),
                                      &inPos, slice.data.size(), reinterpret_cast<std::uint8_t*>(zip.data()), &outPos,
                                      zip.size()),
            LZMA_OK);
  zip.resize(outPos);
  const std::string zipPath = home_.path("package.zip");
  // The stream is a temporary, destroyed at the end of this statement. That flushes and closes the
  // file before unzOpen reads it.
  std::ofstream(zipPath, std::ios::binary) << zip;
  unzFile archive = unzOpen(zipPath.c_str());
  ASSERT_NE(archive, nullptr);
  ASSERT_EQ(unzLocateFile(archive, "bin/app.txt", 1), UNZ_OK);
  ASSERT_EQ(unzOpenCurrentFile(archive), UNZ_OK);
  // Zeroed and larger than the 11 bytes expected, so the text read into it is terminated for the
  // string comparison.
  char contents[64] = {};
  EXPECT_EQ(unzReadCurrentFile(archive, contents, sizeof contents), 11);
  EXPECT_STREQ(contents, "application");
  unzCloseCurrentFile(archive);
  unzClose(archive);

  ask.id = 43;
  login.client->requesetDownload(grant, ask);
  EXPECT_EQ(grant.error, LOGIN::DownloadError::cache_invalidation);
  ask.id = 44;
  login.client->requesetDownload(grant, ask);
  EXPECT_EQ(grant.error, LOGIN::DownloadError::software_not_found);

  const Json::Value asked = host_.requestsOf("requesetDownload");
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0]["args"]["id"].asInt(), 42);
  EXPECT_EQ(asked[0]["args"]["granted_port"].asInt(), grantedPort);
  // A refused request is recorded as well, with 0 in place of a port.
  EXPECT_EQ(asked[1]["args"]["granted_port"].asInt(), 0);
}

// A local file copied into a package keeps its bytes and its mode bits, recorded as made on Unix
// (version made by 3 << 8, mode in the upper half of the external attributes); inline files stay
// without a mode. Copies of anything but a readable regular file are refused.
TEST_F(HostSimTest, PackageCopiesALocalFileWithItsMode) {
  const std::string local = home_.path("program");
  const std::string bytes = patternBytes(5000, 9);
  std::ofstream(local, std::ios::binary) << bytes;
  // 0750 is unlike the modes that files commonly get by default, so finding it in the archive
  // shows that it was taken from this file.
  ASSERT_EQ(::chmod(local.c_str(), 0750), 0);

  Json::Value request;
  request["cmd"] = "package";
  request["name"] = "win.data";
  // Without the xz layer the bytes served are the zip itself and can be written straight to disk
  // for unzip.
  request["xz"] = false;
  request["files"]["readme.txt"] = "text";
  request["copies"]["bin/program"] = local;
  const Json::Value package = host_.command(request);
  ASSERT_TRUE(package["ok"].asBool()) << package["error"].asString();

  FileConnection files(host_.grant("win.data"));
  Download::dataslice slice;
  files.client->getdata(slice, 0, 1 << 20);
  const std::string zipPath = home_.path("copied.zip");
  std::ofstream(zipPath, std::ios::binary) << slice.data;
  unzFile archive = unzOpen(zipPath.c_str());
  ASSERT_NE(archive, nullptr);
  ASSERT_EQ(unzLocateFile(archive, "bin/program", 1), UNZ_OK);
  unz_file_info info{};
  ASSERT_EQ(unzGetCurrentFileInfo(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
  EXPECT_EQ(info.version >> 8, 3u);
  // The upper half holds a Unix st_mode: 07777 masks the permission bits, and 0170000 in the next
  // check masks the file type, where 0100000 means a regular file.
  EXPECT_EQ((info.external_fa >> 16) & 07777, 0750u);
  EXPECT_EQ((info.external_fa >> 16) & 0170000, 0100000u) << "a regular file";
  // One byte larger than the file, so an entry that is too long would show up as a higher count
  // instead of being cut to the expected size.
  std::string unpacked(bytes.size() + 1, '\0');
  ASSERT_EQ(unzOpenCurrentFile(archive), UNZ_OK);
  EXPECT_EQ(unzReadCurrentFile(archive, unpacked.data(), static_cast<unsigned>(unpacked.size())),
            static_cast<int>(bytes.size()));
  unpacked.resize(bytes.size());
  EXPECT_EQ(unpacked, bytes);
  unzCloseCurrentFile(archive);
  ASSERT_EQ(unzLocateFile(archive, "readme.txt", 1), UNZ_OK);
  ASSERT_EQ(unzGetCurrentFileInfo(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
  EXPECT_EQ(info.external_fa >> 16, 0u);
  unzClose(archive);

  // The manifest lists the copy with its size and MD5.
  Json::Value manifest;
  ASSERT_TRUE(Json::Reader().parse(package["manifest"].asString(), manifest));
  // Without this flag a manifest that left the copy out would pass, since the checks inside the
  // loop would not run.
  bool listed = false;
  for (const Json::Value& file : manifest["platform"]["win"]) {
    if (file["name"].asString() != "bin/program") continue;
    listed = true;
    EXPECT_EQ(file["size"].asUInt64(), bytes.size());
    EXPECT_TRUE(equalsIgnoreCase(file["md5"].asString(), calcMd5Hex(bytes.data(), static_cast<unsigned>(bytes.size()))));
  }
  EXPECT_TRUE(listed);

  for (const std::string& bad : {home_.path("missing"), home_.path("")}) {
    SCOPED_TRACE(bad);
    Json::Value refused;
    refused["cmd"] = "package";
    refused["name"] = "bad.data";
    refused["copies"]["x"] = bad;
    const Json::Value reply = host_.command(refused);
    EXPECT_FALSE(reply["ok"].asBool());
    EXPECT_FALSE(reply["error"].asString().empty());
  }
}

TEST_F(HostSimTest, FirmwareImageCarriesTheUpgradeIdsBigEndian) {
  Json::Value request;
  request["cmd"] = "firmware";
  request["name"] = "rom";
  request["hw_id"] = 0x01020304;
  request["sw_id"] = 0xA0B0C0D0u;
  request["size"] = 300;
  ASSERT_TRUE(host_.command(request)["ok"].asBool());
  FileConnection connection(host_.grant("rom"));
  Download::dataslice slice;
  connection.client->getdata(slice, 0, 1000);
  // 1000 bytes are asked for and 300 come back: a slice stops at the end of the image.
  ASSERT_EQ(slice.data.size(), 300u);
  // The hardware id fills bytes 92 to 95 and the software id 96 to 99, highest byte first. The
  // eight bytes all differ, so swapped ids or a reversed byte order would fail here.
  EXPECT_EQ(slice.data.substr(92, 8), std::string("\x01\x02\x03\x04\xA0\xB0\xC0\xD0", 8));
}

// A TLS client of the launcher's own TCP stack (anchors and host check) to 127.0.0.1:port.
std::shared_ptr<apache::thrift::transport::TSSLSocket> tlsTo(int port, int receiveMs = 20000) {
  auto socket = getTlsSocketFactory()->createSocket("127.0.0.1", port);
  socket->setRecvTimeout(receiveMs);
  // Makes the TCP connection; the TLS handshake waits for the first read or write. The receive
  // time-out is set before this, so it bounds the handshake too.
  socket->open();
  return socket;
}

TEST_F(HostSimTest, MutedConnectionsGetNoWordNotEvenAHandshake) {
  Json::Value mute;
  mute["service"] = "login";
  // "connect" stands for the connection as a whole rather than a Thrift method, and call 1 is then
  // the first connection to that service.
  mute["method"] = "connect";
  mute["call"] = 1;
  mute["kind"] = "mute";
  ASSERT_TRUE(host_.fault(mute));
  mute["service"] = "login_tls";
  ASSERT_TRUE(host_.fault(mute));
  std::string id;
  {
    LoginConnection first(host_.loginPort(), 300);
    EXPECT_THROW(first.client->ping(id), TTransportException);
  }
  LoginConnection second(host_.loginPort());
  second.client->ping(id);  // the fault was for the first connection only
  {
    auto tls = tlsTo(host_.loginTlsPort(), 300);
    const std::uint8_t byte = 0;
    try {
      tls->write(&byte, 1);  // the handshake comes first
      ADD_FAILURE() << "handshake completed";
    } catch (const TTransportException& error) {
      // The type matters: a peer that closed or rejected the connection would raise a different
      // one, and only silence runs into the time-out.
      EXPECT_EQ(error.getType(), TTransportException::TIMED_OUT);
    }
  }

  std::vector<std::string> seen;
  for (const Json::Value& entry : host_.requests()) {
    seen.push_back(entry["service"].asString() + " " + entry["method"].asString() + " " +
                   entry["call"].asString() + " " + entry.get("fault", "").asString());
  }
  // The ping sent on the muted connection is absent, so "ping 1" is the one from the second
  // connection. Its entry ends in a space because it has no fault. login_tls counts its
  // connections separately, from 1 again.
  EXPECT_EQ(seen, (std::vector<std::string>{"login connect 1 mute", "login ping 1 ", "login_tls connect 1 mute"}));

  // Only a whole connection of a Thrift server can be muted.
  mute["method"] = "*";
  EXPECT_FALSE(host_.fault(mute));
  mute["method"] = "connect";
  mute["service"] = "stream";
  EXPECT_FALSE(host_.fault(mute));
}

// One read from a TLS stream; 0 also when the library reports the peer's close as an exception
// (it throws "client disconnected" on a TLS close).
uint32_t readOrEnd(apache::thrift::transport::TSSLSocket& socket, uint8_t* buffer, uint32_t length) {
  try {
    return socket.read(buffer, length);
  } catch (const TTransportException& error) {
    if (error.getType() == TTransportException::CLIENT_DISCONNECT || error.getType() == TTransportException::END_OF_FILE) {
      return 0;
    }
    // Other errors, a time-out among them, are passed on, so a stream that merely stalls is not
    // mistaken for one that ended.
    throw;
  }
}

TEST_F(HostSimTest, LoginOverTlsGrantsAByteStreamThatEndsAfterTheFinalReport) {
  // Far larger than the 8192-byte buffer below, so the stream has to be put together from several
  // reads.
  const std::string file = patternBytes(100000, 9);
  ASSERT_TRUE(host_.makeFile("rom", file.size(), 9)["ok"].asBool());
  Json::Value download;
  download["cmd"] = "download";
  download["id"] = 7;
  download["file"] = "rom";
  ASSERT_TRUE(host_.command(download)["ok"].asBool());

  auto login = std::make_unique<LOGIN::LoginClient>(
      std::make_shared<TBinaryProtocol>(std::make_shared<TBufferedTransport>(tlsTo(host_.loginTlsPort()))));
  LOGIN::DownloadRequestInfo ask;
  ask.id = 7;
  LOGIN::DownloadServiceInfo grant;
  login->requesetDownload(grant, ask);
  ASSERT_EQ(grant.error, LOGIN::DownloadError::noterror);
  ASSERT_GT(grant.port, 0);

  // A grant made over the TLS login is a raw byte stream behind TLS, not a FileServer, so it is
  // read straight from the socket without a Thrift client.
  auto stream = tlsTo(grant.port);
  std::string received;
  std::uint8_t buffer[8192];
  // Counts up to the known size instead of reading to the end: the peer closes only after the
  // final report, so one more read here would wait for the time-out.
  while (received.size() < file.size()) {
    const uint32_t got = stream->read(buffer, sizeof buffer);
    ASSERT_GT(got, 0u);
    received.append(reinterpret_cast<const char*>(buffer), got);
  }
  EXPECT_EQ(received, file);  // the bytes alone, from the first, without framing

  // type 0x1001, length 20, state 4, received 100000 = 0x000186A0, crc32 0x11223344 (any value:
  // the simulator records it as it came), each little-endian.
  const std::string record("\x01\x10\x00\x00" "\x14\x00\x00\x00" "\x04\x00\x00\x00"
                           "\xA0\x86\x01\x00" "\x44\x33\x22\x11", 20);
  // The record is five fields of 4 bytes, 20 in all, which is also what its length field says.
  // Many of the bytes are zero, so the length is given outright and not taken from a terminator.
  stream->write(reinterpret_cast<const uint8_t*>(record.data()), 20);
  stream->flush();
  EXPECT_EQ(readOrEnd(*stream, buffer, sizeof buffer), 0u);  // the TLS close follows the final report

  const Json::Value reports = host_.requestsOf("report");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["service"].asString(), "stream");
  EXPECT_EQ(reports[0]["args"]["type"].asUInt(), 0x1001u);
  EXPECT_EQ(reports[0]["args"]["length"].asUInt(), 20u);
  EXPECT_EQ(reports[0]["args"]["state"].asUInt(), 4u);
  EXPECT_EQ(reports[0]["args"]["received"].asUInt(), 100000u);
  EXPECT_EQ(reports[0]["args"]["crc32"].asUInt(), 0x11223344u);
  EXPECT_EQ(host_.requestsOf("requesetDownload")[0]["service"].asString(), "login_tls");
}

TEST_F(HostSimTest, StreamFaultsCutOrExtendTheStream) {
  const std::string file = patternBytes(1000, 4);
  ASSERT_TRUE(host_.makeFile("f", file.size(), 4)["ok"].asBool());
  // Stops at the end of the stream or once `most` bytes are held. `most` is not a strict cap: the
  // last read may bring up to a full buffer, so surplus bytes can show up in the size.
  auto readAll = [](apache::thrift::transport::TSSLSocket& socket, std::size_t most) {
    std::string bytes;
    std::uint8_t buffer[4096];
    while (bytes.size() < most) {
      const uint32_t got = readOrEnd(socket, buffer, sizeof buffer);
      if (got == 0) break;
      bytes.append(reinterpret_cast<const char*>(buffer), got);
    }
    return bytes;
  };
  Json::Value fault;
  fault["service"] = "stream";
  fault["kind"] = "close";
  ASSERT_TRUE(host_.fault(fault));
  {
    auto stream = tlsTo(host_.grant("f", true));
    // Allows twice the file's size, so the 500 bytes are the stream's own end and not the limit.
    // Without a "bytes" entry the close comes halfway through the file.
    EXPECT_EQ(readAll(*stream, 2000), file.substr(0, 500));
  }
  fault["kind"] = "over_ask";
  fault["bytes"] = 24;
  ASSERT_TRUE(host_.fault(fault));
  {
    auto stream = tlsTo(host_.grant("f", true));
    // 1000 bytes of the file and 24 extra make 1024. The limit is exactly that, since no final
    // report is sent and a further read could wait for a close that does not come.
    const std::string bytes = readAll(*stream, 1024);
    EXPECT_EQ(bytes.size(), 1024u);
    EXPECT_EQ(bytes.substr(0, 1000), file);
  }
}

}  // namespace
