#include "loader_xwin/feedback_upload.h"

#include <curl/curl.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>

#include "foundation/config_store.h"
#include "foundation/files.h"
#include "foundation/paths.h"
#include "loader_xwin/loader_api_seam.h"

#ifndef ZRB_UPLOAD_URL
#define ZRB_UPLOAD_URL ""
#endif

namespace {

constexpr const char* kTag = "LOADERUI";

UploadLimits& limitsStore() {
  static UploadLimits limits;
  return limits;
}

// The answer's first bytes go to the file; the rest is counted as taken, so the transfer goes on.
struct AnswerSink {
  FILE* file = nullptr;
  std::size_t kept = 0;
  std::size_t limit = 0;
};

std::size_t OnUploadResponseWrite(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<AnswerSink*>(user);
  const std::size_t bytes = size * count;
  const std::size_t room = sink->limit > sink->kept ? sink->limit - sink->kept : 0;
  const std::size_t toKeep = bytes < room ? bytes : room;
  if (toKeep > 0) {
    const std::size_t written = std::fwrite(data, 1, toKeep, sink->file);
    if (written == 0) loaderTrace('I', kTag, "Nothing written:%zu, size:%zu", written, size);
    sink->kept += toKeep;
  }
  // The whole block is taken even when the file refused it (returning what was written would fail
  // the transfer). Nothing in the program reads the answer, its status decides; the copy in the
  // report folder's log.txt is for a person: an export made without logs is zipped from that
  // folder after the upload and carries it, and it goes with the folder. So a copy that could not
  // be kept must not turn a report the server took into a failed upload (code 6).
  return bytes;
}

int OnUploadProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

// The transfer's libcurl objects, released on every path; the handle goes first, as it refers
// to the form and the header list until then.
struct Transfer {
  CURL* curl = nullptr;
  curl_mime* form = nullptr;
  curl_slist* headers = nullptr;
  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (curl) curl_easy_cleanup(curl);
    curl_mime_free(form);
    curl_slist_free_all(headers);
  }
};

bool addTextPart(curl_mime* form, const char* name, const std::string& value) {
  curl_mimepart* part = curl_mime_addpart(form);
  return part && curl_mime_name(part, name) == CURLE_OK &&
         curl_mime_data(part, value.c_str(), CURL_ZERO_TERMINATED) == CURLE_OK;
}

}  // namespace

UploadSettings readUploadSettings() {
  ConfigStore& config = getConfigStore();
  return {config.getConfigString("diagnose", "uploadurl", ZRB_UPLOAD_URL, false),
          config.getConfigString("diagnose", "uploadcafile", "", false)};
}

bool isUploadAddress(const std::string& url) {
  static const std::string scheme = "https://";
  if (url.size() <= scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  }
  return true;
}

UploadLimits uploadLimits() { return limitsStore(); }

void setUploadLimits(const UploadLimits& limits) { limitsStore() = limits; }

bool uploadFileUseLibcurlByHttps(const std::string& archive, const std::string& summary, const std::string& folder,
                                 const std::string& subAction, const std::atomic<bool>& abort) {
  const UploadSettings settings = readUploadSettings();
  if (!isUploadAddress(settings.url)) {
    loaderTrace('E', kTag, "upload address [%s] is not https, nothing sent", settings.url.c_str());
    return false;
  }
  const UploadLimits limits = uploadLimits();
  const std::string answerPath = folder + "/log.txt";
  std::unique_ptr<FILE, FileCloser> answer(open_file(answerPath, "wb"));
  if (!answer) {
    loaderTrace('D', kTag, "open temp file[%s] failed, errorCode[%d].", answerPath.c_str(), errno);
    return false;
  }
  const std::string base = pathBaseName(archive);
  const std::string fileName = summary.empty() ? base : summary + "+" + base;

  initCurlOnce();
  Transfer transfer;
  transfer.curl = curl_easy_init();
  if (!transfer.curl) return false;
  curl_mime* form = transfer.form = curl_mime_init(transfer.curl);
  // The service's own values: "action" names the client family it files the report under.
  bool built = form && addTextPart(form, "project", "Quorvane Zub") && addTextPart(form, "action", "Windows") &&
               addTextPart(form, "subAction", subAction);
  if (built) {
    curl_mimepart* file = curl_mime_addpart(form);
    built = file && curl_mime_name(file, "file") == CURLE_OK && curl_mime_filedata(file, archive.c_str()) == CURLE_OK &&
            curl_mime_filename(file, fileName.c_str()) == CURLE_OK;
  }
  built = built && addTextPart(form, "submit", "Submit");
  transfer.headers = curl_slist_append(nullptr, "Expect:");
  if (!built || !transfer.headers) {
    loaderTrace('E', kTag, "upload form of [%s] could not be built", archive.c_str());
    return false;
  }
  loaderTrace('D', kTag, "uploadFileUseLibcurlByHttps  sServerSharedPath:%s!", settings.url.c_str());

  AnswerSink sink{answer.get(), 0, limits.answerKeptBytes};
  CURL* handle = transfer.curl;
  curl_easy_setopt(handle, CURLOPT_URL, settings.url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.caFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, settings.caFile.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &OnUploadProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&abort));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &OnUploadResponseWrite);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, transfer.headers);
  curl_easy_setopt(handle, CURLOPT_MIMEPOST, form);

  const CURLcode result = curl_easy_perform(handle);
  if (result != CURLE_OK) {
    loaderTrace('D', kTag, "curl_easy_perform() failed: %s\n", curl_easy_strerror(result));
    return false;
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    loaderTrace('E', kTag, "upload answered with HTTP status %ld", status);
    return false;
  }
  return true;
}
