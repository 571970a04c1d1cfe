/*
 * Holds one set of counters for the whole process behind a mutex, written by a download and read
 * by a poller. The empty flag tells "nothing to report" apart from a download that has received 0
 * bytes: set clears it and reset raises it.
 */
#include "thrift/download_progress.h"

#include <mutex>

namespace {

struct Store {
  std::mutex mutex;
  bool empty = true;
  int total = 0;
  int received = 0;
  int extra = 0;
};

// Made on first use and never destroyed, so a poll during process exit still finds it.
Store& store() {
  // C++ runs this initialisation once even when two threads arrive together, so both lock the same
  // mutex.
  static Store* const instance = new Store;
  return *instance;
}

}  // namespace

void DownloadProgress::reset() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.empty = true;
  s.total = s.received = s.extra = 0;
}

void DownloadProgress::set(int total, int received) {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.empty = false;
  s.total = total;
  s.received = received;
}

bool DownloadProgress::get(int& total, int& received, int& extra) {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.empty) return false;
  total = s.total;
  received = s.received;
  extra = s.extra;
  return true;
}

bool getDownloadProgress(int& total, int& received, int& extra) {
  return DownloadProgress::get(total, received, extra);
}
