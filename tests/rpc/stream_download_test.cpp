// The TLS byte-stream download client against the host simulator's stream server: the bytes that
// land, the progress records the sender gets (their bytes, their cadence on the injected clock,
// the final state and CRC-32), and how the download ends. Most tests run over a stand-in link (a
// TCP connection per link socket); one runs through the device simulator.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "foundation/checksums.h"
#include "foundation/files.h"
#include "foundation/properties.h"
#include "foundation/task_thread.h"
#include "rpc/download_sink.h"
#include "support/fake_clock.h"
#include "support/host_sim.h"
#include "support/log_capture.h"
#include "support/scoped_home.h"
#include "support/thread_state.h"
#include "thrift/file_translate_ssl_client.h"
#include "thrift/progress_record.h"
#include "thrift/transport/transport_interrupter.h"
#include "thrift/transport/zrb_ssl_link_transport.h"
#include "transport/fake_link.h"
#include "zrb20/zrb20_fixture.h"

namespace {

using download_testing::RecordingSink;
using testing_support::HostSim;
using testing_support::patternBytes;
using namespace std::chrono_literals;

constexpr auto kBound = 30s;

std::uint32_t crcOf(const std::string& bytes) {
  return calc_crc32(0, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
}

struct Report {
  std::uint32_t type, length, state, received, crc32;
  bool operator==(const Report&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Report& r) {
  return out << "{" << r.type << " " << r.length << " " << r.state << " " << r.received << " " << r.crc32 << "}";
}

std::vector<Report> reportsOf(HostSim& host) {
  std::vector<Report> out;
  for (const Json::Value& call : host.requestsOf("report")) {
    const Json::Value& a = call["args"];
    out.push_back({a["type"].asUInt(), a["length"].asUInt(), a["state"].asUInt(), a["received"].asUInt(),
                   a["crc32"].asUInt()});
  }
  return out;
}

// Waits (bounded) until the sender recorded `count` reports; the reports then.
std::vector<Report> waitForReports(HostSim& host, std::size_t count) {
  testing_support::eventually([&] { return reportsOf(host).size() >= count; });
  return reportsOf(host);
}

// The complete record for `file` as received whole.
Report finalReport(const std::string& file) {
  return {0x1001, 20, 4, static_cast<std::uint32_t>(file.size()), crcOf(file)};
}

int downloadOn(INetFileClient& client) {
  auto result = std::async(std::launch::async, [&] { return client.download(); });
  if (result.wait_for(kBound) != std::future_status::ready) {
    ADD_FAILURE() << "download still running";
    std::abort();
  }
  return result.get();
}

TEST(ProgressRecord, IsFiveLittleEndianWords) {
  // type 0x1001, length 20, state 4, received 8192 = 0x2000, crc 0xCBF43926 (the CRC-32 of
  // "123456789"): each field least significant byte first.
  const std::uint8_t complete[20] = {0x01, 0x10, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x04, 0x00,
                                     0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x26, 0x39, 0xF4, 0xCB};
  const ProgressRecord a = encodeProgressRecord(4, 8192, 0xCBF43926);
  EXPECT_TRUE(std::equal(a.begin(), a.end(), complete));
  // state 3, received 0x01020304, crc 0xFFFFFFFF.
  const std::uint8_t receiving[20] = {0x01, 0x10, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x03, 0x00,
                                      0x00, 0x00, 0x04, 0x03, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
  const ProgressRecord b = encodeProgressRecord(3, 0x01020304, 0xFFFFFFFF);
  EXPECT_TRUE(std::equal(b.begin(), b.end(), receiving));
}

// Link sockets that are TCP connections to 127.0.0.1:<link port>.
TlsStreamTransportMaker fakeLinkTransports() {
  return [](int port, std::shared_ptr<ITransportInterrupter>* interrupter) {
    auto transport = std::make_shared<ZRBSSLSocketTransport>("", port, 0, transport_testing::FakeLink::calls());
    *interrupter = std::make_shared<TransportInterrupterImpl>(std::weak_ptr<ZRBSSLSocketTransport>(transport), port);
    return transport;
  };
}

class StreamDownloadTest : public testing::Test {
 protected:
  // A connected client for a stream of the file `name` (patternBytes(size, seed 6)).
  std::unique_ptr<FileTranslateSSLClient> connected(const std::string& name, std::size_t size, int byteLimit) {
    EXPECT_TRUE(host_.makeFile(name, size, 6)["ok"].asBool());
    auto client = std::make_unique<FileTranslateSSLClient>(fakeLinkTransports());
    client->setServer("127.0.0.1", host_.grant(name, true));
    client->setByteLimit(byteLimit);
    EXPECT_TRUE(client->connect());
    return client;
  }
  void streamFault(const char* kind, int bytes = -1) {
    Json::Value fault;
    fault["service"] = "stream";
    fault["kind"] = kind;
    fault["bytes"] = bytes;
    ASSERT_TRUE(host_.fault(fault));
  }

  testing_support::ScopedHome home_;
  HostSim host_{home_.path("host")};
  testing_support::LogCapture log_{home_.path("log")};
  testing_support::ScopedFakeClock clock_;
};

TEST_F(StreamDownloadTest, TwoReadsAndOneCompleteReport) {
  const std::string file = patternBytes(8192, 6);
  auto client = connected("f", file.size(), 8192);
  auto sink = std::make_shared<RecordingSink>();
  client->setDataSource(sink);
  EXPECT_EQ(downloadOn(*client), 8192);
  EXPECT_FALSE(client->writeFailed());
  EXPECT_TRUE(sink->bytes() == file);
  EXPECT_EQ(sink->writeSizes(), (std::vector<int>{4096, 4096}));
  EXPECT_EQ(sink->closes(), 1);
  // Neither a stop after the download nor the close loses the final record on its way.
  client->stop();
  client.reset();
  EXPECT_EQ(waitForReports(host_, 1), std::vector<Report>{finalReport(file)});
  EXPECT_TRUE(log_.waitForLine("recv data finish."));
  EXPECT_TRUE(log_.waitForLine("report 8192"));
}

TEST_F(StreamDownloadTest, ReportsEveryFiveSecondsWhileBytesFlow) {
  // 1 MiB in 256 reads of 4096 (the sender's TLS records hold 16384 bytes each), each taking 50 ms
  // on the injected clock: 12.8 s in all. The clock passes 5000 ms after read 100 (409600 bytes)
  // and 10000 ms after read 200 (819200 bytes); the last read completes the file.
  const std::string file = patternBytes(1048576, 6);
  auto client = connected("f", file.size(), static_cast<int>(file.size()));
  auto sink = std::make_shared<RecordingSink>(&clock_, 50);
  client->setDataSource(sink);
  EXPECT_EQ(downloadOn(*client), 1048576);
  EXPECT_EQ(sink->writeSizes(), std::vector<int>(256, 4096));
  client.reset();
  const std::vector<Report> expected = {
      {0x1001, 20, 3, 409600, crcOf(file.substr(0, 409600))},
      {0x1001, 20, 3, 819200, crcOf(file.substr(0, 819200))},
      finalReport(file),
  };
  EXPECT_EQ(waitForReports(host_, 3), expected);
}

TEST_F(StreamDownloadTest, StopsReadingAtTheByteLimit) {
  struct Case {
    std::size_t fileSize;
    int byteLimit;
    int overAsk;  // bytes the sender adds past the file (0: none)
  };
  for (const Case c : {Case{8192, 8192, 100}, Case{10000, 8192, 0}, Case{5000, 5000, 0}}) {
    SCOPED_TRACE(testing::Message() << c.fileSize << " " << c.byteLimit << " " << c.overAsk);
    host_.requests(true);
    if (c.overAsk > 0) streamFault("over_ask", c.overAsk);
    const std::string file = patternBytes(c.fileSize, 6);
    auto client = connected(std::string("f").append(std::to_string(c.fileSize)), c.fileSize, c.byteLimit);
    auto sink = std::make_shared<RecordingSink>();
    client->setDataSource(sink);
    EXPECT_EQ(downloadOn(*client), c.byteLimit);
    const std::string landed = file.substr(0, static_cast<std::size_t>(c.byteLimit));
    EXPECT_TRUE(sink->bytes() == landed);
    client.reset();
    EXPECT_EQ(waitForReports(host_, 1), std::vector<Report>{finalReport(landed)});
  }
}

TEST_F(StreamDownloadTest, TheSendersCloseEndsTheDownloadWithTheBytesSoFar) {
  streamFault("close");  // half the file, then the TLS close and the end of the link socket
  const std::string file = patternBytes(65536, 6);
  auto client = connected("f", file.size(), 65536);
  auto sink = std::make_shared<RecordingSink>();
  client->setDataSource(sink);
  // The link transport ends a pending read as soon as the link socket ends, so bytes the TLS side
  // had not read by then are not counted: what landed is a prefix, and the count says so.
  const int got = downloadOn(*client);
  EXPECT_LE(got, 32768);
  EXPECT_EQ(got % 4096, 0);
  EXPECT_FALSE(client->writeFailed());
  EXPECT_TRUE(sink->bytes() == file.substr(0, static_cast<std::size_t>(got)));
  EXPECT_TRUE(reportsOf(host_).empty());  // no time passed and the file is not complete
}

TEST_F(StreamDownloadTest, StopEndsABlockedRead) {
  streamFault("stall");  // half the file, then silence
  auto client = connected("f", 65536, 65536);
  auto sink = std::make_shared<RecordingSink>();
  client->setDataSource(sink);
  std::atomic<std::uint32_t> reader{0};
  auto result = std::async(std::launch::async, [&] {
    reader = currentThreadId();
    return client->download();
  });
  // A stop between two reads ends the download without a read to interrupt: stop once the reader
  // waits for the bytes that never come.
  ASSERT_TRUE(testing_support::eventually([&] { return sink->size() == 32768 && testing_support::waitsInPoll(reader); }));
  client->stop();
  ASSERT_EQ(result.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(result.get(), 32768);
  EXPECT_TRUE(log_.waitForLine("read exception, Interrupted"));
  EXPECT_FALSE(client->connect());
  EXPECT_EQ(client->download(), 0);
}

TEST_F(StreamDownloadTest, ASilentSenderEndsTheDownloadAfterTenSeconds) {
  // The TLS socket's own time-out, in real time.
  streamFault("stall");
  auto client = connected("f", 65536, 65536);
  auto sink = std::make_shared<RecordingSink>();
  client->setDataSource(sink);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(downloadOn(*client), 32768);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 9s);
  EXPECT_TRUE(log_.waitForLine("read exception, THRIFT_POLL (timed out)"));
}

TEST_F(StreamDownloadTest, NoByteLimitNoDownload) {
  for (int limit : {0, -1}) {
    auto client = connected("f", 8192, limit);
    auto sink = std::make_shared<RecordingSink>();
    client->setDataSource(sink);
    EXPECT_EQ(client->download(), 0);
    EXPECT_TRUE(sink->bytes().empty());
    EXPECT_EQ(sink->closes(), 1);
  }
  EXPECT_TRUE(log_.waitForLine("download refused: no byte limit"));
  EXPECT_TRUE(reportsOf(host_).empty());
}

TEST_F(StreamDownloadTest, ASinkThatRefusesSetsTheWriteErrorFlag) {
  auto client = connected("f", 65536, 65536);
  auto sink = std::make_shared<RecordingSink>();
  sink->failFromWrite(2);
  client->setDataSource(sink);
  EXPECT_EQ(downloadOn(*client), 4096);
  EXPECT_TRUE(client->writeFailed());
  EXPECT_TRUE(log_.waitForLine("write file failed!"));
}

TEST_F(StreamDownloadTest, UploadIsNotSupported) {
  auto client = connected("f", 100, 100);
  client->setDataSource(std::make_shared<RecordingSink>());
  EXPECT_FALSE(client->upload());
  auto sink = std::make_shared<RecordingSink>();
  client->setDataSource(sink);
  EXPECT_EQ(downloadOn(*client), 100);  // the connection was left alone
  EXPECT_TRUE(sink->bytes() == patternBytes(100, 6));
}

// The host's stream reached through the device simulator's socket map, as the product runs it.
class StreamOverDeviceLink : public zrb20_testing::Zrb20DeviceFixture {
 protected:
  static constexpr int kLinkPort = 64400;
  HostSim host_{home.path("host")};
};

TEST_F(StreamOverDeviceLink, DownloadsTheFileAndReportsItComplete) {
  const std::string file = patternBytes(1048576 + 7, 6);
  ASSERT_TRUE(host_.makeFile("f", file.size(), 6)["ok"].asBool());
  up();
  Json::Value map = zrb20_testing::cmd("sockmap");
  map["type"] = 2;
  map["port"] = kLinkPort;
  map["tcp_port"] = host_.grant("f", true);
  send(map);
  setPropertyBool("host_tls", true);

  std::shared_ptr<INetFileClient> client = createNetFileClient();
  ASSERT_TRUE(std::dynamic_pointer_cast<FileTranslateSSLClient>(client));
  client->setServer("127.0.0.1", kLinkPort);
  client->setByteLimit(static_cast<int>(file.size()));
  auto sink = std::make_shared<SimpleDataOuput>(home.path("f.bin"), static_cast<int>(file.size()));
  client->setDataSource(sink);
  ASSERT_TRUE(client->connect());
  EXPECT_EQ(downloadOn(*client), static_cast<int>(file.size()));
  client.reset();
  EXPECT_TRUE(readString(home.path("f.bin")) == file);
  const std::vector<Report> reports = waitForReports(host_, 1);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), finalReport(file));
  for (std::size_t i = 0; i + 1 < reports.size(); ++i) EXPECT_EQ(reports[i].state, 3u);
}

}  // namespace
