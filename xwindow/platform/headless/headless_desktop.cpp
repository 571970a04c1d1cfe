/*
 * Maps handles to live windows and decides which one is active and which holds the capture, 0
 * meaning none. A window registers in its constructor and must be removed before it dies, because
 * the map holds plain pointers. When the active window is hidden or removed, the activation
 * history supplies the next one.
 */
#include "xwindow/platform/headless/headless_desktop.h"

#include <algorithm>

namespace xPlatform {

HeadlessDesktop::HeadlessDesktop()
    : monitors{{"FAKE-1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, 96, true}} {}

std::uintptr_t HeadlessDesktop::addWindow(HeadlessWindow& window) {
  const std::uintptr_t handle = nextHandle_++;
  windows_[handle] = &window;
  return handle;
}

void HeadlessDesktop::removeWindow(HeadlessWindow& window) {
  const std::uintptr_t handle = window.nativeHandle();
  windows_.erase(handle);
  std::erase(activationHistory_, handle);
  if (capture_ == handle) capture_ = 0;
  if (active_ != handle) return;
  // With active_ at 0, activate() finds no previous window to tell, so the removed one hears
  // nothing.
  active_ = 0;
  activatePrevious();
}

HeadlessWindow* HeadlessDesktop::window(std::uintptr_t handle) const {
  const auto found = windows_.find(handle);
  return found != windows_.end() ? found->second : nullptr;
}

std::vector<HeadlessWindow*> HeadlessDesktop::windows() const {
  std::vector<HeadlessWindow*> all;
  for (const auto& [handle, window] : windows_) all.push_back(window);
  return all;
}

bool HeadlessDesktop::activate(HeadlessWindow& window) {
  if (!window.isVisible() || !window.isActivable()) return false;
  const std::uintptr_t handle = window.nativeHandle();
  if (active_ == handle) return true;
  const std::uintptr_t previous = active_;
  // Set before any sink runs: a sink that asks sees the new state, and if it activates yet another
  // window, the last check keeps this one from hearing onActivate(true).
  active_ = handle;
  std::erase(activationHistory_, handle);
  activationHistory_.push_back(handle);
  // Each sink may change the desktop: windows are looked up again after every call.
  if (HeadlessWindow* old = this->window(previous)) old->sink().onActivate(false);
  if (HeadlessWindow* now = this->window(handle); now != nullptr && active_ == handle) now->sink().onActivate(true);
  return true;
}

void HeadlessDesktop::windowHidden(HeadlessWindow& window) {
  const std::uintptr_t handle = window.nativeHandle();
  if (capture_ == handle) capture_ = 0;
  if (active_ != handle) return;
  active_ = 0;
  window.sink().onActivate(false);
  // Skipped when the sink has already activated a window itself.
  if (active_ == 0) activatePrevious();
}

void HeadlessDesktop::activatePrevious() {
  for (auto entry = activationHistory_.rbegin(); entry != activationHistory_.rend(); ++entry) {
    HeadlessWindow* candidate = window(*entry);
    if (candidate != nullptr && candidate->isVisible() && !candidate->isMinimized() && candidate->isActivable()) {
      activate(*candidate);
      // The loop must end here, since activate() changes the history and invalidates the iterator.
      return;
    }
  }
}

void HeadlessDesktop::setCapture(HeadlessWindow& window, bool on) {
  const std::uintptr_t handle = window.nativeHandle();
  if (on) {
    capture_ = handle;
  } else if (capture_ == handle) {
    // Only the holder can release the capture.
    capture_ = 0;
  }
}

}  // namespace xPlatform
