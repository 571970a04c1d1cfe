// Block file transfer against the simulated device: the size table for pulls and pushes, the 4K
// retry after a CRC mismatch, stopping from the progress function, and hostile devices that must
// end in an error rather than a hang.
#include <cstddef>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/checksums.h"
#include "foundation/files.h"
#include "support/replace_shapes.h"
#include "usbcom/sim_fixture.h"

namespace {

// A nothrow array allocation of this many bytes on this thread fails once (0: none does).
thread_local std::size_t failNothrowArrayOf = 0;

}  // namespace

// Every nothrow array allocation of the program comes here; it is the standard one unless the
// test on this thread has asked for a failure.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (size != 0 && size == failNothrowArrayOf) {
    failNothrowArrayOf = 0;
    return nullptr;
  }
  try {
    return ::operator new[](size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace {

using namespace NS_USBCOM;
using usbcom_testing::Rc8Sim;

class FileTransfer : public Rc8Sim {
 protected:
  void SetUp() override {
    plug();
    device = openDevice();
  }
  // A file on the device; returns its CRC as the simulator computed it.
  std::uint32_t deviceFile(int type, const std::string& name, int size) {
    Json::Value f(Json::objectValue);
    f["type"] = type;
    f["name"] = name;
    f["size"] = size;
    f["seed"] = size + 1;
    return command("rc8_file", f)["crc"].asUInt();
  }
  void fault(const char* kind, int msg, int count = 1) {
    Json::Value f(Json::objectValue);
    f["kind"] = kind;
    f["msg"] = msg;
    f["count"] = count;
    command("rc8_fault", f);
  }
  // Requests with `msg` whose extra (block kind) is `kind`.
  static int countKind(const Json::Value& log, int msg, unsigned kind) {
    int n = 0;
    for (const Json::Value& e : log) n += e["msg"].asInt() == msg && e["extra"].asUInt() == kind ? 1 : 0;
    return n;
  }
  static std::string content(int size) {
    std::string s(static_cast<std::size_t>(size), '\0');
    for (int i = 0; i < size; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((i * 131) ^ (i >> 8));
    return s;
  }
  std::unique_ptr<Rc8IfLinux> device;
};

struct SizeCase {
  int size;
  int pullKind;    // 0 (4K) or 2 (31K)
  int pullBlocks;  // read exchanges
  int pushBlocks;  // write exchanges for file type 5 (4K blocks)
};
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.size << " bytes"; }

class FileSizes : public FileTransfer, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(FileSizes, PullIntoMemoryAndPush) {
  const SizeCase c = GetParam();
  const std::uint32_t crc = deviceFile(5, "data.bin", c.size);
  std::string out = "old";
  ASSERT_EQ(device->FilePull(5, "data.bin", out, nullptr), kFileOk);
  EXPECT_EQ(out.size(), static_cast<std::size_t>(c.size));
  EXPECT_EQ(calc_crc32(0, reinterpret_cast<const unsigned char*>(out.data()), static_cast<unsigned>(out.size())), crc);
  Json::Value log = takeLog();
  EXPECT_EQ(countMsg(log, 640), 1);
  EXPECT_EQ(countKind(log, 641, static_cast<unsigned>(c.pullKind)), c.pullBlocks);
  EXPECT_EQ(countMsg(log, 641), c.pullBlocks);
  EXPECT_EQ(countKind(log, 642, 0), 1);  // finished, not broken off

  if (c.size == 0) return;  // pushing nothing is refused (below)
  const std::string data = content(c.size);
  ASSERT_EQ(device->FilePush(5, data, "up.bin", nullptr), kFileOk);
  log = takeLog();
  EXPECT_EQ(countKind(log, 596, 0), 1);
  EXPECT_EQ(countKind(log, 597, 0), c.pushBlocks);
  Json::Value f(Json::objectValue);
  f["type"] = 5;
  f["name"] = "up.bin";
  const Json::Value pushed = command("rc8_pushed", f);
  EXPECT_EQ(pushed["size"].asInt(), c.size);
  EXPECT_EQ(pushed["crc"].asUInt(),
            calc_crc32(0, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned>(data.size())));
}

// Blocks: pulls up to 31744 bytes take 4096-byte blocks (at least one), larger ones 31744-byte
// blocks; pushes of type 5 take 4096-byte blocks.
INSTANTIATE_TEST_SUITE_P(Sizes, FileSizes,
                         ::testing::Values(SizeCase{0, 0, 1, 0}, SizeCase{500, 0, 1, 1}, SizeCase{31744, 0, 8, 8},
                                           SizeCase{31745, 2, 2, 8}, SizeCase{64513, 2, 3, 16}),
                         [](const auto& info) { return "bytes" + std::to_string(info.param.size); });

TEST_F(FileTransfer, HostConfigurationIsOneSmallBlock) {
  const std::uint32_t crc = deviceFile(13, "host.conf", 500);
  std::string out;
  ASSERT_EQ(device->FilePull(13, "host.conf", out, nullptr), kFileOk);
  EXPECT_EQ(calc_crc32(0, reinterpret_cast<const unsigned char*>(out.data()), 500), crc);
  const Json::Value log = takeLog();
  ASSERT_EQ(countMsg(log, 640), 1);
  EXPECT_EQ(log[0]["value"].asInt(), 13);
  EXPECT_EQ(log[0]["size"].asInt(), 144);
  EXPECT_EQ(countKind(log, 641, 0), 1);
}

TEST_F(FileTransfer, TypeZeroPushUses63KBlocks) {
  const std::string data = content(70000);
  ASSERT_EQ(device->FilePush(0, data, "fw.bin", nullptr), kFileOk);
  const Json::Value log = takeLog();
  EXPECT_EQ(countKind(log, 596, 1), 1);
  EXPECT_EQ(countKind(log, 597, 1), 2);  // 64512 + 5488
}

TEST_F(FileTransfer, CrcMismatchFailsAStringPullAndRetriesAFilePullWithSmallBlocks) {
  deviceFile(5, "big.bin", 40000);
  fault("crc", 642);
  std::string out;
  EXPECT_EQ(device->FilePull(5, "big.bin", out, nullptr), kFileFailed);
  EXPECT_TRUE(out.empty());
  takeLog();

  fault("crc", 642);
  const std::string target = home.path("big.bin");
  ASSERT_EQ(device->FilePull(5, "big.bin", target.c_str(), nullptr), kFileOk);
  const Json::Value log = takeLog();
  EXPECT_EQ(countMsg(log, 640), 2);
  EXPECT_EQ(countKind(log, 641, 2), 2);   // the first try: 31K blocks
  EXPECT_EQ(countKind(log, 641, 0), 10);  // the retry: 4K blocks
  EXPECT_EQ(readString(target).size(), 40000u);
}

TEST_F(FileTransfer, CrcMismatchLeavesTheHostFileUntouched) {
  deviceFile(5, "small.bin", 300);
  const std::string target = home.path("small.bin");
  ASSERT_TRUE(writeFile(target, "keep", 4));
  fault("crc", 642);
  EXPECT_EQ(device->FilePull(5, "small.bin", target.c_str(), nullptr), kFileFailed);  // 4K: no retry
  EXPECT_EQ(readString(target), "keep");
}

// A block pull into a host file, and the test pull, over every shape of host path: the user's file
// is replaced only by the whole pull (a link followed, a former file's mode and owner kept), and a
// folder, FIFO, device node or socket is never written to nor replaced. Before, each wrote the path
// in place: a new file came 0600 where "wb" gives 0666 less the umask, a device node took the
// bytes, a file of 06755 stayed setuid with the device's bytes in it, and a file's other hard link
// took them too.
TEST_F(FileTransfer, HostFilePullsIntoEveryShapeOfHostPath) {
  deviceFile(5, "data.bin", 3000);
  std::string bytes;
  ASSERT_EQ(device->FilePull(5, "data.bin", bytes, nullptr), kFileOk);
  struct Call {
    const char* name;
    std::function<int(const std::string&)> run;
  };
  const Call calls[] = {
      {"pull", [&](const std::string& p) { return device->FilePull(5, "data.bin", p.c_str(), nullptr); }},
      {"test pull", [&](const std::string& p) { return device->TestFilePull(5, "data.bin", p.c_str(), nullptr); }},
  };
  for (const Call& call : calls) {
    for (const testing_support::ShapeRow& row : testing_support::replacementShapes()) {
      SCOPED_TRACE(std::string(call.name) + ", " + row.name);
      const testing_support::ShapeScene scene(home.path("shapes/" + std::string(call.name) + "/" + row.name), row.shape);
      int result = -1;
      const bool ok = scene.run([&](const std::string& p) {
        result = call.run(p);
        return result == kFileOk;
      });
      scene.expectAfter(ok, bytes, 0666);
      if (!row.replaced) {
        EXPECT_EQ(result, kFileNoMemory) << "the host file cannot be opened";
      }
    }
  }
}

// The pull's own trace lines name the operation the caller called: a test pull is not a FilePull,
// and the 4K retry of a host-file pull is FilePullRetry.
TEST_F(FileTransfer, PullTracesNameTheOperationThatPulls) {
  const std::string target = home.path("pulled.bin");
  const auto filePull = [&](Rc8IfLinux& d, const char* name) { return d.FilePull(5, name, target.c_str(), nullptr); };
  const auto stringPull = [&](Rc8IfLinux& d, const char* name) {
    std::string out;
    return d.FilePull(5, name, out, nullptr);
  };
  const auto testPull = [&](Rc8IfLinux& d, const char* name) {
    return d.TestFilePull(5, name, target.c_str(), nullptr);
  };
  const std::string pull = "[NS_USBCOM::Rc8IfLinux::FilePull()]:";
  const std::string retry = "[NS_USBCOM::Rc8IfLinux::FilePullRetry()]:";
  const std::string test = "[NS_USBCOM::Rc8IfLinux::TestFilePull()]:";
  const std::string prepare = "pull prepare";
  const std::string crc = "pull failed, crc verify failed!";
  struct Case {
    const char* what;
    std::function<int(Rc8IfLinux&, const char*)> call;
    int size;
    int result;
    std::vector<std::string> lines;  // the prepare and CRC lines, up to their fixed text
  };
  const Case cases[] = {
      {"string pull", stringPull, 300, kFileFailed, {pull + prepare, pull + crc}},
      {"host-file pull, retried", filePull, 40000, kFileOk, {pull + prepare, pull + crc, retry + prepare}},
      {"test pull", testPull, 300, kFileFailed, {test + prepare, test + crc}},
      {"test pull in 31K blocks, not retried", testPull, 40000, kFileFailed, {test + prepare, test + crc}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "file" + std::to_string(c.size) + ".bin";
    deviceFile(5, name, c.size);
    fault("crc", 642);
    trace.clear();
    EXPECT_EQ(c.call(*device, name.c_str()), c.result);
    std::vector<std::string> lines;
    for (const std::string& line : trace.lines()) {
      for (const std::string& text : {prepare, crc}) {
        const std::size_t at = line.find("]:" + text);
        if (at != std::string::npos) lines.push_back(line.substr(0, at + 2 + text.size()));
      }
    }
    EXPECT_EQ(lines, c.lines);
    takeLog();
  }
}

TEST_F(FileTransfer, ProgressFunctionStopsThePullAndThePush) {
  deviceFile(5, "data.bin", 20000);
  std::string out;
  int calls = 0;
  EXPECT_EQ(device->FilePull(5, "data.bin", out, [&](float) { return ++calls < 2; }), kFileBroken);
  Json::Value log = takeLog();
  EXPECT_EQ(countMsg(log, 641), 2);
  EXPECT_EQ(countKind(log, 642, 1), 1);  // finish says broken off

  EXPECT_EQ(device->FilePush(5, content(20000), "up.bin", [](float) { return false; }), kFileBroken);
  log = takeLog();
  EXPECT_EQ(countMsg(log, 597), 1);
  EXPECT_EQ(countKind(log, 598, 1), 1);
}

TEST_F(FileTransfer, HostileDevicesEndInAnError) {
  deviceFile(5, "f.bin", 9000);
  std::string out;
  fault("zero_block", 641);  // an empty block before the end
  EXPECT_EQ(device->FilePull(5, "f.bin", out, nullptr), kFileBroken);
  fault("huge_block", 641);  // a valid length beyond the block
  EXPECT_EQ(device->FilePull(5, "f.bin", out, nullptr), kFileFailed);
  fault("drop", 641);  // no answer at all
  const int reads = received(641);
  EXPECT_EQ(runOut([&] { return device->FilePull(5, "f.bin", out, nullptr); }, [&] { return received(641) > reads; }),
            kFileBroken);
  EXPECT_TRUE(out.empty());
  const Json::Value faulted = takeLog();
  EXPECT_EQ(countMsg(faulted, 641), 1 + 3 + 1);
  EXPECT_EQ(countKind(faulted, 642, 1), 2);  // the two broken-off pulls said so

  // A device announcing a file far beyond the cap: refused before allocating, finish sent.
  Json::Value f(Json::objectValue);
  f["uid"] = 2;
  f["msg"] = 640;
  f["value"] = 9;
  f["extra"] = 0x7FFFFFFF;
  command("rc8_answer", f);
  device->SetMaxPullBytes(1024 * 1024);
  EXPECT_EQ(device->FilePull(5, "f.bin", out, nullptr), kFileNoMemory);
  const Json::Value log = takeLog();
  EXPECT_EQ(countKind(log, 642, 1), 1);
  EXPECT_EQ(countMsg(log, 641), 0);
}

TEST_F(FileTransfer, PullWhoseFinishGoesUnansweredFails) {
  deviceFile(5, "empty.bin", 0);  // CRC 0: a missing finish must not pass for a match
  fault("drop", 642);
  std::string out = "x";
  EXPECT_EQ(runOut([&] { return device->FilePull(5, "empty.bin", out, nullptr); }, [&] { return received(642) == 1; }),
            kFileFailed);
  EXPECT_EQ(clock.timedWaits().back(), 3000);  // the finish's own time-out
  EXPECT_TRUE(out.empty());
}

TEST_F(FileTransfer, HostConfigurationIsCappedAtOneMiB) {
  deviceFile(13, "host.conf", 1024 * 1024 + 1);
  std::string out;
  EXPECT_EQ(device->FilePull(13, "host.conf", out, nullptr), kFileNoMemory);
}

TEST_F(FileTransfer, PrepareFailures) {
  std::string out;
  EXPECT_EQ(device->FilePull(5, "missing", out, nullptr), kFileNegativeHandle);  // the device says -2
  const std::string target = home.path("x");
  EXPECT_EQ(device->FilePull(5, "missing", target.c_str(), nullptr), kFileFailed);
  EXPECT_EQ(device->FilePull(5, "missing", static_cast<const char*>(nullptr), nullptr), kFileNoName);

  deviceFile(5, std::string(128, 'n'), 10);
  EXPECT_EQ(device->FilePull(5, std::string(128, 'n'), out, nullptr), kFileOk);
  takeLog();
  EXPECT_EQ(device->FilePull(5, std::string(129, 'n'), out, nullptr), kFileNoMemory);
  EXPECT_EQ(device->GetLastError(), kStatusFailed);
  EXPECT_EQ(takeLog().size(), 0u);  // nothing sent
}

TEST_F(FileTransfer, PushEdgeCases) {
  EXPECT_EQ(device->FilePush(5, std::string(), "n", nullptr), kFileNoName);
  EXPECT_EQ(takeLog().size(), 0u);
  EXPECT_EQ(device->FilePush(5, home.path("absent").c_str(), nullptr), kFileNoMemory);
  EXPECT_EQ(takeLog().size(), 0u);

  const std::string empty = home.path("empty");
  ASSERT_TRUE(writeFile(empty, "", 0));
  EXPECT_EQ(device->FilePush(5, empty.c_str(), nullptr), kFileOk);
  Json::Value log = takeLog();
  EXPECT_EQ(countMsg(log, 597), 1);  // one block of valid length 0
  EXPECT_EQ(log[0]["size"].asInt(), 0);  // host-file pushes carry no name

  Json::Value f(Json::objectValue);
  f["uid"] = 2;
  f["msg"] = 598;
  f["value"] = 7;
  command("rc8_answer", f);
  EXPECT_EQ(device->FilePush(5, std::string("abc"), "n", nullptr), 7);
}

// A push whose block cannot be had ends with 10086 after its prepare, sends no block, and finishes
// the transfer as broken off.
TEST_F(FileTransfer, PushWithoutMemoryForItsBlockFails) {
  struct Case {
    int type;
    std::size_t blockBytes;  // data capacity and the 20-byte trailer
    const char* trace;
  };
  for (const Case& c : {Case{5, 4096 + 20, "FileBlock4K is null"}, Case{0, 64512 + 20, "block63K is null"}}) {
    SCOPED_TRACE(c.trace);
    takeLog();
    failNothrowArrayOf = c.blockBytes;
    EXPECT_EQ(device->FilePush(c.type, std::string("abc"), "n", nullptr), kFileFailed);
    failNothrowArrayOf = 0;
    EXPECT_EQ(trace.count(std::string("FilePushWrite()]:") + c.trace), 1);
    const Json::Value log = takeLog();
    EXPECT_EQ(countMsg(log, 596), 1);
    EXPECT_EQ(countMsg(log, 597), 0);
    EXPECT_EQ(countKind(log, 598, 1), 1);
  }
}

}  // namespace
