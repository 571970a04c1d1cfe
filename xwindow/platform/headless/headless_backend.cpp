#include "xwindow/platform/headless/headless_backend.h"

#include <chrono>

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
  std::shared_ptr<Journal> journal_;
};

void HeadlessBackend::Journal::add(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex);
  lines.push_back(line);
}

HeadlessBackend::HeadlessBackend() : journal_(std::make_shared<Journal>()) {}

HeadlessBackend* HeadlessBackend::current() { return dynamic_cast<HeadlessBackend*>(currentBackend()); }

void HeadlessBackend::pushEvent(const std::string& name, std::intptr_t dispatchResult) {
  postEvent(std::make_unique<ScriptedEvent>(NativeEventKind::Window, name, dispatchResult, 0, 0, journal_));
}

void HeadlessBackend::pushHotKey(int id, std::intptr_t lParam) {
  postEvent(std::make_unique<ScriptedEvent>(NativeEventKind::HotKey, "hotkey " + std::to_string(id), 0,
                                            static_cast<std::uintptr_t>(id), lParam, journal_));
}

void HeadlessBackend::pushQuit() { postEvent(std::make_unique<NativeEvent>(NativeEventKind::Quit)); }

void HeadlessBackend::note(const std::string& line) { journal_->add(line); }

std::vector<std::string> HeadlessBackend::journal() const {
  std::lock_guard<std::mutex> lock(journal_->mutex);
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
  return waitsChanged_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [&] { return waits_ >= count; });
}

bool HeadlessBackend::prepareNativeWait(std::vector<pollfd>&) {
  {
    std::lock_guard<std::mutex> lock(waitMutex_);
    ++waits_;
  }
  waitsChanged_.notify_all();
  return true;
}

void registerHeadlessBackend() {
  registerBackend("headless", [] { return std::make_unique<HeadlessBackend>(); });
}

}  // namespace xPlatform
