// The launcher's entry. The window roles show the window when a display opens and run headless
// without one; every other role runs as before (LauncherMain decides).
#include "loader_xwin/launcher_main.h"
#include "xwindow/platform/backend.h"
#include "xwindow/widget/src/widget_classes.h"
#include "xwindow/window/class_registries.h"

int main(int argc, char** argv) {
  // What the program takes of the toolkit, registered before anything runs: the X display backend
  // the window roles try (LauncherOptions), and the toolkit's view and widget classes its layouts
  // name (the application's own follow in LauncherMain).
  xPlatform::registerX11Backend();
  registerCoreViewClasses();
  registerWidgetClasses();
  return LauncherMain(argc, argv);
}
