#include "launcher_on_x11.h"

#include "loader_xwin/main_station.h"
#include "loader_xwin/main_window.h"
#include "loader_xwin/x11/window_role.h"
#include "xwindow/platform/backend.h"
#include "xwindow/window/xNativeWindow.h"

void runLauncherOnX11(CMainWindow*& window, const std::function<void()>& onShown) {
  xPlatform::registerX11Backend();
  CMainStation station;
  CMainStation::Parts parts = ApplicationParts();
  parts.createMainWindow = [&window, &onShown] {
    window = new CMainWindow(CMainWindow::Links{});
    window->show(xShowToTop | xShowActivate);
    onShown();
  };
  station.setParts(parts);
  x11_window_test::runUpgradeWindow(station);
}
