/*
 * Starts the program, chooses between a run with windows and one without, and connects the window
 * code to the loader. LauncherMain installs the resources and the station's parts, then hands over
 * to runHeadless or, once a display backend is selected and the loader has started, to the
 * station. The links and parts are callbacks that look up the message processor when they are
 * called, because it can be absent at that time. On the window path the event listener is removed
 * before the backend is released.
 */
#include "loader_xwin/launcher_main.h"

#include <memory>
#include <utility>

#include "loader/headless_run.h"
#include "loader/loader_entry.h"
#include "loader/stop_watch.h"
#include "loader_xwin/content_pages.h"
#include "loader_xwin/page_factory.h"
#include "loader_xwin/loader_api_seam.h"
#include "loader_xwin/loader_event_queue.h"
#include "loader_xwin/loader_msg_processor.h"
#include "loader_xwin/main_station.h"
#include "loader_xwin/main_window.h"
#include "xwindow/window/xNativeWindow.h"
#include "xwindow/platform/backend.h"

namespace {

constexpr const char* kTag = "LOADERUI";

bool startLoader(const std::string& cmd) {
  const bool started = loaderApi().initLoader(cmd);
  loaderTrace('I', kTag, "initLoader strCmd is %s, bContinue is %d.", cmd.c_str(), started ? 1 : 0);
  return started;
}

// The end of a role whose loader declined to go on (initLoader false).
void endDeclinedLoader() {
  loaderTrace('I', kTag, "uninitLoader and exist");
  loaderApi().uninitLoader();
}

// Today's windowless run: wait for the loader's last event.
int runHeadless(const std::string& cmd) {
  // Stays 0 when the loader declines, since the wait is then skipped.
  int status = 0;
  bool started = false;
  {
    // The inner scope ends the run and its stop watch before uninitLoader is called. Destruction
    // goes in reverse order, so the watch, whose callback refers to run, goes first.
    HeadlessRun run([] { return loaderApi().isRetryingUpgrade(); },
                    [](LoaderEventListener listener) { loaderApi().setLoaderEventListener(std::move(listener)); });
    run.listen();
    // A stop signal ends the wait as the loader's own end would; the daemon's stop is the loader's.
    StopSignalWatch stopWatch([&run] { run.stop(); });
    started = startLoader(cmd);
    // A loader that declined may never send the last event, so waiting for it could hang.
    if (started) status = run.wait();
  }
  if (started) {
    loaderApi().uninitLoader();
  } else {
    endDeclinedLoader();
  }
  return status;
}

}  // namespace

CMainWindow::Links MainWindowLinks() {
  CMainWindow::Links links;
  // FindInstance may give null, which is answered with kNoProcessor. GetInstance is what
  // createProcessor uses to make the processor, so a mere question must not go through it.
  links.processorState = [] {
    const CLoaderMsgProcessor* processor = CLoaderMsgProcessor::FindInstance();
    return processor != nullptr ? static_cast<int>(processor->processorState()) : CMainWindow::kNoProcessor;
  };
  links.requestRomUpdate = [](bool accept) {
    if (CLoaderMsgProcessor* processor = CLoaderMsgProcessor::FindInstance()) processor->RequestRomUpdate(accept);
  };
  // Clears the processor's pointer to the window, so that closeWindows finds null there and does
  // not call into a window that is gone.
  links.forgetWindow = [] {
    if (CLoaderMsgProcessor* processor = CLoaderMsgProcessor::FindInstance()) processor->SetMainWindow(nullptr);
  };
  links.getPage = [](PageType type) -> xView* { return CPageFactory::GetInstance().GetPage(type); };
  links.releasePage = [](PageType type) { CPageFactory::GetInstance().Release(type); };
  links.refreshPage = [](xView* page) {
    // A null page, or one that is not a CContentPage, fails the cast and is left alone.
    if (auto* content = dynamic_cast<CContentPage*>(page)) content->Refresh();
  };
  links.setPageProgress = [](xView* page, int percent) {
    if (auto* content = dynamic_cast<CContentPage*>(page)) content->SetProgress(percent);
  };
  return links;
}

CMainStation::Parts ApplicationParts() {
  CMainStation::Parts parts;
  // Called for its side effect; the returned reference is not needed.
  parts.createProcessor = [] { CLoaderMsgProcessor::GetInstance(); };
  parts.destroyProcessor = [] { CLoaderMsgProcessor::DestroyInstance(); };
  parts.processEvent = [](LoaderEvent event, WorkState state) {
    CLoaderMsgProcessor::GetInstance().ProcessEvent(event, state);
  };
  parts.closeWindows = [] {
    const CLoaderMsgProcessor* processor = CLoaderMsgProcessor::FindInstance();
    if (processor != nullptr && processor->mainWindow() != nullptr) processor->mainWindow()->CloseAll();
  };
  // The station's main window: made once; the window manager deletes it after its close.
  auto window = std::make_shared<CMainWindow*>(nullptr);
  // The pointer sits in a shared cell, so copies of this callback agree on whether the window has
  // been made.
  parts.createMainWindow = [window] {
    if (*window == nullptr) *window = new CMainWindow(MainWindowLinks());
    CLoaderMsgProcessor::GetInstance().SetMainWindow(*window);
    (*window)->show(xShowToTop | xShowActivate | xShowRestore);
    (*window)->invalidate(true);
  };
  return parts;
}

int LauncherMain(int argc, char** argv, const LauncherOptions& options) {
  // First: the station's construction may already look up layouts or texts.
  platform::resources::useTable(resourceTable_res());
  CMainStation& station = options.station ? *options.station : CMainStation::GetInstance();
  // A station passed in through the options keeps the parts it came with.
  if (!options.station) station.setParts(ApplicationParts());
  setApplicationRoots();
  const std::string cmd = joinArguments(argc, argv);
  if (!isWindowRole(cmd)) return runHeadless(cmd);
  // Tried before the listener is set and the loader started, so the fallback to runHeadless can do
  // both itself.
  if (!xPlatform::selectBackend(options.displayBackend)) {
    loaderTrace('I', kTag, "no display (backend %s): the window role runs headless", options.displayBackend.c_str());
    return runHeadless(cmd);
  }
  loaderApi().setLoaderEventListener(&OnLoaderEvent);
  if (!startLoader(cmd)) {
    // Detached before the loader is shut down, so events from that point on no longer reach
    // OnLoaderEvent. A declined start returns 0, as it does in runHeadless.
    loaderApi().setLoaderEventListener(nullptr);
    endDeclinedLoader();
    xPlatform::releaseBackend();
    return 0;
  }
  const int status = station.exec();
  loaderApi().setLoaderEventListener(nullptr);
  xPlatform::releaseBackend();
  return status;
}
