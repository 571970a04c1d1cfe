// The start and the full stop of the library, and its timing values.
#include <stdlib.h>

#include <atomic>
#include <mutex>

#include "gadget/gbase.h"
#include "gadget/gevent.h"
#include "gadget/glog.h"
#include "gadget/hid.h"
#include "gadget/husb.h"
#include "gadget/hwork.h"

namespace {

constexpr gbase_timing kDefaultTiming = {50, 100, 50, 50, 100, 3000, 500, 51, 100, 1000, 1000, 3000};

std::mutex g_timingLock;
gbase_timing g_timing = kDefaultTiming;

std::mutex g_startLock;  // serialises start and stop
bool g_started = false;
bool g_exitHandler = false;

void stopAtExit() { gbase_shutdown(); }

}  // namespace

extern "C" {

void gbase_timing_get(gbase_timing* out) {
  if (!out) return;
  std::lock_guard<std::mutex> lock(g_timingLock);
  *out = g_timing;
}

void gbase_timing_set(const gbase_timing* timing) {
  std::lock_guard<std::mutex> lock(g_timingLock);
  g_timing = timing ? *timing : kDefaultTiming;
  for (int* value : {&g_timing.read_slice_ms, &g_timing.scan_idle_ms, &g_timing.scan_attempts,
                     &g_timing.worker_poll_ms, &g_timing.queue_wait_ms, &g_timing.submit_slice_ms,
                     &g_timing.sysinfo_wait_ms, &g_timing.sysinfo_attempts, &g_timing.sysinfo_retry_ms,
                     &g_timing.sysclr_wait_ms, &g_timing.user_stop_wait_ms, &g_timing.thread_join_ms}) {
    if (*value < 1) *value = 1;
  }
}

int gbase_init(void) {
  std::lock_guard<std::mutex> lock(g_startLock);
  if (g_started) return GBASE_OK;
  glog_start();
  glog_write(GLOG_ANY, GLOG_EMERG, "%s build:%s.\n", GBASE_VERSION_TEXT, __DATE__ " " __TIME__);
  if (hwork_start() != GBASE_OK) {
    glog_stop();
    return GBASE_EFAULT;
  }
  if (husb_start() != GBASE_OK) {
    husb_stop();
    hwork_stop();
    husb_free();
    glog_stop();
    return GBASE_EFAULT;
  }
  g_started = true;
  if (!g_exitHandler) g_exitHandler = atexit(stopAtExit) == 0;
  return GBASE_OK;
}

void gbase_exit(void) {
  std::lock_guard<std::mutex> lock(g_startLock);
  // The library counts as started afterwards: a later gbase_init starts nothing.
  if (g_started) husb_exit();
}

void gbase_stop_begin(void) {
  std::lock_guard<std::mutex> lock(g_startLock);
  if (g_started) hwork_stop_begin();
}

int gbase_stopping(void) { return hwork_stopping(); }

void gbase_shutdown(void) {
  std::lock_guard<std::mutex> lock(g_startLock);
  if (!g_started) return;
  // Requests end first: a callback or a bring-up waiting for an answer must not hold the stop.
  hwork_stop_begin();
  // The host-USB threads feed the engine, so they stop first; their writers outlive the engine's
  // requests.
  husb_stop();
  hwork_stop();
  husb_free();
  hevt_clear();
  hid_exit();
  glog_write(GLOG_ANY, GLOG_EMERG, "zudoduvud stopped\n");
  g_started = false;
}

}  // extern "C"
