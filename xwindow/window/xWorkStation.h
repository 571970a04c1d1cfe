// The work station: the UI thread object and the window manager in one. Exactly one runs per
// process (the application derives its own); every toolkit object finds it with getCurrentStation.
//
// Keys. Every key message of our windows comes to onKeyEvent. A key-down starts (or restarts) the
// long-press timer and goes to the focus view; 2000 ms after the last key-down of a key still
// held, the focus view gets a long-press event and m_signalLongPress is emitted. A key-up, and the
// activation of a window, stop the timer.
//
// Hot keys. registerHotKey keeps a table of key combinations of our own windows (there is no
// system-wide grab): a key-down with exactly an entry's modifiers goes no further (no key event,
// no character) and becomes the loop's hot-key event (id, (key << 16) | modifiers), which reaches
// onHotKey. An entry with kHotKeyNoRepeat does not fire for an auto-repeated key-down.
//
// UI thread only, except through posted thread messages.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "xwindow/kernel/xsignal.h"
#include "xwindow/kernel/xthreadlocal.h"
#include "xwindow/kernel/xthreadtimer.h"
#include "xwindow/platform/native_window.h"
#include "xwindow/window/xWindowManager.h"

// Flags of registerHotKey: the modifier keys (xPlatform::KeyModifiers: 1 shift, 2 control, 4 alt,
// 8 Windows key), and this one.
inline constexpr unsigned kHotKeyNoRepeat = 0x10;

class xWorkStation : public xKernel::xSlotHandler,
                     public xKernel::xThreadLocal,
                     public xKernel::xTimerHandler,
                     public xWindowManager {
 public:
  // The window-event wake-up's thread message.
  static constexpr std::uint32_t kWakeWindowEventsMessage = 11;
  static constexpr int kLongPressDelayMs = 2000;
  // The window class of the toolkit's windows.
  static constexpr const char* kWindowClassName = "Win32_Win_Obj";

  // Builds the thread object named `threadName`, the window manager, the signal and the timer.
  // Nothing is started.
  explicit xWorkStation(const std::string& threadName = std::string());
  // shutdown().
  ~xWorkStation() override;

  // On the UI thread: this station becomes the global one and the current window manager, the
  // window class is registered with m_classIcon, and hot keys reach onHotKey. True.
  bool start();
  // Closes and destroys every window, deletes the closed views and lets hot keys go. Also run by
  // the destructor. True when this call shut the station down; a second call does nothing more
  // and gives false.
  bool shutdown();

  // Message 11 processes one window event (true); other ids are not handled (false).
  virtual bool onThreadMessage(xKernel::xThreadMessage* message);
  // Every key message of our windows: hot keys, the long-press timer, then the window manager's
  // key routing. True when handled (a key-down then produces no characters).
  bool onKeyEvent(int keyCode, bool down, bool repeat, unsigned modifiers) override;
  // A registered hot key fired: `wparam` its id, `lparam` (key << 16) | modifiers. Nothing here;
  // the application overrides it.
  virtual void onHotKey(std::uintptr_t wparam, std::intptr_t lparam);

  // Registers hot key `id` for `virtualKey` with the flags above. False without any of those flags,
  // and when another id holds the same combination. An id registered again gets the new one.
  bool registerHotKey(int id, unsigned modifierFlags, int virtualKey);
  bool unregisterHotKey(int id);

  // ---- Window manager ----
  // Posts thread message 11 to this station's thread; false when that failed.
  bool wakeWindowEvents() override;
  // The window manager's handling, then the long-press timer stops.
  void onWindowActivate(xView* root, bool active) override;
  bool onMessage(xKernel::xThreadMessage* message) override;

  // The icon the window class is registered with (premultiplied ARGB32, rows top first); none
  // when empty or when the pixels are fewer than width x height.
  struct ClassIcon {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
  };
  ClassIcon m_classIcon;

  // (key code, 1, 0, station) after a long-press event went to the focus view.
  xSignal m_signalLongPress;
  int m_longPressDelayMs = kLongPressDelayMs;

 private:
  int onWakeMessage(xKernel::xThreadMessage* message);
  int onHotKeySignal(xSignal* signal, int id, void* lparam, int, void*);
  void onLongPressTimeOut(xKernel::xThreadTimer* timer, int keyCode);
  // True when the key-down is a registered hot key's (it then goes no further).
  bool takeHotKey(int keyCode, bool repeat, unsigned modifiers);

  struct HotKey {
    unsigned flags;
    int virtualKey;
  };
  std::map<int, HotKey> m_hotKeys;
  xKernel::xThreadTimer m_longPressTimer;
  bool m_bHotKeysConnected = false;
  bool m_bShutDown = false;
};

// The global station (set by xWorkStation::start). Without one it logs "getCurrentStation pStation
// is NULL" and aborts the process.
xWorkStation* getCurrentStation();
// The global station, or null when none is started; logs nothing. For code that also runs
// without a station.
xWorkStation* findCurrentStation();
