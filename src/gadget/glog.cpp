/*
 * Formats log lines and writes them to the console, the syslog socket or a rotating set of ten
 * files. Settings made before the start are stored and applied by glog_start; after it they take
 * effect at once. A line first passes a threshold check without a lock, is then formatted in a
 * stack buffer and takes the mutex only to be written, so filtered calls stay cheap. The mutex is
 * not recursive, so code that holds it must not log.
 */
#include "gadget/glog.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "foundation/clock.h"

namespace {

const char* const kModuleNames[GLOG_MODULES] = {"ANY ", "MEM ", "DEV ", "APP ", "NET ",
                                                "USB ", "CRE ", "WRK ", "MIS ", "EVT "};
const char* const kLevelLabels[10] = {"<0+emerg >", "<1+alert >", "<2+crit  >", "<3+error >", "<4+warnin>",
                                      "<5+notice>", "<6+info  >", "<7+debug >", "<8+apykky>", "<9+anydbg>"};
const char kTag[] = "GAG";
const int kFileCount = 10;

struct Logger {
  // Guards everything below but the thresholds and the started flag, which are read on every
  // call before a line is even formatted.
  std::mutex mutex;
  std::atomic<bool> started{false};
  std::atomic<int> thresholds[GLOG_MODULES] = {};

  int type = GLOG_TARGET_CONSOLE;
  // -1 means no open target; a line that finds it so is dropped.
  int fd = -1;
  std::string path;
  std::string name;
  int index = 0;
  // Applies to the next file open only, which clears it; set when a file that may hold old lines
  // is to be reused.
  bool truncateNext = false;
  // Counts bytes since the target was opened, not what the file already held.
  size_t written = 0;

  // Given before the start.
  int pendingModule = 0;
  int pendingLevel = GLOG_ERROR;
  int pendingType = GLOG_TARGET_CONSOLE;
  std::string pendingPath;
};

// Never destroyed: library threads may still log while the process exits.
Logger& logger() {
  static Logger* instance = new Logger;
  return *instance;
}

// Puts the number before the extension: "logs/a.txt" with 3 gives "logs/a-3.txt". A dot inside a
// directory name does not count, so "v1.2/log" gives "v1.2/log-3".
std::string indexedName(const std::string& path, int index) {
  const size_t separator = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos && (separator == std::string::npos || dot > separator)) {
    return path.substr(0, dot) + "-" + std::to_string(index) + path.substr(dot);
  }
  return path + "-" + std::to_string(index);
}

// Picks the first numbered file that is missing or not yet full; all full means number 0, emptied.
void chooseFile(Logger& log) {
  for (int i = 0; i < kFileCount; ++i) {
    const std::string candidate = indexedName(log.path, i);
    struct stat st{};
    if (::stat(candidate.c_str(), &st) != 0 || st.st_size <= GLOG_ROTATE_BYTES) {
      log.index = i;
      log.name = candidate;
      log.truncateNext = false;
      return;
    }
  }
  log.index = 0;
  log.name = indexedName(log.path, 0);
  log.truncateNext = true;
}

void closeTarget(Logger& log) {
  // Descriptors 0 to 2 belong to the process, so leaving the console target must not close
  // standard output.
  if (log.fd > STDERR_FILENO) ::close(log.fd);
  log.fd = -1;
}

// Closes the old target first and leaves fd at -1 on any failure, which callers test instead of a
// return value. Call with the mutex held.
void openTarget(Logger& log) {
  closeTarget(log);
  log.written = 0;
  switch (log.type) {
    case GLOG_TARGET_SYSLOG: {
      const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return;
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      ::strncpy(address.sun_path, "/dev/log", sizeof(address.sun_path) - 1);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return;
      }
      log.fd = fd;
      return;
    }
    case GLOG_TARGET_CONSOLE:
      log.fd = STDOUT_FILENO;
      return;
    case GLOG_TARGET_FILE: {
      // The name is empty when no path was given, and then no file is opened.
      if (log.name.empty()) return;
      const int flags = O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | (log.truncateNext ? O_TRUNC : 0);
      log.truncateNext = false;
      log.fd = ::open(log.name.c_str(), flags, 0600);
      return;
    }
    default:
      return;
  }
}

// Writes the line to the open target; false when the write failed.
bool writeLine(Logger& log, int level, const char* line, size_t length, size_t consoleOffset) {
  if (log.type == GLOG_TARGET_CONSOLE) {
    const char* colour = nullptr;
    // Colour codes go only to a terminal, so output redirected to a file or pipe stays plain.
    if (::isatty(log.fd)) {
      if (level <= GLOG_ERROR) colour = "\033[31m";
      else if (level == GLOG_WARNING) colour = "\033[33m";
    }
    static const char kRestore[] = "\033[39m";
    iovec parts[3];
    int count = 0;
    if (colour) parts[count++] = {const_cast<char*>(colour), ::strlen(colour)};
    // The console line leaves out the date, time and tag and starts at the bracket with the
    // process and thread ids.
    parts[count++] = {const_cast<char*>(line + consoleOffset), length - consoleOffset};
    if (colour) parts[count++] = {const_cast<char*>(kRestore), sizeof(kRestore) - 1};
    // One call for all parts keeps the colour codes and their line together.
    return ::writev(log.fd, parts, count) >= 0;
  }
  // MSG_NOSIGNAL makes a lost peer a failed send, where SIGPIPE could end the process.
  if (log.type == GLOG_TARGET_SYSLOG) return ::send(log.fd, line, length, MSG_NOSIGNAL) >= 0;
  return ::write(log.fd, line, length) >= 0;
}

}  // namespace

extern "C" {

// Before the start only the last module and level pair is kept, and the module is checked when
// glog_start applies it. Afterwards it returns the module's previous level, 0 for GLOG_ANY, or -1
// for a module out of range.
int gbase_log_set(int module, int level) {
  Logger& log = logger();
  if (!log.started.load()) {
    std::lock_guard<std::mutex> lock(log.mutex);
    log.pendingModule = module;
    log.pendingLevel = level;
    return 0;
  }
  if (module < 0 || module >= GLOG_MODULES) return -1;
  glog_write(GLOG_ANY, GLOG_EMERG, "%s=%d\n", kModuleNames[module], level);
  if (module == GLOG_ANY) {
    for (auto& threshold : log.thresholds) threshold.store(level);
    return 0;
  }
  return log.thresholds[module].exchange(level);
}

// Before the start the stored level is returned whatever module is asked for.
int gbase_log_get(int module) {
  Logger& log = logger();
  if (!log.started.load()) {
    std::lock_guard<std::mutex> lock(log.mutex);
    return log.pendingLevel;
  }
  if (module < 0 || module >= GLOG_MODULES) return -1;
  return log.thresholds[module].load();
}

int gbase_log_open(int type, const char* path) {
  Logger& log = logger();
  std::lock_guard<std::mutex> lock(log.mutex);
  if (!log.started.load()) {
    log.pendingType = type;
    log.pendingPath = path ? path : "";
    return 0;
  }
  // A call with the type already in use changes nothing, not even the path.
  if (type < GLOG_TARGET_SYSLOG || type > GLOG_TARGET_FILE || type == log.type) return 0;
  closeTarget(log);
  log.type = type;
  log.path = path ? path : "";
  log.name.clear();
  if (!log.path.empty()) chooseFile(log);
  openTarget(log);
  return 0;
}

// Resets every threshold to GLOG_WARNING and the target to the stored settings, so a restart
// carries nothing over from the previous run's file position.
void glog_start(void) {
  Logger& log = logger();
  int pendingModule = 0;
  int pendingLevel = 0;
  int type = 0;
  {
    std::lock_guard<std::mutex> lock(log.mutex);
    closeTarget(log);
    for (auto& threshold : log.thresholds) threshold.store(GLOG_WARNING);
    log.path.clear();
    log.name.clear();
    log.index = 0;
    log.written = 0;
    log.truncateNext = false;
    log.type = log.pendingType;
    log.path = log.pendingPath;
    if (!log.path.empty()) chooseFile(log);
    openTarget(log);
    // Must be set before gbase_log_set below, which would otherwise only store the level again.
    log.started.store(true);
    // Copied out under the lock because the calls below take the same mutex themselves and must
    // run after it is released.
    pendingModule = log.pendingModule;
    pendingLevel = log.pendingLevel;
    type = log.type;
  }
  glog_write(GLOG_ANY, GLOG_EMERG, "%s log :type=%d,time=%d,E=%d,W=%d,N=%d,I=%d,D=%d\n", kTag, type, 0,
             GLOG_ERROR, GLOG_WARNING, GLOG_NOTICE, GLOG_INFO, GLOG_DEBUG);
  gbase_log_set(pendingModule, pendingLevel);
}

// From here on settings are stored for the next start again; the thresholds keep their values.
void glog_stop(void) {
  Logger& log = logger();
  std::lock_guard<std::mutex> lock(log.mutex);
  closeTarget(log);
  log.started.store(false);
}

void glog_vwrite(int module, int level, const char* format, va_list args) {
  Logger& log = logger();
  // The range checks also keep the indexes into the thresholds and both name tables in bounds.
  if (module < 0 || module >= GLOG_MODULES || level < 0 || level > 9) return;
  if (level > log.thresholds[module].load()) return;

  char line[GLOG_LINE_MAX + 1];
  SYSTEMTIME now{};
  getLocalTime(now);
  int used = ::snprintf(line, sizeof(line), "%02d-%02d %02d:%02d:%02d.%03d %s ", now.wMonth, now.wDay,
                        now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, kTag);
  const size_t consoleOffset = static_cast<size_t>(used);
  used += ::snprintf(line + used, sizeof(line) - used, "[%d,%8lx]: %s%s ", static_cast<int>(::getpid()),
                     static_cast<unsigned long>(::gettid()), kModuleNames[module], kLevelLabels[level]);
  const int message = ::vsnprintf(line + used, sizeof(line) - used, format, args);
  // vsnprintf returns the length the full text would have had, so a cut line must be clamped to
  // what the buffer holds. A negative result counts as no message.
  size_t length = static_cast<size_t>(used) + (message > 0 ? static_cast<size_t>(message) : 0);
  if (length > GLOG_LINE_MAX) length = GLOG_LINE_MAX;

  std::lock_guard<std::mutex> lock(log.mutex);
  if (log.fd < 0) {
    // Syslog and console come back on their own; a file that failed stays closed.
    if (log.type != GLOG_TARGET_FILE) openTarget(log);
    return;
  }
  if (log.type == GLOG_TARGET_FILE) {
    // Checked before the write, so a line is never split and a file may pass the limit by the last
    // line. After number 9 comes number 0, and the file taken over is emptied.
    if (log.written >= GLOG_ROTATE_BYTES) {
      log.index = (log.index + 1) % kFileCount;
      log.name = indexedName(log.path, log.index);
      log.truncateNext = true;
      openTarget(log);
      if (log.fd < 0) return;
    }
    log.written += length;
  }
  // The failed line is not repeated; a reopened console or syslog serves the next one. A file
  // target stays closed until glog_start or a change of type.
  if (!writeLine(log, level, line, length, consoleOffset)) {
    closeTarget(log);
    if (log.type != GLOG_TARGET_FILE) openTarget(log);
  }
}

void glog_write(int module, int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  glog_vwrite(module, level, format, args);
  va_end(args);
}

}  // extern "C"
