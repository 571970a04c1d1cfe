// The HID library's one process-wide trace: lines above the installed level are dropped, the rest
// are formatted (with an optional time stamp) and handed to the sink the application installs.
// Until a sink is installed the level is 0 and nothing above level 0 passes.
//
// Levels: 3 errors, 4 failures and warnings, 5 notices, 6 information, 7 per-message detail.
// Every library line starts "[<qualified function name>()]:".
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace NS_USBCOM {

// Receives one line: its level, the text (NUL-terminated, at most 1023 characters) and the length
// the whole formatted line had, which may be larger than what `text` holds when the line was cut.
// A line that could not be formatted gives the time prefix's length minus one (without a prefix,
// the largest unsigned value). Read at most 1023 characters whatever the length says. Called on
// the tracing thread.
using TraceSink = std::function<void(int level, const char* text, unsigned length)>;

class TraceHandler {
 public:
  static TraceHandler& instance();

  // Formats and emits one line (see the file comment). Any thread.
  void print(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  void setLevel(int level) { level_.store(level); }
  void setTimePrefix(bool on) { timePrefix_.store(on); }
  int level() const { return level_.load(); }

  // Replaces the sink; also resets the prefix flag to off and the level to 6. An empty sink writes
  // lines to standard output.
  void setSink(TraceSink sink);

 private:
  TraceHandler() = default;
  std::mutex sinkMutex_;  // guards sink_; a line is handed over outside it, so a sink may trace
  std::shared_ptr<const TraceSink> sink_;
  std::atomic<int> level_{0};
  std::atomic<bool> timePrefix_{false};
};

// Installs `sink` with `level` and the time-prefix flag, then traces the install at level 5.
// Always true.
bool TraceHandlerInstall(TraceSink sink, int level, bool timePrefix);

}  // namespace NS_USBCOM

// The library's tracing shorthand: USBCOM_TRACE(4, "NS_USBCOM::X::Y", "text %d", n) writes
// "[NS_USBCOM::X::Y()]:text 5".
#define USBCOM_TRACE(level, function, format, ...) \
  ::NS_USBCOM::TraceHandler::instance().print((level), "[%s()]:" format, (function), ##__VA_ARGS__)
