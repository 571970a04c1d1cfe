// Captures the toolkit's log hook for a test: installed for the object's lifetime, thread-safe,
// messages formatted as the application's sink would print them. One at a time per process.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ToolkitLogLine {
  int level;
  std::string text;
};

class ToolkitLogCapture {
 public:
  ToolkitLogCapture();   // installs the hook
  ~ToolkitLogCapture();  // removes it
  ToolkitLogCapture(const ToolkitLogCapture&) = delete;
  ToolkitLogCapture& operator=(const ToolkitLogCapture&) = delete;

  std::vector<ToolkitLogLine> lines() const;
  // How many captured lines of `level` (0: any level) contain `needle`.
  int count(const std::string& needle, int level = 0) const;
  bool contains(const std::string& needle, int level = 0) const { return count(needle, level) > 0; }
  void clear();
};

}  // namespace testing_support
