// The problem report in flight, as the UI thread sees it. The feedback window starts its report
// here, and the worker's messages come here rather than to a window, so a report outlives the
// window that started it: the window may be closed and opened again while the report runs, no
// second report starts meanwhile, and the report's end is told once, to whoever listens then (the
// main window, which hands it to the feedback window when one is open). UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "loader_xwin/feedback_worker.h"
#include "loader_xwin/win_msg_ex.h"
#include "xwindow/kernel/xmessagehandler.h"
#include "xwindow/kernel/xsignal.h"

// How a report ended: the worker's final message.
struct FeedbackReportEnd {
  std::uint32_t messageId = 0;  // FDM_MC_FEEDBACK_STOP or FDM_MC_FEEDBACK_COMPLETE
  int code = 0;                 // FeedbackCode
  std::string exportPath;       // the exported archive; "" when nothing was exported
};

class CFeedbackReport : public xKernel::xMessageHandler {
 public:
  using Starter = std::function<void(const FeedbackInfo&)>;
  // The worker's data messages.
  static constexpr std::uint32_t kFirstMessage = 0;
  static constexpr std::uint32_t kLastMessage = 4;

  // Registers for the worker's messages (the data messages must be set up first, InitWinMsgEx);
  // reports go to `starter`.
  explicit CFeedbackReport(Starter starter = &StartFeedback);
  ~CFeedbackReport() override;
  CFeedbackReport(const CFeedbackReport&) = delete;
  CFeedbackReport& operator=(const CFeedbackReport&) = delete;

  // Hands `info` to the worker and counts the report as running until its final message. False,
  // and nothing handed over, while a report runs.
  bool Start(const FeedbackInfo& info);
  bool isRunning() const { return m_running; }
  // Where later reports go.
  void setStarter(Starter starter) { m_starter = std::move(starter); }

  // (0, FeedbackReportEnd*, 0, null) on each final message of the worker (one per report).
  xSignal m_signalEnded;

 private:
  int onWorkerMessage(pMsgObjectEx* message);

  Starter m_starter;
  bool m_registered = false;
  bool m_running = false;
};
