// The device link library's own logger, separate from the program log: ten modules with a
// threshold each, syslog-style levels, one target at a time (a syslog datagram socket, the
// console, or a file rotated over ten numbered files). Safe to call from any thread; lines are
// written whole and the byte count and rotation are serialised.
#pragma once

#include <stdarg.h>

extern "C" {

// Modules: the index selects the threshold; the name is written into each line.
enum {
  GLOG_ANY = 0,  // "ANY " set-all, and the logger's own lines
  GLOG_MEM = 1,  // "MEM " primitives, allocators, guard-tag failures
  GLOG_DEV = 2,  // "DEV " device bring-up, send thread, frame dispatch
  GLOG_APP = 3,  // "APP "
  GLOG_NET = 4,  // "NET "
  GLOG_USB = 5,  // "USB " HID access, host USB
  GLOG_CRE = 6,  // "CRE "
  GLOG_WRK = 7,  // "WRK " commands, sockets, users, requests
  GLOG_MIS = 8,  // "MIS "
  GLOG_EVT = 9,  // "EVT " events and listeners
  GLOG_MODULES = 10
};

// Levels: a line is written when its level is at most the module's threshold.
enum {
  GLOG_EMERG = 0,  // the logger's own lines; always shown
  GLOG_ERROR = 3,
  GLOG_WARNING = 4,
  GLOG_NOTICE = 5,
  GLOG_INFO = 6,
  GLOG_DEBUG = 7
};

// Targets of gbase_log_open.
enum { GLOG_TARGET_SYSLOG = 1, GLOG_TARGET_CONSOLE = 2, GLOG_TARGET_FILE = 3 };

// Largest line written, time and tag included; a longer message is cut (and loses its "\n").
#define GLOG_LINE_MAX 384
// A log file is rotated to the next index once this many bytes were written to it.
#define GLOG_ROTATE_BYTES 10485760

// Before the logger starts: keeps (module, level) for the start, the last call winning; returns 0.
// After: module 0 sets all ten thresholds and returns 0; 1..9 set one and return its previous
// threshold; above 9 returns -1. Logs "<name>=<level>".
int gbase_log_set(int module, int level);

// The module's threshold; -1 above 9. Before the start: the pending level, whatever the module.
int gbase_log_get(int module);

// Before the start: keeps the target type and a copy of `path` for the start. After: a type
// 1..3 other than the current one closes the current target and opens the new one (for a file,
// choosing the numbered file as at the start); the current type changes nothing. Returns 0.
// A file path "dir/zrb20.log" gives "dir/zrb20-0.log" .. "dir/zrb20-9.log"; a last component
// without a dot gives "dir/zrb20-0" and so on.
int gbase_log_open(int type, const char* path);

// Starts the logger (the library's start calls it): every threshold 4, the pending target opened
// (console by default; the first numbered file that is missing or at most 10 MiB, appended to, or
// else number 0 truncated), then the pending (module, level) applied. A target that cannot be
// opened leaves none: lines are then dropped. Starting again restarts from the pending settings.
void glog_start(void);

// Closes the target and returns to the not-started state (pending settings are kept).
void glog_stop(void);

// Writes one line (module, level, printf format). Never reports failure: an unusable target only
// loses lines.
void glog_write(int module, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void glog_vwrite(int module, int level, const char* format, va_list args);

}  // extern "C"
