// The launcher's upgrade role ("Brellium.exe upgradeapp") run through its own entry on the X
// display DISPLAY names, with a station the test gave its parts.
#pragma once

#include <string>
#include <vector>

#include "loader_xwin/launcher_main.h"
#include "loader_xwin/main_station.h"
#include "xwindow/widget/src/xTextTranslate.h"

namespace x11_window_test {

// Returns the entry's exit status once the station's loop has ended; the station's text
// translator is removed again.
inline int runUpgradeWindow(CMainStation& station) {
  std::vector<std::string> args{"Brellium.exe", "upgradeapp"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  LauncherOptions options;
  options.displayBackend = "x11";
  options.station = &station;
  const int status = LauncherMain(static_cast<int>(argv.size()), argv.data(), options);
  setTextTranslator(nullptr);
  return status;
}

}  // namespace x11_window_test
