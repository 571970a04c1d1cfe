/*
 * Plays the window system from memory. Scripted events go through postEvent, so they share the
 * base class's queue and wake-up, and they write to the journal as the loop dispatches and
 * translates them. Window and desktop calls read or change the shared HeadlessDesktop without a
 * lock here, which ties them to the UI thread. The journal and the wait count have their own
 * mutexes, so a test thread can follow the loop's progress.
 */
#include "xwindow/platform/headless/headless_backend.h"

#include <chrono>

#include "xwindow/platform/headless/headless_desktop.h"

namespace xPlatform {

class HeadlessBackend::ScriptedEvent : public NativeEvent {
 public:
  ScriptedEvent(NativeEventKind kind, std::string name, std::intptr_t dispatchResult, std::uintptr_t wParam,
                std::intptr_t lParam, std::shared_ptr<Journal> journal)
      : NativeEvent(kind, wParam, lParam),
        name_(std::move(name)),
        dispatchResult_(dispatchResult),
        journal_(std::move(journal)) {}

  std::intptr_t dispatch() override {
    journal_->add("dispatch " + name_);
    return dispatchResult_;
  }
  void translate() override { journal_->add("translate " + name_); }

 private:
  std::string name_;
  std::intptr_t dispatchResult_;
  // Shared, so an event already taken from the queue can still write after the backend is gone.
  std::shared_ptr<Journal> journal_;
};

void HeadlessBackend::Journal::add(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex);
  lines.push_back(line);
}

HeadlessBackend::HeadlessBackend()
    : journal_(std::make_shared<Journal>()), desktop_(std::make_shared<HeadlessDesktop>()) {}

// The cast gives null both when no backend is selected and when another kind is.
HeadlessBackend* HeadlessBackend::current() { return dynamic_cast<HeadlessBackend*>(currentBackend()); }

void HeadlessBackend::pushEvent(const std::string& name, std::intptr_t dispatchResult) {
  postEvent(std::make_unique<ScriptedEvent>(NativeEventKind::Window, name, dispatchResult, 0, 0, journal_));
}

void HeadlessBackend::pushHotKey(int id, std::intptr_t lParam) {
  // Id 7 is journalled as "dispatch hotkey 7"; the dispatch result 0 lets the loop translate it
  // too.
  postEvent(std::make_unique<ScriptedEvent>(NativeEventKind::HotKey, "hotkey " + std::to_string(id), 0,
                                            static_cast<std::uintptr_t>(id), lParam, journal_));
}

void HeadlessBackend::pushQuit() { postEvent(std::make_unique<NativeEvent>(NativeEventKind::Quit)); }

void HeadlessBackend::note(const std::string& line) { journal_->add(line); }

std::vector<std::string> HeadlessBackend::journal() const {
  std::lock_guard<std::mutex> lock(journal_->mutex);
  // Copied while the lock is held, so the caller's list stays fixed as other threads add lines.
  return journal_->lines;
}

void HeadlessBackend::clearJournal() {
  std::lock_guard<std::mutex> lock(journal_->mutex);
  journal_->lines.clear();
}

int HeadlessBackend::waitCount() const {
  std::lock_guard<std::mutex> lock(waitMutex_);
  return waits_;
}

bool HeadlessBackend::waitForWaits(int count, int realTimeoutMs) const {
  std::unique_lock<std::mutex> lock(waitMutex_);
  // The predicate is tested before sleeping, so a count already reached returns at once; a timeout
  // returns false. The count is never reset: to see one more wait after waitCount() gave 3, wait
  // for 4.
  return waitsChanged_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [&] { return waits_ >= count; });
}

// Reached only when prepareToWait found no posted event, so each count means the queue was empty
// at that look. It adds no descriptors; the base class appends the posted-event wake-up
// afterwards.
bool HeadlessBackend::prepareNativeWait(std::vector<pollfd>&) {
  {
    std::lock_guard<std::mutex> lock(waitMutex_);
    ++waits_;
  }
  waitsChanged_.notify_all();
  return true;
}

std::unique_ptr<NativeWindow> HeadlessBackend::createWindow(const WindowParams& params, WindowEventSink& sink) {
  if (desktop_->createFails) return nullptr;
  return std::make_unique<HeadlessWindow>(desktop_, params, sink);
}

bool HeadlessBackend::registerWindowClass(const std::string& className, const xScreenPixels& icon) {
  desktop_->classIcons[className] = HeadlessImage::copyOf(icon);
  return true;
}

std::vector<Monitor> HeadlessBackend::monitors() { return desktop_->monitors; }

xRect HeadlessBackend::desktopWorkArea() {
  const std::optional<Monitor> primary = primaryMonitor(desktop_->monitors);
  return primary ? primary->workArea : xRect{};
}

bool HeadlessBackend::cursorPosition(xPoint& point) {
  point = desktop_->cursorPosition;
  return true;
}

std::uintptr_t HeadlessBackend::foregroundWindow() { return desktop_->activeWindow(); }

std::u16string HeadlessBackend::clipboardText() { return desktop_->clipboard; }

bool HeadlessBackend::setClipboardText(const std::u16string& text) {
  desktop_->clipboard = text;
  return true;
}

HeadlessWindow* HeadlessBackend::window(std::uintptr_t handle) const { return desktop_->window(handle); }

std::vector<HeadlessWindow*> HeadlessBackend::windows() const { return desktop_->windows(); }

std::uintptr_t HeadlessBackend::captureWindow() const { return desktop_->captureWindow(); }

void HeadlessBackend::setCreateFails(bool fails) { desktop_->createFails = fails; }

void HeadlessBackend::setMonitors(const std::vector<Monitor>& monitors) {
  // Setting an equal list queues nothing, so a test must change something to get display events.
  if (monitors == desktop_->monitors) return;
  // Stored before the events are queued, so a sink that asks for the monitors in onDisplayChange
  // sees the new ones.
  desktop_->monitors = monitors;
  for (HeadlessWindow* window : desktop_->windows()) {
    // Queued by handle, not by pointer, because the window may be destroyed before its event is
    // dispatched.
    pushWindowEvent(window->nativeHandle(), "displayChange", [](HeadlessWindow& target) {
      target.sink().onDisplayChange();
      return 0;
    });
  }
}

void HeadlessBackend::setCursorPosition(const xPoint& position) { desktop_->cursorPosition = position; }

void registerHeadlessBackend() {
  // Each selection makes a new backend, so the journal, the fake desktop and the wait count start
  // afresh.
  registerBackend("headless", [] { return std::make_unique<HeadlessBackend>(); });
}

}  // namespace xPlatform
