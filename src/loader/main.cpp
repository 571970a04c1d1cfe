// The launcher's entry. The window roles show the window when a display opens and run headless
// without one; every other role runs as before (LauncherMain decides).
#include "loader_xwin/launcher_main.h"

int main(int argc, char** argv) { return LauncherMain(argc, argv); }
