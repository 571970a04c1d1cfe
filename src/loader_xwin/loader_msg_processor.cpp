/*
 * Chooses a page, a progress value or the closing of the window from a loader event and its state.
 * ProcessEvent stops the poll, asks NeedProcess to compare the event with the stage of the last
 * failure, records the stage of a new failure and then dispatches to a handler. On failures the
 * handlers ask the loader for its error code, or whether it is retrying, to pick the page. Answers
 * and retries go straight to the loader API. The state has no lock, so all calls must stay on one
 * thread.
 */
#include "loader_xwin/loader_msg_processor.h"

#include "loader_xwin/loader_api_seam.h"

namespace {

constexpr const char* kTag = "LOADERUI";

// Page numbers of the content pages.
constexpr PageType kPageConnecting = 1;
constexpr PageType kPageRomUpgrading = 2;
constexpr PageType kPageLoading = 3;
constexpr PageType kPageConnectFailed = 4;
constexpr PageType kPageRomUpdateFailed = 5;
constexpr PageType kPageLoadFailed = 6;
constexpr PageType kPageRomQuestion = 7;
constexpr PageType kPageNoSoftware = 8;
constexpr PageType kPageConnectRetrying = 9;
constexpr PageType kPageLoadRetrying = 10;
constexpr PageType kPageRomUpdateRetrying = 11;
constexpr PageType kPageDriversUpdating = 12;

// The loader's connect error codes the pages tell apart.
constexpr int kCodeStillConnecting = 0x90001;
constexpr int kCodeServerSoftwareNotFound = 0x30013;
constexpr int kCodeNoSoftwareOnHost = 0x33105;
constexpr int kCodeFirmwareNotSupported = 0x33001;

// Events posted without a name.
constexpr int kEventVersionError3 = 8;
constexpr int kEventVersionError4 = 9;
constexpr int kEventSessionError16 = 10;
constexpr int kEventDriversUpdating = 12;

CLoaderMsgProcessor* s_instance = nullptr;

// The received share of the total in whole per cent; false until the loader reported a total.
bool downloadPercent(int& percent, bool needReceived) {
  int total = 0;
  int received = 0;
  int extra = 0;
  if (!loaderApi().getDownloadProgress(total, received, extra) || total <= 0) return false;
  // The poll passes true because it waits for the first bytes; UpdateDownloadProgress passes false
  // and accepts 0 per cent.
  if (needReceived && received <= 0) return false;
  // Dividing as double avoids the int overflow that received * 100 would reach above about 21
  // million. The cast truncates: 999 of 1000 gives 99, and 100 appears only when everything was
  // received.
  percent = static_cast<int>(static_cast<double>(received) / total * 100);
  return true;
}

}  // namespace

CLoaderMsgProcessor& CLoaderMsgProcessor::GetInstance() {
  // Created without a lock, which is enough while only the UI thread calls it. After
  // DestroyInstance a further call makes a fresh processor whose last stage is 0 again.
  if (!s_instance) s_instance = new CLoaderMsgProcessor();
  return *s_instance;
}

CLoaderMsgProcessor* CLoaderMsgProcessor::FindInstance() { return s_instance; }

void CLoaderMsgProcessor::DestroyInstance() {
  delete s_instance;
  s_instance = nullptr;
}

std::int32_t CLoaderMsgProcessor::GetUpgradeStage(LoaderEvent event, WorkState state) {
  // The switch works on the integer because some events arrive as plain numbers, which the
  // constants above stand for.
  switch (static_cast<int>(event)) {
    case static_cast<int>(LoaderEvent::connect): return 1;
    case static_cast<int>(LoaderEvent::download_app):
    // A start ranks above the other states so that a retry gets through the filter. After a failed
    // download the recorded stage is 3: a new start gives 4 and is shown, while a late "sucess"
    // gives 3 and is dropped.
    case static_cast<int>(LoaderEvent::download_rom): return state == WorkState::start ? 4 : 3;
    case static_cast<int>(LoaderEvent::rom_need_upgrade): return 5;
    case static_cast<int>(LoaderEvent::install): return 6;
    case static_cast<int>(LoaderEvent::launch): return 8;
    case static_cast<int>(LoaderEvent::loaderexit): return 9;
    case kEventVersionError3:
    case kEventVersionError4: return 2;
    case kEventSessionError16: return 10;
    case static_cast<int>(LoaderEvent::install_audio_plugin): return 7;
    default: return 0;
  }
}

const char* CLoaderMsgProcessor::WorkStateName(WorkState state) {
  switch (state) {
    case WorkState::none: return "none";
    case WorkState::start: return "start";
    case WorkState::sucess: return "sucess";
    case WorkState::failed: return "failed";
    case WorkState::abort: return "abort";
  }
  return "";
}

CLoaderMsgProcessor::~CLoaderMsgProcessor() { m_pollTimer.stop(); }

bool CLoaderMsgProcessor::NeedProcess(LoaderEvent event, WorkState state) {
  // Until a failure is recorded everything passes, except a failure that comes while the loader is
  // already retrying. ProcessEvent still records that one's stage, so the next failure takes the
  // branch below and is shown.
  if (m_eLastUpgradeStage == 0) return !(loaderApi().isRetryingUpgrade() && state == WorkState::failed);
  const std::int32_t stage = GetUpgradeStage(event, state);
  // The firmware question is never dropped, and every failure is shown.
  if (stage == 5 || state == WorkState::failed) return true;
  // Strictly greater, so the failed step itself cannot repaint the page: after a connect failure
  // (stage 1) a late connect start (1) is dropped, but a download "sucess" (3) passes.
  return stage > m_eLastUpgradeStage;
}

void CLoaderMsgProcessor::ProcessEvent(LoaderEvent event, WorkState state) {
  // Any event ends the poll, even one that the filter then drops. Only the start of a retried
  // download starts it again, so at most one poll runs.
  m_pollTimer.stop();
  // Evaluated before the stage is updated below, so a failure is judged against the previous one
  // and not against itself.
  const bool needProcess = NeedProcess(event, state);
  loaderTrace('I', kTag,
              "ProcessEvent, loaderEvent:%d, workState:%d, bNeedProcess:%d, m_bDelayPostErrEvent:%d, "
              "m_eLastUpgradeStage:%d",
              static_cast<int>(event), static_cast<int>(state), needProcess ? 1 : 0, m_bDelayPostErrEvent ? 1 : 0,
              m_eLastUpgradeStage);
  // Recorded even when the event is not processed. A failed event that belongs to no step stores
  // 0, which switches the filter off again.
  if (state == WorkState::failed) m_eLastUpgradeStage = GetUpgradeStage(event, state);
  if (!needProcess) return;

  switch (static_cast<int>(event)) {
    case static_cast<int>(LoaderEvent::connect): onConnectEvent(state); break;
    case static_cast<int>(LoaderEvent::download_app): onDownload(state); break;
    case static_cast<int>(LoaderEvent::download_rom): onDownloadRom(state); break;
    case static_cast<int>(LoaderEvent::rom_need_upgrade): onRomUpgradeRequest(); break;
    case static_cast<int>(LoaderEvent::install): onRomInstall(state); break;
    case static_cast<int>(LoaderEvent::launch): onLaunch(state); break;
    case static_cast<int>(LoaderEvent::loaderexit): onLoaderExit(); break;
    case kEventVersionError3:
    case kEventVersionError4: onVersionError(); break;
    case kEventDriversUpdating:
      if (m_mainWindow) m_mainWindow->ShowPage(kPageDriversUpdating);
      break;
    default: break;
  }
}

void CLoaderMsgProcessor::onConnectEvent(WorkState state) {
  loaderTrace('I', kTag, "CLoaderMsgProcessor onConnectEvent:%s", WorkStateName(state));
  if (!m_mainWindow) return;
  switch (state) {
    case WorkState::start: m_mainWindow->ShowPage(kPageConnecting); break;
    // A connection that succeeds while the firmware question is unanswered must not cover the
    // question.
    case WorkState::sucess: m_mainWindow->ShowPage(m_questionOpen ? kPageRomQuestion : kPageConnecting); break;
    case WorkState::failed: {
      if (loaderApi().isRetryingUpgrade()) {
        m_mainWindow->ShowPage(kPageConnectRetrying);
        break;
      }
      const int code = loaderApi().getConnectErrorCode();
      loaderTrace('W', kTag, "CLoaderMsgProcessor onConnectEvent ConnectErrorCode:%.7x", static_cast<unsigned>(code));
      // This one code is reported as a failure although the connecting page stays up; the
      // failure's stage has been recorded all the same.
      m_mainWindow->ShowPage(code == kCodeStillConnecting ? kPageConnecting : kPageConnectFailed);
      break;
    }
    default: break;
  }
}

void CLoaderMsgProcessor::onDownload(WorkState state) {
  loaderTrace('I', kTag, "CLoaderMsgProcessor onDownload:%s", WorkStateName(state));
  if (!m_mainWindow) return;
  switch (state) {
    case WorkState::start:
      // A retried download keeps the reconnecting page until its first bytes arrive.
      if (loaderApi().isRetryingUpgrade()) {
        // The page is left alone here; PollDownloadProgress switches it once bytes have arrived.
        m_pollTimer.start(kPollIntervalMs, this, &CLoaderMsgProcessor::PollDownloadProgress);
      } else {
        m_mainWindow->ShowPage(kPageLoading);
      }
      break;
    case WorkState::sucess:
      // ProcessEvent has stopped the poll by now, so a retried download that finished between two
      // ticks has no loading page yet. The page must be up before the progress is set, because the
      // window passes the value to its current page.
      if (!m_mainWindow->IsLoadPageShown()) m_mainWindow->ShowPage(kPageLoading);
      UpdateDownloadProgress();
      break;
    case WorkState::failed: {
      const int code = loaderApi().getConnectErrorCode();
      // Tested before the retry check, so missing software gets its own page even while the loader
      // retries.
      if (code == kCodeServerSoftwareNotFound || code == kCodeNoSoftwareOnHost) {
        loaderTrace('W', kTag,
                    "CLoaderMsgProcessor onDownload:failed ConnectErrorCode:server_software_not_found ShowTargetLossUI");
        m_mainWindow->ShowPage(kPageNoSoftware);
      } else if (loaderApi().isRetryingUpgrade()) {
        m_mainWindow->ShowPage(kPageLoadRetrying);
      } else {
        loaderTrace('W', kTag, "CLoaderMsgProcessor onDownload:failed ConnectErrorCode:%.7x ShowDownloadFailUI",
                    static_cast<unsigned>(code));
        m_mainWindow->ShowPage(kPageLoadFailed);
      }
      break;
    }
    default: break;
  }
}

void CLoaderMsgProcessor::onDownloadRom(WorkState state) {
  loaderTrace('I', kTag, "CLoaderMsgProcessor onDownloadRom:%s", WorkStateName(state));
  if (!m_mainWindow) return;
  // "sucess" changes nothing: the upgrading page stays up, and the start of the install asks for
  // the same page.
  if (state == WorkState::start) {
    m_mainWindow->ShowPage(kPageRomUpgrading);
  } else if (state == WorkState::failed) {
    m_mainWindow->ShowPage(loaderApi().isRetryingUpgrade() ? kPageRomUpdateRetrying : kPageRomUpdateFailed);
  }
}

void CLoaderMsgProcessor::onRomUpgradeRequest() {
  loaderTrace('I', kTag, "CLoaderMsgProcessor onRomUpgradeRequest ShowMsgBoxWindow");
  if (!m_mainWindow) return;
  // Both fields are set before ShowPage, so code run by showing the page already finds the
  // question open.
  m_processorState = ProcessorState::romQuestion;
  m_questionOpen = true;
  m_mainWindow->ShowPage(kPageRomQuestion);
}

void CLoaderMsgProcessor::onRomInstall(WorkState state) {
  loaderTrace('I', kTag, "CLoaderMsgProcessor onRomInstall:%s", WorkStateName(state));
  if (!m_mainWindow) return;
  switch (state) {
    case WorkState::start: m_mainWindow->ShowPage(kPageRomUpgrading); break;
    // The device restarts with its new firmware: this process is done.
    case WorkState::sucess: m_mainWindow->CloseAll(); break;
    case WorkState::failed: m_mainWindow->ShowPage(kPageRomUpdateFailed); break;
    default: break;
  }
}

void CLoaderMsgProcessor::onLaunch(WorkState state) {
  loaderTrace('I', kTag, "CLoaderMsgProcessor onLaunch:%s", WorkStateName(state));
  if (!m_mainWindow) return;
  switch (state) {
    case WorkState::start: m_mainWindow->Redraw(); break;
    case WorkState::sucess:
    case WorkState::failed:
    // A failed or aborted launch closes the window just as a successful one does; no failure page
    // is shown.
    case WorkState::abort: m_mainWindow->CloseAll(); break;
    default: break;
  }
}

void CLoaderMsgProcessor::onLoaderExit() {
  loaderTrace('I', kTag, "CLoaderMsgProcessor onLoaderExit");
  if (m_mainWindow) {
    m_mainWindow->CloseAll();
  } else {
    loaderTrace('I', kTag, "No mainwindow.");
  }
}

void CLoaderMsgProcessor::onVersionError() {
  loaderTrace('I', kTag, "CLoaderMsgProcessor onVersionError");
  if (!m_mainWindow) return;
  const int code = loaderApi().getConnectErrorCode();
  if (code == kCodeServerSoftwareNotFound || code == kCodeFirmwareNotSupported) {
    loaderTrace('W', kTag,
                "CLoaderMsgProcessor onVersionError ConnectErrorCode:server_software_not_found ShowTargetLossUI");
    m_mainWindow->ShowPage(kPageNoSoftware);
  } else {
    loaderTrace('W', kTag, "CLoaderMsgProcessor onVersionError ConnectErrorCode:%.7x ShowDownloadFailUI",
                static_cast<unsigned>(code));
    m_mainWindow->ShowPage(kPageLoadFailed);
  }
  // Must be set before the call below: CMainWindow::ShowMsgBoxOnQueue asks for this state, and at
  // versionError it only raises the window instead of opening the firmware question's box.
  m_processorState = ProcessorState::versionError;
  m_mainWindow->ShowMsgBoxOnQueue();
}

void CLoaderMsgProcessor::RequestRomUpdate(bool accept) {
  loaderTrace('I', kTag, "CLoaderMsgProcessor RequestRomUpdate:%d ", accept ? 1 : 0);
  if (accept) {
    loaderApi().acceptRomUpgrade();
  } else {
    loaderApi().rejectRomUpgrade();
  }
  // Only the open flag is cleared. m_processorState stays at its value, so it does not tell
  // whether the question was answered.
  m_questionOpen = false;
}

void CLoaderMsgProcessor::RetryDownload() {
  loaderTrace('I', kTag, "CLoaderMsgProcessor RetryDownload");
  // The recorded failure stage is not reset by a retry, so the filter in NeedProcess stays in
  // force for the events that follow.
  loaderApi().retryUpgrade();
}

void CLoaderMsgProcessor::RetryUpdate() {
  loaderTrace('I', kTag, "CLoaderMsgProcessor RetryUpdate");
  loaderApi().retryUpgrade();
}

void CLoaderMsgProcessor::PollDownloadProgress(xKernel::xThreadTimer*, int) {
  int percent = 0;
  // Returning without stopping the timer keeps the poll going; the next tick tries again after
  // kPollIntervalMs.
  if (!m_mainWindow || !downloadPercent(percent, true)) return;
  // The page comes first because SetProgress reaches only the page that is current at that moment.
  m_mainWindow->ShowPage(kPageLoading);
  m_mainWindow->SetProgress(percent);
  m_pollTimer.stop();
}

void CLoaderMsgProcessor::UpdateDownloadProgress() {
  if (!m_mainWindow) return;
  int percent = 0;
  if (!downloadPercent(percent, false)) percent = 0;
  m_mainWindow->SetProgress(percent);
}
