/*
 * Joins the UI thread's message loop to the window manager and adds hot keys and long presses.
 * start publishes the station globally and connects the hot-key signal; shutdown undoes the
 * connection and closes the windows. Key-downs are checked against the hot-key table first, and
 * the rest arm the timer and go on to the window manager. A matching hot key comes back later
 * through the event loop to onHotKey.
 */
#include "xwindow/window/xWorkStation.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>

#include "foundation/task_thread.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xthreadmessage.h"
#include "xwindow/platform/backend.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xViewEvent.h"

namespace {

xWorkStation* g_pStation = nullptr;

constexpr unsigned kHotKeyModifierMask =
    xPlatform::kModShift | xPlatform::kModControl | xPlatform::kModAlt | xPlatform::kModWin;
constexpr unsigned kHotKeyFlagMask = kHotKeyModifierMask | kHotKeyNoRepeat;

}  // namespace

xWorkStation* getCurrentStation() {
  if (g_pStation == nullptr) {
    xLog(xLogError, "getCurrentStation pStation is NULL");
    std::abort();
  }
  return g_pStation;
}

xWorkStation* findCurrentStation() { return g_pStation; }

xWorkStation::xWorkStation(const std::string& threadName) : xKernel::xThreadLocal(threadName) {}

// The loop is stopped only from another thread. The global pointers are cleared only if they still
// name this station, so a newer one keeps its place.
xWorkStation::~xWorkStation() {
  // The loop calls this object's overrides: it ends before the windows go.
  if (queueOwner() != 0 && currentThreadId() != queueOwner()) Stop();
  shutdown();
  if (g_pStation == this) g_pStation = nullptr;
  if (currentWindowManager() == this) setCurrentWindowManager(nullptr);
}

bool xWorkStation::start() {
  m_pHostThread = xKernel::currentThread();
  g_pStation = this;
  setCurrentWindowManager(this);
  if (xPlatform::Backend* backend = xPlatform::currentBackend()) {
    xScreenPixels icon;
    // Negative sides are clamped before the cast, which would turn them into huge sizes. A 32 x 32
    // icon needs 1024 pixels and gets a stride of 128 bytes.
    const std::size_t needed = static_cast<std::size_t>(std::max(m_classIcon.width, 0)) *
                               static_cast<std::size_t>(std::max(m_classIcon.height, 0));
    if (needed > 0 && m_classIcon.pixels.size() >= needed) {
      icon.data = m_classIcon.pixels.data();
      icon.width = m_classIcon.width;
      icon.height = m_classIcon.height;
      icon.stride = m_classIcon.width * 4;
    }
    backend->registerWindowClass(kWindowClassName, icon);
  }
  // The flag keeps a second start from connecting again.
  if (!m_bHotKeysConnected) hotKeySignal().connect(this, &xWorkStation::onHotKeySignal);
  m_bHotKeysConnected = true;
  m_bShutDown = false;
  return true;
}

bool xWorkStation::shutdown() {
  if (m_bShutDown) return false;
  // Set before the teardown, so a call made while windows close returns false at once.
  m_bShutDown = true;
  m_longPressTimer.stop();
  hotKeySignal().disconnect(this, &xWorkStation::onHotKeySignal);
  m_bHotKeysConnected = false;
  m_hotKeys.clear();
  closeAllWindows();
  deleteClosedViews();
  return true;
}

bool xWorkStation::onMessage(xKernel::xThreadMessage* message) { return onThreadMessage(message); }

bool xWorkStation::onThreadMessage(xKernel::xThreadMessage* message) {
  if (message == nullptr || message->id != kWakeWindowEventsMessage) return false;
  // Each message handles one window event, so every event needs its own wake-up.
  processWindowEvent();
  return true;
}

int xWorkStation::onWakeMessage(xKernel::xThreadMessage* message) { return onThreadMessage(message) ? 1 : 0; }

bool xWorkStation::wakeWindowEvents() {
  return postMessage(kWakeWindowEventsMessage, 0, 0, this, &xWorkStation::onWakeMessage);
}

void xWorkStation::onWindowActivate(xView* root, bool active) {
  xWindowManager::onWindowActivate(root, active);
  m_longPressTimer.stop();
}

// ---- Keys ----

bool xWorkStation::onKeyEvent(int keyCode, bool down, bool repeat, unsigned modifiers) {
  if (down) {
    // A hot key neither arms the long-press timer nor reaches the focus view.
    if (takeHotKey(keyCode, repeat, modifiers)) return true;
    // Every key-down restarts it: the long press comes 2000 ms after the last one of a held key.
    m_longPressTimer.startSingleShotWithValue(m_longPressDelayMs, keyCode, this, &xWorkStation::onLongPressTimeOut);
  } else {
    // Any key-up stops the timer, not just that of the key which armed it.
    m_longPressTimer.stop();
  }
  return xWindowManager::onKeyEvent(keyCode, down, repeat, modifiers);
}

void xWorkStation::onLongPressTimeOut(xKernel::xThreadTimer* /*timer*/, int keyCode) {
  // The focus is looked up when the timer fires, not when the key went down. Without a focus view
  // the signal below is still emitted.
  if (xView* focus = activeFocusView()) {
    xViewEvent_key event(xEventKeyLongPress, keyCode, true);
    dispatchEventFromRoot(focus, event);
  }
  m_signalLongPress.emit(keyCode, reinterpret_cast<void*>(1), 0, this);
}

// ---- Hot keys ----

bool xWorkStation::registerHotKey(int id, unsigned modifierFlags, int virtualKey) {
  const unsigned flags = modifierFlags & kHotKeyFlagMask;
  // kHotKeyNoRepeat alone passes this test and registers a key that fires with no modifier held.
  if (flags == 0) return false;
  for (const auto& [otherId, hotKey] : m_hotKeys) {
    // The no-repeat flag is left out of the comparison, so two ids cannot share a combination by
    // differing only in it.
    if (otherId != id && hotKey.virtualKey == virtualKey &&
        (hotKey.flags & kHotKeyModifierMask) == (flags & kHotKeyModifierMask)) {
      return false;
    }
  }
  m_hotKeys[id] = HotKey{flags, virtualKey};
  return true;
}

bool xWorkStation::unregisterHotKey(int id) { return m_hotKeys.erase(id) > 0; }

bool xWorkStation::takeHotKey(int keyCode, bool repeat, unsigned modifiers) {
  const unsigned held = modifiers & kHotKeyModifierMask;
  for (const auto& [id, hotKey] : m_hotKeys) {
    // Modifiers must match exactly: an entry for control (2) does not fire while shift and control
    // (3) are held.
    if (hotKey.virtualKey != keyCode || (hotKey.flags & kHotKeyModifierMask) != held) continue;
    // The combination is ours either way; a repeat just does not fire a no-repeat entry again.
    if (repeat && (hotKey.flags & kHotKeyNoRepeat) != 0) return true;
    // Key 0x41 with control held gives 0x410002.
    const std::intptr_t lparam = (static_cast<std::intptr_t>(keyCode) << 16) | static_cast<std::intptr_t>(held);
    // The event is posted, not handled here, so onHotKey runs after this key-down. The key is
    // consumed even when there is no backend.
    if (xPlatform::Backend* backend = xPlatform::currentBackend()) {
      backend->postEvent(std::make_unique<xPlatform::NativeEvent>(xPlatform::NativeEventKind::HotKey,
                                                                  static_cast<std::uintptr_t>(id), lparam));
    }
    return true;
  }
  return false;
}

int xWorkStation::onHotKeySignal(xSignal* /*signal*/, int id, void* lparam, int /*unused*/, void* /*unused*/) {
  onHotKey(static_cast<std::uintptr_t>(id), reinterpret_cast<std::intptr_t>(lparam));
  return 0;
}

void xWorkStation::onHotKey(std::uintptr_t /*wparam*/, std::intptr_t /*lparam*/) {}
