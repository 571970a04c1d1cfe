/*
 * Sends two log channels to files in one folder and reads them back as text. The constructor opens
 * both channels before it starts the storage. Each query reads the file afresh, so lines logged
 * later are seen by the next call.
 */
#include "support/log_capture.h"

#include <chrono>
#include <sstream>
#include <thread>

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/paths.h"

namespace testing_support {

LogCapture::LogCapture(const std::string& dir) : dir_(dir) {
  openLogChannel(1, "capture1", 256 << 20, 1, dir_);
  openLogChannel(4, "capture4", 256 << 20, 1, dir_);
  startLogStorage(dir_);
}

LogCapture::~LogCapture() { stop(); }

void LogCapture::stop() {
  // Lets a test stop early to read the final lines; the destructor's second call then does
  // nothing.
  if (stopped_) return;
  stopped_ = true;
  stopLogStorage();
}

std::string LogCapture::fileOf(int channel) const {
  // Must agree with the names given to openLogChannel: channel 4 gives "capture4-0.log".
  return pathJoin(dir_, "capture" + std::to_string(channel) + "-0.log");
}

std::vector<std::string> LogCapture::lines(int channel) const {
  std::vector<std::string> out;
  std::istringstream text(readString(fileOf(channel)));
  for (std::string line; std::getline(text, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

bool LogCapture::contains(const std::string& needle, int channel) const {
  for (const auto& line : lines(channel)) {
    if (line.find(needle) != std::string::npos) return true;
  }
  return false;
}

bool LogCapture::waitForLine(const std::string& needle, int channel, int realTimeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
  // The deadline is tested before the file is read, so a timeout of 0 returns false without
  // looking.
  while (std::chrono::steady_clock::now() < deadline) {
    if (contains(needle, channel)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace testing_support
