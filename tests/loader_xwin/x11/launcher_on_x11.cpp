#include "launcher_on_x11.h"

#include <string>
#include <vector>

#include "loader_xwin/launcher_main.h"
#include "loader_xwin/main_station.h"
#include "loader_xwin/main_window.h"
#include "xwindow/imeedit/src/imeedit_classes.h"
#include "xwindow/platform/backend.h"
#include "xwindow/widget/src/widget_classes.h"
#include "xwindow/widget/src/xTextTranslate.h"
#include "xwindow/window/class_registries.h"
#include "xwindow/window/xNativeWindow.h"

void runLauncherOnX11(CMainWindow*& window, const std::function<void()>& onShown) {
  xPlatform::registerX11Backend();
  registerCoreViewClasses();
  registerWidgetClasses();
  registerImeEditClasses();
  CMainStation station;
  CMainStation::Parts parts = ApplicationParts();
  parts.createMainWindow = [&window, &onShown] {
    window = new CMainWindow(CMainWindow::Links{});
    window->show(xShowToTop | xShowActivate);
    onShown();
  };
  station.setParts(parts);
  std::vector<std::string> args{"Brellium.exe", "upgradeapp"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  LauncherOptions options;
  options.displayBackend = "x11";
  options.station = &station;
  LauncherMain(static_cast<int>(argv.size()), argv.data(), options);
  setTextTranslator(nullptr);
}
