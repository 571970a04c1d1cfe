// The fake desktop behind the headless backend: its windows by handle, the active window and how
// activation moves as a window system moves it, the capture, the monitors, the cursor position,
// the clipboard and the class icons. Shared by the backend and its windows, so either may go
// first. UI thread only; tests reach it through HeadlessBackend.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "xwindow/platform/headless/headless_window.h"
#include "xwindow/platform/monitors.h"

namespace xPlatform {

class HeadlessDesktop {
 public:
  HeadlessDesktop();

  // A new handle for `window` (1, 2, ... in creation order).
  std::uintptr_t addWindow(HeadlessWindow& window);
  // `window` is gone: it loses activation and capture without hearing it, and another window
  // may be activated.
  void removeWindow(HeadlessWindow& window);
  HeadlessWindow* window(std::uintptr_t handle) const;
  std::vector<HeadlessWindow*> windows() const;

  std::uintptr_t activeWindow() const { return active_; }
  // Makes `window` the active window: the one that was hears onActivate(false) first, then
  // `window` onActivate(true). False when it is hidden or not activable.
  bool activate(HeadlessWindow& window);
  // `window` was hidden: when it was active it hears onActivate(false), and the window that was
  // active before it (most recent first) that is still shown, not minimised and activable is
  // activated.
  void windowHidden(HeadlessWindow& window);

  std::uintptr_t captureWindow() const { return capture_; }
  void setCapture(HeadlessWindow& window, bool on);

  std::vector<Monitor> monitors;
  xPoint cursorPosition;
  std::u16string clipboard;
  std::map<std::string, HeadlessImage> classIcons;
  bool createFails = false;

 private:
  // Activates the most recent entry of the history that can be activated.
  void activatePrevious();

  std::uintptr_t nextHandle_ = 1;
  std::map<std::uintptr_t, HeadlessWindow*> windows_;
  std::uintptr_t active_ = 0;
  std::vector<std::uintptr_t> activationHistory_;  // most recently activated last
  std::uintptr_t capture_ = 0;
};

}  // namespace xPlatform
