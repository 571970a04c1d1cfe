/*
 * Carries a problem report from the posted task to the final message. StartFeedback queues
 * RunFeedbackProcess, which has createNewFeedbackPath build the folder and first archive, then
 * uploads and exports as far as configuration and report ask, and ends in RemoveFeedbackTemp. One
 * result code and one message id travel through these steps, and each later step may overwrite
 * what an earlier one set. StopFeedback raises a stop flag that the running report reads between
 * steps, so the flag has to be up before the queue is told to quit.
 */
#include "loader_xwin/feedback_worker.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "foundation/app_folders.h"
#include "foundation/files.h"
#include "foundation/folder_tree.h"
#include "foundation/paths.h"
#include "foundation/safe_copy.h"
#include "foundation/strings.h"
#include "loader_xwin/feedback_upload.h"
#include "loader_xwin/loader_api_seam.h"
#include "loader_xwin/system_info.h"
#include "loader_xwin/win_msg_ex.h"
#include "loader_xwin/zip_folder.h"

namespace {

constexpr const char* kTag = "LOADERUI";
constexpr std::size_t kSummaryUnits = 10;
// Enough for five pictures of one name; a bound on the search for a free name.
constexpr int kMaxNameVariants = 100;

// Raised by StopFeedback and not lowered again in this code. It is read before the upload and
// again before the export, and is also handed to the upload call.
std::atomic<bool> g_stopping{false};

// Called without a null check, so it must always hold a function; setOutOfSpaceCheck puts the
// default back when given null.
feedback_seam::OutOfSpaceCheck g_outOfSpace = &is_file_out_space;

// Guards g_sink, which one thread may replace while the feedback thread posts.
std::mutex g_sinkMutex;
feedback_seam::MessageSink g_sink;

// The mutex guards the pointer, not the queue's own work; StopFeedback also raises the stop flag
// under it.
struct FeedbackQueue {
  std::mutex mutex;
  std::shared_ptr<ITaskQueue> queue;
};

FeedbackQueue& feedbackQueue() {
  static FeedbackQueue* holder = new FeedbackQueue();  // outlives every thread that may post
  return *holder;
}

// Copies the sink under the lock and calls the copy after releasing it, so a sink that itself
// calls setMessageSink does not deadlock.
void postMessage(std::uint32_t id, std::int32_t code, const std::string& payload) {
  feedback_seam::MessageSink sink;
  {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    sink = g_sink;
  }
  if (sink) {
    sink(id, code, payload);
    return;
  }
  // The size counts the terminating NUL, so an empty payload is sent as 1 byte, not 0.
  PostWinMsgEx(id, code, 0, static_cast<std::uint32_t>(payload.size() + 1), payload.c_str());
}

// The callers append relative paths directly, so the result has to end in "/": "/opt/app" becomes
// "/opt/app/".
std::string feedbackRoot() {
  std::string root = getAppRootPath();
  if (root.empty() || root.back() != '/') root += '/';
  return root;
}

// stat follows symbolic links, so a link to a regular file passes, while a folder, a FIFO or a
// dangling link does not.
bool isRegularFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// `name` in `folder`, or, when something is there already, "<stem> (n)<extension>" with the
// first free n from 2; "" when none is free.
std::string freeNameIn(const std::string& folder, const std::string& name) {
  struct stat status {};
  // lstat looks at the entry itself, so even a dangling link counts as a taken name.
  if (::lstat((folder + name).c_str(), &status) != 0) return name;
  const std::size_t dot = name.rfind('.');
  // A dot in first place starts a hidden name, not an extension: ".png" becomes ".png (2)", while
  // "a.tar.gz" becomes "a.tar (2).gz".
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : "";
  for (int n = 2; n < kMaxNameVariants; ++n) {
    const std::string candidate = stem + " (" + std::to_string(n) + ")" + extension;
    if (::lstat((folder + candidate).c_str(), &status) != 0) return candidate;
  }
  return "";
}

// Needs `folder` with its trailing "/", since names are appended directly. Two pictures "/a/x.png"
// and "/b/x.png" arrive as "x.png" and "x (2).png". A picture that cannot be copied is logged and
// the rest go on.
void copyPictures(const std::string& folder, const std::vector<std::string>& pictures) {
  for (const std::string& picture : pictures) {
    const std::string name = freeNameIn(folder, pathBaseName(picture));
    // Only regular files: a vanished picture or a FIFO in its place must not stop the report.
    if (name.empty() || !isRegularFile(picture) || !pathSafeCopyFile(picture, folder + name, 0))
      loaderTrace('W', kTag, "Fail copy picture [%s]", picture.c_str());
  }
}

int zipReport(const std::string& folder, const std::string& archive) {
  if (compressFolderToZip(folder, archive, true)) {
    loaderTrace('D', kTag, "compress to [%s] success", archive.c_str());
    return kFeedbackPrepared;
  }
  loaderTrace('E', kTag, "Fail Compress files,feedback dir[%s]", folder.c_str());
  return kFeedbackZipFailed;
}

void removeArchive(const std::string& archive) {
  if (archive.empty() || !pathFileExist(archive)) return;
  loaderTrace('D', kTag, "Remove compressed tmp file[%s]", archive.c_str());
  if (!pathRemoveFile(archive)) loaderTrace('W', kTag, "Fail remove compressed file[%s]", archive.c_str());
}

// Counts UTF-16 units, not bytes, so the limit does not depend on how long the UTF-8 form is.
// "Upload fails" gives "Upload fai"; a shorter summary comes back whole, because substr stops at
// the end.
std::string summaryPrefix(const std::string& summary) {
  const std::u16string units = utf8ToWide(summary);
  return wideToUtf8(units.substr(0, kSummaryUnits));
}

}  // namespace

void StartFeedback(const FeedbackInfo& info) {
  GetFeedbackTaskQueue()->post([info] { RunFeedbackProcess(info); }, __FILE__, __LINE__);
}

std::shared_ptr<ITaskQueue> GetFeedbackTaskQueue() {
  FeedbackQueue& holder = feedbackQueue();
  std::lock_guard<std::mutex> lock(holder.mutex);
  // Made under the lock, so two first callers cannot create two queues. The pointer is not cleared
  // on stop, so later callers get the same, already ended queue.
  if (!holder.queue) holder.queue = createTaskQueue(true, "feedback");
  return holder.queue;
}

void StopFeedback() {
  std::shared_ptr<ITaskQueue> queue;
  {
    FeedbackQueue& holder = feedbackQueue();
    std::lock_guard<std::mutex> lock(holder.mutex);
    // Goes up before quit() below, so a running report can notice it while quit() waits for the
    // thread.
    g_stopping = true;
    queue = holder.queue;
  }
  // Called outside the lock: quit() waits for the feedback thread, and a task calling
  // GetFeedbackTaskQueue meanwhile would otherwise block on the mutex for good.
  if (queue) queue->quit();
}

int RunFeedbackProcess(const FeedbackInfo& info) {
  loaderTrace('I', kTag, "Start feedback process,type[%d]", info.type);
  postMessage(FDM_MC_FEEDBACK_START, 1, "");

  // Still empty where preparation did not get that far, which tells the failure path what to
  // remove: after a failed collection `folder` is set and `archive` is empty, so only the folder
  // goes.
  std::string id, folder, archive;
  int code = createNewFeedbackPath(id, folder, archive, info.infoText, info.attachLogs, info.attachDiagnose,
                                   info.pictures);
  if (code != kFeedbackPrepared) {
    loaderTrace('E', kTag,
                "Fail prepare feedback info,strFeedbackId[%s], strFeedbackPath[%s], strFeedbackCompressed[%s],iRet[%d]",
                id.c_str(), folder.c_str(), archive.c_str(), code);
    // Personal data must not stay behind: whatever was made goes.
    RemoveFeedbackTemp(!archive.empty(), archive, !folder.empty(), folder, FDM_MC_FEEDBACK_STOP, code, "");
    return code;
  }
  loaderTrace('D', kTag, "Prepare feedback info well.");
  std::uint32_t messageId = FDM_MC_FEEDBACK_COMPLETE;
  std::string exportPath;

  // When uploads are not allowed, code and message id keep their success values, and the report
  // can still end as complete.
  if (loaderApi().getAllowUploadCfg()) {
    // The flag is tested first, so no upload starts once stopping has begun; the report then
    // counts as a failed upload.
    if (!g_stopping && uploadFileUseLibcurlByHttps(archive, summaryPrefix(info.summary), folder,
                                                   FeedbackTypeName(info.type), g_stopping)) {
      code = kFeedbackUploaded;
    } else {
      code = kFeedbackUploadFailed;
      messageId = FDM_MC_FEEDBACK_STOP;
    }
  }

  // CompressFeedback may change `archive` to a second file, so the first name is kept for removal.
  const std::string firstArchive = archive;
  // A stop skips the export without changing the code, so the upload's result stands.
  if (!info.exportDir.empty() && !g_stopping) {
    std::string exportFile = info.exportDir;
    if (exportFile.back() != '/') exportFile += '/';
    // Named after the id, not after `archive`, so the user gets "<id>.zip" even when the source is
    // the second archive, "<id>.zip.zip".
    exportFile += id + ".zip";
    int exportResult = kFeedbackPrepared;
    // The uploaded archive left the logs out; the exported one always holds them.
    if (!info.attachLogs) exportResult = CompressFeedback(folder, archive, info.infoText);
    const bool outOfSpace = exportResult == kFeedbackNoSpace;
    bool exported = exportResult == kFeedbackPrepared && pathSafeCopyFile(archive, exportFile, 0);
    if (exported) {
      exportPath = exportFile;
    } else {
      loaderTrace('E', kTag, "Fail export feedback to [%s]", exportFile.c_str());
      messageId = FDM_MC_FEEDBACK_STOP;
      // Lack of space wins over the upload's result, even a good one. Otherwise 7 (uploaded) turns
      // into 11, and both 2 (no upload) and 6 (upload failed) turn into 12.
      code = outOfSpace ? kFeedbackNoSpace
                        : (code == kFeedbackUploaded ? kFeedbackExportFailedAfterUpload : kFeedbackExportFailed);
    }
  }
  // The names differ only after a second archive was started. "<id>.zip" is removed here and
  // "<id>.zip.zip" by the call below.
  if (archive != firstArchive) removeArchive(firstArchive);
  RemoveFeedbackTemp(true, archive, true, folder, messageId, code, exportPath);
  return code;
}

int createNewFeedbackPath(std::string& id, std::string& folder, std::string& archive, const std::string& infoText,
                          bool attachLogs, bool attachDiagnose, const std::vector<std::string>& pictures) {
  id = MakeFeedbackId("");
  folder = MakeFeedbackTempPath(id, "");
  if (folder.empty()) {
    loaderTrace('E', kTag, "Fail createNewFeedbackPath,strFeedbackId[%s]", id.c_str());
    return kFeedbackNoFolder;
  }
  loaderTrace('D', kTag, "Create new local feedback path[%s]", folder.c_str());
  if (!collectUserFiles(folder, infoText, attachLogs, attachDiagnose, false)) {
    loaderTrace('E', kTag, "Fail collectUserFiles to [%s]", folder.c_str());
    return kFeedbackCollectFailed;
  }
  loaderTrace('D', kTag, "Collect user files success");
  // Pictures come after the collected files, so a picture called "FeedbackInfo.txt" is renamed
  // instead of taking the report text's place.
  copyPictures(folder, pictures);
  // Without the trailing "/", ".zip" lands beside the folder: "feedback/<id>/" gives
  // "feedback/<id>.zip", not "feedback/<id>/.zip". The archive's name is set before zipping, so
  // the caller can also remove a half-written file.
  folder.pop_back();
  archive = folder + ".zip";
  return zipReport(folder, archive);
}

// Seconds and milliseconds come from one reading of the clock. tm_year counts from 1900 and tm_mon
// from 0, hence the additions: 124 and 0 print as "2024-1".
std::string MakeFeedbackId(const std::string& prefix) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const long milliseconds =
      static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  struct tm local {};
  localtime_r(&seconds, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%d-%d-%d-%d-%d-%d-%ld", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec, milliseconds);
  return (prefix.empty() ? std::string("[Quorvane Zub]") : prefix) + "_" + text;
}

std::string MakeFeedbackTempPath(const std::string& id, const std::string& subfolder) {
  if (id.empty()) return "";
  const std::string path = feedbackRoot() + "tmp/" + (subfolder.empty() ? "feedback" : subfolder) + "/" + id;
  if (!pathFileMkdir(path) || !pathIsDir(path)) {
    loaderTrace('E', kTag, "Fail create feedback temp path[%s]!", path.c_str());
    return "";
  }
  return path + "/";
}

bool collectUserFiles(const std::string& folderPath, const std::string& infoText, bool copyLogs, bool copyDiagnose,
                      bool skipInfoFiles) {
  if (folderPath.empty()) return false;
  const std::string folder = folderPath.back() == '/' ? folderPath : folderPath + "/";
  const std::string root = feedbackRoot();
  if (copyLogs) {
    // Missing logs end the collection, whereas a failed copy of the configuration is only logged.
    if (!path_copy(root + "log/", folder + "log/", false)) {
      loaderTrace('W', kTag, "Fail copy log  [%s] to [%s]", root.c_str(), folder.c_str());
      return false;
    }
    if (!path_copy(root + "config/", folder + "config/", false))
      loaderTrace('W', kTag, "Fail copy config [%s] to [%s]", root.c_str(), folder.c_str());
  }
  // The device's log goes only where the program's logs went: no folder is made for it.
  if (pathIsDir(folder + "log")) {
    const std::string syslog = folder + "log/syslog.tar";
    loaderTrace('W', kTag, "Get UsbLog copy to [%s]", syslog.c_str());
    if (!loaderApi().getUsbDiagnoseLog(syslog)) loaderTrace('W', kTag, "Get UsbLog Fail");
  }
  if (copyDiagnose && !path_copy(root + "log/diagnose/", folder + "log/diagnose/", false, ExistingFiles::kKeep)) {
    loaderTrace('W', kTag, "Fail copy diagnose [%s] to [%s]", root.c_str(), folder.c_str());
    return false;
  }
  if (skipInfoFiles) return true;
  // A failure here does not keep the report text from being written; when it is written, that
  // write alone decides the result.
  const bool systemInfo = collectSystemInfo(folder);
  if (!systemInfo) loaderTrace('W', kTag, "Fail collcect system info !");
  const std::string infoFile = folder + "FeedbackInfo.txt";
  if (pathFileExist(infoFile)) return systemInfo;
  return writeFile(infoFile, infoText.data(), static_cast<int>(infoText.size()));
}

int CompressFeedback(const std::string& folder, std::string& archive, const std::string& infoText) {
  loaderTrace('D', kTag, "add feedbaklog info");
  // Comes before anything is copied or renamed, so on a refusal `archive` still names the first
  // archive.
  if (g_outOfSpace(folder, archive)) {
    loaderTrace('W', kTag, "not enough disk space");
    return kFeedbackNoSpace;
  }
  // Adds only the logs. The information files, pictures and any diagnose files are still in the
  // folder from the first pass, so the new archive holds them too.
  if (!collectUserFiles(folder, infoText, true, false, true)) {
    loaderTrace('E', kTag, "Fail collectUserFiles to [%s]", folder.c_str());
    return kFeedbackCollectFailed;
  }
  loaderTrace('D', kTag, "Collect user files success");
  // A second name keeps the first archive from being written over; the caller then has two files
  // to remove.
  archive += ".zip";
  return zipReport(folder, archive);
}

// Returns string literals, which stay valid for the whole run and must not be freed.
const char* FeedbackTypeName(int type) {
  switch (type) {
    case 0: return "Crash";
    case 1: return "Problem";
    case 2: return "Suggest";
    default: return "Unknown";
  }
}

// A flag with an empty path logs a warning and removes nothing. Failed removals are only logged
// too, so the final message goes out in every case.
void RemoveFeedbackTemp(bool removeArchive, const std::string& archive, bool removeFolder, const std::string& folder,
                        std::uint32_t messageId, int code, const std::string& exportPath) {
  if (removeArchive) {
    if (archive.empty()) {
      loaderTrace('W', kTag, "Empty strCompressFilePath");
    } else if (pathFileExist(archive)) {
      loaderTrace('D', kTag, "Remove compressed tmp file[%s]", archive.c_str());
      if (!pathRemoveFile(archive)) loaderTrace('W', kTag, "Fail remove compressed file[%s]", archive.c_str());
    }
  }
  if (removeFolder) {
    if (folder.empty()) {
      loaderTrace('W', kTag, "Empty sFeedbackPath");
    } else {
      loaderTrace('D', kTag, "Remove feedback tmp path[%s]", folder.c_str());
      if (!pathRemoveDir(folder)) loaderTrace('W', kTag, "Fail remove feedback path [%s]", folder.c_str());
    }
  }
  postMessage(messageId, code, exportPath);
}

namespace feedback_seam {

void setOutOfSpaceCheck(OutOfSpaceCheck check) { g_outOfSpace = check ? check : &is_file_out_space; }

// A message that has already copied the previous sink may still call it after this returns, so
// whatever that sink uses must live on for a while.
void setMessageSink(MessageSink sink) {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  g_sink = std::move(sink);
}

}  // namespace feedback_seam
