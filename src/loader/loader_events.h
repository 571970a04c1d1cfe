// Loader events: every step of the loader that the user should see, reported as a pair of an
// event and a state. Any loader thread posts a pair with notifyLoaderEvent; the hub logs it and
// hands it, synchronously and on the posting thread, first to the session's own listener and then
// to the user interface's listener. Nothing is queued here: a listener that hands the pair to
// another thread does its own queueing, and a pair posted while a slot is empty never reaches it.
#pragma once

#include <functional>

enum class LoaderEvent : int {
  none = 0,
  connect = 1,
  download_app = 2,
  download_rom = 3,
  rom_need_upgrade = 4,
  install = 5,       // the firmware image was handed to the device
  launch = 6,
  loaderexit = 7,
  // 8, 9 and 10 (session errors 3, 4 and 16) and 12 (the device's driver upgrade runs) are
  // posted without a name.
  install_audio_plugin = 11,
};

enum class WorkState : int { none = 0, start = 1, sucess = 2, failed = 3, abort = 4 };

using LoaderEventListener = std::function<void(LoaderEvent, WorkState)>;

// Logs the pair ("NOTIFY") and calls the session's listener, then the user interface's. Any thread;
// the listeners run on the caller's thread and must be quick.
void notifyLoaderEvent(int event, int state);
inline void notifyLoaderEvent(LoaderEvent event, WorkState state) {
  notifyLoaderEvent(static_cast<int>(event), static_cast<int>(state));
}

// Replace the user interface's (respectively the session's) listener; an empty callable clears the
// slot. Safe while other threads post: a pair in flight reaches the listener it started with.
void setLoaderEventListener(LoaderEventListener listener);
void setSessionEventListener(LoaderEventListener listener);

// The names the log shows: "unknown" for values without one.
const char* loaderEventText(int event);
const char* workStateText(int state);
// Writes the hub's log line for a pair.
void logLoaderEvent(int event, int state);
