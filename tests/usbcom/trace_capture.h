// Collects the HID library's trace lines for one test and restores a silent trace afterwards.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace usbcom_testing {

class TraceCapture {
 public:
  explicit TraceCapture(int level = 7);
  ~TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  std::vector<std::string> lines() const;
  // Lines that contain `needle`.
  int count(const std::string& needle) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace usbcom_testing
