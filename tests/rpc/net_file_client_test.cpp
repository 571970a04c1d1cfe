// The file service's download client against the host simulator: which slices it asks for, what
// lands in the sink, its pacing on the injected clock, stop, failing sinks and hostile slices.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "foundation/properties.h"
#include "support/fake_clock.h"
#include "support/host_sim.h"
#include "support/log_capture.h"
#include "support/scoped_home.h"
#include "rpc/download_sink.h"
#include "thrift/download_progress.h"
#include "thrift/net_file_client.h"

namespace {

using download_testing::RecordingSink;
using testing_support::HostSim;
using testing_support::patternBytes;
using namespace std::chrono_literals;

constexpr int M = 2097152;  // an unpaced slice
constexpr int P = 204800;   // a paced slice

struct Request {
  int offset;
  int size;
  bool operator==(const Request&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Request& r) { return out << "(" << r.offset << "," << r.size << ")"; }

// getdata calls of the given sizes, each at the end of the one before.
std::vector<Request> calls(const std::vector<int>& sizes) {
  std::vector<Request> out;
  int offset = 0;
  for (int size : sizes) {
    out.push_back({offset, size});
    offset += size;
  }
  return out;
}

std::vector<int> repeat(int size, int times, std::vector<int> then) {
  std::vector<int> out(static_cast<std::size_t>(times), size);
  out.insert(out.end(), then.begin(), then.end());
  return out;
}

// A download's result must come within this much real time; only turns a hang into a failure.
constexpr auto kBound = 30s;

class NetFileClientTest : public testing::Test {
 protected:
  std::vector<Request> getdataCalls() {
    std::vector<Request> out;
    for (const Json::Value& call : host_.requestsOf("getdata")) {
      out.push_back({call["args"]["offset"].asInt(), call["args"]["size"].asInt()});
    }
    return out;
  }
  // A connected client for the file `name` (made of patternBytes(size, seed 5)).
  std::shared_ptr<NetFileClientThrift> connected(const std::string& name, std::size_t size, int speedLimit = 0,
                                                 int byteLimit = 0) {
    EXPECT_TRUE(host_.makeFile(name, size, 5)["ok"].asBool());
    auto client = std::make_shared<NetFileClientThrift>();
    client->setServer("127.0.0.1", host_.grant(name));
    client->setSpeedLimit(speedLimit);
    client->setByteLimit(byteLimit);
    EXPECT_TRUE(client->connect());
    return client;
  }
  // download() on a thread, bounded.
  static int downloadOn(INetFileClient& client) {
    auto result = std::async(std::launch::async, [&] { return client.download(); });
    if (result.wait_for(kBound) != std::future_status::ready) {
      ADD_FAILURE() << "download still running";
      std::abort();  // the thread cannot be recovered
    }
    return result.get();
  }

  testing_support::ScopedHome home_;
  HostSim host_{home_.path("host")};
  testing_support::LogCapture log_{home_.path("log")};
  // Stands still unless a test moves it: no pacing wait begins while no time passes.
  testing_support::ScopedFakeClock clock_;
};

TEST_F(NetFileClientTest, AsksForTheFileSliceBySliceWithinTheLimits) {
  struct Case {
    int size;
    int speedLimit;
    int byteLimit;
    std::vector<int> sizes;  // of the getdata calls, in order
  };
  const Case cases[] = {
      // Unlimited: 2 MiB slices; the call after the last byte asks for 0.
      {0, 0, 0, {0}},
      {1, 0, 0, {1, 0}},
      {M - 1, 0, 0, {M - 1, 0}},
      {M, 0, 0, {M, 0}},
      {M + 1, 0, 0, {M, 1, 0}},
      {5 * 1048576, 0, 0, {M, M, 1048576, 0}},
      // Under a speed limit: 200 KiB slices (2097151 = 10 x 204800 + 49151).
      {0, 102400, 0, {0}},
      {1, 102400, 0, {1, 0}},
      {M - 1, 102400, 0, repeat(P, 10, {49151, 0})},
      {M, 102400, 0, repeat(P, 10, {49152, 0})},
      {M + 1, 102400, 0, repeat(P, 10, {49153, 0})},
      {5 * 1048576, 102400, 0, repeat(P, 25, {122880, 0})},  // 5242880 = 25 x 204800 + 122880
      // Byte limits: never a byte past the limit, and no call once it is reached.
      {0, 0, 100, {0}},
      {1, 0, 100, {1, 0}},
      {5 * 1048576, 0, 100, {100}},
      {M, 0, M, {M}},
      {M - 1, 0, M, {M - 1, 0}},
      {5 * 1048576, 0, M + 1, {M, 1}},
      {5 * 1048576, 102400, 300000, {P, 95200}},
      {5 * 1048576, 102400, M + 1, repeat(P, 10, {49153})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " speed " << c.speedLimit << " limit " << c.byteLimit);
    host_.requests(true);
    auto client = connected(std::string("f").append(std::to_string(c.size)), static_cast<std::size_t>(c.size), c.speedLimit, c.byteLimit);
    auto sink = std::make_shared<RecordingSink>();
    client->setDataSource(sink);
    const int expected = c.byteLimit > 0 ? std::min(c.size, c.byteLimit) : c.size;
    EXPECT_EQ(downloadOn(*client), expected);
    EXPECT_FALSE(client->writeFailed());
    EXPECT_EQ(getdataCalls(), calls(c.sizes));
    EXPECT_TRUE(sink->bytes() == patternBytes(static_cast<std::size_t>(c.size), 5).substr(0, expected));
    EXPECT_EQ(sink->closes(), 1);
    EXPECT_EQ(host_.requestsOf("getfileinfo").size(), 1u);
  }
  EXPECT_TRUE(clock_.timedWaits().empty());  // no time passed, so no pacing
}

TEST_F(NetFileClientTest, PacesOnTheInjectedClock) {
  struct Case {
    int size;
    int speedLimit;
    int msPerSlice;  // the time each slice takes to arrive
    std::vector<std::int64_t> waits;
  };
  const Case cases[] = {
      // 102400 B/s: each 204800-byte slice may take 2000 ms. After slice k the clock stands at
      // k x 2000 - 1900 (the waits before it filled each slice's 2000 ms), so 1900 ms ahead each
      // time; the last 24576 bytes of 1 MiB are due at 10240 ms and arrive at 10100: 140 ahead.
      // The call for 0 bytes that ends the file comes without a wait.
      {1048576, 102400, 100, {1900, 1900, 1900, 1900, 1900, 140}},
      // 51200 B/s: a slice is due 4000 ms after the one before; waits stop at 2000 ms each.
      // Slice 1 arrives at 100 (3900 ahead: 2000), slice 2 at 2200 (due 8000: 2000).
      {409600, 51200, 100, {2000, 2000}},
      // 1 ms ahead is not worth a wait; neither is a clock that has not moved.
      {204800, 102400, 1999, {}},
      {409600, 102400, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " speed " << c.speedLimit << " ms " << c.msPerSlice);
    auto client = connected(std::string("f").append(std::to_string(c.size)), static_cast<std::size_t>(c.size), c.speedLimit);
    auto sink = std::make_shared<RecordingSink>(&clock_, c.msPerSlice);
    client->setDataSource(sink);
    const std::size_t before = clock_.timedWaits().size();
    std::atomic<bool> done{false};
    // Lets each wait run out: moves the clock by exactly what the client asked to wait.
    std::thread pacer([&] {
      for (std::size_t n = before; !done;) {
        if (!clock_.waitForTimedWaits(n + 1, 5)) continue;
        clock_.advance(clock_.timedWaits()[n++]);
      }
    });
    const int got = downloadOn(*client);
    done = true;
    pacer.join();
    EXPECT_EQ(got, c.size);
    const std::vector<std::int64_t> all = clock_.timedWaits();
    EXPECT_EQ(std::vector<std::int64_t>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.waits);
  }
  EXPECT_TRUE(log_.waitForLine("flow contorl, sleep 1900"));
}

TEST_F(NetFileClientTest, StopEndsAPacingWaitAndTheDownload) {
  auto client = connected("f", 1048576, 102400);
  auto sink = std::make_shared<RecordingSink>(&clock_, 100);
  client->setDataSource(sink);
  auto result = std::async(std::launch::async, [&] { return client->download(); });
  ASSERT_TRUE(clock_.waitForTimedWaits(1));
  EXPECT_EQ(clock_.timedWaits()[0], 1900);
  client->stop();  // the clock never reaches the wait's end: only stop can end it
  ASSERT_EQ(result.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(result.get(), P);
  EXPECT_EQ(host_.requestsOf("getdata").size(), 1u);
  EXPECT_FALSE(client->writeFailed());
  EXPECT_FALSE(client->connect());
  EXPECT_EQ(client->download(), 0);
  EXPECT_EQ(sink->closes(), 2);
}

TEST_F(NetFileClientTest, StopEndsACallTheServerNeverAnswers) {
  Json::Value fault;
  fault["service"] = "file";
  fault["method"] = "getdata";
  fault["kind"] = "drop";
  ASSERT_TRUE(host_.fault(fault));
  auto client = connected("f", 1000);
  client->setDataSource(std::make_shared<RecordingSink>());
  auto result = std::async(std::launch::async, [&] { return client->download(); });
  while (host_.requestsOf("getdata").empty()) std::this_thread::sleep_for(5ms);
  client->stop();
  ASSERT_EQ(result.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(result.get(), 0);
  EXPECT_TRUE(log_.waitForLine("get data exception:"));
}

TEST_F(NetFileClientTest, ASinkThatRefusesSetsTheWriteErrorFlag) {
  struct Case {
    int failFrom;
    int result;  // what the failing write returns
  };
  for (const Case c : {Case{2, 0}, Case{2, -1}, Case{1, 0}}) {
    SCOPED_TRACE(testing::Message() << c.failFrom << " " << c.result);
    auto client = connected("f", 5 * P, 102400);
    auto sink = std::make_shared<RecordingSink>();
    sink->failFromWrite(c.failFrom, c.result);
    client->setDataSource(sink);
    EXPECT_EQ(downloadOn(*client), (c.failFrom - 1) * P);
    EXPECT_TRUE(client->writeFailed());
    EXPECT_EQ(sink->closes(), 1);
  }
  EXPECT_TRUE(log_.waitForLine("write file failed!"));
}

TEST_F(NetFileClientTest, AFullMemoryCacheEndsTheDownloadWithWhatItHolds) {
  const std::string file = patternBytes(1000, 5);
  {
    SCOPED_TRACE("the byte limit fits the cache");
    auto client = connected("f", file.size(), 0, 100);
    auto cache = std::make_shared<SimpleDataCache>(100);
    client->setDataSource(cache);
    EXPECT_EQ(downloadOn(*client), 100);
    EXPECT_FALSE(client->writeFailed());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cache->buffer().get()), 100), file.substr(0, 100));
  }
  {
    SCOPED_TRACE("a slice larger than the cache: what did not fit is not counted");
    auto client = connected("f", file.size());
    auto cache = std::make_shared<SimpleDataCache>(100);
    client->setDataSource(cache);
    EXPECT_EQ(downloadOn(*client), 100);
    EXPECT_TRUE(client->writeFailed());
    EXPECT_EQ(cache->size(), 100);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cache->buffer().get()), 100), file.substr(0, 100));
  }
}

TEST_F(NetFileClientTest, HostileSlicesAreRefused) {
  const std::string file = patternBytes(5000, 5);
  ASSERT_TRUE(host_.makeFile("f", file.size(), 5)["ok"].asBool());
  struct Case {
    const char* kind;
    int bytes;
    std::optional<int> sizeField;
    int expected;  // bytes landed; each case's first call asks getdata(0, 5000)
  };
  const Case cases[] = {
      {"size_over_data", 1000, {}, 0},          // size 6000 over 5000 bytes of data
      {"size_over_data", 1, {}, 0},             // one byte over
      {"over_ask", 100, {}, 0},                 // 5100 bytes for 5000 asked
      {"short", 0, -5, 0},                      // a negative size
      {"delay", 0, INT32_MAX, 0},               // a size field no data backs
      {"delay", 0, INT32_MIN, 0},
      // Taken: fewer bytes than asked, or a size field below the data (only that many count);
      // the download goes on from there. Checksums are not this client's to check.
      {"short", 1000, {}, 5000},
      {"delay", 0, 10, 5000},
      {"bad_crc", -1, {}, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.bytes << " " << c.sizeField.value_or(-1));
    Json::Value fault;
    fault["service"] = "file";
    fault["method"] = "getdata";
    fault["kind"] = c.kind;
    fault["bytes"] = c.bytes;
    if (c.sizeField) fault["size_field"] = *c.sizeField;
    ASSERT_TRUE(host_.fault(fault));
    auto client = std::make_shared<NetFileClientThrift>();
    client->setServer("127.0.0.1", host_.grant("f"));
    ASSERT_TRUE(client->connect());
    auto sink = std::make_shared<RecordingSink>();
    client->setDataSource(sink);
    EXPECT_EQ(downloadOn(*client), c.expected);
    EXPECT_TRUE(sink->bytes() == file.substr(0, static_cast<std::size_t>(c.expected)));
    EXPECT_FALSE(client->writeFailed());
  }
  EXPECT_TRUE(log_.waitForLine("slice refused"));
}

TEST_F(NetFileClientTest, FailuresBeforeTheFirstSliceReturnNothing) {
  ASSERT_TRUE(host_.makeFile("f", 100, 5)["ok"].asBool());
  {
    SCOPED_TRACE("the file information fails");
    Json::Value fault;
    fault["service"] = "file";
    fault["method"] = "getfileinfo";
    fault["kind"] = "unknown";
    ASSERT_TRUE(host_.fault(fault));
    NetFileClientThrift client;
    client.setServer("127.0.0.1", host_.grant("f"));
    ASSERT_TRUE(client.connect());
    auto sink = std::make_shared<RecordingSink>();
    client.setDataSource(sink);
    EXPECT_EQ(client.download(), 0);
    EXPECT_EQ(sink->closes(), 1);
    EXPECT_TRUE(log_.waitForLine("fileverify error!"));
  }
  {
    SCOPED_TRACE("no sink, not connected, nobody listening");
    NetFileClientThrift client;
    EXPECT_EQ(client.download(), 0);
    auto sink = std::make_shared<RecordingSink>();
    client.setDataSourceFactory([&] { return sink; });
    EXPECT_EQ(client.download(), 0);
    EXPECT_EQ(sink->closes(), 1);
    client.setServer("127.0.0.1", 1);
    EXPECT_FALSE(client.connect());
  }
}

TEST_F(NetFileClientTest, ProgressIsPolledFromAnotherThread) {
  const int size = 5 * 1048576;
  auto client = connected("f", static_cast<std::size_t>(size), 102400);  // 26 slices, no waits
  DownloadProgress::reset();
  DownloadProgress::set(size, 0);
  client->setDataSource(std::make_shared<SimpleDataOuput>(home_.path("f.bin"), size));
  std::atomic<bool> done{false};
  std::vector<int> seen;
  std::thread poller([&] {
    while (!done) {
      int total = 0, received = 0, extra = -1;
      if (getDownloadProgress(total, received, extra)) {
        EXPECT_EQ(total, size);
        EXPECT_EQ(extra, 0);
        if (seen.empty() || seen.back() != received) seen.push_back(received);
      }
      std::this_thread::yield();
    }
  });
  EXPECT_EQ(downloadOn(*client), size);
  done = true;
  poller.join();
  ASSERT_FALSE(seen.empty());
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
  for (int received : seen) EXPECT_EQ(received % P == 0 || received == size, true) << received;
  int total = 0, received = 0, extra = 0;
  ASSERT_TRUE(getDownloadProgress(total, received, extra));
  EXPECT_EQ(received, size);
}

TEST_F(NetFileClientTest, UploadSendsTheSinkAndIsVerified) {
  // A sink that hands out its bytes in two reads.
  class Source : public RecordingSink {
   public:
    int read(std::string& out, int most) override {
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(most), 700 - at);
      out.append(patternBytes(700, 8).substr(at, std::min<std::size_t>(n, 400)));
      const int got = static_cast<int>(std::min<std::size_t>(n, 400));
      at += static_cast<std::size_t>(got);
      return got;
    }
    int size() override { return 700; }
    std::size_t at = 0;
  };
  auto client = connected("f", 10);
  auto source = std::make_shared<Source>();
  client->setDataSource(source);
  EXPECT_TRUE(client->upload());
  const Json::Value sent = host_.requestsOf("upload");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["args"]["bytes"].asInt(), 400);
  EXPECT_EQ(sent[1]["args"]["bytes"].asInt(), 300);
  EXPECT_EQ(host_.requestsOf("verify_upload")[0]["args"]["uploaded"].asInt(), 700);
  EXPECT_EQ(source->closes(), 1);
}

TEST(NetFileClientFactory, HostTlsChoosesTheStreamClient) {
  testing_support::ScopedHome home;
  EXPECT_TRUE(std::dynamic_pointer_cast<NetFileClientThrift>(createNetFileClient()));
  setPropertyBool("host_tls", true);
  EXPECT_FALSE(std::dynamic_pointer_cast<NetFileClientThrift>(createNetFileClient()));
  setPropertyBool("host_tls", false);
}

}  // namespace
