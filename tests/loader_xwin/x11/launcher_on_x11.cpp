/*
 * Runs the launcher's entry inside the test process, with a hook in the station's createMainWindow
 * part that hands over the main window; the parts must be set before runUpgradeWindow, which
 * blocks until the entry returns.
 */
#include "launcher_on_x11.h"

#include <string>
#include <vector>

#include "loader_xwin/launcher_main.h"
#include "loader_xwin/main_window.h"
#include "xwindow/platform/backend.h"
#include "xwindow/widget/src/xTextTranslate.h"
#include "xwindow/window/xNativeWindow.h"
#include "xwindow/window/xWindowObject.h"

int runUpgradeWindow(CMainStation& station) {
  xPlatform::registerX11Backend();
  std::vector<std::string> args{"Brellium.exe", "upgradeapp"};
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so args must not change until LauncherMain
  // returns.
  for (std::string& arg : args) argv.push_back(arg.data());
  LauncherOptions options;
  options.displayBackend = "x11";
  options.station = &station;
  const int status = LauncherMain(static_cast<int>(argv.size()), argv.data(), options);
  setTextTranslator(nullptr);
  return status;
}

CMainStation::Parts programPartsThen(CMainStation& station, const std::function<void(CMainWindow&)>& onShown) {
  CMainStation::Parts parts = ApplicationParts();
  // create copies the original part before this assignment replaces it; calling
  // parts.createMainWindow inside would not reach it. onShown is copied because the lambda
  // outlives this call, while station is held by reference and must outlive the parts.
  parts.createMainWindow = [&station, onShown, create = parts.createMainWindow] {
    create();
    for (xWindowObject* window : station.windowList()) {
      if (auto* main = dynamic_cast<CMainWindow*>(window->m_pRootView)) onShown(*main);
    }
  };
  return parts;
}

void runLauncherOnX11(CMainWindow*& window, const std::function<void()>& onShown) {
  CMainStation station;
  CMainStation::Parts parts = ApplicationParts();
  parts.createMainWindow = [&window, &onShown] {
    window = new CMainWindow(CMainWindow::Links{});
    window->show(xShowToTop | xShowActivate);
    onShown();
  };
  station.setParts(parts);
  runUpgradeWindow(station);
}
