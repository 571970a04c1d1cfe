// The launcher's entry run as "Brellium.exe upgradeapp" on the "x11" backend of the X display
// DISPLAY names (an Xvfb of the test's own), with the scripted loader of the caller. The backend is
// registered as the program's entry registers it; the station registers the classes as it starts.
#pragma once

#include <functional>

#include "loader_xwin/main_station.h"

class CMainWindow;

// Runs the entry with `station` and the parts the test gave it; returns the entry's exit status
// once the station's loop has ended, the station's text translator removed again.
int runUpgradeWindow(CMainStation& station);

// The program's own parts for `station`; once its main window is made and shown, `onShown` gets
// it on the UI thread (it starts the test's driver).
CMainStation::Parts programPartsThen(CMainStation& station, const std::function<void(CMainWindow&)>& onShown);

// Runs the entry with the application's station parts, but a main window without the loader's
// links (stored in `window`), so the test drives the window from its UI thread. `onShown` runs on
// the UI thread once that window is shown; it starts the test's driver.
void runLauncherOnX11(CMainWindow*& window, const std::function<void()>& onShown);
