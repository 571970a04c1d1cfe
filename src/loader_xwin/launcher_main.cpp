#include "loader_xwin/launcher_main.h"

#include <utility>

#include "loader/headless_run.h"
#include "loader/loader_entry.h"
#include "loader_xwin/app_widget_classes.h"
#include "loader_xwin/failed_page.h"
#include "loader_xwin/loader_api_seam.h"
#include "loader_xwin/loader_event_queue.h"
#include "loader_xwin/loader_msg_processor.h"
#include "loader_xwin/main_station.h"
#include "xwindow/platform/backend.h"

namespace {

constexpr const char* kTag = "LOADERUI";

bool startLoader(const std::string& cmd) {
  const bool started = loaderApi().initLoader(cmd);
  loaderTrace('I', kTag, "initLoader strCmd is %s, bContinue is %d.", cmd.c_str(), started ? 1 : 0);
  return started;
}

// Today's windowless run: wait for the loader's last event.
int runHeadless(const std::string& cmd) {
  int status = 0;
  {
    HeadlessRun run([] { return loaderApi().isRetryingUpgrade(); },
                    [](LoaderEventListener listener) { loaderApi().setLoaderEventListener(std::move(listener)); });
    run.listen();
    if (startLoader(cmd)) status = run.wait();
  }
  loaderApi().uninitLoader();
  return status;
}

}  // namespace

void RegisterAppClasses() {
  // The rows come with their classes (combo box drop-down, edit hint handler, edit scroll
  // control, failed-page hint view, upload waiting widget, icon-text button, picture chooser and
  // its item, combo item painter, multi-line edit, hover and tool-tip handlers, the three styles,
  // tab bar), in that order.
  RegisterAppWidgetClasses();
  RegisterFailImageHintView();
}

CMainStation::Parts ApplicationParts() {
  CMainStation::Parts parts;
  parts.createProcessor = [] { CLoaderMsgProcessor::GetInstance(); };
  parts.destroyProcessor = [] { CLoaderMsgProcessor::DestroyInstance(); };
  parts.processEvent = [](LoaderEvent event, WorkState state) {
    CLoaderMsgProcessor::GetInstance().ProcessEvent(event, state);
  };
  return parts;
}

int LauncherMain(int argc, char** argv, const LauncherOptions& options) {
  // First: the station's construction may already look up layouts or texts.
  platform::resources::useTable(resourceTable_res());
  CMainStation& station = options.station ? *options.station : CMainStation::GetInstance();
  if (!options.station) station.setParts(ApplicationParts());
  setApplicationRoots();
  RegisterAppClasses();
  const std::string cmd = joinArguments(argc, argv);
  if (!isWindowRole(cmd)) return runHeadless(cmd);
  if (!xPlatform::selectBackend(options.displayBackend)) {
    loaderTrace('I', kTag, "no display (backend %s): the window role runs headless", options.displayBackend.c_str());
    return runHeadless(cmd);
  }
  loaderApi().setLoaderEventListener(&OnLoaderEvent);
  if (!startLoader(cmd)) {
    loaderApi().setLoaderEventListener(nullptr);
    loaderTrace('I', kTag, "uninitLoader and exist");
    loaderApi().uninitLoader();
    xPlatform::releaseBackend();
    return 0;
  }
  const int status = station.exec();
  loaderApi().setLoaderEventListener(nullptr);
  xPlatform::releaseBackend();
  return status;
}
