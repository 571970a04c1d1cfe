// Points the device link logger at a file in a private temporary folder for one test, every
// module at level 7, and reads back what was logged.
#pragma once

#include <string>

namespace gadget_testing {

// A private temporary folder, removed with its files at the end of the scope.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::string& folder() const { return folder_.path(); }
  // Everything logged so far (the first numbered file).
  std::string text() const;
  // How often `needle` occurs in the log.
  int count(const std::string& needle) const;

 private:
  TempFolder folder_;
};

std::string readAll(const std::string& path);

}  // namespace gadget_testing
