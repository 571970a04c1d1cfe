// The end of a test's logs, printed when the test has failed: a failure that comes once in
// thousands of runs then explains itself, though its folder (logs and all) goes with the test.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testing_support {

// Lines printed of each log.
inline constexpr std::size_t kLogTailLines = 200;

// One log: its name in the printout and its files, oldest first, read as one text.
struct LogTail {
  std::string name;
  std::vector<std::string> files;
};

// The files a log rotated over numbered files has written so far: for "dir/name.log" the existing
// "dir/name-<n>.log", least recently written first.
std::vector<std::string> rotatedLogFiles(const std::string& path);

// The last `count` lines of the files, read in order as one text (missing files are skipped).
std::vector<std::string> lastLines(const std::vector<std::string>& files, std::size_t count);

// The last kLogTailLines lines of each log on stdout, under its name (for a test that failed).
void printLogTails(const std::vector<LogTail>& logs);

}  // namespace testing_support
