// The toolkit's platform seam: where the UI thread's native events come from, the native windows
// (native_window.h), and what the desktop answers (monitors, work area, cursor, foreground window,
// clipboard). A backend is chosen by name ("headless" for tests; "x11" for a display) and then
// serves every caller; code above the seam never asks which one runs.
//
// The UI thread's loop (xKernel::xThreadLocal) takes native events one at a time without
// blocking, dispatches each (and translates it when the dispatch did not return 1), and when
// nothing is left blocks in poll() on the descriptors the backend names plus its own wake-up.
// A window's native event dispatches to its WindowEventSink: 1 when a key-down was handled, and
// the translation then delivers no characters.
#pragma once

#include <poll.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "xwindow/kernel/xgeometry.h"
#include "xwindow/kernel/xscreen_window.h"
#include "xwindow/platform/monitors.h"
#include "xwindow/platform/native_window.h"
#include "xwindow/platform/wake_fd.h"

namespace xPlatform {

enum class NativeEventKind {
  Window,  // input or window state for a window
  HotKey,  // a registered hot key: wParam its id, lParam (virtual key << 16) | modifiers
  Quit,    // ends the loop; never dispatched
};

class NativeEvent {
 public:
  explicit NativeEvent(NativeEventKind kind, std::uintptr_t wParam = 0, std::intptr_t lParam = 0)
      : kind_(kind), wParam_(wParam), lParam_(lParam) {}
  virtual ~NativeEvent() = default;

  NativeEventKind kind() const { return kind_; }
  std::uintptr_t wParam() const { return wParam_; }
  std::intptr_t lParam() const { return lParam_; }

  // Delivers the event to its window. 1 means handled entirely: the loop does not translate it.
  virtual std::intptr_t dispatch() { return 0; }
  // Derives the events that follow from this one (the characters of a key press).
  virtual void translate() {}

 private:
  NativeEventKind kind_;
  std::uintptr_t wParam_;
  std::intptr_t lParam_;
};

class Backend {
 public:
  Backend() = default;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;
  virtual ~Backend() = default;

  virtual const char* name() const = 0;

  // Any thread: queues `event` ahead of the backend's own events and wakes the loop, as a
  // message posted to the UI thread.
  void postEvent(std::unique_ptr<NativeEvent> event);

  // UI thread. The next waiting event, posted ones first; null when none waits. Never blocks.
  std::unique_ptr<NativeEvent> takeEvent();
  // UI thread, right before the loop blocks: false when an event waits already (the loop must
  // not block); otherwise appends the descriptors whose readiness means an event may wait.
  bool prepareToWait(std::vector<pollfd>& descriptors);

  // ---- Windows (UI thread) ----

  // Makes a native window (see NativeWindow for its first state) whose events go to `sink`; the
  // sink must outlive it. Null when the window system refused.
  virtual std::unique_ptr<NativeWindow> createWindow(const WindowParams& params, WindowEventSink& sink) = 0;
  // Windows of `className` created from now on get `icon` (premultiplied ARGB32, copied; no
  // pixels: no icon). Creating a window needs no registered class.
  virtual bool registerWindowClass(const std::string& className, const xScreenPixels& icon) = 0;

  // ---- Desktop (UI thread) ----

  // Every monitor, the primary one flagged (see monitors.h for the rules on them). Empty when the
  // window system names none.
  virtual std::vector<Monitor> monitors() = 0;
  // The work area of the whole desktop: the primary monitor's, or the screen's.
  virtual xRect desktopWorkArea() = 0;
  // Puts the pointer's position (screen pixels) in `point`; false, and `point` untouched, when it
  // cannot be read (no display, or the pointer is on another screen).
  virtual bool cursorPosition(xPoint& point) = 0;
  // The handle of the active window of the desktop, ours or not; 0 when there is none or it
  // cannot be told.
  virtual std::uintptr_t foregroundWindow() = 0;
  // The clipboard's text, UTF-16; empty when it holds none or cannot be read in time.
  virtual std::u16string clipboardText() = 0;
  // Puts `text` on the clipboard (an empty text too); false when that failed.
  virtual bool setClipboardText(const std::u16string& text) = 0;

 protected:
  // The backend's own next event, taken without blocking; null when none waits.
  virtual std::unique_ptr<NativeEvent> takeNativeEvent() { return nullptr; }
  // Flushes what the backend buffers; false when own events wait already, else appends the
  // backend's descriptors.
  virtual bool prepareNativeWait(std::vector<pollfd>& descriptors) {
    (void)descriptors;
    return true;
  }

 private:
  std::mutex mutex_;  // guards posted_
  std::deque<std::unique_ptr<NativeEvent>> posted_;
  WakeFd postedWake_;
};

// Makes a backend; null when it cannot run here (no display, say).
using BackendFactory = std::function<std::unique_ptr<Backend>()>;

// Registers a backend under `name`, replacing one of the same name.
void registerBackend(const std::string& name, BackendFactory factory);
// The built-in headless backend ("headless").
void registerHeadlessBackend();
// The X11 backend ("x11"): the display DISPLAY names; it cannot run without one.
void registerX11Backend();

// Makes the backend registered as `name` the current one (the previous one is destroyed first).
// False, with no current backend, when none has that name or it cannot run. Call it before the
// UI thread's loop starts, never while it runs.
bool selectBackend(const std::string& name);
// Destroys the current backend.
void releaseBackend();
// The current backend; null while none is selected (the loop then has no native events). Any
// thread.
Backend* currentBackend();

}  // namespace xPlatform
