// The window's work station: owns the UI thread in the window roles, installs the application's
// hooks into the toolkit, takes the loader's events through the loader-event queue, runs the data
// messages and creates the main window.
//
// The loader message processor and the main window belong to the pages built on this station;
// until they exist (and in tests) the station is handed stand-ins through Parts.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>

#include "loader/loader_events.h"
#include "xwindow/window/xWorkStation.h"

class xListViewItem;

class CMainStation : public xWorkStation {
 public:
  static constexpr const char* kStationName = "ui_tqPhone";
  // The families tried for the UI's texts (Latin and Chinese).
  static constexpr const char* kFontFamilies = "Noto Sans CJK SC, WenQuanYi Micro Hei, DejaVu Sans";
  // The program's icon (a PNG), given to every window class.
  static constexpr const char* kWindowIconResource = "#104";

  struct Parts {
    std::function<void()> createProcessor;
    std::function<void()> destroyProcessor;
    // Receives every loader event, in order, on the UI thread.
    std::function<void(LoaderEvent, WorkState)> processEvent;
    // Creates the main window once, hands it to the processor and shows it.
    std::function<void()> createMainWindow;
    // Closes the windows as the main window's Close button does.
    std::function<void()> closeWindows;
  };

  // The process's station (never destroyed).
  static CMainStation& GetInstance();

  CMainStation();
  ~CMainStation() override;

  void setParts(Parts parts) { parts_ = std::move(parts); }

  // The icon resource becomes the windows' icon (m_classIcon); false, logged, when it is missing or
  // does not decode (the windows then have none).
  bool LoadWindowIcon();
  // The initialisation hook (before the loop): monitors, log hooks, data messages, icon, start, fonts,
  // the program's classes (RegisterProgramClasses) and the SVG mode, processor, language, user.ini,
  // translator, list-item recycler, work area, main window; then one 1271 for the loader events that
  // came before; and the watch of the stop signals.
  bool OnInit();
  // A stop signal (platform/stop_signals.h): the windows close as the user's Close closes them, and
  // the loop ends; the exit hook then stops what runs (a report in flight included).
  void OnStopSignal();
  // The exit hook (after the loop): the feedback queue, language, data messages, user.ini, uninitLoader (from here the
  // exit watchdog runs), processor, station shutdown, whose result it returns (false when the
  // station had been shut down already).
  bool OnExit();
  // One data message, then one toolkit message; true while either had work.
  bool ProcessPending();
  void CreateMainWindow();
  // The resource-name rule for the toolkit's files (see platform::resources::resourceNameFor).
  static bool GetResourceName(std::string& name, std::string& type);

  // ---- xThreadLocal / xWindowManager ----
  bool afterRegister() override { return OnInit(); }
  void BeforeThreadShutdown() override { OnExit(); }
  bool processOneMessage() override { return ProcessPending(); }
  bool resolveResourceName(std::string& name, std::string& type) override { return GetResourceName(name, type); }

 private:
  Parts parts_;
  int stopWatch_ = 0;  // the loop's watch of the stop signals, 0 when none
};

// The list-item recycle hook: the dropped item goes to the toolkit's view recycler, which closes it.
void OnListItemRecycle(xListViewItem* item);

// The toolkit's log hook: the text formatted once (cut to 1023 bytes) and written, tag
// "LOADERUI", through the loader's trace; levels 1-4 become 'E', 'W', 'I', 'D', others are dropped.
void OnToolkitLog(int level, const char* format, va_list args);
