// Helpers for tests that run the device link library: its waits shortened, and bounded polling.
#pragma once

#include "gadget/gbase.h"
#include "support/eventually.h"

namespace testing_support {

// The library's waits shortened for tests; the rest keep their defaults.
inline gbase_timing fastTiming() {
  gbase_timing timing;
  gbase_timing_get(&timing);
  timing.scan_idle_ms = 20;
  timing.worker_poll_ms = 10;
  timing.queue_wait_ms = 20;
  timing.sysinfo_retry_ms = 10;
  timing.user_stop_wait_ms = 500;
  return timing;
}

}  // namespace testing_support
