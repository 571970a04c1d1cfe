// The log: message line ends, record headers and numbering, the queue bounds, channel files with
// rotation, the exit line, the flush before an abrupt end, concurrent writers and the debugger echo.
#include "foundation/log.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>

#include "foundation/app_folders.h"
#include "foundation/files.h"
#include "foundation/paths.h"
#include "support/forked_child.h"
#include "support/loopback_listener.h"
#include "support/log_capture.h"
#include "support/scoped_home.h"

namespace {

using testing_support::LogCapture;
using testing_support::ScopedHome;

// The attribute makes the compiler check the variadic arguments against the format; parameters are
// counted from 1, so the format is 3 and its arguments start at 4. It sits on a separate
// declaration because GCC does not accept it after the parameter list of a definition.
void logOn(int channel, const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Goes straight to logWriteV so that a test can name the channel itself, stray numbers such as 12
// included.
void logOn(int channel, const char* tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  logWriteV('I', channel, tag, format, args);
  va_end(args);
}

// Takes the oldest queued record. On an empty queue the expectation fails, but the test goes on
// with a default record.
LogRecord popOne() {
  LogRecord record;
  EXPECT_GE(popLogRecord(record), 0);
  return record;
}

// The table fixes the edges of the rule: the two-byte texts "ab" and "\n\n" stay as they are,
// while "abc" gains a line end and "abc\n" has its own rewritten. A text of 3000 bytes is stored
// as its first 2044 without a line end; one of exactly 2044 still gets it, which makes 2046 bytes
// stored.
TEST(LogMessage, LineEndsBecomeCarriageReturnLineFeed) {
  struct Case {
    std::string text, stored;
  };
  const std::string longText(3000, 'x');
  const Case cases[] = {
      {"abc", "abc\r\n"},          {"abc\n", "abc\r\n"}, {"abc\r\n", "abc\r\n"}, {"ab", "ab"},
      {"", ""},                    {"\n\n", "\n\n"},     {"a\r\nb", "a\r\nb\r\n"},
      {longText, longText.substr(0, 2044)},
      {std::string(2044, 'y'), std::string(2044, 'y') + "\r\n"},
  };
  // Each record is popped before the next is logged, so a mismatch always belongs to the case just
  // written.
  for (const auto& c : cases) {
    logOn(1, "T", "%s", c.text.c_str());
    EXPECT_EQ(popOne().message, c.stored) << c.text.size() << " bytes";
  }
}

// The expected numbers need counters that still stand at their start. Channel 12 has no counter of
// its own: its record takes number 1 from channel 0, and the next record on channel 0 itself gets
// 2, yet the stray record keeps 12 as its channel.
TEST(LogRecordNumbers, CountPerChannelAndFileStrayChannelsUnderZero) {
  logOn(4, "UI", "first of four");
  logOn(1, "A", "first of one");
  logOn(4, "UI", "second of four");
  logOn(12, "X", "stray");
  logOn(0, "Z", "zero");
  // Declarators are initialised from left to right, so a to e hold the records in the order they
  // were logged. Passing the same calls as arguments of one function would not guarantee that.
  const LogRecord a = popOne(), b = popOne(), c = popOne(), d = popOne(), e = popOne();
  EXPECT_EQ(a.seq, 1u);
  EXPECT_EQ(b.seq, 1u);
  EXPECT_EQ(c.seq, 2u);
  EXPECT_EQ(d.channel, 12);
  EXPECT_EQ(d.seq, 1u);  // channel 0's counter
  EXPECT_EQ(e.seq, 2u);
  EXPECT_EQ(a.threadId, static_cast<std::uint32_t>(::gettid()));
  LogRecord none;
  EXPECT_EQ(popLogRecord(none), -1);
}

// The record is filled by hand, so the header depends on nothing but the process id. Time fields
// are zero-padded, and the number is padded to at least seven digits: 12 becomes 0000012, while
// the nine digits of 123456789 are printed whole. An empty tag shows as "Who?".
TEST(LogHeader, Format) {
  LogRecord record;
  record.seq = 12;
  record.level = 'I';
  record.tag = "TPOL";
  record.threadId = 812;
  record.time.wMonth = 3;
  record.time.wDay = 7;
  record.time.wHour = 14;
  record.time.wMinute = 5;
  record.time.wSecond = 9;
  record.time.wMilliseconds = 42;
  const std::string pid = std::to_string(::getpid());
  EXPECT_EQ(formatLogHeader(record), "03-07 14:05:09.042 I/TPOL(" + pid + ":812)[0000012]: ");
  record.tag.clear();
  record.seq = 123456789;
  EXPECT_EQ(formatLogHeader(record), "03-07 14:05:09.042 I/Who?(" + pid + ":812)[123456789]: ");
  record.tag = std::string(1000, 'T');
  EXPECT_EQ(formatLogHeader(record).size(), 511u);  // cut to the header buffer
}

// With no storage running, 1024 records are held and the oldest make way: 1500 - 1024 = 476 are
// lost, so the first survivor is record 477. The notice comes out ahead of the survivors and
// carries number 0, taking none from the channel.
TEST(LogQueue, BeforeStartKeepsTheNewestAndSaysHowManyWentMissing) {
  for (int i = 1; i <= 1500; ++i) logOn(1, "T", "record %d", i);
  const LogRecord notice = popOne();
  EXPECT_EQ(notice.level, 'W');
  EXPECT_EQ(notice.seq, 0u);
  EXPECT_EQ(notice.message, "log queue full: 476 records dropped\r\n");
  for (int i = 477; i <= 1500; ++i) {
    const LogRecord record = popOne();
    ASSERT_EQ(record.seq, static_cast<std::uint64_t>(i));
    ASSERT_EQ(record.message, "record " + std::to_string(i) + "\r\n");
  }
  LogRecord none;
  EXPECT_EQ(popLogRecord(none), -1);
}

// Unlike an overflow, a disabled queue leaves no notice behind: the first record popped after
// enabling it again is "kept" itself.
TEST(LogQueue, DisabledQueueDropsSilently) {
  setLogQueueEnabled(false);
  logOn(1, "T", "lost");
  LogRecord none;
  EXPECT_EQ(popLogRecord(none), -1);
  setLogQueueEnabled(true);
  logOn(1, "T", "kept");
  EXPECT_EQ(popOne().message, "kept\r\n");
}

TEST(LogFiles, RotateAcrossTwoFiles) {
  ScopedHome home;
  const std::string dir = home.path("log");
  ASSERT_TRUE(openLogChannel(3, "rot", 100, 2, dir));
  startLogStorage(dir);
  EXPECT_FALSE(openLogChannel(3, "other", 100, 2, dir));  // not while running
  // A header of 40 to 50 bytes plus a 30-byte message: two lines fill a file, one does not.
  for (int i = 1; i <= 7; ++i) logOn(3, "R", "line %d .......................", i);
  // Stopping writes out what is still queued, so the files may only be read after this call.
  stopLogStorage();
  const std::string file0 = pathJoin(dir, "rot-0.log"), file1 = pathJoin(dir, "rot-1.log");
  EXPECT_FALSE(pathFileExist(pathJoin(dir, "rot-2.log")));
  // The oldest lines were shifted out: file 0 holds the previous full file, file 1 the newest.
  const std::string all = readString(file0) + readString(file1);
  for (const char* gone : {"line 1 ", "line 2 ", "line 3 ", "line 4 "}) EXPECT_EQ(all.find(gone), std::string::npos) << gone;
  EXPECT_NE(readString(file0).find("line 5 "), std::string::npos);
  EXPECT_NE(readString(file0).find("line 6 "), std::string::npos);
  EXPECT_NE(readString(file1).find("line 7 "), std::string::npos);
  // The limit is the size at which a file is left, not a cap: the line that crosses it is written
  // whole.
  EXPECT_GE(pathFileSize(file0), 100u);
}

// The part file holds 10 of its 100 bytes and is continued; the full one holds 150, so writing
// begins in file 1 and file 0 must stay byte for byte the same.
TEST(LogFiles, StartAppendsToAPartFileAndSkipsAFullOne) {
  ScopedHome home;
  const std::string dir = home.path("log");
  ASSERT_TRUE(pathFileMkdir(dir));
  const std::string small = "old line\r\n";
  const std::string full(150, 'f');
  ASSERT_TRUE(writeFile(pathJoin(dir, "part-0.log"), small.data(), static_cast<int>(small.size())));
  ASSERT_TRUE(writeFile(pathJoin(dir, "full-0.log"), full.data(), static_cast<int>(full.size())));
  ASSERT_TRUE(openLogChannel(2, "part", 100, 2, dir));
  ASSERT_TRUE(openLogChannel(3, "full", 100, 2, dir));
  startLogStorage(dir);
  logOn(2, "P", "new");
  logOn(3, "F", "new");
  stopLogStorage();
  const std::string part = readString(pathJoin(dir, "part-0.log"));
  // rfind with position 0 can only match at the very start, so this checks that the old line is
  // still the file's beginning.
  EXPECT_EQ(part.rfind(small, 0), 0u);
  EXPECT_NE(part.find("new\r\n"), std::string::npos);
  EXPECT_EQ(readString(pathJoin(dir, "full-0.log")), full);
  EXPECT_NE(readString(pathJoin(dir, "full-1.log")).find("new\r\n"), std::string::npos);
}

TEST(LogFiles, AChannelMovedToOtherFilesStopsWritingTheOldOne) {
  ScopedHome home;
  const std::string first = home.path("first"), second = home.path("second");
  ASSERT_TRUE(openLogChannel(3, "a", 1 << 20, 1, first));
  startLogStorage("");
  logOn(3, "M", "one");
  stopLogStorage();
  // A channel can be opened again once the storage has stopped; while it runs, the call is
  // refused.
  ASSERT_TRUE(openLogChannel(3, "b", 1 << 20, 1, second));
  startLogStorage("");
  logOn(3, "M", "two");
  stopLogStorage();
  EXPECT_EQ(readString(pathJoin(first, "a-0.log")).find("two"), std::string::npos);
  EXPECT_NE(readString(pathJoin(second, "b-0.log")).find("two\r\n"), std::string::npos);
}

// Channel numbers run from 0 to 9, so 10 and -1 are the nearest refused values on either side.
TEST(LogFiles, ChannelDefaultsAndRefusals) {
  ScopedHome home;
  EXPECT_FALSE(openLogChannel(10, "x", 100, 1, home.path("log")));
  EXPECT_FALSE(openLogChannel(-1, "x", 100, 1, home.path("log")));
  EXPECT_TRUE(pathIsDir(home.path("log")));  // the folder is made before the channel is checked
  // An empty name and zero for both size and count are accepted: the channel's base name becomes
  // "log_6_", to which the file number is added, giving "log_6_-0.log".
  ASSERT_TRUE(openLogChannel(6, "", 0, 0, home.path("log")));
  startLogStorage("");
  logOn(6, "D", "defaults");
  stopLogStorage();
  EXPECT_NE(readString(home.path("log/log_6_-0.log")).find("defaults\r\n"), std::string::npos);
}

// The early record must be the first line of the file, ahead of anything logged after the start.
// The record logged after the stop must not reach the file, so the exit line stays last.
TEST(LogFiles, RecordsQueuedBeforeStartAreWrittenAndTheExitLineComesLast) {
  ScopedHome home;
  logOn(1, "EARLY", "before start");
  LogCapture log(home.path("log"));
  logWrite('E', "LATE", "after start %d", 5);
  log.stop();
  logWrite('E', "LOST", "after stop");
  const auto lines = log.lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines[0].find(" I/EARLY("), std::string::npos);
  EXPECT_TRUE(log.contains(" E/LATE("));
  EXPECT_FALSE(log.contains("after stop"));
  EXPECT_EQ(lines.back(), "[" + std::to_string(::getpid()) + "] Log module exit.");
  // The exit line has no carriage return.
  const std::string raw = readString(log.fileOf(1));
  const std::string ending = "] Log module exit.\n";
  // This guard has to be fatal: with a shorter text the unsigned subtraction below would wrap and
  // substr would throw.
  ASSERT_GE(raw.size(), ending.size());
  EXPECT_EQ(raw.substr(raw.size() - ending.size()), ending);
}

TEST(LogFiles, NormalExitStopsAndFlushesTheStorage) {
  ScopedHome home;
  const std::string dir = home.path("log");
  // The fork comes before the storage is started, because threads do not survive a fork; the child
  // starts its own.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    openLogChannel(1, "atexit", 1 << 20, 1, dir);
    startLogStorage(dir);
    for (int i = 0; i < 500; ++i) logWrite('I', "EXIT", "record %d", i);
    // std::exit runs the exit handlers, which is what is tested here; _exit would skip them and
    // the exit line would be missing.
    std::exit(0);  // nobody stops the storage
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string text = readString(pathJoin(dir, "atexit-0.log"));
  EXPECT_NE(text.find("record 499\r\n"), std::string::npos);
  // The exit line carries the id of the process that wrote it, the child's and not the test's.
  const std::string ending = "[" + std::to_string(child) + "] Log module exit.\n";
  ASSERT_GE(text.size(), ending.size());
  EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
}

// A process that ends at once (no exit handlers) keeps what it flushed before; a stopped storage
// has nothing to flush.
TEST(LogFiles, AFlushWritesEverythingQueuedBeforeAnAbruptEnd) {
  EXPECT_FALSE(flushLogStorage(0)) << "not running";
  ScopedHome home;
  const std::string dir = home.path("log");
  // The child ends with _exit: no exit handler stops the storage.
  testing_support::ForkedChild child([&dir](testing_support::ForkedChild&) {
    openLogChannel(1, "abrupt", 1 << 20, 1, dir);
    startLogStorage(dir);
    for (int i = 0; i < 500; ++i) logWrite('I', "ABRUPT", "record %d", i);
    // The result is the only proof that the flush finished within its 20 seconds; the child then
    // ends at once, so nothing written later could hide a flush that returned too early.
    return flushLogStorage(20000) ? 0 : 3;
  });
  EXPECT_EQ(child.wait(), 0) << "3: the flush timed out";
  const std::string text = readString(pathJoin(dir, "abrupt-0.log"));
  EXPECT_NE(text.find("record 499\r\n"), std::string::npos);
  EXPECT_EQ(text.find("Log module exit."), std::string::npos) << "the storage was not stopped";
}

// Even writers use logWrite, which goes to channel 1, and odd ones loader_trace, which goes to
// channel 4. Each channel therefore gets 4 x 2000 = 8000 stress lines, with the writers mixed but
// each one's records in order.
TEST(LogFiles, EightWritersOnTwoChannelsKeepOrderAndNumbers) {
  ScopedHome home;
  LogCapture log(home.path("log"));
  constexpr int kThreads = 8, kPerThread = 2000;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i) {
        if (t % 2 == 0) {
          logWrite('D', "STRESS", "writer %d record %d", t, i);
        } else {
          loader_trace('D', "STRESS", "writer %d record %d", t, i);
        }
      }
    });
  }
  for (auto& writer : writers) writer.join();
  log.stop();
  for (int channel : {1, 4}) {
    const auto lines = log.lines(channel);
    std::uint64_t lastSeq = 0;
    std::map<int, int> nextRecord;
    int stressLines = 0;
    for (const auto& text : lines) {
      // Every record of the channel (the storage's own lines too) is numbered in file order.
      unsigned long long seq = 0;
      int headerLength = 0;
      // Starred fields are not counted, so a match returns 1 for the number alone. %n is not
      // counted either: headerLength stays 0 when the text after the number does not fit, and such
      // a line, like the exit line, is skipped.
      if (std::sscanf(text.c_str(), "%*2d-%*2d %*2d:%*2d:%*2d.%*3d %*c/%*[^(](%*d:%*d)[%llu]: %n", &seq, &headerLength) != 1 ||
          headerLength == 0) {
        continue;
      }
      // Zero means no number seen yet, so the channel may start anywhere but must then rise by
      // exactly one per line. A dropped or swapped record shows up here.
      if (lastSeq != 0) {
        ASSERT_EQ(seq, lastSeq + 1) << text;
      }
      lastSeq = seq;
      int writer = -1, record = -1, consumed = 0;
      // The storage's own lines leave the loop only here, after their number has been counted;
      // skipping them earlier would look like a gap.
      if (std::sscanf(text.c_str() + headerLength, "writer %d record %d%n", &writer, &record, &consumed) != 2) continue;
      // Header and message together must span the whole line, which rules out lines of two writers
      // running into each other.
      ASSERT_EQ(static_cast<std::size_t>(headerLength + consumed), text.size()) << text;
      ASSERT_NE(text.find(" D/STRESS("), std::string::npos) << text;
      ++stressLines;
      ASSERT_EQ(writer % 2, channel == 1 ? 0 : 1);
      // A writer's first lookup creates a 0 in the map, matching its first record; each line then
      // moves that writer's expectation on by one.
      ASSERT_EQ(record, nextRecord[writer]++) << text;
    }
    EXPECT_EQ(stressLines, kThreads / 2 * kPerThread) << "channel " << channel;
  }
  EXPECT_EQ(log.lines(1).back(), "[" + std::to_string(::getpid()) + "] Log module exit.");
}

TEST(LogFiles, OverflowLeavesAGapAndOneNotice) {
  ScopedHome home;
  const std::string dir = home.path("log");
  ASSERT_TRUE(openLogChannel(1, "main", 1 << 24, 1, dir));
  // Shrink the running bound so the storage cannot keep up with a burst queued in one go.
  setLogQueueMaxRecords(10);
  // The whole burst is queued before the storage starts, so the loss does not depend on timing: 25
  // - 10 = 15 records go, and 16 to 25 keep their own numbers.
  for (int i = 1; i <= 25; ++i) logOn(1, "T", "burst %d", i);
  startLogStorage(dir);
  stopLogStorage();
  const std::string text = readString(pathJoin(dir, "main-0.log"));
  EXPECT_NE(text.find("[0000000]: log queue full: 15 records dropped\r\n"), std::string::npos);
  EXPECT_EQ(text.find("burst 15\r\n"), std::string::npos);
  EXPECT_NE(text.find("[0000016]: burst 16\r\n"), std::string::npos);
  EXPECT_NE(text.find("[0000025]: burst 25\r\n"), std::string::npos);
  // The notice stands where the lost records would have been, before the first survivor.
  EXPECT_LT(text.find("records dropped"), text.find("burst 16"));
}

// Receives the UDP copies on a loopback port.
class UdpReceiver {
 public:
  // Binding also fills in port_, which the tests then write into the configuration. The 20-second
  // timeout turns a missing datagram into a failed check instead of a hang.
  UdpReceiver() {
    fd_ = testing_support::bindOnLoopback(SOCK_DGRAM, port_);
    timeval timeout{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~UdpReceiver() { ::close(fd_); }
  int port() const { return port_; }
  // The new timeout is a setting of the socket, so it also holds for later calls of receive.
  std::string receiveWithin(timeval timeout) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return receive();
  }
  // Takes one datagram, that is one log line, per call; a timeout or an error gives an empty
  // string. The buffer has room to spare: a header cut to 511 bytes plus the longest stored
  // message above, 2046, makes 2557.
  std::string receive() {
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, n) : std::string();
  }

 private:
  // Owned by this object and closed in its destructor, so a receiver must not be copied.
  int fd_;
  int port_ = 0;
};

TEST(LogDebugger, EchoesToStderrExceptChannelsTwoFiveAndSeven) {
  ScopedHome home;
  const std::string echo = home.path("stderr.txt");
  // The child blocks on this pipe until the parent has attached, so that the storage starts with a
  // tracer already present. Without it the child could log too early and echo nothing.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char byte;
    if (::read(go[0], &byte, 1) != 1) ::_exit(2);
    // Sends stderr to a file that the parent can read once the child has ended. Each failure has
    // its own exit code: 2 for the pipe, 3 for this step, 4 for a tracer that is not seen.
    FILE* err = std::freopen(echo.c_str(), "w", stderr);
    if (err == nullptr) ::_exit(3);
    openLogChannel(1, "dbg", 1 << 20, 1, home.path("log"));
    startLogStorage("");
    for (int channel : {1, 2, 4, 5, 7, 12}) logOn(channel, "DBG", "on channel %d", channel);
    stopLogStorage();
    // _exit does not flush stdio buffers, so echoed text still held there would be lost.
    std::fflush(stderr);
    ::_exit(isDebuggerPresent() ? 0 : 4);
  }
  // Attach as a tracer without stopping the child, then let it log.
  ASSERT_EQ(::ptrace(PTRACE_SEIZE, child, nullptr, nullptr), 0) << std::strerror(errno);
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  int status = 0;
  // For a traced child waitpid also reports signal stops, so one call is not enough: the child has
  // to be resumed after each stop until it really ends.
  for (;;) {
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    // A signal stop: pass the signal on.
    ::ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<long>(WSTOPSIG(status))));
  }
  ::close(go[0]);
  ::close(go[1]);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::string text = readString(echo);
  for (int shown : {1, 4, 12}) EXPECT_NE(text.find("on channel " + std::to_string(shown) + "\r\n"), std::string::npos) << shown;
  // Searched without the line end, so that even a partial echo of a hidden channel is found.
  for (int hidden : {2, 5, 7}) EXPECT_EQ(text.find("on channel " + std::to_string(hidden)), std::string::npos) << hidden;
  EXPECT_NE(text.find(" I/DBG("), std::string::npos);  // header then message
}

// Writes config.ini in the application root's config folder before the store first reads it.
void writeConfig(const std::string& text) {
  const std::string dir = pathJoin(getAppRootPath(), "config");
  // A fatal failure in here only leaves this helper; the calling test runs on.
  ASSERT_TRUE(pathFileMkdir(dir));
  ASSERT_TRUE(writeFile(pathJoin(dir, "config.ini"), text.data(), static_cast<int>(text.size())));
}

TEST(LogUdpCopy, EachLineGoesToTheConfiguredServer) {
  ScopedHome home;
  UdpReceiver receiver;
  // The receiver is bound first because its port goes into the file, and the file must exist
  // before LogCapture starts the log.
  writeConfig("[log]\nserver=127.0.0.1\nport=" + std::to_string(receiver.port()) + "\n");
  LogCapture log(home.path("log"));
  logWrite('W', "NET", "copy %d", 7);
  // The storage thread names itself first; skip its line.
  std::string datagram;
  // Gives up after five datagrams, each with its own timeout; on failure the last one received is
  // printed by the checks below.
  for (int i = 0; i < 5 && datagram.find("copy 7") == std::string::npos; ++i) datagram = receiver.receive();
  const std::string pid = std::to_string(::getpid());
  EXPECT_NE(datagram.find(" W/NET(" + pid + ":"), std::string::npos) << datagram;
  const std::string ending = "]: copy 7\r\n";  // header then message, no terminator
  ASSERT_GE(datagram.size(), ending.size());
  EXPECT_EQ(datagram.substr(datagram.size() - ending.size()), ending);
  log.stop();
  EXPECT_TRUE(log.contains("copy 7"));  // the file gets its copy too
}

TEST(LogUdpCopy, OnlyForAValidAddress) {
  ScopedHome home;
  UdpReceiver receiver;
  // A host name is not an address: no lookup, no copy.
  writeConfig("[log]\nserver=localhost\nport=" + std::to_string(receiver.port()) + "\n");
  LogCapture log(home.path("log"));
  logWrite('I', "NET", "not sent");
  // Stopping first means every record has been dealt with, so a copy would already have been sent
  // and the short wait of 0.2 seconds is enough. The name localhost would lead to this very
  // receiver, so a lookup would show up as a datagram.
  log.stop();
  EXPECT_TRUE(log.contains("not sent"));
  timeval shortWait{0, 200000};
  EXPECT_EQ(receiver.receiveWithin(shortWait), "");
}

}  // namespace
