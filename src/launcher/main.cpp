// The launcher's entry. The window roles show the window on the X display when one opens and run
// headless without one; every other role runs without a window (LauncherMain decides). The
// window's station registers the program's classes as it starts (RegisterProgramClasses).
#include "loader/loader_entry.h"
#include "loader_xwin/launcher_main.h"
#include "xwindow/platform/backend.h"

int main(int argc, char** argv) {
  // The display backend the window roles try (LauncherOptions::displayBackend).
  xPlatform::registerX11Backend();
  const int status = LauncherMain(argc, argv);
  markShutdownDone(status);
  return status;
}
