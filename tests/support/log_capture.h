// Captures what the process logs: opens channels 1 and 4 into a folder, starts the log storage and
// reads the written lines back. One per test process (the storage starts once per stop).
#pragma once

#include <string>
#include <vector>

namespace testing_support {

class LogCapture {
 public:
  explicit LogCapture(const std::string& dir);
  ~LogCapture();  // stops the storage
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The lines of a channel's file written so far, line ends removed.
  std::vector<std::string> lines(int channel = 1) const;

  // True when some written line of the channel contains `needle`.
  bool contains(const std::string& needle, int channel = 1) const;

  // Waits (real time, a generous bound against hangs) until a line containing `needle` is written.
  bool waitForLine(const std::string& needle, int channel = 1, int realTimeoutMs = 20000) const;

  // Stops the storage: everything queued is written, the exit line last.
  void stop();

  // The file that channel writes to.
  std::string fileOf(int channel) const;

 private:
  std::string dir_;
  bool stopped_ = false;
};

}  // namespace testing_support
