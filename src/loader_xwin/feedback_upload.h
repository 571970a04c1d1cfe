// Sends a problem report's archive to the log-upload service: one multipart POST over verified
// HTTPS (peer and host checked, HTTPS only, no redirects followed), bounded in time and in what it
// keeps of the answer. Runs on the feedback task thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

// Where the report goes, from section [diagnose] of config.ini: "uploadurl" (missing or empty:
// the build's ZRB_UPLOAD_URL) and "uploadcafile" (a PEM file of the roots to trust; missing or
// empty: the system's store).
struct UploadSettings {
  std::string url;
  std::string caFile;
};
UploadSettings readUploadSettings();

// True for an address the upload may use: it starts with "https://" (any case).
bool isUploadAddress(const std::string& url);

// The bounds of one upload. Tests shorten them.
struct UploadLimits {
  long connectTimeoutMs = 30000;
  long stallSeconds = 60;                // below 1 byte/s for this long fails the transfer
  std::size_t answerKeptBytes = 65536;   // the rest of the answer is read and dropped
};
UploadLimits uploadLimits();
// Not thread-safe: for tests, before an upload starts.
void setUploadLimits(const UploadLimits& limits);

// Posts the form "project", "action", "subAction", "file" (the archive, named
// summary + "+" + its base name, or its base name alone when `summary` is empty) and "submit" to
// the address of readUploadSettings(), without "Expect: 100-continue". The answer's first bytes
// land in folder + "/log.txt". True only for a finished transfer answered with a 2xx status.
// False without any connection when the address is empty or not HTTPS; false when `abort` becomes
// true during the transfer (checked at least once a second).
bool uploadFileUseLibcurlByHttps(const std::string& archive, const std::string& summary, const std::string& folder,
                                 const std::string& subAction, const std::atomic<bool>& abort);
