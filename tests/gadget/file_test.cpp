// File pushes and pulls against the device simulator's virtual file system.
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gadget/gmisc.h"
#include "gadget/usbhdr.h"
#include "link_fixture.h"
#include "support/fake_clock.h"
#include "support/replace_shapes.h"

namespace {

using gadget_testing::cmd;
using gadget_testing::eventually;
using gadget_testing::kBound;
using gadget_testing::LinkFixture;
using gadget_testing::readAll;

std::string randomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(generator());
  return out;
}

uint32_t crcOf(const std::string& data) {
  return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

void appendSink(void* context, const uint8_t* data, int length) {
  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
}

class DeviceFiles : public LinkFixture {
 protected:
  Json::Value deviceFile(const std::string& path) {
    Json::Value request = cmd("file_get");
    request["path"] = path;
    return sim.command(request);
  }
  // Puts a file of `size` pattern bytes on the device at `path`.
  void putDeviceFile(const std::string& path, int size) {
    Json::Value file = cmd("file");
    file["path"] = path;
    file["size"] = size;
    send(file);
  }
};

// Large transfers run against the library's own bound on a transfer (seconds, growing with the
// size). That bound is the product's; a loaded machine running sanitizers may still need longer in
// real time, so these tests run the library on a slowed clock: what they check is every byte.
class LargeDeviceFiles : public DeviceFiles {
 protected:
  testing_support::ScopedClock slowed{testing_support::slowClock()};
};

TEST_F(LargeDeviceFiles, PushAndPullRoundTripsKeepEveryByte) {
  up();
  for (const size_t size : {size_t{1}, size_t{1008}, size_t{4032}, size_t{10000}, size_t{3 * 1024 * 1024}}) {
    SCOPED_TRACE(size);
    const std::string data = randomBytes(size, static_cast<unsigned>(size));
    const std::string path = "/tmp/file" + std::to_string(size);
    ASSERT_EQ(gmisc_file_push2(0, path.c_str(), reinterpret_cast<const uint8_t*>(data.data()), static_cast<int>(size)),
              0);
    const Json::Value stored = deviceFile(path);
    EXPECT_EQ(stored["size"].asUInt64(), size);
    EXPECT_EQ(stored["crc"].asUInt(), crcOf(data));

    std::string pulled;
    ASSERT_EQ(gmisc_file_pull2(0, path.c_str(), &pulled, appendSink), 0);
    EXPECT_EQ(pulled.size(), size);
    EXPECT_EQ(crcOf(pulled), crcOf(data));
  }
}

TEST_F(DeviceFiles, LocalFilesGoBothWays) {
  up();
  const std::string data = randomBytes(70000, 5);
  const std::string local = home.path("out.bin");
  std::ofstream(local, std::ios::binary) << data;
  ASSERT_EQ(gmisc_file_push(0, "/config/net.cfg", local.c_str()), 0);
  EXPECT_EQ(deviceFile("/config/net.cfg")["crc"].asUInt(), crcOf(data));

  // A pull behind a streaming delay, into a new local file.
  Json::Value delay = cmd("file_delay");
  delay["ms"] = 50;
  send(delay);
  const std::string back = home.path("back.bin");
  ASSERT_EQ(gmisc_file_pull(0, back.c_str(), "/config/net.cfg"), 0);
  std::ifstream in(back, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(crcOf(got), crcOf(data));
  EXPECT_EQ(got.size(), data.size());
}

// A pull that fails leaves the local file as it was, and nothing beside it: the device file is
// absent or empty, the stop's beginning cuts the wait for the data short, or the stop has begun
// before the call. One that succeeds replaces a longer file whole.
TEST_F(DeviceFiles, AFailedPullLeavesTheLocalFileAsItWas) {
  up();
  putDeviceFile("/tmp/zero", 0);
  putDeviceFile("/tmp/hundred", 100);
  const std::string folder = home.path("pulls");
  std::filesystem::create_directories(folder);
  auto names = [&] {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) out.insert(entry.path().filename().string());
    return out;
  };

  const std::string replaced = folder + "/replaced.bin";
  std::ofstream(replaced, std::ios::binary) << std::string(300, 'x');
  ASSERT_EQ(gmisc_file_pull(0, replaced.c_str(), "/tmp/hundred"), 0);
  EXPECT_EQ(crcOf(readAll(replaced)), deviceFile("/tmp/hundred")["crc"].asUInt());
  EXPECT_EQ(readAll(replaced).size(), 100u);

  const std::string local = folder + "/precious.bin";
  std::ofstream(local, std::ios::binary) << "precious";
  const std::set<std::string> before{"precious.bin", "replaced.bin"};
  for (const char* absentOrEmpty : {"/tmp/absent", "/tmp/zero"}) {
    SCOPED_TRACE(absentOrEmpty);
    EXPECT_EQ(gmisc_file_pull(0, local.c_str(), absentOrEmpty), GBASE_EFAULT);
    EXPECT_EQ(readAll(local), "precious");
    EXPECT_EQ(names(), before);
  }

  Json::Value delay = cmd("file_delay");
  delay["ms"] = 60000;  // the data never comes in time
  send(delay);
  auto pull = std::async(std::launch::async, [&] { return gmisc_file_pull(0, local.c_str(), "/tmp/hundred"); });
  ASSERT_TRUE(eventually([&] { return log.count("file open success(/tmp/hundred") == 2; })) << "waiting for its data";
  EXPECT_EQ(readAll(local), "precious") << "while it waits";
  EXPECT_EQ(names(), before) << "while it waits: the copy has no name a kill could leave behind";
  gbase_stop_begin();
  ASSERT_EQ(pull.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(pull.get(), GBASE_EFAULT);
  EXPECT_EQ(readAll(local), "precious") << "cut short";
  EXPECT_EQ(names(), before);

  EXPECT_EQ(gmisc_file_pull(0, local.c_str(), "/tmp/hundred"), GBASE_EFAULT);
  EXPECT_EQ(readAll(local), "precious") << "refused by the stop";
  EXPECT_EQ(names(), before);
}

// A pull waits for its data (size / 1 MiB) × 2 s + 5 s of the process clock, then gives
// GBASE_ETIMEDOUT with the local file as it was. The clock runs as real time does, so the link goes
// on as usual, and jumps past that wait once it has begun.
class TimedDeviceFiles : public DeviceFiles {
 protected:
  void SetUp() override {
    foundation::setClock(&testing_support::jumpClock());
    DeviceFiles::SetUp();
  }
  void TearDown() override {
    DeviceFiles::TearDown();  // the link stops on the clock it ran on
    foundation::setClock(nullptr);
  }
};

TEST_F(TimedDeviceFiles, APullWhoseDataDoesNotComeTimesOutAfterItsWait) {
  up();
  putDeviceFile("/tmp/late", 3 * 1048576 - 1);  // two whole MiB: 9,000 ms
  Json::Value delay = cmd("file_delay");
  delay["ms"] = 60000;  // the data never comes in time
  send(delay);
  const std::string folder = home.path("late");
  std::filesystem::create_directories(folder);
  const std::string local = folder + "/kept.bin";
  std::ofstream(local, std::ios::binary) << "precious";

  auto pull = std::async(std::launch::async, [&] { return gmisc_file_pull(0, local.c_str(), "/tmp/late"); });
  const bool waited = testing_support::jumpClock().waitForTimedWait(9000);
  EXPECT_TRUE(waited) << "a wait of 9,000 ms for the data";
  if (waited) testing_support::jumpClock().jump(9000);
  ASSERT_EQ(pull.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(pull.get(), GBASE_ETIMEDOUT);
  EXPECT_EQ(readAll(local), "precious");
  EXPECT_EQ(testing_support::folderNames(folder), std::vector<std::string>{"kept.bin"});
}

TEST_F(DeviceFiles, EmptyAndMissingFilesAreRefused) {
  up();
  const uint8_t byte = 1;
  EXPECT_EQ(gmisc_file_push2(0, "/tmp/x", &byte, 0), GBASE_EINVAL) << "size 0 would ask for a pull";
  const std::string empty = home.path("empty");
  std::ofstream(empty).close();
  EXPECT_EQ(gmisc_file_push(0, "/tmp/x", empty.c_str()), GBASE_EINVAL);
  EXPECT_EQ(gmisc_file_push(0, "/tmp/x", home.path("absent").c_str()), GBASE_EINVAL);

  putDeviceFile("/tmp/zero", 0);
  std::string pulled;
  EXPECT_EQ(gmisc_file_pull2(0, "/tmp/zero", &pulled, appendSink), GBASE_EFAULT);
  EXPECT_EQ(gmisc_file_pull2(0, "/tmp/absent", &pulled, appendSink), GBASE_EFAULT);
  EXPECT_EQ(gmisc_file_pull2(0, "/tmp/zero", nullptr, nullptr), GBASE_EINVAL);
  EXPECT_EQ(gmisc_file_pull2(1, "/tmp/zero", &pulled, appendSink), GBASE_ENODEV);
  EXPECT_TRUE(pulled.empty());
}

// Each refusal is logged in its own words: a push to a device that is not up tries the open and
// says why it fails, and a pull and a pull2 of an empty device file each name their own failure.
TEST_F(DeviceFiles, RefusalsLogTheirOwnLines) {
  up();
  const uint8_t byte = 1;
  EXPECT_EQ(gmisc_file_push2(1, "/tmp/x", &byte, 1), GBASE_EIO);
  const std::string local = home.path("one");
  std::ofstream(local, std::ios::binary) << "1";
  EXPECT_EQ(gmisc_file_push(1, "/tmp/x", local.c_str()), GBASE_EFAULT);
  EXPECT_EQ(log.count("dev=1,file open(/tmp/x,1)\n"), 2);
  EXPECT_EQ(log.count("hwork file open find dev failed(1)\n"), 2);
  EXPECT_EQ(log.count("dev=1,hwork open /tmp/x failed\n"), 2);

  putDeviceFile("/tmp/zero", 0);
  std::string pulled;
  EXPECT_EQ(gmisc_file_pull(0, home.path("zero").c_str(), "/tmp/zero"), GBASE_EFAULT);
  EXPECT_EQ(gmisc_file_pull2(0, "/tmp/zero", &pulled, appendSink), GBASE_EFAULT);
  EXPECT_EQ(log.count("dev=0,hwork open /tmp/zero failed,0\n"), 1) << "the pull's";
  EXPECT_EQ(log.count("dev=0,hwork open /tmp/zero failed,fsize=0\n"), 1) << "the pull2's";
}

TEST_F(DeviceFiles, APushOfTenThousandBytesGoesInPiecesOf1008) {
  up();
  const std::string data = randomBytes(10000, 1);
  sim.trace(true);
  ASSERT_EQ(gmisc_file_push2(0, "/tmp/pieces", reinterpret_cast<const uint8_t*>(data.data()), 10000), 0);
  std::vector<int> chunks;
  std::set<int> sids;
  bool ended = false;
  for (const Json::Value& entry : sim.trace()) {
    if (entry["dir"].asString() != "in" || entry["kind"].asString() != "frame" || entry["type"].asInt() != 22) continue;
    if (entry["flags"].asInt() & 0x40) {
      chunks.push_back(entry["chunk"].asInt());
      sids.insert(entry["sid"].asInt());
    } else {
      ended = true;
    }
  }
  std::vector<int> expected(9, 1008);
  expected.push_back(928);  // 10000 - 9 x 1008
  EXPECT_EQ(chunks, expected);
  EXPECT_EQ(sids.size(), 10u) << "each piece is a request of its own";
  EXPECT_TRUE(ended);
}

// The stop's beginning alone, as a process's exit takes it before it waits for its threads: a pull
// waiting for an open the device never answers returns at once (cut short, not timed out), later
// calls fail, and once gbase_shutdown has finished the stop the library starts afresh.
TEST_F(DeviceFiles, TheStopsBeginningEndsAPullAtOnceAndTheWholeStopStartsAfresh) {
  up();
  putDeviceFile("/tmp/kept", 100);
  Json::Value drop = cmd("drop");
  drop["type"] = USBHDR_FILEOPEN;
  send(drop);
  auto pull = std::async(std::launch::async, [] {
    std::string pulled;
    return gmisc_file_pull2(0, "/tmp/kept", &pulled, appendSink);
  });
  ASSERT_TRUE(eventually([&] { return !sim.receivedPayloads(USBHDR_FILEOPEN).empty(); })) << "the open was sent";
  gbase_stop_begin();
  ASSERT_EQ(pull.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(pull.get(), GBASE_EFAULT);
  EXPECT_EQ(log.count("cut short, the link stops"), 1);
  EXPECT_EQ(log.count("result timeout"), 0) << "the stop is not an answer's time-out";
  EXPECT_EQ(gbase_stopping(), 1);
  std::string pulled;
  EXPECT_EQ(gmisc_file_pull2(0, "/tmp/kept", &pulled, appendSink), GBASE_EFAULT);

  gbase_shutdown();
  drop["count"] = 0;  // the device answers again
  send(drop);
  connects = 0;
  ASSERT_EQ(gbase_init(), 0);
  ASSERT_EQ(gbase_evt_register(onEvent, &connects), 0);
  ASSERT_TRUE(eventually([&] { return connects.load() > 0; }));
  EXPECT_EQ(gbase_stopping(), 0);
  EXPECT_EQ(gmisc_file_pull2(0, "/tmp/kept", &pulled, appendSink), 0);
  EXPECT_EQ(pulled.size(), 100u);
}

// A pull into every shape the local path can have (each row says what the pull did before): a link
// is followed, a folder is refused before the device is asked, special files are never replaced, a
// new file gets 0666 less the umask (the mode of a file opened "wb"), a former file keeps its
// permission bits (never setuid) and owner, and a writable file in a folder that cannot be written
// takes the whole file in place.
TEST_F(DeviceFiles, APullIntoEveryShapeOfLocalPath) {
  up();
  putDeviceFile("/tmp/hundred", 100);
  std::string bytes;
  ASSERT_EQ(gmisc_file_pull2(0, "/tmp/hundred", &bytes, appendSink), 0);
  for (const testing_support::ShapeRow& row : testing_support::replacementShapes()) {
    SCOPED_TRACE(row.name);
    const testing_support::ShapeScene scene(home.path("shapes/" + std::string(row.name)), row.shape);
    const size_t opensBefore = sim.receivedPayloads(USBHDR_FILEOPEN).size();
    const bool ok = scene.run([](const std::string& path) { return gmisc_file_pull(0, path.c_str(), "/tmp/hundred") == 0; });
    scene.expectAfter(ok, bytes, 0666);
    if (!row.replaced) {
      EXPECT_EQ(sim.receivedPayloads(USBHDR_FILEOPEN).size(), opensBefore) << "refused before the device is asked";
      EXPECT_EQ(log.count("dev=0,fopen " + scene.path() + " failed\n"), 1);
      EXPECT_EQ(log.count("dev=0," + scene.named() + " is "), 1) << "the reason, naming the path";
    }
  }
}

// Two pulls into one local file at once: each writes a copy of its own, and the file ends as one of
// them whole, with nothing left beside it. A pull whose commit finds another file at the path than
// it opened (the other's, committed first) fails and leaves that one.
TEST_F(DeviceFiles, TwoPullsIntoOneFileAtOnceLeaveOneWholeFile) {
  up();
  putDeviceFile("/tmp/first", 70000);
  Json::Value second = cmd("file");
  second["path"] = "/tmp/second";
  second["size"] = 50000;
  second["seed"] = 9;
  send(second);
  std::string first, other;
  ASSERT_EQ(gmisc_file_pull2(0, "/tmp/first", &first, appendSink), 0);
  ASSERT_EQ(gmisc_file_pull2(0, "/tmp/second", &other, appendSink), 0);
  const std::string folder = home.path("both");
  std::filesystem::create_directories(folder);
  const std::string local = folder + "/both.bin";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto one = std::async(std::launch::async, [&] { return gmisc_file_pull(0, local.c_str(), "/tmp/first"); });
    auto two = std::async(std::launch::async, [&] { return gmisc_file_pull(0, local.c_str(), "/tmp/second"); });
    ASSERT_EQ(one.wait_for(kBound), std::future_status::ready);
    ASSERT_EQ(two.wait_for(kBound), std::future_status::ready);
    const int oneResult = one.get(), twoResult = two.get();
    EXPECT_TRUE(oneResult == 0 || oneResult == GBASE_EINVAL) << oneResult;
    EXPECT_TRUE(twoResult == 0 || twoResult == GBASE_EINVAL) << twoResult;
    const std::string after = readAll(local);
    EXPECT_TRUE((after == first && oneResult == 0) || (after == other && twoResult == 0)) << after.size() << " bytes";
    EXPECT_EQ(testing_support::folderNames(folder), std::vector<std::string>{"both.bin"});
  }
}

}  // namespace
