// The window program's entry. The window roles open the display first (through the toolkit's
// backend seam); without one they run headless. Other roles never touch the display.
#pragma once

#include <string>

#include "loader_xwin/main_station.h"
#include "loader_xwin/main_window.h"
#include "platform/resources.h"

struct LauncherOptions {
  // The toolkit backend of the display.
  std::string displayBackend = "x11";
  // The station to run, with its parts; null: CMainStation::GetInstance() with ApplicationParts().
  CMainStation* station = nullptr;
};

// The launcher's own resources, the folder res/ compiled in: layouts, pictures, icons and the
// translation tables.
const platform::resources::Table& resourceTable_res();

// The main window's links as the program has them: the pages from CPageFactory, the processor
// always as its current instance (none after the station's exit destroyed it).
CMainWindow::Links MainWindowLinks();

// The station's parts of this program: the loader message processor is created, fed and destroyed
// through CLoaderMsgProcessor's instance; the main window is made once (then shown with flags 19
// and invalidated) and handed to the processor.
CMainStation::Parts ApplicationParts();

// Makes resourceTable_res() the program's table, sets the roots, joins the command line, starts
// the loader (its listener set first, so a quick role's events wait in the queue) and runs the
// station or the headless wait. Returns the exit status.
int LauncherMain(int argc, char** argv, const LauncherOptions& options = LauncherOptions());
