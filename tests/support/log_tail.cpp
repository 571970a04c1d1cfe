/*
 * Finds the numbered files of a rotated log, keeps their last lines and prints them to stdout.
 * lastLines reads files in the order given, so it relies on the oldest-first order that
 * rotatedLogFiles produces to end with the newest text.
 */
#include "support/log_tail.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <utility>

namespace testing_support {

std::vector<std::string> rotatedLogFiles(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path base(path);
  const std::string prefix = base.stem().string() + "-";
  const std::string extension = base.extension().string();
  std::vector<std::pair<fs::file_time_type, std::string>> found;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(base.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    // For "dir/name.log", "name-12.log" passes and "name-.log" does not: the strict length test
    // leaves at least one character for the number, which the digit check below would otherwise
    // accept when empty.
    if (name.size() <= prefix.size() + extension.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0) {
      continue;
    }
    const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
    if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    found.emplace_back(entry.last_write_time(error), entry.path().string());
  }
  // Pairs compare by write time first; equal times fall back to the path as text.
  std::sort(found.begin(), found.end());
  std::vector<std::string> files;
  for (auto& [time, file] : found) files.push_back(std::move(file));
  return files;
}

std::vector<std::string> lastLines(const std::vector<std::string>& files, std::size_t count) {
  std::deque<std::string> kept;
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      kept.push_back(std::move(line));
      // Trimming after each line holds memory to `count` lines plus one, however long the logs
      // are; a count of 0 keeps none.
      if (kept.size() > count) kept.pop_front();
    }
  }
  return {kept.begin(), kept.end()};
}

void printLogTails(const std::vector<LogTail>& logs) {
  for (const LogTail& log : logs) {
    const std::vector<std::string> lines = lastLines(log.files, kLogTailLines);
    std::cout << "---- " << log.name << ": its last " << lines.size() << " lines";
    for (const std::string& file : log.files) std::cout << " " << file;
    std::cout << "\n";
    for (const std::string& line : lines) std::cout << line << "\n";
  }
  // std::endl flushes, so the tails are out even if the process ends abruptly afterwards.
  std::cout << "---- end of the logs" << std::endl;
}

}  // namespace testing_support
