#include "loader/crash_dumps.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/app_folders.h"
#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/paths.h"

namespace {

constexpr std::size_t kPathMax = 4096;
constexpr std::size_t kExeNameMax = 256;

// Builds a NUL-terminated text in a fixed buffer without allocating; remembers when it ran out of
// room, and then holds "".
class Appender {
 public:
  Appender(char* out, std::size_t size) : out_(out), size_(size) {
    if (size_ > 0) out_[0] = '\0';
    else full_ = true;
  }

  Appender& text(const char* s) {
    for (; *s != '\0'; ++s) put(*s);
    return *this;
  }

  // `value` in decimal with at least `minDigits` digits (leading zeros), as "%.Nd" writes it.
  Appender& number(int value, int minDigits) {
    char digits[platform::crash::kDecimalDigitsMax];
    const std::size_t count = platform::crash::formatDecimal(value, minDigits, digits);
    for (std::size_t i = 0; i < count; ++i) put(digits[i]);
    return *this;
  }

  // True when everything fitted.
  bool done() {
    if (full_ && size_ > 0) out_[0] = '\0';
    return !full_;
  }

 private:
  void put(char c) {
    if (full_ || used_ + 1 >= size_) {
      full_ = true;
      return;
    }
    out_[used_++] = c;
    out_[used_] = '\0';
  }

  char* out_;
  std::size_t size_;
  std::size_t used_ = 0;
  bool full_ = false;
};

// What the callback needs, prepared at install time: it cannot allocate.
char gExeName[kExeNameMax + 1];
char gLogFolder[kPathMax];

// The crash-dump handler of the process.
std::unique_ptr<platform::crash::Handler> gHandler;

// Moves `from` to `to` unless `to` exists: two crashes in one second keep both reports (the later
// one under its first name).
void renameKeepingExisting(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return;
  // File systems that cannot rename without replacing: a hard link is the no-replace move there.
  if (errno == EINVAL && ::link(from, to) == 0) ::unlink(from);
}

// Runs in the signal handler once the report is written: gives it the time-stamped name.
bool onMinidumpWritten(const char* dumpFolder, const char* dumpId, void* /*context*/) {
  const platform::crash::LocalTime now = platform::crash::localTimeNow();
  char name[kExeNameMax + 32];
  if (!formatDumpName(gExeName, now, name, sizeof(name))) return false;
  char newPath[kPathMax + sizeof(name)];
  if (!Appender(newPath, sizeof(newPath)).text(gLogFolder).text("/").text(name).done()) return false;
  char oldPath[kPathMax + 64];
  if (!Appender(oldPath, sizeof(oldPath)).text(dumpFolder).text("/").text(dumpId).text(".dmp").done()) return false;
  renameKeepingExisting(oldPath, newPath);
  return false;
}

}  // namespace

bool formatDumpName(const char* exeName, const platform::crash::LocalTime& time, char* out, std::size_t size) {
  Appender name(out, size);
  name.text(exeName).text("-").number(time.year, 4).number(time.month, 2).number(time.day, 2);
  name.text("-").number(time.hour, 2).number(time.minute, 2).number(time.second, 2).text(".dmp");
  return name.done();
}

void installCrashHandler() {
  try {
    // The callback reads the buffers below, so the old handler goes before they change.
    gHandler.reset();
    const std::string exeName = getCurrentExeName();
    const std::string logFolder = pathJoin(getAppRootPath(), "log");
    if (exeName.size() > kExeNameMax || logFolder.size() >= sizeof(gLogFolder)) {
      logWrite('W', "LOADER", "crash handler not installed: path too long: %s", logFolder.c_str());
      return;
    }
    std::memcpy(gExeName, exeName.c_str(), exeName.size() + 1);
    std::memcpy(gLogFolder, logFolder.c_str(), logFolder.size() + 1);
    if (!pathFileMkdir(logFolder)) {
      logWrite('W', "LOADER", "crash handler not installed: cannot make %s: %s", logFolder.c_str(), std::strerror(errno));
      return;
    }
    gHandler = platform::crash::Handler::create(logFolder, onMinidumpWritten, nullptr);
    if (!gHandler) {
      logWrite('W', "LOADER", "crash handler not installed in %s: %s", logFolder.c_str(), std::strerror(errno));
    }
  } catch (...) {
    logWrite('W', "LOADER", "crash handler not installed: out of memory");
  }
}

void removeCrashHandler() { gHandler.reset(); }
