/*
 * Sends the logger's output to a file in a temporary folder while a LogCapture lives, then back to
 * the console; text and count reread that file on every call.
 */
#include "log_capture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "gadget/glog.h"

namespace gadget_testing {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "gadget-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // With an error_code, remove_all reports failure without throwing; an exception leaving a
  // destructor would end the process.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

LogCapture::LogCapture() {
  gbase_log_open(GLOG_TARGET_FILE, (folder() + "/gadget.log").c_str());
  gbase_log_set(GLOG_ANY, GLOG_DEBUG);
  glog_start();
}

LogCapture::~LogCapture() {
  glog_stop();
  gbase_log_open(GLOG_TARGET_CONSOLE, nullptr);
}

std::string LogCapture::text() const { return readAll(folder() + "/gadget-0.log"); }

int LogCapture::count(const std::string& needle) const {
  const std::string all = text();
  int found = 0;
  // Moves on by one byte, so overlapping matches count: "aa" occurs twice in "aaa".
  for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++found;
  return found;
}

}  // namespace gadget_testing
