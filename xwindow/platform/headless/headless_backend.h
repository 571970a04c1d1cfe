// The headless backend: native events come from a script that tests write from any thread, and
// what the loop does with them is written to a journal. No display, no descriptors of its own.
// Tests include this header; code above the seam never does.
//
// Its windows are fakes (HeadlessWindow) on a fake desktop that behaves as a window system does:
// - Activation: an activating show command, activate(), raise(.., true) and a scripted mouse-down
//   on a shown, activable window that is not active make it the active window (the one losing
//   activation hears first). Hiding or destroying the active window hands activation back to the
//   most recently active window still shown, not minimised and activable (a destroyed window
//   hears nothing). Scripted minimise and restore leave activation as it is.
// - Monitors: one "FAKE-1" (0, 0, 1920, 1080), work area (0, 0, 1920, 1040), 96 DPI, primary,
//   until a test sets others; the desktop work area is the primary monitor's (empty without one).
// - The clipboard is a string in memory; the cursor position is what the test set.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "xwindow/platform/backend.h"
#include "xwindow/platform/headless/headless_window.h"

namespace xPlatform {

class HeadlessDesktop;

class HeadlessBackend : public Backend {
 public:
  HeadlessBackend();
  const char* name() const override { return "headless"; }

  // The current backend when it is the headless one, else null.
  static HeadlessBackend* current();

  // Script, any thread; each event wakes the loop and is taken in script order.
  // A window event named `name` whose dispatch returns `dispatchResult`.
  void pushEvent(const std::string& name, std::intptr_t dispatchResult = 0);
  // A hot key, named "hotkey <id>" in the journal.
  void pushHotKey(int id, std::intptr_t lParam);
  // Ends the loop when taken.
  void pushQuit();

  // The journal: "dispatch <name>" and "translate <name>" as the loop calls them (window events:
  // see below), with the lines tests add through note(), in the order they happened.
  void note(const std::string& line);
  std::vector<std::string> journal() const;
  void clearJournal();

  // How many times the loop has got ready to block (it polls right after). Any thread.
  int waitCount() const;
  // Blocks (real time, at most `realTimeoutMs`) until waitCount() reaches `count`.
  bool waitForWaits(int count, int realTimeoutMs = 10000) const;

  // ---- The seam's windows and desktop ----
  std::unique_ptr<NativeWindow> createWindow(const WindowParams& params, WindowEventSink& sink) override;
  bool registerWindowClass(const std::string& className, const xScreenPixels& icon) override;
  std::vector<Monitor> monitors() override;
  xRect desktopWorkArea() override;
  bool cursorPosition(xPoint& point) override;
  std::uintptr_t foregroundWindow() override;
  std::u16string clipboardText() override;
  bool setClipboardText(const std::u16string& text) override;

  // ---- The fake desktop, for tests (UI thread) ----
  // The fake window of `handle`; null when there is none (never made, or destroyed).
  HeadlessWindow* window(std::uintptr_t handle) const;
  // Every window alive, in creation order.
  std::vector<HeadlessWindow*> windows() const;
  // The capture's holder; 0 when none.
  std::uintptr_t captureWindow() const;
  // While set, createWindow makes nothing (a window system that refuses).
  void setCreateFails(bool fails);
  // Replaces the monitors; when they differ from the ones before, every window gets a display
  // change event (one native event each, in creation order).
  void setMonitors(const std::vector<Monitor>& monitors);
  void setCursorPosition(const xPoint& position);

  // ---- Window events, any thread ----
  // Each is one native event, taken in script order, for the window of `handle` as it is when the
  // event is dispatched; dropped when it is gone by then. The journal notes "dispatch #<handle>
  // <event>" ("drop #<handle> <event>" when dropped); <event> is the function's name without
  // "push", first letter in lower case ("mouseDown"; "char" for pushChars). Points are client
  // pixels.
  void pushMouseMove(std::uintptr_t handle, const xPoint& point, unsigned keys = 0);
  // Activates the window first when it is shown, activable and not active.
  void pushMouseDown(std::uintptr_t handle, const xPoint& point, unsigned keys = kMouseLeftButton);
  void pushMouseUp(std::uintptr_t handle, const xPoint& point, unsigned keys = 0);
  void pushDoubleClick(std::uintptr_t handle, const xPoint& point, unsigned keys = kMouseLeftButton);
  void pushMouseWheel(std::uintptr_t handle, const xPoint& point, int delta, unsigned keys = 0);
  void pushMouseLeave(std::uintptr_t handle);
  // `text`: what the key types; delivered as onChar per UTF-16 unit by the translation when
  // onKeyDown returned false.
  void pushKeyDown(std::uintptr_t handle, int virtualKey, unsigned modifiers = 0, const std::u16string& text = {},
                   bool repeat = false);
  void pushKeyUp(std::uintptr_t handle, int virtualKey, unsigned modifiers = 0);
  // Text committed without a key: one event per UTF-16 unit.
  void pushChars(std::uintptr_t handle, const std::u16string& text);
  void pushImeStartComposition(std::uintptr_t handle);
  // Texts are cut to kImeMaxUnits units, as the seam promises.
  void pushImeComposition(std::uintptr_t handle, const std::u16string& text, int caret);
  void pushImeResult(std::uintptr_t handle, const std::u16string& text);
  void pushImeEndComposition(std::uintptr_t handle);
  // The window system moves or sizes the window: onRectChanging is asked first, as for setRect.
  void pushMove(std::uintptr_t handle, const xPoint& topLeft);
  void pushResize(std::uintptr_t handle, const xPoint& size);
  // The window system minimises or restores the window (onSize).
  void pushMinimize(std::uintptr_t handle);
  void pushRestore(std::uintptr_t handle);
  // Ends the system move that beginSystemMove started (onSystemMoveEnd); nothing without one.
  void pushSystemMoveEnd(std::uintptr_t handle);
  void pushPaint(std::uintptr_t handle);
  void pushCloseRequest(std::uintptr_t handle);
  // The window system destroys the window: it loses its handle, then onDestroyed.
  void pushDestroy(std::uintptr_t handle);

 protected:
  bool prepareNativeWait(std::vector<pollfd>& descriptors) override;

 private:
  struct Journal {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
    void add(const std::string& line);
  };
  class ScriptedEvent;
  class WindowEvent;
  using Delivery = std::function<std::intptr_t(HeadlessWindow&)>;
  using Translation = std::function<void(HeadlessDesktop&, std::uintptr_t handle)>;

  void pushWindowEvent(std::uintptr_t handle, std::string name, Delivery deliver, Translation translate = {});

  std::shared_ptr<Journal> journal_;
  std::shared_ptr<HeadlessDesktop> desktop_;
  mutable std::mutex waitMutex_;  // guards waits_
  mutable std::condition_variable waitsChanged_;
  int waits_ = 0;
};

}  // namespace xPlatform
