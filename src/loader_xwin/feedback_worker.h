// The problem-report worker: turns one report of the feedback window into a folder of files (the
// program's logs and configuration when asked, the device's diagnose log, the system information,
// the report text, the pictures), zips it, uploads the archive when the configuration allows
// uploads, copies an archive into the user's folder when asked, and tells the UI thread the
// outcome by a data message (win_msg_ex.h). Everything runs on the feedback task queue (thread
// "feedback"), one report at a time.
//
// Places: the report folder is "<application root>tmp/feedback/<report id>/", its archive lies
// beside it as "<report id>.zip". The folder and every archive made for the report are removed
// before the final message, whatever the outcome (also when the process exits mid-upload).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/task_queue.h"

// One report.
struct FeedbackInfo {
  std::string summary;       // its first 10 UTF-16 units prefix the uploaded file name
  std::string infoText;      // the whole "FeedbackInfo.txt"
  std::string exportDir;     // folder receiving a copy of the archive; "" means no export
  bool attachLogs = false;   // the program's "log/" and "config/" go into the uploaded archive
  bool attachDiagnose = false;
  int type = 2;              // 0 crash, 1 problem, 2 suggestion
  std::vector<std::string> pictures;
};

// Ids of the data messages. lParam is 0; the payload is a NUL-terminated UTF-8 string: the export
// file's path after a successful export, else "".
constexpr std::uint32_t FDM_MC_FEEDBACK_START = 0;     // wParam 1
constexpr std::uint32_t FDM_MC_FEEDBACK_STOP = 1;      // failure; wParam = code
constexpr std::uint32_t FDM_MC_FEEDBACK_COMPLETE = 4;  // done; wParam = code

// Result codes (wParam of the final message).
enum FeedbackCode : int {
  kFeedbackPrepared = 2,        // no upload (not allowed), no export problem   -> COMPLETE
  kFeedbackNoFolder = 3,        //                                              -> STOP
  kFeedbackCollectFailed = 4,   //                                              -> STOP
  kFeedbackZipFailed = 5,       //                                              -> STOP
  kFeedbackUploadFailed = 6,    // an export may still have succeeded          -> STOP
  kFeedbackUploaded = 7,        //                                              -> COMPLETE
  kFeedbackExportFailedAfterUpload = 11,  //                                    -> STOP
  kFeedbackExportFailed = 12,   // no successful upload                        -> STOP
  kFeedbackNoSpace = 13,        // export refused for lack of disk space        -> STOP
};

// UI thread. Posts one report (the task keeps its own copy) to the feedback queue; returns at once.
// Dropped after StopFeedback.
void StartFeedback(const FeedbackInfo& info);

// The feedback queue (thread "feedback"), made and started on first use.
std::shared_ptr<ITaskQueue> GetFeedbackTaskQueue();

// The station's exit step: aborts a running upload, lets the running report remove its files and
// post its message, drops queued reports and joins the thread. Later reports are dropped.
void StopFeedback();

// The whole report, on the calling thread; returns the final code. Messages as described above.
int RunFeedbackProcess(const FeedbackInfo& info);

// Makes the id and the folder, collects the content, copies the pictures and zips: 2 on success,
// else 3, 4 or 5. Fills the out-strings as far as it got (the folder loses its trailing "/" once
// the zip starts); the caller removes what they name.
int createNewFeedbackPath(std::string& id, std::string& folder, std::string& archive, const std::string& infoText,
                          bool attachLogs, bool attachDiagnose, const std::vector<std::string>& pictures);

// "<prefix>_<year>-<month>-<day>-<hour>-<minute>-<second>-<millisecond>" in local time, no leading
// zeros; an empty prefix is "[Quorvane Zub]".
std::string MakeFeedbackId(const std::string& prefix);

// "<application root>tmp/<subfolder or feedback>/<id>/", made with every missing parent; "" for
// an empty id or when it cannot be made.
std::string MakeFeedbackTempPath(const std::string& id, const std::string& subfolder);

// Fills the report folder: "log/" and "config/" with `copyLogs` (overwriting), the device's
// diagnose log as "log/syslog.tar" (only when "log/" is there), "log/diagnose/" with
// `copyDiagnose` (files already in the report's "log/diagnose/" are kept), and unless
// `skipInfoFiles` "SystemInfo.txt" and "FeedbackInfo.txt" (when missing). False when the log copy,
// the diagnose copy or the report text fails.
bool collectUserFiles(const std::string& folder, const std::string& infoText, bool copyLogs, bool copyDiagnose,
                      bool skipInfoFiles);

// Adds the logs to the folder and zips it again into `archive` + ".zip" (`archive` is changed to
// it): 2, or 13 when the disk is short of space, 4 or 5.
int CompressFeedback(const std::string& folder, std::string& archive, const std::string& infoText);

// 0 "Crash", 1 "Problem", 2 "Suggest", others "Unknown".
const char* FeedbackTypeName(int type);

// Removes the archive and the folder when asked, then posts the final message.
void RemoveFeedbackTemp(bool removeArchive, const std::string& archive, bool removeFolder, const std::string& folder,
                        std::uint32_t messageId, int code, const std::string& exportPath);

namespace feedback_seam {

// The free-space check before the export archive is made (default: is_file_out_space).
using OutOfSpaceCheck = bool (*)(const std::string& folder, const std::string& archive);
void setOutOfSpaceCheck(OutOfSpaceCheck check);

// Where the messages go (default: PostWinMsgEx). Empty: back to the default.
using MessageSink = std::function<void(std::uint32_t id, std::int32_t code, const std::string& payload)>;
void setMessageSink(MessageSink sink);

}  // namespace feedback_seam
