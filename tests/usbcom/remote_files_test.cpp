// The device's file system through the remote file operations against the simulated device: reads
// and writes in pieces, copies to and from host files and memory with every device handle closed
// again, the directory listing, the log export and the certificate install.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "platform/device_ids.h"
#include "support/replace_shapes.h"
#include "usbcom/sim_fixture.h"

namespace {

using namespace NS_USBCOM;
using usbcom_testing::hexOfBytes;
using usbcom_testing::Rc8Sim;

class RemoteFiles : public Rc8Sim {
 protected:
  void SetUp() override {
    plug();
    device = openDevice();
  }

  std::uint32_t put(const std::string& path, int size, bool unsized = false) {
    Json::Value f(Json::objectValue);
    f["path"] = path;
    f["size"] = size;
    f["seed"] = 7;
    f["unsized"] = unsized;
    return command("rc8_rfile", f)["crc"].asUInt();
  }
  void putText(const std::string& path, const std::string& text) {
    Json::Value f(Json::objectValue);
    f["path"] = path;
    f["data"] = hexOfBytes(text);
    command("rc8_rfile", f);
  }
  Json::Value get(const std::string& path) {
    Json::Value f(Json::objectValue);
    f["path"] = path;
    f["cmd"] = "rc8_rfile_get";
    return sim.command(f);
  }
  int openHandles() { return command("rc8_rhandles")["open"].asInt(); }
  // The device drops the reply of its `nth` read exchange (msg 516) from now on, counting from 1.
  void dropReadReply(int nth) {
    Json::Value drop(Json::objectValue);
    drop["kind"] = "drop";
    drop["msg"] = 516;
    drop["skip"] = nth - 1;
    command("rc8_fault", drop);
  }
  void answer(int uid, int msg, std::int64_t value, std::uint32_t extra = 0) {
    Json::Value f(Json::objectValue);
    f["uid"] = uid;
    f["msg"] = msg;
    f["value"] = static_cast<Json::Int64>(value);
    f["extra"] = extra;
    f["times"] = 1;
    command("rc8_answer", f);
  }
  std::string hostFile(const std::string& name) { return home.path(name); }
  static std::string readHost(const std::string& path) { return readString(path); }

  std::unique_ptr<Rc8IfLinux> device;
};

TEST_F(RemoteFiles, ReadAndWriteMoveAtMost2048BytesAnExchange) {
  put("/data/a", 5000);
  std::uint32_t size = 0;
  const int handle = device->FileOpen("/data/a", size, 0, 0);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(size, 5000u);
  takeLog();
  std::vector<std::uint8_t> buffer(5000);
  EXPECT_EQ(device->FileRead(handle, buffer), 5000);
  EXPECT_EQ(device->GetLastError(), 0);
  std::vector<std::uint32_t> asked;
  for (const Json::Value& e : takeLog()) {
    if (e["msg"].asInt() == 516) asked.push_back(e["extra"].asUInt());
  }
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{2048, 2048, 904}));
  EXPECT_EQ(hexOfBytes(std::string(buffer.begin(), buffer.begin() + 4096)), get("/data/a")["data"].asString());
  EXPECT_EQ(device->FileClose(handle), 0);
  EXPECT_EQ(openHandles(), 0);

  // The device writes 60 of 100 and then nothing: 60, failed.
  const int out = device->FileOpen("/data/b", size, 50, 484);
  ASSERT_GE(out, 0);
  answer(2, 517, 0, 60);
  answer(2, 517, 0, 0);
  const std::vector<std::uint8_t> data(100, 1);
  EXPECT_EQ(device->FileWrite(out, data), 60);
  EXPECT_EQ(device->GetLastError(), 2);
  EXPECT_EQ(device->FileClose(out), 0);
}

TEST_F(RemoteFiles, CopiesInBothDirectionsLeaveNoHandleOpen) {
  const std::uint32_t crc = put("/data/big", 10000);
  ASSERT_TRUE(device->FilePull(hostFile("big"), "/data/big"));
  const std::string pulled = readHost(hostFile("big"));
  EXPECT_EQ(pulled.size(), 10000u);
  EXPECT_EQ(hexOfBytes(pulled.substr(0, 4096)), get("/data/big")["data"].asString());
  EXPECT_EQ(openHandles(), 0);

  // Back again under another name, from the host file and from memory.
  ASSERT_TRUE(device->FilePush(hostFile("big"), "/data/copy"));
  EXPECT_EQ(get("/data/copy")["crc"].asUInt(), crc);
  ASSERT_TRUE(device->FilePushData(ConstBytes(reinterpret_cast<const std::uint8_t*>(pulled.data()), pulled.size()),
                                   "/data/copy2"));
  EXPECT_EQ(get("/data/copy2")["crc"].asUInt(), crc);
  std::vector<std::uint8_t> memory(20000);
  int length = static_cast<int>(memory.size());
  ASSERT_TRUE(device->FilePullData(memory, length, "/data/copy2"));
  EXPECT_EQ(length, 10000);
  EXPECT_EQ(std::memcmp(memory.data(), pulled.data(), 10000), 0);
  EXPECT_EQ(openHandles(), 0);
  EXPECT_EQ(command("rc8_rhandles")["opened"].asInt(), 4);

  // Failures close what they opened too.
  EXPECT_FALSE(device->FilePull(home.path("no/such/dir/x"), "/data/big"));
  EXPECT_FALSE(device->FilePull(hostFile("x"), "/data/none"));
  EXPECT_FALSE(device->FilePush(hostFile("none"), "/data/y"));
  EXPECT_EQ(openHandles(), 0);
}

TEST_F(RemoteFiles, FilesWithoutReportedSizeComeInPiecesUntilAShortOne) {
  put("/proc/x", 9000, true);
  ASSERT_TRUE(device->FilePull(hostFile("x"), "/proc/x"));
  EXPECT_EQ(readHost(hostFile("x")).size(), 9000u);

  // The first piece alone reaches the capacity: refused, nothing taken.
  put("/proc/y", 4096, true);
  std::vector<std::uint8_t> memory(4096);
  int length = 99;
  EXPECT_FALSE(device->FilePullData(memory, length, "/proc/y"));
  EXPECT_EQ(length, 0);
  EXPECT_EQ(openHandles(), 0);

  // A device that never ends a file stops at the pull cap.
  device->SetMaxPullBytes(8192);
  put("/proc/z", 20000, true);
  EXPECT_FALSE(device->FilePull(hostFile("z"), "/proc/z"));
  EXPECT_EQ(openHandles(), 0);

  // A failed pull leaves the file the user had as it was, and nothing beside it.
  const std::string folder = hostFile("capped");
  std::filesystem::create_directories(folder);
  const std::string kept = folder + "/kept";
  for (const char* devicePath : {"/proc/z", "/data/too-big"}) {
    SCOPED_TRACE(devicePath);
    put("/data/too-big", 9000, false);
    ASSERT_TRUE(writeFile(kept, "precious", 8));
    EXPECT_FALSE(device->FilePull(kept, devicePath));
    EXPECT_EQ(readHost(kept), "precious");
    EXPECT_EQ(testing_support::folderNames(folder), std::vector<std::string>{"kept"});
  }
}

// A device whose reads fail from the second on, as when the interface goes away during a copy.
class SecondReadFails : public Rc8IfLinux {
 public:
  using Rc8IfLinux::Rc8IfLinux;
  int FileRead(int handle, Bytes buffer) override {
    return ++reads >= 2 ? -1 : Rc8IfLinux::FileRead(handle, buffer);
  }
  int reads = 0;
};

// A copy of a file without reported size ends at its first short piece; a failed read is no such
// piece: the copy fails and the user's file stays as it was.
TEST_F(RemoteFiles, AFailedReadOfAnUnsizedFileIsNoEndOfFile) {
  device.reset();  // one user of the interface
  SecondReadFails failing(nullptr, kRc8ReportId, true, nullptr);
  ASSERT_TRUE(failing.Open(device_ids::kVendorId, 0, "", 0xFF02, 1, false, 0));
  struct Row {
    const char* name;
    const char* devicePath;
    std::function<bool()> call;
  };
  const std::string folder = hostFile("reads");
  std::filesystem::create_directories(folder);
  const std::string kept = folder + "/kept";
  const std::vector<Row> rows = {
      {"FilePull", "/proc/x", [&] { return failing.FilePull(kept, "/proc/x"); }},
      {"LogExport", "/tmp/log/syslog.tar", [&] { return failing.LogExport(kept, 500); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    put(row.devicePath, 9000, true);
    ASSERT_TRUE(writeFile(kept, "precious", 8));
    failing.reads = 0;
    EXPECT_FALSE(row.call());
    EXPECT_EQ(failing.reads, 2);
    EXPECT_EQ(failing.GetLastError(), 2);
    const std::string after = readHost(kept);
    EXPECT_EQ(after.size(), 8u);
    EXPECT_TRUE(after == "precious");
    EXPECT_EQ(testing_support::folderNames(folder), std::vector<std::string>{"kept"});
    EXPECT_EQ(openHandles(), 0);
  }
}

// A copy of a file without reported size whose read exchange gets no reply (a silent device, an
// unplug) fails: false, status 2, the user's 8-byte file as it was, the device file closed. Only a
// short reply ends the file. Before, the failed exchange ended the read with the bytes so far, which
// the copy took for the end: true, and the user's file became the bytes read before the silence.
TEST_F(RemoteFiles, AReadWithoutReplyIsNoEndOfFile) {
  struct Row {
    const char* name;
    const char* devicePath;
    int silentRead;  // the read exchange (msg 516), from 1, whose reply the device drops
    std::function<bool(const std::string&)> call;
  };
  const std::vector<Row> rows = {
      // Before: true, 0 bytes.
      {"pull, its first read", "/proc/x", 1, [&](const std::string& p) { return device->FilePull(p, "/proc/x"); }},
      // Before: true, 2,048 bytes (the first 4,096-byte piece's second exchange).
      {"pull, its second read", "/proc/x", 2, [&](const std::string& p) { return device->FilePull(p, "/proc/x"); }},
      // Before: true, 4,096 bytes (the second piece's first exchange).
      {"pull, its third read", "/proc/x", 3, [&](const std::string& p) { return device->FilePull(p, "/proc/x"); }},
      // Before: true, 0 bytes.
      {"log export, its first read", "/tmp/log/syslog.tar", 1,
       [&](const std::string& p) { return device->LogExport(p, 500); }},
      // Before: true, 1,024 bytes.
      {"log export, its second read", "/tmp/log/syslog.tar", 2,
       [&](const std::string& p) { return device->LogExport(p, 500); }},
  };
  const std::string folder = hostFile("reads");
  std::filesystem::create_directories(folder);
  const std::string kept = folder + "/kept";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    put(row.devicePath, 9000, true);
    ASSERT_TRUE(writeFile(kept, "precious", 8));
    dropReadReply(row.silentRead);
    takeLog();
    std::vector<std::string> whileSilent;
    const bool ok = runOut([&] { return row.call(kept); },
                           [&] {
                             if (received(516) < row.silentRead) return false;
                             whileSilent = testing_support::folderNames(folder);
                             return true;
                           });
    EXPECT_FALSE(ok);
    EXPECT_EQ(device->GetLastError(), 2);
    const std::string after = readHost(kept);
    EXPECT_EQ(after.size(), 8u);
    EXPECT_TRUE(after == "precious");
    EXPECT_EQ(whileSilent, std::vector<std::string>{"kept"}) << "the copy has no name a kill could leave behind";
    EXPECT_EQ(testing_support::folderNames(folder), std::vector<std::string>{"kept"});
    EXPECT_EQ(openHandles(), 0);
  }
  EXPECT_FALSE(get("/tmp/log/syslog.tar")["ok"].asBool()) << "the archive is removed";
}

// A pull into memory from a device that falls silent part way (the reply of one read exchange never
// comes) fails, status 2, with the length of the bytes that came, which are in the buffer. Each
// row says what the length was before, when the failed read counted for nothing.
TEST_F(RemoteFiles, APullIntoMemoryFromASilentDeviceCountsTheBytesThatCame) {
  struct Row {
    const char* name;
    bool unsized;
    int silentRead;  // the read exchange (msg 516), from 1, whose reply the device drops
    int length;
  };
  const std::vector<Row> rows = {
      {"sized, its second read", false, 2, 2048},     // before: 0
      {"unsized, its first read", true, 1, 0},        // before: 0
      {"unsized, its second read", true, 2, 2048},    // before: 0
      {"unsized, its fourth read", true, 4, 6144},    // before: 4,096 (the first piece)
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    put("/data/silent", 9000, row.unsized);
    const std::string first = get("/data/silent")["data"].asString();
    dropReadReply(row.silentRead);
    takeLog();
    std::vector<std::uint8_t> memory(10000);
    int length = -1;
    EXPECT_FALSE(runOut([&] { return device->FilePullData(memory, length, "/data/silent"); },
                        [&] { return received(516) >= row.silentRead; }));
    EXPECT_EQ(device->GetLastError(), 2);
    EXPECT_EQ(length, row.length);
    const std::size_t compared = std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)), 4096);
    EXPECT_EQ(hexOfBytes(std::string(memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(compared))),
              first.substr(0, 2 * compared));
    EXPECT_EQ(openHandles(), 0);
  }
}

// Pulls and log exports into every shape the host path can have (each row says what the HID
// library did before): a link is followed, a folder, FIFO, device node or socket is refused before
// the device is asked, a new file gets 0666 less the umask (a file opened "wb"), a former file keeps
// its permission bits (never setuid) and owner, and a writable file in a folder that cannot be
// written takes the whole file in place.
TEST_F(RemoteFiles, PullsAndLogExportsIntoEveryShapeOfHostPath) {
  put("/data/sized", 3000);
  put("/proc/unsized", 3000, true);  // the same bytes, without their size
  std::vector<std::uint8_t> memory(4000);
  int length = static_cast<int>(memory.size());
  ASSERT_TRUE(device->FilePullData(memory, length, "/data/sized"));
  const std::string bytes(memory.begin(), memory.begin() + length);
  ASSERT_EQ(bytes.size(), 3000u);
  struct Call {
    const char* name;
    const char* refusal;  // the trace of a host file that cannot be opened
    std::function<bool(const std::string&)> run;
  };
  const std::vector<Call> calls = {
      {"pull", "FilePull()]:host file:", [&](const std::string& p) { return device->FilePull(p, "/data/sized"); }},
      {"unsized pull", "FilePull()]:host file:",
       [&](const std::string& p) { return device->FilePull(p, "/proc/unsized"); }},
      {"log export", "LogExport()]:save file:",
       [&](const std::string& p) {
         put("/tmp/log/syslog.tar", 3000);
         return device->LogExport(p, 500);
       }},
  };
  for (const Call& call : calls) {
    for (const testing_support::ShapeRow& row : testing_support::replacementShapes()) {
      SCOPED_TRACE(std::string(call.name) + ", " + row.name);
      const testing_support::ShapeScene scene(hostFile("shapes/" + std::string(call.name) + "/" + row.name), row.shape);
      takeLog();
      trace.clear();
      const bool ok = scene.run(call.run);
      scene.expectAfter(ok, bytes, 0666);
      EXPECT_EQ(openHandles(), 0);
      if (!row.replaced) {
        EXPECT_TRUE(takeLog().empty()) << "refused before the device is asked";
        EXPECT_EQ(trace.count(call.refusal + scene.path() + " open faild!"), 1);
        EXPECT_EQ(trace.count(scene.named() + " is "), 1) << "the reason, naming the path";
      }
    }
  }
}

TEST_F(RemoteFiles, ListingTakesNamesFromColumn56AndQuotesTheDirectory) {
  put("/data/a b.txt", 3);
  put("/data/c", 1);
  put("/other/d", 1);
  std::vector<std::string> names;
  ASSERT_TRUE(device->FileGetList(names, "/data"));
  EXPECT_EQ(names, (std::vector<std::string>{"a b.txt", "c"}));
  EXPECT_FALSE(get("/tmp/filelist.txt")["ok"].asBool());  // removed
  EXPECT_EQ(openHandles(), 0);

  // A directory that tries to end the command stays one word for the device's shell.
  takeLog();
  names.clear();
  ASSERT_TRUE(device->FileGetList(names, "/data'; rm -rf /'"));
  EXPECT_TRUE(names.empty());
  EXPECT_TRUE(get("/data/c")["ok"].asBool());
  const std::string shell = takeLog()[0]["bytes"].asString().substr(32);
  EXPECT_EQ(shell.substr(0, 2 * 44), hexOfBytes("ls -l -- '/data'\\''; rm -rf /'\\''' > /tmp/fi"));

  // A listing of 10240 bytes or more is refused, still closed and removed.
  for (int i = 0; i < 200; ++i) put("/many/file" + std::to_string(i), 1);
  names.clear();
  EXPECT_FALSE(device->FileGetList(names, "/many"));
  EXPECT_FALSE(get("/tmp/filelist.txt")["ok"].asBool());
  EXPECT_EQ(openHandles(), 0);
}

TEST_F(RemoteFiles, CheckWithoutReplyGivesOne) {
  EXPECT_EQ(runOut([&] { return device->FileCheck(3, Record<200>{}, 100); }, [&] { return received(717) == 1; }), 1);
  EXPECT_EQ(device->GetLastError(), 2);
  answer(2, 717, 4);
  EXPECT_EQ(device->FileCheck(3, Record<200>{}, 300), 4);
}

TEST_F(RemoteFiles, LogExportCopiesAndRemovesTheArchive) {
  put("/tmp/log/syslog.tar", 3000);
  const std::string archive = get("/tmp/log/syslog.tar")["data"].asString();
  ASSERT_TRUE(device->LogExport(hostFile("log.tar"), 500));
  EXPECT_EQ(hexOfBytes(readHost(hostFile("log.tar"))), archive);
  EXPECT_FALSE(get("/tmp/log/syslog.tar")["ok"].asBool());
  EXPECT_EQ(openHandles(), 0);

  // The archive does not open at first: pulled instead, removed all the same.
  put("/tmp/log/syslog.tar", 3000);
  answer(2, 513, -1);
  ASSERT_TRUE(device->LogExport(hostFile("log2.tar"), 500));
  EXPECT_EQ(hexOfBytes(readHost(hostFile("log2.tar"))), archive);
  EXPECT_FALSE(get("/tmp/log/syslog.tar")["ok"].asBool());
  EXPECT_EQ(openHandles(), 0);
}

// A host path that cannot take the file (a folder stands there): the copy fails before the device
// is asked, says so with the reason, and leaves the folder as it was.
TEST_F(RemoteFiles, AHostFileThatCannotBeWrittenSaysSo) {
  const std::string folder = hostFile("taken");
  std::filesystem::create_directories(folder + "/inside");
  put("/data/sized", 3000);
  put("/data/unsized", 5000, true);
  takeLog();
  EXPECT_FALSE(device->FilePull(folder, "/data/sized"));
  EXPECT_EQ(device->GetLastError(), 2);
  EXPECT_FALSE(device->FilePull(folder, "/data/unsized"));
  EXPECT_EQ(trace.count("FilePull()]:host file:" + folder + " open faild!"), 2);
  EXPECT_EQ(trace.count("FilePull()]:" + folder + " is a folder: Is a directory"), 2);

  EXPECT_FALSE(device->LogExport(folder, 500));
  EXPECT_EQ(device->GetLastError(), 2);
  EXPECT_EQ(trace.count("LogExport()]:save file:" + folder + " open faild!"), 1);
  EXPECT_EQ(trace.count("LogExport()]:" + folder + " is a folder: Is a directory"), 1);
  EXPECT_TRUE(takeLog().empty()) << "no request, no archive made";
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/inside"));
}

TEST_F(RemoteFiles, CertificateGoesToTmpUnderItsOwnName) {
  ASSERT_TRUE(writeFile(hostFile("ca.pem"), "PEM", 3));
  answer(2, 563, 0);
  std::int32_t code = 0;
  takeLog();
  ASSERT_TRUE(device->CertInstall(hostFile("ca.pem"), 0, code));
  EXPECT_EQ(get("/tmp/ca.pem")["size"].asInt(), 3);
  Json::Value install;
  for (const Json::Value& e : takeLog()) {
    if (e["msg"].asInt() == 563) install = e;
  }
  EXPECT_EQ(install["value"].asInt(), 1);
  EXPECT_EQ(install["size"].asInt(), 12);  // "/tmp/ca.pem" and its NUL
  EXPECT_EQ(openHandles(), 0);

  answer(2, 563, -5);
  EXPECT_FALSE(device->CertInstall(hostFile("ca.pem"), 0, code));
  EXPECT_EQ(code, -5);
  takeLog();
  EXPECT_FALSE(device->CertInstall(std::string("ca.pem"), 0, code));
  EXPECT_TRUE(takeLog().empty());
}

TEST_F(RemoteFiles, DebugMessageSetCarriesTheFileRequests) {
  put("/data/a", 10);
  Json::Value f(Json::objectValue);
  f["record"] = "40000000000000000000000000000000";
  command("rc8_capability", f);
  ASSERT_TRUE(device->Capacity());
  takeLog();
  EXPECT_TRUE(device->FileExist("/data/a"));
  EXPECT_FALSE(device->FileExist("/data/none"));
  const Json::Value log = takeLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["uid"].asInt(), 6);
  EXPECT_EQ(log[0]["msg"].asInt(), 1547);
  EXPECT_EQ(log[0]["size"].asInt(), 256);
}

}  // namespace
