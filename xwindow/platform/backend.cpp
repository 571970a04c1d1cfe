/*
 * Merges events posted from any thread with a backend's native ones, and keeps the registry from
 * which the current backend is made. The loop takes events until none is left, then calls
 * prepareToWait and may block only when that returns true. The selection's mutex covers factories
 * and owner, while currentBackend() reads just the atomic pointer.
 */
#include "xwindow/platform/backend.h"

#include <atomic>
#include <map>

namespace xPlatform {

void Backend::postEvent(std::unique_ptr<NativeEvent> event) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.push_back(std::move(event));
  }
  // Raised after the push, so a loop woken by it finds the event already queued.
  postedWake_.raise();
}

std::unique_ptr<NativeEvent> Backend::takeEvent() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!posted_.empty()) {
      std::unique_ptr<NativeEvent> event = std::move(posted_.front());
      posted_.pop_front();
      return event;
    }
  }
  // Runs with the mutex released, so an override may call postEvent without deadlocking.
  return takeNativeEvent();
}

bool Backend::prepareToWait(std::vector<pollfd>& descriptors) {
  // Drained before the queue is looked at: a post after the look raises it again.
  postedWake_.drain();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!posted_.empty()) return false;
  }
  if (!prepareNativeWait(descriptors)) return false;
  descriptors.push_back({postedWake_.fd(), POLLIN, 0});
  return true;
}

namespace {

struct Selection {
  std::mutex mutex;  // guards factories and owner
  std::map<std::string, BackendFactory> factories;
  std::unique_ptr<Backend> owner;
  std::atomic<Backend*> current{nullptr};
};

// Never destroyed: the loop may still ask for the backend while statics are torn down.
Selection& selection() {
  static Selection* instance = new Selection;
  return *instance;
}

}  // namespace

void registerBackend(const std::string& name, BackendFactory factory) {
  std::lock_guard<std::mutex> lock(selection().mutex);
  selection().factories[name] = std::move(factory);
}

bool selectBackend(const std::string& name) {
  Selection& s = selection();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Cleared before the owner is destroyed, so currentBackend() cannot hand out a dying backend.
  s.current.store(nullptr);
  s.owner.reset();
  const auto factory = s.factories.find(name);
  if (factory == s.factories.end()) return false;
  // The factory runs under the mutex: registering or selecting a backend from inside it would
  // deadlock.
  s.owner = factory->second();
  s.current.store(s.owner.get());
  return s.owner != nullptr;
}

void releaseBackend() {
  Selection& s = selection();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.current.store(nullptr);
  s.owner.reset();
}

Backend* currentBackend() { return selection().current.load(); }

}  // namespace xPlatform
