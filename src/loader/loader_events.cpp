#include "loader/loader_events.h"

#include <exception>
#include <mutex>
#include <utility>

#include "foundation/log.h"

namespace {

// A slot is replaced under its lock; the call is made on a copy outside it, so a listener may
// post again or replace a slot without deadlocking.
struct ListenerSlot {
  std::mutex mutex;
  LoaderEventListener listener;

  void set(LoaderEventListener replacement) {
    std::lock_guard<std::mutex> lock(mutex);
    listener = std::move(replacement);
  }
  LoaderEventListener get() {
    std::lock_guard<std::mutex> lock(mutex);
    return listener;
  }
};

ListenerSlot& sessionSlot() {
  static ListenerSlot slot;
  return slot;
}

ListenerSlot& uiSlot() {
  static ListenerSlot slot;
  return slot;
}

// A listener that throws must not take the posting thread (the worker, the device's task queue)
// down, nor keep the pair from the next listener.
void callListener(const LoaderEventListener& listener, LoaderEvent event, WorkState state) {
  if (!listener) return;
  try {
    listener(event, state);
  } catch (const std::exception& e) {
    logWrite('E', "NOTIFY", "loader event listener failed: %s", e.what());
  } catch (...) {
    logWrite('E', "NOTIFY", "loader event listener failed");
  }
}

}  // namespace

const char* loaderEventText(int event) {
  switch (event) {
    case 0: return "none";
    case 1: return "connect";
    case 2: return "download_app";
    case 3: return "download_rom";
    case 4: return "rom_need_upgrade";
    case 5: return "install";
    case 6: return "launch";
    case 7: return "loaderexit";
    case 11: return "install audio plugin";
    default: return "unknown";
  }
}

const char* workStateText(int state) {
  switch (state) {
    case 0: return "none";
    case 1: return "start";
    case 2: return "sucess";
    case 3: return "failed";
    case 4: return "abort";
    default: return "unknown";
  }
}

void logLoaderEvent(int event, int state) {
  logWrite('I', "NOTIFY", "loader event:[%s] state:[%s]", loaderEventText(event), workStateText(state));
}

void notifyLoaderEvent(int event, int state) {
  logLoaderEvent(event, state);
  const auto pairEvent = static_cast<LoaderEvent>(event);
  const auto pairState = static_cast<WorkState>(state);
  callListener(sessionSlot().get(), pairEvent, pairState);
  callListener(uiSlot().get(), pairEvent, pairState);
}

void setLoaderEventListener(LoaderEventListener listener) { uiSlot().set(std::move(listener)); }

void setSessionEventListener(LoaderEventListener listener) { sessionSlot().set(std::move(listener)); }
