// The X11 backend: native windows and the desktop on an X display, through Xlib.
//
// One Display, opened when the backend is chosen (no display: the factory answers null), used on
// the UI thread only. The loop polls its connection: before each poll what Xlib buffers is
// flushed and events it has read already are taken first, one X event per native event. X errors
// are logged; a lost connection ends the loop (a Quit event) instead of the process.
//
// What it asks of the desktop: an EWMH window manager (activation, top-most, the system move;
// without one it focuses and moves windows itself), a compositing manager for translucent
// windows (watched through the owner of _NET_WM_CM_S<screen>; without one, layered windows show
// their pixels over a copy of the screen beneath them, see x11_layered.h), an XIM input method
// (without one, the local one: compose sequences only).
#pragma once

#include "xwindow/platform/x11/x11_xlib.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "xwindow/platform/backend.h"

namespace xPlatform {

class X11Window;

// The atoms the backend uses, interned once.
struct X11Atoms {
  explicit X11Atoms(Display* display);
  Atom wmProtocols, wmDeleteWindow, motifHints, netWmName, utf8String, netWmIcon, netWmState, netWmStateAbove,
      netWmUserTime, netActiveWindow, netWmMoveResize, netSupported, netWorkArea, netSupportingWmCheck, clipboard,
      targets, clipboardProperty, incr, resourceManager, netWmWindowType, netWmWindowTypeTooltip,
      netWmStateSkipTaskbar;
};

class X11Backend : public Backend {
 public:
  // Opens the display DISPLAY names; null when there is none.
  static std::unique_ptr<X11Backend> open();
  ~X11Backend() override;
  const char* name() const override { return "x11"; }

  // The current backend when it is the X11 one, else null.
  static X11Backend* current();

  std::unique_ptr<NativeWindow> createWindow(const WindowParams& params, WindowEventSink& sink) override;
  bool registerWindowClass(const std::string& className, const xScreenPixels& icon) override;
  std::vector<Monitor> monitors() override;
  xRect desktopWorkArea() override;
  bool cursorPosition(xPoint& point) override;
  std::uintptr_t foregroundWindow() override;
  std::u16string clipboardText() override;
  bool setClipboardText(const std::u16string& text) override;

  // ---- For the windows and tests (UI thread) ----
  Display* display() const { return display_; }
  const X11Atoms& atoms() const { return *atoms_; }
  // The connection is gone (the server died): every call does nothing, the loop ends.
  bool lost() const { return lost_; }
  // Whether the window manager says it supports `atom` (_NET_SUPPORTED); false without one.
  bool windowManagerSupports(Atom atom);
  // Whether a compositing manager runs on the default screen, as the last selection event told.
  bool compositorRuns() const { return compositorRuns_; }
  // The icon registered for `className`; empty pixels when none.
  const std::vector<std::uint32_t>* classIcon(const std::string& className, int& width, int& height) const;
  XIM inputMethod() const { return inputMethod_; }
  bool shmAvailable() const { return shmEventBase_ >= 0; }
  int shmCompletionType() const { return shmEventBase_; }

  // Waits (at most `timeoutMs`) for an event `matches` picks, takes it out of the queue and
  // returns it; other events stay queued in order. False on time-out or a lost display.
  bool waitForEvent(const std::function<bool(const XEvent&)>& matches, int timeoutMs, XEvent& event);
  // Applies the focus changes of our windows that are queued now, in order (activation).
  void applyQueuedFocusChanges();
  // Activation bookkeeping, from FocusIn/FocusOut of our top-level windows.
  void focusChanged(X11Window& window, bool in);
  std::uintptr_t activeWindow() const { return activeWindow_; }
  // Raises the override-redirect pop-ups owned by `owner` (they stay above it).
  void raiseOwnedPopups(Window owner);
  // The windows alive, by handle.
  X11Window* window(Window handle) const;
  void addWindow(X11Window& window);
  void removeWindow(X11Window& window);
  // The pointer grab: the holder, 0 when none.
  Window captureWindow() const { return capture_; }
  void setCaptureWindow(Window window) { capture_ = window; }

  // Xlib is not safe to call once the connection is lost, not even to free what it made: the
  // display and the resources of it are kept (reachable) instead, until the process ends.
  static void abandon(const void* resource);

  // Queues a sink call of the window `handle` as a native event (dropped when the window has gone
  // by then).
  void postSinkCall(Window handle, std::function<void(WindowEventSink&)> call);

  // Runs `call` with X errors trapped instead of logged; the first error's code, 0 for none.
  int trapErrors(const std::function<void()>& call);

 protected:
  std::unique_ptr<NativeEvent> takeNativeEvent() override;
  bool prepareNativeWait(std::vector<pollfd>& descriptors) override;

 private:
  explicit X11Backend(Display* display);
  class WindowEvent;
  friend int onIoErrorExit(Display*);
  friend void onIoErrorExitHandler(Display*, void*);

  // Events the backend answers itself (selection, screen changes); true when taken.
  bool handleDesktopEvent(const XEvent& event);
  void queueDisplayChange();
  // Follows the compositor selection's owner; tells the windows when that changes whether one runs.
  void watchCompositor();
  void compositorOwnerChanged();
  void answerSelectionRequest(const XSelectionRequestEvent& request);
  std::string readProperty(Window window, Atom property, Atom& type, std::size_t maxBytes, bool& tooLarge);
  void openInputMethod();
  // The input method server went away; it is looked for again until it comes back.
  static void onInputMethodDestroyed(XIM method, XPointer self, XPointer data);
  static void onInputMethodInstantiated(Display* display, XPointer self, XPointer data);

  Display* display_;
  std::unique_ptr<X11Atoms> atoms_;
  bool lost_ = false;
  int randrEventBase_ = -1;
  int fixesEventBase_ = -1;
  Atom compositorSelection_ = 0;  // _NET_WM_CM_S<screen>
  bool compositorRuns_ = false;
  int shmEventBase_ = -1;
  XIM inputMethod_ = nullptr;
  Window clipboardOwner_ = 0;  // hidden; owns CLIPBOARD while clipboardUtf8_ is ours
  bool ownsClipboard_ = false;
  std::string clipboardUtf8_;
  std::map<Window, X11Window*> windows_;
  std::map<std::string, std::vector<std::uint32_t>> classIcons_;  // width, height, then pixels
  std::deque<std::unique_ptr<NativeEvent>> pending_;
  std::uintptr_t activeWindow_ = 0;
  Window capture_ = 0;
};

}  // namespace xPlatform
