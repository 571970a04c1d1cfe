/*
 * Keeps one running flag between the UI and the report worker: a start sets it and passes the
 * record to the starter, and the worker's stop or complete message clears it and emits the end
 * signal.
 */
#include "loader_xwin/feedback_report.h"

#include <utility>

#include "loader_xwin/loader_api_seam.h"

CFeedbackReport::CFeedbackReport(Starter starter) : m_starter(std::move(starter)) {
  m_registered = RegisterWinMsgExHandler(kFirstMessage, kLastMessage, this, &CFeedbackReport::onWorkerMessage);
}

CFeedbackReport::~CFeedbackReport() {
  if (m_registered) UnregisterWinMsgExHandler(kFirstMessage, kLastMessage, this, &CFeedbackReport::onWorkerMessage);
}

bool CFeedbackReport::Start(const FeedbackInfo& info) {
  if (m_running) {
    loaderTrace('W', "LOADERUI", "A problem report runs already: no second one is started");
    return false;
  }
  // Set before the starter runs, so a final message handled during that call is not overwritten.
  m_running = true;
  if (m_starter) m_starter(info);
  return true;
}

int CFeedbackReport::onWorkerMessage(pMsgObjectEx* message) {
  if (message == nullptr) return 0;
  if (message->id != FDM_MC_FEEDBACK_STOP && message->id != FDM_MC_FEEDBACK_COMPLETE) return 1;
  FeedbackReportEnd end;
  end.messageId = message->id;
  end.code = message->wParam;
  // The payload is a NUL-terminated path; a missing terminator ends at the payload's end.
  const std::vector<unsigned char>& bytes = message->payload;
  end.exportPath.assign(bytes.begin(), bytes.end());
  end.exportPath = end.exportPath.substr(0, end.exportPath.find('\0'));
  // Cleared before the signal, so a slot that asks isRunning() or starts the next report is not
  // refused.
  m_running = false;
  m_signalEnded.emit(0, &end, 0, nullptr);
  return 1;
}
