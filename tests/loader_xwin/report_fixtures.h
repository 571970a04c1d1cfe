// Fixtures of the problem-report tests: archives read back by python3's zipfile, and a stand-in
// log-upload service (data/upload_server.py) run as a child process for one test.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace report_test {

// One entry as python3's zipfile reads it.
struct ZipEntry {
  std::string name;
  bool utf8Flag = false;
  long size = 0;
  unsigned long externalAttributes = 0;
  bool dataOk = false;
  std::string date;  // "year-month-day-hour-minute-second"
};

// The entries in archive order; a failed read is a test failure (and an empty list).
std::vector<ZipEntry> readZipEntries(const std::string& archive);
std::vector<std::string> zipEntryNames(const std::string& archive);

// The names of a folder's entries (sorted); empty when it is missing.
std::vector<std::string> folderEntries(const std::string& folder);

class UploadServer {
 public:
  // Starts the server with the test PKI's leaf `leaf` ("host", "other", "expired", "rogue") in
  // `mode` (see the script); `leaf` "" serves plain HTTP. Records go to `recordFolder` (made).
  // Throws std::runtime_error when it does not name its port within 20 s.
  UploadServer(const std::string& leaf, const std::string& mode, const std::string& recordFolder);
  // Kills and reaps the server.
  ~UploadServer();
  UploadServer(const UploadServer&) = delete;
  UploadServer& operator=(const UploadServer&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:<port>/upload" ("http://" for a plain server).
  std::string url() const;
  int connections() const;
  // The last request as the server described it; "" when none came.
  std::string request() const;
  std::string uploadPath() const { return record_ + "/upload.zip"; }
  // Mode "held": the requests held so far and every later one are answered.
  void release() const;

 private:
  std::string record_;
  bool plain_ = false;
  pid_t pid_ = -1;
  int port_ = 0;
};

// The test PKI's file "<name>.pem".
std::string pkiFile(const std::string& name);

}  // namespace report_test
