/*
 * Formats each toolkit log message as it arrives and keeps it in a process-wide list, which the
 * capture object reads and clears. One mutex guards the list, since messages may come from several
 * threads.
 */
#include "support/xlog_capture.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "xwindow/kernel/xlog.h"

namespace testing_support {
namespace {

std::mutex g_mutex;
std::vector<ToolkitLogLine> g_lines;

void capture(int level, const char* format, va_list args) {
  // Longer messages are cut to 1023 characters.
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.push_back({level, text});
}

}  // namespace

ToolkitLogCapture::ToolkitLogCapture() {
  // Emptied before the hook goes in, so lines of an earlier capture are not counted.
  clear();
  setLogHook(capture);
}

ToolkitLogCapture::~ToolkitLogCapture() { setLogHook(nullptr); }

std::vector<ToolkitLogLine> ToolkitLogCapture::lines() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_lines;
}

int ToolkitLogCapture::count(const std::string& needle, int level) const {
  std::lock_guard<std::mutex> lock(g_mutex);
  int found = 0;
  for (const ToolkitLogLine& line : g_lines) {
    if ((level == 0 || line.level == level) && line.text.find(needle) != std::string::npos) ++found;
  }
  return found;
}

void ToolkitLogCapture::clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.clear();
}

}  // namespace testing_support
