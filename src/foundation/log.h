// The process log. Any thread formats a message and queues it as a record; one storage thread
// writes each record, with a header, to the rotating files of one of ten numbered channels, sends a
// copy as one UDP datagram to an optional log server ([log] server and port of config.ini), and
// echoes it to stderr while a debugger is attached.
//
// Files are named "<dir><name>-<index>.log"; index 0 is the oldest. Lines end with CR LF; each is
// headed "MM-DD hh:mm:ss.mmm L/TAG(pid:tid)[seq]: ". Support tools read these files: keep the
// format.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "foundation/clock.h"

// Queues one record on channel 1. `level` is 'D', 'I', 'W' or 'E'; `tag` names the component.
void logWrite(char level, const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The same for any channel (0-9; other numbers are filed under channel 0).
void logWriteV(char level, int channel, const char* tag, const char* format, va_list args)
    __attribute__((format(printf, 4, 0)));

// The user interface's log call: channel 4.
void loader_trace(int level, const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Configures one channel while the storage is stopped. An empty `dir` means the log folder
// (created when missing); `maxBytes` < 1 becomes 10240, `maxFiles` < 1 becomes 1, an empty name
// "log_<channel>_". False while the storage runs or for a channel outside 0-9.
bool openLogChannel(int channel, std::string name, int maxBytes, int maxFiles, std::string dir);

// Enables the queue and starts the storage thread. Records queued before are written first.
void startLogStorage(std::string dir);

// Waits, at most `timeoutMs` of real time, until the storage thread has written every record
// queued before the call: for a process about to end without stopping the storage. False on
// time-out or when the storage does not run.
bool flushLogStorage(int timeoutMs);

// Disables the queue (later records are dropped), lets the storage thread write everything queued
// before and the exit line, and returns once the thread has ended. Also done at normal process
// exit when nobody stopped the storage.
void stopLogStorage();

// Internals, exposed for tests and for the storage itself.

// One queued line.
struct LogRecord {
  int channel = 0;
  std::uint64_t seq = 0;
  char level = 'I';
  std::string tag;
  std::string message;
  SYSTEMTIME time{};
  std::uint32_t threadId = 0;
};

// Before the storage starts the queue holds at most this many records (the oldest go first).
inline constexpr int kLogQueueLimitBeforeStart = 1024;
// While the storage runs: a bound that only a stalled disk reaches. Dropped records are counted
// and reported by one warning line.
inline constexpr int kLogQueueLimitRunning = 100000;

void setLogQueueEnabled(bool enabled);
// At most `maxRecords` queued (0 or less: no limit); a new record beyond it drops the oldest.
void setLogQueueMaxRecords(int maxRecords);
void enqueueLogRecord(char level, const char* tag, const std::string& message, int channel);
// Takes the oldest record; returns the number still queued, or -1 when the queue was empty. After
// records were dropped, the first record taken is a warning on channel 1 that says how many (it
// has sequence number 0, so the gap in the numbers stays visible).
int popLogRecord(LogRecord& out);
void wakeLogStorage();

// The record header, as written before each message.
std::string formatLogHeader(const LogRecord& record);

// Whether a debugger (a tracer) is attached to this process.
bool isDebuggerPresent();
