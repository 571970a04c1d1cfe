// Turns the loader's events into what the window shows (which page, the download progress, when
// the window closes) and carries the user's answers back to the loader (the firmware question,
// retries). Lives on the UI thread: events arrive in order through the main station's queue.
//
// After a failure it drops stale events, so that a late "start" or "sucess" of an earlier step
// cannot replace the failure page.
#pragma once

#include <cstdint>

#include "loader/loader_events.h"
#include "loader_xwin/processor_window.h"
#include "xwindow/kernel/xsignal.h"
#include "xwindow/kernel/xthreadtimer.h"

class CLoaderMsgProcessor : public xKernel::xSlotHandler, public xKernel::xTimerHandler {
 public:
  // Moves 0 -> 1 on the firmware question and -> 2 on a version error; never back to 0.
  enum class ProcessorState : std::int32_t { initial = 0, romQuestion = 1, versionError = 2 };

  static constexpr int kPollIntervalMs = 30;

  // ---- The process's processor (UI thread) ----
  // Creates it on first use.
  static CLoaderMsgProcessor& GetInstance();
  // The existing one, or null (before GetInstance and after DestroyInstance).
  static CLoaderMsgProcessor* FindInstance();
  static void DestroyInstance();

  // ---- Names and order ----
  // The step an event belongs to; later steps have larger numbers, 0 for events of no step (0,
  // 12, unknown ones).
  static std::int32_t GetUpgradeStage(LoaderEvent event, WorkState state);
  // "none", "start", "sucess", "failed", "abort"; "" for any other value.
  static const char* WorkStateName(WorkState state);

  CLoaderMsgProcessor() = default;
  // Stops the poll.
  ~CLoaderMsgProcessor();
  CLoaderMsgProcessor(const CLoaderMsgProcessor&) = delete;
  CLoaderMsgProcessor& operator=(const CLoaderMsgProcessor&) = delete;

  // The window the pages are shown in; the window hands null when it is destroyed (through
  // FindInstance: the station's exit destroys the processor before it closes the windows). Without
  // one, every handler only logs.
  void SetMainWindow(IProcessorWindow* window) { m_mainWindow = window; }
  IProcessorWindow* mainWindow() const { return m_mainWindow; }

  // ---- Input (UI thread) ----
  // Every loader event. For event 12 the second value is the device controller's upgrade state,
  // filtered like a WorkState all the same.
  void ProcessEvent(LoaderEvent event, WorkState state);
  // The answer to the firmware question (the question page and the message box).
  void RequestRomUpdate(bool accept);
  // The retry page's buttons: both ask the loader to retry.
  void RetryDownload();
  void RetryUpdate();
  // Hands the current download percentage (0 while no total is known) to the window's page; the
  // loading page's timer calls it.
  void UpdateDownloadProgress();

  // ---- Read by the window and the message box ----
  ProcessorState processorState() const { return m_processorState; }
  // From the firmware question to the user's answer.
  bool isQuestionOpen() const { return m_questionOpen; }
  // The stage of the last failed event; 0 before the first failure.
  std::int32_t lastUpgradeStage() const { return m_eLastUpgradeStage; }
  // Whether the poll for a retried download's first bytes runs.
  bool isPollingProgress() const { return m_pollTimer.isActive(); }

 private:
  bool NeedProcess(LoaderEvent event, WorkState state);

  void onConnectEvent(WorkState state);
  void onDownload(WorkState state);
  void onDownloadRom(WorkState state);
  void onRomUpgradeRequest();
  void onRomInstall(WorkState state);
  void onLaunch(WorkState state);
  void onLoaderExit();
  void onVersionError();

  // The poll's tick: page 3 and its progress once the first bytes arrived, then the poll stops.
  void PollDownloadProgress(xKernel::xThreadTimer* timer, int value);

  ProcessorState m_processorState = ProcessorState::initial;
  IProcessorWindow* m_mainWindow = nullptr;
  bool m_questionOpen = false;
  // Failure events are never held back here; the trace still reports the flag.
  const bool m_bDelayPostErrEvent = false;
  xKernel::xThreadTimer m_pollTimer;
  std::int32_t m_eLastUpgradeStage = 0;
};
