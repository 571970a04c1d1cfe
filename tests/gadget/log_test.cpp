// The library logger: settings before and after the start, file naming and rotation, the line
// cut, the console target.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <cctype>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gadget/glog.h"
#include "log_capture.h"

namespace {

using gadget_testing::readAll;
using gadget_testing::TempFolder;

// Leaves the logger stopped and on the console default for the next test in this process.
struct LoggerFixture : ::testing::Test {
  // Runs before `folder` is destroyed, so the logger has stopped by the time its files are
  // removed.
  void TearDown() override {
    glog_stop();
    gbase_log_open(GLOG_TARGET_CONSOLE, nullptr);
    gbase_log_set(GLOG_ANY, GLOG_ERROR);
  }
  TempFolder folder;
  std::string file(const std::string& name) const { return folder.path() + "/" + name; }
};

// Length of a "[pid,    tid]: " field at the front of `s`, 0 when there is none.
size_t threadField(std::string_view s) {
  // `i` is the count of bytes matched so far. For "[12,   1a]: x" it is 9 after the hex digits,
  // and the closing "]: " makes the result 12.
  size_t i = 0;
  // Moves `i` past the accepted characters and tells whether there were any. The call for blanks
  // ignores the answer, because a wide thread id may leave no padding.
  auto skip = [&](auto accept) {
    const size_t from = i;
    while (i < s.size() && accept(static_cast<unsigned char>(s[i]))) ++i;
    return i > from;
  };
  if (s.empty() || s[i++] != '[') return 0;
  if (!skip(::isdigit)) return 0;
  if (i >= s.size() || s[i++] != ',') return 0;
  skip([](int c) { return c == ' '; });
  if (!skip([](int c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); })) return 0;
  if (s.substr(i, 3) != "]: ") return 0;
  return i + 3;
}

// True when `s` starts with "MM-DD hh:mm:ss.mmm GAG [pid, tid]: " followed by `rest`.
bool isLine(std::string_view s, std::string_view rest) {
  // A '0' here stands for any digit; every other character must match exactly.
  const std::string_view shape = "00-00 00:00:00.000 GAG ";
  if (s.size() < shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != shape[i]) return false;
  }
  const size_t field = threadField(s.substr(shape.size()));
  // Compares only the first rest.size() bytes, so a caller that wants the whole message checked
  // ends `rest` with "\n".
  return field > 0 && s.substr(shape.size() + field).substr(0, rest.size()) == rest;
}

// Tries only the starts of lines, so a match in the middle of a message does not count. A line cut
// without its newline hides the one after it.
bool hasLine(const std::string& text, std::string_view rest) {
  for (size_t at = 0; at < text.size();) {
    if (isLine(std::string_view(text).substr(at), rest)) return true;
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

// True when `text` holds `before`, a thread field, then `rest`.
bool hasConsoleLine(const std::string& text, std::string_view before, std::string_view rest) {
  // Goes on after a failed hit, because the same colour code can also stand where no thread field
  // follows, such as the reset after an error line.
  for (size_t at = text.find(before); at != std::string::npos; at = text.find(before, at + 1)) {
    const std::string_view tail = std::string_view(text).substr(at + before.size());
    const size_t field = threadField(tail);
    if (field > 0 && tail.substr(field).substr(0, rest.size()) == rest) return true;
  }
  return false;
}

// Gives -1 for a file that does not exist, which the tests use to show that the logger did not
// create it.
off_t sizeOf(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// A sparse file of `size` bytes: "full" without writing 10 MiB.
void makeFile(const std::string& path, off_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // ASSERT_ returns from the current function only: a failure here ends makeFile, while the
  // calling test goes on.
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

TEST_F(LoggerFixture, SettingsGivenBeforeTheStartLastCallWins) {
  EXPECT_EQ(gbase_log_set(3, 7), 0);
  EXPECT_EQ(gbase_log_set(0, 5), 0);
  EXPECT_EQ(gbase_log_get(9), 5) << "before the start every module reads the pending level";
  gbase_log_open(GLOG_TARGET_FILE, file("link.log").c_str());
  glog_start();
  // Module 3 reads 5 as well: the later call for module 0 replaced its pending 7.
  for (int module = 0; module < GLOG_MODULES; ++module) EXPECT_EQ(gbase_log_get(module), 5) << module;
  EXPECT_EQ(gbase_log_get(12), -1);
  // Once started, a set returns the level it replaces, here 5, and affects that module alone.
  // Module 12 is out of range and gives -1.
  EXPECT_EQ(gbase_log_set(3, 6), 5);
  EXPECT_EQ(gbase_log_get(3), 6);
  EXPECT_EQ(gbase_log_set(12, 6), -1);

  // WRK is still at 5, so the notice (5) passes and the info line (6) is dropped. APP is module 3,
  // just raised to 6, so its info line passes.
  glog_write(GLOG_WRK, GLOG_NOTICE, "shown %d\n", 1);
  glog_write(GLOG_WRK, GLOG_INFO, "hidden %d\n", 2);
  glog_write(GLOG_APP, GLOG_INFO, "app info\n");
  // Read while the logger still runs, so the test needs glog_write to have put the line in the
  // file before it returns.
  const std::string text = readAll(file("link-0.log"));
  EXPECT_NE(text.find("GAG log :type=3,time=0,E=3,W=4,N=5,I=6,D=7\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ANY <0+emerg > ANY =5\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ANY <0+emerg > APP =6\n"), std::string::npos) << text;
  EXPECT_NE(text.find("WRK <5+notice> shown 1\n"), std::string::npos);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_NE(text.find("APP <6+info  > app info\n"), std::string::npos);

  // Every line: "MM-DD hh:mm:ss.mmm GAG [pid,    tid]: " then module, label, blank, message.
  EXPECT_TRUE(hasLine(text, "WRK <5+notice> shown 1\n")) << text;
}

TEST_F(LoggerFixture, NumberedFileNames) {
  struct Case {
    std::string path;
    std::string first;
  };
  // The dot in the folder name must not be taken for the start of an extension: the number goes at
  // the end of "zrb20". In "a.b.txt" it goes before the last dot.
  std::filesystem::create_directory(file("with.dot"));
  for (const Case& c : {Case{"zrb20.log", "zrb20-0.log"}, Case{"zrb20", "zrb20-0"},
                        Case{"with.dot/zrb20", "with.dot/zrb20-0"}, Case{"a.b.txt", "a.b-0.txt"}}) {
    gbase_log_open(GLOG_TARGET_FILE, file(c.path).c_str());
    glog_start();
    glog_write(GLOG_ANY, GLOG_ERROR, "named\n");
    // The stop lets the next case name a new file; on a running logger, a second open with the
    // same target type changes nothing.
    glog_stop();
    EXPECT_NE(readAll(file(c.first)).find("named\n"), std::string::npos) << c.path;
  }
}

TEST_F(LoggerFixture, StartTakesTheFirstFileNotYetFull) {
  makeFile(file("z-0.log"), GLOG_ROTATE_BYTES + 1);
  makeFile(file("z-1.log"), GLOG_ROTATE_BYTES + 1);
  makeFile(file("z-2.log"), GLOG_ROTATE_BYTES);  // at the limit still counts as room
  gbase_log_open(GLOG_TARGET_FILE, file("z.log").c_str());
  glog_start();
  glog_stop();
  // No line is written by the test itself, so the growth comes from what the logger writes at its
  // start.
  EXPECT_GT(sizeOf(file("z-2.log")), GLOG_ROTATE_BYTES) << "appended to";
  EXPECT_EQ(sizeOf(file("z-3.log")), -1);
}

TEST_F(LoggerFixture, StartTruncatesTheFirstFileWhenAllAreFull) {
  for (int i = 0; i < 10; ++i) makeFile(file("z-" + std::to_string(i) + ".log"), GLOG_ROTATE_BYTES + 1);
  gbase_log_open(GLOG_TARGET_FILE, file("z.log").c_str());
  glog_start();
  glog_stop();
  EXPECT_GT(sizeOf(file("z-0.log")), 0);
  // A small size shows that the old content is gone and only the start lines remain; file 1 keeps
  // its full size.
  EXPECT_LT(sizeOf(file("z-0.log")), 1024);
  EXPECT_EQ(sizeOf(file("z-1.log")), GLOG_ROTATE_BYTES + 1);
}

TEST_F(LoggerFixture, ALongMessageIsCutAt384Bytes) {
  gbase_log_open(GLOG_TARGET_FILE, file("cut.log").c_str());
  glog_start();
  const off_t before = sizeOf(file("cut-0.log"));
  glog_write(GLOG_ANY, GLOG_ERROR, "%s\n", std::string(1000, 'x').c_str());
  // The limit covers the whole line, with time, thread field and label, not just the message.
  EXPECT_EQ(sizeOf(file("cut-0.log")) - before, GLOG_LINE_MAX);
  glog_write(GLOG_ANY, GLOG_ERROR, "%s\n", std::string(100, 'y').c_str());
  const std::string text = readAll(file("cut-0.log"));
  EXPECT_EQ(text[before + GLOG_LINE_MAX - 1], 'x') << "cut without a terminator";
  // The cut line has no newline, so the next one begins right at before + GLOG_LINE_MAX. hasLine
  // would miss it, hence isLine at that offset.
  EXPECT_TRUE(isLine(std::string_view(text).substr(before + GLOG_LINE_MAX), "ANY <3+error > yyy"));
}

// Writers on several threads, each line cut to exactly 384 bytes, past the rotation point: the
// first file ends at the first line that reached the limit, and no line is split or lost.
TEST_F(LoggerFixture, RotationUnderConcurrentWritersKeepsLinesWhole) {
  gbase_log_set(GLOG_ANY, GLOG_DEBUG);
  // Files 0..8 are full, so the start appends to file 9 and the rotation wraps to file 0.
  for (int i = 0; i < 9; ++i) makeFile(file("r-" + std::to_string(i) + ".log"), GLOG_ROTATE_BYTES + 1);
  gbase_log_open(GLOG_TARGET_FILE, file("r.log").c_str());
  glog_start();
  // The start lines are not cut to 384 bytes, so their size is taken out of the sums for this file
  // below.
  const off_t startLines = sizeOf(file("r-9.log"));

  const int threads = 4;
  // Enough to pass the limit once: at 10 MiB and 384 bytes a line, 27306 / 4 + 200 = 7026 lines
  // per thread, 28104 in all. The first file takes 27307 and the second the other 797.
  const int linesEach = (GLOG_ROTATE_BYTES / GLOG_LINE_MAX) / threads + 200;
  // Longer than a whole line, so every line is cut to the same size however wide its thread field
  // is.
  const std::string filler(500, 'm');
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    // `t` is copied because the loop changes it while the thread runs; the rest is shared by
    // reference and outlives the join.
    writers.emplace_back([&, t] {
      for (int i = 0; i < linesEach; ++i) glog_write(GLOG_WRK, GLOG_INFO, "w%d %s\n", t, filler.c_str());
    });
  }
  for (auto& writer : writers) writer.join();
  glog_stop();

  const off_t first = sizeOf(file("r-9.log"));
  const off_t second = sizeOf(file("r-0.log"));
  EXPECT_GE(first - startLines, GLOG_ROTATE_BYTES);
  EXPECT_LT(first - startLines, GLOG_ROTATE_BYTES + GLOG_LINE_MAX);
  EXPECT_EQ((first - startLines) % GLOG_LINE_MAX, 0);
  // File 0 was made one byte over the limit, which is no multiple of 384, so this also shows that
  // the rotation emptied it.
  EXPECT_EQ(second % GLOG_LINE_MAX, 0);
  EXPECT_EQ(first - startLines + second, static_cast<off_t>(threads) * linesEach * GLOG_LINE_MAX);

  for (const auto& [name, offset] : {std::pair{std::string("r-9.log"), startLines}, std::pair{std::string("r-0.log"), off_t{0}}}) {
    const std::string text = readAll(file(name));
    // Steps by size, since cut lines have no newline. A line header at every step shows that no
    // two writers' lines were mixed.
    for (size_t at = offset; at < text.size(); at += GLOG_LINE_MAX) {
      ASSERT_TRUE(isLine(std::string_view(text).substr(at, GLOG_LINE_MAX), "WRK <6+info  > w")) << name << " at " << at;
    }
  }
}

TEST_F(LoggerFixture, ConsoleShowsLinesFromTheThreadFieldInColourOnATerminal) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // Raw mode keeps the terminal from turning "\n" into "\r\n", which would break the comparisons
  // below.
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  const int savedStdout = ::dup(STDOUT_FILENO);
  ::dup2(slave, STDOUT_FILENO);

  glog_start();  // default target: the console
  // At GLOG_ERROR, which the fixture leaves behind, the warning and the notice would not appear.
  gbase_log_set(GLOG_ANY, GLOG_DEBUG);
  glog_write(GLOG_DEV, GLOG_ERROR, "an error\n");
  glog_write(GLOG_DEV, GLOG_WARNING, "a warning\n");
  glog_write(GLOG_DEV, GLOG_NOTICE, "a notice\n");
  glog_stop();

  ::dup2(savedStdout, STDOUT_FILENO);
  ::close(savedStdout);
  ::close(slave);
  std::string out;
  char buffer[4096];
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  // Nothing reads the master before this point, so the output must stay small enough for the
  // terminal's buffer or the logger would block. The loop ends at the first read that gives no
  // data.
  for (ssize_t n; (n = ::read(master, buffer, sizeof(buffer))) > 0;) out.append(buffer, n);
  ::close(master);

  // Red is 31, yellow 33 and the default colour 39. The reset comes after the newline, and labels
  // are padded or cut to six characters, as in "warnin".
  EXPECT_TRUE(hasConsoleLine(out, "\x1b[31m", "DEV <3+error > an error\n\x1b[39m")) << out;
  EXPECT_TRUE(hasConsoleLine(out, "\x1b[33m", "DEV <4+warnin> a warning\n\x1b[39m")) << out;
  EXPECT_TRUE(hasConsoleLine(out, "\x1b[39m", "DEV <5+notice> a notice\n")) << "no colour for a notice";
  EXPECT_EQ(out.find("GAG ["), std::string::npos) << "the console shows no time or tag";
}

TEST_F(LoggerFixture, SwitchingTargetAfterTheStart) {
  glog_start();
  gbase_log_open(GLOG_TARGET_FILE, file("late.log").c_str());
  glog_write(GLOG_ANY, GLOG_ERROR, "to the file\n");
  gbase_log_open(GLOG_TARGET_FILE, file("other.log").c_str());  // same type: nothing changes
  glog_write(GLOG_ANY, GLOG_ERROR, "still the file\n");
  const std::string text = readAll(file("late-0.log"));
  EXPECT_NE(text.find("to the file\n"), std::string::npos);
  EXPECT_NE(text.find("still the file\n"), std::string::npos);
  // The second name was ignored, so its file was never created.
  EXPECT_EQ(sizeOf(file("other-0.log")), -1);
}

TEST_F(LoggerFixture, SyslogTargetWithOrWithoutASocketLosesNothingElse) {
  gbase_log_open(GLOG_TARGET_SYSLOG, nullptr);
  glog_start();
  glog_write(GLOG_ANY, GLOG_ERROR, "to syslog if there is one\n");
  gbase_log_open(GLOG_TARGET_FILE, file("after.log").c_str());
  glog_write(GLOG_ANY, GLOG_ERROR, "back in a file\n");
  // Only the file is checked, so the result does not depend on whether the machine has a syslog
  // socket.
  EXPECT_NE(readAll(file("after-0.log")).find("back in a file\n"), std::string::npos);
}

TEST_F(LoggerFixture, AFileThatCannotBeOpenedDropsLines) {
  gbase_log_open(GLOG_TARGET_FILE, file("missing/dir.log").c_str());
  glog_start();
  glog_write(GLOG_ANY, GLOG_ERROR, "lost\n");
  // The logger does not create the missing parent folder, and both the start and the write return
  // normally.
  EXPECT_FALSE(std::filesystem::exists(file("missing")));
}

}  // namespace
