// The launcher's entry run as "Brellium.exe upgradeapp" on the "x11" backend of an Xvfb of the
// test's own, with the scripted loader of the caller: the application's station parts, but a main
// window without the loader's links, so the test drives the window from its UI thread.
#pragma once

#include <functional>

class CMainWindow;

// Registers the X11 backend as the program's entry does (the station registers the classes as it
// starts), runs the entry and returns once its loop ended. `onShown` runs on the UI thread once the main window
// (stored in `window`) is shown; it starts the test's driver.
void runLauncherOnX11(CMainWindow*& window, const std::function<void()>& onShown);
